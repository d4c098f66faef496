// Prints what the command line's exports of a long curve cost: a generated FASTA of N Mbp (25 by
// default), its vertex list written into a pipe and a fitted PNG of 4000 x 3000, each the whole
// job (reading the file included), with its seconds, the peak resident memory it added (VmHWM
// over the resident size before) and that peak per base, and the core count. The vertex list
// again of a genome of the same length that is mostly one run of N, inside the curve's first
// chunk: its windows of N must not hold up the others. Needs no display.
//   bench_bigexport [megabases, default 25]

#include "bench/benchsupport.h"

#include "app/commandline.h"
#include "document/jobpool.h"
#include "document/korviadoc.h"
#include "export/curveexport.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A FASTA of bases in all: a thousand bases, a run of N, then a tenth of them bases again.
bool writeRunOfN(const QString& path, qint64 bases) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const qint64 head = std::min<qint64>(1000, bases);
    const qint64 tail = std::min(bases - head, bases / 10);
    quint64 state = 0x2545f4914f6cdd1dull;
    QByteArray block = ">mostly N\n";
    for (qint64 written = 0; written < bases;) {
        const qint64 line = std::min<qint64>(70, bases - written);
        for (qint64 i = written; i < written + line; ++i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            block += i < head || i >= bases - tail ? "ACGT"[state >> 62] : 'N';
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

void fail(const QString& what) {
    std::fprintf(stderr, "bench_bigexport: %s\n", qPrintable(what));
    std::exit(1);
}

// Runs the export, returning its seconds; peak is the resident memory it added at most.
double timed(const CommandLine& line, qint64 bases, const char* what) {
    resetPeakResident();
    const long before = statusKiB("VmRSS");
    QElapsedTimer timer;
    timer.start();
    QString error;
    if (!commandline::runExport(line, &error))
        fail(error);
    const double s = timer.nsecsElapsed() / 1e9;
    const double peak = (statusKiB("VmHWM") - before) * 1024.0;
    std::printf("  %-28s %7.3f s  peak +%7.1f MB  %5.2f B/base\n", what, s, peak / 1e6,
                peak / static_cast<double>(bases));
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const double megabases = argc > 1 ? std::atof(argv[1]) : 25.0;
    const qint64 bases = qint64(megabases * 1e6);
    if (bases < 1)
        fail("the size must be a positive number of megabases");

    QTemporaryDir dir;
    const QString fasta = dir.filePath("genome.fa");
    if (!bench::writeFasta(fasta, bases))
        fail("cannot write the FASTA");
    std::printf("Command-line exports of a %.1f Mbp FASTA (%u cores)\n", megabases,
                JobPool::coreCount());

    {
        // The document alone, which every export below reads first, and what its scene keeps of
        // the curve for the fitted picture.
        resetPeakResident();
        const long before = statusKiB("VmRSS");
        QElapsedTimer timer;
        timer.start();
        KorviaDoc doc;
        doc.newDocument();
        if (!doc.openDocument(fasta))
            fail(doc.openError());
        const double s = timer.nsecsElapsed() / 1e9;
        const double peak = (statusKiB("VmHWM") - before) * 1024.0;
        std::printf("  %-28s %7.3f s  peak +%7.1f MB  %5.2f B/base\n", "reading the file", s,
                    peak / 1e6, peak / static_cast<double>(bases));
        SceneRequest request;
        request.fit = true;
        request.size = QSize(4000, 3000);
        QString error;
        const std::unique_ptr<CurveScene> scene = buildScene(doc, request, &error);
        if (!scene)
            fail(error);
        std::printf("  the fitted scene keeps %lld vertices\n",
                    static_cast<long long>(scene->vertexCount()));
    }

    // The vertex list into a pipe whose reader throws it away, as `korvia ... | tool` would.
    const QString fifo = dir.filePath("vertices.pipe");
    if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0)
        fail("cannot make the pipe");
    auto drained = std::make_shared<std::atomic<qint64>>(0);
    const QByteArray fifoName = QFile::encodeName(fifo);
    const JobHandle reader = JobPool::instance().start([fifoName, drained](JobState&) {
        const int fd = ::open(fifoName.constData(), O_RDONLY);
        if (fd < 0)
            return;
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n <= 0)
                break;
            *drained += n;
        }
        ::close(fd);
    });
    {
        CommandLine line;
        line.files = {fasta};
        line.verticesOut = fifo;
        const double s = timed(line, bases, "CSV into a pipe");
        reader->wait();
        std::printf("  %-28s %7.1f MB, %.2f GB/s\n", "  of it", *drained / 1e6, *drained / 1e9 / s);
    }
    {
        // The same into /dev/null after a genome that is mostly N: the runs cost their scan.
        const QString sparse = dir.filePath("mostlyN.fa");
        if (!writeRunOfN(sparse, bases))
            fail("cannot write the FASTA of N");
        CommandLine line;
        line.files = {sparse};
        line.verticesOut = QStringLiteral("/dev/null");
        timed(line, bases, "CSV, N inside first chunk");
        QFile::remove(sparse);
    }
    {
        CommandLine line;
        line.files = {fasta};
        line.options.fit = true;
        line.options.size = QSize(4000, 3000);
        line.imageOut = dir.filePath("curve.png");
        timed(line, bases, "PNG 4000 x 3000, fitted");
    }
    {
        CommandLine line;
        line.files = {fasta};
        line.options.size = QSize(4000, 3000);
        line.imageOut = dir.filePath("view.png");
        timed(line, bases, "PNG 4000 x 3000, default view");
    }
    return 0;
}
