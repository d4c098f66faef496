/*
 * Checks that PackedSequence gives back byte for byte what was put in, holds no more memory than
 * its content warrants, and keeps its counts by nucleotide class right. Seeded generators build
 * the contents, the _data methods turn them into rows, and the test methods append, cut, finish
 * and read them. Most verdicts go through firstDifference, which reads the whole sequence in three
 * ways and compares it with a plain QByteArray. Sizes are given in blocks of B bases, so that
 * edges and cuts fall where a block starts, ends or is reopened. The vector code tests repeat the
 * packing under each cap and expect equal results.
 */
#include "document/jobpool.h"
#include "document/packedsequence.h"
#include "document/vectorcode.h"

#include <QByteArray>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Lengths are written against this, so the rows keep their meaning if the block size changes: 6 *
// B + 500 is six full blocks and 500 bases in the open one.
constexpr qint64 B = PackedSequence::BlockBases;

// A small fixed generator, so every content is the same on every run.
struct Random {
    // Must never be 0: the shifts and xors in next() would then give 0 for ever.
    quint64 state;
    // The + 1 makes seed 0 start from state 1 instead of 0. The multiplication spreads small
    // neighbouring seeds such as 1, 2 and 3 over all 64 bits, so their contents don't resemble
    // each other.
    explicit Random(quint64 seed) : state(seed * 0x9e3779b97f4a7c15ull + 1) {}
    quint64 next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    // 0 .. n - 1
    qint64 below(qint64 n) { return qint64((next() >> 11) % quint64(n)); }
    // Both ends are included: between(1, 1) is 1 + below(1), which is 1. high must not be less
    // than low, since below() divides by the size of the range.
    qint64 between(qint64 low, qint64 high) { return low + below(high - low + 1); }
};

// Draws each byte on its own from the alphabet, so a letter listed twice would come up twice as
// often. The alphabet ends at its first zero byte and must not be empty.
QByteArray pick(qint64 n, const char* alphabet, quint64 seed) {
    const qint64 k = qint64(qstrlen(alphabet));
    Random r(seed);
    QByteArray out(n, Qt::Uninitialized);
    for (qint64 i = 0; i < n; ++i)
        out[i] = alphabet[r.below(k)];
    return out;
}

// Works on its own copy, so the caller's array stays as it was. Only A to Z get the 0x20 bit ('A'
// 0x41 becomes 'a' 0x61); gaps and other bytes pass unchanged.
QByteArray lowered(QByteArray text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c | 0x20);
    return text;
}

// What an assembly looks like: long A/C/G/T stretches, N runs from a few bases to several
// blocks, soft-masked repeats, now and then an IUPAC code or a lower-case n.
QByteArray genomeLike(qint64 n, quint64 seed) {
    Random r(seed);
    QByteArray out;
    out.reserve(n);
    while (out.size() < n) {
        // Of 20 equally likely kinds, 0 and 1 give N, 2 to 7 lower-case bases, 8 IUPAC codes, 9
        // lower-case n and 10 to 19 upper-case bases. These are shares of stretches, not of bases:
        // an upper-case stretch may be 40000 long, an IUPAC one at most 3.
        const qint64 kind = r.below(20);
        if (kind < 2)
            out += QByteArray(r.between(1, 3 * B), 'N');
        else if (kind < 8)
            out += lowered(pick(r.between(50, 6000), "ACGT", r.next()));
        else if (kind < 9)
            out += pick(r.between(1, 3), "RYKMSWBDHV", r.next());
        else if (kind < 10)
            out += QByteArray(r.between(1, 40), 'n');
        else
            out += pick(r.between(100, 40000), "ACGT", r.next());
    }
    // The last stretch usually runs past n; the cut gives exactly n bytes, which the block
    // arithmetic of the rows relies on.
    out.truncate(n);
    return out;
}

QByteArray softMasked(qint64 n, quint64 seed) {
    Random r(seed);
    QByteArray out;
    out.reserve(n);
    bool lower = false;
    while (out.size() < n) {
        const QByteArray stretch = pick(r.between(1, 2000), "ACGT", r.next());
        out += lower ? lowered(stretch) : stretch;
        // Strict turns, beginning in upper case, so each stretch edge is a change of case and the
        // case runs are 1 to 2000 bases long.
        lower = !lower;
    }
    out.truncate(n);
    return out;
}

// Alignments: gap runs of '-' and '.', short N runs, between bases.
QByteArray gapped(qint64 n, quint64 seed) {
    Random r(seed);
    QByteArray out;
    out.reserve(n);
    while (out.size() < n) {
        out += pick(r.between(1, 200), "ACGT", r.next());
        // Indexes the literal to choose one of the three characters, then repeats it for the whole
        // run.
        out += QByteArray(r.between(1, 100), "-.N"[r.below(3)]);
    }
    out.truncate(n);
    return out;
}

QByteArray everyByte(qint64 n) {
    QByteArray out(n, Qt::Uninitialized);
    // 7 shares no factor with 256, so any 256 bytes in a row hold each value once, and neighbours
    // always differ: 0, 7, 14 and so on, with position 37 giving 259 % 256 = 3.
    for (qint64 i = 0; i < n; ++i)
        out[i] = char(i * 7 % 256);
    return out;
}

QByteArray randomBytes(qint64 n, quint64 seed) {
    Random r(seed);
    QByteArray out(n, Qt::Uninitialized);
    for (qint64 i = 0; i < n; ++i)
        out[i] = char(r.next() >> 56);
    return out;
}

// Every base of a random case.
QByteArray caseEverywhere(qint64 n, quint64 seed) {
    return pick(n, "ACGTacgt", seed);
}

// The range must lie inside s; the buffer has room for exactly count bytes.
QByteArray copied(const PackedSequence& s, qint64 first, qint64 count) {
    QByteArray out(count, Qt::Uninitialized);
    s.copyOut(first, count, out.data());
    return out;
}

// The first position where s differs from expected, or -1; each of at(), a cursor and copyOut.
qint64 firstDifference(const PackedSequence& s, const QByteArray& expected) {
    // A wrong length gives -2, which is neither a position nor the -1 of a match, and returns
    // before any read, so the loops below can use expected.size() for both.
    if (s.size() != expected.size())
        return -2;
    const QByteArray all = copied(s, 0, s.size());
    for (qint64 i = 0; i < expected.size(); ++i)
        if (all[i] != expected[i])
            return i;
    // One cursor serves the whole walk, so it passes from block to block in order; at() below
    // takes no cursor and is checked on its own.
    PackedSequence::Cursor cursor(s);
    for (qint64 i = 0; i < expected.size(); ++i)
        if (cursor(i) != expected[i])
            return i;
    for (qint64 i = 0; i < expected.size(); ++i)
        if (s.at(i) != expected[i])
            return i;
    return -1;
}

// The bytes of content by nucleotide class.
std::array<qint64, NucleotideClassCount> classCountsOf(QByteArrayView content) {
    // Counts byte by byte from the plain content, without the sequence, so it is an independent
    // answer to hold against classCounts().
    std::array<qint64, NucleotideClassCount> out{};
    for (const char c : content)
        ++out[nucleotideClassOf(c)];
    return out;
}

// Short stretches of every kind the packer tells apart, at random lengths, so that their edges
// fall on every place of the vector code's 16, 64 and 128 bytes.
QByteArray stretches(qint64 n, quint64 seed) {
    Random r(seed);
    QByteArray out;
    // The longest stretch is 300, so the text can overshoot n by less than that and the buffer
    // need not grow.
    out.reserve(n + 300);
    while (out.size() < n) {
        // One stretch in four is 100 to 300 long, enough to fill whole vector steps; the others
        // are at most 70, so several kinds often meet within one step.
        const qint64 length = r.below(4) == 0 ? r.between(100, 300) : r.between(1, 70);
        // Cases 0 to 5 come up once in nine each; 6, 7 and 8 fall to the default, so a third of
        // the stretches are plain upper-case bases.
        switch (r.below(9)) {
        case 0:
            out += QByteArray(length, 'N');
            break;
        case 1:
            out += QByteArray(length, 'n');
            break;
        case 2:
            out += lowered(pick(length, "ACGT", r.next()));
            break;
        case 3:
            out += pick(length, "RYKM-.*", r.next());
            break;
        case 4:
            out += pick(length, "ACGTacgtNn", r.next());
            break;
        case 5:
            // Kept to five bytes at most, whatever length was drawn, so arbitrary bytes stay a
            // small share of the content.
            out += randomBytes(std::min<qint64>(length, 5), r.next());
            break;
        default:
            out += pick(length, "ACGT", r.next());
            break;
        }
    }
    out.truncate(n);
    return out;
}

// Caps the vector code for a test's while.
class VectorCodeCap {
public:
    // limit() hands back the cap that was in force, which the destructor sets again. That also
    // happens when a failed QCOMPARE or QFAIL returns early from the test, so a cap doesn't leak
    // into later tests.
    explicit VectorCodeCap(VectorCode widest) : before(vectorcode::limit(widest)) {}
    ~VectorCodeCap() { vectorcode::limit(before); }
    // A copy would put the old cap back a second time, possibly while another cap is meant to
    // hold.
    VectorCodeCap(const VectorCodeCap&) = delete;
    VectorCodeCap& operator=(const VectorCodeCap&) = delete;

private:
    VectorCode before;
};

} // namespace

Q_DECLARE_METATYPE(VectorCode)

class TestPackedSequence : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: it calls roundTrip_data() to fill the table and then
    // roundTrip() once for each row. The two names must keep matching, and slots without a _data
    // partner run once.
    void roundTrip_data();
    void roundTrip();
    void pieces_data();
    void pieces();
    void truncate_data();
    void truncate();
    void edges_data();
    void edges();
    void worstCase_data();
    void worstCase();
    void worstCaseIsTight();
    void pastTwoGigabases();
    void manyReaders();
    void fromChars();
    void growsAfterFinish();
    void vectorCodes_data();
    void vectorCodes();
    void vectorCodesOnStretches();
    void classCounts_data();
    void classCounts();
};

void TestPackedSequence::roundTrip_data() {
    QTest::addColumn<QByteArray>("content");
    // What a finished sequence may hold a base, past a few fixed kilobytes.
    QTest::addColumn<double>("bytesPerBase");

    // The short rows allow 0.0 a base, so only the fixed 8192 bytes added in roundTrip limit them.
    QTest::newRow("empty") << QByteArray() << 0.0;
    QTest::newRow("one base") << QByteArray("G") << 0.0;
    QTest::newRow("one N") << QByteArray("N") << 0.0;
    QTest::newRow("short mixed") << QByteArray("ACGTNacgtn-RYk*\x01\xff") << 0.0;
    // Two bits a base make 0.25; the remaining 0.01 is for whatever a block needs besides its
    // bases.
    QTest::newRow("bases, a block and a bit") << pick(B + 13, "ACGT", 1) << 0.26;
    QTest::newRow("bases, exactly two blocks") << pick(2 * B, "ACGT", 2) << 0.26;
    QTest::newRow("bases, many blocks") << pick(20 * B + 5, "ACGT", 3) << 0.26;
    QTest::newRow("lower-case bases") << lowered(pick(5 * B + 1, "ACGT", 4)) << 0.26;
    QTest::newRow("soft-masked") << softMasked(12 * B + 77, 5) << 0.27;
    QTest::newRow("genome-like") << genomeLike(40 * B + 3, 6) << 0.26;
    // Far below two bits a base, so a run of N has to be stored as a run and not base by base.
    QTest::newRow("only N") << QByteArray(9 * B + 1, 'N') << 0.001;
    QTest::newRow("only lower-case n") << QByteArray(3 * B + 2, 'n') << 0.001;
    // The N run starts 100 bases before the first edge and ends at (B - 100) + (100 + B) = 2 * B,
    // exactly on the second, so the last block holds bases alone.
    QTest::newRow("N ending on a block edge")
        << pick(B - 100, "ACGT", 7) + QByteArray(100 + B, 'N') + pick(B, "ACGT", 8) << 0.26;
    QTest::newRow("gaps and N runs") << gapped(8 * B, 9) << 0.4;
    // 300 draws over six blocks may hit a place twice, so there are at most 300 codes, each alone
    // or nearly so among plain bases.
    QTest::newRow("sparse IUPAC") << [] {
        QByteArray s = pick(6 * B, "ACGT", 10);
        Random r(11);
        for (int k = 0; k < 300; ++k)
            s[r.below(s.size())] = "RYKMSWBDHVryk"[r.below(13)];
        return s;
    }() << 0.27;
    // From here content is allowed a full byte a base, as it is too mixed to gain from packing.
    QTest::newRow("IUPAC everywhere") << pick(4 * B + 9, "ACGTRYKMSWBDHVN", 12) << 1.0;
    QTest::newRow("case everywhere") << caseEverywhere(4 * B + 9, 13) << 1.0;
    QTest::newRow("every byte") << everyByte(3 * B + 100) << 1.0;
    QTest::newRow("random bytes") << randomBytes(3 * B + 100, 14) << 1.0;
    // Over five blocks, 0.5 allows 2.5 blocks of bytes: two for the blocks of arbitrary bytes at a
    // byte a base, and a quarter each for the two blocks of bases. The N run and the case changes
    // must fit in the fixed 8192.
    QTest::newRow("packs and falls back by turns")
        << pick(B, "ACGT", 15) + randomBytes(B, 16) + QByteArray(B, 'N') + everyByte(B) +
               softMasked(B, 17)
        << 0.5;
}

// Every byte comes back through each way of reading, and the sequence takes no more than its
// kind of content should.
void TestPackedSequence::roundTrip() {
    QFETCH(QByteArray, content);
    QFETCH(double, bytesPerBase);
    const PackedSequence s = PackedSequence::fromLatin1(content);
    QVERIFY(s.isFinished());
    QCOMPARE(s.size(), content.size());
    QCOMPARE(s.empty(), content.isEmpty());
    QCOMPARE(firstDifference(s, content), qint64(-1));
    QVERIFY2(s.heldBytes() <= PackedSequence::worstCaseBytes(s.size()),
             qPrintable(QString::number(s.heldBytes())));
    // The general bound above holds for any content; this one fails when content that should pack
    // well is stored in a dearer form, even though every byte still reads back right.
    QVERIFY2(s.heldBytes() <= qint64(double(s.size()) * bytesPerBase) + 8192,
             qPrintable(QStringLiteral("%1 bytes for %2").arg(s.heldBytes()).arg(s.size())));
    const std::vector<QChar> chars = s.toChars();
    QCOMPARE(qint64(chars.size()), content.size());
    // Through uchar first, because a plain char may be signed: 0xff has to become 0x00ff, not
    // 0xffff.
    for (qint64 i = 0; i < content.size(); ++i)
        QCOMPARE(chars[std::size_t(i)].unicode(), char16_t(uchar(content[i])));
}

void TestPackedSequence::pieces_data() {
    QTest::addColumn<qint64>("smallest");
    QTest::addColumn<qint64>("largest");
    // Trailing bytes each piece brings that the next truncate takes back (a reader's line ends).
    QTest::addColumn<qint64>("takenBack");
    // Whether some taken-back bytes reach into the next block, so the cut reopens a packed one.
    QTest::addColumn<bool>("crossesEdge");

    QTest::newRow("1 byte") << qint64(1) << qint64(1) << qint64(0) << false;
    QTest::newRow("7 bytes") << qint64(7) << qint64(7) << qint64(0) << false;
    QTest::newRow("61 bytes, 1 taken back") << qint64(61) << qint64(61) << qint64(1) << true;
    QTest::newRow("4 KiB") << qint64(4096) << qint64(4096) << qint64(0) << false;
    QTest::newRow("a block less one") << B - 1 << B - 1 << qint64(0) << false;
    // The first piece ends at B - 1 and the two extra bytes reach B + 1, so block 0 fills up and
    // the truncate has to go back into it.
    QTest::newRow("a block less one, 2 taken back") << B - 1 << B - 1 << qint64(2) << true;
    QTest::newRow("a block") << B << B << qint64(0) << false;
    QTest::newRow("a block and one") << B + 1 << B + 1 << qint64(0) << false;
    // Pieces end on block edges, so the three extra bytes stay within the block just begun and the
    // cut never leaves it.
    QTest::newRow("a block, 3 taken back") << B << B << qint64(3) << false;
    QTest::newRow("1 MiB") << qint64(1 << 20) << qint64(1 << 20) << qint64(0) << false;
    QTest::newRow("1 MiB less one, 2 taken back")
        << qint64(1 << 20) - 1 << qint64(1 << 20) - 1 << qint64(2) << true;
    // Sizes are drawn from the whole range, so one append may add a single byte or fill several
    // blocks at once. In the row after this one the five extra bytes miss every edge; the fixed
    // seed in pieces() keeps that so.
    QTest::newRow("1 byte to 1 MiB") << qint64(1) << qint64(1 << 20) << qint64(0) << false;
    QTest::newRow("1 byte to 1 MiB, 5 taken back")
        << qint64(1) << qint64(1 << 20) << qint64(5) << false;
}

// Appending as the readers do, in pieces of any size, sometimes taking back a few trailing
// bytes (also across a block edge), builds the same sequence; so it reads right before finish.
void TestPackedSequence::pieces() {
    QFETCH(qint64, smallest);
    QFETCH(qint64, largest);
    QFETCH(qint64, takenBack);
    QFETCH(bool, crossesEdge);
    const QByteArray content =
        genomeLike(50 * B + 1234, 21) + softMasked(3 * B, 22) + pick(B / 2, "ACGTRYacgtryN-", 23);
    const QByteArray junk = randomBytes(takenBack, 24);
    Random r(25);
    PackedSequence s;
    qint64 at = 0;
    qint64 edgeCrossings = 0;
    while (at < content.size()) {
        const qint64 n = std::min(r.between(smallest, largest), content.size() - at);
        s.append(content.constData() + at, n);
        at += n;
        if (takenBack > 0) {
            s.append(junk.constData(), takenBack);
            // Compares the block of the next byte with and without the junk. Junk that just fills
            // a block counts as well: from at = B - 1, one byte gives B / B = 1 against 0.
            if (at / B != (at + takenBack) / B)
                ++edgeCrossings;
            s.truncate(at);
        }
        QCOMPARE(s.size(), at);
    }
    // Read once before finish(), with the last block still open, and once after it, so both states
    // have to give the same bytes.
    QCOMPARE(firstDifference(s, content), qint64(-1));
    QVERIFY(s.heldBytes() <= PackedSequence::worstCaseBytes(s.size()));
    s.finish();
    QCOMPARE(firstDifference(s, content), qint64(-1));
    QVERIFY(s.heldBytes() < content.size() / 2);
    // Tests the row rather than the sequence: if new lengths or another seed stopped the cuts from
    // crossing an edge, the row would lose its point without any other check failing.
    QCOMPARE(edgeCrossings > 0, crossesEdge);
}

void TestPackedSequence::truncate_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("cut");
    QTest::addColumn<bool>("finishFirst");

    // Six full blocks and 500 bases in the open one, so cuts from 6 * B up stay in the open block
    // and lower ones go back into a full block.
    const QByteArray genome = genomeLike(6 * B + 500, 31);
    // One kind to a block: bases in block 0, N in 1, arbitrary bytes in 2, soft-masked bases from
    // 3 on. The cuts below are placed by this layout, so 2 * B + 999 lands among the arbitrary
    // bytes.
    const QByteArray mixed =
        pick(B, "ACGT", 32) + QByteArray(B, 'N') + randomBytes(B, 33) + softMasked(2 * B + 10, 34);
    QTest::newRow("in the open block") << genome << 6 * B + 497 << false;
    QTest::newRow("on the open block's start") << genome << 6 * B << false;
    QTest::newRow("just before a block edge") << genome << 6 * B - 1 << false;
    QTest::newRow("just after a block edge") << genome << 5 * B + 1 << false;
    QTest::newRow("several blocks back") << genome << 2 * B + 17 << false;
    QTest::newRow("to nothing") << genome << qint64(0) << false;
    QTest::newRow("finished, in the last block") << genome << 6 * B + 2 << true;
    QTest::newRow("finished, across an edge") << genome << 6 * B - 3 << true;
    QTest::newRow("into bases") << mixed << B / 2 << false;
    QTest::newRow("into an N block") << mixed << B + 5 << false;
    QTest::newRow("into a raw block") << mixed << 2 * B + 999 << false;
    QTest::newRow("into a case run") << mixed << 3 * B + 1234 << false;
    QTest::newRow("finished, into a raw block") << mixed << 3 * B - 1 << true;
}

// A cut keeps everything before it, and appending afterwards carries on from there.
void TestPackedSequence::truncate() {
    QFETCH(QByteArray, content);
    QFETCH(qint64, cut);
    QFETCH(bool, finishFirst);
    PackedSequence s;
    s.append(content.constData(), content.size());
    if (finishFirst)
        s.finish();
    s.truncate(cut);
    // A cut leaves the finished state as it was, even when it reopens a block; only the append
    // further down ends it.
    QCOMPARE(s.isFinished(), finishFirst);
    QCOMPARE(firstDifference(s, content.left(cut)), qint64(-1));
    // Longer than a block, so wherever the cut fell, the new bytes fill up the cut block and cross
    // at least one edge.
    const QByteArray more = gapped(B + 3, 35);
    s.append(more.constData(), more.size());
    QVERIFY(!s.isFinished());
    s.finish();
    QCOMPARE(firstDifference(s, content.left(cut) + more), qint64(-1));
    // A cut at or past the end changes nothing.
    s.truncate(s.size() + 10);
    s.truncate(s.size());
    QCOMPARE(s.size(), cut + more.size());
}

void TestPackedSequence::edges_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("genome-like") << genomeLike(5 * B + 321, 41);
    // The kinds change three bytes past a block edge (at B + 3, 2 * B + 3 and 4 * B + 3), so a
    // block begins with the tail of one kind and goes on with the next.
    QTest::newRow("bases then raw then N") << pick(B + 3, "ACGT", 42) + randomBytes(B, 43) +
                                                  QByteArray(2 * B, 'N') +
                                                  lowered(pick(B - 7, "ACGT", 44));
}

// copyOut of ranges around each block edge and a cursor moving back and forth over them.
void TestPackedSequence::edges() {
    QFETCH(QByteArray, content);
    const PackedSequence s = PackedSequence::fromLatin1(content);
    const qint64 size = content.size();
    PackedSequence::Cursor cursor(s);
    // Each edge is combined with starts up to 17 bytes before it and with lengths from nothing to
    // over two blocks. Starting at edge - 1, a count of 2 * B + 3 ends at edge + 2 * B + 2 and so
    // touches four blocks, unless the end of the content cuts it short.
    for (qint64 edge = 0; edge <= size; edge += B) {
        for (const qint64 before : {qint64(0), qint64(1), qint64(3), qint64(4), qint64(17)}) {
            for (const qint64 count : {qint64(0), qint64(1), qint64(2), qint64(5), qint64(64),
                                       B - 1, B, B + 1, 2 * B + 3}) {
                // Before the first edge there is nothing, so those starts are all moved to 0; the
                // next line likewise shortens ranges that would run past the end.
                const qint64 first = std::max<qint64>(edge - before, 0);
                const qint64 n = std::min(count, size - first);
                if (n < 0)
                    continue;
                QCOMPARE(copied(s, first, n), content.mid(first, n));
                const std::vector<QChar> chars = [&] {
                    std::vector<QChar> out(static_cast<std::size_t>(n));
                    s.copyOut(first, n, out.data());
                    return out;
                }();
                for (qint64 k = 0; k < n; ++k)
                    QCOMPARE(chars[std::size_t(k)], QChar(char16_t(uchar(content[first + k]))));
            }
        }
        // Two bytes on either side of the edge, read by the one cursor that lives through the
        // whole loop, so it steps over the edge from wherever the last round left it.
        for (qint64 i = std::max<qint64>(edge - 2, 0); i < std::min(edge + 2, size); ++i) {
            QCOMPARE(cursor(i), content[i]);
            QCOMPARE(s.at(i), content[i]);
        }
    }
    // Walking by spans covers every byte once, each span ending on a block edge.
    QByteArray walked;
    for (qint64 i = 0; i < size;) {
        qint64 count = 0;
        const char* span = cursor.spanAt(i, count);
        // A count of 0 would leave i in place and the walk would never end.
        QVERIFY(count >= 1);
        QVERIFY((i + count) % B == 0 || i + count == size);
        walked.append(span, count);
        i += count;
    }
    QCOMPARE(walked, content);
    {
        qint64 count = 0;
        // Starting inside a block gives the rest of that block, not a full block's length: from B
        // + 5 to 2 * B is B - 5 bytes.
        const char* span = cursor.spanAt(B + 5, count);
        QCOMPARE(count, std::min(2 * B, size) - (B + 5));
        QCOMPARE(QByteArray(span, count), content.mid(B + 5, count));
    }
    // Backwards, one step at a time, crossing every edge the other way.
    for (qint64 i = size - 1; i >= 0; --i)
        if (cursor(i) != content[i])
            QFAIL(qPrintable(QStringLiteral("cursor wrong at %1 going back").arg(i)));
    // Jumping about.
    Random r(45);
    // Random places make the cursor change blocks on most reads in both directions, and at() is
    // checked at the same positions.
    for (int k = 0; k < 20000; ++k) {
        const qint64 i = r.below(size);
        if (cursor(i) != content[i] || s.at(i) != content[i])
            QFAIL(qPrintable(QStringLiteral("wrong at %1").arg(i)));
    }
}

void TestPackedSequence::worstCase_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("random bytes") << randomBytes(7 * B + 5, 51);
    QTest::newRow("every byte") << everyByte(7 * B + 5);
    QTest::newRow("IUPAC everywhere") << pick(7 * B + 5, "ACGTRYKMSWBDHVNacgtrykmswbdhvn", 52);
    QTest::newRow("case everywhere") << caseEverywhere(7 * B + 5, 53);
    // With N on every even position no run is longer than one, so storing runs would cost more
    // than the bytes themselves.
    QTest::newRow("every other base N") << [] {
        QByteArray s = pick(7 * B + 5, "ACGT", 54);
        for (qint64 i = 0; i < s.size(); i += 2)
            s[i] = 'N';
        return s;
    }();
    QTest::newRow("case flips every other base") << [] {
        QByteArray s = pick(7 * B + 5, "ACGT", 55);
        // Setting 0x20 lowers the letter, so even positions are lower case and odd ones upper, and
        // the case changes at every base.
        for (qint64 i = 0; i < s.size(); i += 2)
            s[i] = char(s[i] | 0x20);
        return s;
    }();
    QTest::newRow("two-base N and gap runs") << [] {
        QByteArray s = pick(7 * B + 5, "ACGT", 56);
        // Groups of four: two gap or N characters, then two bases. Group 0 gets '-', group 1 'N',
        // group 2 '-' again, so runs are two long and their character keeps changing.
        for (qint64 i = 0; i + 4 <= s.size(); i += 4)
            s[i] = s[i + 1] = (i / 4) % 2 ? 'N' : '-';
        return s;
    }();
}

// Content that packs badly is kept a byte a base, never more: what the sequence holds stays
// under worstCaseBytes at every step of building and once finished.
void TestPackedSequence::worstCase() {
    QFETCH(QByteArray, content);
    PackedSequence s;
    Random r(57);
    qint64 at = 0;
    while (at < content.size()) {
        const qint64 n = std::min(r.between(1, 3 * B), content.size() - at);
        s.append(content.constData() + at, n);
        at += n;
        // Checked after every append, because the open block and any spare capacity count too, not
        // just the packed result.
        QVERIFY2(s.heldBytes() <= PackedSequence::worstCaseBytes(s.size()),
                 qPrintable(QStringLiteral("%1 held for %2").arg(s.heldBytes()).arg(s.size())));
    }
    s.finish();
    QCOMPARE(firstDifference(s, content), qint64(-1));
    QVERIFY(s.heldBytes() <= PackedSequence::worstCaseBytes(s.size()));
    // Tighter than worstCaseBytes may be: once finished, only a thousandth of the size and 4096
    // bytes are allowed on top of a byte a base.
    QVERIFY2(s.heldBytes() <= s.size() + s.size() / 1000 + 4096,
             qPrintable(QStringLiteral("%1 held for %2").arg(s.heldBytes()).arg(s.size())));
}

// The bound an open plans with is about a byte a base, not a multiple of it.
void TestPackedSequence::worstCaseIsTight() {
    // Only the arithmetic is tested and nothing is allocated, so the sizes can go to 3 GiB, past
    // what a 32-bit int holds.
    for (const qint64 n : {qint64(0), qint64(1), B, 1000 * B + 1, qint64(3) << 30}) {
        const qint64 bound = PackedSequence::worstCaseBytes(n);
        QVERIFY(bound >= n);
        // The fixed part is 512 KiB, which dominates for small sizes; at 3 GiB the thousandth adds
        // about 3.2 million bytes.
        QVERIFY2(bound <= n + n / 1000 + (512 << 10), qPrintable(QString::number(bound)));
    }
    // A negative size must still give a usable bound, not a negative one.
    QVERIFY(PackedSequence::worstCaseBytes(-5) >= 0);
}

// A sequence past 2^31 bytes, nearly all N, takes a few megabytes and reads right at its far
// end, including across the 2^31 edge.
void TestPackedSequence::pastTwoGigabases() {
    const qint64 edge = qint64(1) << 31;
    const QByteArray middle = genomeLike(B + 1000, 61);
    const QByteArray far = softMasked(2 * B, 62) + pick(1 << 20, "ACGT", 63);
    // The middle begins 1000 bytes before 2^31, so middle[1000] is the byte at position 2^31
    // itself.
    const qint64 middleAt = edge - 1000;
    // 2,300,000,000 is above 2^31 = 2,147,483,648. The qint64 comes first so that the product is
    // computed in 64 bits.
    const qint64 total = qint64(2300) * 1000 * 1000;
    const qint64 farAt = total - far.size();
    const QByteArray ns(1 << 20, 'N');

    PackedSequence s;
    // Takes the position to fill up to, not a number of bytes, and reuses one 1 MiB buffer; the
    // last piece is cut so that the size ends exactly at upTo.
    const auto appendN = [&](qint64 upTo) {
        while (s.size() < upTo)
            s.append(ns.constData(), std::min<qint64>(ns.size(), upTo - s.size()));
    };
    appendN(middleAt);
    s.append(middle.constData(), middle.size());
    appendN(farAt);
    s.append(far.constData(), far.size());
    s.finish();

    QCOMPARE(s.size(), total);
    // Even at two bits each, the Ns alone would take about 575 million bytes, so the 6 MiB limit
    // holds only if a block of N costs next to nothing.
    QVERIFY2(s.heldBytes() < (6 << 20), qPrintable(QString::number(s.heldBytes())));
    QCOMPARE(s.at(0), 'N');
    QCOMPARE(s.at(middleAt - 1), 'N');
    QCOMPARE(copied(s, middleAt, middle.size()), middle);
    QCOMPARE(s.at(edge), middle[1000]);
    QCOMPARE(s.at(middleAt + middle.size()), 'N');
    QCOMPARE(copied(s, farAt - 5, 5), QByteArray(5, 'N'));
    QCOMPARE(copied(s, farAt, far.size()), far);
    QCOMPARE(s.at(total - 1), far.back());
    PackedSequence::Cursor cursor(s);
    for (qint64 i = farAt - 10; i < total; ++i)
        if (cursor(i) != (i < farAt ? 'N' : far[i - farAt]))
            QFAIL(qPrintable(QStringLiteral("cursor wrong at %1").arg(i)));
    // The cursor comes from the very end of the sequence, so this begins with a long jump back and
    // then walks over 2^31.
    for (qint64 i = edge - 1000; i < edge + middle.size() - 1000; ++i)
        if (cursor(i) != middle[i - middleAt])
            QFAIL(qPrintable(QStringLiteral("cursor wrong at %1").arg(i)));
    // A cut past 2^31 and more bases after it.
    s.truncate(total - 7);
    s.append("ACGTN", 5);
    s.finish();
    // The cut leaves total - 7 bytes and the append makes it total - 2. The seven bytes from total
    // - 9 are thus two old ones, far's ninth and eighth from the end, followed by the five new
    // ones.
    QCOMPARE(copied(s, total - 9, 7), far.mid(far.size() - 9, 2) + "ACGTN");
}

// Many threads read one finished sequence at once, each with its own cursor.
void TestPackedSequence::manyReaders() {
    const QByteArray content = genomeLike(30 * B + 99, 71) + randomBytes(B, 72);
    const PackedSequence s = PackedSequence::fromLatin1(content);
    std::atomic<qint64> wrong{0};
    // The tasks share only the const sequence and the atomic counter; the cursor, the generator
    // and the buffer are each task's own.
    JobPool::instance().parallelFor(32, 16, [&](std::size_t task) {
        Random r(task + 100);
        PackedSequence::Cursor cursor(s);
        // Errors are counted and not checked on the spot, because a failing QCOMPARE would merely
        // return from the lambda. The local sum goes into the atomic once per task.
        qint64 bad = 0;
        for (qint64 i = 0; i < content.size(); ++i)
            bad += cursor(i) != content[i];
        for (qint64 i = 0, count = 0; i < content.size(); i += count) {
            const char* span = cursor.spanAt(i, count);
            bad += std::memcmp(span, content.constData() + i, std::size_t(count)) != 0;
        }
        std::vector<char> out(std::size_t(2 * B + 1));
        for (int k = 0; k < 200; ++k) {
            const qint64 i = r.below(content.size());
            bad += s.at(i) != content[i];
            // below(2 * B + 1) is at most 2 * B, so the copy fits the buffer, and the min keeps it
            // within the content.
            const qint64 n = std::min<qint64>(r.below(2 * B + 1), content.size() - i);
            s.copyOut(i, n, out.data());
            bad += std::memcmp(out.data(), content.constData() + i, std::size_t(n)) != 0;
        }
        wrong += bad;
    });
    QCOMPARE(wrong.load(), qint64(0));
}

// Characters past Latin-1 are kept as '?', the rest as their bytes.
void TestPackedSequence::fromChars() {
    std::vector<QChar> chars;
    const QByteArray base = genomeLike(2 * B + 5, 81);
    for (const char c : base)
        chars.push_back(QChar(char16_t(uchar(c))));
    // 0x3b1 doesn't fit in a byte. Keeping just its low byte would give 0xb1, which the expected
    // '?' rules out, while 0xe9 below fits and must survive.
    chars[10] = QChar(char16_t(0x3b1));
    chars[B + 1] = QChar(char16_t(0xe9));
    QByteArray expected = base;
    expected[10] = '?';
    expected[B + 1] = char(0xe9);
    const PackedSequence s = PackedSequence::fromChars(chars.data(), qint64(chars.size()));
    QVERIFY(s.isFinished());
    QCOMPARE(firstDifference(s, expected), qint64(-1));
}

// Appending to a finished sequence, or one cleared or moved, goes on from its end.
void TestPackedSequence::growsAfterFinish() {
    const QByteArray first = softMasked(B + 10, 91);
    const QByteArray second = genomeLike(2 * B, 92);
    PackedSequence s = PackedSequence::fromLatin1(first);
    // The finished sequence ends ten bases into its second block, so the append has to carry on
    // inside a block that was already packed.
    s.append(second.constData(), second.size());
    QVERIFY(!s.isFinished());
    s.finish();
    QCOMPARE(firstDifference(s, first + second), qint64(-1));

    // From here only the target of the move is used. It must hold everything, then start again
    // from nothing and unfinished after clear().
    PackedSequence moved = std::move(s);
    QCOMPARE(firstDifference(moved, first + second), qint64(-1));
    moved.clear();
    QCOMPARE(moved.size(), qint64(0));
    QVERIFY(!moved.isFinished());
    // Room for five blocks, of which eight bytes get used: reserving must change neither the size
    // nor the content.
    moved.reserve(5 * B);
    moved.append("acgtNNNN", 8);
    moved.finish();
    QCOMPARE(firstDifference(moved, "acgtNNNN"), qint64(-1));
}

void TestPackedSequence::vectorCodes_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("bases, a block and a bit") << pick(B + 13, "ACGT", 101);
    QTest::newRow("genome-like") << genomeLike(20 * B + 3, 102);
    QTest::newRow("soft-masked") << softMasked(6 * B + 77, 103);
    QTest::newRow("gaps and N runs") << gapped(4 * B, 104);
    QTest::newRow("case everywhere") << caseEverywhere(2 * B + 9, 105);
    QTest::newRow("random bytes") << randomBytes(2 * B + 100, 106);
    QTest::newRow("stretches") << stretches(8 * B + 5, 107);
    // After 63 bases the first N is at index 63, the last byte of the first 64, so a run begins on
    // the final place of a vector step.
    QTest::newRow("N from the 64th byte on") << pick(63, "ACGT", 108) + QByteArray(B, 'N');
    QTest::newRow("lower case from a 128-byte edge")
        << pick(128, "ACGT", 109) + lowered(pick(200, "ACGT", 110)) + pick(B, "ACGT", 111);
    // Lower case covers 0 to 63, upper case 64 to 127, and a single lower-case base stands at 128,
    // alone after the last full step.
    QTest::newRow("lower case up to a 64-byte edge")
        << lowered(pick(64, "ACGT", 112)) + pick(64, "ACGT", 113) + lowered(pick(1, "ACGT", 114));
    // Runs of 1, 2, 3 up to 130 bases, each closed by an R, 8645 bytes in all, so the exceptions
    // drift over the places within a vector step.
    QTest::newRow("one base in each tail length") << [] {
        QByteArray s;
        for (int n = 1; n <= 130; ++n)
            s += pick(n, "ACGT", quint64(n)) + 'R';
        return s;
    }();
}

// Each vector code packs the same blocks as the byte loop: the bytes come back and the store
// holds as much, whatever the content.
void TestPackedSequence::vectorCodes() {
    QFETCH(QByteArray, content);
    std::vector<qint64> held;
    // Portable comes first, so held[0] is the byte loop's result that the other two are measured
    // against.
    for (const VectorCode kind : {VectorCode::Portable, VectorCode::Sse2, VectorCode::Avx2}) {
        // Lives for one round of the loop, so the old cap is back before the next one is set.
        const VectorCodeCap cap(kind);
        const PackedSequence s = PackedSequence::fromLatin1(content);
        QCOMPARE(firstDifference(s, content), qint64(-1));
        QVERIFY(s.classCounts() == classCountsOf(content));
        held.push_back(s.heldBytes());
    }
    // Equal sizes mean the vector code must choose the same form for each block as the byte loop
    // does, including when to fall back to raw bytes; reading back right isn't enough.
    QCOMPARE(held[1], held[0]);
    QCOMPARE(held[2], held[0]);
}

// Many short sequences of every length up to a few vector widths past a block, each packed by
// every vector code.
void TestPackedSequence::vectorCodesOnStretches() {
    Random r(120);
    for (int round = 0; round < 300; ++round) {
        // The first 200 rounds stay at 1 to 700 bytes; the last 100 lie around one block, from 200
        // short of it to 700 past it.
        const qint64 n = round < 200 ? r.between(1, 700) : r.between(B - 200, B + 700);
        const QByteArray content = stretches(n, r.next());
        // -1 means no size yet. The first vector code sets it and each later one is compared with
        // the one before.
        qint64 held = -1;
        for (const VectorCode kind : {VectorCode::Portable, VectorCode::Sse2, VectorCode::Avx2}) {
            const VectorCodeCap cap(kind);
            const PackedSequence s = PackedSequence::fromLatin1(content);
            // One combined check, so the message can name the vector code, the length and the
            // round; as r has a fixed seed, the same round brings the same content again.
            if (firstDifference(s, content) != -1 || s.classCounts() != classCountsOf(content) ||
                (held >= 0 && s.heldBytes() != held))
                QFAIL(qPrintable(QStringLiteral("%1 packs %2 bytes otherwise (round %3)")
                                     .arg(QLatin1String(vectorcode::name(kind)))
                                     .arg(n)
                                     .arg(round)));
            held = s.heldBytes();
        }
    }
}

void TestPackedSequence::classCounts_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("cut");
    const QByteArray genome = genomeLike(6 * B + 500, 131) + stretches(2 * B, 132);
    // Includes U next to the bases, a block of lower-case n and one of arbitrary bytes, so a cut
    // has to take back counts from blocks of each kind.
    const QByteArray mixed = pick(B, "ACGTU", 133) + QByteArray(B, 'n') + randomBytes(B, 134) +
                             softMasked(2 * B + 10, 135);
    QTest::newRow("no cut") << genome << genome.size();
    QTest::newRow("in the open block") << genome << genome.size() - 3;
    QTest::newRow("into a packed block") << genome << 5 * B + 17;
    QTest::newRow("several blocks back") << genome << 2 * B + 1;
    QTest::newRow("to nothing") << genome << qint64(0);
    QTest::newRow("into an N block") << mixed << B + 5;
    QTest::newRow("into a raw block") << mixed << 2 * B + 999;
    QTest::newRow("into a case run") << mixed << 3 * B + 1234;
}

// The counts follow the bytes through appends, cuts, a finish and more appends.
void TestPackedSequence::classCounts() {
    QFETCH(QByteArray, content);
    QFETCH(qint64, cut);
    PackedSequence s;
    QVERIFY(s.classCounts() == classCountsOf({}));
    // Small appends leave the open block partly filled at most steps, so the counts have to grow
    // with each piece and not only when a block is packed.
    for (qint64 at = 0; at < content.size(); at += 5000)
        s.append(content.constData() + at, std::min<qint64>(5000, content.size() - at));
    QVERIFY(s.classCounts() == classCountsOf(content));
    // The counts of the dropped bytes must go too, also where the cut falls inside a block that
    // was already packed.
    s.truncate(cut);
    QVERIFY(s.classCounts() == classCountsOf(content.first(cut)));
    s.finish();
    QVERIFY(s.classCounts() == classCountsOf(content.first(cut)));
    const QByteArray more = stretches(B + 3, 136);
    s.append(more.constData(), more.size());
    s.finish();
    QVERIFY(s.classCounts() == classCountsOf(content.first(cut) + more));
    QCOMPARE(firstDifference(s, content.first(cut) + more), qint64(-1));
}

// Makes a main() that runs the slots without a GUI application. The .moc is included after it
// because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TestPackedSequence)
#include "tst_packedsequence.moc"
