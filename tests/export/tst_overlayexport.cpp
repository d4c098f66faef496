// What is drawn over the curve reaches the exports as the view shows it: a PNG of a view
// holds its ticks, marker, legend and highlight where the view's own frame has them, the
// headless scene places the view's ticks, a highlighted lone base is the view's dot in PNG, SVG
// and PDF alike, and a printed page holds the legend, the tick labels and the highlight's veil.

#include "exportfixture.h"
#include "pdfcontent.h"

#include "export/curveexport.h"
#include "view3d/featurestyle.h"
#include "view3d/overlaypainter.h"
#include "view3d/sceneoverlays.h"

#include <QBuffer>
#include <QPainter>
#include <QPrinter>
#include <QSvgRenderer>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace fixture;
using namespace exportfixture;

namespace {

constexpr int W = 800;
constexpr int H = 400;
constexpr int cell = 50; // the pictures are compared in cells of this many pixels square

// Per cell of the picture, the pixels that pass.
template <typename Pass> std::vector<int> cellCounts(const QImage& image, Pass pass) {
    const int columns = (image.width() + cell - 1) / cell;
    const int rows = (image.height() + cell - 1) / cell;
    std::vector<int> counts(static_cast<std::size_t>(columns * rows), 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (pass(image.pixelColor(x, y)))
                ++counts[static_cast<std::size_t>((y / cell) * columns + x / cell)];
    return counts;
}

// The ink of ticks, labels and the marker (and the legend's text): the background's opposite
// grey, within 35 in each channel.
bool isInk(const QColor& c, bool white) {
    const int want = white ? 20 : 240;
    return std::abs(c.red() - want) <= 35 && std::abs(c.green() - want) <= 35 &&
           std::abs(c.blue() - want) <= 35;
}

// A base's own colour at full strength: where the highlight (or a legend swatch) is drawn, as
// the rest of the curve is dimmed under the veil.
bool isBright(const QColor& c) {
    const QRgb rgb = c.rgb() & 0xffffff;
    return rgb == 0xff0000 || rgb == 0x0000ff || rgb == 0x00ff00 || rgb == 0xff00ff;
}

// The highlight alone: its bright pixels kept in their colours, the rest black, and the
// legend's corner (its swatches are bright too) left out.
QImage highlightOf(const QImage& image) {
    const QRect legend(0, 0, 240, 200);
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(Qt::black);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!legend.contains(x, y) && isBright(image.pixelColor(x, y)))
                out.setPixel(x, y, image.pixel(x, y));
    return out;
}

// The cells where the counts differ by more than the tolerance: a few pixels of rasterising
// differences, and a share of the larger count.
QString differingCells(const std::vector<int>& view, const std::vector<int>& file, int slack,
                       double share) {
    QString out;
    for (std::size_t i = 0; i < view.size(); ++i) {
        const int larger = std::max(view[i], file[i]);
        if (std::abs(view[i] - file[i]) > std::max(slack, static_cast<int>(share * larger)))
            out += QStringLiteral(" cell %1: %2 on screen, %3 in the file;")
                       .arg(i)
                       .arg(view[i])
                       .arg(file[i]);
    }
    return out;
}

// The bright pixels of a picture of a lone highlighted vertex: where they lie, and their
// colour when they all have one (0 when they do not).
struct Dot {
    QRect box;
    QRgb colour = 0;
    int pixels = 0;
};
Dot dotOf(const QImage& image) {
    const QImage lit = highlightOf(image);
    Dot dot;
    for (int y = 0; y < lit.height(); ++y)
        for (int x = 0; x < lit.width(); ++x) {
            const QRgb c = lit.pixel(x, y) & 0xffffff;
            if (c == 0)
                continue;
            dot.colour = dot.pixels == 0 || c == dot.colour ? c : 0;
            dot.box |= QRect(x, y, 1, 1);
            ++dot.pixels;
        }
    return dot;
}

// Whether two boxes have the same size and lie within a pixel of each other.
bool sameSquare(const QRect& a, const QRect& b) {
    return a.size() == b.size() && std::abs(a.left() - b.left()) <= 1 &&
           std::abs(a.top() - b.top()) <= 1;
}

QString describe(const Dot& dot) {
    return QStringLiteral("%1 pixels of %2 at %3,%4 %5x%6")
        .arg(dot.pixels)
        .arg(QColor(dot.colour).name())
        .arg(dot.box.left())
        .arg(dot.box.top())
        .arg(dot.box.width())
        .arg(dot.box.height());
}

int total(const std::vector<int>& counts) {
    int n = 0;
    for (const int c : counts)
        n += c;
    return n;
}

std::unique_ptr<KorviaDoc> exampleDoc(const char* name, int k) {
    auto doc = std::make_unique<KorviaDoc>();
    if (!doc->openDocument(examplePath(name)))
        return nullptr;
    doc->setKVal(k, false);
    // The largest Z increment: the curve runs long across the window, with ticks along it.
    doc->setZVal(400, false);
    return doc;
}

} // namespace

class TestOverlayExport : public QObject {
    Q_OBJECT

private slots:
    void init() {
        PlotView::setProjection(1);
        PlotView::setBackgroundColor(0);
        PlotView::setAutoRotate(false);
        PlotView::setLegendShown(true);
        PlotView::setTicksShown(true);
        PlotView::setFeaturesShown(true);
    }
    void cleanupTestCase() {
        PlotView::setBackgroundColor(0);
        PlotView::setLegendShown(true);
        PlotView::setTicksShown(true);
    }

    void pngHoldsViewOverlays_data();
    void pngHoldsViewOverlays();
    void loneVertexInEveryFormat_data();
    void loneVertexInEveryFormat();
    void printHoldsOverlays_data();
    void printHoldsOverlays();
    void filesHoldFeatureBands_data();
    void filesHoldFeatureBands();
};

void TestOverlayExport::pngHoldsViewOverlays_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("projection");
    QTest::addColumn<bool>("white");
    QTest::addColumn<qint64>("highlightStart");
    QTest::addColumn<qint64>("highlightEnd");
    QTest::addColumn<qint64>("marker");
    QTest::addColumn<bool>("fill"); // the axes scaled apart to fill the view
    QTest::newRow("phiX174, gap stripped, black")
        << "phiX174.gbk" << int(ViewGapStripped) << 30 << 1 << false << qint64(1200) << qint64(2300)
        << qint64(4250) << false;
    QTest::newRow("phiX174, gap stripped, white")
        << "phiX174.gbk" << int(ViewGapStripped) << 30 << 1 << true << qint64(3000) << qint64(3900)
        << qint64(700) << false;
    QTest::newRow("phiX174, origin, perspective")
        << "phiX174.gbk" << int(ViewOrigin) << 60 << 0 << false << qint64(2000) << qint64(2600)
        << qint64(4500) << false;
    QTest::newRow("alignment, repeat, white")
        << "muscle_alignment.fa" << int(ViewRepeat) << 300 << 1 << true << qint64(300)
        << qint64(900) << qint64(1500) << false;
    // One base: a lone vertex, which the view draws as a dot.
    QTest::newRow("phiX174, one base highlighted")
        << "phiX174.gbk" << int(ViewGapStripped) << 30 << 1 << false << qint64(2123) << qint64(2123)
        << qint64(4250) << false;
    QTest::newRow("phiX174, one base, white, perspective")
        << "phiX174.gbk" << int(ViewOrigin) << 60 << 0 << true << qint64(3517) << qint64(3517)
        << qint64(700) << false;
    QTest::newRow("alignment, pentagon, perspective")
        << "muscle_alignment.fa" << int(ViewPentagon) << 30 << 0 << false << qint64(1000)
        << qint64(1400) << qint64(200) << false;
    // The axes scaled apart: z shrunk so that the range fills the width, the curve the height.
    QTest::newRow("phiX174, gap stripped, fill")
        << "phiX174.gbk" << int(ViewGapStripped) << 30 << 1 << false << qint64(1200) << qint64(2300)
        << qint64(4250) << true;
    QTest::newRow("phiX174, one base, white, fill")
        << "phiX174.gbk" << int(ViewGapStripped) << 30 << 1 << true << qint64(2123) << qint64(2123)
        << qint64(700) << true;
    QTest::newRow("alignment, pentagon, perspective, fill")
        << "muscle_alignment.fa" << int(ViewPentagon) << 30 << 0 << false << qint64(1000)
        << qint64(1400) << qint64(200) << true;
}

void TestOverlayExport::pngHoldsViewOverlays() {
    QFETCH(QString, file);
    QFETCH(int, kind);
    QFETCH(int, k);
    QFETCH(int, projection);
    QFETCH(bool, white);
    QFETCH(qint64, highlightStart);
    QFETCH(qint64, highlightEnd);
    QFETCH(qint64, marker);
    QFETCH(bool, fill);
    PlotView::setProjection(projection);
    PlotView::setBackgroundColor(white ? 1 : 0);
    auto doc = exampleDoc(file.toLatin1().constData(), k);
    QVERIFY(doc);
    auto view = viewOf(ViewID(kind), doc.get());
    PlotViewProbe::setFullDetail(*view, true);
    update(*view);
    QVERIFY(showAndWait(*view, W, H));
    view->setAspect(fill ? CameraController::Aspect::Fill : CameraController::Aspect::Equal);
    view->fitWholeCurve();
    QCOMPARE(view->zScale() != 1.0, fill);
    view->setHighlight({{highlightStart, highlightEnd}});
    view->setMarker(marker);
    const QImage frame = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(frame.size(), QSize(W, H));
    const std::vector<PlotViewProbe::Tick> ticks = probe(*view).ticks();
    QVERIFY(ticks.size() >= 3);

    const CurveScene scene = view->scene();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("view.png"));
    QString error;
    QVERIFY2(exportImage(scene, path, sized(QSize(W, H)), &error), qPrintable(error));
    const QImage picture = QImage(path).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(picture.size(), frame.size());

    // The ink of ticks, labels, marker and legend text, cell by cell: the same painter draws
    // it on both sides, only blended over the curve differently.
    const auto inkOn = [&](const QImage& image) {
        return cellCounts(image, [&](const QColor& c) { return isInk(c, white); });
    };
    const std::vector<int> inkView = inkOn(frame);
    const std::vector<int> inkFile = inkOn(picture);
    QVERIFY2(total(inkView) > 200, qPrintable(QString::number(total(inkView))));
    QVERIFY2(differingCells(inkView, inkFile, 4, 0.1).isEmpty(),
             qPrintable(differingCells(inkView, inkFile, 4, 0.1)));

    // The highlight's full colours (and the legend's swatches): the curve is drawn by GL on
    // screen and by QPainter in the file, so its lines differ by a pixel here and there.
    const std::vector<int> brightView = cellCounts(frame, isBright);
    const std::vector<int> brightFile = cellCounts(picture, isBright);
    QVERIFY2(total(brightView) > 300, qPrintable(QString::number(total(brightView))));
    QVERIFY2(differingCells(brightView, brightFile, 20, 0.3).isEmpty(),
             qPrintable(differingCells(brightView, brightFile, 20, 0.3)));
    const double ratio = double(total(brightFile)) / total(brightView);
    QVERIFY2(ratio > 0.8 && ratio < 1.25, qPrintable(QString::number(ratio)));

    // The highlight itself, pixel by pixel: what the screen draws of it the file has within a
    // pixel, in the same colour, and the other way round.
    const QImage litView = highlightOf(frame);
    const QImage litFile = highlightOf(picture);
    const Match onScreen = match(litView, litFile, 0, 1, true);
    const Match inFile = match(litFile, litView, 0, 1, true);
    const int side = static_cast<int>(OverlayPainter::highlightWidth);
    QVERIFY2(onScreen.pixels >= side * side, qPrintable(QString::number(onScreen.pixels)));
    QVERIFY2(onScreen.share >= 0.8 && inFile.share >= 0.8,
             qPrintable(QStringLiteral("%1 of the screen's %2 pixels in the file, %3 of its %4 "
                                       "on screen")
                            .arg(onScreen.share)
                            .arg(onScreen.pixels)
                            .arg(inFile.share)
                            .arg(inFile.pixels)));

    // The same ticks without the view: the document walked headless and looked at as the
    // fitted view looks, at the view's size.
    if (projection == 1) {
        SceneRequest request = requestFor(ViewID(kind));
        request.projection = projection;
        request.fit = true;
        request.aspect = view->aspect();
        request.size = QSize(W, H);
        request.whiteBackground = white;
        const std::unique_ptr<CurveScene> headless = buildScene(*doc, request, &error);
        QVERIFY2(headless, qPrintable(error));
        QVERIFY(headless->overlays.ticks);
        QCOMPARE(headless->overlays.zScale, view->zScale());
        const TickPlacement placed = SceneOverlays(*headless).ticks(QSizeF(W, H));
        QCOMPARE(placed.step(), probe(*view).tickStep());
        QCOMPARE(placed.ticks().size(), ticks.size());
        for (std::size_t t = 0; t < ticks.size(); ++t) {
            QCOMPARE(placed.ticks()[t].position, ticks[t].position);
            QVERIFY(std::hypot(placed.ticks()[t].at.x() - ticks[t].at.x(),
                               placed.ticks()[t].at.y() - ticks[t].at.y()) < 0.01);
        }
    }
}

void TestOverlayExport::loneVertexInEveryFormat_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("white");
    for (const char* format : {"png", "svg", "pdf"})
        for (const bool white : {false, true})
            QTest::addRow("%s, %s", format, white ? "white" : "black") << format << white;
}

// A highlight of one base is a dot of the highlight's width in the base's colour, on screen and
// in every format, in the same place.
void TestOverlayExport::loneVertexInEveryFormat() {
    QFETCH(QString, format);
    QFETCH(bool, white);
    // Nothing else in the bases' colours: no legend's swatches, no tick or feature label over
    // the dot.
    PlotView::setLegendShown(false);
    PlotView::setTicksShown(false);
    PlotView::setFeaturesShown(false);
    PlotView::setBackgroundColor(white ? 1 : 0);
    auto doc = exampleDoc("phiX174.gbk", 30);
    QVERIFY(doc);
    auto view = viewOf(ViewGapStripped, doc.get());
    PlotViewProbe::setFullDetail(*view, true);
    update(*view);
    QVERIFY(showAndWait(*view, W, H));
    view->fitWholeCurve();
    view->setHighlight({{2123, 2123}});
    const QImage frame = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    const Dot onScreen = dotOf(frame);
    const int side = static_cast<int>(OverlayPainter::highlightWidth);
    QVERIFY2(onScreen.pixels == side * side && onScreen.box.size() == QSize(side, side) &&
                 onScreen.colour != 0,
             qPrintable(describe(onScreen)));

    const CurveScene scene = view->scene();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dot.") + format);
    QString error;
    QVERIFY2(exportImage(scene, path, sized(QSize(W, H)), &error), qPrintable(error));

    if (format == QLatin1String("pdf")) {
        // The page's only fill in a base's colour: the dot's square, in picture pixels.
        const QColor colour(onScreen.colour);
        const QByteArray fill = QStringLiteral("cs %1 %2 %3 scn")
                                    .arg(colour.redF())
                                    .arg(colour.greenF())
                                    .arg(colour.blueF())
                                    .toLatin1();
        const QByteArray content = pdfContent(readFile(path));
        const qsizetype at = content.indexOf(fill);
        QVERIFY2(at >= 0, fill.constData());
        QCOMPARE(content.indexOf(fill, at + 1), -1);
        const qsizetype re = content.indexOf(" re\n", at);
        QVERIFY(re > at);
        const QList<QByteArray> numbers =
            content.mid(at, re - at).split('\n').last().simplified().split(' ');
        QCOMPARE(numbers.size(), 4);
        const QRectF square(numbers[0].toDouble(), numbers[1].toDouble(), numbers[2].toDouble(),
                            numbers[3].toDouble());
        QVERIFY2(sameSquare(square.toRect(), onScreen.box),
                 qPrintable(QStringLiteral("%1,%2 %3x%4 for %5")
                                .arg(square.x())
                                .arg(square.y())
                                .arg(square.width())
                                .arg(square.height())
                                .arg(describe(onScreen))));
        QVERIFY(content.mid(re, 6).contains("f"));
        return;
    }
    QImage picture;
    if (format == QLatin1String("svg")) {
        // Drawn back at its own size.
        QSvgRenderer renderer(path);
        QVERIFY(renderer.isValid());
        picture = QImage(W, H, QImage::Format_RGB32);
        picture.fill(white ? Qt::white : Qt::black);
        QPainter painter(&picture);
        renderer.render(&painter);
    } else {
        picture = QImage(path).convertToFormat(QImage::Format_RGB32);
    }
    QCOMPARE(picture.size(), frame.size());
    const Dot inFile = dotOf(picture);
    QVERIFY2(inFile.pixels == onScreen.pixels && inFile.colour == onScreen.colour &&
                 sameSquare(inFile.box, onScreen.box),
             qPrintable(describe(inFile) + QStringLiteral(" in the file, ") + describe(onScreen) +
                        QStringLiteral(" on screen")));
}

void TestOverlayExport::filesHoldFeatureBands_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("projection");
    QTest::addColumn<bool>("white");
    QTest::addColumn<bool>("hidden"); // the kind filtered out
    QTest::addColumn<bool>("fill");   // the axes scaled apart to fill the view
    QTest::newRow("png, black") << "png" << 1 << false << false << false;
    QTest::newRow("png, white, perspective") << "png" << 0 << true << false << false;
    QTest::newRow("svg, black") << "svg" << 1 << false << false << false;
    QTest::newRow("png, CDS hidden") << "png" << 1 << false << true << false;
    QTest::newRow("png, fill") << "png" << 1 << false << false << true;
    QTest::newRow("svg, white, fill") << "svg" << 1 << true << false << true;
    QTest::newRow("png, perspective, fill") << "png" << 0 << false << false << true;
}

// The bands of the document's own features (phiX174's CDS) lie in a file where the view
// draws them, cell by cell, and in the headless scene's picture with --features as well; a
// kind filtered out is in none of them.
void TestOverlayExport::filesHoldFeatureBands() {
    QFETCH(QString, format);
    QFETCH(int, projection);
    QFETCH(bool, white);
    QFETCH(bool, hidden);
    QFETCH(bool, fill);
    PlotView::setProjection(projection);
    PlotView::setBackgroundColor(white ? 1 : 0);
    PlotView::setFeaturesShown(true);
    auto doc = exampleDoc("phiX174.gbk", 30);
    QVERIFY(doc);
    QVERIFY(doc->featureTracks().front()->features.kinds().contains(QStringLiteral("CDS")));
    if (hidden)
        doc->setKindShown(QStringLiteral("CDS"), false);
    auto view = viewOf(ViewGapStripped, doc.get());
    PlotViewProbe::setFullDetail(*view, true);
    update(*view);
    QVERIFY(showAndWait(*view, W, H));
    view->setAspect(fill ? CameraController::Aspect::Fill : CameraController::Aspect::Equal);
    view->fitWholeCurve();
    QCOMPARE(view->zScale() != 1.0, fill);
    const QImage frame = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    const QColor cds = featurestyle::colour(QStringLiteral("CDS"));
    // Outside the legend, whose swatch has the colour too; within a little of it, for the
    // smoothed edges of the curve's line down its middle in a drawn-back SVG.
    const auto bandOf = [&](const QImage& image) {
        return cellCounts(image, [&](const QColor& c) {
            return std::abs(c.red() - cds.red()) <= 40 && std::abs(c.green() - cds.green()) <= 40 &&
                   std::abs(c.blue() - cds.blue()) <= 40;
        });
    };
    auto withoutLegend = [](std::vector<int> counts) {
        const int columns = (W + cell - 1) / cell;
        for (int y = 0; y < 250 / cell; ++y)
            for (int x = 0; x < 250 / cell; ++x)
                counts[static_cast<std::size_t>(y * columns + x)] = 0;
        return counts;
    };
    const std::vector<int> onScreen = withoutLegend(bandOf(frame));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bands.") + format);
    QString error;
    QVERIFY2(exportImage(view->scene(), path, sized(QSize(W, H)), &error), qPrintable(error));
    QImage picture;
    if (format == QLatin1String("svg")) {
        QSvgRenderer renderer(path);
        QVERIFY(renderer.isValid());
        picture = QImage(W, H, QImage::Format_RGB32);
        picture.fill(white ? Qt::white : Qt::black);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing, false);
        renderer.render(&painter);
    } else {
        picture = QImage(path).convertToFormat(QImage::Format_RGB32);
    }
    const std::vector<int> inFile = withoutLegend(bandOf(picture));
    if (hidden) {
        QCOMPARE(total(onScreen), 0);
        QCOMPARE(total(inFile), 0);
    } else {
        QVERIFY2(total(onScreen) > 2000, qPrintable(QString::number(total(onScreen))));
        // An SVG drawn back smooths the curve's one-pixel line down the bands over two pixels:
        // less of the band's colour is left beside it.
        const bool smooth = format == QLatin1String("svg");
        const double share = smooth ? 0.5 : 0.3;
        QVERIFY2(differingCells(onScreen, inFile, 40, share).isEmpty(),
                 qPrintable(differingCells(onScreen, inFile, 40, share)));
        const double ratio = double(total(inFile)) / total(onScreen);
        QVERIFY2(ratio > (smooth ? 0.55 : 0.8) && ratio < 1.25, qPrintable(QString::number(ratio)));
    }

    // Headless, as the command line draws it with --features, and without.
    if (projection == 1) {
        SceneRequest request = requestFor(ViewGapStripped);
        request.fit = true;
        request.aspect = view->aspect();
        request.size = QSize(W, H);
        request.whiteBackground = white;
        for (const bool features : {true, false}) {
            request.features = features;
            const std::unique_ptr<CurveScene> headless = buildScene(*doc, request, &error);
            QVERIFY2(headless, qPrintable(error));
            QByteArray bytes;
            QBuffer buffer(&bytes);
            QVERIFY(buffer.open(QIODevice::WriteOnly));
            QVERIFY2(
                exportImage(*headless, buffer, QStringLiteral("png"), sized(QSize(W, H)), &error),
                qPrintable(error));
            const std::vector<int> drawn = withoutLegend(
                bandOf(QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32)));
            if (!features || hidden) {
                QCOMPARE(total(drawn), 0);
                continue;
            }
            QVERIFY2(differingCells(onScreen, drawn, 40, 0.3).isEmpty(),
                     qPrintable(differingCells(onScreen, drawn, 40, 0.3)));
        }
    }
}

void TestOverlayExport::printHoldsOverlays_data() {
    QTest::addColumn<bool>("legend");
    QTest::addColumn<bool>("ticks");
    QTest::addColumn<bool>("highlight");
    QTest::newRow("as a new view shows it") << true << true << false;
    QTest::newRow("legend only, highlighted") << true << false << true;
    QTest::newRow("nothing over the curve") << false << false << false;
}

void TestOverlayExport::printHoldsOverlays() {
    QFETCH(bool, legend);
    QFETCH(bool, ticks);
    QFETCH(bool, highlight);
    PlotView::setLegendShown(legend);
    PlotView::setTicksShown(ticks);
    auto doc = exampleDoc("muscle_alignment.fa", 10);
    QVERIFY(doc);
    auto view = viewOf(ViewRepeat, doc.get());
    update(*view);
    QVERIFY(showAndWait(*view, W, H));
    view->fitWholeCurve();
    if (highlight)
        view->setHighlight({{300, 900}});
    // As File > Print prints a 3D view.
    const CurveScene scene = view->scene();
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString path = dir.filePath(QStringLiteral("printed.pdf"));
    printer.setOutputFileName(path);
    preparePrinter(scene, printer);
    QString error;
    QVERIFY2(printScene(scene, printer, {}, &error), qPrintable(error));
    const QByteArray bytes = readFile(path);
    QVERIFY(bytes.startsWith("%PDF-"));
    const QByteArray content = pdfContent(bytes);

    // The legend's swatches are the only areas filled in the base colours (the curve strokes
    // them), and the gap's grey is the Repeat rule's.
    for (const char* fill :
         {"cs 1 0 0 scn", "cs 0 0 1 scn", "cs 0 1 0 scn", "cs 1 0 1 scn", "cs 0.50196"})
        QVERIFY2(content.contains(fill) == legend, fill);
    // The tick labels in their grey of 230, and only they and the legend hold text.
    QCOMPARE(content.contains("cs 0.90196"), ticks);
    QCOMPARE(content.contains("BT"), legend || ticks);
    // The highlight's veil: the background laid over the curve, 70 % opaque.
    QCOMPARE(bytes.contains("/ca 0.70196"), highlight);
}

QTEST_MAIN(TestOverlayExport)
#include "tst_overlayexport.moc"
