#pragma once

// A genome-sized FASTA that costs little to write and to hold: a first record of real bases, a
// record that is one long run of N (a whole number of lines, every bgzip block of it the same
// and compressed once), and a last record of real bases beyond it, as bgzip.

#include "tests/support/gzipfiles.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace sparsegenome {

inline constexpr qint64 LineBases = 60;
// Lines of N per bgzip block.
inline constexpr qint64 BlockLines = 1000;

inline const QByteArray FirstBases = QByteArray("ACGTTGCA").repeated(125); // 1000 bases
inline const QByteArray LastBases = QByteArray("GGCCAT").repeated(10);     // 60 bases

// ">first\n" then FirstBases and the run of nLines lines of N (rounded up to whole blocks),
// then ">last\n" and LastBases.
inline bool write(const QString& path, qint64 nLines) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QByteArray head = ">first\n";
    for (qsizetype at = 0; at < FirstBases.size(); at += LineBases)
        head += FirstBases.mid(at, LineBases) + '\n';
    bool ok = out.write(gzipfiles::bgzfBlock(head, 1)) > 0;
    const QByteArray line = QByteArray(LineBases, 'N') + '\n';
    const QByteArray block = gzipfiles::bgzfBlock(line.repeated(BlockLines), 9);
    for (qint64 lines = 0; ok && lines < nLines; lines += BlockLines)
        ok = out.write(block) == block.size();
    ok = ok && out.write(gzipfiles::bgzfBlock(">last\n" + LastBases + '\n', 1)) > 0;
    ok = ok && out.write(gzipfiles::bgzfBlock({})) > 0;
    return ok;
}

// The characters of the file write(path, nLines) writes.
inline qint64 length(qint64 nLines) {
    const qint64 lines = (nLines + BlockLines - 1) / BlockLines * BlockLines;
    return FirstBases.size() + lines * LineBases + LastBases.size();
}

} // namespace sparsegenome
