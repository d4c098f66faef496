// Prints what the exports cost on a generated FASTA (5 Mbp by default), in the default view
// and then with --fit: the scene built from the document, a PNG of 4000 x 3000, an SVG and a
// PDF (800 x 600 and 4000 x 3000; time and size), the CSV of all vertices, and the whole
// command-line export (reading the file included) of each. Medians of five runs after a warm
// one, with the core count. Needs no display.
//   bench_export [megabases, default 5]

#include "bench/benchsupport.h"

#include "app/commandline.h"
#include "curve/viewkinds.h"
#include "document/korviadoc.h"
#include "export/curveexport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

// Returns the wall time of one call of f on a monotonic clock. A failure inside f ends the process
// through fail, so a time comes back only for work that completed.
double seconds(const std::function<void()>& f) {
    QElapsedTimer timer;
    timer.start();
    f();
    return timer.nsecsElapsed() / 1e9;
}

// Does not return, which lets the timed lambdas below use their result right after the check
// without passing a status out through the median.
void fail(const QString& what) {
    std::fprintf(stderr, "bench_export: %s\n", qPrintable(what));
    std::exit(1);
}

// With a path, the line also gives that file's size in units of 10^6 bytes. The size is looked up
// here, after the caller's timing argument has been evaluated, so it belongs to the file the last
// run left behind.
void report(const char* what, double s, const QString& path = QString()) {
    if (path.isEmpty()) {
        std::printf("  %-34s %7.3f s\n", what, s);
        return;
    }
    std::printf("  %-34s %7.3f s  %8.2f MB\n", what, s, QFileInfo(path).size() / 1e6);
}

} // namespace

int main(int argc, char** argv) {
    // Has to come before the QGuiApplication, which picks its platform plugin while it is
    // constructed. A platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Fractions work: 0.5 gives 500,000 bases.
    const double megabases = argc > 1 ? std::atof(argv[1]) : 5.0;
    const qint64 count = qint64(megabases * 1e6);

    QTemporaryDir dir;
    const QString fasta = dir.filePath("genome.fa");
    if (!bench::writeFasta(fasta, count))
        fail("cannot write the FASTA");
    // Opened once, outside the timings, so the scene and export rows of both views leave out the
    // reading. Only the command-line rows include it.
    KorviaDoc doc;
    doc.newDocument();
    if (!doc.openDocument(fasta))
        fail(doc.openError());

    std::printf("Exports of a %.1f Mbp FASTA, medians of 5 (%u cores)\n", megabases,
                std::thread::hardware_concurrency());
    for (const bool fit : {false, true}) {
        std::printf("%s\n", fit ? "--fit" : "default view");
        SceneRequest request;
        request.fit = fit;
        request.size = QSize(4000, 3000);
        QString error;
        // Declared outside the timed lambda because the scene of the last run is the one that all
        // picture and CSV exports of this view draw from.
        std::unique_ptr<CurveScene> scene;
        report("scene (walk, camera)", bench::medianOf5([&] {
                   return seconds([&] {
                       // From the second run on, the assignment also destroys the previous scene,
                       // so that cost is within the measured time, and two scenes exist for a
                       // moment.
                       scene = buildScene(doc, request, &error);
                       if (!scene)
                           fail(error);
                   });
               }));
        std::printf("  %lld vertices\n", static_cast<long long>(scene->vertexCount()));

        struct Picture {
            const char* what;
            const char* name;
            QSize size;
        };
        // Both sizes have the 4:3 shape of the scene request (4000/3000 = 800/600), so one scene
        // serves them all.
        const Picture pictures[] = {
            {"PNG 4000 x 3000", "curve.png", QSize(4000, 3000)},
            {"SVG 800 x 600", "small.svg", QSize(800, 600)},
            {"SVG 4000 x 3000", "large.svg", QSize(4000, 3000)},
            {"PDF 800 x 600", "small.pdf", QSize(800, 600)},
            {"PDF 4000 x 3000", "large.pdf", QSize(4000, 3000)},
        };
        for (const Picture& picture : pictures) {
            // Each run writes to the same path again, so the directory holds one file for each
            // picture and not one for each run.
            const QString path = dir.filePath(picture.name);
            ImageOptions options;
            options.size = picture.size;
            report(picture.what, bench::medianOf5([&] {
                       return seconds([&] {
                           if (!exportImage(*scene, path, options, &error))
                               fail(error);
                       });
                   }),
                   path);
        }
        const QString csv = dir.filePath("curve.csv");
        report("CSV of all vertices", bench::medianOf5([&] {
                   return seconds([&] {
                       if (!exportVertices(*scene, csv, &error))
                           fail(error);
                   });
               }),
               csv);

        // The command line's whole job: read, walk, write.
        for (const char* name : {"run.png", "run.svg", "run.pdf", "run.csv"}) {
            // Made anew for each output, so that an image path or size from the one before does
            // not carry over into the CSV run.
            CommandLine line;
            line.files = {fasta};
            line.options.fit = fit;
            const QString out = dir.filePath(QString::fromLatin1(name));
            if (out.endsWith(QLatin1String(".csv"))) {
                line.verticesOut = out;
            } else {
                line.imageOut = out;
                line.options.size =
                    out.endsWith(QLatin1String(".png")) ? QSize(4000, 3000) : QSize(800, 600);
            }
            // A named variable, since report gets a bare pointer into it. The size is added for
            // images: run.svg becomes "command line, run.svg 800 x 600".
            const QByteArray what = QByteArray("command line, ") + name +
                                    (line.options.size == QSize(4000, 3000) ? " 4000 x 3000"
                                     : line.imageOut.isEmpty()              ? ""
                                                                            : " 800 x 600");
            report(what.constData(), bench::medianOf5([&] {
                       return seconds([&] {
                           // Gets only the file name and the options, not the document or scene
                           // built above, so it has to do all of the work itself.
                           if (!commandline::runExport(line, &error))
                               fail(error);
                       });
                   }),
                   out);
        }
    }
    return 0;
}
