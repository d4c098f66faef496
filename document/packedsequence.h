#pragma once

#include "curve/nucleotideclass.h"

#include <QByteArrayView>
#include <QChar>
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// A sequence of any length kept compactly: each byte of the file as read (Latin-1, so any
// file round-trips byte for byte), the usual bases at a fraction of a byte each. It is filled
// once, by appending (a reader), then only read; reads of a finished sequence are safe from
// any number of threads at once.
//
// Positions and counts are 64-bit throughout. Reading one byte at a time (at()) costs a lookup;
// a walk over a stretch reads it through a Cursor, which decodes a block at a time, or copies
// it out.
class PackedSequence {
public:
    // Bases are packed and looked up in blocks of this many.
    static constexpr qint64 BlockBases = qint64(1) << 16;

    PackedSequence();
    ~PackedSequence();
    PackedSequence(PackedSequence&&) noexcept;
    PackedSequence& operator=(PackedSequence&&) noexcept;
    PackedSequence(const PackedSequence&) = delete;
    PackedSequence& operator=(const PackedSequence&) = delete;

    // Made from bytes (Latin-1) or from characters (each below 256 taken as its byte, others
    // as '?'), finished.
    static PackedSequence fromLatin1(QByteArrayView bytes);
    static PackedSequence fromChars(const QChar* chars, qint64 count);

    qint64 size() const;
    bool empty() const { return size() == 0; }
    // The byte at 0-based i, 0 <= i < size().
    char at(qint64 i) const;
    // Bytes first .. first + count - 1 (all within size()) into out.
    void copyOut(qint64 first, qint64 count, char* out) const;
    // The same as characters, each byte the QChar of the same value.
    void copyOut(qint64 first, qint64 count, QChar* out) const;
    // Equal bytes, however each is packed.
    bool operator==(const PackedSequence& other) const;
    // The whole sequence as characters (size() of them): what older callers read.
    std::vector<QChar> toChars() const;

    // Memory the sequence holds, with its tables.
    qint64 heldBytes() const;
    // Memory a sequence of count bytes holds at most, whatever its content (every block that
    // packs badly is kept a byte a base): what an open must be able to spare before it reads.
    static qint64 worstCaseBytes(qint64 count);
    // What heldBytes() may be at most once more bytes are appended, whatever they are: a
    // reading keeps a memory budget with it.
    qint64 heldBytesAfter(qint64 more) const;

    // Building. append adds n bytes at the end; truncate drops every byte from position n on
    // (n <= size()); finish packs what is still open. A finished sequence may not be appended to.
    void append(const char* bytes, qint64 n);
    void truncate(qint64 n);
    void finish();
    bool isFinished() const;
    void clear();
    // Room for about n bytes in all (a size known ahead); only a hint.
    void reserve(qint64 n);

    // How many of its bytes are of each nucleotide class (curve/nucleotideclass.h): the
    // composition of what a reading appended, without a pass over it (blocks are counted as
    // they are packed).
    std::array<qint64, NucleotideClassCount> classCounts() const;

    // Sequential or nearby reading: operator() gives the byte at i, decoding the block it lies in
    // when it is not the block decoded last. Each cursor holds its own block: one per thread.
    // The sequence must outlive it and stay unchanged.
    class Cursor {
    public:
        explicit Cursor(const PackedSequence& sequence);
        ~Cursor();
        Cursor(Cursor&&) noexcept;
        Cursor(const Cursor&) = delete;
        Cursor& operator=(const Cursor&) = delete;
        char operator()(qint64 i) {
            const quint64 offset = quint64(i - blockStart);
            if (offset >= quint64(blockSize))
                load(i);
            return block[std::size_t(i - blockStart)];
        }
        // The decoded bytes from i (0 <= i < size()) to the end of its block, count of them
        // (at least one): a walk reads them straight, with no look per byte. Valid until the
        // cursor next decodes another block.
        const char* spanAt(qint64 i, qint64& count) {
            const quint64 offset = quint64(i - blockStart);
            if (offset >= quint64(blockSize))
                load(i);
            count = blockStart + blockSize - i;
            return block.get() + (i - blockStart);
        }

    private:
        void load(qint64 i);
        const PackedSequence* sequence;
        std::unique_ptr<char[]> block;
        qint64 blockStart = 0;
        qint64 blockSize = 0;
    };

private:
    struct Store;
    std::unique_ptr<Store> store;
};
