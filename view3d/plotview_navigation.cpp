// PlotView: the mouse, wheel and keys, passed on to the camera.

#include "view3d/plotview.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <utility>

void PlotView::setCamera(const Camera& camera) {
    cameraController->setCamera(camera);
    scheduleRepaint();
}

void PlotView::followCamera(const PlotView& other) {
    const CameraController& source = *other.cameraController;
    cameraController->setCamera(source.camera());
    cameraController->setZoom(source.unitsPerPixel(), source.depthFollowsCurve());
    scheduleRepaint();
}

void PlotView::fitWholeCurve() {
    cameraNow().fit();
    scheduleRepaint();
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
    if (event->button() == Qt::LeftButton) {
        pressAt = event->position();
        dragged = false;
    }
    cameraController->press(event->button(), event->position().toPoint());
}

void PlotView::mouseMoveEvent(QMouseEvent* event) {
    CameraController& eye = cameraNow();
    if (!eye.isDragging() && event->buttons() == Qt::NoButton)
        hover(event->position());
    if (eye.isDown(Qt::LeftButton) && (event->position() - pressAt).manhattanLength() > clickSlop)
        dragged = true;
    const bool moves = eye.isDragging();
    eye.drag(event->position().toPoint());
    scheduleRepaint();
    if (moves)
        emit cameraMoved();
}

void PlotView::mouseReleaseEvent(QMouseEvent* event) {
    if (std::exchange(whatsThisClick, false))
        return;
    CameraController& eye = cameraNow();
    // A click, not a drag: pins the marker on the base under it, or clears it.
    const bool click = event->button() == Qt::LeftButton && eye.isDown(Qt::LeftButton) &&
                       !dragged && (event->position() - pressAt).manhattanLength() <= clickSlop;
    const bool moved = eye.isDown(event->button()) && !click;
    eye.release(event->button(), event->position().toPoint());
    if (click)
        setMarker(positionAt(event->position()));
    scheduleRepaint();
    if (moved)
        emit cameraMoved();
}

void PlotView::wheelEvent(QWheelEvent* event) {
    const QPoint angle = event->angleDelta();
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    // Ctrl+wheel zooms about the pointer, focus or not, as desktop programs do with the
    // window under the pointer; the plain wheel turns the focused view only.
    if (event->modifiers() & Qt::ControlModifier) {
        if (delta == 0)
            return;
        cameraNow().zoomWheel(event->position(), delta);
        scheduleRepaint();
        emit cameraMoved();
        return;
    }
    // Touchpads end a scroll with a delta of 0: no turn.
    if (!hasFocus() || delta == 0)
        return;
    cameraController->turnWheel(delta);
    scheduleRepaint();
    emit cameraMoved();
}

void PlotView::keyReleaseEvent(QKeyEvent* event) {
    const bool moved = cameraController->key(event->key());
    if (!moved)
        event->ignore();
    scheduleRepaint();
    if (moved)
        emit cameraMoved();
}
