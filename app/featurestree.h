#pragma once

#include "document/recordtable.h"
#include "document/sequencefeature.h"

#include <QString>
#include <QTreeWidgetItem>

#include <optional>
#include <vector>

class KorviaDoc;
class QTreeWidget;

// The navigator's entries beyond a document's views: its annotated features, grouped by key,
// and the records of a multi-record file (one entry that holds their list, however many they
// are), and the texts that tie a position back to them.
namespace featurestree {

// What a navigator entry stands for.
enum class EntryKind {
    View,         // a document or one of its views
    FeaturesRoot, // "Features"
    FeatureKey,   // "CDS", "gene", ... below "Features"
    Feature,      // one feature
    RecordsRoot,  // "Records"
    RecordList,   // below "Records": the one entry that shows the list of records
};

// A navigator entry. The views of a document keep the navigator's order by name; "Features" and
// "Records" stay below them whichever way the list is sorted, and features and records keep
// their order along the sequence.
class Entry : public QTreeWidgetItem {
public:
    Entry(QTreeWidget* parent, const QString& text);
    Entry(QTreeWidgetItem* parent, const QString& text, EntryKind kind = EntryKind::View,
          int index = -1, qint64 position = 0);

    EntryKind kind() const { return entryKind; }
    // The feature's index in its document's list; -1 for the others.
    int index() const { return entryIndex; }

    bool operator<(const QTreeWidgetItem& other) const override;

private:
    EntryKind entryKind = EntryKind::View;
    int entryIndex = -1;
    qint64 position = 0; // where a feature begins, for its order
};

inline EntryKind kindOf(const QTreeWidgetItem* item) {
    const auto* entry = dynamic_cast<const Entry*>(item);
    return entry ? entry->kind() : EntryKind::View;
}

// "12,345": positions and counts with thousands separators, whatever the user's locale.
QString groupedNumber(qint64 value);
// "711..1,442"
QString spanText(qint64 first, qint64 last);
// Where a feature's location begins: its first part's start.
qint64 entryStart(const SequenceFeature& feature);
// "+", "−" (U+2212), or "±" for a feature with parts on both strands.
QString strandText(const SequenceFeature& feature);
// "CDS gpA (gene A) 711..1,442 −": the label, where the location begins and ends, the strand.
QString entryText(const SequenceFeature& feature);
// "NC_001416 1..48,502": record i's name (its 1-based number without one) and span.
QString recordText(const RecordTable& records, qsizetype i);

// Adds "Features" (when doc has any) and "Records" (when its file had several) below top;
// "Records" gets one entry of kind RecordList, which the main window fills with the list.
void addEntries(QTreeWidgetItem* top, const KorviaDoc& doc);
// The RecordList entry below top, or null.
QTreeWidgetItem* recordListEntry(QTreeWidgetItem* top);

// The spans an entry of doc stands for on the curve: a feature's parts, every feature of a key;
// empty for the others.
std::vector<SequenceSpan> highlightOf(const QTreeWidgetItem* item, const KorviaDoc& doc);
// The range an entry of doc sets Start and End to: a feature's first to last position; none for
// the other entries.
std::optional<SequenceSpan> rangeOf(const QTreeWidgetItem* item, const KorviaDoc& doc);

// The record of doc that holds position (1-based), or -1.
qsizetype recordAt(const KorviaDoc& doc, qint64 position);
// The innermost feature of doc with a part holding position, the one whose parts cover the
// fewest bases (the first of equals), or null.
const SequenceFeature* featureAt(const KorviaDoc& doc, qint64 position);
// "Position 12,345 (G) · record NC_001416 · CDS gpA (gene A)": the record only when the file
// had several, the feature only inside one. Empty for a position outside the sequence.
QString positionText(const KorviaDoc& doc, qint64 position);

} // namespace featurestree
