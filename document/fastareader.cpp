#include "document/sequencereader.h"

#include "document/readerinput.h"
#include "document/vectorcode.h"

#include <bit>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KORVIA_LINES_AVX2 1
#endif

namespace readerinput {

namespace {

inline bool isLineEnd(uchar c) {
    return c == '\n' || c == '\r';
}

// What plainLinesEnd() is after, kept across the masks of line ends it is given.
struct PlainLines {
    const uchar* p;
    qint64 n;
    bool headers;
    // Just past the last line end of the plain lines so far.
    qint64 stop = 0;

    // The line ends at base + k for each bit k of ends: false at the first line that is not
    // plain, stop then at its start.
    __attribute__((always_inline)) bool take(quint64 ends, qint64 base) {
        for (; ends; ends &= ends - 1) {
            const qint64 i = base + std::countr_zero(ends);
            // The line before ends with no blank (p is a line start, so i > 0).
            const uchar last = p[i - 1];
            if (!isLineEnd(last) && isSpace(last))
                return false;
            stop = i + 1;
            // The line after starts with a base, or is empty.
            if (stop < n) {
                const uchar next = p[stop];
                if (!isLineEnd(next) &&
                    (isSpace(next) || (headers && (next == '>' || next == ';'))))
                    return false;
            }
        }
        return true;
    }

    void rest(qint64 from) {
        for (qint64 i = from; i < n; ++i)
            if (isLineEnd(p[i]) && !take(1, i))
                return;
    }
};

void plainLinesPortable(PlainLines& lines) {
    lines.rest(0);
}

// Moves [from, to) down to out without its line ends; returns the end of what it wrote.
uchar* joinPortable(uchar* out, const uchar* from, const uchar* to) {
    for (; from < to; ++from) {
        *out = *from;
        out += !isLineEnd(*from);
    }
    return out;
}

#ifdef __SSE2__
inline quint32 lineEnds16(const uchar* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return quint32(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
                                                  _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')))));
}

void plainLinesSse2(PlainLines& lines) {
    qint64 i = 0;
    for (; i + 32 <= lines.n; i += 32) {
        const quint64 ends = lineEnds16(lines.p + i) | (lineEnds16(lines.p + i + 16) << 16);
        if (!lines.take(ends, i))
            return;
    }
    lines.rest(i);
}

// Loaded from shiftFrom + 32 - k: bytes 0 .. k - 1 clear, the others set (16 or 32 of them).
alignas(64) constexpr uchar shiftFrom[64] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// 16 bytes at a time; one line end among them is taken out by shifting the bytes after it
// down one (the load one byte further on), more by the byte loop. Every store ends at or before
// the end of what has been loaded: nothing not yet read is overwritten.
uchar* joinSse2(uchar* out, const uchar* from, const uchar* to) {
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    for (; to - from > 16; from += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const quint32 ends =
            quint32(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
        if (ends & (ends - 1)) {
            out = joinPortable(out, from, from + 16);
            continue;
        }
        const int k = ends ? std::countr_zero(ends) : 16;
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 1));
        const __m128i shifted =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(shiftFrom + 32 - k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_or_si128(_mm_andnot_si128(shifted, v), _mm_and_si128(shifted, after)));
        out += 16 - (ends != 0);
    }
    return joinPortable(out, from, to);
}
#endif

#ifdef KORVIA_LINES_AVX2
__attribute__((target("avx2"))) inline quint64 lineEnds64(const uchar* p) {
    const __m256i lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r');
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const quint32 low = quint32(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(a, lf), _mm256_cmpeq_epi8(a, cr))));
    const quint32 high = quint32(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(b, lf), _mm256_cmpeq_epi8(b, cr))));
    return low | (quint64(high) << 32);
}

__attribute__((target("avx2"))) void plainLinesAvx2(PlainLines& lines) {
    qint64 i = 0;
    for (; i + 64 <= lines.n; i += 64)
        if (!lines.take(lineEnds64(lines.p + i), i))
            return;
    lines.rest(i);
}

__attribute__((target("avx2"))) uchar* joinAvx2(uchar* out, const uchar* from, const uchar* to) {
    const __m256i lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r');
    for (; to - from > 32; from += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        const quint32 ends = quint32(_mm256_movemask_epi8(
            _mm256_or_si256(_mm256_cmpeq_epi8(v, lf), _mm256_cmpeq_epi8(v, cr))));
        if (ends & (ends - 1)) {
            out = joinPortable(out, from, from + 32);
            continue;
        }
        const int k = ends ? std::countr_zero(ends) : 32;
        const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 1));
        const __m256i shifted =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shiftFrom + 32 - k));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_blendv_epi8(v, after, shifted));
        out += 32 - (ends != 0);
    }
    return joinPortable(out, from, to);
}
#endif

} // namespace

uchar* plainLinesEnd(uchar* p, uchar* end, bool headers) {
    PlainLines lines{p, end - p, headers};
    const VectorCode kind = vectorcode::inUse();
#ifdef KORVIA_LINES_AVX2
    if (kind == VectorCode::Avx2)
        plainLinesAvx2(lines);
    else
#endif
#ifdef __SSE2__
        if (kind != VectorCode::Portable)
        plainLinesSse2(lines);
    else
#endif
        plainLinesPortable(lines);
    (void)kind;
    return p + lines.stop;
}

uchar* joinLines(uchar* p, uchar* stop) {
    const VectorCode kind = vectorcode::inUse();
#ifdef KORVIA_LINES_AVX2
    if (kind == VectorCode::Avx2)
        return joinAvx2(p, p, stop);
#endif
#ifdef __SSE2__
    if (kind != VectorCode::Portable)
        return joinSse2(p, p, stop);
#endif
    (void)kind;
    return joinPortable(p, p, stop);
}

bool fastaPass(QIODevice& in, Sink& sink) {
    // The sequence is never longer than the file.
    sink.reserveFor(bytesLeft(in));
    StrippedLines lines(sink, true);
    return feedLines(in, lines, sink);
}

} // namespace readerinput
