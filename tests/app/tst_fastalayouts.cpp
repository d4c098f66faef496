#include "tests/support/gzipfiles.h"
#include "tests/support/korviarun.h"
#include "tests/support/testfiles.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

// The built program reads one sequence the same however its FASTA file is laid out: the
// vertices it writes from the command line name every base it placed and its position.
class TestFastaLayouts : public QObject {
    Q_OBJECT

private slots:
    void sameVerticesEveryLayout_data();
    void sameVerticesEveryLayout();

private:
    // Bases in both cases with N runs between, past a read block of the file.
    static QByteArray sequence() {
        QRandomGenerator rng(31u);
        QByteArray out;
        while (out.size() < 1300 * 1000) {
            const int length = int(rng.bounded(1, 3000));
            const int kind = int(rng.bounded(6));
            for (int i = 0; i < length; ++i)
                out += kind == 0 ? 'N' : (kind < 3 ? "acgt" : "ACGT")[rng.bounded(4)];
        }
        return out;
    }
};

void TestFastaLayouts::sameVerticesEveryLayout_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("name");
    const QByteArray seq = sequence();
    QByteArray lf = ">chr1 sixty a line\n";
    for (qsizetype at = 0; at < seq.size(); at += 60)
        lf += seq.mid(at, 60) + '\n';
    // Lines of any width ending in CRLF, some with blanks after them, blank lines and a
    // comment between.
    QRandomGenerator rng(32u);
    QByteArray mixed = ";made by hand\r\n>chr1\tmixed\r\n";
    for (qsizetype at = 0; at < seq.size();) {
        const int width = int(rng.bounded(1, 300));
        mixed += seq.mid(at, width);
        at += width;
        const int odd = int(rng.bounded(20));
        mixed += odd == 0 ? " \t\r\n" : odd == 1 ? "\r\n\r\n" : odd == 2 ? "\r\n;note\r\n" : "\r\n";
    }
    QTest::newRow("60 a line, LF") << lf << "lf.fa";
    QTest::newRow("widths at random, CRLF, blanks and comments") << mixed << "mixed.fa";
    QTest::newRow("one line, CR") << ">chr1\r" + seq + "\r"
                                  << "cr.fa";
    QTest::newRow("gzip") << gzipfiles::gzipMember(mixed, 1) << "mixed.fa.gz";
}

void TestFastaLayouts::sameVerticesEveryLayout() {
    QFETCH(QByteArray, file);
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeFile(dir.filePath(name), file);
    const KorviaRun run = runKorvia({"--export-vertices", "vertices.csv", name}, dir.path());
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QByteArray csv = readFile(dir.filePath("vertices.csv"));
    // Each placed base in a row of its own: position, base, x, y, z.
    const QByteArray seq = sequence();
    QByteArray placed;
    for (qsizetype i = 0; i < seq.size(); ++i)
        if (seq[i] != 'N')
            placed += QByteArray::number(i + 1) + ',' + seq[i] + ';';
    QByteArray bases;
    bases.reserve(placed.size());
    const QList<QByteArray> rows = csv.split('\n');
    QVERIFY(rows.size() > 2);
    QCOMPARE(rows.front(), QByteArray("position,base,x,y,z"));
    for (qsizetype i = 1; i < rows.size(); ++i) {
        if (rows[i].isEmpty())
            continue;
        const qsizetype comma = rows[i].indexOf(',');
        QVERIFY(comma > 0 && comma + 1 < rows[i].size());
        bases += rows[i].first(comma + 2) + ';';
    }
    QCOMPARE(bases.size(), placed.size());
    QVERIFY(bases == placed);
}

QTEST_GUILESS_MAIN(TestFastaLayouts)
#include "tst_fastalayouts.moc"
