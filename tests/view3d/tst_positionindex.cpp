// PositionIndex without a context: every vertex of a walked curve goes back to the base that
// placed it and every base to its vertex, against a plain walk that lists the placed bases,
// with filter, modulus and range, on a short range and on one long enough to be scanned on
// several threads; and the vertex nearest to a point on screen is the one a projection of
// every vertex finds, through cameras from far, from the side and from inside the curve, with
// the chunks staged or walked again.

#include "curve/nogapparser.h"
#include "curve/pentagapparser.h"
#include "view3d/chunkregenerator.h"
#include "view3d/curvebuilder.h"
#include "view3d/positionindex.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace {

std::vector<QChar> randomSequence(qint64 n, quint32 seed) {
    QRandomGenerator random(seed);
    // Gaps, lower case and characters no rule places among the bases.
    static const char alphabet[] = "ACGTACGTacgt-NR";
    std::vector<QChar> seq(static_cast<std::size_t>(n));
    for (QChar& c : seq)
        c = QLatin1Char(alphabet[random.bounded(15)]);
    return seq;
}

// Every drawn vertex of every chunk projected through transform, sorted into cells of the
// window a pick radius wide: the vertex nearest to a point in the window is then looked for
// in the cells around it, of equals the first along the curve.
class AllProjected {
public:
    static constexpr double radius = 6;
    static constexpr double cell = 8; // > radius: the 3 x 3 cells around a point hold its reach

    AllProjected(const PositionIndex::Chunks& chunks, const viewmath::Matrix4& transform,
                 QSizeF viewport)
        : columns(static_cast<int>(viewport.width() / cell) + 3),
          rows(static_cast<int>(viewport.height() / cell) + 3),
          cells(static_cast<std::size_t>(columns * rows)) {
        for (std::size_t c = 0; c < chunks.size(); ++c) {
            const viewmath::Matrix4 m =
                viewmath::multiply(transform, viewmath::translation(0, 0, chunks[c]->getOriginZ()));
            const DisplayList::Vertices vertices = chunks[c]->vertices();
            for (std::size_t i = 0; i < vertices.size(); ++i) {
                const auto& v = vertices[i];
                const double x = m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12];
                const double y = m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13];
                const double z = m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14];
                const double w = m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15];
                if (!(w > 0 && z >= -w && z <= w))
                    continue;
                const QPointF at((x / w + 1) / 2 * viewport.width(),
                                 (1 - y / w) / 2 * viewport.height());
                const int col = cellOf(at.x());
                const int row = cellOf(at.y());
                if (col < 0 || col >= columns || row < 0 || row >= rows)
                    continue;
                cells[static_cast<std::size_t>(row * columns + col)].push_back(
                    {at, {static_cast<int>(c), static_cast<int>(i)}});
            }
        }
    }
    // pos lies in the window.
    PositionIndex::Vertex nearest(QPointF pos) const {
        PositionIndex::Vertex best;
        double bestD2 = radius * radius;
        for (int row = cellOf(pos.y()) - 1; row <= cellOf(pos.y()) + 1; ++row) {
            for (int col = cellOf(pos.x()) - 1; col <= cellOf(pos.x()) + 1; ++col) {
                for (const Seen& seen : cells[static_cast<std::size_t>(row * columns + col)]) {
                    const double dx = seen.at.x() - pos.x();
                    const double dy = seen.at.y() - pos.y();
                    const double d2 = dx * dx + dy * dy;
                    if (d2 > bestD2)
                        continue;
                    if (!best.valid() || d2 < bestD2 ||
                        std::pair(seen.vertex.chunk, seen.vertex.index) <
                            std::pair(best.chunk, best.index)) {
                        best = seen.vertex;
                        bestD2 = d2;
                    }
                }
            }
        }
        return best;
    }

private:
    struct Seen {
        QPointF at;
        PositionIndex::Vertex vertex;
    };
    // The window's cells start one cell left of and above it.
    static int cellOf(double pixel) { return static_cast<int>(std::floor(pixel / cell)) + 1; }
    int columns;
    int rows;
    std::vector<std::vector<Seen>> cells;
};

} // namespace

class TestPositionIndex : public QObject {
    Q_OBJECT

    // The curves of nearest(), by the kind of their chunks.
    struct NearestCurve {
        explicit NearestCurve(qint64 length) : data(static_cast<int>(length)) {}
        std::shared_ptr<const PackedSequence> packed;
        KorviaData data;
        NoGapParser rule;
        Curve curve;
    };
    std::map<int, std::unique_ptr<NearestCurve>> nearestCurves;

private slots:
    void basesAndVertices_data() {
        QTest::addColumn<qint64>("length");
        QTest::addColumn<int>("modulus");
        QTest::addColumn<int>("filterOff"); // positions p with p % 12 in this mask are left out
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        for (const qint64 length : {qint64(5000), qint64(1300000)}) {
            const int n = static_cast<int>(length);
            const char* size = length > 100000 ? "long" : "short";
            QTest::addRow("%s", size) << length << 1 << 0 << 1 << n;
            QTest::addRow("%s, filter", size) << length << 1 << 0b100100100100 << 1 << n;
            QTest::addRow("%s, modulus 3", size) << length << 3 << 0 << 1 << n;
            QTest::addRow("%s, range", size) << length << 1 << 0 << 77 << n - 1001;
            QTest::addRow("%s, all three", size) << length << 2 << 0b11 << 1234 << n - 5;
        }
    }
    void basesAndVertices() {
        QFETCH(qint64, length);
        QFETCH(int, modulus);
        QFETCH(int, filterOff);
        QFETCH(int, start);
        QFETCH(int, end);
        const std::vector<QChar> seq = randomSequence(length, 29);
        KorviaData data(static_cast<int>(length));
        data.kVal = 5;
        data.modVal = modulus;
        for (int r = 0; r < 12; ++r)
            data.filter[r] = !(filterOff & (1 << r));
        data.startNuc = start;
        data.endNuc = end;
        PentaGapParser rule;
        rule.setGamma(data.gammaVal);
        rule.setZIncrement(data.zVal);
        const PackedSequence packed = PackedSequence::fromChars(seq.data(), length);
        const PackedSequence* bases = &packed;
        Curve curve = CurveBuilder(data, rule, data.gammaVal).build(packed);
        const PositionIndex::Chunks& chunks = curve.chunks;
        QVERIFY(chunks.size() > 1 || length < 100000);

        // The placed bases, one after another.
        std::vector<qint64> placed;
        PentaGapParser plain;
        for (qint64 i = start - 1; i < end; ++i) {
            const qint64 p = i + 1;
            if (!data.filter[p % 12] || (modulus > 1 && p % modulus != 0))
                continue;
            Vector3D<float> from;
            Vector3D<float> to;
            if (plain.convertNucleotide(&from, static_cast<char>(seq[i].unicode()), data.kVal, &to))
                placed.push_back(i);
        }
        QCOMPARE(qint64(placed.size()), curve.placed);

        PositionIndex index;
        index.reset(chunks, data, rule);
        QVERIFY(index.isFor(chunks));
        // Every 997th vertex and those on each side of a chunk boundary.
        std::vector<qint64> samples;
        for (qint64 k = 0; k < qint64(placed.size()); k += 997)
            samples.push_back(k);
        for (qint64 k = DisplayList::VERTEX_MAX; k < qint64(placed.size());
             k += DisplayList::VERTEX_MAX) {
            samples.push_back(k - 1);
            samples.push_back(k);
        }
        samples.push_back(qint64(placed.size()) - 1);
        std::sort(samples.begin(), samples.end());
        std::vector<qint64> sampledBases;
        for (const qint64 k : samples)
            sampledBases.push_back(placed[std::size_t(k)]);
        const std::vector<PositionIndex::Vertex> inOneWalk =
            index.verticesOf(chunks, bases, sampledBases);
        QCOMPARE(inOneWalk.size(), samples.size());
        for (std::size_t s = 0; s < samples.size(); ++s) {
            const qint64 k = samples[s];
            const PositionIndex::Vertex v{int(k / DisplayList::VERTEX_MAX),
                                          int(k % DisplayList::VERTEX_MAX)};
            QCOMPARE(index.baseOf(chunks, bases, v), placed[std::size_t(k)]);
            QCOMPARE(index.vertexOf(chunks, bases, placed[std::size_t(k)]), v);
            QCOMPARE(inOneWalk[s], v);
            // A base after it that is not placed leads to the next vertex.
            const PositionIndex::Vertex next =
                index.vertexOf(chunks, bases, placed[std::size_t(k)] + 1);
            if (k + 1 < qint64(placed.size()))
                QCOMPARE(next, (PositionIndex::Vertex{int((k + 1) / DisplayList::VERTEX_MAX),
                                                      int((k + 1) % DisplayList::VERTEX_MAX)}));
            else
                QVERIFY(!next.valid());
        }
        // Before the range: its first vertex; past it: none.
        QCOMPARE(index.vertexOf(chunks, bases, 0), (PositionIndex::Vertex{0, 0}));
        QVERIFY(!index.vertexOf(chunks, bases, end).valid());

        // A span's runs hold exactly its placed bases.
        const qint64 first = placed[placed.size() / 3] - 1;
        const qint64 last = placed[placed.size() * 2 / 3] + 1;
        const auto expected = std::count_if(placed.begin(), placed.end(),
                                            [&](qint64 i) { return i >= first && i <= last; });
        qint64 inRuns = 0;
        for (const PositionIndex::Run& run : index.runsOf(chunks, bases, first, last))
            inRuns += run.count;
        QCOMPARE(inRuns, qint64(expected));
    }

    // The nearest vertex under a point, against every vertex projected: with the chunks
    // staged, walked again after noting their runs' boxes, and walked again without them;
    // through cameras seeing the whole curve from the side (orthographic, perspective, turned),
    // end-on from far, and from inside it with half the curve behind the eye.
    void nearest_data() {
        QTest::addColumn<int>("chunks"); // 0 staged, 1 dropped with boxes noted, 2 without
        QTest::addColumn<int>("camera");
        const char* chunkKinds[] = {"staged", "walked again", "walked again, no boxes"};
        const char* cameras[] = {"side, orthographic", "side, perspective", "turned",
                                 "end-on from far", "from inside"};
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 5; ++c)
                QTest::addRow("%s, %s", chunkKinds[k], cameras[c]) << k << c;
    }
    void nearest() {
        QFETCH(int, chunks);
        QFETCH(int, camera);
        // Enough chunks for boxes of boxes above them; one curve for each kind of chunk, its
        // rows differing in the camera alone.
        const qint64 length = 80 * qint64(DisplayList::VERTEX_MAX) + 777;
        QRandomGenerator random(41);
        std::unique_ptr<NearestCurve>& made = nearestCurves[chunks];
        if (!made) {
            made = std::make_unique<NearestCurve>(length);
            std::vector<QChar> nucs(static_cast<std::size_t>(length));
            for (QChar& c : nucs)
                c = QLatin1Char("ACGT"[random.bounded(4)]);
            made->packed = std::make_shared<const PackedSequence>(
                PackedSequence::fromChars(nucs.data(), length));
            made->data.kVal = 8;
            made->rule.setGamma(made->data.gammaVal);
            made->rule.setZIncrement(made->data.zVal);
            made->curve =
                CurveBuilder(made->data, made->rule, made->data.gammaVal).build(*made->packed);
            if (chunks > 0) {
                auto regenerator =
                    std::make_shared<const ChunkRegenerator>(made->data, made->rule, made->packed);
                for (auto& chunk : made->curve.chunks) {
                    if (chunks == 1)
                        chunk->noteGroupBoxes();
                    chunk->dropStaged(regenerator);
                    QVERIFY(!chunk->isStaged() || chunk->getVertexCount() == 0);
                }
            }
        }
        const KorviaData& data = made->data;
        NoGapParser& rule = made->rule;
        Curve& curve = made->curve;
        QVERIFY(curve.chunks.size() > 64);
        PositionIndex index;
        index.reset(curve.chunks, data, rule);

        double radiusOfAll = 0;
        for (const auto& chunk : curve.chunks)
            radiusOfAll = std::max(radiusOfAll, chunk->getAxisRadius());
        const double lowZ = curve.chunks.front()->getMinZ();
        const double highZ = curve.chunks.back()->getMaxZ();
        const double mid = (lowZ + highZ) / 2;
        const double extent = highZ - lowZ;
        QVERIFY(extent > 10 * radiusOfAll);
        const QSizeF viewport(400, 300);
        const double aspect = viewport.width() / viewport.height();
        using namespace viewmath;
        // z across the screen, the middle of the curve at the centre.
        const Matrix4 side = multiply(rotation(90, 0, 1, 0), translation(0, 0, -mid));
        Matrix4 transform{};
        switch (camera) {
        case 0:
            transform = multiply(ortho(-0.6 * extent, 0.6 * extent, -0.6 * extent / aspect,
                                       0.6 * extent / aspect, -4 * extent, 4 * extent),
                                 side);
            break;
        case 1:
            transform = multiply(perspective(45, aspect, 0.1 * extent, 4 * extent),
                                 multiply(translation(0, 0, -1.4 * extent), side));
            break;
        case 2:
            transform = multiply(ortho(-0.6 * extent, 0.6 * extent, -0.6 * extent / aspect,
                                       0.6 * extent / aspect, -4 * extent, 4 * extent),
                                 multiply(multiply(rotation(35, 1, 0, 0), rotation(-50, 0, 1, 0)),
                                          translation(0, 0, -mid)));
            break;
        case 3:
            transform = multiply(perspective(30, aspect, 0.1 * extent, 4 * extent),
                                 translation(0, 0, -highZ - extent));
            break;
        default:
            transform = multiply(perspective(60, aspect, 0.001 * extent, 4 * extent),
                                 translation(0.3 * radiusOfAll, 0, -mid));
            break;
        }

        // On vertices and a little off them, and over a grid of the window; a sparser grid and
        // fewer vertices under the sanitizers, where each point's oracle takes seconds.
        const bool sanitized = qEnvironmentVariableIsSet("KORVIA_SANITIZED");
        const AllProjected all(curve.chunks, transform, viewport);
        const QRectF window(QPointF(0, 0), viewport);
        std::vector<QPointF> points;
        for (int p = 0; p < (sanitized ? 20 : 60); ++p) {
            const auto& chunk =
                *curve.chunks[static_cast<std::size_t>(random.bounded(int(curve.chunks.size())))];
            const int v = random.bounded(chunk.getVertexCount());
            QPointF at;
            if (!PositionIndex::project(transform, chunk, v, viewport, at) ||
                !window.contains(at + QPointF(1.7, -2.3)) || !window.contains(at))
                continue;
            points.push_back(at);
            points.push_back(at + QPointF(1.7, -2.3));
        }
        const int spacing = sanitized ? 3 : 1;
        for (int y = 0; y < 15; y += spacing)
            for (int x = 0; x < 20; x += spacing)
                points.emplace_back(10.5 + 20 * x, 10.25 + 19 * y);
        int hits = 0;
        for (const QPointF& point : points) {
            const PositionIndex::Vertex expected = all.nearest(point);
            const PositionIndex::Vertex found =
                index.nearest(curve.chunks, transform, viewport, point, AllProjected::radius);
            QVERIFY2(found == expected,
                     qPrintable(QStringLiteral("at %1, %2: found %3:%4, nearest %5:%6")
                                    .arg(point.x())
                                    .arg(point.y())
                                    .arg(found.chunk)
                                    .arg(found.index)
                                    .arg(expected.chunk)
                                    .arg(expected.index)));
            hits += expected.valid();
        }
        QVERIFY(hits > (sanitized ? 10 : 20));
    }
};

QTEST_MAIN(TestPositionIndex)
#include "tst_positionindex.moc"
