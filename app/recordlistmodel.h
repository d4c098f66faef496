#pragma once

#include "document/recordtable.h"

#include <QAbstractListModel>

#include <memory>
#include <vector>

// The records of a file as a list: one row per record, its text made when the row is shown,
// so that ten million records cost no item each.
class RecordListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum class Style {
        Spans,   // "NC_001416 1..48,502": the records of a document, where they lie
        Choices, // "NC_001416 (48,502 bases)", to be checked: the records of a file to open
    };

    RecordListModel(std::shared_ptr<const RecordTable> records, Style style,
                    QObject* parent = nullptr);

    const RecordTable& records() const { return *table; }
    // The rows checked (Choices), ascending.
    std::vector<int> checkedRows() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::shared_ptr<const RecordTable> table;
    Style style;
    // One flag per record, made once the first is checked.
    std::vector<bool> checked;
    int checkedCount = 0;
};
