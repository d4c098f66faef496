#include "document/korviadata.h"
#include "document/korwriter.h"
#include "document/sequencereader.h"
#include "tests/support/chunkeddevice.h"
#include "tests/support/readeroracle.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <vector>

Q_DECLARE_METATYPE(SequenceFormat)

namespace {

using readeroracle::Reader;
using readeroracle::reference;
using readeroracle::Result;
using readeroracle::run;
using readeroracle::toBytes;

// Random text from the pieces that matter to the three readers.
QByteArray randomText(QRandomGenerator& rng, int pieces) {
    static const QList<QByteArray> parts{"ORIGIN", "ORIGINAL", "LOCUS",
                                         "//",     "/",        ">",
                                         ";",      " ",        "  ",
                                         "\t",     "\r",       "\n",
                                         "\r\n",   "\n",       "acgt",
                                         "ACGT",   "12",       "0",
                                         "-3",     "+",        "1e5",
                                         ".5",     "1e",       "1e999",
                                         "7.25",   "-",        "N",
                                         "\x85",   "\xa0",     "\xe9",
                                         "\xff",   "\x01",     QByteArray(1, '\0'),
                                         "300 ",   "1 "};
    QByteArray b;
    for (int i = 0; i < pieces; ++i)
        b += parts[int(rng.bounded(qsizetype(parts.size())))];
    return b;
}

QString describe(const QByteArray& b) {
    return QString::fromLatin1(b.left(200).toPercentEncoding());
}

} // namespace

class TestSequenceReader : public QObject {
    Q_OBJECT

private slots:
    void sniff_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("name");
        QTest::addColumn<SequenceFormat>("format");
        using F = SequenceFormat;
        QTest::newRow("fasta header") << QByteArray(">x\nACGT\n") << "a.kor" << F::Fasta;
        QTest::newRow("fasta after blanks") << QByteArray("\n \t>x\nAC") << "a.gb" << F::Fasta;
        QTest::newRow("fasta comment") << QByteArray(";c\nAC") << "" << F::Fasta;
        QTest::newRow("locus") << QByteArray("LOCUS  X 10 bp\nDEFINITION y\n") << "a.fa"
                               << F::GenBank;
        QTest::newRow("origin only")
            << QByteArray("junk\nORIGIN\n 1 acgt\n//\n") << "a.txt" << F::GenBank;
        QTest::newRow("origin indented")
            << QByteArray("x\n   ORIGIN  \r\n 1 ac") << "" << F::GenBank;
        QTest::newRow("ORIGINAL is no keyword")
            << QByteArray("ORIGINAL text\n") << "a.gb" << F::Fasta;
        QTest::newRow("origin inside a note")
            << QByteArray("x\n  /note=\"ORIGIN of replication\"\n") << "a.gbk" << F::Fasta;
        QTest::newRow("kor") << QByteArray("300 1 1 4 40 750\n") << "a.fa" << F::Kor;
        QTest::newRow("kor signed") << QByteArray("  -3 1\n") << "" << F::Kor;
        QTest::newRow("kor decimal") << QByteArray("+2.5e3\n") << "" << F::Kor;
        QTest::newRow("number glued to text") << QByteArray("300abc\n") << "a.kor" << F::Fasta;
        QTest::newRow("headerless") << QByteArray("ACGTACGT\n") << "a.gb" << F::Fasta;
        QTest::newRow("empty") << QByteArray() << "a.kor" << F::Fasta;
        QTest::newRow("blank") << QByteArray(" \n\r\n\t") << "a.gb" << F::Fasta;
        QTest::newRow("binary") << QByteArray("\x01\xff\x00\x7f", 4) << "a.kor" << F::Fasta;
        // Content that fits two readers: the extension picks, else FASTA, GenBank, .kor.
        const QByteArray fastaGb(">x\nACGT\nORIGIN\n 1 ac\n");
        QTest::newRow("fasta+gb, .gb") << fastaGb << "/d/a.gb" << F::GenBank;
        QTest::newRow("fasta+gb, .GBK") << fastaGb << "A.GBK" << F::GenBank;
        QTest::newRow("fasta+gb, .seq") << fastaGb << "x.seq" << F::GenBank;
        QTest::newRow("fasta+gb, .genbank") << fastaGb << "x.genbank" << F::GenBank;
        QTest::newRow("fasta+gb, .fa") << fastaGb << "x.fa" << F::Fasta;
        QTest::newRow("fasta+gb, .kor") << fastaGb << "x.kor" << F::Fasta;
        QTest::newRow("fasta+gb, none") << fastaGb << "x" << F::Fasta;
        QTest::newRow("fasta+gb, dir dots") << fastaGb << "/tmp/my.gb/x" << F::Fasta;
        const QByteArray korGb("300 1\nORIGIN\n");
        QTest::newRow("kor+gb, .kor") << korGb << "/tmp/my.seqs/a.kor" << F::Kor;
        QTest::newRow("kor+gb, .KOR") << korGb << "A.KOR" << F::Kor;
        QTest::newRow("kor+gb, .fasta") << korGb << "a.fasta" << F::GenBank;
        QTest::newRow("kor+gb, .seq") << korGb << "a.seq" << F::GenBank;
        QTest::newRow("kor+gb, dir dots") << korGb << "/tmp/x.kor/a" << F::GenBank;
        // One reader fits: the name has no say.
        QTest::newRow("DATA.FASTA holding kor")
            << QByteArray("5 1 1 2 40 750\n") << "DATA.FASTA" << F::Kor;
        QTest::newRow("a.kor holding fasta")
            << QByteArray(">h\nAC\n") << "/tmp/my.seqs/a.kor" << F::Fasta;
    }
    void sniff() {
        QFETCH(QByteArray, head);
        QFETCH(QString, name);
        QFETCH(SequenceFormat, format);
        QCOMPARE(SequenceReader::sniff(head, name), format);
    }

    // Every reader against its reference on random text, read at once and in random pieces
    // (so every state of a line is cut by a block end somewhere).
    void matchesReference_data() {
        QTest::addColumn<int>("reader");
        QTest::newRow("genbank") << int(Reader::GenBank);
        QTest::newRow("fasta") << int(Reader::Fasta);
        QTest::newRow("kor") << int(Reader::Kor);
    }
    void matchesReference() {
        QFETCH(int, reader);
        const Reader r = Reader(reader);
        QRandomGenerator rng(20240611u + quint32(reader));
        for (int i = 0; i < 3000; ++i) {
            QByteArray text = randomText(rng, int(rng.bounded(0, 40)));
            if (r == Reader::Kor && rng.bounded(2))
                text.prepend("300 1 1 4 40 750\n1 0 1 0 1 0 1 0 1 0 1 \n0 \n8\n");
            if (r == Reader::GenBank && rng.bounded(2))
                text.prepend("LOCUS x\nORIGIN\n");
            const Result want = reference(r, text);

            QBuffer whole(&text);
            whole.open(QIODevice::ReadOnly);
            const Result a = run(r, whole);
            ChunkedDevice pieces(text, ChunkedDevice::Random{quint32(i), 5});
            const Result b = run(r, pieces);
            for (const Result* got : {&a, &b}) {
                if (got->sequence != want.sequence || got->foundOrigin != want.foundOrigin ||
                    !(got->data == want.data) || !got->ok) {
                    qWarning("input: %s", qPrintable(describe(text)));
                    qWarning("got:   %s", qPrintable(describe(got->sequence)));
                    qWarning("want:  %s", qPrintable(describe(want.sequence)));
                    QFAIL("reader and reference differ");
                }
            }
        }
    }

    // Inputs larger than a read block, cut at random places.
    void largeInputMatchesReference() {
        QRandomGenerator rng(7u);
        QByteArray text;
        while (text.size() < 3 * 1024 * 1024)
            text += randomText(rng, 64);
        for (Reader r : {Reader::GenBank, Reader::Fasta, Reader::Kor}) {
            QByteArray input = text;
            if (r == Reader::GenBank)
                input.prepend("ORIGIN\n");
            const Result want = reference(r, input);
            QBuffer buffer(&input);
            buffer.open(QIODevice::ReadOnly);
            const Result got = run(r, buffer);
            QVERIFY(got.ok);
            QCOMPARE(got.sequence.size(), want.sequence.size());
            QVERIFY(got.sequence == want.sequence);
            QVERIFY(got.data == want.data);
        }
    }

    void piecesReallyArriveInPieces() {
        ChunkedDevice d(QByteArray(1000, 'A'), ChunkedDevice::Random{1u, 5});
        std::vector<QChar> out;
        QVERIFY(SequenceReader::readFasta(d, out));
        QCOMPARE(out.size(), size_t(1000));
        QVERIFY(d.reads() >= 200);
    }

    void deviceFailure_data() {
        QTest::addColumn<int>("reader");
        QTest::newRow("genbank") << int(Reader::GenBank);
        QTest::newRow("fasta") << int(Reader::Fasta);
        QTest::newRow("kor") << int(Reader::Kor);
    }
    void deviceFailure() {
        QFETCH(int, reader);
        const QByteArray text = "300 1 1 4 40 750\nORIGIN\n" + QByteArray(5000, 'a');
        ChunkedDevice failing(text, ChunkedDevice::Random{3u, 64}, 2000);
        QVERIFY(!run(Reader(reader), failing).ok);
        QBuffer closed;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("device not open"));
        QVERIFY(!run(Reader(reader), closed).ok);
    }

    void readersAppend() {
        std::vector<QChar> out{QChar(u'x')};
        QByteArray b(">h\nAC\n");
        QBuffer buffer(&b);
        buffer.open(QIODevice::ReadOnly);
        QVERIFY(SequenceReader::readFasta(buffer, out));
        QCOMPARE(toBytes(out), QByteArray("xAC"));
    }

    void readKorStartsFromDefaults() {
        KorviaData d;
        d.kVal = 77;
        d.zVal = -5;
        d.filter[3] = false;
        QByteArray b("12 3\n");
        QBuffer buffer(&b);
        buffer.open(QIODevice::ReadOnly);
        std::vector<QChar> out;
        QVERIFY(SequenceReader::readKor(buffer, out, d));
        QCOMPARE(d.kVal, 12);
        QCOMPARE(d.modVal, 3);
        QCOMPARE(d.zVal, 40);
        QVERIFY(d.filter[3]);
        QCOMPARE(d.endNuc, 0);
    }

    void writerCharacters() {
        std::vector<QChar> seq{QChar(u'A'),
                               QChar(char16_t(0xe9)),
                               QChar(char16_t(0xff)),
                               QChar(char16_t(0x263a)),
                               QChar(char16_t(0x100)),
                               QChar(char16_t(0x85)),
                               QChar(u'-')};
        // Enough to reach the vectorised part as well.
        for (int i = 0; i < 40; ++i)
            seq.push_back(QChar(char16_t(i % 3 ? 0x41 + i : 0x1234)));
        QByteArray expectedSeq;
        for (QChar c : seq)
            expectedSeq.append(c.unicode() < 256 ? char(c.unicode()) : '?');
        QByteArray written;
        QBuffer buffer(&written);
        buffer.open(QIODevice::WriteOnly);
        KorviaData d(int(seq.size()));
        QVERIFY(KorWriter::write(buffer, d, seq));
        QCOMPARE(written,
                 "300 1 1 47 40 750\n1 1 1 1 1 1 1 1 1 1 1 \n1 \n47\n" + expectedSeq + "\n");
    }

    void writerDeviceFailure() {
        ChunkedDevice readOnly(QByteArray(), ChunkedDevice::Random{1u, 1});
        const std::vector<QChar> seq(1000, QChar(u'A'));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ReadOnly device"));
        QVERIFY(!KorWriter::write(readOnly, KorviaData(), seq));
    }
};

QTEST_GUILESS_MAIN(TestSequenceReader)
#include "tst_sequencereader.moc"
