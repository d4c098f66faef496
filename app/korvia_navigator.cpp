// KorviaApp's side of the navigator: the entry that became current opens or focuses its view
// (or highlights what a feature entry stands for), and the doors that make an entry current.

#include "app/korvia.h"

#include "app/navigatorcontroller.h"
#include "app/navigatormodel.h"
#include "document/korviadoc.h"

#include <QTreeView>

void KorviaApp::slotViewListSelection(const QModelIndex& index) {
    const NavigatorModel* entries = navigator->model();
    // An entry stands for its own document, even when another one has the same title.
    KorviaDoc* doc = entries->documentAt(index);
    if (doc == nullptr)
        return;
    const std::optional<ViewID> id = entries->viewAt(index);
    if (!id) {
        // A feature or record entry: its spans are highlighted in the document's 3D views.
        setHighlight(doc, entries->highlightAt(index));
        return;
    }
    if (KorviaView* view = doc->view(*id))
        view->setFocus();
    else
        createClient(doc, *id);
}

void KorviaApp::selectDocumentEntry(KorviaDoc* doc, const QString& viewName) {
    // The document's own entry: the first entry of its title may belong to another document
    // of the same file name, whose window selecting it would activate instead.
    const QModelIndex top = navigator->model()->indexOf(doc);
    if (top.isValid())
        selectNavigatorEntry(top, viewName);
    else
        setListViewSelection(doc->title(), viewName);
}

void KorviaApp::setListViewSelection(const QString& title, const QString& viewName) {
    const QString caption = tr("KorviaApp::setListViewSelection");
    const NavigatorModel* entries = navigator->model();
    if (entries->rowCount() == 0) {
        critical(caption, tr("Empty listview!!"));
        return;
    }
    const QModelIndex top = entries->firstTitled(title);
    if (!top.isValid()) {
        critical(caption, tr("Invalid Parent Name"));
        return;
    }
    selectNavigatorEntry(top, viewName);
}

void KorviaApp::selectNavigatorEntry(const QModelIndex& top, const QString& viewName) {
    if (viewName == QLatin1String("Sequence")) {
        navigator->setCurrent(top);
        return;
    }
    const NavigatorModel* entries = navigator->model();
    for (int row = 0; row < entries->rowCount(top); ++row) {
        const QModelIndex child = entries->index(row, 0, top);
        if (child.data().toString() == viewName) {
            navigator->setCurrent(child);
            return;
        }
    }
    critical(tr("KorviaApp::setListViewSelection"), tr("Invalid Child Name"));
}
