// Prints what the 3D view costs on a generated sequence in which every base is placed:
// rebuild time (walk with grid, circle, upload), paint time of the default view and with the
// whole curve in view, and memory per placed vertex above the baseline. Needs a display with
// GLX (xvfb-run); build it in Release.
//   bench_view3d [megabases, default 5] [--shot FILE.png]   (--shot: picture of the screen)
//
// Paint time: makeCurrent, paintGL, glFinish, measured around all three (no read-back).
// Memory: the peak RSS (VmHWM) is reset to the current RSS once the document is read and the
// view shown empty; the figure is (peak after rebuilds and paints - that RSS) / placed vertices.

#include "bench/benchsupport.h"
#include "bench/benchview.h"
#include "curve/nogapparser.h"
#include "document/korviadoc.h"
#include "document/memorybudget.h"
#include "tests/support/plotviewprobe.h"
#include "view3d/plotview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

using namespace bench;

namespace {

long placedVertices(const PlotViewProbe& probe) {
    long n = 0;
    for (int i = 0; i < probe.chunkCount(); ++i)
        n += probe.chunk(i).getVertexCount();
    return n;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // As the program does at start: chunk-sized blocks are mapped on their own and go back
    // to the system when freed.
    MemoryBudget::configureAllocator();
    // The rebuild is timed where it runs: in place, as for any range below the background
    // threshold (a 5 Mbp range would otherwise only start a job here).
    PlotViewProbe::setAsyncPositions(std::numeric_limits<qint64>::max());
    double megabases = 5;
    QString shot;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--shot") == 0 && i + 1 < argc)
            shot = QString::fromLocal8Bit(argv[++i]);
        else
            megabases = std::atof(argv[i]);
    }
    const qint64 bases = qint64(megabases * 1e6);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.fasta"));
    if (!writeFasta(path, bases)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    KorviaDoc doc;
    if (!doc.openDocument(path)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    BenchView view(std::make_unique<NoGapParser>(), ViewGapStripped, &doc);
    const PlotViewProbe probe(view);
    view.resize(800, 600);
    view.QWidget::show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        std::fprintf(stderr, "no window\n");
        return 1;
    }
    settle();
    view.makeCurrent();
    const auto* renderer =
        reinterpret_cast<const char*>(view.context()->functions()->glGetString(GL_RENDERER));
    std::printf("bench_view3d: %lld bases, window 800 x 600, renderer %s\n", bases,
                renderer ? renderer : "?");
    view.doneCurrent();

    resetPeakResident();
    const long baseline = statusKiB("VmRSS");

    // Rebuilds of the default parameters (K 300, Z 40, every base placed).
    std::vector<double> total, walk, circle, upload;
    std::vector<long> rss;
    for (int round = 0; round < 20; ++round) {
        QElapsedTimer t;
        t.start();
        view.rebuild();
        total.push_back(double(t.nsecsElapsed()) / 1e6);
        walk.push_back(probe.walkMs());
        circle.push_back(probe.circleMs());
        upload.push_back(probe.uploadMs());
        settle();
        rss.push_back(statusKiB("VmRSS"));
    }
    // The box follows the circle only on resize, and this view was shown before its first
    // rebuild (the main window rebuilds first): resize once to fit it.
    view.resize(801, 600);
    settle();
    view.resize(800, 600);
    settle();
    const long placed = placedVertices(probe);
    std::printf("placed vertices %ld in %d chunks; circle radius %.1f, box %d x %d\n", placed,
                probe.chunkCount(), double(view.getCircleRadius()), view.getOrthoWidth(),
                view.getOrthoHeight());
    std::printf("rebuild (ms)    first %.1f  median %.1f  min %.1f   [target <= 200]\n",
                total.front(), median(total), *std::min_element(total.begin(), total.end()));
    std::printf("  split first   walk+grid %.1f  circle %.2f  upload %.1f\n", walk.front(),
                circle.front(), upload.front());
    std::printf("  split median  walk+grid %.1f  circle %.2f  upload %.1f\n", median(walk),
                median(circle), median(upload));

    std::vector<double> paints;
    for (int i = 0; i < 30; ++i)
        paints.push_back(view.paintMs());
    std::printf("paint, default view (makeCurrent + paintGL + glFinish, ms)  median %.2f  max %.2f "
                " chunks drawn %d   "
                "[target <= 20]\n",
                median(paints), *std::max_element(paints.begin(), paints.end()),
                probe.drawnChunks());

    if (!shot.isEmpty()) {
        settle();
        QTest::qWait(200);
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        std::printf("screenshot %s: %s (%d x %d)\n", qPrintable(shot),
                    screen.save(shot) ? "saved" : "FAILED", screen.width(), screen.height());
        view.grabFramebuffer().save(shot + QStringLiteral(".view.png"));
    }

    const long peak = statusKiB("VmHWM");
    std::printf("memory  baseline RSS %ld KiB, peak %ld KiB: %.1f bytes per placed vertex   "
                "[target <= 32]\n",
                baseline, peak, placed ? double(peak - baseline) * 1024.0 / double(placed) : 0.0);
    std::printf("        RSS after rebuild 1 %ld KiB, after rebuild 20 %ld KiB (growth %ld KiB)\n",
                rss.front(), rss.back(), rss.back() - rss.front());
    std::printf("        RSS by rebuild (KiB):");
    for (long kb : rss)
        std::printf(" %ld", kb);
    std::printf("\n");

    // The whole curve in view: Z 1 keeps it within 12500 of depth, seen face-on from behind
    // its far end, so every chunk passes the culling.
    doc.setZVal(1, false);
    view.rebuild();
    PlotView::Camera camera;
    camera.xTrans = float(view.getOrthoWidth() / 2); // the box starts at x = 0: centre the square
    camera.yRot = 0;
    camera.zTrans = -16000;
    view.setCamera(camera);
    settle();
    paints.clear();
    for (int i = 0; i < 10; ++i)
        paints.push_back(view.paintMs());
    std::printf("paint, whole curve in view (Z 1, face-on) (ms)  median %.1f  chunks drawn %d of "
                "%d\n",
                median(paints), probe.drawnChunks(), probe.chunkCount());
    if (!shot.isEmpty())
        view.grabFramebuffer().save(shot + QStringLiteral(".whole.png"));
    return 0;
}
