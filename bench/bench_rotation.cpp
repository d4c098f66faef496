// Prints how many frames a second a maximized 3D view draws while it turns a whole random curve
// (automatic rotation: a 50 ms timer calls PlotView::rotateIncrement and refreshes the view, as
// the main window's does), for 5, 50 and 250 Mbp by default; a length that would not fit in
// memory is skipped. Each length runs in a fresh process of its own. Needs a display with GLX
// (xvfb-run -s "-screen 0 1600x1200x24 +extension GLX"); build it in Release.
//   bench_rotation [megabases ...] [--seconds S] [--runs N] [--features N] [--staged]
//
// With --staged, a large curve keeps its staged vertices (as before chunks regenerated them):
// the figures to compare with.
//
// With --features, N generated genes (a third of them of two parts, each named) lie along the
// sequence, drawn as bands with their labels: the row adds the paint at rest without them, the
// first paint that lays them along the curve, and the frames/s are with them on (target: at
// most 3 ms more at rest, 8,413 on 4.6 Mbp and 60,000 on 250 Mbp).
//
// Frames/s: paints counted over S seconds (3 by default), the median of N runs (5); 20 is
// every tick drawn. Paint times: makeCurrent, paintGL, glFinish, at rest and while moving, and
// up to 10 Mbp at full detail for comparison.

#include "bench/benchsupport.h"
#include "bench/benchview.h"
#include "curve/nogapparser.h"
#include "document/featuretrack.h"
#include "document/korviadoc.h"
#include "document/memorybudget.h"
#include "tests/support/plotviewprobe.h"
#include "view3d/lodpyramid.h"
#include "view3d/plotview.h"
#include "view3d/rebuildscheduler.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QScreen>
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

// Memory a run of this length needs at most: the file, the sequence, the view and its levels.
qint64 neededBytes(qint64 bases) {
    return bases * 3 + PlotView::estimateBytes(bases) + LodPyramid::estimateBytes(bases);
}

// count genes spread evenly over bases, as an annotation file would give them.
std::shared_ptr<const FeatureTrack> generatedGenes(qint64 bases, int count) {
    auto track = std::make_shared<FeatureTrack>();
    track->name = QStringLiteral("genes.gff3");
    const qint64 pitch = std::max<qint64>(2, bases / std::max(count, 1));
    for (int i = 0; i < count; ++i) {
        SequenceFeature gene;
        gene.key = QStringLiteral("gene");
        gene.gene = QStringLiteral("g%1").arg(i + 1);
        const qint64 start = 1 + i * pitch;
        const qint64 length = std::max<qint64>(1, pitch * 4 / 5);
        if (i % 3 == 0 && length > 10)
            gene.parts = {{start, start + length / 3},
                          {start + 2 * length / 3, start + length - 1}};
        else
            gene.parts = {{start, start + length - 1}};
        track->features.append(gene);
    }
    track->features.finish();
    return track;
}

int measure(qint64 bases, double seconds, int runs, int features) {
    MemoryBudget::configureAllocator();
    QTemporaryDir dir(scratchPattern(QStringLiteral("bench_rotation")));
    const QString path = dir.filePath(QStringLiteral("genome.fasta"));
    if (!dir.isValid() || !writeFasta(path, bases)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    KorviaDoc doc;
    if (!doc.openDocument(path)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    QFile::remove(path);
    const double readS = double(clock.nsecsElapsed()) / 1e9;

    // As the main window does: rebuilt, then shown maximized (the screen's size).
    BenchView view(std::make_unique<NoGapParser>(), ViewGapStripped, &doc);
    const PlotViewProbe probe(view);
    clock.restart();
    static_cast<KorviaView&>(view).update();
    const QSize screen = QGuiApplication::primaryScreen()->size();
    view.resize(screen);
    view.QWidget::show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        std::fprintf(stderr, "no window\n");
        return 1;
    }
    while (view.isRebuilding())
        QTest::qWait(20);
    view.fitWholeCurve();
    // The first paints assemble the reduced levels and upload the blocks they draw.
    do {
        view.grabFramebuffer();
        settle();
    } while (probe.levels().isEmpty());
    for (int i = 0; i < 10; ++i)
        view.grabFramebuffer();
    const double buildS = double(clock.nsecsElapsed()) / 1e9;

    std::vector<double> plainRest;
    double layS = 0;
    double layGuiS = 0;
    if (features > 0) {
        PlotView::setFeaturesShown(false);
        for (int i = 0; i < 10; ++i)
            plainRest.push_back(view.paintMs());
        PlotView::setFeaturesShown(true);
        doc.addFeatureTrack(generatedGenes(bases, features));
        // A long curve lays its bands on the job pool: the first paint's own time is what the
        // GUI thread spent, the wait until they are handed over what the user sees.
        QElapsedTimer laying;
        laying.start();
        layGuiS = view.paintMs() / 1e3;
        while (view.bandsPending())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        layS = double(laying.nsecsElapsed()) / 1e9;
        view.paintMs(); // the labels placed once
    }
    std::vector<double> rest;
    for (int i = 0; i < 10; ++i)
        rest.push_back(view.paintMs());
    const qint64 restVertices = probe.drawnVertices();
    const int restCalls = probe.drawnBlocks();
    // Every vertex, as a paint drew it before the reduced levels (long curves take seconds).
    std::vector<double> full;
    if (bases <= 10000000) {
        PlotViewProbe::setFullDetail(view, true);
        for (int i = 0; i < 3; ++i)
            full.push_back(view.paintMs());
        PlotViewProbe::setFullDetail(view, false);
    }
    PlotView::setAutoRotate(true);
    std::vector<double> moving;
    for (int i = 0; i < 10; ++i) {
        PlotView::rotateIncrement();
        moving.push_back(view.paintMs());
    }
    const qint64 movingVertices = probe.drawnVertices();
    const int movingCalls = probe.drawnBlocks();

    // The main window's timer: a tick turns every view and asks each for a repaint.
    QTimer tick;
    tick.setInterval(50);
    QObject::connect(&tick, &QTimer::timeout, &view, [&view] {
        PlotView::rotateIncrement();
        view.refreshView();
    });
    std::vector<double> fps;
    for (int run = 0; run < runs; ++run) {
        const int paints = probe.paintCount();
        QElapsedTimer t;
        tick.start();
        t.start();
        while (t.elapsed() < qint64(seconds * 1000))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        tick.stop();
        fps.push_back((probe.paintCount() - paints) / (double(t.nsecsElapsed()) / 1e9));
    }
    PlotView::setAutoRotate(false);

    std::printf("%6.0f Mbp: %5.1f frames/s (median of %d runs of %.0f s; runs", double(bases) / 1e6,
                median(fps), runs, seconds);
    for (double f : fps)
        std::printf(" %.1f", f);
    std::printf(")\n            paint at rest %.1f ms (%lld vertices, %d calls), moving %.1f ms "
                "(%lld vertices, %d calls); %d levels; read %.1f s, view %.1f s\n",
                median(rest), restVertices, restCalls, median(moving), movingVertices, movingCalls,
                probe.levels().levelCount(), readS, buildS);
    if (!full.empty())
        std::printf("            paint at full detail %.0f ms\n", median(full));
    if (features > 0)
        std::printf("            %d features: paint at rest %.2f ms without them, %.2f ms with "
                    "them (%+.2f ms); laid along the curve in %.3f s, of which %.3f s on the GUI "
                    "thread (%s)\n",
                    features, median(plainRest), median(rest), median(rest) - median(plainRest),
                    layS, layGuiS,
                    bases >= PlotView::bandsInBackgroundFrom() ? "on the job pool" : "synchronous");
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::vector<double> sizes;
    double seconds = 3;
    int runs = 5;
    int features = 0;
    bool child = false;
    bool staged = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--features") == 0 && i + 1 < argc)
            features = std::max(0, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--child") == 0)
            child = true;
        else if (std::strcmp(argv[i], "--staged") == 0)
            staged = true;
        else
            sizes.push_back(std::atof(argv[i]));
    }
    if (sizes.empty())
        sizes = {5, 50, 250};
    RebuildScheduler::setRegenerateLarge(!staged);
    if (child)
        return measure(qint64(sizes.front() * 1e6), seconds, runs, features);

    const QSize screen = QGuiApplication::primaryScreen()->size();
    std::printf("bench_rotation: %d cores, screen %d x %d, %s of memory available  "
                "[targets 5 / 50 / 250 Mbp: >= 18 / 12 / 10 frames/s]\n",
                QThread::idealThreadCount(), screen.width(), screen.height(),
                qPrintable(MemoryBudget::formatBytes(MemoryBudget::availableBytes())));
    std::fflush(stdout);
    int failures = 0;
    for (double megabases : sizes) {
        const qint64 bases = qint64(megabases * 1e6);
        if (!MemoryBudget::fits(neededBytes(bases))) {
            std::printf("%6.0f Mbp: skipped, needs about %s\n", megabases,
                        qPrintable(MemoryBudget::formatBytes(neededBytes(bases))));
            continue;
        }
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        QStringList args = {QString::number(megabases), QStringLiteral("--seconds"),
                            QString::number(seconds),   QStringLiteral("--runs"),
                            QString::number(runs),      QStringLiteral("--features"),
                            QString::number(features),  QStringLiteral("--child")};
        if (staged)
            args << QStringLiteral("--staged");
        process.start(QCoreApplication::applicationFilePath(), args);
        if (!process.waitForFinished(-1) || process.exitCode() != 0)
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
