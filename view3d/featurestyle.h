#pragma once

#include <QColor>
#include <QString>

// The look of each feature kind, one table for the view, the legend, exported pictures and
// print: a colour that reads on black and on white and stays apart from the base colours
// (pure red, blue, green, magenta, the gap's grey), and the name the legend gives it.
namespace featurestyle {

// The kind's colour: the table's for common kinds (matched without regard to case), a stable
// colour made from the name for any other (the same in every run and on every machine).
QColor colour(const QString& kind);
// Whether the table has kind; other kinds get a made colour.
bool isKnown(const QString& kind);
// The legend's name of kind ("repeat region" for "repeat_region").
QString legendName(const QString& kind);

// How wide a band is drawn, in picture pixels: the curve's own line then runs down its middle.
inline constexpr double bandWidth = 5;

} // namespace featurestyle
