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

QString SequenceFeature::label() const {
    QString text = key;
    const QString& name = gene.isEmpty() ? locusTag : gene;
    if (!name.isEmpty())
        text += QLatin1Char(' ') + name;
    if (!product.isEmpty())
        text += QStringLiteral(" (") + product + QLatin1Char(')');
    return text;
}
