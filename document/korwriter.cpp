#include "document/korwriter.h"

#include "document/korviadata.h"
#include "document/latin1.h"

#include <QByteArray>
#include <QFileDevice>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
#include <memory>

namespace {

constexpr size_t LineLength = 80;
// Sequence lines gathered per write call.
constexpr size_t LinesPerChunk = 8192;

bool writeAll(QIODevice& out, const char* p, qint64 n) {
    return out.write(p, n) == n;
}

} // namespace

bool KorWriter::write(QIODevice& out, const KorviaData& data,
                      const std::vector<QChar>& nucleotides) {
    QString head;
    {
        QTextStream stream(&head);
        data.outputData(&stream);
        stream << qulonglong(nucleotides.size()) << '\n';
    }
    const QByteArray headBytes = head.toLatin1();
    if (!writeAll(out, headBytes.constData(), headBytes.size()))
        return false;

    const auto buf = std::make_unique_for_overwrite<char[]>(LinesPerChunk * (LineLength + 1) + 1);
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

bool KorWriter::write(const QString& path, const KorviaData& data,
                      const std::vector<QChar>& nucleotides) {
    // A device or a directory is never replaced by a file.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!write(file, data, nucleotides)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
