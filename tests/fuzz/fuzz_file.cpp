// libFuzzer target: the bytes written to a file and opened by the document, the whole road a
// user's file takes (a QFile, a compressed file's stated size, the document taking the reading
// over), against the same bytes read in memory through SequenceInput::load. The other targets
// read in memory only; this one is slower by the file it writes for every input.
#include "document/composition.h"
#include "document/korviadoc.h"
#include "document/sequenceinput.h"
#include "tests/support/readeroracle.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QString check(const QByteArray& bytes) {
    static QTemporaryDir dir;
    // No extension: the content alone picks the reader, for the file as for the buffer.
    const QString path = dir.filePath(QStringLiteral("input"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size())
            return QStringLiteral("cannot write %1").arg(path);
    }
    // A compressed file may state any size, which the vector is reserved for within the
    // memory bound: a bound below the fuzzer's own malloc limit, the same for both readings.
    SequenceInput::Request request;
    request.limits.memoryBytes = qint64(512) << 20;
    KorviaDoc doc;
    doc.setReadLimits(request.limits);
    const bool opened = doc.openDocument(path);

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const SequenceInput::Result read = SequenceInput::load(buffer, path, request);
    if (opened != (read.status == SequenceInput::Status::Ok))
        return opened ? QStringLiteral("the file opens, its bytes in memory do not: %1")
                            .arg(read.error)
                      : QStringLiteral("the file does not open (%1), its bytes in memory do")
                            .arg(doc.openError());
    if (!opened)
        return doc.openError().isEmpty() ? QStringLiteral("refused without saying why") : QString();
    const QByteArray bytesRead = readeroracle::toBytes(read.sequence);
    if (readeroracle::toBytes(doc.sequence()) != bytesRead ||
        readeroracle::toBytes(*doc.getNucList()) != bytesRead)
        return QStringLiteral("the file reads other than its bytes in memory");
    const Composition counted = countComposition(read.sequence, 1, read.sequence.size());
    if (!(doc.composition() == counted) || !(read.composition == counted) ||
        doc.skippedCharacters() != counted.other)
        return QStringLiteral("the counts of the reading are not those of its sequence");
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString error = check(bytes);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "check file: %s\n", qPrintable(error));
        std::abort();
    }
    return 0;
}
