// Pictures of a curve drawn without GL: a PNG matches the view's own frame at the same size,
// the headless scene matches the view's, SVG and PDF are vectors with the curve's colours and
// stay small on a bacterial genome, printing gives a vector page, and a failed export leaves
// an old file as it was.

#include "exportfixture.h"
#include "pdfcontent.h"

#include "export/curveexport.h"
#include "view3d/curvebuilder.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>
#include <QSvgRenderer>
#include <QTest>

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include <CGAL/Random.h>

using namespace fixture;
using namespace exportfixture;

namespace {

constexpr int W = 400;
constexpr int H = 300;

// A document read from a FASTA file in dir, with K and the gap view's parameters.
std::unique_ptr<KorviaDoc> openedDoc(const QTemporaryDir& dir, const QByteArray& seq, int k) {
    auto doc = fastaDoc(dir, seq);
    if (doc)
        doc->setKVal(k, false);
    return doc;
}

std::unique_ptr<CurveScene> headlessScene(const KorviaDoc& doc, ViewID id, bool fit, QSize size,
                                          qint64 mostVertices = SceneRequest().mostVertices) {
    SceneRequest request = requestFor(id);
    request.fit = fit;
    request.size = size;
    request.mostVertices = mostVertices;
    QString error;
    auto scene = buildScene(doc, request, &error);
    if (!scene)
        qWarning("%s", qPrintable(error));
    return scene;
}

// Pixels within 64 of colour in each channel: drawn back smoothly, a line is rarely exact.
int countNear(const QImage& image, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += std::abs(c.red() - colour.red()) < 64 &&
                 std::abs(c.green() - colour.green()) < 64 &&
                 std::abs(c.blue() - colour.blue()) < 64;
        }
    }
    return n;
}

// The PDF operators that set the base colours for strokes.
const char* const baseStrokes[] = {"\n1 0 0 SCN", "\n0 0 1 SCN", "\n0 1 0 SCN", "\n1 0 1 SCN"};

} // namespace

class TestImageExport : public QObject {
    Q_OBJECT

private slots:
    void init() {
        PlotView::setProjection(1);
        PlotView::setBackgroundColor(0);
        // The comparisons are of the curve's pixels: no overlays on the view's side.
        PlotView::setLegendShown(false);
        PlotView::setTicksShown(false);
    }

    void pngMatchesFrame_data();
    void pngMatchesFrame();
    void vectorFormats_data();
    void vectorFormats();
    void formatsByName_data();
    void formatsByName();
    void printsVectorPage();
    void genomeStaysSmall_data();
    void genomeStaysSmall();
    void failedExportKeepsOldFile_data();
    void failedExportKeepsOldFile();
    void svgIsReproducible_data();
    void svgIsReproducible();
    void reducedCurveDrawsTheFullOne_data();
    void reducedCurveDrawsTheFullOne();
    void detailedChunksAreTheFullWalk_data();
    void detailedChunksAreTheFullWalk();
};

void TestImageExport::pngMatchesFrame_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("projection");
    QTest::addColumn<bool>("fit");
    QTest::addColumn<int>("k");
    QTest::addColumn<bool>("white");
    // Of the curve's pixels, the share with one of the same colour within 2 px. K 1 piles
    // long segments of all colours on top of one another, where a pixel's winner depends on
    // the rasteriser.
    QTest::addColumn<double>("colourShare");
    QTest::newRow("gap stripped, orthographic")
        << int(ViewGapStripped) << 1 << false << 300 << false << 0.99;
    QTest::newRow("gap stripped, K 1, white")
        << int(ViewGapStripped) << 1 << false << 1 << true << 0.75;
    QTest::newRow("repeat, perspective") << int(ViewRepeat) << 0 << false << 30 << false << 0.99;
    QTest::newRow("origin, fitted") << int(ViewOrigin) << 1 << true << 30 << false << 0.99;
    QTest::newRow("pentagon, perspective fitted")
        << int(ViewPentagon) << 0 << true << 30 << true << 0.99;
}

void TestImageExport::pngMatchesFrame() {
    QFETCH(int, kind);
    QFETCH(int, projection);
    QFETCH(bool, fit);
    QFETCH(int, k);
    QFETCH(bool, white);
    QFETCH(double, colourShare);
    PlotView::setProjection(projection);
    PlotView::setBackgroundColor(white ? 1 : 0);
    QTemporaryDir dir;
    auto doc = fastaDoc(dir, mixedBases(6000));
    QVERIFY(doc);
    doc->setKVal(k, false);
    auto view = viewOf(ViewID(kind), doc.get());
    PlotViewProbe::setFullDetail(*view, true);
    update(*view);
    QVERIFY(showAndWait(*view, W, H));
    if (fit)
        view->fitWholeCurve();
    QTest::qWait(50);
    const QImage frame = view->grabFramebuffer();
    QCOMPARE(frame.size(), QSize(W, H));

    const CurveScene scene = view->scene();
    QCOMPARE(scene.vertexCount(), [&] {
        qint64 n = 0;
        for (const CurveScene::Strip& s : scene.strips)
            n += static_cast<qint64>(s.vertices.size());
        return n;
    }());
    const QString path = dir.filePath(QStringLiteral("view.png"));
    QString error;
    QVERIFY2(exportImage(scene, path, sized(QSize(W, H)), &error), qPrintable(error));
    const QImage picture(path);
    QCOMPARE(picture.size(), frame.size());

    const QRgb background = white ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    for (bool colour : {false, true}) {
        const Match there = match(frame, picture, background, 2, colour);
        const Match back = match(picture, frame, background, 2, colour);
        const QByteArray shares =
            QByteArray::number(there.share) + " " + QByteArray::number(back.share);
        QVERIFY(there.pixels > 500);
        QVERIFY2(there.share >= (colour ? colourShare : 0.995), shares.constData());
        QVERIFY2(back.share >= (colour ? colourShare : 0.995), shares.constData());
    }

    // The same picture without the view: the document's own parameters walked headless.
    SceneRequest request = requestFor(ViewID(kind));
    request.projection = projection;
    request.fit = fit;
    request.size = QSize(W, H);
    // The overlays and the background the view has here.
    request.whiteBackground = white;
    request.ticks = PlotView::areTicksShown();
    request.legend = PlotView::isLegendShown();
    const std::unique_ptr<CurveScene> headless = buildScene(*doc, request, &error);
    QVERIFY2(headless, qPrintable(error));
    // Float rounding of the camera aside, the same matrices.
    for (int i = 0; i < 16; ++i) {
        QVERIFY(std::abs(headless->modelview[i] - scene.modelview[i]) <=
                1e-6 * (1 + std::abs(scene.modelview[i])));
        QVERIFY(std::abs(headless->projection[i] - scene.projection[i]) <=
                1e-6 * (1 + std::abs(scene.projection[i])));
    }
    const QString other = dir.filePath(QStringLiteral("headless.png"));
    QVERIFY2(exportImage(*headless, other, sized(QSize(W, H)), &error), qPrintable(error));
    const Match same = match(QImage(other), picture, background, 1, true);
    QVERIFY(same.pixels > 500);
    QVERIFY2(same.share >= 0.999, qPrintable(QString::number(same.share)));
}

void TestImageExport::vectorFormats_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("legend");
    QTest::addColumn<bool>("caption");
    QTest::newRow("svg") << "curve.svg" << false << false;
    QTest::newRow("svg, legend and caption") << "curve.SVG" << true << true;
    QTest::newRow("pdf") << "curve.pdf" << false << false;
    QTest::newRow("pdf, legend and caption") << "curve.pdf" << true << true;
}

void TestImageExport::vectorFormats() {
    QFETCH(QString, name);
    QFETCH(bool, legend);
    QFETCH(bool, caption);
    QTemporaryDir dir;
    auto doc = openedDoc(dir, mixedBases(20000), 30);
    QVERIFY(doc);
    const auto scene = headlessScene(*doc, ViewOrigin, true, {W, H});
    QVERIFY(scene);
    ImageOptions options = sized({2 * W, 2 * H});
    options.legend = legend;
    options.caption = caption;
    const QString path = dir.filePath(name);
    QString error;
    QVERIFY2(exportImage(*scene, path, options, &error), qPrintable(error));
    const QByteArray bytes = readFile(path);
    QVERIFY(bytes.size() > 1000);

    if (name.endsWith(QLatin1String("svg"), Qt::CaseInsensitive)) {
        QSvgRenderer renderer(path);
        QVERIFY(renderer.isValid());
        QCOMPARE(renderer.viewBox(), QRect(0, 0, 2 * W, 2 * H));
        QVERIFY(!bytes.contains("<image"));
        for (const char* colour : {"#ff0000", "#0000ff", "#00ff00", "#ff00ff"})
            QVERIFY2(bytes.contains(QByteArray("stroke=\"") + colour), colour);
        QCOMPARE(bytes.contains(">gap<"), legend);
        QCOMPARE(bytes.contains("K 30"), caption);
        // Drawn back: the curve is there in its colours.
        QImage drawn(2 * W, 2 * H, QImage::Format_RGB32);
        drawn.fill(Qt::black);
        QPainter painter(&drawn);
        renderer.render(&painter);
        painter.end();
        for (const QColor& colour : {red, green, blue, magenta})
            QVERIFY2(countNear(drawn, colour) > 20, qPrintable(colour.name()));
    } else {
        QVERIFY(bytes.startsWith("%PDF-"));
        QVERIFY(bytes.trimmed().endsWith("%%EOF"));
        QVERIFY(!bytes.contains("/Subtype /Image"));
        const QByteArray content = pdfContent(bytes);
        for (const char* op : baseStrokes)
            QVERIFY2(content.contains(op), op);
        QVERIFY(content.count(" l\n") > 100);
    }
}

void TestImageExport::formatsByName_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("begins"); // empty: refused
    QTest::addColumn<QString>("contains");  // what the file holds past its first bytes
    QTest::newRow("png") << "png" << QByteArray("\x89PNG\r\n\x1a\n") << "IHDR";
    QTest::newRow("svg") << "svg" << QByteArray("<?xml") << "<svg";
    QTest::newRow("pdf") << "pdf" << QByteArray("%PDF-") << "%%EOF";
    // Qt writes these, but they are no picture format of an export.
    QTest::newRow("bmp") << "bmp" << QByteArray() << QString();
    QTest::newRow("jpg") << "jpg" << QByteArray() << QString();
    // Names are the list's own, in lower case, as the path overload hands them on.
    QTest::newRow("PNG") << "PNG" << QByteArray() << QString();
}

// A stream is written in the format its name picks, and only a listed name is one.
void TestImageExport::formatsByName() {
    QFETCH(QString, format);
    QFETCH(QByteArray, begins);
    QFETCH(QString, contains);
    QTemporaryDir dir;
    auto doc = openedDoc(dir, mixedBases(3000), 30);
    QVERIFY(doc);
    const auto scene = headlessScene(*doc, ViewGapStripped, true, {W, H});
    QVERIFY(scene);
    QBuffer out;
    QVERIFY(out.open(QIODevice::WriteOnly));
    QString error;
    const bool written = exportImage(*scene, out, format, sized({W, H}), &error);
    QCOMPARE(written, !begins.isEmpty());
    if (!written) {
        QVERIFY2(error.contains(format), qPrintable(error));
        QVERIFY(out.data().isEmpty());
        return;
    }
    QVERIFY2(out.data().startsWith(begins), out.data().left(16).toHex().constData());
    QVERIFY(out.data().contains(contains.toLatin1()));
    if (format == QLatin1String("png"))
        QCOMPARE(QImage::fromData(out.data(), "png").size(), QSize(W, H));
}

void TestImageExport::printsVectorPage() {
    QTemporaryDir dir;
    auto doc = openedDoc(dir, mixedBases(20000), 30);
    QVERIFY(doc);
    auto view = viewOf(ViewRepeat, doc.get());
    update(*view);
    QVERIFY(showAndWait(*view, W, H));
    const CurveScene scene = view->scene();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString path = dir.filePath(QStringLiteral("printed.pdf"));
    printer.setOutputFileName(path);
    preparePrinter(scene, printer);
    QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Landscape);
    QString error;
    QVERIFY2(printScene(scene, printer, {}, &error), qPrintable(error));
    const QByteArray bytes = readFile(path);
    QVERIFY(bytes.startsWith("%PDF-"));
    QVERIFY(!bytes.contains("/Subtype /Image"));
    const QByteArray content = pdfContent(bytes);
    for (const char* op : baseStrokes)
        QVERIFY2(content.contains(op), op);
    // A landscape page: the media box is wider than tall.
    const qsizetype box = bytes.indexOf("/MediaBox");
    QVERIFY(box > 0);
    const QList<QByteArray> numbers =
        bytes.mid(box, bytes.indexOf(']', box) - box).split('[').last().simplified().split(' ');
    QCOMPARE(numbers.size(), 4);
    QVERIFY(numbers[2].toDouble() > numbers[3].toDouble());
}

void TestImageExport::genomeStaysSmall_data() {
    QTest::addColumn<bool>("fit");
    QTest::addColumn<bool>("alongZ"); // turned to look down the curve: every vertex in view
    QTest::addColumn<QString>("name");
    QTest::newRow("default view, svg") << false << false << "genome.svg";
    QTest::newRow("default view, pdf") << false << false << "genome.pdf";
    QTest::newRow("fitted, svg") << true << false << "genome.svg";
    QTest::newRow("fitted, pdf") << true << false << "genome.pdf";
    QTest::newRow("fitted, png") << true << false << "genome.png";
    QTest::newRow("along the curve, svg") << false << true << "genome.svg";
    QTest::newRow("along the curve, pdf") << false << true << "genome.pdf";
}

void TestImageExport::genomeStaysSmall() {
    QFETCH(bool, fit);
    QFETCH(bool, alongZ);
    QFETCH(QString, name);
    // A bacterial genome's length, written and read as a user's file would be.
    static QTemporaryDir dir;
    static std::unique_ptr<KorviaDoc> doc = openedDoc(dir, bases(5000000, 11), 300);
    QVERIFY(doc);
    QCOMPARE(doc->nucCount(), 5000000);
    // Every vertex kept: what is measured is the painter's budget for vectors.
    const auto scene = headlessScene(*doc, ViewGapStripped, fit, {800, 600}, 0);
    QVERIFY(scene);
    QCOMPARE(scene->vertexCount(), 5000000);
    if (alongZ) {
        scene->modelview = viewmath::translation(-scene->centerX, -scene->centerY, 0);
        scene->projection = viewmath::ortho(-1000, 1000, -750, 750, -1e7, 1e7);
    }
    const QString path = dir.filePath(name);
    QString error;
    QVERIFY2(exportImage(*scene, path, sized({4000, 3000}), &error), qPrintable(error));
    const qint64 bytes = QFileInfo(path).size();
    qInfo("%s: %lld bytes", qPrintable(name), bytes);
    QVERIFY(bytes > 1000);
    QVERIFY(bytes < 10 * 1000 * 1000);
    if (name.endsWith(QLatin1String(".svg")))
        QVERIFY(QSvgRenderer(path).isValid());
}

void TestImageExport::failedExportKeepsOldFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("vertices");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unknown format") << "old.jpg" << QSize(W, H) << false << "format";
    QTest::newRow("too large") << "old.png" << QSize(20000, 100) << false << "size";
    QTest::newRow("folder missing") << "missing/old.svg" << QSize(W, H) << false << "write";
    QTest::newRow("path is a folder") << "folder.pdf" << QSize(W, H) << false << "write";
    // Fails after the new file was begun: the positions do not match the vertices.
    QTest::newRow("vertices, broken scene") << "old.csv" << QSize() << true << "positions";
}

void TestImageExport::failedExportKeepsOldFile() {
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(bool, vertices);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    auto doc = openedDoc(dir, mixedBases(3000), 30);
    QVERIFY(doc);
    auto scene = headlessScene(*doc, ViewGapStripped, false, {W, H});
    QVERIFY(scene);
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.pdf")));
    const QString path = dir.filePath(name);
    const QByteArray old = "an old file the user keeps\n";
    if (!name.contains('/') && !name.startsWith(QLatin1String("folder")))
        writeFile(path, old);
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    QString error;
    bool ok = false;
    if (vertices) {
        scene->positions.pop_back();
        ok = exportVertices(*scene, path, &error);
    } else {
        ok = exportImage(*scene, path, sized(size), &error);
    }
    QVERIFY(!ok);
    QVERIFY2(error.contains(reason, Qt::CaseInsensitive), qPrintable(error));
    QVERIFY(!error.contains('\n'));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    if (before.contains(name))
        QCOMPARE(readFile(path), QFileInfo(path).isDir() ? QByteArray() : old);
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));
}

void TestImageExport::svgIsReproducible_data() {
    QTest::addColumn<unsigned>("seed");
    QTest::addColumn<int>("k");
    // Random bases fill the grid's cells unevenly, so the order the enclosing circle takes its
    // points in shows in the last digits of its float centre and radius.
    QTest::newRow("K 100") << 3u << 100;
    QTest::newRow("K 400") << 5u << 400;
    QTest::newRow("K 600") << 9u << 600;
}

void TestImageExport::svgIsReproducible() {
    QFETCH(unsigned, seed);
    QFETCH(int, k);
    QTemporaryDir dir;
    auto doc = openedDoc(dir, bases(20000, seed), k);
    QVERIFY(doc);
    QList<QByteArray> files;
    // Each export as another run would make it: the library's shared random source in
    // another state.
    for (unsigned state : {1u, 17u, 123456u}) {
        CGAL::get_default_random() = CGAL::Random(state);
        auto scene = headlessScene(*doc, ViewGapStripped, true, {W, H});
        QVERIFY(scene);
        const QString path = dir.filePath(QStringLiteral("run%1.svg").arg(state));
        QString error;
        QVERIFY2(exportImage(*scene, path, sized({W, H}), &error), qPrintable(error));
        files.append(readFile(path));
    }
    QVERIFY(files.first().size() > 1000);
    QCOMPARE(files.at(1), files.at(0));
    QCOMPARE(files.at(2), files.at(0));
}

void TestImageExport::reducedCurveDrawsTheFullOne_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("projection");
    QTest::addColumn<bool>("fit");
    QTest::addColumn<int>("k");
    // What the reduced scene keeps: the averages alone (at most a tenth of the vertices), every
    // vertex (the averages stood apart everywhere), or full detail in part.
    QTest::addColumn<QString>("kept");
    QTest::newRow("gap stripped, orthographic, fitted")
        << int(ViewGapStripped) << 1 << true << 300 << "averages";
    QTest::newRow("repeat, perspective, fitted")
        << int(ViewRepeat) << 0 << true << 300 << "averages";
    QTest::newRow("origin, orthographic, fitted")
        << int(ViewOrigin) << 1 << true << 300 << "averages";
    // A small K moves far in a run: the averages stand apart wherever the curve is in view.
    QTest::newRow("origin, K 30, fitted") << int(ViewOrigin) << 1 << true << 30 << "every";
    // Close up the chunks in the picture are walked again in full, the others stay averaged.
    QTest::newRow("gap stripped, default view")
        << int(ViewGapStripped) << 1 << false << 300 << "part";
    QTest::newRow("pentagon, perspective, default view")
        << int(ViewPentagon) << 0 << false << 30 << "part";
}

// A curve longer than a scene keeps at full detail is drawn from the averages of runs of its
// vertices (full detail where they would stand apart): the picture, ticks included, is the one
// its full detail draws.
void TestImageExport::reducedCurveDrawsTheFullOne() {
    QFETCH(int, kind);
    QFETCH(int, projection);
    QFETCH(bool, fit);
    QFETCH(int, k);
    QFETCH(QString, kept);
    QTemporaryDir dir;
    // Several thousand bases a pixel, as a genome on a large picture has.
    auto doc = openedDoc(dir, mixedBases(1500000, 5), k);
    const QSize size(240, 180);
    QVERIFY(doc);
    SceneRequest request = requestFor(ViewID(kind));
    request.projection = projection;
    request.fit = fit;
    // Equal axes: with the axes scaled apart each step of the walk stands apart on the picture,
    // and every vertex is drawn.
    request.aspect = CameraController::Aspect::Equal;
    request.size = size;
    QString error;
    request.mostVertices = 0;
    const auto full = buildScene(*doc, request, &error);
    QVERIFY2(full, qPrintable(error));
    request.mostVertices = 20000;
    const auto reduced = buildScene(*doc, request, &error);
    QVERIFY2(reduced, qPrintable(error));
    QCOMPARE(reduced->everyVertex, false);
    const QByteArray counts = QByteArray::number(reduced->vertexCount()) + " of " +
                              QByteArray::number(full->vertexCount());
    if (kept == QLatin1String("averages"))
        QVERIFY2(reduced->vertexCount() * 10 <= full->vertexCount(), counts.constData());
    else if (kept == QLatin1String("every"))
        QVERIFY2(reduced->vertexCount() == full->vertexCount(), counts.constData());
    else
        // More than the averages alone: a run's average, with each strip's first vertex and
        // its last, shorter run.
        QVERIFY2(reduced->vertexCount() > 20000 + 2 * qint64(reduced->strips.size()) &&
                     reduced->vertexCount() < full->vertexCount(),
                 counts.constData());
    for (int i = 0; i < 16; ++i) {
        QCOMPARE(reduced->modelview[i], full->modelview[i]);
        QCOMPARE(reduced->projection[i], full->projection[i]);
    }

    const QString fullPath = dir.filePath(QStringLiteral("full.png"));
    const QString reducedPath = dir.filePath(QStringLiteral("reduced.png"));
    QVERIFY2(exportImage(*full, fullPath, sized(size), &error), qPrintable(error));
    QVERIFY2(exportImage(*reduced, reducedPath, sized(size), &error), qPrintable(error));
    const QImage a(fullPath);
    const QImage b(reducedPath);
    for (bool colour : {false, true}) {
        const Match there = match(a, b, qRgb(0, 0, 0), 1, colour);
        const Match back = match(b, a, qRgb(0, 0, 0), 1, colour);
        const QByteArray shares =
            QByteArray::number(there.share) + " " + QByteArray::number(back.share);
        QVERIFY(there.pixels > 2000);
        QVERIFY2(there.share >= (colour ? 0.97 : 0.995), shares.constData());
        QVERIFY2(back.share >= (colour ? 0.97 : 0.995), shares.constData());
    }
}

void TestImageExport::detailedChunksAreTheFullWalk_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("projection");
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("modulus");
    QTest::addColumn<bool>("filtered"); // one position in twelve left out
    QTest::addColumn<bool>("longGaps"); // runs of N longer than a chunk's stretch
    QTest::addColumn<int>("start");     // of the drawn range, 1-based
    QTest::addColumn<int>("z");
    QTest::newRow("gap stripped") << int(ViewGapStripped) << 1 << 300 << 1 << false << false << 1
                                  << 1;
    QTest::newRow("pentagon, perspective, long gaps")
        << int(ViewPentagon) << 0 << 30 << 1 << false << true << 1 << 1;
    QTest::newRow("gap stripped, modulus and filter, from inside")
        << int(ViewGapStripped) << 1 << 300 << 2 << true << true << 12345 << 2;
}

// A reduced scene walks the chunks it keeps at full detail again, each alone from its first
// base and start: each is the very strip the walk of every vertex gives, vertex for vertex
// with its positions and bases, and each averaged strip is shorter than its full one and
// names bases of it, in order.
void TestImageExport::detailedChunksAreTheFullWalk() {
    QFETCH(int, kind);
    QFETCH(int, projection);
    QFETCH(int, k);
    QFETCH(int, modulus);
    QFETCH(bool, filtered);
    QFETCH(bool, longGaps);
    QFETCH(int, start);
    QFETCH(int, z);
    QByteArray seq = mixedBases(1500000, 11);
    if (longGaps) {
        for (int i = 200000; i < int(seq.size()); i += 310000)
            seq.replace(i, 70000, QByteArray(70000, 'N'));
    }
    QTemporaryDir dir;
    auto doc = openedDoc(dir, seq, k);
    QVERIFY(doc);
    QVERIFY(doc->setModVal(modulus, false));
    if (filtered) {
        bool flags[12];
        std::fill(std::begin(flags), std::end(flags), true);
        flags[5] = false;
        doc->setFilter(flags, false);
    }
    QVERIFY(doc->setRange(start, doc->length(), false));
    // The curve pressed together along z: many chunks near the camera stand apart.
    doc->setZVal(z, false);
    SceneRequest request = requestFor(ViewID(kind));
    request.projection = projection;
    request.aspect = CameraController::Aspect::Equal;
    request.size = QSize(240, 180);
    QString error;
    request.mostVertices = 0;
    const auto full = buildScene(*doc, request, &error);
    QVERIFY2(full, qPrintable(error));
    QVERIFY(full->everyVertex);
    request.mostVertices = 20000;
    const auto reduced = buildScene(*doc, request, &error);
    QVERIFY2(reduced, qPrintable(error));
    QCOMPARE(reduced->everyVertex, false);

    // The full scene's strips by their first base, with the index of their first vertex.
    std::map<std::int64_t, std::pair<const CurveScene::Strip*, std::size_t>> byFirst;
    std::size_t vertex = 0;
    for (const CurveScene::Strip& strip : full->strips) {
        byFirst[strip.firstBase] = {&strip, vertex};
        vertex += strip.vertices.size();
    }
    QCOMPARE(full->positions.size(), vertex);
    QCOMPARE(full->bases.size(), vertex);
    QCOMPARE(reduced->strips.size(), full->strips.size());

    // The run the scene averages: its range's vertices over the most it keeps.
    const qint64 most = CurveBuilder::maxPlaced(doc->getModelData(), doc->length());
    const auto run =
        static_cast<std::size_t>((most + request.mostVertices - 1) / request.mostVertices);
    int detailed = 0;
    int averaged = 0;
    vertex = 0;
    for (const CurveScene::Strip& strip : reduced->strips) {
        const auto found = byFirst.find(strip.firstBase);
        QVERIFY(found != byFirst.end());
        const CurveScene::Strip& whole = *found->second.first;
        const std::size_t at = found->second.second;
        const std::size_t n = strip.vertices.size();
        QCOMPARE(strip.originZ, whole.originZ);
        QVERIFY(vertex + n <= reduced->positions.size());
        QVERIFY(n >= 1 && n <= whole.vertices.size());
        // The first vertex is the chunk's own either way.
        QCOMPARE(
            std::memcmp(&strip.vertices[0], &whole.vertices[0], sizeof(DisplayList::PackedVertex)),
            0);
        QCOMPARE(reduced->positions[vertex], full->positions[at]);
        if (n == whole.vertices.size()) {
            // Averaged, a strip this long would have fewer vertices.
            detailed += n > run + 1;
            QCOMPARE(std::memcmp(strip.vertices.data(), whole.vertices.data(),
                                 n * sizeof(DisplayList::PackedVertex)),
                     0);
            for (std::size_t i = 0; i < n; ++i) {
                QCOMPARE(reduced->positions[vertex + i], full->positions[at + i]);
                QCOMPARE(reduced->bases[vertex + i], full->bases[at + i]);
            }
        } else {
            ++averaged;
            // Each average is kept at the base of the last vertex of its run; the last run
            // ends with the chunk.
            QVERIFY(run > 1);
            for (std::size_t i = 1; i < n; ++i) {
                const std::size_t last = std::min(i * run, whole.vertices.size()) - 1;
                QCOMPARE(reduced->positions[vertex + i], full->positions[at + last]);
                QCOMPARE(reduced->bases[vertex + i], full->bases[at + last]);
            }
            const DisplayList::PackedVertex& tail = strip.vertices.back();
            const DisplayList::PackedVertex& end = whole.vertices.back();
            QCOMPARE(std::tie(tail.r, tail.g, tail.b), std::tie(end.r, end.g, end.b));
        }
        vertex += n;
    }
    QCOMPARE(reduced->positions.size(), vertex);
    QCOMPARE(reduced->bases.size(), vertex);
    const QByteArray counts =
        QByteArray::number(detailed) + " detailed, " + QByteArray::number(averaged) + " averaged";
    qInfo("%s", counts.constData());
    QVERIFY2(detailed > 0 && averaged > 0, counts.constData());
}

QTEST_MAIN(TestImageExport)
#include "tst_imageexport.moc"
