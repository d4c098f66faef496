// KorviaApp: File > Add Annotations: annotation files read into a document.

#include "app/korvia.h"

#include "app/jobprogress.h"
#include "document/annotationreader.h"
#include "document/jobpool.h"
#include "document/korviadoc.h"
#include "document/memorybudget.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

namespace {

// Line errors shown in the box; the rest are counted.
constexpr int ShownErrors = 20;

// What a reading on the pool leaves for the GUI thread, written before the job ends.
struct AnnotationJob {
    // Shared by the job and the finished handler, so it outlives whichever lets go first.
    AnnotationReader::Result result;
};

} // namespace

// Picks the document and asks for the file; the reading itself is addAnnotationFile's.
void KorviaApp::slotFileAddAnnotations() {
    // The active view's document wins; currentDoc counts only when no view is active.
    KorviaDoc* doc = activeView() ? ownerOf(activeView()) : currentDoc.data();
    if (!doc) {
        statusMessage(tr("Add Annotations needs an open document."));
        return;
    }
    QFileDialog dialog(this, tr("Add Annotations"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(
        {tr("Annotation files (*.gff3 *.gff *.gtf *.bed *.gz *.bgz)"), tr("All files (*)")});
    const QFileInfo source(doc->pathName());
    if (!doc->pathName().isEmpty())
        dialog.setDirectory(source.absolutePath());
    // A cancelled dialog gives an empty name, which the check below treats as nothing to do.
    const QString name =
        dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    // The document may have closed while the dialog ran.
    if (name.isEmpty() || std::none_of(docList.begin(), docList.end(),
                                       [doc](const auto& held) { return held.get() == doc; })) {
        statusMessage(tr("Ready."));
        return;
    }
    addAnnotationFile(doc, name);
}

// Reads path and adds its features to doc as one track. Small files are read at once and large
// ones in a job; both end in arrive, so messages and error handling are the same.
void KorviaApp::addAnnotationFile(KorviaDoc* doc, const QString& path) {
    if (!doc)
        return;
    const QString fileName = QFileInfo(path).fileName();
    if (doc->annotationPaths().contains(path)) {
        statusMessage(tr("%1 is already among the features of %2.").arg(fileName, doc->title()));
        return;
    }
    // The reading holds the records it matches against, whatever becomes of the document.
    std::shared_ptr<const RecordTable> records = doc->sharedRecordSpans();
    AnnotationReader::Request request;
    // A negative amount means no known limit, so the difference is held at 0: 500 spare with 600
    // in flight must give 0, not -100.
    qint64 memory = MemoryBudget::spareBytes();
    if (memory >= 0)
        memory = std::max<qint64>(memory - memoryInFlight(), 0);
    // The smaller limit wins: 800 left and a document limit of 300 give 300. With both negative
    // the request stays unlimited.
    const qint64 limit = doc->getReadLimits().memoryBytes;
    if (limit >= 0 && (memory < 0 || limit < memory))
        memory = limit;
    request.memoryBytes = memory;

    // Becomes null if the document is deleted during a background reading.
    QPointer<KorviaDoc> target(doc);
    auto arrive = [this, target, path, fileName](AnnotationReader::Result&& read) {
        if (!target) {
            statusMessage(tr("Ready."));
            return;
        }
        // Tested before ok so that a cancelled reading gets a status line and no error box.
        if (read.cancelled) {
            statusMessage(tr("Reading %1 was cancelled.").arg(fileName));
            return;
        }
        if (!read.ok) {
            critical(tr("Add Annotations"), tr("Could not read the annotations !"),
                     QDir::toNativeSeparators(path) + QLatin1Char('\n') + read.error);
            statusMessage(tr("Ready."));
            return;
        }
        auto track = std::make_shared<FeatureTrack>();
        track->name = fileName;
        track->path = path;
        // Counted before the features are moved out of the result.
        const qsizetype count = read.features.size();
        track->features = std::move(read.features);
        target->addFeatureTrack(std::move(track));
        statusMessage(tr("%n feature(s) read from %1.", nullptr, int(count)).arg(fileName));
        // Unmatched lines alone open no box, but they are counted in it: 3 errors and 2 unmatched
        // lines report 5, while 0 and 2 report nothing.
        if (read.errorCount > 0) {
            const qint64 leftOut = read.errorCount + read.unmatchedLines;
            QMessageBox box(QMessageBox::Warning, tr("Add Annotations"),
                            tr("%n line(s) of %1 could not be read and were left out.", nullptr,
                               int(std::min<qint64>(leftOut, INT_MAX)))
                                .arg(fileName),
                            QMessageBox::Ok, this);
            box.setInformativeText(
                AnnotationReader::errorLines(fileName, read, ShownErrors).join(u'\n'));
            box.exec();
        }
    };

    // A missing file has size 0 and so is tried here, where its failure goes through arrive.
    if (QFileInfo(path).size() < backgroundOpenBytes) {
        request.records = records.get();
        arrive(AnnotationReader::readFile(path, request));
        return;
    }
    auto outcome = std::make_shared<AnnotationJob>();
    const JobHandle job =
        JobPool::instance().start([outcome, records, request, path](JobState& state) {
            // Copied because the captured request is const here. The lambda's own share of records
            // keeps the plain pointer valid.
            AnnotationReader::Request watched = request;
            watched.records = records.get();
            watched.job = &state;
            outcome->result = AnnotationReader::readFile(path, watched);
        });
    auto* watcher = new JobWatcher(job, this);
    // The job's address serves only to identify its progress entry, from begin to end.
    const void* key = job.get();
    jobProgress->begin(key, tr("Reading %1").arg(fileName));
    connect(watcher, &JobWatcher::progressChanged, this,
            [this, key](int percent) { jobProgress->advance(key, percent); });
    connect(jobProgress, &JobProgress::cancelRequested, watcher, [job] { job->cancel(); });
    // The watcher is a child of the window, so closing the window cancels the job too. After a
    // normal finish the result has already been taken.
    connect(watcher, &QObject::destroyed, [job] { job->cancel(); });
    connect(watcher, &JobWatcher::finished, this, [this, watcher, key, outcome, arrive] {
        // Deleted later, because this runs inside the watcher's own signal and its job is still
        // asked for below.
        watcher->deleteLater();
        jobProgress->end(key);
        // A cancel may come after the reading is complete; marking it here makes arrive drop the
        // features all the same.
        if (watcher->job()->isCancelled())
            outcome->result.cancelled = true;
        arrive(std::move(outcome->result));
    });
}
