#pragma once

#include "curve/sequenceparser.h"
#include "document/korviaview.h"
#include "document/sequencefeature.h"
#include "view3d/cameracontroller.h"
#include "view3d/comparelayout.h"
#include "view3d/curvescene.h"
#include "view3d/displaylist.h"
#include "view3d/overlayblitter.h"
#include "view3d/overlaypainter.h"
#include "viewframe/framedview.h"

#include <QHash>
#include <QImage>
#include <QMetaObject>
#include <QOpenGLWidget>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class KorviaDoc;
class QOpenGLFunctions_2_1;
class QContextMenuEvent;
class QKeyEvent;
class QMenu;
class QMouseEvent;
class QWheelEvent;

// Several sequences in one 3D view: documents, or records of one document, each a member
// with its own curve (walked by its own RebuildScheduler into its own ChunkRenderer), all
// seen through one camera. Each curve stands in its own lane or all are overlaid from the
// one origin (comparelayout), and each lane carries its title at its start.
//
// The view has parameters of its own (K, modulus, gamma, Z, the filter): each member walks
// them over its own range (its document's Start-End, or its record), and the documents are
// not changed. The view is registered with every member's document, so each stays while it
// is shown; update() follows their ranges.
class CompareView : public FramedView<QOpenGLWidget> {
    Q_OBJECT

public:
    using Camera = viewmath::Camera;

    // One sequence of the comparison: a document, or one span of it (a record).
    struct Source {
        KorviaDoc* doc = nullptr;
        QString title;
        std::optional<SequenceSpan> span;
    };

    // kind is the view kind whose rule each member walks (the view's id is ViewCompare);
    // parameters are the comparison's own to start with. The first source's document is the
    // view's document.
    CompareView(ViewID kind, std::vector<Source> sources, const KorviaData& parameters,
                QWidget* parent = nullptr);
    ~CompareView() override;

    // KorviaView: the parameters stay the comparison's; the members' ranges follow their
    // documents, and members whose walk changed are rebuilt.
    void update() override;
    void updateView() override;
    void refreshView() override;
    void print_contents(QPainter* painter) override;
    // The first caption stays: a member document numbering its windows does not rename the
    // comparison.
    void setCaption(const QString& caption) override;

    // ---- members ----
    int memberCount() const { return static_cast<int>(members.size()); }
    KorviaDoc* memberDocument(int i) const;
    QString memberTitle(int i) const;
    // Each document of the members once, in the members' order.
    QList<KorviaDoc*> documents() const;
    // What member i walks: the comparison's parameters over the member's range.
    KorviaData memberData(int i) const;
    // The walk of member i's picture on show; none before its first.
    std::optional<KorviaData> memberShown(int i) const;
    // The shift of member i's curve in the layout, and its circle before the shift.
    comparelayout::Shift memberShift(int i) const;
    viewmath::Circle memberCircle(int i) const;
    // The chunks of member i's curve (its own coordinates, before the shift).
    const std::vector<std::unique_ptr<DisplayList>>& memberChunks(int i) const;

    // ---- the comparison's own parameters ----
    const KorviaData& parameters() const { return modelData; }
    // Takes these K, modulus, gamma, Z and filter (the range is each member's own); with
    // rebuild the members whose walk changed are rebuilt now, else at the next update().
    void setParameters(const KorviaData& data, bool rebuild = true);
    // The view kind each member is drawn as.
    ViewID drawnKind() const { return kind; }
    // doc is going: its members keep their pictures and stop following its range; the view's
    // document becomes the next member's.
    void releaseDocument(const KorviaDoc* doc);
    // Overlaid from one origin, or in lanes (the default).
    bool isOverlaid() const { return overlaid; }
    void setOverlaid(bool on);

    // Memory the members' rebuilds with these parameters need together (as
    // PlotView::estimateBytes counts each).
    static qint64 estimateBytes(const std::vector<Source>& sources, const KorviaData& parameters);
    // Why the latest rebuild was refused for memory, or empty.
    QString buildRefusal() const { return refusal; }
    // Some member rebuilds off the GUI thread (as a PlotView does for a large range).
    bool isRebuilding() const;
    // Stops every running member rebuild; their pictures on show stay.
    void cancelRebuild();

    // ---- the camera ----
    Camera camera() const { return cameraController->camera(); }
    void setCamera(const Camera& camera);
    viewmath::Circle circle() const { return cameraController->circle(); }
    viewmath::Matrix4 paintCamera() const;
    viewmath::Matrix4 paintProjection() const;
    // Equal or Fill, as a single curve's view has them (the lanes lie side by side in x and
    // y, which Fill leaves as they are); aspectChanged follows a change.
    void setAspect(CameraController::Aspect aspect);
    CameraController::Aspect aspect() const { return cameraController->aspect(); }
    double zScale() const { return cameraController->zScale(); }
    // Fit Whole Curve as the menu has it: Fill when Equal would leave the curves too thin to
    // see. Returns the aspect chosen.
    CameraController::Aspect fitChoosingAspect();

    // ---- positions ----
    // The member and 1-based position (in its document) of the vertex nearest to pos within
    // 6 pixels, or member -1.
    struct Hit {
        int member = -1;
        qint64 position = -1;
        bool operator==(const Hit&) const = default;
    };
    Hit hitAt(QPointF pos) const;
    // "chr2: 1,003 G": the member's title, the position in its own coordinates and the base.
    QString hitText(const Hit& hit) const;

    // What the view shows, for pictures made without GL: every member's curve, shifted into
    // its lane, the matrices of the next paint, the titles as overlay.
    CurveScene scene() const;
    // The overlay a paint draws, for a picture of the view's size.
    OverlayPainter::Content overlayContent() const;
    // The view's context menu (lanes or overlaid), made anew; the caller owns it.
    QMenu* makeContextMenu();

public slots:
    void fitWholeCurve();

signals:
    // Every member's rebuild asked for has settled: built, or refused for memory.
    void rebuildSettled(bool built);
    // Member rebuilds off the GUI thread: the first began, how far they are together (0 to
    // 100), and the last ended (completed: none was cancelled or failed).
    void rebuildStarted();
    void rebuildProgress(int percent);
    void rebuildFinished(bool completed);
    // The text of the position under the pointer (empty once it leaves the curves).
    void hoveredText(const QString& text);
    void paintRequested();
    void overlaidChanged(bool overlaid);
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
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    class Member;
    friend class Member;

    CameraController& cameraNow() const;
    // Rebuilds the members whose walk differs from the one asked for last (all with force),
    // refusing all of them when they would not fit in memory together.
    void rebuildMembers(bool force);
    void memberShown(Member& member);
    void memberSettled(Member& member, bool built);
    void relayout();
    void scheduleRepaint();
    void cleanupGL();
    std::vector<CurveScene::Overlays::LaneLabel> laneLabels() const;
    // Runs change on the camera and tells aspectChanged when the aspect or scale moved.
    template <typename Change> void changeAspect(Change change);

    ViewID kind;
    std::vector<std::unique_ptr<Member>> members;
    std::unique_ptr<CameraController> cameraController;
    std::vector<comparelayout::Shift> shifts;
    bool overlaid = false;
    QString refusal;
    QOpenGLFunctions_2_1* gl = nullptr;
    QMetaObject::Connection contextCleanup;
    bool pendingBuilt = true; // all those settled so far were built
    bool background = false;  // member rebuilds run off the GUI thread
    bool backgroundCompleted = true;
    Hit hovered;
    QString ownCaption;
    // A right press and release this close is a click (the menu), not a turn.
    static constexpr int clickSlop = 2;
    QPointF rightPressAt;
    OverlayBlitter overlayPieces;
};
