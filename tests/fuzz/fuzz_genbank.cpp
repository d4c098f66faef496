// libFuzzer target: the GenBank-style reader on arbitrary bytes (see tests/support/readeroracle.h
// for what must hold).
#include "tests/support/readeroracle.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using readeroracle::Reader;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString error = readeroracle::check(Reader::GenBank, bytes);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "check GenBank: %s\n", qPrintable(error));
        std::abort();
    }
    return 0;
}
