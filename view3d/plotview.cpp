#include "view3d/plotview.h"

#include "document/korviadoc.h"
#include "document/memorybudget.h"
#include "view3d/curvebuilder.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <new>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

PlotView::PlotView(std::unique_ptr<SequenceParser> rule, ViewID id, KorviaDoc* doc, QWidget* parent)
    : FramedView(doc, id, parent), endVertex(std::make_unique<Vector3D<float>>()),
      parser(std::move(rule)) {
    setFocusPolicy(Qt::StrongFocus);
    const std::vector<QChar>* nucs = doc ? doc->getNucList() : nullptr;
    const auto count = nucs ? static_cast<long>(std::min<std::size_t>(
                                  nucs->size(), std::numeric_limits<int>::max()))
                            : 0L;
    displayLists.reserve(static_cast<std::size_t>(DisplayList::numLists(count)));
}

PlotView::~PlotView() {
    QObject::disconnect(contextCleanup);
    releaseChunks();
}

// ---- KorviaView ----

void PlotView::updateView() {
    parser->setGamma(modelData.gammaVal);
    parser->setZIncrement(modelData.zVal);
    renderList();
    scheduleRepaint();
}

void PlotView::refreshView() {
    scheduleRepaint();
}

void PlotView::print_contents(QPainter* painter) {
    if (!painter || !painter->isActive())
        return;
    const QImage picture = grabFramebuffer();
    if (picture.isNull())
        return;
    const QRect area = painter->window();
    const QSize size = picture.size().scaled(area.size(), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), size);
    target.moveCenter(area.center());
    painter->drawImage(target, picture);
}

// ---- shared display options ----

void PlotView::rotateIncrement() {
    autoZ += 5.0f;
}

void PlotView::setAutoRotate(bool on) {
    autoRotate = on;
    std::printf("setAutoRotate %d\n", on ? 1 : 0);
    std::fflush(stdout);
}

void PlotView::setProjection(int p) {
    projection = p;
}

int PlotView::getProjection() {
    return projection;
}

void PlotView::setBackgroundColor(int c) {
    clear_color = c == 1 ? QColor(255, 255, 255) : QColor(0, 0, 0);
}

void PlotView::setLineWrap(bool on) {
    lineWrap = on;
}

bool PlotView::isLineWrapped() {
    return lineWrap;
}

bool PlotView::isAutoRotate() {
    return autoRotate;
}

float PlotView::getAutoZ() {
    return autoZ;
}

QColor PlotView::clearColor() {
    return clear_color;
}

// ---- rebuild ----

QOpenGLFunctions_2_1* PlotView::currentFunctions(bool& madeCurrent) {
    madeCurrent = false;
    if (!isValid() || !gl)
        return nullptr;
    if (QOpenGLContext::currentContext() != context()) {
        makeCurrent();
        madeCurrent = true;
    }
    return gl;
}

void PlotView::releaseChunks() {
    if (displayLists.empty())
        return;
    bool madeCurrent = false;
    currentFunctions(madeCurrent);
    displayLists.clear();
    if (madeCurrent)
        doneCurrent();
}

qint64 PlotView::estimateBytes(qint64 placedVertices) {
    constexpr qint64 perVertex = 2 * static_cast<qint64>(sizeof(DisplayList::PackedVertex));
    const qint64 n = std::max<qint64>(placedVertices, 0);
    if (n > std::numeric_limits<qint64>::max() / perVertex)
        return std::numeric_limits<qint64>::max();
    return n * perVertex;
}

qint64 PlotView::heldBytes() const {
    qint64 vertices = 0;
    for (const auto& list : displayLists)
        vertices += list->getVertexCount();
    return vertices * static_cast<qint64>(sizeof(DisplayList::PackedVertex));
}

void PlotView::renderList() {
    const auto start = Clock::now();
    rebuildTimes = {};

    const std::vector<QChar>* nucs = document ? document->getNucList() : nullptr;
    const qint64 count = nucs ? static_cast<qint64>(nucs->size()) : 0;

    // Refused before anything is freed, so that the old picture stays. The old chunks are
    // released before the new ones are made, so they count as available.
    const qint64 needed = estimateBytes(CurveBuilder::maxPlaced(modelData, count));
    if (needed > 0 && !MemoryBudget::fits(needed - heldBytes())) {
        refusal = MemoryBudget::refusal(tr("This view"), needed);
        return;
    }
    refusal.clear();

    // Chunks are uploaded as they close when the context exists, so no more than one is
    // staged at a time; before the view is first shown they stay staged until initializeGL.
    bool madeCurrent = false;
    QOpenGLFunctions_2_1* target = currentFunctions(madeCurrent);
    // The buffers of full chunks are written over by the new full chunks: the driver then
    // makes no new storage, which costs more than the copy itself.
    std::vector<std::uint32_t> spareBuffers;
    if (target) {
        for (auto& list : displayLists) {
            if (list->getVertexCount() == DisplayList::VERTEX_MAX && list->getListId() != 0)
                spareBuffers.push_back(list->takeBuffer());
        }
    }
    displayLists.clear();

    // The grid follows the document's gamma (the rule has the snapshot's).
    CurveBuilder builder(modelData, *parser,
                         document ? document->getGammaVal() : modelData.gammaVal);
    builder.setPlacedBefore(placedBefore);
    if (target) {
        builder.setChunkClosed(
            [this, target, &spareBuffers](DisplayList& list, DisplayList::Staging& spare) {
                const auto t = Clock::now();
                std::uint32_t reuse = 0;
                if (list.getVertexCount() == DisplayList::VERTEX_MAX && !spareBuffers.empty()) {
                    reuse = spareBuffers.back();
                    spareBuffers.pop_back();
                }
                list.upload(target, &spare, reuse);
                rebuildTimes.uploadMs += msSince(t);
            });
    }

    try {
        Curve curve = builder.build(nucs ? nucs->data() : nullptr, count);
        displayLists = std::move(curve.chunks);
        cells = curve.cells;
        *endVertex = curve.endVertex;
        centerX = curve.circle.centerX;
        centerY = curve.circle.centerY;
        circleRadius = curve.circle.radius;
        rebuildTimes.circleMs = curve.circleMs;
    } catch (const std::bad_alloc&) {
        // The estimate fitted but the memory went elsewhere: no picture rather than no
        // program. The chunks made so far went with the builder's result.
        refusal = MemoryBudget::refusal(tr("This view"), needed);
        MemoryBudget::releaseFreeMemory();
    }

    for (std::uint32_t name : spareBuffers) {
        GLuint buffer = name;
        target->glDeleteBuffers(1, &buffer);
    }

    built = true;
    rebuildOnInit = false;
    if (madeCurrent)
        doneCurrent();
    rebuildTimes.walkMs = msSince(start) - rebuildTimes.circleMs - rebuildTimes.uploadMs;
}

void PlotView::uploadPending() {
    if (!gl)
        return;
    for (auto& list : displayLists) {
        if (list->needsUpload())
            list->upload(gl);
    }
}

// ---- GL ----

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

// ---- navigation ----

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
