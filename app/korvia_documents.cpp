// KorviaApp's opening of documents, and the doors into its document manager.

#include "app/korvia.h"

#include "app/jobprogress.h"
#include "app/navigatorcontroller.h"
#include "app/parameterbar.h"
#include "app/recentfiles.h"
#include "app/recordsdialog.h"
#include "app/sequenceinfo.h"
#include "curve/viewkinds.h"
#include "document/korviadoc.h"
#include "document/packedsequence.h"
#include "document/memorybudget.h"
#include "document/sequenceinput.h"
#include "view3d/curvebuilder.h"
#include "view3d/plotview.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>
#include <QSignalBlocker>

#include <algorithm>
#include <limits>

void KorviaApp::openDocumentFile(const QString& path) {
    statusMessage(tr("Opening file..."));
    // A document of one record of the file is not the file: opening it again offers the
    // records again.
    for (const auto& doc : docList) {
        if (doc->pathName() == path && doc->sourceRecord() < 0) {
            if (!doc->views().isEmpty())
                views->showView(doc->views().first());
            // The activation showed the camera; the command ends as every other does.
            statusMessage(tr("Ready."));
            return;
        }
    }

    // Checked before anything reads the file: a named pipe would block the reading.
    if (!path.isEmpty()) {
        if (const QString problem = fileProblem(path); !problem.isEmpty()) {
            failedOpen(path, problem);
            return;
        }
    }

    // A file whose first view cannot fit is refused from its size, before it is read.
    if (!path.isEmpty()) {
        if (const QString refusal = openMemoryRefusal(path); !refusal.isEmpty()) {
            critical(tr("Not enough memory"), refusal);
            statusMessage(tr("Ready."));
            return;
        }
    }

    if (!path.isEmpty() && QFileInfo(path).size() >= backgroundOpenBytes) {
        startBackgroundOpen(path);
        return;
    }

    KorviaDoc* doc = documents->addDocument();
    if (path.isEmpty()) {
        ++untitledCount;
        const QString name = tr("Untitled%1").arg(untitledCount);
        doc->setPathName(name);
        doc->setTitle(name);
        settleOpen(doc, true, path);
        return;
    }
    settleOpen(doc, doc->openDocument(path), path);
}

QString KorviaApp::openMemoryRefusal(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString(); // the reading says why
    const SequenceInput::Outlook outlook = SequenceInput::outlook(file, path);
    // A file of several records may still open one record at a time: the reading offers them.
    if (outlook.count < 0 || outlook.records)
        return QString();
    const qint64 count = outlook.count;
    const KorviaData first(count);
    const qint64 needed = PackedSequence::worstCaseBytes(count) +
                          PlotView::estimateBytes(CurveBuilder::maxPlaced(first, count));
    if (MemoryBudget::fits(needed))
        return QString();
    return MemoryBudget::refusal(
        tr("Opening %1 with its %2 view")
            .arg(QFileInfo(path).fileName(), viewKeyString(ViewGapStripped)),
        needed);
}

void KorviaApp::settleOpen(KorviaDoc* doc, bool opened, const QString& path, bool showLater) {
    if (!opened) {
        const QString reason = doc->openError();
        RecordTable records;
        if (doc->recordsOffered())
            records = doc->offeredRecords();
        // Take it out before the box: nothing of a failed open stays behind.
        documents->discard(doc);
        if (!records.empty()) {
            openRecords(path, reason, records);
            return;
        }
        failedOpen(path, reason);
        return;
    }

    navigator->addDocument(doc);
    const bool started = takeStartParameters(doc, path);
    // Once the view is on show: its size is laid out and its activation has said its piece.
    auto settled = [this, doc, path, started] {
        if (!path.isEmpty())
            recentFiles->noteOpened(path);
        if (started)
            settleStartView(doc);
        // A file that held no sequence says so instead of the usual "Ready.".
        const QString remark = doc->openRemark();
        statusMessage((remark.isEmpty() ? tr("Ready.") : remark) +
                      skippedText(doc->skippedCharacters(), doc->skippedFeatures()));
    };
    if (!createClient(doc, started ? startOptions.view : ViewGapStripped, showLater, settled)) {
        // Not even its first view fits in memory: the document goes again.
        removeDocument(doc, nullptr);
        return;
    }
}

void KorviaApp::openRecords(const QString& path, const QString& reason,
                            const RecordTable& records) {
    const QString fileName = QFileInfo(path).fileName();
    RecordsDialog dialog(fileName, reason, records, this);
    // The dialog said why the file does not open whole.
    if (dialog.exec() != QDialog::Accepted) {
        statusMessage(tr("Ready."));
        return;
    }
    // Every chosen record is held at once, each with its view, beside what is still being read
    // and drawn: they are counted together before anything starts, and those that would pass
    // what the system can spare are refused.
    const qint64 spare = MemoryBudget::spareBytes();
    const qint64 inFlight = memoryInFlight();
    qint64 planned = 0;
    std::vector<int> accepted;
    QStringList refused;
    KorviaView* alreadyOpen = nullptr;
    for (int record : dialog.chosenRecords()) {
        if (KorviaDoc* doc = recordDocument(path, record)) {
            if (!doc->views().isEmpty())
                alreadyOpen = doc->views().first();
            continue;
        }
        if (isBeingOpened(path, record))
            continue;
        const qint64 needed = recordBytes(records.length(record));
        const qint64 left = spare < 0 ? -1 : spare - inFlight - planned;
        if (left >= 0 && needed > left) {
            const QString name = records.name(record);
            refused << MemoryBudget::refusal(
                tr("The record %1").arg(name.isEmpty() ? QString::number(record + 1) : name),
                needed, left);
            continue;
        }
        planned += needed;
        accepted.push_back(record);
    }
    if (!refused.isEmpty()) {
        QString text = refused.join(QLatin1Char('\n'));
        if (inFlight > 0)
            text +=
                QLatin1Char('\n') + tr("The reading and drawing under way will take about %1 more.")
                                        .arg(MemoryBudget::formatBytes(inFlight));
        critical(tr("Not enough memory"), text);
    }
    // The same record chosen again: its document comes forward.
    if (alreadyOpen != nullptr)
        views->showView(alreadyOpen);
    statusMessage(tr("Ready."));
    const qint64 fileSize = QFileInfo(path).size();
    const qint64 total = std::max<qint64>(records.totalLength(), 1);
    for (int record : accepted) {
        const QString name = records.name(record);
        const QString title = fileName + QStringLiteral(" [") +
                              (name.isEmpty() ? QString::number(record + 1) : name) +
                              QStringLiteral("]");
        if (fileSize >= backgroundOpenBytes) {
            // Reading a record scans the file up to its end twice: once to find it, once to
            // read it.
            const double share = double(records.span(record).end) / double(total);
            documents->startBackgroundOpen(path, record, title,
                                           qint64(2 * double(fileSize) * share),
                                           recordBytes(records.length(record)));
            continue;
        }
        KorviaDoc* doc = documents->addDocument();
        settleRecord(doc, doc->openRecord(path, record), path);
    }
}

void KorviaApp::settleRecord(KorviaDoc* doc, bool opened, const QString& path, bool showLater) {
    if (!opened) {
        const QString why = doc->openError();
        documents->discard(doc);
        failedOpen(path, why);
        return;
    }
    navigator->addDocument(doc);
    const QString skipped = skippedText(doc->skippedCharacters(), doc->skippedFeatures());
    // A record the command line asked for (--record) takes its parameters and first view.
    const bool started = !startOptions.record.isEmpty() && takeStartParameters(doc, path);
    if (!createClient(doc, started ? startOptions.view : ViewGapStripped, showLater,
                      [this, doc, started, skipped] {
                          if (started)
                              settleStartView(doc);
                          statusMessage(tr("Ready.") + skipped);
                      })) {
        removeDocument(doc, nullptr);
        return;
    }
    recentFiles->noteOpened(path);
}

KorviaDoc* KorviaApp::recordDocument(const QString& path, int record) const {
    return documents->recordDocument(path, record);
}

qint64 KorviaApp::recordBytes(qint64 length) {
    const qint64 count = std::max<qint64>(length, 0);
    return PackedSequence::worstCaseBytes(count) +
           PlotView::estimateBytes(CurveBuilder::maxPlaced(KorviaData(count), count));
}

qint64 KorviaApp::memoryInFlight() const {
    return documents->memoryInFlight(
        [this](const PlotView* plot) { return jobProgress->percentOf(plot); });
}

qint64 KorviaApp::openJobBytes() const {
    return documents->openJobBytes();
}

bool KorviaApp::isBeingOpened(const QString& path, int record) const {
    return documents->isBeingOpened(path, record);
}

void KorviaApp::failedOpen(const QString& path, const QString& reason) {
    QString details = QDir::toNativeSeparators(path);
    if (!reason.isEmpty())
        details += QLatin1Char('\n') + reason;
    critical(tr("Error !"), tr("Could not open document !"), details);
    statusMessage(tr("Ready."));
}

KorviaDoc* KorviaApp::findDoc(const QString& title) const {
    return documents->findDoc(title);
}

void KorviaApp::removeDocument(KorviaDoc* doc, QObject* closing) {
    documents->removeDocument(doc, closing);
}

void KorviaApp::forgetDocument(KorviaDoc* doc) {
    navigator->removeDocument(doc);
    if (currentDoc == doc) {
        currentDoc = nullptr; // re-pointed by the next activation
        parameterBar->setRecords(nullptr);
    }
    highlights.remove(doc);
    if (sequenceInfo != nullptr && sequenceInfo->document() == doc)
        sequenceInfo->setDocument(nullptr);
}
