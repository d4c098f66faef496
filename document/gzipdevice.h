#pragma once

#include "document/jobpool.h"

#include <QByteArrayView>
#include <QIODevice>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class QFile;

// The decompressed bytes of a gzip file as a sequential, read-only device, so that the sequence
// readers read a .fa.gz like a plain file. Recognised by content (isGzip), whatever the name.
//
// Every member of a multi-member file is read in turn; zero bytes after the last member are
// padding (as tar and some copy tools leave them) and ignored, anything else there is an error.
// A bgzip (BGZF) file, recognised by the "BC" extra field of its first member, is inflated on
// several threads, its blocks batched and handed back in order; any other gzip file is inflated
// by zlib on one thread ahead of the reader. Either way at most a few tens of MiB are decoded
// ahead, never the whole file. A bgzip block whose deflate data contradicts its size fields is
// read again from there by zlib, which judges it as gzip would (on a sequential source, which
// cannot go back, it is corrupt).
//
// A fault in the data (a bad header, corrupt data, a checksum or length mismatch, a file that
// ends early, data after the end) shows as read() returning -1, after the bytes that came
// before it, with errorString() saying which; every later read fails the same way.
//
// Sniffing: QIODevice::peek() works as on any device (opened Unbuffered or not), so a caller
// opens the device, peeks the head it wants to sniff and then hands the same open device to a
// reader; nothing is decompressed twice. (open() after close() also starts from the beginning.)
//
// The work runs on JobPool tasks: one reads the source (and inflates a plain gzip stream), a few
// more inflate bgzip blocks. close() and the destructor stop them within a few milliseconds,
// mid-stream or not, and return once they have ended. A random-access source of a few KiB,
// which cannot inflate to more than the device decodes ahead anyway, is read on the reading
// thread at the first read instead, without tasks.
class GzipDevice : public QIODevice {
    Q_OBJECT
public:
    // Reads the file of that name.
    explicit GzipDevice(const QString& fileName, QObject* parent = nullptr);
    // Reads source (a file or a buffer: a device that any thread may read), which must outlive
    // the device; it is not owned. open() opens it if needed and starts at its beginning when
    // it is random-access. While this device is open only its threads touch source.
    explicit GzipDevice(QIODevice* source, QObject* parent = nullptr);
    ~GzipDevice() override;

    // Whether a file starting with head is gzip-compressed (its magic bytes 1f 8b).
    static bool isGzip(QByteArrayView head);

    // Read-only: any mode with WriteOnly fails.
    bool open(OpenMode mode) override;
    // Opens read-only with the decompression starting at the bgzip block that begins at offset
    // of a random-access source (where a block index places it): what is read is the data
    // from that block on, and nothing before it is inflated. False, with errorString() saying
    // so, when no whole bgzip block begins there.
    bool openAtBlock(qint64 offset);
    void close() override;
    bool isSequential() const override { return true; }
    bool atEnd() const override;
    qint64 bytesAvailable() const override;

    // The size of the compressed source, or -1 when it is sequential.
    qint64 compressedSize() const { return sourceSize; }
    // How far into the source the bytes read so far came from, for progress.
    qint64 compressedBytesRead() const { return compressedPos.load(std::memory_order_relaxed); }
    // Whether the file is bgzip (decompressed in parallel); known after the first read.
    bool isBgzf() const { return bgzf.load(std::memory_order_relaxed); }
    // The decompressed size as far as a file states it cheaply, for reserving memory ahead:
    // the sum of a bgzip file's block sizes (its headers only are read), or the size in a gzip
    // file's last 4 bytes (exact for one member under 4 GiB, the last member's otherwise). -1
    // when unknown or the source is no file. Only a hint: the data read decides.
    qint64 sizeHint() const;
    // The pool tasks working for the device while it is open (none when closed, nor for a
    // source read on the reading thread); every one has ended by the time close() returns.
    std::vector<JobHandle> tasks() const;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    class Pipeline;

    // Opens the source for reading from its start; false (errorString() says why) otherwise.
    bool openSource(OpenMode mode);

    std::unique_ptr<QFile> ownFile;
    QIODevice* source;
    qint64 sourceSize = -1;
    std::atomic<qint64> compressedPos{0};
    std::atomic<bool> bgzf{false};
    std::unique_ptr<Pipeline> pipeline;
};
