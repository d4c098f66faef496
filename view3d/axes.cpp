/*
 * Builds the list of coloured segments afresh on each call, in drawing order, and keeps nothing
 * between calls.
 */
#include "view3d/axes.h"

namespace axes {

std::vector<Line> lines(bool withAxes, float centerX, float centerY) {
    std::vector<Line> out;
    if (withAxes) {
        out.push_back({{-1000, 0, 0}, {1000, 0, 0}, qRgb(0, 255, 0)});
        out.push_back({{0, -1000, 0}, {0, 1000, 0}, qRgb(0, 0, 255)});
        out.push_back({{0, 0, -10000}, {0, 0, 10000}, qRgb(255, 0, 0)});
        const QRgb grey = qRgb(128, 128, 128);
        // 21 offsets give 42 grey lines; the pair at 0 lies on the x and y axes.
        for (int o = -1000; o <= 1000; o += 100) {
            const auto f = static_cast<float>(o);
            out.push_back({{-1000, f, 0}, {1000, f, 0}, grey});
            out.push_back({{f, -1000, 0}, {f, 1000, 0}, grey});
        }
    }
    out.push_back({{centerX, centerY, -10000}, {centerX, centerY, 10000}, qRgb(255, 255, 255)});
    return out;
}

} // namespace axes
