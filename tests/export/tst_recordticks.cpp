// The ticks of a sequence of several records count in each record from its own first base,
// and the first tick of a record in the picture names it: on screen, and in the picture the
// exports place and paint without the view.

#include "exportfixture.h"

#include "document/recordtable.h"
#include "export/curveexport.h"
#include "view3d/overlaypainter.h"
#include "view3d/sceneoverlays.h"
#include "view3d/tickplacement.h"

#include <QApplication>
#include <QFile>
#include <QWheelEvent>
#include <QTest>

using namespace fixture;
using namespace exportfixture;

namespace {

constexpr int W = 800;
constexpr int H = 400;

// A FASTA file of records of these lengths, named R1, R2, ... (or as names gives them).
QString writeRecords(const QTemporaryDir& dir, const QList<int>& lengths,
                     const QStringList& names = {}) {
    const QString path = dir.filePath(QStringLiteral("records.fasta"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    for (int r = 0; r < lengths.size(); ++r) {
        const QString name = r < names.size() ? names[r] : QStringLiteral("R%1").arg(r + 1);
        file.write(">" + name.toUtf8() + " record\n");
        const QByteArray seq = bases(lengths[r], unsigned(r + 3));
        for (qsizetype i = 0; i < seq.size(); i += 70)
            file.write(seq.mid(i, 70) + '\n');
    }
    return path;
}

// The labels the ticks of positions should carry, worked out from the records alone.
QStringList expectedLabels(const RecordTable& records, const std::vector<qint64>& positions,
                           qint64 step) {
    QStringList out;
    qsizetype last = -1;
    for (const qint64 position : positions) {
        if (records.size() < 2) {
            out << TickPlacement::label(position, step);
            continue;
        }
        const qsizetype r = records.indexAt(position);
        const qint64 local = position - records.span(r).start + 1;
        const QString text = TickPlacement::label(local, step);
        out << (r != last ? records.name(r) + ":" + text : text);
        last = r;
    }
    return out;
}

} // namespace

class TestRecordTicks : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        PlotView::setProjection(1);
        PlotView::setBackgroundColor(0);
        PlotView::setTicksShown(true);
    }
    void ticksInRecordCoordinates_data();
    void ticksInRecordCoordinates();
    void zoomedInTheFirstTickShownNamesItsRecord();
};

void TestRecordTicks::ticksInRecordCoordinates_data() {
    QTest::addColumn<QList<int>>("lengths");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("one record") << QList<int>{20000} << QStringList();
    QTest::newRow("three records") << QList<int>{7300, 9100, 3650} << QStringList();
    // Shorter than a step: no round position of its own, and no tick.
    QTest::newRow("a record shorter than a step") << QList<int>{8000, 40, 12000} << QStringList();
    QTest::newRow("names of their own")
        << QList<int>{5000, 15000} << QStringList{"chrA", "plasmid_2"};
}

void TestRecordTicks::ticksInRecordCoordinates() {
    QFETCH(QList<int>, lengths);
    QFETCH(QStringList, names);
    QTemporaryDir dir;
    auto doc = std::make_unique<KorviaDoc>();
    QVERIFY(doc->openDocument(writeRecords(dir, lengths, names)));
    const RecordTable& records = doc->recordSpans();
    QCOMPARE(records.size(), qsizetype(lengths.size()));

    auto view = viewOf(ViewGapStripped, doc.get());
    update(*view);
    QVERIFY(showAndWait(*view, W, H));
    view->fitWholeCurve();
    (void)view->grabFramebuffer();
    const PlotViewProbe p = probe(*view);
    const qint64 step = p.tickStep();
    QVERIFY(step > 0);
    const std::vector<PlotViewProbe::Tick> ticks = p.ticks();
    QVERIFY(ticks.size() >= 3);

    // Every round position of every record, and only those, in order.
    std::vector<qint64> expected;
    for (qsizetype r = 0; r < records.size(); ++r) {
        const SequenceSpan span = records.span(r);
        for (qint64 local = step; local <= span.end - span.start + 1; local += step)
            expected.push_back(span.start - 1 + local);
    }
    std::vector<qint64> positions;
    QStringList labels;
    for (const auto& tick : ticks) {
        positions.push_back(tick.position);
        labels << tick.label;
    }
    QCOMPARE(positions, expected);
    QCOMPARE(labels, expectedLabels(records, positions, step));
    if (records.size() > 1)
        QVERIFY(labels.front().startsWith(records.name(0) + ":"));
    else
        QVERIFY(!labels.join(' ').contains(':'));

    // Without the view: the scene walked headless and looked at as the fitted view looks
    // places the same ticks with the same labels, and the painter the exports use paints them.
    SceneRequest request = requestFor(ViewGapStripped);
    request.projection = 1;
    request.fit = true;
    request.size = QSize(W, H);
    request.ticks = true;
    QString error;
    const std::unique_ptr<CurveScene> headless = buildScene(*doc, request, &error);
    QVERIFY2(headless, qPrintable(error));
    const OverlayPainter::Content content =
        SceneOverlays(*headless).content(QSizeF(W, H), Qt::black, false);
    QCOMPARE(content.tickStep, step);
    QStringList headlessLabels;
    for (const auto& tick : content.ticks)
        headlessLabels << tick.label;
    QCOMPARE(headlessLabels, labels);
    QStringList painted;
    for (const OverlayPainter::Piece& piece : OverlayPainter().pieces(content))
        if (piece.layer == OverlayPainter::Layer::Ticks)
            painted << piece.text;
    QCOMPARE(painted, labels);

    // The view's own scene, as File > Export Image takes it, carries them too.
    const CurveScene shown = view->scene();
    QStringList exported;
    const TickPlacement fromScene = SceneOverlays(shown).ticks(QSizeF(W, H));
    for (const auto& tick : fromScene.ticks())
        exported << tick.label;
    QCOMPARE(exported, labels);
}

// Close up inside the second record: its first tick in the picture, far from its first round
// position, names it; the headless scene looked at through the same camera agrees.
void TestRecordTicks::zoomedInTheFirstTickShownNamesItsRecord() {
    QTemporaryDir dir;
    auto doc = std::make_unique<KorviaDoc>();
    QVERIFY(doc->openDocument(writeRecords(dir, {4000, 200000, 3000})));
    const RecordTable& records = doc->recordSpans();
    auto view = viewOf(ViewGapStripped, doc.get());
    update(*view);
    QVERIFY(showAndWait(*view, W, H));
    view->fitWholeCurve();
    const QPointF middle(W / 2.0, H / 2.0);
    for (int n = 0; n < 20; ++n) {
        QWheelEvent wheel(middle, view->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.get(), &wheel);
    }
    (void)view->grabFramebuffer();
    const PlotViewProbe p = probe(*view);
    const qint64 step = p.tickStep();
    const std::vector<PlotViewProbe::Tick> ticks = p.ticks();
    QVERIFY(ticks.size() >= 3);
    std::vector<qint64> positions;
    QStringList labels;
    for (const auto& tick : ticks) {
        positions.push_back(tick.position);
        labels << tick.label;
        const qsizetype r = records.indexAt(tick.position);
        QCOMPARE(r, qsizetype(1));
        QCOMPARE((tick.position - records.span(r).start + 1) % step, qint64(0));
    }
    // Not the record's first round position, but the first in the picture.
    QVERIFY2(positions.front() - records.span(1).start + 1 > step,
             qPrintable(QString::number(positions.front())));
    QCOMPARE(labels, expectedLabels(records, positions, step));
    QVERIFY(labels.front().startsWith("R2:"));
    QVERIFY(!labels.back().contains(':'));

    const CurveScene shown = view->scene();
    const TickPlacement fromScene = SceneOverlays(shown).ticks(QSizeF(W, H));
    QStringList exported;
    for (const auto& tick : fromScene.ticks())
        exported << tick.label;
    QCOMPARE(exported, labels);
}

QTEST_MAIN(TestRecordTicks)
#include "tst_recordticks.moc"
