// Prints what genome-sized files cost the document: KorviaDoc::openDocument on a generated
// 100 Mbp FASTA (60 bases a line) as written, as gzip (zlib level 6, one member) and as bgzip
// (level 6 blocks), median of 5 runs, with the core count; the peak resident memory of opening
// a 250 Mbp FASTA (the document only: bytes per base above the level before, in a child process)
// and what stays resident after closing it; and how long a refusal takes for a 250 Mbp file of
// several records (the scan that counts them), with the memory made to look short.
// Build it in Release.
//   bench_genome [directory for the files, default /dev/shm or a temporary one]

#include "bench/benchsupport.h"
#include "document/korviadoc.h"
#include "document/memorybudget.h"
#include "tests/support/gzipfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace bench;

namespace {

// Seconds for openDocument, the document destroyed afterwards (not timed).
double timeOpen(const QString& path, qint64 expected) {
    auto doc = std::make_unique<KorviaDoc>();
    QElapsedTimer t;
    t.start();
    const bool ok = doc->openDocument(path);
    const double s = double(t.nsecsElapsed()) / 1e9;
    if (!ok || doc->nucCount() != expected) {
        std::fprintf(stderr, "opening %s failed: %s\n", qPrintable(path),
                     qPrintable(doc->openError()));
        std::exit(1);
    }
    doc.reset();
    MemoryBudget::releaseFreeMemory();
    return s;
}

// In a child process, so that nothing earlier counts: the peak resident memory of opening
// path in bytes per base above the level before, and what stays resident after closing it
// (bytes above the level before).
std::pair<double, double> openMemory(const QString& path, qint64 bases) {
    const auto figures = inChild<2>([&](std::array<double, 2>& out) {
        const long before = statusKiB("VmRSS");
        auto doc = std::make_unique<KorviaDoc>();
        const bool ok = doc->openDocument(path) && doc->nucCount() == bases;
        out[0] = double(statusKiB("VmHWM") - before) * 1024.0 / double(bases);
        doc.reset();
        MemoryBudget::releaseFreeMemory();
        out[1] = double(statusKiB("VmRSS") - before) * 1024.0;
        return ok;
    });
    return {figures[0], figures[1]};
}

} // namespace

int main(int argc, char** argv) {
    MemoryBudget::configureAllocator();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString base = args.size() > 1                             ? args[1]
                         : QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                     : QDir::tempPath();
    QTemporaryDir tmp(base + "/korvia-genome-XXXXXX");
    if (!tmp.isValid()) {
        std::fprintf(stderr, "no temporary directory in %s\n", qPrintable(base));
        return 1;
    }
    const qint64 mbp100 = 100 * 1000 * 1000;
    const qint64 mbp250 = 250 * 1000 * 1000;
    const QString fa = tmp.filePath("bench.fa");
    const QString gz = tmp.filePath("bench.fa.gz");
    const QString bgz = tmp.filePath("bench.fa.bgz");
    if (!writeCompressedSet(fasta(mbp100), fa, gz, bgz)) {
        std::fprintf(stderr, "cannot write the files in %s\n", qPrintable(tmp.path()));
        return 1;
    }
    std::printf("files in %s; %u cores\n", qPrintable(tmp.path()),
                std::thread::hardware_concurrency());
    std::printf("openDocument, 100 Mbp FASTA, median of 5:\n");
    std::printf("  plain: %.3f s\n", medianOf5([&] { return timeOpen(fa, mbp100); }));
    std::printf("  gzip:  %.3f s (target <= 0.4 s)\n",
                medianOf5([&] { return timeOpen(gz, mbp100); }));
    std::printf("  bgzip: %.3f s (target <= 0.15 s)\n",
                medianOf5([&] { return timeOpen(bgz, mbp100); }));
    QFile::remove(fa);
    QFile::remove(gz);
    QFile::remove(bgz);

    const QString big = tmp.filePath("genome.fa");
    if (!writeFile(big, fasta(mbp250, 25))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(big));
        return 1;
    }
    const auto [perBase, left] = openMemory(big, mbp250);
    std::printf("250 Mbp document: peak %.2f bytes/base above the level before; %.1f MB still "
                "resident after closing\n",
                perBase, left / 1e6);

    // A refusal for memory scans the file for its records once.
    MemoryBudget::setAvailableOverride(qint64(300) << 20);
    KorviaDoc refused;
    QElapsedTimer t;
    t.start();
    const bool opened = refused.openDocument(big);
    const double refusal = double(t.nsecsElapsed()) / 1e9;
    MemoryBudget::setAvailableOverride(-1);
    std::printf("250 Mbp in 25 records refused for memory in %.3f s, %zu records offered%s\n",
                refusal, size_t(refused.offeredRecords().size()), opened ? " (NOT refused)" : "");
    return 0;
}
