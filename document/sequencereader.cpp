#include "document/sequencereader.h"

#include "document/korviadata.h"

#include <QIODevice>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

using uchar = unsigned char;

// Read in blocks this large: big enough for few system calls, small enough to stay in cache.
constexpr qint64 BlockBytes = 1 << 20;

// White space as QChar::isSpace sees the Latin-1 characters.
constexpr std::array<bool, 256> makeSpaceTable() {
    std::array<bool, 256> t{};
    for (int c = 9; c <= 13; ++c)
        t[c] = true;
    t[0x20] = t[0x85] = t[0xa0] = true;
    return t;
}
constexpr std::array<bool, 256> IsSpace = makeSpaceTable();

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

// Latin-1 bytes to QChar, one to one.
inline void widen(const uchar* s, QChar* d, size_t n) {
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

// Writes straight into the vector, which it lengthens ahead in steps (new elements start as
// zeros, still in cache when overwritten) and cuts back to what was written at the end, so no
// per-character push_back runs and no element is copied twice.
class Sink {
public:
    explicit Sink(std::vector<QChar>& out) : m_out(out), m_size(out.size()) {}
    ~Sink() { m_out.resize(m_size); }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    size_t size() const { return m_size; }

    void append(const uchar* p, size_t n) {
        widen(p, room(n), n);
        m_size += n;
    }

    // Appends all but the blanks (' ').
    void appendNoBlanks(const uchar* p, size_t n) {
        QChar* d = room(n);
        size_t w = 0;
        for (size_t i = 0; i < n; ++i) {
            d[w] = QChar(char16_t(p[i]));
            w += p[i] != ' ';
        }
        m_size += w;
    }

    // Drops everything after the first total characters.
    void truncate(size_t total) { m_size = std::min(total, m_size); }

    void reserveMore(qint64 n) {
        // The document counts its nucleotides in an int.
        const size_t want = static_cast<size_t>(std::min<qint64>(n, INT_MAX));
        if (n > 0 && m_size + want > m_out.capacity()) {
            m_out.reserve(m_size + want);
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
        const auto begin = reinterpret_cast<uintptr_t>(m_out.data() + m_size);
        const auto end = reinterpret_cast<uintptr_t>(m_out.data() + m_out.capacity());
        const uintptr_t first = (begin + Huge - 1) & ~(Huge - 1);
        const uintptr_t last = end & ~(Huge - 1);
        if (last > first)
            madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
    }

    QChar* room(size_t n) {
        const size_t need = m_size + n;
        if (need > m_out.size()) {
            // Within the reserved capacity run ahead by a step; beyond it let the vector grow.
            const size_t cap = m_out.capacity();
            m_out.resize(need <= cap ? std::min(cap, std::max(need, m_out.size() + Step)) : need);
        }
        return m_out.data() + m_size;
    }

    std::vector<QChar>& m_out;
    size_t m_size;
};

// Bytes still to come on a device of known size; -1 when the size is unknown.
qint64 bytesLeft(const QIODevice& in) {
    if (in.isSequential())
        return -1;
    return std::max<qint64>(0, in.size() - in.pos());
}

inline bool hasByteOrderMark(const uchar* p, qint64 size) {
    return size >= 3 && p[0] == 0xef && p[1] == 0xbb && p[2] == 0xbf;
}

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

// FASTA lines: a line whose first non-blank character is '>' or ';' is a header (when headers
// are recognised at all); other lines are stripped of white space at both ends and appended.
class StrippedLines {
public:
    StrippedLines(Sink& sink, bool headers) : m_sink(sink), m_headers(headers) {}

    void segment(const uchar* s, const uchar* e) {
        if (m_state == Start) {
            while (s < e && isSpace(*s))
                ++s;
            if (s == e)
                return;
            if (m_headers && (*s == '>' || *s == ';')) {
                m_state = Skip;
                return;
            }
            startContent();
        }
        if (m_state == Skip)
            return;
        appendContent(s, e);
    }

    void endLine() {
        if (m_state == Content)
            m_sink.truncate(m_keep);
        m_state = Start;
    }

    // Continues the current line as sequence with what the sink already holds.
    void startContent() {
        m_state = Content;
        m_keep = m_sink.size();
    }

private:
    void appendContent(const uchar* s, const uchar* e) {
        // White space at the end of the piece is kept only if the line goes on after it.
        const uchar* q = e;
        while (q > s && isSpace(q[-1]))
            --q;
        if (q > s) {
            m_sink.append(s, size_t(q - s));
            m_keep = m_sink.size();
        }
        if (q < e)
            m_sink.append(q, size_t(e - q));
    }

    enum State { Start, Skip, Content };
    Sink& m_sink;
    const bool m_headers;
    State m_state = Start;
    size_t m_keep = 0;
};

// GenBank-style lines: header lines up to one that starts with the word ORIGIN; then sequence
// lines, each stripped at both ends, without blanks and without its leading position number,
// up to the "//" line that ends the record.
class GenBankLines {
public:
    explicit GenBankLines(Sink& sink) : m_sink(sink) {}

    bool foundOrigin() const { return m_found; }

    void segment(const uchar* s, const uchar* e) {
        if (m_inSequence)
            sequenceSegment(s, e);
        else
            headerSegment(s, e);
    }

    void endLine() {
        if (m_inSequence) {
            if (m_phase == Slash) {
                // The line was a single '/'.
                static const uchar slash = '/';
                m_sink.append(&slash, 1);
                m_keep = m_sink.size();
                m_phase = Content;
            }
            if (m_phase == Content)
                m_sink.truncate(m_keep);
            if (m_phase == RecordEnd)
                m_inSequence = false;
        } else if (m_phase == OriginLine || (m_phase == Word && m_matched == OriginLength)) {
            m_inSequence = m_found = true;
        }
        m_phase = Lead;
        m_matched = 0;
    }

private:
    static constexpr char Origin[] = "ORIGIN";
    static constexpr int OriginLength = 6;

    void headerSegment(const uchar* s, const uchar* e) {
        if (m_phase == Lead) {
            while (s < e && isSpace(*s))
                ++s;
            if (s == e)
                return;
            m_phase = Word;
        }
        if (m_phase != Word)
            return;
        while (s < e && m_matched < OriginLength) {
            if (*s != uchar(Origin[m_matched])) {
                m_phase = Skip;
                return;
            }
            ++m_matched;
            ++s;
        }
        // A whole word only: "ORIGINAL" does not start the sequence. What follows is ignored.
        if (s < e)
            m_phase = isSpace(*s) ? OriginLine : Skip;
    }

    void sequenceSegment(const uchar* s, const uchar* e) {
        if (m_phase == Lead) {
            while (s < e && isSpace(*s))
                ++s;
            if (s == e)
                return;
            if (*s == '/') {
                m_phase = Slash;
                ++s;
            } else {
                m_phase = Digits;
            }
        }
        if (m_phase == Slash) {
            if (s == e)
                return;
            if (*s == '/') {
                m_phase = RecordEnd;
                return;
            }
            static const uchar slash = '/';
            m_sink.append(&slash, 1);
            m_keep = m_sink.size();
            m_phase = Content;
        }
        if (m_phase == RecordEnd)
            return;
        if (m_phase == Digits) {
            while (s < e && (*s == ' ' || isDigit(*s)))
                ++s;
            if (s == e)
                return;
            m_phase = Content;
            m_keep = m_sink.size();
        }
        const uchar* q = e;
        while (q > s && isSpace(q[-1]))
            --q;
        if (q > s) {
            m_sink.appendNoBlanks(s, size_t(q - s));
            m_keep = m_sink.size();
        }
        if (q < e)
            m_sink.appendNoBlanks(q, size_t(e - q));
    }

    enum Phase { Lead, Word, OriginLine, Skip, Slash, Digits, Content, RecordEnd };
    Sink& m_sink;
    bool m_inSequence = false;
    bool m_found = false;
    Phase m_phase = Lead;
    int m_matched = 0;
    size_t m_keep = 0;
};

// One white-space-separated token read as a number, fed in pieces. Integers saturate far
// beyond the int range; a decimal number keeps its first significant digits and its exponent.
class NumberToken {
public:
    explicit NumberToken(bool decimal = false) : m_decimal(decimal) {}

    // False as soon as the bytes cannot begin a number any more.
    bool feed(const uchar* s, const uchar* e) {
        for (; s < e; ++s) {
            if (!step(*s)) {
                m_state = Bad;
                return false;
            }
        }
        return true;
    }

    bool complete() const {
        return ((m_state == Int || m_state == Frac) && m_anyDigit) || m_state == Exp;
    }

    qint64 integer() const { return m_negative ? -m_int : m_int; }

    double decimal() const {
        if (m_digits == 0)
            return m_negative ? -0.0 : 0.0;
        qint64 exponent = m_exponentOffset + (m_exponentNegative ? -m_exponent : m_exponent);
        exponent = std::clamp<qint64>(exponent, -1000000, 1000000);
        char text[64];
        std::memcpy(text, m_mantissa, size_t(m_digits));
        char* p = text + m_digits;
        *p++ = 'e';
        const auto r = std::to_chars(p, text + sizeof text, exponent);
        double value = 0;
        const auto parsed = std::from_chars(text, r.ptr, value);
        if (parsed.ec == std::errc::result_out_of_range)
            value = exponent > 0 ? HUGE_VAL : 0.0;
        return m_negative ? -value : value;
    }

private:
    static constexpr qint64 Saturation = qint64(1) << 60;
    static constexpr int MaxDigits = 40;

    bool step(uchar c) {
        switch (m_state) {
        case Start:
            if (c == '+' || c == '-') {
                m_negative = c == '-';
                m_state = Sign;
                return true;
            }
            [[fallthrough]];
        case Sign:
        case Int:
            if (isDigit(c)) {
                intDigit(c - '0');
                m_state = Int;
                return true;
            }
            if (m_decimal && c == '.') {
                m_state = Frac;
                return true;
            }
            return m_state == Int && exponentMark(c);
        case Frac:
            if (isDigit(c)) {
                fracDigit(c - '0');
                return true;
            }
            return m_anyDigit && exponentMark(c);
        case ExpMark:
            if (c == '+' || c == '-') {
                m_exponentNegative = c == '-';
                m_state = ExpSign;
                return true;
            }
            [[fallthrough]];
        case ExpSign:
        case Exp:
            if (!isDigit(c))
                return false;
            m_exponent = saturatedDigit(m_exponent, c - '0');
            m_state = Exp;
            return true;
        case Bad:
            return false;
        }
        return false;
    }

    static qint64 saturatedDigit(qint64 v, int d) {
        return v >= Saturation / 10 ? Saturation : v * 10 + d;
    }

    bool exponentMark(uchar c) {
        if (!m_decimal || (c != 'e' && c != 'E'))
            return false;
        m_state = ExpMark;
        return true;
    }

    void intDigit(int d) {
        m_anyDigit = true;
        m_int = saturatedDigit(m_int, d);
        if (m_digits == 0 && d == 0)
            return;
        if (m_digits < MaxDigits)
            m_mantissa[m_digits++] = char('0' + d);
        else
            ++m_exponentOffset;
    }

    void fracDigit(int d) {
        m_anyDigit = true;
        if (m_digits == 0 && d == 0) {
            --m_exponentOffset;
            return;
        }
        if (m_digits < MaxDigits) {
            m_mantissa[m_digits++] = char('0' + d);
            --m_exponentOffset;
        }
    }

    enum State { Start, Sign, Int, Frac, ExpMark, ExpSign, Exp, Bad };
    bool m_decimal;
    State m_state = Start;
    bool m_negative = false;
    bool m_anyDigit = false;
    qint64 m_int = 0;
    char m_mantissa[MaxDigits] = {};
    int m_digits = 0;
    qint64 m_exponentOffset = 0;
    bool m_exponentNegative = false;
    qint64 m_exponent = 0;
};

int clampToInt(qint64 v) {
    return int(std::clamp<qint64>(v, INT_MIN, INT_MAX));
}

// .kor: the parameters as white-space-separated numbers up to the first token that is no
// number, then the sequence from there on as stripped lines.
class KorLines {
public:
    KorLines(Sink& sink, KorviaData& data, qint64 fileBytes)
        : m_sink(sink), m_data(data), m_fileBytes(fileBytes), m_sequence(sink, false) {}

    void segment(const uchar* s, const uchar* e) {
        while (m_tokens && s < e) {
            if (!m_inToken) {
                while (s < e && isSpace(*s))
                    ++s;
                if (s == e)
                    return;
                m_inToken = true;
                m_tokenStart = m_sink.size();
                m_token = NumberToken(m_field == GammaField);
            }
            const uchar* t = s;
            while (t < e && !isSpace(*t))
                ++t;
            // The token's bytes go to the sink at once: they are sequence if it is no number.
            m_sink.append(s, size_t(t - s));
            if (!m_token.feed(s, t)) {
                startSequence(true);
                s = t;
                break;
            }
            s = t;
            if (s < e)
                finishToken();
        }
        if (!m_tokens && s < e)
            m_sequence.segment(s, e);
    }

    void endLine() {
        if (m_tokens && m_inToken)
            finishToken();
        if (!m_tokens)
            m_sequence.endLine();
    }

private:
    enum { GammaField = 5, FirstFilter = 6, CountField = 18, FieldCount = 19 };

    void finishToken() {
        m_inToken = false;
        if (!m_token.complete()) {
            startSequence(true);
            return;
        }
        m_sink.truncate(m_tokenStart);
        store(m_field++);
        if (m_field == FieldCount)
            startSequence(false);
    }

    void store(int field) {
        const int v = clampToInt(m_token.integer());
        switch (field) {
        case 0:
            m_data.kVal = v;
            break;
        case 1:
            m_data.modVal = v;
            break;
        case 2:
            m_data.startNuc = v;
            break;
        case 3:
            m_data.endNuc = v;
            break;
        case 4:
            m_data.zVal = v;
            break;
        case GammaField:
            m_data.gammaVal = float(m_token.decimal());
            break;
        case CountField:
            m_count = m_token.integer();
            break;
        default:
            m_data.filter[field - FirstFilter] = m_token.integer() != 0;
            break;
        }
    }

    // The header ends: with the current token as the first sequence text, or after the count.
    void startSequence(bool tokenIsSequence) {
        m_tokens = false;
        if (tokenIsSequence)
            m_sequence.startContent();
        // The stated count only sizes the vector, and only when the file can hold it.
        if (m_count >= 0 && m_fileBytes >= 0 && m_count <= m_fileBytes)
            m_sink.reserveMore(m_count);
        else
            m_sink.reserveMore(m_fileBytes);
    }

    Sink& m_sink;
    KorviaData& m_data;
    const qint64 m_fileBytes;
    StrippedLines m_sequence;
    bool m_tokens = true;
    bool m_inToken = false;
    int m_field = 0;
    size_t m_tokenStart = 0;
    qint64 m_count = -1;
    NumberToken m_token;
};

// Brings the parameters into the ranges that the document's setters accept.
void clampParameters(KorviaData& d, size_t count) {
    const int n = int(std::min<size_t>(count, INT_MAX));
    d.kVal = std::max(d.kVal, 1);
    d.modVal = std::max(d.modVal, 1);
    if (!std::isfinite(d.gammaVal))
        d.gammaVal = KorviaData().gammaVal;
    else if (d.gammaVal == 0.0f)
        d.gammaVal = 1.0f;
    if (n >= 2) {
        d.endNuc = std::clamp(d.endNuc, 2, n);
        d.startNuc = std::clamp(d.startNuc, 1, d.endNuc - 1);
    } else {
        d.startNuc = 1;
        d.endNuc = n;
    }
}

// Whether [s, e) starts, after white space, with word followed by white space or its end.
bool startsWithWord(const uchar* s, const uchar* e, const char* word) {
    while (s < e && isSpace(*s))
        ++s;
    const size_t n = std::strlen(word);
    if (size_t(e - s) < n || std::memcmp(s, word, n) != 0)
        return false;
    return s + n == e || isSpace(s[n]);
}

} // namespace

SequenceFormat SequenceReader::sniff(QByteArrayView head, const QString& fileName) {
    const auto* begin = reinterpret_cast<const uchar*>(head.data());
    const auto* const end = begin + head.size();
    if (hasByteOrderMark(begin, head.size()))
        begin += 3;
    const uchar* first = begin;
    while (first < end && isSpace(*first))
        ++first;
    if (first == end)
        return SequenceFormat::Fasta;

    const bool fasta = *first == '>' || *first == ';';
    const uchar* tokenEnd = first;
    while (tokenEnd < end && !isSpace(*tokenEnd))
        ++tokenEnd;
    NumberToken token(true);
    const bool kor = token.feed(first, tokenEnd) && token.complete();
    bool genBank = false;
    for (const uchar* p = begin; p < end && !genBank;) {
        const uchar* eol = findLineEnd(p, end);
        genBank = startsWithWord(p, eol, "LOCUS") || startsWithWord(p, eol, "ORIGIN");
        if (eol == end)
            break;
        p = eol + 1;
    }

    const int fits = int(fasta) + int(genBank) + int(kor);
    if (fits > 1) {
        const QString name = fileName.mid(fileName.lastIndexOf(u'/') + 1);
        const qsizetype dot = name.lastIndexOf(u'.');
        const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
        if (fasta &&
            (ext == u"fasta" || ext == u"fna" || ext == u"fa" || ext == u"fas" || ext == u"ffn"))
            return SequenceFormat::Fasta;
        if (genBank && (ext == u"seq" || ext == u"gb" || ext == u"gbk" || ext == u"genbank"))
            return SequenceFormat::GenBank;
        if (kor && ext == u"kor")
            return SequenceFormat::Kor;
    }
    if (fasta)
        return SequenceFormat::Fasta;
    if (genBank)
        return SequenceFormat::GenBank;
    if (kor)
        return SequenceFormat::Kor;
    // Any other text is a sequence without header.
    return SequenceFormat::Fasta;
}

bool SequenceReader::readGenBank(QIODevice& in, std::vector<QChar>& out, bool* foundOrigin) {
    // The sequence is never longer than the file.
    Sink sink(out);
    sink.reserveMore(bytesLeft(in));
    GenBankLines lines(sink);
    const bool ok = feedLines(in, lines);
    if (foundOrigin)
        *foundOrigin = lines.foundOrigin();
    return ok;
}

bool SequenceReader::readFasta(QIODevice& in, std::vector<QChar>& out) {
    Sink sink(out);
    sink.reserveMore(bytesLeft(in));
    StrippedLines lines(sink, true);
    return feedLines(in, lines);
}

bool SequenceReader::readKor(QIODevice& in, std::vector<QChar>& out, KorviaData& data) {
    data = KorviaData();
    bool ok = false;
    {
        Sink sink(out);
        KorLines lines(sink, data, bytesLeft(in));
        ok = feedLines(in, lines);
    }
    clampParameters(data, out.size());
    return ok;
}
