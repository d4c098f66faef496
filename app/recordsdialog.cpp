#include "app/recordsdialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

RecordsDialog::RecordsDialog(const QString& fileName, const QString& reason,
                             const std::vector<SequenceRecord>& records, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tr("Open Records"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(tr("%1 cannot be opened whole. %2\n\nChoose the records to open; "
                               "each opens as a document of its own.")
                                .arg(fileName, reason),
                            this);
    text->setWordWrap(true);
    layout->addWidget(text);

    list = new QListWidget(this);
    const QLocale locale;
    for (const SequenceRecord& record : records) {
        const QString name = record.name.isEmpty() ? tr("(no name)") : record.name;
        auto* item = new QListWidgetItem(
            tr("%1 (%2 bases)").arg(name, locale.toString(record.length)), list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
    }
    layout->addWidget(list);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setText(tr("Open"));
    ok->setEnabled(false);
    connect(list, &QListWidget::itemChanged, this,
            [this, ok] { ok->setEnabled(!chosenRecords().empty()); });
    // A double click opens that record alone.
    connect(list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(list->item(i) == item ? Qt::Checked : Qt::Unchecked);
        accept();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(480, 420);
}

std::vector<int> RecordsDialog::chosenRecords() const {
    std::vector<int> chosen;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            chosen.push_back(i);
    return chosen;
}
