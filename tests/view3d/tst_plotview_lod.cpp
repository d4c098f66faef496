// Level of detail: the reduced levels against a plain average of the full-detail vertices, the
// reduced picture against the full-detail one (a random 5 Mbp curve seen whole and zoomed
// in), coarser levels while the camera moves and the right ones back once it stops.

#include "viewfixture.h"

#include "tests/support/testfiles.h"
#include "view3d/lodpyramid.h"

#include <QRandomGenerator>
#include <QWheelEvent>

#include <cmath>
#include <cstring>

using namespace fixture;

namespace {

constexpr int W = 640;
constexpr int H = 480;

// A full-detail vertex in absolute coordinates, as the oracle averages them.
struct Vertex {
    double x, y, z;
    std::uint32_t colour;
};

std::uint32_t colourOf(const DisplayList::PackedVertex& v) {
    return std::uint32_t(v.r) | std::uint32_t(v.g) << 8 | std::uint32_t(v.b) << 16 |
           std::uint32_t(v.a) << 24;
}

// Chunks of a random walk of n vertices, closed and reduced as a rebuild leaves them.
std::vector<std::unique_ptr<DisplayList>> walkChunks(qint64 n, std::vector<Vertex>& all) {
    QRandomGenerator random(11);
    std::vector<std::unique_ptr<DisplayList>> chunks;
    Vector3D<float> v;
    for (qint64 i = 0; i < n; ++i) {
        if (i % DisplayList::VERTEX_MAX == 0) {
            chunks.push_back(std::make_unique<DisplayList>());
            chunks.back()->newList(double(i + 1) * 0.1);
            // As the walk numbers a chunk's first vertex.
            chunks.back()->setVertexSpacing(0.1);
            chunks.back()->setFirstPlaced(i + 1);
        }
        const int corner = random.bounded(4);
        v.x += ((corner & 1 ? 750.0f : -750.0f) - v.x) / 300.0f;
        v.y += ((corner & 2 ? 750.0f : -750.0f) - v.y) / 300.0f;
        v.r = corner == 0;
        v.g = corner == 1;
        v.b = corner == 2;
        DisplayList& list = *chunks.back();
        Vector3D<float> relative = v;
        relative.z = float(double(i % DisplayList::VERTEX_MAX) * 0.1);
        if (list.getVertexCount() == 0)
            list.firstVertex(relative);
        else
            list.addVertex(relative);
        const auto& packed = list.getStaged().back();
        all.push_back({packed.x, packed.y, list.getOriginZ() + double(packed.z), colourOf(packed)});
    }
    for (auto& list : chunks) {
        if (!list->isClosed())
            list->endList();
        LodPyramid::reduceChunk(*list);
    }
    return chunks;
}

struct Scene {
    std::unique_ptr<KorviaDoc> doc;
    std::unique_ptr<RawView> view;
};

// Pixels that differ between two pictures of the same size, and pixels that are not the
// background in the first.
// Pixels that differ between two pictures of the same size, pixels that are not the
// background in the first, and pixels that are background in one picture only.
struct Difference {
    int differing = 0;
    int curve = 0;
    int shape = 0;
};

Difference compare(const QImage& a, const QImage& b) {
    Difference d;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y) & 0xffffff;
            const QRgb q = b.pixel(x, y) & 0xffffff;
            d.curve += p != 0;
            d.differing += p != q;
            d.shape += (p != 0) != (q != 0);
        }
    }
    return d;
}

void sendWheel(QWidget* w, QPointF pos, int delta, Qt::KeyboardModifiers modifiers) {
    QWheelEvent event(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

} // namespace

class TestPlotViewLod : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    Scene genome; // a random 5 Mbp curve, every base placed

    // The latest picture at the level the view chooses at rest, and at full detail.
    std::pair<QImage, QImage> restAndFull(PlotView& view) {
        PlotViewProbe::setFullDetail(view, false);
        QImage reduced = view.grabFramebuffer();
        PlotViewProbe::setFullDetail(view, true);
        QImage full = view.grabFramebuffer();
        PlotViewProbe::setFullDetail(view, false);
        return {reduced, full};
    }

private slots:
    void initTestCase() {
        PlotView::setProjection(1);
        PlotView::setBackgroundColor(0);
        PlotView::setAutoRotate(false);
        genome.doc = fastaDoc(dir, bases(5000000, 3));
        QVERIFY(genome.doc);
        genome.view = gapStrippedView(genome.doc.get());
        update(*genome.view);
        QVERIFY(showAndWait(*genome.view, W, H));
        // A range this long may be rebuilt off the GUI thread.
        QTRY_VERIFY_WITH_TIMEOUT(!genome.view->isRebuilding(), 60000);
        QCOMPARE(probe(*genome.view).chunkCount(), 167);
    }

    void init() {
        PlotView::setProjection(1);
        PlotView::setAutoRotate(false);
        QTRY_VERIFY(!probe(*genome.view).isMoving());
    }

    // Every reduced vertex is the plain average of its run of 8^L full-detail vertices, in
    // the colour of the run's last; each block starts with the previous block's last vertex
    // (the first at the curve's start), and its largest step is the largest there is.
    void levelsAverageTheirRuns_data() {
        QTest::addColumn<qint64>("vertices");
        QTest::addColumn<QList<int>>("blocks"); // per level
        QTest::newRow("a few") << qint64(5) << QList<int>{1};
        QTest::newRow("one chunk") << qint64(30000) << QList<int>{1};
        QTest::newRow("one more") << qint64(30001) << QList<int>{2, 1};
        QTest::newRow("8 chunks") << qint64(240000) << QList<int>{8, 1};
        QTest::newRow("65 chunks and a part") << qint64(1950123) << QList<int>{66, 9, 2, 1};
    }
    void levelsAverageTheirRuns() {
        QFETCH(qint64, vertices);
        QFETCH(QList<int>, blocks);
        std::vector<Vertex> all;
        auto chunks = walkChunks(vertices, all);
        const LodPyramid pyramid = LodPyramid::assemble(chunks);
        QCOMPARE(pyramid.levelCount(), int(blocks.size()));
        QCOMPARE(pyramid.chunkCount(), int(chunks.size()));
        for (const auto& chunk : chunks)
            QVERIFY(!chunk->hasReduced());

        qint64 run = 1;
        for (int level = 1; level <= pyramid.levelCount(); ++level) {
            run *= LodPyramid::BRANCHING;
            QCOMPARE(pyramid.blockCount(level), blocks[level - 1]);
            // The oracle: runs of `run` vertices along the whole curve.
            std::vector<Vertex> expected;
            for (qint64 first = 0; first < vertices; first += run) {
                const qint64 end = std::min(first + run, vertices);
                Vertex sum{0, 0, 0, all[std::size_t(end - 1)].colour};
                for (qint64 i = first; i < end; ++i) {
                    sum.x += all[std::size_t(i)].x;
                    sum.y += all[std::size_t(i)].y;
                    sum.z += all[std::size_t(i)].z;
                }
                const double n = double(end - first);
                expected.push_back({sum.x / n, sum.y / n, sum.z / n, sum.colour});
            }
            std::size_t next = 0; // the next expected vertex
            for (int b = 0; b < pyramid.blockCount(level); ++b) {
                const DisplayList& block = pyramid.block(level, b);
                const auto& staged = block.getStaged();
                QCOMPARE(qsizetype(staged.size()), qsizetype(block.getVertexCount()));
                QVERIFY(staged.size() >= 2);
                double largest = 0;
                for (std::size_t k = 0; k < staged.size(); ++k) {
                    const auto& v = staged[k];
                    const double z = block.getOriginZ() + double(v.z);
                    const Vertex& want = k > 0   ? expected.at(next + k - 1)
                                         : b > 0 ? expected.at(next - 1)
                                                 : all.front();
                    const QString where =
                        QStringLiteral("level %1 block %2 vertex %3").arg(level).arg(b).arg(k);
                    // Stored in float relative to the block's origin.
                    const double zTolerance = 1e-2 + 1e-6 * std::abs(double(v.z));
                    QVERIFY2(std::abs(v.x - want.x) < 2e-3 && std::abs(v.y - want.y) < 2e-3 &&
                                 std::abs(z - want.z) < zTolerance,
                             qPrintable(where));
                    if (k > 0) {
                        QVERIFY2(colourOf(v) == want.colour, qPrintable(where));
                        const auto& u = staged[k - 1];
                        largest = std::max(largest, std::sqrt(std::pow(double(v.x) - u.x, 2) +
                                                              std::pow(double(v.y) - u.y, 2) +
                                                              std::pow(double(v.z) - u.z, 2)));
                    }
                }
                QVERIFY(std::abs(block.getMaxStep() - largest) <= 1e-3 * (1 + largest));
                next += staged.size() - 1;
            }
            QCOMPARE(next, expected.size());
        }
        // A seventh more vertices, at most.
        QVERIFY(pyramid.vertexCount() <= vertices / 7 + 3 * qint64(chunks.size()) + 2);
    }

    // A large curve compacts each chunk's level-1 block as the chunk closes: levels 2 and up
    // are the very blocks of the whole level 1, and level 1 is made again from the chunks as
    // it was, within the placeholders' bounds.
    void compactedLevelsAreTheSame_data() {
        QTest::addColumn<qint64>("vertices");
        QTest::newRow("one chunk") << qint64(30000);
        QTest::newRow("one more") << qint64(30001);
        QTest::newRow("a short last chunk") << qint64(7 * 30000 + 13);
        QTest::newRow("8 chunks") << qint64(240000);
        QTest::newRow("65 chunks and a part") << qint64(1950123);
    }
    void compactedLevelsAreTheSame() {
        QFETCH(qint64, vertices);
        std::vector<Vertex> all;
        auto plainChunks = walkChunks(vertices, all);
        auto compactChunks = walkChunks(vertices, all);
        for (std::size_t i = 0; i < compactChunks.size(); ++i)
            LodPyramid::compactReduced(*compactChunks[i], i);
        const LodPyramid plain = LodPyramid::assemble(plainChunks);
        const LodPyramid compact = LodPyramid::assemble(compactChunks);
        QVERIFY(!plain.regeneratesFirstLevel());
        QVERIFY(compact.regeneratesFirstLevel());
        QCOMPARE(compact.levelCount(), plain.levelCount());
        QCOMPARE(compact.vertexCount(), plain.vertexCount());
        for (int level = 1; level <= plain.levelCount(); ++level) {
            QCOMPARE(compact.blockCount(level), plain.blockCount(level));
            for (int b = 0; b < plain.blockCount(level); ++b) {
                const QString where = QStringLiteral("level %1 block %2").arg(level).arg(b);
                const DisplayList& want = plain.block(level, b);
                const DisplayList& got = compact.block(level, b);
                QCOMPARE(got.getVertexCount(), want.getVertexCount());
                QVERIFY2(got.getMaxStep() == want.getMaxStep(), qPrintable(where));
                QCOMPARE(got.getOriginZ(), want.getOriginZ());
                DisplayList::Staging made;
                if (level == 1) {
                    QVERIFY(got.getStaged().empty());
                    QVERIFY2(compact.regenerateBlock(b, *compactChunks[std::size_t(b)], made),
                             qPrintable(where));
                    for (const auto& v : made) {
                        const double z = got.getOriginZ() + double(v.z);
                        QVERIFY2(z >= got.getMinZ() - 1e-3 && z <= got.getMaxZ() + 1e-3,
                                 qPrintable(where));
                        QVERIFY2(std::hypot(double(v.x), double(v.y)) <=
                                     got.getAxisRadius() * (1 + 1e-6) + 1e-3,
                                 qPrintable(where));
                    }
                } else {
                    made = got.getStaged();
                }
                const auto& staged = want.getStaged();
                QCOMPARE(made.size(), staged.size());
                QVERIFY2(std::memcmp(made.data(), staged.data(),
                                     staged.size() * sizeof(DisplayList::PackedVertex)) == 0,
                         qPrintable(where));
            }
        }
    }

    // At rest the reduced picture differs from the full-detail one in at most 2 % of its
    // pixels, while drawing a small part of the vertices; zoomed in, it is full detail.
    void restLikeFullDetail_data() {
        QTest::addColumn<int>("projection");
        QTest::addColumn<int>("zoomNotches"); // Ctrl+wheel steps at the centre after the fit
        QTest::addColumn<bool>("reduced");    // reduced blocks are drawn
        QTest::newRow("whole, orthographic") << 1 << 0 << true;
        QTest::newRow("whole, perspective") << 0 << 0 << true;
        QTest::newRow("zoomed in, orthographic") << 1 << 12 << true;
        QTest::newRow("zoomed in, perspective") << 0 << 12 << true;
        QTest::newRow("close up: full detail") << 1 << 40 << false;
    }
    void restLikeFullDetail() {
        QFETCH(int, projection);
        QFETCH(int, zoomNotches);
        QFETCH(bool, reduced);
        PlotView::setProjection(projection);
        RawView& view = *genome.view;
        view.fitWholeCurve();
        for (int i = 0; i < zoomNotches; ++i)
            sendWheel(&view, QPointF(W / 2, H / 2), 120, Qt::ControlModifier);
        QTRY_VERIFY(!probe(view).isMoving());
        const auto [rest, full] = restAndFull(view);
        const PlotViewProbe hooks = probe(view);
        const qint64 fullVertices = hooks.drawnVertices();
        view.grabFramebuffer();
        const qint64 restVertices = hooks.drawnVertices();
        const Difference d = compare(full, rest);

        qInfo("%d of %d pixels differ (%d drawn, %d in shape); %lld of %lld vertices in %d "
              "calls, level %d",
              d.differing, W * H, d.curve, d.shape, restVertices, fullVertices, hooks.drawnBlocks(),
              hooks.coarsestDrawn());
        QVERIFY2(d.curve > 500, qPrintable(QString::number(d.curve)));
        QVERIFY2(d.differing <= W * H / 50, qPrintable(QString::number(d.differing)));
        QCOMPARE(hooks.coarsestDrawn() > 0, reduced);
        if (reduced)
            QVERIFY(restVertices < fullVertices / 4);
        else
            QCOMPARE(restVertices, fullVertices);
    }

    // The whole curve takes a few draw calls and a small part of its vertices.
    void wholeCurveDrawsLittle() {
        RawView& view = *genome.view;
        view.fitWholeCurve();
        view.grabFramebuffer();
        const PlotViewProbe hooks = probe(view);
        QCOMPARE(hooks.drawnChunks(), hooks.chunkCount());
        QVERIFY2(hooks.drawnVertices() < 5000000 / 100,
                 qPrintable(QString::number(hooks.drawnVertices())));
        QVERIFY2(hooks.drawnBlocks() <= 8, qPrintable(QString::number(hooks.drawnBlocks())));
    }

    // While the camera moves a coarser level is drawn; the right one is back once it stops.
    void coarserWhileMoving_data() {
        QTest::addColumn<QString>("move");
        QTest::newRow("keys") << "keys";
        QTest::newRow("drag") << "drag";
        QTest::newRow("wheel") << "wheel";
        QTest::newRow("automatic rotation") << "rotation";
    }
    void coarserWhileMoving() {
        QFETCH(QString, move);
        RawView& view = *genome.view;
        const PlotViewProbe hooks = probe(view);
        QVERIFY(hooks.settleInterval() <= 300);
        view.fitWholeCurve();
        for (int i = 0; i < 12; ++i)
            sendWheel(&view, QPointF(W / 2, H / 2), 120, Qt::ControlModifier);
        QTRY_VERIFY(!hooks.isMoving());
        view.grabFramebuffer();
        const qint64 rest = hooks.drawnVertices();
        const int paints = hooks.paintCount();
        // When the camera stops: the paints so far, and whether the latest drew coarse.
        int paintsAtSettle = -1;
        bool coarseAtSettle = false;
        QObject scope;
        connect(&hooks.camera(), &CameraController::settled, &scope, [&] {
            paintsAtSettle = hooks.paintCount();
            coarseAtSettle = hooks.renderer().lastDraw().coarse;
        });

        // Each move comes back to the same camera.
        if (move == "keys") {
            QTest::keyClick(&view, Qt::Key_D);
            QTest::keyClick(&view, Qt::Key_A);
        } else if (move == "drag") {
            QTest::mousePress(&view, Qt::RightButton, {}, QPoint(100, 100));
            QTest::mouseMove(&view, QPoint(110, 100));
            QTest::mouseRelease(&view, Qt::RightButton, {}, QPoint(100, 100));
        } else if (move == "wheel") {
            QApplication::setActiveWindow(&view);
            view.QWidget::setFocus(Qt::OtherFocusReason);
            QVERIFY(view.hasFocus());
            sendWheel(&view, QPointF(50, 50), 120, Qt::NoModifier);
            sendWheel(&view, QPointF(50, 50), -120, Qt::NoModifier);
        } else {
            PlotView::setAutoRotate(true);
            PlotView::rotateIncrement(); // a tick of the main window's timer
            view.refreshView();
        }
        view.grabFramebuffer();
        QVERIFY(hooks.isMoving());
        QVERIFY2(hooks.drawnVertices() < rest,
                 qPrintable(
                     QStringLiteral("%1 moving, %2 at rest").arg(hooks.drawnVertices()).arg(rest)));
        if (move == "rotation") {
            // Coarse for as long as it turns; the main window repaints when it is switched off.
            PlotView::rotateIncrement();
            view.refreshView();
            view.grabFramebuffer();
            QVERIFY(hooks.drawnVertices() < rest);
            // Switched off, the view's own angle is back.
            PlotView::setAutoRotate(false);
            view.refreshView();
        }
        // The view repaints by itself once the camera has stopped on a coarse picture.
        QTRY_VERIFY_WITH_TIMEOUT(!hooks.isMoving() && paintsAtSettle > paints &&
                                     hooks.paintCount() > paintsAtSettle,
                                 1000);
        QVERIFY(coarseAtSettle);
        QTRY_COMPARE_WITH_TIMEOUT(hooks.drawnVertices(), rest, 1000);
    }

    void cleanupTestCase() {
        PlotView::setProjection(1);
        genome.view.reset();
        genome.doc.reset();
    }
};

QTEST_MAIN(TestPlotViewLod)
#include "tst_plotview_lod.moc"
