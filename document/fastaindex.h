#pragma once

#include "document/recordtable.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

class QIODevice;

// The index a FASTA file may have beside it: NAME.fai, one line per record of NAME, LENGTH,
// OFFSET (of its first base), LINEBASES and LINEWIDTH (bytes of a full line with its line end),
// separated by tabs; and for bgzip data NAME.gzi as well: a little-endian 64-bit count, then as
// many pairs of 64-bit offsets (where a block starts in the file, and in the data it holds).
// It lists a genome's records without reading the genome. An index is only a claim about its
// file: one that is older than the file or that does not fit it is not used.
class FastaIndex {
public:
    struct Entry {
        QByteArray name;
        qint64 length = 0;
        qint64 offset = 0;
        qint64 lineBases = 0;
        qint64 lineWidth = 0;

        bool operator==(const Entry&) const = default;
    };
    struct Block {
        qint64 compressed = 0;
        qint64 uncompressed = 0;

        bool operator==(const Block&) const = default;
    };

    // The entries of a .fai's text; nullopt for any malformed line (problem, when given, names
    // it). Records must come in file order without overlapping.
    static std::optional<FastaIndex> parse(QByteArrayView text, QString* problem = nullptr);
    // The blocks of a .gzi's bytes, taken into this index; false when malformed (problem says
    // how).
    bool setBlocks(QByteArrayView gzi, QString* problem = nullptr);

    // Whether the index can be that of data of dataSize bytes (-1: not known, only the blocks'
    // bound is checked) whose start is head (any length): the first header line where the first
    // record's offset says, and the last record within the data. compressedSize: the bgzip
    // file's size when the index has blocks.
    bool fits(qint64 dataSize, QByteArrayView head, qint64 compressedSize = -1,
              QString* problem = nullptr) const;

    // The index of the file at path, when there is one to use: path.fai (and for compressed
    // data path.gzi), not older than the file and fitting it. raw: the file, random-access,
    // of rawSize bytes; it is only read when not compressed (compressed data is in the hands of
    // its decompressing device). head: the start of its (decompressed) data. note (when given):
    // why an index that is there is not used; empty otherwise.
    static std::optional<FastaIndex> forFile(const QString& path, QIODevice& raw, qint64 rawSize,
                                             bool compressed, QByteArrayView head,
                                             QString* note = nullptr);

    const std::vector<Entry>& entries() const { return records; }
    const std::vector<Block>& blocks() const { return gziBlocks; }
    bool hasBlocks() const { return blocksRead; }
    // The records as a full reading of the file lists them.
    RecordTable table() const;
    // The bytes record i takes in the data from its offset: its lines and their ends.
    qint64 spanBytes(qsizetype i) const;
    // Where the header line of a record whose first base is at offset begins in plain data,
    // when that line names name; -1 otherwise. plain is left where it was.
    static qint64 headerStart(QIODevice& plain, qint64 offset, const QByteArray& name);
    // The same in before, the headerLook(offset, name) bytes of the data that end at offset.
    static qint64 headerStart(QByteArrayView before, qint64 offset, const QByteArray& name);
    // The bytes before a record's first base at offset in which its header line is looked for.
    static qint64 headerLook(qint64 offset, const QByteArray& name);
    // What a note says of the index of the file at path when it is not used, and why.
    static QString ignoredNote(const QString& path, const QString& why);
    // Where to start reading to reach uncompressed position at: the block holding it.
    Block blockFor(qint64 at) const;

    // The most bytes one bgzip block holds.
    static constexpr qint64 MaxBlockData = 64 * 1024;
    // A .fai larger than this is no index of a file Korvia opens.
    static constexpr qint64 MaxIndexBytes = qint64(1) << 31;

private:
    std::vector<Entry> records;
    std::vector<Block> gziBlocks;
    bool blocksRead = false;
};
