#include "document/korwriter.h"

#include "document/korviadata.h"
#include "document/latin1.h"
#include "document/packedsequence.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr size_t LineLength = 80;
// Sequence lines gathered per write call.
constexpr size_t LinesPerChunk = 8192;

bool writeAll(QIODevice& out, const char* p, qint64 n) {
    return out.write(p, n) == n;
}

// Kept per thread, as errno is: the writer is a plain function that any thread may call.
thread_local KorWriter::Outcome latest;

QString tr(const char* text) {
    return QCoreApplication::translate("KorWriter", text);
}

// Whether QSaveFile will have to write path itself: the folder refuses a new file while path
// exists (it only falls back when the temporary file is refused).
bool folderRefusesNewFile(const QFileInfo& target) {
    if (!target.exists())
        return false;
    QTemporaryFile probe(target.absoluteDir().filePath(QStringLiteral(".korvia-XXXXXX")));
    return !probe.open();
}

QString failure(const QString& why, bool inPlace) {
    if (!inPlace)
        return why;
    return why + QLatin1Char('\n') +
           tr("The file was being written in place and may be incomplete.");
}

} // namespace

namespace {

// The .kor text of count characters, copy(first, n, d) putting n of them as bytes at d.
template <class Copy>
bool writeKor(QIODevice& out, const KorviaData& data, qint64 count, Copy copy) {
    const QByteArray headBytes = data.headerLines() + QByteArray::number(count) + '\n';
    if (!writeAll(out, headBytes.constData(), headBytes.size()))
        return false;

    // No more room than the sequence fills: a small document is saved without a chunk's worth
    // of buffer.
    const size_t lines =
        size_t(std::min<qint64>(qint64(LinesPerChunk), count / qint64(LineLength) + 1));
    const auto buf = std::make_unique_for_overwrite<char[]>(lines * (LineLength + 1) + 1);
    const auto text = std::make_unique_for_overwrite<char[]>(lines * LineLength);
    qint64 at = 0;
    do {
        // A chunk's characters at once, then broken into lines.
        const qint64 n = std::min<qint64>(count - at, qint64(lines * LineLength));
        copy(at, n, text.get());
        char* d = buf.get();
        for (qint64 i = 0; i < n; i += qint64(LineLength)) {
            const size_t k = size_t(std::min<qint64>(n - i, qint64(LineLength)));
            std::memcpy(d, text.get() + i, k);
            d += k;
            if (k == LineLength)
                *d++ = '\n';
        }
        at += n;
        // After the last character one more line break, so a count that is a multiple of 80
        // ends with an empty line and an empty sequence leaves line 5 empty.
        if (at == count)
            *d++ = '\n';
        if (!writeAll(out, buf.get(), d - buf.get()))
            return false;
    } while (at < count);

    if (auto* file = qobject_cast<QFileDevice*>(&out))
        return file->flush();
    return true;
}

// Writes through a temporary file beside path, as write(path, ...) promises.
template <class Body> bool writeFile(const QString& path, Body body) {
    latest = KorWriter::Outcome();
    // A device or a directory is never replaced by a file.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        latest.error = tr("It is a folder or a device, not a file.");
        return false;
    }
    const bool inPlace = folderRefusesNewFile(info);
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        latest.error = file.errorString();
        return false;
    }
    if (!body(file)) {
        latest.error = failure(file.errorString(), inPlace);
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        latest.error = failure(file.errorString(), inPlace);
        return false;
    }
    latest.inPlace = inPlace;
    return true;
}

} // namespace

bool KorWriter::write(QIODevice& out, const KorviaData& data, const PackedSequence& nucleotides) {
    return writeKor(out, data, nucleotides.size(),
                    [&](qint64 first, qint64 n, char* d) { nucleotides.copyOut(first, n, d); });
}

bool KorWriter::write(QIODevice& out, const KorviaData& data,
                      const std::vector<QChar>& nucleotides) {
    return writeKor(out, data, qint64(nucleotides.size()), [&](qint64 first, qint64 n, char* d) {
        latin1::narrow(nucleotides.data() + first, d, size_t(n));
    });
}

KorWriter::Outcome KorWriter::lastWrite() {
    return latest;
}

bool KorWriter::write(const QString& path, const KorviaData& data,
                      const PackedSequence& nucleotides) {
    return writeFile(path, [&](QIODevice& file) { return write(file, data, nucleotides); });
}

bool KorWriter::write(const QString& path, const KorviaData& data,
                      const std::vector<QChar>& nucleotides) {
    return writeFile(path, [&](QIODevice& file) { return write(file, data, nucleotides); });
}
