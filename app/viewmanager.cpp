/*
 * Opens the views of documents as sub-windows of a QMdiArea and keeps track of which document each
 * belongs to. A view counts as live while it has an entry in owners; a comparison also has one in
 * comparisons, listing its documents. createClient() and createComparison() make the entries,
 * eventFilter() takes them out when a window closes and emits lastViewClosed for a document left
 * without views, and releaseDocument() clears them for a document that goes. A closed text window
 * lives on hidden without its entry, so documentOf() is what tells open from closed.
 */
#include "app/viewmanager.h"

#include "curve/viewkinds.h"
#include "document/korviadoc.h"
#include "textview/sequenceview.h"
#include "view3d/plotview.h"

#include <QAction>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTimer>

ViewManager::ViewManager(QMdiArea* area) : workspace(area) {}

// With showLater the view is returned before it is on screen, and shown runs later from the event
// loop; otherwise shown has run by the time this returns.
KorviaView* ViewManager::createClient(KorviaDoc* doc, ViewID id, const QString& caption,
                                      bool showLater, const std::function<void()>& shown) {
    if (id == ViewSequence) {
        // Earlier text windows of this document were only hidden when closed; the new one
        // replaces them.
        const QList<QMdiSubWindow*> all = workspace->subWindowList();
        for (QMdiSubWindow* window : all) {
            auto* text = dynamic_cast<SequenceView*>(window->widget());
            // Still naming doc but missing from owners marks a text window closed earlier; an open
            // one has its entry and is kept.
            if (text != nullptr && text->getDocument() == doc && documentOf(text) == nullptr) {
                window->removeEventFilter(this);
                delete window;
            }
        }
    }

    KorviaView* view = createView(id, doc);
    if (QMdiSubWindow* window = subWindowOf(view); window != nullptr && !closeKey.isEmpty()) {
        // The sub-window's own menu closes on Ctrl+W too, which would make File > Close's
        // accelerator ambiguous while a window has the focus: File > Close keeps it.
        for (QAction* action : window->systemMenu()->actions()) {
            QList<QKeySequence> keys = action->shortcuts();
            if (keys.removeAll(closeKey) > 0)
                action->setShortcuts(keys);
        }
    }
    // QRect counts both corners as inside: an 800 by 600 workspace gives the corner (799, 149) and
    // so a view of 800 by 150.
    view->setGeometry(
        QRect(QPoint(0, 0), QPoint(workspace->width() - 1, (workspace->height() - 1) / 4)));
    view->installEventFilter(this);
    view->setCaption(caption);
    doc->addView(view);
    owners.insert(view, doc);
    view->update();
    // The timer below is tied to the window: if that is deleted first, this does not run and view
    // is not touched.
    auto showIt = [this, view, shown] {
        view->show();
        if (QMdiSubWindow* window = subWindowOf(view))
            workspace->setActiveSubWindow(window);
        if (shown)
            shown();
    };
    // Making a GL view's context and first picture is an event's worth of work by itself.
    if (QMdiSubWindow* window = subWindowOf(view); showLater && window != nullptr)
        QTimer::singleShot(0, window, showIt);
    else
        showIt();
    return view;
}

CompareView* ViewManager::createComparison(ViewID kind,
                                           const std::vector<CompareView::Source>& sources,
                                           const KorviaData& parameters, const QString& caption) {
    auto* view = new CompareView(kind, sources, parameters, workspace);
    QMdiSubWindow* window = workspace->addSubWindow(view);
    window->setAttribute(Qt::WA_DeleteOnClose, true);
    if (!closeKey.isEmpty()) {
        for (QAction* action : window->systemMenu()->actions()) {
            QList<QKeySequence> keys = action->shortcuts();
            if (keys.removeAll(closeKey) > 0)
                action->setShortcuts(keys);
        }
    }
    view->setGeometry(
        QRect(QPoint(0, 0), QPoint(workspace->width() - 1, (workspace->height() - 1) / 2)));
    view->installEventFilter(this);
    view->setCaption(caption);
    const QList<KorviaDoc*> docs = view->documents();
    for (KorviaDoc* doc : docs)
        doc->addView(view);
    // owners can name only one document, the first; the full list goes into comparisons, which
    // eventFilter() and releaseDocument() look at before owners.
    if (!docs.isEmpty()) {
        owners.insert(view, docs.front());
        comparisons.insert(view, docs);
    }
    view->update();
    view->show();
    workspace->setActiveSubWindow(window);
    return view;
}

KorviaView* ViewManager::createView(ViewID id, KorviaDoc* doc) {
    const ViewKind* kind = findViewKind(id);
    if (kind != nullptr && kind->makeRule == nullptr) {
        auto* text = new SequenceView(doc, id, workspace);
        QMdiSubWindow* window = workspace->addSubWindow(text);
        // A closed text window is only hidden; its document goes with its last visible window.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        return text;
    }
    // An unknown id is drawn by the ViewGapStripped rule, though the plot still gets the id asked
    // for. That kind has to stay in the table, as the result is used without a test.
    if (kind == nullptr)
        kind = findViewKind(ViewGapStripped);
    auto* plot = new PlotView(kind->makeRule(), id, doc, workspace);
    // Emitted before the plot has a sub-window or an entry in owners, so a slot finds nothing
    // through subWindowOf() or documentOf() yet.
    emit plotCreated(plot, doc);
    QMdiSubWindow* window = workspace->addSubWindow(plot);
    // Closing a 3D window destroys it.
    window->setAttribute(Qt::WA_DeleteOnClose, true);
    return plot;
}

KorviaDoc* ViewManager::documentOf(const KorviaView* view) const {
    return view == nullptr ? nullptr : owners.value(view, nullptr);
}

KorviaView* ViewManager::activeView() const {
    // currentSubWindow() still names the active window while a dialog holds the focus.
    KorviaView* view = viewIn(workspace->currentSubWindow());
    // A view that has lost its entry, such as that of a closed text window, is not reported as
    // active.
    return documentOf(view) != nullptr ? view : nullptr;
}

QList<QMdiSubWindow*> ViewManager::visibleWindows() const {
    QList<QMdiSubWindow*> windows;
    // Creation order stays the same while the user switches windows; stacking order would not.
    const QList<QMdiSubWindow*> all = workspace->subWindowList(QMdiArea::CreationOrder);
    for (QMdiSubWindow* window : all) {
        if (!window->isHidden())
            windows.append(window);
    }
    return windows;
}

void ViewManager::showView(KorviaView* view) {
    if (QMdiSubWindow* window = subWindowOf(view))
        workspace->setActiveSubWindow(window);
    view->setFocus();
}

// Keeps the current window if it is visible and its view still has a document, else takes the
// topmost one of that sort; null when there is none.
QMdiSubWindow* ViewManager::activateRemainingWindow() {
    QMdiSubWindow* window = workspace->currentSubWindow();
    if (window != nullptr && (window->isHidden() || documentOf(viewIn(window)) == nullptr))
        window = nullptr;
    if (window == nullptr) {
        const QList<QMdiSubWindow*> stack = workspace->subWindowList(QMdiArea::StackingOrder);
        // StackingOrder lists the topmost window last, hence the walk from the back: of A, B, C
        // with C hidden, B is taken.
        for (auto it = stack.crbegin(); it != stack.crend() && window == nullptr; ++it)
            if (!(*it)->isHidden() && documentOf(viewIn(*it)) != nullptr)
                window = *it;
    }
    if (window == nullptr)
        return nullptr;
    workspace->setActiveSubWindow(window);
    if (window->widget() != nullptr)
        window->widget()->setFocus();
    return window;
}

void ViewManager::releaseDocument(KorviaDoc* doc, QObject* closing) {
    // Hidden text windows of the document would keep pointing at it: release them.
    const QList<QMdiSubWindow*> all = workspace->subWindowList();
    for (QMdiSubWindow* window : all) {
        auto* text = dynamic_cast<SequenceView*>(window->widget());
        if (text == nullptr || text->getDocument() != doc)
            continue;
        window->removeEventFilter(this);
        // closing may be the sub-window or the view inside it, so both are compared.
        if (window == closing || window->widget() == closing)
            window->deleteLater(); // its close is still under way
        else
            delete window;
    }
    for (KorviaView* view : doc->views()) {
        auto it = comparisons.find(view);
        if (it == comparisons.end()) {
            owners.remove(view);
            continue;
        }
        // A comparison stays with its other documents.
        it->removeAll(doc);
        // The cast holds because the keys of comparisons come from createComparison(), which makes
        // CompareViews only.
        static_cast<CompareView*>(view)->releaseDocument(doc);
        if (it->isEmpty()) {
            comparisons.erase(it);
            owners.remove(view);
        } else {
            // With A and B compared, releasing A makes B the owner, so documentOf() no longer
            // gives A.
            owners.insert(view, it->front());
        }
    }
}

// Deletes the windows instead of closing them, so canCloseFrame() is not asked and lastViewClosed
// is not emitted.
void ViewManager::closeAll() {
    const QList<QMdiSubWindow*> windows = workspace->subWindowList();
    for (QMdiSubWindow* window : windows) {
        window->removeEventFilter(this);
        delete window;
    }
    owners.clear();
    comparisons.clear();
}

// Takes a sub-window or the view's own widget; null gives null. A new view class needs its own
// cast here, or eventFilter() and activeView() will not recognize its windows.
KorviaView* ViewManager::viewIn(QWidget* w) {
    if (auto* window = qobject_cast<QMdiSubWindow*>(w))
        w = window->widget();
    if (w == nullptr)
        return nullptr;
    if (auto* plot = dynamic_cast<PlotView*>(w))
        return plot;
    if (auto* text = dynamic_cast<SequenceView*>(w))
        return text;
    if (auto* comparison = dynamic_cast<CompareView*>(w))
        return comparison;
    return nullptr;
}

QMdiSubWindow* ViewManager::subWindowOf(KorviaView* view) {
    for (QWidget* w = dynamic_cast<QWidget*>(view); w != nullptr; w = w->parentWidget()) {
        if (auto* window = qobject_cast<QMdiSubWindow*>(w))
            return window;
    }
    return nullptr;
}

bool ViewManager::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && watched->isWidgetType()) {
        KorviaView* view = viewIn(static_cast<QWidget*>(watched));
        // An unregistered view has been through here already (or was released): nothing to do.
        if (const auto it = comparisons.find(view); it != comparisons.end()) {
            // A comparison leaves each of its documents; one left without a view goes.
            const QList<KorviaDoc*> docs = *it;
            // erase() destroys the list it points to, hence the copy above. Both entries go before
            // lastViewClosed is emitted, so a slot calling releaseDocument() finds this view
            // unregistered.
            comparisons.erase(it);
            owners.remove(view);
            for (KorviaDoc* doc : docs) {
                doc->removeView(view);
                if (doc->views().isEmpty())
                    emit lastViewClosed(doc, watched);
            }
            event->accept();
            QTimer::singleShot(0, this, &ViewManager::windowClosed);
        } else if (KorviaDoc* doc = documentOf(view)) {
            // A refusal leaves the document's views and owners as they were.
            if (doc->canCloseFrame(view)) {
                doc->removeView(view);
                owners.remove(view);
                if (doc->views().isEmpty())
                    emit lastViewClosed(doc, watched);
                event->accept();
                // The window is still up until its close has run.
                QTimer::singleShot(0, this, &ViewManager::windowClosed);
            } else {
                event->ignore();
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
