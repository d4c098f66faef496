#include "view3d/viewmath.h"

#include <CGAL/Cartesian.h>
#include <CGAL/Min_circle_2.h>
#include <CGAL/Min_circle_2_traits_2.h>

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
    box.width =
        clampToInt(static_cast<double>(static_cast<long long>(box.height) * width / height));
    return box;
}

} // namespace viewmath
