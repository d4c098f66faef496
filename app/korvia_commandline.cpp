// KorviaApp's side of the command line: the files it opens at start, each with the parameters,
// first view, size and fit the command line gave.

#include "app/korvia.h"

#include "app/documentmanager.h"
#include "app/jobprogress.h"
#include "app/recentfiles.h"
#include "app/viewmanager.h"
#include "document/jobpool.h"
#include "app/sessionfile.h"
#include "document/korviadoc.h"
#include "document/memorybudget.h"
#include "view3d/compareview.h"
#include "view3d/plotview.h"

#include <QAction>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

#include <cstdio>

namespace {

// --fit and --aspect on a view whose curve is there: the aspect given, fitted in it, or with
// --fit alone the aspect Fit Whole Curve chooses.
template <typename View> void settleStartCamera(View& view, const DocumentOptions& options) {
    if (options.aspect)
        view.setAspect(*options.aspect);
    if (options.fit && options.aspect)
        view.fitWholeCurve();
    else if (options.fit)
        view.fitChoosingAspect();
}

bool startCameraAsked(const DocumentOptions& options) {
    return options.fit || options.aspect.has_value();
}

} // namespace

void KorviaApp::openFiles(const QStringList& filesGiven, const DocumentOptions& options) {
    // A session file given as FILE opens its own documents with their own parameters.
    QStringList paths;
    QStringList sessions;
    for (const QString& path : filesGiven)
        (sessionfile::isSessionPath(path) ? sessions : paths).append(path);
    for (const QString& session : sessions)
        openSession(session);
    startOptions = options;
    // Through the actions, so that the menus show the choice.
    if (options.projection)
        (*options.projection == 0 ? viewPerspective : viewOrthogonal)->setChecked(true);
    if (options.whiteBackground)
        (*options.whiteBackground ? viewWhite : viewBlack)->setChecked(true);
    for (const QString& path : paths) {
        if (!startPaths.contains(path))
            startPaths.append(path);
    }
    for (const QString& path : paths) {
        const std::size_t reading = documents->openJobCount();
        bool pending = false;
        if (options.record.isEmpty())
            openDocumentFile(path);
        else
            pending = openStartRecord(path, options.record);
        // Unless it went to be read in the background, the file has arrived or failed: a later
        // open of the same path is an ordinary one.
        if (!pending && documents->openJobCount() == reading)
            startPaths.removeOne(path);
    }
}

bool KorviaApp::openStartRecord(const QString& path, const QString& name) {
    statusMessage(tr("Opening file..."));
    if (const QString problem = fileProblem(path); !problem.isEmpty()) {
        failedOpen(path, problem);
        return false;
    }
    if (QFileInfo(path).size() < backgroundOpenBytes) {
        QString error;
        RecordTable records;
        const std::optional<int> record = commandline::findRecord(path, name, &error, &records);
        if (!record) {
            critical(tr("Open Record"), error);
            statusMessage(tr("Ready."));
            return false;
        }
        openFoundRecord(path, *record, records);
        return false;
    }
    // A large file is looked through in a job: the window keeps answering, and Cancel stops it.
    struct Found {
        std::optional<int> record;
        QString error;
        RecordTable records;
    };
    auto found = std::make_shared<Found>();
    const JobHandle job = JobPool::instance().start([found, path, name](JobState& state) {
        found->record = commandline::findRecord(path, name, &found->error, &found->records,
                                                ReadWatch{state.cancelFlag(), nullptr});
    });
    auto* watcher = new JobWatcher(job, this);
    const void* key = job.get();
    jobProgress->begin(key, tr("Finding record %1 in %2").arg(name, QFileInfo(path).fileName()));
    connect(jobProgress, &JobProgress::cancelRequested, watcher, [job] { job->cancel(); });
    connect(watcher, &QObject::destroyed, [job] { job->cancel(); });
    connect(watcher, &JobWatcher::finished, this, [this, watcher, key, found, path] {
        watcher->deleteLater();
        jobProgress->end(key);
        const bool cancelled = watcher->job()->isCancelled();
        if (!found->record) {
            startPaths.removeOne(path);
            if (!cancelled)
                critical(tr("Open Record"), found->error);
            statusMessage(tr("Ready."));
            return;
        }
        const std::size_t reading = documents->openJobCount();
        openFoundRecord(path, *found->record, found->records);
        if (documents->openJobCount() == reading)
            startPaths.removeOne(path);
    });
    return true;
}

void KorviaApp::openFoundRecord(const QString& path, int record, const RecordTable& records) {
    // Already open: its document comes forward, as the records dialog brings it.
    if (KorviaDoc* open = recordDocument(path, record)) {
        if (!open->views().isEmpty())
            views->showView(open->views().first());
        statusMessage(tr("Ready."));
        return;
    }
    if (isBeingOpened(path, record))
        return;
    const qint64 needed = recordBytes(records.length(record));
    const qint64 spare = MemoryBudget::spareBytes();
    if (spare >= 0 && needed > spare - memoryInFlight()) {
        const QString recordName = records.name(record);
        critical(tr("Not enough memory"), MemoryBudget::refusal(tr("The record %1").arg(recordName),
                                                                needed, spare - memoryInFlight()));
        statusMessage(tr("Ready."));
        return;
    }
    const qint64 fileSize = QFileInfo(path).size();
    if (fileSize >= backgroundOpenBytes) {
        const QString title = QFileInfo(path).fileName() + QStringLiteral(" [") +
                              records.name(record) + QStringLiteral("]");
        // Reading a record scans the file up to its end twice: once to find it, once to read it.
        const double share =
            double(records.span(record).end) / double(std::max<qint64>(records.totalLength(), 1));
        documents->startBackgroundOpen(path, record, title, qint64(2 * double(fileSize) * share),
                                       needed);
        return;
    }
    KorviaDoc* doc = documents->addDocument();
    settleRecord(doc, doc->openRecord(path, record), path);
}

bool KorviaApp::takeStartParameters(KorviaDoc* doc, const QString& path) {
    if (!startPaths.removeOne(path))
        return false;
    QString error;
    // A value this sequence does not allow is refused and said so; the document keeps its own.
    if (!commandline::applyParameters(*doc, startOptions, &error))
        std::fprintf(stderr, "korvia: %s: %s\n", qPrintable(path), qPrintable(error));
    // The annotations once the document has settled: their boxes need the window up.
    if (!startOptions.annotations.isEmpty()) {
        QPointer<KorviaDoc> target(doc);
        QTimer::singleShot(0, this, [this, target, files = startOptions.annotations] {
            for (const QString& file : files)
                if (target)
                    addAnnotationFile(target, file);
        });
    }
    return true;
}

void KorviaApp::settleStartView(KorviaDoc* doc) {
    if (!comparePaths.isEmpty()) {
        // --compare: once every file is here, one comparison over them, on top.
        std::vector<CompareView::Source> sources;
        for (const QString& path : std::as_const(comparePaths)) {
            for (const auto& open : docList) {
                if (open->pathName() == path && open->sourceRecord() < 0) {
                    sources.push_back({open.get(), open->title(), std::nullopt});
                    break;
                }
            }
        }
        if (sources.size() == static_cast<std::size_t>(comparePaths.size())) {
            comparePaths.clear();
            if (CompareView* comparison = openComparison(startOptions.view, sources);
                comparison && startCameraAsked(startOptions))
                settleStartCamera(*comparison, startOptions);
        }
    }
    if (doc == nullptr)
        return;
    KorviaView* view = doc->view(startOptions.view);
    QMdiSubWindow* window = view ? subWindowOf(view) : nullptr;
    if (window == nullptr || window->widget() == nullptr)
        return;
    // The size is the view's own; the window adds its frame.
    if (startOptions.size)
        window->resize(window->size() - window->widget()->size() + *startOptions.size);
    auto* plot = dynamic_cast<PlotView*>(view);
    if (plot == nullptr)
        return;
    // A curve built in the background is fitted once it is there.
    if (startCameraAsked(startOptions)) {
        if (plot->isRebuilding())
            connect(
                plot, &PlotView::rebuildFinished, plot,
                [plot, options = startOptions] { settleStartCamera(*plot, options); },
                Qt::SingleShotConnection);
        else
            settleStartCamera(*plot, startOptions);
    }
    // After the open's own word in the status bar, which would hide what the turn says.
    if (!startOptions.feature.isEmpty())
        QTimer::singleShot(0, this, [this, target = QPointer<KorviaDoc>(doc)] {
            if (target)
                goToStartFeature(target);
        });
}

void KorviaApp::goToStartFeature(KorviaDoc* doc) {
    QString error;
    const std::optional<FeatureSearch::Hit> hit =
        commandline::findStartFeature(*doc, startOptions.feature, doc->pathName(), &error);
    if (!hit) {
        std::fprintf(stderr, "korvia: %s\n", qPrintable(error));
        statusMessage(error);
        return;
    }
    // The view's turn waits for a curve still being built, after the fit above.
    goToSpan(doc, hit->span, hit->kind + u' ' + hit->name);
}
