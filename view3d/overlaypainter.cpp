#include "view3d/overlaypainter.h"

#include "view3d/legend.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPolygonF>

#include <cmath>

namespace {

// Ticks, their labels and the marker take the background's opposite side of grey.
bool darkOn(const QColor& background) {
    return background.lightnessF() < 0.5;
}

} // namespace

QColor OverlayPainter::veilColour(const QColor& background) {
    QColor veil = background;
    veil.setAlphaF(static_cast<float>(highlightVeil));
    return veil;
}

void OverlayPainter::paint(QPainter& painter, const QRectF& area, const Content& content) const {
    painter.save();
    painter.translate(area.topLeft());
    const QRectF local(QPointF(0, 0), area.size());
    for (const Layer layer : layers) {
        switch (layer) {
        case Layer::Highlight:
            break; // drawn with the curve
        case Layer::Ticks:
            paintTicks(painter, content);
            break;
        case Layer::Marker:
            paintMarker(painter, content);
            break;
        case Layer::Legend:
            paintLegend(painter, local, content);
            break;
        }
    }
    painter.restore();
}

void OverlayPainter::paintTicks(QPainter& painter, const Content& content) const {
    if (content.ticks.empty())
        return;
    const QColor ink = darkOn(content.background) ? QColor(230, 230, 230) : QColor(30, 30, 30);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    QPen pen(ink, 1.0);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    for (const TickPlacement::Tick& tick : content.ticks)
        painter.drawLine(tick.at + QPointF(0, -4), tick.at + QPointF(0, 4));

    QFont labelFont = font;
    labelFont.setPixelSize(11);
    painter.setFont(labelFont);
    const QFontMetricsF metrics(labelFont, painter.device());
    // Above and right of the tick, with a rim of the background that keeps the label legible
    // where it lies over the curve.
    const QPointF offset(4.5, -7.5 - metrics.descent());
    for (const TickPlacement::Tick& tick : content.ticks) {
        const QString text = TickPlacement::label(tick.position, content.tickStep);
        const QPointF at = tick.at + offset;
        painter.setPen(content.background);
        for (const QPointF d : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
            painter.drawText(at + d, text);
        painter.setPen(ink);
        painter.drawText(at, text);
    }
    painter.restore();
}

void OverlayPainter::paintMarker(QPainter& painter, const Content& content) const {
    if (!content.marker)
        return;
    // A ring in the background's opposite, with a rim of the background: seen on any curve.
    const QColor ink = darkOn(content.background) ? QColor(255, 255, 255) : QColor(0, 0, 0);
    constexpr int segments = 24;
    QPolygonF ring;
    for (int i = 0; i < segments; ++i) {
        const double a = 2 * 3.14159265358979323846 * i / segments;
        ring << *content.marker + QPointF(6 * std::cos(a), 6 * std::sin(a));
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(content.background, 4));
    painter.drawPolygon(ring);
    painter.setPen(QPen(ink, 2));
    painter.drawPolygon(ring);
    painter.restore();
}

void OverlayPainter::paintLegend(QPainter& painter, const QRectF& area,
                                 const Content& content) const {
    if (!content.legend)
        return;
    painter.save();
    painter.setFont(font);
    legend::paint(painter, area, content.legendWithGap, content.background);
    painter.restore();
}
