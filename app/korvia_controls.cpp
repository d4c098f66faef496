// KorviaApp's parameter controls, display options and automatic rotation, and how they
// follow the active window.

#include "app/korvia.h"

#include "app/sequenceinfo.h"
#include "document/korviadoc.h"
#include "view3d/plotview.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTimerEvent>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// The box labelled "Nucleotide n" (element n - 1) stands for the positions n, n + 12, ...,
// which the filter keeps at index n mod 12.
constexpr int filterIndex(int box) {
    return (box + 1) % 12;
}

} // namespace

void KorviaApp::showNumber(QLabel* label, int value) {
    *formatBuffer = QString::asprintf("%d", value);
    label->setText(*formatBuffer);
}

void KorviaApp::showZValue(int val) {
    *formatBuffer = QString::asprintf("%f", val * 0.0025);
    zValLabel->setText(*formatBuffer);
}

void KorviaApp::slotKValChanged(int newVal) {
    showNumber(kValLabel, newVal);
    if (!docList.empty() && currentDoc)
        currentDoc->setKVal(newVal, realTime);
}

void KorviaApp::slotModChanged(int newVal) {
    if (docList.empty() || !currentDoc)
        return;
    currentDoc->setModVal(newVal, realTime);
    reportRefusedViews(currentDoc);
}

void KorviaApp::slotGammaChanged(int newVal) {
    if (!docList.empty() && currentDoc)
        currentDoc->setGammaVal(newVal == 0 ? 1 : newVal, realTime);
}

void KorviaApp::slotZValChanged(int val) {
    showZValue(val);
    if (!docList.empty() && currentDoc)
        currentDoc->setZVal(val, realTime);
}

void KorviaApp::slotStartNucChanged(int newVal) {
    showNumber(startNucLabel, newVal);
    if (docList.empty() || !currentDoc)
        return;
    if (!currentDoc->setStartNuc(newVal, realTime)) {
        // Refused: back to the document's own value (which runs this slot once more).
        const KorviaData data = currentDoc->getModelData();
        startNucSlider->setValue(data.startNuc);
        showNumber(startNucLabel, data.startNuc);
    }
    if (sequenceInfo != nullptr && sequenceInfo->document() == currentDoc)
        sequenceInfo->refresh();
    reportRefusedViews(currentDoc);
}

void KorviaApp::slotEndNucChanged(int newVal) {
    showNumber(endNucLabel, newVal);
    if (docList.empty() || !currentDoc)
        return;
    if (!currentDoc->setEndNuc(newVal, realTime)) {
        const KorviaData data = currentDoc->getModelData();
        endNucSlider->setValue(data.endNuc);
        showNumber(endNucLabel, data.endNuc);
    }
    if (sequenceInfo != nullptr && sequenceInfo->document() == currentDoc)
        sequenceInfo->refresh();
    reportRefusedViews(currentDoc);
}

void KorviaApp::slotFilterModified() {
    if (docList.empty() || !currentDoc)
        return;
    bool flags[12];
    for (int box = 0; box < 12; ++box) {
        flags[filterIndex(box)] = filterBoxes[box]->isChecked();
    }
    currentDoc->setFilter(flags, realTime);
    reportRefusedViews(currentDoc);
}

void KorviaApp::fitActiveView() {
    if (auto* plot = dynamic_cast<PlotView*>(activeView()))
        plot->fitWholeCurve();
}

void KorviaApp::slotUpdateButtonClicked() {
    if (docList.empty() || !currentDoc)
        return;
    currentDoc->propagate();
    reportRefusedViews(currentDoc);
}

void KorviaApp::slotViewRealTime(bool toggled) {
    realTime = toggled;
}

void KorviaApp::slotViewBlack(bool toggled) {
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

void KorviaApp::repaintAllPlots() {
    // Overlays only: the curves stay as they are built.
    for (const auto& doc : docList)
        for (KorviaView* view : doc->views())
            if (auto* plot = dynamic_cast<PlotView*>(view))
                plot->refreshView();
}

void KorviaApp::syncRangeSpinBoxes() {
    for (auto [slider, box] :
         {std::pair{startNucSlider, startNucSpinBox}, std::pair{endNucSlider, endNucSpinBox}}) {
        const QSignalBlocker block(box);
        box->setRange(slider->minimum(), slider->maximum());
        box->setValue(slider->value());
    }
}

void KorviaApp::slotViewLineWrap(bool /*toggle*/) {
    if (docList.empty()) {
        // Cannot be switched on without a document; unchecking comes back here and stops.
        viewLineWrap->setChecked(false);
        return;
    }
    if (viewLineWrap->isChecked()) {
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

void KorviaApp::slotUpdateControls(QWidget* w) {
    KorviaView* view = resolveViewType(w);
    KorviaDoc* doc = ownerOf(view);
    if (doc == nullptr)
        return; // no view, or one that is closing
    if (auto* plot = dynamic_cast<PlotView*>(view)) {
        const Vector3D<float> end = plot->endVertex ? *plot->endVertex : Vector3D<float>();
        *formatBuffer = QString::asprintf("X=%.2f, Y=%.2f, Z=%.2f", end.x, end.y, end.z);
        statusMessage(*formatBuffer);
    }
    const QString kind = viewKeyString(view->getViewID());
    if (doc == currentDoc) {
        selectDocumentEntry(doc, kind);
        return;
    }
    currentDoc = doc;
    selectDocumentEntry(doc, kind);

    // Loaded with the signals connected: a value that changes (a clamp to a control's range
    // included) reaches the new current document through its slot.
    const KorviaData data = doc->getModelData();
    kValSlider->setValue(data.kVal);
    modSpinBox->setValue(data.modVal);
    for (int box = 0; box < 12; ++box) {
        filterBoxes[box]->setChecked(data.filter[filterIndex(box)]);
    }
    // An empty sequence keeps the sliders' minimum of 1. The new maxima are set with the
    // signals blocked: a slider clamped on its way to the document's own value would otherwise
    // store the clamp (the sequence length) as the end, and in real-time mode rebuild every
    // view, just before the document's own end is set back.
    const int count = std::max(1, doc->nucCount());
    {
        const QSignalBlocker blockStart(startNucSlider);
        const QSignalBlocker blockEnd(endNucSlider);
        startNucSlider->setMaximum(count);
        endNucSlider->setMaximum(count);
    }
    // The boxes take the new maxima before the sliders move, so that they never clamp.
    syncRangeSpinBoxes();
    startNucSlider->setValue(data.startNuc);
    showNumber(startNucLabel, data.startNuc);
    endNucSlider->setValue(data.endNuc);
    showNumber(endNucLabel, data.endNuc);
    zValSlider->setValue(data.zVal);
    showZValue(data.zVal);
    gammaSpinBox->setValue(static_cast<int>(data.gammaVal));
    syncRangeSpinBoxes();
    if (sequenceInfo != nullptr)
        sequenceInfo->setDocument(doc);
}
