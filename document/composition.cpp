#include "document/composition.h"

#include <algorithm>
#include <array>

namespace {

enum Kind : unsigned char { KindOther, KindA, KindC, KindG, KindT, KindGap, KindCount };

constexpr std::array<unsigned char, 256> makeKinds() {
    std::array<unsigned char, 256> t{};
    t['A'] = t['a'] = KindA;
    t['C'] = t['c'] = KindC;
    t['G'] = t['g'] = KindG;
    t['T'] = t['t'] = t['U'] = t['u'] = KindT;
    t['-'] = KindGap;
    return t;
}
constexpr std::array<unsigned char, 256> kinds = makeKinds();

// Counts per kind over [p, e). A table and a counter per kind: no branch on the base.
std::array<qint64, KindCount> tally(const QChar* p, const QChar* e) {
    std::array<qint64, KindCount> n{};
    for (; p < e; ++p) {
        const char16_t u = p->unicode();
        ++n[u < 256 ? kinds[u] : static_cast<unsigned char>(KindOther)];
    }
    return n;
}

Composition toComposition(const std::array<qint64, KindCount>& n) {
    Composition c;
    c.a = n[KindA];
    c.c = n[KindC];
    c.g = n[KindG];
    c.t = n[KindT];
    c.gap = n[KindGap];
    c.other = n[KindOther];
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
