#pragma once

#include "curve/sequenceparser.h"
#include "curve/vector3d.h"
#include "document/korviaview.h"
#include "document/sequencefeature.h"
#include "view3d/curvescene.h"
#include "view3d/displaylist.h"
#include "view3d/lodpyramid.h"
#include "view3d/overlaypainter.h"
#include "view3d/positionindex.h"
#include "view3d/tickplacement.h"
#include "view3d/viewmath.h"
#include "viewframe/framedview.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QMetaObject>
#include <QOpenGLWidget>
#include <QPointF>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class KorviaDoc;
class PlotViewProbe;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class QOpenGLFunctions_2_1;
class QTimer;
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
    // The key of the base colours in a corner, and the position ticks along the curve; both
    // on by default.
    static void setLegendShown(bool on);
    static bool isLegendShown();
    static void setTicksShown(bool on);
    static bool areTicksShown();

    // ---- positions on the curve ----
    // The 1-based position of the base whose vertex lies nearest to pos (widget pixels),
    // within 6 pixels on screen, or -1.
    qint64 positionAt(QPointF pos) const;
    // Pins a small marker on the vertex of position (-1 clears it); markerChanged follows a
    // change.
    void setMarker(qint64 position);
    qint64 marker() const { return markerPosition; }
    // Draws the vertices of these positions thicker and brighter and dims the rest; empty
    // spans draw the curve as usual.
    void setHighlight(std::vector<SequenceSpan> spans);
    const std::vector<SequenceSpan>& highlight() const { return highlightSpans; }
    // What the view shows, for pictures made without GL: the curve at full detail, the
    // matrices of its next paint, its background and overlays (plotview_scene.cpp). The kind's
    // name for a caption is left to the caller.
    CurveScene scene() const;

    // Memory a rebuild placing this many vertices needs at most: each stays staged (16 bytes)
    // and at most as much again goes to the reduced levels and the buffers of drawn chunks.
    static qint64 estimateBytes(qint64 placedVertices);
    // Why the latest rebuild was refused ("This view needs about 7.9 GB, but only 3.2 GB of
    // memory is available."), or empty when it was not.
    QString buildRefusal() const { return refusal; }
    // The parameters of the picture on show (the snapshot it was built from); none before
    // the first rebuild.
    std::optional<KorviaData> shownParameters() const {
        return built ? std::optional<KorviaData>(curveData) : std::nullopt;
    }

    std::unique_ptr<Vector3D<float>> endVertex; // last vertex placed by the latest rebuild

    // The enclosing circle of the latest rebuild and the projection box of the latest resize
    // (or of the first curve, for a view shown before it).
    float getCenterX() const { return centerX; }
    float getCenterY() const { return centerY; }
    float getCircleRadius() const { return circleRadius; }
    int getOrthoWidth() const { return orthoWidth; }
    int getOrthoHeight() const { return orthoHeight; }
    Camera camera() const { return viewpoint; }
    // Moves the camera and repaints.
    void setCamera(const Camera& camera);
    SequenceParser* getParser() const { return parser.get(); }
    // What the next paint loads and draws from, for pictures made without GL: the modelview
    // and projection, and the chunks (their staged vertices are the curve at full detail).
    viewmath::Matrix4 paintCamera() const { return cameraMatrix(); }
    viewmath::Matrix4 paintProjection() const { return projectionNow(); }
    const std::vector<std::unique_ptr<DisplayList>>& chunks() const { return displayLists; }

    // ---- rebuilding off the GUI thread ----
    // A rebuild of a large range (about 0.3 s of work or more) runs on worker threads: the
    // view keeps drawing its previous picture until the new one is ready, uploading the new
    // chunks a slice at a time between the GUI's events; a newer updateView() supersedes it.
    // Smaller ranges rebuild at once, inside updateView().
    bool isRebuilding() const { return job != nullptr; }
    // Stops a running rebuild: the previous picture stays (none if there was none, or if it
    // had to make room); rebuildFinished(false) follows. Nothing happens when none runs.
    void cancelRebuild();

signals:
    // A rebuild off the GUI thread began. A newer change that supersedes it does not start
    // another: the same rebuild goes on with the new parameters.
    void rebuildStarted();
    // How far it is, 0 to 100, at most about 20 times a second.
    void rebuildProgress(int percent);
    // It ended: completed with the new picture on show, or not (cancelled, refused or failed
    // for memory) with the previous picture kept.
    void rebuildFinished(bool completed);
    // Every rebuild asked for, at once or off the GUI thread, ends with this unless it is
    // cancelled or superseded: built, the new picture on show, or refused for memory, the
    // previous picture kept (buildRefusal() says why).
    void rebuildSettled(bool built);
    // The position under the pointer changed: a 1-based position, or -1 once the pointer
    // leaves the curve.
    void hoveredPosition(qint64 position);
    void markerChanged(qint64 position);

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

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

    // The box for a window of width x height from the current circle.
    void sizeBox(int width, int height);
    // A view shown before its first curve was complete (a rebuild off the GUI thread) sized
    // its box from no circle: the first complete curve sizes it as a resize would. Later
    // curves leave the box to the next resize.
    void firstCurveSizesBox();
    // Loads the projection for a box of width x height and returns it.
    viewmath::Matrix4 initProjection(int width, int height);
    void plotAxis();
    void renderList();
    // The bytes the current chunks hold, which a rebuild gives back before it allocates.
    qint64 heldBytes() const;
    // The GL functions with the view's context current, or null when it has no context yet.
    QOpenGLFunctions_2_1* currentFunctions(bool& madeCurrent);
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
    bool boxSized = false;   // a resize has sized the box
    bool curveDrawn = false; // a rebuild has completed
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

    // ---- level of detail, fit and zoom (plotview_paint.cpp, plotview_navigation.cpp) ----
public slots:
    // Turns the camera side-on, as a new view looks, and scales the view so that the whole
    // drawn range (its z extent, the circle in y) is in view with a margin of 5 %, in the
    // current projection. The scale stays across resizes and rebuilds, until F1.
    void fitWholeCurve();

private:
    // On-screen step below which a part of the curve is drawn reduced, at rest and while the
    // camera moves; the right level is back this long after the last move.
    static constexpr double restPixels = 1.0;
    static constexpr double movingPixels = 4.0;
    static constexpr int settleMs = 200;
    // The perspective's field of view in y, degrees.
    static constexpr double fieldOfView = viewmath::FIELD_OF_VIEW;
    // Full-detail chunks get a buffer only while paints draw them at full detail: a paint
    // spends at most chunkUploadMs making them (the rest draws from the staged vertices and
    // gets its buffer in the next paint), the buffers hold at most chunkCacheBytes (the probe
    // changes it), and a chunk not drawn in chunkKeepPaints paints loses its buffer. Reduced
    // blocks get theirs (for good) the first time a paint draws them, from the same budget.
    static constexpr double chunkUploadMs = 20;
    static constexpr int chunkKeepPaints = 60;
    inline static std::size_t chunkCacheBytes = std::size_t(128) << 20;

    // The orthographic box in model units: x from 0 to width, y from bottom to top.
    struct OrthoBox {
        double width = 1;
        double height = 1;
        double bottom = 0;
        double top = 1;
    };
    OrthoBox orthoBox() const;
    // The modelview and projection that the next paint uses.
    viewmath::Matrix4 cameraMatrix() const;
    viewmath::Matrix4 projectionNow() const;
    // z extent of the drawn curve and its largest distance from the z axis; false when empty.
    bool curveExtent(double& minZ, double& maxZ, double& axisRadius) const;
    // Builds the reduced levels of new chunks, forgets those of old ones, uploads some.
    void syncLevels();
    // Forgets the levels; their blocks are released with the chunks.
    void releaseLevels();
    // Deletes the buffers of chunks not drawn lately and, when wanted bytes more are asked
    // for, of the chunks drawn longest ago (not in this paint) until they fit; refreshes
    // chunkBufferBytes. True when it deleted any. The context must be current.
    bool trimChunkBuffers(std::size_t wanted);
    std::size_t chunkBufferBytes = 0;
    // Coarser drawing until settleMs after the latest call.
    void markMoving();
    void settle();
    // Zooms by factor (> 1: closer) keeping the model point under pos where it is.
    void zoomAt(QPointF pos, double factor);

    LodPyramid levels;
    std::vector<LodPyramid::Item> drawItems;
    QTimer* settleTimer = nullptr;
    bool moving = false;
    bool paintedCoarse = false;
    bool fullDetail = false; // the probe's switch: every part at full detail
    // Model units per pixel of the orthographic box after a fit or zoom; 0 while the box is
    // the circle's of the latest resize.
    double unitsPerPixel = 0;
    // Near and far planes follow the curve (after a fit or zoom) instead of 4 and 20000.
    bool depthFollowsCurve = false;
    // Counters for the probe: blocks drawn by the latest paint (draw calls) and their vertices.
    int drawnBlocks = 0;
    qint64 drawnVertices = 0;
    int settleRepaints = 0;

    // ---- rebuilding off the GUI thread ----
    struct RebuildJob; // shared with the worker; plotview_build.cpp
    // The synchronous rebuild of a small range, as the view always did.
    void rebuildNow(qint64 needed);
    // Starts a job for the range, the previous picture kept when memory allows both.
    void startRebuild(qint64 needed);
    // Timer slot on the GUI thread: uploads the job's closed chunks for a slice of time,
    // deletes retired chunks, reports progress and swaps in the finished curve.
    void pollRebuild();
    // Lends the uploaded chunks of a finished walk to a worker for their levels.
    void lendForLevels();
    // Takes back the chunks of dropped jobs once their worker is done, or (all) lets the rest
    // go with their workers.
    void collectOrphans(bool all);
    void finishRebuild();
    // Cancels the running job, if any; the buffers it uploaded are kept for the next one.
    void dropJob();
    // Ends a rebuild that did not complete, with the signal when notify is set.
    void endRebuild(bool completed, bool notify = true);
    // Deletes retired chunks and spare buffers until deadline (or all, when it is 0); true
    // when none is left. The context must be current.
    bool releaseRetired(double budgetMs);
    void showLastFrame(bool on);

    // The sequence the chunks were walked from, for the positions of their vertices: the
    // document may go before the view.
    std::shared_ptr<const std::vector<QChar>> drawnNucs;
    std::shared_ptr<RebuildJob> job;
    std::vector<std::shared_ptr<RebuildJob>> orphans; // dropped while their chunks were lent
    std::uint64_t generation = 0; // of the latest rebuild; the job carries the one it serves
    std::vector<std::unique_ptr<DisplayList>> incoming; // the job's chunks uploaded so far
    std::vector<std::unique_ptr<DisplayList>> retired;  // old chunks, deleted a slice at a time
    std::vector<std::uint32_t> spareBuffers;            // full-chunk buffers to write over
    QTimer* rebuildTimer = nullptr;
    QLabel* lastFrame = nullptr; // the last picture, while the old chunks had to go first
    qint64 progressAt = 0;       // ms since the job began of the latest progress signal
    int progressShown = -1;
    // Ranges of at least this many positions rebuild off the GUI thread; walks use this many
    // threads (0: one per core). Tests and benchmarks change them through the probe.
    inline static qint64 asyncPositions = 2000000;
    inline static int walkThreads = 0;
    // Staged chunks waiting for upload, at most: the workers wait beyond it.
    inline static std::size_t stagingLimit = std::size_t(256) << 20;

    // ---- positions, ticks, legend (plotview_positions.cpp) ----
    // Pointer travel below which a press and release count as a click.
    static constexpr int clickSlop = 2;
    // Pixels within which the pointer is over a vertex.
    static constexpr double pickRadius = 6;
    // The index over the current chunks, made anew when they are not its own.
    PositionIndex& positionIndex() const;
    // Overlays drawn after the curve: the highlight by GL, then the rest (ticks, marker,
    // legend) by an OverlayPainter, a piece at a time into small images copied over the
    // picture: a painter on the GL widget would keep text caches for every context a view
    // ever had. A piece's image is kept for the next paints that show it.
    void paintHighlight(const viewmath::Matrix4& camera);
    void paintOverlay();
    // Copies image (device pixels, premultiplied) with its top left at at (widget pixels).
    void blit(const QImage& image, QPointF at);
    const QImage& pieceImage(const OverlayPainter& painter, const OverlayPainter::Piece& piece,
                             const OverlayPainter::Content& content);
    // Recomputes the ticks for transform when the camera, the size or the curve changed.
    void placeTicks(const viewmath::Matrix4& transform);
    // The chunks as the tick placement sees them, the drawn ones of the latest paint.
    TickPlacement::Curve tickCurve() const;
    // Where the marker's vertex lands through transform, if it is on the curve.
    std::optional<QPointF> markerAt(const viewmath::Matrix4& transform) const;
    void hover(QPointF pos);

    KorviaData curveData;        // the snapshot the current chunks were built from
    mutable PositionIndex index; // over the current chunks; rebuilt lazily
    qint64 markerPosition = -1;
    qint64 hovered = -1;
    std::vector<SequenceSpan> highlightSpans;
    QPointF pressAt;
    bool dragged = false;
    // The press of this click showed the What's This text (Qt's What's This mode took it, and
    // left the mode): its release is no gesture either.
    bool whatsThisClick = false;
    // The ticks of the latest paint, and what they were placed for.
    TickPlacement tickPlacement;
    viewmath::Matrix4 ticksFor{};
    QSize ticksSize;
    std::uint64_t ticksSerial = 0;
    // The pieces of the overlays as painted, by key, at the device pixel ratio piecesScale.
    QHash<QString, QImage> pieceImages;
    double piecesScale = 0;

    inline static bool legendShown = true;
    inline static bool ticksShown = true;
    inline static int projection = 1;
    inline static QColor clear_color = QColor(0, 0, 0);
    inline static bool autoRotate = false;
    inline static float autoZ = 0;
    inline static bool lineWrap = false;
};
