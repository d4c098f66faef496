// The comparison view on a real GL context: lanes and overlay, titles on screen and in the
// exported picture, one camera, its own parameters, hover text, rebuilds off the GUI thread
// and the memory refusal for the members together.

#include "document/korviadoc.h"
#include "document/memorybudget.h"
#include "export/comparescene.h"
#include "export/curveexport.h"
#include "view3d/legend.h"
#include "view3d/comparelayout.h"
#include "view3d/compareview.h"
#include "view3d/positionindex.h"
#include "view3d/rebuildscheduler.h"

#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <random>

namespace {

std::unique_ptr<KorviaDoc> fastaDoc(const QTemporaryDir& dir, const QString& name,
                                    const QByteArray& sequence) {
    const QString path = dir.filePath(name + QStringLiteral(".fa"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return nullptr;
    file.write(">" + name.toLatin1() + "\n");
    for (qsizetype i = 0; i < sequence.size(); i += 70)
        file.write(sequence.mid(i, 70) + '\n');
    file.close();
    auto doc = std::make_unique<KorviaDoc>();
    if (!doc->openDocument(path))
        return nullptr;
    return doc;
}

QByteArray randomBases(int n, unsigned seed) {
    std::mt19937 random(seed);
    QByteArray bases(n, 'A');
    for (char& c : bases)
        c = "ACGT"[random() % 4];
    return bases;
}

// The screen rectangle of member i's vertices through the view's next paint.
QRectF memberRect(const CompareView& view, int i) {
    const comparelayout::Shift shift = view.memberShift(i);
    const viewmath::Matrix4 t =
        viewmath::multiply(viewmath::multiply(view.paintProjection(), view.paintCamera()),
                           viewmath::translation(shift.x, shift.y, 0));
    // QRectF's union skips empty rectangles: the corners are kept by hand.
    double left = 1e300, right = -1e300, top = 1e300, bottom = -1e300;
    for (const auto& chunk : view.memberChunks(i)) {
        for (int v = 0; v < chunk->getVertexCount(); ++v) {
            QPointF at;
            if (!PositionIndex::project(t, *chunk, v, QSizeF(view.size()), at))
                continue;
            left = std::min(left, at.x());
            right = std::max(right, at.x());
            top = std::min(top, at.y());
            bottom = std::max(bottom, at.y());
        }
    }
    return left <= right ? QRectF(QPointF(left, top), QPointF(right, bottom)) : QRectF();
}

// Where vertex v of member i's first chunk lands on screen.
QPointF vertexAt(const CompareView& view, int i, int v) {
    const comparelayout::Shift shift = view.memberShift(i);
    const viewmath::Matrix4 t =
        viewmath::multiply(viewmath::multiply(view.paintProjection(), view.paintCamera()),
                           viewmath::translation(shift.x, shift.y, 0));
    QPointF at;
    PositionIndex::project(t, *view.memberChunks(i).front(), v, QSizeF(view.size()), at);
    return at;
}

QImage render(const CurveScene& scene) {
    QImage image(scene.size, QImage::Format_ARGB32);
    QPainter painter(&image);
    paintScene(scene, painter, QRectF(QPointF(0, 0), QSizeF(scene.size)), {});
    return image;
}

} // namespace

class TestCompareView : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<KorviaDoc> first;
    std::unique_ptr<KorviaDoc> second;

    std::unique_ptr<CompareView> makeView(ViewID kind = ViewGapStripped) {
        std::vector<CompareView::Source> sources{{first.get(), QStringLiteral("alpha"), {}},
                                                 {second.get(), QStringLiteral("beta"), {}}};
        auto view = std::make_unique<CompareView>(kind, sources, first->getModelData());
        view->resize(800, 600);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            return nullptr;
        static_cast<KorviaView&>(*view).update();
        return view;
    }

private slots:
    void init() {
        QVERIFY(dir.isValid());
        first = fastaDoc(dir, QStringLiteral("alpha"), randomBases(3000, 1));
        second = fastaDoc(dir, QStringLiteral("beta"), randomBases(2000, 2));
        QVERIFY(first && second);
    }

    void cleanup() {
        RebuildScheduler::setAsyncPositions(2000000);
        MemoryBudget::setAvailableOverride(-1);
    }

    void layout_data() {
        QTest::addColumn<bool>("overlaid");
        QTest::newRow("lanes") << false;
        QTest::newRow("overlaid") << true;
    }

    // In lanes the curves lie apart on screen, one below the other; overlaid they share the
    // origin, unshifted.
    void layout() {
        QFETCH(bool, overlaid);
        auto view = makeView();
        QVERIFY(view);
        view->setOverlaid(overlaid);
        QVERIFY(view->memberShown(0) && view->memberShown(1));
        const QRectF a = memberRect(*view, 0);
        const QRectF b = memberRect(*view, 1);
        QVERIFY(a.height() > 0 && b.height() > 0);
        if (overlaid) {
            QCOMPARE(view->memberShift(0), comparelayout::Shift{});
            QCOMPARE(view->memberShift(1), comparelayout::Shift{});
            QVERIFY(a.intersects(b));
        } else {
            QVERIFY2(a.bottom() < b.top(), "the second lane lies below the first");
            const viewmath::Circle ca = view->memberCircle(0);
            const viewmath::Circle cb = view->memberCircle(1);
            const double apart =
                (ca.centerY + view->memberShift(0).y) - (cb.centerY + view->memberShift(1).y);
            QVERIFY(apart > ca.radius + cb.radius);
        }
        // Both lanes stay in the picture.
        const QRectF window(QPointF(0, 0), QSizeF(view->size()));
        QVERIFY(window.contains(a.center()) && window.contains(b.center()));
        // And they are drawn there: curve pixels in each lane's rectangle.
        const QImage picture = view->grabFramebuffer();
        for (const QRectF& lane : {a, b}) {
            int lit = 0;
            const QRect r = lane.toAlignedRect() & picture.rect();
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    lit += qGray(picture.pixel(x, y)) > 40;
            QVERIFY(lit > 50);
        }
    }

    // Each lane carries its title, on screen and in the exported picture.
    void titles() {
        auto view = makeView();
        QVERIFY(view);
        const OverlayPainter::Content content = view->overlayContent();
        QCOMPARE(content.laneLabels.size(), std::size_t(2));
        QCOMPARE(content.laneLabels[0].text, QStringLiteral("alpha"));
        QCOMPARE(content.laneLabels[1].text, QStringLiteral("beta"));
        // Each title stands at the start of its own lane: the first above the second.
        QVERIFY(content.laneLabels[0].at.y() < content.laneLabels[1].at.y());
        const OverlayPainter painter;
        int titlePieces = 0;
        for (const OverlayPainter::Piece& piece : painter.pieces(content))
            titlePieces += piece.layer == OverlayPainter::Layer::LaneLabels;
        QCOMPARE(titlePieces, 2);

        CurveScene scene = view->scene();
        QCOMPARE(scene.overlays.laneLabels.size(), std::size_t(2));
        scene.overlays.legend = false;
        const QImage titled = render(scene);
        scene.overlays.laneLabels.clear();
        const QImage bare = render(scene);
        // The titles' pixels are where the view puts them.
        const QPoint at = content.laneLabels[1].at.toPoint();
        const QRect near(at, QSize(40, 20));
        int differ = 0;
        for (int y = near.top(); y <= near.bottom(); ++y)
            for (int x = near.left(); x <= near.right(); ++x)
                differ += titled.pixel(x, y) != bare.pixel(x, y);
        QVERIFY(differ > 10);
    }

    // One camera: a drag turns every curve.
    void oneCamera() {
        auto view = makeView();
        QVERIFY(view);
        const QPointF a = vertexAt(*view, 0, 500);
        const QPointF b = vertexAt(*view, 1, 500);
        const QPoint from(400, 300);
        QTest::mousePress(view.get(), Qt::RightButton, {}, from);
        QTest::mouseMove(view.get(), from + QPoint(0, 40));
        QTest::mouseRelease(view.get(), Qt::RightButton, {}, from + QPoint(0, 40));
        QVERIFY(view->camera().xRot != viewmath::Camera{}.xRot);
        QVERIFY((vertexAt(*view, 0, 500) - a).manhattanLength() > 2);
        QVERIFY((vertexAt(*view, 1, 500) - b).manhattanLength() > 2);
    }

    // A right click without a drag opens the menu that overlays the curves; a right drag
    // only turns.
    void contextMenu() {
        auto view = makeView();
        QVERIFY(view);
        const QPoint at(400, 300);
        QTest::mousePress(view.get(), Qt::RightButton, {}, at);
        QTest::mouseMove(view.get(), at + QPoint(30, 0));
        QTest::mouseRelease(view.get(), Qt::RightButton, {}, at + QPoint(30, 0));
        for (QMenu* menu : view->findChildren<QMenu*>())
            QVERIFY(!menu->isVisible());
        QTest::mousePress(view.get(), Qt::RightButton, {}, at);
        QTest::mouseRelease(view.get(), Qt::RightButton, {}, at);
        QMenu* shown = nullptr;
        QTRY_VERIFY(([&] {
            for (QMenu* menu : view->findChildren<QMenu*>())
                if (menu->isVisible())
                    shown = menu;
            return shown != nullptr;
        }()));
        QAction* over = nullptr;
        for (QAction* action : shown->actions())
            if (action->text().contains(QStringLiteral("Overlaid")))
                over = action;
        QVERIFY(over && !over->isChecked());
        QSignalSpy changed(view.get(), &CompareView::overlaidChanged);
        over->trigger();
        QVERIFY(view->isOverlaid());
        QCOMPARE(changed.size(), 1);
        shown->close();
    }

    // The comparison's parameters are its own; each member follows its document's range.
    void ownParameters() {
        auto view = makeView();
        QVERIFY(view);
        const KorviaData before1 = first->getModelData();
        const KorviaData before2 = second->getModelData();
        KorviaData mine = view->parameters();
        mine.kVal = 7;
        mine.gammaVal = 300;
        view->setParameters(mine);
        QVERIFY(first->getModelData() == before1);
        QVERIFY(second->getModelData() == before2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(view->memberShown(i)->kVal, 7);
            QCOMPARE(view->memberShown(i)->gammaVal, 300.0f);
        }
        QCOMPARE(view->memberShown(0)->endNuc, 3000);
        QCOMPARE(view->memberShown(1)->endNuc, 2000);
        // A member document's new range reaches its member, the comparison's K stays.
        QVERIFY(second->setRange(100, 900));
        static_cast<KorviaView&>(*view).update();
        QCOMPARE(view->memberShown(1)->startNuc, 100);
        QCOMPARE(view->memberShown(1)->endNuc, 900);
        QCOMPARE(view->memberShown(1)->kVal, 7);
        QCOMPARE(view->memberShown(0)->endNuc, 3000);
    }

    // The pointer over the second curve names it with the position and the base.
    void hoverNamesMember() {
        auto view = makeView();
        QVERIFY(view);
        QSignalSpy texts(view.get(), &CompareView::hoveredText);
        const QPointF at = vertexAt(*view, 1, 700);
        const CompareView::Hit hit = view->hitAt(at);
        QCOMPARE(hit.member, 1);
        QVERIFY(hit.position >= 1 && hit.position <= 2000);
        // Sent to the view itself: on a shared display another window may lie over it and
        // take a pointer moved there.
        QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &move);
        QVERIFY(!texts.isEmpty());
        const QString text = texts.last().at(0).toString();
        QVERIFY2(text.startsWith(QStringLiteral("beta: ")), qPrintable(text));
        const QByteArray bases = randomBases(2000, 2);
        const QString expected = QStringLiteral("beta: %1 %2")
                                     .arg(QLocale(QLocale::English).toString(hit.position))
                                     .arg(QChar(bases.at(hit.position - 1)));
        QCOMPARE(view->hitText(hit), expected);
    }

    // Long curves fitted by Fit Whole Curve fill the view with the axes scaled apart, in
    // lanes or overlaid: together they take most of the height (a thin line with equal axes),
    // each lane its own stretch of it; the titles stand in the view, the hover finds a member,
    // the legend notes the scale and the picture made without the view looks the same.
    void fillsTheView_data() {
        QTest::addColumn<bool>("overlaid");
        QTest::newRow("lanes") << false;
        QTest::newRow("overlaid") << true;
    }
    void fillsTheView() {
        QFETCH(bool, overlaid);
        first = fastaDoc(dir, QStringLiteral("alpha"), randomBases(300000, 3));
        second = fastaDoc(dir, QStringLiteral("beta"), randomBases(200000, 4));
        QVERIFY(first && second);
        auto view = makeView();
        QVERIFY(view);
        view->setOverlaid(overlaid);
        QVERIFY(view->memberShown(0) && view->memberShown(1));
        view->fitWholeCurve();
        QCOMPARE(view->aspect(), CameraController::Aspect::Equal);
        const QRectF equal = memberRect(*view, 0) | memberRect(*view, 1);
        QVERIFY2(equal.height() < 0.1 * view->height(),
                 qPrintable(QString::number(equal.height())));
        QSignalSpy told(view.get(), &CompareView::aspectChanged);
        QCOMPARE(view->fitChoosingAspect(), CameraController::Aspect::Fill);
        QCOMPARE(told.size(), 1);
        QVERIFY(view->zScale() < 1);
        const QRectF a = memberRect(*view, 0);
        const QRectF b = memberRect(*view, 1);
        const QRectF window(QPointF(-0.5, -0.5), QSizeF(view->size()) + QSizeF(1, 1));
        QVERIFY(window.contains(a) && window.contains(b));
        QVERIFY2((a | b).height() > 0.5 * view->height(),
                 qPrintable(QString::number((a | b).height())));
        QVERIFY2(a.width() > 0.8 * view->width(), qPrintable(QString::number(a.width())));
        if (!overlaid)
            QVERIFY2(a.bottom() < b.top(), "the second lane lies below the first");

        const OverlayPainter::Content content = view->overlayContent();
        QCOMPARE(content.laneLabels.size(), std::size_t(2));
        for (const auto& label : content.laneLabels)
            QVERIFY(window.contains(label.at));
        QCOMPARE(content.legendNote, legend::aspectNote(view->zScale()));
        QVERIFY(!content.legendNote.isEmpty());
        const CompareView::Hit hit = view->hitAt(vertexAt(*view, 1, 700));
        QCOMPARE(hit.member, 1);

        // Without the view, at its size: the same matrices and scale.
        const CurveScene shown = view->scene();
        QCOMPARE(shown.overlays.zScale, view->zScale());
        SceneRequest request;
        request.fit = true;
        request.size = view->size();
        QString error;
        const std::unique_ptr<CurveScene> headless =
            buildCompareScene({{first.get(), QStringLiteral("alpha"), {}},
                               {second.get(), QStringLiteral("beta"), {}}},
                              view->parameters(), request, overlaid, &error);
        QVERIFY2(headless, qPrintable(error));
        QCOMPARE(headless->overlays.zScale, view->zScale());
        for (int i = 0; i < 16; ++i) {
            QVERIFY(std::abs(headless->modelview[i] - shown.modelview[i]) <=
                    1e-9 * (1 + std::abs(shown.modelview[i])));
            QVERIFY(std::abs(headless->projection[i] - shown.projection[i]) <=
                    1e-6 * (1 + std::abs(shown.projection[i])));
        }
    }

    // Records of one document as members: titled by record, placed by record, hovered in
    // the record's own coordinates.
    void recordMembers() {
        std::vector<CompareView::Source> sources{
            {first.get(), QStringLiteral("chr1"), SequenceSpan{1, 1500}},
            {first.get(), QStringLiteral("chr2"), SequenceSpan{1501, 3000}}};
        CompareView view(ViewGapStripped, sources, first->getModelData());
        view.resize(800, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        static_cast<KorviaView&>(view).update();
        QCOMPARE(view.documents().size(), 1);
        QCOMPARE(view.memberShown(1)->startNuc, 1501);
        const CompareView::Hit hit{1, 1503};
        QVERIFY(view.hitText(hit).startsWith(QStringLiteral("chr2: 3 ")));
    }

    // Members large enough to rebuild off the GUI thread arrive and are laid out.
    void backgroundMembers() {
        RebuildScheduler::setAsyncPositions(500);
        std::vector<CompareView::Source> sources{{first.get(), QStringLiteral("alpha"), {}},
                                                 {second.get(), QStringLiteral("beta"), {}}};
        CompareView view(ViewGapStripped, sources, first->getModelData());
        view.resize(800, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy settled(&view, &CompareView::rebuildSettled);
        static_cast<KorviaView&>(view).update();
        QVERIFY(view.isRebuilding());
        QVERIFY(settled.wait(60000));
        QCOMPARE(settled.size(), 1);
        QCOMPARE(settled.first().at(0).toBool(), true);
        QVERIFY(view.memberShown(0) && view.memberShown(1));
        QVERIFY(memberRect(view, 0).bottom() < memberRect(view, 1).top());

        // A new walk held on the pool, then cancelled: the pictures on show stay.
        std::atomic<bool> release{false};
        RebuildScheduler::setWalkHold([&release] {
            while (!release.load())
                std::this_thread::yield();
        });
        QSignalSpy started(&view, &CompareView::rebuildStarted);
        QSignalSpy finished(&view, &CompareView::rebuildFinished);
        KorviaData mine = view.parameters();
        mine.kVal = 11;
        view.setParameters(mine);
        QCOMPARE(started.size(), 1);
        QVERIFY(view.isRebuilding());
        view.cancelRebuild();
        release = true;
        RebuildScheduler::setWalkHold({});
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(0).toBool(), false);
        QVERIFY(!view.isRebuilding());
        QCOMPARE(view.memberShown(0)->kVal, first->getKVal());
        QVERIFY(!view.memberChunks(1).empty());
    }

    // Members that would not fit together are refused, the pictures on show kept.
    void refusedTogether() {
        auto view = makeView();
        QVERIFY(view);
        const qint64 one =
            CompareView::estimateBytes({{first.get(), QString(), {}}}, view->parameters());
        const qint64 both = CompareView::estimateBytes(
            {{first.get(), QString(), {}}, {second.get(), QString(), {}}}, view->parameters());
        QVERIFY(both > one);
        QSignalSpy settled(view.get(), &CompareView::rebuildSettled);
        MemoryBudget::setAvailableOverride(1 << 20);
        KorviaData mine = view->parameters();
        mine.kVal = 9;
        view->setParameters(mine);
        QCOMPARE(settled.size(), 1);
        QCOMPARE(settled.first().at(0).toBool(), false);
        QVERIFY(view->buildRefusal().contains(QStringLiteral("comparison")));
        QCOMPARE(view->memberShown(0)->kVal, first->getKVal());
        QVERIFY(!view->memberChunks(0).empty());
    }
};

QTEST_MAIN(TestCompareView)
#include "tst_compareview.moc"
