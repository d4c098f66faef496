#include "document/recordcoordinates.h"

#include <QLocale>

namespace recordcoordinates {

QString format(const RecordTable& records, qint64 position) {
    const QString number = QLocale(QLocale::English).toString(position);
    Q_UNUSED(records);
    return number;
}

std::optional<SequenceSpan> parse(const RecordTable& records, QStringView text) {
    Q_UNUSED(records);
    Q_UNUSED(text);
    return std::nullopt;
}

} // namespace recordcoordinates
