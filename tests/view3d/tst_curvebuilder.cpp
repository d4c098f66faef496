// CurveBuilder without a window or a context: z from the count along a long curve, positions
// at the top of the int range, the bound on placed vertices, the memory estimate a view
// checks before it rebuilds, and the walk on the job pool: from inside the pool's own jobs,
// several at once, and a failure on one of its threads brought back to the caller; and the walk
// of the compact store, on one thread and on several, against the walk of the characters.

#include "view3d/curvebuilder.h"

#include "curve/nogapparser.h"
#include "curve/origingapparser.h"
#include "curve/pentagapparser.h"
#include "curve/repeatgapparser.h"
#include "document/jobpool.h"
#include "document/packedsequence.h"
#include "view3d/plotview.h"
#include "view3d/rebuildscheduler.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

constexpr qint64 intMax = std::numeric_limits<int>::max();

KorviaData everyBase(qint64 end, int start = 1) {
    KorviaData d(static_cast<int>(std::min(end, intMax)));
    d.startNuc = start;
    for (bool& f : d.filter)
        f = true;
    return d;
}

// A random-looking base for every index, without holding a sequence.
char baseAt(qint64 n) {
    quint64 h = static_cast<quint64>(n) * 0x9e3779b97f4a7c15ull;
    h ^= h >> 29;
    return "ACGT"[h & 3];
}

// A sequence long enough for the walk to go on several threads.
std::vector<QChar> longSequence(qint64 count) {
    std::vector<QChar> nucs(static_cast<std::size_t>(count));
    for (qint64 n = 0; n < count; ++n)
        nucs[static_cast<std::size_t>(n)] = QChar(baseAt(n));
    return nucs;
}

std::unique_ptr<NoGapParser> ruleFor(const KorviaData& d) {
    auto rule = std::make_unique<NoGapParser>();
    rule->setGamma(d.gammaVal);
    rule->setZIncrement(d.zVal);
    return rule;
}

bool near(float a, float b) {
    return std::fabs(a - b) <= 1e-5 * std::max(std::fabs(double(b)), 1.0);
}

// Why got is not the curve want (chunks, vertices, cells, end), or empty.
QString difference(const Curve& got, const Curve& want) {
    if (got.placed != want.placed || got.chunks.size() != want.chunks.size())
        return QStringLiteral("%1 vertices in %2 chunks for %3 in %4")
            .arg(got.placed)
            .arg(got.chunks.size())
            .arg(want.placed)
            .arg(want.chunks.size());
    for (std::size_t c = 0; c < got.chunks.size(); ++c) {
        const DisplayList& a = *got.chunks[c];
        const DisplayList& b = *want.chunks[c];
        if (a.getVertexCount() != b.getVertexCount() || a.getOriginZ() != b.getOriginZ())
            return QStringLiteral("chunk %1 differs").arg(c);
        for (std::size_t v = 0; v < a.getStaged().size(); ++v) {
            const auto& p = a.getStaged()[v];
            const auto& q = b.getStaged()[v];
            if (!near(p.x, q.x) || !near(p.y, q.y) || p.z != q.z)
                return QStringLiteral("chunk %1 vertex %2 differs").arg(c).arg(v);
        }
    }
    if (got.cells != want.cells || got.endVertex.z != want.endVertex.z)
        return QStringLiteral("cells or end differ");
    return {};
}

std::unique_ptr<SequenceParser> ruleNamed(const QString& name) {
    if (name == QLatin1String("penta"))
        return std::make_unique<PentaGapParser>();
    if (name == QLatin1String("repeat"))
        return std::make_unique<RepeatGapParser>();
    if (name == QLatin1String("origin"))
        return std::make_unique<OriginGapParser>();
    return std::make_unique<NoGapParser>();
}

// Bases in both cases among gaps, IUPAC codes and the odd stray byte, with runs of N: one a
// whole block of the store long, one that ends inside a block, one across a block boundary.
std::vector<QChar> mixedSequence(qint64 count) {
    QRandomGenerator random(7);
    static const char alphabet[] = "ACGTACGTACGTacgtacgtN-RYn*";
    std::vector<QChar> nucs(static_cast<std::size_t>(count));
    for (QChar& c : nucs)
        c = QLatin1Char(alphabet[random.bounded(int(sizeof alphabet) - 1)]);
    const qint64 block = PackedSequence::BlockBases;
    auto run = [&](qint64 from, qint64 length, char c) {
        for (qint64 n = from; n < std::min(count, from + length); ++n)
            nucs[std::size_t(n)] = QLatin1Char(c);
    };
    run(3 * block, block, 'N');
    run(5 * block + 100, 40000, 'N');
    run(8 * block - 777, 5000, 'n');
    run(11 * block - 3, 3 * block, 'N');
    nucs[std::size_t(count / 2)] = QLatin1Char(char(0xe9)); // a Latin-1 letter no rule places
    return nucs;
}

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Why got is not want bit for bit (chunks, their first bases and origins, every coordinate,
// cells, end), or empty.
QString bitDifference(const Curve& got, const Curve& want) {
    if (got.placed != want.placed || got.chunks.size() != want.chunks.size() ||
        got.chunkCount != want.chunkCount)
        return QStringLiteral("%1 vertices in %2 chunks for %3 in %4")
            .arg(got.placed)
            .arg(got.chunks.size())
            .arg(want.placed)
            .arg(want.chunks.size());
    for (std::size_t c = 0; c < got.chunks.size(); ++c) {
        const DisplayList& a = *got.chunks[c];
        const DisplayList& b = *want.chunks[c];
        if (a.getVertexCount() != b.getVertexCount() || a.getFirstBase() != b.getFirstBase() ||
            !sameBits(a.getOriginZ(), b.getOriginZ()) ||
            a.getStaged().size() != b.getStaged().size())
            return QStringLiteral("chunk %1 differs").arg(c);
        if (std::memcmp(a.getStaged().data(), b.getStaged().data(),
                        a.getStaged().size() * sizeof(DisplayList::PackedVertex)) != 0)
            return QStringLiteral("chunk %1's vertices differ").arg(c);
    }
    if (got.cells != want.cells ||
        std::memcmp(&got.endVertex, &want.endVertex, sizeof got.endVertex) != 0 ||
        !sameBits(got.endZ, want.endZ))
        return QStringLiteral("cells or end differ");
    return {};
}

QList<int> chunkSizes(const Curve& curve) {
    QList<int> sizes;
    for (const auto& list : curve.chunks)
        sizes.append(list->getVertexCount());
    return sizes;
}

} // namespace

class TestCurveBuilder : public QObject {
    Q_OBJECT

private slots:
    // The i-th placed vertex stands at i x step, however far along: float accumulation
    // stopped rising at 2,097,152 (Z 40) and 16,777,216 (Z 400).
    void zFromTheCount_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<int>("z");
        QTest::addColumn<qint64>("before"); // vertices placed before the walk
        QTest::newRow("30 Mbp, Z 40") << qint64(30000000) << 40 << qint64(0);
        QTest::newRow("30 Mbp, Z 400") << qint64(30000000) << 400 << qint64(0);
        QTest::newRow("ten bases after 250 M") << qint64(10) << 40 << qint64(250000000);
    }
    void zFromTheCount() {
        QFETCH(qint64, count);
        QFETCH(int, z);
        QFETCH(qint64, before);
        NoGapParser rule;
        rule.setGamma(750);
        rule.setZIncrement(z);
        CurveBuilder builder(everyBase(count), rule, 750);
        builder.setPlacedBefore(before);
        int closedInOrder = 0;
        builder.setChunkClosed([&closedInOrder](DisplayList& list, auto&) {
            QVERIFY(list.isClosed());
            ++closedInOrder;
        });
        const Curve curve = builder.build(baseAt, count);

        const double step = z * 0.0025;
        const double end = double(before + count) * step;
        QCOMPARE(curve.placed, count);
        QVERIFY2(std::fabs(curve.endZ - end) <= end * 1e-15,
                 qPrintable(QString::number(curve.endZ)));
        QCOMPARE(curve.endVertex.z, float(end));
        QCOMPARE(closedInOrder, int(curve.chunks.size()));

        // Each chunk's origin is the z of its first vertex, and its vertices run from 0.
        for (std::size_t i = 0; i < curve.chunks.size(); ++i) {
            const DisplayList& list = *curve.chunks[i];
            const qint64 first = before + qint64(i) * DisplayList::VERTEX_MAX + 1;
            QCOMPARE(list.getOriginZ(), double(first) * step);
            QCOMPARE(list.getStaged().front().z, 0.0f);
        }
        const DisplayList& last = *curve.chunks.back();
        const double lastZ = last.getOriginZ() + double(last.getStaged().back().z);
        QVERIFY2(std::fabs(lastZ - end) <= DisplayList::VERTEX_MAX * step * 1e-6,
                 qPrintable(QString::number(lastZ, 'f', 6)));
    }

    // The walk's positions are 64-bit: a range that ends at 2^31 - 1 neither overflows nor
    // reads past the sequence. The sequence is an accessor, so nothing of 2 GB is allocated.
    void topOfIntRange_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QList<int>>("chunks");
        const int top = std::numeric_limits<int>::max();
        QTest::newRow("last ten of 2^31 - 1") << intMax << top - 9 << top << QList<int>{10};
        QTest::newRow("end past a count of 2^31 - 2")
            << intMax - 1 << top - 9 << top << QList<int>{9};
        QTest::newRow("a chunk closes on the last position")
            << intMax << top - 29999 << top << QList<int>{30000};
        QTest::newRow("two full chunks and one")
            << intMax << top - 60000 << top << QList<int>{30000, 30000, 1};
        QTest::newRow("start past the sequence") << qint64(100) << top - 5 << top << QList<int>{0};
        QTest::newRow("negative end") << qint64(100) << 1 << -5 << QList<int>{0};
    }
    void topOfIntRange() {
        QFETCH(qint64, count);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QList<int>, chunks);
        NoGapParser rule;
        rule.setGamma(750);
        rule.setZIncrement(40);
        KorviaData d = everyBase(end, start);
        d.endNuc = end;
        qint64 lowest = std::numeric_limits<qint64>::max();
        qint64 highest = -1;
        const Curve curve = CurveBuilder(d, rule, 750)
                                .build(
                                    [&](qint64 n) {
                                        lowest = std::min(lowest, n);
                                        highest = std::max(highest, n);
                                        return baseAt(n);
                                    },
                                    count);
        QCOMPARE(chunkSizes(curve), chunks);
        const CurveBuilder::Range range = CurveBuilder::indexRange(d, count);
        if (range.length() > 0) {
            QCOMPARE(lowest, range.first);
            QCOMPARE(highest, range.end - 1);
            QVERIFY(highest < count);
        } else {
            QCOMPARE(highest, qint64(-1)); // nothing read
        }
    }

    // The bound a view checks memory with: the positions the filter and the modulus keep,
    // against a plain count.
    void maxPlaced_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<int>("mod");
        QTest::addColumn<QList<int>>("offFlags");
        QTest::newRow("all") << 1 << 1000 << qint64(1000) << 1 << QList<int>{};
        QTest::newRow("end past count") << 1 << 5000 << qint64(1000) << 1 << QList<int>{};
        QTest::newRow("modulus 3, range 100..700")
            << 100 << 700 << qint64(1000) << 3 << QList<int>{};
        QTest::newRow("modulus 5, odd flags off")
            << 7 << 993 << qint64(1000) << 5 << QList<int>{1, 3, 5, 7, 9, 11};
        QTest::newRow("modulus 8, flag 0 off") << 1 << 1000 << qint64(1000) << 8 << QList<int>{0};
        QTest::newRow("modulus 0 as 1") << 1 << 50 << qint64(50) << 0 << QList<int>{2};
        QTest::newRow("every flag off")
            << 1 << 1000 << qint64(1000) << 1 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
        QTest::newRow("start after end") << 900 << 100 << qint64(1000) << 1 << QList<int>{};
        QTest::newRow("modulus past the range") << 1 << 10 << qint64(10) << 50 << QList<int>{};
        QTest::newRow("top of the int range")
            << std::numeric_limits<int>::max() - 1000 << std::numeric_limits<int>::max() << intMax
            << 7 << QList<int>{4};
    }
    void maxPlaced() {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(qint64, count);
        QFETCH(int, mod);
        QFETCH(QList<int>, offFlags);
        KorviaData d = everyBase(end, start);
        d.endNuc = end;
        d.modVal = mod;
        for (int f : offFlags)
            d.filter[f] = false;
        qint64 kept = 0;
        const qint64 last = std::min<qint64>(end, count);
        for (qint64 p = std::max(start, 1); p <= last; ++p)
            kept += d.filter[p % 12] && p % std::max(mod, 1) == 0;
        QCOMPARE(CurveBuilder::maxPlaced(d, count), kept);
    }

    void estimateBytes_data() {
        QTest::addColumn<qint64>("vertices");
        QTest::addColumn<qint64>("bytes");
        QTest::newRow("none") << qint64(0) << qint64(0);
        QTest::newRow("one") << qint64(1) << qint64(32);
        QTest::newRow("250 M") << qint64(250000000) << qint64(8000000000);
        QTest::newRow("negative") << qint64(-5) << qint64(0);
        QTest::newRow("saturates")
            << std::numeric_limits<qint64>::max() << std::numeric_limits<qint64>::max();
    }
    void estimateBytes() {
        QFETCH(qint64, vertices);
        QFETCH(qint64, bytes);
        // The figure of a curve that keeps its staging; one that regenerates is below.
        RebuildScheduler::setRegenerateLarge(false);
        const auto restore = qScopeGuard([] { RebuildScheduler::setRegenerateLarge(true); });
        QCOMPARE(PlotView::estimateBytes(vertices), bytes);
    }

    // The walk of the compact store is the walk of the characters, bit for bit: with filter,
    // modulus and range, through each rule, on one thread and on several.
    void packedWalkIsTheCharacterWalk_data() {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("modulus");
        QTest::addColumn<int>("filterOff"); // positions p with p % 12 in this mask are left out
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("threads");
        QTest::addColumn<bool>("placesAny");
        const int all = 1'500'000;
        for (const int threads : {1, 3, 8}) {
            const QByteArray t = QByteArray::number(threads);
            QTest::addRow("no gap, every base, %s threads", t.data())
                << "nogap" << 30 << 1 << 0 << 1 << all << threads << true;
            QTest::addRow("penta, filter, %s threads", t.data())
                << "penta" << 20 << 1 << 0b100100100100 << 1 << all << threads << true;
            QTest::addRow("repeat, modulus 2, range, %s threads", t.data())
                << "repeat" << 50 << 2 << 0 << 4321 << all - 999 << threads << true;
            QTest::addRow("origin, all three, %s threads", t.data())
                << "origin" << 10 << 3 << 0b11 << 77 << all - 5 << threads << true;
        }
        QTest::addRow("a short range, one block")
            << "nogap" << 30 << 1 << 0 << 3 << 60000 << 8 << true;
        QTest::addRow("a range across an N run")
            << "penta" << 30 << 1 << 0 << 190000 << 270000 << 8 << true;
        QTest::addRow("a range inside an N run")
            << "penta" << 30 << 1 << 0 << 200000 << 250000 << 8 << false;
    }
    void packedWalkIsTheCharacterWalk() {
        QFETCH(QString, rule);
        QFETCH(int, k);
        QFETCH(int, modulus);
        QFETCH(int, filterOff);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(int, threads);
        QFETCH(bool, placesAny);
        constexpr qint64 count = 1'500'000;
        static const std::vector<QChar> nucs = mixedSequence(count);
        static const PackedSequence packed = PackedSequence::fromChars(nucs.data(), count);
        QCOMPARE(packed.size(), count);
        KorviaData d(static_cast<int>(count));
        d.kVal = k;
        d.modVal = modulus;
        for (int r = 0; r < 12; ++r)
            d.filter[r] = !(filterOff & (1 << r));
        d.startNuc = start;
        d.endNuc = end;
        auto walkRule = [&] {
            auto r = ruleNamed(rule);
            r->setGamma(d.gammaVal);
            r->setZIncrement(d.zVal);
            return r;
        };
        const auto charsRule = walkRule();
        const auto packedRule = walkRule();
        const Curve want =
            threads == 1
                ? CurveBuilder(d, *charsRule, 750).build(nucs.data(), count)
                : CurveBuilder(d, *charsRule, 750).buildParallel(nucs.data(), count, threads);
        const Curve got = threads == 1
                              ? CurveBuilder(d, *packedRule, 750).build(packed)
                              : CurveBuilder(d, *packedRule, 750).buildParallel(packed, threads);
        QCOMPARE(want.placed > 0, placesAny);
        // A long range really went on the threads asked for.
        if (end - start > 1'000'000)
            QCOMPARE(got.threads, threads);
        const QString why = bitDifference(got, want);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        // And both are the one-thread walk of the characters.
        if (threads > 1) {
            const auto oneRule = walkRule();
            const Curve one = CurveBuilder(d, *oneRule, 750).build(nucs.data(), count);
            const QString apart = difference(got, one);
            QVERIFY2(apart.isEmpty(), qPrintable(apart));
        }
    }

    // A large curve that regenerates its full detail needs its levels, its bookkeeping and at
    // most the caches' caps: far below its staging, never above it, and rising with its length.
    void estimateBytesRegenerated_data() {
        QTest::addColumn<qint64>("vertices");
        QTest::newRow("just past the threshold") << RebuildScheduler::asyncPositions();
        QTest::newRow("25 M") << qint64(25000000);
        QTest::newRow("250 M") << qint64(250000000);
        QTest::newRow("2200 M") << qint64(2200000000);
    }
    void estimateBytesRegenerated() {
        QFETCH(qint64, vertices);
        const qint64 staged = vertices * 32;
        const qint64 bytes = PlotView::estimateBytes(vertices);
        QVERIFY(bytes <= staged);
        QVERIFY(bytes >= LodPyramid::estimateBytes(vertices) / 8);
        QVERIFY(PlotView::estimateBytes(vertices + DisplayList::VERTEX_MAX) > bytes);
        if (vertices >= 25000000)
            QVERIFY2(bytes * 2 < staged, qPrintable(QString::number(bytes)));
        if (vertices >= 2000000000)
            QVERIFY2(bytes * 6 < staged, qPrintable(QString::number(bytes)));
        // Below the threshold the curve stays staged: the old figure.
        QCOMPARE(PlotView::estimateBytes(RebuildScheduler::asyncPositions() - 1),
                 (RebuildScheduler::asyncPositions() - 1) * 32);
    }

    // Views rebuild side by side, each walk from a job of the pool taking more of its threads:
    // every curve is the one-thread walk's, on the threads asked for.
    void parallelWalksInsidePoolJobs() {
        constexpr qint64 count = 2'000'000;
        const std::vector<QChar> nucs = longSequence(count);
        KorviaData d = everyBase(count);
        d.kVal = 30;
        const auto one = ruleFor(d);
        const Curve expected = CurveBuilder(d, *one, 750).build(nucs.data(), count);
        QVERIFY(expected.chunks.size() > 8);

        constexpr int walks = 4;
        std::vector<Curve> curves(walks);
        std::vector<JobHandle> jobs;
        for (int w = 0; w < walks; ++w)
            jobs.push_back(JobPool::instance().start([&, w](JobState&) {
                const auto rule = ruleFor(d);
                curves[std::size_t(w)] =
                    CurveBuilder(d, *rule, 750).buildParallel(nucs.data(), count, 8);
            }));
        for (const JobHandle& job : jobs)
            job->wait();
        for (const Curve& curve : curves) {
            QCOMPARE(curve.threads, 8);
            const QString why = difference(curve, expected);
            QVERIFY2(why.isEmpty(), qPrintable(why));
        }
    }

    // What one of the walk's threads throws (a chunk's memory refused) ends the walk and comes
    // back to the caller; the pool walks whole curves after it.
    void failureOnAWalkingThreadReachesTheCaller() {
        constexpr qint64 count = 2'000'000;
        const std::vector<QChar> nucs = longSequence(count);
        KorviaData d = everyBase(count);
        d.kVal = 30;
        const auto rule = ruleFor(d);
        CurveBuilder failing(d, *rule, 750);
        failing.setChunkTaken(
            [](std::size_t index, std::unique_ptr<DisplayList>, DisplayList::Staging&) {
                if (index == 40)
                    throw std::bad_alloc();
            });
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, failing.buildParallel(nucs.data(), count, 8));

        const auto one = ruleFor(d);
        const Curve expected = CurveBuilder(d, *one, 750).build(nucs.data(), count);
        const Curve curve = CurveBuilder(d, *rule, 750).buildParallel(nucs.data(), count, 8);
        QCOMPARE(curve.threads, 8);
        const QString why = difference(curve, expected);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }
};

QTEST_APPLESS_MAIN(TestCurveBuilder)
#include "tst_curvebuilder.moc"
