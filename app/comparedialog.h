#pragma once

#include "curve/viewid.h"
#include "view3d/compareview.h"

#include <QDialog>

#include <vector>

class KorviaDoc;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QListWidget;

// View > Compare: which sequences go into one comparison (open documents, and the records of
// a multi-record document, each a line to tick) and the kind of view that draws them. OK
// needs two or more ticked.
class CompareDialog : public QDialog {
    Q_OBJECT

public:
    // Records beyond this many of one document are not offered one by one.
    static constexpr int mostRecords = 2000;

    CompareDialog(const std::vector<KorviaDoc*>& docs, QWidget* parent = nullptr);

    // The ticked sequences, in the list's order.
    std::vector<CompareView::Source> sources() const;
    ViewID kind() const;

    QListWidget* sequenceList() const { return list; }
    QComboBox* kindBox() const { return kinds; }
    QDialogButtonBox* buttons() const { return buttonBox; }

private:
    void ticksChanged();

    QListWidget* list = nullptr;
    QComboBox* kinds = nullptr;
    QLabel* note = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    std::vector<CompareView::Source> offered;
};
