/*
 * Offers sequences as a list with check boxes and hands back the ticked ones as sources for a
 * comparison. The constructor fills offered first and then makes one list item for each entry in
 * the same order, so a row number is also an index into offered. Each tick runs ticksChanged(),
 * which decides whether OK can be pressed. sources() and kind() read the widgets' state at the
 * time of the call.
 */
#include "app/comparedialog.h"

#include "curve/viewkinds.h"
#include "document/korviadoc.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

CompareDialog::CompareDialog(const std::vector<KorviaDoc*>& docs, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tr("Compare"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Sequences to compare, each in a lane of its own:"), this));
    list = new QListWidget(this);
    list->setObjectName(QStringLiteral("compareSequences"));
    layout->addWidget(list);
    note = new QLabel(this);
    note->setWordWrap(true);
    layout->addWidget(note);

    bool manyRecords = false;
    for (KorviaDoc* doc : docs) {
        if (doc == nullptr)
            continue;
        // The document as a whole comes first, with no span; the empty span is what later tells it
        // from its records.
        offered.push_back({doc, doc->title(), std::nullopt});
        const RecordTable& records = doc->recordSpans();
        if (records.size() < 2)
            continue;
        if (records.size() > mostRecords) {
            manyRecords = true;
            continue;
        }
        for (qsizetype r = 0; r < records.size(); ++r) {
            const QString name = records.name(r);
            // A record without a name goes by its number from 1, so r = 0 is shown as "1".
            offered.push_back(
                {doc, name.isEmpty() ? QString::number(r + 1) : name, records.span(r)});
        }
    }
    for (const CompareView::Source& source : offered) {
        // Both texts go into one arg() call, so a "%2" inside a record's name is not taken for a
        // place marker.
        const QString text =
            source.span ? QStringLiteral("    %1 (%2)").arg(source.title, source.doc->title())
                        : source.title;
        auto* item = new QListWidgetItem(text, list);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
    }
    if (manyRecords)
        note->setText(
            tr("Documents of more than %1 records offer no records one by one.").arg(mostRecords));

    auto* form = new QFormLayout;
    kinds = new QComboBox(this);
    kinds->setObjectName(QStringLiteral("compareKind"));
    // The id is stored with the entry because kinds without a rule are left out, so a row number
    // would not identify the kind.
    for (const ViewKind& kind : viewKinds()) {
        if (kind.makeRule != nullptr)
            kinds->addItem(QString(kind.name), int(kind.id));
    }
    form->addRow(tr("&View:"), kinds);
    layout->addLayout(form);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttonBox);
    // Connected only after the list is filled, since setting an item's flags or check state emits
    // itemChanged too. The direct call then greys out OK for the start, when nothing is ticked.
    connect(list, &QListWidget::itemChanged, this, &CompareDialog::ticksChanged);
    ticksChanged();
}

void CompareDialog::ticksChanged() {
    int ticked = 0;
    for (int i = 0; i < list->count(); ++i)
        ticked += list->item(i)->checkState() == Qt::Checked;
    buttonBox->button(QDialogButtonBox::Ok)->setEnabled(ticked >= 2);
}

std::vector<CompareView::Source> CompareDialog::sources() const {
    std::vector<CompareView::Source> chosen;
    for (int i = 0; i < list->count() && i < static_cast<int>(offered.size()); ++i) {
        if (list->item(i)->checkState() == Qt::Checked)
            chosen.push_back(offered[static_cast<std::size_t>(i)]);
    }
    return chosen;
}

ViewID CompareDialog::kind() const {
    return static_cast<ViewID>(kinds->currentData().toInt());
}
