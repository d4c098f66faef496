// KorviaApp's export commands: the active 3D view's picture and its vertices to files, written
// in a job of the pool with progress and Cancel in the status bar while the window answers.

#include "app/korvia.h"

#include "app/exportdialog.h"
#include "app/jobprogress.h"
#include "document/jobpool.h"
#include "document/korviadoc.h"
#include "export/curveexport.h"
#include "view3d/compareview.h"
#include "view3d/plotview.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// The document's file name with another extension, beside it; in the home folder for an
// untitled document.
QString suggestedPath(const KorviaView& view, const QString& suffix) {
    const KorviaDoc* doc = view.getDocument();
    const QFileInfo file(doc ? doc->pathName() : QString());
    const QString dir = file.fileName().isEmpty() ? QDir::homePath() : file.absolutePath();
    const QString base =
        file.completeBaseName().isEmpty() ? QStringLiteral("curve") : file.completeBaseName();
    return QDir(dir).filePath(base + QLatin1Char('.') + suffix);
}

// The scene of a 3D view: a curve's or a comparison's; none for any other view.
std::shared_ptr<const CurveScene> sceneIn(const KorviaView* view) {
    if (const auto* plot = dynamic_cast<const PlotView*>(view))
        return std::make_shared<const CurveScene>(plot->scene());
    if (const auto* comparison = dynamic_cast<const CompareView*>(view))
        return std::make_shared<const CurveScene>(comparison->scene());
    return nullptr;
}

const QWidget* widget3d(const KorviaView* view) {
    if (const auto* plot = dynamic_cast<const PlotView*>(view))
        return plot;
    return dynamic_cast<const CompareView*>(view);
}

} // namespace

// What the view shows, its kind named for the caption.
CurveScene KorviaApp::sceneOf(const PlotView& view) {
    return view.scene();
}

namespace {

// What an export job leaves for the GUI thread, written before the job ends.
struct ExportOutcome {
    bool ok = false;
    QString error;
};

} // namespace

void KorviaApp::startExport(const QString& caption, const QString& path, ExportWork work) {
    auto outcome = std::make_shared<ExportOutcome>();
    const JobHandle job = JobPool::instance().start(
        [work = std::move(work), outcome, starts = exportJobStarts](JobState& state) {
            if (starts)
                starts();
            outcome->ok = work(state, &outcome->error);
        });
    auto* watcher = new JobWatcher(job, this);
    const void* key = job.get();
    jobProgress->begin(key, tr("Exporting %1").arg(QFileInfo(path).fileName()));
    connect(watcher, &JobWatcher::progressChanged, this,
            [this, key](int percent) { jobProgress->advance(key, percent); });
    // Cancel stops this export with the other jobs; so does the window's end.
    connect(jobProgress, &JobProgress::cancelRequested, watcher, [job] { job->cancel(); });
    connect(watcher, &QObject::destroyed, [job] { job->cancel(); });
    connect(watcher, &JobWatcher::finished, this, [this, watcher, key, outcome, caption, path] {
        watcher->deleteLater();
        jobProgress->end(key);
        if (!outcome->ok && watcher->job()->isCancelled()) {
            statusMessage(tr("Export cancelled."));
            return;
        }
        if (!outcome->ok)
            critical(caption, outcome->error);
        statusMessage(outcome->ok ? tr("Saved %1.").arg(QDir::toNativeSeparators(path))
                                  : tr("Ready."));
    });
}

void KorviaApp::slotFileExportImage() {
    const KorviaView* view = activeView();
    if (!widget3d(view)) {
        statusMessage(tr("Export Image needs an active 3D view."));
        return;
    }
    ExportDialog dialog(suggestedPath(*view, QLatin1String(imageFormats().front().suffix)),
                        widget3d(view)->size(), PlotView::clearColor().lightnessF() > 0.5, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The active window is looked up again: the dialog ran an event loop.
    view = activeView();
    if (!widget3d(view))
        return;
    statusMessage(tr("Exporting the picture..."));
    // The scene is the view's own copy: the job needs nothing of the view.
    std::shared_ptr<const CurveScene> scene = sceneIn(view);
    const QString path = dialog.path();
    const ImageOptions options = dialog.options();
    startExport(tr("Export Image"), path, [scene, path, options](JobState& job, QString* error) {
        return exportImage(*scene, path, options, error, &job);
    });
}

void KorviaApp::slotFileExportVertices() {
    const KorviaView* view = activeView();
    if (!widget3d(view)) {
        statusMessage(tr("Export Vertices needs an active 3D view."));
        return;
    }
    const QString path = QFileDialog::getSaveFileName(this, tr("Export Vertices"),
                                                      suggestedPath(*view, QStringLiteral("csv")),
                                                      tr("CSV files (*.csv);;All files (*)"));
    if (path.isEmpty())
        return;
    view = activeView();
    if (!widget3d(view))
        return;
    statusMessage(tr("Exporting the vertices..."));
    std::shared_ptr<const CurveScene> scene = sceneIn(view);
    startExport(tr("Export Vertices"), path, [scene, path](JobState& job, QString* error) {
        return exportVertices(*scene, path, error, &job);
    });
}
