// Prints what opening a session costs: the longest GUI event and the time until a genome-sized
// document (a random FASTA of N Mbp, default 50, read in the background) shows the session's
// parameters, camera and window; and the median time to write and to read back a session
// file of 1000 documents, with the core count. Runs under X11 (or xvfb-run); build it in
// Release.
//   bench_session [megabases, default 50]

#include "app/korvia.h"
#include "app/sessionfile.h"
#include "bench/benchsupport.h"
#include "document/korviadoc.h"
#include "view3d/plotview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>

using namespace bench;

namespace {

// Times every event the GUI thread delivers from its event loop and keeps the longest.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    // Call it between events: depth is left alone, and an event still being delivered would add
    // its whole time afterwards.
    void reset() {
        longestNs = 0;
        slow.clear();
    }
    double longestMs() const { return double(longestNs) / 1e6; }
    // Every event of 50 ms or more since reset(): receiver class, type and milliseconds.
    QStringList slow;

    // Qt passes every delivery through here, nested ones and those of other threads included. Only
    // outermost deliveries on the application's own thread are timed; an event sent from inside a
    // handler counts towards the handler's time, so nothing is counted twice.
    bool notify(QObject* receiver, QEvent* event) override {
        if (depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        ++depth;
        QElapsedTimer clock;
        clock.start();
        const int type = event->type(); // the event may be gone afterwards
        // Copied before delivery, since the receiver may delete itself while handling the event.
        const QString name = QString::fromLatin1(receiver->metaObject()->className());
        const bool result = QApplication::notify(receiver, event);
        const qint64 ns = clock.nsecsElapsed();
        longestNs = std::max(longestNs, ns);
        // The limit is 50 ms in nanoseconds. A paint event (type 12) that took 62,345,678 ns is
        // listed as the class name followed by "/12 62.3 ms".
        if (ns >= 50000000)
            slow << QStringLiteral("%1/%2 %3 ms")
                        .arg(name)
                        .arg(type)
                        .arg(double(ns) / 1e6, 0, 'f', 1);
        --depth;
        return result;
    }

private:
    // Above 0 while a timed event is being delivered.
    int depth = 0;
    qint64 longestNs = 0;
};

// Runs the event loop in slices of about 5 ms until done() holds, and gives up with false after
// 600,000 ms (ten minutes). The condition is tested first, so one that already holds returns
// without processing events. A single long event can overrun the limit, which is checked only
// between slices.
template <typename Done> bool waitFor(Done done) {
    QElapsedTimer limit;
    limit.start();
    while (!done()) {
        if (limit.elapsed() > 600000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    TimedApplication app(argc, argv);
    const double megabases = argc > 1 ? std::atof(argv[1]) : 50.0;
    const qint64 bases = static_cast<qint64>(megabases * 1e6);

    // Declared before the window, so it is destroyed after it: the files stay in place as long as
    // the window exists.
    QTemporaryDir dir(scratchPattern(QStringLiteral("bench_session")));
    const QString path = dir.filePath("genome.fasta");
    if (!dir.isValid() || !writeFasta(path, bases)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    // Written into the session and compared with the restored subwindow below, so both sides use
    // this one value.
    const QRect geometry(20, 30, 700, 500);
    const QJsonObject camera{{"xTrans", 1.0}, {"yTrans", 2.0}, {"zTrans", -3000.0},
                             {"xRot", 10.0},  {"yRot", 80.0},  {"zRot", 5.0}};
    // The values the wait below looks for, k 200 and zTrans -3000, must differ from what a new
    // view starts with, or the check could pass before the session is applied. The default K is
    // 300.
    const QJsonObject document{
        {"path", path},
        {"parameters", QJsonObject{{"k", 200}, {"modulus", 1}, {"gamma", 750}, {"z", 40}}},
        {"windows", QJsonArray{QJsonObject{{"view", "Gap Stripped"},
                                           {"x", geometry.x()},
                                           {"y", geometry.y()},
                                           {"width", geometry.width()},
                                           {"height", geometry.height()},
                                           {"active", true},
                                           {"camera", camera}}}}};
    const QString session = dir.filePath("s.korvia");
    writeFile(session, QJsonDocument(QJsonObject{{"format", "korvia-session"},
                                                 {"version", 1},
                                                 {"documents", QJsonArray{document}}})
                           .toJson());

    KorviaApp window;
    window.resize(1280, 900);
    window.show();
    waitFor([&] { return window.isVisible(); });
    // Lets the events of the window's own start run out before reset(), so that they don't count
    // as part of opening the session.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();

    app.reset();
    QElapsedTimer clock;
    clock.start();
    // Called directly from main() and not from an event, so its own duration is reported as callMs
    // and doesn't enter longestMs(). Events delivered during the call are still timed one by one.
    window.openSession(session);
    const double callMs = double(clock.nsecsElapsed()) / 1e6;
    PlotView* plot = nullptr;
    // The view is looked up again on every pass, as there is none until the document has been
    // read. The restore counts as complete only when the rebuild has ended and geometry, parameter
    // and camera all match. The exact comparison of zTrans is sound because -3000 has an exact
    // float representation.
    const bool restored = waitFor([&] {
        plot = window.findChild<PlotView*>();
        if (plot == nullptr || plot->isRebuilding())
            return false;
        const auto* frame = qobject_cast<QMdiSubWindow*>(plot->parentWidget());
        const std::optional<KorviaData> shown = plot->shownParameters();
        return frame != nullptr && frame->geometry() == geometry && shown && shown->kVal == 200 &&
               plot->camera().zTrans == -3000.0f;
    });
    if (!restored) {
        std::fprintf(stderr, "the session's document never arrived as saved\n");
        return 1;
    }
    const double openS = double(clock.nsecsElapsed()) / 1e9;
    // Taken as soon as the restore is complete, so the figures cover only the events since
    // reset().
    const double longest = app.longestMs();
    const QStringList slowEvents = app.slow;

    // The file alone: 1000 documents with a window each.
    Session many;
    // The sequence files named here are never created; only their paths go into the session. Each
    // document carries two highlight ranges and one window.
    for (int i = 0; i < 1000; ++i) {
        SessionDocument doc;
        doc.source.absolute = dir.filePath(QStringLiteral("seq%1.fa").arg(i));
        doc.highlights = {{1, 100}, {200, 300}};
        SessionWindow w;
        w.view = QStringLiteral("Gap Stripped");
        w.geometry = geometry;
        w.camera = viewmath::Camera{};
        doc.windows.push_back(w);
        many.documents.push_back(doc);
    }
    const QString manyPath = dir.filePath("many.korvia");
    // A failed write is reported on stderr, but its time still enters the median, so the figure
    // means something only when no error was printed.
    const double writeMs = medianOf5([&] {
        QElapsedTimer t;
        t.start();
        QString error;
        if (!sessionfile::write(many, manyPath, &error))
            std::fprintf(stderr, "write failed: %s\n", qPrintable(error));
        return double(t.nsecsElapsed()) / 1e6;
    });
    // Needs the file the writes above left behind. The parsed session is dropped at once, so its
    // destruction is part of the measured time.
    const double readMs = medianOf5([&] {
        QElapsedTimer t;
        t.start();
        QString error;
        QStringList notes;
        if (!sessionfile::read(manyPath, &error, &notes))
            std::fprintf(stderr, "read failed: %s\n", qPrintable(error));
        return double(t.nsecsElapsed()) / 1e6;
    });

    std::printf("bench_session: %.1f Mbp FASTA, %d cores\n", megabases,
                QThread::idealThreadCount());
    std::printf("  openSession returned after      %8.1f ms\n", callMs);
    std::printf("  restored and drawn after        %8.2f s\n", openS);
    std::printf("  longest GUI event meanwhile     %8.1f ms\n", longest);
    std::printf("  events of 50 ms or more: %s\n",
                qPrintable(slowEvents.join(QStringLiteral(", "))));
    std::printf("  1000-document session: write   %8.2f ms, read %.2f ms (%lld bytes)\n", writeMs,
                readMs, static_cast<long long>(QFileInfo(manyPath).size()));
    return 0;
}
