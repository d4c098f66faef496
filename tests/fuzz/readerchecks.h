#pragma once

// Checks that hold for every input of the sequence readers, shared by the fuzz targets (which
// abort on a failed check) and by the replay test of the kept inputs (which reports it).
// Each check returns an empty string when the input passes, else what went wrong.

#include "document/korviadata.h"
#include "document/korwriter.h"
#include "document/sequencereader.h"

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <algorithm>
#include <cmath>
#include <vector>

namespace readerchecks {

// A sequential device that hands out its bytes in small pieces, so the readers see lines cut
// at every place and a device whose size is unknown.
class ChunkedDevice : public QIODevice {
public:
    ChunkedDevice(const QByteArray& bytes, qint64 chunk) : m_bytes(bytes), m_chunk(chunk) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override {
        return m_bytes.size() - m_pos + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = std::min({maxSize, m_chunk, qint64(m_bytes.size()) - m_pos});
        std::copy_n(m_bytes.constData() + m_pos, n, data);
        m_pos += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_chunk;
    qint64 m_pos = 0;
};

// A piece size that depends on the input only: 1 to 61 bytes, or up to 4093 for inputs over
// 64 KiB, whose hundreds of thousands of tiny reads would cost the fuzzer seconds under ASan
// while testing no other boundary.
inline qint64 chunkFor(const QByteArray& bytes) {
    const qint64 spread = bytes.size() > 65536 ? 4093 : 61;
    return 1 + qint64(bytes.size() * 7 + (bytes.isEmpty() ? 0 : uchar(bytes.back()))) % spread;
}

inline bool isLatin1Space(QChar c) {
    return c.isSpace();
}

// The lines of bytes as the readers split them: at LF, CR or CRLF (the empty line between CR
// and LF takes nothing), after a leading byte-order mark.
inline std::vector<QString> splitLines(const QByteArray& bytes) {
    std::vector<QString> lines;
    // A UTF-8 byte-order mark at the very start belongs to no line.
    qsizetype start = bytes.startsWith("\xef\xbb\xbf") ? 3 : 0;
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '\n' || bytes[i] == '\r') {
            lines.push_back(QString::fromLatin1(bytes.mid(start, i - start)));
            start = i + 1;
        }
    }
    return lines;
}

// FASTA read line by line: header lines dropped, every other line stripped and joined.
inline QString fastaReference(const QByteArray& bytes) {
    QString seq;
    for (const QString& line : splitLines(bytes)) {
        const QString t = line.trimmed();
        if (t.startsWith(u'>') || t.startsWith(u';'))
            continue;
        seq += t;
    }
    return seq;
}

// GenBank-style read line by line: headers up to an ORIGIN line, then sequence lines without
// blanks and position numbers up to a "//" line, record after record.
inline QString genBankReference(const QByteArray& bytes, bool* foundOrigin) {
    QString seq;
    bool inSequence = false;
    *foundOrigin = false;
    for (const QString& line : splitLines(bytes)) {
        const QString t = line.trimmed();
        if (!inSequence) {
            if (t.startsWith(u"ORIGIN") && (t.size() == 6 || t[6].isSpace()))
                inSequence = *foundOrigin = true;
            continue;
        }
        if (t.startsWith(u"//")) {
            inSequence = false;
            continue;
        }
        QString s = t;
        s.remove(u' ');
        qsizetype i = 0;
        while (i < s.size() && s[i].isDigit() && s[i].unicode() < 128)
            ++i;
        seq += s.mid(i);
    }
    return seq;
}

inline QString toString(const std::vector<QChar>& v) {
    return QString(v.data(), qsizetype(v.size()));
}

inline QString checkGenBank(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    std::vector<QChar> whole;
    bool foundWhole = false;
    if (!SequenceReader::readGenBank(buffer, whole, &foundWhole))
        return QStringLiteral("readGenBank failed on a buffer");
    bool foundRef = false;
    const QString ref = genBankReference(bytes, &foundRef);
    if (foundWhole != foundRef)
        return QStringLiteral("foundOrigin %1, line-by-line reading says %2")
            .arg(foundWhole)
            .arg(foundRef);
    if (toString(whole) != ref)
        return QStringLiteral("sequence differs from line-by-line reading (%1 vs %2 characters)")
            .arg(whole.size())
            .arg(ref.size());
    ChunkedDevice pieces(bytes, chunkFor(bytes));
    std::vector<QChar> chunked;
    bool foundChunked = false;
    SequenceReader::readGenBank(pieces, chunked, &foundChunked);
    if (chunked != whole || foundChunked != foundWhole)
        return QStringLiteral("reading in pieces of %1 bytes gives another result")
            .arg(chunkFor(bytes));
    return {};
}

inline QString checkFasta(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    std::vector<QChar> whole;
    if (!SequenceReader::readFasta(buffer, whole))
        return QStringLiteral("readFasta failed on a buffer");
    const QString ref = fastaReference(bytes);
    if (toString(whole) != ref)
        return QStringLiteral("sequence differs from line-by-line reading (%1 vs %2 characters)")
            .arg(whole.size())
            .arg(ref.size());
    ChunkedDevice pieces(bytes, chunkFor(bytes));
    std::vector<QChar> chunked;
    SequenceReader::readFasta(pieces, chunked);
    if (chunked != whole)
        return QStringLiteral("reading in pieces of %1 bytes gives another result")
            .arg(chunkFor(bytes));
    return {};
}

// The ranges that readKor promises and that the curve code divides and indexes by.
inline QString checkKorParameters(const KorviaData& d, size_t count) {
    const long long n = static_cast<long long>(count);
    if (d.kVal < 1 || d.modVal < 1)
        return QStringLiteral("kVal %1, modVal %2").arg(d.kVal).arg(d.modVal);
    if (!std::isfinite(d.gammaVal) || d.gammaVal == 0.0f)
        return QStringLiteral("gammaVal %1").arg(d.gammaVal);
    const bool rangeOk = n >= 2   ? 1 <= d.startNuc && d.startNuc < d.endNuc && d.endNuc <= n
                         : n == 1 ? d.startNuc == 1 && d.endNuc == 1
                                  : d.startNuc == 1 && d.endNuc == 0;
    if (!rangeOk)
        return QStringLiteral("start %1, end %2 for %3 nucleotides")
            .arg(d.startNuc)
            .arg(d.endNuc)
            .arg(n);
    return {};
}

inline QString checkKor(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    std::vector<QChar> whole;
    KorviaData data;
    if (!SequenceReader::readKor(buffer, whole, data))
        return QStringLiteral("readKor failed on a buffer");
    if (whole.size() > size_t(bytes.size()))
        return QStringLiteral("more characters than bytes");
    for (QChar c : whole)
        if (c == u'\n' || c == u'\r')
            return QStringLiteral("a line break in the sequence");
    if (QString e = checkKorParameters(data, whole.size()); !e.isEmpty())
        return e;

    ChunkedDevice pieces(bytes, chunkFor(bytes));
    std::vector<QChar> chunked;
    KorviaData chunkedData;
    SequenceReader::readKor(pieces, chunked, chunkedData);
    if (chunked != whole || !(chunkedData == data))
        return QStringLiteral("reading in pieces of %1 bytes gives another result")
            .arg(chunkFor(bytes));

    // What the writer makes of the result reads back as the same document, unless white space
    // falls at the start or end of a written line (the reader strips it there).
    const size_t n = whole.size();
    for (size_t i = 0; i < n; ++i) {
        if ((i % 80 == 0 || i % 80 == 79 || i + 1 == n) && isLatin1Space(whole[i]))
            return {};
    }
    QBuffer written;
    written.open(QIODevice::WriteOnly);
    if (!KorWriter::write(written, data, whole))
        return QStringLiteral("KorWriter failed on a buffer");
    written.close();
    written.open(QIODevice::ReadOnly);
    std::vector<QChar> again;
    KorviaData againData;
    SequenceReader::readKor(written, again, againData);
    if (again != whole)
        return QStringLiteral("the written sequence reads back differently");
    // Gamma is written with six significant digits; everything else exactly.
    againData.gammaVal = data.gammaVal;
    if (!(againData == data))
        return QStringLiteral("the written parameters read back differently");
    return {};
}

inline const char* const sniffNames[] = {"a.seq",
                                         "a.gb",
                                         "a.gbk",
                                         "a.genbank",
                                         "a.fasta",
                                         "a.fna",
                                         "a.fa",
                                         "a.fas",
                                         "a.ffn",
                                         "a.kor",
                                         "A.KOR",
                                         "A.FASTA",
                                         "a",
                                         "a.txt",
                                         "",
                                         ".kor",
                                         "a.",
                                         "a.Seq",
                                         "/tmp/my.seqs/a.kor",
                                         "x.fasta.kor"};

inline QString checkSniff(QByteArrayView head, const QString& name) {
    const SequenceFormat first = SequenceReader::sniff(head, name);
    if (first != SequenceFormat::GenBank && first != SequenceFormat::Fasta &&
        first != SequenceFormat::Kor)
        return QStringLiteral("not a format: %1").arg(int(first));
    if (SequenceReader::sniff(head, name) != first)
        return QStringLiteral("another format on a second look");
    // A first character ">" or ";" is FASTA unless the file holds a GenBank-style line as well.
    qsizetype i = 0;
    while (i < head.size() && QChar(char16_t(uchar(head[i]))).isSpace())
        ++i;
    if (first == SequenceFormat::Kor && i < head.size() && (head[i] == '>' || head[i] == ';'))
        return QStringLiteral("a FASTA header read as .kor");
    return {};
}

} // namespace readerchecks
