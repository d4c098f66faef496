#pragma once

#include "document/composition.h"

#include <QRectF>
#include <QWidget>

class QMouseEvent;
class QPaintEvent;

// GC content and cumulative GC skew along a range of the sequence, drawn with QPainter, each
// window's figure at the window's middle. A click inside the plot names the position under the
// pointer; moving over it names the position too, and leaving it says -1. Two vertical lines
// mark places: the views' marker (dashed) and the pointer over the curve (solid).
class CompositionPlot : public QWidget {
    Q_OBJECT

public:
    explicit CompositionPlot(QWidget* parent = nullptr);

    // windowBases: the bases of each window from the range's start (the last may be shorter);
    // 0 for windows of equal size over the range.
    void setProfile(CompositionProfile profile, qint64 windowBases = 0);
    const CompositionProfile& profile() const { return figures; }
    qint64 windowBases() const { return window; }
    // "GC per 10,000 bases": the axis' title for windows of bases.
    static QString windowTitle(qint64 bases);
    // A dashed vertical line at position (-1: none).
    void setMarker(qint64 position);
    qint64 marker() const { return markerPosition; }
    // A solid vertical line at position (-1: none).
    void setPointer(qint64 position);
    qint64 pointer() const { return pointerPosition; }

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
    // The position under the pointer changed: a position of the range, or -1 once the pointer
    // leaves the plot area.
    void positionHovered(qint64 position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void hover(qint64 position);
    // The widget x of the middle of window i.
    double windowX(std::size_t i) const;

    CompositionProfile figures;
    qint64 window = 0;
    qint64 markerPosition = -1;
    qint64 pointerPosition = -1;
    qint64 hovered = -1;
};
