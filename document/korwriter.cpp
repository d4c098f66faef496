#include "document/korwriter.h"

#include "document/korviadata.h"
#include "document/latin1.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <algorithm>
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

bool KorWriter::write(QIODevice& out, const KorviaData& data,
                      const std::vector<QChar>& nucleotides) {
    const QByteArray headBytes =
        data.headerLines() + QByteArray::number(qulonglong(nucleotides.size())) + '\n';
    if (!writeAll(out, headBytes.constData(), headBytes.size()))
        return false;

    // No more room than the sequence fills: a small document is saved without a chunk's worth
    // of buffer.
    const size_t lines = std::min(LinesPerChunk, nucleotides.size() / LineLength + 1);
    const auto buf = std::make_unique_for_overwrite<char[]>(lines * (LineLength + 1) + 1);
    const QChar* p = nucleotides.data();
    size_t left = nucleotides.size();
    do {
        char* d = buf.get();
        for (size_t line = 0; line < LinesPerChunk && left > 0; ++line) {
            const size_t n = std::min(left, LineLength);
            latin1::narrow(p, d, n);
            d += n;
            if (n == LineLength)
                *d++ = '\n';
            p += n;
            left -= n;
        }
        // After the last character one more line break, so a count that is a multiple of 80
        // ends with an empty line and an empty sequence leaves line 5 empty.
        if (left == 0)
            *d++ = '\n';
        if (!writeAll(out, buf.get(), d - buf.get()))
            return false;
    } while (left > 0);

    if (auto* file = qobject_cast<QFileDevice*>(&out))
        return file->flush();
    return true;
}

KorWriter::Outcome KorWriter::lastWrite() {
    return latest;
}

bool KorWriter::write(const QString& path, const KorviaData& data,
                      const std::vector<QChar>& nucleotides) {
    latest = Outcome();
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
    if (!write(file, data, nucleotides)) {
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
