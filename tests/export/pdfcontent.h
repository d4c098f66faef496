#pragma once

// The page descriptions of a PDF file, for tests that look for drawing operators in it.

#include <QByteArray>

#include <zlib.h>

namespace exportfixture {

// Every stream of a PDF, inflated where it is compressed.
inline QByteArray pdfContent(const QByteArray& pdf) {
    QByteArray all;
    qsizetype at = 0;
    while ((at = pdf.indexOf("stream", at)) >= 0) {
        const qsizetype dict = pdf.lastIndexOf("<<", at);
        qsizetype begin = at + 6;
        if (pdf.mid(begin, 2) == "\r\n")
            begin += 2;
        else if (pdf.at(begin) == '\n')
            begin += 1;
        const qsizetype end = pdf.indexOf("endstream", begin);
        if (end < 0)
            break;
        const QByteArray data = pdf.mid(begin, end - begin);
        if (pdf.mid(dict, at - dict).contains("/FlateDecode")) {
            z_stream z{};
            inflateInit(&z);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
            z.avail_in = static_cast<uInt>(data.size());
            QByteArray out(1 << 16, Qt::Uninitialized);
            int rc = Z_OK;
            while (rc == Z_OK) {
                z.next_out = reinterpret_cast<Bytef*>(out.data());
                z.avail_out = static_cast<uInt>(out.size());
                rc = inflate(&z, Z_NO_FLUSH);
                all.append(out.constData(), out.size() - z.avail_out);
            }
            inflateEnd(&z);
        } else {
            all += data;
        }
        all += '\n';
        at = end + 9;
    }
    return all;
}

} // namespace exportfixture
