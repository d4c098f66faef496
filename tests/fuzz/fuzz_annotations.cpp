// libFuzzer target: the annotation readers. The first byte chooses the file name (so the
// format is forced by extension too), the rest is the file; see annotationcheck.h.
#include "tests/fuzz/annotationcheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const char* const names[] = {"a.gff3", "a.gtf", "a.bed", "a.txt"};
    const QString name = QString::fromLatin1(names[data[0] % std::size(names)]);
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    // The compressed copy is read for small inputs only: deflating costs more than reading.
    const QString error = annotationcheck::check(bytes, name, size < 4096);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "annotations: %s\n", qPrintable(error));
        std::abort();
    }
    return 0;
}
