// A genome past 2^31 bases in one document, as a user meets it: opened in the window, drawn,
// the base under the pointer named in the status bar, saved as .kor, and exported by the built
// program. The file is sparse (a run of N between two short records), so it costs a few MB on
// disk and in memory while its positions pass the int range.

#include "tests/support/korviarun.h"
#include "tests/support/appfixture.h"
#include "tests/support/plotviewprobe.h"
#include "tests/support/residentmemory.h"
#include "tests/support/sparsegenome.h"

#include <QImage>
#include <QLocale>
#include <QMouseEvent>
#include <QProcess>
#include <QStatusBar>

#include <climits>

namespace {

// About 2.16 G characters: the last record begins past 2^31. Under the sanitizers, whose
// walks are many times slower, a shorter run takes the same course below it.
qint64 runLines() {
    return qEnvironmentVariableIsSet("KORVIA_SANITIZED") ? 2'000'000 : 36'000'000;
}

QString grouped(qint64 n) {
    return QLocale(QLocale::English).toString(n);
}

} // namespace

class TestWholeGenome : public QObject, protected AppFixture {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(work.isValid());
        path = work.filePath("genome.fa.gz");
        QVERIFY(sparsegenome::write(path, runLines()));
        length = sparsegenome::length(runLines());
        lastStart = length - sparsegenome::LastBases.size() + 1;
        QVERIFY(lastStart > qint64(INT_MAX) || qEnvironmentVariableIsSet("KORVIA_SANITIZED"));
    }
    void init() { QVERIFY(startApp()); }
    void cleanup() { stopApp(); }

    void inTheWindow();
    void fromTheCommandLine();

private:
    QTemporaryDir work;
    QString path;
    qint64 length = 0;
    qint64 lastStart = 0; // the joined position of the last record's first base
};

// Opened whole, drawn, hovered past 2^31 and saved, holding no more than a few tens of MB.
void TestWholeGenome::inTheWindow() {
    const qint64 before = residentBytes();
    app->openDocumentFile(path);
    QTRY_COMPARE_WITH_TIMEOUT(probe->docs().size(), std::size_t(1), 120000);
    KorviaDoc* doc = probe->docs().front();
    QCOMPARE(doc->length(), length);
    QCOMPARE(doc->recordSpans().size(), qsizetype(2));
    QCOMPARE(doc->recordSpans().span(1).start, lastStart);
    QCOMPARE(doc->getModelData().endNuc, length);
    QTRY_VERIFY_WITH_TIMEOUT(!doc->views().isEmpty(), 60000);
    auto* plot = dynamic_cast<PlotView*>(doc->views().front());
    QVERIFY(plot != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(plot));
    QTRY_VERIFY_WITH_TIMEOUT(!plot->isRebuilding(), 120000);

    // Drawn: the bases of both records, the ones past 2^31 too.
    const PlotViewProbe p(*plot);
    QVERIFY(p.chunkCount() > 0);
    plot->fitWholeCurve();
    const QImage picture = plot->grabFramebuffer();
    const QRgb background = picture.pixel(0, 0);
    int drawn = 0;
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2)
            drawn += picture.pixel(x, y) != background;
    QVERIFY2(drawn > 50, qPrintable(QString::number(drawn)));

    // The base under the pointer, in the last record's own positions and joined.
    const DisplayList& last = p.chunk(p.chunkCount() - 1);
    const DisplayList::Vertices vertices = last.vertices();
    QVERIFY(!vertices.empty());
    const DisplayList::PackedVertex& v = vertices[vertices.size() - 1];
    const QPointF on = p.project(v.x, v.y, last.getOriginZ() + v.z);
    const qint64 position = plot->positionAt(on);
    QVERIFY2(position >= lastStart && position <= length, qPrintable(QString::number(position)));
    QMouseEvent move(QEvent::MouseMove, on, plot->mapToGlobal(on), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(plot, &move);
    const QString base(QChar(doc->sequence().at(position - 1)));
    QCOMPARE(probe->status(), QStringLiteral("Position last:%1 (%2) \u00b7 joined %3")
                                  .arg(grouped(position - lastStart + 1), base, grouped(position)));

    // The document holds the run of N in a few MB, not a byte a base.
    QVERIFY2(residentBytes() - before < qint64(400) << 20,
             qPrintable(QString::number((residentBytes() - before) >> 20)));

    // Saved whole, then read back.
    const QString kor = work.filePath("genome.kor");
    QVERIFY(doc->saveDocument(kor));
    QVERIFY(QFileInfo(kor).size() > length);
    KorviaDoc again;
    QVERIFY2(again.openDocument(kor), qPrintable(again.openError()));
    QCOMPARE(again.length(), length);
    QCOMPARE(again.getModelData().endNuc, length);
    QCOMPARE(again.sequence().at(length - 1), sparsegenome::LastBases.back());
    QFile::remove(kor);
}

// The built program exports the vertices (with their positions past 2^31) and a picture.
void TestWholeGenome::fromTheCommandLine() {
    const KorviaRun csv = runKorvia({"--export-vertices", "genome.csv", path}, work.path(), 240000);
    QCOMPARE(csv.exitCode, 0);
    QFile list(work.filePath("genome.csv"));
    QVERIFY(list.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = list.readAll().split('\n');
    // The header, a line for each real base (N is not placed), and the last line's end.
    QCOMPARE(lines.size(),
             qsizetype(1 + sparsegenome::FirstBases.size() + sparsegenome::LastBases.size() + 1));
    QCOMPARE(lines[1].split(',').front().toLongLong(), qint64(1));
    QCOMPARE(lines[lines.size() - 2].split(',').front().toLongLong(), length);
    QCOMPARE(lines[lines.size() - 2].split(',').at(1),
             QByteArray(1, sparsegenome::LastBases.back()));

    const KorviaRun png =
        runKorvia({"--fit", "--export-image", "genome.png", path}, work.path(), 240000);
    QVERIFY2(png.exitCode == 0, png.err.constData());
    const QImage image(work.filePath("genome.png"));
    QVERIFY(!image.isNull());
    const QRgb background = image.pixel(0, 0);
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            drawn += image.pixel(x, y) != background;
    QVERIFY(drawn > 50);
}

QTEST_MAIN(TestWholeGenome)
#include "tst_wholegenome.moc"
