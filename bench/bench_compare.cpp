// Prints how long a comparison of the chromosomes of a generated genome takes to its first
// picture, and how many frames a second it draws while it turns (the main window's 50 ms
// rotation tick, so 20 is every tick drawn): a FASTA file of 24 random
// records (250 Mbp together by default) is read into one document, and a maximized-size
// comparison view shows each record in its lane, fitted whole for the turning. Needs a display with
// GLX (xvfb-run); build it in Release.
//   bench_compare [megabases, default 250] [seconds of turning, default 5]

#include "bench/benchsupport.h"
#include "document/jobpool.h"
#include "document/korviadoc.h"
#include "document/memorybudget.h"
#include "view3d/cameracontroller.h"
#include "view3d/compareview.h"
#include "view3d/rebuildscheduler.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace bench;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    MemoryBudget::configureAllocator();
    const qint64 bases = qint64(argc > 1 ? std::atof(argv[1]) : 250.0) * 1000000;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 5.0;
    constexpr int records = 24;
    if (argc > 3)
        RebuildScheduler::setWalkThreads(std::atoi(argv[3]));

    QTemporaryDir dir(scratchPattern(QStringLiteral("bench_compare")));
    const QString path = dir.filePath(QStringLiteral("genome.fasta"));
    if (!dir.isValid() || !writeFile(path, fasta(bases, records))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    auto doc = std::make_unique<KorviaDoc>();
    if (!doc->openDocument(path) || doc->recordSpans().size() != records) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    std::vector<CompareView::Source> sources;
    for (qsizetype r = 0; r < doc->recordSpans().size(); ++r)
        sources.push_back({doc.get(), doc->recordSpans().name(r), doc->recordSpans().span(r)});

    CompareView view(ViewGapStripped, sources, doc->getModelData());
    // The size of a maximized window on a 1600 x 1200 screen, less the frame's bars.
    view.resize(1560, 1000);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return 1;

    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    bool built = false;
    bool drawn = false;
    QObject::connect(&view, &CompareView::rebuildSettled, &loop, [&](bool ok) {
        built = ok;
        view.QWidget::update();
    });
    QObject::connect(&view, &QOpenGLWidget::frameSwapped, &loop, [&] {
        if (built && !drawn) {
            drawn = true;
            loop.quit();
        }
    });
    static_cast<KorviaView&>(view).update();
    if (!built || !drawn)
        loop.exec();
    const double firstMs = double(clock.nsecsElapsed()) / 1e6;

    // The whole of every lane in view, as the single curve's benchmark turns it.
    view.fitWholeCurve();

    // The main window's timer: every 50 ms a tick turns the views and asks for a repaint, so
    // 20 is every tick drawn.
    int frames = 0;
    CameraController::setAutoRotate(true);
    QObject::connect(&view, &QOpenGLWidget::frameSwapped, &view, [&] { ++frames; });
    QTimer tick;
    tick.setInterval(50);
    QObject::connect(&tick, &QTimer::timeout, &view, [&view] {
        CameraController::rotateIncrement();
        view.refreshView();
    });
    QElapsedTimer turning;
    tick.start();
    turning.start();
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    tick.stop();
    const double fps = frames / (double(turning.nsecsElapsed()) / 1e9);

    std::printf("%d records, %.0f Mbp on %u cores: first picture %.2f s, turning %.1f frames/s "
                "[targets <= 3 s, >= 18 frames/s]\n",
                records, double(bases) / 1e6, unsigned(JobPool::coreCount()), firstMs / 1000, fps);
    return 0;
}
