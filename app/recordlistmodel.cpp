/*
 * Serves a shared record table to a list view, making each row's text only when it is asked for.
 * The table is never changed here; what the model adds is a set of check flags and their count,
 * which setData() changes together and checkedRows() reads. The style given at construction
 * decides the text and whether rows can be checked.
 */
#include "app/recordlistmodel.h"

#include "app/featurestree.h"

#include <QCoreApplication>

RecordListModel::RecordListModel(std::shared_ptr<const RecordTable> records, Style style,
                                 QObject* parent)
    : QAbstractListModel(parent), table(std::move(records)), style(style) {
    // An empty table stands in for a null one, so the other methods can use the pointer untested.
    if (!table)
        table = std::make_shared<const RecordTable>();
}

std::vector<int> RecordListModel::checkedRows() const {
    std::vector<int> rows;
    rows.reserve(size_t(checkedCount));
    // Stops once checkedCount rows are found: with only row 3 checked among millions, four flags
    // are looked at.
    for (size_t i = 0; i < checked.size() && int(rows.size()) < checkedCount; ++i)
        if (checked[i])
            rows.push_back(int(i));
    return rows;
}

int RecordListModel::rowCount(const QModelIndex& parent) const {
    // The rows of a list view are counted in int.
    return parent.isValid() ? 0 : int(std::min<qsizetype>(table->size(), INT_MAX));
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        if (style == Style::Spans)
            return featurestree::recordText(*table, row);
        const QString name = table->name(row);
        return QCoreApplication::translate("RecordsDialog", "%1 (%2 bases)")
            .arg(name.isEmpty() ? QCoreApplication::translate("RecordsDialog", "(no name)") : name,
                 featurestree::groupedNumber(table->length(row)));
    }
    // Before the first check there are no flags, and a row past their end reads as unchecked.
    if (role == Qt::CheckStateRole && style == Style::Choices)
        return size_t(row) < checked.size() && checked[size_t(row)] ? Qt::Checked : Qt::Unchecked;
    return {};
}

bool RecordListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (style != Style::Choices || role != Qt::CheckStateRole || !index.isValid() ||
        index.row() >= rowCount())
        return false;
    const bool on = value.value<Qt::CheckState>() == Qt::Checked;
    if (checked.empty())
        checked.assign(size_t(rowCount()), false);
    // The count moves only when a flag really changes, so setting the same state twice neither
    // upsets it nor emits dataChanged again.
    if (checked[size_t(index.row())] != on) {
        checked[size_t(index.row())] = on;
        checkedCount += on ? 1 : -1;
        emit dataChanged(index, index, {Qt::CheckStateRole});
    }
    return true;
}

Qt::ItemFlags RecordListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (style == Style::Choices)
        f |= Qt::ItemIsUserCheckable;
    return f;
}
