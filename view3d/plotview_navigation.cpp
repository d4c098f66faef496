// PlotView: the camera and the mouse, wheel and keys that move it.

#include "view3d/plotview.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cstdio>

void PlotView::setCamera(const Camera& camera) {
    viewpoint = camera;
    scheduleRepaint();
}

void PlotView::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    switch (event->button()) {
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

void PlotView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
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
    const QPoint pos = event->position().toPoint();
    switch (event->button()) {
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
    scheduleRepaint();
}

void PlotView::wheelEvent(QWheelEvent* event) {
    if (!hasFocus())
        return;
    const QPoint angle = event->angleDelta();
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    // Touchpads end a scroll with a delta of 0: no turn.
    if (delta == 0)
        return;
    viewpoint.zRot += delta > 0 ? 5.0f : -5.0f;
    scheduleRepaint();
}

void PlotView::keyReleaseEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
        viewpoint.xTrans -= 5;
        break;
    case Qt::Key_Right:
        viewpoint.xTrans += 5;
        break;
    case Qt::Key_Up:
        viewpoint.yTrans += 5;
        break;
    case Qt::Key_Down:
        viewpoint.yTrans -= 5;
        break;
    case Qt::Key_PageUp:
        viewpoint.zTrans += 5;
        break;
    case Qt::Key_PageDown:
        viewpoint.zTrans -= 5;
        break;
    case Qt::Key_W:
        viewpoint.xRot += 5;
        break;
    case Qt::Key_S:
        viewpoint.xRot -= 5;
        break;
    case Qt::Key_D:
        viewpoint.yRot += 5;
        break;
    case Qt::Key_A:
        viewpoint.yRot -= 5;
        break;
    case Qt::Key_F1:
        // Not the initial camera: a closer look at the start of the curve.
        viewpoint = {-375, 0, -1500, 0, 90, 0};
        break;
    case Qt::Key_P:
        std::printf("X%g\nY%g\nZ%g\nXO%g\nYO%g\nZO%g\n", static_cast<double>(viewpoint.xTrans),
                    static_cast<double>(viewpoint.yTrans), static_cast<double>(viewpoint.zTrans),
                    static_cast<double>(viewpoint.xRot), static_cast<double>(viewpoint.yRot),
                    static_cast<double>(viewpoint.zRot));
        std::fflush(stdout);
        break;
    default:
        event->ignore();
        break;
    }
    scheduleRepaint();
}
