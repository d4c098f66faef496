#pragma once

#include "app/commandline.h"
#include "app/documentmanager.h"
#include "app/viewmanager.h"
#include "document/korviaview.h"
#include "document/sequenceinput.h"
#include "document/sequencefeature.h"
#include "document/sequencereader.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class CameraLinks;
class CurveScene;
class HelpDialog;
class JobProgress;
class JobState;
class KorviaDoc;
class ParameterBar;
class PlotView;
class QAction;
class QActionGroup;
class QEvent;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QPrinter;
class QSpinBox;
class SequenceInfo;
class QTimer;
class QTimerEvent;
class QToolBar;
class QModelIndex;
class QTreeView;
class NavigatorController;
class QDragEnterEvent;
class QDropEvent;
class RecentFiles;
struct SessionDocument;

// The main window: the frame around its documents and their view windows (kept by its
// DocumentManager and ViewManager), the navigator, the commands and the parameter controls of
// the current document.
class KorviaApp : public QMainWindow {
    Q_OBJECT

public:
    KorviaApp();
    ~KorviaApp() override;

    // Opens path into a new document with its Gap Stripped window; an empty path makes a
    // new untitled document. A path that is already open only focuses its first window.
    void openDocumentFile(const QString& path = QString());
    // Opens each of paths (as openDocumentFile), each document with the parameters, first view,
    // size and fit of options; the projection and background of options hold for every view.
    void openFiles(const QStringList& paths, const DocumentOptions& options);
    // The first document titled title, else the first document, else none.
    KorviaDoc* findDoc(const QString& title) const;
    // False when the view would not fit in memory: nothing is made and the user is told. With
    // showLater the window appears in an event of its own; shown runs once it is on show.
    bool createClient(KorviaDoc* doc, ViewID id, bool showLater = false,
                      const std::function<void()>& shown = {});
    KorviaView* createView(ViewID id, KorviaDoc* doc);
    ViewID viewKey(const QString& name);
    QString viewKeyString(ViewID id);
    // The view shown by a workspace window (or the view widget itself); none for anything else.
    KorviaView* resolveViewType(QWidget* w) const;
    // Makes the entry viewName ("Sequence": the document's own) of the first document titled
    // title current.
    void setListViewSelection(const QString& title, const QString& viewName);
    // Makes the entry of doc and viewName current (the document's own entry, not the first
    // one of its title).
    void selectDocumentEntry(KorviaDoc* doc, const QString& viewName);
    // Makes the entry viewName below the document entry top current (top itself for
    // "Sequence").
    void selectNavigatorEntry(const QModelIndex& top, const QString& viewName);
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Reads the annotation file path into doc (on the job pool when large) and reports what it
    // could not read; sessions and --annotations come through here too.
    void addAnnotationFile(KorviaDoc* doc, const QString& path);
    // Turns doc's active 3D view (else its first) to span, fitted to its vertices and
    // highlighted, keeping the camera before for View > Back; the drawn range is widened when
    // span lies outside it. what names the place in the status bar.
    void goToSpan(KorviaDoc* doc, SequenceSpan span, const QString& what);
    // Opens the session file path: each document it lists (a missing one is reported, the rest
    // open) with its parameters, annotation files, kind filter, highlights and windows; a file
    // that is not a session of this version opens nothing and says why. Large documents arrive
    // later, as any background open, and take their part of the session then.
    void openSession(const QString& path);
    // Writes the open documents with their windows to path as a session, whole or not at all:
    // false with the reason in *error. *left names the documents without a file (not in it).
    bool saveSession(const QString& path, QString* error, QStringList* left = nullptr);

    // After openFiles: once every one of paths has arrived, one comparison window over their
    // documents, drawn as the start view's kind (--compare).
    void compareFiles(const QStringList& paths);

    void refreshAllViews();
    void updateAllViews();
    // Asks whether to quit; no command uses it, Exit quits at once.
    bool queryExit();

protected:
    void timerEvent(QTimerEvent* event) override;
    // Files dropped onto the window open as File > Open would open them.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void slotFileOpen();
    void slotFileSave();
    void slotFileSaveAs();
    void slotFileClose();
    void slotFilePrint();
    // File > Export Image... and File > Export Vertices... of the active 3D view.
    void slotFileExportImage();
    void slotFileExportVertices();
    void slotFileQuit();
    void slotViewToolBar(bool toggle);
    void slotViewStatusBar(bool toggle);
    void slotHelpAbout();
    void slotStatusHelpMsg(const QString& text);
    void windowMenuAboutToShow();
    void windowMenuActivated(int id);
    void slotUpdateControls(QWidget* w);
    void slotEndNucChanged(qint64 newVal);
    void slotStartNucChanged(qint64 newVal);
    void slotFilterModified();
    void slotViewListSelection(const QModelIndex& index);
    void slotModChanged(int newVal);
    void slotKValChanged(int newVal);
    void slotZValChanged(int val);
    void slotGammaChanged(int newVal);
    void slotUpdateButtonClicked();
    void slotViewLineWrap(bool toggle);
    void slotViewRealTime(bool toggled);
    void slotViewAutoRotate(bool toggled);
    void slotViewOrthogonal(bool toggled);
    void slotViewPerspective(bool toggled);
    void slotViewBlack(bool toggled);
    void slotViewWhite(bool toggled);

private:
    friend class KorviaAppProbe; // white-box access for the tests

    // ---- annotation files (korvia_annotations.cpp) ----
    // File > Add Annotations...: a GFF3, GTF or BED file read into the current document.
    void slotFileAddAnnotations();

    // ---- sessions (korvia_session.cpp) ----
    void slotFileSaveSession();
    void slotFileOpenSession();
    // What a session being opened still waits for: its documents read in the background, and
    // the windows restored so far with their saved stacking.
    struct SessionRestore;
    // Puts saved on doc (arrived, or open already); what had to change goes to notes.
    void restoreDocument(KorviaDoc* doc, const SessionDocument& saved,
                         const std::shared_ptr<SessionRestore>& restore, QStringList& notes);
    // The restored windows stacked as saved, the saved active one on top.
    void restoreStacking(const SessionRestore& restore);
    void showSessionNotes(const QString& path, const QStringList& notes);

    // ---- find and going to a place (korvia_find.cpp) ----
    // Edit > Find: features and positions of the current document.
    void slotEditFind();
    // View > Back: the active 3D view's camera before its last Find or go-to.
    void slotViewBack();

    // ---- the aspect (korvia_views.cpp) ----
    // View > Equal Axes and View > Axes Scaled to Fill, for the active 3D view or comparison;
    // the check follows the active view.
    void slotViewEqualAxes(bool on);
    void slotViewFillAxes(bool on);
    void setActiveAspect(CameraController::Aspect aspect);
    void showAspectState();

    // ---- feature bands (korvia_display.cpp) ----
    // View > Features, shared by every 3D view.
    void showFeatures(bool on);

    // ---- comparison and linked views (korvia_compare.cpp, korvia_links.cpp) ----
    // View > Compare...: several documents or records in one comparison view.
    void slotViewCompare();
    // View > Link Cameras: the active 3D view's camera moves with the others linked.
    void slotViewLinkCameras(bool on);
    // The linked 3D views, made with the first link; View > Link Cameras' check mark says
    // whether the active view is one of them.
    CameraLinks* cameraLinksNow();
    void showLinkState();
    CameraLinks* cameraLinks = nullptr;
    // A comparison window over sources drawn as kind, with the first one's parameters, unless
    // it would not fit in memory (the user is told); its hover text goes to the status bar.
    CompareView* openComparison(ViewID kind, const std::vector<CompareView::Source>& sources);
    // The paths compareFiles waits for.
    QStringList comparePaths;

    void initView();
    void initActions();
    void initMenuBar();
    void initToolBar();
    void initStatusBar();
    // The parameter bar's changes reach the slots of their parameters.
    void connectParameters();

    // Files at least this large are read on the job pool, with progress and Cancel in the
    // status bar (tests lower it).
    inline static qint64 backgroundOpenBytes = qint64(32) << 20;
    // The frame follows its managers: documents going, readings and views made and closed.
    void connectManagers();
    void startBackgroundOpen(const QString& path);
    // A background reading arrived in doc (the last document): as settleOpen or settleRecord.
    void backgroundOpened(KorviaDoc* doc, bool opened, const QString& path, int record);
    // The second half of every open: the document's entries and first view, or the failure.
    // showLater as for createClient.
    void settleOpen(KorviaDoc* doc, bool opened, const QString& path, bool showLater = false);
    // Why path cannot open for memory, judged from its size and start before it is read: the
    // sequence and its first view at the default parameters; empty when it may fit (or it
    // cannot be told ahead).
    QString openMemoryRefusal(const QString& path);
    // What openFiles asked for a document opened from path, put on it before and after its first
    // view is made; nothing for any other path.
    bool takeStartParameters(KorviaDoc* doc, const QString& path);
    // --record: opens only the record named name of path, found through the file's records
    // (in a job of the pool for a large file). An error box when there is no such record, and
    // nothing opened. True while the search still runs.
    bool openStartRecord(const QString& path, const QString& name);
    // The record found: opened as the records dialog opens one.
    void openFoundRecord(const QString& path, int record, const RecordTable& records);
    void settleStartView(KorviaDoc* doc);
    // --feature: the first view of doc turns to the feature it names.
    void goToStartFeature(KorviaDoc* doc);
    void cancelJobs();
    // Runs work, an export to path, in a job of the pool with progress and Cancel in the status
    // bar; a failure is reported under caption. work must need nothing of the window.
    using ExportWork = std::function<bool(JobState& job, QString* error)>;
    void startExport(const QString& caption, const QString& path, ExportWork work);
    // Runs at the start of every export job, on its thread (tests hold the job there).
    inline static std::function<void()> exportJobStarts;

    // View > Fit Whole Curve: the active 3D view shows its whole drawn range.
    void fitActiveView();
    // Help > Mouse and Keys: the bindings of the 3D views, in a window of their own.
    void showMouseAndKeys();
    // View > Legend and View > Ticks, shared by every 3D view.
    void showLegend(bool on);
    void showTicks(bool on);
    // Document > Sequence Information, for the current document.
    void showSequenceInfo();
    void statusMessage(const QString& text);
    void critical(const QString& caption, const QString& text);
    // The box with details (the path and the reason) as its informative text.
    void critical(const QString& caption, const QString& text, const QString& details);
    // The box of a failed open, naming path and reason; the status bar then reads "Ready.".
    void failedOpen(const QString& path, const QString& reason);
    // After a window closed: the window on top becomes active (its title, the Window menu's
    // check, Ctrl+W), or, with none left, the navigator has no current entry.
    void activateRemainingWindow();
    // What goes with a document besides its windows: its navigator entry, highlights and
    // being current.
    void forgetDocument(KorviaDoc* doc);
    // A new 3D view: its rebuilds go to the status bar's progress, its positions to the status.
    void followNewPlot(PlotView* plot, KorviaDoc* doc);
    // The end of a save to path: "Ready.", or what was unusual about it; the box of a failure.
    void saved(const QString& path);
    void saveFailed(const QString& path);
    // The status bar shows the last vertex of plot's curve.
    void showEndVertex(PlotView* plot);
    // plot's rebuild completed: the status follows its new last vertex if it still shows the
    // one its activation found.
    void endVertexBuilt(PlotView* plot);
    // The status bar's word on a typed value that a control clamped to its range, and on a
    // Start or End that the document refused (the old value stays).
    void showClamped(parametertable::Parameter id, const QString& typed, qint64 value, bool low);
    void showRangeRefusal(bool start, qint64 refused, const KorviaData& kept);

    static QMdiSubWindow* subWindowOf(KorviaView* view);
    // What a 3D view shows, for its exports and print, its kind named for the caption.
    static CurveScene sceneOf(const PlotView& view);
    // The live document that has view registered; none for an unregistered view.
    KorviaDoc* ownerOf(const KorviaView* view) const;
    // The registered view of the workspace's active window, or none.
    KorviaView* activeView() const;
    // Workspace windows that are shown: hidden text windows are not listed.
    QList<QMdiSubWindow*> visibleWindows() const;
    // Offers the records of a file too large to open whole and opens the chosen ones.
    void openRecords(const QString& path, const QString& reason, const RecordTable& records);
    // The second half of opening one record: its entries and first view, or the failure.
    void settleRecord(KorviaDoc* doc, bool opened, const QString& path, bool showLater = false);
    // The open document that holds record of path, or none.
    KorviaDoc* recordDocument(const QString& path, int record) const;
    // Memory a record of length characters takes opened with its first view.
    static qint64 recordBytes(qint64 length);
    // Memory that the reads and rebuilds under way are still to take, as far as estimated.
    qint64 memoryInFlight() const;
    qint64 openJobBytes() const;
    bool isBeingOpened(const QString& path, int record) const;
    // Puts the reason in the status bar when a view of doc refused its latest rebuild.
    void reportRefusedViews(KorviaDoc* doc);
    // A rebuild of plot ended: built, a refusal it put in the status bar goes; refused, its
    // document and the controls go back to the parameters of the picture still on show.
    void rebuildSettled(PlotView* plot, bool built);
    // Puts doc's parameters into the controls; quiet: with their signals blocked, the
    // document holding those values already.
    void loadControls(const KorviaDoc* doc, bool quiet);
    // Takes doc out of the documents (destroying it) with its navigator entry and hidden
    // windows; closing is the window whose close event is under way.
    void removeDocument(KorviaDoc* doc, QObject* closing);

    // ---- features, records and positions (korvia_features.cpp) ----
    // Sets doc's range through its setters (refused values snap back as they do from the
    // sliders), rebuilds its views and fits them to the new range.
    void setDocumentRange(KorviaDoc* doc, SequenceSpan range);
    void setHighlight(KorviaDoc* doc, std::vector<SequenceSpan> spans);
    // Pins the marker at position in every 3D view of doc.
    void setDocumentMarker(KorviaDoc* doc, qint64 position);
    // The hover and marker signals of a new 3D view of doc, and the document's highlight.
    void followPlot(PlotView* plot, KorviaDoc* doc);
    void showHoveredPosition(PlotView* plot, qint64 position);
    // The marker just pinned, in the status bar until the next message.
    void showMarkedPosition(PlotView* plot, qint64 position);
    // What the status bar adds on open: characters and features the reading skipped.
    static QString skippedText(qint64 characters, int features);
    // Each 3D view repaints (overlays changed), without a rebuild.
    void repaintAllPlots();

    // The documents with their background reading (made first), and the view windows (made
    // with the workspace in initView). The frame's own members of the same names lead to them.
    std::unique_ptr<DocumentManager> documents;
    std::unique_ptr<ViewManager> views;
    // The documents' list, for the frame's loops over them.
    const DocumentManager::Documents& docList;
    // The spans each document's 3D views show highlighted; a new view of it takes them too.
    QHash<const KorviaDoc*, std::vector<SequenceSpan>> highlights;
    // The latest status message, shown again when the pointer leaves the curve.
    QString restingStatus;
    // A 3D view activated while its curve was still being built, and the last vertex its
    // activation showed (not yet the curve's): the finished curve's replaces it, unless
    // another message came since.
    QPointer<PlotView> endVertexPending;
    QString endVertexShown;
    // The refusal for memory the status bar was given last; it goes when a rebuild succeeds.
    QString shownRefusal;
    SequenceInfo* sequenceInfo = nullptr;
    // The files openFiles opens that have not yet arrived (background reads arrive later).
    QStringList startPaths;
    DocumentOptions startOptions;
    JobProgress* jobProgress = nullptr;

    QMdiArea* workspace = nullptr;
    // The navigator: the tree view and what ties it to its entries (korvia_navigator.cpp).
    QTreeView* listView = nullptr;
    NavigatorController* navigator = nullptr;
    std::unique_ptr<QPrinter> printer;
    int untitledCount = 0;
    std::unique_ptr<QString> formatBuffer;
    bool realTime = false;
    bool autoRotateOn = false;
    int rotationTimer = 0;
    QPointer<KorviaDoc> currentDoc;
    RecentFiles* recentFiles = nullptr;

    QMenu* fileMenu = nullptr;
    QMenu* editMenu = nullptr;
    QMenu* viewMenu = nullptr;
    QMenu* documentMenu = nullptr;
    QMenu* windowMenu = nullptr;
    QMenu* helpMenu = nullptr;
    // The tool bar: the file buttons and Update, then the parameter controls.
    ParameterBar* parameterBar = nullptr;
    QPointer<HelpDialog> helpDialog;

    QAction* fileOpen = nullptr;
    QAction* fileSave = nullptr;
    QAction* fileSaveAs = nullptr;
    QAction* fileClose = nullptr;
    QAction* filePrint = nullptr;
    QAction* fileExportImage = nullptr;
    QAction* fileExportVertices = nullptr;
    QAction* fileQuit = nullptr;
    QAction* viewLineWrap = nullptr;
    QAction* viewPerspective = nullptr;
    QAction* viewOrthogonal = nullptr;
    QAction* viewRealTime = nullptr;
    QAction* viewAutoRotate = nullptr;
    QAction* viewWhite = nullptr;
    QAction* viewBlack = nullptr;
    QAction* viewFitWholeCurve = nullptr;
    QAction* viewLegend = nullptr;
    QAction* viewTicks = nullptr;
    QAction* viewFeatures = nullptr;
    QAction* viewBack = nullptr;
    QAction* viewCompare = nullptr;
    QAction* viewLinkCameras = nullptr;
    QAction* viewEqualAxes = nullptr;
    QAction* viewFillAxes = nullptr;
    QAction* editFind = nullptr;
    QAction* fileAddAnnotations = nullptr;
    QAction* fileSaveSession = nullptr;
    QAction* fileOpenSession = nullptr;
    QAction* documentInfo = nullptr;
    QAction* viewToolBar = nullptr;
    QAction* viewStatusBar = nullptr;
    QAction* windowCascade = nullptr;
    QAction* windowTile = nullptr;
    QAction* helpAbout = nullptr;
    QAction* helpMouseAndKeys = nullptr;
    QAction* updateButton = nullptr;
    QAction* whatsThisAction = nullptr;
    QActionGroup* windowAction = nullptr;
};
