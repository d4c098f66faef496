#include "document/packedsequence.h"

#include "document/vectorcode.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

// How a block is kept. Each block of BlockBases bytes (the last may be shorter) is packed on its
// own, once it is full or at finish():
//  - Packed: two bits a position (A 0, C 1, T 2, G 3: bits 1-2 of the letter, either case),
//    beside two sorted run tables: the stretches that are not A/C/G/T (each one repeated byte,
//    kept upper case when it is an ASCII letter) and the stretches of lower-case ASCII letters.
//    Decoding writes the letters from the bits, then each byte run over them, then sets the
//    lower-case bit over each case run.
//  - NoCodes: the same with no bits, when byte runs cover the whole block (long N runs).
//  - Raw: the bytes as they are, whenever the tables would make the block no smaller.
// So a block never takes more than its bytes, and a finished sequence holds nothing mutable:
// readers only look things up.
static_assert(std::endian::native == std::endian::little, "the packing reads words little-endian");

namespace {

struct CaseRun {
    quint16 start;
    quint16 last;
};

struct ByteRun {
    quint16 start;
    quint16 last;
    quint8 byte;
    quint8 unused;
};

constexpr qint64 maxBlock = PackedSequence::BlockBases;
static_assert(maxBlock <= 65536, "run offsets are 16-bit");
static_assert(maxBlock % 8 == 0, "blocks are packed a word at a time");

// Bytes of two-bit codes for n positions, padded so the run tables after them stay aligned.
constexpr qint64 codeBytes(qint64 n) {
    return ((n + 3) / 4 + 3) & ~qint64(3);
}

// The run tables a block may hold before the raw bytes are no larger.
constexpr qint64 caseRunsFor(qint64 n) {
    return n / qint64(sizeof(CaseRun)) + 2;
}
constexpr qint64 byteRunsFor(qint64 n) {
    return n / qint64(sizeof(ByteRun)) + 2;
}
// The packer's room for a block of n bytes.
constexpr qint64 scratchFor(qint64 n) {
    return codeBytes(n) + caseRunsFor(n) * qint64(sizeof(CaseRun)) +
           byteRunsFor(n) * qint64(sizeof(ByteRun));
}
// The open block's first room: a short sequence is not given a whole block.
constexpr qint64 firstOpenBytes = 4096;

// Four letters for each byte of codes.
constexpr std::array<std::array<char, 4>, 256> makeLetters() {
    std::array<std::array<char, 4>, 256> out{};
    constexpr char letter[4] = {'A', 'C', 'T', 'G'};
    for (int v = 0; v < 256; ++v)
        for (int k = 0; k < 4; ++k)
            out[std::size_t(v)][std::size_t(k)] = letter[(v >> (2 * k)) & 3];
    return out;
}
constexpr auto letters = makeLetters();

constexpr quint64 ones = 0x0101010101010101ull;

inline bool isLower(uchar b) {
    return b >= 'a' && b <= 'z';
}

// Each byte as a byte run keeps it: an ASCII lower-case letter as its upper case.
constexpr std::array<uchar, 256> makeFolded() {
    std::array<uchar, 256> out{};
    for (int b = 0; b < 256; ++b)
        out[std::size_t(b)] = uchar(b >= 'a' && b <= 'z' ? b & 0xdf : b);
    return out;
}
constexpr auto folded = makeFolded();

using ClassCounts = std::array<qint64, NucleotideClassCount>;

void countClasses(const uchar* p, qint64 n, ClassCounts& counts) {
    // Four tallies by turns: one would wait on its own last increment at each byte of a raw
    // block, nearly all of one class.
    std::array<ClassCounts, 4> tally{};
    qint64 i = 0;
    for (; i + 4 <= n; i += 4)
        for (std::size_t k = 0; k < 4; ++k)
            ++tally[k][nucleotideClasses[p[i + qint64(k)]]];
    for (; i < n; ++i)
        ++tally[0][nucleotideClasses[p[i]]];
    for (const ClassCounts& t : tally)
        for (std::size_t c = 0; c < counts.size(); ++c)
            counts[c] += t[c];
}

// Packs one block. A scan (vector code where the processor has it) looks at 64 positions at
// a time: which bytes are A/C/G/T and which are lower case, as bit masks; it writes the codes
// of all of them and counts the bases. Only the masks that are not all bases of the case
// already open come here (word()), where the runs are noted: most of a genome never does.
struct BlockPacker {
    const uchar* bytes;
    qint64 n;
    uchar* codes;
    CaseRun* cases;
    ByteRun* runs;
    // Tables past this are no smaller than the bytes themselves.
    qint64 budget;
    qint64 caseCount = 0;
    qint64 runCount = 0;
    // A lower-case run is open, since lowerStart.
    bool lower = false;
    qint64 lowerStart = 0;
    // The A, C, G and T bytes (either case) the scan met.
    std::array<qint64, 4> bases{};

    bool full() const {
        return caseCount * qint64(sizeof(CaseRun)) + runCount * qint64(sizeof(ByteRun)) >= budget;
    }
    // Whether 64 positions need no note: all bases, in the case open.
    bool plain(quint64 acgt, quint64 low) const {
        return acgt == ~quint64(0) && low == (lower ? ~quint64(0) : 0);
    }
    // The positions pos .. pos + 63 (those whose bit is set in valid): bit k of acgt and low
    // tells whether pos + k is a base and lower case. False once the block is to stay raw.
    bool word(qint64 pos, quint64 acgt, quint64 low, quint64 valid);
    // Notes the bytes from .. to - 1, none of them a base, in byte runs.
    bool stretch(qint64 from, qint64 to);
    // Closes the lower-case run open at the end.
    bool close() {
        if (!lower)
            return true;
        cases[caseCount++] = {quint16(lowerStart), quint16(n - 1)};
        lower = false;
        return !full();
    }
};

bool BlockPacker::word(qint64 pos, quint64 acgt, quint64 low, quint64 valid) {
    acgt &= valid;
    low &= valid;
    for (quint64 change = (low ^ ((low << 1) | quint64(lower))) & valid; change;
         change &= change - 1) {
        const int k = std::countr_zero(change);
        if ((low >> k) & 1) {
            lowerStart = pos + k;
        } else {
            cases[caseCount++] = {quint16(lowerStart), quint16(pos + k - 1)};
            if (full())
                return false;
        }
    }
    lower = (low >> (63 - std::countl_zero(valid))) & 1;
    for (quint64 other = ~acgt & valid; other;) {
        const int k = std::countr_zero(other);
        const int length = std::countr_one(other >> k);
        if (!stretch(pos + k, pos + k + length))
            return false;
        other = k + length >= 64 ? 0 : other & (~quint64(0) << (k + length));
    }
    return true;
}

bool BlockPacker::stretch(qint64 from, qint64 to) {
    while (from < to) {
        const uchar b = bytes[from];
        qint64 end = from + 1;
        // Long runs (N) are compared a word at a time.
        for (quint64 w; end + 8 <= to; end += 8) {
            std::memcpy(&w, bytes + end, 8);
            if (w != ones * b)
                break;
        }
        while (end < to && bytes[end] == b)
            ++end;
        const quint8 kept = folded[b];
        ByteRun* last = runCount > 0 ? runs + runCount - 1 : nullptr;
        if (last && last->byte == kept && last->last + 1 == from) {
            last->last = quint16(end - 1);
        } else {
            runs[runCount++] = {quint16(from), quint16(end - 1), kept, 0};
            if (full())
                return false;
        }
        from = end;
    }
    return true;
}

// 0x80 in each byte of v that is zero, nothing elsewhere (exact: no carry crosses bytes).
inline quint64 zeroBytes(quint64 v) {
    const quint64 low = 0x7f7f7f7f7f7f7f7full;
    return ~(((v & low) + low) | v | low);
}

// The top bits of v's eight bytes as eight bits, byte 0 lowest.
inline quint64 topBits(quint64 v) {
    return (((v >> 7) & ones) * 0x0102040810204080ull) >> 56;
}

// The codes of eight letters (bits 1-2 of each byte), sixteen bits, position k at bits 2k.
inline quint16 packWord(quint64 x) {
    quint64 c = (x >> 1) & (ones * 3);
    c = (c | (c >> 6)) & 0x000f000f000f000full;
    c = (c | (c >> 12)) & 0x000000ff000000ffull;
    c = c | (c >> 24);
    return quint16(c);
}

// The scan without vector code, from position from (a multiple of 64) to the end: eight bytes
// a word at a time, the tail the vector scans leave a byte at a time.
bool scanPortable(BlockPacker& k, qint64 from) {
    for (qint64 i = from / 4; i < codeBytes(k.n); ++i)
        k.codes[i] = 0;
    for (qint64 pos = from; pos < k.n; pos += 64) {
        const qint64 m = std::min<qint64>(64, k.n - pos);
        quint64 acgt = 0;
        quint64 low = 0;
        if (m == 64) {
            for (int w = 0; w < 8; ++w) {
                quint64 x;
                std::memcpy(&x, k.bytes + pos + 8 * w, 8);
                const quint64 y = x & (ones * 0xdf);
                const quint64 a = zeroBytes(y ^ (ones * 'A')), c = zeroBytes(y ^ (ones * 'C'));
                const quint64 g = zeroBytes(y ^ (ones * 'G')), t = zeroBytes(y ^ (ones * 'T'));
                k.bases[0] += std::popcount(a);
                k.bases[1] += std::popcount(c);
                k.bases[2] += std::popcount(g);
                k.bases[3] += std::popcount(t);
                acgt |= topBits(a | c | g | t) << (8 * w);
                // 'a' <= b <= 'z' for the bytes below 128.
                const quint64 z = x & (ones * 0x7f);
                const quint64 lower =
                    (z + ones * (0x80 - 'a')) & ~(z + ones * (0x80 - 'z' - 1)) & ~x & (ones * 0x80);
                low |= topBits(lower) << (8 * w);
                const quint16 code = packWord(x);
                std::memcpy(k.codes + (pos + 8 * w) / 4, &code, 2);
            }
        } else {
            for (qint64 j = 0; j < m; ++j) {
                const uchar b = k.bytes[pos + j];
                const uchar u = b & 0xdf;
                const int base = u == 'A' ? 0 : u == 'C' ? 1 : u == 'G' ? 2 : u == 'T' ? 3 : -1;
                if (base >= 0) {
                    ++k.bases[std::size_t(base)];
                    acgt |= quint64(1) << j;
                }
                low |= quint64(isLower(b)) << j;
                k.codes[(pos + j) / 4] |= uchar(((b >> 1) & 3) << (2 * ((pos + j) & 3)));
            }
        }
        const quint64 valid = m == 64 ? ~quint64(0) : (quint64(1) << m) - 1;
        if (!(m == 64 && k.plain(acgt, low)) && !k.word(pos, acgt, low, valid))
            return false;
    }
    return true;
}

#ifdef __SSE2__
// Bit i of each byte to bit 2i of the result.
constexpr std::array<quint16, 256> makeSpread() {
    std::array<quint16, 256> out{};
    for (int v = 0; v < 256; ++v)
        for (int i = 0; i < 8; ++i)
            out[std::size_t(v)] = quint16(out[std::size_t(v)] | (((v >> i) & 1) << (2 * i)));
    return out;
}
constexpr auto spread = makeSpread();

inline quint32 spread16(quint32 m) {
    return quint32(spread[m & 0xff]) | (quint32(spread[m >> 8]) << 16);
}

inline qint64 laneSum(__m128i bytes) {
    const __m128i s = _mm_sad_epu8(bytes, _mm_setzero_si128());
    return qint64(_mm_cvtsi128_si64(s)) + qint64(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)));
}

// 16 bytes at a time: the masks from the bytes' compares, the codes from bits 1 and 2 of each.
bool scanSse2(BlockPacker& k) {
    const qint64 whole = k.n & ~qint64(63);
    const __m128i upper = _mm_set1_epi8(char(0xdf));
    const __m128i letterA = _mm_set1_epi8('A'), letterC = _mm_set1_epi8('C');
    const __m128i letterG = _mm_set1_epi8('G'), letterT = _mm_set1_epi8('T');
    // b - 'a' below 26, as a signed compare.
    const __m128i bias = _mm_set1_epi8(char(128 - 'a')), limit = _mm_set1_epi8(char(-128 + 26));
    __m128i counts[4] = {};
    int pending = 0;
    const auto flush = [&] {
        for (std::size_t b = 0; b < 4; ++b) {
            k.bases[b] += laneSum(counts[b]);
            counts[b] = _mm_setzero_si128();
        }
        pending = 0;
    };
    for (qint64 pos = 0; pos < whole; pos += 64) {
        quint64 acgt = 0;
        quint64 low = 0;
        for (int j = 0; j < 4; ++j) {
            const __m128i v =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(k.bytes + pos + 16 * j));
            const __m128i u = _mm_and_si128(v, upper);
            const __m128i a = _mm_cmpeq_epi8(u, letterA), c = _mm_cmpeq_epi8(u, letterC);
            const __m128i g = _mm_cmpeq_epi8(u, letterG), t = _mm_cmpeq_epi8(u, letterT);
            counts[0] = _mm_sub_epi8(counts[0], a);
            counts[1] = _mm_sub_epi8(counts[1], c);
            counts[2] = _mm_sub_epi8(counts[2], g);
            counts[3] = _mm_sub_epi8(counts[3], t);
            const quint32 isBase =
                quint32(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, c), _mm_or_si128(g, t))));
            const quint32 isLow =
                quint32(_mm_movemask_epi8(_mm_cmplt_epi8(_mm_add_epi8(v, bias), limit)));
            acgt |= quint64(isBase) << (16 * j);
            low |= quint64(isLow) << (16 * j);
            const quint32 bit1 = quint32(_mm_movemask_epi8(_mm_slli_epi16(v, 6)));
            const quint32 bit2 = quint32(_mm_movemask_epi8(_mm_slli_epi16(v, 5)));
            const quint32 code = spread16(bit1) | (spread16(bit2) << 1);
            std::memcpy(k.codes + pos / 4 + 4 * j, &code, 4);
        }
        // Each lane counts at most four a round, up to 255.
        if (++pending == 63)
            flush();
        if (!k.plain(acgt, low) && !k.word(pos, acgt, low, ~quint64(0)))
            return false;
    }
    flush();
    return scanPortable(k, whole);
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KORVIA_PACK_AVX2 1

__attribute__((target("avx2"))) inline qint64 laneSum(__m256i bytes) {
    const __m256i s = _mm256_sad_epu8(bytes, _mm256_setzero_si256());
    return qint64(_mm256_extract_epi64(s, 0)) + qint64(_mm256_extract_epi64(s, 1)) +
           qint64(_mm256_extract_epi64(s, 2)) + qint64(_mm256_extract_epi64(s, 3));
}

// 128 bytes at a time; the codes are summed within each byte's lane pairs and packed down.
__attribute__((target("avx2"))) bool scanAvx2(BlockPacker& k) {
    const qint64 whole = k.n & ~qint64(127);
    const __m256i upper = _mm256_set1_epi8(char(0xdf));
    const __m256i letterA = _mm256_set1_epi8('A'), letterC = _mm256_set1_epi8('C');
    const __m256i letterG = _mm256_set1_epi8('G'), letterT = _mm256_set1_epi8('T');
    const __m256i bias = _mm256_set1_epi8(char(128 - 'a'));
    const __m256i limit = _mm256_set1_epi8(char(-128 + 26));
    const __m256i three = _mm256_set1_epi8(3);
    // Codes of two positions into four bits, then of four into a byte.
    const __m256i pairs = _mm256_set1_epi16(0x0401);
    const __m256i quads = _mm256_set1_epi32(0x00100001);
    // The packs work within 128-bit lanes: this puts the code bytes back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    __m256i counts[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                         _mm256_setzero_si256()};
    int pending = 0;
    for (qint64 pos = 0; pos < whole; pos += 128) {
        quint32 isBase[4];
        quint32 isLow[4];
        __m256i quad[4];
        for (int j = 0; j < 4; ++j) {
            const __m256i v =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k.bytes + pos + 32 * j));
            const __m256i u = _mm256_and_si256(v, upper);
            const __m256i a = _mm256_cmpeq_epi8(u, letterA), c = _mm256_cmpeq_epi8(u, letterC);
            const __m256i g = _mm256_cmpeq_epi8(u, letterG), t = _mm256_cmpeq_epi8(u, letterT);
            counts[0] = _mm256_sub_epi8(counts[0], a);
            counts[1] = _mm256_sub_epi8(counts[1], c);
            counts[2] = _mm256_sub_epi8(counts[2], g);
            counts[3] = _mm256_sub_epi8(counts[3], t);
            isBase[j] = quint32(_mm256_movemask_epi8(
                _mm256_or_si256(_mm256_or_si256(a, c), _mm256_or_si256(g, t))));
            isLow[j] =
                quint32(_mm256_movemask_epi8(_mm256_cmpgt_epi8(limit, _mm256_add_epi8(v, bias))));
            const __m256i code = _mm256_and_si256(_mm256_srli_epi16(v, 1), three);
            quad[j] = _mm256_madd_epi16(_mm256_maddubs_epi16(code, pairs), quads);
        }
        const __m256i packed =
            _mm256_permutevar8x32_epi32(_mm256_packus_epi16(_mm256_packus_epi32(quad[0], quad[1]),
                                                            _mm256_packus_epi32(quad[2], quad[3])),
                                        order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(k.codes + pos / 4), packed);
        if (++pending == 63) {
            for (std::size_t b = 0; b < 4; ++b) {
                k.bases[b] += laneSum(counts[b]);
                counts[b] = _mm256_setzero_si256();
            }
            pending = 0;
        }
        const quint64 acgt0 = isBase[0] | (quint64(isBase[1]) << 32);
        const quint64 low0 = isLow[0] | (quint64(isLow[1]) << 32);
        const quint64 acgt1 = isBase[2] | (quint64(isBase[3]) << 32);
        const quint64 low1 = isLow[2] | (quint64(isLow[3]) << 32);
        if (!k.plain(acgt0, low0) && !k.word(pos, acgt0, low0, ~quint64(0)))
            return false;
        if (!k.plain(acgt1, low1) && !k.word(pos + 64, acgt1, low1, ~quint64(0)))
            return false;
    }
    for (std::size_t b = 0; b < 4; ++b)
        k.bases[b] += laneSum(counts[b]);
    return scanPortable(k, whole);
}
#endif

// The scan of the vector code in use.
bool scan(BlockPacker& k) {
    const VectorCode kind = vectorcode::inUse();
#ifdef KORVIA_PACK_AVX2
    if (kind == VectorCode::Avx2)
        return scanAvx2(k);
#endif
#ifdef __SSE2__
    if (kind != VectorCode::Portable)
        return scanSse2(k);
#endif
    (void)kind;
    return scanPortable(k, 0);
}

struct Block {
    enum Kind : quint8 { Raw, Packed, NoCodes };
    std::unique_ptr<uchar[]> payload;
    quint32 bases = 0;
    quint32 payloadBytes = 0;
    quint16 caseRuns = 0;
    quint16 byteRuns = 0;
    Kind kind = Raw;

    const uchar* codes() const { return payload.get(); }
    const CaseRun* cases() const {
        return reinterpret_cast<const CaseRun*>(payload.get() +
                                                (kind == Packed ? codeBytes(bases) : 0));
    }
    const ByteRun* runs() const {
        return reinterpret_cast<const ByteRun*>(reinterpret_cast<const uchar*>(cases()) +
                                                caseRuns * sizeof(CaseRun));
    }
};

// Writes positions first .. first + count - 1 of block b to out.
void decode(const Block& b, qint64 first, qint64 count, char* out) {
    if (count <= 0)
        return;
    if (b.kind == Block::Raw) {
        std::memcpy(out, b.payload.get() + first, std::size_t(count));
        return;
    }
    const qint64 end = first + count;
    if (b.kind == Block::Packed) {
        const uchar* codes = b.codes();
        qint64 pos = first;
        char* o = out;
        for (; (pos & 3) && pos < end; ++pos)
            *o++ = letters[codes[pos >> 2]][std::size_t(pos & 3)];
        for (; pos + 16 <= end; pos += 16, o += 16) {
            std::memcpy(o, letters[codes[pos >> 2]].data(), 4);
            std::memcpy(o + 4, letters[codes[(pos >> 2) + 1]].data(), 4);
            std::memcpy(o + 8, letters[codes[(pos >> 2) + 2]].data(), 4);
            std::memcpy(o + 12, letters[codes[(pos >> 2) + 3]].data(), 4);
        }
        for (; pos + 4 <= end; pos += 4, o += 4)
            std::memcpy(o, letters[codes[pos >> 2]].data(), 4);
        for (; pos < end; ++pos)
            *o++ = letters[codes[pos >> 2]][std::size_t(pos & 3)];
    }
    const ByteRun* runs = b.runs();
    const ByteRun* runsEnd = runs + b.byteRuns;
    for (const ByteRun* r = std::partition_point(
             runs, runsEnd, [first](const ByteRun& run) { return run.last < first; });
         r != runsEnd && r->start < end; ++r) {
        const qint64 from = std::max<qint64>(r->start, first);
        const qint64 to = std::min<qint64>(qint64(r->last) + 1, end);
        std::memset(out + (from - first), r->byte, std::size_t(to - from));
    }
    const CaseRun* cases = b.cases();
    const CaseRun* casesEnd = cases + b.caseRuns;
    for (const CaseRun* r = std::partition_point(
             cases, casesEnd, [first](const CaseRun& run) { return run.last < first; });
         r != casesEnd && r->start < end; ++r) {
        const qint64 from = std::max<qint64>(r->start, first);
        const qint64 to = std::min<qint64>(qint64(r->last) + 1, end);
        char* o = out + (from - first);
        const qint64 n = to - from;
        qint64 k = 0;
        for (; k + 8 <= n; k += 8) {
            quint64 v;
            std::memcpy(&v, o + k, 8);
            v |= ones * 0x20;
            std::memcpy(o + k, &v, 8);
        }
        for (; k < n; ++k)
            o[k] = char(o[k] | 0x20);
    }
}

char byteAt(const Block& b, qint64 offset) {
    if (b.kind == Block::Raw)
        return char(b.payload[std::size_t(offset)]);
    uchar out = 0;
    const ByteRun* runs = b.runs();
    const ByteRun* r = std::partition_point(
        runs, runs + b.byteRuns, [offset](const ByteRun& run) { return run.last < offset; });
    if (r != runs + b.byteRuns && r->start <= offset)
        out = r->byte;
    else
        out = uchar(letters[b.codes()[offset >> 2]][std::size_t(offset & 3)]);
    const CaseRun* cases = b.cases();
    const CaseRun* c = std::partition_point(
        cases, cases + b.caseRuns, [offset](const CaseRun& run) { return run.last < offset; });
    if (c != cases + b.caseRuns && c->start <= offset)
        out |= 0x20;
    return char(out);
}

} // namespace

struct PackedSequence::Store {
    std::vector<Block> blocks;
    // Bytes in blocks (all full but, once finished, perhaps the last).
    qint64 packedBases = 0;
    qint64 payloadBytes = 0;
    // The block being filled, raw.
    std::unique_ptr<char[]> open;
    qint64 openSize = 0;
    qint64 openCapacity = 0;
    // Room the packer works in, kept while building.
    std::unique_ptr<uchar[]> codeScratch;
    std::unique_ptr<CaseRun[]> caseScratch;
    std::unique_ptr<ByteRun[]> runScratch;
    qint64 scratchBases = 0; // the block size the packer's room is made for
    bool finished = false;
    // The bytes of the packed blocks by class: counted as they are packed.
    ClassCounts counts{};

    qint64 size() const { return packedBases + openSize; }

    // Room for need bytes in the open block, grown by doubling up to a whole block.
    void ensureOpen(qint64 need) {
        if (openCapacity >= need)
            return;
        const qint64 grown = openCapacityFor(need);
        auto bigger = std::make_unique_for_overwrite<char[]>(std::size_t(grown));
        if (openSize > 0)
            std::memcpy(bigger.get(), open.get(), std::size_t(openSize));
        open = std::move(bigger);
        openCapacity = grown;
    }
    // What the open block's room grows to for need bytes.
    qint64 openCapacityFor(qint64 need) const {
        if (openCapacity >= need)
            return openCapacity;
        return std::min(maxBlock, std::max({need, 2 * openCapacity, firstOpenBytes}));
    }

    // Packs n bytes (n <= BlockBases) into a new block at the end.
    void pack(const char* bytes, qint64 n);
    // Turns the last block back into open bytes (the open block must be empty).
    void reopenLast();
    // Takes a block that goes out of the counts.
    void uncount(const Block& b);
    void releaseBuilding() {
        open.reset();
        openCapacity = 0;
        scratchBases = 0;
        codeScratch.reset();
        caseScratch.reset();
        runScratch.reset();
        if (blocks.capacity() > blocks.size())
            blocks.shrink_to_fit();
    }
};

void PackedSequence::Store::pack(const char* bytes, qint64 n) {
    if (scratchBases < n) {
        codeScratch = std::make_unique<uchar[]>(std::size_t(codeBytes(n)));
        caseScratch = std::make_unique<CaseRun[]>(std::size_t(caseRunsFor(n)));
        runScratch = std::make_unique<ByteRun[]>(std::size_t(byteRunsFor(n)));
        scratchBases = n;
    }
    const qint64 codeSize = codeBytes(n);
    BlockPacker k{reinterpret_cast<const uchar*>(bytes),
                  n,
                  codeScratch.get(),
                  caseScratch.get(),
                  runScratch.get(),
                  n - codeSize};
    bool raw = k.budget <= 0 || !scan(k) || !k.close();

    Block b;
    b.bases = quint32(n);
    if (raw) {
        b.kind = Block::Raw;
        b.payloadBytes = quint32(n);
        b.payload = std::make_unique_for_overwrite<uchar[]>(std::size_t(n));
        std::memcpy(b.payload.get(), bytes, std::size_t(n));
        countClasses(b.payload.get(), n, counts);
    } else {
        const qint64 baseCount = k.bases[0] + k.bases[1] + k.bases[2] + k.bases[3];
        b.kind = baseCount == 0 ? Block::NoCodes : Block::Packed;
        const qint64 bits = b.kind == Block::Packed ? codeSize : 0;
        const qint64 caseBytes = k.caseCount * qint64(sizeof(CaseRun));
        const qint64 runBytes = k.runCount * qint64(sizeof(ByteRun));
        b.payloadBytes = quint32(bits + caseBytes + runBytes);
        b.caseRuns = quint16(k.caseCount);
        b.byteRuns = quint16(k.runCount);
        b.payload = std::make_unique_for_overwrite<uchar[]>(std::size_t(b.payloadBytes));
        std::memcpy(b.payload.get(), k.codes, std::size_t(bits));
        std::memcpy(b.payload.get() + bits, k.cases, std::size_t(caseBytes));
        std::memcpy(b.payload.get() + bits + caseBytes, k.runs, std::size_t(runBytes));
        counts[NucleotideA] += k.bases[0];
        counts[NucleotideC] += k.bases[1];
        counts[NucleotideG] += k.bases[2];
        counts[NucleotideT] += k.bases[3];
        for (qint64 r = 0; r < k.runCount; ++r)
            counts[nucleotideClasses[k.runs[r].byte]] +=
                qint64(k.runs[r].last) - k.runs[r].start + 1;
    }
    payloadBytes += b.payloadBytes;
    packedBases += n;
    blocks.push_back(std::move(b));
}

void PackedSequence::Store::uncount(const Block& b) {
    if (b.kind == Block::Raw) {
        ClassCounts gone{};
        countClasses(b.payload.get(), b.bases, gone);
        for (std::size_t v = 0; v < gone.size(); ++v)
            counts[v] -= gone[v];
        return;
    }
    // The bases are what the byte runs leave: counted from the codes, without those under a run.
    qint64 bases[4] = {};
    const auto count = [&](qint64 from, qint64 to, qint64 sign) {
        for (qint64 i = from; i < to; ++i)
            bases[(b.codes()[i >> 2] >> (2 * (i & 3))) & 3] += sign;
    };
    const ByteRun* runs = b.runs();
    for (qint64 r = 0; r < b.byteRuns; ++r) {
        counts[nucleotideClasses[runs[r].byte]] -= qint64(runs[r].last) - runs[r].start + 1;
        if (b.kind == Block::Packed)
            count(runs[r].start, qint64(runs[r].last) + 1, -1);
    }
    if (b.kind == Block::Packed)
        count(0, b.bases, 1);
    // Codes: A 0, C 1, T 2, G 3.
    counts[NucleotideA] -= bases[0];
    counts[NucleotideC] -= bases[1];
    counts[NucleotideT] -= bases[2];
    counts[NucleotideG] -= bases[3];
}

void PackedSequence::Store::reopenLast() {
    const Block& last = blocks.back();
    uncount(last);
    ensureOpen(last.bases);
    decode(last, 0, last.bases, open.get());
    openSize = last.bases;
    packedBases -= last.bases;
    payloadBytes -= last.payloadBytes;
    blocks.pop_back();
}

PackedSequence::PackedSequence() : store(std::make_unique<Store>()) {}
PackedSequence::~PackedSequence() = default;
PackedSequence::PackedSequence(PackedSequence&&) noexcept = default;
PackedSequence& PackedSequence::operator=(PackedSequence&&) noexcept = default;

PackedSequence PackedSequence::fromLatin1(QByteArrayView bytes) {
    PackedSequence s;
    s.append(bytes.data(), bytes.size());
    s.finish();
    return s;
}

PackedSequence PackedSequence::fromChars(const QChar* chars, qint64 count) {
    PackedSequence s;
    s.reserve(count);
    constexpr qint64 piece = 1 << 16;
    std::vector<char> buffer(std::size_t(std::min(count, piece)));
    for (qint64 at = 0; at < count; at += piece) {
        const qint64 n = std::min(piece, count - at);
        for (qint64 i = 0; i < n; ++i) {
            const char16_t u = chars[at + i].unicode();
            buffer[std::size_t(i)] = u < 256 ? char(u) : '?';
        }
        s.append(buffer.data(), n);
    }
    s.finish();
    return s;
}

qint64 PackedSequence::size() const {
    return store ? store->size() : 0;
}

char PackedSequence::at(qint64 i) const {
    Q_ASSERT(i >= 0 && i < size());
    if (i >= store->packedBases)
        return store->open[std::size_t(i - store->packedBases)];
    return byteAt(store->blocks[std::size_t(i / BlockBases)], i % BlockBases);
}

void PackedSequence::copyOut(qint64 first, qint64 count, char* out) const {
    Q_ASSERT(first >= 0 && count >= 0 && first + count <= size());
    if (count <= 0)
        return;
    const qint64 end = first + count;
    qint64 pos = first;
    while (pos < end && pos < store->packedBases) {
        const qint64 index = pos / BlockBases;
        const qint64 offset = pos - index * BlockBases;
        const Block& b = store->blocks[std::size_t(index)];
        const qint64 n = std::min<qint64>(end - pos, b.bases - offset);
        decode(b, offset, n, out);
        out += n;
        pos += n;
    }
    if (pos < end)
        std::memcpy(out, store->open.get() + (pos - store->packedBases), std::size_t(end - pos));
}

void PackedSequence::copyOut(qint64 first, qint64 count, QChar* out) const {
    constexpr qint64 piece = 4096;
    char buffer[piece];
    for (qint64 done = 0; done < count; done += piece) {
        const qint64 n = std::min(piece, count - done);
        copyOut(first + done, n, buffer);
        for (qint64 i = 0; i < n; ++i)
            out[done + i] = QChar(char16_t(static_cast<unsigned char>(buffer[i])));
    }
}

std::vector<QChar> PackedSequence::toChars() const {
    std::vector<QChar> out(static_cast<std::size_t>(size()));
    copyOut(0, size(), out.data());
    return out;
}

qint64 PackedSequence::heldBytes() const {
    if (!store)
        return 0;
    const Store& s = *store;
    const qint64 allocated = qint64(s.blocks.capacity() * sizeof(Block)) + s.payloadBytes +
                             s.openCapacity + (s.scratchBases > 0 ? scratchFor(s.scratchBases) : 0);
    // An empty store has taken nothing beyond its handle.
    return allocated > 0 ? qint64(sizeof(Store)) + allocated : 0;
}

qint64 PackedSequence::heldBytesAfter(qint64 more) const {
    more = std::max<qint64>(more, 0);
    const qint64 held = heldBytes();
    if (!store)
        return qint64(sizeof(Store)) + worstCaseBytes(more);
    const Store& s = *store;
    // Packed bytes never take more than the bytes themselves; what may come on top is the
    // building room not yet taken and the block list growing (to twice the blocks at most).
    const qint64 blocksAfter = (s.size() + more + BlockBases - 1) / BlockBases;
    const qint64 listAfter =
        std::max<qint64>(qint64(s.blocks.capacity()), 2 * blocksAfter + 16) * qint64(sizeof(Block));
    const qint64 listGrowth = listAfter - qint64(s.blocks.capacity() * sizeof(Block));
    const qint64 reach = std::min(maxBlock, s.openSize + more);
    const qint64 openGrowth = s.openCapacityFor(reach) - s.openCapacity;
    const qint64 scratchNow = s.scratchBases > 0 ? scratchFor(s.scratchBases) : 0;
    const qint64 scratchGrowth =
        std::max<qint64>(scratchFor(std::max(s.scratchBases, reach)) - scratchNow, 0);
    return std::max<qint64>(held, qint64(sizeof(Store))) + more + openGrowth + scratchGrowth +
           listGrowth;
}

qint64 PackedSequence::worstCaseBytes(qint64 count) {
    count = std::max<qint64>(count, 0);
    const qint64 blockCount = (count + BlockBases - 1) / BlockBases;
    // Every block at most its bytes; the block list as it grows (at most twice what it holds);
    // the open block and the packer's room while building.
    const qint64 largestBlock = std::min(count, maxBlock);
    const qint64 openRoom = count > 0 ? std::min(maxBlock, std::max(2 * count, firstOpenBytes)) : 0;
    return count + (2 * blockCount + 16) * qint64(sizeof(Block)) + openRoom +
           scratchFor(largestBlock) + qint64(sizeof(Store));
}

void PackedSequence::append(const char* bytes, qint64 n) {
    if (n <= 0)
        return;
    if (!store)
        store = std::make_unique<Store>();
    Store& s = *store;
    if (s.finished) {
        // A finished sequence grows again from its last block.
        s.finished = false;
        if (s.openSize == 0 && !s.blocks.empty() && s.blocks.back().bases < BlockBases)
            s.reopenLast();
    }
    while (n > 0) {
        if (s.openSize == 0 && n >= BlockBases) {
            s.pack(bytes, BlockBases);
            bytes += BlockBases;
            n -= BlockBases;
            continue;
        }
        const qint64 take = std::min(n, BlockBases - s.openSize);
        s.ensureOpen(s.openSize + take);
        std::memcpy(s.open.get() + s.openSize, bytes, std::size_t(take));
        s.openSize += take;
        bytes += take;
        n -= take;
        if (s.openSize == BlockBases) {
            s.pack(s.open.get(), BlockBases);
            s.openSize = 0;
        }
    }
}

void PackedSequence::truncate(qint64 n) {
    if (!store || n >= size())
        return;
    n = std::max<qint64>(n, 0);
    Store& s = *store;
    if (n < s.packedBases) {
        // The cut falls in a packed block: drop the blocks after it and reopen it.
        const std::size_t keep = std::size_t(n / BlockBases) + 1;
        s.openSize = 0;
        while (s.blocks.size() > keep) {
            s.uncount(s.blocks.back());
            s.packedBases -= s.blocks.back().bases;
            s.payloadBytes -= s.blocks.back().payloadBytes;
            s.blocks.pop_back();
        }
        if (s.blocks.capacity() > 2 * s.blocks.size() + 8)
            s.blocks.shrink_to_fit();
        s.reopenLast();
    }
    s.openSize = n - s.packedBases;
    if (s.finished) {
        s.finished = false;
        finish();
    }
}

void PackedSequence::finish() {
    if (!store)
        store = std::make_unique<Store>();
    Store& s = *store;
    if (s.openSize > 0) {
        s.pack(s.open.get(), s.openSize);
        s.openSize = 0;
    }
    s.releaseBuilding();
    s.finished = true;
}

bool PackedSequence::isFinished() const {
    return store && store->finished;
}

std::array<qint64, NucleotideClassCount> PackedSequence::classCounts() const {
    ClassCounts out{};
    if (!store)
        return out;
    out = store->counts;
    countClasses(reinterpret_cast<const uchar*>(store->open.get()), store->openSize, out);
    return out;
}

void PackedSequence::clear() {
    store = std::make_unique<Store>();
}

void PackedSequence::reserve(qint64 n) {
    // A hint from a file's size: capped, so a wrong one cannot take much.
    constexpr qint64 most = qint64(1) << 36;
    if (n > 0 && store)
        store->blocks.reserve(std::size_t(std::min(n, most) / BlockBases + 1));
}

PackedSequence::Cursor::Cursor(const PackedSequence& sequence)
    : sequence(&sequence), block(std::make_unique<char[]>(std::size_t(BlockBases))) {}
PackedSequence::Cursor::~Cursor() = default;
PackedSequence::Cursor::Cursor(Cursor&&) noexcept = default;

void PackedSequence::Cursor::load(qint64 i) {
    blockStart = i - i % BlockBases;
    blockSize = std::min(BlockBases, sequence->size() - blockStart);
    sequence->copyOut(blockStart, blockSize, block.get());
}

bool PackedSequence::operator==(const PackedSequence& other) const {
    if (size() != other.size())
        return false;
    Cursor mine(*this);
    Cursor theirs(other);
    for (qint64 at = 0; at < size();) {
        qint64 na = 0;
        qint64 nb = 0;
        const char* a = mine.spanAt(at, na);
        const char* b = theirs.spanAt(at, nb);
        const qint64 n = std::min(na, nb);
        if (n <= 0 || std::memcmp(a, b, std::size_t(n)) != 0)
            return false;
        at += n;
    }
    return true;
}
