// PlotView: the mouse, wheel and keys, passed on to the camera.

#include "view3d/plotview.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

template <typename Change> void PlotView::changeAspect(Change change) {
    const CameraController::Aspect aspectBefore = cameraController->aspect();
    const double scaleBefore = cameraController->zScale();
    change();
    if (cameraController->aspect() != aspectBefore || cameraController->zScale() != scaleBefore)
        emit aspectChanged();
}

void PlotView::setCamera(const Camera& camera) {
    cameraController->setCamera(camera);
    scheduleRepaint();
}

void PlotView::followCamera(const PlotView& other) {
    const CameraController& source = *other.cameraController;
    changeAspect([&] {
        cameraController->setCamera(source.camera());
        cameraController->setZoom(source.unitsPerPixel(), source.depthFollowsCurve());
        cameraController->takeAspect(source.aspect(), source.zScale());
    });
    scheduleRepaint();
}

void PlotView::followAspect(const PlotView& other) {
    takeAspect(other.aspect(), other.zScale());
}

void PlotView::fitWholeCurve() {
    // In Fill the scale is taken anew for the range on show.
    changeAspect([this] { cameraNow().fit(); });
    scheduleRepaint();
}

void PlotView::setAspect(CameraController::Aspect aspect) {
    changeAspect([this, aspect] { cameraNow().setAspect(aspect); });
    scheduleRepaint();
}

void PlotView::takeAspect(CameraController::Aspect aspect, double zScale) {
    changeAspect([this, aspect, zScale] { cameraController->takeAspect(aspect, zScale); });
    scheduleRepaint();
}

CameraController::Aspect PlotView::fitChoosingAspect() {
    changeAspect([this] { cameraNow().fitWhole(); });
    scheduleRepaint();
    return cameraController->aspect();
}

void PlotView::turnToSpan(SequenceSpan span) {
    if (span.end < span.start)
        return;
    // A turn still waiting replaces the span only: the camera before is on the history.
    if (!pendingTurn) {
        cameraHistory.push_back(cameraController->state());
        if (cameraHistory.size() > std::size_t(backLimit))
            cameraHistory.erase(cameraHistory.begin());
    }
    pendingTurn = span;
    if (!isRebuilding()) {
        applyTurn();
        return;
    }
    if (!pendingTurnConnection)
        pendingTurnConnection = connect(this, &PlotView::rebuildSettled, this, [this] {
            QObject::disconnect(pendingTurnConnection);
            pendingTurnConnection = {};
            applyTurn();
        });
}

void PlotView::applyTurn() {
    if (!pendingTurn)
        return;
    const SequenceSpan span = *std::exchange(pendingTurn, std::nullopt);
    CameraController& eye = cameraNow();
    changeAspect([&] {
        if (const std::optional<CameraController::Bounds> bounds = spanBounds(span))
            eye.fitTo(*bounds);
        else
            eye.fit();
    });
    eye.markMoving();
    scheduleRepaint();
}

bool PlotView::goBack() {
    if (cameraHistory.empty())
        return false;
    // A turn waiting for its rebuild is given up: the camera it started from comes back.
    pendingTurn.reset();
    QObject::disconnect(pendingTurnConnection);
    pendingTurnConnection = {};
    changeAspect([this] { cameraController->restore(cameraHistory.back()); });
    cameraHistory.pop_back();
    cameraController->markMoving();
    scheduleRepaint();
    return true;
}

std::optional<CameraController::Bounds> PlotView::spanBounds(SequenceSpan span) const {
    const PackedSequence* sequence = drawnSequence.get();
    if (!sequence || chunks().empty())
        return std::nullopt;
    PositionIndex& positions = positionIndex();
    const qint64 count = sequence->size();
    CameraController::Bounds box;
    bool any = false;
    auto take = [&](double x, double y, double z) {
        const double p[3] = {x, y, z};
        for (int axis = 0; axis < 3; ++axis) {
            box.low[axis] = any ? std::min(box.low[axis], p[axis]) : p[axis];
            box.high[axis] = any ? std::max(box.high[axis], p[axis]) : p[axis];
        }
        any = true;
    };
    for (const PositionIndex::Run& run :
         positions.runsOf(chunks(), sequence, span.start - 1, span.end - 1)) {
        const DisplayList& chunk = *chunks()[static_cast<std::size_t>(run.chunk)];
        const DisplayList::Vertices staged = chunk.vertices();
        if (staged.size() < static_cast<std::size_t>(run.first + run.count))
            continue;
        const double origin = chunk.getOriginZ();
        for (int i = run.first; i < run.first + run.count; ++i) {
            const DisplayList::PackedVertex& v = staged[static_cast<std::size_t>(i)];
            take(v.x, v.y, origin + v.z);
        }
    }
    if (any)
        return box;

    // No vertex of its own: the stretch of z between the vertices placed before and after it,
    // around the circle.
    auto zOf = [this](PositionIndex::Vertex v) -> std::optional<double> {
        if (!v.valid())
            return std::nullopt;
        const DisplayList& chunk = *chunks()[static_cast<std::size_t>(v.chunk)];
        const DisplayList::Vertices staged = chunk.vertices();
        if (staged.size() <= static_cast<std::size_t>(v.index))
            return std::nullopt;
        return chunk.getOriginZ() + staged[static_cast<std::size_t>(v.index)].z;
    };
    PositionIndex::Vertex after = positions.vertexOf(chunks(), sequence, std::min(span.end, count));
    PositionIndex::Vertex before = after;
    if (!after.valid()) {
        // Past the last vertex: the last one of the last chunk that has any.
        for (int c = static_cast<int>(chunks().size()) - 1; c >= 0 && !before.valid(); --c)
            if (const std::size_t n = chunks()[static_cast<std::size_t>(c)]->vertices().size();
                n > 0)
                before = {c, static_cast<int>(n) - 1};
    } else if (after.index > 0) {
        before.index = after.index - 1;
    } else {
        for (int c = after.chunk - 1; c >= 0; --c) {
            const std::size_t n = chunks()[static_cast<std::size_t>(c)]->vertices().size();
            if (n > 0) {
                before = {c, static_cast<int>(n) - 1};
                break;
            }
        }
    }
    const std::optional<double> z0 = zOf(before);
    const std::optional<double> z1 = zOf(after);
    if (!z0 && !z1)
        return std::nullopt;
    const viewmath::Circle& circle = cameraController->circle();
    const double radius = std::max(static_cast<double>(circle.radius), 1.0);
    box.low[0] = circle.centerX - radius;
    box.high[0] = circle.centerX + radius;
    box.low[1] = circle.centerY - radius;
    box.high[1] = circle.centerY + radius;
    box.low[2] = std::min(z0.value_or(*z1), z1.value_or(*z0));
    box.high[2] = std::max(z0.value_or(*z1), z1.value_or(*z0));
    return box;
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
    // Alt, Ctrl or Meta with a key is a shortcut of the window's (Alt+Left is View > Back):
    // its release does not step the camera too.
    constexpr Qt::KeyboardModifiers shortcut =
        Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier;
    const bool moved = !(event->modifiers() & shortcut) && cameraController->key(event->key());
    if (!moved)
        event->ignore();
    scheduleRepaint();
    if (moved)
        emit cameraMoved();
}
