#include "view3d/plotview.h"

#include "document/korviadoc.h"

#include <QImage>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QPainter>
#include <QWheelEvent>

#include <CGAL/Cartesian.h>
#include <CGAL/Min_circle_2.h>
#include <CGAL/Min_circle_2_traits_2.h>

#include <GL/glu.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

using Kernel = CGAL::Cartesian<float>;
using MinCircle = CGAL::Min_circle_2<CGAL::Min_circle_2_traits_2<Kernel>>;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A double converted to int without overflow (NaN gives 0).
int clampToInt(double v) {
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

} // namespace

PlotView::PlotView(std::unique_ptr<SequenceParser> rule, ViewID id, KorviaDoc* doc, QWidget* parent)
    : QOpenGLWidget(parent), KorviaView(doc, id), endVertex(std::make_unique<Vector3D<float>>()),
      parser(std::move(rule)) {
    setFocusPolicy(Qt::StrongFocus);
    displayLists.reserve(
        static_cast<std::size_t>(DisplayList::numLists(doc ? doc->nucCount() : 0)));
}

PlotView::~PlotView() {
    QObject::disconnect(m_contextCleanup);
    releaseChunks();
}

// ---- KorviaView ----

void PlotView::updateView() {
    parser->setGamma(modelData.gammaVal);
    parser->setZIncrement(modelData.zVal);
    renderList();
    repaint();
}

void PlotView::refreshView() {
    repaint();
}

QWidget* PlotView::frame() {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        return sub;
    return this;
}

void PlotView::setCaption(const QString& caption) {
    setWindowTitle(caption);
    if (QWidget* f = frame(); f != this)
        f->setWindowTitle(caption);
}

bool PlotView::isActiveWindow() {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        return sub->mdiArea() ? sub->mdiArea()->activeSubWindow() == sub : sub->isActiveWindow();
    return QWidget::isActiveWindow();
}

bool PlotView::close() {
    if (QWidget* f = frame(); f != this)
        return f->close();
    return QWidget::close();
}

void PlotView::showMaximized() {
    if (QWidget* f = frame(); f != this)
        f->showMaximized();
    else
        QWidget::showMaximized();
}

void PlotView::setFocus() {
    if (QWidget* f = frame(); f != this)
        f->setFocus();
    // The keyboard and the wheel act on the view itself.
    QWidget::setFocus();
}

void PlotView::show() {
    if (QWidget* f = frame(); f != this)
        f->show();
    else
        QWidget::show();
}

void PlotView::installEventFilter(const QObject* filter) {
    frame()->QObject::installEventFilter(const_cast<QObject*>(filter));
}

void PlotView::setGeometry(const QRect& rect) {
    QWidget* f = frame();
    if (f != this)
        f->setGeometry(rect.left(), rect.top(), rect.width(), rect.height());
    else
        QWidget::setGeometry(rect.left(), rect.top(), rect.width(), rect.height());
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

// ---- math ----

int PlotView::cellIndex(float s, float coord) {
    // clamp(floor(v), 0, 49) without calling floor: below 0 (or NaN) is the first cell, and
    // for v >= 0 truncation is the floor.
    const float v = s * coord + 24.5f;
    if (!(v >= 0.0f))
        return 0;
    if (v >= static_cast<float>(GRID_SIZE - 1))
        return GRID_SIZE - 1;
    return static_cast<int>(v);
}

float PlotView::gridGamma(float gamma) {
    const float g = std::fabs(gamma);
    if (g == 0.0f || !std::isfinite(g))
        return 1.0f;
    return g;
}

PlotView::Circle PlotView::enclosingCircle(const CellGrid& grid, float gamma) {
    const float g = gridGamma(gamma);
    const float s = 24.5f / g;
    const float margin = g * 2.0f / 50.0f;
    std::vector<Kernel::Point_2> points;
    for (int gy = 0; gy < GRID_SIZE; ++gy) {
        for (int gx = 0; gx < GRID_SIZE; ++gx) {
            if (grid[static_cast<std::size_t>(gy * GRID_SIZE + gx)])
                points.emplace_back((static_cast<float>(gx) - 24.5f) / s,
                                    (static_cast<float>(gy) - 24.5f) / s);
        }
    }
    Circle result;
    if (points.empty()) {
        // Nothing placed: show the whole square of the rule round the axis.
        result.radius = g * std::sqrt(2.0f) + margin;
        return result;
    }
    const MinCircle circle(points.begin(), points.end(), true);
    const auto& c = circle.circle();
    result.centerX = c.center().x();
    result.centerY = c.center().y();
    result.radius = std::sqrt(c.squared_radius()) + margin;
    return result;
}

PlotView::Box PlotView::projectionBox(float circleRadius, int width, int height) {
    if (height == 0)
        height = 1;
    Box box;
    box.height = clampToInt(2.0 * static_cast<double>(clampToInt(std::trunc(circleRadius))));
    box.width =
        clampToInt(static_cast<double>(static_cast<long long>(box.height) * width / height));
    return box;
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
    if (!isValid() || !m_gl)
        return nullptr;
    if (QOpenGLContext::currentContext() != context()) {
        makeCurrent();
        madeCurrent = true;
    }
    return m_gl;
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
    m_times = {};

    // The grid follows the document's gamma (the rule has the snapshot's).
    const float gamma = gridGamma(document ? document->getGammaVal() : modelData.gammaVal);
    const float s = 24.5f / gamma;

    // Chunks are uploaded as they close when the context exists; before the view is first
    // shown they stay staged until initializeGL.
    bool madeCurrent = false;
    QOpenGLFunctions_2_1* gl = currentFunctions(madeCurrent);

    m_cells.fill(false);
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
        m_cells[static_cast<std::size_t>(cellIndex(s, v.y) * GRID_SIZE + cellIndex(s, v.x))] = true;
    };
    auto upload = [&](DisplayList& list) {
        if (!gl)
            return;
        const auto t = Clock::now();
        list.upload(gl);
        m_times.uploadMs += msSince(t);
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
    const Circle circle = enclosingCircle(m_cells, gamma);
    m_centerX = circle.centerX;
    m_centerY = circle.centerY;
    m_circleRadius = circle.radius;
    m_times.circleMs = msSince(circleStart);

    m_built = true;
    m_rebuildOnInit = false;
    if (madeCurrent)
        doneCurrent();
    m_times.walkMs = msSince(start) - m_times.circleMs - m_times.uploadMs;
}

void PlotView::uploadPending() {
    if (!m_gl)
        return;
    for (auto& list : displayLists) {
        if (list->needsUpload())
            list->upload(m_gl);
    }
}

// ---- GL ----

void PlotView::cleanupGL() {
    // The context goes away (the view closes or moves to another top-level window): its
    // buffers must be deleted while it is current. A new context rebuilds the curve.
    releaseChunks();
    m_gl = nullptr;
    m_rebuildOnInit = m_built;
}

void PlotView::initializeGL() {
    QObject::disconnect(m_contextCleanup);
    m_contextCleanup =
        connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &PlotView::cleanupGL);
    m_gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context());
    if (m_gl && !m_gl->initializeOpenGLFunctions())
        m_gl = nullptr;
    if (!m_gl)
        return;
    m_gl->glClearColor(clear_color.redF(), clear_color.greenF(), clear_color.blueF(), 1.0f);
    m_gl->glShadeModel(GL_FLAT);
    if (m_rebuildOnInit)
        renderList();
    else
        uploadPending();
}

void PlotView::resizeGL(int width, int height) {
    if (height == 0)
        height = 1;
    // The box follows the circle only here, so a rebuild does not rescale the picture under
    // the user's hands; its vertical position follows centerY at every paint.
    const Box box = projectionBox(m_circleRadius, width, height);
    m_orthoWidth = box.width;
    m_orthoHeight = box.height;
    if (!m_gl)
        return;
    m_gl->glViewport(0, 0, width, height);
    initProjection(m_orthoWidth, m_orthoHeight);
}

void PlotView::initProjection(int width, int height) {
    m_gl->glMatrixMode(GL_PROJECTION);
    m_gl->glLoadIdentity();
    if (projection != 0) {
        const double half = height / 2;
        m_gl->glOrtho(0, width, m_centerY - half, m_centerY + half, 4, 20000);
    } else {
        const double aspect =
            height != 0 ? static_cast<double>(width) / static_cast<double>(height) : 1.0;
        gluPerspective(22.5, aspect, 4, 20000);
    }
    m_gl->glMatrixMode(GL_MODELVIEW);
}

void PlotView::plotAxis() {
    QOpenGLFunctions_2_1* gl = m_gl;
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
    ++m_paintCount;
    m_drawnChunks = 0;
    if (!m_gl)
        return;
    QOpenGLFunctions_2_1* gl = m_gl;
    uploadPending();

    gl->glClearColor(clear_color.redF(), clear_color.greenF(), clear_color.blueF(), 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    initProjection(m_orthoWidth, m_orthoHeight);
    gl->glLoadIdentity();
    // Turn about the line through the circle's centre parallel to z, then move.
    gl->glTranslatef(xTrans + m_centerX, yTrans + m_centerY, zTrans);
    gl->glRotatef(xRot, 1, 0, 0);
    gl->glRotatef(yRot, 0, 1, 0);
    gl->glRotatef(autoRotate ? autoZ : zRot, 0, 0, 1);
    gl->glTranslatef(-m_centerX, -m_centerY, 0);

    plotAxis();

    gl->glBegin(GL_LINES);
    gl->glColor3f(1, 1, 1);
    gl->glVertex3f(m_centerX, m_centerY, -10000);
    gl->glVertex3f(m_centerX, m_centerY, 10000);
    gl->glEnd();

    DisplayList::extractFrustum();

    // The chunks follow the curve along z, so the visible ones form one run: skip to its
    // first chunk, draw while they pass, stop at the first that fails.
    std::size_t n = 0;
    const std::size_t total = displayLists.size();
    while (n < total && !displayLists[n]->render())
        ++n;
    if (n < total) {
        ++m_drawnChunks;
        for (++n; n < total && displayLists[n]->render(); ++n)
            ++m_drawnChunks;
    }
    gl->glDisableClientState(GL_COLOR_ARRAY);
    gl->glDisableClientState(GL_VERTEX_ARRAY);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void PlotView::repaint() {
    ++m_repaintRequests;
    QOpenGLWidget::update();
}

// ---- navigation ----

PlotView::Camera PlotView::camera() const {
    return {xTrans, yTrans, zTrans, xRot, yRot, zRot};
}

void PlotView::setCamera(const Camera& c) {
    xTrans = c.xTrans;
    yTrans = c.yTrans;
    zTrans = c.zTrans;
    xRot = c.xRot;
    yRot = c.yRot;
    zRot = c.zRot;
    repaint();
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
        xTrans += static_cast<float>(pos.x() - lastX);
        yTrans += static_cast<float>(lastY - pos.y());
        lastX = pos.x();
        lastY = pos.y();
    } else if (midDown) {
        zTrans += static_cast<float>((lastMidY - pos.y()) * 5);
        lastMidY = pos.y();
    } else if (rightDown) {
        yRot += static_cast<float>(pos.x() - lastX);
        xRot += static_cast<float>(pos.y() - lastY);
        lastX = pos.x();
        lastY = pos.y();
    }
    repaint();
}

void PlotView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    switch (event->button()) {
    case Qt::LeftButton:
        xTrans += static_cast<float>(pos.x() - lastX);
        yTrans += static_cast<float>(lastY - pos.y());
        leftDown = false;
        break;
    case Qt::RightButton:
        yRot += static_cast<float>(pos.x() - lastX);
        xRot += static_cast<float>(pos.y() - lastY);
        rightDown = false;
        break;
    case Qt::MiddleButton:
        zTrans += static_cast<float>(lastMidY - pos.y());
        midDown = false;
        break;
    default:
        break;
    }
    repaint();
}

void PlotView::wheelEvent(QWheelEvent* event) {
    if (!hasFocus())
        return;
    const QPoint angle = event->angleDelta();
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    zRot += delta > 0 ? 5.0f : -5.0f;
    repaint();
}

void PlotView::keyReleaseEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
        xTrans -= 5;
        break;
    case Qt::Key_Right:
        xTrans += 5;
        break;
    case Qt::Key_Up:
        yTrans += 5;
        break;
    case Qt::Key_Down:
        yTrans -= 5;
        break;
    case Qt::Key_PageUp:
        zTrans += 5;
        break;
    case Qt::Key_PageDown:
        zTrans -= 5;
        break;
    case Qt::Key_W:
        xRot += 5;
        break;
    case Qt::Key_S:
        xRot -= 5;
        break;
    case Qt::Key_D:
        yRot += 5;
        break;
    case Qt::Key_A:
        yRot -= 5;
        break;
    case Qt::Key_F1:
        // Not the initial camera: a closer look at the start of the curve.
        xTrans = -375;
        yTrans = 0;
        zTrans = -1500;
        xRot = 0;
        yRot = 90;
        zRot = 0;
        break;
    case Qt::Key_P:
        std::printf("X%g\nY%g\nZ%g\nXO%g\nYO%g\nZO%g\n", static_cast<double>(xTrans),
                    static_cast<double>(yTrans), static_cast<double>(zTrans),
                    static_cast<double>(xRot), static_cast<double>(yRot),
                    static_cast<double>(zRot));
        std::fflush(stdout);
        break;
    default:
        event->ignore();
        break;
    }
    repaint();
}
