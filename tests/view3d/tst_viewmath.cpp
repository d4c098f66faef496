// The view's math without a context: cell index, enclosing circle, projection box.

#include "view3d/viewmath.h"

#include <QRandomGenerator>
#include <QTest>

#include <array>
#include <cmath>
#include <limits>

namespace {

using Point = std::array<double, 3>;

// m x (p, 1), divided by w.
Point transformed(const viewmath::Matrix4& m, const Point& p) {
    // The matrix is read column by column: row r takes elements r, 4 + r, 8 + r and 12 + r, so the
    // translation sits in elements 12 to 14. A matrix laid out by rows would act here as its
    // transpose.
    double out[4];
    for (int row = 0; row < 4; ++row)
        out[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row];
    // An affine matrix leaves w at 1, so the division changes nothing for it; the perspective
    // cases need it to reach the unit cube.
    return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

constexpr float inf = std::numeric_limits<float>::infinity();

// Cells lie row by row, so (gx, gy) is at gy * GRID_SIZE + gx, and a gx of GRID_SIZE would mark
// the first cell of the next row. A pair given twice marks one cell.
viewmath::CellGrid gridOf(std::initializer_list<std::pair<int, int>> cells) {
    viewmath::CellGrid grid{};
    for (auto [gx, gy] : cells)
        grid[std::size_t(gy * viewmath::GRID_SIZE + gx)] = true;
    return grid;
}

} // namespace

// Test columns hold their values through Qt's metatype system, which this registers the two types
// with. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(viewmath::Camera)
Q_DECLARE_METATYPE(Point)

class TestViewMath : public QObject {
    Q_OBJECT

private slots:
    // The expected cells follow 24.5 + coord * 24.5 / gamma, cut to a whole number and held within
    // 0 to 49. For gamma 1 and coord 0.5 that is 24.5 + 12.25 = 36.75, so cell 36.
    void cellIndex_data() {
        QTest::addColumn<float>("gamma");
        QTest::addColumn<float>("coord");
        QTest::addColumn<int>("cell");
        QTest::newRow("axis") << 750.0f << 0.0f << 24;
        QTest::newRow("-gamma") << 750.0f << -750.0f << 0;
        QTest::newRow("+gamma") << 750.0f << 750.0f << 49;
        QTest::newRow("one step from origin") << 750.0f << -2.5f << 24;
        // Cell 25 begins half a cell right of the axis, at about 15.31 for gamma 750; 15.4 is just
        // past it.
        QTest::newRow("just right of axis") << 750.0f << 15.4f << 25;
        QTest::newRow("below -gamma") << 750.0f << -750.5f << 0;
        QTest::newRow("far below") << 750.0f << -1e9f << 0;
        // 781 gives about 50.01, one cell past the last, so this row needs the upper clamp; 750
        // itself gives exactly 49.
        QTest::newRow("above +gamma") << 750.0f << 781.0f << 49;
        QTest::newRow("+inf") << 750.0f << inf << 49;
        QTest::newRow("-inf") << 750.0f << -inf << 0;
        QTest::newRow("NaN") << 750.0f << std::numeric_limits<float>::quiet_NaN() << 0;
        QTest::newRow("gamma 1") << 1.0f << 0.5f << 36;
    }
    void cellIndex() {
        QFETCH(float, gamma);
        QFETCH(float, coord);
        QFETCH(int, cell);
        // The function takes cells per unit of length, not gamma: 24.5 / 750 is about 0.0327.
        QCOMPARE(viewmath::cellIndex(24.5f / gamma, coord), cell);
    }

    // Cell i stands for the coordinate (i - 24.5) * gamma / 24.5, so cells 0 and 49 lie at -gamma
    // and +gamma. The margin added to each radius is gamma * 2 / 50: 30 for gamma 750, 4 for gamma
    // 100.
    void circle_data() {
        QTest::addColumn<viewmath::CellGrid>("grid");
        QTest::addColumn<float>("gamma");
        QTest::addColumn<float>("centerX");
        QTest::addColumn<float>("centerY");
        QTest::addColumn<float>("radius");
        const float cell = 750.0f / 24.5f;
        const float diagonal = 750.0f * std::sqrt(2.0f);
        // One cell: its lower-left corner, radius the margin alone.
        QTest::newRow("one cell") << gridOf({{24, 24}}) << 750.0f << -0.5f * cell << -0.5f * cell
                                  << 30.0f;
        QTest::newRow("one corner cell")
            << gridOf({{0, 0}}) << 750.0f << -750.0f << -750.0f << 30.0f;
        QTest::newRow("four corners") << gridOf({{0, 0}, {0, 49}, {49, 0}, {49, 49}}) << 750.0f
                                      << 0.0f << 0.0f << diagonal + 30.0f;
        // The two points are (-750, -750) and (-750, 750): the centre is midway between them and
        // the radius half their distance, 750, plus the margin.
        QTest::newRow("left column")
            << gridOf({{0, 0}, {0, 49}}) << 750.0f << -750.0f << 0.0f << 750.0f + 30.0f;
        QTest::newRow("gamma 100") << gridOf({{0, 0}, {49, 49}}) << 100.0f << 0.0f << 0.0f
                                   << 100.0f * std::sqrt(2.0f) + 4.0f;
        // Nothing placed: the whole square of the rule, round the axis.
        QTest::newRow("empty") << viewmath::CellGrid{} << 750.0f << 0.0f << 0.0f
                               << diagonal + 30.0f;
        // A gamma of 0 is expected to count as 1, which gives the radius sqrt(2) and the margin 2
        // / 50 = 0.04.
        QTest::newRow("empty, gamma 0")
            << viewmath::CellGrid{} << 0.0f << 0.0f << 0.0f << std::sqrt(2.0f) + 0.04f;
    }
    void circle() {
        QFETCH(viewmath::CellGrid, grid);
        QFETCH(float, gamma);
        QFETCH(float, centerX);
        QFETCH(float, centerY);
        QFETCH(float, radius);
        const viewmath::Circle c = viewmath::enclosingCircle(grid, gamma);
        // The tolerance grows with gamma, as float rounding does: 0.75 for gamma 750. The lower
        // bound of 1 keeps it above zero for gamma 0, where the strict comparisons below could not
        // pass.
        const float tolerance = 1e-3f * std::max(1.0f, gamma);
        QVERIFY2(std::fabs(c.centerX - centerX) < tolerance,
                 qPrintable(QString::number(c.centerX)));
        QVERIFY2(std::fabs(c.centerY - centerY) < tolerance,
                 qPrintable(QString::number(c.centerY)));
        QVERIFY2(std::fabs(c.radius - radius) < tolerance, qPrintable(QString::number(c.radius)));
    }

    // Random cell sets: every corner point lies inside the circle without its margin, and at
    // least two of them lie on it (a smaller circle would miss one).
    void circleIsMinimal() {
        // The fixed seed gives the same grids on each run, so the round number in a failure
        // message is enough to find the case again.
        QRandomGenerator random(42);
        const float gamma = 750.0f;
        const float s = 24.5f / gamma;
        for (int round = 0; round < 50; ++round) {
            viewmath::CellGrid grid{};
            // From 1 to 200 draws, so no grid is empty. Draws may hit the same cell, which is why
            // the points are counted again below.
            const int cells = 1 + int(random.bounded(200));
            for (int n = 0; n < cells; ++n)
                grid[random.bounded(2500)] = true;
            const viewmath::Circle c = viewmath::enclosingCircle(grid, gamma);
            // Takes off the margin, 30 here, to get back the bare circle through the outermost
            // points.
            const double r = c.radius - gamma * 2 / 50;
            int onCircle = 0;
            int points = 0;
            for (std::size_t i = 0; i < grid.size(); ++i) {
                if (!grid[i])
                    continue;
                ++points;
                // The inverse of the cell rule, with the column from i % 50 and the row from the
                // integer division i / 50: index 49 is column 49, row 0, hence the point (750,
                // -750).
                const double x = (float(i % 50) - 24.5f) / s;
                const double y = (float(i / 50) - 24.5f) / s;
                const double d = std::hypot(x - c.centerX, y - c.centerY);
                QVERIFY2(d <= r + 0.05, qPrintable(QStringLiteral("round %1").arg(round)));
                onCircle += std::fabs(d - r) < 0.05;
            }
            // A single point is its own circle of radius 0, so one hit is enough there; with more
            // points two are required.
            QVERIFY(onCircle >= std::min(points, 2));
        }
    }

    // The expected height is twice the whole part of the radius, at least 2, and the width is
    // height * width / height of the window, cut to a whole number and at least 1. Radius 1090.66
    // in 400 x 300 gives 2 * 1090 = 2180 and 2180 * 400 / 300 = 2906.67, so 2906.
    void projectionBox_data() {
        QTest::addColumn<float>("radius");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("boxWidth");
        QTest::addColumn<int>("boxHeight");
        QTest::newRow("800 x 600") << 1530.6f << 800 << 600 << 4080 << 3060;
        QTest::newRow("truncated width") << 1090.66f << 400 << 300 << 2906 << 2180;
        QTest::newRow("height 0 as 1") << 30.0f << 7 << 0 << 420 << 60;
        QTest::newRow("height 1") << 30.0f << 7 << 1 << 420 << 60;
        // A box of 0 would make the projection fail and the view black: at least 2 tall.
        QTest::newRow("no circle yet") << 0.0f << 640 << 480 << 2 << 2;
        QTest::newRow("radius below 1") << 0.04f << 400 << 300 << 2 << 2;
        QTest::newRow("NaN radius")
            << std::numeric_limits<float>::quiet_NaN() << 400 << 300 << 2 << 2;
        QTest::newRow("narrow window: at least 1 wide") << 0.5f << 1 << 300 << 1 << 2;
        QTest::newRow("radius 1.5") << 1.5f << 400 << 300 << 2 << 2;
        // Twice this radius is past the int range, so both sides are expected to stop at the
        // largest int instead of overflowing.
        QTest::newRow("huge radius") << 3e9f << 400 << 300 << std::numeric_limits<int>::max()
                                     << std::numeric_limits<int>::max();
    }
    void projectionBox() {
        QFETCH(float, radius);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, boxWidth);
        QFETCH(int, boxHeight);
        const viewmath::Box box = viewmath::projectionBox(radius, width, height);
        QCOMPARE(box.height, boxHeight);
        QCOMPARE(box.width, boxWidth);
    }

    // The modelview turns about the line through the centre parallel to z, then moves.
    void modelviewMapsPoints_data() {
        // The rows fix the order of the camera's values: three translations first, then the turns
        // in degrees, the fourth value about x and the fifth about y.
        QTest::addColumn<viewmath::Camera>("camera");
        QTest::addColumn<float>("angleZ");
        QTest::addColumn<float>("centerX");
        QTest::addColumn<float>("centerY");
        QTest::addColumn<Point>("point");
        QTest::addColumn<Point>("eye");
        const viewmath::Camera initial;
        QTest::newRow("initial, along z")
            << initial << 0.0f << 0.0f << 0.0f << Point{0, 0, 100} << Point{100, 0, -4000};
        QTest::newRow("initial, along x")
            << initial << 0.0f << 0.0f << 0.0f << Point{750, 0, 0} << Point{0, 0, -4750};
        QTest::newRow("translation only") << viewmath::Camera{5, -3, -100, 0, 0, 0} << 0.0f << 0.0f
                                          << 0.0f << Point{1, 2, 3} << Point{6, -1, -97};
        // The offset from the centre, (1, 0), turns to (0, 1), and the centre is added back: (10,
        // 21).
        QTest::newRow("quarter turn about the centre")
            << viewmath::Camera{0, 0, 0, 0, 0, 0} << 90.0f << 10.0f << 20.0f << Point{11, 20, 5}
            << Point{10, 21, 5};
        QTest::newRow("turn about x") << viewmath::Camera{0, 0, 0, 90, 0, 0} << 0.0f << 0.0f << 0.0f
                                      << Point{0, 1, 0} << Point{0, 0, 1};
        // Far along z the large numbers cancel in double.
        QTest::newRow("far along z")
            << viewmath::Camera{-25000000, 0, -4000, 0, 90, 0} << 0.0f << 0.0f << 0.0f
            << Point{0, 0, 25000000.1} << Point{0.1, 0, -4000};
    }
    void modelviewMapsPoints() {
        QFETCH(viewmath::Camera, camera);
        QFETCH(float, angleZ);
        QFETCH(float, centerX);
        QFETCH(float, centerY);
        QFETCH(Point, point);
        QFETCH(Point, eye);
        const Point got =
            transformed(viewmath::modelviewMatrix(camera, angleZ, centerX, centerY), point);
        // The bound suits double only: near 25,000,000 neighbouring floats are 2 apart, so the 0.1
        // of the last row would be lost in float.
        for (int i = 0; i < 3; ++i)
            QVERIFY2(
                std::fabs(got[i] - eye[i]) < 1e-7,
                qPrintable(QStringLiteral("%1: %2, expected %3").arg(i).arg(got[i]).arg(eye[i])));
    }

    // The corners of the orthographic box and of the perspective frustum land on the corners
    // of the unit cube.
    void projectionMapsCorners_data() {
        // The eye looks along -z, with the near plane at z = -4 and the far one at -20000, which
        // map to -1 and 1. The orthographic box runs from 0 to its width in x, while the
        // perspective frustum is centred on x = 0.
        QTest::addColumn<int>("projection");
        QTest::addColumn<float>("centerY");
        QTest::addColumn<Point>("point");
        QTest::addColumn<Point>("ndc");
        const double t = std::tan(11.25 * 3.14159265358979323846 / 180.0); // half of 22.5 deg
        QTest::newRow("ortho, near lower left")
            << 1 << 0.0f << Point{0, -150, -4} << Point{-1, -1, -1};
        QTest::newRow("ortho, far upper right")
            << 1 << 0.0f << Point{400, 150, -20000} << Point{1, 1, 1};
        // The box is 300 tall about centerY 100, so y runs from -50 to 250 and 250 is the top
        // edge; x = 200 is the middle of 0 to 400.
        QTest::newRow("ortho 5, box follows centerY")
            << 5 << 100.0f << Point{200, 250, -4} << Point{0, 1, -1};
        // At distance 4 the frustum reaches 4 * t up and, by the aspect 400 / 300, a third further
        // sideways.
        QTest::newRow("perspective, near top right")
            << 0 << 0.0f << Point{4 * t * 400 / 300, 4 * t, -4} << Point{1, 1, -1};
        QTest::newRow("perspective, far bottom")
            << 0 << 0.0f << Point{0, -20000 * t, -20000} << Point{0, -1, 1};
    }
    void projectionMapsCorners() {
        QFETCH(int, projection);
        QFETCH(float, centerY);
        QFETCH(Point, point);
        QFETCH(Point, ndc);
        const Point got =
            transformed(viewmath::projectionMatrix(projection, {400, 300}, centerY), point);
        for (int i = 0; i < 3; ++i)
            QVERIFY2(
                std::fabs(got[i] - ndc[i]) < 1e-9,
                qPrintable(QStringLiteral("%1: %2, expected %3").arg(i).arg(got[i]).arg(ndc[i])));
    }
};

// No application object is created, so a test added here cannot rely on an event loop or on
// windows.
QTEST_APPLESS_MAIN(TestViewMath)
#include "tst_viewmath.moc"
