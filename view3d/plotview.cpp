#include "view3d/plotview.h"

#include "document/korviadoc.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QPainter>
#include <QWheelEvent>

#include <GL/glu.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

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
    displayLists.reserve(
        static_cast<std::size_t>(DisplayList::numLists(doc ? doc->nucCount() : 0)));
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

bool PlotView::renderNuc(int index) const {
    const int p = index + 1;
    if (!modelData.filter[p % 12])
        return false;
    // Modulus 1, the usual case, keeps every position: no division per nucleotide.
    const int mod = modelData.modVal;
    return mod <= 1 || p % mod == 0;
}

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

void PlotView::renderList() {
    const auto start = Clock::now();
    rebuildTimes = {};

    // The grid follows the document's gamma (the rule has the snapshot's).
    const float gamma =
        viewmath::gridGamma(document ? document->getGammaVal() : modelData.gammaVal);
    const float s = 24.5f / gamma;

    // Chunks are uploaded as they close when the context exists; before the view is first
    // shown they stay staged until initializeGL.
    bool madeCurrent = false;
    QOpenGLFunctions_2_1* target = currentFunctions(madeCurrent);

    cells.fill(false);
    Vector3D<float> prev;
    Vector3D<float> next;
    displayLists.clear();

    const double spacing = parser->getZIncrement() * 0.0025;

    // Values a .kor file carried past the setters must not read outside the sequence or
    // divide by zero.
    const std::vector<QChar>* nucs = document ? document->getNucList() : nullptr;
    const int count = nucs ? static_cast<int>(nucs->size()) : 0;
    const int end = std::min(modelData.endNuc, count);
    const int k = std::max(modelData.kVal, 1);
    int i = std::max(modelData.startNuc, 1) - 1;

    auto placed = [&](int n) {
        if (!renderNuc(n))
            return false;
        const char16_t u = (*nucs)[static_cast<std::size_t>(n)].unicode();
        const char c = u < 256 ? static_cast<char>(u) : 0;
        return parser->convertNucleotide(&prev, c, k, &next);
    };
    auto mark = [&](const Vector3D<float>& v) {
        cells[static_cast<std::size_t>(viewmath::cellOf(s, v.x, v.y))] = true;
    };
    auto upload = [&](DisplayList& list) {
        if (!target)
            return;
        const auto t = Clock::now();
        list.upload(target);
        rebuildTimes.uploadMs += msSince(t);
    };

    for (;;) {
        auto list = std::make_unique<DisplayList>();
        list->newList();
        list->setVertexSpacing(spacing);
        bool closed = false;
        for (; i < end; ++i) {
            if (placed(i)) {
                list->firstVertex(next);
                mark(next);
                prev = next;
                break;
            }
        }
        int j = i + 1;
        for (; j < end; ++j) {
            if (placed(j)) {
                closed = list->addVertex(next);
                prev = next;
                mark(next);
                if (closed)
                    break;
            }
        }
        DisplayList& added = *list;
        displayLists.push_back(std::move(list));
        i = j + 1;
        if (i >= end) {
            if (!closed)
                added.endList();
            upload(added);
            break;
        }
        upload(added);
    }

    *endVertex = next; // the last placed vertex, or the zero vertex

    const auto circleStart = Clock::now();
    const viewmath::Circle circle = viewmath::enclosingCircle(cells, gamma);
    centerX = circle.centerX;
    centerY = circle.centerY;
    circleRadius = circle.radius;
    rebuildTimes.circleMs = msSince(circleStart);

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

void PlotView::initProjection(int width, int height) {
    gl->glMatrixMode(GL_PROJECTION);
    gl->glLoadIdentity();
    if (projection != 0) {
        const double half = height / 2;
        gl->glOrtho(0, width, centerY - half, centerY + half, 4, 20000);
    } else {
        const double aspect =
            height != 0 ? static_cast<double>(width) / static_cast<double>(height) : 1.0;
        gluPerspective(22.5, aspect, 4, 20000);
    }
    gl->glMatrixMode(GL_MODELVIEW);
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
    if (!gl)
        return;
    uploadPending();

    gl->glClearColor(clear_color.redF(), clear_color.greenF(), clear_color.blueF(), 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    initProjection(orthoWidth, orthoHeight);
    gl->glLoadIdentity();
    // Turn about the line through the circle's centre parallel to z, then move.
    gl->glTranslatef(viewpoint.xTrans + centerX, viewpoint.yTrans + centerY, viewpoint.zTrans);
    gl->glRotatef(viewpoint.xRot, 1, 0, 0);
    gl->glRotatef(viewpoint.yRot, 0, 1, 0);
    gl->glRotatef(autoRotate ? autoZ : viewpoint.zRot, 0, 0, 1);
    gl->glTranslatef(-centerX, -centerY, 0);

    plotAxis();

    gl->glBegin(GL_LINES);
    gl->glColor3f(1, 1, 1);
    gl->glVertex3f(centerX, centerY, -10000);
    gl->glVertex3f(centerX, centerY, 10000);
    gl->glEnd();

    DisplayList::extractFrustum();

    // The chunks follow the curve along z, so the visible ones form one run: skip to its
    // first chunk, draw while they pass, stop at the first that fails.
    std::size_t n = 0;
    const std::size_t total = displayLists.size();
    while (n < total && !displayLists[n]->render())
        ++n;
    if (n < total) {
        ++drawnChunks;
        for (++n; n < total && displayLists[n]->render(); ++n)
            ++drawnChunks;
    }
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
