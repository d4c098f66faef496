#include "document/recordcoordinates.h"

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

std::optional<SequenceSpan> parse(const RecordTable& records, QStringView text) {
    Q_UNUSED(records);
    Q_UNUSED(text);
    return std::nullopt;
}

} // namespace recordcoordinates
