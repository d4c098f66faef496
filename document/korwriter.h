#pragma once

#include <QChar>
#include <QString>

#include <vector>

class PackedSequence;
class QIODevice;
struct KorviaData;

// Writes a document as a .kor file: the three parameter lines, the count, then the sequence
// with a line break after every 80th character and one more at the end. The sequence is taken
// from its store a piece at a time (no copy of the whole); of characters, each QChar becomes
// the byte of the same value (Latin-1), one that has none '?'.
class KorWriter {
public:
    // How the latest write(path, ...) of the calling thread went.
    struct Outcome {
        // The folder took no temporary file, so path itself was written over.
        bool inPlace = false;
        // Why it failed, for the user; empty after a success.
        QString error;
    };

    // Writes to a temporary file beside path that replaces path only when all was written.
    // False on any failure (path not writable, disk full, path a directory or a device); path
    // is then left as it was. A folder that takes no new file but holds a writable path gets
    // path written in place: a failure then may leave it incomplete. lastWrite() tells which.
    static bool write(const QString& path, const KorviaData& data,
                      const PackedSequence& nucleotides);
    static bool write(const QString& path, const KorviaData& data,
                      const std::vector<QChar>& nucleotides);
    static Outcome lastWrite();
    // Writes to an open device; false when a write fails.
    static bool write(QIODevice& out, const KorviaData& data, const PackedSequence& nucleotides);
    static bool write(QIODevice& out, const KorviaData& data,
                      const std::vector<QChar>& nucleotides);
};
