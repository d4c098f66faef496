/*
 * Takes counted characters back out and gives the counts as a Composition at any point of the
 * reading.
 */
#include "document/compositioncounter.h"

void CompositionCounter::remove(const QChar* p, size_t n) {
    total -= qint64(n);
    for (size_t i = 0; i < n; ++i) {
        const char16_t u = p[i].unicode();
        --counts[u < 256 ? nucleotideClasses[u] : NucleotideOther];
    }
}

Composition CompositionCounter::composition() const {
    std::array<qint64, NucleotideClassCount> n = counts;
#ifdef __SSE2__
    // Adds the unsummed lanes to a copy, so lanes and counts stay as they are and add() can go on
    // afterwards.
    for (int k = NucleotideA; k <= NucleotideGap; ++k)
        n[k] += sum(lanes[k]);
#endif
    Composition c;
    c.a = n[NucleotideA];
    c.c = n[NucleotideC];
    c.g = n[NucleotideG];
    c.t = n[NucleotideT];
    c.gap = n[NucleotideGap];
    c.other = total - c.a - c.c - c.g - c.t - c.gap;
    return c;
}
