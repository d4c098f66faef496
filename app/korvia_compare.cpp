// KorviaApp: View > Compare: several documents or records in one comparison view.

#include "app/korvia.h"

#include "app/comparedialog.h"
#include "app/jobprogress.h"
#include "curve/viewkinds.h"
#include "document/korviadoc.h"
#include "document/memorybudget.h"
#include "view3d/bindings.h"

#include <QStatusBar>

// Opens one view that compares several documents or records. The menu command lets a dialog choose
// the sources and hands those still open to openComparison, which checks the memory, creates the
// view and connects its signals to the status bar and the job progress. The view starts from a
// copy of the first source's parameters. A refusal ends in a status message, or in a null result
// for the caller.
void KorviaApp::slotViewCompare() {
    std::vector<KorviaDoc*> docs;
    int sequences = 0;
    for (const auto& doc : docList) {
        docs.push_back(doc.get());
        // A document of several records counts once for itself and once for each record: three
        // records give 1 + 3 = 4, enough to compare on its own. A document of one record counts 1,
        // so two are needed.
        sequences += 1 + (doc->recordSpans().size() > 1 ? int(doc->recordSpans().size()) : 0);
    }
    if (sequences < 2) {
        statusMessage(tr("Compare needs two or more open documents, or a document of several "
                         "records."));
        return;
    }
    CompareDialog dialog(docs, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The dialog ran an event loop: only documents still open are compared.
    std::vector<CompareView::Source> sources;
    // Matched by address alone, so a document closed meanwhile is never dereferenced. The dialog's
    // order is kept, which decides whose parameters the comparison takes.
    for (const CompareView::Source& source : dialog.sources()) {
        for (const auto& doc : docList) {
            if (doc.get() == source.doc)
                sources.push_back(source);
        }
    }
    if (sources.size() < 2) {
        statusMessage(tr("Ready."));
        return;
    }
    openComparison(dialog.kind(), sources);
}

CompareView* KorviaApp::openComparison(ViewID kind,
                                       const std::vector<CompareView::Source>& sources) {
    if (sources.size() < 2 || sources.front().doc == nullptr)
        return nullptr;
    // The same copy goes to the estimate and to the view, so the memory is checked for what will
    // be drawn.
    const KorviaData parameters = sources.front().doc->getModelData();
    const qint64 needed = CompareView::estimateBytes(sources, parameters);
    if (!MemoryBudget::fits(needed)) {
        critical(tr("Not enough memory"), MemoryBudget::refusal(tr("The comparison"), needed));
        statusMessage(tr("Ready."));
        return nullptr;
    }
    QStringList titles;
    for (const CompareView::Source& source : sources)
        titles << source.title;
    const ViewKind* row = findViewKind(kind);
    const QString caption =
        tr("Compare %1 (%2)")
            .arg(titles.join(QStringLiteral(", ")), row ? QString(row->name) : QString());
    CompareView* view = views->createComparison(kind, sources, parameters, caption);
    view->setWhatsThis(bindings::summary());
    // Hover text goes straight to the status bar and leaves restingStatus alone, so an empty text
    // can bring the resting message back.
    connect(view, &CompareView::hoveredText, this, [this](const QString& text) {
        statusBar()->showMessage(text.isEmpty() ? restingStatus : text);
    });
    connect(view, &CompareView::aspectChanged, this, [this, view] {
        if (activeView() == view)
            showAspectState();
    });
    // Members rebuilt off the GUI thread: progress and Cancel in the status bar.
    connect(view, &CompareView::rebuildStarted, this,
            [this, view] { jobProgress->begin(view, tr("Drawing the comparison")); });
    connect(view, &CompareView::rebuildProgress, this,
            [this, view](int percent) { jobProgress->advance(view, percent); });
    connect(view, &CompareView::rebuildFinished, this, [this, view] { jobProgress->end(view); });
    connect(jobProgress, &JobProgress::cancelRequested, view, &CompareView::cancelRebuild);
    // The first rebuild began inside the making.
    if (view->isRebuilding())
        jobProgress->begin(view, tr("Drawing the comparison"));
    connect(view, &CompareView::rebuildSettled, this, [this, view](bool built) {
        if (!built)
            statusMessage(view->buildRefusal());
    });
    // A refusal during createComparison came before rebuildSettled was connected, so it is read
    // from the view here.
    if (!view->buildRefusal().isEmpty())
        statusMessage(view->buildRefusal());
    else
        statusMessage(tr("Ready."));
    return view;
}

// The paths are stored before settleStartView runs, here with no document. settleOpen makes the
// same call for a document that took the start parameters, once its view is on show.
void KorviaApp::compareFiles(const QStringList& paths) {
    comparePaths = paths;
    // Files read at once are here already; those read in the background come later.
    settleStartView(nullptr);
}
