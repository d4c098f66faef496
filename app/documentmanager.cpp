#include "app/documentmanager.h"

#include "document/backgroundrelease.h"
#include "document/jobpool.h"
#include "document/memorybudget.h"
#include "view3d/curvebuilder.h"
#include "view3d/plotview.h"

#include <QTimer>

#include <algorithm>
#include <atomic>

struct DocumentManager::OpenJob {
    QString path;
    // The record read (0-based), or -1 for the whole file.
    int record = -1;
    // Bytes of the file the reading goes through, for its progress.
    qint64 size = 0;
    // What the opened document will take, counted against later opens while it is read.
    qint64 memoryBytes = 0;
    std::atomic<qint64> bytesRead{0};
    JobHandle handle;
    // Written by the job; read once its watcher has seen it end.
    SequenceInput::Result result;
};

DocumentManager::DocumentManager()
    : read([](const QString& path, const SequenceInput::Request& request, const ReadWatch& watch) {
          return KorviaDoc::readFile(path, request, watch);
      }),
      progressTimer(new QTimer(this)) {
    progressTimer->setInterval(100);
    connect(progressTimer, &QTimer::timeout, this, &DocumentManager::showProgress);
}

DocumentManager::~DocumentManager() {
    // Readings still running stop at their next block; they end on their own.
    cancelOpens();
    clear();
}

KorviaDoc* DocumentManager::addDocument() {
    docs.push_back(std::make_unique<KorviaDoc>());
    KorviaDoc* doc = docs.back().get();
    doc->newDocument();
    return doc;
}

void DocumentManager::discard(KorviaDoc* doc) {
    docs.erase(std::remove_if(docs.begin(), docs.end(),
                              [doc](const auto& held) { return held.get() == doc; }),
               docs.end());
}

void DocumentManager::removeDocument(KorviaDoc* doc, QObject* closing) {
    const auto it = std::find_if(docs.begin(), docs.end(),
                                 [doc](const auto& held) { return held.get() == doc; });
    if (it == docs.end())
        return;
    emit documentRemoved(doc, closing);
    // The signal's slots may have changed the list.
    const auto held =
        std::find_if(docs.begin(), docs.end(), [doc](const auto& d) { return d.get() == doc; });
    if (held == docs.end())
        return;
    if (closingDocument) {
        // Still inside doc->closeDocument(): destroyed when it has returned.
        closedDocs.push_back(std::move(*held));
    }
    docs.erase(held);
    // The sequence and the closing window's chunks are freed on the release worker, which
    // gives the pages back to the system: nothing of it runs in this event.
}

void DocumentManager::closeDocument(KorviaDoc* doc) {
    // closeDocument() closes a window, which may take the document with it: the document
    // outlives its own call.
    closingDocument = true;
    doc->closeDocument();
    closingDocument = false;
    if (!closedDocs.empty()) {
        closedDocs.clear();
        MemoryBudget::releaseFreeMemory();
    }
}

KorviaDoc* DocumentManager::findDoc(const QString& title) const {
    for (const auto& doc : docs) {
        if (doc->title() == title)
            return doc.get();
    }
    return docs.empty() ? nullptr : docs.front().get();
}

KorviaDoc* DocumentManager::recordDocument(const QString& path, int record) const {
    for (const auto& doc : docs)
        if (doc->pathName() == path && doc->sourceRecord() == record)
            return doc.get();
    return nullptr;
}

void DocumentManager::clear() {
    docs.clear();
    closedDocs.clear();
}

void DocumentManager::startBackgroundOpen(const QString& path, int record, const QString& title,
                                          qint64 readBytes, qint64 memoryBytes) {
    if (isBeingOpened(path, record))
        return;
    auto job = std::make_shared<OpenJob>();
    job->path = path;
    job->record = record;
    job->size = std::max<qint64>(readBytes, 1);
    job->memoryBytes = std::max<qint64>(memoryBytes, 0);
    // The limits come from a fresh document, as for any open; the reading itself touches none.
    const SequenceInput::Request request = KorviaDoc().readRequest(std::nullopt, record);
    // The job keeps what it reads from and into alive; the path is copied for its thread.
    job->handle =
        JobPool::instance().start([job, request, reader = read, file = path](JobState& state) {
            job->result = reader(file, request, ReadWatch{state.cancelFlag(), &job->bytesRead});
        });
    auto* watcher = new JobWatcher(job->handle, this);
    connect(watcher, &JobWatcher::finished, this, [this, job, watcher] {
        watcher->deleteLater();
        finishBackgroundOpen(job);
    });
    openJobs.push_back(job);
    emit openStarted(job.get(), title);
    if (!progressTimer->isActive())
        progressTimer->start();
}

bool DocumentManager::isBeingOpened(const QString& path, int record) const {
    return std::any_of(openJobs.begin(), openJobs.end(),
                       [&](const auto& job) { return job->path == path && job->record == record; });
}

qint64 DocumentManager::openJobBytes() const {
    qint64 bytes = 0;
    for (const auto& job : openJobs)
        bytes += job->memoryBytes;
    return bytes;
}

qint64
DocumentManager::memoryInFlight(const std::function<int(const PlotView*)>& rebuildPercent) const {
    qint64 bytes = openJobBytes();
    // A rebuild has taken about its share done of what it needs: the rest is still to come.
    for (const auto& doc : docs)
        for (KorviaView* view : doc->views())
            if (auto* plot = dynamic_cast<PlotView*>(view); plot && plot->isRebuilding()) {
                const qint64 needed = PlotView::estimateBytes(
                    CurveBuilder::maxPlaced(plot->getViewData(), doc->length()));
                bytes += needed / 100 * (100 - rebuildPercent(plot));
            }
    return bytes;
}

void DocumentManager::cancelOpens() {
    for (const auto& job : openJobs)
        job->handle->cancel();
}

void DocumentManager::finishBackgroundOpen(const std::shared_ptr<OpenJob>& job) {
    openJobs.erase(std::remove(openJobs.begin(), openJobs.end(), job), openJobs.end());
    if (openJobs.empty())
        progressTimer->stop();
    emit openEnded(job.get());
    if (job->handle->isCancelled()) {
        // What was read before the cancel may be large.
        BackgroundRelease::releaseValue(std::move(job->result));
        emit openCancelled();
        return;
    }
    KorviaDoc* doc = addDocument();
    const bool opened = job->record >= 0
                            ? doc->adoptRecord(job->path, job->record, std::move(job->result))
                            : doc->adoptFile(job->path, std::move(job->result));
    emit backgroundOpened(doc, opened, job->path, job->record);
}

void DocumentManager::showProgress() {
    for (const auto& job : openJobs)
        emit openProgress(job.get(),
                          int(std::min<qint64>(job->bytesRead.load() * 100 / job->size, 100)));
}
