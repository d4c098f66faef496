/*
 * Works out where the curves of a comparison stand and carries that into what is built from them.
 * The placing step turns the circles into one shift per curve; the enclosing circle and the common
 * extent then take those shifts beside lists in the same order, so index i must mean the same
 * curve throughout. Shifts touch x and y only, and stay apart from the curves until a scene is put
 * together, when they are added to the vertices themselves.
 */
#include "view3d/comparelayout.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace comparelayout {

std::vector<Shift> place(const std::vector<viewmath::Circle>& circles, bool overlaid) {
    std::vector<Shift> shifts(circles.size());
    if (overlaid || circles.empty())
        return shifts;
    double largest = 0;
    for (const viewmath::Circle& c : circles)
        largest = std::max<double>(largest, c.radius);
    const double gap = laneGap * largest;
    double y = 0; // the centre of the current lane
    for (std::size_t i = 0; i < circles.size(); ++i) {
        // Neighbouring centres lie both radii and the gap apart. Circles of radius 4 and 2 give a
        // gap of 0.25 * 4 = 1, so their centres land at y 0 and -(4 + 1 + 2) = -7.
        if (i > 0)
            y -= circles[i - 1].radius + gap + circles[i].radius;
        shifts[i] = {-circles[i].centerX, y - circles[i].centerY};
    }
    return shifts;
}

viewmath::Circle enclosing(const std::vector<viewmath::Circle>& circles,
                           const std::vector<Shift>& shifts) {
    if (circles.empty())
        return {};
    // The middle of the circles' bounding box, and the farthest rim from it: not the least
    // circle, but lanes in a column give exactly that one.
    double left = 0, right = 0, bottom = 0, top = 0;
    for (std::size_t i = 0; i < circles.size(); ++i) {
        const double x = circles[i].centerX + shifts[i].x;
        const double y = circles[i].centerY + shifts[i].y;
        const double r = circles[i].radius;
        // The first circle sets the box; starting from the zeros would pull the origin into it.
        left = i == 0 ? x - r : std::min(left, x - r);
        right = i == 0 ? x + r : std::max(right, x + r);
        bottom = i == 0 ? y - r : std::min(bottom, y - r);
        top = i == 0 ? y + r : std::max(top, y + r);
    }
    // Lanes of radius 4 at y 0 and radius 2 at y -7 span -9 to 4: the middle is -2.5, and both
    // rims give a radius of 6.5.
    const double cx = (left + right) / 2;
    const double cy = (bottom + top) / 2;
    double radius = 0;
    for (std::size_t i = 0; i < circles.size(); ++i) {
        const double dx = circles[i].centerX + shifts[i].x - cx;
        const double dy = circles[i].centerY + shifts[i].y - cy;
        radius = std::max(radius, std::hypot(dx, dy) + circles[i].radius);
    }
    return {static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(radius)};
}

std::optional<viewmath::Extent> extent(const std::vector<std::optional<viewmath::Extent>>& extents,
                                       const std::vector<Shift>& shifts) {
    std::optional<viewmath::Extent> whole;
    for (std::size_t i = 0; i < extents.size() && i < shifts.size(); ++i) {
        if (!extents[i])
            continue;
        viewmath::Extent e = *extents[i];
        // An upper bound: a point at most axisRadius from the z axis is, once moved, at most that
        // plus the length of the shift away.
        e.axisRadius += std::hypot(shifts[i].x, shifts[i].y);
        if (!whole) {
            whole = e;
            continue;
        }
        whole->minZ = std::min(whole->minZ, e.minZ);
        whole->maxZ = std::max(whole->maxZ, e.maxZ);
        whole->axisRadius = std::max(whole->axisRadius, e.axisRadius);
    }
    return whole;
}

CurveScene::Overlays::LaneLabel label(const QString& title, const viewmath::Circle& circle,
                                      const Shift& shift, double minZ, int member, bool overlaid) {
    CurveScene::Overlays::LaneLabel out;
    out.text = title;
    out.x = circle.centerX + shift.x;
    out.y = circle.centerY + shift.y + circle.radius;
    out.z = minZ;
    out.line = overlaid ? member : 0;
    return out;
}

void appendShifted(CurveScene& scene, CurveScene&& member, const Shift& shift) {
    const auto dx = static_cast<float>(shift.x);
    const auto dy = static_cast<float>(shift.y);
    // The vertices are changed in place and the strips then moved out, so the caller must not go
    // on using member as a scene.
    for (CurveScene::Strip& strip : member.strips) {
        for (DisplayList::PackedVertex& v : strip.vertices) {
            v.x += dx;
            v.y += dy;
        }
        scene.strips.push_back(std::move(strip));
    }
    scene.positions.insert(scene.positions.end(), member.positions.begin(), member.positions.end());
    scene.bases.insert(scene.bases.end(), member.bases.begin(), member.bases.end());
    scene.rangeEnd = std::max(scene.rangeEnd, member.rangeEnd);
    // The member appended last decides the spacing, while rangeEnd keeps the largest.
    scene.vertexSpacing = member.vertexSpacing;
}

} // namespace comparelayout
