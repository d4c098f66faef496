// Regenerating a chunk's full-detail vertices from its start state and the sequence: the very
// bytes the walk staged, for every rule, K, gamma, Z, filter and modulus, with N runs, lower
// case and gaps, for the first, middle, last and partial chunks of one-thread and parallel
// walks, read from characters and from the compact store. Then the chunk that drops its
// staging and gives its vertices through the bounded cache.

#include "view3d/chunkregenerator.h"
#include "view3d/chunkvertexcache.h"
#include "view3d/curvebuilder.h"

#include "curve/nogapparser.h"
#include "curve/origingapparser.h"
#include "curve/pentagapparser.h"
#include "curve/repeatgapparser.h"
#include "document/packedsequence.h"

#include <QTest>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A random-looking sequence with the things a real file has: runs of N, lower case, gaps and
// a stray character, each where sequenceKind asks.
std::vector<QChar> sequenceOf(qint64 count, const QString& kind) {
    std::vector<QChar> nucs(static_cast<std::size_t>(count));
    quint64 h = 0x243f6a8885a308d3ull;
    for (qint64 n = 0; n < count; ++n) {
        h = h * 6364136223846793005ull + 1442695040888963407ull;
        char c = "ACGT"[(h >> 33) & 3];
        if (kind.contains(QLatin1String("lower")) && ((h >> 40) & 7) == 0)
            c = static_cast<char>(c + ('a' - 'A'));
        if (kind.contains(QLatin1String("gaps")) && ((h >> 45) & 15) == 0)
            c = ((h >> 50) & 1) ? '-' : 'X';
        // N runs of a few thousand, one crossing a chunk boundary or more.
        if (kind.contains(QLatin1String("nruns")) && (n / 7000) % 5 == 3)
            c = 'N';
        nucs[static_cast<std::size_t>(n)] = QChar(c);
    }
    return nucs;
}

std::unique_ptr<SequenceParser> ruleNamed(const QString& name) {
    if (name == QLatin1String("origin"))
        return std::make_unique<OriginGapParser>();
    if (name == QLatin1String("penta"))
        return std::make_unique<PentaGapParser>();
    if (name == QLatin1String("repeat"))
        return std::make_unique<RepeatGapParser>();
    return std::make_unique<NoGapParser>();
}

// Why the two stagings differ, or empty.
QString byteDifference(const DisplayList::PackedVertex* got, std::size_t gotCount,
                       const DisplayList::Staging& want) {
    if (gotCount != want.size())
        return QStringLiteral("%1 vertices for %2").arg(gotCount).arg(want.size());
    for (std::size_t v = 0; v < want.size(); ++v) {
        if (std::memcmp(&got[v], &want[v], sizeof(DisplayList::PackedVertex)) != 0)
            return QStringLiteral("vertex %1: (%2, %3, %4) for (%5, %6, %7)")
                .arg(v)
                .arg(double(got[v].x), 0, 'g', 9)
                .arg(double(got[v].y), 0, 'g', 9)
                .arg(double(got[v].z), 0, 'g', 9)
                .arg(double(want[v].x), 0, 'g', 9)
                .arg(double(want[v].y), 0, 'g', 9)
                .arg(double(want[v].z), 0, 'g', 9);
    }
    return {};
}

} // namespace

class TestChunkRegenerator : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        ChunkVertexCache::clear();
        ChunkVertexCache::setCapBytes(std::size_t(96) << 20);
    }

    void sameBytesAsTheWalk_data() {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<int>("k");
        QTest::addColumn<float>("gamma");
        QTest::addColumn<int>("z");
        QTest::addColumn<int>("filterOff"); // bit i clears filter[i]
        QTest::addColumn<int>("modulus");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<int>("start");     // 1-based first base, as a snapshot has it
        QTest::addColumn<qint64>("endCut"); // bases cut off the end of the range
        QTest::addColumn<int>("threads");
        const qint64 few = 100000;  // four chunks, the last partial
        const qint64 many = 400000; // enough for the walk to go on several threads
        QTest::newRow("no gap, K 300")
            << "nogap" << 300 << 750.0f << 40 << 0 << 1 << "plain" << few << 1 << qint64(0) << 1;
        QTest::newRow("no gap, K 2, gamma 10, Z 400")
            << "nogap" << 2 << 10.0f << 400 << 0 << 1 << "plain" << few << 1 << qint64(0) << 1;
        QTest::newRow("no gap, N runs and lower case")
            << "nogap" << 40 << 750.0f << 40 << 0 << 1 << "nruns lower gaps" << few << 1
            << qint64(0) << 1;
        QTest::newRow("origin gap, gaps") << "origin" << 17 << 300.0f << 40 << 0 << 1
                                          << "gaps lower" << few << 1 << qint64(0) << 1;
        QTest::newRow("penta gap, gaps and N runs") << "penta" << 5 << 750.0f << 100 << 0 << 1
                                                    << "gaps nruns" << few << 1 << qint64(0) << 1;
        QTest::newRow("repeat gap")
            << "repeat" << 9 << 1000.0f << 40 << 0 << 1 << "gaps" << few << 1 << qint64(0) << 1;
        QTest::newRow("filter off 1, 5, 6 and 11")
            << "nogap" << 30 << 750.0f << 40 << ((1 << 1) | (1 << 5) | (1 << 6) | (1 << 11)) << 1
            << "plain" << few << 1 << qint64(0) << 1;
        QTest::newRow("modulus 3")
            << "nogap" << 30 << 750.0f << 40 << 0 << 3 << "lower" << few << 1 << qint64(0) << 1;
        QTest::newRow("modulus 5 and a filter") << "penta" << 12 << 750.0f << 40 << (1 << 4) << 5
                                                << "gaps" << 3 * few << 1 << qint64(0) << 1;
        QTest::newRow("a range inside the sequence") << "nogap" << 50 << 750.0f << 40 << 0 << 1
                                                     << "nruns" << few << 12345 << qint64(777) << 1;
        QTest::newRow("a range shorter than a chunk")
            << "nogap" << 50 << 750.0f << 40 << 0 << 1 << "plain" << few << 500 << few - 9000 << 1;
        QTest::newRow("parallel walk")
            << "nogap" << 300 << 750.0f << 40 << 0 << 1 << "lower" << many << 1 << qint64(0) << 4;
        QTest::newRow("parallel walk, N runs, gaps, a filter")
            << "origin" << 20 << 750.0f << 40 << (1 << 7) << 1 << "nruns gaps" << many << 3
            << qint64(11) << 4;
    }
    void sameBytesAsTheWalk() {
        QFETCH(QString, rule);
        QFETCH(int, k);
        QFETCH(float, gamma);
        QFETCH(int, z);
        QFETCH(int, filterOff);
        QFETCH(int, modulus);
        QFETCH(QString, kind);
        QFETCH(qint64, length);
        QFETCH(int, start);
        QFETCH(qint64, endCut);
        QFETCH(int, threads);

        auto nucs = std::make_shared<const std::vector<QChar>>(sequenceOf(length, kind));
        KorviaData data(static_cast<int>(length));
        data.kVal = k;
        data.modVal = modulus;
        data.gammaVal = gamma;
        data.zVal = z;
        data.startNuc = start;
        data.endNuc = static_cast<int>(length - endCut);
        for (int i = 0; i < 12; ++i)
            data.filter[i] = (filterOff & (1 << i)) == 0;
        auto placement = ruleNamed(rule);
        placement->setGamma(gamma);
        placement->setZIncrement(z);

        CurveBuilder builder(data, *placement, gamma);
        const Curve curve = threads > 1 ? builder.buildParallel(nucs->data(), length, threads)
                                        : builder.build(nucs->data(), length);
        QVERIFY(!curve.chunks.empty());
        if (threads > 1)
            QCOMPARE(curve.threads, threads);

        const ChunkRegenerator fromChars(data, *placement, nucs);
        const auto packed =
            std::make_shared<const PackedSequence>(PackedSequence::fromChars(nucs->data(), length));
        const ChunkRegenerator fromPacked(data, *placement, packed);
        qint64 compared = 0;
        for (std::size_t c = 0; c < curve.chunks.size(); ++c) {
            const DisplayList& chunk = *curve.chunks[c];
            if (chunk.getVertexCount() == 0)
                continue;
            for (const ChunkRegenerator* regenerator : {&fromChars, &fromPacked}) {
                DisplayList::Staging again;
                QVERIFY2(regenerator->regenerate(chunk, again),
                         qPrintable(QStringLiteral("chunk %1").arg(c)));
                const QString why = byteDifference(again.data(), again.size(), chunk.getStaged());
                QVERIFY2(why.isEmpty(), qPrintable(QStringLiteral("chunk %1, %2: %3")
                                                       .arg(c)
                                                       .arg(regenerator == &fromChars
                                                                ? QStringLiteral("characters")
                                                                : QStringLiteral("packed"))
                                                       .arg(why)));
            }
            compared += chunk.getVertexCount();
        }
        QCOMPARE(compared, curve.placed);
    }

    // A chunk that drops its staging keeps its extent and gives the same vertices through the
    // cache, while a copy of the curve that kept its own staging shows what they were.
    void droppedChunkGivesItsVertices() {
        const qint64 length = 200000;
        auto nucs = std::make_shared<const std::vector<QChar>>(sequenceOf(length, "nruns lower"));
        KorviaData data(static_cast<int>(length));
        data.kVal = 60;
        NoGapParser rule;
        rule.setGamma(data.gammaVal);
        rule.setZIncrement(data.zVal);
        CurveBuilder builder(data, rule, data.gammaVal);
        Curve kept = builder.build(nucs->data(), length);
        Curve dropped = builder.build(nucs->data(), length);
        auto regenerator = std::make_shared<const ChunkRegenerator>(data, rule, nucs);
        QCOMPARE(dropped.chunks.size(), kept.chunks.size());
        for (auto& chunk : dropped.chunks) {
            QVERIFY(chunk->hasReduced());
            const double radius = chunk->getRadius();
            chunk->dropStaged(regenerator);
            QVERIFY(chunk->getStaged().empty());
            QCOMPARE(chunk->isStaged(), chunk->getVertexCount() == 0);
            QVERIFY(chunk->hasVertices());
            QCOMPARE(chunk->getRadius(), radius);
        }
        const std::uint64_t before = ChunkVertexCache::regenerations();
        for (std::size_t c = 0; c < kept.chunks.size(); ++c) {
            const DisplayList::Vertices got = dropped.chunks[c]->vertices();
            const QString why = byteDifference(got.data(), got.size(), kept.chunks[c]->getStaged());
            QVERIFY2(why.isEmpty(), qPrintable(QStringLiteral("chunk %1: %2").arg(c).arg(why)));
        }
        const auto regenerated = ChunkVertexCache::regenerations() - before;
        // Asked again, from the cache: nothing walked.
        for (const auto& chunk : dropped.chunks)
            QVERIFY(!chunk->vertices().empty() || chunk->getVertexCount() == 0);
        QCOMPARE(ChunkVertexCache::regenerations() - before, regenerated);
        // A chunk that goes takes its cached vertices with it.
        const std::size_t held = ChunkVertexCache::heldChunks();
        dropped.chunks.pop_back();
        QCOMPARE(ChunkVertexCache::heldChunks(), held - 1);
        // Staged chunks neither regenerate nor fill the cache.
        QCOMPARE(kept.chunks.front()->vertices().data(), kept.chunks.front()->getStaged().data());
    }

    // The cache keeps at most its cap, the least lately used going first, and a handle still
    // held outlives the eviction of its vertices.
    void cacheEvictsLeastLatelyUsed() {
        const qint64 length = 6 * DisplayList::VERTEX_MAX;
        auto nucs = std::make_shared<const std::vector<QChar>>(sequenceOf(length, "plain"));
        KorviaData data(static_cast<int>(length));
        NoGapParser rule;
        rule.setGamma(data.gammaVal);
        rule.setZIncrement(data.zVal);
        Curve curve = CurveBuilder(data, rule, data.gammaVal).build(nucs->data(), length);
        QCOMPARE(int(curve.chunks.size()), 6);
        DisplayList::Staging copy0(curve.chunks[0]->getStaged());
        auto regenerator = std::make_shared<const ChunkRegenerator>(data, rule, nucs);
        for (auto& chunk : curve.chunks)
            chunk->dropStaged(regenerator);
        const std::size_t chunkBytes =
            std::size_t(DisplayList::VERTEX_MAX) * sizeof(DisplayList::PackedVertex);
        ChunkVertexCache::setCapBytes(3 * chunkBytes);

        DisplayList::Vertices first = curve.chunks[0]->vertices();
        curve.chunks[1]->vertices();
        curve.chunks[2]->vertices();
        QCOMPARE(ChunkVertexCache::heldChunks(), std::size_t(3));
        curve.chunks[0]->vertices(); // now the latest used: 1 goes next
        curve.chunks[3]->vertices();
        QCOMPARE(ChunkVertexCache::heldChunks(), std::size_t(3));
        QVERIFY(ChunkVertexCache::heldBytes() <= 3 * chunkBytes);
        std::uint64_t made = ChunkVertexCache::regenerations();
        curve.chunks[0]->vertices();
        curve.chunks[2]->vertices();
        QCOMPARE(ChunkVertexCache::regenerations(), made); // both still there
        curve.chunks[1]->vertices();
        QCOMPARE(ChunkVertexCache::regenerations(), made + 1); // 1 had gone

        ChunkVertexCache::setCapBytes(0);
        QCOMPARE(ChunkVertexCache::heldChunks(), std::size_t(1));
        QCOMPARE(byteDifference(first.data(), first.size(), copy0), QString());
    }

    // What the sequence cannot give fails plainly: no first base, a count past the range.
    void failsWithoutTheVertices() {
        const qint64 length = 1000;
        auto nucs = std::make_shared<const std::vector<QChar>>(sequenceOf(length, "plain"));
        KorviaData data(static_cast<int>(length));
        NoGapParser rule;
        rule.setGamma(data.gammaVal);
        rule.setZIncrement(data.zVal);
        const ChunkRegenerator regenerator(data, rule, nucs);
        DisplayList::Staging out;
        QVERIFY(regenerator.regenerate(0, {}, 1000, 0.1, out));
        QCOMPARE(out.size(), std::size_t(1000));
        QVERIFY(!regenerator.regenerate(0, {}, 1001, 0.1, out));
        QVERIFY(out.empty());
        QVERIFY(!regenerator.regenerate(-1, {}, 10, 0.1, out));
        QVERIFY(!regenerator.regenerate(990, {}, 11, 0.1, out));
        const ChunkRegenerator none(data, rule, std::shared_ptr<const std::vector<QChar>>());
        QVERIFY(!none.regenerate(0, {}, 1, 0.1, out));
    }
};

QTEST_GUILESS_MAIN(TestChunkRegenerator)
#include "tst_chunkregenerator.moc"
