// PlotView: GL set-up, projection and painting.

#include "view3d/plotview.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>

void PlotView::cleanupGL() {
    // The context goes away (the view closes or moves to another top-level window): its
    // buffers must be deleted while it is current. A new context rebuilds the curve.
    releaseChunks();
    gl = nullptr;
    rebuildOnInit = built;
}

void PlotView::initializeGL() {
    QObject::disconnect(contextCleanup);
    contextCleanup =
        connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &PlotView::cleanupGL);
    gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context());
    if (gl && !gl->initializeOpenGLFunctions())
        gl = nullptr;
    if (!gl)
        return;
    gl->glClearColor(clear_color.redF(), clear_color.greenF(), clear_color.blueF(), 1.0f);
    gl->glShadeModel(GL_FLAT);
    if (rebuildOnInit)
        renderList();
    else
        uploadPending();
}

void PlotView::resizeGL(int width, int height) {
    if (height == 0)
        height = 1;
    // The box follows the circle only here, so a rebuild does not rescale the picture under
    // the user's hands; its vertical position follows centerY at every paint.
    const viewmath::Box box = viewmath::projectionBox(circleRadius, width, height);
    orthoWidth = box.width;
    orthoHeight = box.height;
    if (!gl)
        return;
    gl->glViewport(0, 0, width, height);
    initProjection(orthoWidth, orthoHeight);
}

viewmath::Matrix4 PlotView::initProjection(int width, int height) {
    const viewmath::Matrix4 p = viewmath::projectionMatrix(projection, {width, height}, centerY);
    gl->glMatrixMode(GL_PROJECTION);
    gl->glLoadMatrixd(p.data());
    gl->glMatrixMode(GL_MODELVIEW);
    return p;
}

void PlotView::plotAxis() {
    gl->glBegin(GL_LINES);
    gl->glColor3f(0, 1, 0);
    gl->glVertex3f(-1000, 0, 0);
    gl->glVertex3f(1000, 0, 0);
    gl->glColor3f(0, 0, 1);
    gl->glVertex3f(0, -1000, 0);
    gl->glVertex3f(0, 1000, 0);
    gl->glColor3f(1, 0, 0);
    gl->glVertex3f(0, 0, -10000);
    gl->glVertex3f(0, 0, 10000);
    gl->glColor3f(0.5f, 0.5f, 0.5f);
    for (int o = -1000; o <= 1000; o += 100) {
        gl->glVertex3i(-1000, o, 0);
        gl->glVertex3i(1000, o, 0);
        gl->glVertex3i(o, -1000, 0);
        gl->glVertex3i(o, 1000, 0);
    }
    gl->glEnd();
}

void PlotView::paintGL() {
    ++paintCount;
    drawnChunks = 0;
    drawnIndices.clear();
    if (!gl)
        return;
    uploadPending();

    gl->glClearColor(clear_color.redF(), clear_color.greenF(), clear_color.blueF(), 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    const viewmath::Matrix4 p = initProjection(orthoWidth, orthoHeight);
    // Composed in double on this side: each chunk then adds its own origin to it (camera-
    // relative drawing), so a chunk far along z is as sharp as the first.
    const viewmath::Matrix4 camera =
        viewmath::modelviewMatrix(viewpoint, autoRotate ? autoZ : viewpoint.zRot, centerX, centerY);
    gl->glLoadMatrixd(camera.data());

    plotAxis();

    gl->glBegin(GL_LINES);
    gl->glColor3f(1, 1, 1);
    gl->glVertex3f(centerX, centerY, -10000);
    gl->glVertex3f(centerX, centerY, 10000);
    gl->glEnd();

    DisplayList::extractFrustum(p.data(), camera.data());

    // Every chunk is tested: a turned or panned camera can leave gaps in the visible run.
    for (std::size_t n = 0; n < displayLists.size(); ++n) {
        if (displayLists[n]->render(camera))
            drawnIndices.push_back(static_cast<int>(n));
    }
    drawnChunks = static_cast<int>(drawnIndices.size());
    gl->glDisableClientState(GL_COLOR_ARRAY);
    gl->glDisableClientState(GL_VERTEX_ARRAY);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void PlotView::scheduleRepaint() {
    ++repaintRequests;
    QOpenGLWidget::update();
}
