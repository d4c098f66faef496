#pragma once

// The math of the 3D view that needs no GL context and no widget: the cell grid a rebuild
// marks, the minimal circle enclosing its cells, the orthographic box fitted to it and the
// matrices a paint loads.

#include <array>
#include <cmath>

namespace viewmath {

inline constexpr int GRID_SIZE = 50;
// Half the grid's width in cells, less half a cell: a coordinate of gamma scales to it, so that
// -gamma falls into the first cell and gamma into the last (s = GRID_HALF_WIDTH / gamma).
inline constexpr float GRID_HALF_WIDTH = (GRID_SIZE - 1) / 2.0f;
// Occupied cells, row gy = index / GRID_SIZE, column gx = index % GRID_SIZE.
using CellGrid = std::array<bool, GRID_SIZE * GRID_SIZE>;

struct Circle {
    float centerX = 0;
    float centerY = 0;
    float radius = 0; // with the margin
};

struct Box {
    int width = 0;
    int height = 0;
};

// Where a view looks from: a translation and three turns in degrees, applied as a paint does.
struct Camera {
    float xTrans = 0;
    float yTrans = 0;
    float zTrans = -4000;
    float xRot = 0;
    float yRot = 90;
    float zRot = 0;
};

// A 4 x 4 matrix in OpenGL's column-major order. Paints compose in double: a curve far along
// z stays as sharp as its start once each chunk's own origin is folded in here, not on the
// float side.
using Matrix4 = std::array<double, 16>;

Matrix4 identity();
// a x b, as glMultMatrix applies b after a.
Matrix4 multiply(const Matrix4& a, const Matrix4& b);
Matrix4 translation(double x, double y, double z);
// A turn by degrees about the axis (x, y, z), as glRotate builds it.
Matrix4 rotation(double degrees, double x, double y, double z);
// glOrtho and gluPerspective.
Matrix4 ortho(double left, double right, double bottom, double top, double zNear, double zFar);
Matrix4 perspective(double fovyDegrees, double aspect, double zNear, double zFar);
// The view's projection: projection 0 is perspective, any other value orthographic over the
// box, whose vertical middle is centerY.
Matrix4 projectionMatrix(int projection, const Box& box, float centerY);
// The view's modelview: turn about the line through (centerX, centerY) parallel to z by the
// camera's turns (angleZ about z), then move by its translation.
Matrix4 modelviewMatrix(const Camera& camera, float angleZ, float centerX, float centerY);

// The perspective's field of view in y, degrees.
inline constexpr double FIELD_OF_VIEW = 22.5;

// The drawn curve's z extent and its largest distance from the z axis.
struct Extent {
    double minZ = 0;
    double maxZ = 0;
    double axisRadius = 0;
};

// The orthographic box in model units: x from 0 to width, y from bottom to top.
struct OrthoBox {
    double width = 1;
    double height = 1;
    double bottom = 0;
    double top = 1;
};

// The box a paint uses: the circle's box (its half height an integer) until a fit or a zoom
// sets unitsPerPixel, then width x height pixels at that scale; centred on centerY either way.
OrthoBox paintBox(const Box& box, float centerY, double unitsPerPixel, int width, int height);

// The projection a paint loads. Without a fit or a zoom (unitsPerPixel 0, depth not following
// the curve) it is projectionMatrix's; otherwise over paintBox, the near and far planes round
// extent (when given) as camera sees it.
Matrix4 paintProjection(int projection, const Box& box, float centerY, double unitsPerPixel,
                        bool depthFollowsCurve, const Extent* extent, const Matrix4& camera,
                        int width, int height);

// The camera and scale that show the whole extent side-on, as a new view looks, with a margin
// of 5 % in a window of width x height (the circle in y, at least 1 in radius).
struct Fit {
    Camera camera;
    double unitsPerPixel = 0;
};
Fit fitView(int projection, const Extent& extent, float circleRadius, float centerX, float centerY,
            int width, int height);
// Orthographic scales stay within these, so that the box never degenerates.
inline constexpr double MIN_UNITS_PER_PIXEL = 1e-4;
inline constexpr double MAX_UNITS_PER_PIXEL = 1e9;

// The gamma the grid is built with: its magnitude, 1 when it is 0 or not finite.
inline float gridGamma(float gamma) {
    const float g = std::fabs(gamma);
    if (g == 0.0f || !std::isfinite(g))
        return 1.0f;
    return g;
}

// The cell index of one coordinate: floor(s * coord + GRID_HALF_WIDTH), clamped into 0..49
// (NaN to 0). Inline: a rebuild calls it twice per placed vertex.
inline int cellIndex(float s, float coord) {
    // clamp(floor(v), 0, 49) without calling floor: below 0 (or NaN) is the first cell, and
    // for v >= 0 truncation is the floor.
    const float v = s * coord + GRID_HALF_WIDTH;
    if (!(v >= 0.0f))
        return 0;
    if (v >= static_cast<float>(GRID_SIZE - 1))
        return GRID_SIZE - 1;
    return static_cast<int>(v);
}

// The index in a CellGrid of the cell that holds the point (x, y).
inline int cellOf(float s, float x, float y) {
    return cellIndex(s, y) * GRID_SIZE + cellIndex(s, x);
}

// The minimal circle enclosing the lower-left corners of the occupied cells, widened by the
// margin gamma * 2 / 50; with no cell, the circle round the whole square of gamma.
Circle enclosingCircle(const CellGrid& grid, float gamma);

// The orthographic box for a circle radius and a window size (a height of 0 counts as 1): twice
// the radius's integer part tall, at least 2 (a box of 0 would leave the whole view black),
// and at least 1 wide.
Box projectionBox(float circleRadius, int width, int height);

} // namespace viewmath
