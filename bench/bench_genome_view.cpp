// Prints the peak memory of a genome-sized document with its first 3D view, in bytes per base
// above the level before the document is read: a random ACGT sequence written as FASTA into
// /dev/shm (or a temporary directory), read with openDocument, and a Gap Stripped view of it
// with every base placed, shown under a GL context so its buffers are uploaded. Each order runs
// in a fresh process of its own, since the peak (VmHWM) is per process:
//   app order     the view is rebuilt before it is shown, as the main window does it;
//   shown first   the view is shown empty, then rebuilt with its context current;
//   app order, malloc defaults   the first again, without MemoryBudget::configureAllocator;
//   app order, staged   the first again with the chunks keeping their staged vertices, as
//                       before they were regenerated (the figure to compare with).
// Each then hovers: the first lookup (which builds the position index) and the median of later
// ones, in ms, with the base found first and how many later ones found a base; then the same
// with the camera turned, and looking along the curve end-on.
// Needs a display with GLX (xvfb-run); build it in Release.
//   bench_genome_view [megabases, default 250]
//
// The baseline is the resident size once the FASTA file is written; VmHWM is reset to it. The
// GL driver starts only with the view, as in the program, so its own memory (some tens of MB)
// is in the figure.

#include "bench/benchsupport.h"
#include "bench/benchview.h"
#include "curve/nogapparser.h"
#include "document/korviadoc.h"
#include "document/memorybudget.h"
#include "tests/support/plotviewprobe.h"
#include "view3d/plotview.h"
#include "view3d/rebuildscheduler.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace bench;

namespace {

// One measurement in this process; prints one line of figures.
int measure(qint64 bases, bool shownFirst, bool defaultAllocator, bool keepStaging) {
    RebuildScheduler::setRegenerateLarge(!keepStaging);
    if (!defaultAllocator)
        MemoryBudget::configureAllocator(); // as the program does at start

    QTemporaryDir dir(scratchPattern(QStringLiteral("bench_genome")));
    const QString path = dir.filePath(QStringLiteral("genome.fasta"));
    if (!dir.isValid() || !writeFasta(path, bases)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }

    MemoryBudget::releaseFreeMemory();
    const long baseline = statusKiB("VmRSS");
    resetPeakResident();

    QElapsedTimer clock;
    clock.start();
    auto doc = std::make_unique<KorviaDoc>();
    if (!doc->openDocument(path)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    const double readS = double(clock.nsecsElapsed()) / 1e9;
    const long afterRead = statusKiB("VmHWM");
    QFile::remove(path); // the tmpfs pages are no one's resident memory, but free them early

    auto view =
        std::make_unique<PlotView>(std::make_unique<NoGapParser>(), ViewGapStripped, doc.get());
    clock.restart();
    auto rebuild = [&] { static_cast<KorviaView&>(*view).update(); };
    if (!shownFirst)
        rebuild();
    view->resize(800, 600);
    view->QWidget::show();
    if (!QTest::qWaitForWindowExposed(view.get())) {
        std::fprintf(stderr, "no window\n");
        return 1;
    }
    settle();
    if (shownFirst)
        rebuild();
    // A rebuild this large runs off the GUI thread: the picture is there once it has ended.
    while (view->isRebuilding())
        QTest::qWait(5);
    const QImage picture = view->grabFramebuffer(); // the first paint
    const double viewS = double(clock.nsecsElapsed()) / 1e9;
    const long peak = statusKiB("VmHWM");
    const long rss = statusKiB("VmRSS");

    const PlotViewProbe probe(*view);
    qint64 placed = 0;
    // Chunks keep their vertices staged, or can walk them again; buffers come only for those
    // drawn at full detail.
    bool staged = true;
    for (int i = 0; i < probe.chunkCount(); ++i) {
        placed += probe.chunk(i).getVertexCount();
        staged = staged && probe.chunk(i).hasVertices();
    }
    // Hovering over a point of the picture and about it: the first lookup, the median of 21
    // after it, how many of those named a base.
    struct Hovers {
        double firstMs = 0;
        qint64 firstFound = -1;
        double medianMs = 0;
        int found = 0;
    };
    auto hoverAbout = [&](QPointF at) {
        Hovers out;
        clock.restart();
        out.firstFound = view->positionAt(at);
        out.firstMs = double(clock.nsecsElapsed()) / 1e6;
        std::vector<double> hovers;
        for (int i = 0; i < 21; ++i) {
            clock.restart();
            out.found += view->positionAt(at + QPointF(10 * i - 100, 5 * i - 50)) > 0;
            hovers.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        std::sort(hovers.begin(), hovers.end());
        out.medianMs = hovers[hovers.size() / 2];
        return out;
    };
    const Hovers side = hoverAbout(QPointF(400, 300));
    // The same seen turned, and end-on (every chunk may lie under the pointer), about where the
    // middle chunk's axis lands.
    const DisplayList& middle = probe.chunk(probe.chunkCount() / 2);
    auto middleOnScreen = [&] {
        const QPointF at = probe.project(0, 0, middle.getCenterZ());
        return QPointF(std::clamp(at.x(), 0.0, 800.0), std::clamp(at.y(), 0.0, 600.0));
    };
    PlotView::Camera camera = view->camera();
    camera.xRot += 35;
    camera.yRot -= 40;
    view->setCamera(camera);
    const Hovers turned = hoverAbout(middleOnScreen());
    camera = view->camera();
    camera.xRot = 0;
    camera.yRot = 0;
    view->setCamera(camera);
    const Hovers endOn = hoverAbout(middleOnScreen());
    const long hoverPeak = statusKiB("VmHWM");
    std::printf(
        "%s:\n    peak %.1f bytes per base (document read %.1f), resident after %.1f;"
        "  read %.1f s, view %.1f s;  %lld vertices in %d chunks%s   [target <= 24]\n"
        "    hover: first %.1f ms (base %lld), then %.2f ms (median, %d of 21 on a base); peak "
        "with hovering %.1f bytes per base\n"
        "    hover turned: first %.1f ms (base %lld), then %.2f ms (%d on a base); end-on: first "
        "%.1f ms (base %lld), then %.2f ms (%d on a base)\n",
        shownFirst         ? "shown first"
        : keepStaging      ? "app order, staged"
        : defaultAllocator ? "app order, malloc defaults"
                           : "app order",
        double(peak - baseline) * 1024.0 / double(bases),
        double(afterRead - baseline) * 1024.0 / double(bases),
        double(rss - baseline) * 1024.0 / double(bases), readS, viewS, placed, probe.chunkCount(),
        staged && !picture.isNull() ? "" : " (NOT DRAWN)", side.firstMs, side.firstFound,
        side.medianMs, side.found, double(hoverPeak - baseline) * 1024.0 / double(bases),
        turned.firstMs, turned.firstFound, turned.medianMs, turned.found, endOn.firstMs,
        endOn.firstFound, endOn.medianMs, endOn.found);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    double megabases = 250;
    QString mode;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mode") == 0 && i + 1 < argc)
            mode = QString::fromLocal8Bit(argv[++i]);
        else
            megabases = std::atof(argv[i]);
    }
    const qint64 bases = qint64(megabases * 1e6);
    if (!mode.isEmpty())
        return measure(bases, mode == QStringLiteral("shown"), mode == QStringLiteral("malloc"),
                       mode == QStringLiteral("staged"));

    std::printf("bench_genome_view: %lld bases, %d cores, %s of memory available\n", bases,
                QThread::idealThreadCount(),
                qPrintable(MemoryBudget::formatBytes(MemoryBudget::availableBytes())));
    std::fflush(stdout);
    int failures = 0;
    for (const char* m : {"app", "staged", "shown", "malloc"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::number(megabases), QStringLiteral("--mode"), QString::fromLatin1(m)});
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
