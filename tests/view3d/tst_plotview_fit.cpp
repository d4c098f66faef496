// Fit Whole Curve and Ctrl+wheel zoom on real pixels: the whole range in view with its margin
// in both projections, the scale kept across a resize until F1, and the model point under the
// pointer kept under it while the scale changes, with the focus or without.

#include "viewfixture.h"

#include "tests/support/testfiles.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

using namespace fixture;

namespace {

constexpr int W = 400;
constexpr int H = 300;

void sendWheel(QWidget* w, QPointF pos, int delta, Qt::KeyboardModifiers modifiers) {
    QWheelEvent event(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

double length(QPointF p) {
    return std::hypot(p.x(), p.y());
}

// A view of random bases in a window with a line edit that can take the focus from it.
struct Scene {
    std::unique_ptr<KorviaDoc> doc;
    std::unique_ptr<QWidget> frame;
    RawView* view = nullptr;
    QLineEdit* other = nullptr;
    double firstZ = 0;
    double lastZ = 0;
};

Scene shownScene(const QTemporaryDir& dir, int count) {
    Scene s;
    s.doc = fastaDoc(dir, bases(count, 5));
    if (!s.doc)
        return s;
    s.frame = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(s.frame.get());
    layout->setContentsMargins(0, 0, 0, 0);
    s.other = new QLineEdit(s.frame.get());
    s.view = new RawView(std::make_unique<NoGapParser>(), ViewGapStripped, s.doc.get());
    layout->addWidget(s.other);
    layout->addWidget(s.view, 1);
    update(*s.view);
    s.view->setMinimumSize(W, H);
    s.view->setMaximumSize(W, H);
    s.frame->show();
    if (!QTest::qWaitForWindowExposed(s.frame.get()) || s.view->size() != QSize(W, H))
        s.view = nullptr;
    const PlotViewProbe hooks = probe(*s.view);
    s.firstZ = hooks.chunk(0).getMinZ();
    s.lastZ = hooks.chunk(hooks.chunkCount() - 1).getMaxZ();
    return s;
}

} // namespace

class TestPlotViewFit : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void init() { plainDisplay(); }
    void cleanupTestCase() { PlotView::setProjection(1); }

    // Side-on, the range end to end, with the margin: the T bases (magenta, the colour of no
    // axis) reach into the outer tenth on both sides of a long curve, and none lies in the
    // outer hundredth on any side.
    void fitShowsWholeRange_data() {
        QTest::addColumn<int>("projection");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("fillsWidth"); // the range is long for its circle
        QTest::newRow("orthographic, long") << 1 << 300000 << true;
        QTest::newRow("perspective, long") << 0 << 300000 << true;
        QTest::newRow("orthographic, short") << 1 << 2000 << false;
        QTest::newRow("perspective, short") << 0 << 2000 << false;
    }
    void fitShowsWholeRange() {
        QFETCH(int, projection);
        QFETCH(int, count);
        QFETCH(bool, fillsWidth);
        PlotView::setProjection(projection);
        Scene s = shownScene(dir, count);
        QVERIFY(s.view);
        s.view->setCamera({500, -200, -100, 30, 10, 45});
        s.view->fitWholeCurve();
        const PlotView::Camera cam = s.view->camera();
        QCOMPARE(cam.xRot, 0.0f);
        QCOMPARE(cam.yRot, 90.0f);
        QCOMPARE(cam.zRot, 0.0f);

        const QImage image = s.view->grabFramebuffer();
        const QRect curve = colourBounds(image, magenta);
        QVERIFY(!curve.isEmpty());
        const QRect inner(QPoint(W / 100, H / 100), QPoint(W - 1 - W / 100, H - 1 - H / 100));
        QVERIFY2(inner.contains(curve), qPrintable(QStringLiteral("curve %1,%2 to %3,%4")
                                                       .arg(curve.left())
                                                       .arg(curve.top())
                                                       .arg(curve.right())
                                                       .arg(curve.bottom())));
        if (fillsWidth) {
            QVERIFY(curve.left() < W / 10);
            QVERIFY(curve.right() > W - W / 10);
        } else {
            // The circle fills the height; the range sits in the middle.
            QVERIFY(std::abs(curve.center().x() - W / 2) < W / 20);
        }
        // The range's ends where the margin puts them.
        const QPointF start =
            probe(*s.view).project(s.view->getCenterX(), s.view->getCenterY(), s.firstZ);
        const QPointF end =
            probe(*s.view).project(s.view->getCenterX(), s.view->getCenterY(), s.lastZ);
        QVERIFY(start.x() > W * 0.03 && end.x() < W * 0.97);
        if (fillsWidth)
            QVERIFY(start.x() < W * 0.06 && end.x() > W * 0.94);
    }

    // A long curve fitted by Fit Whole Curve is drawn with the axes scaled apart: its pixels
    // span more than a tenth of the height (in equal axes it is a thin line), the range
    // still fills the width, and the hover finds a base under a drawn pixel.
    void fitChoosesFillForALongCurve_data() {
        QTest::addColumn<int>("projection");
        // How much of the width the range takes at least: in perspective the circle's near
        // side fills the height, so the axis, further away, takes less.
        QTest::addColumn<double>("widthShare");
        QTest::newRow("orthographic") << 1 << 0.8;
        QTest::newRow("perspective") << 0 << 0.7;
    }
    void fitChoosesFillForALongCurve() {
        QFETCH(int, projection);
        QFETCH(double, widthShare);
        PlotView::setProjection(projection);
        Scene s = shownScene(dir, 300000);
        QVERIFY(s.view);
        s.view->fitWholeCurve();
        const QRect equal = colourBounds(s.view->grabFramebuffer(), magenta);
        QVERIFY(!equal.isEmpty());
        QCOMPARE(s.view->fitChoosingAspect(), CameraController::Aspect::Fill);
        const QImage image = s.view->grabFramebuffer();
        const QRect curve = colourBounds(image, magenta);
        QVERIFY(!curve.isEmpty());
        QVERIFY2(equal.height() < H / 10, qPrintable(QString::number(equal.height())));
        QVERIFY2(curve.height() > H / 10, qPrintable(QString::number(curve.height())));
        QVERIFY2(curve.width() > widthShare * W, qPrintable(QString::number(curve.width())));
        // A drawn pixel near the middle of the width: the hover finds a base there.
        bool hovered = false;
        for (int y = curve.top(); y <= curve.bottom() && !hovered; ++y)
            if (image.pixelColor(W / 2, y) == magenta)
                hovered = s.view->positionAt(QPointF(W / 2 + 0.5, y + 0.5)) > 0;
        QVERIFY(hovered);
        PlotView::setProjection(1);
    }

    // A turn to a span keeps the aspect and its scale; Back puts back the camera with the
    // aspect and scale it had, whatever was chosen since.
    void backKeepsTheAspect_data() {
        QTest::addColumn<bool>("fillBefore");
        QTest::newRow("fill, then equal") << true;
        QTest::newRow("equal, then fill") << false;
    }
    void backKeepsTheAspect() {
        QFETCH(bool, fillBefore);
        using Aspect = CameraController::Aspect;
        Scene s = shownScene(dir, 300000);
        QVERIFY(s.view);
        s.view->setAspect(fillBefore ? Aspect::Fill : Aspect::Equal);
        s.view->fitWholeCurve();
        const double scale = s.view->zScale();
        QCOMPARE(scale != 1.0, fillBefore);
        const viewmath::Camera fitted = s.view->camera();
        const QPointF startBefore =
            probe(*s.view).project(s.view->getCenterX(), s.view->getCenterY(), s.firstZ);
        s.view->turnToSpan({100000, 101000});
        QCOMPARE(s.view->aspect(), fillBefore ? Aspect::Fill : Aspect::Equal);
        QCOMPARE(s.view->zScale(), scale);
        QVERIFY(s.view->camera().xTrans != fitted.xTrans);
        QSignalSpy told(s.view, &PlotView::aspectChanged);
        s.view->setAspect(fillBefore ? Aspect::Equal : Aspect::Fill);
        QCOMPARE(told.size(), 1);
        QVERIFY(s.view->goBack());
        QCOMPARE(told.size(), 2);
        QCOMPARE(s.view->aspect(), fillBefore ? Aspect::Fill : Aspect::Equal);
        QCOMPARE(s.view->zScale(), scale);
        QCOMPARE(s.view->camera().xTrans, fitted.xTrans);
        const QPointF startAfter =
            probe(*s.view).project(s.view->getCenterX(), s.view->getCenterY(), s.firstZ);
        QVERIFY(std::hypot(startAfter.x() - startBefore.x(), startAfter.y() - startBefore.y()) <
                0.01);
    }

    // The fitted scale outlives a resize; F1 goes back to the circle's box.
    void scaleKeptUntilF1() {
        Scene s = shownScene(dir, 300000);
        QVERIFY(s.view);
        QCOMPARE(probe(*s.view).unitsPerPixel(), 0.0);
        s.view->fitWholeCurve();
        const double scale = probe(*s.view).unitsPerPixel();
        QVERIFY(scale > 0);
        const int left = colourBounds(s.view->grabFramebuffer(), magenta).left();
        s.view->setMaximumSize(W + 100, H);
        s.view->setMinimumSize(W + 100, H);
        QTRY_COMPARE(s.view->width(), W + 100);
        QCOMPARE(probe(*s.view).unitsPerPixel(), scale);
        QCOMPARE(colourBounds(s.view->grabFramebuffer(), magenta).left(), left);
        QTest::keyClick(s.view, Qt::Key_F1);
        QCOMPARE(probe(*s.view).unitsPerPixel(), 0.0);
        QCOMPARE(s.view->camera().zTrans, -1500.0f);
    }

    // Ctrl+wheel zooms about the pointer: a model point under it stays there, while the
    // picture around it grows (or shrinks) by 1.25 a notch; the camera turns no further.
    void ctrlWheelZoomsAboutPointer_data() {
        QTest::addColumn<int>("projection");
        QTest::addColumn<int>("delta");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<double>("scale");
        QTest::newRow("orthographic, in") << 1 << 120 << true << 1.25;
        QTest::newRow("orthographic, out") << 1 << -120 << true << 0.8;
        QTest::newRow("orthographic, without focus") << 1 << 240 << false << 1.5625;
        QTest::newRow("perspective, in") << 0 << 120 << true << 1.25;
        QTest::newRow("perspective, out, without focus") << 0 << -120 << false << 0.8;
        QTest::newRow("delta 0") << 1 << 0 << true << 1.0;
    }
    void ctrlWheelZoomsAboutPointer() {
        QFETCH(int, projection);
        QFETCH(int, delta);
        QFETCH(bool, focused);
        QFETCH(double, scale);
        PlotView::setProjection(projection);
        Scene s = shownScene(dir, 300000);
        QVERIFY(s.view);
        s.view->fitWholeCurve();
        QApplication::setActiveWindow(s.frame.get());
        if (focused)
            s.view->QWidget::setFocus(Qt::OtherFocusReason);
        else
            s.other->setFocus(Qt::OtherFocusReason);
        QCOMPARE(s.view->hasFocus(), focused);

        // A point on the turning axis a third of the way along, and one a little further.
        const PlotViewProbe hooks = probe(*s.view);
        const double x = s.view->getCenterX();
        const double y = s.view->getCenterY();
        const double z = s.firstZ + (s.lastZ - s.firstZ) / 3;
        const double dz = (s.lastZ - s.firstZ) / 100;
        const QPointF under = hooks.project(x, y, z);
        const double before = length(hooks.project(x, y, z + dz) - under);
        const PlotView::Camera cam = s.view->camera();

        sendWheel(s.view, under, delta, Qt::ControlModifier);
        const QPointF after = hooks.project(x, y, z);
        QVERIFY2(length(after - under) < 0.01, qPrintable(QStringLiteral("%1,%2 moved to %3,%4")
                                                              .arg(under.x())
                                                              .arg(under.y())
                                                              .arg(after.x())
                                                              .arg(after.y())));
        const double grown = length(hooks.project(x, y, z + dz) - after) / before;
        QVERIFY2(std::abs(grown / scale - 1) < 0.02, qPrintable(QString::number(grown)));
        QCOMPARE(s.view->camera().xRot, cam.xRot);
        QCOMPARE(s.view->camera().yRot, cam.yRot);
        QCOMPARE(s.view->camera().zRot, cam.zRot);
        // The paint uses the same matrices: the curve runs through the point.
        const QImage image = s.view->grabFramebuffer();
        const QRect around(int(after.x()) - 2, int(after.y()) - 10, 5, 21);
        int near = 0;
        for (const QColor& c : {blue, green, magenta})
            near += countColour(image, c, around);
        QVERIFY(near > 0);
    }
};

QTEST_MAIN(TestPlotViewFit)
#include "tst_plotview_fit.moc"
