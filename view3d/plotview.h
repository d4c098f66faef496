#pragma once

#include "curve/sequenceparser.h"
#include "curve/vector3d.h"
#include "document/korviaview.h"
#include "view3d/displaylist.h"
#include "view3d/viewmath.h"
#include "viewframe/framedview.h"

#include <QColor>
#include <QMetaObject>
#include <QOpenGLWidget>
#include <QString>

#include <memory>
#include <vector>

class KorviaDoc;
class PlotViewProbe;
class QKeyEvent;
class QMouseEvent;
class QOpenGLFunctions_2_1;
class QWheelEvent;

// The OpenGL window that shows one document's curve as one placement rule draws it. A rebuild
// walks the chosen range of the sequence through the rule into DisplayList chunks (a
// CurveBuilder does the walk), marks the cells of a 50 x 50 grid that the curve passes and
// centres the view on the minimal circle enclosing them; a repaint only draws. A rebuild that
// would not fit in memory is refused and the view keeps its picture. Display options are
// shared by all views. The window operations of KorviaView come from FramedView.
class PlotView : public FramedView<QOpenGLWidget> {
    Q_OBJECT

public:
    using Camera = viewmath::Camera;

    PlotView(std::unique_ptr<SequenceParser> parser, ViewID id, KorviaDoc* doc,
             QWidget* parent = nullptr);
    ~PlotView() override;

    // KorviaView.
    void updateView() override;
    void refreshView() override;
    // Draws the current picture scaled to fit the painter's device, aspect kept.
    void print_contents(QPainter* painter) override;

    // Shared display options.
    static void rotateIncrement();
    static void setAutoRotate(bool on);
    static void setProjection(int p);
    static int getProjection();
    static void setBackgroundColor(int c);
    static void setLineWrap(bool on);
    static bool isLineWrapped();
    static bool isAutoRotate();
    static float getAutoZ();
    static QColor clearColor();

    // Memory a rebuild placing this many vertices needs at most: each is staged (16 bytes)
    // and then held on the GL side (16 bytes) while it uploads.
    static qint64 estimateBytes(qint64 placedVertices);
    // Why the latest rebuild was refused ("This view needs about 7.9 GB, but only 3.2 GB of
    // memory is available."), or empty when it was not.
    QString buildRefusal() const { return refusal; }

    std::unique_ptr<Vector3D<float>> endVertex; // last vertex placed by the latest rebuild

    // The enclosing circle of the latest rebuild and the projection box of the latest resize.
    float getCenterX() const { return centerX; }
    float getCenterY() const { return centerY; }
    float getCircleRadius() const { return circleRadius; }
    int getOrthoWidth() const { return orthoWidth; }
    int getOrthoHeight() const { return orthoHeight; }
    Camera camera() const { return viewpoint; }
    // Moves the camera and repaints.
    void setCamera(const Camera& camera);
    SequenceParser* getParser() const { return parser.get(); }

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // Tests and benchmarks read the chunks, the cells and the counters through it
    // (tests/support/plotviewprobe.h); nothing else needs them.
    friend class PlotViewProbe;

    // Where a rebuild spent its time; the upload is zero when it was deferred.
    struct RebuildTimes {
        double walkMs = 0;
        double circleMs = 0;
        double uploadMs = 0;
    };

    // Loads the projection for a box of width x height and returns it.
    viewmath::Matrix4 initProjection(int width, int height);
    void plotAxis();
    void renderList();
    // The bytes the current chunks hold, which a rebuild gives back before it allocates.
    qint64 heldBytes() const;
    // The GL functions with the view's context current, or null when it has no context yet.
    QOpenGLFunctions_2_1* currentFunctions(bool& madeCurrent);
    void uploadPending();
    void releaseChunks();
    void cleanupGL();
    // Asks for a paint on the next pass of the event loop; the paint itself only draws.
    void scheduleRepaint();

    std::unique_ptr<SequenceParser> parser;
    std::vector<std::unique_ptr<DisplayList>> displayLists;
    int lastX = 0;
    int lastY = 0;
    int lastMidY = 0;
    bool leftDown = false;
    bool rightDown = false;
    bool midDown = false;
    Camera viewpoint;
    int orthoWidth = 0;
    int orthoHeight = 0;
    float centerX = 0;
    float centerY = 0;
    float circleRadius = 0;

    viewmath::CellGrid cells{};
    QOpenGLFunctions_2_1* gl = nullptr;
    QMetaObject::Connection contextCleanup;
    bool built = false;         // a rebuild has run: the curve can be rebuilt from the snapshot
    bool rebuildOnInit = false; // the context that held the chunks went away
    QString refusal;            // why the latest rebuild was refused, or empty
    // Vertices counted before the first of the walk, which moves the whole curve along z
    // (tests place a curve far out with it through the probe).
    qint64 placedBefore = 0;

    // Counters for the probe: chunks drawn by the latest paint (and which), paints so far,
    // repaints the view itself asked for (navigation, refresh, rebuild), the latest rebuild's
    // times.
    int drawnChunks = 0;
    std::vector<int> drawnIndices;
    int paintCount = 0;
    int repaintRequests = 0;
    RebuildTimes rebuildTimes;

    inline static int projection = 1;
    inline static QColor clear_color = QColor(0, 0, 0);
    inline static bool autoRotate = false;
    inline static float autoZ = 0;
    inline static bool lineWrap = false;
};
