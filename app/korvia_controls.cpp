// KorviaApp's parameter controls, display options and automatic rotation, and how they
// follow the active window; the controls' layout for small screens and their What's This.

#include "app/korvia.h"

#include "app/helpdialog.h"
#include "app/sequenceinfo.h"
#include "document/korviadoc.h"
#include "document/parametertext.h"
#include "view3d/bindings.h"
#include "view3d/plotview.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QToolBar>
#include <QStyle>
#include <QTimerEvent>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

namespace {

// The box labelled "Nucleotide n" (element n - 1) stands for the positions n, n + 12, ...,
// which the filter keeps at index n mod 12.
constexpr int filterIndex(int box) {
    return (box + 1) % 12;
}

// The navigator shows at least this many entries, whatever the window's height.
constexpr int navigatorRows = 8;
// The filter panel's boxes stand in columns of this many.
constexpr int filterRows = 6;
// The tool bar's sliders may shrink to their natural width (they stretch when there is room):
// the whole bar then fits 1280 pixels in the program's font.
constexpr int sliderWidth = 60;

} // namespace

void KorviaApp::arrangeControls() {
    for (QSlider* slider : {kValSlider, startNucSlider, endNucSlider, zValSlider})
        slider->setMinimumWidth(sliderWidth);
    // Start and End show their values in their spin boxes: the labels that say the same stay
    // in step, out of sight, and leave the bar room for every control.
    for (QAction* action : fileToolbar->actions()) {
        QWidget* shown = fileToolbar->widgetForAction(action);
        if (shown == startNucLabel || shown == endNucLabel)
            action->setVisible(false);
    }

    // The panel comes from initView as one column of twelve; two columns of six leave the
    // navigator its rows on a small screen.
    auto* panel = qobject_cast<QGroupBox*>(filterBoxes[0]->parentWidget());
    auto* column = qobject_cast<QBoxLayout*>(panel ? panel->layout() : nullptr);
    if (column != nullptr) {
        auto* grid = new QGridLayout;
        grid->setContentsMargins(0, 0, 0, 0);
        for (int box = 0; box < 12; ++box) {
            column->removeWidget(filterBoxes[box]);
            grid->addWidget(filterBoxes[box], box % filterRows, box / filterRows);
        }
        column->addLayout(grid);
    }

    // Header, frame and the rows of eight entries (an entry is a line of text, or its
    // expansion arrow when that is taller).
    const int row = std::max(listView->fontMetrics().height() + 4,
                             listView->style()->pixelMetric(QStyle::PM_IndicatorHeight));
    listView->setMinimumHeight(listView->header()->sizeHint().height() + navigatorRows * row +
                               2 * listView->frameWidth());

    const struct {
        QWidget* control;
        const char* text;
    } helpRows[] = {
        {kValSlider,
         QT_TR_NOOP("K Value\n\nEach base moves the curve 1/K of the way toward its own corner. "
                    "A small K makes long, sharp steps; a large K a smooth curve that turns "
                    "slowly.")},
        {modSpinBox,
         QT_TR_NOOP("Modulus\n\nDraws only every n-th base of the sequence into the curve: the "
                    "positions that are a multiple of the modulus.")},
        {gammaSpinBox,
         QT_TR_NOOP("Gamma\n\nHow far the corners of the four bases lie from the curve's axis: "
                    "a larger gamma makes the curve wider. 0 counts as 1.")},
        {startNucSlider,
         QT_TR_NOOP("Start\n\nThe first base drawn: the curve begins at this position of the "
                    "sequence.")},
        {endNucSlider,
         QT_TR_NOOP("End\n\nThe last base drawn: the curve stops at this position of the "
                    "sequence.")},
        {zValSlider,
         QT_TR_NOOP("Z Increment\n\nHow far the curve rises along its axis per base drawn "
                    "(the value shown): a larger increment stretches the curve.")},
        {panel,
         QT_TR_NOOP("Filter\n\nChooses positions within a period of twelve: the box "
                    "Nucleotide n draws the bases at positions n, n + 12, n + 24, ... of the "
                    "sequence; an unchecked box leaves them out of the curve.")},
    };
    for (const auto& help : helpRows) {
        if (help.control != nullptr)
            help.control->setWhatsThis(tr(help.text));
    }
    // A value label says what its control says.
    kValLabel->setWhatsThis(kValSlider->whatsThis());
    startNucLabel->setWhatsThis(startNucSlider->whatsThis());
    endNucLabel->setWhatsThis(endNucSlider->whatsThis());
    zValLabel->setWhatsThis(zValSlider->whatsThis());
    for (int box = 0; box < 12; ++box) {
        filterBoxes[box]->setWhatsThis(
            tr("Nucleotide %1\n\nDraws the bases at positions %1, %2, %3, ... of the sequence "
               "when checked; leaves them out of the curve when not.")
                .arg(box + 1)
                .arg(box + 13)
                .arg(box + 25));
    }
}

void KorviaApp::showMouseAndKeys() {
    // Not modal: the bindings stay in view while the user tries them.
    if (!helpDialog)
        helpDialog = new HelpDialog(this);
    helpDialog->show();
    helpDialog->raise();
    helpDialog->activateWindow();
}

void KorviaApp::showNumber(QLabel* label, int value) {
    *formatBuffer = QString::asprintf("%d", value);
    label->setText(*formatBuffer);
}

void KorviaApp::showZValue(int val) {
    *formatBuffer = parametertext::zIncrement(val);
    zValLabel->setText(*formatBuffer);
}

void KorviaApp::showClamped(const QString& control, const QSpinBox* box, const QString& typed,
                            int value) {
    const bool low = value == box->minimum() && value != box->maximum();
    QString text;
    if (box == endNucSpinBox && !low && !docList.empty() && currentDoc)
        text = tr("End %1 is beyond the sequence's length, %2: End is set to %2.")
                   .arg(typed)
                   .arg(value);
    else if (low)
        text = tr("%1 %2 is below the smallest value, %3: %1 is set to %3.")
                   .arg(control, typed)
                   .arg(value);
    else
        text = tr("%1 %2 is above the largest value, %3: %1 is set to %3.")
                   .arg(control, typed)
                   .arg(value);
    statusMessage(text);
}

void KorviaApp::showRangeRefusal(bool start, int refused, const KorviaData& kept) {
    QString text;
    if (start && refused >= kept.endNuc)
        text = tr("Start %1 is not before End %2: Start stays at %3.")
                   .arg(refused)
                   .arg(kept.endNuc)
                   .arg(kept.startNuc);
    else if (!start && refused <= kept.startNuc)
        text = tr("End %1 is not after Start %2: End stays at %3.")
                   .arg(refused)
                   .arg(kept.startNuc)
                   .arg(kept.endNuc);
    else if (!start && refused > kept.endNuc)
        text = tr("End %1 is beyond the sequence's length, %2: End is set to %2.")
                   .arg(refused)
                   .arg(kept.endNuc);
    else
        text = start ? tr("Start %1 is refused: Start stays at %2.").arg(refused).arg(kept.startNuc)
                     : tr("End %1 is refused: End stays at %2.").arg(refused).arg(kept.endNuc);
    statusMessage(text);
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
    const bool refused = !currentDoc->setStartNuc(newVal, realTime);
    const KorviaData data = currentDoc->getModelData();
    if (refused) {
        // Refused: back to the document's own value (which runs this slot once more).
        startNucSlider->setValue(data.startNuc);
        showNumber(startNucLabel, data.startNuc);
    }
    if (sequenceInfo != nullptr && sequenceInfo->document() == currentDoc)
        sequenceInfo->refresh();
    reportRefusedViews(currentDoc);
    // Last, so that the snap-back's own pass leaves it standing.
    if (refused)
        showRangeRefusal(true, newVal, data);
}

void KorviaApp::slotEndNucChanged(int newVal) {
    showNumber(endNucLabel, newVal);
    if (docList.empty() || !currentDoc)
        return;
    const bool refused = !currentDoc->setEndNuc(newVal, realTime);
    const KorviaData data = currentDoc->getModelData();
    if (refused) {
        endNucSlider->setValue(data.endNuc);
        showNumber(endNucLabel, data.endNuc);
    }
    if (sequenceInfo != nullptr && sequenceInfo->document() == currentDoc)
        sequenceInfo->refresh();
    reportRefusedViews(currentDoc);
    if (refused)
        showRangeRefusal(false, newVal, data);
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

void KorviaApp::showEndVertex(PlotView* plot) {
    const Vector3D<float> end = plot->endVertex ? *plot->endVertex : Vector3D<float>();
    *formatBuffer = QString::asprintf("X=%.2f, Y=%.2f, Z=%.2f", end.x, end.y, end.z);
    statusMessage(*formatBuffer);
    endVertexPending = plot->isRebuilding() ? plot : nullptr;
    endVertexShown = *formatBuffer;
}

void KorviaApp::endVertexBuilt(PlotView* plot) {
    if (plot == nullptr || plot != endVertexPending)
        return;
    endVertexPending = nullptr;
    if (restingStatus == endVertexShown && activeView() == plot)
        showEndVertex(plot);
}

void KorviaApp::slotUpdateControls(QWidget* w) {
    KorviaView* view = resolveViewType(w);
    KorviaDoc* doc = ownerOf(view);
    if (doc == nullptr)
        return; // no view, or one that is closing
    if (auto* plot = dynamic_cast<PlotView*>(view)) {
        if (plot->whatsThis().isEmpty())
            plot->setWhatsThis(bindings::summary());
        showEndVertex(plot);
    }
    const QString kind = viewKeyString(view->getViewID());
    if (doc == currentDoc) {
        selectDocumentEntry(doc, kind);
        return;
    }
    currentDoc = doc;
    selectDocumentEntry(doc, kind);

    loadControls(doc, false);
    if (sequenceInfo != nullptr)
        sequenceInfo->setDocument(doc);
}

void KorviaApp::loadControls(const KorviaDoc* doc, bool quiet) {
    // Loaded with the signals connected (unless quiet): a value that changes (a clamp to a
    // control's range included) reaches the new current document through its slot.
    const KorviaData data = doc->getModelData();
    std::vector<std::unique_ptr<QSignalBlocker>> blocks;
    if (quiet) {
        for (QObject* control : std::initializer_list<QObject*>{
                 kValSlider, modSpinBox, startNucSlider, endNucSlider, zValSlider, gammaSpinBox})
            blocks.push_back(std::make_unique<QSignalBlocker>(control));
        for (QCheckBox* box : filterBoxes)
            blocks.push_back(std::make_unique<QSignalBlocker>(box));
    }
    kValSlider->setValue(data.kVal);
    showNumber(kValLabel, data.kVal);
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
}

void KorviaApp::rebuildSettled(PlotView* plot, bool built) {
    KorviaDoc* doc = ownerOf(plot);
    if (doc == nullptr)
        return;
    if (built) {
        if (!shownRefusal.isEmpty() && restingStatus == shownRefusal)
            statusMessage(tr("Ready."));
        shownRefusal.clear();
        return;
    }
    // The picture on show stays, and so do its parameters: the document and the controls
    // say what is drawn, not what was refused.
    if (const std::optional<KorviaData> shown = plot->shownParameters()) {
        doc->setModelData(*shown);
        if (doc == currentDoc)
            loadControls(doc, true);
        if (sequenceInfo != nullptr && sequenceInfo->document() == doc)
            sequenceInfo->refresh();
    }
    shownRefusal = plot->buildRefusal();
    statusMessage(shownRefusal);
}
