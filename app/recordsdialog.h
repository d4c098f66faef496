#pragma once

#include "document/sequencereader.h"

#include <QDialog>

#include <vector>

class QListWidget;

// Offers the records of a file too large to open whole: each record with its length, to be
// checked; every checked one opens as a document of its own.
class RecordsDialog : public QDialog {
    Q_OBJECT

public:
    RecordsDialog(const QString& fileName, const QString& reason,
                  const std::vector<SequenceRecord>& records, QWidget* parent = nullptr);

    // The checked records, 0-based in the order given, ascending.
    std::vector<int> chosenRecords() const;
    QListWidget* recordList() const { return list; }

private:
    QListWidget* list = nullptr;
};
