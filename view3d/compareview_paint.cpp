// CompareView: GL set-up, painting every member through the one camera, and the input that
// moves the camera.

#include "view3d/compareview.h"
#include "view3d/compareview_member.h"

#include "view3d/chunkrenderer.h"
#include "view3d/plotview.h"
#include "view3d/rebuildscheduler.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

// Hands the controller the widget's current size before returning it, so matrices, fits and drags
// worked out between paints use the window as it is now. It is const because only the object
// behind the pointer changes.
CameraController& CompareView::cameraNow() const {
    cameraController->setWindowSize(size());
    return *cameraController;
}

viewmath::Matrix4 CompareView::paintCamera() const {
    return cameraNow().modelview();
}

viewmath::Matrix4 CompareView::paintProjection() const {
    return cameraNow().projectionMatrix();
}

void CompareView::setCamera(const Camera& camera) {
    cameraController->setCamera(camera);
    scheduleRepaint();
}

// Runs the change between two readings of aspect and scale and emits once, after it is complete.
// The scale is compared as well because a fit in Fill can change it while the aspect stays Fill.
template <typename Change> void CompareView::changeAspect(Change change) {
    const CameraController::Aspect aspectBefore = cameraController->aspect();
    const double scaleBefore = cameraController->zScale();
    change();
    if (cameraController->aspect() != aspectBefore || cameraController->zScale() != scaleBefore)
        emit aspectChanged();
}

void CompareView::fitWholeCurve() {
    // In Fill the scale is taken anew for the curves on show.
    changeAspect([this] { cameraNow().fit(); });
    scheduleRepaint();
}

void CompareView::setAspect(CameraController::Aspect aspect) {
    changeAspect([this, aspect] { cameraNow().setAspect(aspect); });
    scheduleRepaint();
}

CameraController::Aspect CompareView::fitChoosingAspect() {
    changeAspect([this] { cameraNow().fitWhole(); });
    scheduleRepaint();
    return cameraController->aspect();
}

void CompareView::scheduleRepaint() {
    emit paintRequested();
    // Qualified on purpose: CompareView::update() follows the documents' ranges and may rebuild
    // members, while this only queues a paint.
    QOpenGLWidget::update();
}

QMenu* CompareView::makeContextMenu() {
    auto* menu = new QMenu(this);
    QAction* lanes = menu->addAction(tr("Curves in &Lanes"));
    QAction* over = menu->addAction(tr("Curves &Overlaid"));
    lanes->setCheckable(true);
    over->setCheckable(true);
    lanes->setChecked(!overlaid);
    over->setChecked(overlaid);
    connect(lanes, &QAction::triggered, this, [this] { setOverlaid(false); });
    connect(over, &QAction::triggered, this, [this] { setOverlaid(true); });
    return menu;
}

void CompareView::contextMenuEvent(QContextMenuEvent* event) {
    // Only the keyboard's menu key comes here (the view takes no menu on a press, which on
    // some systems opens it: the right button turns the camera); a right click without a drag
    // opens it on the release.
    if (event->reason() != QContextMenuEvent::Keyboard)
        return;
    QMenu* menu = makeContextMenu();
    // popup() returns at once, so the menu has to delete itself on closing; otherwise each one
    // would live on as a child of the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---- GL ----

void CompareView::cleanupGL() {
    // The buffers go with the context: delete them while it is current; a new context
    // rebuilds the curves.
    for (const auto& m : members) {
        // Levels and chunks are released while the renderer still has its GL functions. Those are
        // taken away next, and contextLost() comes last, before initializeGL() asks
        // rebuildsOnNewContext().
        m->renderer.releaseLevels();
        m->scheduler->releaseAll();
        m->renderer.setFunctions(nullptr);
        m->scheduler->contextLost();
    }
    // With gl null, paintGL() returns early and the members' hasContext() is false until
    // initializeGL() runs again.
    gl = nullptr;
}

void CompareView::initializeGL() {
    // Qt calls this again when the widget gets a new context, so the connection to the previous
    // one is dropped first.
    QObject::disconnect(contextCleanup);
    contextCleanup =
        connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &CompareView::cleanupGL);
    gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context());
    if (gl && !gl->initializeOpenGLFunctions())
        gl = nullptr;
    for (const auto& m : members)
        m->renderer.setFunctions(gl);
    if (!gl)
        return;
    gl->glShadeModel(GL_FLAT);
    bool stale = false;
    for (const auto& m : members) {
        if (m->scheduler->rebuildsOnNewContext()) {
            // With no walk on record the member counts as changed, so rebuildMembers(false) picks
            // up just these members. It is called once after the loop because memory is judged for
            // all of them together.
            m->asked.reset();
            stale = true;
        }
    }
    if (stale)
        rebuildMembers(false);
}

void CompareView::resizeGL(int width, int height) {
    // The height is kept at 1 or more so that a collapsed widget cannot give a division by zero in
    // the aspect ratio.
    cameraNow().sizeBox(width, std::max(height, 1));
    if (gl)
        gl->glViewport(0, 0, width, std::max(height, 1));
}

void CompareView::paintGL() {
    if (!gl)
        return;
    const QColor clear = PlotView::clearColor();
    gl->glClearColor(clear.redF(), clear.greenF(), clear.blueF(), 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    const CameraController& eye = cameraNow();
    const viewmath::Matrix4 p = eye.resizeProjection();
    gl->glMatrixMode(GL_PROJECTION);
    gl->glLoadMatrixd(p.data());
    gl->glMatrixMode(GL_MODELVIEW);
    const viewmath::Matrix4 camera = eye.modelview();
    gl->glLoadMatrixd(camera.data());
    // Drawn once for all members, under the camera alone, before any lane's shift applies.
    if (!members.empty())
        members.front()->renderer.drawAxes(circle().centerX, circle().centerY);

    const bool turning = CameraController::isAutoRotate();
    if (turning)
        cameraController->markMoving();
    ChunkRenderer::Frame frame;
    frame.moving = eye.isMoving() || turning;
    frame.scale.perspective = CameraController::projection() == 0;
    if (frame.scale.perspective) {
        // p[5] is the cotangent of half the vertical view angle, so this is the pixels one unit
        // covers at depth 1. With p[5] = 1 and a height of 800 it is 400, and a unit at depth 10
        // covers 40 pixels.
        frame.scale.focalPixels = p[5] * std::max(height(), 1) / 2.0;
        // Solves the perspective matrix for its near distance: near 1 and far 3 give p[10] = -2
        // and p[14] = -3, and -3 / -3 = 1.
        frame.scale.nearDepth = p[14] / (p[10] - 1);
    } else {
        const viewmath::OrthoBox box = eye.orthoBox();
        // The axis with more pixels per unit decides: a 4 by 2 box in an 800 by 600 window gives
        // 200 and 300, so 300.
        frame.scale.pixelsPerUnit =
            std::max(std::max(width(), 1) / box.width, std::max(height(), 1) / box.height);
    }
    bool another = false;
    for (std::size_t i = 0; i < members.size(); ++i) {
        ChunkRenderer& renderer = members[i]->renderer;
        renderer.syncLevels();
        // Each member in its lane: its shift before the camera, which each chunk's own origin
        // then follows.
        frame.modelview =
            viewmath::multiply(camera, viewmath::translation(shifts[i].x, shifts[i].y, 0));
        // The planes are taken with this member's shift included, so they must be extracted again
        // before each member's draw.
        DisplayList::extractFrustum(p.data(), frame.modelview.data());
        // draw() stands to the left of || so that it runs for every member; the other way round,
        // the first member wanting another frame would keep the rest from being drawn.
        another = renderer.draw(frame).wantsAnother || another;
    }
    gl->glLoadMatrixd(camera.data());
    // Asks for the next frame without emitting paintRequested from inside a paint.
    if (another)
        QOpenGLWidget::update();

    const OverlayPainter::Content content = overlayContent();
    if (content.empty())
        return;
    overlayPieces.draw(*gl, OverlayPainter(font()), content, devicePixelRatioF(), height());
}

// ---- input: the camera's, as in a single curve's view ----

void CompareView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton)
        rightPressAt = event->position();
    cameraController->press(event->button(), event->position().toPoint());
}

void CompareView::mouseMoveEvent(QMouseEvent* event) {
    CameraController& eye = cameraNow();
    // Positions are looked up only while no button is held, and the text is sent only when the hit
    // changes, including the change to no hit.
    if (!eye.isDragging() && event->buttons() == Qt::NoButton) {
        const Hit hit = hitAt(event->position());
        if (!(hit == hovered)) {
            hovered = hit;
            emit hoveredText(hitText(hit));
        }
    }
    eye.drag(event->position().toPoint());
    scheduleRepaint();
}

void CompareView::mouseReleaseEvent(QMouseEvent* event) {
    // Worked out before release() is told of the button, since isDown() must still see it held. A
    // move of (1, 1) has length 2 and opens the menu; (2, 1) has 3 and counts as a turn.
    const bool menuClick = event->button() == Qt::RightButton &&
                           cameraController->isDown(Qt::RightButton) &&
                           (event->position() - rightPressAt).manhattanLength() <= clickSlop;
    cameraNow().release(event->button(), event->position().toPoint());
    scheduleRepaint();
    if (menuClick) {
        QMenu* menu = makeContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPosition().toPoint());
    }
}

void CompareView::leaveEvent(QEvent* event) {
    if (hovered.member >= 0) {
        // Forgetting the hit lets the same vertex be announced again when the pointer returns.
        hovered = {};
        emit hoveredText(QString());
    }
    FramedView::leaveEvent(event);
}

void CompareView::wheelEvent(QWheelEvent* event) {
    const QPoint angle = event->angleDelta();
    // Some platforms report a wheel turned with a modifier held as horizontal, so x stands in when
    // y is 0.
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    if (event->modifiers() & Qt::ControlModifier) {
        if (delta == 0)
            return;
        cameraNow().zoomWheel(event->position(), delta);
        scheduleRepaint();
        return;
    }
    // Turning needs the keyboard focus, whereas the Ctrl zoom above works without it.
    if (!hasFocus() || delta == 0)
        return;
    cameraController->turnWheel(delta);
    scheduleRepaint();
}

void CompareView::keyReleaseEvent(QKeyEvent* event) {
    if (!cameraController->key(event->key()))
        event->ignore();
    scheduleRepaint();
}
