#pragma once

#include "document/korviaview.h"
#include "view3d/compareview.h"

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class KorviaDoc;
class PlotView;
class QEvent;
class QMdiArea;
class QMdiSubWindow;
class QWidget;

// The main window's view windows in its workspace: making them, knowing which document each
// view belongs to, and their closing. It shows no box and touches no other widget of the
// frame: the frame follows its signals.
class ViewManager : public QObject {
    Q_OBJECT

public:
    // workspace belongs to the frame and outlives this manager's use of it.
    explicit ViewManager(QMdiArea* workspace);

    // The frame's File > Close key: a window's own menu gives it up.
    void setCloseShortcut(const QKeySequence& key) { closeKey = key; }
    // Makes doc's view id in a window across the top quarter of the workspace, registered with
    // doc, captioned caption; shown at once, or with showLater in an event of its own. shown
    // runs once it is on show.
    KorviaView* createClient(KorviaDoc* doc, ViewID id, const QString& caption, bool showLater,
                             const std::function<void()>& shown);
    // A comparison of sources drawn as kind, with parameters of its own, in a window like
    // createClient's, registered with each of the sources' documents (so that each stays while
    // it is shown) and shown at once.
    CompareView* createComparison(ViewID kind, const std::vector<CompareView::Source>& sources,
                                  const KorviaData& parameters, const QString& caption);
    // The view widget of kind id (a kind no table row has is drawn as Gap Stripped, keeping
    // its id) in a workspace window of its own, not yet registered or shown.
    KorviaView* createView(ViewID id, KorviaDoc* doc);

    // The document that has view registered; none for an unregistered view (a closed one, or
    // one whose document has gone).
    KorviaDoc* documentOf(const KorviaView* view) const;
    // The registered view of the workspace's active window, or none.
    KorviaView* activeView() const;
    // Workspace windows that are shown, in the order they were made: hidden text windows are
    // not listed.
    QList<QMdiSubWindow*> visibleWindows() const;
    // Brings view's window forward with the focus.
    void showView(KorviaView* view);
    // After a window closed: the window on top (of a registered view) becomes active; none
    // when nothing is left on show.
    QMdiSubWindow* activateRemainingWindow();
    // doc is going: its hidden text windows are destroyed (closing: the window whose close is
    // under way, deleted later) and none of its views is registered any more.
    void releaseDocument(KorviaDoc* doc, QObject* closing);
    // Destroys every window (the frame is going).
    void closeAll();

    // The view shown by a workspace window (or the view widget itself); none for anything else.
    static KorviaView* viewIn(QWidget* w);
    static QMdiSubWindow* subWindowOf(KorviaView* view);

    // A view's close: its document lets it go, and goes itself with its last view.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // A 3D view was made for doc: the frame follows its rebuilds and positions.
    void plotCreated(PlotView* plot, KorviaDoc* doc);
    // The last view of doc closed; closing is the window whose close event is under way.
    void lastViewClosed(KorviaDoc* doc, QObject* closing);
    // A view window has closed (sent once the close has run).
    void windowClosed();

private:
    QMdiArea* workspace;
    QKeySequence closeKey;
    // Each registered view's document, kept as views are registered and let go.
    QHash<const KorviaView*, KorviaDoc*> owners;
    // The documents each comparison is registered with.
    QHash<const KorviaView*, QList<KorviaDoc*>> comparisons;
};
