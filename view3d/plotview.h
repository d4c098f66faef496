#pragma once

#include "curve/sequenceparser.h"
#include "curve/vector3d.h"
#include "document/jobpool.h"
#include "document/korviaview.h"
#include "document/sequencefeature.h"
#include "view3d/cameracontroller.h"
#include "view3d/chunkrenderer.h"
#include "view3d/curvescene.h"
#include "view3d/displaylist.h"
#include "view3d/featurebands.h"
#include "view3d/overlayblitter.h"
#include "view3d/overlaypainter.h"
#include "view3d/positionindex.h"
#include "view3d/rebuildscheduler.h"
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
class QWheelEvent;

// The OpenGL window that shows one document's curve as one placement rule draws it. A rebuild
// walks the chosen range of the sequence through the rule into DisplayList chunks (a
// CurveBuilder does the walk), marks the cells of a 50 x 50 grid that the curve passes and
// centres the view on the minimal circle enclosing them; a repaint only draws. A rebuild that
// would not fit in memory is refused and the view keeps its picture. Display options are
// shared by all views. The window operations of KorviaView come from FramedView.
//
// The view joins its parts to the widget: a RebuildScheduler makes the chunks, a ChunkRenderer
// holds and draws them, a CameraController turns the input into the matrices of a paint.
class PlotView : public FramedView<QOpenGLWidget>, private RebuildScheduler::Host {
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
    // The document's features as bands along the curve with their labels, of the kinds it
    // shows; on by default.
    static void setFeaturesShown(bool on);
    static bool areFeaturesShown();
    // Curves of at least this many bases lay their bands on the job pool: the view draws none
    // until they are handed over (bandsPending meanwhile).
    static void setBandsInBackgroundFrom(qint64 bases);
    static qint64 bandsInBackgroundFrom() { return bandsBackgroundFrom; }
    bool bandsPending() const { return bandsJob != nullptr; }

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
    QString buildRefusal() const { return scheduler->refusal(); }
    // The parameters of the picture on show (the snapshot it was built from); none before
    // the first rebuild.
    std::optional<KorviaData> shownParameters() const {
        return scheduler->hasBuilt() ? std::optional<KorviaData>(curveData) : std::nullopt;
    }

    std::unique_ptr<Vector3D<float>> endVertex; // last vertex placed by the latest rebuild

    // The enclosing circle of the latest rebuild and the projection box of the latest resize
    // (or of the first curve, for a view shown before it).
    float getCenterX() const { return cameraController->circle().centerX; }
    float getCenterY() const { return cameraController->circle().centerY; }
    float getCircleRadius() const { return cameraController->circle().radius; }
    int getOrthoWidth() const { return cameraController->box().width; }
    int getOrthoHeight() const { return cameraController->box().height; }
    Camera camera() const { return cameraController->camera(); }
    // Moves the camera and repaints.
    void setCamera(const Camera& camera);
    // Takes other's camera, zoom and aspect with its scale and repaints, as a linked view
    // follows; cameraMoved does not follow.
    void followCamera(const PlotView& other);
    // Takes other's aspect and its scale alone.
    void followAspect(const PlotView& other);
    SequenceParser* getParser() const { return parser.get(); }
    // What the next paint loads and draws from, for pictures made without GL: the modelview
    // and projection, and the chunks (their staged vertices are the curve at full detail).
    viewmath::Matrix4 paintCamera() const { return cameraMatrix(); }
    viewmath::Matrix4 paintProjection() const { return projectionNow(); }
    const std::vector<std::unique_ptr<DisplayList>>& chunks() const { return renderer->chunks(); }

    // ---- going to a place (plotview_navigation.cpp) ----
    // Turns the camera to span (1-based joined positions), from the side it looks from now:
    // fitted to the box of the span's vertices with a margin, or, for a span whose bases place
    // none (the filter hides them), to its stretch of z around the circle. The drawn range
    // stays. The camera before goes on the history for goBack(). While a rebuild runs, the fit
    // waits for its picture.
    void turnToSpan(SequenceSpan span);
    // Puts the camera back as it was before the latest turn not yet gone back from: false
    // when there is none. The history keeps the last backLimit cameras.
    bool goBack();
    int backSteps() const { return static_cast<int>(cameraHistory.size()); }
    static constexpr int backLimit = 50;
    // A turn waits for the rebuild under way.
    bool isTurnPending() const { return pendingTurn.has_value(); }

    // ---- rebuilding off the GUI thread ----
    // A rebuild of a large range (about 0.3 s of work or more) runs on the job pool: the
    // view keeps drawing its previous picture until the new one is ready, taking the new
    // chunks over a slice at a time between the GUI's events; a newer updateView() supersedes
    // it. Smaller ranges rebuild at once, inside updateView().
    bool isRebuilding() const { return scheduler->isRebuilding(); }
    // Stops a running rebuild: the previous picture stays (none if there was none, or if it
    // had to make room); rebuildFinished(false) follows. Nothing happens when none runs.
    void cancelRebuild();

public slots:
    // Turns the camera side-on, as a new view looks, and scales the view so that the whole
    // drawn range (its z extent, the circle in y) is in view with a margin of 5 %, in the
    // current projection. The scale stays across resizes and rebuilds, until F1.
    void fitWholeCurve();

public:
    // Equal or Fill (z scaled against x and y so that the drawn range fills the width).
    // aspectChanged follows a change of the aspect or its scale, whatever made it.
    void setAspect(CameraController::Aspect aspect);
    // The aspect with the scale given (a saved one), not taken anew from the drawn range.
    void takeAspect(CameraController::Aspect aspect, double zScale);
    CameraController::Aspect aspect() const { return cameraController->aspect(); }
    // What model z is multiplied by in the picture: 1 in Equal.
    double zScale() const { return cameraController->zScale(); }
    // Fit Whole Curve as the menu has it: in Fill when Equal would leave the curve thinner
    // than a tenth of the view's height, in Equal otherwise. Returns the aspect chosen.
    CameraController::Aspect fitChoosingAspect();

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
    // The user's input on this view moved its camera: a drag, the wheel or a key. A camera
    // set from outside (setCamera, followCamera, a fit) does not tell.
    void cameraMoved();
    // The view asked for a paint of its own accord: the camera moved, a refresh, a rebuild.
    void paintRequested();
    // The aspect or its scale changed: a choice, a fit, Back or a linked view.
    void aspectChanged();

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
    // Tests and benchmarks reach the parts, the cells and one setting through it
    // (tests/support/plotviewprobe.h); nothing else needs them.
    friend class PlotViewProbe;

    // RebuildScheduler::Host.
    bool hasContext() const override;
    bool makeContextCurrent() override;
    void doneContext() override;
    void showLastFrame(bool on) override;
    void curveShown(const RebuildScheduler::ShownCurve& curve) override;
    void requestPaint() override { scheduleRepaint(); }

    // The camera, told the window's size first.
    CameraController& cameraNow() const;
    // The modelview and projection that the next paint uses.
    viewmath::Matrix4 cameraMatrix() const { return cameraNow().modelview(); }
    viewmath::Matrix4 projectionNow() const { return cameraNow().projectionMatrix(); }
    // Chunks whose stretch of curve the latest paint drew.
    const std::vector<int>& drawnChunks() const { return renderer->lastDraw().chunks; }
    void loadProjection(const viewmath::Matrix4& projection);
    void renderList();
    void cleanupGL();
    // Asks for a paint on the next pass of the event loop; the paint itself only draws.
    void scheduleRepaint();
    // The camera stopped: a coarse picture is drawn again at the right level.
    void cameraSettled();
    // The box of span's vertices in the current chunks (of its z stretch around the circle
    // when it places none); none for a view without a vertex.
    std::optional<CameraController::Bounds> spanBounds(SequenceSpan span) const;
    void applyTurn();
    // Runs change on the camera and tells aspectChanged when the aspect or scale moved.
    template <typename Change> void changeAspect(Change change);

    std::unique_ptr<SequenceParser> parser;
    std::unique_ptr<ChunkRenderer> renderer;
    std::unique_ptr<CameraController> cameraController;
    // After the renderer it fills: it goes first.
    std::unique_ptr<RebuildScheduler> scheduler;

    viewmath::CellGrid cells{};
    QOpenGLFunctions_2_1* gl = nullptr;
    QMetaObject::Connection contextCleanup;
    QLabel* lastFrame = nullptr; // the last picture, while the old chunks had to go first
    // Vertices counted before the first of the walk, which moves the whole curve along z
    // (tests place a curve far out with it through the probe).
    qint64 placedBefore = 0;
    // The sequence the chunks were walked from, for the positions of their vertices: the
    // document may go before the view.
    std::shared_ptr<const PackedSequence> drawnSequence;

    // ---- positions, ticks, legend (plotview_positions.cpp) ----
    // Pointer travel below which a press and release count as a click.
    static constexpr int clickSlop = 2;
    // Pixels within which the pointer is over a vertex.
    static constexpr double pickRadius = 6;
    // The index over the current chunks, made anew when they are not its own.
    PositionIndex& positionIndex() const;
    // Overlays drawn after the curve: the highlight by GL, then the rest (ticks, marker,
    // legend) by an OverlayPainter, through the OverlayBlitter.
    void paintHighlight(const viewmath::Matrix4& camera);
    void paintOverlay();
    // Recomputes the ticks for transform when the camera, the size or the curve changed.
    void placeTicks(const viewmath::Matrix4& transform);
    // The chunks as the tick placement sees them, the drawn ones of the latest paint.
    const TickPlacement::Curve& tickCurve() const;
    // Where the marker's vertex lands through transform, if it is on the curve.
    std::optional<QPointF> markerAt(const viewmath::Matrix4& transform) const;
    void hover(QPointF pos);

    KorviaData curveData;        // the snapshot the current chunks were built from
    mutable PositionIndex index; // over the current chunks; rebuilt lazily
    qint64 markerPosition = -1;
    qint64 hovered = -1;
    std::vector<SequenceSpan> highlightSpans;
    // The cameras before each turn to a span, the latest last; the turn waiting for a rebuild.
    std::vector<CameraController::State> cameraHistory;
    std::optional<SequenceSpan> pendingTurn;
    QMetaObject::Connection pendingTurnConnection;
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
    // The strips of the chunks, made once per curve (a genome has tens of thousands), under
    // the count and the first and last serials of the chunks they were made for.
    mutable TickPlacement::Curve tickStrips;
    mutable std::size_t tickStripsCount = 0;
    mutable std::uint64_t tickStripsFirst = 0;
    mutable std::uint64_t tickStripsLast = 0;
    OverlayBlitter overlayPieces;

    // ---- feature bands (plotview_paint.cpp) ----
    // The bands laid along the current chunks, made anew when the chunks or the tracks change;
    // the batches each chunk draws, for the kind filter and stride they were made for; the
    // labels placed for a camera.
    void paintBands(const viewmath::Matrix4& camera);
    // The labels and the legend's kinds of the next paint.
    void addFeatureOverlays(OverlayPainter::Content& content, const viewmath::Matrix4& transform);
    // The bands of the current chunks and tracks, or none when nothing is to be drawn.
    const FeatureBands* bandsNow();
    std::vector<FeatureBands::Strip> bandStrips() const;
    FeatureBands featureBands;
    std::size_t bandsChunks = 0;
    std::uint64_t bandsSerial = 0;
    bool bandsBuilt = false;
    QStringList bandsHidden;
    std::vector<char> bandsShown;
    QStringList bandsKinds; // the legend's
    std::vector<FeatureBands::Batch> bandBatches;
    // Many chunks seen whole draw as one batch about one origin: a draw call per chunk would
    // cost more than the bands themselves.
    FeatureBands::Batch joinedBatch;
    std::vector<int> joinedFor;
    double joinedOrigin = 0;
    std::vector<OverlayPainter::Label> placedLabels;
    viewmath::Matrix4 labelsFor{};
    QSize labelsSize;
    std::uint64_t labelsSerial = 0;
    std::vector<QRectF> labelsTaken;
    bool labelsValid = false;
    QMetaObject::Connection featureWatch;
    // The bands being laid on the job pool, for the chunks and tracks the key says; a newer
    // need supersedes it.
    struct BandsKey {
        std::size_t chunks = 0;
        std::uint64_t serial = 0;
        FeatureBands::Tracks tracks;
        bool operator==(const BandsKey&) const = default;
    };
    BandsKey bandsKeyNow() const;
    void startBandsJob(const BandsKey& key);
    void takeBands(const BandsKey& key, FeatureBands&& bands);
    JobWatcher* bandsJob = nullptr;
    BandsKey bandsJobKey;
    inline static qint64 bandsBackgroundFrom = 2000000;

    inline static bool featuresShown = true;
    inline static bool legendShown = true;
    inline static bool ticksShown = true;
    inline static QColor clear_color = QColor(0, 0, 0);
    inline static bool lineWrap = false;
};
