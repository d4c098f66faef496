// Prints how fast compressed FASTA is read: a generated FASTA (60 bases a line) as written, as
// gzip (zlib level 6, one member) and as bgzip (level 6 blocks). Side by side, each row as MB/s
// of decompressed data and wall time, median of 5:
//   - the road: the file through GzipDevice into SequenceReader::readFasta, the vector reserved
//     from GzipDevice::sizeHint() as the readers reserve for a plain file;
//   - the same through htslib's BGZF reader with its own thread pool (bgzf_mt);
//   - SequenceInput::load, the document's road (sniffing, limits, composition);
//   - the decompression alone, by GzipDevice, by htslib and by `bgzip -@N -dc FILE | wc -c`
//     (when bgzip is on PATH), all on the same N cores.
// Then the time to close a device mid-stream (and whether its pool tasks had all ended by
// then), the peak resident memory, and the same without the reservation.
// Build it in Release.
//   bench_compressed [megabases, default 100] [directory for the files, default a temporary one]

#include "bench/benchsupport.h"
#include "document/composition.h"
#include "document/gzipdevice.h"
#include "document/jobpool.h"
#include "document/sequenceinput.h"
#include "document/sequencereader.h"
#include "tests/support/gzipfiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#ifdef KORVIA_HAVE_HTSLIB
#include <htslib/bgzf.h>
#endif
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace bench;

namespace {

#ifdef KORVIA_HAVE_HTSLIB
// A gzip or bgzip file as htslib reads it, a sequential device: BGZF blocks are inflated by
// htslib's own thread pool, any other gzip stream by zlib on the reading thread.
class HtsDevice : public QIODevice {
public:
    HtsDevice(const QString& path, int threads) : path(path), threads(threads) {}
    ~HtsDevice() override { HtsDevice::close(); }

    bool open(OpenMode mode) override {
        file = bgzf_open(QFile::encodeName(path).constData(), "r");
        if (!file)
            return false;
        if (threads > 1 && bgzf_mt(file, threads, 256) != 0)
            return false;
        return QIODevice::open(mode | Unbuffered);
    }
    void close() override {
        if (file)
            bgzf_close(file);
        file = nullptr;
        QIODevice::close();
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const ssize_t n = bgzf_read(file, data, size_t(maxSize));
        return n < 0 ? -1 : qint64(n);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QString path;
    int threads;
    BGZF* file = nullptr;
};
#endif

enum class Reader { Plain, Gzip, Hts };

// The device a reading goes through: the file itself (unbuffered, as the document opens plain
// files), a GzipDevice over it or htslib's reader.
std::unique_ptr<QIODevice> openDevice(const QString& path, Reader reader) {
    std::unique_ptr<QIODevice> dev;
    QIODevice::OpenMode mode = QIODevice::ReadOnly;
    switch (reader) {
    case Reader::Plain:
        dev = std::make_unique<QFile>(path);
        mode |= QIODevice::Unbuffered;
        break;
    case Reader::Gzip:
        dev = std::make_unique<GzipDevice>(path);
        break;
    case Reader::Hts:
#ifdef KORVIA_HAVE_HTSLIB
        dev = std::make_unique<HtsDevice>(path, int(JobPool::coreCount()));
        break;
#else
        return nullptr;
#endif
    }
    if (!dev->open(mode)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        std::exit(1);
    }
    return dev;
}

// What the readers do for a plain file, whose size they know: the store told that many
// characters ahead.
void reserveAhead(PackedSequence& out, qint64 n) {
    if (n > 0)
        out.reserve(n);
}

// Seconds to read path with readFasta. reserve: the store told the size ahead as for a plain file,
// from GzipDevice::sizeHint().
double timeRead(const QString& path, Reader reader, qint64 expected, bool reserve) {
    PackedSequence out;
    QElapsedTimer t;
    t.start();
    const auto dev = openDevice(path, reader);
    if (!dev)
        return -1;
    if (reserve)
        reserveAhead(out, GzipDevice(path).sizeHint());
    const bool ok = SequenceReader::readFasta(*dev, out);
    const double s = double(t.nsecsElapsed()) / 1e9;
    if (!ok || out.size() != expected) {
        std::fprintf(stderr, "reading %s failed (%lld nt)\n", qPrintable(path),
                     static_cast<long long>(out.size()));
        std::exit(1);
    }
    return s;
}

// Seconds for SequenceInput::load, composition and all.
double timeLoad(const QString& path, qint64 expected) {
    QElapsedTimer t;
    t.start();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        std::exit(1);
    }
    const SequenceInput::Result read = SequenceInput::load(file, path);
    const double s = double(t.nsecsElapsed()) / 1e9;
    if (read.status != SequenceInput::Status::Ok || read.count != expected ||
        read.composition.length() != expected) {
        std::fprintf(stderr, "loading %s failed: %s\n", qPrintable(path), qPrintable(read.error));
        std::exit(1);
    }
    return s;
}

// Seconds to decompress path to nowhere, in 1 MiB reads as the readers make them.
double timeDrain(const QString& path, Reader reader, qint64 expected) {
    const auto buf = std::make_unique_for_overwrite<char[]>(1 << 20);
    QElapsedTimer t;
    t.start();
    const auto dev = openDevice(path, reader);
    if (!dev)
        return -1;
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

// Seconds for `bgzip -@N -dc path | wc -c`, or -1 without bgzip.
double timePipe(const QString& path, qint64 expected) {
    static const QString bgzip = QStandardPaths::findExecutable(QStringLiteral("bgzip"));
    if (bgzip.isEmpty())
        return -1;
    QProcess sh;
    QElapsedTimer t;
    t.start();
    sh.start(QStringLiteral("sh"),
             {QStringLiteral("-c"), QStringLiteral("'%1' -@%2 -dc '%3' | wc -c")
                                        .arg(bgzip)
                                        .arg(JobPool::coreCount())
                                        .arg(path)});
    sh.waitForFinished(-1);
    const double s = double(t.nsecsElapsed()) / 1e9;
    if (sh.readAllStandardOutput().trimmed().toLongLong() != expected) {
        std::fprintf(stderr, "bgzip -dc %s failed\n", qPrintable(path));
        std::exit(1);
    }
    return s;
}

// Milliseconds to close a device that has handed out 1 MiB, its tasks busy decoding ahead;
// ended: whether every pool task of the device had ended when close() returned.
double closeMidStream(const QString& path, bool& ended) {
    GzipDevice dev(path);
    dev.open(QIODevice::ReadOnly);
    dev.read(1 << 20);
    const std::vector<JobHandle> tasks = dev.tasks();
    QElapsedTimer t;
    t.start();
    dev.close();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    ended =
        ended && !tasks.empty() &&
        std::all_of(tasks.begin(), tasks.end(), [](const JobHandle& j) { return j->isFinished(); });
    return ms;
}

// Peak resident memory of one reading (reserve: as in timeRead), in bytes per nucleotide above
// the level before, measured in a child process so that nothing earlier counts.
double peakBytesPerNucleotide(const QString& path, Reader reader, qint64 bases, bool reserve) {
    return inChild<1>([&](std::array<double, 1>& perNt) {
        const long before = statusKiB("VmRSS");
        PackedSequence out;
        const auto dev = openDevice(path, reader);
        if (reserve)
            reserveAhead(out, GzipDevice(path).sizeHint());
        const bool ok = SequenceReader::readFasta(*dev, out);
        perNt[0] = double(statusKiB("VmHWM") - before) * 1024.0 / double(bases);
        return ok && out.size() == bases;
    })[0];
}

void printRow(const char* what, double seconds, qint64 bytes) {
    if (seconds < 0)
        std::printf("  %-46s        -\n", what);
    else
        std::printf("  %-46s %7.0f MB/s %7.3f s\n", what, double(bytes) / 1e6 / seconds, seconds);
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
    const qint64 bytes = QFile(fa).size();
    std::printf("files in %s: FASTA %.1f MB, gzip %.1f MB, bgzip %.1f MB, %lld nt; %u cores\n",
                qPrintable(tmp.path()), double(bytes) / 1e6, double(QFile(gz).size()) / 1e6,
                double(QFile(bgz).size()) / 1e6, static_cast<long long>(bases),
                JobPool::coreCount());
    std::printf("MB/s of decompressed FASTA and wall time, median of 5:\n");
    printRow("plain FASTA, readFasta",
             medianOf5([&] { return timeRead(fa, Reader::Plain, bases, false); }), bytes);
    printRow("plain FASTA, SequenceInput::load", medianOf5([&] { return timeLoad(fa, bases); }),
             bytes);
    for (const auto& [name, path] : {std::pair("gzip", gz), std::pair("bgzip", bgz)}) {
        std::printf("%s:\n", name);
        printRow("GzipDevice -> readFasta (the road)",
                 medianOf5([&] { return timeRead(path, Reader::Gzip, bases, true); }), bytes);
        printRow("htslib bgzf_mt -> readFasta",
                 medianOf5([&] { return timeRead(path, Reader::Hts, bases, true); }), bytes);
        printRow("SequenceInput::load (GzipDevice)",
                 medianOf5([&] { return timeLoad(path, bases); }), bytes);
        printRow("decompression alone, GzipDevice",
                 medianOf5([&] { return timeDrain(path, Reader::Gzip, bytes); }), bytes);
        printRow("decompression alone, htslib bgzf_mt",
                 medianOf5([&] { return timeDrain(path, Reader::Hts, bytes); }), bytes);
        printRow("bgzip -@N -dc FILE | wc -c", medianOf5([&] { return timePipe(path, bytes); }),
                 bytes);
        printRow("GzipDevice -> readFasta, nothing reserved",
                 medianOf5([&] { return timeRead(path, Reader::Gzip, bases, false); }), bytes);
        std::vector<double> closing;
        bool ended = true;
        for (int i = 0; i < 20; ++i)
            closing.push_back(closeMidStream(path, ended));
        std::printf("  closing mid-stream: median %.2f ms, longest of 20 %.2f ms; its tasks %s\n",
                    median(closing), *std::max_element(closing.begin(), closing.end()),
                    ended ? "had all ended on return" : "HAD NOT ALL ENDED on return");
    }

    std::printf(
        "peak memory, bytes/nt above the level before: plain %.2f; reserved from sizeHint() "
        "gzip %.2f, bgzip %.2f; nothing reserved gzip %.2f, bgzip %.2f\n",
        peakBytesPerNucleotide(fa, Reader::Plain, bases, false),
        peakBytesPerNucleotide(gz, Reader::Gzip, bases, true),
        peakBytesPerNucleotide(bgz, Reader::Gzip, bases, true),
        peakBytesPerNucleotide(gz, Reader::Gzip, bases, false),
        peakBytesPerNucleotide(bgz, Reader::Gzip, bases, false));
    return 0;
}
