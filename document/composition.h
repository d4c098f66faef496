#pragma once

#include "curve/nucleotideclass.h"

#include <QChar>

#include <array>

#include <vector>

class PackedSequence;

// Base counts of a stretch of the sequence. U and u count as T (RNA); "-" is the gap; every
// other character (N, R, Y, blanks, ...) is other.
struct Composition {
    qint64 a = 0, c = 0, g = 0, t = 0, gap = 0, other = 0;

    bool operator==(const Composition&) const = default;

    // Every character counted.
    qint64 length() const;
    // G and C among the four bases, in percent; 0 without bases.
    double gcPercent() const;
};

// The composition of counts of each nucleotide class.
Composition compositionOf(const std::array<qint64, NucleotideClassCount>& classCounts);

// The composition of seq from start to end (1-based, inclusive), the range cut to the sequence.
Composition countComposition(const std::vector<QChar>& seq, qint64 start, qint64 end);
Composition countComposition(const PackedSequence& seq, qint64 start, qint64 end);

// GC content and cumulative GC skew in `windows` equal windows over start..end.
// gc[i]: GC percent of window i. cumulativeSkew[i]: the sum of (G - C) / (G + C) over windows
// 0..i (a window without G or C adds 0). start and end: the range actually used, cut to the
// sequence; fewer windows than asked when the range is shorter than `windows`.
struct CompositionProfile {
    std::vector<double> gc, cumulativeSkew;
    qint64 start = 0, end = 0;
};
CompositionProfile compositionProfile(const std::vector<QChar>& seq, qint64 start, qint64 end,
                                      int windows);
CompositionProfile compositionProfile(const PackedSequence& seq, qint64 start, qint64 end,
                                      int windows);
