#include "app/featurestree.h"

#include "document/korviadoc.h"
#include "document/recordcoordinates.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>

namespace featurestree {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("KorviaApp", text);
}

} // namespace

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
    const PackedSequence& sequence = doc.sequence();
    if (position < 1 || position > sequence.size())
        return {};
    const QString separator = QStringLiteral(" \u00b7 ");
    // In a file of several records, the record's own position first; the joined one after it,
    // which Start, End and the filter's period count in.
    const RecordTable& records = doc.recordSpans();
    QString text = tr("Position %1 (%2)")
                       .arg(recordcoordinates::format(records, position),
                            QString(QChar(char16_t(uchar(sequence.at(position - 1)))).toUpper()));
    if (recordcoordinates::speaksRecords(records))
        text += separator + tr("joined %1").arg(groupedNumber(position));
    if (const SequenceFeature* feature = featureAt(doc, position))
        text += separator + feature->label();
    return text;
}

} // namespace featurestree
