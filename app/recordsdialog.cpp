/*
 * Builds the dialog in which the user picks records: a text with the reason, a list of checkable
 * rows and the buttons. The choice is held by the model alone, and chosenRecords() reads it from
 * there. Each changed flag comes back through dataChanged, which enables or disables the Open
 * button.
 */
#include "app/recordsdialog.h"

#include "app/recordlistmodel.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

RecordsDialog::RecordsDialog(const QString& fileName, const QString& reason,
                             const RecordTable& records, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tr("Open Records"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(tr("%1 cannot be opened whole. %2\n\nChoose the records to open; "
                               "each opens as a document of its own.")
                                .arg(fileName, reason),
                            this);
    text->setWordWrap(true);
    layout->addWidget(text);

    list = new QListView(this);
    list->setUniformItemSizes(true);
    // Laid out a slice at a time between the GUI's events: a file may have millions.
    list->setLayoutMode(QListView::Batched);
    list->setBatchSize(50000);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The model gets a table object of its own, so it does not hold on to the caller's reference.
    model = new RecordListModel(std::make_shared<const RecordTable>(records),
                                RecordListModel::Style::Choices, this);
    list->setModel(model);
    layout->addWidget(list);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setText(tr("Open"));
    // Nothing is checked at first, and no dataChanged has come to say so.
    ok->setEnabled(false);
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this, ok] { ok->setEnabled(!chosenRecords().empty()); });
    // A double click opens that record alone.
    connect(list, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        // chosenRecords() returns a vector of its own, so unchecking rows inside the loop does not
        // disturb the rows being walked.
        for (int row : chosenRecords())
            model->setData(model->index(row), Qt::Unchecked, Qt::CheckStateRole);
        model->setData(index, Qt::Checked, Qt::CheckStateRole);
        // Accepted only after the flags are set, so whoever reads chosenRecords() next finds this
        // one record.
        accept();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(480, 420);
}

std::vector<int> RecordsDialog::chosenRecords() const {
    return model->checkedRows();
}
