#pragma once

// The checks the annotation fuzzer makes of one input, shared with the test that replays its
// seeds: the reading ends, its features lie within the records their lines name, each part
// within its feature's bounds, and the error list agrees with its count. The same bytes
// compressed read alike.

#include "document/annotationreader.h"
#include "document/recordtable.h"
#include "tests/support/gzipfiles.h"

#include <QBuffer>
#include <QString>

namespace annotationcheck {

// The records inputs are matched against: short, so that positions pass their ends.
inline const RecordTable& records() {
    static const RecordTable table = [] {
        RecordTable t{
            {QStringLiteral("chr1"), 1000}, {QStringLiteral("chr2"), 50}, {QStringLiteral("c"), 7}};
        t.addAlias(1, "NC_2.1");
        return t;
    }();
    return table;
}

inline AnnotationReader::Result readBytes(const QByteArray& bytes, const QString& name) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    AnnotationReader::Request request;
    request.records = &records();
    return AnnotationReader::read(buffer, name, request);
}

// Empty when every check holds, else what failed.
inline QString check(const QByteArray& bytes, const QString& name, bool compressedToo = true) {
    const AnnotationReader::Result r = readBytes(bytes, name);
    if (!r.ok) {
        if (r.error.isEmpty())
            return QStringLiteral("refused without a reason");
        if (r.features.size() != 0)
            return QStringLiteral("refused with features");
        return {};
    }
    if (qint64(r.errors.size()) != std::min<qint64>(r.errorCount, AnnotationReader::MaxKeptErrors))
        return QStringLiteral("%1 errors kept of %2").arg(r.errors.size()).arg(r.errorCount);
    qint64 previous = 0;
    for (const AnnotationReader::LineError& e : r.errors) {
        if (e.line < previous || e.line < 1 || e.line > r.lines || e.reason.isEmpty())
            return QStringLiteral("error at line %1 out of order or empty").arg(e.line);
        previous = e.line;
    }
    const RecordTable& table = records();
    for (qsizetype i = 0; i < r.features.size(); ++i) {
        const SequenceFeature f = r.features.at(i);
        if (f.parts.empty())
            return QStringLiteral("feature %1 has no part").arg(i);
        const qsizetype record = table.indexAt(f.first());
        if (record < 0 || table.indexAt(f.last()) != record)
            return QStringLiteral("feature %1 crosses or leaves the records").arg(i);
        for (const SequenceSpan& p : f.parts)
            if (p.start > p.end || p.start < r.features.first(i) || p.end > r.features.last(i))
                return QStringLiteral("feature %1 has a part outside its bounds").arg(i);
        if (f.key.isEmpty() || f.key != r.features.kinds().value(r.features.kindOf(i)))
            return QStringLiteral("feature %1 has no kind").arg(i);
    }
    if (compressedToo) {
        const AnnotationReader::Result z = readBytes(gzipfiles::gzipMember(bytes), name + ".gz");
        if (!z.ok || z.features.size() != r.features.size() || z.errorCount != r.errorCount)
            return QStringLiteral("the gzip copy reads otherwise");
    }
    return {};
}

} // namespace annotationcheck
