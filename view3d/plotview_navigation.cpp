// PlotView: the camera and the mouse, wheel and keys that move it.

#include "view3d/plotview.h"

#include "view3d/bindings.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// How far a wheel notch zooms.
constexpr double zoomPerNotch = 1.25;
// Orthographic scales kept within this, so that the box never degenerates.
constexpr double minUnitsPerPixel = viewmath::MIN_UNITS_PER_PIXEL;
constexpr double maxUnitsPerPixel = viewmath::MAX_UNITS_PER_PIXEL;

} // namespace

void PlotView::setCamera(const Camera& camera) {
    viewpoint = camera;
    scheduleRepaint();
}

void PlotView::markMoving() {
    moving = true;
    if (!settleTimer) {
        settleTimer = new QTimer(this);
        settleTimer->setSingleShot(true);
        settleTimer->setInterval(settleMs);
        connect(settleTimer, &QTimer::timeout, this, &PlotView::settle);
    }
    settleTimer->start();
}

void PlotView::settle() {
    moving = false;
    if (!paintedCoarse)
        return;
    ++settleRepaints;
    QOpenGLWidget::update();
}

void PlotView::fitWholeCurve() {
    viewmath::Extent extent;
    if (!curveExtent(extent.minZ, extent.maxZ, extent.axisRadius))
        extent = {};
    const viewmath::Fit fit =
        viewmath::fitView(projection, extent, circleRadius, centerX, centerY, width(), height());
    viewpoint = fit.camera;
    unitsPerPixel = fit.unitsPerPixel;
    depthFollowsCurve = true;
    scheduleRepaint();
}

void PlotView::zoomAt(QPointF pos, double factor) {
    const double w = std::max(width(), 1);
    const double h = std::max(height(), 1);
    if (projection != 0) {
        // The eye point under pos, before and after: the translation makes up the difference.
        const OrthoBox before = orthoBox();
        unitsPerPixel = std::clamp(before.height / h / factor, minUnitsPerPixel, maxUnitsPerPixel);
        const OrthoBox after = orthoBox();
        const double fx = pos.x() / w;
        const double fy = pos.y() / h;
        viewpoint.xTrans += static_cast<float>(fx * (after.width - before.width));
        viewpoint.yTrans +=
            static_cast<float>((after.top - fy * after.height) - (before.top - fy * before.height));
        return;
    }
    // Along the ray through pos, in eye coordinates: every point on it stays under pos.
    const viewmath::Matrix4 p = projectionNow();
    const double ray[3] = {(2 * pos.x() / w - 1) / p[0], (1 - 2 * pos.y() / h) / p[5], -1};
    // How far: a share of the depth at which the ray passes closest to the turning axis.
    const viewmath::Matrix4 m = cameraMatrix();
    const double origin[3] = {m[0] * centerX + m[4] * centerY + m[12],
                              m[1] * centerX + m[5] * centerY + m[13],
                              m[2] * centerX + m[6] * centerY + m[14]};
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
    depthFollowsCurve = true;
}

bool PlotView::event(QEvent* event) {
    if (event->type() != QEvent::WhatsThis)
        return FramedView::event(event);
    const bool handled = FramedView::event(event);
    // Shown: the mode ends with the press, and the release would reach the handlers below with
    // the pointer position of some earlier gesture.
    whatsThisClick = handled && event->isAccepted();
    return handled;
}

void PlotView::mousePressEvent(QMouseEvent* event) {
    // A release of a What's This click that never came (another widget took it) ends here.
    whatsThisClick = false;
    const QPoint pos = event->position().toPoint();
    switch (event->button()) {
    case Qt::LeftButton:
        leftDown = true;
        lastX = pos.x();
        lastY = pos.y();
        pressAt = event->position();
        dragged = false;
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

void PlotView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (leftDown || midDown || rightDown)
        markMoving();
    else if (event->buttons() == Qt::NoButton)
        hover(event->position());
    if (leftDown && (event->position() - pressAt).manhattanLength() > clickSlop)
        dragged = true;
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
    scheduleRepaint();
}

void PlotView::mouseReleaseEvent(QMouseEvent* event) {
    if (std::exchange(whatsThisClick, false))
        return;
    const QPoint pos = event->position().toPoint();
    switch (event->button()) {
    case Qt::LeftButton:
        viewpoint.xTrans += static_cast<float>(pos.x() - lastX);
        viewpoint.yTrans += static_cast<float>(lastY - pos.y());
        // A click, not a drag: pins the marker on the base under it, or clears it.
        if (leftDown && !dragged && (event->position() - pressAt).manhattanLength() <= clickSlop)
            setMarker(positionAt(event->position()));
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
    scheduleRepaint();
}

void PlotView::wheelEvent(QWheelEvent* event) {
    const QPoint angle = event->angleDelta();
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    // Ctrl+wheel zooms about the pointer, focus or not, as desktop programs do with the
    // window under the pointer; the plain wheel turns the focused view only.
    if (event->modifiers() & Qt::ControlModifier) {
        if (delta == 0)
            return;
        markMoving();
        zoomAt(event->position(), std::pow(zoomPerNotch, delta / 120.0));
        scheduleRepaint();
        return;
    }
    if (!hasFocus())
        return;
    // Touchpads end a scroll with a delta of 0: no turn.
    if (delta == 0)
        return;
    markMoving();
    viewpoint.zRot += delta > 0 ? 5.0f : -5.0f;
    scheduleRepaint();
}

void PlotView::keyReleaseEvent(QKeyEvent* event) {
    const bindings::Binding* row = bindings::forKey(event->key());
    if (row == nullptr) {
        event->ignore();
    } else if (row->effect == bindings::Effect::Step) {
        viewpoint.*row->field += row->step;
    } else if (row->effect == bindings::Effect::Reset) {
        viewpoint = bindings::resetCamera;
        // In the circle's box again.
        unitsPerPixel = 0;
        depthFollowsCurve = false;
    } else if (row->effect == bindings::Effect::Print) {
        std::printf("X%g\nY%g\nZ%g\nXO%g\nYO%g\nZO%g\n", static_cast<double>(viewpoint.xTrans),
                    static_cast<double>(viewpoint.yTrans), static_cast<double>(viewpoint.zTrans),
                    static_cast<double>(viewpoint.xRot), static_cast<double>(viewpoint.yRot),
                    static_cast<double>(viewpoint.zRot));
        std::fflush(stdout);
    }
    if (row != nullptr && row->effect != bindings::Effect::Print)
        markMoving();
    scheduleRepaint();
}
