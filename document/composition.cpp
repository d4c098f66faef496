#include "document/composition.h"

#include "curve/nucleotideclass.h"
#include "document/packedsequence.h"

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

// The same over the bytes first .. first + count - 1 (0-based) of a store, a block at a time.
Tally tally(const PackedSequence& seq, qint64 first, qint64 count) {
    Tally n{};
    constexpr qint64 Piece = PackedSequence::BlockBases;
    std::vector<unsigned char> buffer(size_t(std::clamp<qint64>(count, 0, Piece)));
    for (qint64 at = 0; at < count; at += Piece) {
        const qint64 k = std::min(Piece, count - at);
        seq.copyOut(first + at, k, reinterpret_cast<char*>(buffer.data()));
        for (qint64 i = 0; i < k; ++i)
            ++n[nucleotideClasses[buffer[size_t(i)]]];
    }
    return n;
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
    return compositionOf(tally(seq.data() + start - 1, seq.data() + end));
}

namespace {

// The profile over start..end (cut already) with windowTally(from, to) counting the 0-based
// offsets [from, to) from start.
template <class WindowTally>
CompositionProfile profileOf(qint64 start, qint64 end, int windows, WindowTally windowTally) {
    CompositionProfile profile;
    profile.start = start;
    profile.end = end;
    const qint64 length = end - start + 1;
    const qint64 count = std::min<qint64>(windows, length);
    profile.gc.reserve(size_t(count));
    profile.cumulativeSkew.reserve(size_t(count));
    double skew = 0.0;
    for (qint64 i = 0; i < count; ++i) {
        // Window borders spread the remainder evenly.
        const qint64 from = i * length / count;
        const qint64 to = (i + 1) * length / count;
        const Composition c = compositionOf(windowTally(from, to));
        profile.gc.push_back(c.gcPercent());
        if (c.g + c.c > 0)
            skew += double(c.g - c.c) / double(c.g + c.c);
        profile.cumulativeSkew.push_back(skew);
    }
    return profile;
}

} // namespace

Composition countComposition(const PackedSequence& seq, qint64 start, qint64 end) {
    if (!clampRange(seq.size(), start, end))
        return {};
    return compositionOf(tally(seq, start - 1, end - start + 1));
}

CompositionProfile compositionProfile(const std::vector<QChar>& seq, qint64 start, qint64 end,
                                      int windows) {
    if (windows < 1 || !clampRange(qint64(seq.size()), start, end))
        return {};
    const QChar* base = seq.data() + start - 1;
    return profileOf(start, end, windows,
                     [base](qint64 from, qint64 to) { return tally(base + from, base + to); });
}

CompositionProfile compositionProfile(const PackedSequence& seq, qint64 start, qint64 end,
                                      int windows) {
    if (windows < 1 || !clampRange(seq.size(), start, end))
        return {};
    return profileOf(start, end, windows, [&seq, start](qint64 from, qint64 to) {
        return tally(seq, start - 1 + from, to - from);
    });
}

Composition compositionOf(const std::array<qint64, NucleotideClassCount>& n) {
    Composition c;
    c.a = n[NucleotideA];
    c.c = n[NucleotideC];
    c.g = n[NucleotideG];
    c.t = n[NucleotideT];
    c.gap = n[NucleotideGap];
    c.other = n[NucleotideOther];
    return c;
}
