#pragma once

#include "view3d/curvescene.h"
#include "view3d/viewmath.h"

#include <QString>

#include <optional>
#include <vector>

// Where the curves of a comparison stand, without GL: in lanes (one above the other, each
// moved so that its enclosing circle's centre lies on the axis of the lanes, consecutive
// centres apart by their radii plus a gap) or overlaid (every curve where its walk put it,
// from the one origin). The default camera looks side-on, so lanes stacked in y lie one
// under the other on screen. The view and the exports place them alike through here.
namespace comparelayout {

// The gap between lanes, as a share of the largest circle's radius.
inline constexpr double laneGap = 0.25;

// A member's curve moved by (x, y); z is not moved: every curve starts at its lane's start.
struct Shift {
    double x = 0;
    double y = 0;
    bool operator==(const Shift&) const = default;
};

// The shift of each curve, whose circles are given in order (the first lane on top).
std::vector<Shift> place(const std::vector<viewmath::Circle>& circles, bool overlaid);
// A circle round all of the shifted circles: the comparison's turning axis and its box.
viewmath::Circle enclosing(const std::vector<viewmath::Circle>& circles,
                           const std::vector<Shift>& shifts);
// The extents of the members taken together, shifted; none when all are empty.
std::optional<viewmath::Extent> extent(const std::vector<std::optional<viewmath::Extent>>& extents,
                                       const std::vector<Shift>& shifts);

// A member's title at the start of its lane: the top of its shifted circle, at z minZ;
// overlaid titles take one line each.
CurveScene::Overlays::LaneLabel label(const QString& title, const viewmath::Circle& circle,
                                      const Shift& shift, double minZ, int member, bool overlaid);

// Appends member's strips to scene, shifted, with their positions and bases.
void appendShifted(CurveScene& scene, CurveScene&& member, const Shift& shift);

} // namespace comparelayout
