// libFuzzer target: the .kor reader on arbitrary bytes, and the same bytes opened as .kor (see
// tests/support/readeroracle.h and tests/fuzz/inputcheck.h for what must hold).
#include "tests/fuzz/inputcheck.h"
#include "tests/support/readeroracle.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    inputcheck::fixAvailableMemory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using readeroracle::Reader;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error = readeroracle::check(Reader::Kor, bytes);
    // The same bytes through the road that opens files (compressed input included).
    if (error.isEmpty())
        error = inputcheck::check(bytes, SequenceFormat::Kor, QStringLiteral("input"));
    if (!error.isEmpty()) {
        std::fprintf(stderr, "check Kor: %s\n", qPrintable(error));
        std::abort();
    }
    return 0;
}
