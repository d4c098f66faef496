// KorviaApp: Edit > Find and View > Back: features and places of a document, and the camera
// turned to them.

#include "app/korvia.h"

#include "app/featurestree.h"
#include "app/finddialog.h"
#include "app/parameterbar.h"
#include "document/korviadoc.h"
#include "view3d/plotview.h"

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>

void KorviaApp::slotEditFind() {
    auto* dialog = findChild<FindDialog*>(QString(), Qt::FindDirectChildrenOnly);
    if (dialog == nullptr) {
        dialog = new FindDialog(this);
        connect(dialog, &FindDialog::placeChosen, this,
                [this, dialog](SequenceSpan span, const QString& what) {
                    goToSpan(dialog->document(), span, what);
                });
        // It searches the document of the window the user turns to.
        connect(workspace, &QMdiArea::subWindowActivated, dialog, [this, dialog](QMdiSubWindow* w) {
            if (KorviaView* view = resolveViewType(w))
                if (KorviaDoc* doc = ownerOf(view))
                    dialog->setDocument(doc);
        });
    }
    dialog->setDocument(docList.empty() ? nullptr : currentDoc.data());
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    dialog->queryEdit()->setFocus();
    dialog->queryEdit()->selectAll();
}

void KorviaApp::slotViewBack() {
    auto* plot = dynamic_cast<PlotView*>(activeView());
    if (plot == nullptr) {
        statusMessage(tr("No 3D view is active."));
        return;
    }
    if (!plot->goBack())
        statusMessage(tr("The view has no camera before to go back to."));
}

void KorviaApp::goToSpan(KorviaDoc* doc, SequenceSpan span, const QString& what) {
    if (doc == nullptr || std::none_of(docList.begin(), docList.end(),
                                       [doc](const auto& held) { return held.get() == doc; }))
        return;
    const qint64 length = doc->length();
    if (length <= 0 || span.end < 1 || span.start > length || span.end < span.start) {
        statusMessage(tr("%1 lies outside the sequence.").arg(what));
        return;
    }
    span.start = std::max<qint64>(span.start, 1);
    span.end = std::min(span.end, length);

    // The active view when it shows doc, else doc's first 3D view.
    auto* plot = dynamic_cast<PlotView*>(activeView());
    if (plot != nullptr && ownerOf(plot) != doc)
        plot = nullptr;
    for (KorviaView* view : doc->views()) {
        if (plot != nullptr)
            break;
        plot = dynamic_cast<PlotView*>(view);
    }
    if (plot == nullptr) {
        statusMessage(tr("%1 has no 3D view to turn to %2.").arg(doc->title(), what));
        return;
    }

    setHighlight(doc, {span});
    QString message = tr("Turned to %1.").arg(what);
    bool widened = false;
    const KorviaData before = doc->getModelData();
    if (span.start < before.startNuc || span.end > before.endNuc) {
        // Widened to hold it, the rest of the range kept; the view rebuilds (perhaps in the
        // background) and the turn waits for the new picture.
        doc->setRange(std::min<qint64>(span.start, before.startNuc),
                      std::max<qint64>(span.end, before.endNuc));
        const KorviaData after = doc->getModelData();
        if (doc == currentDoc) {
            parameterBar->setValue(parametertable::Parameter::Start, after.startNuc);
            parameterBar->setValue(parametertable::Parameter::End, after.endNuc);
        }
        if (after.startNuc != before.startNuc || after.endNuc != before.endNuc) {
            doc->propagate();
            message = tr("The drawn range was widened to %1-%2 to hold %3.")
                          .arg(featurestree::groupedNumber(after.startNuc),
                               featurestree::groupedNumber(after.endNuc), what);
            widened = true;
        }
    }
    plot->turnToSpan(span);
    statusMessage(message);
    // A wider range that does not fit in memory says so over the message.
    if (widened)
        reportRefusedViews(doc);
}
