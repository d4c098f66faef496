#pragma once

// Writes the index of a FASTA file as it is laid out, for the tests of indexed files.

#include <QByteArray>

#include <algorithm>

namespace fastaindexfiles {

// The .fai of a FASTA file with LF line ends and lines of one length in each record (the last
// may be shorter): per record NAME, LENGTH, OFFSET, LINEBASES and LINEWIDTH, tab-separated.
inline QByteArray faiOf(const QByteArray& fa) {
    QByteArray fai;
    QByteArray name;
    qint64 length = 0, offset = 0, lineBases = 0;
    const auto flush = [&] {
        if (!name.isEmpty())
            fai += name + '\t' + QByteArray::number(length) + '\t' + QByteArray::number(offset) +
                   '\t' + QByteArray::number(lineBases) + '\t' + QByteArray::number(lineBases + 1) +
                   '\n';
    };
    qint64 at = 0;
    for (const QByteArray& line : fa.split('\n')) {
        if (line.startsWith('>')) {
            flush();
            name = line.mid(1).split(' ').front();
            length = 0;
            lineBases = 0;
            offset = at + line.size() + 1;
        } else {
            length += line.size();
            lineBases = std::max<qint64>(lineBases, line.size());
        }
        at += line.size() + 1;
    }
    flush();
    return fai;
}

} // namespace fastaindexfiles
