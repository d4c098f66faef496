#pragma once

#include "view3d/viewmath.h"

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <Qt>

#include <functional>
#include <optional>

class QTimer;

// The camera of one 3D view and the input that moves it, without GL and without a widget: the
// bindings' turns and moves, the zoom about a point, the fit of the whole curve, the
// orthographic box that the window and the curve's circle give, and the matrices a paint
// loads. While the camera moves, and settleMs after, it counts as moving: paints then draw
// coarser. The view hands it the window size, the circle and the curve's extent.
class CameraController : public QObject {
    Q_OBJECT

public:
    using Camera = viewmath::Camera;

    explicit CameraController(QObject* parent = nullptr);

    // Shared by all views: the projection (0 perspective, any other value orthographic) and
    // the automatic turn about z, which replaces each camera's own while it is on.
    static void setProjection(int p) { shownProjection = p; }
    static int projection() { return shownProjection; }
    static void setAutoRotate(bool on) { autoRotate = on; }
    static bool isAutoRotate() { return autoRotate; }
    static void rotateIncrement() { autoZ += 5.0f; }
    static float autoAngle() { return autoZ; }

    // The window the matrices are for, in widget pixels.
    void setWindowSize(QSize size) { window = size; }
    QSize windowSize() const { return window; }
    // The enclosing circle of the curve on show: the turning axis and the box's scale.
    void setCircle(const viewmath::Circle& c) { shown = c; }
    const viewmath::Circle& circle() const { return shown; }
    // The z extent of the curve on show and its distance from the axis, none when it is
    // empty; asked for when the near and far planes follow the curve.
    using ExtentSource = std::function<std::optional<viewmath::Extent>()>;
    void setExtentSource(ExtentSource source) { extentOf = std::move(source); }

    const Camera& camera() const { return viewpoint; }
    void setCamera(const Camera& camera) { viewpoint = camera; }

    // ---- the aspect ----
    // Equal: one unit is as long along every axis. Fill: z is scaled against x and y so that
    // the curve's z range fills the window's width as its circle fills the height; a genome
    // is otherwise a flat line. The scale sits in the modelview, so turning, hover and exports
    // keep it; it is taken from the extent when Fill is chosen and at each fit in Fill.
    enum class Aspect { Equal, Fill };
    void setAspect(Aspect a);
    Aspect aspect() const { return shownAspect; }
    // What model z is multiplied by before the camera: 1 in Equal.
    double zScale() const { return shownAspect == Aspect::Fill ? fillScale : 1.0; }
    // The z scale that makes a range of length fill a window of width x height as a circle of
    // radius fills its height; 1 for an empty range.
    static double fillScaleFor(double length, double radius, int width, int height);
    // True when a side-on fit in Equal leaves the curve thinner than a tenth of the height.
    static bool equalFitTooThin(double length, double radius, int width, int height);
    // Takes an aspect with its scale as it is (another view's, a saved one), not taken anew
    // from the extent. A scale that is not a finite number above 0 leaves the axes equal;
    // one beyond the limits is brought to them.
    void takeAspect(Aspect a, double zScale);
    static constexpr double minZScale = 1e-12;
    static constexpr double maxZScale = 1e6;

    // ---- the box ----
    // The box for a window of width x height from the current circle (a resize).
    void sizeBox(int width, int height);
    // A view shown before its first curve sized its box from no circle: the first curve sizes
    // it as a resize would. Later curves leave the box to the next resize.
    void firstCurveSizesBox();
    const viewmath::Box& box() const { return ortho; }
    // The orthographic box a paint uses, in model units.
    viewmath::OrthoBox orthoBox() const;
    // Model units per pixel after a fit or zoom; 0 while the box is the circle's.
    double unitsPerPixel() const { return scale; }
    // The near and far planes follow the curve (after a fit or zoom), not 4 and 20000.
    bool depthFollowsCurve() const { return followsCurve; }
    // Takes the zoom of another camera (units per pixel, 0 for the circle's box).
    void setZoom(double unitsPerPixel, bool depthFollows) {
        scale = unitsPerPixel;
        followsCurve = depthFollows;
    }

    // ---- the matrices of the next paint ----
    viewmath::Matrix4 modelview() const;
    viewmath::Matrix4 projectionMatrix() const;
    // What a resize loads: the circle's box until a fit or a zoom scales it.
    viewmath::Matrix4 resizeProjection() const;

    // ---- input, as the bindings have it ----
    // A button goes down at pos (widget pixels); a move drags with the buttons down: left
    // moves, right turns, middle moves along z. The release adds its last stretch.
    void press(Qt::MouseButton button, QPoint pos);
    void drag(QPoint pos);
    void release(Qt::MouseButton button, QPoint pos);
    bool isDragging() const { return leftDown || rightDown || midDown; }
    bool isDown(Qt::MouseButton button) const {
        return button == Qt::LeftButton     ? leftDown
               : button == Qt::RightButton  ? rightDown
               : button == Qt::MiddleButton ? midDown
                                            : false;
    }
    // A wheel turn of delta eighths of a degree: about z (plain) or a zoom about pos (Ctrl).
    void turnWheel(int delta);
    void zoomWheel(QPointF pos, int delta);
    // Zooms by factor (> 1: closer) keeping the model point under pos where it is.
    void zoomAt(QPointF pos, double factor);
    // A key of the bindings' table: true when it has a row here (a step, the reset or the
    // print of the camera to standard output).
    bool key(int key);
    // Turns the camera side-on, as a new view looks, and scales the view so that the whole
    // extent (the circle in y) is in view with a margin of 5 %, in the current projection.
    // The scale stays across resizes and rebuilds, until the reset key.
    void fit();
    // Fit Whole Curve: fit() in Fill when Equal would leave the curve too thin to see, in
    // Equal otherwise. Returns the aspect it chose.
    Aspect fitWhole();
    // A box in model coordinates.
    struct Bounds {
        double low[3] = {0, 0, 0};
        double high[3] = {0, 0, 0};
    };
    // The camera and scale that show bounds from the side camera looks from, in the middle of
    // a window of width x height with a margin of 5 % (a box at least minimumSide across in
    // x and y, so that one vertex does not fill the window).
    static viewmath::Fit fitBox(int projection, const Camera& camera, const Bounds& bounds,
                                float centerX, float centerY, int width, int height);
    // The camera turned to bounds so, from its current side; the near and far planes follow
    // the curve, as after fit().
    void fitTo(const Bounds& bounds);
    static constexpr double minimumSide = 20;

    // What a new view of width x height shows of a curve with this circle and extent (none
    // without a vertex), for pictures made without a view: fitted whole when fit, then turned
    // to focus when given (a box none: the camera stays), in aspect, or when none is given in
    // what Fit Whole Curve chooses with fit and Equal without. The matrices a paint loads, as
    // the camera gives them.
    struct Look {
        viewmath::Matrix4 modelview{};
        viewmath::Matrix4 projection{};
        Aspect aspect = Aspect::Equal;
        double zScale = 1;
    };
    static Look lookAt(int projection, const viewmath::Circle& circle,
                       const std::optional<viewmath::Extent>& extent, int width, int height,
                       bool fit, const std::optional<std::optional<Bounds>>& focus,
                       std::optional<Aspect> aspect);

    // Everything a view's camera is: the camera, the scale of the box and the aspect with
    // its scale, as View > Back puts it back (the camera was fitted for that aspect).
    struct State {
        Camera camera;
        double unitsPerPixel = 0;
        bool depthFollowsCurve = false;
        Aspect aspect = Aspect::Equal;
        double zScale = 1;
    };
    State state() const { return {viewpoint, scale, followsCurve, shownAspect, zScale()}; }
    void restore(const State& state);

    // ---- moving ----
    static constexpr int settleMs = 200;
    // Counts as moving until settleMs after the latest call.
    void markMoving();
    bool isMoving() const { return moving; }

signals:
    // settleMs have passed since the latest move.
    void settled();

private:
    std::optional<viewmath::Extent> extent() const;
    // The extent as the scaled model has it.
    std::optional<viewmath::Extent> scaledExtent() const;
    // The modelview before the aspect's scale.
    viewmath::Matrix4 cameraOnly() const;
    void settle();

    Camera viewpoint;
    QSize window;
    viewmath::Circle shown;
    ExtentSource extentOf;
    viewmath::Box ortho;
    bool boxSized = false;   // a resize has sized the box
    bool curveDrawn = false; // a first curve has sized it or will at the first resize
    double scale = 0;
    bool followsCurve = false;
    Aspect shownAspect = Aspect::Equal;
    double fillScale = 1;

    int lastX = 0;
    int lastY = 0;
    int lastMidY = 0;
    bool leftDown = false;
    bool rightDown = false;
    bool midDown = false;

    QTimer* settleTimer = nullptr;
    bool moving = false;

    inline static int shownProjection = 1;
    inline static bool autoRotate = false;
    inline static float autoZ = 0;
};
