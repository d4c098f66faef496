#pragma once

// What the benchmark programs share: generated sequences, files, medians and the process's
// own memory figures.

#include "tests/support/gzipfiles.h"
#include "tests/support/residentmemory.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace bench {

// records FASTA records of bases / records random bases each, 60 to a line.
inline QByteArray fasta(qint64 bases, int records = 1) {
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

// Random ACGT from a fixed xorshift generator, 70 bases a line, written in blocks.
inline bool writeFasta(const QString& path, qint64 bases) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    quint64 state = 0x9e3779b97f4a7c15ull;
    QByteArray block = ">genome\n";
    qint64 written = 0;
    while (written < bases) {
        const qint64 line = std::min<qint64>(70, bases - written);
        for (qint64 i = 0; i < line; i += 32) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            quint64 bits = state;
            for (qint64 j = i; j < std::min<qint64>(i + 32, line); ++j, bits >>= 2)
                block += "ACGT"[bits & 3];
        }
        block += '\n';
        written += line;
        if (block.size() >= (1 << 20)) {
            if (file.write(block) != block.size())
                return false;
            block.clear();
        }
    }
    return file.write(block) == block.size();
}

inline bool writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The median of five runs, after one that warms the page cache and the allocator if asked.
inline double medianOf5(const std::function<double()>& f, bool warmUp = true) {
    if (warmUp)
        f();
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i)
        runs.push_back(f());
    return median(runs);
}

// bgzip's blocks are independent: compress them on every core.
inline QByteArray bgzfParallel(const QByteArray& data) {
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

// A QTemporaryDir pattern for genome-sized scratch files: in /dev/shm when there is one, so
// that the disk does not time itself into the figures, else in the temporary directory.
inline QString scratchPattern(const QString& name) {
    const QString shm = QStringLiteral("/dev/shm");
    return (QDir(shm).exists() ? shm : QDir::tempPath()) + QLatin1Char('/') + name +
           QStringLiteral("_XXXXXX");
}

// The same FASTA text as written, as one gzip member (zlib level 6) and as bgzip blocks: the
// member takes one core for a while, the blocks the others meanwhile.
inline bool writeCompressedSet(const QByteArray& text, const QString& fa, const QString& gz,
                               const QString& bgz) {
    QByteArray gzip;
    std::thread gzipWriter([&] { gzip = gzipfiles::gzipMember(text, 6); });
    const QByteArray blocks = bgzfParallel(text);
    gzipWriter.join();
    return !gzip.isEmpty() && writeFile(fa, text) && writeFile(gz, gzip) && writeFile(bgz, blocks);
}

// Runs body(figures) in a forked child, so that nothing this process did earlier counts in its
// memory figures, with the peak resident size reset to the level at its start (body reads it
// with statusKiB). The figures come back through a pipe: all -1 when the child could not tell.
template <std::size_t N, typename Body> std::array<double, N> inChild(const Body& body) {
    std::array<double, N> figures;
    figures.fill(-1);
    int fds[2];
    if (pipe(fds) != 0)
        return figures;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        resetPeakResident();
        const bool ok = body(figures);
        [[maybe_unused]] const ssize_t w = ::write(fds[1], figures.data(), sizeof figures);
        _exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    if (::read(fds[0], figures.data(), sizeof figures) != ssize_t(sizeof figures))
        figures.fill(-1);
    ::close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return figures;
}

// The longest wait between ticks of a 10 ms timer on the GUI thread while it runs.
class GapMeter {
public:
    GapMeter() {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
    }
    void start() {
        clock.start();
        last = 0;
        longest = 0;
        timer.start(10);
    }
    // Counts the wait up to now too: an event loop that never came back has a gap as well.
    double stopMs() {
        longest = std::max(longest, clock.nsecsElapsed() - last);
        timer.stop();
        return double(longest) / 1e6;
    }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
};

} // namespace bench
