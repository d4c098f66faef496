/*
 * Turns a grid of marked cells into the numbers a 3D view is drawn with: an enclosing circle, an
 * integer box fitted to a radius, and column-major projection and modelview matrices in double.
 * The Box from projectionBox is what projectionMatrix, paintBox and paintProjection take, and
 * paintProjection also reads depth out of a modelview matrix such as modelviewMatrix builds.
 * fitView works the other way, choosing a camera and scale so that those same functions show a
 * whole extent. No state is kept between calls, so results depend on the arguments alone.
 */
#include "view3d/viewmath.h"

#include <CGAL/Cartesian.h>
#include <CGAL/Min_circle_2.h>
#include <CGAL/Min_circle_2_traits_2.h>
#include <CGAL/Random.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

namespace viewmath {

namespace {

using Kernel = CGAL::Cartesian<float>;
using MinCircle = CGAL::Min_circle_2<CGAL::Min_circle_2_traits_2<Kernel>>;
constexpr unsigned circleSeed = 1;

// A double converted to int without overflow (NaN gives 0).
int clampToInt(double v) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it, as it
    // is for values outside int's range.
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

} // namespace

Circle enclosingCircle(const CellGrid& grid, float gamma) {
    // The same gridGamma and scale as cellIndex expects, so the loop below inverts it: with g = 2,
    // s is 12.25, and column 49 maps back to 24.5 / 12.25 = 2, column 0 to -2.
    const float g = gridGamma(gamma);
    const float s = GRID_HALF_WIDTH / g;
    const float margin = g * 2.0f / 50.0f;
    std::vector<Kernel::Point_2> points;
    for (int gy = 0; gy < GRID_SIZE; ++gy) {
        for (int gx = 0; gx < GRID_SIZE; ++gx) {
            if (grid[static_cast<std::size_t>(gy * GRID_SIZE + gx)])
                points.emplace_back((static_cast<float>(gx) - GRID_HALF_WIDTH) / s,
                                    (static_cast<float>(gy) - GRID_HALF_WIDTH) / s);
        }
    }
    Circle result;
    if (points.empty()) {
        // Nothing placed: show the whole square of the rule round the axis.
        result.radius = g * std::sqrt(2.0f) + margin;
        return result;
    }
    // The points go in in a shuffled order (expected linear time), shuffled the same way every
    // run: the library's default source is seeded from the clock, and the float circle then
    // differs in its last digits from run to run.
    CGAL::Random shuffle(circleSeed);
    const MinCircle circle(points.begin(), points.end(), true, shuffle);
    const auto& c = circle.circle();
    result.centerX = c.center().x();
    result.centerY = c.center().y();
    result.radius = std::sqrt(c.squared_radius()) + margin;
    return result;
}

// The radius loses its fraction before doubling: 7.9 gives height 14, and in an 800 x 600 window
// width 14 * 800 / 600 = 18. Doubling in double and multiplying in long long keep a huge radius
// from overflowing int before clampToInt caps it.
Box projectionBox(float circleRadius, int width, int height) {
    if (height == 0)
        height = 1;
    Box box;
    box.height = clampToInt(2.0 * static_cast<double>(clampToInt(std::trunc(circleRadius))));
    box.height = std::max(box.height, 2);
    box.width =
        clampToInt(static_cast<double>(static_cast<long long>(box.height) * width / height));
    // The division above truncates to 0 in a tall, narrow window, and ortho would then divide by
    // zero.
    box.width = std::max(box.width, 1);
    return box;
}

Matrix4 identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// Element (row, col) sits at 4 * col + row. The product is built in a separate matrix, so callers
// may assign it back to an operand, as modelviewMatrix does.
Matrix4 multiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 c{};
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[4 * k + row] * b[4 * col + k];
            c[4 * col + row] = sum;
        }
    }
    return c;
}

Matrix4 translation(double x, double y, double z) {
    Matrix4 m = identity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

Matrix4 rotation(double degrees, double x, double y, double z) {
    const double length = std::sqrt(x * x + y * y + z * z);
    // An axis without length has no direction to normalise, so it means no turn.
    if (length == 0)
        return identity();
    x /= length;
    y /= length;
    z /= length;
    const double radians = degrees * (3.14159265358979323846 / 180.0);
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    const double t = 1 - c;
    // Listed column by column, so each group of four is where one axis goes: 90 degrees about y
    // sends z to (1, 0, 0).
    return {x * x * t + c,
            y * x * t + z * s,
            x * z * t - y * s,
            0,
            x * y * t - z * s,
            y * y * t + c,
            y * z * t + x * s,
            0,
            x * z * t + y * s,
            y * z * t - x * s,
            z * z * t + c,
            0,
            0,
            0,
            0,
            1};
}

// Each pair of limits must differ. x = left maps to -1 and right to 1; the z scale is negative
// because the eye looks along -z.
Matrix4 ortho(double left, double right, double bottom, double top, double zNear, double zFar) {
    Matrix4 m = identity();
    m[0] = 2 / (right - left);
    m[5] = 2 / (top - bottom);
    m[10] = -2 / (zFar - zNear);
    m[12] = -(right + left) / (right - left);
    m[13] = -(top + bottom) / (top - bottom);
    m[14] = -(zFar + zNear) / (zFar - zNear);
    return m;
}

Matrix4 perspective(double fovyDegrees, double aspect, double zNear, double zFar) {
    // Dividing by 360 rather than 180 halves the angle while converting it to radians.
    const double f = 1 / std::tan(fovyDegrees * (3.14159265358979323846 / 360.0));
    Matrix4 m{};
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (zFar + zNear) / (zNear - zFar);
    // Copies -z into w, so the later division by w shrinks things with distance.
    m[11] = -1;
    m[14] = 2 * zFar * zNear / (zNear - zFar);
    return m;
}

Matrix4 projectionMatrix(int projection, const Box& box, float centerY) {
    if (projection != 0) {
        // Integer division: a height of 15 would give 7, the same half that paintBox takes.
        const double half = box.height / 2;
        return ortho(0, box.width, centerY - half, centerY + half, 4, 20000);
    }
    const double aspect = box.height != 0 ? static_cast<double>(box.width) / box.height : 1.0;
    return perspective(22.5, aspect, 4, 20000);
}

// Read the product backwards for a vertex: centre moved to the origin, turned about z, y, then x,
// then moved back with the camera's translation added. The turn about z comes from angleZ;
// camera.zRot is not read.
Matrix4 modelviewMatrix(const Camera& camera, float angleZ, float centerX, float centerY) {
    Matrix4 m = translation(static_cast<double>(camera.xTrans) + centerX,
                            static_cast<double>(camera.yTrans) + centerY, camera.zTrans);
    m = multiply(m, rotation(camera.xRot, 1, 0, 0));
    m = multiply(m, rotation(camera.yRot, 0, 1, 0));
    m = multiply(m, rotation(angleZ, 0, 0, 1));
    return multiply(m,
                    translation(-static_cast<double>(centerX), -static_cast<double>(centerY), 0));
}

OrthoBox paintBox(const Box& box, float centerY, double unitsPerPixel, int width, int height) {
    OrthoBox result;
    // For example, 800 x 600 pixels at 0.5 give a box of 400 x 300, and with centerY 10 it spans
    // -140 to 160.
    if (unitsPerPixel > 0) {
        result.width = std::max(width, 1) * unitsPerPixel;
        result.height = std::max(height, 1) * unitsPerPixel;
        result.bottom = centerY - result.height / 2;
        result.top = centerY + result.height / 2;
        return result;
    }
    // The circle's box, its half height an integer as the projection has always taken it.
    const int half = box.height / 2;
    result.width = box.width;
    result.height = 2.0 * half;
    result.bottom = static_cast<double>(centerY) - half;
    result.top = static_cast<double>(centerY) + half;
    return result;
}

Matrix4 paintProjection(int projection, const Box& box, float centerY, double unitsPerPixel,
                        bool depthFollowsCurve, const Extent* extent, const Matrix4& camera,
                        int width, int height) {
    constexpr double defaultNear = 4;
    constexpr double defaultFar = 20000;
    if (unitsPerPixel <= 0 && !depthFollowsCurve)
        return projectionMatrix(projection, box, centerY);
    double zNear = defaultNear;
    double zFar = defaultFar;
    // Without an extent the default planes stay, even when depth is to follow the curve.
    if (depthFollowsCurve && extent) {
        // Deep enough for the whole curve whichever way it is turned: the sphere round the
        // middle of the axis that holds every vertex.
        const double radius = (extent->maxZ - extent->minZ) / 2 + extent->axisRadius;
        // Minus the eye-space z of the axis's middle point (0, 0, middle), hence only the matrix's
        // z row, elements 10 and 14, is needed.
        const double depth = -(camera[10] * (extent->minZ + extent->maxZ) / 2 + camera[14]);
        zFar = std::max(defaultFar, (depth + radius) * 1.01 + 1);
        // An orthographic near plane may lie behind the eye, a perspective one must stay positive.
        // With radius 80, depth 50 gives -31 and 4; depth 1000 gives 4 and 828.
        if (projection != 0)
            zNear = std::min(defaultNear, depth - radius - 1);
        else
            zNear = std::max(defaultNear, (depth - radius) * 0.9);
    }
    const OrthoBox b = paintBox(box, centerY, unitsPerPixel, width, height);
    if (projection != 0)
        return ortho(0, b.width, b.bottom, b.top, zNear, zFar);
    // Only the box's proportions count here, so in perspective a zoom through unitsPerPixel does
    // not change the size of the picture.
    return perspective(FIELD_OF_VIEW, b.height > 0 ? b.width / b.height : 1.0, zNear, zFar);
}

Fit fitView(int projection, const Extent& extent, float circleRadius, float centerX, float centerY,
            int width, int height) {
    constexpr double margin = 0.05;
    const double w = std::max(width, 1);
    const double h = std::max(height, 1);
    const double length = extent.maxZ - extent.minZ;
    const double radius = std::max(static_cast<double>(circleRadius), 1.0);
    const double middle = (extent.minZ + extent.maxZ) / 2;

    Fit fit;
    // Side-on as a new view looks: model z runs to the right, y up.
    fit.camera.xRot = 0;
    fit.camera.yRot = 90;
    fit.camera.zRot = 0;
    // The orthographic box: the range and the circle's height with the margin on each side.
    fit.unitsPerPixel =
        std::clamp(std::max(length * (1 + 2 * margin) / w, 2 * radius * (1 + 2 * margin) / h),
                   MIN_UNITS_PER_PIXEL, MAX_UNITS_PER_PIXEL);
    if (projection != 0) {
        // The box starts at x = 0 and is centred on centerY.
        fit.camera.xTrans = static_cast<float>(w * fit.unitsPerPixel / 2 - middle - centerX);
        fit.camera.yTrans = 0;
        fit.camera.zTrans = Camera().zTrans;
    } else {
        // Far enough that the range fills the width and the circle the height, measured at
        // the nearest depth of the circle round the axis.
        const double tanY = std::tan(FIELD_OF_VIEW * 3.14159265358979323846 / 360.0);
        const double tanX = tanY * w / h;
        const double distance =
            std::max(length / 2 * (1 + 2 * margin) / tanX, radius * (1 + 2 * margin) / tanY) +
            radius;
        // The perspective looks along the line x = 0, y = 0, so both centres are cancelled, unlike
        // the orthographic case, whose box already follows centerY.
        fit.camera.xTrans = static_cast<float>(-middle - centerX);
        fit.camera.yTrans = -centerY;
        fit.camera.zTrans = static_cast<float>(-distance);
    }
    return fit;
}

} // namespace viewmath
