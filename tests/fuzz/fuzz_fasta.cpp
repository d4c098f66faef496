// libFuzzer target: the FASTA reader on arbitrary bytes (see readerchecks.h for what must hold).
#include "tests/fuzz/readerchecks.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString error = readerchecks::checkFasta(bytes);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "checkFasta: %s\n", qPrintable(error));
        std::abort();
    }
    return 0;
}
