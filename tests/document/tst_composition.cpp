#include "document/composition.h"
#include "document/korviadoc.h"
#include "tests/support/testfiles.h"

#include <QTest>

#include <numeric>
#include <vector>

namespace {

std::vector<QChar> sequence(const QByteArray& text) {
    std::vector<QChar> seq;
    for (const char c : text)
        seq.push_back(QChar(char16_t(uchar(c))));
    return seq;
}

// Positions:  1234567890123456
const QByteArray fixture = "GGGCATCCCGGC-NUa";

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
};

void TestComposition::counts_data() {
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<QList<qint64>>("acgtGapOther");
    QTest::addColumn<double>("gc");
    // U counts as T; N is other.
    QTest::newRow("whole") << qint64(1) << qint64(16) << QList<qint64>{2, 5, 5, 2, 1, 1}
                           << 100.0 * 10 / 14;
    QTest::newRow("5..9") << qint64(5) << qint64(9) << QList<qint64>{1, 3, 0, 1, 0, 0} << 60.0;
    QTest::newRow("one base") << qint64(10) << qint64(10) << QList<qint64>{0, 0, 1, 0, 0, 0}
                              << 100.0;
    QTest::newRow("no bases") << qint64(13) << qint64(14) << QList<qint64>{0, 0, 0, 0, 1, 1} << 0.0;
    QTest::newRow("cut to the sequence")
        << qint64(-5) << qint64(100) << QList<qint64>{2, 5, 5, 2, 1, 1} << 100.0 * 10 / 14;
    QTest::newRow("empty range") << qint64(10) << qint64(9) << QList<qint64>{0, 0, 0, 0, 0, 0}
                                 << 0.0;
}

void TestComposition::counts() {
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(QList<qint64>, acgtGapOther);
    QFETCH(double, gc);
    const Composition c = countComposition(sequence(fixture), start, end);
    QCOMPARE((QList<qint64>{c.a, c.c, c.g, c.t, c.gap, c.other}), acgtGapOther);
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
    QTest::newRow("more windows than bases") << qint64(5) << qint64(7) << 10 << "0.00 0.00 100.00"
                                             << "0.00 0.00 -1.00";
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
    const QList<QByteArray> words =
        text.mid(text.indexOf("BASE COUNT"), 80).split('\n').first().simplified().split(' ');
    QCOMPARE(words.size(), 10);
    const Composition c = countComposition(*doc.getNucList(), 1, doc.nucCount());
    QCOMPARE((QList<qint64>{c.a, c.c, c.g, c.t}),
             (QList<qint64>{words[2].toLongLong(), words[4].toLongLong(), words[6].toLongLong(),
                            words[8].toLongLong()}));
    QCOMPARE(c.gap + c.other, qint64(0));
    QVERIFY(qAbs(c.gcPercent() - 100.0 * (c.g + c.c) / 5386) < 1e-9);
    const CompositionProfile p = compositionProfile(*doc.getNucList(), 1, doc.nucCount(), 100);
    QCOMPARE(p.gc.size(), size_t(100));
    QCOMPARE(p.cumulativeSkew.size(), size_t(100));
}

QTEST_GUILESS_MAIN(TestComposition)
#include "tst_composition.moc"
