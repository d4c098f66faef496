// PlotView: GL set-up and painting.

#include "view3d/plotview.h"

#include <QLabel>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>

#include <algorithm>

void PlotView::cleanupGL() {
    // The context goes away (the view closes or moves to another top-level window): its
    // buffers must be deleted while it is current. A new context rebuilds the curve.
    renderer->releaseLevels();
    scheduler->releaseAll();
    gl = nullptr;
    renderer->setFunctions(nullptr);
    scheduler->contextLost();
}

CameraController& PlotView::cameraNow() const {
    cameraController->setWindowSize(size());
    return *cameraController;
}

void PlotView::initializeGL() {
    QObject::disconnect(contextCleanup);
    contextCleanup =
        connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &PlotView::cleanupGL);
    gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context());
    if (gl && !gl->initializeOpenGLFunctions())
        gl = nullptr;
    renderer->setFunctions(gl);
    if (!gl)
        return;
    gl->glClearColor(clear_color.redF(), clear_color.greenF(), clear_color.blueF(), 1.0f);
    gl->glShadeModel(GL_FLAT);
    if (scheduler->rebuildsOnNewContext())
        renderList();
}

void PlotView::resizeGL(int width, int height) {
    if (height == 0)
        height = 1;
    // The box follows the circle here (and once for the first curve), so a rebuild does not
    // rescale the picture under the user's hands; its vertical position follows the circle's
    // centre at every paint.
    cameraNow().sizeBox(width, height);
    if (lastFrame && lastFrame->isVisible())
        lastFrame->setGeometry(rect());
    if (!gl)
        return;
    gl->glViewport(0, 0, width, height);
    loadProjection(cameraController->resizeProjection());
}

void PlotView::loadProjection(const viewmath::Matrix4& projection) {
    gl->glMatrixMode(GL_PROJECTION);
    gl->glLoadMatrixd(projection.data());
    gl->glMatrixMode(GL_MODELVIEW);
}

void PlotView::paintGL() {
    if (!gl)
        return;
    renderer->syncLevels();

    gl->glClearColor(clear_color.redF(), clear_color.greenF(), clear_color.blueF(), 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    const CameraController& eye = cameraNow();
    const viewmath::Matrix4 p = eye.resizeProjection();
    loadProjection(p);
    // Composed in double on this side: each chunk then adds its own origin to it (camera-
    // relative drawing), so a chunk far along z is as sharp as the first.
    const viewmath::Matrix4 camera = eye.modelview();
    gl->glLoadMatrixd(camera.data());
    renderer->drawAxes(getCenterX(), getCenterY());
    DisplayList::extractFrustum(p.data(), camera.data());

    // Automatic rotation moves the camera at every tick.
    const bool turning = CameraController::isAutoRotate();
    if (turning)
        cameraController->markMoving();
    ChunkRenderer::Frame frame;
    frame.modelview = camera;
    frame.moving = eye.isMoving() || turning;
    // The step of a block in pixels: orthographic, the box's scale (the finer axis);
    // perspective, the focal length in pixels over the depth.
    frame.scale.perspective = CameraController::projection() == 0;
    if (frame.scale.perspective) {
        frame.scale.focalPixels = p[5] * std::max(height(), 1) / 2.0;
        frame.scale.nearDepth = p[14] / (p[10] - 1);
    } else {
        const viewmath::OrthoBox box = eye.orthoBox();
        frame.scale.pixelsPerUnit =
            std::max(std::max(width(), 1) / box.width, std::max(height(), 1) / box.height);
    }
    // Chunks drawn from their staged vertices get buffers in the next paints.
    if (renderer->draw(frame).wantsAnother)
        QOpenGLWidget::update();

    paintHighlight(camera);
    paintOverlay();
}

void PlotView::scheduleRepaint() {
    emit paintRequested();
    QOpenGLWidget::update();
}

void PlotView::cameraSettled() {
    if (renderer->lastDraw().coarse)
        QOpenGLWidget::update();
}
