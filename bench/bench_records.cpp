// Prints what a FASTA of many tiny records costs the main window: a file of N records of six
// bases each is opened (read off the GUI thread), until its Gap Stripped window has drawn; the
// longest wait of the GUI meanwhile, the resident memory with the document open and with its
// Records list shown, then the time its window takes to close, the GUI's longest wait then,
// and the resident memory left. Runs under X11 (or xvfb-run); build it in Release. Ten million
// records take a few GB (the view of 60 Mbp most of it).
//   bench_records [records, default 10000000]

#include "app/korvia.h"
#include "bench/benchsupport.h"
#include "document/memorybudget.h"
#include "tests/support/plotviewprobe.h"
#include "tests/support/residentmemory.h"
#include "view3d/plotview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>

using namespace bench;

namespace {

// Runs the event loop until done() holds; false after 300 s.
template <typename Done> bool waitFor(Done done) {
    QElapsedTimer limit;
    limit.start();
    while (!done()) {
        if (limit.elapsed() > 300000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

bool writeTinyRecords(const QString& path, qint64 records) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block;
    for (qint64 i = 1; i <= records; ++i) {
        block += ">r" + QByteArray::number(i) + "\nACGTAC\n";
        if (block.size() > (8 << 20) || i == records) {
            if (file.write(block) != block.size())
                return false;
            block.clear();
        }
    }
    return true;
}

double mb(qint64 bytes) {
    return double(bytes) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    MemoryBudget::configureAllocator();
    QApplication app(argc, argv);
    const qint64 records = argc > 1 ? std::max(2LL, std::atoll(argv[1])) : 10000000;

    QTemporaryDir dir(scratchPattern(QStringLiteral("bench_records")));
    const QString path = dir.filePath("tiny.fa");
    if (!writeTinyRecords(path, records)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }

    KorviaApp window;
    waitFor([&] { return window.isVisible(); });
    QCoreApplication::processEvents();
    MemoryBudget::releaseFreeMemory();
    const qint64 before = residentBytes();

    GapMeter gaps;
    QElapsedTimer timer;
    gaps.start();
    timer.start();
    window.openDocumentFile(path);
    PlotView* plot = nullptr;
    if (!waitFor([&] { return (plot = window.findChild<PlotView*>()) != nullptr; })) {
        std::fprintf(stderr, "no 3D window opened\n");
        return 1;
    }
    if (!waitFor(
            [&] { return !plot->isRebuilding() && PlotViewProbe(*plot).drawnVertices() > 0; })) {
        std::fprintf(stderr, "the 3D window never drew its curve\n");
        return 1;
    }
    QCoreApplication::processEvents();
    const double openMs = timer.nsecsElapsed() / 1e6;
    const double openGapMs = gaps.stopMs();
    const qint64 open = residentBytes();

    // The Records list shown, scrolled to its end.
    auto* navigator = window.findChild<QTreeView*>(QStringLiteral("navigator"));
    const QAbstractItemModel* entries = navigator->model();
    const QModelIndex top = entries->index(0, 0);
    navigator->expand(top);
    // The one entry below "Records" holds the list.
    QModelIndex holder;
    for (int row = 0; row < entries->rowCount(top); ++row)
        if (const QModelIndex group = entries->index(row, 0, top);
            group.data().toString() == QLatin1String("Records"))
            holder = entries->index(0, 0, group);
    auto* list =
        holder.isValid() ? qobject_cast<QListView*>(navigator->indexWidget(holder)) : nullptr;
    qint64 listed = 0;
    gaps.start();
    if (holder.isValid() && list != nullptr) {
        navigator->expand(holder.parent());
        navigator->scrollTo(holder);
        listed = list->model()->rowCount();
        // Its rows are laid out a slice at a time: until the last one can be shown.
        const QModelIndex last = list->model()->index(int(listed - 1), 0);
        waitFor([&] {
            list->scrollTo(last);
            return list->viewport()->rect().contains(list->visualRect(last).center());
        });
    }
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    const double listGapMs = gaps.stopMs();
    const qint64 withList = residentBytes();

    // Closing the document's only window closes the document.
    gaps.start();
    timer.restart();
    auto* sub = qobject_cast<QMdiSubWindow*>(plot->parentWidget());
    sub->close();
    const double closeCallMs = timer.nsecsElapsed() / 1e6;
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    const double closeGapMs = gaps.stopMs();
    MemoryBudget::releaseFreeMemory();
    const qint64 after = residentBytes();

    std::printf("%lld tiny records (%.1f Mbp, %d cores): opened and drawn in %.0f ms, longest "
                "GUI wait %.0f ms\n",
                records, double(records) * 6 / 1e6, QThread::idealThreadCount(), openMs, openGapMs);
    std::printf("resident: %.1f MB before, %.1f MB open, %.1f MB with the Records list (%lld "
                "rows) shown (longest GUI wait %.0f ms)\n",
                mb(before), mb(open), mb(withList), listed, listGapMs);
    std::printf("close: the call %.0f ms, longest GUI wait %.0f ms; resident after %.1f MB\n",
                closeCallMs, closeGapMs, mb(after));
    return 0;
}
