// Prints the longest GUI event of the main window around a genome-sized document: while a
// random FASTA of N Mbp (default 250) is read off the GUI thread and its Gap Stripped view is
// walked and first painted, and while the document is closed (File > Close) until its memory
// is back. Each phase names its longest event (receiver class and event type); the resident
// size is printed before the open, with the document open and after the close, with the core
// count. Runs under X11 (or xvfb-run); build it in Release; needs about 24 bytes per base.
//   bench_app_close [megabases, default 250]

#include "app/korvia.h"
#include "bench/benchsupport.h"
#include "document/backgroundrelease.h"
#include "document/memorybudget.h"
#include "tests/support/plotviewprobe.h"
#include "view3d/plotview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMetaEnum>
#include <QTemporaryDir>
#include <QStringList>
#include <QThread>

#include <cstdio>
#include <cstdlib>

using namespace bench;

namespace {

// Times every event the GUI thread delivers from its event loop (nested deliveries count in
// the outer one) and keeps the longest.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    void reset() {
        longestNs = 0;
        longestWhat.clear();
        slow.clear();
    }
    // Every event of 50 ms or more since reset(), in order.
    QStringList slow;
    double longestMs() const { return double(longestNs) / 1e6; }
    QString longest() const { return longestWhat; }

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        ++depth;
        QElapsedTimer clock;
        clock.start();
        const QEvent::Type type = event->type(); // the event may be gone afterwards
        const QString name = QString::fromLatin1(receiver->metaObject()->className());
        const bool result = QApplication::notify(receiver, event);
        const qint64 ns = clock.nsecsElapsed();
        --depth;
        if (ns >= 50000000)
            slow << QStringLiteral("%1 %2 ms")
                        .arg(name + QLatin1Char(' ') +
                             QString::fromLatin1(
                                 QMetaEnum::fromType<QEvent::Type>().valueToKey(type)))
                        .arg(double(ns) / 1e6, 0, 'f', 1);
        if (ns > longestNs) {
            longestNs = ns;
            longestWhat = name + QLatin1Char(' ') +
                          QString::fromLatin1(QMetaEnum::fromType<QEvent::Type>().valueToKey(type));
        }
        return result;
    }

private:
    int depth = 0;
    qint64 longestNs = 0;
    QString longestWhat;
};

template <typename Done> bool waitFor(Done done) {
    QElapsedTimer limit;
    limit.start();
    while (!done()) {
        if (limit.elapsed() > 600000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Closed windows go with deleteLater, which plain event processing leaves alone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

double residentMB() {
    return double(statusKiB("VmRSS")) * 1024.0 / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    TimedApplication app(argc, argv);
    MemoryBudget::configureAllocator(); // as the program does at start
    const double megabases = argc > 1 ? std::atof(argv[1]) : 250.0;
    const qint64 bases = static_cast<qint64>(megabases * 1e6);

    QTemporaryDir dir(scratchPattern(QStringLiteral("bench_app_close")));
    const QString path = dir.filePath("genome.fasta");
    if (!dir.isValid() || !writeFasta(path, bases)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }

    KorviaApp window;
    window.resize(1280, 900);
    window.show();
    waitFor([&] { return window.isVisible(); });
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    MemoryBudget::releaseFreeMemory();
    const double before = residentMB();

    // The read, its finish, the walk and the first painted curve.
    app.reset();
    QElapsedTimer clock;
    clock.start();
    window.openDocumentFile(path);
    PlotView* plot = nullptr;
    if (!waitFor([&] { return (plot = window.findChild<PlotView*>()) != nullptr; })) {
        std::fprintf(stderr, "no 3D window opened\n");
        return 1;
    }
    const double readS = double(clock.nsecsElapsed()) / 1e9;
    bool drawn = false;
    QObject::connect(plot, &QOpenGLWidget::frameSwapped,
                     [&] { drawn = drawn || PlotViewProbe(*plot).drawnVertices() > 0; });
    if (!waitFor([&] { return drawn && !plot->isRebuilding(); })) {
        std::fprintf(stderr, "the 3D window never painted its curve\n");
        return 1;
    }
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    const double openS = double(clock.nsecsElapsed()) / 1e9;
    const double openMs = app.longestMs();
    const QString openWhat = app.longest();
    const QStringList openSlow = app.slow;
    const double open = residentMB();
    std::fprintf(stderr, "open and drawn after %.1f s\n", openS);

    // The close, until the memory has gone back.
    auto* workspace = window.findChild<QMdiArea*>();
    app.reset();
    clock.restart();
    workspace->activeSubWindow()->close();
    if (!waitFor([&] {
            return window.findChild<PlotView*>() == nullptr && BackgroundRelease::pending() == 0;
        })) {
        std::fprintf(stderr, "the document never closed\n");
        return 1;
    }
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    const double closeS = double(clock.nsecsElapsed()) / 1e9;
    const double closeMs = app.longestMs();
    const QString closeWhat = app.longest();
    const QStringList closeSlow = app.slow;
    MemoryBudget::releaseFreeMemory();
    const double after = residentMB();

    std::printf("bench_app_close: %.1f Mbp FASTA, %d cores\n", megabases,
                QThread::idealThreadCount());
    std::printf("  open:  read %.1f s, drawn after %.1f s; longest GUI event %.1f ms (%s)   "
                "[target < 100]\n",
                readS, openS, openMs, qPrintable(openWhat));
    std::printf("  close: memory back after %.1f s; longest GUI event %.1f ms (%s)   "
                "[target < 100]\n",
                closeS, closeMs, qPrintable(closeWhat));
    std::printf("  events of 50 ms or more: open [%s], close [%s]\n",
                qPrintable(openSlow.join(QStringLiteral(", "))),
                qPrintable(closeSlow.join(QStringLiteral(", "))));
    std::printf("  resident: %.0f MB before, %.0f MB open, %.0f MB after the close\n", before, open,
                after);
    return 0;
}
