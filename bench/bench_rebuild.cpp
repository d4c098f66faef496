// Prints how long a K change takes to reach the screen on a genome-sized document in real-time
// mode, and how long the GUI waits meanwhile: a random ACGT sequence written as FASTA into
// /dev/shm (or a temporary directory), read with openDocument, a Gap Stripped view of it shown
// at 800 x 600 with every base placed, then KorviaDoc::setKVal(K + 1, true) as the K slider
// does it. The time runs to the view's rebuildFinished and the paint after it; a 10 ms timer
// on the GUI thread records the longest gap between its ticks meanwhile. Median of 3; then a
// 5-step drag (one K step every 50 ms) to its last picture. Needs a display with GLX
// (xvfb-run); build it in Release.
//   bench_rebuild [megabases, default 250] [--threads N]   (N: walking threads, 0 = cores)

#include "bench/benchsupport.h"
#include "curve/nogapparser.h"
#include "document/korviadoc.h"
#include "document/memorybudget.h"
#include "tests/support/plotviewprobe.h"
#include "view3d/plotview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace bench;

namespace {

struct Run {
    double seconds = 0;
    double gapMs = 0;
    bool completed = false;
};

// Calls change (which sets K in real-time mode) and waits for the finished rebuild and the
// paint after it.
template <typename Change> Run measure(PlotView& view, const Change& change) {
    const PlotViewProbe probe(view);
    bool finished = false;
    bool completed = false;
    int paintsAtFinish = -1;
    const auto connection = QObject::connect(&view, &PlotView::rebuildFinished, [&](bool ok) {
        finished = true;
        paintsAtFinish = probe.paintCount();
        completed = ok;
    });
    GapMeter gaps;
    QElapsedTimer clock;
    gaps.start();
    clock.start();
    change();
    // A rebuild small enough to run inside the change has finished with it.
    if (!view.isRebuilding() && !finished) {
        finished = completed = true;
        paintsAtFinish = probe.paintCount();
    }
    // The paint may come in the same turn of the event loop as the signal.
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    while (probe.paintCount() == paintsAtFinish)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    Run run;
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.gapMs = gaps.stopMs();
    run.completed = completed;
    QObject::disconnect(connection);
    return run;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    MemoryBudget::configureAllocator(); // as the program does at start
    double megabases = 250;
    int threads = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else
            megabases = std::atof(argv[i]);
    }
    const qint64 bases = qint64(megabases * 1e6);
    PlotViewProbe::setWalkThreads(threads);

    QTemporaryDir dir(scratchPattern(QStringLiteral("bench_rebuild")));
    const QString path = dir.filePath(QStringLiteral("genome.fasta"));
    if (!dir.isValid() || !writeFasta(path, bases)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    // The memory of the document with its view is counted above this.
    MemoryBudget::releaseFreeMemory();
    const long baseline = statusKiB("VmRSS");
    KorviaDoc doc;
    if (!doc.openDocument(path)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    QFile::remove(path);

    PlotView view(std::make_unique<NoGapParser>(), ViewGapStripped, &doc);
    doc.addView(&view);
    view.resize(800, 600);
    view.QWidget::show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        std::fprintf(stderr, "no window\n");
        return 1;
    }
    const int cores = QThread::idealThreadCount();
    std::printf("bench_rebuild: %lld bases, %d cores, walking threads %d, %s of memory "
                "available\n",
                bases, cores, threads > 0 ? threads : cores,
                qPrintable(MemoryBudget::formatBytes(MemoryBudget::availableBytes())));
    std::fflush(stdout);

    const Run first = measure(view, [&] { static_cast<KorviaView&>(view).update(); });
    std::printf("first view:  %.2f s, longest GUI wait %.0f ms%s\n", first.seconds, first.gapMs,
                first.completed ? "" : " (NOT COMPLETED)");

    // The peak while a K change holds the old curve and walks the new one, against the
    // document with its view at rest.
    MemoryBudget::releaseFreeMemory();
    const long atRest = statusKiB("VmRSS");
    resetPeakResident();
    std::vector<double> times;
    std::vector<double> gaps;
    bool allCompleted = true;
    for (int round = 0; round < 3; ++round) {
        const int k = doc.getKVal() + 1;
        const Run run = measure(view, [&] { doc.setKVal(k, true); });
        times.push_back(run.seconds);
        gaps.push_back(run.gapMs);
        allCompleted = allCompleted && run.completed;
        std::printf("  K -> %d: %.2f s, longest GUI wait %.0f ms\n", k, run.seconds, run.gapMs);
    }
    std::printf("K change to the new picture: median %.2f s, longest GUI wait median %.0f ms "
                "(max %.0f)%s   [target <= 1.5 s, <= 100 ms; %d cores]\n",
                median(times), median(gaps), *std::max_element(gaps.begin(), gaps.end()),
                allCompleted ? "" : " (NOT COMPLETED)", cores);

    const long changePeak = statusKiB("VmHWM");
    std::printf("memory: document with its view %.0f MB (%.2f bytes per base), peak during the K "
                "changes %.0f MB: %.2f x   [target <= 1.5 x]\n",
                double(atRest - baseline) / 1024.0,
                double(atRest - baseline) * 1024.0 / double(bases),
                double(changePeak - baseline) / 1024.0,
                double(changePeak - baseline) / double(std::max(atRest - baseline, 1L)));

    // A drag: five K steps 50 ms apart, each superseding the rebuild before it.
    const Run drag = measure(view, [&] {
        for (int step = 0; step < 5; ++step) {
            doc.setKVal(doc.getKVal() + 1, true);
            if (step < 4) {
                QElapsedTimer pause;
                pause.start();
                while (pause.elapsed() < 50)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            }
        }
    });
    std::printf("5-step drag to the last picture: %.2f s, longest GUI wait %.0f ms%s   [%d "
                "cores]\n",
                drag.seconds, drag.gapMs, drag.completed ? "" : " (NOT COMPLETED)", cores);
    doc.removeView(&view);
    return 0;
}
