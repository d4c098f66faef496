// The camera of a 3D view without a GL context or a widget: the bindings' keys, drags and
// wheel as the view's handlers pass them on, the zoom about the pointer, the fit of the whole
// curve, the box on a resize and on the first curve, and the settling after a move.

#include "view3d/bindings.h"
#include "view3d/cameracontroller.h"

#include "tests/support/stdoutcapture.h"

#include <QSignalSpy>
#include <QTest>

#include <array>
#include <cmath>

namespace {

using Camera = viewmath::Camera;
constexpr int W = 400;
constexpr int H = 300;

const viewmath::Circle circle{3.0f, -2.0f, 57.0f};
const viewmath::Extent extent{-20.0, 6000.0, 55.0};

// A controller for a window of W x H with the circle and the extent above, sized as a resize
// sizes it.
std::unique_ptr<CameraController> sized() {
    auto c = std::make_unique<CameraController>();
    c->setWindowSize({W, H});
    c->setCircle(circle);
    c->setExtentSource([] { return std::optional<viewmath::Extent>(extent); });
    c->sizeBox(W, H);
    return c;
}

// Where a model point lands in the window, in pixels from the top left.
QPointF project(const CameraController& c, double x, double y, double z) {
    const viewmath::Matrix4 m = viewmath::multiply(c.projectionMatrix(), c.modelview());
    const double cx = m[0] * x + m[4] * y + m[8] * z + m[12];
    const double cy = m[1] * x + m[5] * y + m[9] * z + m[13];
    const double cw = m[3] * x + m[7] * y + m[11] * z + m[15];
    return {(cx / cw + 1) / 2 * W, (1 - cy / cw) / 2 * H};
}

std::array<float, 6> values(const Camera& c) {
    return {c.xTrans, c.yTrans, c.zTrans, c.xRot, c.yRot, c.zRot};
}

// The camera with one field changed by step.
Camera stepped(Camera c, float Camera::*field, float step) {
    c.*field += step;
    return c;
}

// Restores the shared projection whatever a test set.
struct ProjectionScope {
    explicit ProjectionScope(int p) { CameraController::setProjection(p); }
    ~ProjectionScope() { CameraController::setProjection(1); }
};

} // namespace

Q_DECLARE_METATYPE(Camera)

class TestCameraController : public QObject {
    Q_OBJECT

private slots:
    // Every key row of the table does what the table says, as the key handler passes it on;
    // a key outside it changes nothing and is left to the parent.
    void keys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<Camera>("expected");
        QTest::addColumn<bool>("moves");
        const Camera start;
        for (const bindings::Binding& row : bindings::table()) {
            if (row.input != bindings::Input::Key || row.effect != bindings::Effect::Step)
                continue;
            QTest::newRow(qPrintable(bindings::gestureText(row)))
                << row.code << stepped(start, row.field, row.step) << true;
        }
        QTest::newRow("reset") << int(Qt::Key_F1) << bindings::resetCamera << true;
        QTest::newRow("print") << int(Qt::Key_P) << start << false;
    }
    void keys() {
        QFETCH(int, key);
        QFETCH(Camera, expected);
        QFETCH(bool, moves);
        auto c = sized();
        StdoutCapture out; // the print row's output
        QVERIFY(c->key(key));
        QCOMPARE(values(c->camera()), values(expected));
        QCOMPARE(c->isMoving(), moves);
    }
    void otherKeyIgnored() {
        auto c = sized();
        QVERIFY(!c->key(Qt::Key_X));
        QCOMPARE(values(c->camera()), values(Camera()));
        QVERIFY(!c->isMoving());
    }
    void printWritesTheCamera() {
        auto c = sized();
        c->setCamera({1, -2, -300, 4, 95, 6});
        StdoutCapture out;
        QVERIFY(c->key(Qt::Key_P));
        QCOMPARE(out.text(), QByteArray("X1\nY-2\nZ-300\nXO4\nYO95\nZO6\n"));
    }
    // The reset key also puts a zoomed or fitted view back in the circle's box.
    void resetLeavesTheZoom() {
        auto c = sized();
        c->zoomAt(QPointF(W / 2, H / 2), 3);
        c->fit();
        QVERIFY(c->unitsPerPixel() > 0);
        QVERIFY(c->depthFollowsCurve());
        QVERIFY(c->key(Qt::Key_F1));
        QCOMPARE(c->unitsPerPixel(), 0.0);
        QVERIFY(!c->depthFollowsCurve());
        QCOMPARE(c->projectionMatrix(), viewmath::projectionMatrix(1, c->box(), circle.centerY));
    }

    // Drags as the mouse handlers pass them on: press, moves, release (which adds its last
    // stretch).
    void drags_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QPoint>("moveTo");
        QTest::addColumn<QPoint>("releaseAt");
        QTest::addColumn<Camera>("expected");
        Camera c;
        QTest::newRow("left, released where it stopped")
            << int(Qt::LeftButton) << QPoint(130, 80) << QPoint(130, 80)
            << Camera{30, 20, c.zTrans, c.xRot, c.yRot, c.zRot};
        QTest::newRow("left, released further")
            << int(Qt::LeftButton) << QPoint(130, 80) << QPoint(140, 70)
            << Camera{40, 30, c.zTrans, c.xRot, c.yRot, c.zRot};
        QTest::newRow("right") << int(Qt::RightButton) << QPoint(112, 93) << QPoint(112, 93)
                               << Camera{0, 0, c.zTrans, c.xRot - 7, c.yRot + 12, c.zRot};
        // Five units per pixel while dragging; the release's own stretch counts once.
        QTest::newRow("middle up") << int(Qt::MiddleButton) << QPoint(100, 90) << QPoint(100, 88)
                                   << Camera{0, 0, c.zTrans + 50 + 2, c.xRot, c.yRot, c.zRot};
        QTest::newRow("middle down")
            << int(Qt::MiddleButton) << QPoint(100, 104) << QPoint(100, 104)
            << Camera{0, 0, c.zTrans - 20, c.xRot, c.yRot, c.zRot};
    }
    void drags() {
        QFETCH(int, button);
        QFETCH(QPoint, moveTo);
        QFETCH(QPoint, releaseAt);
        QFETCH(Camera, expected);
        auto c = sized();
        c->press(Qt::MouseButton(button), QPoint(100, 100));
        QVERIFY(c->isDragging());
        QVERIFY(c->isDown(Qt::MouseButton(button)));
        QVERIFY(!c->isMoving()); // a press alone moves nothing
        c->drag(moveTo);
        QVERIFY(c->isMoving());
        c->release(Qt::MouseButton(button), releaseAt);
        QVERIFY(!c->isDragging());
        QCOMPARE(values(c->camera()), values(expected));
        // Without a button down a move changes nothing.
        c->drag(QPoint(10, 10));
        QCOMPARE(values(c->camera()), values(expected));
    }

    // The plain wheel turns about z by the table's step per notch, whatever the delta's size;
    // a delta of 0 (a touchpad's end of scroll) does nothing.
    void wheelTurns() {
        float step = 0;
        for (const bindings::Binding& row : bindings::table())
            if (row.input == bindings::Input::Wheel && row.effect == bindings::Effect::Step)
                step = row.step;
        QVERIFY(step != 0);
        auto c = sized();
        c->turnWheel(0);
        QCOMPARE(c->camera().zRot, 0.0f);
        QVERIFY(!c->isMoving());
        c->turnWheel(120);
        QCOMPARE(c->camera().zRot, step);
        QVERIFY(c->isMoving());
        c->turnWheel(-360);
        QCOMPARE(c->camera().zRot, 0.0f);
    }

    // A zoom keeps the model point under the pointer where it is, in both projections, in
    // and out; the orthographic scale follows the factor.
    void zoomKeepsThePointUnderThePointer_data() {
        QTest::addColumn<int>("projection");
        QTest::addColumn<QPointF>("model");
        QTest::addColumn<double>("factor");
        for (int p : {0, 1}) {
            const char* name = p == 0 ? "perspective" : "orthographic";
            QTest::addRow("%s, in", name) << p << QPointF(20, 2500) << 2.0;
            QTest::addRow("%s, out", name) << p << QPointF(-30, 800) << 0.5;
            QTest::addRow("%s, a notch", name) << p << QPointF(10, 4000) << 1.25;
        }
    }
    void zoomKeepsThePointUnderThePointer() {
        QFETCH(int, projection);
        QFETCH(QPointF, model);
        QFETCH(double, factor);
        const ProjectionScope scope(projection);
        auto c = sized();
        c->fit();
        // The point (x = centre, y = model.x, z = model.y) and where it stands now.
        const double x = circle.centerX;
        const double y = circle.centerY + model.x();
        const double z = model.y();
        const QPointF at = project(*c, x, y, z);
        QVERIFY(at.x() > 0 && at.x() < W && at.y() > 0 && at.y() < H);
        const double before = c->unitsPerPixel();
        c->zoomAt(at, factor);
        const QPointF after = project(*c, x, y, z);
        QVERIFY2(std::abs(after.x() - at.x()) < 0.05 && std::abs(after.y() - at.y()) < 0.05,
                 qPrintable(QStringLiteral("(%1, %2) moved to (%3, %4)")
                                .arg(at.x())
                                .arg(at.y())
                                .arg(after.x())
                                .arg(after.y())));
        if (projection != 0)
            QVERIFY(std::abs(c->unitsPerPixel() - before / factor) <= 1e-9 * before);
        // Another point moves away from it when zooming in, toward it when zooming out.
        const QPointF other = project(*c, x, y, z + (projection == 0 ? 300 : 600));
        c->zoomAt(at, factor);
        const QPointF further = project(*c, x, y, z + (projection == 0 ? 300 : 600));
        const double d0 = std::hypot(other.x() - at.x(), other.y() - at.y());
        const double d1 = std::hypot(further.x() - at.x(), further.y() - at.y());
        QVERIFY2(factor > 1 ? d1 > d0 : d1 < d0,
                 qPrintable(QStringLiteral("%1 -> %2").arg(d0).arg(d1)));
    }
    // The Ctrl+wheel notch is the zoom by 1.25 about the pointer, and it counts as a move.
    void zoomWheelIsANotch() {
        auto wheel = sized();
        auto zoom = sized();
        wheel->zoomWheel(QPointF(50, 60), 120);
        zoom->zoomAt(QPointF(50, 60), 1.25);
        QCOMPARE(values(wheel->camera()), values(zoom->camera()));
        QCOMPARE(wheel->unitsPerPixel(), zoom->unitsPerPixel());
        QVERIFY(wheel->isMoving());
        auto still = sized();
        still->zoomWheel(QPointF(50, 60), 0);
        QCOMPARE(still->unitsPerPixel(), 0.0);
        QVERIFY(!still->isMoving());
    }

    // The fit turns the camera side-on and puts the whole extent, the circle round the axis,
    // in view: every corner of the box round it lands in the window, and the length fills
    // most of the width.
    void fitShowsTheWholeExtent_data() {
        QTest::addColumn<int>("projection");
        QTest::newRow("perspective") << 0;
        QTest::newRow("orthographic") << 1;
    }
    void fitShowsTheWholeExtent() {
        QFETCH(int, projection);
        const ProjectionScope scope(projection);
        auto c = sized();
        c->setCamera({100, -50, -900, 30, 10, 45});
        c->fit();
        QCOMPARE(c->camera().xRot, 0.0f);
        QCOMPARE(c->camera().yRot, 90.0f);
        QCOMPARE(c->camera().zRot, 0.0f);
        QVERIFY(c->depthFollowsCurve());
        const double r = circle.radius;
        double left = W;
        double right = 0;
        for (double dx : {-r, r})
            for (double dy : {-r, r})
                for (double z : {extent.minZ, extent.maxZ}) {
                    const QPointF at = project(*c, circle.centerX + dx, circle.centerY + dy, z);
                    QVERIFY2(at.x() >= 0 && at.x() <= W && at.y() >= 0 && at.y() <= H,
                             qPrintable(QStringLiteral("(%1, %2)").arg(at.x()).arg(at.y())));
                    left = std::min(left, at.x());
                    right = std::max(right, at.x());
                }
        QVERIFY2(right - left > 0.8 * W, qPrintable(QString::number(right - left)));
        // The same fit from any camera.
        const Camera fitted = c->camera();
        c->setCamera({});
        c->fit();
        QCOMPARE(values(c->camera()), values(fitted));
    }

    // A fit in either aspect puts the box round the curve in the window. In Fill the box
    // fills most of the width and most of the height; in Equal a long curve stays a thin
    // strip, and the model is not scaled.
    void fitInAnAspect_data() {
        QTest::addColumn<int>("projection");
        QTest::addColumn<bool>("fill");
        QTest::addColumn<double>("length");
        for (int projection : {0, 1})
            for (bool fill : {false, true})
                for (double length : {6000.0, 500000.0}) {
                    const QString name = QStringLiteral("%1, %2, %3")
                                             .arg(projection ? "orthographic" : "perspective")
                                             .arg(fill ? "fill" : "equal")
                                             .arg(length);
                    QTest::newRow(qPrintable(name)) << projection << fill << length;
                }
    }
    void fitInAnAspect() {
        QFETCH(int, projection);
        QFETCH(bool, fill);
        QFETCH(double, length);
        const ProjectionScope scope(projection);
        const viewmath::Extent along{-20.0, length - 20.0, 55.0};
        auto c = sized();
        c->setExtentSource([along] { return std::optional<viewmath::Extent>(along); });
        c->setAspect(fill ? CameraController::Aspect::Fill : CameraController::Aspect::Equal);
        c->fit();
        if (!fill) {
            QCOMPARE(c->zScale(), 1.0);
            QCOMPARE(c->modelview(), viewmath::modelviewMatrix(c->camera(), c->camera().zRot,
                                                               circle.centerX, circle.centerY));
        } else {
            QVERIFY(c->zScale() < 1.0);
        }
        const double r = circle.radius;
        double left = W;
        double right = 0;
        double top = H;
        double bottom = 0;
        for (double dx : {-r, r})
            for (double dy : {-r, r})
                for (double z : {along.minZ, along.maxZ}) {
                    const QPointF at = project(*c, circle.centerX + dx, circle.centerY + dy, z);
                    QVERIFY2(at.x() >= -0.5 && at.x() <= W + 0.5 && at.y() >= -0.5 &&
                                 at.y() <= H + 0.5,
                             qPrintable(QStringLiteral("(%1, %2)").arg(at.x()).arg(at.y())));
                    left = std::min(left, at.x());
                    right = std::max(right, at.x());
                    top = std::min(top, at.y());
                    bottom = std::max(bottom, at.y());
                }
        QVERIFY2(right - left > 0.8 * W, qPrintable(QString::number(right - left)));
        if (fill)
            QVERIFY2(bottom - top > 0.8 * H, qPrintable(QString::number(bottom - top)));
        else
            QVERIFY2(bottom - top < 0.1 * H, qPrintable(QString::number(bottom - top)));
    }

    // Turning, zooming and a fit to a box keep Fill's scale: it is the model's, not the
    // camera's. A turn moves a point as the scaled model turned by the camera has it.
    void fillKeepsItsScale() {
        auto c = sized();
        c->setAspect(CameraController::Aspect::Fill);
        c->fit();
        const double f = c->zScale();
        QVERIFY(f > 0 && f < 1);
        c->press(Qt::RightButton, {100, 100});
        c->drag({130, 120});
        c->release(Qt::RightButton, {130, 120});
        c->zoomAt({200, 150}, 2.0);
        QCOMPARE(c->zScale(), f);
        QVERIFY(c->camera().yRot != 90.0f);
        const viewmath::Matrix4 turned = viewmath::modelviewMatrix(c->camera(), c->camera().zRot,
                                                                   circle.centerX, circle.centerY);
        const viewmath::Matrix4 m = c->modelview();
        const double z = 3000;
        for (int row = 0; row < 3; ++row)
            QCOMPARE(m[8 + row] * z + m[12 + row], turned[8 + row] * z * f + turned[12 + row]);
        // Back to Equal: no scale at all.
        c->setAspect(CameraController::Aspect::Equal);
        QCOMPARE(c->zScale(), 1.0);
        QCOMPARE(c->modelview(), turned);
    }

    // Fit Whole Curve chooses Fill when Equal would leave the curve thinner than a tenth of
    // the height, Equal otherwise, whichever aspect was on before.
    void fitWholeChooses_data() {
        QTest::addColumn<double>("length");
        QTest::addColumn<bool>("fillBefore");
        QTest::addColumn<bool>("fill");
        QTest::newRow("short, from equal") << 200.0 << false << false;
        QTest::newRow("short, from fill") << 200.0 << true << false;
        QTest::newRow("long, from equal") << 6000.0 << false << true;
        QTest::newRow("genome, from fill") << 500000.0 << true << true;
    }
    void fitWholeChooses() {
        QFETCH(double, length);
        QFETCH(bool, fillBefore);
        QFETCH(bool, fill);
        const viewmath::Extent along{0.0, length, 55.0};
        auto c = sized();
        c->setExtentSource([along] { return std::optional<viewmath::Extent>(along); });
        c->setAspect(fillBefore ? CameraController::Aspect::Fill : CameraController::Aspect::Equal);
        const CameraController::Aspect chosen = c->fitWhole();
        QCOMPARE(chosen == CameraController::Aspect::Fill, fill);
        QCOMPARE(c->aspect(), chosen);
        QCOMPARE(CameraController::equalFitTooThin(length, circle.radius, W, H), fill);
    }

    // An aspect taken as it is: Fill with a usable scale keeps it (brought within the
    // limits), anything else leaves the axes equal.
    void takeAspect_data() {
        QTest::addColumn<bool>("fill");
        QTest::addColumn<double>("given");
        QTest::addColumn<bool>("filled");
        QTest::addColumn<double>("taken");
        QTest::newRow("fill") << true << 0.004 << true << 0.004;
        QTest::newRow("fill above 1") << true << 3.5 << true << 3.5;
        QTest::newRow("fill, 0") << true << 0.0 << false << 1.0;
        QTest::newRow("fill, negative") << true << -0.5 << false << 1.0;
        QTest::newRow("fill, not a number") << true << std::nan("") << false << 1.0;
        QTest::newRow("fill, infinite") << true << HUGE_VAL << false << 1.0;
        QTest::newRow("fill, huge") << true << 1e300 << true << CameraController::maxZScale;
        QTest::newRow("fill, tiny") << true << 1e-300 << true << CameraController::minZScale;
        QTest::newRow("equal with a scale") << false << 0.25 << false << 1.0;
    }
    void takeAspect() {
        QFETCH(bool, fill);
        QFETCH(double, given);
        QFETCH(bool, filled);
        QFETCH(double, taken);
        auto c = sized();
        c->setAspect(CameraController::Aspect::Fill);
        c->takeAspect(fill ? CameraController::Aspect::Fill : CameraController::Aspect::Equal,
                      given);
        QCOMPARE(c->aspect() == CameraController::Aspect::Fill, filled);
        QCOMPARE(c->zScale(), taken);
    }

    // The state Back puts back holds the aspect and its scale: the camera was fitted in it.
    void restoreTakesTheAspect_data() {
        QTest::addColumn<bool>("fillBefore");
        QTest::newRow("fill, then equal") << true;
        QTest::newRow("equal, then fill") << false;
    }
    void restoreTakesTheAspect() {
        QFETCH(bool, fillBefore);
        using Aspect = CameraController::Aspect;
        auto c = sized();
        c->setAspect(fillBefore ? Aspect::Fill : Aspect::Equal);
        c->fit();
        const CameraController::State before = c->state();
        const viewmath::Matrix4 modelview = c->modelview();
        const viewmath::Matrix4 projection = c->projectionMatrix();
        QCOMPARE(before.aspect, c->aspect());
        QCOMPARE(before.zScale, c->zScale());
        c->setAspect(fillBefore ? Aspect::Equal : Aspect::Fill);
        c->zoomAt({100, 100}, 3);
        QVERIFY(c->modelview() != modelview);
        c->restore(before);
        QCOMPARE(c->aspect(), fillBefore ? Aspect::Fill : Aspect::Equal);
        QCOMPARE(c->modelview(), modelview);
        QCOMPARE(c->projectionMatrix(), projection);
    }

    // The look of a picture made without a view is the camera's own fit, in the aspect
    // asked for or the one Fit Whole Curve chooses.
    void lookAtIsTheFit_data() {
        QTest::addColumn<int>("projection");
        QTest::addColumn<double>("length");
        QTest::addColumn<int>("aspect"); // -1 none, else the Aspect
        QTest::addColumn<bool>("fill");  // the aspect it comes to
        for (int projection : {0, 1}) {
            const char* kind = projection ? "orthographic" : "perspective";
            QTest::addRow("%s, short, chosen", kind) << projection << 200.0 << -1 << false;
            QTest::addRow("%s, long, chosen", kind) << projection << 50000.0 << -1 << true;
            QTest::addRow("%s, long, equal", kind)
                << projection << 50000.0 << int(CameraController::Aspect::Equal) << false;
            QTest::addRow("%s, short, fill", kind)
                << projection << 200.0 << int(CameraController::Aspect::Fill) << true;
        }
    }
    void lookAtIsTheFit() {
        QFETCH(int, projection);
        QFETCH(double, length);
        QFETCH(int, aspect);
        QFETCH(bool, fill);
        const ProjectionScope scope(projection);
        const viewmath::Extent along{-10.0, length - 10.0, 55.0};
        auto c = sized();
        c->setExtentSource([along] { return std::optional<viewmath::Extent>(along); });
        std::optional<CameraController::Aspect> asked;
        if (aspect >= 0) {
            asked = CameraController::Aspect(aspect);
            c->setAspect(*asked);
            c->fit();
        } else {
            c->fitWhole();
        }
        QCOMPARE(c->aspect() == CameraController::Aspect::Fill, fill);
        const CameraController::Look look =
            CameraController::lookAt(projection, circle, along, W, H, true, std::nullopt, asked);
        QCOMPARE(look.aspect, c->aspect());
        QCOMPARE(look.zScale, c->zScale());
        QCOMPARE(look.modelview, c->modelview());
        QCOMPARE(look.projection, c->projectionMatrix());
    }

    // The fit to a box keeps the side the camera looks from and puts the box in the middle
    // of the window: every corner in it, the box filling most of the width or the height.
    void fitToABox_data() {
        QTest::addColumn<int>("projection");
        QTest::addColumn<Camera>("from");
        QTest::addColumn<double>("side"); // the box's extent in x and y (z: 400)
        QTest::newRow("perspective, side-on") << 0 << Camera{} << 80.0;
        QTest::newRow("orthographic, side-on") << 1 << Camera{} << 80.0;
        QTest::newRow("perspective, turned") << 0 << Camera{100, -50, -900, 30, 10, 45} << 80.0;
        QTest::newRow("orthographic, turned") << 1 << Camera{100, -50, -900, 30, 10, 45} << 80.0;
        QTest::newRow("orthographic, end-on") << 1 << Camera{0, 0, -4000, 0, 0, 0} << 80.0;
        QTest::newRow("perspective, a thin box") << 0 << Camera{} << 0.0;
    }
    void fitToABox() {
        QFETCH(int, projection);
        QFETCH(Camera, from);
        QFETCH(double, side);
        const ProjectionScope scope(projection);
        auto c = sized();
        c->setCamera(from);
        CameraController::Bounds box;
        const double low[3] = {10, -30, 2000};
        for (int axis = 0; axis < 3; ++axis) {
            box.low[axis] = low[axis];
            box.high[axis] = low[axis] + (axis == 2 ? 400 : side);
        }
        const CameraController::State before = c->state();
        c->fitTo(box);
        QCOMPARE(c->camera().xRot, from.xRot);
        QCOMPARE(c->camera().yRot, from.yRot);
        QCOMPARE(c->camera().zRot, from.zRot);
        QVERIFY(c->depthFollowsCurve());
        double left = W, right = 0, top = H, bottom = 0;
        for (int corner = 0; corner < 8; ++corner) {
            const QPointF at = project(*c, (corner & 1) ? box.high[0] : box.low[0],
                                       (corner & 2) ? box.high[1] : box.low[1],
                                       (corner & 4) ? box.high[2] : box.low[2]);
            QVERIFY2(at.x() >= 0 && at.x() <= W && at.y() >= 0 && at.y() <= H,
                     qPrintable(QStringLiteral("(%1, %2)").arg(at.x()).arg(at.y())));
            left = std::min(left, at.x());
            right = std::max(right, at.x());
            top = std::min(top, at.y());
            bottom = std::max(bottom, at.y());
        }
        QVERIFY2(right - left > 0.6 * W || bottom - top > 0.6 * H,
                 qPrintable(QStringLiteral("%1 x %2").arg(right - left).arg(bottom - top)));
        QVERIFY(std::abs((left + right) / 2 - W / 2.0) < 0.1 * W);
        QVERIFY(std::abs((top + bottom) / 2 - H / 2.0) < 0.1 * H);

        // The state before comes back whole.
        c->restore(before);
        QCOMPARE(values(c->camera()), values(from));
        QCOMPARE(c->unitsPerPixel(), before.unitsPerPixel);
        QCOMPARE(c->depthFollowsCurve(), before.depthFollowsCurve);
    }

    // A resize sizes the box from the circle; a view shown before its first curve gets the
    // box from that curve, later curves wait for the next resize.
    void boxOnResizeAndFirstCurve() {
        CameraController shown;
        shown.setWindowSize({W, H});
        shown.sizeBox(W, H);
        QCOMPARE(shown.box().height, 2); // no curve: the smallest box
        shown.setCircle(circle);
        shown.firstCurveSizesBox();
        const viewmath::Box first = viewmath::projectionBox(circle.radius, W, H);
        QCOMPARE(shown.box().width, first.width);
        QCOMPARE(shown.box().height, first.height);
        shown.setCircle({0, 0, 2 * circle.radius});
        shown.firstCurveSizesBox();
        QCOMPARE(shown.box().height, first.height);
        shown.setWindowSize({W, H + 1});
        shown.sizeBox(W, H + 1);
        QCOMPARE(shown.box().height, viewmath::projectionBox(2 * circle.radius, W, H + 1).height);

        // Not shown yet: the first curve leaves the box to the first resize.
        CameraController hidden;
        hidden.setCircle(circle);
        hidden.firstCurveSizesBox();
        QCOMPARE(hidden.box().height, 0);
        hidden.setWindowSize({W, H});
        hidden.sizeBox(W, H);
        QCOMPARE(hidden.box().height, first.height);
        QCOMPARE(hidden.box().width, first.width);

        // The orthographic box of the circle: its half height whole, centred on the circle.
        const viewmath::OrthoBox box = hidden.orthoBox();
        QCOMPARE(box.height, 2.0 * (first.height / 2));
        QCOMPARE((box.top + box.bottom) / 2, double(circle.centerY));
    }

    // The automatic turn replaces the camera's own angle about z while it is on.
    void automaticTurn() {
        auto c = sized();
        c->setCamera({0, 0, -4000, 0, 90, 35});
        const float angle = CameraController::autoAngle();
        CameraController::setAutoRotate(true);
        CameraController::rotateIncrement();
        Camera turned = c->camera();
        turned.zRot = angle + 5;
        QCOMPARE(c->modelview(),
                 viewmath::modelviewMatrix(turned, turned.zRot, circle.centerX, circle.centerY));
        CameraController::setAutoRotate(false);
        QCOMPARE(c->modelview(),
                 viewmath::modelviewMatrix(c->camera(), 35, circle.centerX, circle.centerY));
    }

    // Moving until the settle interval after the latest move; then settled() once.
    void settlesAfterAMove() {
        auto c = sized();
        QSignalSpy settled(c.get(), &CameraController::settled);
        QVERIFY(!c->isMoving());
        c->key(Qt::Key_Left);
        QVERIFY(c->isMoving());
        QVERIFY(settled.wait(10 * CameraController::settleMs));
        QCOMPARE(settled.count(), 1);
        QVERIFY(!c->isMoving());
    }
};

QTEST_GUILESS_MAIN(TestCameraController)
#include "tst_cameracontroller.moc"
