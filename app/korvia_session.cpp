// KorviaApp: Sessions: the open documents, their windows and annotations written to and read from a
// .korvia file.

#include "app/korvia.h"

#include "app/commandline.h"
#include "app/recentfiles.h"
#include "app/sessionfile.h"
#include "curve/viewkinds.h"
#include "document/korviadoc.h"
#include "view3d/plotview.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <climits>

// Saving gathers the open documents, with their parameters, annotations, highlights and windows,
// into one Session for sessionfile::write. Opening reads a Session back, finds or opens its
// documents and hands those that are there to restoreDocument. A document still being read in the
// background waits in a SessionRestore, which the handlers of the DocumentManager's signals share,
// and is restored when it arrives. restoreStacking comes after the restoring, once for the
// documents at hand and again after a late one, because the saved stacking runs across documents.
struct KorviaApp::SessionRestore {
    QString path; // the session file
    struct Pending {
        QString source;
        int record = -1;
        SessionDocument saved;
    };
    // Documents read in the background, not yet arrived.
    std::vector<Pending> pending;
    // Restored windows with their saved stacking order, gathered over all documents so far. A
    // window closed before a late document arrives turns null here, and restoreStacking passes
    // over it.
    std::vector<std::pair<QPointer<QMdiSubWindow>, int>> stacked;
    QPointer<QMdiSubWindow> active;
    // Both handlers hold a share of this struct, so they must be disconnected once nothing is
    // pending; otherwise they would go on listening to later, unrelated opens.
    QMetaObject::Connection arrived;
    QMetaObject::Connection cancelled;
};

namespace {

const QStringList sessionFilters = {
    QStringLiteral("Korvia Sessions (*.korvia)"),
    QStringLiteral("All files (*)"),
};

// The last folder may be empty or may have been removed since; the dialog then starts in the home
// folder.
QString sessionFolder(const QString& last) {
    return !last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath();
}

SessionWindow::State stateOf(const QMdiSubWindow* window) {
    if (window->isMaximized())
        return SessionWindow::State::Maximized;
    if (window->isMinimized())
        return SessionWindow::State::Minimized;
    return SessionWindow::State::Normal;
}

} // namespace

void KorviaApp::slotFileSaveSession() {
    if (docList.empty()) {
        critical(tr("Save Session"), tr("There is no document to keep in a session !"));
        return;
    }
    statusMessage(tr("Saving session..."));
    QFileDialog dialog(this, tr("Save Session"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(sessionFilters.first());
    dialog.setDefaultSuffix(QLatin1String(sessionfile::suffix));
    dialog.setDirectory(sessionFolder(recentFiles->lastFolder()));
    // A cancelled dialog and an empty selection both give an empty name, since value(0) of an
    // empty list is an empty string.
    const QString name =
        dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    if (name.isEmpty()) {
        statusMessage(tr("Ready."));
        return;
    }
    QString error;
    QStringList left;
    // Documents without a file do not make the save fail: they come back in left and are named in
    // the status bar after a successful write.
    if (!saveSession(name, &error, &left)) {
        critical(tr("I/O Error !"), tr("Could not save the session !"),
                 QDir::toNativeSeparators(name) + QLatin1Char('\n') + error);
        statusMessage(tr("Ready."));
        return;
    }
    QString text = tr("Session saved to %1.").arg(QFileInfo(name).fileName());
    if (!left.isEmpty())
        text += QLatin1Char(' ') +
                tr("Not in it, having no file: %1.").arg(left.join(QStringLiteral(", ")));
    statusMessage(text);
}

void KorviaApp::slotFileOpenSession() {
    statusMessage(tr("Opening session..."));
    QFileDialog dialog(this, tr("Open Session"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(sessionFilters);
    dialog.selectNameFilter(sessionFilters.first());
    dialog.setDirectory(sessionFolder(recentFiles->lastFolder()));
    const QString name =
        dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    if (name.isEmpty())
        statusMessage(tr("Ready."));
    else
        openSession(name);
}

// Writes the documents that have a file, with paths made by pathFrom from the file's own path and
// the session's. Returns what sessionfile::write returns; error is filled there. left may be null,
// and the titles of skipped documents are then not reported.
bool KorviaApp::saveSession(const QString& path, QString* error, QStringList* left) {
    // Each view window's stacking among those on show, the bottom one first.
    const QList<QMdiSubWindow*> stacking = workspace->subWindowList(QMdiArea::StackingOrder);
    // The current window rather than the active one: it is still known when the application itself
    // is not active.
    const QMdiSubWindow* current = workspace->currentSubWindow();
    Session session;
    for (const auto& owned : docList) {
        const KorviaDoc* doc = owned.get();
        // An untitled document, or one whose file has gone, has nothing to open again from.
        if (!QFileInfo(doc->pathName()).isFile()) {
            if (left != nullptr)
                left->append(doc->title());
            continue;
        }
        SessionDocument saved;
        saved.source = sessionfile::pathFrom(doc->pathName(), path);
        saved.record = doc->sourceRecord();
        saved.parameters = doc->getModelData();
        for (const QString& annotation : doc->annotationPaths())
            saved.annotations.push_back(sessionfile::pathFrom(annotation, path));
        saved.hiddenKinds = doc->hiddenKinds();
        // Sorted, so that the same set of hidden kinds is written the same way whatever order the
        // document lists them in.
        saved.hiddenKinds.sort();
        saved.highlights = highlights.value(doc);
        // A window's order is its place in the whole workspace, not among its document's own
        // windows, so the count also advances over windows that are skipped. With A1, B1, A2 from
        // bottom to top, document A saves 0 and 2 and document B saves 1, and sorting by these
        // numbers brings the interleaving back.
        int order = 0;
        for (QMdiSubWindow* window : stacking) {
            KorviaView* view = ViewManager::viewIn(window);
            const ViewKind* kind = view ? findViewKind(view->getViewID()) : nullptr;
            // Hidden windows, windows without a known view kind and those of other documents are
            // passed over. The test for kind comes before ownerOf, so ownerOf is not asked about a
            // null view.
            if (window->isHidden() || kind == nullptr || ownerOf(view) != doc) {
                ++order;
                continue;
            }
            SessionWindow w;
            w.view = kind->name;
            w.geometry = window->geometry();
            w.state = stateOf(window);
            w.order = order++;
            w.active = window == current;
            if (const auto* plot = dynamic_cast<const PlotView*>(view)) {
                w.camera = plot->camera();
                w.fillAspect = plot->aspect() == CameraController::Aspect::Fill;
                w.zScale = plot->zScale();
            }
            saved.windows.push_back(w);
        }
        session.documents.push_back(std::move(saved));
    }
    return sessionfile::write(session, path, error);
}

// Only an unreadable session file stops the whole opening. A missing source, or a detail that no
// longer fits, becomes a note, and the rest goes on; the notes are shown together near the end.
void KorviaApp::openSession(const QString& path) {
    statusMessage(tr("Opening session..."));
    QString error;
    QStringList notes;
    const std::optional<Session> session = sessionfile::read(path, &error, &notes);
    if (!session) {
        critical(tr("Open Session"), tr("Could not open the session !"),
                 QDir::toNativeSeparators(path) + QLatin1Char('\n') + error);
        statusMessage(tr("Ready."));
        return;
    }

    // Shared, because the handlers connected below still need it after this function has returned.
    auto restore = std::make_shared<SessionRestore>();
    restore->path = path;
    for (const SessionDocument& saved : session->documents) {
        const QString source = sessionfile::locate(saved.source, path);
        if (source.isEmpty()) {
            notes << tr("%1 is missing; it is not opened.")
                         .arg(QDir::toNativeSeparators(saved.source.absolute));
            continue;
        }
        KorviaDoc* doc = nullptr;
        // A negative record stands for a whole file; otherwise it is a record number counted from
        // 0. In both cases a document that is already open is reused instead of being opened
        // twice.
        if (saved.record < 0) {
            // A document opened by a relative path is the same file.
            auto whole = [this](const QString& file) -> KorviaDoc* {
                const QString absolute = QFileInfo(file).absoluteFilePath();
                for (const auto& d : docList)
                    if (d->sourceRecord() < 0 &&
                        (d->pathName() == file ||
                         QFileInfo(d->pathName()).absoluteFilePath() == absolute))
                        return d.get();
                return nullptr;
            };
            doc = whole(source);
            if (doc == nullptr) {
                openDocumentFile(source);
                // Asked again, because openDocumentFile is not relied on for a result: a null here
                // means that the open failed or that the file is still being read, which
                // isBeingOpened tells apart below.
                doc = whole(source);
            }
        } else {
            doc = recordDocument(source, saved.record);
            if (doc == nullptr && !isBeingOpened(source, saved.record)) {
                const QFileInfo file(source);
                if (file.size() >= backgroundOpenBytes) {
                    // Records count from 0 but are shown from 1: record 0 of a file gets the title
                    // suffix [1].
                    const QString title = file.fileName() + QStringLiteral(" [") +
                                          QString::number(saved.record + 1) + QStringLiteral("]");
                    // Reading a record scans the file to its end twice: to find it and to read it.
                    documents->startBackgroundOpen(source, saved.record, title, 2 * file.size(),
                                                   recordBytes(file.size()));
                } else {
                    KorviaDoc* opened = documents->addDocument();
                    settleRecord(opened, opened->openRecord(source, saved.record), source);
                }
                doc = recordDocument(source, saved.record);
            }
        }
        // A document at hand is restored now. One still being read is kept with its saved state
        // until backgroundOpened names the same source and record.
        if (doc != nullptr)
            restoreDocument(doc, saved, restore, notes);
        else if (isBeingOpened(source, saved.record))
            restore->pending.push_back({source, saved.record, saved});
        // Otherwise the open failed and said why.
    }
    restoreStacking(*restore);

    if (!restore->pending.empty()) {
        // Each arrives after its first window has been put on show (which is posted first).
        restore->arrived = connect(
            documents.get(), &DocumentManager::backgroundOpened, this,
            [this, restore](KorviaDoc* doc, bool opened, const QString& source, int record) {
                // The signal also reports opens that have nothing to do with this session; they
                // match no pending entry and are ignored.
                auto it = std::find_if(restore->pending.begin(), restore->pending.end(),
                                       [&](const SessionRestore::Pending& p) {
                                           return p.source == source && p.record == record;
                                       });
                if (it == restore->pending.end())
                    return;
                // Copied before the erase, which destroys the entry that the iterator points to.
                const SessionDocument saved = it->saved;
                restore->pending.erase(it);
                // Done before looking at opened, so that a failed read also counts as settled.
                // Disconnecting the handler while it runs is allowed: Qt keeps the lambda and its
                // captures until the call returns.
                if (restore->pending.empty()) {
                    disconnect(restore->arrived);
                    disconnect(restore->cancelled);
                }
                if (!opened)
                    return;
                // The document may be closed before the timer fires; the guard is then null and
                // nothing is restored.
                QPointer<KorviaDoc> guard(doc);
                QTimer::singleShot(0, this, [this, guard, saved, restore] {
                    if (guard == nullptr)
                        return;
                    // A list of its own: the notes of openSession were local to that call and are
                    // gone by now.
                    QStringList later;
                    restoreDocument(guard, saved, restore, later);
                    // The whole stacking is laid again, since a late window may belong between
                    // earlier ones: with 0 and 2 in place, a window of order 1 has to go under 2.
                    restoreStacking(*restore);
                    if (!later.isEmpty())
                        showSessionNotes(restore->path, later);
                });
            });
        // A cancelled reading arrives never: a later open of the same file is an ordinary one.
        restore->cancelled =
            connect(documents.get(), &DocumentManager::openCancelled, this, [this, restore] {
                // One cancel drops all pending entries of this session; documents that are already
                // restored stay as they are.
                restore->pending.clear();
                disconnect(restore->arrived);
                disconnect(restore->cancelled);
            });
    }
    if (!notes.isEmpty())
        showSessionNotes(path, notes);
    // While documents are still being read, the status message is left as it is.
    if (restore->pending.empty())
        statusMessage(tr("Ready."));
}

// Brings one open document to its saved state, adding a note for what no longer fits. The
// parameters come before the windows, because createClient estimates a new view's memory from the
// document's current parameters.
void KorviaApp::restoreDocument(KorviaDoc* doc, const SessionDocument& saved,
                                const std::shared_ptr<SessionRestore>& restore,
                                QStringList& notes) {
    const QString title = doc->title();
    const qint64 count = doc->length();

    // The parameters go through the command line's road, with the range made to fit first.
    const KorviaData& p = saved.parameters;
    DocumentOptions options;
    options.kVal = p.kVal;
    options.modVal = p.modVal;
    options.gammaVal = int(p.gammaVal);
    options.zVal = p.zVal;
    std::array<bool, parametertable::filterBoxes> boxes{};
    for (int box = 0; box < parametertable::filterBoxes; ++box)
        boxes[box] = p.filter[parametertable::filterIndex(box)];
    options.filterBoxes = boxes;
    // With fewer than two bases no start can lie below an end, so the range is left out of the
    // options. Otherwise the end is clipped first and the start checked against the clipped end:
    // for 900 bases, a saved 100-1200 becomes 100-900, and a saved 1000-1200 becomes 1-900 with
    // two notes.
    if (count >= 2) {
        qint64 end = p.endNuc;
        qint64 start = p.startNuc;
        if (end > count) {
            // maxPosition: the session did not say, and the whole sequence is drawn.
            if (end != parametertable::maxPosition)
                notes << tr("%1 now has %2 bases, fewer than the session's end %3: the end is %2.")
                             .arg(title)
                             .arg(count)
                             .arg(end);
            end = count;
        }
        if (start >= end) {
            notes << tr("%1: the session's start %2 is not below the end %3: the start is 1.")
                         .arg(title)
                         .arg(start)
                         .arg(end);
            start = 1;
        }
        options.startNuc = start;
        options.endNuc = end;
    }
    const KorviaData before = doc->getModelData();
    QString error;
    if (!commandline::applyParameters(*doc, options, &error))
        notes << tr("%1: %2").arg(title, error);
    // The data is compared instead of going by the result of applyParameters, so the views are
    // updated exactly when something changed. The controls show the current document only, and are
    // loaded only for it.
    if (!(doc->getModelData() == before)) {
        doc->updateAllViews();
        if (doc == currentDoc)
            loadControls(doc, true);
    }

    // A document that was open before the session may already have some of these files; those are
    // not added again.
    const QStringList added = doc->annotationPaths();
    for (const SessionPath& annotation : saved.annotations) {
        const QString file = sessionfile::locate(annotation, restore->path);
        if (file.isEmpty())
            notes << tr("%1: the annotation file %2 is missing.")
                         .arg(title, QDir::toNativeSeparators(annotation.absolute));
        else if (!added.contains(file))
            addAnnotationFile(doc, file);
    }

    // Kinds hidden now but not in the session are shown first, then the saved ones are hidden, so
    // a document that was already open does not keep its own extra hidden kinds.
    for (const QString& kind : doc->hiddenKinds())
        if (!saved.hiddenKinds.contains(kind))
            doc->setKindShown(kind, true);
    for (const QString& kind : saved.hiddenKinds)
        doc->setKindShown(kind, false);

    std::vector<SequenceSpan> spans;
    for (SequenceSpan span : saved.highlights) {
        // A highlight starting past the last base is dropped with a note; one that only ends past
        // it is shortened without one. With 500 bases, 600-700 goes and 450-700 becomes 450-500.
        if (span.start > count) {
            notes << tr("%1: the highlight %2-%3 lies beyond its %4 bases and is left out.")
                         .arg(title)
                         .arg(span.start)
                         .arg(span.end)
                         .arg(count);
            continue;
        }
        span.end = std::min<qint64>(span.end, count);
        spans.push_back(span);
    }
    setHighlight(doc, spans);

    std::vector<KorviaView*> listed;
    // An existing view is reused and a missing one created. A window is skipped when its kind is
    // unknown or createClient refuses it for lack of memory, which createClient reports itself.
    for (const SessionWindow& w : saved.windows) {
        const ViewKind* kind = findViewKind(w.view);
        if (kind == nullptr)
            continue;
        KorviaView* view = doc->view(kind->id);
        if (view == nullptr) {
            if (!createClient(doc, kind->id))
                continue;
            view = doc->view(kind->id);
        }
        QMdiSubWindow* window = view ? subWindowOf(view) : nullptr;
        if (window == nullptr)
            continue;
        listed.push_back(view);
        // The saved geometry is set on the window in its normal state, and maximizing or
        // minimizing follows; a reused window may be in either state when it gets here.
        window->showNormal();
        window->setGeometry(w.geometry);
        if (w.state == SessionWindow::State::Maximized)
            window->showMaximized();
        else if (w.state == SessionWindow::State::Minimized)
            window->showMinimized();
        if (auto* plot = dynamic_cast<PlotView*>(view)) {
            if (w.camera)
                plot->setCamera(*w.camera);
            plot->takeAspect(w.fillAspect ? CameraController::Aspect::Fill
                                          : CameraController::Aspect::Equal,
                             w.zScale);
        }
        // Only noted here: raising has to wait until the windows of the other documents are known
        // too.
        restore->stacked.emplace_back(window, w.order);
        if (w.active)
            restore->active = window;
    }
    // The windows the session does not list go, once one it lists is there to keep the
    // document.
    if (!listed.empty()) {
        // A copy of the list, since closing a window can change the document's views while the
        // loop runs.
        const QList<KorviaView*> shown = doc->views();
        for (KorviaView* view : shown) {
            if (std::find(listed.begin(), listed.end(), view) != listed.end())
                continue;
            if (QMdiSubWindow* window = subWindowOf(view); window && !window->isHidden())
                window->close();
        }
    }
}

void KorviaApp::restoreStacking(const SessionRestore& restore) {
    // Activation restacks the workspace's windows by their activation history: it goes
    // first, and the saved stacking is laid over it.
    if (restore.active != nullptr)
        workspace->setActiveSubWindow(restore.active);
    // Raising from the lowest order to the highest leaves the highest on top: orders 2, 0, 1 are
    // raised as 0, 1, 2. The sort is stable, so equal orders keep the sequence in which they were
    // restored, and it works on a copy because restore is const.
    auto stacked = restore.stacked;
    std::stable_sort(stacked.begin(), stacked.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& [window, order] : stacked)
        if (window != nullptr)
            window->raise();
}

void KorviaApp::showSessionNotes(const QString& path, const QStringList& notes) {
    QMessageBox box(
        QMessageBox::Warning, tr("Open Session"),
        tr("The session %1 did not open quite as saved.").arg(QFileInfo(path).fileName()),
        QMessageBox::Ok, this);
    // A file listing many broken things gets a box that still fits on the screen.
    constexpr int shown = 20;
    // At most 20 notes are listed and the rest counted: 23 notes give 20 lines and one saying that
    // there are 3 more.
    QStringList lines = notes.mid(0, shown);
    if (notes.size() > shown)
        lines << tr("... and %1 more.").arg(notes.size() - shown);
    box.setInformativeText(lines.join(QLatin1Char('\n')));
    box.exec();
}
