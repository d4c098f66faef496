#pragma once

// What GzipDevice must do with any bytes, against zlib decoding them the plain way (one member
// after another, in one thread): the same verdict, the same bytes, and the FASTA reader through
// the device reading what it reads from the plain bytes. Shared by the fuzz target (which aborts
// on a failed check) and the replay of its inputs in tst_gzipdevice (which reports it). check()
// returns an empty string when the input passes, else what went wrong.

#include "document/gzipdevice.h"
#include "document/sequencereader.h"

#include <QBuffer>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace gzipcheck {

// Decompressed bytes looked at, at most: deflate expands 1000-fold, and the fuzzer's inputs
// reach 1 MB.
constexpr qsizetype Cap = qsizetype(16) << 20;
// Up to this size the FASTA reader runs as well.
constexpr qsizetype ReaderCap = qsizetype(2) << 20;

struct Reference {
    bool ok = false;
    // Stopped at Cap, with no verdict.
    bool capped = false;
    QByteArray bytes;
};

inline bool hasMagic(QByteArrayView b, qsizetype at) {
    return b.size() - at >= 2 && uchar(b[at]) == 0x1f && uchar(b[at + 1]) == 0x8b;
}

// Every member in turn; after the last, zero bytes only.
inline Reference reference(QByteArrayView in) {
    Reference r;
    if (!hasMagic(in, 0))
        return r;
    z_stream zs{};
    if (inflateInit2(&zs, 15 + 16) != Z_OK)
        return r;
    qsizetype at = 0;
    char out[1 << 16];
    for (;;) {
        inflateReset(&zs);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + at));
        zs.avail_in = uInt(in.size() - at);
        int ret = Z_OK;
        while (ret == Z_OK && r.bytes.size() < Cap) {
            zs.next_out = reinterpret_cast<Bytef*>(out);
            zs.avail_out = sizeof out;
            ret = inflate(&zs, Z_NO_FLUSH);
            r.bytes.append(out, qsizetype(sizeof out - zs.avail_out));
        }
        if (ret == Z_OK) {
            r.capped = true;
            break;
        }
        if (ret != Z_STREAM_END)
            break;
        at = in.size() - qsizetype(zs.avail_in);
        if (at == in.size() || in[at] == 0) {
            r.ok = std::all_of(in.begin() + at, in.end(), [](char c) { return c == 0; });
            break;
        }
        if (!hasMagic(in, at))
            break;
    }
    inflateEnd(&zs);
    return r;
}

inline QByteArray latin1(const PackedSequence& v) {
    QByteArray b(qsizetype(v.size()), Qt::Uninitialized);
    v.copyOut(0, v.size(), b.data());
    return b;
}

inline QString check(const QByteArray& input) {
    const Reference ref = reference(input);

    QBuffer source;
    source.setData(input);
    QByteArray got;
    bool failed = false;
    QString error;
    {
        GzipDevice dev(&source);
        if (!dev.open(QIODevice::ReadOnly))
            return "open failed: " + dev.errorString();
        char buf[1 << 16];
        while (got.size() < Cap) {
            const qint64 n = dev.read(buf, sizeof buf);
            if (n < 0) {
                failed = true;
                error = dev.errorString();
                break;
            }
            if (n == 0)
                break;
            got.append(buf, n);
        }
        // A capped reading ends here, with the device's threads in the middle of the data.
    }

    if (ref.capped || got.size() >= Cap) {
        const qsizetype n = std::min(got.size(), ref.bytes.size());
        if (QByteArrayView(got).first(n) != QByteArrayView(ref.bytes).first(n))
            return "the first decompressed bytes differ from zlib's";
        return {};
    }
    if (failed == ref.ok)
        return failed ? "failed (" + error + ") where zlib reads " +
                            QString::number(ref.bytes.size()) + " bytes"
                      : "read " + QString::number(got.size()) + " bytes where zlib fails";
    if (failed && error.isEmpty())
        return "failed without saying why";
    if (!failed && got != ref.bytes)
        return "the decompressed bytes differ from zlib's";
    if (failed || got.size() > ReaderCap)
        return {};

    PackedSequence plain;
    PackedSequence packed;
    QBuffer plainSource;
    plainSource.setData(ref.bytes);
    plainSource.open(QIODevice::ReadOnly);
    SequenceReader::readFasta(plainSource, plain);
    // Opened again, the device starts over from the buffer's start.
    GzipDevice dev(&source);
    if (!dev.open(QIODevice::ReadOnly) || !SequenceReader::readFasta(dev, packed))
        return "readFasta through the device failed";
    if (latin1(plain) != latin1(packed))
        return "readFasta through the device reads other than from the plain bytes";
    return {};
}

} // namespace gzipcheck
