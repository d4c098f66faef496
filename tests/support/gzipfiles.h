#pragma once

// Writes gzip and bgzip data with zlib, for the tests and the benchmark of GzipDevice.

#include <QByteArray>
#include <QByteArrayView>

#include <zlib.h>

#include <algorithm>

namespace gzipfiles {

// Deflates data: windowBits 15 + 16 gives a gzip member, -15 raw deflate data.
inline QByteArray deflateData(QByteArrayView data, int level, int windowBits,
                              const char* name = nullptr) {
    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    gz_header header{};
    header.name = reinterpret_cast<Bytef*>(const_cast<char*>(name));
    if (name)
        deflateSetHeader(&zs, &header);
    QByteArray out(qsizetype(deflateBound(&zs, uLong(data.size())) + 64), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const int r = deflate(&zs, Z_FINISH);
    out.truncate(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return r == Z_STREAM_END ? out : QByteArray();
}

// One gzip member holding data, with a file name in its header when name is given.
inline QByteArray gzipMember(QByteArrayView data, int level = 6, const char* name = nullptr) {
    return deflateData(data, level, 15 + 16, name);
}

inline void appendLe(QByteArray& out, quint32 v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}

// One bgzip block: a gzip member whose extra field "BC" gives the block's size less one.
inline QByteArray bgzfBlock(QByteArrayView data, int level = 6) {
    const QByteArray body = deflateData(data, level, -15);
    QByteArray out("\x1f\x8b\x08\x04\0\0\0\0\0\xff\x06\0BC\x02\0", 16);
    appendLe(out, quint32(18 + body.size() + 8 - 1), 2);
    out += body;
    appendLe(out, quint32(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()))),
             4);
    appendLe(out, quint32(data.size()), 4);
    return out;
}

// Input bytes per block, as bgzip writes them.
constexpr qsizetype BgzfBlockInput = 0xff00;

// data as bgzip: blocks of blockInput bytes, then the empty block that marks the end.
inline QByteArray bgzf(QByteArrayView data, int level = 6, bool endBlock = true,
                       qsizetype blockInput = BgzfBlockInput) {
    QByteArray out;
    for (qsizetype at = 0; at < data.size(); at += blockInput)
        out += bgzfBlock(data.sliced(at, std::min(blockInput, data.size() - at)), level);
    if (endBlock)
        out += bgzfBlock({}, level);
    return out;
}

} // namespace gzipfiles
