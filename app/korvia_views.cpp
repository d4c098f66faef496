// KorviaApp's view windows: the doors into its view manager, the memory check before a 3D view
// is made, and what the frame follows of each new 3D view.

#include "app/korvia.h"

#include "app/jobprogress.h"
#include "app/navigatorcontroller.h"
#include "curve/viewkinds.h"
#include "document/korviadoc.h"
#include "document/memorybudget.h"
#include "view3d/curvebuilder.h"
#include "view3d/compareview.h"
#include "view3d/plotview.h"

#include <QAction>
#include <QMdiSubWindow>
#include <QSignalBlocker>
#include <QStatusBar>

bool KorviaApp::createClient(KorviaDoc* doc, ViewID id, bool showLater,
                             const std::function<void()>& shown) {
    // A 3D view holds every placed vertex: refuse one that cannot fit before making it, and
    // keep the program and its other documents as they are.
    if (const ViewKind* kind = findViewKind(id); kind == nullptr || kind->makeRule != nullptr) {
        const qint64 needed =
            PlotView::estimateBytes(CurveBuilder::maxPlaced(doc->getModelData(), doc->length()));
        // What other reads and rebuilds are still to take is not available to this one.
        const qint64 inFlight = memoryInFlight();
        const qint64 spare = MemoryBudget::spareBytes();
        if (!MemoryBudget::fits(needed) ||
            (spare >= 0 && inFlight > 0 && needed > spare - inFlight)) {
            const QString what = tr("The %1 view of %2").arg(viewKeyString(id), doc->title());
            critical(tr("Not enough memory"),
                     inFlight > 0 ? MemoryBudget::refusal(what, needed, spare - inFlight)
                                  : MemoryBudget::refusal(what, needed));
            statusMessage(tr("Ready."));
            return false;
        }
    }
    if (findViewKind(id) == nullptr)
        critical(tr("KorviaApp::createView"), tr("Default reached in switch statement!!"));
    views->createClient(doc, id, doc->title() + viewKeyString(id), showLater, shown);
    reportRefusedViews(doc);
    return true;
}

void KorviaApp::reportRefusedViews(KorviaDoc* doc) {
    if (doc == nullptr)
        return;
    for (KorviaView* view : doc->views()) {
        if (auto* plot = dynamic_cast<PlotView*>(view); plot && !plot->buildRefusal().isEmpty()) {
            shownRefusal = plot->buildRefusal();
            statusMessage(shownRefusal);
            return;
        }
    }
}

KorviaView* KorviaApp::createView(ViewID id, KorviaDoc* doc) {
    if (findViewKind(id) == nullptr)
        critical(tr("KorviaApp::createView"), tr("Default reached in switch statement!!"));
    return views->createView(id, doc);
}

void KorviaApp::followNewPlot(PlotView* plot, KorviaDoc* doc) {
    followPlot(plot, doc);
    connect(plot, &PlotView::aspectChanged, this, [this, plot] {
        if (activeView() == plot)
            showAspectState();
    });
    // A large rebuild runs off the GUI thread: its progress and Cancel go to the status bar.
    connect(plot, &PlotView::rebuildStarted, this, [this, plot] {
        const KorviaDoc* owner = ownerOf(plot);
        jobProgress->begin(plot, tr("Drawing %1").arg(owner ? owner->title() : QString()));
    });
    connect(plot, &PlotView::rebuildProgress, this,
            [this, plot](int percent) { jobProgress->advance(plot, percent); });
    connect(plot, &PlotView::rebuildFinished, this, [this, plot](bool completed) {
        jobProgress->end(plot);
        if (!plot->buildRefusal().isEmpty()) {
            shownRefusal = plot->buildRefusal();
            statusMessage(shownRefusal);
        } else if (completed) {
            endVertexBuilt(plot);
        }
    });
    connect(plot, &PlotView::rebuildSettled, this,
            [this, plot](bool built) { rebuildSettled(plot, built); });
}

ViewID KorviaApp::viewKey(const QString& name) {
    if (const ViewKind* kind = findViewKind(name))
        return kind->id;
    critical(tr("KorviaApp::viewKey"), tr("Default reached in switch statement!!"));
    return ViewGapStripped;
}

QString KorviaApp::viewKeyString(ViewID id) {
    if (const ViewKind* kind = findViewKind(id))
        return kind->name;
    critical(tr("KorviaApp::viewKeyString"), tr("Default reached in switch statement!!"));
    return findViewKind(ViewGapStripped)->name;
}

KorviaView* KorviaApp::resolveViewType(QWidget* w) const {
    return ViewManager::viewIn(w);
}

QMdiSubWindow* KorviaApp::subWindowOf(KorviaView* view) {
    return ViewManager::subWindowOf(view);
}

// Asks the registry rather than the view: a closing or released view may still name a
// document that is gone.
KorviaDoc* KorviaApp::ownerOf(const KorviaView* view) const {
    return views->documentOf(view);
}

KorviaView* KorviaApp::activeView() const {
    return views->activeView();
}

QList<QMdiSubWindow*> KorviaApp::visibleWindows() const {
    return views->visibleWindows();
}

bool KorviaApp::eventFilter(QObject* watched, QEvent* event) {
    // A view's close is its manager's (which filters the view windows itself).
    if (watched != this)
        views->eventFilter(watched, event);
    return QMainWindow::eventFilter(watched, event);
}

void KorviaApp::activateRemainingWindow() {
    // Activating a 3D window shows its camera; the command that closed the window had the
    // last word.
    const QString message = statusBar()->currentMessage();
    QMdiSubWindow* window = views->activateRemainingWindow();
    if (window == nullptr) {
        // Nothing is shown: no entry stays current, so choosing any one opens its view.
        navigator->clearCurrent();
        return;
    }
    slotUpdateControls(window->widget());
    statusMessage(message);
}

void KorviaApp::slotViewEqualAxes(bool on) {
    if (on)
        setActiveAspect(CameraController::Aspect::Equal);
}

void KorviaApp::slotViewFillAxes(bool on) {
    if (on)
        setActiveAspect(CameraController::Aspect::Fill);
}

void KorviaApp::setActiveAspect(CameraController::Aspect aspect) {
    KorviaView* view = activeView();
    if (auto* plot = dynamic_cast<PlotView*>(view)) {
        plot->setAspect(aspect);
    } else if (auto* comparison = dynamic_cast<CompareView*>(view)) {
        comparison->setAspect(aspect);
    } else {
        // Only a 3D view has axes to scale: the check goes back.
        showAspectState();
        statusMessage(tr("The axes are those of the active 3D view: activate one first."));
        return;
    }
    showAspectState();
}

void KorviaApp::showAspectState() {
    KorviaView* view = activeView();
    std::optional<CameraController::Aspect> aspect;
    if (const auto* plot = dynamic_cast<const PlotView*>(view))
        aspect = plot->aspect();
    else if (const auto* comparison = dynamic_cast<const CompareView*>(view))
        aspect = comparison->aspect();
    // Set, not toggled: the check follows the active view without changing it.
    const QSignalBlocker quietEqual(viewEqualAxes);
    const QSignalBlocker quietFill(viewFillAxes);
    const bool fill = aspect == CameraController::Aspect::Fill;
    viewFillAxes->setChecked(fill);
    viewEqualAxes->setChecked(!fill);
}
