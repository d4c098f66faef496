// libFuzzer target: the FASTA index reader on arbitrary bytes, as a .fai and as a .gzi. What is
// taken must be sound (records in order, lines of bases and a line end, blocks in order) and be
// checked against a file without harm.
#include "document/fastaindex.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* why) {
    std::fprintf(stderr, "check FastaIndex: %s\n", why);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    static const QByteArray file(">a x\nACGT\nAC\n>b\nGG\n");
    QString problem;
    std::optional<FastaIndex> index = FastaIndex::parse(bytes, &problem);
    if (!index) {
        if (problem.isEmpty())
            fail("a refused index without a reason");
        return 0;
    }
    qint64 end = 0;
    for (qsizetype r = 0; r < qsizetype(index->entries().size()); ++r) {
        const FastaIndex::Entry& e = index->entries()[size_t(r)];
        if (e.offset < end)
            fail("records overlap");
        if (e.length > 0 && (e.lineBases <= 0 || e.lineWidth <= e.lineBases))
            fail("lines without bases or line end");
        end = e.offset + index->spanBytes(r);
    }
    if (index->table().size() != qsizetype(index->entries().size()))
        fail("the table lists other records");
    (void)index->fits(file.size(), file);
    if (index->setBlocks(bytes, &problem)) {
        qint64 previous = 0;
        for (const FastaIndex::Block& b : index->blocks()) {
            if (b.uncompressed <= previous && previous > 0)
                fail("blocks out of order");
            previous = b.uncompressed;
        }
        (void)index->fits(-1, file, qint64(size));
        (void)index->blockFor(qint64(size));
    }
    return 0;
}
