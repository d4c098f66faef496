#include "document/recordcoordinates.h"

#include "document/parametertable.h"

#include <QLocale>

namespace recordcoordinates {

QString grouped(qint64 value) {
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(value);
}

std::optional<RecordPosition> locate(const RecordTable& records, qint64 position) {
    const qsizetype record = records.indexAt(position);
    if (record < 0)
        return std::nullopt;
    return RecordPosition{record, position - records.span(record).start + 1};
}

QString recordLabel(const RecordTable& records, qsizetype record) {
    const QString name = records.name(record);
    return name.isEmpty() ? QString::number(record + 1) : name;
}

QString format(const RecordTable& records, qint64 position) {
    if (speaksRecords(records))
        if (const std::optional<RecordPosition> at = locate(records, position))
            return recordLabel(records, at->record) + QLatin1Char(':') + grouped(at->local);
    return grouped(position);
}

namespace {

// A position as typed: digits, perhaps grouped by commas in threes ("1,200,000"). None for
// anything else, 0 and numbers too large to be a position.
std::optional<qint64> parsePosition(QStringView text) {
    if (text.isEmpty())
        return std::nullopt;
    if (text.contains(u',')) {
        // Each group after the first holds three digits; the first one to three.
        qsizetype group = 0;
        bool first = true;
        for (qsizetype i = 0; i <= text.size(); ++i) {
            if (i < text.size() && text[i] != u',') {
                ++group;
                continue;
            }
            if (first ? (group < 1 || group > 3) : group != 3)
                return std::nullopt;
            first = false;
            group = 0;
        }
    }
    qint64 value = 0;
    for (const QChar c : text) {
        if (c == u',')
            continue;
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        // Past any position a document holds (the same bound as every other outside input),
        // and checked each digit, far from overflowing.
        if (value > parametertable::maxPosition)
            return std::nullopt;
    }
    if (value < 1)
        return std::nullopt;
    return value;
}

// "A" or "A-B", positions as parsePosition takes them.
std::optional<SequenceSpan> parseRange(QStringView text) {
    const qsizetype dash = text.indexOf(u'-');
    if (dash < 0) {
        const std::optional<qint64> at = parsePosition(text);
        if (!at)
            return std::nullopt;
        return SequenceSpan{*at, *at};
    }
    const std::optional<qint64> first = parsePosition(text.left(dash).trimmed());
    const std::optional<qint64> last = parsePosition(text.mid(dash + 1).trimmed());
    if (!first || !last || *last < *first)
        return std::nullopt;
    return SequenceSpan{*first, *last};
}

// The record named name: the exact name first, then an alias (a GenBank VERSION or ACCESSION),
// else the only record of that name or alias in another case.
qsizetype findRecord(const RecordTable& records, QStringView name) {
    if (name.isEmpty())
        return -1;
    qsizetype folded = -1;
    bool foldedAmbiguous = false;
    auto fold = [&](const QString& candidate, qsizetype record) {
        if (candidate.compare(name, Qt::CaseInsensitive) != 0)
            return;
        // A record's VERSION and ACCESSION may both fold to it: one record, not two.
        if (folded >= 0 && folded != record)
            foldedAmbiguous = true;
        folded = record;
    };
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QString candidate = records.name(i);
        if (candidate == name)
            return i;
        fold(candidate, i);
    }
    for (qsizetype a = 0; a < records.aliasCount(); ++a) {
        const QString alias = QString::fromUtf8(records.aliasName(a));
        if (alias == name)
            return records.aliasRecord(a);
        fold(alias, records.aliasRecord(a));
    }
    return foldedAmbiguous ? -1 : folded;
}

} // namespace

std::optional<SequenceSpan> parse(const RecordTable& records, QStringView text) {
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Joined positions; a table of no records (a .kor file) sets no bound, the caller does.
    if (const std::optional<SequenceSpan> joined = parseRange(text)) {
        if (!records.empty() && joined->end > records.totalLength())
            return std::nullopt;
        return joined;
    }
    // A record by its name alone: the whole of it.
    if (const qsizetype whole = findRecord(records, text); whole >= 0)
        return records.span(whole);
    // "NAME:range", record-local. A name may hold colons itself: the last one separates.
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return std::nullopt;
    const qsizetype record = findRecord(records, text.left(colon).trimmed());
    const std::optional<SequenceSpan> local = parseRange(text.mid(colon + 1).trimmed());
    if (record < 0 || !local || local->end > records.length(record))
        return std::nullopt;
    const qint64 offset = records.span(record).start - 1;
    return SequenceSpan{local->start + offset, local->end + offset};
}

} // namespace recordcoordinates
