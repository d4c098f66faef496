// Prints what genome-sized files cost the document: KorviaDoc::openDocument on a generated
// 100 Mbp FASTA (60 bases a line) as written, as gzip (zlib level 6, one member) and as bgzip
// (level 6 blocks), median of 5 runs, with the core count; the peak resident memory of opening
// a 250 Mbp FASTA (the document only: bytes per base above the level before, in a child process)
// and what stays resident after closing it; and how long a refusal takes for a 250 Mbp file of
// several records (the scan that counts them), with the memory made to look short.
// Build it in Release.
//   bench_genome [directory for the files, default /dev/shm or a temporary one]

#include "document/korviadoc.h"
#include "document/memorybudget.h"
#include "tests/support/gzipfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// records FASTA records of bases / records bases each, 60 to a line.
QByteArray fasta(qint64 bases, int records = 1) {
    QByteArray out;
    out.reserve(bases + bases / 60 + 64 * records);
    quint64 state = 0x9e3779b97f4a7c15ull;
    for (int r = 0; r < records; ++r) {
        out += ">chr" + QByteArray::number(r + 1) + " generated benchmark sequence\n";
        const qint64 n = bases / records;
        for (qint64 i = 0; i < n; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            out += "ACGT"[state >> 62];
            if ((i + 1) % 60 == 0)
                out += '\n';
        }
        if (n % 60)
            out += '\n';
    }
    return out;
}

// bgzip's blocks are independent: compress them on every core.
QByteArray bgzfParallel(const QByteArray& data) {
    const qsizetype count =
        (data.size() + gzipfiles::BgzfBlockInput - 1) / gzipfiles::BgzfBlockInput;
    std::vector<QByteArray> blocks(size_t(count) + 1);
    std::atomic<qsizetype> next{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
        threads.emplace_back([&] {
            for (qsizetype i; (i = next++) < count;) {
                const qsizetype at = i * gzipfiles::BgzfBlockInput;
                blocks[size_t(i)] = gzipfiles::bgzfBlock(
                    QByteArrayView(data).sliced(
                        at, std::min(gzipfiles::BgzfBlockInput, data.size() - at)),
                    6);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    blocks.back() = gzipfiles::bgzfBlock({});
    QByteArray out;
    for (const QByteArray& b : blocks)
        out += b;
    return out;
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

double medianOf5(const std::function<double()>& f) {
    f(); // warms the page cache and the allocator
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i)
        runs.push_back(f());
    std::sort(runs.begin(), runs.end());
    return runs[2];
}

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

long statusKiB(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, field, n) == 0 && line[n] == ':')
            value = std::strtol(line + n + 1, nullptr, 10);
    }
    std::fclose(f);
    return value;
}

// In a child process, so that nothing earlier counts: the peak resident memory of opening
// path in bytes per base above the level before, and what stays resident after closing it
// (bytes above the level before).
std::pair<double, double> openMemory(const QString& path, qint64 bases) {
    int fds[2];
    if (pipe(fds) != 0)
        return {-1, -1};
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        const long before = statusKiB("VmRSS");
        if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);
            std::fclose(f);
        }
        auto doc = std::make_unique<KorviaDoc>();
        const bool ok = doc->openDocument(path) && doc->nucCount() == bases;
        double figures[2];
        figures[0] = double(statusKiB("VmHWM") - before) * 1024.0 / double(bases);
        doc.reset();
        MemoryBudget::releaseFreeMemory();
        figures[1] = double(statusKiB("VmRSS") - before) * 1024.0;
        [[maybe_unused]] const ssize_t w = ::write(fds[1], figures, sizeof figures);
        _exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    double figures[2] = {-1, -1};
    if (::read(fds[0], figures, sizeof figures) != sizeof figures)
        figures[0] = figures[1] = -1;
    ::close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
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
    {
        const QByteArray text = fasta(mbp100);
        QByteArray gzip;
        // The one-member gzip takes one core for a while; the blocks take the others meanwhile.
        std::thread gzipWriter([&] { gzip = gzipfiles::gzipMember(text, 6); });
        const QByteArray blocks = bgzfParallel(text);
        gzipWriter.join();
        if (gzip.isEmpty() || !writeFile(fa, text) || !writeFile(gz, gzip) ||
            !writeFile(bgz, blocks)) {
            std::fprintf(stderr, "cannot write the files in %s\n", qPrintable(tmp.path()));
            return 1;
        }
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
                refusal, refused.offeredRecords().size(), opened ? " (NOT refused)" : "");
    return 0;
}
