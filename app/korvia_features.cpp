// KorviaApp's ties between the picture and the sequence: the highlight and range that the
// navigator's feature and record entries set, the position under the pointer in the status
// bar, the position marker and Document > Sequence Information.

#include "app/korvia.h"

#include "app/featurestree.h"
#include "app/parameterbar.h"
#include "app/recordlistmodel.h"
#include "app/sequenceinfo.h"
#include "document/korviadoc.h"
#include "view3d/plotview.h"

#include <QSlider>
#include <QStatusBar>

#include <algorithm>
#include <limits>

namespace {

qint64 clampedPosition(qint64 position) {
    return std::max<qint64>(position, 1);
}

} // namespace

void KorviaApp::setDocumentRange(KorviaDoc* doc, SequenceSpan range) {
    const KorviaData before = doc->getModelData();
    const qint64 start = clampedPosition(range.start);
    const qint64 end = clampedPosition(range.end);
    doc->setRange(start, end);
    const KorviaData after = doc->getModelData();
    if (doc == currentDoc) {
        // The document holds the values already: the sliders' slots find nothing to change.
        parameterBar->setValue(parametertable::Parameter::Start, after.startNuc);
        parameterBar->setValue(parametertable::Parameter::End, after.endNuc);
    }
    if (after.startNuc != before.startNuc || after.endNuc != before.endNuc)
        doc->propagate();
    reportRefusedViews(doc);
    for (KorviaView* view : doc->views()) {
        auto* plot = dynamic_cast<PlotView*>(view);
        if (plot == nullptr)
            continue;
        // A large range is still being built: fit to it once it is on show.
        if (plot->isRebuilding())
            connect(
                plot, &PlotView::rebuildFinished, plot,
                [plot](bool completed) {
                    if (completed)
                        plot->fitWholeCurve();
                },
                Qt::SingleShotConnection);
        else
            plot->fitWholeCurve();
    }
    if (sequenceInfo != nullptr && sequenceInfo->document() == doc)
        sequenceInfo->refresh();
}

void KorviaApp::setHighlight(KorviaDoc* doc, std::vector<SequenceSpan> spans) {
    if (spans.empty())
        highlights.remove(doc);
    else
        highlights.insert(doc, spans);
    for (KorviaView* view : doc->views())
        if (auto* plot = dynamic_cast<PlotView*>(view))
            plot->setHighlight(spans);
}

void KorviaApp::setDocumentMarker(KorviaDoc* doc, qint64 position) {
    if (doc == nullptr)
        return;
    for (KorviaView* view : doc->views())
        if (auto* plot = dynamic_cast<PlotView*>(view))
            plot->setMarker(position);
}

void KorviaApp::followPlot(PlotView* plot, KorviaDoc* doc) {
    connect(plot, &PlotView::hoveredPosition, this,
            [this, plot](qint64 position) { showHoveredPosition(plot, position); });
    connect(plot, &PlotView::markerChanged, this, [this, plot](qint64 position) {
        if (sequenceInfo != nullptr && ownerOf(plot) != nullptr &&
            ownerOf(plot) == sequenceInfo->document())
            sequenceInfo->showMarker(position);
        showMarkedPosition(plot, position);
    });
    // The place under the pointer on the curve is marked in the composition plot.
    connect(plot, &PlotView::hoveredPosition, this, [this, plot](qint64 position) {
        if (sequenceInfo != nullptr && ownerOf(plot) != nullptr &&
            ownerOf(plot) == sequenceInfo->document())
            sequenceInfo->showPointer(position);
    });
    if (const auto it = highlights.constFind(doc); it != highlights.constEnd())
        plot->setHighlight(*it);
}

void KorviaApp::showHoveredPosition(PlotView* plot, qint64 position) {
    const KorviaDoc* doc = ownerOf(plot);
    if (doc == nullptr)
        return;
    const QString text = position > 0 ? featurestree::positionText(*doc, position) : QString();
    // Leaving the curve brings back what the status bar said before.
    statusBar()->showMessage(text.isEmpty() ? restingStatus : text);
}

void KorviaApp::showMarkedPosition(PlotView* plot, qint64 position) {
    const KorviaDoc* doc = ownerOf(plot);
    if (doc == nullptr || position < 1)
        return;
    // Every view of the document pins the same marker: the active one's says it once.
    if (plot != activeView())
        return;
    const QString text = featurestree::positionText(*doc, position);
    if (!text.isEmpty())
        statusMessage(tr("Marker: %1").arg(text));
}

QString KorviaApp::skippedText(qint64 characters, int features) {
    QString text;
    if (characters == 1)
        text += tr(" Skipped 1 character that no rule places.");
    else if (characters > 1)
        text += tr(" Skipped %1 characters that no rule places.")
                    .arg(featurestree::groupedNumber(characters));
    if (features == 1)
        text += tr(" Skipped 1 feature with an unreadable location.");
    else if (features > 1)
        text += tr(" Skipped %1 features with unreadable locations.").arg(features);
    return text;
}

void KorviaApp::showSequenceInfo() {
    if (sequenceInfo == nullptr) {
        sequenceInfo = new SequenceInfo(this);
        connect(sequenceInfo, &SequenceInfo::positionClicked, this,
                [this](qint64 position) { setDocumentMarker(sequenceInfo->document(), position); });
        // The pointer over the plot moves the views' marker with it.
        connect(sequenceInfo, &SequenceInfo::markerRequested, this,
                [this](qint64 position) { setDocumentMarker(sequenceInfo->document(), position); });
    }
    sequenceInfo->setDocument(docList.empty() ? nullptr : currentDoc.data());
    sequenceInfo->show();
    sequenceInfo->raise();
    sequenceInfo->activateWindow();
}
