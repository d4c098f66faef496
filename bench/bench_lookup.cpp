// Prints how long a 3D view takes to find the position under the pointer on a whole random
// curve (5 Mbp by default, every base placed), for several cameras: the first lookup after the
// rebuild (it also finds each chunk's first base and boxes the vertices), the first after a
// camera change (it projects the boxes) and then the median and the slowest of lookups at
// random points of the window. Needs a display with GLX (xvfb-run -s "-screen 0 1600x1200x24
// +extension GLX"); build it in Release.
//   bench_lookup [megabases] [--points N]

#include "bench/benchsupport.h"
#include "curve/nogapparser.h"
#include "document/korviadoc.h"
#include "tests/support/plotviewprobe.h"
#include "view3d/plotview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

using namespace bench;

namespace {

double lookupMs(const PlotView& view, QPointF at, qint64& found) {
    QElapsedTimer t;
    t.start();
    found = view.positionAt(at);
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    double megabases = 5;
    int points = 200;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--points") && i + 1 < argc)
            points = std::max(1, std::atoi(argv[++i]));
        else
            megabases = std::atof(argv[i]);
    }
    const auto bases = static_cast<qint64>(megabases * 1e6);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lookup.fasta"));
    if (!dir.isValid() || !writeFasta(path, bases)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    KorviaDoc doc;
    if (!doc.openDocument(path)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return 1;
    }
    // One rebuild at once, so that the figures start from a finished curve.
    PlotViewProbe::setAsyncPositions(std::numeric_limits<qint64>::max());
    PlotView view(std::make_unique<NoGapParser>(), ViewGapStripped, &doc);
    static_cast<KorviaView&>(view).update();
    view.resize(1200, 800);
    view.QWidget::show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        std::fprintf(stderr, "no window\n");
        return 1;
    }
    view.fitWholeCurve();
    view.grabFramebuffer();

    std::printf("lookup under the pointer, %.1f Mbp, %d x %d px, %d points per camera (half "
                "on projected vertices)\n",
                megabases, view.width(), view.height(), points);
    const PlotViewProbe probe(view);
    struct Row {
        const char* name;
        int notches; // Ctrl+wheel zoom about the middle, 1.25 x a notch
        float xRot, yRot;
    };
    const Row rows[] = {{"fit, side-on", 0, 0, 0},         {"fit, turned 30/30", 0, 30, -30},
                        {"fit, end-on", 0, 0, -90},        {"zoom 87x, side-on", 20, 0, 0},
                        {"zoom 87x, turned", 20, 30, -30}, {"zoom 87x, end-on", 20, 0, -90}};
    QRandomGenerator random(17);
    bool first = true;
    for (const Row& row : rows) {
        view.fitWholeCurve();
        PlotView::Camera camera = view.camera();
        camera.xRot += row.xRot;
        camera.yRot += row.yRot;
        view.setCamera(camera);
        // About the vertex in the middle of the curve, which stays where it is.
        const DisplayList& mid = probe.chunk(probe.chunkCount() / 2);
        const auto v = mid.vertices()[std::size_t(mid.getVertexCount() / 2)];
        const QPointF about = probe.project(v.x, v.y, mid.getOriginZ() + v.z);
        for (int n = 0; n < row.notches; ++n) {
            QWheelEvent wheel(about, view.mapToGlobal(about), QPoint(), QPoint(0, 120),
                              Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&view, &wheel);
        }
        view.grabFramebuffer();
        qint64 found = -1;
        const QPointF middle(view.width() / 2.0, view.height() / 2.0);
        const double firstMs = lookupMs(view, middle, found);
        std::vector<double> times;
        int hits = 0;
        for (int i = 0; i < points; ++i) {
            QPointF at(random.bounded(view.width()), random.bounded(view.height()));
            // Half the points on vertices in the window (a few tries), half anywhere.
            for (int tries = 0; i % 2 == 0 && tries < 100; ++tries) {
                const DisplayList& chunk = probe.chunk(random.bounded(probe.chunkCount()));
                if (chunk.getVertexCount() == 0)
                    continue;
                const auto v = chunk.vertices()[random.bounded(chunk.getVertexCount())];
                const QPointF p = probe.project(v.x, v.y, chunk.getOriginZ() + v.z);
                if (view.rect().contains(p.toPoint())) {
                    at = p + QPointF(1, 1);
                    break;
                }
            }
            times.push_back(lookupMs(view, at, found));
            hits += found > 0;
        }
        const double slowest = *std::max_element(times.begin(), times.end());
        std::printf("  %-18s %s %7.2f ms, then median %6.2f ms, slowest %6.2f ms (%d on the "
                    "curve)\n",
                    row.name, first ? "first after rebuild" : "first after camera ", firstMs,
                    median(times), slowest, hits);
        first = false;
    }
    return 0;
}
