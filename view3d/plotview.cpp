// PlotView: the widget, its view interface and the shared display options.

#include "view3d/plotview.h"

#include "document/backgroundrelease.h"
#include "document/korviadoc.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <limits>

PlotView::PlotView(std::unique_ptr<SequenceParser> rule, ViewID id, KorviaDoc* doc, QWidget* parent)
    : FramedView(doc, id, parent), endVertex(std::make_unique<Vector3D<float>>()),
      parser(std::move(rule)) {
    setFocusPolicy(Qt::StrongFocus);
    // The position under the pointer follows it without a button.
    setMouseTracking(true);
    const std::vector<QChar>* nucs = doc ? doc->getNucList() : nullptr;
    const auto count = nucs ? static_cast<long>(std::min<std::size_t>(
                                  nucs->size(), std::numeric_limits<int>::max()))
                            : 0L;
    displayLists.reserve(static_cast<std::size_t>(DisplayList::numLists(count)));
}

PlotView::~PlotView() {
    QObject::disconnect(contextCleanup);
    releaseChunks();
    // Often the sequence's last holder once its document has gone.
    if (drawnNucs)
        BackgroundRelease::releaseValue(std::move(drawnNucs));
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
