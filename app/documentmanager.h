#pragma once

#include "document/korviadoc.h"
#include "document/sequenceinput.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class PlotView;
class QTimer;

// The main window's documents: the list that owns them, reading large files on the job pool
// while the window keeps answering, and taking a document out once its last window is gone.
// It shows nothing itself: the frame follows its signals.
class DocumentManager : public QObject {
    Q_OBJECT

public:
    using Documents = std::vector<std::unique_ptr<KorviaDoc>>;
    // How a background open reads its file: KorviaDoc::readFile unless a test puts one around it.
    using Reader = std::function<SequenceInput::Result(
        const QString& path, const SequenceInput::Request& request, const ReadWatch& watch)>;

    DocumentManager();
    ~DocumentManager() override;

    const Documents& documents() const { return docs; }
    bool isEmpty() const { return docs.empty(); }
    // A new, empty document at the end of the list.
    KorviaDoc* addDocument();
    // Takes a document that never had a window (its open failed) out again, with no signal.
    void discard(KorviaDoc* doc);
    // Takes doc out of the list and destroys it, after documentRemoved; closing is the window
    // whose close event is under way. Inside closeDocument the document lives on until that
    // call has returned.
    void removeDocument(KorviaDoc* doc, QObject* closing);
    // File > Close of doc's active window, which may take the document with it.
    void closeDocument(KorviaDoc* doc);
    // The first document titled title, else the first document, else none.
    KorviaDoc* findDoc(const QString& title) const;
    // The open document that holds record of path, or none.
    KorviaDoc* recordDocument(const QString& path, int record) const;
    // Destroys every document, with no signal (the window is going).
    void clear();

    // Reads record of path (-1: the whole file) on the job pool. title names it in the
    // progress; readBytes: the bytes of the file the reading goes through (for the progress);
    // memoryBytes: what the document with its view will take. The same file or record asked
    // for again while it is read is left to the first reading.
    void startBackgroundOpen(const QString& path, int record, const QString& title,
                             qint64 readBytes, qint64 memoryBytes);
    bool isBeingOpened(const QString& path, int record) const;
    std::size_t openJobCount() const { return openJobs.size(); }
    // Memory that the readings under way will take.
    qint64 openJobBytes() const;
    // The same, with what the rebuilds under way are still to take; rebuildPercent tells how
    // far a view's rebuild is.
    qint64 memoryInFlight(const std::function<int(const PlotView*)>& rebuildPercent) const;
    // Every reading stops at its next block; its result is dropped.
    void cancelOpens();
    void setReader(Reader reader) { read = std::move(reader); }

signals:
    // doc is about to go; closing as for removeDocument.
    void documentRemoved(KorviaDoc* doc, QObject* closing);
    // A background reading, told apart by job, began, advanced (percent of its bytes) and
    // ended (each reading that began ends once).
    void openStarted(const void* job, const QString& title);
    void openProgress(const void* job, int percent);
    void openEnded(const void* job);
    void openCancelled();
    // A background reading arrived in doc, now the last of the list: opened, or failed with
    // doc's openError() and offered records. record as for startBackgroundOpen.
    void backgroundOpened(KorviaDoc* doc, bool opened, const QString& path, int record);

private:
    struct OpenJob;
    void finishBackgroundOpen(const std::shared_ptr<OpenJob>& job);
    void showProgress();

    Documents docs;
    // Documents whose last window closed inside their own closeDocument(): destroyed once it
    // has returned.
    Documents closedDocs;
    bool closingDocument = false;
    std::vector<std::shared_ptr<OpenJob>> openJobs;
    Reader read;
    // Progress is read off the readings a few times a second, not sent for every block.
    QTimer* progressTimer = nullptr;
};
