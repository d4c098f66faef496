#include "document/korwriter.h"

#include "document/korviadata.h"

#include <QByteArray>
#include <QFileDevice>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <memory>

namespace {

constexpr size_t LineLength = 80;
// Sequence lines gathered per write call.
constexpr size_t LinesPerChunk = 8192;

// n QChars to Latin-1 bytes, '?' for those above 255.
inline void narrow(const QChar* s, char* d, size_t n) {
    size_t i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i question = _mm_set1_epi16('?');
    auto latin1 = [&](const QChar* p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i fits = _mm_cmpeq_epi16(_mm_srli_epi16(v, 8), zero);
        return _mm_or_si128(_mm_and_si128(fits, v), _mm_andnot_si128(fits, question));
    };
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_packus_epi16(latin1(s + i), latin1(s + i + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), bytes);
    }
#endif
    for (; i < n; ++i) {
        const char16_t u = s[i].unicode();
        d[i] = u < 256 ? char(u) : '?';
    }
}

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
            narrow(p, d, n);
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
