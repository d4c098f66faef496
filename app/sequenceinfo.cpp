#include "app/sequenceinfo.h"

#include "app/compositionplot.h"
#include "app/featurestree.h"
#include "document/korviadoc.h"

#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

SequenceInfo::SequenceInfo(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Sequence Information"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    heading = new QLabel(this);
    layout->addWidget(heading);

    figures = new QTableWidget(RowCount, 2, this);
    figures->setEditTriggers(QAbstractItemView::NoEditTriggers);
    figures->setSelectionMode(QAbstractItemView::NoSelection);
    figures->setVerticalHeaderLabels(
        {tr("Length"), tr("A"), tr("C"), tr("G"), tr("T"), tr("Gap"), tr("Other"), tr("GC %")});
    figures->setHorizontalHeaderLabels({tr("Sequence"), tr("Start to End")});
    figures->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    for (int row = 0; row < RowCount; ++row)
        for (int column = 0; column < 2; ++column) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            figures->setItem(row, column, item);
        }
    // The table shows all its rows without scrolling.
    figures->resizeRowsToContents();
    int tableHeight = figures->horizontalHeader()->sizeHint().height() + 2 * figures->frameWidth();
    for (int row = 0; row < RowCount; ++row)
        tableHeight += figures->rowHeight(row);
    figures->setMinimumHeight(tableHeight);
    figures->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(figures);

    profilePlot = new CompositionPlot(this);
    layout->addWidget(profilePlot, 1);
    connect(profilePlot, &CompositionPlot::positionClicked, this, &SequenceInfo::positionClicked);
    resize(520, 520);
}

void SequenceInfo::setDocument(KorviaDoc* document) {
    if (doc != document)
        profilePlot->setMarker(-1);
    doc = document;
    refresh();
}

void SequenceInfo::refresh() {
    stale = true;
    if (!isVisible())
        return;
    stale = false;
    if (doc == nullptr) {
        heading->setText(tr("No document"));
        showCounts(Whole, Composition{});
        showCounts(Range, Composition{});
        profilePlot->setProfile(CompositionProfile{});
        return;
    }
    const std::vector<QChar>& sequence = *doc->getNucList();
    const auto count = qint64(sequence.size());
    const KorviaData data = doc->getModelData();
    const qint64 start = std::max<qint64>(1, data.startNuc);
    const qint64 end = std::min<qint64>(count, data.endNuc);
    heading->setText(
        tr("%1: Start to End is %2").arg(doc->title(), featurestree::spanText(start, end)));
    showCounts(Whole, countComposition(sequence, 1, count));
    showCounts(Range, countComposition(sequence, start, end));
    profilePlot->setProfile(compositionProfile(sequence, start, end, plotWindows));
}

void SequenceInfo::showMarker(qint64 position) {
    profilePlot->setMarker(position);
}

QString SequenceInfo::figure(Row row, Column column) const {
    return figures->item(row, column)->text();
}

void SequenceInfo::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (stale)
        refresh();
}

void SequenceInfo::showCounts(Column column, const Composition& counts) {
    const qint64 values[] = {counts.length(), counts.a,   counts.c,    counts.g,
                             counts.t,        counts.gap, counts.other};
    for (int row = Length; row < GcPercent; ++row)
        figures->item(row, column)->setText(featurestree::groupedNumber(values[row]));
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    figures->item(GcPercent, column)->setText(english.toString(counts.gcPercent(), 'f', 2));
}
