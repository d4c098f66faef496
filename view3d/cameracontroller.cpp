// CameraController: the camera, the box, the matrices and the input that moves them.

#include "view3d/cameracontroller.h"

#include "view3d/bindings.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// How far a wheel notch zooms.
constexpr double zoomPerNotch = 1.25;

} // namespace

CameraController::CameraController(QObject* parent) : QObject(parent) {}

// An unset extentOf counts as having no curve, so callers have one empty case to handle.
std::optional<viewmath::Extent> CameraController::extent() const {
    return extentOf ? extentOf() : std::nullopt;
}

// Stretches a copy along z, so the extent is in the units that the scaled modelview draws.
std::optional<viewmath::Extent> CameraController::scaledExtent() const {
    std::optional<viewmath::Extent> e = extent();
    if (e) {
        e->minZ *= zScale();
        e->maxZ *= zScale();
    }
    return e;
}

// Gives the z factor at which the length spans the window's width while the circle's diameter
// spans its height. For length 10000 and radius 100 in 800 by 400 pixels, the length becomes 2 *
// 100 * 800 / 400 = 400, a factor of 0.04. A zero, negative, infinite or NaN length gives 1.
double CameraController::fillScaleFor(double length, double radius, int width, int height) {
    const double w = std::max(width, 1);
    const double h = std::max(height, 1);
    const double r = std::max(radius, 1.0);
    if (!(length > 0) || !std::isfinite(length))
        return 1;
    return 2 * r * w / h / length;
}

bool CameraController::equalFitTooThin(double length, double radius, int width, int height) {
    const double w = std::max(width, 1);
    const double h = std::max(height, 1);
    const double r = std::max(radius, 1.0);
    // The scale fitView takes: the range across the width or the circle across the height.
    const double unitsPerPixel = std::max(length * 1.1 / w, 2 * r * 1.1 / h);
    // True when the circle would get less than a tenth of the height. For length 100000 and radius
    // 100 in 800 by 400 pixels, a pixel covers 137.5 units and the circle about 1.5 pixels, well
    // below 40.
    return 2 * r / unitsPerPixel < h / 10;
}

// The fill scale is worked out once, from the extent, circle and window of this moment; fit calls
// this again to renew it. Without an extent it is 1.
void CameraController::setAspect(Aspect a) {
    shownAspect = a;
    if (a == Aspect::Fill) {
        const std::optional<viewmath::Extent> e = extent();
        fillScale =
            e ? fillScaleFor(e->maxZ - e->minZ, shown.radius, window.width(), window.height())
              : 1.0;
    }
}

void CameraController::takeAspect(Aspect a, double zScale) {
    // Takes a given scale instead of computing one. The finite test must come before the clamp,
    // which would let a NaN through; an unusable scale falls back to Equal.
    if (a == Aspect::Fill && std::isfinite(zScale) && zScale > 0) {
        shownAspect = Aspect::Fill;
        fillScale = std::clamp(zScale, minZScale, maxZScale);
    } else {
        shownAspect = Aspect::Equal;
    }
}

void CameraController::sizeBox(int width, int height) {
    ortho = viewmath::projectionBox(shown.radius, width, height);
    // Tells firstCurveSizesBox that a box exists which was sized before the first curve.
    boxSized = true;
}

// Acts for the first curve only; curveDrawn makes later calls return without touching the box.
void CameraController::firstCurveSizesBox() {
    if (curveDrawn)
        return;
    curveDrawn = true;
    // Shown before: the box came from no circle. Not shown yet: the first resize sizes it.
    if (boxSized)
        sizeBox(window.width(), window.height());
}

// Computed from the current scale and window at each call. zoomAt relies on that when it compares
// the box before and after a change of scale.
viewmath::OrthoBox CameraController::orthoBox() const {
    return viewmath::paintBox(ortho, shown.centerY, scale, window.width(), window.height());
}

// Leaves the z scale out, because projectionMatrix pairs this matrix with an extent that is
// already scaled. While the automatic turn is on, autoZ stands in for the camera's own angle about
// z.
viewmath::Matrix4 CameraController::cameraOnly() const {
    return viewmath::modelviewMatrix(viewpoint, autoRotate ? autoZ : viewpoint.zRot, shown.centerX,
                                     shown.centerY);
}

viewmath::Matrix4 CameraController::modelview() const {
    viewmath::Matrix4 m = cameraOnly();
    const double f = zScale();
    // Elements 8 to 11 are the third column of a column-major matrix, so this scales the model's z
    // before the camera turns it. With f = 0.5, a point at z = 200 lands where 100 would.
    if (f != 1.0)
        for (int row = 0; row < 4; ++row)
            m[8 + row] *= f;
    return m;
}

viewmath::Matrix4 CameraController::projectionMatrix() const {
    // The planes round the scaled curve, as the camera alone sees it.
    const std::optional<viewmath::Extent> known =
        followsCurve ? scaledExtent() : std::optional<viewmath::Extent>();
    // Passing modelview() here instead of cameraOnly() would apply the z scale twice, since the
    // extent already has it.
    return viewmath::paintProjection(shownProjection, ortho, shown.centerY, scale, followsCurve,
                                     known ? &*known : nullptr, cameraOnly(), window.width(),
                                     window.height());
}

// A scale of 0 means that the circle's own box is in use. As long as the depth does not follow the
// curve either, the plain projection is enough and the window's size is not needed.
viewmath::Matrix4 CameraController::resizeProjection() const {
    return scale > 0 || followsCurve
               ? projectionMatrix()
               : viewmath::projectionMatrix(shownProjection, ortho, shown.centerY);
}

// Left and right share one reference point, so pressing one while the other is held restarts the
// movement from here. The middle button keeps its own y.
void CameraController::press(Qt::MouseButton button, QPoint pos) {
    switch (button) {
    case Qt::LeftButton:
        leftDown = true;
        lastX = pos.x();
        lastY = pos.y();
        break;
    case Qt::RightButton:
        rightDown = true;
        lastX = pos.x();
        lastY = pos.y();
        break;
    case Qt::MiddleButton:
        midDown = true;
        lastMidY = pos.y();
        break;
    default:
        break;
    }
}

void CameraController::drag(QPoint pos) {
    if (isDragging())
        markMoving();
    // With several buttons held just one acts: left before middle before right. Window y grows
    // downwards, so the difference is reversed for yTrans: from y = 100 to 90 moves the curve up
    // by 10.
    if (leftDown) {
        viewpoint.xTrans += static_cast<float>(pos.x() - lastX);
        viewpoint.yTrans += static_cast<float>(lastY - pos.y());
        lastX = pos.x();
        lastY = pos.y();
    } else if (midDown) {
        viewpoint.zTrans += static_cast<float>((lastMidY - pos.y()) * 5);
        lastMidY = pos.y();
    } else if (rightDown) {
        viewpoint.yRot += static_cast<float>(pos.x() - lastX);
        viewpoint.xRot += static_cast<float>(pos.y() - lastY);
        lastX = pos.x();
        lastY = pos.y();
    }
}

void CameraController::release(Qt::MouseButton button, QPoint pos) {
    switch (button) {
    case Qt::LeftButton:
        // Adds the movement since the last drag event, so that a pointer that moved just before
        // the release ends where it was let go.
        viewpoint.xTrans += static_cast<float>(pos.x() - lastX);
        viewpoint.yTrans += static_cast<float>(lastY - pos.y());
        leftDown = false;
        break;
    case Qt::RightButton:
        viewpoint.yRot += static_cast<float>(pos.x() - lastX);
        viewpoint.xRot += static_cast<float>(pos.y() - lastY);
        rightDown = false;
        break;
    case Qt::MiddleButton:
        viewpoint.zTrans += static_cast<float>(lastMidY - pos.y());
        midDown = false;
        break;
    default:
        break;
    }
    markMoving();
}

void CameraController::turnWheel(int delta) {
    // Touchpads end a scroll with a delta of 0: no turn.
    if (delta == 0)
        return;
    markMoving();
    viewpoint.zRot += delta > 0 ? 5.0f : -5.0f;
}

void CameraController::zoomWheel(QPointF pos, int delta) {
    if (delta == 0)
        return;
    markMoving();
    // Qt reports 120 for one notch of a usual wheel. As a power, the factor is 1.25 for 120, 0.8
    // for -120 and about 1.118 for 60, so steps in and out cancel and partial notches add up to a
    // whole one.
    zoomAt(pos, std::pow(zoomPerNotch, delta / 120.0));
}

// Both branches keep the point under pos in place: a parallel projection changes the scale and
// shifts the curve, a perspective one moves the curve along the ray through pos.
void CameraController::zoomAt(QPointF pos, double factor) {
    const double w = std::max(window.width(), 1);
    const double h = std::max(window.height(), 1);
    if (shownProjection != 0) {
        // The eye point under pos, before and after: the translation makes up the difference.
        const viewmath::OrthoBox before = orthoBox();
        // Starts from the height of the box rather than from scale, which may still be 0. With 2
        // units per pixel, a factor of 1.25 gives 1.6.
        scale = std::clamp(before.height / h / factor, viewmath::MIN_UNITS_PER_PIXEL,
                           viewmath::MAX_UNITS_PER_PIXEL);
        const viewmath::OrthoBox after = orthoBox();
        const double fx = pos.x() / w;
        const double fy = pos.y() / h;
        // When the box narrows from 1600 to 1280 units with the pointer at half the width, the
        // curve shifts by -160: the point at 800 goes to 640, again the middle. Both boxes are
        // real ones, so a clamped scale gets a matching shift.
        viewpoint.xTrans += static_cast<float>(fx * (after.width - before.width));
        viewpoint.yTrans +=
            static_cast<float>((after.top - fy * after.height) - (before.top - fy * before.height));
        return;
    }
    // Along the ray through pos, in eye coordinates: every point on it stays under pos.
    const viewmath::Matrix4 p = projectionMatrix();
    // Dividing by the diagonal of the projection undoes it at depth 1. As z is -1, a multiple t of
    // the ray lies at depth t, and the window's centre gives (0, 0, -1) for a symmetric
    // projection.
    const double ray[3] = {(2 * pos.x() / w - 1) / p[0], (1 - 2 * pos.y() / h) / p[5], -1};
    // How far: a share of the depth at which the ray passes closest to the turning axis.
    const viewmath::Matrix4 m = modelview();
    const double cx = shown.centerX;
    const double cy = shown.centerY;
    // The eye position of the model point (centerX, centerY, 0), which lies on the turning axis.
    const double origin[3] = {m[0] * cx + m[4] * cy + m[12], m[1] * cx + m[5] * cy + m[13],
                              m[2] * cx + m[6] * cy + m[14]};
    // This direction includes the z scale and need not have length 1, so aa stays in the formulas
    // below.
    const double axis[3] = {m[8], m[9], m[10]};
    auto dot = [](const double* a, const double* b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    const double rr = dot(ray, ray);
    const double ra = dot(ray, axis);
    const double aa = dot(axis, axis);
    const double ro = dot(ray, origin);
    const double ao = dot(axis, origin);
    const double denominator = rr * aa - ra * ra;
    // The parameter on the ray where it comes nearest to the axis line. When the two are almost
    // parallel the denominator vanishes, and the depth of the axis point is taken instead; the
    // threshold is relative to rr * aa, so it does not depend on the vectors' lengths.
    double depth = denominator > 1e-9 * rr * aa ? (ro * aa - ra * ao) / denominator : -origin[2];
    // Written as a negation to catch NaN as well as a point behind the eye or too close to it. The
    // depth is then at least 1, so a zoom still moves the curve.
    if (!(depth > 1))
        depth = std::max(-origin[2], 1.0);
    // At depth 1500 a factor of 1.25 gives t = 300 and leaves 1200, which is 1500 / 1.25. A factor
    // below 1 makes t negative and moves the curve away.
    const double t = depth * (1 - 1 / factor);
    viewpoint.xTrans -= static_cast<float>(t * ray[0]);
    viewpoint.yTrans -= static_cast<float>(t * ray[1]);
    viewpoint.zTrans -= static_cast<float>(t * ray[2]);
    // From now on projectionMatrix hands the curve's extent to paintProjection, since the distance
    // to the curve has changed.
    followsCurve = true;
}

// Returns whether the key was used. False covers unbound keys and Home, which forKey leaves out,
// so the caller can pass them on.
bool CameraController::key(int key) {
    const bindings::Binding* row = bindings::forKey(key);
    if (row == nullptr)
        return false;
    if (row->effect == bindings::Effect::Step) {
        // Relies on each Step row naming a field: following a null member pointer is undefined.
        viewpoint.*row->field += row->step;
    } else if (row->effect == bindings::Effect::Reset) {
        viewpoint = bindings::resetCamera;
        // In the circle's box again.
        scale = 0;
        // Together with the scale of 0 this brings resizeProjection back to the plain projection.
        followsCurve = false;
    } else if (row->effect == bindings::Effect::Print) {
        std::printf("X%g\nY%g\nZ%g\nXO%g\nYO%g\nZO%g\n", static_cast<double>(viewpoint.xTrans),
                    static_cast<double>(viewpoint.yTrans), static_cast<double>(viewpoint.zTrans),
                    static_cast<double>(viewpoint.xRot), static_cast<double>(viewpoint.yRot),
                    static_cast<double>(viewpoint.zRot));
        // Output to a pipe is normally buffered in blocks; the flush makes the values appear at
        // once.
        std::fflush(stdout);
    }
    if (row->effect != bindings::Effect::Print)
        markMoving();
    return true;
}

void CameraController::fit() {
    // The extent, circle or window may have changed since the fill scale was computed. It has to
    // be renewed before scaledExtent reads it, or the fit would use the old length.
    if (shownAspect == Aspect::Fill)
        setAspect(Aspect::Fill);
    const viewmath::Extent whole = scaledExtent().value_or(viewmath::Extent{});
    const viewmath::Fit fitted =
        viewmath::fitView(shownProjection, whole, shown.radius, shown.centerX, shown.centerY,
                          window.width(), window.height());
    viewpoint = fitted.camera;
    scale = fitted.unitsPerPixel;
    followsCurve = true;
}

// Settles the aspect first, because the fit depends on the z scale, and returns the choice to the
// caller. Without an extent it is Equal.
CameraController::Aspect CameraController::fitWhole() {
    const std::optional<viewmath::Extent> e = extent();
    const bool thin =
        e && equalFitTooThin(e->maxZ - e->minZ, shown.radius, window.width(), window.height());
    setAspect(thin ? Aspect::Fill : Aspect::Equal);
    fit();
    return shownAspect;
}

viewmath::Fit CameraController::fitBox(int projection, const Camera& camera, const Bounds& bounds,
                                       float centerX, float centerY, int width, int height) {
    constexpr double margin = 0.05;
    const double w = std::max(width, 1);
    const double h = std::max(height, 1);
    // The box's corners turned as the modelview turns them, about (centerX, centerY): its
    // extent as the eye sees it, before the translation.
    const viewmath::Matrix4 turn = viewmath::modelviewMatrix(
        Camera{0, 0, 0, camera.xRot, camera.yRot, camera.zRot}, camera.zRot, centerX, centerY);
    double low[3] = {0, 0, 0};
    double high[3] = {0, 0, 0};
    // The three bits of corner choose between low and high on x, y and z: corner 5, binary 101, is
    // high x, low y, high z. All eight are needed, as after a turn any of them can be the
    // outermost.
    for (int corner = 0; corner < 8; ++corner) {
        const double p[3] = {(corner & 1) ? bounds.high[0] : bounds.low[0],
                             (corner & 2) ? bounds.high[1] : bounds.low[1],
                             (corner & 4) ? bounds.high[2] : bounds.low[2]};
        for (int axis = 0; axis < 3; ++axis) {
            // The translation of turn is the eye position of the origin: left out, so that
            // these are the eye coordinates less (centerX, centerY, 0).
            const double eye = turn[axis] * p[0] + turn[4 + axis] * p[1] + turn[8 + axis] * p[2] +
                               turn[12 + axis] -
                               (axis == 0   ? centerX
                                : axis == 1 ? centerY
                                            : 0);
            // Corner 0 sets both ends, so the initial zeros do not stretch a box that lies away
            // from the origin.
            low[axis] = corner == 0 ? eye : std::min(low[axis], eye);
            high[axis] = corner == 0 ? eye : std::max(high[axis], eye);
        }
    }
    const double middle[3] = {(low[0] + high[0]) / 2, (low[1] + high[1]) / 2,
                              (low[2] + high[2]) / 2};
    // A flat box gets at least half of minimumSide, which keeps the scale from collapsing. The
    // margin is 5 percent of the full side at both ends: a half side of 100 becomes 110.
    const double halfX = std::max((high[0] - low[0]) / 2, minimumSide / 2) * (1 + 2 * margin);
    const double halfY = std::max((high[1] - low[1]) / 2, minimumSide / 2) * (1 + 2 * margin);
    const double halfZ = (high[2] - low[2]) / 2;

    viewmath::Fit fit;
    fit.camera = camera;
    // The larger ratio wins, so both sides fit. Half sides of 550 and 55 in 800 by 400 pixels give
    // 1.375 and 0.275, hence 1.375 units per pixel.
    fit.unitsPerPixel = std::clamp(std::max(2 * halfX / w, 2 * halfY / h),
                                   viewmath::MIN_UNITS_PER_PIXEL, viewmath::MAX_UNITS_PER_PIXEL);
    // The eye x of the middle is centerX + middle[0] + xTrans, which must equal half the box's
    // width: 550 units for 800 pixels at 1.375. For y the target is centerY itself, so the centre
    // cancels out.
    if (projection != 0) {
        // The box runs from x = 0 and is centred on centerY: the middle lands in its middle.
        fit.camera.xTrans = static_cast<float>(w * fit.unitsPerPixel / 2 - centerX - middle[0]);
        fit.camera.yTrans = static_cast<float>(-middle[1]);
        fit.camera.zTrans = Camera().zTrans;
    } else {
        // On the line of sight, far enough that the box's near face fills the window.
        const double tanY = std::tan(viewmath::FIELD_OF_VIEW * 3.14159265358979323846 / 360.0);
        const double tanX = tanY * w / h;
        // The side that needs more room sets the distance to the near face; halfZ leads on to the
        // middle and 5 is clearance. Half sides 200 and 100 with tangents 0.5 and 0.25 need 400,
        // so a halfZ of 50 gives 455.
        const double distance = std::max(halfX / tanX, halfY / tanY) + halfZ + 5;
        fit.camera.xTrans = static_cast<float>(-centerX - middle[0]);
        fit.camera.yTrans = static_cast<float>(-centerY - middle[1]);
        fit.camera.zTrans = static_cast<float>(-distance - middle[2]);
    }
    return fit;
}

// Moves and scales the view to show the given box, in unscaled model units, while keeping the
// angles and the aspect. Angles come from a copy of the viewpoint, so the fit sees the curve as it
// is turned at this moment.
void CameraController::fitTo(const Bounds& bounds) {
    Camera from = viewpoint;
    // The automatic turn replaces the camera's own about z while it is on.
    if (autoRotate)
        from.zRot = autoZ;
    // The box as the scaled model has it.
    Bounds scaled = bounds;
    scaled.low[2] *= zScale();
    scaled.high[2] *= zScale();
    const viewmath::Fit fitted = fitBox(shownProjection, from, scaled, shown.centerX, shown.centerY,
                                        window.width(), window.height());
    viewpoint = fitted.camera;
    if (autoRotate)
        viewpoint.zRot = from.zRot;
    scale = fitted.unitsPerPixel;
    followsCurve = true;
}

// Computes the aspect, scale and matrices of a new view from the arguments alone, leaving the
// controller's state as it is. The outer level of focus says whether one was asked for, the inner
// one whether it has a box. The steps follow fitWhole, fitTo, projectionMatrix and modelview, so a
// change to those belongs here too.
CameraController::Look CameraController::lookAt(int projection, const viewmath::Circle& circle,
                                                const std::optional<viewmath::Extent>& extent,
                                                int width, int height, bool fit,
                                                const std::optional<std::optional<Bounds>>& focus,
                                                std::optional<Aspect> aspect) {
    Look look;
    const double length = extent ? extent->maxZ - extent->minZ : 0;
    // An aspect given by the caller wins over the thinness test, which counts only for a fit with
    // a known extent.
    look.aspect = aspect.value_or(
        fit && extent && equalFitTooThin(length, circle.radius, width, height) ? Aspect::Fill
                                                                               : Aspect::Equal);
    if (look.aspect == Aspect::Fill && extent)
        look.zScale = fillScaleFor(length, circle.radius, width, height);
    std::optional<viewmath::Extent> seen = extent;
    if (seen) {
        seen->minZ *= look.zScale;
        seen->maxZ *= look.zScale;
    }
    viewmath::Camera camera;
    double unitsPerPixel = 0;
    if (fit && seen) {
        const viewmath::Fit fitted = viewmath::fitView(
            projection, *seen, circle.radius, circle.centerX, circle.centerY, width, height);
        camera = fitted.camera;
        unitsPerPixel = fitted.unitsPerPixel;
    }
    // Comes after the whole fit and replaces its camera and scale, so a focus box takes precedence
    // when both are asked for.
    if (focus && *focus) {
        Bounds scaled = **focus;
        scaled.low[2] *= look.zScale;
        scaled.high[2] *= look.zScale;
        // From the side a new view looks from, as a fit turns it.
        const viewmath::Fit fitted = fitBox(projection, viewmath::Camera{}, scaled, circle.centerX,
                                            circle.centerY, width, height);
        camera = fitted.camera;
        unitsPerPixel = fitted.unitsPerPixel;
    }
    const viewmath::Matrix4 turned =
        viewmath::modelviewMatrix(camera, camera.zRot, circle.centerX, circle.centerY);
    // A focus without a box still makes the depth follow the curve, though the camera stays the
    // default or fitted one.
    const bool follows = fit || focus.has_value();
    look.projection = viewmath::paintProjection(
        projection, viewmath::projectionBox(circle.radius, width, height), circle.centerY,
        unitsPerPixel, follows, seen ? &*seen : nullptr, turned, width, height);
    look.modelview = turned;
    // Scaled only after the projection is done, which needs the unscaled matrix beside the scaled
    // extent.
    if (look.zScale != 1.0)
        for (int row = 0; row < 4; ++row)
            look.modelview[8 + row] *= look.zScale;
    return look;
}

// Puts a saved camera back as it is; only the z scale is checked and clamped, by takeAspect.
void CameraController::restore(const State& state) {
    viewpoint = state.camera;
    scale = state.unitsPerPixel;
    followsCurve = state.depthFollowsCurve;
    takeAspect(state.aspect, state.zScale);
}

// Starting a running single-shot timer begins its interval again, so movements closer together
// than settleMs end in one settled(), after the last of them. The timer is made on first use and
// belongs to this object.
void CameraController::markMoving() {
    moving = true;
    if (!settleTimer) {
        settleTimer = new QTimer(this);
        settleTimer->setSingleShot(true);
        settleTimer->setInterval(settleMs);
        connect(settleTimer, &QTimer::timeout, this, &CameraController::settle);
    }
    settleTimer->start();
}

void CameraController::settle() {
    // Cleared before the signal, so that directly connected slots already find the camera at rest.
    moving = false;
    emit settled();
}
