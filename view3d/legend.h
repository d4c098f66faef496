#pragma once

#include "document/korviaview.h"

#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

class QPainter;

// The key of the base colours that views and exported pictures draw in a corner.
namespace legend {

// The mark of a picture whose z is scaled against x and y by zScale: "axes scaled apart:
// z x 0.0004"; empty when the axes are equal (zScale 1).
QString aspectNote(double zScale);

struct Entry {
    QString label;
    QColor colour;
};

// The views whose rule places gaps, whose key shows the gap's grey.
bool showsGap(ViewID view);

// The feature kinds the key lists at most; a row tells how many more there are.
inline constexpr int mostKinds = 12;

// A red, C blue, G green, T magenta, and the gap's grey when the rule places gaps; then the
// feature kinds drawn (at most most of them, then a row telling how many more), each in its
// band's colour.
std::vector<Entry> entries(bool withGap, const QStringList& kinds = {}, int most = mostKinds);

// How many of kinds the key lists in a picture height pixels tall (at scale 1), so that it
// does not run past the picture's foot in a small window: at most mostKinds.
int kindsThatFit(bool withGap, qsizetype kinds, double height);

// Paints the key in the top-left corner of area, inset by a margin, on a panel that keeps it
// readable on background. scale multiplies every length (1 on screen; more for large images).
// A note (aspectNote) is a last row without a swatch. Returns the rectangle painted.
QRectF paint(QPainter& painter, const QRectF& area, bool withGap, const QColor& background,
             double scale = 1.0, const QStringList& kinds = {}, int most = mostKinds,
             const QString& note = {});

} // namespace legend
