#include "document/composition.h"

#include "curve/nucleotideclass.h"

#include <algorithm>
#include <array>

namespace {

using Tally = std::array<qint64, NucleotideClassCount>;

// Counts per class over [p, e), in the classes the placement rules place by. A table and a
// counter per class: no branch on the base.
Tally tally(const QChar* p, const QChar* e) {
    Tally n{};
    for (; p < e; ++p) {
        const char16_t u = p->unicode();
        ++n[u < 256 ? nucleotideClasses[u] : NucleotideOther];
    }
    return n;
}

Composition toComposition(const Tally& n) {
    Composition c;
    c.a = n[NucleotideA];
    c.c = n[NucleotideC];
    c.g = n[NucleotideG];
    c.t = n[NucleotideT];
    c.gap = n[NucleotideGap];
    c.other = n[NucleotideOther];
    return c;
}

// start..end cut to a sequence of n characters; false when nothing is left.
bool clampRange(qint64 n, qint64& start, qint64& end) {
    start = std::max<qint64>(start, 1);
    end = std::min(end, n);
    return start <= end;
}

} // namespace

qint64 Composition::length() const {
    return a + c + g + t + gap + other;
}

double Composition::gcPercent() const {
    const qint64 bases = a + c + g + t;
    return bases > 0 ? 100.0 * double(g + c) / double(bases) : 0.0;
}

Composition countComposition(const std::vector<QChar>& seq, qint64 start, qint64 end) {
    if (!clampRange(qint64(seq.size()), start, end))
        return {};
    return toComposition(tally(seq.data() + start - 1, seq.data() + end));
}

CompositionProfile compositionProfile(const std::vector<QChar>& seq, qint64 start, qint64 end,
                                      int windows) {
    CompositionProfile profile;
    if (windows < 1 || !clampRange(qint64(seq.size()), start, end))
        return profile;
    profile.start = start;
    profile.end = end;
    const qint64 length = end - start + 1;
    const qint64 count = std::min<qint64>(windows, length);
    profile.gc.reserve(size_t(count));
    profile.cumulativeSkew.reserve(size_t(count));
    double skew = 0.0;
    const QChar* base = seq.data() + start - 1;
    for (qint64 i = 0; i < count; ++i) {
        // Window borders spread the remainder evenly.
        const qint64 from = i * length / count;
        const qint64 to = (i + 1) * length / count;
        const Composition c = toComposition(tally(base + from, base + to));
        profile.gc.push_back(c.gcPercent());
        if (c.g + c.c > 0)
            skew += double(c.g - c.c) / double(c.g + c.c);
        profile.cumulativeSkew.push_back(skew);
    }
    return profile;
}
