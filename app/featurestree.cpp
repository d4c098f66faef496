#include "app/featurestree.h"

#include "document/korviadoc.h"

#include <QCoreApplication>
#include <QHash>
#include <QHeaderView>
#include <QLocale>
#include <QTreeWidget>

#include <algorithm>

namespace featurestree {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("KorviaApp", text);
}

// Siblings of a lower rank come first.
int rankOf(EntryKind kind) {
    switch (kind) {
    case EntryKind::FeaturesRoot:
        return 1;
    case EntryKind::RecordsRoot:
        return 2;
    default:
        return 0;
    }
}

bool keepsSequenceOrder(EntryKind kind) {
    return kind == EntryKind::Feature;
}

} // namespace

Entry::Entry(QTreeWidget* parent, const QString& text) : QTreeWidgetItem(parent, {text}) {}

Entry::Entry(QTreeWidgetItem* parent, const QString& text, EntryKind kind, int index,
             qint64 position)
    : QTreeWidgetItem(parent, {text}), entryKind(kind), entryIndex(index), position(position) {}

bool Entry::operator<(const QTreeWidgetItem& other) const {
    const auto* entry = dynamic_cast<const Entry*>(&other);
    const EntryKind otherKind = entry ? entry->entryKind : EntryKind::View;
    const int rank = rankOf(entryKind);
    const int otherRank = rankOf(otherKind);
    if (rank != otherRank) {
        // A descending sort asks other < this: turn the answer round so the groups stay last.
        const QTreeWidget* tree = treeWidget();
        const bool descending = tree && tree->header()->sortIndicatorOrder() == Qt::DescendingOrder;
        return descending ? rank > otherRank : rank < otherRank;
    }
    if (keepsSequenceOrder(entryKind) && entry && keepsSequenceOrder(otherKind)) {
        if (position != entry->position)
            return position < entry->position;
        return entryIndex < entry->entryIndex;
    }
    return QTreeWidgetItem::operator<(other);
}

QString groupedNumber(qint64 value) {
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(value);
}

QString spanText(qint64 first, qint64 last) {
    return groupedNumber(first) + QStringLiteral("..") + groupedNumber(last);
}

qint64 entryStart(const SequenceFeature& feature) {
    return feature.parts.empty() ? feature.first() : feature.parts.front().start;
}

QString strandText(const SequenceFeature& feature) {
    if (feature.mixedStrands())
        return QStringLiteral("\u00b1");
    return feature.complement ? QStringLiteral("\u2212") : QStringLiteral("+");
}

QString entryText(const SequenceFeature& feature) {
    const QString strand = strandText(feature);
    // From where the location begins to where it ends: a join across the end of a circular
    // genome reads "5,075..51".
    const qint64 end = feature.parts.empty() ? feature.last() : feature.parts.back().end;
    return feature.label() + QLatin1Char(' ') + spanText(entryStart(feature), end) +
           QLatin1Char(' ') + strand;
}

QString recordText(const RecordTable& records, qsizetype i) {
    const QString name = records.name(i);
    const SequenceSpan span = records.span(i);
    return (name.isEmpty() ? QString::number(i + 1) : name) + QLatin1Char(' ') +
           spanText(span.start, span.end);
}

void addEntries(QTreeWidgetItem* top, const KorviaDoc& doc) {
    // Each group is filled before it joins the list, so the list sorts it once.
    const std::vector<SequenceFeature>& features = doc.features();
    if (!features.empty()) {
        auto* root = new Entry(nullptr, tr("Features"), EntryKind::FeaturesRoot);
        QHash<QString, Entry*> keys;
        for (int i = 0; i < int(features.size()); ++i) {
            const SequenceFeature& feature = features[std::size_t(i)];
            Entry*& key = keys[feature.key];
            if (key == nullptr)
                key = new Entry(root, feature.key, EntryKind::FeatureKey);
            new Entry(key, entryText(feature), EntryKind::Feature, i, entryStart(feature));
        }
        top->addChild(root);
    }
    if (doc.recordSpans().size() > 1) {
        auto* root = new Entry(nullptr, tr("Records"), EntryKind::RecordsRoot);
        new Entry(root, QString(), EntryKind::RecordList);
        top->addChild(root);
    }
}

QTreeWidgetItem* recordListEntry(QTreeWidgetItem* top) {
    for (int i = 0; top != nullptr && i < top->childCount(); ++i)
        if (kindOf(top->child(i)) == EntryKind::RecordsRoot && top->child(i)->childCount() > 0)
            return top->child(i)->child(0);
    return nullptr;
}

std::vector<SequenceSpan> highlightOf(const QTreeWidgetItem* item, const KorviaDoc& doc) {
    const auto* entry = dynamic_cast<const Entry*>(item);
    if (entry == nullptr)
        return {};
    const std::vector<SequenceFeature>& features = doc.features();
    const auto at = std::size_t(std::max(entry->index(), 0));
    switch (entry->kind()) {
    case EntryKind::Feature:
        if (at < features.size())
            return features[at].parts;
        return {};
    case EntryKind::FeatureKey: {
        std::vector<SequenceSpan> spans;
        for (const SequenceFeature& feature : features)
            if (feature.key == entry->text(0))
                spans.insert(spans.end(), feature.parts.begin(), feature.parts.end());
        return spans;
    }
    default:
        return {};
    }
}

std::optional<SequenceSpan> rangeOf(const QTreeWidgetItem* item, const KorviaDoc& doc) {
    const auto* entry = dynamic_cast<const Entry*>(item);
    if (entry == nullptr || entry->index() < 0)
        return std::nullopt;
    const auto at = std::size_t(entry->index());
    if (entry->kind() == EntryKind::Feature && at < doc.features().size()) {
        const SequenceFeature& feature = doc.features()[at];
        return SequenceSpan{feature.first(), feature.last()};
    }
    return std::nullopt;
}

qsizetype recordAt(const KorviaDoc& doc, qint64 position) {
    return doc.recordSpans().indexAt(position);
}

const SequenceFeature* featureAt(const KorviaDoc& doc, qint64 position) {
    const SequenceFeature* best = nullptr;
    qint64 bestWidth = 0;
    for (const SequenceFeature& feature : doc.features()) {
        const bool inside =
            std::any_of(feature.parts.begin(), feature.parts.end(), [position](const auto& part) {
                return part.start <= position && position <= part.end;
            });
        if (!inside)
            continue;
        // By the bases it covers, not by its outer span: a join across the origin of a
        // circular genome spans it all.
        const qint64 width = feature.length();
        if (best == nullptr || width < bestWidth) {
            best = &feature;
            bestWidth = width;
        }
    }
    return best;
}

QString positionText(const KorviaDoc& doc, qint64 position) {
    const std::vector<QChar>& sequence = *doc.getNucList();
    if (position < 1 || position > qint64(sequence.size()))
        return {};
    const QString separator = QStringLiteral(" \u00b7 ");
    QString text =
        tr("Position %1 (%2)")
            .arg(groupedNumber(position), QString(sequence[std::size_t(position - 1)].toUpper()));
    if (doc.recordSpans().size() > 1)
        if (const qsizetype record = recordAt(doc, position); record >= 0)
            text += separator + tr("record %1").arg(doc.recordSpans().name(record));
    if (const SequenceFeature* feature = featureAt(doc, position))
        text += separator + feature->label();
    return text;
}

} // namespace featurestree
