#pragma once

#include "curve/nucleotideclass.h"
#include "document/composition.h"

#include <QChar>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstddef>

namespace compositiondetail {
// The vector code below counts the bases as A, C, G, T (with U) of either case and the gap
// as '-': the classes of the one table.
constexpr bool nucleotideClassesFold() {
    for (int b = 0; b < 256; ++b) {
        const int f = b | 0x20;
        const NucleotideClass want = b == '-'               ? NucleotideGap
                                     : f == 'a'             ? NucleotideA
                                     : f == 'c'             ? NucleotideC
                                     : f == 'g'             ? NucleotideG
                                     : f == 't' || f == 'u' ? NucleotideT
                                                            : NucleotideOther;
        if (nucleotideClasses[std::size_t(b)] != want)
            return false;
    }
    return true;
}
} // namespace compositiondetail
static_assert(compositiondetail::nucleotideClassesFold(),
              "the vector count assumes the nucleotide classes it folds");

// Counts the composition of Latin-1 bytes as a reader passes them, so that a sequence's counts
// come with its reading instead of a second pass over it: the same counts countComposition()
// gives for the QChars the bytes become. Characters dropped again are taken back out.
class CompositionCounter {
public:
    using uchar = unsigned char;

    void add(const uchar* p, size_t n) {
        total += qint64(n);
        size_t i = 0;
#ifdef __SSE2__
        i = addFolded(p, n);
#endif
        for (; i < n; ++i)
            ++counts[nucleotideClasses[p[i]]];
    }
    // Takes back times characters of byte value c.
    void removeByte(uchar c, size_t times) {
        total -= qint64(times);
        counts[nucleotideClasses[c]] -= qint64(times);
    }
    // Takes back characters counted before.
    void remove(const QChar* p, size_t n);

    Composition composition() const;

private:
#ifdef __SSE2__
    // Counts 16 bytes at a time, 0x20-folded: 'A' | 0x20 == 'a' and no other byte folds onto a
    // lower-case base; the gap is compared as it stands (CR folds onto '-'). A piece of 16
    // bytes or more ends with its last 16, those already counted masked off; a shorter one is
    // left to the table. Returns the bytes counted.
    size_t addFolded(const uchar* p, size_t n) {
        if (n < 16)
            return 0;
        const __m128i fold = _mm_set1_epi8(0x20);
        const __m128i a = _mm_set1_epi8('a'), c = _mm_set1_epi8('c'), g = _mm_set1_epi8('g');
        const __m128i t = _mm_set1_epi8('t'), u = _mm_set1_epi8('u'), gap = _mm_set1_epi8('-');
        const __m128i zero = _mm_setzero_si128();
        // The byte lanes go on from the last piece: a line's worth is too little to sum.
        __m128i na = lanes[NucleotideA], nc = lanes[NucleotideC], ng = lanes[NucleotideG],
                nt = lanes[NucleotideT], ngap = lanes[NucleotideGap];
        auto count = [&](__m128i v, __m128i mask) {
            const __m128i f = _mm_or_si128(v, fold);
            na = _mm_sub_epi8(na, _mm_and_si128(mask, _mm_cmpeq_epi8(f, a)));
            nc = _mm_sub_epi8(nc, _mm_and_si128(mask, _mm_cmpeq_epi8(f, c)));
            ng = _mm_sub_epi8(ng, _mm_and_si128(mask, _mm_cmpeq_epi8(f, g)));
            const __m128i tu = _mm_or_si128(_mm_cmpeq_epi8(f, t), _mm_cmpeq_epi8(f, u));
            nt = _mm_sub_epi8(nt, _mm_and_si128(mask, tu));
            ngap = _mm_sub_epi8(ngap, _mm_and_si128(mask, _mm_cmpeq_epi8(v, gap)));
            // A byte lane counts up to 255 before the lanes are summed.
            if (++pending == 255) {
                counts[NucleotideA] += sum(na);
                counts[NucleotideC] += sum(nc);
                counts[NucleotideG] += sum(ng);
                counts[NucleotideT] += sum(nt);
                counts[NucleotideGap] += sum(ngap);
                na = nc = ng = nt = ngap = zero;
                pending = 0;
            }
        };
        const __m128i all = _mm_set1_epi8(-1);
        size_t i = 0;
        for (; n - i >= 16; i += 16)
            count(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), all);
        if (i < n) {
            static constexpr uchar lastOnes[32] = {0,    0,    0,    0,    0,    0,    0,    0,
                                                   0,    0,    0,    0,    0,    0,    0,    0,
                                                   0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                                   0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
            const __m128i mask =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(lastOnes + (n - i)));
            count(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16)), mask);
        }
        lanes[NucleotideA] = na;
        lanes[NucleotideC] = nc;
        lanes[NucleotideG] = ng;
        lanes[NucleotideT] = nt;
        lanes[NucleotideGap] = ngap;
        return n;
    }
    static qint64 sum(__m128i bytes) {
        const __m128i s = _mm_sad_epu8(bytes, _mm_setzero_si128());
        return qint64(_mm_cvtsi128_si64(s)) + qint64(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)));
    }

    // Counts not yet summed into counts, one byte per lane, for the bases and the gap; pending: the
    // pieces of 16 bytes they hold.
    __m128i lanes[NucleotideClassCount]{};
    unsigned pending = 0;
#endif

    // Per class; Other is worked out from the total, so the vector code need not count it.
    std::array<qint64, NucleotideClassCount> counts{};
    qint64 total = 0;
};
