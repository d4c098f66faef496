#pragma once

#include <QRgb>

#include <vector>

// The lines a picture draws before the curve: the x, y and z axes with the grid in the z = 0
// plane, and the white line through the circle's centre parallel to z. The view draws them
// with GL and the exports with QPainter, from this one list.
namespace axes {

struct Line {
    float from[3];
    float to[3];
    QRgb colour;
};

// The axes and the grid when withAxes, then the centre line at (centerX, centerY).
std::vector<Line> lines(bool withAxes, float centerX, float centerY);

} // namespace axes
