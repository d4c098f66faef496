// KorviaApp's long jobs: reading a large file on another thread, with progress and Cancel in
// the status bar, while the window keeps answering.

#include "app/korvia.h"

#include "app/jobprogress.h"
#include "document/backgroundrelease.h"
#include "document/korviadoc.h"
#include "view3d/plotview.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QStatusBar>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>

struct KorviaApp::OpenJob {
    QString path;
    qint64 size = 0;
    std::atomic<bool> cancel{false};
    std::atomic<qint64> bytesRead{0};
};

void KorviaApp::startBackgroundOpen(const QString& path) {
    // The same file asked for again while it is read: the first reading serves.
    for (const auto& job : openJobs)
        if (job->path == path)
            return;
    auto job = std::make_shared<OpenJob>();
    job->path = path;
    job->size = std::max<qint64>(QFileInfo(path).size(), 1);
    // The limits come from a fresh document, as for any open; the reading itself touches none.
    const SequenceInput::Request request = KorviaDoc().readRequest();

    auto* watcher = new QFutureWatcher<SequenceInput::Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, job, watcher] {
        watcher->deleteLater();
        finishBackgroundOpen(job, watcher->future().takeResult());
    });
    watcher->setFuture(QtConcurrent::run([job, request] {
        return KorviaDoc::readFile(job->path, request, ReadWatch{&job->cancel, &job->bytesRead});
    }));
    openJobs.push_back(job);
    jobProgress->begin(job.get(), tr("Reading %1").arg(QFileInfo(path).fileName()));
    if (!progressTimer->isActive())
        progressTimer->start();
}

void KorviaApp::finishBackgroundOpen(const std::shared_ptr<OpenJob>& job,
                                     SequenceInput::Result&& result) {
    openJobs.erase(std::remove(openJobs.begin(), openJobs.end(), job), openJobs.end());
    jobProgress->end(job.get());
    if (job->cancel.load()) {
        // What was read before the cancel may be large.
        BackgroundRelease::releaseValue(std::move(result));
        statusMessage(tr("Opening cancelled."));
        return;
    }
    docList.push_back(std::make_unique<KorviaDoc>());
    KorviaDoc* doc = docList.back().get();
    doc->newDocument();
    settleOpen(doc, doc->adoptFile(job->path, std::move(result)), job->path, true);
}

void KorviaApp::showJobProgress() {
    for (const auto& job : openJobs)
        jobProgress->advance(job.get(), int(job->bytesRead.load() * 100 / job->size));
    if (!jobProgress->isBusy())
        progressTimer->stop();
}

void KorviaApp::cancelJobs() {
    for (const auto& job : openJobs)
        job->cancel.store(true);
    // Rebuilds stop too; their views keep the picture they had.
    for (const auto& doc : docList)
        for (KorviaView* view : doc->views())
            if (auto* plot = dynamic_cast<PlotView*>(view); plot && plot->isRebuilding())
                plot->cancelRebuild();
}
