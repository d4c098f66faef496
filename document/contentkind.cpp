/*
 * Tells nucleotide sequence from protein and from text that is no sequence, and recognises some
 * unreadable data by its leading bytes. judge() counts letter classes record by record within the
 * first JudgedCharacters characters; records that look like protein are pooled, and their share
 * and unbroken runs of letters decide. The byte checks look at the raw head alone and share
 * nothing with that count.
 */
#include "document/contentkind.h"

#include "document/packedsequence.h"

#include <algorithm>
#include <array>

namespace ContentKind {

namespace {

// Ignored characters are not counted at all, while a Symbol counts as other; both end a run of
// letters.
enum Class : unsigned char { Ignored, Nucleotide, Ambiguous, OtherLetter, Symbol };

constexpr std::array<Class, 256> makeClasses() {
    std::array<Class, 256> t{};
    // Later loops overwrite earlier ones, so the nucleotide and ambiguity letters must come after
    // the full alphabet.
    for (int c = 0; c < 256; ++c)
        t[c] = Symbol;
    for (int c = 9; c <= 13; ++c)
        t[c] = Ignored;
    for (const char c : {' ', '-', '.', '~', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'})
        t[uchar(c)] = Ignored;
    t[0x85] = t[0xa0] = Ignored;
    for (int c = 'A'; c <= 'Z'; ++c)
        t[c] = t[c + 32] = OtherLetter;
    for (const char c : {'A', 'C', 'G', 'T', 'U', 'N'})
        t[uchar(c)] = t[uchar(c + 32)] = Nucleotide;
    for (const char c : {'R', 'Y', 'K', 'M', 'S', 'W', 'B', 'D', 'H', 'V'})
        t[uchar(c)] = t[uchar(c + 32)] = Ambiguous;
    return t;
}
constexpr std::array<Class, 256> Classes = makeClasses();

} // namespace

namespace {

// The letter classes of n characters, code(i) giving the i-th one's code (a QChar's, or a
// byte's).
template <class Code> void addLetters(Letters& letters, qint64 n, Code code) {
    qint64 run = 0;
    // A run counts whole or not at all, once its length is known; the call after the loop settles
    // one that reaches the end.
    auto endRun = [&] {
        if (run >= LongRun)
            letters.inLongRuns += run;
        run = 0;
    };
    for (qint64 i = 0; i < n; ++i) {
        const char16_t u = code(i);
        const Class c = u < 256 ? Classes[u] : Symbol;
        switch (c) {
        case Ignored:
            endRun();
            continue;
        case Nucleotide:
            ++letters.nucleotide;
            break;
        case Ambiguous:
            ++letters.ambiguous;
            break;
        case OtherLetter:
        case Symbol:
            ++letters.other;
            break;
        }
        if (c == Symbol) {
            endRun();
            continue;
        }
        ++letters.alphabetic;
        ++run;
    }
    endRun();
}

// The verdict, record(from, length) giving the letters of a stretch of the sequence.
template <class Take> Kind judgeOf(qint64 size, const RecordTable& records, Take letters) {
    const qint64 judged = std::min<qint64>(size, JudgedCharacters);
    qint64 all = 0;
    Letters unlike;
    auto take = [&](qint64 from, qint64 length) {
        const Letters record = letters(from, length);
        all += record.total();
        if (proteinLike(record)) {
            unlike.nucleotide += record.nucleotide;
            unlike.ambiguous += record.ambiguous;
            unlike.other += record.other;
            unlike.alphabetic += record.alphabetic;
            unlike.inLongRuns += record.inLongRuns;
        }
    };
    if (records.empty()) {
        take(0, judged);
    } else {
        qint64 at = 0;
        for (const SequenceRecord r : records) {
            if (at >= judged)
                break;
            take(at, std::min(r.length, judged - at));
            at += r.length;
        }
    }
    // With 400 of 1000 letters in protein-like records, 800 <= 1000 keeps the whole nucleotide. A
    // tie does too, and so does a sequence with nothing counted.
    if (unlike.total() * 2 <= all)
        return Kind::Nucleotide;
    // Prose is broken up by blanks and punctuation, so at least half the letters must lie in long
    // runs. Without the first test, symbols alone would pass as 0 >= 0.
    return unlike.alphabetic > 0 && unlike.inLongRuns * 2 >= unlike.alphabetic ? Kind::Protein
                                                                               : Kind::NotSequence;
}

} // namespace

void Letters::add(const QChar* p, qint64 n) {
    addLetters(*this, n, [p](qint64 i) { return p[i].unicode(); });
}

void Letters::add(const char* p, qint64 n) {
    addLetters(*this, n, [p](qint64 i) { return char16_t(uchar(p[i])); });
}

bool proteinLike(const Letters& letters) {
    const qint64 counted = letters.nucleotide + letters.other;
    // Below three quarters nucleotide: 74 of 100 gives 296 < 300, 75 does not. Ambiguity letters,
    // which are also amino acid letters, count for neither side.
    return counted > 0 && letters.nucleotide * 4 < counted * 3;
}

Kind judge(const std::vector<QChar>& sequence, const RecordTable& records) {
    return judgeOf(qint64(sequence.size()), records, [&sequence](qint64 from, qint64 length) {
        Letters record;
        record.add(sequence.data() + from, length);
        return record;
    });
}

Kind judge(const PackedSequence& sequence, const RecordTable& records) {
    // Only the start decides: it is copied out once.
    const qint64 judged = std::min<qint64>(sequence.size(), JudgedCharacters);
    std::vector<char> head(static_cast<size_t>(judged));
    sequence.copyOut(0, judged, head.data());
    // judgeOf() stops at the same limit, so no stretch reaches past head.
    return judgeOf(sequence.size(), records, [&head](qint64 from, qint64 length) {
        Letters record;
        record.add(head.data() + from, length);
        return record;
    });
}

QString unreadableKind(QByteArrayView head) {
    if (head.startsWith("\xfd\x37\x7a\x58\x5a\x00"))
        return QStringLiteral("xz");
    // Four bytes and a six-byte signature make ten; the size test also keeps head[3] and sliced(4)
    // in range.
    if (head.size() >= 10 && head.startsWith("BZh") && head[3] >= '1' && head[3] <= '9' &&
        (head.sliced(4).startsWith("\x31\x41\x59\x26\x53\x59") ||
         head.sliced(4).startsWith("\x17\x72\x45\x38\x50\x90")))
        return QStringLiteral("bzip2");
    if (head.startsWith("\x28\xb5\x2f\xfd"))
        return QStringLiteral("zstd");
    // Must come before UTF-16, whose FF FE also begins this mark. The explicit length keeps the
    // NULs: a view of the bare literal ends at the first one, leaving the second mark empty and
    // matching everything.
    if (head.startsWith(QByteArrayView("\xff\xfe\0\0", 4)) ||
        head.startsWith(QByteArrayView("\0\0\xfe\xff", 4)))
        return QStringLiteral("UTF-32");
    if (head.startsWith("\xff\xfe") || head.startsWith("\xfe\xff"))
        return QStringLiteral("UTF-16");
    // Without a byte-order mark: ASCII text in UTF-16 has a NUL in every other byte.
    const qsizetype n = std::min<qsizetype>(head.size(), 4096) & ~qsizetype(1);
    if (n >= 8) {
        qsizetype even = 0, odd = 0;
        for (qsizetype i = 0; i < n; i += 2) {
            even += head[i] == 0;
            odd += head[i + 1] == 0;
        }
        const qsizetype pairs = n / 2;
        // Of 100 pairs, 90 must have their NUL on one side and none on the other; NULs on both
        // sides point to other binary data.
        if ((odd * 10 >= pairs * 9 && even == 0) || (even * 10 >= pairs * 9 && odd == 0))
            return QStringLiteral("UTF-16");
    }
    return {};
}

bool isCompression(const QString& kind) {
    return !kind.startsWith(QLatin1String("UTF"));
}

bool startsAsGff3(QByteArrayView head) {
    if (head.startsWith("\xef\xbb\xbf"))
        head = head.sliced(3);
    qsizetype i = 0;
    // The uchar cast keeps bytes from 0x80 up from turning negative before they widen.
    while (i < head.size() && QChar(char16_t(uchar(head[i]))).isSpace())
        ++i;
    return head.sliced(i).startsWith("##gff-version");
}

} // namespace ContentKind
