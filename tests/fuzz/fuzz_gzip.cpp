// libFuzzer target: GzipDevice over arbitrary bytes into the FASTA reader (see gzipcheck.h for
// what must hold).
#include "tests/fuzz/gzipcheck.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString error = gzipcheck::check(bytes);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "check gzip: %s\n", qPrintable(error));
        std::abort();
    }
    return 0;
}
