// libFuzzer target: the content sniffing that picks a reader, and opening by content. The first
// byte chooses the file name (so the extension tie-break is explored too), the rest is the file.
#include "tests/fuzz/inputcheck.h"
#include "tests/support/readeroracle.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    inputcheck::fixAvailableMemory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const auto& names = readeroracle::sniffNames;
    const QString name = QString::fromLatin1(names[data[0] % std::size(names)]);
    const QByteArrayView head(data + 1, static_cast<qsizetype>(size - 1));
    QString error = readeroracle::checkSniff(head, name);
    // Opened by content under that name, compressed or not.
    if (error.isEmpty())
        error = inputcheck::check(head.toByteArray(), std::nullopt, name);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "checkSniff: %s\n", qPrintable(error));
        std::abort();
    }
    return 0;
}
