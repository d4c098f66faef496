#pragma once

// What the sequence readers must produce, worked out the plain way (whole lines as byte strings,
// no state across blocks), and the checks that hold for every input. Shared by the reader tests,
// the fuzz targets (which abort on a failed check) and the replay of the kept fuzz inputs (which
// reports it). Each check returns an empty string when the input passes, else what went wrong.

#include "document/korviadata.h"
#include "document/korwriter.h"
#include "document/sequencereader.h"
#include "tests/support/chunkeddevice.h"

#include <QBuffer>
#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QIODevice>
#include <QList>
#include <QLocale>
#include <QString>

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace readeroracle {

enum class Reader { GenBank, Fasta, Kor, Fastq, Embl };

inline const char* readerName(Reader r) {
    switch (r) {
    case Reader::GenBank:
        return "readGenBank";
    case Reader::Fasta:
        return "readFasta";
    case Reader::Kor:
        return "readKor";
    case Reader::Fastq:
        return "readFastq";
    case Reader::Embl:
        return "readEmbl";
    }
    return "?";
}

// ---- The reference readers.

inline bool space(char c) {
    return QChar(char16_t(uchar(c))).isSpace();
}

// A UTF-8 byte-order mark at the very start is no part of the text.
inline QByteArrayView withoutByteOrderMark(QByteArrayView b) {
    return b.startsWith("\xef\xbb\xbf") ? b.sliced(3) : b;
}

// The lines as the readers split them: at LF, CR or CRLF (the empty line between CR and LF
// takes nothing). Views into b.
inline QList<QByteArrayView> splitLines(QByteArrayView b) {
    QList<QByteArrayView> lines;
    // memchr: a byte loop would cost the fuzzers a traced comparison per byte.
    const char* const begin = b.data();
    const char* const end = begin + b.size();
    auto find = [end](const char* from, char c) {
        return from == end ? nullptr
                           : static_cast<const char*>(std::memchr(from, c, size_t(end - from)));
    };
    const char* start = begin;
    const char* lf = find(start, '\n');
    const char* cr = find(start, '\r');
    for (;;) {
        if (lf && lf < start)
            lf = find(start, '\n');
        if (cr && cr < start)
            cr = find(start, '\r');
        const char* eol = lf && cr ? std::min(lf, cr) : lf ? lf : cr;
        if (!eol) {
            lines.append(b.sliced(start - begin));
            return lines;
        }
        lines.append(QByteArrayView(start, eol - start));
        start = eol + 1;
    }
}

inline QByteArrayView leftStripped(QByteArrayView l) {
    while (!l.isEmpty() && space(l.front()))
        l = l.sliced(1);
    return l;
}

inline QByteArrayView stripped(QByteArrayView l) {
    l = leftStripped(l);
    while (!l.isEmpty() && space(l.back()))
        l.chop(1);
    return l;
}

// Every line stripped and joined; with headers, lines starting with '>' or ';' are left out.
inline QByteArray strippedLines(QByteArrayView text, bool headers) {
    QByteArray out;
    for (QByteArrayView line : splitLines(text)) {
        const QByteArrayView s = stripped(line);
        if (headers && (s.startsWith('>') || s.startsWith(';')))
            continue;
        out += s;
    }
    return out;
}

// What the FASTA reader reads of a file that begins with a GFF3 header: the lines after its
// ##FASTA line, or from its first '>' line (none without either); any other file whole.
inline QByteArrayView gffSequences(QByteArrayView b) {
    bool first = true;
    for (QByteArrayView line : splitLines(b)) {
        const QByteArrayView s = stripped(line);
        if (first) {
            if (s.isEmpty())
                continue;
            if (!s.startsWith("##gff-version"))
                return b;
            first = false;
            continue;
        }
        if (s.startsWith('>'))
            return b.sliced(line.data() - b.data());
        if (s == "##FASTA")
            return b.sliced(line.data() + line.size() - b.data());
    }
    return first ? b : QByteArrayView();
}

inline QByteArray fasta(QByteArrayView b) {
    return strippedLines(gffSequences(withoutByteOrderMark(b)), true);
}

// Headers up to an ORIGIN line, then sequence lines without blanks and position numbers up to
// a "//" line, record after record.
inline QByteArray genBank(QByteArrayView b, bool* found) {
    QByteArray out;
    // Never longer than the input: one block, not a growth at every few characters.
    out.reserve(b.size());
    bool inSequence = false;
    *found = false;
    for (QByteArrayView line : splitLines(withoutByteOrderMark(b))) {
        if (!inSequence) {
            const QByteArrayView t = leftStripped(line);
            if (t.startsWith("ORIGIN") && (t.size() == 6 || space(t[6])))
                inSequence = *found = true;
            continue;
        }
        const QByteArrayView s = stripped(line);
        if (s.startsWith("//")) {
            inSequence = false;
            continue;
        }
        // Blanks go wherever they stand; the digits before the first other character are the
        // position number.
        bool position = true;
        for (char c : s) {
            if (c == ' ')
                continue;
            if (position && c >= '0' && c <= '9')
                continue;
            position = false;
            out += c;
        }
    }
    return out;
}

// A record's name as the readers give it: at most 256 bytes, UTF-8 where valid, else Latin-1.
inline QString recordName(QByteArrayView word) {
    word = word.first(std::min<qsizetype>(word.size(), 256));
    return word.isValidUtf8() ? QString::fromUtf8(word) : QString::fromLatin1(word);
}

inline QByteArrayView firstWord(QByteArrayView s) {
    qsizetype n = 0;
    while (n < s.size() && !space(s[n]))
        ++n;
    return s.first(n);
}

// FASTA records: each '>' line begins one named by its first word; sequence before the first
// header is a record without a name.
inline std::vector<SequenceRecord> fastaRecords(QByteArrayView b) {
    std::vector<SequenceRecord> out;
    for (QByteArrayView line : splitLines(gffSequences(withoutByteOrderMark(b)))) {
        const QByteArrayView s = stripped(line);
        if (s.startsWith('>')) {
            out.push_back({recordName(firstWord(leftStripped(s.sliced(1)))), 0});
            continue;
        }
        if (s.isEmpty() || s.startsWith(';'))
            continue;
        if (out.empty())
            out.push_back({});
        out.back().length += s.size();
    }
    return out;
}

// GenBank-style records: a LOCUS line begins one named by the word after LOCUS; an ORIGIN
// outside any record begins one without a name; "//" ends it.
inline std::vector<SequenceRecord> genBankRecords(QByteArrayView b) {
    std::vector<SequenceRecord> out;
    bool inSequence = false;
    bool open = false;
    for (QByteArrayView line : splitLines(withoutByteOrderMark(b))) {
        if (!inSequence) {
            const QByteArrayView t = leftStripped(line);
            const QByteArrayView word = firstWord(t);
            if (word == "ORIGIN") {
                inSequence = true;
                if (!open)
                    out.push_back({});
                open = true;
            } else if (word == "LOCUS") {
                out.push_back({recordName(firstWord(leftStripped(t.sliced(5)))), 0});
                open = true;
            }
            continue;
        }
        const QByteArrayView s = stripped(line);
        if (s.startsWith("//")) {
            inSequence = open = false;
            continue;
        }
        // As genBank() takes the line: no blanks, no position number.
        bool position = true;
        for (char ch : s) {
            if (ch == ' ' || (position && ch >= '0' && ch <= '9'))
                continue;
            position = false;
            ++out.back().length;
        }
    }
    return out;
}

// FASTQ the plain way: a '@' line, sequence lines up to a '+' line, quality lines until they
// hold as many characters as the sequence; every line stripped, blank ones skipped. problem: the
// message for the first record that breaks the rules.
struct FastqReading {
    bool ok = true;
    QByteArray sequence;
    std::vector<SequenceRecord> records;
    QString problem;
};

inline FastqReading fastqReading(QByteArrayView b) {
    FastqReading r;
    enum { Between, Sequence, Quality } state = Between;
    qint64 record = 0, bases = 0, quality = 0;
    const QLocale c(QLocale::English, QLocale::UnitedStates);
    auto fail = [&](const QString& why) {
        r.ok = false;
        r.problem =
            QStringLiteral("The FASTQ file is damaged: record %1 ").arg(c.toString(record)) + why;
        return r;
    };
    for (QByteArrayView line : splitLines(withoutByteOrderMark(b))) {
        const QByteArrayView s = stripped(line);
        if (s.isEmpty())
            continue;
        if (state == Between) {
            ++record;
            if (s[0] != '@')
                return fail(QStringLiteral("does not start with \"@\"."));
            r.records.push_back({recordName(firstWord(leftStripped(s.sliced(1)))), 0});
            bases = 0;
            state = Sequence;
        } else if (state == Sequence) {
            if (s[0] == '+') {
                state = bases == 0 ? Between : Quality;
                quality = 0;
            } else if (s[0] == '@') {
                return fail(QStringLiteral("has no \"+\" line."));
            } else {
                r.sequence += s;
                bases += s.size();
                r.records.back().length += s.size();
            }
        } else {
            const qint64 before = quality;
            quality += s.size();
            if (quality == bases)
                state = Between;
            else if (quality > bases)
                return fail(QStringLiteral("has %1 quality characters for %2 bases.")
                                .arg(c.toString(s[0] == '@' && before < bases ? before : quality),
                                     c.toString(bases)));
        }
    }
    if (state != Between)
        return fail(QStringLiteral("is cut short."));
    return r;
}

// EMBL the plain way: an ID line begins a record named by its first word (a ';' after it
// dropped); an SQ line starts the sequence (a record without a name outside any); sequence
// lines stripped, without the digits and white space that end them and without blanks; "//"
// ends the record, with or without sequence.
struct EmblReading {
    QByteArray sequence;
    std::vector<SequenceRecord> records;
    bool found = false;
};

inline EmblReading emblReading(QByteArrayView b) {
    EmblReading r;
    r.sequence.reserve(b.size());
    bool inSequence = false;
    bool open = false;
    for (QByteArrayView line : splitLines(withoutByteOrderMark(b))) {
        if (!inSequence) {
            const QByteArrayView t = leftStripped(line);
            if (t.startsWith("//")) {
                open = false;
                continue;
            }
            const QByteArrayView word = firstWord(t);
            if (word == "ID") {
                QByteArrayView name = firstWord(leftStripped(t.sliced(2)));
                if (name.endsWith(';'))
                    name.chop(1);
                r.records.push_back({recordName(name), 0});
                open = true;
            } else if (word == "SQ") {
                inSequence = r.found = true;
                if (!open)
                    r.records.push_back({});
                open = true;
            }
            continue;
        }
        const QByteArrayView s = stripped(line);
        if (s.startsWith("//")) {
            inSequence = open = false;
            continue;
        }
        qsizetype q = s.size();
        while (q > 0 && (space(s[q - 1]) || (s[q - 1] >= '0' && s[q - 1] <= '9')))
            --q;
        for (char ch : s.first(q)) {
            if (ch == ' ')
                continue;
            r.sequence += ch;
            ++r.records.back().length;
        }
    }
    return r;
}

inline int integerValue(const QByteArray& token) {
    bool ok = false;
    const qlonglong v = token.toLongLong(&ok);
    if (!ok)
        return token.startsWith('-') ? INT_MIN : INT_MAX;
    return int(std::clamp<qlonglong>(v, INT_MIN, INT_MAX));
}

// A position of the header: 64-bit, far past any count when too long for it.
inline qint64 positionValue(const QByteArray& token) {
    bool ok = false;
    const qlonglong v = token.toLongLong(&ok);
    if (!ok)
        return token.startsWith('-') ? -(qint64(1) << 60) : qint64(1) << 60;
    return v;
}

inline float decimalValue(const QByteArray& token) {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return float(strtod_l(token.constData(), nullptr, c));
}

// Where the ASCII digits that start at pos end.
inline qsizetype digitsEnd(QByteArrayView t, qsizetype pos) {
    while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9')
        ++pos;
    return pos;
}

// [+-]?[0-9]+, the whole token (a plain scan: it runs for every number of every file).
inline bool isInteger(QByteArrayView t) {
    const qsizetype start = !t.isEmpty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
    const qsizetype end = digitsEnd(t, start);
    return end > start && end == t.size();
}

// [+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?, the whole token.
inline bool isDecimal(QByteArrayView t) {
    qsizetype pos = !t.isEmpty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
    const qsizetype whole = digitsEnd(t, pos);
    bool mantissa = whole > pos;
    pos = whole;
    if (pos < t.size() && t[pos] == '.') {
        const qsizetype fraction = digitsEnd(t, pos + 1);
        mantissa = mantissa || fraction > pos + 1;
        pos = fraction;
    }
    if (!mantissa)
        return false;
    if (pos < t.size() && (t[pos] == 'e' || t[pos] == 'E')) {
        qsizetype exponent = pos + 1;
        if (exponent < t.size() && (t[exponent] == '+' || t[exponent] == '-'))
            ++exponent;
        const qsizetype end = digitsEnd(t, exponent);
        if (end == exponent)
            return false;
        pos = end;
    }
    return pos == t.size();
}

// Up to 19 numbers (line 1, the twelve flags, the count) while they read as numbers, then the
// rest as stripped lines; the parameters brought into range as readKor promises.
inline QByteArray kor(QByteArrayView file, KorviaData& d) {
    const QByteArrayView b = withoutByteOrderMark(file);
    d = KorviaData();
    qsizetype pos = 0, afterLastNumber = 0;
    for (int field = 0; field < 19; ++field) {
        while (pos < b.size() && space(b[pos]))
            ++pos;
        qsizetype end = pos;
        while (end < b.size() && !space(b[end]))
            ++end;
        const QByteArray token = b.sliced(pos, end - pos).toByteArray();
        if (token.isEmpty() || !(field == 5 ? isDecimal(token) : isInteger(token)))
            break;
        switch (field) {
        case 0:
            d.kVal = integerValue(token);
            break;
        case 1:
            d.modVal = integerValue(token);
            break;
        case 2:
            d.startNuc = positionValue(token);
            break;
        case 3:
            d.endNuc = positionValue(token);
            break;
        case 4:
            d.zVal = integerValue(token);
            break;
        case 5:
            d.gammaVal = decimalValue(token);
            break;
        case 18:
            break;
        default:
            d.filter[field - 6] = integerValue(token) != 0;
            break;
        }
        pos = afterLastNumber = end;
    }
    const QByteArray out = strippedLines(b.sliced(afterLastNumber), false);
    const qint64 n = out.size();
    d.kVal = std::max(d.kVal, 1);
    d.modVal = std::max(d.modVal, 1);
    if (!std::isfinite(d.gammaVal))
        d.gammaVal = 750;
    else if (d.gammaVal == 0)
        d.gammaVal = 1;
    if (n >= 2) {
        d.endNuc = std::clamp<qint64>(d.endNuc, 2, n);
        d.startNuc = std::clamp<qint64>(d.startNuc, 1, d.endNuc - 1);
    } else {
        d.startNuc = 1;
        d.endNuc = n;
    }
    return out;
}

// ---- A reader's result beside the reference's.

// bytes for reading, unbuffered as the document opens its files: the readers read in blocks of
// their own, and a read-ahead block for each of the many readings of an input is not needed.
inline void openBytes(QBuffer& buffer, const QByteArray& bytes) {
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

inline QByteArray toBytes(const PackedSequence& s) {
    QByteArray b(qsizetype(s.size()), Qt::Uninitialized);
    s.copyOut(0, s.size(), b.data());
    return b;
}

inline QByteArray toBytes(const std::vector<QChar>& v) {
    // Written in place, not appended character by character (a call each).
    QByteArray b(qsizetype(v.size()), Qt::Uninitialized);
    char* d = b.data();
    for (QChar c : v)
        *d++ = char(c.unicode());
    return b;
}

struct Result {
    bool ok = false;
    QByteArray sequence;
    bool foundOrigin = false;
    KorviaData data;
    // Why a malformed file is refused.
    QString problem;

    bool sameRead(const Result& other) const {
        return ok == other.ok && sequence == other.sequence && foundOrigin == other.foundOrigin &&
               data == other.data && problem == other.problem;
    }
};

inline Result run(Reader r, QIODevice& in) {
    Result res;
    PackedSequence out;
    switch (r) {
    case Reader::GenBank:
        res.ok = SequenceReader::readGenBank(in, out, &res.foundOrigin);
        break;
    case Reader::Fasta:
        res.ok = SequenceReader::readFasta(in, out);
        break;
    case Reader::Kor:
        res.ok = SequenceReader::readKor(in, out, res.data);
        break;
    case Reader::Fastq:
        res.ok = SequenceReader::readFastq(in, out, &res.problem);
        break;
    case Reader::Embl:
        res.ok = SequenceReader::readEmbl(in, out, &res.foundOrigin);
        break;
    }
    res.sequence = toBytes(out);
    return res;
}

inline Result readReference(Reader r, const QByteArray& b) {
    Result res;
    res.ok = true;
    switch (r) {
    case Reader::GenBank:
        res.sequence = genBank(b, &res.foundOrigin);
        break;
    case Reader::Fasta:
        res.sequence = fasta(b);
        break;
    case Reader::Kor:
        res.sequence = kor(b, res.data);
        break;
    case Reader::Fastq: {
        FastqReading q = fastqReading(b);
        res.ok = q.ok;
        res.problem = q.problem;
        // What a refused reading read is of no use.
        if (q.ok)
            res.sequence = q.sequence;
        break;
    }
    case Reader::Embl: {
        const EmblReading e = emblReading(b);
        res.sequence = e.sequence;
        res.foundOrigin = e.found;
        break;
    }
    }
    return res;
}

// The reading of the last input asked for: a fuzz target checks each input through the reader
// and through the document's road, and both compare with the same reference.
inline Result reference(Reader r, const QByteArray& b) {
    thread_local std::optional<std::pair<Reader, QByteArray>> lastInput;
    thread_local Result lastReading;
    if (!lastInput || lastInput->first != r || lastInput->second != b) {
        lastReading = readReference(r, b);
        lastInput.emplace(r, b);
    }
    return lastReading;
}

// ---- The checks.

// Beyond this size an input gets the checks that cost a pass each more sparingly: the fuzzers
// run each input within a second under the sanitizers.
inline constexpr qsizetype LargeInput = 64 * 1024;

// A piece size that depends on the input only: 1 to 61 bytes, or up to 4093 for inputs over
// 64 KiB, whose hundreds of thousands of tiny reads would cost the fuzzer seconds under ASan
// while testing no other boundary.
inline qint64 chunkFor(const QByteArray& bytes) {
    const qint64 spread = bytes.size() > 65536 ? 4093 : 61;
    return 1 + qint64(bytes.size() * 7 + (bytes.isEmpty() ? 0 : uchar(bytes.back()))) % spread;
}

// The ranges that readKor promises and that the curve code divides and indexes by.
inline QString checkKorParameters(const KorviaData& d, size_t count) {
    const long long n = static_cast<long long>(count);
    if (d.kVal < 1 || d.modVal < 1)
        return QStringLiteral("kVal %1, modVal %2").arg(d.kVal).arg(d.modVal);
    if (!std::isfinite(d.gammaVal) || d.gammaVal == 0.0f)
        return QStringLiteral("gammaVal %1").arg(d.gammaVal);
    const bool rangeOk = n >= 2   ? 1 <= d.startNuc && d.startNuc < d.endNuc && d.endNuc <= n
                         : n == 1 ? d.startNuc == 1 && d.endNuc == 1
                                  : d.startNuc == 1 && d.endNuc == 0;
    if (!rangeOk)
        return QStringLiteral("start %1, end %2 for %3 nucleotides")
            .arg(d.startNuc)
            .arg(d.endNuc)
            .arg(n);
    return {};
}

// What the writer makes of a .kor reading reads back as the same document, unless white space
// falls at the start or end of a written line (the reader strips it there).
inline QString checkKorRoundTrip(const Result& read) {
    const QByteArray& seq = read.sequence;
    const qsizetype n = seq.size();
    for (qsizetype i = 0; i < n; ++i) {
        if ((i % 80 == 0 || i % 80 == 79 || i + 1 == n) && space(seq[i]))
            return {};
    }
    std::vector<QChar> chars(static_cast<size_t>(n));
    std::transform(seq.begin(), seq.end(), chars.begin(),
                   [](char c) { return QChar(char16_t(uchar(c))); });
    // From the store and from characters alike.
    QBuffer written;
    written.open(QIODevice::WriteOnly);
    if (!KorWriter::write(written, read.data, PackedSequence::fromLatin1(seq)))
        return QStringLiteral("KorWriter failed on a buffer");
    QBuffer fromChars;
    fromChars.open(QIODevice::WriteOnly);
    if (!KorWriter::write(fromChars, read.data, chars))
        return QStringLiteral("KorWriter failed on a buffer");
    if (fromChars.data() != written.data())
        return QStringLiteral("the store and the characters are written differently");
    written.close();
    written.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    Result again = run(Reader::Kor, written);
    if (again.sequence != seq)
        return QStringLiteral("the written sequence reads back differently");
    // Gamma is written with six significant digits; everything else exactly.
    again.data.gammaVal = read.data.gammaVal;
    if (!(again.data == read.data))
        return QStringLiteral("the written parameters read back differently");
    return {};
}

inline SequenceFormat formatOf(Reader r) {
    return r == Reader::GenBank ? SequenceFormat::GenBank
           : r == Reader::Fasta ? SequenceFormat::Fasta
           : r == Reader::Fastq ? SequenceFormat::Fastq
           : r == Reader::Embl  ? SequenceFormat::Embl
                                : SequenceFormat::Kor;
}

// The records the plain way, for a format with records.
inline std::vector<SequenceRecord> readPlainRecords(SequenceFormat f, QByteArrayView bytes) {
    switch (f) {
    case SequenceFormat::Fasta:
        return fastaRecords(bytes);
    case SequenceFormat::GenBank:
        return genBankRecords(bytes);
    case SequenceFormat::Fastq:
        return fastqReading(bytes).records;
    case SequenceFormat::Embl:
        return emblReading(bytes).records;
    case SequenceFormat::Kor:
        break;
    }
    return {};
}

// Those of the last input asked for, as reference() keeps its reading.
inline std::vector<SequenceRecord> plainRecords(SequenceFormat f, QByteArrayView bytes) {
    thread_local std::optional<std::pair<SequenceFormat, QByteArray>> lastInput;
    thread_local std::vector<SequenceRecord> lastRecords;
    if (!lastInput || lastInput->first != f || QByteArrayView(lastInput->second) != bytes) {
        lastRecords = readPlainRecords(f, bytes);
        lastInput.emplace(f, bytes.toByteArray());
    }
    return lastRecords;
}

struct Limited {
    SequenceReader::Status status;
    QByteArray sequence;
    // What the store held once read.
    qint64 held;
};

inline Limited readLimited(Reader r, const QByteArray& bytes, const SequenceReader::Limits& limits,
                           int record = -1) {
    QBuffer buffer;
    openBytes(buffer, bytes);
    PackedSequence out;
    KorviaData d;
    const SequenceReader::Status s =
        record < 0 ? SequenceReader::read(formatOf(r), buffer, out, d, limits)
                   : SequenceReader::readRecord(formatOf(r), buffer, record, out, limits);
    return {s, toBytes(out), out.heldBytes()};
}

// The count limit holds exactly, the memory budget is never passed, and a known count fits a
// budget of exactly its size.
inline QString checkLimits(Reader r, const QByteArray& bytes, const QByteArray& sequence) {
    using Status = SequenceReader::Status;
    const qint64 n = sequence.size();
    const bool large = bytes.size() > LargeInput;
    SequenceReader::Limits exact;
    exact.maxCount = n;
    Limited got;
    if (!large) {
        got = readLimited(r, bytes, exact);
        if (got.status != Status::Ok || got.sequence != sequence)
            return QStringLiteral("a limit of exactly the count refuses or changes the reading");
    }
    if (n > 0) {
        SequenceReader::Limits shorter;
        shorter.maxCount = n - 1;
        got = readLimited(r, bytes, shorter);
        if (got.status != Status::TooLong)
            return QStringLiteral("a limit one below the count does not refuse");
        if (got.held > PackedSequence::worstCaseBytes(n - 1))
            return QStringLiteral("the store grew past the count limit");
    }
    if (large)
        return {};
    SequenceReader::Limits known;
    known.reserveCount = n;
    known.memoryBytes = PackedSequence::worstCaseBytes(n);
    got = readLimited(r, bytes, known);
    if (got.status != Status::Ok || got.sequence != sequence)
        return QStringLiteral("a budget of the known count's worst case refuses or changes the "
                              "reading");
    // A byte less than the store holds once it is read: refused, never past the budget.
    if (n > 0) {
        known.memoryBytes = got.held - 1;
        got = readLimited(r, bytes, known);
        if (got.status != Status::NoMemory || got.held > known.memoryBytes)
            return QStringLiteral("a budget below what the store holds does not refuse within it");
    }
    // A budget of about half the size, the count unknown: read whole or refused, never past it.
    SequenceReader::Limits half;
    half.memoryBytes = n / 2 + 2;
    got = readLimited(r, bytes, half);
    if (got.held > half.memoryBytes)
        return QStringLiteral("the store grew past the memory budget");
    if (got.status == Status::Ok ? got.sequence != sequence : got.status != Status::NoMemory)
        return QStringLiteral("a memory budget changes the reading");
    return {};
}

// scanRecords() against the plain records, each record read alone against its part of the
// whole, and the count without storing.
inline QString checkRecords(Reader r, const QByteArray& bytes, const QByteArray& sequence) {
    QBuffer buffer;
    openBytes(buffer, bytes);
    if (SequenceReader::countCharacters(buffer, formatOf(r)) != sequence.size())
        return QStringLiteral("countCharacters differs from the reading");
    if (r == Reader::Kor)
        return {};
    buffer.seek(0);
    bool ok = false;
    const std::vector<SequenceRecord> records =
        SequenceReader::scanRecords(buffer, formatOf(r), &ok).toVector();
    const std::vector<SequenceRecord> want = plainRecords(formatOf(r), bytes);
    if (!ok || records != want)
        return QStringLiteral("scanRecords finds %1 records, the plain way %2")
            .arg(records.size())
            .arg(want.size());
    // The first few, the last and the one after it; of a large input none (each costs a pass).
    const bool large = bytes.size() > LargeInput;
    qint64 at = 0;
    for (size_t i = 0; i <= records.size(); ++i) {
        const qint64 length = i < records.size() ? records[i].length : 0;
        if (!large && (i < 4 || i + 1 >= records.size())) {
            const Limited got = readLimited(r, bytes, {}, int(i));
            if (got.status != SequenceReader::Status::Ok ||
                got.sequence != sequence.mid(at, length))
                return QStringLiteral("record %1 read alone differs").arg(i);
            buffer.seek(0);
            const std::vector<SequenceRecord> upTo =
                SequenceReader::scanRecords(buffer, formatOf(r), &ok, int(i)).toVector();
            const size_t n = std::min(i + 1, records.size());
            if (!ok || upTo.size() != n || !std::equal(upTo.begin(), upTo.end(), records.begin()))
                return QStringLiteral("scanning up to record %1 differs").arg(i);
        }
        at += length;
    }
    if (at != sequence.size())
        return QStringLiteral("the records' lengths do not add up to the sequence");
    return {};
}

// The reader on bytes: it succeeds on a buffer, matches the reference, reads the same in small
// pieces from a device of unknown size, keeps its limits, finds the records the plain way and
// reads each alone, and, for .kor, keeps its promises and survives a write.
inline QString check(Reader r, const QByteArray& bytes) {
    QBuffer buffer;
    openBytes(buffer, bytes);
    const Result whole = run(r, buffer);
    const Result want = reference(r, bytes);
    // A malformed file is refused with the reason the plain reading gives, read whole or in
    // pieces, and no count or record list comes of it.
    if (!want.ok) {
        if (whole.ok || whole.problem != want.problem || whole.problem.isEmpty())
            return QStringLiteral("%1 gives \"%2\" where the plain reading refuses with \"%3\"")
                .arg(QLatin1String(readerName(r)), whole.ok ? "success" : whole.problem,
                     want.problem);
        ChunkedDevice pieces(bytes, ChunkedDevice::Fixed{chunkFor(bytes)});
        if (!run(r, pieces).sameRead(whole))
            return QStringLiteral("reading in pieces refuses otherwise");
        buffer.seek(0);
        bool ok = true;
        QString problem;
        SequenceReader::scanRecords(buffer, formatOf(r), &ok, -1, {}, nullptr, &problem);
        buffer.seek(0);
        if (ok || problem != want.problem ||
            SequenceReader::countCharacters(buffer, formatOf(r)) != -1)
            return QStringLiteral("scanning or counting does not refuse the malformed file");
        return {};
    }
    if (!whole.ok)
        return QStringLiteral("%1 failed on a buffer").arg(QLatin1String(readerName(r)));
    if (whole.foundOrigin != want.foundOrigin)
        return QStringLiteral("foundOrigin %1, line-by-line reading says %2")
            .arg(whole.foundOrigin)
            .arg(want.foundOrigin);
    if (whole.sequence != want.sequence)
        return QStringLiteral("sequence differs from line-by-line reading (%1 vs %2 characters)")
            .arg(whole.sequence.size())
            .arg(want.sequence.size());
    if (!(whole.data == want.data))
        return QStringLiteral("parameters differ from line-by-line reading");
    if (r == Reader::Kor) {
        if (whole.sequence.size() > bytes.size())
            return QStringLiteral("more characters than bytes");
        if (whole.sequence.contains('\n') || whole.sequence.contains('\r'))
            return QStringLiteral("a line break in the sequence");
        if (QString e = checkKorParameters(whole.data, size_t(whole.sequence.size())); !e.isEmpty())
            return e;
    }

    ChunkedDevice pieces(bytes, ChunkedDevice::Fixed{chunkFor(bytes)});
    const Result chunked = run(r, pieces);
    if (!chunked.ok || !chunked.sameRead(whole))
        return QStringLiteral("reading in pieces of %1 bytes gives another result")
            .arg(chunkFor(bytes));

    if (QString e = checkLimits(r, bytes, whole.sequence); !e.isEmpty())
        return e;
    if (QString e = checkRecords(r, bytes, whole.sequence); !e.isEmpty())
        return e;
    if (r == Reader::Kor)
        return checkKorRoundTrip(whole);
    return {};
}

// The file names the sniffing target chooses from.
inline const char* const sniffNames[] = {"a.seq",
                                         "a.gb",
                                         "a.gbk",
                                         "a.genbank",
                                         "a.fasta",
                                         "a.fna",
                                         "a.fa",
                                         "a.fas",
                                         "a.ffn",
                                         "a.kor",
                                         "A.KOR",
                                         "A.FASTA",
                                         "a",
                                         "a.txt",
                                         "",
                                         ".kor",
                                         "a.",
                                         "a.Seq",
                                         "/tmp/my.seqs/a.kor",
                                         "x.fasta.kor"};

inline QString checkSniff(QByteArrayView head, const QString& name) {
    const SequenceFormat first = SequenceReader::sniff(head, name);
    if (SequenceReader::sniff(head, name) != first)
        return QStringLiteral("another format on a second look");
    // The name counts by its extension alone, in any case: not by the folder it lies in.
    const QString base = name.mid(name.lastIndexOf(u'/') + 1);
    if (SequenceReader::sniff(head, QStringLiteral("/tmp/x.kor/") + base.toUpper()) != first)
        return QStringLiteral("another format for the name in capitals or in another folder");
    // A first character ">" or ";" is FASTA unless the file holds a GenBank-style line as well.
    qsizetype i = 0;
    while (i < head.size() && QChar(char16_t(uchar(head[i]))).isSpace())
        ++i;
    if (first == SequenceFormat::Kor && i < head.size() && (head[i] == '>' || head[i] == ';'))
        return QStringLiteral("a FASTA header read as .kor");
    // FASTQ and EMBL are known by their first line: a '@' header, an ID line.
    const QByteArrayView text = leftStripped(withoutByteOrderMark(head));
    if (first == SequenceFormat::Fastq && !text.startsWith('@'))
        return QStringLiteral("FASTQ without a '@' first");
    if (first == SequenceFormat::Embl && firstWord(text) != "ID")
        return QStringLiteral("EMBL without an ID line first");
    return {};
}

} // namespace readeroracle
