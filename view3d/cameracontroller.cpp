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

std::optional<viewmath::Extent> CameraController::extent() const {
    return extentOf ? extentOf() : std::nullopt;
}

void CameraController::sizeBox(int width, int height) {
    ortho = viewmath::projectionBox(shown.radius, width, height);
    boxSized = true;
}

void CameraController::firstCurveSizesBox() {
    if (curveDrawn)
        return;
    curveDrawn = true;
    // Shown before: the box came from no circle. Not shown yet: the first resize sizes it.
    if (boxSized)
        sizeBox(window.width(), window.height());
}

viewmath::OrthoBox CameraController::orthoBox() const {
    return viewmath::paintBox(ortho, shown.centerY, scale, window.width(), window.height());
}

viewmath::Matrix4 CameraController::modelview() const {
    return viewmath::modelviewMatrix(viewpoint, autoRotate ? autoZ : viewpoint.zRot, shown.centerX,
                                     shown.centerY);
}

viewmath::Matrix4 CameraController::projectionMatrix() const {
    const std::optional<viewmath::Extent> known =
        followsCurve ? extent() : std::optional<viewmath::Extent>();
    return viewmath::paintProjection(shownProjection, ortho, shown.centerY, scale, followsCurve,
                                     known ? &*known : nullptr, modelview(), window.width(),
                                     window.height());
}

viewmath::Matrix4 CameraController::resizeProjection() const {
    return scale > 0 || followsCurve
               ? projectionMatrix()
               : viewmath::projectionMatrix(shownProjection, ortho, shown.centerY);
}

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
    zoomAt(pos, std::pow(zoomPerNotch, delta / 120.0));
}

void CameraController::zoomAt(QPointF pos, double factor) {
    const double w = std::max(window.width(), 1);
    const double h = std::max(window.height(), 1);
    if (shownProjection != 0) {
        // The eye point under pos, before and after: the translation makes up the difference.
        const viewmath::OrthoBox before = orthoBox();
        scale = std::clamp(before.height / h / factor, viewmath::MIN_UNITS_PER_PIXEL,
                           viewmath::MAX_UNITS_PER_PIXEL);
        const viewmath::OrthoBox after = orthoBox();
        const double fx = pos.x() / w;
        const double fy = pos.y() / h;
        viewpoint.xTrans += static_cast<float>(fx * (after.width - before.width));
        viewpoint.yTrans +=
            static_cast<float>((after.top - fy * after.height) - (before.top - fy * before.height));
        return;
    }
    // Along the ray through pos, in eye coordinates: every point on it stays under pos.
    const viewmath::Matrix4 p = projectionMatrix();
    const double ray[3] = {(2 * pos.x() / w - 1) / p[0], (1 - 2 * pos.y() / h) / p[5], -1};
    // How far: a share of the depth at which the ray passes closest to the turning axis.
    const viewmath::Matrix4 m = modelview();
    const double cx = shown.centerX;
    const double cy = shown.centerY;
    const double origin[3] = {m[0] * cx + m[4] * cy + m[12], m[1] * cx + m[5] * cy + m[13],
                              m[2] * cx + m[6] * cy + m[14]};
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
    double depth = denominator > 1e-9 * rr * aa ? (ro * aa - ra * ao) / denominator : -origin[2];
    if (!(depth > 1))
        depth = std::max(-origin[2], 1.0);
    const double t = depth * (1 - 1 / factor);
    viewpoint.xTrans -= static_cast<float>(t * ray[0]);
    viewpoint.yTrans -= static_cast<float>(t * ray[1]);
    viewpoint.zTrans -= static_cast<float>(t * ray[2]);
    followsCurve = true;
}

bool CameraController::key(int key) {
    const bindings::Binding* row = bindings::forKey(key);
    if (row == nullptr)
        return false;
    if (row->effect == bindings::Effect::Step) {
        viewpoint.*row->field += row->step;
    } else if (row->effect == bindings::Effect::Reset) {
        viewpoint = bindings::resetCamera;
        // In the circle's box again.
        scale = 0;
        followsCurve = false;
    } else if (row->effect == bindings::Effect::Print) {
        std::printf("X%g\nY%g\nZ%g\nXO%g\nYO%g\nZO%g\n", static_cast<double>(viewpoint.xTrans),
                    static_cast<double>(viewpoint.yTrans), static_cast<double>(viewpoint.zTrans),
                    static_cast<double>(viewpoint.xRot), static_cast<double>(viewpoint.yRot),
                    static_cast<double>(viewpoint.zRot));
        std::fflush(stdout);
    }
    if (row->effect != bindings::Effect::Print)
        markMoving();
    return true;
}

void CameraController::fit() {
    const viewmath::Extent whole = extent().value_or(viewmath::Extent{});
    const viewmath::Fit fitted =
        viewmath::fitView(shownProjection, whole, shown.radius, shown.centerX, shown.centerY,
                          window.width(), window.height());
    viewpoint = fitted.camera;
    scale = fitted.unitsPerPixel;
    followsCurve = true;
}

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
    moving = false;
    emit settled();
}
