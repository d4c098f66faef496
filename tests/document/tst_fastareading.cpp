#include "document/composition.h"
#include "document/korviadoc.h"
#include "document/sequenceinput.h"
#include "document/sequencereader.h"
#include "document/vectorcode.h"
#include "tests/support/chunkeddevice.h"
#include "tests/support/gzipfiles.h"
#include "tests/support/readeroracle.h"
#include "tests/support/testfiles.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

// A FASTA file is read many plain lines at a time, joined in place; these tests hold that
// reading to the plain line by line one (the reference) for files as they come, on every
// vector code, at the edges of the blocks the file is read in, and along the document's road.

Q_DECLARE_METATYPE(VectorCode)

namespace {

using readeroracle::Reader;

// Caps the vector code for a test's while.
class VectorCodeCap {
public:
    explicit VectorCodeCap(VectorCode widest) : before(vectorcode::limit(widest)) {}
    ~VectorCodeCap() { vectorcode::limit(before); }
    VectorCodeCap(const VectorCodeCap&) = delete;
    VectorCodeCap& operator=(const VectorCodeCap&) = delete;

private:
    VectorCode before;
};

constexpr VectorCode AllCodes[] = {VectorCode::Portable, VectorCode::Sse2, VectorCode::Avx2};

// Sequence as assemblies hold it: bases in both cases, N runs, now and then an IUPAC code, a
// gap or a U.
QByteArray genomeBases(QRandomGenerator& rng, qsizetype n) {
    QByteArray out;
    out.reserve(n);
    while (out.size() < n) {
        const int kind = int(rng.bounded(12));
        const int length = int(rng.bounded(1, kind < 2 ? 400 : 2000));
        if (kind == 0)
            out += QByteArray(length, 'N');
        else if (kind == 1)
            out += QByteArray(std::min(length, 30), 'n');
        else if (kind == 2)
            out += "RYKMSWBDHV-Uu"[rng.bounded(13)];
        for (int i = 0; kind > 2 && i < length; ++i)
            out += (kind < 6 ? "acgt" : "ACGT")[rng.bounded(4)];
    }
    out.truncate(n);
    return out;
}

struct Shape {
    // Sequence characters in all.
    qsizetype bases = 40000;
    // Characters a line; 0: each line of a width at random.
    int width = 60;
    // Line ends; "mixed": any of LF, CRLF and CR for each line.
    QByteArray lineEnd = "\n";
    int records = 1;
    // One line in oddEvery is of a kind the line by line path takes (blanks at either end,
    // a comment, a blank line); 0 for none.
    int oddEvery = 0;
};

// A FASTA file of that shape.
QByteArray fastaText(quint32 seed, const Shape& shape) {
    QRandomGenerator rng(seed);
    static const QList<QByteArray> odd{" ",  "\t", "  ",    "\xa0",  "\x85",   "\x0b", "\x0c",
                                       ";c", "",   "   \t", "> odd", ">\tx y", ";",    "\r"};
    static const QList<QByteArray> ends{"\n", "\r\n", "\r"};
    const auto end = [&] {
        return shape.lineEnd == "mixed" ? ends[rng.bounded(3)] : shape.lineEnd;
    };
    QByteArray out;
    const qsizetype perRecord = shape.bases / shape.records;
    for (int r = 0; r < shape.records; ++r) {
        out += ">chr" + QByteArray::number(r + 1) + " generated" + end();
        const QByteArray seq = genomeBases(rng, perRecord);
        for (qsizetype at = 0; at < seq.size();) {
            const int width = shape.width > 0 ? shape.width : int(rng.bounded(1, 300));
            QByteArray line = seq.mid(at, width);
            at += line.size();
            if (shape.oddEvery > 0 && rng.bounded(shape.oddEvery) == 0) {
                const QByteArray piece = odd[rng.bounded(odd.size())];
                switch (rng.bounded(3)) {
                case 0:
                    line.prepend(piece);
                    break;
                case 1:
                    line.append(piece);
                    break;
                default:
                    out += piece + end();
                    break;
                }
            }
            out += line + end();
        }
    }
    return out;
}

QString describe(const QByteArray& b) {
    return QString::fromLatin1(b.left(120).toPercentEncoding());
}

// The counts read along against a count of the sequence read.
QString checkComposition(const QByteArray& text) {
    QBuffer buffer;
    readeroracle::openBytes(buffer, text);
    PackedSequence out;
    KorviaData data;
    Composition counts;
    SequenceReader::Limits limits;
    limits.composition = &counts;
    if (SequenceReader::read(SequenceFormat::Fasta, buffer, out, data, limits) !=
        SequenceReader::Status::Ok)
        return QStringLiteral("the reading fails");
    if (!(counts == countComposition(out, 1, out.size())))
        return QStringLiteral("the counts read along differ from the sequence's");
    return {};
}

} // namespace

class TestFastaReading : public QObject {
    Q_OBJECT

private slots:
    void asTheReference_data();
    void asTheReference();
    void randomShapes();
    void blockEdges_data();
    void blockEdges();
};

void TestFastaReading::asTheReference_data() {
    QTest::addColumn<VectorCode>("code");
    QTest::addColumn<QByteArray>("text");
    struct Row {
        const char* name;
        Shape shape;
        const char* prefix = "";
    };
    const Row rows[] = {
        {"60 a line, LF", {}},
        {"60 a line, CRLF", {.lineEnd = "\r\n"}},
        {"80 a line, CR", {.width = 80, .lineEnd = "\r"}},
        {"widths at random, mixed line ends", {.width = 0, .lineEnd = "mixed"}},
        {"odd lines, LF", {.oddEvery = 8}},
        {"odd lines, CRLF", {.lineEnd = "\r\n", .oddEvery = 5}},
        {"odd lines, widths and ends at random", {.width = 0, .lineEnd = "mixed", .oddEvery = 3}},
        {"a line a record", {.width = 1 << 20, .records = 7}},
        {"one base a line", {.bases = 6000, .width = 1}},
        {"many short records", {.width = 50, .records = 300}},
        {"a byte-order mark", {}, "\xef\xbb\xbf"},
        {"sequence before the first header", {}, "ACGTNacgt\nACGG\n"},
        {"a comment first", {}, ";made by hand\n"},
        {"a GFF3 file's sequences",
         {},
         "##gff-version 3\nchr1\t.\tgene\t1\t9\t.\t+\t.\tID=g\n##FASTA\n"},
    };
    quint32 seed = 1;
    for (const Row& row : rows) {
        const QByteArray text = row.prefix + fastaText(seed++, row.shape);
        for (const VectorCode code : AllCodes)
            QTest::addRow("%s, %s", row.name, vectorcode::name(code)) << code << text;
    }
    // Larger than a read block, so that plain lines run on from one block to the next.
    const QByteArray large = fastaText(
        99, {.bases = 3 << 20, .width = 0, .lineEnd = "mixed", .records = 3, .oddEvery = 50});
    for (const VectorCode code : AllCodes)
        QTest::addRow("3 MiB, %s", vectorcode::name(code)) << code << large;
}

// Read whole, in pieces, within limits and a record at a time, as the reference reads it, and
// with the counts of what it read.
void TestFastaReading::asTheReference() {
    QFETCH(VectorCode, code);
    QFETCH(QByteArray, text);
    const VectorCodeCap cap(code);
    const QString problem = readeroracle::check(Reader::Fasta, text);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QString counts = checkComposition(text);
    QVERIFY2(counts.isEmpty(), qPrintable(counts));
    // A chunked device of unknown size hands the text over in small reads.
    ChunkedDevice pieces(text, ChunkedDevice::Random{7u, 4000});
    PackedSequence out;
    QVERIFY(SequenceReader::readFasta(pieces, out));
    QVERIFY(readeroracle::toBytes(out) == readeroracle::fasta(text));
}

// Small files of shapes at random, each against the reference on every vector code.
void TestFastaReading::randomShapes() {
    QRandomGenerator rng(4242u);
    for (int round = 0; round < 150; ++round) {
        Shape shape;
        shape.bases = qsizetype(rng.bounded(1, 3000));
        shape.width = int(rng.bounded(0, 90));
        shape.lineEnd = QList<QByteArray>{"\n", "\r\n", "\r", "mixed"}[rng.bounded(4)];
        shape.records = int(rng.bounded(1, 5));
        shape.oddEvery = int(rng.bounded(0, 6));
        const QByteArray text = fastaText(rng.generate(), shape);
        const QByteArray want = readeroracle::fasta(text);
        for (const VectorCode code : AllCodes) {
            const VectorCodeCap cap(code);
            QBuffer buffer;
            readeroracle::openBytes(buffer, text);
            PackedSequence out;
            if (!SequenceReader::readFasta(buffer, out) || readeroracle::toBytes(out) != want) {
                qWarning("input: %s", qPrintable(describe(text)));
                QFAIL(qPrintable(QStringLiteral("round %1 reads otherwise on %2")
                                     .arg(round)
                                     .arg(QLatin1String(vectorcode::name(code)))));
            }
        }
    }
}

void TestFastaReading::blockEdges_data() {
    QTest::addColumn<VectorCode>("code");
    for (const VectorCode code : AllCodes)
        QTest::addRow("%s", vectorcode::name(code)) << code;
}

// A file whose read blocks (1 MiB) end in each awkward place: within a plain line, between a
// CR and its LF, just before a header or blanks at a line's end, within a header, after a
// line end. Read from a file and a gzip file through the document's road, and opened as a
// document, it reads as the reference.
void TestFastaReading::blockEdges() {
    QFETCH(VectorCode, code);
    const VectorCodeCap cap(code);
    constexpr qsizetype Block = 1 << 20;
    // Each piece with the place in it where a block is to end.
    const std::pair<QByteArray, qsizetype> edges[] = {
        {"ACGTACGTAC\n", 5},      {"ACGTACGTAC\r\nACGT\r\n", 11}, {"ACGT\n>chr2 x\n", 5},
        {"ACGTACGT \t\nAC\n", 8}, {"ACGT\n>chr3 long name\n", 9}, {"ACGTAC\nGT\n", 7},
        {"ACGT\n\n\nACGT\n", 6},  {"acgtnnnnNNNN\n", 6},          {"ACGT\n ACGT\n", 5},
    };
    QRandomGenerator rng(77u);
    QByteArray text = ">chr1 first\n";
    qsizetype nextEdge = Block;
    for (const auto& [piece, at] : edges) {
        // Plain 60-base lines up to the edge, then a short line to land on it exactly.
        while (text.size() + 61 + at <= nextEdge)
            text += genomeBases(rng, 60) + '\n';
        const qsizetype fill = nextEdge - at - text.size();
        if (fill > 0)
            text += genomeBases(rng, fill - 1) + '\n';
        QCOMPARE(text.size() + at, nextEdge);
        text += piece;
        nextEdge += Block;
    }
    text += genomeBases(rng, 70) + '\n';
    const QByteArray want = readeroracle::fasta(text);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString plain = writeFile(dir.filePath("edges.fa"), text);
    const QString gzip = writeFile(dir.filePath("edges.fa.gz"), gzipfiles::gzipMember(text, 1));
    for (const QString& path : {plain, gzip}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const SequenceInput::Result read = SequenceInput::load(file, path);
        QCOMPARE(read.status, SequenceInput::Status::Ok);
        QCOMPARE(read.sequence.size(), want.size());
        QVERIFY(readeroracle::toBytes(read.sequence) == want);
        QVERIFY(read.composition == countComposition(read.sequence, 1, read.sequence.size()));
        QCOMPARE(read.annotations.records.size(), qsizetype(3));
        QCOMPARE(read.annotations.records.name(2), QStringLiteral("chr3"));

        KorviaDoc doc;
        QVERIFY2(doc.openDocument(path), qPrintable(doc.openError()));
        QCOMPARE(doc.length(), want.size());
        QVERIFY(readeroracle::toBytes(doc.sequence()) == want);
        QVERIFY(doc.composition() == read.composition);
    }
}

QTEST_GUILESS_MAIN(TestFastaReading)
#include "tst_fastareading.moc"
