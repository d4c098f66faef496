// A large document's curve, whose chunks drop their staged vertices and walk them again when
// needed, against the same document kept staged: the same picture (full detail and reduced),
// the same base under the pointer, the same curve handed to an export, also when the cache of
// regenerated vertices holds only a chunk or two. Real files, a real context under Xvfb.

#include "viewfixture.h"

#include "document/featuretrack.h"
#include "view3d/chunkvertexcache.h"
#include "view3d/curvescene.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <memory>
#include <vector>

using namespace fixture;

namespace {

constexpr int W = 420;
constexpr int H = 320;

// Random bases from a fixed seed, lower case among them, and runs of N every so often.
QByteArray sequenceWithRuns(int length) {
    QRandomGenerator rng(5);
    QByteArray seq(length, 'A');
    static const char bases[] = "ACGTacgt";
    for (int i = 0; i < length; ++i)
        seq[i] = bases[rng.bounded(8)];
    for (int start = 41000; start + 9000 < length; start += 67000)
        for (int i = start; i < start + 9000; ++i)
            seq[i] = 'N';
    return seq;
}

// What a view shows and hands on.
struct Seen {
    QImage picture;
    std::vector<qint64> hovered; // positionAt at each probe point
    CurveScene scene;
    int chunks = 0;
    int staged = 0;          // chunks that kept their staging
    bool levelAgain = false; // level 1 made again as drawn
    int firstLevelDrawn = 0; // level-1 blocks the picture drew
    int boxed = 0;           // chunks whose group boxes the walk noted for the position index
};

} // namespace

class TestPlotViewRegenerate : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<KorviaDoc> doc;
    qint64 defaultThreshold = 0;
    std::size_t defaultCap = 0;
    // Points on the curve, from the staged view's vertices.
    std::vector<QPointF> points;

    Seen look(bool large, int k, bool fullDetail, int zoomSteps, const char* label) {
        Seen seen;
        PlotViewProbe::setAsyncPositions(large ? 1000 : defaultThreshold);
        auto view = gapStrippedView(doc.get());
        KorviaData data(static_cast<int>(doc->nucCount()));
        data.kVal = k;
        view->rebuildWith(data);
        if (!showAndWait(*view, W, H)) {
            qWarning("%s: not shown", label);
            return seen;
        }
        const PlotViewProbe p = probe(*view);
        if (!QTest::qWaitFor(
                [&] { return !view->isRebuilding() && p.rebuildIdle() && p.chunkCount() > 0; },
                60000)) {
            qWarning("%s: not rebuilt", label);
            return seen;
        }
        view->fitWholeCurve();
        PlotViewProbe::setFullDetail(*view, fullDetail);
        // Closer in, where the finer levels are drawn.
        for (int i = 0; i < zoomSteps; ++i) {
            const QPointF centre(W / 2.0, H / 2.0);
            QWheelEvent wheel(centre, view->mapToGlobal(centre), QPoint(), QPoint(0, 120),
                              Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view.get(), &wheel);
        }
        view->grabFramebuffer();
        if (!QTest::qWaitFor([&] { return !p.isMoving(); }, 10000))
            qWarning("%s: the camera did not settle", label);
        // Drawn until every chunk it shows has its buffer, then once more to read.
        for (int i = 0; i < 20 && p.renderer().lastDraw().wantsAnother; ++i)
            view->grabFramebuffer();
        view->grabFramebuffer();
        seen.picture = view->grabFramebuffer();
        seen.chunks = p.chunkCount();
        seen.levelAgain = p.levels().regeneratesFirstLevel();
        for (int c = 0; c < p.chunkCount(); ++c)
            seen.boxed += !p.chunk(c).getGroupBoxes().empty();
        for (const LodPyramid::Item& item : p.drawnItems())
            seen.firstLevelDrawn += item.level == 1;
        for (int c = 0; c < p.chunkCount(); ++c)
            seen.staged += p.chunk(c).isStaged() && !p.chunk(c).getStaged().empty();
        if (points.empty()) {
            for (int c = 0; c < p.chunkCount(); ++c) {
                const DisplayList& chunk = p.chunk(c);
                const DisplayList::Vertices v = chunk.vertices();
                for (std::size_t i = 0; i < v.size(); i += 1499)
                    points.push_back(p.project(v[i].x, v[i].y, chunk.getOriginZ() + v[i].z));
            }
        }
        for (const QPointF& at : points)
            seen.hovered.push_back(view->positionAt(at));
        // The hover itself, as the pointer gives it.
        const QPointF on = points[points.size() / 2];
        QSignalSpy hovered(view.get(), &PlotView::hoveredPosition);
        QMouseEvent move(QEvent::MouseMove, on, view->mapToGlobal(on), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view.get(), &move);
        if (hovered.isEmpty() || hovered.last().at(0).toLongLong() != view->positionAt(on))
            qWarning("%s: the hover reported another base", label);
        else
            seen.hovered.push_back(hovered.last().at(0).toLongLong());
        seen.scene = view->scene();
        return seen;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        doc = fastaDoc(dir, sequenceWithRuns(260000));
        QVERIFY(doc);
        // Genes along the sequence, named, a few of two parts.
        auto track = std::make_shared<FeatureTrack>();
        track->name = QStringLiteral("genes.gff3");
        track->path = dir.filePath(QStringLiteral("genes.gff3"));
        for (qint64 start = 2000; start + 6000 < doc->nucCount(); start += 23000) {
            SequenceFeature gene;
            gene.key = QStringLiteral("gene");
            gene.parts = {{start, start + 2500}};
            if ((start / 23000) % 2 == 1)
                gene.parts.push_back({start + 4000, start + 6000});
            gene.gene = QStringLiteral("g%1").arg(start);
            track->features.append(gene);
        }
        track->features.finish();
        doc->addFeatureTrack(track);
        defaultThreshold = PlotViewProbe::asyncPositions();
        defaultCap = ChunkVertexCache::capBytes();
        plainDisplay();
    }
    void cleanupTestCase() {
        PlotView::setTicksShown(false);
        PlotViewProbe::setAsyncPositions(defaultThreshold);
        ChunkVertexCache::setCapBytes(defaultCap);
    }

    void sameAsStaged_data() {
        QTest::addColumn<int>("k");
        QTest::addColumn<bool>("fullDetail");
        QTest::addColumn<int>("cacheChunks"); // chunks' worth the cache may hold
        QTest::addColumn<bool>("dropLevel1"); // the large curve's level 1 made again as drawn
        QTest::addColumn<int>("zoomSteps");
        QTest::addColumn<bool>("overlays"); // ticks and feature bands with their labels
        QTest::newRow("K 20, full detail") << 20 << true << 64 << false << 0 << false;
        QTest::newRow("K 20, full detail, ticks and bands")
            << 20 << true << 64 << false << 0 << true;
        QTest::newRow("K 300, reduced where it may") << 300 << false << 64 << false << 2 << false;
        QTest::newRow("K 300, reduced, ticks and bands")
            << 300 << false << 64 << false << 2 << true;
        QTest::newRow("K 300, reduced, level 1 made again")
            << 300 << false << 64 << true << 2 << false;
        QTest::newRow("K 60, full detail, a cache of one chunk")
            << 60 << true << 1 << false << 0 << false;
        QTest::newRow("K 300, reduced, level 1 again, a cache of one chunk")
            << 300 << false << 1 << true << 0 << true;
    }
    void sameAsStaged() {
        QFETCH(int, k);
        QFETCH(bool, fullDetail);
        QFETCH(int, cacheChunks);
        QFETCH(bool, dropLevel1);
        QFETCH(int, zoomSteps);
        QFETCH(bool, overlays);
        PlotView::setTicksShown(overlays);
        PlotView::setFeaturesShown(overlays);
        points.clear();
        const std::size_t levelCap = LodPyramid::firstLevelBytes();
        const auto restore = qScopeGuard([levelCap] { LodPyramid::setFirstLevelBytes(levelCap); });
        LodPyramid::setFirstLevelBytes(dropLevel1 ? 0 : levelCap);
        ChunkVertexCache::clear();
        ChunkVertexCache::setCapBytes(std::size_t(cacheChunks) * DisplayList::VERTEX_MAX *
                                      sizeof(DisplayList::PackedVertex));
        const Seen staged = look(false, k, fullDetail, zoomSteps, "staged");
        QVERIFY(!points.empty());
        QCOMPARE(staged.staged, staged.chunks);
        const std::uint64_t before = ChunkVertexCache::regenerations();
        const Seen regenerated = look(true, k, fullDetail, zoomSteps, "regenerated");
        QCOMPARE(regenerated.levelAgain, dropLevel1);
        QVERIFY(!staged.levelAgain);
        // A reduced picture draws reduced blocks, level 1 among them.
        if (!fullDetail)
            QVERIFY(regenerated.firstLevelDrawn > 0);
        QCOMPARE(regenerated.chunks, staged.chunks);
        QVERIFY(regenerated.chunks > 5);
        QCOMPARE(regenerated.staged, 0);
        // The hover below boxes the dropped chunks from what the walk noted.
        QCOMPARE(regenerated.boxed, regenerated.chunks);
        QCOMPARE(staged.boxed, 0);
        QVERIFY(ChunkVertexCache::regenerations() > before);
        QVERIFY(ChunkVertexCache::heldChunks() <= std::size_t(std::max(cacheChunks, 1)));

        // The picture.
        QCOMPARE(regenerated.picture.size(), staged.picture.size());
        QVERIFY(countColour(staged.picture, magenta) > 100);
        QVERIFY(regenerated.picture == staged.picture);
        // The base under the pointer.
        QCOMPARE(regenerated.hovered.size(), points.size() + 1);
        QCOMPARE(regenerated.hovered, staged.hovered);
        int hits = 0;
        for (const qint64 position : staged.hovered)
            hits += position > 0;
        QVERIFY(hits >= 10);
        // The curve an export draws.
        QCOMPARE(regenerated.scene.strips.size(), staged.scene.strips.size());
        for (std::size_t s = 0; s < staged.scene.strips.size(); ++s) {
            const auto& a = regenerated.scene.strips[s].vertices;
            const auto& b = staged.scene.strips[s].vertices;
            QCOMPARE(a.size(), b.size());
            QVERIFY2(std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0,
                     qPrintable(QStringLiteral("strip %1").arg(s)));
        }
        QCOMPARE(regenerated.scene.positions, staged.scene.positions);
        QVERIFY(!staged.scene.positions.empty());
    }
};

QTEST_MAIN(TestPlotViewRegenerate)
#include "tst_plotview_regenerate.moc"
