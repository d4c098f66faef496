// KorviaApp's side of the parameter bar: each parameter's slot hands the control's value to the
// current document (refusals snapped back and said), real-time mode and Update, and the
// controls following the active window's document.

#include "app/korvia.h"

#include "app/parameterbar.h"
#include "app/sequenceinfo.h"
#include "document/korviadoc.h"
#include "view3d/bindings.h"
#include "view3d/compareview.h"
#include "view3d/plotview.h"

#include <QCoreApplication>

#include <algorithm>
#include <optional>
#include <utility>

using parametertable::Parameter;

namespace {

// The comparison the bar is routed to: the active view's, when it is one.
CompareView* comparisonIn(KorviaView* view) {
    return dynamic_cast<CompareView*>(view);
}

// Changes the comparison's own parameters (its members' documents stay as they are); with
// now the members are rebuilt at once, else at Update.
template <typename Change> void changeComparison(CompareView* view, bool now, Change change) {
    KorviaData data = view->parameters();
    change(data);
    view->setParameters(data, now);
}

} // namespace

void KorviaApp::connectParameters() {
    static constexpr std::pair<Parameter, void (KorviaApp::*)(int)> doors[] = {
        {Parameter::K, &KorviaApp::slotKValChanged},
        {Parameter::Modulus, &KorviaApp::slotModChanged},
        {Parameter::Gamma, &KorviaApp::slotGammaChanged},
        {Parameter::ZIncrement, &KorviaApp::slotZValChanged},
    };
    connect(parameterBar, &ParameterBar::valueChanged, this, [this](Parameter id, qint64 value) {
        // Positions keep their 64 bits; the other controls count in int.
        if (id == Parameter::Start)
            return slotStartNucChanged(value);
        if (id == Parameter::End)
            return slotEndNucChanged(value);
        for (const auto& [parameter, slot] : doors) {
            if (parameter == id)
                (this->*slot)(int(value));
        }
    });
    // A number typed beyond a box's range is clamped to it, and the status bar says so.
    connect(parameterBar, &ParameterBar::clamped, this,
            [this](Parameter id, const QString& typed, qint64 value, bool low) {
                showClamped(id, typed, value, low);
            });
}

void KorviaApp::showClamped(Parameter id, const QString& typed, qint64 value, bool low) {
    const QString control =
        QCoreApplication::translate("parametertable", parametertable::row(id).label);
    QString text;
    if (id == Parameter::End && !low && !docList.empty() && currentDoc)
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

void KorviaApp::showRangeRefusal(bool start, qint64 refused, const KorviaData& kept) {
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
    parameterBar->showValue(Parameter::K, newVal);
    if (CompareView* comparison = comparisonIn(activeView());
        comparison && parameterBar->showsComparison())
        return changeComparison(comparison, realTime, [newVal](KorviaData& d) { d.kVal = newVal; });
    if (!docList.empty() && currentDoc)
        currentDoc->setKVal(newVal, realTime);
}

void KorviaApp::slotModChanged(int newVal) {
    if (CompareView* comparison = comparisonIn(activeView());
        comparison && parameterBar->showsComparison())
        return changeComparison(comparison, realTime,
                                [newVal](KorviaData& d) { d.modVal = newVal; });
    if (docList.empty() || !currentDoc)
        return;
    currentDoc->setModVal(newVal, realTime);
    reportRefusedViews(currentDoc);
}

void KorviaApp::slotGammaChanged(int newVal) {
    if (CompareView* comparison = comparisonIn(activeView());
        comparison && parameterBar->showsComparison())
        return changeComparison(comparison, realTime, [newVal](KorviaData& d) {
            d.gammaVal = parametertable::storedValue(Parameter::Gamma, newVal);
        });
    if (!docList.empty() && currentDoc)
        currentDoc->setGammaVal(parametertable::storedValue(Parameter::Gamma, newVal), realTime);
}

void KorviaApp::slotZValChanged(int val) {
    parameterBar->showValue(Parameter::ZIncrement, val);
    if (CompareView* comparison = comparisonIn(activeView());
        comparison && parameterBar->showsComparison())
        return changeComparison(comparison, realTime, [val](KorviaData& d) { d.zVal = val; });
    if (!docList.empty() && currentDoc)
        currentDoc->setZVal(val, realTime);
}

void KorviaApp::slotStartNucChanged(qint64 newVal) {
    parameterBar->showValue(Parameter::Start, newVal);
    // A comparison's members each keep their own range.
    if (parameterBar->showsComparison())
        return;
    if (docList.empty() || !currentDoc)
        return;
    const bool refused = !currentDoc->setStartNuc(newVal, realTime);
    const KorviaData data = currentDoc->getModelData();
    // Refused: back to the document's own value (which runs this slot once more).
    if (refused)
        parameterBar->setValue(Parameter::Start, data.startNuc);
    if (sequenceInfo != nullptr && sequenceInfo->document() == currentDoc)
        sequenceInfo->refresh();
    reportRefusedViews(currentDoc);
    // Last, so that the snap-back's own pass leaves it standing.
    if (refused)
        showRangeRefusal(true, newVal, data);
}

void KorviaApp::slotEndNucChanged(qint64 newVal) {
    parameterBar->showValue(Parameter::End, newVal);
    if (parameterBar->showsComparison())
        return;
    if (docList.empty() || !currentDoc)
        return;
    const bool refused = !currentDoc->setEndNuc(newVal, realTime);
    const KorviaData data = currentDoc->getModelData();
    if (refused)
        parameterBar->setValue(Parameter::End, data.endNuc);
    if (sequenceInfo != nullptr && sequenceInfo->document() == currentDoc)
        sequenceInfo->refresh();
    reportRefusedViews(currentDoc);
    if (refused)
        showRangeRefusal(false, newVal, data);
}

void KorviaApp::slotFilterModified() {
    if (CompareView* comparison = comparisonIn(activeView());
        comparison && parameterBar->showsComparison()) {
        bool flags[parametertable::filterBoxes];
        parameterBar->filterFlags(flags);
        return changeComparison(comparison, realTime, [&flags](KorviaData& d) {
            std::copy(flags, flags + 12, d.filter);
        });
    }
    if (docList.empty() || !currentDoc)
        return;
    bool flags[parametertable::filterBoxes];
    parameterBar->filterFlags(flags);
    currentDoc->setFilter(flags, realTime);
    reportRefusedViews(currentDoc);
}

void KorviaApp::slotUpdateButtonClicked() {
    if (CompareView* comparison = comparisonIn(activeView());
        comparison && parameterBar->showsComparison()) {
        comparison->update();
        return;
    }
    if (docList.empty() || !currentDoc)
        return;
    currentDoc->propagate();
    reportRefusedViews(currentDoc);
}

void KorviaApp::slotViewRealTime(bool toggled) {
    realTime = toggled;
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
    if (auto* comparison = comparisonIn(view)) {
        // The bar shows the comparison's own parameters; its documents stay as they are.
        if (comparison->whatsThis().isEmpty())
            comparison->setWhatsThis(bindings::summary());
        currentDoc = doc;
        parameterBar->setComparison(true);
        parameterBar->load(comparison->parameters(), doc->length(), true);
        return;
    }
    const QString kind = viewKeyString(view->getViewID());
    // Back from a comparison: the bar shows the document again.
    if (parameterBar->showsComparison()) {
        parameterBar->setComparison(false);
        currentDoc = doc;
        selectDocumentEntry(doc, kind);
        loadControls(doc, true);
        if (sequenceInfo != nullptr)
            sequenceInfo->setDocument(doc);
        return;
    }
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
    parameterBar->load(doc->getModelData(), doc->length(), quiet);
    // After the load, which may have kept the sliders quiet: the record labels read them.
    parameterBar->setRecords(doc->sharedRecordSpans());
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
