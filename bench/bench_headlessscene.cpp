// Prints where a headless picture of a long curve spends its time: reading the file, building
// the scene (the walk, its averages and the chunks walked again at full detail) and painting
// and encoding the PNG, each with its seconds and the peak resident memory so far, then the
// scene's strips and vertices and the core count. FILE is a FASTA (or any file korvia opens);
// without one a generated FASTA of 25 Mbp is used. The picture is fitted, as --fit asks for.
// Needs no display.
//   bench_headlessscene [FILE] [WIDTHxHEIGHT, default 4000x3000] [equal|fill]

#include "bench/benchsupport.h"

#include "document/jobpool.h"
#include "document/korviadoc.h"
#include "export/curveexport.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const QString& what) {
    std::fprintf(stderr, "bench_headlessscene: %s\n", qPrintable(what));
    std::exit(1);
}

void report(const char* what, const QElapsedTimer& timer) {
    std::printf("  %-34s %7.3f s  peak %7.1f MB\n", what, timer.nsecsElapsed() / 1e9,
                statusKiB("VmHWM") / 1024.0);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (path.isEmpty()) {
        path = dir.filePath(QStringLiteral("genome.fa"));
        if (!bench::writeFasta(path, 25'000'000))
            fail(QStringLiteral("cannot write the FASTA"));
    }
    QSize size(4000, 3000);
    if (argc > 2) {
        const QStringList sides = QString::fromLatin1(argv[2]).split(QLatin1Char('x'));
        bool wide = false;
        bool high = false;
        if (sides.size() == 2)
            size = QSize(sides[0].toInt(&wide), sides[1].toInt(&high));
        if (!wide || !high || size.width() < 1 || size.height() < 1 ||
            size.width() > maxImageSide || size.height() > maxImageSide)
            fail(QStringLiteral("the size must be WIDTHxHEIGHT, each from 1 to %1")
                     .arg(maxImageSide));
    }
    SceneRequest request;
    request.fit = true;
    request.size = size;
    if (argc > 3) {
        const QByteArray aspect(argv[3]);
        if (aspect == "equal")
            request.aspect = CameraController::Aspect::Equal;
        else if (aspect == "fill")
            request.aspect = CameraController::Aspect::Fill;
        else
            fail(QStringLiteral("the aspect must be equal or fill"));
    }
    std::printf("A fitted %dx%d picture of %s (%u cores)\n", size.width(), size.height(),
                qPrintable(path), JobPool::coreCount());

    QElapsedTimer timer;
    timer.start();
    KorviaDoc doc;
    doc.newDocument();
    if (!doc.openDocument(path))
        fail(doc.openError());
    report("reading the file", timer);

    timer.restart();
    QString error;
    const std::unique_ptr<CurveScene> scene = buildScene(doc, request, &error);
    if (!scene)
        fail(error);
    report("building the scene", timer);

    timer.restart();
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    if (!exportImage(*scene, png, QStringLiteral("png"), ImageOptions(), &error))
        fail(error);
    report("painting and encoding the PNG", timer);

    std::printf("  %lld bases, %zu strips, %lld vertices kept, every vertex: %s, PNG %.1f MB\n",
                static_cast<long long>(doc.length()), scene->strips.size(),
                static_cast<long long>(scene->vertexCount()), scene->everyVertex ? "yes" : "no",
                png.size() / 1e6);
    return 0;
}
