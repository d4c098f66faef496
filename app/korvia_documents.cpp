// KorviaApp's documents, their view windows and the navigator.

#include "app/korvia.h"

#include "app/featurestree.h"
#include "app/jobprogress.h"
#include "app/recentfiles.h"
#include "app/recordsdialog.h"
#include "app/sequenceinfo.h"
#include "curve/viewkinds.h"
#include "document/korviadoc.h"
#include "document/memorybudget.h"
#include "document/sequenceinput.h"
#include "textview/sequenceview.h"
#include "view3d/curvebuilder.h"
#include "view3d/plotview.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <algorithm>
#include <limits>

void KorviaApp::openDocumentFile(const QString& path) {
    statusMessage(tr("Opening file..."));
    // A document of one record of the file is not the file: opening it again offers the
    // records again.
    for (const auto& doc : docList) {
        if (doc->pathName() == path && doc->sourceRecord() < 0) {
            if (!doc->views().isEmpty()) {
                KorviaView* first = doc->views().first();
                if (QMdiSubWindow* window = subWindowOf(first))
                    workspace->setActiveSubWindow(window);
                first->setFocus();
            }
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

    docList.push_back(std::make_unique<KorviaDoc>());
    KorviaDoc* doc = docList.back().get();
    doc->newDocument();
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
    const KorviaData first(int(std::min<qint64>(count, std::numeric_limits<int>::max())));
    const qint64 needed = count * qint64(sizeof(QChar)) +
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
        docList.pop_back();
        if (!records.empty()) {
            openRecords(path, reason, records);
            return;
        }
        failedOpen(path, reason);
        return;
    }

    addNavigatorEntries(doc);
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
    if (alreadyOpen != nullptr) {
        if (QMdiSubWindow* window = subWindowOf(alreadyOpen))
            workspace->setActiveSubWindow(window);
        alreadyOpen->setFocus();
    }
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
            startBackgroundOpen(path, record, title, qint64(2 * double(fileSize) * share),
                                recordBytes(records.length(record)));
            continue;
        }
        docList.push_back(std::make_unique<KorviaDoc>());
        KorviaDoc* doc = docList.back().get();
        doc->newDocument();
        settleRecord(doc, doc->openRecord(path, record), path);
    }
}

void KorviaApp::settleRecord(KorviaDoc* doc, bool opened, const QString& path, bool showLater) {
    if (!opened) {
        const QString why = doc->openError();
        docList.pop_back();
        failedOpen(path, why);
        return;
    }
    addNavigatorEntries(doc);
    const QString skipped = skippedText(doc->skippedCharacters(), doc->skippedFeatures());
    if (!createClient(doc, ViewGapStripped, showLater,
                      [this, skipped] { statusMessage(tr("Ready.") + skipped); })) {
        removeDocument(doc, nullptr);
        return;
    }
    recentFiles->noteOpened(path);
}

KorviaDoc* KorviaApp::recordDocument(const QString& path, int record) const {
    for (const auto& doc : docList)
        if (doc->pathName() == path && doc->sourceRecord() == record)
            return doc.get();
    return nullptr;
}

qint64 KorviaApp::recordBytes(qint64 length) {
    const qint64 count = std::clamp<qint64>(length, 0, std::numeric_limits<int>::max());
    return count * qint64(sizeof(QChar)) +
           PlotView::estimateBytes(CurveBuilder::maxPlaced(KorviaData(int(count)), count));
}

qint64 KorviaApp::memoryInFlight() const {
    qint64 bytes = openJobBytes();
    // A rebuild has taken about its share done of what it needs: the rest is still to come.
    for (const auto& doc : docList)
        for (KorviaView* view : doc->views())
            if (auto* plot = dynamic_cast<PlotView*>(view); plot && plot->isRebuilding()) {
                const qint64 needed = PlotView::estimateBytes(
                    CurveBuilder::maxPlaced(plot->getViewData(), doc->nucCount()));
                const int done = jobProgress->percentOf(plot);
                bytes += needed / 100 * (100 - done);
            }
    return bytes;
}

void KorviaApp::failedOpen(const QString& path, const QString& reason) {
    QString details = QDir::toNativeSeparators(path);
    if (!reason.isEmpty())
        details += QLatin1Char('\n') + reason;
    critical(tr("Error !"), tr("Could not open document !"), details);
    statusMessage(tr("Ready."));
}

void KorviaApp::addNavigatorEntries(KorviaDoc* doc) {
    // Inserting must not make an entry current and so open windows by itself.
    const QSignalBlocker block(listView);
    auto* top = new featurestree::Entry(listView, doc->title());
    // The text view is the document's own entry; each 3D kind gets a child, and below them
    // come the document's features and records.
    for (const ViewKind& kind : viewKinds())
        if (kind.makeRule != nullptr)
            new featurestree::Entry(top, QString(kind.name));
    featurestree::addEntries(top, *doc);
    if (QTreeWidgetItem* holder = featurestree::recordListEntry(top))
        showRecordList(doc, holder);
    top->setExpanded(false);
    navigatorEntries.insert(doc, top);
}

KorviaDoc* KorviaApp::findDoc(const QString& title) const {
    for (const auto& doc : docList) {
        if (doc->title() == title)
            return doc.get();
    }
    return docList.empty() ? nullptr : docList.front().get();
}

bool KorviaApp::createClient(KorviaDoc* doc, ViewID id, bool showLater,
                             const std::function<void()>& shown) {
    // A 3D view holds every placed vertex: refuse one that cannot fit before making it, and
    // keep the program and its other documents as they are.
    if (const ViewKind* kind = findViewKind(id); kind == nullptr || kind->makeRule != nullptr) {
        const qint64 needed =
            PlotView::estimateBytes(CurveBuilder::maxPlaced(doc->getModelData(), doc->nucCount()));
        // What other reads and rebuilds are still to take is not available to this one.
        const qint64 inFlight = memoryInFlight();
        const qint64 spare = MemoryBudget::spareBytes();
        if (!MemoryBudget::fits(needed) ||
            (spare >= 0 && inFlight > 0 && needed > spare - inFlight)) {
            const QString what = tr("The %1 view of %2").arg(viewKeyString(id), doc->title());
            critical(tr("Not enough memory"),
                     inFlight > 0 ? MemoryBudget::refusal(what, needed, spare - inFlight)
                                  : MemoryBudget::refusal(what, needed));
            statusMessage(tr("Ready."));
            return false;
        }
    }
    if (id == ViewSequence) {
        // Earlier text windows of this document were only hidden when closed; the new one
        // replaces them.
        const QList<QMdiSubWindow*> all = workspace->subWindowList();
        for (QMdiSubWindow* window : all) {
            auto* text = dynamic_cast<SequenceView*>(window->widget());
            if (text != nullptr && text->getDocument() == doc && ownerOf(text) == nullptr) {
                window->removeEventFilter(this);
                delete window;
            }
        }
    }

    KorviaView* view = createView(id, doc);
    if (QMdiSubWindow* window = subWindowOf(view)) {
        // The sub-window's own menu closes on Ctrl+W too, which would make File > Close's
        // accelerator ambiguous while a window has the focus: File > Close keeps it.
        for (QAction* action : window->systemMenu()->actions()) {
            QList<QKeySequence> keys = action->shortcuts();
            if (keys.removeAll(fileClose->shortcut()) > 0)
                action->setShortcuts(keys);
        }
    }
    view->setGeometry(
        QRect(QPoint(0, 0), QPoint(workspace->width() - 1, (workspace->height() - 1) / 4)));
    view->installEventFilter(this);
    view->setCaption(doc->title() + viewKeyString(id));
    doc->addView(view);
    view->update();
    auto showView = [this, view, shown] {
        view->show();
        if (QMdiSubWindow* window = subWindowOf(view))
            workspace->setActiveSubWindow(window);
        if (shown)
            shown();
    };
    // Making a GL view's context and first picture is an event's worth of work by itself.
    if (QMdiSubWindow* window = subWindowOf(view); showLater && window != nullptr)
        QTimer::singleShot(0, window, showView);
    else
        showView();
    reportRefusedViews(doc);
    return true;
}

void KorviaApp::reportRefusedViews(KorviaDoc* doc) {
    if (doc == nullptr)
        return;
    for (KorviaView* view : doc->views()) {
        if (auto* plot = dynamic_cast<PlotView*>(view); plot && !plot->buildRefusal().isEmpty()) {
            shownRefusal = plot->buildRefusal();
            statusMessage(shownRefusal);
            return;
        }
    }
}

KorviaView* KorviaApp::createView(ViewID id, KorviaDoc* doc) {
    const ViewKind* kind = findViewKind(id);
    if (kind != nullptr && kind->makeRule == nullptr) {
        auto* text = new SequenceView(doc, id, workspace);
        QMdiSubWindow* window = workspace->addSubWindow(text);
        // A closed text window is only hidden; its document goes with its last visible window.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        return text;
    }
    if (kind == nullptr) {
        critical(tr("KorviaApp::createView"), tr("Default reached in switch statement!!"));
        // Drawn as Gap Stripped, but keeping the id it came with.
        kind = findViewKind(ViewGapStripped);
    }
    auto* plot = new PlotView(kind->makeRule(), id, doc, workspace);
    followPlot(plot, doc);
    // A large rebuild runs off the GUI thread: its progress and Cancel go to the status bar.
    connect(plot, &PlotView::rebuildStarted, this, [this, plot] {
        const KorviaDoc* owner = ownerOf(plot);
        jobProgress->begin(plot, tr("Drawing %1").arg(owner ? owner->title() : QString()));
    });
    connect(plot, &PlotView::rebuildProgress, this,
            [this, plot](int percent) { jobProgress->advance(plot, percent); });
    connect(plot, &PlotView::rebuildFinished, this, [this, plot](bool completed) {
        jobProgress->end(plot);
        if (!plot->buildRefusal().isEmpty()) {
            shownRefusal = plot->buildRefusal();
            statusMessage(shownRefusal);
        } else if (completed) {
            endVertexBuilt(plot);
        }
    });
    connect(plot, &PlotView::rebuildSettled, this,
            [this, plot](bool built) { rebuildSettled(plot, built); });
    QMdiSubWindow* window = workspace->addSubWindow(plot);
    // Closing a 3D window destroys it.
    window->setAttribute(Qt::WA_DeleteOnClose, true);
    return plot;
}

ViewID KorviaApp::viewKey(const QString& name) {
    if (const ViewKind* kind = findViewKind(name))
        return kind->id;
    critical(tr("KorviaApp::viewKey"), tr("Default reached in switch statement!!"));
    return ViewGapStripped;
}

QString KorviaApp::viewKeyString(ViewID id) {
    if (const ViewKind* kind = findViewKind(id))
        return kind->name;
    critical(tr("KorviaApp::viewKeyString"), tr("Default reached in switch statement!!"));
    return findViewKind(ViewGapStripped)->name;
}

KorviaView* KorviaApp::resolveViewType(QWidget* w) const {
    if (auto* window = qobject_cast<QMdiSubWindow*>(w))
        w = window->widget();
    if (w == nullptr)
        return nullptr;
    if (auto* plot = dynamic_cast<PlotView*>(w))
        return plot;
    if (auto* text = dynamic_cast<SequenceView*>(w))
        return text;
    return nullptr;
}

QMdiSubWindow* KorviaApp::subWindowOf(KorviaView* view) {
    for (QWidget* w = dynamic_cast<QWidget*>(view); w != nullptr; w = w->parentWidget()) {
        if (auto* window = qobject_cast<QMdiSubWindow*>(w))
            return window;
    }
    return nullptr;
}

// Asks the live documents rather than the view: a closing or released view may still name a
// document that is gone.
KorviaDoc* KorviaApp::ownerOf(const KorviaView* view) const {
    if (view == nullptr)
        return nullptr;
    for (const auto& doc : docList) {
        if (doc->views().contains(const_cast<KorviaView*>(view)))
            return doc.get();
    }
    return nullptr;
}

KorviaView* KorviaApp::activeView() const {
    // currentSubWindow() still names the active window while a dialog holds the focus.
    KorviaView* view = resolveViewType(workspace->currentSubWindow());
    return ownerOf(view) != nullptr ? view : nullptr;
}

bool KorviaApp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && watched != this && watched->isWidgetType()) {
        KorviaView* view = resolveViewType(static_cast<QWidget*>(watched));
        // An unregistered view has been through here already (or was released): nothing to do.
        if (KorviaDoc* doc = ownerOf(view)) {
            if (doc->canCloseFrame(view)) {
                doc->removeView(view);
                if (doc->views().isEmpty())
                    removeDocument(doc, watched);
                event->accept();
                // The window is still up until its close has run.
                QTimer::singleShot(0, this, &KorviaApp::activateRemainingWindow);
            } else {
                event->ignore();
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void KorviaApp::removeDocument(KorviaDoc* doc, QObject* closing) {
    if (QTreeWidgetItem* entry = navigatorEntries.take(doc)) {
        // Losing the current entry must not open a window of another document.
        const QSignalBlocker block(listView);
        delete entry;
    }
    // Hidden text windows of the document would keep pointing at it: release them.
    const QList<QMdiSubWindow*> all = workspace->subWindowList();
    for (QMdiSubWindow* window : all) {
        auto* text = dynamic_cast<SequenceView*>(window->widget());
        if (text == nullptr || text->getDocument() != doc)
            continue;
        window->removeEventFilter(this);
        if (window == closing || window->widget() == closing)
            window->deleteLater(); // its close is still under way
        else
            delete window;
    }
    if (currentDoc == doc)
        currentDoc = nullptr; // re-pointed by the next activation
    highlights.remove(doc);
    if (sequenceInfo != nullptr && sequenceInfo->document() == doc)
        sequenceInfo->setDocument(nullptr);
    for (auto it = docList.begin(); it != docList.end(); ++it) {
        if (it->get() == doc) {
            if (closingDocument) {
                // Still inside doc->closeDocument(): destroyed when it has returned.
                closedDocs.push_back(std::move(*it));
            }
            docList.erase(it);
            break;
        }
    }
    // The sequence and the closing window's chunks are freed on the release worker, which
    // gives the pages back to the system: nothing of it runs in this event.
}

void KorviaApp::activateRemainingWindow() {
    QMdiSubWindow* window = workspace->currentSubWindow();
    if (window != nullptr && (window->isHidden() || ownerOf(resolveViewType(window)) == nullptr))
        window = nullptr;
    if (window == nullptr) {
        const QList<QMdiSubWindow*> stack = workspace->subWindowList(QMdiArea::StackingOrder);
        for (auto it = stack.crbegin(); it != stack.crend() && window == nullptr; ++it)
            if (!(*it)->isHidden() && ownerOf(resolveViewType(*it)) != nullptr)
                window = *it;
    }
    if (window == nullptr) {
        // Nothing is shown: no entry stays current, so choosing any one opens its view.
        const QSignalBlocker block(listView);
        listView->setCurrentItem(nullptr);
        listView->clearSelection();
        return;
    }
    // Activating a 3D window shows its camera; the command that closed the window had the
    // last word.
    const QString message = statusBar()->currentMessage();
    workspace->setActiveSubWindow(window);
    if (window->widget() != nullptr)
        window->widget()->setFocus();
    slotUpdateControls(window->widget());
    statusMessage(message);
}

void KorviaApp::slotViewListSelection(QTreeWidgetItem* item) {
    if (item == nullptr)
        return;
    if (featurestree::kindOf(item) != featurestree::EntryKind::View) {
        featureEntrySelected(item);
        return;
    }
    KorviaDoc* doc = nullptr;
    ViewID id = ViewSequence;
    QTreeWidgetItem* top = item->parent() != nullptr ? item->parent() : item;
    if (item->parent() != nullptr)
        id = viewKey(item->text(0));
    // An entry stands for its own document, even when another one has the same title.
    doc = const_cast<KorviaDoc*>(navigatorEntries.key(top, nullptr));
    if (doc == nullptr)
        doc = findDoc(top->text(0));
    if (doc == nullptr)
        return;
    if (KorviaView* view = doc->view(id))
        view->setFocus();
    else
        createClient(doc, id);
}

void KorviaApp::selectDocumentEntry(KorviaDoc* doc, const QString& viewName) {
    // The document's own entry: the first entry of its title may belong to another document
    // of the same file name, whose window selecting it would activate instead.
    QTreeWidgetItem* top = navigatorEntries.value(doc);
    if (top != nullptr && top->text(0) == doc->title())
        selectNavigatorEntry(top, viewName);
    else
        setListViewSelection(doc->title(), viewName);
}

void KorviaApp::setListViewSelection(const QString& title, const QString& viewName) {
    const QString caption = tr("KorviaApp::setListViewSelection");
    if (listView->topLevelItemCount() == 0) {
        critical(caption, tr("Empty listview!!"));
        return;
    }
    QTreeWidgetItem* parent = nullptr;
    for (int i = 0; i < listView->topLevelItemCount() && parent == nullptr; ++i) {
        if (listView->topLevelItem(i)->text(0) == title)
            parent = listView->topLevelItem(i);
    }
    if (parent == nullptr) {
        critical(caption, tr("Invalid Parent Name"));
        return;
    }
    selectNavigatorEntry(parent, viewName);
}

void KorviaApp::selectNavigatorEntry(QTreeWidgetItem* parent, const QString& viewName) {
    if (viewName == QLatin1String("Sequence")) {
        listView->setCurrentItem(parent);
        return;
    }
    for (int i = 0; i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == viewName) {
            listView->setCurrentItem(parent->child(i));
            return;
        }
    }
    critical(tr("KorviaApp::setListViewSelection"), tr("Invalid Child Name"));
}
