#pragma once

#include "document/recordtable.h"
#include "document/sequencefeature.h"

#include <QString>

#include <vector>

class KorviaDoc;

// The texts of the navigator's feature and record entries, and those that tie a position back
// to the sequence: its record and its innermost feature.
namespace featurestree {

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

// The record of doc that holds position (1-based), or -1.
qsizetype recordAt(const KorviaDoc& doc, qint64 position);
// The innermost feature of doc with a part holding position, the one whose parts cover the
// fewest bases (the first of equals), or null.
const SequenceFeature* featureAt(const KorviaDoc& doc, qint64 position);
// "Position 12,345 (G) · record NC_001416 · CDS gpA (gene A)": the record only when the file
// had several, the feature only inside one. Empty for a position outside the sequence.
QString positionText(const KorviaDoc& doc, qint64 position);

} // namespace featurestree
