#pragma once

// Writes the index of a FASTA file as it is laid out (and the block index of its bgzip data),
// for the tests of indexed files.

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

// The .gzi of bgzip data: for every block but the first (and but the empty ones at the end),
// where it begins in the file and in the data, as little-endian 64-bit numbers after their
// count.
inline QByteArray gziOf(const QByteArray& bgzf) {
    const auto le = [](QByteArray& to, quint64 v) {
        for (int i = 0; i < 8; ++i)
            to.append(char((v >> (8 * i)) & 0xff));
    };
    const auto at = [&bgzf](qint64 i) { return quint64(uchar(bgzf[qsizetype(i)])); };
    QByteArray pairs;
    quint64 count = 0;
    qint64 in = 0;
    qint64 out = 0;
    while (in + 18 <= bgzf.size()) {
        const qint64 size = qint64(at(in + 16) | at(in + 17) << 8) + 1;
        const qint64 holds = qint64(at(in + size - 4) | at(in + size - 3) << 8 |
                                    at(in + size - 2) << 16 | at(in + size - 1) << 24);
        if (in > 0 && holds > 0) {
            le(pairs, quint64(in));
            le(pairs, quint64(out));
            ++count;
        }
        out += holds;
        in += size;
    }
    QByteArray gzi;
    le(gzi, count);
    return gzi + pairs;
}

} // namespace fastaindexfiles
