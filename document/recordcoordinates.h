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
// table of one record or none.
QString format(const RecordTable& records, qint64 position);

// The span text names: "1200000" and "1,200,000" (a joined position), "chr2:1,003" and
// "chr2:1,000-2,000" (record-local), "chr2" (the whole record), "100-200" (joined). None when
// text is no location in records (an unknown record, a position outside it, a range that ends
// before it starts).
std::optional<SequenceSpan> parse(const RecordTable& records, QStringView text);

} // namespace recordcoordinates
