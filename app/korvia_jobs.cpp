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
    // The record read (0-based), or -1 for the whole file.
    int record = -1;
    // Bytes of the file the reading goes through, for its progress.
    qint64 size = 0;
    // What the opened document will take, counted against later opens while it is read.
    qint64 memoryBytes = 0;
    std::atomic<bool> cancel{false};
    std::atomic<qint64> bytesRead{0};
};

void KorviaApp::startBackgroundOpen(const QString& path) {
    const qint64 size = QFileInfo(path).size();
    // The sequence takes at most a character per byte of a plain file.
    startBackgroundOpen(path, -1, QFileInfo(path).fileName(), size, size * qint64(sizeof(QChar)));
}

void KorviaApp::startBackgroundOpen(const QString& path, int record, const QString& title,
                                    qint64 readBytes, qint64 memoryBytes) {
    // The same file (or record) asked for again while it is read: the first reading serves.
    if (isBeingOpened(path, record))
        return;
    auto job = std::make_shared<OpenJob>();
    job->path = path;
    job->record = record;
    job->size = std::max<qint64>(readBytes, 1);
    job->memoryBytes = std::max<qint64>(memoryBytes, 0);
    // The limits come from a fresh document, as for any open; the reading itself touches none.
    const SequenceInput::Request request = KorviaDoc().readRequest(std::nullopt, record);

    auto* watcher = new QFutureWatcher<SequenceInput::Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, job, watcher] {
        watcher->deleteLater();
        finishBackgroundOpen(job, watcher->future().takeResult());
    });
    watcher->setFuture(QtConcurrent::run([job, request] {
        return KorviaDoc::readFile(job->path, request, ReadWatch{&job->cancel, &job->bytesRead});
    }));
    openJobs.push_back(job);
    jobProgress->begin(job.get(), tr("Reading %1").arg(title));
    if (!progressTimer->isActive())
        progressTimer->start();
}

bool KorviaApp::isBeingOpened(const QString& path, int record) const {
    return std::any_of(openJobs.begin(), openJobs.end(),
                       [&](const auto& job) { return job->path == path && job->record == record; });
}

qint64 KorviaApp::openJobBytes() const {
    qint64 bytes = 0;
    for (const auto& job : openJobs)
        bytes += job->memoryBytes;
    return bytes;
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
    if (job->record >= 0) {
        settleRecord(doc, doc->adoptRecord(job->path, job->record, std::move(result)), job->path,
                     true);
        return;
    }
    settleOpen(doc, doc->adoptFile(job->path, std::move(result)), job->path, true);
}

void KorviaApp::showJobProgress() {
    for (const auto& job : openJobs)
        jobProgress->advance(job.get(),
                             int(std::min<qint64>(job->bytesRead.load() * 100 / job->size, 100)));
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
