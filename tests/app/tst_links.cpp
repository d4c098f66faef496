// View > Link Cameras on real 3D views driven by the mouse and wheel: linked views take each
// other's turns, moves and zooms, unlinked and closed ones do not, nothing echoes back, and the
// check mark follows the active window.

#include "tests/support/appfixture.h"
#include "tests/support/plotviewprobe.h"

#include "app/cameralinks.h"

#include <QSignalBlocker>
#include <QSignalSpy>
#include <QWheelEvent>

namespace {

bool sameCamera(const PlotView* a, const PlotView* b) {
    const viewmath::Camera x = a->camera();
    const viewmath::Camera y = b->camera();
    return x.xTrans == y.xTrans && x.yTrans == y.yTrans && x.zTrans == y.zTrans &&
           x.xRot == y.xRot && x.yRot == y.yRot && x.zRot == y.zRot &&
           PlotViewProbe(*a).unitsPerPixel() == PlotViewProbe(*b).unitsPerPixel();
}

bool sameCamera(const viewmath::Camera& x, const viewmath::Camera& y) {
    return x.xTrans == y.xTrans && x.yTrans == y.yTrans && x.zTrans == y.zTrans &&
           x.xRot == y.xRot && x.yRot == y.yRot && x.zRot == y.zRot;
}

} // namespace

class TestLinks : public QObject, protected AppFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void gestureMovesLinkedViews_data();
    void gestureMovesLinkedViews();
    void checkMarkFollowsTheActiveView();
    void unlinkedAndClosedViewsLeave();
    void aspectGoesWithTheLinks();

private:
    QAction* linkAction() const { return menuEntry(probe->viewMenu(), "&Link Cameras"); }
    CameraLinks* links() const { return app->findChild<CameraLinks*>(); }
    // Three 3D views: two documents' Gap Stripped views and the first one's Origin view.
    void openThree() {
        KorviaDoc* first = open("first.fa", fasta(bases(3000, 1)));
        KorviaDoc* second = open("second.fa", fasta(bases(2000, 2)));
        a = dynamic_cast<PlotView*>(first->views().front());
        b = dynamic_cast<PlotView*>(second->views().front());
        probe->navigator()->setCurrentIndex(probe->navigatorModel()->indexOf(first, ViewOrigin));
        c = dynamic_cast<PlotView*>(first->view(ViewOrigin));
        QVERIFY(a != nullptr && b != nullptr && c != nullptr);
        for (PlotView* plot : {a, b, c})
            QVERIFY(QTest::qWaitForWindowExposed(plot));
    }
    // Checks or unchecks View > Link Cameras for view, as the user does with it active.
    void link(PlotView* view, bool on) {
        activate(view);
        QCOMPARE(linkAction()->isChecked(), !on);
        linkAction()->trigger();
        QCOMPARE(linkAction()->isChecked(), on);
    }
    // A turn with the right button held: press, two moves, release.
    static void turn(PlotView* view, QPoint by) {
        const QPoint from = view->rect().center();
        QTest::mousePress(view, Qt::RightButton, Qt::NoModifier, from);
        QTest::mouseMove(view, from + by / 2);
        QTest::mouseMove(view, from + by);
        QTest::mouseRelease(view, Qt::RightButton, Qt::NoModifier, from + by);
    }
    static void zoom(PlotView* view, int notches) {
        const QPointF at = QPointF(view->rect().center());
        QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
    }
    // The move of a left-button drag.
    static void move(PlotView* view, QPoint by) {
        const QPoint from = view->rect().center();
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(view, from + by);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, from + by);
    }

    PlotView* a = nullptr;
    PlotView* b = nullptr;
    PlotView* c = nullptr;
};

void TestLinks::init() {
    QVERIFY(startApp());
}

void TestLinks::cleanup() {
    QVERIFY(watcher->boxes.empty());
    stopApp();
}

void TestLinks::gestureMovesLinkedViews_data() {
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<bool>("fromSecond"); // the gesture in the view linked second
    // Every rebuild off the GUI thread, the follower's running through the gesture.
    QTest::addColumn<bool>("background");
    QTest::newRow("turn") << "turn" << false << false;
    QTest::newRow("turn in the other") << "turn" << true << false;
    QTest::newRow("move") << "move" << false << false;
    QTest::newRow("zoom") << "zoom" << true << false;
    // Perspective zooms by moving the eye, not by the scale.
    QTest::newRow("zoom in perspective") << "perspective zoom" << false << false;
    QTest::newRow("key") << "key" << false << false;
    QTest::newRow("turn, rebuilt in the background") << "turn" << false << true;
    QTest::newRow("zoom, rebuilt in the background") << "zoom" << true << true;
}

void TestLinks::gestureMovesLinkedViews() {
    QFETCH(QString, gesture);
    QFETCH(bool, fromSecond);
    QFETCH(bool, background);
    const qint64 threshold = PlotViewProbe::asyncPositions();
    const auto restore = qScopeGuard([threshold] { PlotViewProbe::setAsyncPositions(threshold); });
    if (background)
        PlotViewProbe::setAsyncPositions(1);
    const auto orthogonal = qScopeGuard([this] { probe->viewOrthogonal()->trigger(); });
    if (gesture == "perspective zoom")
        probe->viewPerspective()->trigger();
    openThree();
    for (PlotView* plot : {a, b, c})
        QTRY_VERIFY_WITH_TIMEOUT(PlotViewProbe(*plot).rebuildIdle(), 20000);
    link(a, true);
    link(b, true);
    // The view linked later takes the camera of those linked before.
    QVERIFY(sameCamera(a, b));
    PlotView* source = fromSecond ? b : a;
    PlotView* follower = fromSecond ? a : b;
    const viewmath::Camera before = source->camera();
    const double zoomBefore = PlotViewProbe(*source).unitsPerPixel();
    const viewmath::Camera unlinked = c->camera();
    QSignalSpy moved(source, &PlotView::cameraMoved);
    QSignalSpy echoed(follower, &PlotView::cameraMoved);

    activate(source);
    source->setFocus();
    if (background) {
        follower->updateView();
        QVERIFY(follower->isRebuilding());
    }
    if (gesture == "turn") {
        turn(source, QPoint(40, 15));
    } else if (gesture == "move") {
        move(source, QPoint(30, -20));
    } else if (gesture.endsWith("zoom")) {
        zoom(source, 2);
    } else {
        QTest::keyClick(source, Qt::Key_Left);
    }

    if (background)
        QTRY_VERIFY_WITH_TIMEOUT(PlotViewProbe(*follower).rebuildIdle(), 20000);
    QVERIFY(!moved.isEmpty());
    QVERIFY2(!sameCamera(source->camera(), before) ||
                 PlotViewProbe(*source).unitsPerPixel() != zoomBefore,
             "the gesture did not move the camera");
    QVERIFY(sameCamera(source, follower));
    // Taken, not made by input: the follower tells nobody, so nothing comes back.
    QCOMPARE(echoed.size(), 0);
    QVERIFY(sameCamera(c->camera(), unlinked));
}

void TestLinks::checkMarkFollowsTheActiveView() {
    openThree();
    link(a, true);
    activate(b);
    QVERIFY(!linkAction()->isChecked());
    activate(a);
    QVERIFY(linkAction()->isChecked());
    // Following the active window changed no link.
    QCOMPARE(links()->linked(), QList<PlotView*>({a}));
    activate(c);
    QVERIFY(!linkAction()->isChecked());
    link(c, true);
    QCOMPARE(links()->linked(), QList<PlotView*>({a, c}));
    // The text window has no camera: the mark does not stay on.
    KorviaDoc* doc = probe->docs().front();
    probe->navigator()->setCurrentIndex(probe->navigatorModel()->indexOf(doc));
    QVERIFY(dynamic_cast<PlotView*>(viewOf(probe->workspace()->activeSubWindow())) == nullptr);
    QVERIFY(!linkAction()->isChecked());
    linkAction()->trigger();
    QVERIFY(!linkAction()->isChecked());
    QCOMPARE(links()->linked(), QList<PlotView*>({a, c}));
}

void TestLinks::unlinkedAndClosedViewsLeave() {
    openThree();
    link(a, true);
    link(b, true);
    link(c, true);
    link(b, false);
    const viewmath::Camera left = b->camera();
    activate(a);
    turn(a, QPoint(25, 5));
    QVERIFY(sameCamera(a, c));
    QVERIFY(sameCamera(b->camera(), left));

    // A linked window that closes leaves the links; the others still move together.
    const QPointer<PlotView> closing(a);
    windowOf(a)->close();
    flushDeletes();
    QVERIFY(closing.isNull());
    QCOMPARE(links()->linked(), QList<PlotView*>({c}));
    link(b, true);
    activate(b);
    turn(b, QPoint(-30, 10));
    QVERIFY(sameCamera(b, c));
}

// The aspect and its scale go with the links: a choice in one linked view is every linked
// view's, a view linked later takes the others', a gesture brings them along; an unlinked view
// keeps its own.
void TestLinks::aspectGoesWithTheLinks() {
    openThree();
    for (PlotView* plot : {a, b, c})
        QTRY_VERIFY_WITH_TIMEOUT(PlotViewProbe(*plot).rebuildIdle(), 20000);
    QAction* fillAxes = menuEntry(probe->viewMenu(), "A&xes Scaled to Fill");
    QAction* equalAxes = menuEntry(probe->viewMenu(), "E&qual Axes");
    const auto sameAspect = [](const PlotView* x, const PlotView* y) {
        return x->aspect() == y->aspect() && x->zScale() == y->zScale();
    };
    using Aspect = CameraController::Aspect;
    link(a, true);
    link(b, true);
    activate(a);
    fillAxes->trigger();
    QCOMPARE(a->aspect(), Aspect::Fill);
    QVERIFY(a->zScale() != 1.0);
    QVERIFY(sameAspect(a, b));
    QCOMPARE(c->aspect(), Aspect::Equal);
    // b's own fill scale would differ (its curve is shorter): it took a's.
    const viewmath::Extent own = *PlotViewProbe(*b).renderer().extent();
    QVERIFY(CameraController::fillScaleFor(own.maxZ - own.minZ, b->getCircleRadius(), b->width(),
                                           b->height()) != b->zScale());

    link(c, true);
    QVERIFY(sameAspect(a, c));
    QVERIFY(sameCamera(a, c));

    activate(b);
    equalAxes->trigger();
    for (PlotView* plot : {a, b, c})
        QCOMPARE(plot->aspect(), Aspect::Equal);

    // Unlinked, c keeps what it has; linked again it takes the others'.
    link(c, false);
    activate(c);
    fillAxes->trigger();
    QCOMPARE(a->aspect(), Aspect::Equal);
    QCOMPARE(b->aspect(), Aspect::Equal);
    link(c, true);
    QCOMPARE(c->aspect(), Aspect::Equal);

    // A turn in a view whose aspect was set without the links' knowing brings it along.
    {
        const QSignalBlocker quiet(a);
        a->takeAspect(Aspect::Fill, 0.25);
    }
    QCOMPARE(b->aspect(), Aspect::Equal);
    activate(a);
    a->setFocus();
    turn(a, QPoint(20, 10));
    QVERIFY(sameAspect(a, b) && sameAspect(a, c));
    QCOMPARE(b->zScale(), 0.25);
    QVERIFY(sameCamera(a, b));
}

QTEST_MAIN(TestLinks)
#include "tst_links.moc"
