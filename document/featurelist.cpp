#include "document/featurelist.h"

#include <algorithm>
#include <numeric>

FeatureList::FeatureList(std::vector<SequenceFeature> features) {
    entries.reserve(features.size());
    for (const SequenceFeature& feature : features)
        append(feature);
    finish();
}

namespace {

// Cuts text to at most max bytes without splitting a UTF-8 sequence.
QByteArray cutUtf8(QByteArray bytes, qsizetype max) {
    if (bytes.size() <= max)
        return bytes;
    qsizetype n = max;
    while (n > 0 && (uchar(bytes[n]) & 0xc0) == 0x80)
        --n;
    bytes.truncate(n);
    return bytes;
}

} // namespace

void FeatureList::append(const SequenceFeature& feature) {
    qsizetype kind = kindNames.indexOf(feature.key);
    if (kind < 0) {
        kind = kindNames.size();
        kindNames.append(feature.key);
        kindCounts.push_back(0);
    }
    ++kindCounts[size_t(kind)];
    Entry e;
    e.first = feature.first();
    e.last = feature.last();
    e.kind = std::uint16_t(kind);
    e.flags = std::uint8_t((feature.complement ? Complement : 0) |
                           (feature.partialStart ? PartialStart : 0) |
                           (feature.partialEnd ? PartialEnd : 0));
    e.textAt = texts.size();
    const QString* const fields[TextCount] = {&feature.gene, &feature.locusTag, &feature.product,
                                              &feature.id};
    for (int t = 0; t < TextCount; ++t) {
        if (fields[t]->isEmpty())
            continue;
        const QByteArray bytes = cutUtf8(fields[t]->toUtf8(), MaxTextBytes);
        texts.append(bytes);
        e.textBytes[t] = std::uint16_t(bytes.size());
    }
    e.partsAt = std::uint32_t(parts.size());
    bool own = false;
    for (std::size_t p = 0; p < feature.parts.size(); ++p) {
        const SequenceSpan& s = feature.parts[p];
        parts.push_back({std::uint32_t(s.start - e.first), std::uint32_t(s.end - e.first)});
        own = own || (p < feature.reversedParts.size() &&
                      bool(feature.reversedParts[p]) != feature.complement);
    }
    if (own) {
        e.flags |= PerPartStrand;
        partReversed.resize(parts.size(), false);
        for (std::size_t p = 0; p < feature.parts.size(); ++p)
            partReversed[e.partsAt + p] = feature.partReversed(p);
    }
    entries.push_back(e);
}

void FeatureList::finish() {
    entries.shrink_to_fit();
    parts.shrink_to_fit();
    texts.squeeze();
    if (!partReversed.empty())
        partReversed.resize(parts.size(), false);
    byFirst.resize(entries.size());
    std::iota(byFirst.begin(), byFirst.end(), std::uint32_t(0));
    std::stable_sort(byFirst.begin(), byFirst.end(), [this](std::uint32_t a, std::uint32_t b) {
        return entries[a].first < entries[b].first;
    });
    reach.resize(byFirst.size());
    qint64 highest = 0;
    for (size_t i = 0; i < byFirst.size(); ++i) {
        highest = std::max(highest, entries[byFirst[i]].last);
        reach[i] = highest;
    }
}

QString FeatureList::text(const Entry& e, int which) const {
    qint64 at = e.textAt;
    for (int t = 0; t < which; ++t)
        at += e.textBytes[t];
    if (e.textBytes[which] == 0)
        return {};
    return QString::fromUtf8(texts.constData() + at, e.textBytes[which]);
}

SequenceFeature FeatureList::at(qsizetype i) const {
    const Entry& e = entries[size_t(i)];
    SequenceFeature f;
    f.key = kindNames[e.kind];
    f.complement = e.flags & Complement;
    f.partialStart = e.flags & PartialStart;
    f.partialEnd = e.flags & PartialEnd;
    f.gene = text(e, Gene);
    f.locusTag = text(e, LocusTag);
    f.product = text(e, Product);
    f.id = text(e, Id);
    const qsizetype end = partsEnd(i);
    f.parts.reserve(size_t(end - e.partsAt));
    f.reversedParts.reserve(size_t(end - e.partsAt));
    for (qsizetype p = e.partsAt; p < end; ++p) {
        const Part& part = parts[size_t(p)];
        f.parts.push_back({e.first + part.start, e.first + part.end});
        f.reversedParts.push_back((e.flags & PerPartStrand) ? bool(partReversed[size_t(p)])
                                                            : f.complement);
    }
    return f;
}

QString FeatureList::name(qsizetype i) const {
    const Entry& e = entries[size_t(i)];
    for (const int t : {Gene, LocusTag, Product, Id})
        if (e.textBytes[t] > 0)
            return text(e, t);
    return {};
}

std::vector<qsizetype> FeatureList::overlapping(qint64 first, qint64 last) const {
    std::vector<qsizetype> found;
    // Features starting after last cannot meet the range; before the first whose reach gets
    // to first, none can.
    const auto end = std::upper_bound(
        byFirst.begin(), byFirst.end(), last,
        [this](qint64 value, std::uint32_t i) { return value < entries[i].first; });
    const auto begin =
        std::lower_bound(reach.begin(), reach.begin() + (end - byFirst.begin()), first) -
        reach.begin();
    for (auto it = byFirst.begin() + begin; it != end; ++it) {
        if (entries[*it].last >= first)
            found.push_back(qsizetype(*it));
    }
    return found;
}

qint64 FeatureList::bytes() const {
    qint64 total = qint64(entries.capacity() * sizeof(Entry) + parts.capacity() * sizeof(Part) +
                          partReversed.capacity() / 8 + byFirst.capacity() * sizeof(std::uint32_t) +
                          reach.capacity() * sizeof(qint64)) +
                   texts.capacity() + qint64(kindCounts.capacity() * sizeof(qsizetype));
    for (const QString& kind : kindNames)
        total += 2 * kind.size();
    return total;
}
