#pragma once

#include "document/recordtable.h"
#include "document/sequencefeature.h"

#include <QString>
#include <QStringView>

#include <optional>

// Positions as a multi-record file's user speaks of them: in the record's own coordinates
// ("REC2:1,003"), while the document counts along the records joined.
namespace recordcoordinates {

// position (1-based, joined) as "REC2:1,003" in a table of several records; as "1,003" in a
// table of one record or none, and for a position outside every record. A record without a
// name goes by its 1-based number, as its document's title calls it.
QString format(const RecordTable& records, qint64 position);

// Whether positions of records are told in record coordinates: a table of several records.
inline bool speaksRecords(const RecordTable& records) {
    return records.size() > 1;
}

// Where a joined position lies: the record (0-based) and the position in it (1-based).
struct RecordPosition {
    qsizetype record = -1;
    qint64 local = 0;
};
// None for a position outside every record.
std::optional<RecordPosition> locate(const RecordTable& records, qint64 position);

// What a record is called in coordinates: its name, or its 1-based number without one.
QString recordLabel(const RecordTable& records, qsizetype record);

// "1,003": digits grouped in threes, as every position is shown.
QString grouped(qint64 value);

// The span text names: "1200000" and "1,200,000" (a joined position), "chr2:1,003" and
// "chr2:1,000-2,000" (record-local), "chr2" (the whole record), "100-200" (joined). None when
// text is no location in records (an unknown record, a position outside it, a range that ends
// before it starts).
std::optional<SequenceSpan> parse(const RecordTable& records, QStringView text);

} // namespace recordcoordinates
