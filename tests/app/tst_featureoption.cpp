// --feature NAME on the built program: an export turned to the feature, and the window's view.

#include "tests/support/genbankfiles.h"
#include "tests/support/korviarun.h"
#include "tests/support/testfiles.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

// Runs the built program on one generated GenBank record and checks its exit code, its error
// output and the files it exports. The record is written once, before any row runs; each row then
// starts the program with its own arguments, and on success a second time without the feature, so
// that the two pictures can be compared. The rows share one directory, so earlier exports are
// deleted first.
class TestFeatureOption : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    // What writeFile returned: passed to the program as its input and expected word for word in
    // the no-match message.
    QString genome;

private slots:
    // Qt Test calls this before exports_data, which already needs genome for its last row.
    void initTestCase() {
        QVERIFY(dir.isValid());
        genome = writeFile(dir.filePath("genome.gbk"),
                           genbankRecord("TESTSEQ", bases(6000, 11),
                                         {{"gene", "190..255", "thrL"},
                                          {"CDS", "190..255", "thrL"},
                                          {"gene", "4001..4400", "thrLB"},
                                          {"gene", "5001..5600", "lonely"}}));
    }

    // Each args must begin with --feature and its value, since exports drops the first two to get
    // the plain run. An empty err means that nothing may be printed there.
    void exports_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("err");
        // The last position drawn, as the vertices list it.
        QTest::addColumn<int>("lastDrawn");
        QTest::newRow("one match")
            << QStringList{"--feature", "lonely"} << 0 << QByteArray() << 6000;
        QTest::newRow("in another case")
            << QStringList{"--feature", "LONELY"} << 0 << QByteArray() << 6000;
        // Two exact matches and one by prefix: the first exact one in file order.
        QTest::newRow("several matches")
            << QStringList{"--feature", "thrl"} << 0
            << QByteArray("korvia: 3 features match thrl; drawing the first (gene thrL, 190-255)\n")
            << 6000;
        // The range is widened to hold it.
        QTest::newRow("outside the range")
            << QStringList{"--feature", "lonely", "--end", "3000"} << 0 << QByteArray() << 5600;
        QTest::newRow("no match") << QStringList{"--feature", "absent"} << 1
                                  << QByteArray("korvia: " + genome.toUtf8() +
                                                ": no feature matches absent\n")
                                  << 0;
    }
    void exports() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, err);
        QFETCH(int, lastDrawn);
        // Without this, a row that should write nothing would find the pictures and vertices of
        // the row before.
        for (const char* name : {"out.png", "plain.png", "out.csv"})
            QFile::remove(dir.filePath(name));
        const QStringList common{"--size", "400x300"};
        const KorviaRun run = runKorvia(
            args + common +
                QStringList{"--export-image", "out.png", "--export-vertices", "out.csv", genome},
            dir.path());
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.err, err);
        const QImage out(dir.filePath("out.png"));
        if (exitCode != 0) {
            // Nothing written.
            QVERIFY(out.isNull());
            QVERIFY(!QFile::exists(dir.filePath("out.csv")));
            return;
        }
        QVERIFY(!out.isNull());
        // Trimmed, as a newline at the end would otherwise give an empty last row, read as
        // position 0.
        const QList<QByteArray> lines = readFile(dir.filePath("out.csv")).trimmed().split('\n');
        QVERIFY(lines.size() > 1);
        QCOMPARE(lines.last().split(',').first().toInt(), lastDrawn);
        // The same without --feature: another picture (the whole curve from afar).
        QStringList plain = args;
        // Other options stay: "--feature lonely --end 3000" becomes "--end 3000".
        plain.remove(0, 2);
        const KorviaRun without = runKorvia(
            plain + common + QStringList{"--export-image", "plain.png", genome}, dir.path());
        QCOMPARE(without.exitCode, 0);
        const QImage whole(dir.filePath("plain.png"));
        QVERIFY(!whole.isNull());
        QVERIFY(out != whole);
    }
};

QTEST_GUILESS_MAIN(TestFeatureOption)
#include "tst_featureoption.moc"
