#pragma once

#include <QByteArrayView>
#include <QChar>
#include <QString>

#include <vector>

class QIODevice;
struct KorviaData;

enum class SequenceFormat { GenBank, Fasta, Kor };

// The three sequence-file readers over any device (a file, or a buffer for fuzzing). Every byte
// becomes the QChar of the same value (Latin-1), so any file round-trips byte for byte.
// Lines end at LF, CR or CRLF.
class SequenceReader {
public:
    // How much of a file's start sniff() wants to see.
    static constexpr qint64 SniffBytes = 1 << 20;

    // Picks the reader from the first bytes of the file (head: up to 1 MiB from the start) and,
    // only where the content fits more than one reader, from fileName's extension.
    static SequenceFormat sniff(QByteArrayView head, const QString& fileName);
    // Each appends what it reads to out (which it may reserve); false only when the device fails.
    static bool readGenBank(QIODevice& in, std::vector<QChar>& out, bool* foundOrigin = nullptr);
    static bool readFasta(QIODevice& in, std::vector<QChar>& out);
    // Reads parameters and sequence, then brings every parameter into the range described below.
    // data is set to the defaults first, so values missing or unreadable in the file keep them.
    // Afterwards: kVal and modVal at least 1; gammaVal finite and not 0; and with n = out.size(),
    // for n >= 2 endNuc in [2, n] and startNuc in [1, endNuc - 1], for n == 1 both 1, for n == 0
    // startNuc 1 and endNuc 0.
    static bool readKor(QIODevice& in, std::vector<QChar>& out, KorviaData& data);
};
