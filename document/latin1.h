#pragma once

#include <QChar>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstddef>

// A sequence holds each byte of its file as the QChar of the same value, so any file
// round-trips byte for byte: widen on reading, narrow on writing.
namespace latin1 {

// Latin-1 bytes to QChar, one to one.
inline void widen(const unsigned char* s, QChar* d, size_t n) {
    size_t i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 8), _mm_unpackhi_epi8(v, zero));
    }
#endif
    for (; i < n; ++i)
        d[i] = QChar(char16_t(s[i]));
}

// n QChars to Latin-1 bytes, '?' for those above 255.
inline void narrow(const QChar* s, char* d, size_t n) {
    size_t i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i question = _mm_set1_epi16('?');
    auto orQuestion = [&](const QChar* p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i fits = _mm_cmpeq_epi16(_mm_srli_epi16(v, 8), zero);
        return _mm_or_si128(_mm_and_si128(fits, v), _mm_andnot_si128(fits, question));
    };
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_packus_epi16(orQuestion(s + i), orQuestion(s + i + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), bytes);
    }
#endif
    for (; i < n; ++i) {
        const char16_t u = s[i].unicode();
        d[i] = u < 256 ? char(u) : '?';
    }
}

} // namespace latin1
