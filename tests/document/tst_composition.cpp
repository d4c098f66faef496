/*
 * Checks nucleotide counts and windowed GC figures against values worked by hand on a 16-character
 * fixture and against the BASE COUNT line of a bundled genome. The counts gathered while a file is
 * read are then compared with a recount of the sequence that came out, over several formats, line
 * lengths and compressions, and the counts kept by an opened document get the same comparison. Qt
 * Test runs each function ending in _data first, and its rows feed the test of the same name.
 * Positions start at 1 and ranges include both ends.
 */
#include "document/composition.h"
#include "document/korviadoc.h"
#include "document/sequenceinput.h"
#include "tests/support/gzipfiles.h"
#include "tests/support/testfiles.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

#include <numeric>
#include <vector>

namespace {

std::vector<QChar> sequence(const QByteArray& text) {
    std::vector<QChar> seq;
    // The cast to uchar keeps bytes above 127 in the Latin-1 range: where char is signed, 0xA0
    // would otherwise widen to 0xFFA0.
    for (const char c : text)
        seq.push_back(QChar(char16_t(uchar(c))));
    return seq;
}

// Positions:  1234567890123456
const QByteArray fixture = "GGGCATCCCGGC-NUa";

// Two decimals hide rounding noise, and the joined text also checks the number of windows, since a
// missing or extra one changes the string.
QString figures(const std::vector<double>& values) {
    QStringList out;
    for (const double v : values)
        out << QString::number(v, 'f', 2);
    return out.join(' ');
}

} // namespace

class TestComposition : public QObject {
    Q_OBJECT

private slots:
    void counts_data();
    void counts();
    void profile_data();
    void profile();
    void bundledGenome();
    void countedWhileRead_data();
    void countedWhileRead();
    void keptByTheDocument();
};

void TestComposition::counts_data() {
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<QList<qint64>>("acgtGapOther");
    QTest::addColumn<double>("gc");
    // U counts as T; N is other.
    QTest::newRow("whole") << qint64(1) << qint64(16) << QList<qint64>{2, 5, 5, 2, 1, 1}
                           << 100.0 * 10 / 14;
    // Positions 5 to 9 are ATCCC: three C among five bases give 60 percent.
    QTest::newRow("5..9") << qint64(5) << qint64(9) << QList<qint64>{1, 3, 0, 1, 0, 0} << 60.0;
    QTest::newRow("one base") << qint64(10) << qint64(10) << QList<qint64>{0, 0, 1, 0, 0, 0}
                              << 100.0;
    // Only the gap and the N are in range, so GC percent has no bases to divide by and must come
    // out as 0.
    QTest::newRow("no bases") << qint64(13) << qint64(14) << QList<qint64>{0, 0, 0, 0, 1, 1} << 0.0;
    // Bounds outside the sequence are cut to 1..16, so the figures equal those of the whole
    // fixture.
    QTest::newRow("cut to the sequence")
        << qint64(-5) << qint64(100) << QList<qint64>{2, 5, 5, 2, 1, 1} << 100.0 * 10 / 14;
    // An end one below the start means nothing is selected, and all counts stay 0.
    QTest::newRow("empty range") << qint64(10) << qint64(9) << QList<qint64>{0, 0, 0, 0, 0, 0}
                                 << 0.0;
}

void TestComposition::counts() {
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(QList<qint64>, acgtGapOther);
    QFETCH(double, gc);
    const Composition c = countComposition(sequence(fixture), start, end);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE((QList<qint64>{c.a, c.c, c.g, c.t, c.gap, c.other}), acgtGapOther);
    // The length takes in gaps and other characters, 16 for the whole fixture, while GC percent
    // divides by the 14 bases alone.
    QCOMPARE(c.length(), std::accumulate(acgtGapOther.begin(), acgtGapOther.end(), qint64(0)));
    QVERIFY2(qAbs(c.gcPercent() - gc) < 1e-9, qPrintable(QString::number(c.gcPercent())));
}

// GC percent and cumulative skew per window, worked by hand from the fixture.
void TestComposition::profile_data() {
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<int>("windows");
    QTest::addColumn<QString>("gc");
    QTest::addColumn<QString>("skew");
    // GGGC | ATCC | CGGC: skews 2/4, -2/2, 0.
    QTest::newRow("three even windows") << qint64(1) << qint64(12) << 3 << "100.00 50.00 100.00"
                                        << "0.50 -0.50 -0.50";
    // Borders at 10 * i / 3: GGG | CAT | CCCG: skews 1, -1, -2/4.
    QTest::newRow("uneven windows") << qint64(1) << qint64(10) << 3 << "100.00 33.33 100.00"
                                    << "1.00 0.00 -0.50";
    // -N | Ua: no G or C, no skew.
    QTest::newRow("no G or C") << qint64(13) << qint64(16) << 2 << "0.00 0.00"
                               << "0.00 0.00";
    // Three bases, A, T and C, cannot fill ten windows, so one window per base is expected; the C
    // alone has skew (0 - 1) / 1 = -1.
    QTest::newRow("more windows than bases") << qint64(5) << qint64(7) << 10 << "0.00 0.00 100.00"
                                             << "0.00 0.00 -1.00";
    // Five G and five C cancel out in the skew; GC is 10 of 14 bases, 71.43 percent.
    QTest::newRow("one window") << qint64(1) << qint64(16) << 1 << "71.43"
                                << "0.00";
}

void TestComposition::profile() {
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(int, windows);
    QFETCH(QString, gc);
    QFETCH(QString, skew);
    const CompositionProfile p = compositionProfile(sequence(fixture), start, end, windows);
    QCOMPARE(p.start, start);
    QCOMPARE(p.end, end);
    QCOMPARE(figures(p.gc), gc);
    QCOMPARE(figures(p.cumulativeSkew), skew);
}

// The counts of the bundled phiX174 entry against its own BASE COUNT line.
void TestComposition::bundledGenome() {
    KorviaDoc doc;
    QVERIFY(doc.openDocument(examplePath("phiX174.gbk")));
    const QByteArray text = readFile(examplePath("phiX174.gbk"));
    // The line splits into BASE, COUNT and four pairs of number and letter, ten words in all,
    // which puts the numbers at indexes 2, 4, 6 and 8. Collapsing the padding first is what makes
    // these indexes fixed.
    const QList<QByteArray> words =
        text.mid(text.indexOf("BASE COUNT"), 80).split('\n').first().simplified().split(' ');
    QCOMPARE(words.size(), 10);
    const Composition c = countComposition(*doc.getNucList(), 1, doc.nucCount());
    QCOMPARE((QList<qint64>{c.a, c.c, c.g, c.t}),
             (QList<qint64>{words[2].toLongLong(), words[4].toLongLong(), words[6].toLongLong(),
                            words[8].toLongLong()}));
    QCOMPARE(c.gap + c.other, qint64(0));
    // Dividing by the full length of 5386 is right only because the check before found no gaps or
    // other characters.
    QVERIFY(qAbs(c.gcPercent() - 100.0 * (c.g + c.c) / 5386) < 1e-9);
    const CompositionProfile p = compositionProfile(*doc.getNucList(), 1, doc.nucCount(), 100);
    QCOMPARE(p.gc.size(), size_t(100));
    QCOMPARE(p.cumulativeSkew.size(), size_t(100));
}

// Every byte value that can stand inside a sequence line, lower and upper case, with the
// blanks a reader keeps inside a line: long lines exercise the wide counting, short ones the
// rest, a very long one the summing of the wide counters.
QByteArray mixedLine(int length, unsigned seed) {
    QByteArray line;
    quint32 state = seed * 2654435761u + 1;
    // Rejected characters add nothing, so the loop runs until enough are accepted. The generator
    // is seeded from the arguments alone, which gives the same line on every run. The length must
    // be at least 1, as the first and last characters are overwritten afterwards.
    while (line.size() < length) {
        state = state * 1664525u + 1013904223u;
        const uchar b = uchar(state >> 24);
        const bool base = (state >> 8) % 3 != 0;
        const char c = base ? "ACGTUacgtu-N"[(state >> 12) % 12] : char(b);
        if (c != '\n' && c != '\r' && c != '>' && c != ';' && c != '@' && c != '\0')
            line += c;
    }
    // A line starts and ends with a base: white space there is no part of it.
    line.front() = 'a';
    // With length 1 both writes hit the same character and the line is just G.
    line.back() = 'G';
    return line;
}

void TestComposition::countedWhileRead_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("record");
    QByteArray lines;
    // The lengths sit on and next to 16, 32 and 4096, where block-wise counting passes to its
    // remainder. Odd lengths end in blanks and a newline, even ones in CR LF.
    for (int length : {1, 7, 15, 16, 17, 31, 32, 33, 60, 61, 255, 4095, 4096, 4097, 10000})
        lines += mixedLine(length, unsigned(length)) + (length % 2 ? " \t\n" : "\r\n");
    // The 700 bytes hold the lines up to length 255, 558 bytes with their endings, and the first
    // 142 bytes of the 4095 line.
    const QByteArray twoRecords = ">one\n" + lines + ">two first\n" + lines.left(700) + "\n";
    QTest::newRow("FASTA, lines of every length") << ">x\n" + lines << "a.fa" << -1;
    QTest::newRow("FASTA, two records") << twoRecords << "a.fa" << -1;
    // Records are numbered from 0, so 1 picks the second; the counts must then leave out the first
    // record.
    QTest::newRow("FASTA, the second record alone") << twoRecords << "a.fa" << 1;
    // Blanks counted before they are dropped would show up as other characters missing from the
    // sequence.
    QTest::newRow("FASTA, blanks at line ends dropped")
        << QByteArray(">x\nACGT-NNacgu   \t\nTTTTTTTTTTTTTTTTTTTT  \nacgtacgtacgtacgtacgt\t\n")
        << "a.fa" << -1;
    QTest::newRow("FASTA, compressed") << gzipfiles::gzipMember(">x\n" + lines) << "a.fa.gz" << -1;
    QTest::newRow("FASTA, bgzip") << gzipfiles::bgzf(twoRecords) << "a.fa.bgz" << -1;
    QTest::newRow("GenBank")
        << QByteArray("LOCUS       X 80 bp\nORIGIN\n        1 acgtacgtac gtacgtuuuu nnnn-----a "
                      "ACGTACGTAC GTACGTACGT\n       61 gggggggggg cccccccccc\n//\n")
        << "a.gbk" << -1;
    QTest::newRow("EMBL")
        << QByteArray("ID   X; SV 1; linear; DNA; STD; PRO; 30 BP.\nSQ   Sequence 30 BP;\n     "
                      "acgtacgtac gtacgtnnnn uuuuu-----         30\n//\n")
        << "a.embl" << -1;
    QTest::newRow("FASTQ")
        << QByteArray("@r1\nACGTNACGTUACGTACGTAC\n+\nIIIIIIIIIIIIIIIIIIII\n@r2\nacgt-\n+\nIIIII\n")
        << "a.fq" << -1;
    QTest::newRow(".kor") << kor(3, 4, 1, 20, 0, "1.0", allOn(), bases(2000) + mixedLine(300, 5))
                          << "a.kor" << -1;
}

// The counts that come with a reading are those of the sequence it read.
void TestComposition::countedWhileRead() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(int, record);
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    SequenceInput::Request request;
    request.record = record;
    // Counted whatever the bytes are; whether they make a nucleotide sequence is no matter here.
    request.judgeContent = false;
    const SequenceInput::Result read = SequenceInput::load(buffer, name, request);
    QCOMPARE(read.status, SequenceInput::Status::Ok);
    // Without this, an empty reading would pass with all counts at 0.
    QVERIFY(!read.sequence.empty());
    // The recount walks the finished sequence, so the test shows that both counts agree, not that
    // the reader kept the right characters.
    const Composition counted = countComposition(read.sequence, 1, qint64(read.sequence.size()));
    QCOMPARE(
        (QList<qint64>{read.composition.a, read.composition.c, read.composition.g,
                       read.composition.t, read.composition.gap, read.composition.other}),
        (QList<qint64>{counted.a, counted.c, counted.g, counted.t, counted.gap, counted.other}));
    // Gaps are not part of the unplaced characters.
    QCOMPARE(read.unplaced, counted.other);
}

// The document keeps the counts of what it opened.
void TestComposition::keptByTheDocument() {
    KorviaDoc doc;
    QVERIFY(doc.openDocument(examplePath("phiX174.gbk")));
    QCOMPARE(doc.composition(), countComposition(*doc.getNucList(), 1, doc.nucCount()));
    // Guards against two empty compositions comparing equal.
    QVERIFY(doc.composition().a > 0);
    QCOMPARE(doc.skippedCharacters(), doc.composition().other);
}

// Runs without a GUI application, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestComposition)
#include "tst_composition.moc"
