// PlotView: the widget, its view interface, the shared display options and the rebuilds it
// asks its scheduler for.

#include "view3d/plotview.h"

#include "document/backgroundrelease.h"
#include "document/korviadoc.h"

#include <QImage>
#include <QLabel>
#include <QOpenGLContext>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <limits>

// The scheduler is handed the renderer and this view as its Host, so the renderer must exist
// first: members are made in the order the class declares them, not in the order of this list.
PlotView::PlotView(std::unique_ptr<SequenceParser> rule, ViewID id, KorviaDoc* doc, QWidget* parent)
    : FramedView(doc, id, parent), endVertex(std::make_unique<Vector3D<float>>()),
      parser(std::move(rule)), renderer(std::make_unique<ChunkRenderer>()),
      cameraController(std::make_unique<CameraController>()),
      scheduler(std::make_unique<RebuildScheduler>(*renderer,
                                                   static_cast<RebuildScheduler::Host&>(*this))) {
    setFocusPolicy(Qt::StrongFocus);
    // The position under the pointer follows it without a button.
    setMouseTracking(true);
    // Without a document the length counts as 0. Only capacity is reserved here; the chunks come
    // with the first rebuild.
    const qint64 count = doc ? doc->length() : 0;
    renderer->chunks().reserve(static_cast<std::size_t>(DisplayList::numLists(count)));
    // The camera asks for the extent when it needs it, so it does not keep a stale one after a
    // rebuild. Capturing this is sound because the view owns the controller.
    cameraController->setExtentSource([this] { return renderer->extent(); });
    connect(cameraController.get(), &CameraController::settled, this, &PlotView::cameraSettled);
    connect(scheduler.get(), &RebuildScheduler::started, this, &PlotView::rebuildStarted);
    connect(scheduler.get(), &RebuildScheduler::progress, this, &PlotView::rebuildProgress);
    connect(scheduler.get(), &RebuildScheduler::finished, this, &PlotView::rebuildFinished);
    connect(scheduler.get(), &RebuildScheduler::settled, this, &PlotView::rebuildSettled);
}

PlotView::~PlotView() {
    // Cut first, so that the connection cannot call into a view that is half taken down.
    // releaseAll() comes next, while the renderer and the Host methods the scheduler may call are
    // still whole.
    QObject::disconnect(contextCleanup);
    scheduler->releaseAll();
    // Often the sequence's last holder once its document has gone.
    if (drawnSequence)
        BackgroundRelease::releaseValue(std::move(drawnSequence));
}

// ---- KorviaView ----

void PlotView::updateView() {
    // The rule takes the new gamma and z step before renderList() passes it on; set afterwards,
    // the walk could start with the old ones.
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
    // The window is in the painter's logical coordinates. A picture of 800 x 600 in a window of
    // 2000 x 2000 becomes 2000 x 1500, with 250 left free above and below.
    const QRect area = painter->window();
    const QSize size = picture.size().scaled(area.size(), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), size);
    target.moveCenter(area.center());
    painter->drawImage(target, picture);
}

// ---- rebuilding ----

qint64 PlotView::estimateBytes(qint64 placedVertices) {
    return RebuildScheduler::estimateBytes(placedVertices);
}

// The request carries its own copy of the parameters and a share in the sequence, but only a bare
// pointer to the rule, which the view must keep alive. Without a document the sequence is null and
// the grid takes the snapshot's gamma.
void PlotView::renderList() {
    RebuildScheduler::Request request;
    request.data = modelData;
    request.rule = parser.get();
    request.sequence = document ? document->sharedSequence() : nullptr;
    // The grid follows the document's gamma (the rule has the snapshot's).
    request.documentGamma = document ? document->getGammaVal() : modelData.gammaVal;
    request.placedBefore = placedBefore;
    scheduler->rebuild(request);
}

void PlotView::cancelRebuild() {
    scheduler->cancel();
}

bool PlotView::hasContext() const {
    return isValid() && gl;
}

// True only when this call made the context current, which tells the caller to give it back with
// doneContext(). False also covers a context that was current already: releasing that one would
// pull it from under the paint using it.
bool PlotView::makeContextCurrent() {
    if (!hasContext() || QOpenGLContext::currentContext() == context())
        return false;
    makeCurrent();
    return true;
}

void PlotView::doneContext() {
    doneCurrent();
}

// Takes over everything that describes the new chunks in one go, so that positions, cells and
// camera speak of the same curve. The circle is set before the first curve sizes the box.
void PlotView::curveShown(const RebuildScheduler::ShownCurve& curve) {
    curveData = curve.data;
    cells = curve.cells;
    *endVertex = curve.endVertex;
    drawnSequence = curve.sequence;
    cameraController->setCircle(curve.circle);
    cameraNow().firstCurveSizesBox();
}

void PlotView::showLastFrame(bool on) {
    if (!on) {
        // Hidden, not deleted, so the next call can use the label again; as a child of the view it
        // goes with it.
        if (lastFrame)
            lastFrame->hide();
        return;
    }
    // The picture has to be grabbed while the old chunks still exist; with none, or without a
    // context, there is nothing to keep.
    if (renderer->chunks().empty() || !isValid())
        return;
    if (!lastFrame) {
        lastFrame = new QLabel(this);
        lastFrame->setScaledContents(true);
        // Input still reaches the view underneath.
        lastFrame->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    lastFrame->setPixmap(QPixmap::fromImage(grabFramebuffer()));
    lastFrame->setGeometry(rect());
    lastFrame->show();
    lastFrame->raise();
}

// ---- shared display options ----

void PlotView::rotateIncrement() {
    CameraController::rotateIncrement();
}

void PlotView::setAutoRotate(bool on) {
    CameraController::setAutoRotate(on);
    std::printf("setAutoRotate %d\n", on ? 1 : 0);
    // Flushed at once, since output to a pipe or file would otherwise wait in the buffer.
    std::fflush(stdout);
}

void PlotView::setProjection(int p) {
    CameraController::setProjection(p);
}

int PlotView::getProjection() {
    return CameraController::projection();
}

// 1 means white and any other value black. The colour is shared by all views, and setting it asks
// none of them for a repaint.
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
    return CameraController::isAutoRotate();
}

float PlotView::getAutoZ() {
    return CameraController::autoAngle();
}

QColor PlotView::clearColor() {
    return clear_color;
}
