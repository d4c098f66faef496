#pragma once

#include "document/recordtable.h"

#include <QDialog>

#include <vector>

class QListView;
class RecordListModel;

// Offers the records of a file too large to open whole: each record with its length, to be
// checked; every checked one opens as a document of its own. The list is a model over the
// records, however many there are.
class RecordsDialog : public QDialog {
    Q_OBJECT

public:
    RecordsDialog(const QString& fileName, const QString& reason, const RecordTable& records,
                  QWidget* parent = nullptr);

    // The checked records, 0-based in the order given, ascending.
    std::vector<int> chosenRecords() const;
    QListView* recordList() const { return list; }
    RecordListModel* recordModel() const { return model; }

private:
    QListView* list = nullptr;
    RecordListModel* model = nullptr;
};
