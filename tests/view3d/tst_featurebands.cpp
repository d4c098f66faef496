// Feature bands and labels along the curve: the kind colours, the greedy label placement, and
// a view that draws its document's features over its curve (real GL) as View > Features and
// the kind filter say, in the small and the background-rebuilt document alike.

#include "viewfixture.h"

#include "curve/basecolours.h"
#include "document/featuretrack.h"
#include "tests/support/testfiles.h"
#include "view3d/featurebands.h"
#include "view3d/featurestyle.h"
#include "view3d/legend.h"
#include "view3d/sceneoverlays.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace fixture;

namespace {

constexpr int W = 800;
constexpr int H = 400;
constexpr qint64 count = 6000;

struct Feature {
    QString kind;
    std::vector<SequenceSpan> parts;
    QString name;
};

std::shared_ptr<const FeatureTrack> trackOf(const std::vector<Feature>& features) {
    auto track = std::make_shared<FeatureTrack>();
    track->name = QStringLiteral("extra.gff3");
    track->path = QStringLiteral("/nowhere/extra.gff3");
    for (const Feature& f : features) {
        SequenceFeature feature;
        feature.key = f.kind;
        feature.parts = f.parts;
        feature.gene = f.name;
        track->features.append(feature);
    }
    track->features.finish();
    return track;
}

// A straight strip along x in clip space, one vertex per base, every base placed: base i lands
// at pixel x = i * pitch of a picture of W pixels through the identity.
struct Line {
    std::vector<DisplayList::PackedVertex> vertices;
    FeatureBands::Strip strip() const {
        FeatureBands::Strip s;
        s.vertices = vertices.data();
        s.count = static_cast<int>(vertices.size());
        return s;
    }
    TickPlacement::Locate locate() const {
        const int n = static_cast<int>(vertices.size());
        return [n](const std::vector<qint64>& indices) {
            std::vector<PositionIndex::Vertex> out;
            for (const qint64 i : indices)
                out.push_back(i < n ? PositionIndex::Vertex{0, static_cast<int>(i)}
                                    : PositionIndex::Vertex{});
            return out;
        };
    }
};
Line line(int bases, double pitch) {
    Line l;
    for (int i = 0; i < bases; ++i)
        l.vertices.push_back(
            {static_cast<float>(2 * (i * pitch + 0.5) / W - 1), 0, 0, 255, 0, 0, 255});
    return l;
}

// Columns of the picture where any pixel has the colour.
int columnsWith(const QImage& image, const QColor& colour, int from, int to) {
    int n = 0;
    for (int x = std::max(0, from); x <= std::min(image.width() - 1, to); ++x)
        n += countColour(image, colour, QRect(x, 0, 1, image.height())) > 0;
    return n;
}

} // namespace

class TestFeatureBands : public QObject {
    Q_OBJECT

private slots:
    void init() {
        plainDisplay();
        PlotView::setFeaturesShown(true);
        PlotView::setBandsInBackgroundFrom(defaultBandsFrom);
    }
    void cleanupTestCase() {
        PlotView::setBandsInBackgroundFrom(defaultBandsFrom);
        PlotView::setFeaturesShown(true);
        PlotView::setLegendShown(true);
        PlotView::setTicksShown(true);
    }

    void kindColours();
    void labelPlacement_data();
    void labelPlacement();
    void labelsComeBackWhenZoomed();
    void labelsFollowTheVertices();
    void bandsOnScreen_data();
    void bandsOnScreen();
    void legendListsKinds_data();
    void legendListsKinds();
    void changeRepaints();
    void buildStops();
    void newTrackSupersedesJob();

private:
    const qint64 defaultBandsFrom = PlotView::bandsInBackgroundFrom();
};

// Common kinds have colours of their own, apart from one another and from the bases'; any other
// kind gets one made from its name, the same every time.
void TestFeatureBands::kindColours() {
    const QStringList common{
        "gene",          "mRNA",         "CDS",        "exon",      "rRNA",       "tRNA", "ncRNA",
        "repeat_region", "misc_feature", "rep_origin", "variation", "regulatory", "BED"};
    std::vector<QRgb> seen;
    for (const BaseColour& b : baseColours)
        seen.push_back(qRgb(qRound(b.r * 255), qRound(b.g * 255), qRound(b.b * 255)));
    for (const QString& kind : common) {
        QVERIFY2(featurestyle::isKnown(kind), qPrintable(kind));
        const QColor c = featurestyle::colour(kind);
        for (const QRgb other : seen) {
            const QColor o = QColor::fromRgb(other);
            const int distance = std::abs(c.red() - o.red()) + std::abs(c.green() - o.green()) +
                                 std::abs(c.blue() - o.blue());
            QVERIFY2(distance >= 40, qPrintable(kind + QStringLiteral(" near ") + o.name()));
        }
        // Readable on black and on white.
        QVERIFY2(c.lightnessF() > 0.25 && c.lightnessF() < 0.8, qPrintable(kind));
        seen.push_back(c.rgb());
    }
    QCOMPARE(featurestyle::colour(QStringLiteral("cds")), featurestyle::colour("CDS"));
    QVERIFY(!featurestyle::isKnown(QStringLiteral("telomere")));
    const QColor made = featurestyle::colour(QStringLiteral("telomere"));
    QCOMPARE(featurestyle::colour(QStringLiteral("telomere")), made);
    QVERIFY(made.lightnessF() > 0.25 && made.lightnessF() < 0.85);
    QVERIFY(featurestyle::colour(QStringLiteral("centromere")) != made);
    QCOMPARE(featurestyle::legendName(QStringLiteral("repeat_region")),
             QStringLiteral("repeat region"));
}

void TestFeatureBands::labelPlacement_data() {
    QTest::addColumn<double>("pitch"); // pixels per base
    QTest::addColumn<int>("spacing");  // bases between the features' starts
    QTest::addColumn<bool>("allKept");
    QTest::newRow("far apart: every label") << 1.0 << 150 << true;
    QTest::newRow("crowded: some left out") << 1.0 << 12 << false;
    QTest::newRow("crowded, drawn wider: every label") << 8.0 << 12 << true;
}

// Labels that would meet one kept before are left out; none kept meet; the longest feature's
// label is kept first wherever it lies; a label keeps off the ticks.
void TestFeatureBands::labelPlacement() {
    QFETCH(double, pitch);
    QFETCH(int, spacing);
    QFETCH(bool, allKept);
    const int bases = static_cast<int>(std::floor((W - 40) / pitch));
    const Line curve = line(bases, pitch);
    std::vector<Feature> features;
    for (int start = 1; start + 10 < bases; start += spacing)
        features.push_back({"gene", {{start, start + 9}}, QStringLiteral("g%1").arg(start)});
    // The longest, amid the others.
    const int middle = bases / 2;
    features.push_back({"CDS", {{middle - 30, middle + 30}}, QStringLiteral("long")});
    FeatureBands bands;
    const FeatureBands::Tracks tracks{trackOf(features)};
    bands.build(tracks, {curve.strip()}, curve.locate());
    QVERIFY(bands.isFor(tracks));
    QCOMPARE(bands.bands().size(), features.size());

    const OverlayPainter painter;
    const std::vector<char> shown = bands.shown({});
    const std::vector<OverlayPainter::Label> labels =
        bands.labels({curve.strip()}, {0}, shown, viewmath::identity(), QSizeF(W, H), painter, {});
    QVERIFY(!labels.empty());
    QCOMPARE(labels.front().text, QStringLiteral("long"));
    QCOMPARE(labels.front().colour, featurestyle::colour("CDS"));
    QCOMPARE(labels.size() == features.size(), allKept);
    std::vector<QRectF> boxes;
    for (const OverlayPainter::Label& label : labels) {
        const QPoint anchor(static_cast<int>(std::floor(label.at.x())),
                            static_cast<int>(std::floor(label.at.y())));
        const QRectF box(
            OverlayPainter::labelBounds(painter.labelWidth(label.text)).translated(anchor));
        for (const QRectF& other : boxes)
            QVERIFY2(!box.intersects(other), qPrintable(label.text));
        boxes.push_back(box);
    }

    // A tick where the long label stands takes its place.
    const QRectF tick = boxes.front();
    const std::vector<OverlayPainter::Label> beside = bands.labels(
        {curve.strip()}, {0}, shown, viewmath::identity(), QSizeF(W, H), painter, {tick});
    QVERIFY(std::none_of(beside.begin(), beside.end(), [](const OverlayPainter::Label& l) {
        return l.text == QLatin1String("long");
    }));
    // A hidden kind has no labels.
    const std::vector<OverlayPainter::Label> genesHidden =
        bands.labels({curve.strip()}, {0}, bands.shown({QStringLiteral("gene")}),
                     viewmath::identity(), QSizeF(W, H), painter, {});
    QCOMPARE(genesHidden.size(), std::size_t(1));
    QCOMPARE(genesHidden.front().text, QStringLiteral("long"));
}

// Zooming in spreads the features apart: labels left out come back, those off the picture go.
void TestFeatureBands::labelsComeBackWhenZoomed() {
    const Line curve = line(760, 1.0);
    std::vector<Feature> features;
    for (int start = 1; start < 700; start += 10)
        features.push_back({"exon", {{start, start + 5}}, QStringLiteral("e%1").arg(start)});
    FeatureBands bands;
    bands.build({trackOf(features)}, {curve.strip()}, curve.locate());
    const OverlayPainter painter;
    const std::vector<char> shown = bands.shown({});
    auto kept = [&](double zoom) {
        viewmath::Matrix4 m = viewmath::identity();
        m[0] = zoom;
        m[12] = zoom - 1; // the left end stays where it is
        QStringList texts;
        for (const OverlayPainter::Label& l :
             bands.labels({curve.strip()}, {0}, shown, m, QSizeF(W, H), painter, {}))
            texts.append(l.text);
        return texts;
    };
    const QStringList whole = kept(1);
    const QStringList zoomed = kept(4);
    QVERIFY(std::size_t(whole.size()) < features.size());
    QVERIFY(!whole.contains(QStringLiteral("e11")));
    QVERIFY2(zoomed.contains(QStringLiteral("e11")), qPrintable(zoomed.join(' ')));
    // A quarter of the features is in the picture at 4 x, each with its label.
    QVERIFY2(zoomed.size() >= 15, qPrintable(zoomed.join(' ')));
    QVERIFY(!zoomed.contains(QStringLiteral("e691")));
}

// Labels stand where the strip's vertices are at the time: strips of new vertices (the same
// counts) move them, and strips without vertices have none.
void TestFeatureBands::labelsFollowTheVertices() {
    const Line near = line(400, 1.0);
    const Line far = line(400, 1.5);
    FeatureBands bands;
    bands.build({trackOf({{"gene", {{101, 201}}, "g"}})}, {near.strip()}, near.locate());
    const OverlayPainter painter;
    const std::vector<char> shown = bands.shown({});
    auto labelAt = [&](const Line& curve) {
        const std::vector<OverlayPainter::Label> labels = bands.labels(
            {curve.strip()}, {0}, shown, viewmath::identity(), QSizeF(W, H), painter, {});
        return labels.empty() ? -1.0 : labels.front().at.x();
    };
    // The anchor is the run's middle vertex, 150 (0-based), half a pitch into its pixel.
    QCOMPARE(std::floor(labelAt(near)), 150.0);
    QCOMPARE(std::floor(labelAt(far)), 225.0);
    QCOMPARE(std::floor(labelAt(near)), 150.0);
    FeatureBands::Strip none = near.strip();
    none.vertices = nullptr;
    QVERIFY(
        bands.labels({none}, {0}, shown, viewmath::identity(), QSizeF(W, H), painter, {}).empty());
    QCOMPARE(std::floor(labelAt(near)), 150.0);
}

void TestFeatureBands::bandsOnScreen_data() {
    QTest::addColumn<bool>("large"); // rebuilt off the GUI thread
    QTest::addColumn<bool>("white");
    QTest::addColumn<bool>("shown");      // View > Features
    QTest::addColumn<bool>("kindHidden"); // the kind filter
    QTest::addColumn<bool>("laidByJob");  // bands laid on the job pool
    QTest::newRow("small, black") << false << false << true << false << false;
    QTest::newRow("small, white") << false << true << true << false << false;
    QTest::newRow("View > Features off") << false << false << false << false << false;
    QTest::newRow("kind filtered out") << false << false << true << true << false;
    QTest::newRow("large document, background rebuild") << true << false << true << false << false;
    QTest::newRow("large document, kind filtered out") << true << false << true << true << false;
    QTest::newRow("bands laid on the job pool") << false << false << true << false << true;
    QTest::newRow("job pool, kind filtered out") << false << false << true << true << true;
    QTest::newRow("job pool, Features off") << false << false << false << false << true;
    QTest::newRow("large document, bands on the job pool") << true << true << true << false << true;
}

// A feature of two parts is drawn over its parts' stretches of the curve in its kind's colour
// (and not between them), with its label; nothing of it when Features is off or the kind
// hidden.
void TestFeatureBands::bandsOnScreen() {
    QFETCH(bool, large);
    QFETCH(bool, white);
    QFETCH(bool, shown);
    QFETCH(bool, kindHidden);
    QFETCH(bool, laidByJob);
    PlotView::setBackgroundColor(white ? 1 : 0);
    PlotView::setFeaturesShown(shown);
    const qint64 defaultThreshold = PlotViewProbe::asyncPositions();
    if (large)
        PlotViewProbe::setAsyncPositions(1000);
    QTemporaryDir dir;
    auto doc = fastaDoc(dir, bases(static_cast<int>(count), 5));
    QVERIFY(doc);
    const qint64 first = 1201, gapStart = 2401, gapEnd = 3600, last = 4800;
    const auto track = trackOf({{"exon", {{first, gapStart - 1}, {gapEnd + 1, last}}, "exA"}});
    if (!laidByJob)
        doc->addFeatureTrack(track);
    if (kindHidden)
        doc->setKindShown(QStringLiteral("exon"), false);
    auto view = gapStrippedView(doc.get());
    PlotViewProbe::setFullDetail(*view, true);
    QVERIFY(showAndWait(*view, W, H));
    QSignalSpy finished(view.get(), &PlotView::rebuildFinished);
    update(*view);
    if (large) {
        QVERIFY(view->isRebuilding());
        QVERIFY(finished.wait(60000));
        QVERIFY(finished.last().at(0).toBool());
    }
    PlotViewProbe::setAsyncPositions(defaultThreshold);
    view->fitWholeCurve();
    const QColor colour = featurestyle::colour(QStringLiteral("exon"));
    if (laidByJob) {
        // Added to the painted view: the next paint hands the laying to the job pool and draws
        // none of it; the job's end repaints with the bands.
        PlotView::setBandsInBackgroundFrom(1000);
        doc->addFeatureTrack(track);
        const QImage waiting = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(view->bandsPending(), shown);
        QCOMPARE(countColour(waiting, colour), 0);
        QSignalSpy repaints(view.get(), &PlotView::paintRequested);
        QTRY_VERIFY_WITH_TIMEOUT(!view->bandsPending(), 60000);
        QCOMPARE(repaints.count(), shown ? 1 : 0);
    }
    const QImage frame = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);

    // Where the parts and the stretch between them land: side on, z runs to the right.
    const CurveScene scene = view->scene();
    QVERIFY(scene.vertexCount() == count);
    auto columnOf = [&](qint64 position) {
        const viewmath::Matrix4 t = viewmath::multiply(scene.projection, scene.modelview);
        qint64 v = position - 1;
        for (const CurveScene::Strip& strip : scene.strips) {
            if (v < static_cast<qint64>(strip.vertices.size())) {
                TickPlacement::Strip s;
                s.vertices = strip.vertices.data();
                s.count = static_cast<int>(strip.vertices.size());
                s.originZ = strip.originZ;
                QPointF at;
                TickPlacement::project(t, s, static_cast<int>(v), QSizeF(W, H), at);
                return static_cast<int>(at.x());
            }
            v -= static_cast<qint64>(strip.vertices.size());
        }
        return -1;
    };
    const int x0 = columnOf(first), x1 = columnOf(gapStart - 1);
    const int x2 = columnOf(gapEnd + 1), x3 = columnOf(last);
    QVERIFY(x0 >= 0 && x0 < x1 && x1 + 20 < x2 && x2 < x3);
    const int all = countColour(frame, colour);
    const bool wasShown = PlotView::areFeaturesShown();
    PlotView::setFeaturesShown(false);
    const QImage plain = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    PlotView::setFeaturesShown(wasShown);
    // The label: what differs from the picture without the features, but not in the band's
    // colour (the text, its rim).
    int labelInk = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            labelInk += frame.pixel(x, y) != plain.pixel(x, y) &&
                        (frame.pixel(x, y) & 0xffffff) != (colour.rgb() & 0xffffff);
    if (!shown || kindHidden) {
        QCOMPARE(all, 0);
        QCOMPARE(labelInk, 0);
        QCOMPARE(frame, plain);
        return;
    }
    // Along both parts, column by column, and nowhere else.
    QVERIFY2(columnsWith(frame, colour, x0, x1) >= (x1 - x0) * 9 / 10,
             qPrintable(QString::number(columnsWith(frame, colour, x0, x1))));
    QVERIFY(columnsWith(frame, colour, x2, x3) >= (x3 - x2) * 9 / 10);
    QCOMPARE(columnsWith(frame, colour, 0, x0 - 4), 0);
    QCOMPARE(columnsWith(frame, colour, x1 + 4, x2 - 4), 0);
    QCOMPARE(columnsWith(frame, colour, x3 + 4, W), 0);
    // Thicker than the curve: several rows in a column.
    const int middle = (x0 + x1) / 2;
    QVERIFY(countColour(frame, colour, QRect(middle, 0, 1, H)) >= 3);
    // The label's ink, in the picture (the ticks and the legend are off).
    QVERIFY2(labelInk > 20, qPrintable(QString::number(labelInk)));
}

void TestFeatureBands::legendListsKinds_data() {
    QTest::addColumn<QStringList>("hidden");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("every kind") << QStringList() << QStringList{"gene", "CDS", "repeat_region"};
    QTest::newRow("CDS hidden") << QStringList{"CDS"} << QStringList{"gene", "repeat_region"};
}

// The legend lists the kinds drawn on the curve (not those without a band there), in their
// colours, on screen and in the scene's overlays alike.
void TestFeatureBands::legendListsKinds() {
    QFETCH(QStringList, hidden);
    QFETCH(QStringList, listed);
    PlotView::setLegendShown(true);
    QTemporaryDir dir;
    auto doc = fastaDoc(dir, bases(static_cast<int>(count), 9));
    QVERIFY(doc);
    doc->addFeatureTrack(trackOf({{"gene", {{4000, 5000}}, "g"},
                                  {"CDS", {{4100, 4900}}, "c"},
                                  {"repeat_region", {{5200, 5300}}, ""},
                                  {"rRNA", {{count + 10, count + 20}}, "beyond the end"}}));
    for (const QString& kind : hidden)
        doc->setKindShown(kind, false);
    auto view = gapStrippedView(doc.get());
    QVERIFY(showAndWait(*view, W, H));
    update(*view);
    view->fitWholeCurve();
    const QImage frame = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);

    const std::vector<legend::Entry> entries = legend::entries(false, listed);
    QCOMPARE(entries.size(), std::size_t(4) + listed.size());
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const legend::Entry& entry = entries[std::size_t(4 + i)];
        QCOMPARE(entry.label, featurestyle::legendName(listed[i]));
        QCOMPARE(entry.colour, featurestyle::colour(listed[i]));
        // Its swatch in the legend's corner (the bands lie right of it).
        QVERIFY2(countColour(frame, entry.colour, QRect(0, 0, 200, 200)) >= 100,
                 qPrintable(listed[i]));
    }
    for (const QString& kind : hidden)
        QCOMPARE(countColour(frame, featurestyle::colour(kind), QRect(0, 0, 200, 200)), 0);
    const CurveScene scene = view->scene();
    const SceneOverlays overlays(scene);
    QCOMPARE(overlays.content(QSizeF(W, H), PlotView::clearColor(), true).legendKinds, listed);
}

// A track added and a kind hidden each repaint the view.
void TestFeatureBands::changeRepaints() {
    QTemporaryDir dir;
    auto doc = fastaDoc(dir, bases(2000, 4));
    QVERIFY(doc);
    auto view = gapStrippedView(doc.get());
    QVERIFY(showAndWait(*view, W, H));
    update(*view);
    view->grabFramebuffer();
    QSignalSpy paints(view.get(), &PlotView::paintRequested);
    doc->addFeatureTrack(trackOf({{"gene", {{100, 900}}, "g"}}));
    QCOMPARE(paints.count(), 1);
    const QColor colour = featurestyle::colour(QStringLiteral("gene"));
    QVERIFY(countColour(view->grabFramebuffer().convertToFormat(QImage::Format_RGB32), colour) > 0);
    doc->setKindShown(QStringLiteral("gene"), false);
    QCOMPARE(paints.count(), 2);
    QCOMPARE(countColour(view->grabFramebuffer().convertToFormat(QImage::Format_RGB32), colour), 0);
}

// Laying asked to stop ends with no band, and a second laying of the same is whole again.
void TestFeatureBands::buildStops() {
    const Line curve = line(400, 1.0);
    const auto track = trackOf({{"gene", {{10, 90}}, "g"}, {"exon", {{100, 200}}, "e"}});
    FeatureBands bands;
    const std::atomic<bool> stop{true};
    bands.build({track}, {curve.strip()}, curve.locate(), &stop);
    QVERIFY(bands.bands().empty());
    QVERIFY(bands.runs().empty());
    const std::atomic<bool> go{false};
    bands.build({track}, {curve.strip()}, curve.locate(), &go);
    QCOMPARE(bands.bands().size(), std::size_t(2));
    QCOMPARE(bands.runs().size(), std::size_t(2));
    QCOMPARE(bands.runs()[1].first, 99);
    QCOMPARE(bands.runs()[1].count, 101);
}

// A track added while the bands are being laid supersedes that job: what is handed over is
// laid for both tracks, and drawn.
void TestFeatureBands::newTrackSupersedesJob() {
    QTemporaryDir dir;
    auto doc = fastaDoc(dir, bases(static_cast<int>(count), 6));
    QVERIFY(doc);
    auto view = gapStrippedView(doc.get());
    QVERIFY(showAndWait(*view, W, H));
    update(*view);
    view->fitWholeCurve();
    view->grabFramebuffer();
    PlotView::setBandsInBackgroundFrom(1000);
    doc->addFeatureTrack(trackOf({{"gene", {{500, 2500}}, "g"}}));
    view->grabFramebuffer();
    QVERIFY(view->bandsPending());
    doc->addFeatureTrack(trackOf({{"rRNA", {{3500, 5500}}, "r"}}));
    view->grabFramebuffer();
    QVERIFY(view->bandsPending());
    QTRY_VERIFY_WITH_TIMEOUT(!view->bandsPending(), 60000);
    const QImage frame = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    QVERIFY(!view->bandsPending());
    QVERIFY(countColour(frame, featurestyle::colour(QStringLiteral("gene"))) > 0);
    QVERIFY(countColour(frame, featurestyle::colour(QStringLiteral("rRNA"))) > 0);
}

QTEST_MAIN(TestFeatureBands)
#include "tst_featurebands.moc"
