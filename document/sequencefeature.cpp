/*
 * Derives a feature's outer bounds, summed length, strands and display text from its fields.
 * Bounds are searched for over all parts, so these may come in any order, and a feature without
 * parts gives 0.
 */
#include "document/sequencefeature.h"

#include <algorithm>

qint64 SequenceFeature::first() const {
    if (parts.empty())
        return 0;
    return std::min_element(parts.begin(), parts.end(),
                            [](const auto& x, const auto& y) { return x.start < y.start; })
        ->start;
}

qint64 SequenceFeature::last() const {
    if (parts.empty())
        return 0;
    return std::max_element(parts.begin(), parts.end(),
                            [](const auto& x, const auto& y) { return x.end < y.end; })
        ->end;
}

// Ends are inclusive and gaps do not count: parts 1-3 and 10-12 give 6.
qint64 SequenceFeature::length() const {
    qint64 bases = 0;
    for (const SequenceSpan& part : parts)
        bases += part.end - part.start + 1;
    return bases;
}

bool SequenceFeature::partReversed(std::size_t index) const {
    // Features made without a strand for each part have all on the feature's strand.
    return index < reversedParts.size() ? bool(reversedParts[index]) : complement;
}

// All parts reversed, none reversed, or an empty list all give false.
bool SequenceFeature::mixedStrands() const {
    const auto reversed = std::count(reversedParts.begin(), reversedParts.end(), true);
    return reversed > 0 && std::size_t(reversed) < reversedParts.size();
}

// Key "CDS", gene "abc" and product "kinase" give "CDS abc (kinase)".
QString SequenceFeature::label() const {
    QString text = key;
    const QString& name = gene.isEmpty() ? locusTag : gene;
    if (!name.isEmpty())
        text += QLatin1Char(' ') + name;
    if (!product.isEmpty())
        text += QStringLiteral(" (") + product + QLatin1Char(')');
    return text;
}

// The first field that is not empty wins; the result is empty only when id is too.
QString SequenceFeature::name() const {
    if (!gene.isEmpty())
        return gene;
    if (!locusTag.isEmpty())
        return locusTag;
    if (!product.isEmpty())
        return product;
    return id;
}
