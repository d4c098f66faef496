#include "view3d/viewmath.h"

#include <CGAL/Cartesian.h>
#include <CGAL/Min_circle_2.h>
#include <CGAL/Min_circle_2_traits_2.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

namespace viewmath {

namespace {

using Kernel = CGAL::Cartesian<float>;
using MinCircle = CGAL::Min_circle_2<CGAL::Min_circle_2_traits_2<Kernel>>;

// A double converted to int without overflow (NaN gives 0).
int clampToInt(double v) {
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
    const float g = gridGamma(gamma);
    const float s = 24.5f / g;
    const float margin = g * 2.0f / 50.0f;
    std::vector<Kernel::Point_2> points;
    for (int gy = 0; gy < GRID_SIZE; ++gy) {
        for (int gx = 0; gx < GRID_SIZE; ++gx) {
            if (grid[static_cast<std::size_t>(gy * GRID_SIZE + gx)])
                points.emplace_back((static_cast<float>(gx) - 24.5f) / s,
                                    (static_cast<float>(gy) - 24.5f) / s);
        }
    }
    Circle result;
    if (points.empty()) {
        // Nothing placed: show the whole square of the rule round the axis.
        result.radius = g * std::sqrt(2.0f) + margin;
        return result;
    }
    const MinCircle circle(points.begin(), points.end(), true);
    const auto& c = circle.circle();
    result.centerX = c.center().x();
    result.centerY = c.center().y();
    result.radius = std::sqrt(c.squared_radius()) + margin;
    return result;
}

Box projectionBox(float circleRadius, int width, int height) {
    if (height == 0)
        height = 1;
    Box box;
    box.height = clampToInt(2.0 * static_cast<double>(clampToInt(std::trunc(circleRadius))));
    box.height = std::max(box.height, 2);
    box.width =
        clampToInt(static_cast<double>(static_cast<long long>(box.height) * width / height));
    box.width = std::max(box.width, 1);
    return box;
}

Matrix4 identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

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
    if (length == 0)
        return identity();
    x /= length;
    y /= length;
    z /= length;
    const double radians = degrees * (3.14159265358979323846 / 180.0);
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    const double t = 1 - c;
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
    const double f = 1 / std::tan(fovyDegrees * (3.14159265358979323846 / 360.0));
    Matrix4 m{};
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (zFar + zNear) / (zNear - zFar);
    m[11] = -1;
    m[14] = 2 * zFar * zNear / (zNear - zFar);
    return m;
}

Matrix4 projectionMatrix(int projection, const Box& box, float centerY) {
    if (projection != 0) {
        const double half = box.height / 2;
        return ortho(0, box.width, centerY - half, centerY + half, 4, 20000);
    }
    const double aspect = box.height != 0 ? static_cast<double>(box.width) / box.height : 1.0;
    return perspective(22.5, aspect, 4, 20000);
}

Matrix4 modelviewMatrix(const Camera& camera, float angleZ, float centerX, float centerY) {
    Matrix4 m = translation(static_cast<double>(camera.xTrans) + centerX,
                            static_cast<double>(camera.yTrans) + centerY, camera.zTrans);
    m = multiply(m, rotation(camera.xRot, 1, 0, 0));
    m = multiply(m, rotation(camera.yRot, 0, 1, 0));
    m = multiply(m, rotation(angleZ, 0, 0, 1));
    return multiply(m,
                    translation(-static_cast<double>(centerX), -static_cast<double>(centerY), 0));
}

} // namespace viewmath
