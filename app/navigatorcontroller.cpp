#include "app/navigatorcontroller.h"

#include "app/navigatormodel.h"
#include "app/recordlistmodel.h"
#include "document/korviadoc.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QSignalBlocker>
#include <QTreeView>

#include <algorithm>

NavigatorController::NavigatorController(QTreeView* view, QObject* parent)
    : QObject(parent), tree(view), entries(new NavigatorModel(view)) {
    tree->setModel(entries);
    tree->setRootIsDecorated(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setSortingEnabled(true);
    tree->sortByColumn(0, Qt::AscendingOrder);
    connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (!removing)
                    emit currentEntryChanged(current);
            });
    // Entries that go (a document's "Features" made anew) must not make the one that becomes
    // current instead open a window.
    connect(entries, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { removing = true; });
    connect(entries, &QAbstractItemModel::rowsRemoved, this, [this] { removing = false; });
    // Activated: a double click, or Enter on the current entry (a single click where the
    // desktop activates with one).
    connect(tree, &QTreeView::activated, this, &NavigatorController::activated);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree, &QWidget::customContextMenuRequested, this,
            &NavigatorController::showContextMenu);
}

void NavigatorController::addDocument(KorviaDoc* doc) {
    // Inserting must not make an entry current and so open windows by itself.
    const QSignalBlocker quiet(this);
    entries->addDocument(doc);
    tree->collapse(entries->indexOf(doc));
    showRecordList(doc);
}

void NavigatorController::removeDocument(const KorviaDoc* doc) {
    // Losing the current entry must not open a window of another document.
    const QSignalBlocker quiet(this);
    entries->removeDocument(doc);
}

void NavigatorController::renameDocument(const KorviaDoc* doc) {
    const QSignalBlocker quiet(this);
    entries->renameDocument(doc);
}

void NavigatorController::setCurrent(const QModelIndex& index) {
    tree->setCurrentIndex(index);
}

void NavigatorController::clearCurrent() {
    const QSignalBlocker quiet(this);
    tree->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    tree->clearSelection();
}

void NavigatorController::activated(const QModelIndex& index) {
    KorviaDoc* doc = entries->documentAt(index);
    if (doc == nullptr)
        return;
    const std::optional<SequenceSpan> span = entries->rangeAt(index);
    const std::optional<SequenceFeature> feature = entries->featureAt(index);
    if (span && feature)
        emit goRequested(doc, *span, feature->label());
}

void NavigatorController::showContextMenu(const QPoint& pos) {
    const QPersistentModelIndex index = tree->indexAt(pos);
    KorviaDoc* doc = entries->documentAt(index);
    if (doc == nullptr || !entries->rangeAt(index))
        return;
    auto* menu = new QMenu(tree);
    menu->setObjectName(QStringLiteral("featureMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<KorviaDoc> guarded(doc);
    QAction* only = menu->addAction(tr("Draw Only This"));
    only->setStatusTip(tr("Sets Start and End to the feature's first and last positions"));
    connect(only, &QAction::triggered, this, [this, guarded, index] {
        // The document or the entry may have gone while the menu was up.
        if (!guarded || !index.isValid() || entries->documentAt(index) != guarded)
            return;
        if (const std::optional<SequenceSpan> range = entries->rangeAt(index))
            emit rangeRequested(guarded.data(), *range);
    });
    menu->popup(tree->viewport()->mapToGlobal(pos));
}

void NavigatorController::showRecordList(KorviaDoc* doc) {
    const QModelIndex holder = entries->recordListIndex(doc);
    if (!holder.isValid())
        return;
    // A list of its own inside the entry, not an entry per record: its rows are made as they
    // are shown, so a file of millions of records costs no item each.
    auto* list = new QListView(tree);
    list->setObjectName(QStringLiteral("recordList"));
    // Rows of one height: the list asks only the shown rows for their text.
    list->setUniformItemSizes(true);
    // Laid out a slice at a time between the GUI's events: millions of rows would hold it up.
    list->setLayoutMode(QListView::Batched);
    list->setBatchSize(50000);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* model =
        new RecordListModel(doc->sharedRecordSpans(), RecordListModel::Style::Spans, list);
    list->setModel(model);
    const int rows = std::min(model->rowCount(), 10);
    const int height = rows * list->fontMetrics().height() * 5 / 4 + 2 * list->frameWidth() + 4;
    list->setFixedHeight(height);
    entries->setRowHeight(holder, height);
    tree->setIndexWidget(holder, list);
    // The list outlives its document for a moment when the document closes (its widget goes
    // later): it holds the table itself, and acts only while the document has its entries.
    const QPointer<KorviaDoc> guarded(doc);
    const auto owner = [this, guarded]() -> KorviaDoc* {
        return guarded && entries->contains(guarded.data()) ? guarded.data() : nullptr;
    };
    const auto highlight = [this, owner, model](const QModelIndex& index) {
        if (KorviaDoc* d = owner(); d && index.isValid())
            emit highlightRequested(d, {model->records().span(index.row())});
    };
    connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this, highlight);
    connect(list, &QListView::clicked, this, highlight);
    connect(list, &QListView::doubleClicked, this, [this, owner, model](const QModelIndex& index) {
        if (KorviaDoc* d = owner(); d && index.isValid())
            emit rangeRequested(d, model->records().span(index.row()));
    });
}
