// Opening strange files through the document: each gives a clear result (a document with what
// could be read and parameters in range) and leaves the file on disk exactly as it was.
// The common damage (empty, NUL bytes, binary, long lines, line endings, bytes above 127, bad
// .kor values, cut .kor files, unreadable paths) is covered by tst_documentfiles; these are the
// cases it does not hold.
#include "document/korviadoc.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <climits>

namespace {

const QByteArray korFlags = "1 1 1 1 1 1 1 1 1 1 1 \n1 \n";
const QDateTime oldTime = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);

} // namespace

class TestBadInput : public QObject {
    Q_OBJECT

private slots:
    void open_data();
    void open();
};

void TestBadInput::open_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("sequence");
    // False leaves the sequence unchecked (random bytes).
    QTest::addColumn<bool>("checkSequence");
    // Expected parameters; endNuc -1 stands for the number of nucleotides.
    QTest::addColumn<int>("kVal");
    QTest::addColumn<int>("startNuc");
    QTest::addColumn<int>("endNuc");
    QTest::addColumn<float>("gammaVal");

    auto row = [](const char* name, const char* fileName, const QByteArray& content,
                  const QByteArray& sequence, bool checkSequence = true, int k = 300, int start = 1,
                  int end = -1, float gamma = 750) {
        QTest::newRow(name) << QString::fromLatin1(fileName) << content << sequence << checkSequence
                            << k << start << end << gamma;
    };
    const QByteArray none("");

    row("only white space", "blank.seq", "  \n\n \t\r\n\v\f \xa0\n", none);
    // A line of 50 MB that is all header: skipped without being kept.
    row("50 MB header line", "longheader.fa", ">" + QByteArray(50'000'000, 'h'), none);
    // A number of 50 MB as the K value: it saturates instead of overflowing.
    row("50 MB number as K", "longk.kor", QByteArray(50'000'000, '7'), none, true, INT_MAX, 1, 0);
    QByteArray random(1 << 20, Qt::Uninitialized);
    QRandomGenerator(20240611).fillRange(reinterpret_cast<quint32*>(random.data()),
                                         random.size() / 4);
    row("binary garbage as a .kor sequence", "random.kor",
        "9 2 3 5 40 12.5\n" + korFlags + "4\n" + random, QByteArray(), false, 9, 3, 5, 12.5f);
    // No-break space (0xA0) and NEL (0x85) are white space in Latin-1: stripped at the ends of
    // a line, kept inside it.
    row("Latin-1 white space at FASTA line ends", "nbsp.fa",
        ">x\n\xa0"
        "AC\xa0GT\x85\n",
        "AC\xa0GT");
    row("Latin-1 white space at GenBank line ends", "nbsp.gbk",
        "ORIGIN\n\xa0 1 ac\xa0gt\x85\n\x85//\n", "ac\xa0gt");
    // Editors on other systems put a UTF-8 byte-order mark first.
    row("byte-order mark before a FASTA header", "bom.fa", "\xef\xbb\xbf>x\nACGT\n", "ACGT");
    row("byte-order mark before a GenBank LOCUS line", "bom.gbk",
        "\xef\xbb\xbfLOCUS x\nORIGIN\n 1 acgt\n//\n", "acgt");
    row("byte-order mark before .kor numbers", "bom.kor",
        "\xef\xbb\xbf"
        "9 2 3 5 40 12.5\n" +
            korFlags + "6\nACGTAC\n",
        "ACGTAC", true, 9, 3, 5, 12.5f);
}

void TestBadInput::open() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, sequence);
    QFETCH(bool, checkSequence);
    QFETCH(int, kVal);
    QFETCH(int, startNuc);
    QFETCH(int, endNuc);
    QFETCH(float, gammaVal);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString path = tmp.filePath(fileName);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(content), content.size());
        QVERIFY(f.flush());
        // An old time stamp, so that any write would show.
        QVERIFY(f.setFileTime(oldTime, QFileDevice::FileModificationTime));
    }

    KorviaDoc doc;
    QVERIFY(doc.openDocument(path));
    QCOMPARE(doc.pathName(), path);
    const std::vector<QChar>& nucs = *doc.getNucList();
    const KorviaData d = doc.getModelData();
    // Whatever was read, the parameters are ones the curve code can divide and index by.
    const int n = doc.nucCount();
    QVERIFY(d.kVal >= 1 && d.modVal >= 1 && d.gammaVal != 0);
    if (n >= 2)
        QVERIFY(1 <= d.startNuc && d.startNuc < d.endNuc && d.endNuc <= n);
    else
        QVERIFY(d.startNuc == 1 && d.endNuc == n);
    // Whoever reads an empty sequence is told so.
    QCOMPARE(doc.openRemark().isEmpty(), n > 0);

    // The file is as it was.
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == content);
        QCOMPARE(QFileInfo(path).lastModified().toUTC(), oldTime);
    }

    // One comparison of all that was read, so that a known fault is one expected failure.
    auto summary = [&](const QByteArray& seq, int k, int start, int end, float gamma) {
        return QStringLiteral("%1 K=%2 start=%3 end=%4 gamma=%5")
            .arg(checkSequence ? QString::fromLatin1(seq.toHex()) : QStringLiteral("<unchecked>"))
            .arg(k)
            .arg(start)
            .arg(end)
            .arg(gamma);
    };
    QByteArray read;
    if (checkSequence) {
        for (QChar c : nucs)
            read += char(c.unicode());
    } else {
        QVERIFY(nucs.size() <= size_t(content.size()));
    }
    QCOMPARE(summary(read, d.kVal, d.startNuc, d.endNuc, d.gammaVal),
             summary(sequence, kVal, startNuc, endNuc < 0 ? n : endNuc, gammaVal));
}

QTEST_GUILESS_MAIN(TestBadInput)
#include "tst_badinput.moc"
