#pragma once

#include "document/composition.h"

#include <QRectF>
#include <QWidget>

class QMouseEvent;
class QPaintEvent;

// GC content and cumulative GC skew along a range of the sequence, drawn with QPainter. A
// click inside the plot names the position under the pointer.
class CompositionPlot : public QWidget {
    Q_OBJECT

public:
    explicit CompositionPlot(QWidget* parent = nullptr);

    void setProfile(CompositionProfile profile);
    const CompositionProfile& profile() const { return figures; }
    // A vertical line at position (-1: none).
    void setMarker(qint64 position);
    qint64 marker() const { return markerPosition; }

    // Where the curves are drawn, inside the axis labels.
    QRectF plotArea() const;
    // The position at widget x, or -1 outside the plot area or without a range.
    qint64 positionAt(double x) const;
    // The widget x of position.
    double xOf(qint64 position) const;

    QSize sizeHint() const override { return {480, 220}; }
    QSize minimumSizeHint() const override { return {200, 120}; }

    static QColor gcColour() { return {0, 140, 0}; }
    static QColor skewColour() { return {150, 0, 150}; }

signals:
    void positionClicked(qint64 position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    CompositionProfile figures;
    qint64 markerPosition = -1;
};
