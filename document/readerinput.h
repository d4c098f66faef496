#pragma once

// The input side shared by the sequence readers (not part of the library's interface): byte
// classes, feeding a device to a line consumer in blocks, and the writer into the vector.

#include "document/latin1.h"

#include <QChar>
#include <QIODevice>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#endif

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

namespace readerinput {

using uchar = unsigned char;

// Read in blocks this large: big enough for few system calls, small enough to stay in cache.
inline constexpr qint64 BlockBytes = 1 << 20;

// White space as QChar::isSpace sees the Latin-1 characters.
constexpr std::array<bool, 256> makeSpaceTable() {
    std::array<bool, 256> t{};
    for (int c = 9; c <= 13; ++c)
        t[c] = true;
    t[0x20] = t[0x85] = t[0xa0] = true;
    return t;
}
inline constexpr std::array<bool, 256> IsSpace = makeSpaceTable();

inline bool isSpace(uchar c) {
    return IsSpace[c];
}
inline bool isDigit(uchar c) {
    return c >= '0' && c <= '9';
}

// The first line end ('\n' or '\r') in [p, e), or e.
inline const uchar* findLineEnd(const uchar* p, const uchar* e) {
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (e - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        if (m)
            return p + __builtin_ctz(static_cast<unsigned>(m));
        p += 16;
    }
#endif
    while (p < e && *p != '\n' && *p != '\r')
        ++p;
    return p;
}

inline bool hasByteOrderMark(const uchar* p, qint64 size) {
    return size >= 3 && p[0] == 0xef && p[1] == 0xbb && p[2] == 0xbf;
}

// Bytes still to come on a device of known size; -1 when the size is unknown.
inline qint64 bytesLeft(const QIODevice& in) {
    if (in.isSequential())
        return -1;
    return std::max<qint64>(0, in.size() - in.pos());
}

// Writes straight into the vector, which it lengthens ahead in steps (new elements start as
// zeros, still in cache when overwritten) and cuts back to what was written at the end, so no
// per-character push_back runs and no element is copied twice.
class Sink {
public:
    explicit Sink(std::vector<QChar>& out) : target(out), used(out.size()) {}
    ~Sink() { target.resize(used); }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    size_t size() const { return used; }

    void append(const uchar* p, size_t n) {
        latin1::widen(p, room(n), n);
        used += n;
    }

    // Appends all but the blanks (' ').
    void appendNoBlanks(const uchar* p, size_t n) {
        QChar* d = room(n);
        size_t w = 0;
        for (size_t i = 0; i < n; ++i) {
            d[w] = QChar(char16_t(p[i]));
            w += p[i] != ' ';
        }
        used += w;
    }

    // Drops everything after the first total characters.
    void truncate(size_t total) { used = std::min(total, used); }

    void reserveMore(qint64 n) {
        // The document counts its nucleotides in an int.
        const size_t want = static_cast<size_t>(std::min<qint64>(n, INT_MAX));
        if (n > 0 && used + want > target.capacity()) {
            target.reserve(used + want);
            adviseHugePages();
        }
    }

private:
    static constexpr size_t Step = 1 << 18;

    // Large pages for a large sequence: a few hundred page faults instead of tens of thousands.
    // Pages not yet touched still cost no memory.
    void adviseHugePages() {
#ifdef __linux__
        constexpr uintptr_t Huge = uintptr_t(2) << 20;
        const auto begin = reinterpret_cast<uintptr_t>(target.data() + used);
        const auto end = reinterpret_cast<uintptr_t>(target.data() + target.capacity());
        const uintptr_t first = (begin + Huge - 1) & ~(Huge - 1);
        const uintptr_t last = end & ~(Huge - 1);
        if (last > first)
            madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
    }

    QChar* room(size_t n) {
        const size_t need = used + n;
        if (need > target.size()) {
            // Within the reserved capacity run ahead by a step; beyond it let the vector grow.
            const size_t cap = target.capacity();
            target.resize(need <= cap ? std::min(cap, std::max(need, target.size() + Step)) : need);
        }
        return target.data() + used;
    }

    std::vector<QChar>& target;
    size_t used;
};

// Feeds the device to lines in blocks: lines.segment(s, e) receives the bytes of a line in one
// or more pieces (a line may span blocks), lines.endLine() follows each line end and the end of
// the data. False when the device fails.
template <class Lines> bool feedLines(QIODevice& in, Lines& lines) {
    // A small input (a fuzzer's, say) needs no large block.
    const qint64 left = bytesLeft(in);
    const qint64 blockBytes =
        left < 0 ? BlockBytes : std::clamp<qint64>(left + 1, 4096, BlockBytes);
    const auto buf = std::make_unique_for_overwrite<uchar[]>(size_t(blockBytes));
    for (bool first = true;; first = false) {
        qint64 got = in.read(reinterpret_cast<char*>(buf.get()), blockBytes);
        if (got < 0)
            return false;
        // The first block holds at least the three bytes of a byte-order mark, if there are
        // that many, however the device hands them out.
        while (first && got > 0 && got < 3) {
            const qint64 more = in.read(reinterpret_cast<char*>(buf.get()) + got, blockBytes - got);
            if (more < 0)
                return false;
            if (more == 0)
                break;
            got += more;
        }
        if (got == 0)
            break;
        const uchar* p = buf.get();
        // Editors put a UTF-8 byte-order mark first; it belongs to no line.
        if (first && hasByteOrderMark(p, got))
            p += 3;
        const uchar* const end = buf.get() + got;
        while (p < end) {
            const uchar* eol = findLineEnd(p, end);
            if (eol > p)
                lines.segment(p, eol);
            if (eol == end)
                break;
            // CRLF ends one line and then an empty one, which no reader takes anything from.
            lines.endLine();
            p = eol + 1;
        }
    }
    lines.endLine();
    return true;
}

// Lines stripped of white space at both ends and appended; with headers, a line whose first
// non-blank character is '>' or ';' is skipped (FASTA). The .kor sequence is read without.
class StrippedLines {
public:
    StrippedLines(Sink& out, bool withHeaders) : sink(out), headers(withHeaders) {}

    void segment(const uchar* s, const uchar* e) {
        if (state == Start) {
            while (s < e && isSpace(*s))
                ++s;
            if (s == e)
                return;
            if (headers && (*s == '>' || *s == ';')) {
                state = Skip;
                return;
            }
            startContent();
        }
        if (state == Skip)
            return;
        appendContent(s, e);
    }

    void endLine() {
        if (state == Content)
            sink.truncate(keep);
        state = Start;
    }

    // Continues the current line as sequence with what the sink already holds.
    void startContent() {
        state = Content;
        keep = sink.size();
    }

private:
    void appendContent(const uchar* s, const uchar* e) {
        // White space at the end of the piece is kept only if the line goes on after it.
        const uchar* q = e;
        while (q > s && isSpace(q[-1]))
            --q;
        if (q > s) {
            sink.append(s, size_t(q - s));
            keep = sink.size();
        }
        if (q < e)
            sink.append(q, size_t(e - q));
    }

    enum State { Start, Skip, Content };
    Sink& sink;
    const bool headers;
    State state = Start;
    size_t keep = 0;
};

} // namespace readerinput
