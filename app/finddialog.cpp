/*
 * Searches one document's features and places while the user types, without holding up the window.
 * restart() drops the old search, runs the first slice of a new one and hands it to the
 * FindResults model; the zero-interval timer then calls nextSlice() until the search is done.
 * FindDialog owns the FeatureSearch and the model only points to it, so the model has to be
 * detached before a search is destroyed. Choosing a row ends in placeChosen(), which leaves the
 * moving to whoever listens.
 */
#include "app/finddialog.h"

#include "document/featurenotifier.h"
#include "document/korviadoc.h"

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <array>

// The hits of a search as rows (kind, name, position in its record's coordinates). The
// search ranks as it goes: rows arrive at the end of their rank, not only at the end.
class FindResults : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Takes a search that may already hold hits: the counts are read inside the reset, so those
    // rows appear at once and grow() reports only later ones. A null search empties the list.
    void setSearch(const FeatureSearch* search, std::shared_ptr<const RecordTable> table) {
        beginResetModel();
        current = search;
        records = std::move(table);
        counts.fill(0);
        if (current)
            for (int m = 0; m < FeatureSearch::matchCount; ++m)
                counts[size_t(m)] = current->countOf(FeatureSearch::Match(m));
        endResetModel();
    }

    // The rows the search found since the last call.
    void grow() {
        if (!current)
            return;
        // Ranks lie one after the other, so a new hit's row is the rows of the ranks before it
        // plus those shown of its own. With 2 and 1 rows shown and 3 and 2 found, rank 0 inserts
        // row 2, offset becomes 3, and rank 1 inserts row 4.
        qsizetype offset = 0;
        for (int m = 0; m < FeatureSearch::matchCount; ++m) {
            const qsizetype now = current->countOf(FeatureSearch::Match(m));
            qsizetype& shown = counts[size_t(m)];
            if (now > shown) {
                beginInsertRows({}, int(offset + shown), int(offset + now - 1));
                shown = now;
                endInsertRows();
            }
            offset += shown;
        }
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        if (parent.isValid())
            return 0;
        // Counts the rows announced to the view, not the hits the search holds: between a step and
        // grow() the search can be ahead, and a view must not see rows before their insertion is
        // signalled.
        qsizetype n = 0;
        for (const qsizetype c : counts)
            n += c;
        return int(n);
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : 3;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!current || !index.isValid() || role != Qt::DisplayRole)
            return {};
        const FeatureSearch::Hit& hit = current->at(index.row());
        switch (index.column()) {
        case 0:
            return hit.kind;
        case 1:
            return hit.name;
        default:
            return FeatureSearch::spanText(records ? *records : RecordTable(), hit.span);
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        // This class has no Q_OBJECT and so no translation context of its own; the texts are
        // looked up under FindDialog.
        return section == 0   ? FindDialog::tr("Kind")
               : section == 1 ? FindDialog::tr("Name")
                              : FindDialog::tr("Position");
    }

    // Null for a row outside the list, including the -1 of an invalid index.
    const FeatureSearch::Hit* hit(int row) const {
        return current && row >= 0 && row < rowCount() ? &current->at(row) : nullptr;
    }

private:
    // Not owned; it belongs to FindDialog::current.
    const FeatureSearch* current = nullptr;
    std::shared_ptr<const RecordTable> records;
    // The rows shown of each rank.
    std::array<qsizetype, FeatureSearch::matchCount> counts{};
};

FindDialog::FindDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("findDialog");
    setWindowTitle(tr("Find"));
    setModal(false);
    edit = new QLineEdit(this);
    edit->setObjectName("findText");
    edit->setPlaceholderText(tr("Gene, locus tag, product, ID, or a place: 1,200 chr2:100-200"));
    edit->setClearButtonEnabled(true);
    edit->setWhatsThis(
        tr("Find\n\nA feature's name, locus tag, product or ID, in any case: exact matches come "
           "first, then names that begin with the text, then names that hold it. Or a place: "
           "1200000 or 1,200,000 along the records joined, 100-200, chr2:1,000-2,000 in a "
           "record's own coordinates, or a record's name for the whole of it."));
    list = new QTreeView(this);
    list->setObjectName("findResults");
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    results = new FindResults(this);
    list->setModel(results);
    status = new QLabel(this);
    status->setObjectName("findStatus");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit);
    layout->addWidget(list, 1);
    layout->addWidget(status);
    resize(480, 360);

    slicer = new QTimer(this);
    // An interval of 0 fires whenever the event loop has handled what is waiting, so slices
    // alternate with typing and drawing.
    slicer->setInterval(0);
    connect(slicer, &QTimer::timeout, this, &FindDialog::nextSlice);
    connect(edit, &QLineEdit::textChanged, this, &FindDialog::restart);
    connect(edit, &QLineEdit::returnPressed, this, &FindDialog::chooseFromText);
    connect(list, &QTreeView::activated, this, &FindDialog::choose);
    connect(list, &QTreeView::clicked, this, &FindDialog::choose);
    // Down from the text walks into the list.
    edit->installEventFilter(this);
    showCount();
}

// The search is destroyed with the members, but the model is a child object and lives on until the
// base class destructor, so the two are parted here.
FindDialog::~FindDialog() {
    // The model points into the search.
    results->setSearch(nullptr, nullptr);
}

void FindDialog::setDocument(KorviaDoc* document) {
    // Naming the same document again keeps the search under way, with its hits and highlighted
    // row.
    if (document == doc && current)
        return;
    // Otherwise the previous document's feature changes would go on restarting the search.
    QObject::disconnect(docConnection);
    doc = document;
    setWindowTitle(doc ? tr("Find in %1").arg(doc->title()) : tr("Find"));
    if (doc)
        docConnection =
            connect(doc->featureNotifier(), &FeatureNotifier::changed, this, &FindDialog::restart);
    restart();
}

void FindDialog::restart() {
    // Timer first, then the model, then the search: the model must not be left pointing at a
    // destroyed one.
    slicer->stop();
    results->setSearch(nullptr, nullptr);
    current.reset();
    if (doc && !edit->text().trimmed().isEmpty()) {
        current = std::make_unique<FeatureSearch>(*doc, edit->text());
        // The first slice at once: a search over a hundred thousand features lists its first
        // hits before the window draws again.
        current->step(FeatureSearch::sliceSize);
        results->setSearch(current.get(), doc->sharedRecordSpans());
        if (!current->finished())
            slicer->start();
    }
    if (results->rowCount() > 0)
        list->setCurrentIndex(results->index(0, 0));
    showCount();
}

void FindDialog::nextSlice() {
    if (!current) {
        slicer->stop();
        return;
    }
    // Read before grow() adds rows. The first row is highlighted only when the list was empty, so
    // later slices don't take the highlight away from a row the user moved to.
    const bool wasEmpty = results->rowCount() == 0;
    if (!current->step(FeatureSearch::sliceSize))
        slicer->stop();
    // Needed after the last step too, since that slice may have found hits of its own.
    results->grow();
    if (wasEmpty && results->rowCount() > 0)
        list->setCurrentIndex(results->index(0, 0));
    showCount();
}

// Runs the remaining search in one go, so the window doesn't answer until it is through; then it
// updates the list as nextSlice() does.
void FindDialog::finishSearch() {
    if (!current)
        return;
    current->finish();
    slicer->stop();
    const bool wasEmpty = results->rowCount() == 0;
    results->grow();
    if (wasEmpty && results->rowCount() > 0)
        list->setCurrentIndex(results->index(0, 0));
    showCount();
}

void FindDialog::showCount() {
    if (!doc) {
        status->setText(tr("No document to search."));
        return;
    }
    if (!current) {
        status->setText(tr("Type a feature's name or a place."));
        return;
    }
    // While the search runs the count is provisional: one hit after 2000 of 5000 features reads "1
    // match. Searching (2000 of 5000 features)...".
    const qsizetype found = current->size();
    const QString count = found == 0   ? tr("Nothing matches.")
                          : found == 1 ? tr("1 match.")
                                       : tr("%1 matches.").arg(found);
    status->setText(current->finished() ? count
                                        : tr("%1 Searching (%2 of %3 features)...")
                                              .arg(count)
                                              .arg(current->examined())
                                              .arg(current->total()));
}

void FindDialog::choose(const QModelIndex& index) {
    const FeatureSearch::Hit* hit = results->hit(index.row());
    if (!hit)
        return;
    // A record named chr2 gives "record chr2" and other places just their name. A feature gives
    // kind and name, as in "gene thrL", or the kind alone when it has no name.
    const QString what =
        hit->match == FeatureSearch::Match::Place
            ? (hit->kind == QLatin1String("record") ? tr("record %1").arg(hit->name) : hit->name)
        : hit->name.isEmpty() ? hit->kind
                              : hit->kind + u' ' + hit->name;
    emit placeChosen(hit->span, what);
}

void FindDialog::chooseFromText() {
    // The highlighted hit when the user picked one; else the best once the search is done.
    const QModelIndex currentRow = list->currentIndex();
    if (currentRow.isValid() && currentRow.row() > 0) {
        choose(currentRow);
        return;
    }
    // A slice still to come may put a better hit ahead of the present first row, so the search is
    // completed before row 0 is taken.
    finishSearch();
    if (results->rowCount() > 0)
        choose(results->index(0, 0));
}

bool FindDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Down || key == Qt::Key_Up || key == Qt::Key_PageDown ||
            key == Qt::Key_PageUp) {
            // The list moves its current row; the text keeps the focus for typing on.
            QCoreApplication::sendEvent(list, event);
            // Handled here, so the line edit doesn't act on the key as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
