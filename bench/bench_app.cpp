// Prints how long the main window takes to open a large FASTA: from openDocumentFile until
// the Gap Stripped window has painted its curve (a file this large is read, and its curve
// walked, off the GUI thread), with the longest wait of the GUI meanwhile, and then from
// choosing the document's navigator entry until its Sequence window has painted. Median of
// several runs, each in a fresh main window, with the core count. Runs under X11 (or
// xvfb-run); build it in Release.
//   bench_app [megabases, default 5] [runs, default 5]

#include "app/korvia.h"
#include "bench/benchsupport.h"
#include "tests/support/plotviewprobe.h"
#include "textview/sequenceview.h"
#include "view3d/plotview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QMdiArea>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace bench;

namespace {

// Notes a paint of the widget it watches.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted = true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Runs the event loop until done() holds; false after 60 s.
template <typename Done> bool waitFor(Done done) {
    QElapsedTimer limit;
    limit.start();
    while (!done()) {
        if (limit.elapsed() > 60000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const double megabases = argc > 1 ? std::atof(argv[1]) : 5.0;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const qint64 bases = static_cast<qint64>(megabases * 1e6);

    QTemporaryDir dir;
    const QString path = dir.filePath("generated.fasta");
    if (!writeFasta(path, bases)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }

    std::vector<double> openMs;
    std::vector<double> gapMs;
    std::vector<double> textMs;
    for (int run = 0; run < runs; ++run) {
        KorviaApp window;
        waitFor([&] { return window.isVisible(); });
        QCoreApplication::processEvents();

        // Gap Stripped: from the call until the GL window has drawn a frame of the curve.
        QElapsedTimer timer;
        GapMeter gaps;
        gaps.start();
        timer.start();
        window.openDocumentFile(path);
        PlotView* plot = nullptr;
        if (!waitFor([&] { return (plot = window.findChild<PlotView*>()) != nullptr; })) {
            std::fprintf(stderr, "no 3D window opened\n");
            return 1;
        }
        bool drawn = false;
        QObject::connect(plot, &QOpenGLWidget::frameSwapped,
                         [&] { drawn = drawn || PlotViewProbe(*plot).drawnVertices() > 0; });
        if (!waitFor([&] { return drawn; })) {
            std::fprintf(stderr, "the 3D window never painted its curve\n");
            return 1;
        }
        gapMs.push_back(gaps.stopMs());
        openMs.push_back(timer.nsecsElapsed() / 1e6);

        // Sequence: the navigator's top-level entry stands for the text window.
        auto* navigator = window.findChild<QTreeView*>(QStringLiteral("navigator"));
        PaintWatch watch;
        timer.restart();
        navigator->setCurrentIndex(navigator->model()->index(0, 0));
        auto* text = window.findChild<SequenceView*>();
        if (text == nullptr) {
            std::fprintf(stderr, "no text window opened\n");
            return 1;
        }
        text->viewport()->installEventFilter(&watch);
        if (!waitFor([&] { return watch.painted; })) {
            std::fprintf(stderr, "the text window never painted\n");
            return 1;
        }
        textMs.push_back(timer.nsecsElapsed() / 1e6);
    }

    const int cores = QThread::idealThreadCount();
    std::printf("open %.1f Mbp FASTA until its Gap Stripped window painted: median %.1f ms, "
                "longest GUI wait median %.0f ms (of %d runs; %d cores)\n",
                megabases, median(openMs), median(gapMs), runs, cores);
    std::printf("open its Sequence view until painted:                   median %.1f ms "
                "(of %d runs; limit 1000 ms)\n",
                median(textMs), runs);
    return 0;
}
