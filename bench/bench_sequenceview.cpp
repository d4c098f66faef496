// Prints how long a Sequence view takes to open: reading and setting the text (construct),
// then showing it until its first paint (show). Also times two files beyond the view's
// display limits, plain and compressed (gzip, bgzip). Runs under X11 (or xvfb-run).
//   bench_sequenceview [megabases, default 5]

#include "bench/benchsupport.h"
#include "document/korviadoc.h"
#include "textview/sequenceview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Notes the first paint of the view's viewport.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    // The flag goes up as the paint event arrives, before the viewport handles it. The base class
    // returns false, so the event still reaches the viewport. The loop in openOnce() looks at the
    // flag only after processEvents() returns, so the paint itself is inside the measured time.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

// Writes one record of random bases, with a line break after every lineLength bases, or the whole
// sequence on one line when lineLength is 0. The fixed seed gives the same bases on every run, so
// timings can be compared. Returns false if the file can't be opened or takes fewer bytes than
// were built.
bool writeFasta(const QString& path, qint64 bases, int lineLength) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator rng(42);
    QByteArray data = ">generated test sequence\n";
    // For 5,000,000 bases at 70 per line this allows 71,428 line breaks, and the extra 64 bytes
    // cover the header and the last newline. The max() avoids dividing by zero when lineLength is
    // 0.
    data.reserve(bases + bases / std::max(lineLength, 1) + 64);
    const char acgt[] = "ACGT";
    for (qint64 i = 0; i < bases; ++i) {
        data += acgt[rng.bounded(4)];
        if (lineLength > 0 && (i + 1) % lineLength == 0)
            data += '\n';
    }
    data += '\n';
    return file.write(data) == data.size();
}

// Both in milliseconds from the same start, so show includes construct.
struct Timing {
    double construct;
    double show;
};

Timing openOnce(const QString& path) {
    KorviaDoc doc;
    doc.setPathName(path);
    QElapsedTimer timer;
    timer.start();
    SequenceView view(&doc, ViewSequence);
    const double construct = timer.nsecsElapsed() / 1e6;
    PaintWatch watch;
    // Installed before show(), or the first paint could pass unseen and the loop below would never
    // end.
    view.viewport()->installEventFilter(&watch);
    view.resize(1200, 800);
    view.show();
    while (!watch.painted)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return {construct, timer.nsecsElapsed() / 1e6};
}

// Opens the file five times, each with a new document and view. The two columns are sorted
// separately, so their medians (index 2 of five) may come from different rounds.
void run(const char* label, const QString& path) {
    std::vector<double> construct, total;
    for (int i = 0; i < 5; ++i) {
        const Timing t = openOnce(path);
        construct.push_back(t.construct);
        total.push_back(t.show);
    }
    std::sort(construct.begin(), construct.end());
    std::sort(total.begin(), total.end());
    std::printf("%-34s construct %8.1f ms   construct+show+first paint %8.1f ms  (median of 5)\n",
                label, construct[2], total[2]);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Text that isn't a number converts to 0 and is raised to 0.001, which gives 1,000 bases.
    const double megabases = argc > 1 ? std::max(0.001, QByteArray(argv[1]).toDouble()) : 5.0;
    const qint64 bases = qint64(megabases * 1e6);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    const QString fasta = dir.filePath("seq.fasta");
    const QString oneLine = dir.filePath("oneline.fasta");
    const QString hugeLine = dir.filePath("huge.fasta");
    const QString large = dir.filePath("large.fasta");
    // The last two files have a fixed size, so the argument changes only the first two rows.
    if (!writeFasta(fasta, bases, 70) || !writeFasta(oneLine, bases, 0) ||
        !writeFasta(hugeLine, 50'000'000, 0) || !writeFasta(large, 50'000'000, 70))
        return 1;
    std::printf("%g Mbp FASTA, %lld bytes\n", megabases, qlonglong(QFile(fasta).size()));
    run("FASTA, 70 bases per line", fasta);
    run("FASTA, sequence on one line", oneLine);
    std::printf("Beyond the display limits (only the head is shown):\n");
    run("50 MB on one line", hugeLine);
    run("50 Mbp FASTA, 70 per line", large);

    // The same text compressed: the view decompresses only the head it shows.
    QFile plain(large);
    if (!plain.open(QIODevice::ReadOnly))
        return 1;
    const QString gz = dir.filePath("large.fa.gz");
    const QString bgz = dir.filePath("large.fa.bgz");
    if (!bench::writeCompressedSet(plain.readAll(), dir.filePath("large.copy.fa"), gz, bgz))
        return 1;
    run("50 Mbp FASTA, gzip", gz);
    run("50 Mbp FASTA, bgzip", bgz);
    return 0;
}
