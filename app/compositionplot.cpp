/*
 * Paints two curves over one sequence range and turns the mouse's x back into sequence positions.
 * setProfile() supplies the figures and the window size on which the mappings rest: windowX() and
 * xOf() lead from data to x, positionAt() from x to a position. All three ask plotArea() afresh,
 * so painting and mouse handling still agree after a resize or a change of font. setMarker() and
 * setPointer() emit nothing, so a receiver of the signals can call them without starting a loop.
 */
#include "app/compositionplot.h"

#include "app/featurestree.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// The curve through values, each at the x xOf gives its window, scaled from low..high to the
// area's height.
template <typename XOf>
QPainterPath curvePath(const std::vector<double>& values, const QRectF& area, double low,
                       double high, const XOf& xOf) {
    QPainterPath path;
    // A flat scale gets a span of 1, which avoids a division by zero.
    const double span = high > low ? high - low : 1;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Widget y grows downwards, so heights are taken off the bottom: 25 on a 0 to 100 scale in
        // an area 200 high lies 50 above the bottom edge.
        const QPointF at(xOf(i), area.bottom() - (values[i] - low) / span * area.height());
        if (i == 0)
            path.moveTo(at);
        else
            path.lineTo(at);
    }
    return path;
}

} // namespace

CompositionPlot::CompositionPlot(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::CrossCursor);
    // Without tracking, Qt sends move events only while a button is held, and hovering would
    // report nothing.
    setMouseTracking(true);
    setToolTip(tr("Point to show the place on the curve; click to pin the views' marker there"));
}

void CompositionPlot::setProfile(CompositionProfile profile, qint64 windowBases) {
    figures = std::move(profile);
    // A negative size becomes 0, which windowX() takes as windows of equal size. The marker and
    // pointer are kept; paintEvent() leaves out those outside the new range.
    window = std::max<qint64>(0, windowBases);
    update();
}

QString CompositionPlot::windowTitle(qint64 bases) {
    return bases == 1 ? tr("GC per base")
                      : tr("GC per %1 bases").arg(featurestree::groupedNumber(bases));
}

void CompositionPlot::setMarker(qint64 position) {
    markerPosition = position;
    update();
}

void CompositionPlot::setPointer(qint64 position) {
    if (pointerPosition == position)
        return;
    pointerPosition = position;
    update();
}

double CompositionPlot::windowX(std::size_t i) const {
    const QRectF area = plotArea();
    if (window <= 0) {
        // Each window takes an equal share of the width and is drawn at its middle: of 4 windows
        // in an area 400 wide, the first lies 50 from the left edge and the last 350.
        const auto n = double(figures.gc.size());
        return area.left() + (double(i) + 0.5) / n * area.width();
    }
    // The window's middle base; the last window ends with the range.
    const qint64 from = figures.start + qint64(i) * window;
    // With start 1, end 25 and windows of 10, window 2 runs from 21 to 25 rather than to 30, so
    // its middle is 23.
    const qint64 to = std::min(figures.end, from + window - 1);
    // Halved as a double to keep the half base of an even window: 1 to 10 has its middle at 5.5.
    const double middle = double(from) + double(to - from) / 2;
    // A range of a single base has no length to divide by.
    if (figures.end <= figures.start)
        return area.center().x();
    return area.left() +
           (middle - double(figures.start)) / double(figures.end - figures.start) * area.width();
}

QRectF CompositionPlot::plotArea() const {
    // Room for the scale on both sides, the key above and the positions below.
    const QFontMetrics metrics(font());
    const double side = metrics.horizontalAdvance(QStringLiteral("-0.000")) + 8;
    const double line = metrics.height();
    // At least 1 each way, however small the widget, so that positionAt() can divide by the width.
    return QRectF(side, line + 8, std::max(1.0, width() - 2 * side),
                  std::max(1.0, height() - 2 * line - 16));
}

qint64 CompositionPlot::positionAt(double x) const {
    const QRectF area = plotArea();
    if (figures.end < figures.start || figures.start < 1 || x < area.left() || x > area.right())
        return -1;
    const double fraction = (x - area.left()) / area.width();
    // Rounds to the nearest position: in a range of 1 to 101 drawn 400 wide, 100 from the left
    // edge is a quarter of the way, so 1 + 25 = 26.
    const qint64 position =
        figures.start + std::llround(fraction * double(figures.end - figures.start));
    return std::clamp(position, figures.start, figures.end);
}

// Undoes positionAt() up to its rounding. The position is not clamped: one outside the range gives
// an x outside the plot area, so paintEvent() tests the range first.
double CompositionPlot::xOf(qint64 position) const {
    const QRectF area = plotArea();
    if (figures.end <= figures.start)
        return area.left();
    return area.left() +
           double(position - figures.start) / double(figures.end - figures.start) * area.width();
}

void CompositionPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette().base());
    const QRectF area = plotArea();
    const QColor text = palette().text().color();
    painter.setPen(text);
    painter.drawRect(area);

    const QFontMetrics metrics(font());
    if (figures.gc.empty()) {
        painter.drawText(area, Qt::AlignCenter, tr("No sequence"));
        return;
    }

    // GC on a fixed 0..100 % scale at the left; the skew on its own scale at the right, zero
    // always included so that its sign can be read.
    const auto [lowIt, highIt] =
        std::minmax_element(figures.cumulativeSkew.begin(), figures.cumulativeSkew.end());
    // For an empty list minmax_element returns the end iterator, which must not be dereferenced.
    // Taking 0 into both limits turns skews of 0.2 to 1.5 into a scale of 0 to 1.5, and -3 to -1
    // into -3 to 0.
    const double low = std::min(0.0, figures.cumulativeSkew.empty() ? 0.0 : *lowIt);
    const double high = std::max(0.0, figures.cumulativeSkew.empty() ? 0.0 : *highIt);
    // With low -1 and high 3 the zero line lies a quarter of the height above the bottom, by the
    // same scaling as curvePath() uses for the skew.
    const double zeroY =
        high > low ? area.bottom() - (0 - low) / (high - low) * area.height() : area.center().y();
    painter.setPen(QPen(skewColour(), 1, Qt::DotLine));
    painter.drawLine(QPointF(area.left(), zeroY), QPointF(area.right(), zeroY));

    const auto x = [this](std::size_t i) { return windowX(i); };
    painter.setPen(QPen(gcColour(), 1.5));
    painter.drawPath(curvePath(figures.gc, area, 0, 100, x));
    painter.setPen(QPen(skewColour(), 1.5));
    painter.drawPath(curvePath(figures.cumulativeSkew, area, low, high, x));

    // Scales, key and the range's ends.
    const double line = metrics.height();
    painter.setPen(gcColour());
    painter.drawText(QRectF(0, area.top() - line / 2, area.left() - 4, line),
                     Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("100"));
    painter.drawText(QRectF(0, area.bottom() - line / 2, area.left() - 4, line),
                     Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("0"));
    painter.drawText(QRectF(area.left(), 2, area.width() / 2, line), Qt::AlignLeft,
                     window > 0 ? windowTitle(window) : tr("GC %"));
    painter.setPen(skewColour());
    painter.drawText(QRectF(area.right() + 4, area.top() - line / 2, width(), line),
                     Qt::AlignLeft | Qt::AlignVCenter, QString::number(high, 'f', 2));
    painter.drawText(QRectF(area.right() + 4, area.bottom() - line / 2, width(), line),
                     Qt::AlignLeft | Qt::AlignVCenter, QString::number(low, 'f', 2));
    painter.drawText(QRectF(area.center().x(), 2, area.width() / 2, line), Qt::AlignRight,
                     tr("cumulative GC skew"));
    painter.setPen(text);
    const QRectF below(area.left(), area.bottom() + 4, area.width(), line);
    painter.drawText(below, Qt::AlignLeft, featurestree::groupedNumber(figures.start));
    painter.drawText(below, Qt::AlignRight, featurestree::groupedNumber(figures.end));

    // A marker outside the range is kept but not drawn, and shows again once a profile covers it.
    if (markerPosition >= figures.start && markerPosition <= figures.end) {
        const double x = xOf(markerPosition);
        painter.setPen(QPen(text, 1, Qt::DashLine));
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        // The box is 200 wide and centred on x, which puts the number in the middle under its
        // line.
        painter.drawText(QRectF(x - 100, area.bottom() + 4, 200, line), Qt::AlignHCenter,
                         featurestree::groupedNumber(markerPosition));
    }
    if (pointerPosition >= figures.start && pointerPosition <= figures.end) {
        const double x = xOf(pointerPosition);
        painter.setPen(QPen(palette().highlight().color(), 1));
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
}

void CompositionPlot::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const qint64 position = positionAt(event->position().x());
    // A press beside the plot area leaves the marker where it was and emits nothing.
    if (position < 0)
        return;
    // The marker moves before the signal goes out, so a slot that reads marker() finds the new
    // position.
    setMarker(position);
    emit positionClicked(position);
}

void CompositionPlot::mouseMoveEvent(QMouseEvent* event) {
    hover(positionAt(event->position().x()));
    QWidget::mouseMoveEvent(event);
}

void CompositionPlot::leaveEvent(QEvent* event) {
    // No move event arrives once the mouse is outside the widget, so the end of hovering is
    // reported here.
    hover(-1);
    QWidget::leaveEvent(event);
}

void CompositionPlot::hover(qint64 position) {
    // Neighbouring pixels may fall on one position, and moves beside the plot area all give -1;
    // receivers hear only of changes. hovered is kept apart from pointerPosition, which is set
    // from outside.
    if (position == hovered)
        return;
    hovered = position;
    emit positionHovered(position);
}
