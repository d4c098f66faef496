// Prints how fast compressed FASTA is read: a generated FASTA (60 bases a line) as written,
// as gzip (zlib level 6, one member) and as bgzip (level 6 blocks), each read by
// SequenceReader::readFasta (through GzipDevice for the compressed ones, into a vector reserved
// from GzipDevice::sizeHint() as the readers reserve for a plain file), median of 5 runs; beside
// it the same without the reservation, the decompression alone, the time to close a device
// mid-stream, and the peak resident memory.
// Build it in Release.
//   bench_compressed [megabases, default 100] [directory for the files, default a temporary one]

#include "bench/benchsupport.h"
#include "document/gzipdevice.h"
#include "document/sequencereader.h"
#include "tests/support/gzipfiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/mman.h>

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

// The device the document would read: the file itself, unbuffered, or a GzipDevice over it.
std::unique_ptr<QIODevice> openDevice(const QString& path, bool compressed) {
    std::unique_ptr<QIODevice> dev;
    if (compressed)
        dev = std::make_unique<GzipDevice>(path);
    else
        dev = std::make_unique<QFile>(path);
    // As the document opens plain files; GzipDevice hands out large reads unbuffered anyway.
    const QIODevice::OpenMode mode =
        compressed ? QIODevice::ReadOnly : QIODevice::ReadOnly | QIODevice::Unbuffered;
    if (!dev->open(mode)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        std::exit(1);
    }
    return dev;
}

// What the readers do for a plain file, whose size they know: the vector reserved for that
// many characters, on large pages.
void reserveAhead(std::vector<QChar>& out, qint64 n) {
    if (n <= 0)
        return;
    out.reserve(size_t(n));
    constexpr uintptr_t Huge = uintptr_t(2) << 20;
    const auto begin = reinterpret_cast<uintptr_t>(out.data());
    const auto end = reinterpret_cast<uintptr_t>(out.data() + out.capacity());
    const uintptr_t first = (begin + Huge - 1) & ~(Huge - 1);
    const uintptr_t last = end & ~(Huge - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// Seconds to read path with readFasta. reserve: the vector reserved ahead as for a plain file,
// from GzipDevice::sizeHint().
double timeRead(const QString& path, bool compressed, qint64 expected, bool reserve) {
    std::vector<QChar> out;
    QElapsedTimer t;
    t.start();
    const auto dev = openDevice(path, compressed);
    if (reserve)
        reserveAhead(out, static_cast<GzipDevice&>(*dev).sizeHint());
    const bool ok = SequenceReader::readFasta(*dev, out);
    const double s = double(t.nsecsElapsed()) / 1e9;
    if (!ok || qint64(out.size()) != expected) {
        std::fprintf(stderr, "reading %s failed (%zu nt)\n", qPrintable(path), out.size());
        std::exit(1);
    }
    return s;
}

// Seconds to decompress path to nowhere, in 1 MiB reads as the readers make them.
double timeDrain(const QString& path, qint64 expected) {
    const auto buf = std::make_unique_for_overwrite<char[]>(1 << 20);
    QElapsedTimer t;
    t.start();
    const auto dev = openDevice(path, true);
    qint64 total = 0;
    for (qint64 n; (n = dev->read(buf.get(), 1 << 20)) > 0;)
        total += n;
    const double s = double(t.nsecsElapsed()) / 1e9;
    if (total != expected) {
        std::fprintf(stderr, "decompressing %s failed\n", qPrintable(path));
        std::exit(1);
    }
    return s;
}

// Milliseconds to close a device that has handed out 1 MiB, its threads busy decoding ahead.
double closeMidStream(const QString& path) {
    auto dev = openDevice(path, true);
    dev->read(1 << 20);
    QElapsedTimer t;
    t.start();
    dev.reset();
    return double(t.nsecsElapsed()) / 1e6;
}

// Peak resident memory of one reading (reserve: as in timeRead), in bytes per nucleotide above
// the level before, measured in a child process so that nothing earlier counts.
double peakBytesPerNucleotide(const QString& path, bool compressed, qint64 bases, bool reserve) {
    return inChild<1>([&](std::array<double, 1>& perNt) {
        const long before = statusKiB("VmRSS");
        std::vector<QChar> out;
        const auto dev = openDevice(path, compressed);
        if (reserve)
            reserveAhead(out, static_cast<GzipDevice&>(*dev).sizeHint());
        const bool ok = SequenceReader::readFasta(*dev, out);
        perNt[0] = double(statusKiB("VmHWM") - before) * 1024.0 / double(bases);
        return ok && qint64(out.size()) == bases;
    })[0];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 mbp = args.size() > 1 ? args[1].toLongLong() : 100;
    const qint64 bases = mbp * 1000 * 1000;
    QTemporaryDir tmp(args.size() > 2 ? args[2] + "/korvia-bench-XXXXXX" : QString());
    if (!tmp.isValid()) {
        std::fprintf(stderr, "no temporary directory\n");
        return 1;
    }
    const QString fa = tmp.filePath("bench.fa");
    const QString gz = tmp.filePath("bench.fa.gz");
    const QString bgz = tmp.filePath("bench.fa.bgz");
    if (!writeCompressedSet(fasta(bases), fa, gz, bgz)) {
        std::fprintf(stderr, "cannot write the files in %s\n", qPrintable(tmp.path()));
        return 1;
    }
    std::printf("files in %s: FASTA %.1f MB, gzip %.1f MB, bgzip %.1f MB, %lld nt; %u cores\n",
                qPrintable(tmp.path()), double(QFile(fa).size()) / 1e6,
                double(QFile(gz).size()) / 1e6, double(QFile(bgz).size()) / 1e6,
                static_cast<long long>(bases), std::thread::hardware_concurrency());

    // The readers reserve for a plain file from its size; for a compressed one they would
    // from sizeHint(), the first figures. Without it (the readers see a device of unknown
    // size) the vector grows by copying, on small pages: the second.
    const double tPlain = medianOf5([&] { return timeRead(fa, false, bases, false); });
    const double tGz = medianOf5([&] { return timeRead(gz, true, bases, true); });
    const double tBgz = medianOf5([&] { return timeRead(bgz, true, bases, true); });
    std::printf("read plain FASTA:  %.3f s median of 5\n", tPlain);
    std::printf(
        "read gzip FASTA:   %.3f s median of 5 (target <= 0.4 s), reserved from sizeHint()\n", tGz);
    std::printf(
        "read bgzip FASTA:  %.3f s median of 5 (target <= 0.15 s), reserved from sizeHint()\n",
        tBgz);
    const double uGz = medianOf5([&] { return timeRead(gz, true, bases, false); });
    const double uBgz = medianOf5([&] { return timeRead(bgz, true, bases, false); });
    std::printf("  nothing reserved:    gzip %.3f s, bgzip %.3f s\n", uGz, uBgz);
    const double dGz = medianOf5([&] { return timeDrain(gz, QFile(fa).size()); });
    const double dBgz = medianOf5([&] { return timeDrain(bgz, QFile(fa).size()); });
    std::printf("  decompression alone: gzip %.3f s, bgzip %.3f s\n", dGz, dBgz);

    std::printf("  closing mid-stream:  gzip %.1f ms, bgzip %.1f ms\n",
                medianOf5([&] { return closeMidStream(gz); }),
                medianOf5([&] { return closeMidStream(bgz); }));

    std::printf(
        "peak memory, bytes/nt above the level before: plain %.2f; reserved from sizeHint() "
        "gzip %.2f, bgzip %.2f; nothing reserved gzip %.2f, bgzip %.2f\n",
        peakBytesPerNucleotide(fa, false, bases, false),
        peakBytesPerNucleotide(gz, true, bases, true),
        peakBytesPerNucleotide(bgz, true, bases, true),
        peakBytesPerNucleotide(gz, true, bases, false),
        peakBytesPerNucleotide(bgz, true, bases, false));
    return 0;
}
