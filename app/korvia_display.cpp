// KorviaApp's display options, shared by every 3D view (projection, background, line wrap,
// legend, ticks), Fit Whole Curve, automatic rotation, and the end vertex of the active view
// in the status bar.

#include "app/korvia.h"

#include "document/korviadoc.h"
#include "view3d/compareview.h"
#include "view3d/plotview.h"

#include <QAction>
#include <QTimerEvent>

#include <cstdio>

// Applies the display options and keeps the views in step with them. The options are set through
// static PlotView calls, so one switch holds for all plots; a walk over the open documents then
// updates or refreshes their views. Fitting concerns the active view alone, while automatic
// rotation runs on one timer for all. The end vertex text is remembered with the plot being
// rebuilt, so that it can be renewed when the build is done.
void KorviaApp::fitActiveView() {
    CameraController::Aspect chosen = CameraController::Aspect::Equal;
    double scale = 1;
    if (auto* plot = dynamic_cast<PlotView*>(activeView())) {
        chosen = plot->fitChoosingAspect();
        scale = plot->zScale();
    } else if (auto* comparison = dynamic_cast<CompareView*>(activeView())) {
        chosen = comparison->fitChoosingAspect();
        scale = comparison->zScale();
    } else {
        return;
    }
    showAspectState();
    // Only the Fill aspect is announced, as the axes then no longer share a scale. Two significant
    // digits are shown: 0.01234 reads as 0.012.
    if (chosen == CameraController::Aspect::Fill)
        statusMessage(tr("The curve is too long and thin to see with equal axes: axes scaled "
                         "apart (z x %1).")
                          .arg(scale, 0, 'g', 2));
}

void KorviaApp::slotViewBlack(bool toggled) {
    // Being switched off changes nothing here; the background changes when either colour is
    // switched on.
    if (toggled) {
        PlotView::setBackgroundColor(0);
        updateAllViews();
    }
}

void KorviaApp::slotViewWhite(bool toggled) {
    if (toggled) {
        PlotView::setBackgroundColor(1);
        updateAllViews();
    }
}

void KorviaApp::slotViewOrthogonal(bool toggled) {
    if (toggled) {
        PlotView::setProjection(1);
        updateAllViews();
    }
}

void KorviaApp::slotViewPerspective(bool toggled) {
    if (toggled) {
        PlotView::setProjection(0);
        updateAllViews();
    }
}

void KorviaApp::showLegend(bool on) {
    PlotView::setLegendShown(on);
    repaintAllPlots();
}

void KorviaApp::showTicks(bool on) {
    PlotView::setTicksShown(on);
    repaintAllPlots();
}

void KorviaApp::showFeatures(bool on) {
    PlotView::setFeaturesShown(on);
    repaintAllPlots();
}

void KorviaApp::repaintAllPlots() {
    // Overlays only: the curves stay as they are built.
    for (const auto& doc : docList)
        for (KorviaView* view : doc->views())
            if (auto* plot = dynamic_cast<PlotView*>(view))
                plot->refreshView();
}

void KorviaApp::slotViewLineWrap(bool /*toggle*/) {
    if (docList.empty()) {
        // Cannot be switched on without a document; unchecking comes back here and stops.
        viewLineWrap->setChecked(false);
        return;
    }
    if (viewLineWrap->isChecked()) {
        // Line wrap brings the orthogonal projection with it, the same value slotViewOrthogonal
        // sets. Switching wrap off leaves that projection in place.
        PlotView::setProjection(1);
        PlotView::setLineWrap(true);
    } else {
        PlotView::setLineWrap(false);
    }
    updateAllViews();
}

void KorviaApp::slotViewAutoRotate(bool toggled) {
    autoRotateOn = toggled;
    PlotView::setAutoRotate(toggled);
    // A running timer is stopped first, so switching on twice cannot leave two timers turning the
    // curves. Zero means that none runs.
    if (rotationTimer != 0) {
        killTimer(rotationTimer);
        rotationTimer = 0;
    }
    if (toggled)
        rotationTimer = startTimer(50);
}

void KorviaApp::timerEvent(QTimerEvent* event) {
    if (event->timerId() != rotationTimer) {
        QMainWindow::timerEvent(event);
        return;
    }
    std::fputs("TIMER\n", stdout);
    std::fflush(stdout);
    // One step per tick, taken before the walk over the documents, so the speed of turning does
    // not grow with their number.
    PlotView::rotateIncrement();
    refreshAllViews();
}

void KorviaApp::refreshAllViews() {
    for (const auto& doc : docList) {
        doc->refreshAllViews();
    }
}

void KorviaApp::updateAllViews() {
    for (const auto& doc : docList) {
        doc->updateAllViews(nullptr);
    }
}

void KorviaApp::showEndVertex(PlotView* plot) {
    const Vector3D<float> end = plot->endVertex ? *plot->endVertex : Vector3D<float>();
    *formatBuffer = QString::asprintf("X=%.2f, Y=%.2f, Z=%.2f", end.x, end.y, end.z);
    statusMessage(*formatBuffer);
    // A plot still rebuilding may get another end vertex, so it is remembered for endVertexBuilt.
    endVertexPending = plot->isRebuilding() ? plot : nullptr;
    endVertexShown = *formatBuffer;
}

void KorviaApp::endVertexBuilt(PlotView* plot) {
    if (plot == nullptr || plot != endVertexPending)
        return;
    // Cleared first, since showEndVertex sets it again if the plot is rebuilding once more.
    endVertexPending = nullptr;
    // The text is renewed only while it still rests in the status bar and its plot is active; a
    // later message is not overwritten.
    if (restingStatus == endVertexShown && activeView() == plot)
        showEndVertex(plot);
}
