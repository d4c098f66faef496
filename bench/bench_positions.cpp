// Prints what a sequence past the int range costs where its positions are shown and set. A gzip
// file of N bases (default 100 Mbp; 2200 for a genome past 2^31) in FASTA lines, mostly N with
// a stretch of ACGT at its end, written as one compressed member repeated (cheap to make, any
// size); then, in this process: opening it, the parameter bar loaded with its range and its End
// box set to the last base, the Sequence Info window's counts of the whole range, and the
// Sequence view of its one record; and the built program, korvia --start L-9999 --end L
// --export-vertices /dev/null FILE, as the command line takes positions. Seconds of each, the
// peak resident memory of this process and of the program, with the core count. Runs under X11
// (or xvfb-run); build it in Release. On the byte-a-base store it needs about 3 bytes per base.
//   bench_positions [megabases, default 100] [korvia program, default ../app/korvia]

#include "app/parameterbar.h"
#include "app/positionspinbox.h"
#include "app/sequenceinfo.h"
#include "bench/benchsupport.h"
#include "document/korviadoc.h"
#include "tests/support/gzipfiles.h"
#include "tests/support/residentmemory.h"
#include "textview/sequenceview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

constexpr qint64 lineBases = 60;
// One member holds this many lines of N; the last member holds the ACGT stretch.
constexpr qint64 memberLines = (qint64(64) << 20) / lineBases;

// The FASTA of bases bases as gzip members: false when it cannot be written.
bool writeGenome(const QString& path, qint64 bases) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray nLine = QByteArray(lineBases, 'N') + '\n';
    const QByteArray header = gzipfiles::gzipMember(">genome\n", 1);
    if (file.write(header) != header.size())
        return false;
    const QByteArray full = gzipfiles::gzipMember(nLine.repeated(memberLines), 1);
    const qint64 tail = 100000; // bases of ACGT at the end
    qint64 nBases = std::max<qint64>(0, bases - tail);
    for (; nBases >= memberLines * lineBases; nBases -= memberLines * lineBases)
        if (file.write(full) != full.size())
            return false;
    QByteArray rest = nLine.repeated(nBases / lineBases) + QByteArray(nBases % lineBases, 'N');
    const qint64 acgt = std::min(bases, tail);
    for (qint64 i = 0; i < acgt; ++i)
        rest += "ACGT"[(i * 7 + i / 5) % 4];
    rest += '\n';
    const QByteArray last = gzipfiles::gzipMember(rest, 1);
    return file.write(last) == last.size();
}

double seconds(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const qint64 megabases = argc > 1 ? std::atoll(argv[1]) : 100;
    const QString program =
        argc > 2 ? QString::fromLocal8Bit(argv[2])
                 : QCoreApplication::applicationDirPath() + QStringLiteral("/../app/korvia");
    if (megabases < 1) {
        std::fprintf(stderr, "usage: bench_positions [megabases] [korvia program]\n");
        return 2;
    }
    const qint64 bases = megabases * 1'000'000;
    QTemporaryDir dir(bench::scratchPattern(QStringLiteral("bench_positions")));
    const QString path = dir.filePath(QStringLiteral("genome.fa.gz"));
    QElapsedTimer t;
    t.start();
    if (!dir.isValid() || !writeGenome(path, bases)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("%lld bases (%s), %u cores; file of %lld bytes written in %.2f s\n",
                static_cast<long long>(bases),
                bases > (qint64(1) << 31) ? "past 2^31" : "within 2^31",
                std::thread::hardware_concurrency(), static_cast<long long>(QFile(path).size()),
                seconds(t));

    auto doc = std::make_unique<KorviaDoc>();
    t.restart();
    if (!doc->openDocument(path) || doc->length() != bases) {
        std::fprintf(stderr, "opening failed (%lld bases): %s\n",
                     static_cast<long long>(doc->length()), qPrintable(doc->openError()));
        return 1;
    }
    std::printf("open: %.2f s, %lld bases\n", seconds(t), static_cast<long long>(doc->length()));

    QWidget window;
    QWidget filters;
    auto* bar = new ParameterBar(&filters, &window);
    t.restart();
    bar->load(doc->getModelData(), doc->length(), true);
    bar->positionBox(parametertable::Parameter::End)->setValue(doc->length());
    doc->setRange(doc->length() - 9999, doc->length());
    bar->setValue(parametertable::Parameter::Start, doc->length() - 9999);
    std::printf("parameter bar: %.4f s, End %lld, slider step %lld bases\n", seconds(t),
                static_cast<long long>(bar->positionBox(parametertable::Parameter::End)->value()),
                static_cast<long long>(bar->sliderScale(parametertable::Parameter::End)));

    // The whole range in the Sequence Info window: its counts and profile read every base.
    doc->setRange(1, doc->length());
    SequenceInfo info;
    info.show();
    t.restart();
    info.setDocument(doc.get());
    info.refresh();
    std::printf("sequence info, whole range: %.2f s, length %s\n", seconds(t),
                qPrintable(info.figure(SequenceInfo::Length, SequenceInfo::Range)));

    t.restart();
    {
        SequenceView view(doc.get(), ViewSequence);
        std::printf("sequence view: %.2f s, %d lines\n", seconds(t), view.blockCount());
    }
    std::printf("peak resident, this process: %.0f MB\n", double(statusKiB("VmHWM")) / 1024.0);
    doc.reset();

    // The command line: a range at the end of the sequence, past 2^31 for a genome that is.
    QProcess korvia;
    korvia.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    t.restart();
    korvia.start(program, {QStringLiteral("--start"), QString::number(bases - 9999),
                           QStringLiteral("--end"), QString::number(bases),
                           QStringLiteral("--export-vertices"), QStringLiteral("/dev/null"), path});
    if (!korvia.waitForFinished(-1) || korvia.exitCode() != 0) {
        std::fprintf(stderr, "%s failed (exit %d)\n", qPrintable(program), korvia.exitCode());
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    std::printf("korvia --start %lld --end %lld --export-vertices: %.2f s, peak %.0f MB\n",
                static_cast<long long>(bases - 9999), static_cast<long long>(bases), seconds(t),
                double(usage.ru_maxrss) / 1024.0);
    return 0;
}
