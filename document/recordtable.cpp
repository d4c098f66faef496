/*
 * Keeps record names and lengths as running sums: nameEnds cuts one byte buffer into names, and
 * neighbouring entries of starts differ by a record's length. Appending extends both, and a
 * position is found by binary search in starts. Aliases refer to records by index, so dropEmpty,
 * which renumbers records, has to rewrite them as well.
 */
#include "document/recordtable.h"

#include <algorithm>

RecordTable::RecordTable(std::initializer_list<SequenceRecord> records) {
    for (const SequenceRecord& record : records)
        append(record.name.toUtf8(), record.length);
}

// A fresh table brings back the single 0 in starts, which append and totalLength read through
// back().
void RecordTable::clear() {
    *this = RecordTable();
}

// Lengths 5 and 3 turn starts into 0, 5, 8.
void RecordTable::append(QByteArrayView name, qint64 length) {
    names.append(name);
    nameEnds.push_back(qint64(names.size()));
    starts.push_back(starts.back() + length);
}

void RecordTable::setLastLength(qint64 length) {
    if (!empty())
        starts.back() = starts[starts.size() - 2] + length;
}

void RecordTable::dropEmpty() {
    // Aliases follow their records to their new places; those of records dropped go.
    if (!aliasRecords.empty()) {
        // Must run before the compaction below, which overwrites the starts tested here. Lengths
        // 4, 0, 2 give 0, -1, 1.
        std::vector<qint64> newIndex(nameEnds.size(), -1);
        for (size_t i = 0, k = 0; i < nameEnds.size(); ++i)
            if (starts[i + 1] > starts[i])
                newIndex[i] = qint64(k++);
        RecordTable moved;
        for (qsizetype a = 0; a < aliasCount(); ++a)
            if (const qint64 to = newIndex[size_t(aliasRecords[size_t(a)])]; to >= 0)
                moved.addAlias(to, aliasName(a));
        aliasNames = std::move(moved.aliasNames);
        aliasEnds = std::move(moved.aliasEnds);
        aliasRecords = std::move(moved.aliasRecords);
    }
    // In place: the names and starts of the records kept move forward.
    qint64 nameAt = 0;
    qint64 nameFrom = 0;
    size_t kept = 0;
    for (size_t i = 0; i < nameEnds.size(); ++i) {
        const qint64 nameEnd = nameEnds[i];
        if (starts[i + 1] > starts[i]) {
            const qint64 n = nameEnd - nameFrom;
            // The target lies before the source, so copying forward is sound even where they
            // overlap.
            if (nameAt != nameFrom)
                std::copy_n(names.constData() + nameFrom, n, names.data() + nameAt);
            nameAt += n;
            nameEnds[kept] = nameAt;
            // kept never exceeds i, so starts[i + 1] is still the old value when the next round
            // reads it.
            starts[kept] = starts[i];
            ++kept;
        }
        nameFrom = nameEnd;
    }
    if (kept == nameEnds.size())
        return;
    // Read before the resize cuts it off. With no record kept, starts ends up as one entry again.
    const qint64 total = starts.back();
    names.truncate(nameAt);
    names.squeeze();
    nameEnds.resize(kept);
    nameEnds.shrink_to_fit();
    starts.resize(kept + 1);
    starts.back() = total;
    starts.shrink_to_fit();
}

// The index is not checked against size(), since dropEmpty fills a scratch table that has aliases
// but no records.
void RecordTable::addAlias(qsizetype record, QByteArrayView alias) {
    if (record < 0 || alias.isEmpty())
        return;
    aliasNames.append(alias);
    aliasEnds.push_back(qint64(aliasNames.size()));
    aliasRecords.push_back(record);
}

QByteArray RecordTable::aliasName(qsizetype i) const {
    const qint64 from = i == 0 ? 0 : aliasEnds[size_t(i) - 1];
    return aliasNames.mid(from, aliasEnds[size_t(i)] - from);
}

QString RecordTable::name(qsizetype i) const {
    const qint64 from = i == 0 ? 0 : nameEnds[size_t(i) - 1];
    const QByteArrayView bytes(names.constData() + from, nameEnds[size_t(i)] - from);
    // Decided for each name by itself, so one Latin-1 name leaves the others read as UTF-8.
    return bytes.isValidUtf8() ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

// With starts 0, 5, 5, 8, position 5 gives record 0 and position 6 gives record 2: the empty
// record 1 is never found.
qsizetype RecordTable::indexAt(qint64 position) const {
    if (empty() || position < 1 || position > starts.back())
        return -1;
    // The first start at or past the position ends the record before it.
    const auto it = std::lower_bound(starts.begin() + 1, starts.end(), position);
    return qsizetype(it - starts.begin()) - 1;
}

bool RecordTable::operator==(const std::vector<SequenceRecord>& records) const {
    if (qsizetype(records.size()) != size())
        return false;
    for (qsizetype i = 0; i < size(); ++i)
        if (at(i) != records[size_t(i)])
            return false;
    return true;
}

bool RecordTable::operator==(const std::vector<RecordSpan>& spans) const {
    if (qsizetype(spans.size()) != size())
        return false;
    for (qsizetype i = 0; i < size(); ++i)
        if (name(i) != spans[size_t(i)].name || span(i) != spans[size_t(i)].span)
            return false;
    return true;
}
