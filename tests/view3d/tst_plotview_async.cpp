// Rebuilding off the GUI thread: the walk split over threads against the one-thread walk, and
// a view whose large rebuild runs on workers (the threshold lowered so that a few megabases
// count as large): the GUI goes on meanwhile, progress arrives, cancelling and superseding keep
// or give the right curve, and closing the view or the document while a job runs is safe. On
// either path the view's chunks, walked from the compact store, are the character walk's.

#include "viewfixture.h"

#include "curve/origingapparser.h"
#include "curve/pentagapparser.h"
#include "curve/repeatgapparser.h"
#include "document/packedsequence.h"
#include "view3d/curvebuilder.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace fixture;

namespace {

constexpr int megabase = 1000000;

// Random bases from a fixed seed; with gaps, some gaps, N and lower case, and every
// runEvery-th base starting a run of runLength gaps.
QByteArray randomSequence(int length, bool gaps, int runEvery = 0, int runLength = 0) {
    QRandomGenerator rng(11);
    QByteArray seq(length, 'A');
    static const char plain[] = "ACGT";
    static const char mixed[] = "ACGTacgt-N";
    for (int i = 0; i < length; ++i) {
        seq[i] = gaps ? mixed[rng.bounded(10)] : plain[rng.bounded(4)];
        if (runEvery > 0 && i % runEvery == runEvery - 1)
            for (int j = 0; j < runLength && i + 1 < length; ++j)
                seq[++i] = '-';
    }
    return seq;
}

std::vector<QChar> chars(const QByteArray& seq) {
    std::vector<QChar> out;
    out.reserve(std::size_t(seq.size()));
    for (char c : seq)
        out.emplace_back(QLatin1Char(c));
    return out;
}

std::unique_ptr<SequenceParser> makeRule(int kind) {
    switch (kind) {
    case 1:
        return std::make_unique<OriginGapParser>();
    case 2:
        return std::make_unique<RepeatGapParser>();
    case 3:
        return std::make_unique<PentaGapParser>();
    default:
        return std::make_unique<NoGapParser>();
    }
}

bool close(float a, float b) {
    return std::fabs(a - b) <= 1e-5 * std::max(std::fabs(double(b)), 1.0);
}

// The curve of a view's snapshot as a one-thread walk makes it.
Curve referenceCurve(const KorviaDoc& doc, const KorviaData& d) {
    NoGapParser rule;
    rule.setGamma(d.gammaVal);
    rule.setZIncrement(d.zVal);
    return CurveBuilder(d, rule, doc.getGammaVal())
        .build(doc.getNucList()->data(), qint64(doc.getNucList()->size()));
}

void sendWheel(QWidget* w, QPointF pos, int delta, Qt::KeyboardModifiers modifiers) {
    QWheelEvent event(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

} // namespace

class TestPlotViewAsync : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<KorviaDoc> doc;
    qint64 defaultThreshold = 0;

    // A view of doc shown at 400 x 300, its first curve built and on show.
    std::unique_ptr<RawView> shownView(int k) {
        auto view = gapStrippedView(doc.get());
        if (!showAndWait(*view, 400, 300))
            return nullptr;
        QSignalSpy finished(view.get(), &PlotView::rebuildFinished);
        view->rebuildWith(snapshot(k));
        if (view->isRebuilding() && !finished.wait(60000))
            return nullptr;
        return view;
    }
    KorviaData snapshot(int k) const {
        KorviaData d = doc->getModelData();
        d.kVal = k;
        return d;
    }
    static void compareWithReference(const PlotView& view, const Curve& expected) {
        const PlotViewProbe probe(view);
        QCOMPARE(probe.chunkCount(), int(expected.chunks.size()));
        for (int i = 0; i < probe.chunkCount(); ++i)
            QCOMPARE(probe.chunk(i).getVertexCount(),
                     expected.chunks[std::size_t(i)]->getVertexCount());
        QVERIFY(probe.cells() == expected.cells);
        QVERIFY(close(view.endVertex->x, expected.endVertex.x));
        QVERIFY(close(view.endVertex->y, expected.endVertex.y));
        QCOMPARE(view.endVertex->z, expected.endVertex.z);
        // The circle takes its points in a random order: equal within rounding.
        const float r = expected.circle.radius;
        QVERIFY(std::fabs(view.getCenterX() - expected.circle.centerX) <= 1e-4f * r);
        QVERIFY(std::fabs(view.getCenterY() - expected.circle.centerY) <= 1e-4f * r);
        QVERIFY(std::fabs(view.getCircleRadius() - r) <= 1e-4f * r);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        doc = fastaDoc(dir, randomSequence(4 * megabase, false));
        QVERIFY(doc);
        // A few megabases count as large here; the staging bound is small enough that the
        // workers wait for the GUI's uploads.
        defaultThreshold = PlotViewProbe::asyncPositions();
        PlotViewProbe::setAsyncPositions(megabase);
        PlotViewProbe::setStagingLimit(std::size_t(8) << 20);
    }
    void cleanupTestCase() {
        PlotViewProbe::setAsyncPositions(defaultThreshold);
        PlotViewProbe::setStagingLimit(std::size_t(256) << 20);
    }

    // The walk on several threads gives the one-thread walk's curve: the same chunks of
    // 30000 vertices, vertices within rounding, the same cells and end vertex, over plain
    // bases, gaps and runs of them, filters, a modulus, a sub-range and extreme K.
    void parallelWalk_data() {
        QTest::addColumn<QByteArray>("sequence");
        QTest::addColumn<int>("rule");
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("mod");
        QTest::addColumn<QList<int>>("offFlags");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        const QByteArray plain = randomSequence(3 * megabase, false);
        const QByteArray gapped = randomSequence(3 * megabase, true);
        const QByteArray runs = randomSequence(3 * megabase, true, 400000, 150000);
        const int all = 3 * megabase;
        QTest::newRow("3 Mbp, gap stripped") << plain << 0 << 300 << 1 << QList<int>{} << 1 << all;
        QTest::newRow("K 1") << plain << 0 << 1 << 1 << QList<int>{} << 1 << all;
        QTest::newRow("K 600, sub-range")
            << plain << 0 << 600 << 1 << QList<int>{} << 123457 << all - 98765;
        QTest::newRow("gaps, origin") << gapped << 1 << 300 << 1 << QList<int>{} << 1 << all;
        QTest::newRow("gaps, pentagon") << gapped << 3 << 250 << 1 << QList<int>{} << 1 << all;
        QTest::newRow("gap runs, repeat") << runs << 2 << 300 << 1 << QList<int>{} << 1 << all;
        QTest::newRow("filtered, modulus 3, gap stripped")
            << gapped << 0 << 300 << 3 << QList<int>{2, 5, 7} << 1 << all;
        QTest::newRow("filtered, repeat")
            << runs << 2 << 100 << 1 << QList<int>{0, 1, 4, 9} << 11 << all;
    }
    void parallelWalk() {
        QFETCH(QByteArray, sequence);
        QFETCH(int, rule);
        QFETCH(int, k);
        QFETCH(int, mod);
        QFETCH(QList<int>, offFlags);
        QFETCH(int, start);
        QFETCH(int, end);
        KorviaData d(end);
        d.startNuc = start;
        d.kVal = k;
        d.modVal = mod;
        for (bool& f : d.filter)
            f = true;
        for (int f : offFlags)
            d.filter[f] = false;
        const std::vector<QChar> nucs = chars(sequence);
        auto one = makeRule(rule);
        auto many = makeRule(rule);
        for (SequenceParser* r : {one.get(), many.get()}) {
            r->setGamma(d.gammaVal);
            r->setZIncrement(d.zVal);
        }
        const Curve expected = CurveBuilder(d, *one, 750).build(nucs.data(), qint64(nucs.size()));
        const Curve curve =
            CurveBuilder(d, *many, 750).buildParallel(nucs.data(), qint64(nucs.size()), 8);

        QCOMPARE(curve.threads, 8);
        QCOMPARE(curve.placed, expected.placed);
        QCOMPARE(curve.chunks.size(), expected.chunks.size());
        QCOMPARE(curve.chunkCount, expected.chunks.size());
        for (std::size_t c = 0; c < curve.chunks.size(); ++c) {
            const DisplayList& got = *curve.chunks[c];
            const DisplayList& want = *expected.chunks[c];
            QCOMPARE(got.getVertexCount(), want.getVertexCount());
            QCOMPARE(got.getOriginZ(), want.getOriginZ());
            QCOMPARE(got.getRadius(), want.getRadius());
            for (int v = 0; v < got.getVertexCount(); ++v) {
                const auto& a = got.getStaged()[std::size_t(v)];
                const auto& b = want.getStaged()[std::size_t(v)];
                if (!close(a.x, b.x) || !close(a.y, b.y) || a.z != b.z || a.r != b.r ||
                    a.g != b.g || a.b != b.b)
                    QFAIL(qPrintable(QStringLiteral("chunk %1 vertex %2: (%3, %4) for (%5, %6)")
                                         .arg(c)
                                         .arg(v)
                                         .arg(double(a.x))
                                         .arg(double(a.y))
                                         .arg(double(b.x))
                                         .arg(double(b.y))));
            }
        }
        QVERIFY(curve.cells == expected.cells);
        QVERIFY(close(curve.endVertex.x, expected.endVertex.x));
        QVERIFY(close(curve.endVertex.y, expected.endVertex.y));
        QCOMPARE(curve.endVertex.z, expected.endVertex.z);
    }

    // A view walks its document's compact store, at once or on workers: its chunks are bit
    // for bit those of the same walk over the document's characters, on a sequence of lower
    // and upper case with gaps and runs of N, one of them across blocks of the store.
    void viewWalksTheStore_data() {
        QTest::addColumn<bool>("onWorkers");
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("mod");
        QTest::addColumn<QList<int>>("offFlags");
        QTest::newRow("at once") << false << 300 << 1 << QList<int>{};
        QTest::newRow("at once, filtered, modulus 2") << false << 40 << 2 << QList<int>{1, 6};
        QTest::newRow("on workers") << true << 300 << 1 << QList<int>{};
        QTest::newRow("on workers, filtered, modulus 3") << true << 40 << 3 << QList<int>{0, 7};
    }
    void viewWalksTheStore() {
        QFETCH(bool, onWorkers);
        QFETCH(int, k);
        QFETCH(int, mod);
        QFETCH(QList<int>, offFlags);
        constexpr int length = 2'500'000;
        QByteArray sequence = randomSequence(length, true);
        const int block = int(PackedSequence::BlockBases);
        sequence.replace(2 * block, block, QByteArray(block, 'N'));
        sequence.replace(5 * block - 10, 3 * block, QByteArray(3 * block, 'N'));
        sequence.replace(9 * block + 5, 20000, QByteArray(20000, 'n'));
        QTemporaryDir own;
        QVERIFY(own.isValid());
        const auto mixed = fastaDoc(own, sequence);
        QVERIFY(mixed);
        QCOMPARE(mixed->length(), qint64(length));

        constexpr int threads = 4;
        PlotViewProbe::setWalkThreads(threads);
        const auto restore = qScopeGuard([] { PlotViewProbe::setWalkThreads(0); });
        auto view = gapStrippedView(mixed.get());
        QVERIFY(showAndWait(*view, 400, 300));
        KorviaData d = mixed->getModelData();
        d.kVal = k;
        d.modVal = mod;
        for (bool& f : d.filter)
            f = true;
        for (int f : offFlags)
            d.filter[f] = false;
        // Below the lowered threshold of a large rebuild for the walk at once.
        d.endNuc = onWorkers ? length : megabase - 1;
        QSignalSpy started(view.get(), &PlotView::rebuildStarted);
        QSignalSpy finished(view.get(), &PlotView::rebuildFinished);
        view->rebuildWith(d);
        QCOMPARE(view->isRebuilding(), onWorkers);
        if (view->isRebuilding())
            QVERIFY(finished.wait(60000));
        QCOMPARE(started.count(), onWorkers ? 1 : 0);

        NoGapParser rule;
        rule.setGamma(d.gammaVal);
        rule.setZIncrement(d.zVal);
        const std::vector<QChar>& nucs = *mixed->getNucList();
        const CurveBuilder builder(d, rule, mixed->getGammaVal());
        const Curve expected =
            onWorkers ? builder.buildParallel(nucs.data(), qint64(nucs.size()), threads)
                      : builder.build(nucs.data(), qint64(nucs.size()));
        QCOMPARE(expected.threads, onWorkers ? threads : 1);
        QVERIFY(expected.placed > 100000);

        const PlotViewProbe p = probe(*view);
        QCOMPARE(p.chunkCount(), int(expected.chunks.size()));
        for (int c = 0; c < p.chunkCount(); ++c) {
            const DisplayList& got = p.chunk(c);
            const DisplayList& want = *expected.chunks[std::size_t(c)];
            QCOMPARE(got.getFirstBase(), want.getFirstBase());
            QCOMPARE(got.getOriginZ(), want.getOriginZ());
            // Staged, or regenerated once a large curve has dropped its staging.
            const DisplayList::Vertices vertices = got.vertices();
            QCOMPARE(vertices.size(), want.getStaged().size());
            QVERIFY2(std::memcmp(vertices.data(), want.getStaged().data(),
                                 vertices.size() * sizeof(DisplayList::PackedVertex)) == 0,
                     qPrintable(QStringLiteral("chunk %1 differs").arg(c)));
        }
        QVERIFY(p.cells() == expected.cells);
        QCOMPARE(view->endVertex->x, expected.endVertex.x);
        QCOMPARE(view->endVertex->y, expected.endVertex.y);
        QCOMPARE(view->endVertex->z, expected.endVertex.z);
    }

    // A small range rebuilds inside updateView, as it always did: no job, no signals.
    void smallRangeStaysSynchronous() {
        auto view = gapStrippedView(doc.get());
        QSignalSpy started(view.get(), &PlotView::rebuildStarted);
        KorviaData d = snapshot(300);
        d.endNuc = megabase / 2;
        view->rebuildWith(d);
        QVERIFY(!view->isRebuilding());
        QCOMPARE(started.count(), 0);
        QCOMPARE(probe(*view).chunkCount(), megabase / 2 / DisplayList::VERTEX_MAX + 1);
    }

    // The large rebuild runs on the pool: a timer on the GUI thread keeps ticking while its
    // walk is held, progress arrives in order, and the curve is the one-thread walk's.
    void largeRebuildRunsOffTheGuiThread() {
        auto view = gapStrippedView(doc.get());
        QVERIFY(showAndWait(*view, 400, 300));
        QSignalSpy started(view.get(), &PlotView::rebuildStarted);
        QSignalSpy progress(view.get(), &PlotView::rebuildProgress);
        QSignalSpy finished(view.get(), &PlotView::rebuildFinished);
        int ticksWhileRebuilding = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] {
            if (view->isRebuilding())
                ++ticksWhileRebuilding;
        });
        ticker.start(1);

        WalkLatch latch;
        update(*view);
        QVERIFY(view->isRebuilding());
        QCOMPARE(started.count(), 1);
        QTRY_VERIFY(ticksWhileRebuilding > 0);
        QVERIFY(view->isRebuilding());
        latch.release();
        QVERIFY(finished.wait(60000));
        QVERIFY(!view->isRebuilding());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QVERIFY(ticksWhileRebuilding > 0);
        QVERIFY(progress.count() > 0);
        int previous = -1;
        for (const auto& args : progress) {
            const int percent = args.at(0).toInt();
            QVERIFY(percent >= previous && percent <= 100);
            previous = percent;
        }
        QCOMPARE(previous, 100);
        compareWithReference(*view, referenceCurve(*doc, view->snapshot()));
        // Every chunk dropped its staging and gives the one-thread walk's vertices again, byte
        // for byte; buffers go only to chunks drawn at full detail, within the cap.
        const PlotViewProbe p = probe(*view);
        const Curve reference = referenceCurve(*doc, view->snapshot());
        for (int i = 0; i < p.chunkCount(); ++i) {
            QVERIFY(p.chunk(i).getStaged().empty());
            const DisplayList::Vertices got = p.chunk(i).vertices();
            const auto& want = reference.chunks[std::size_t(i)]->getStaged();
            QCOMPARE(int(got.size()), p.chunk(i).getVertexCount());
            QVERIFY(std::memcmp(got.data(), want.data(), want.size() * sizeof(want[0])) == 0);
        }
        QVERIFY(p.chunkBufferBytes() <= PlotViewProbe::chunkCacheBytes());
        // Shown before its first curve, without a resize since: the curve on show sized the
        // box, and T's magenta (no axis has it) is drawn.
        const viewmath::Box box = viewmath::projectionBox(view->getCircleRadius(), 400, 300);
        QCOMPARE(view->getOrthoHeight(), box.height);
        QCOMPARE(view->getOrthoWidth(), box.width);
        const QImage picture = view->grabFramebuffer();
        QVERIFY(countColour(picture, magenta) > 100);
    }

    // A view shown before its first curve, on either path: the first curve sizes the box as a
    // resize would, and the picture is the one of a view rebuilt before it was shown. Later
    // rebuilds leave the box alone until the window is resized.
    void firstCurveSizesTheBox_data() {
        QTest::addColumn<bool>("onWorkers");
        QTest::newRow("rebuilt at once") << false;
        QTest::newRow("rebuilt on workers") << true;
    }
    void firstCurveSizesTheBox() {
        QFETCH(bool, onWorkers);
        // One walking thread gives the vertices of the synchronous walk exactly.
        PlotViewProbe::setWalkThreads(1);
        const auto restore = qScopeGuard([] {
            PlotViewProbe::setWalkThreads(0);
            PlotViewProbe::setAsyncPositions(megabase);
        });
        // The reference: rebuilt at once, then shown, as the main window does.
        PlotViewProbe::setAsyncPositions(qint64(100) * megabase);
        auto before = gapStrippedView(doc.get());
        update(*before);
        QVERIFY(showAndWait(*before, 400, 300));
        const QImage expected = before->grabFramebuffer();
        QVERIFY(countColour(expected, magenta) > 100);

        PlotViewProbe::setAsyncPositions(onWorkers ? megabase : qint64(100) * megabase);
        auto view = gapStrippedView(doc.get());
        QVERIFY(showAndWait(*view, 400, 300));
        QCOMPARE(view->getOrthoHeight(), 2); // no curve yet: the smallest box
        QSignalSpy finished(view.get(), &PlotView::rebuildFinished);
        update(*view);
        QCOMPARE(view->isRebuilding(), onWorkers);
        if (onWorkers)
            QVERIFY(finished.wait(60000));
        QCOMPARE(view->getCircleRadius(), before->getCircleRadius());
        QCOMPARE(view->getOrthoHeight(), before->getOrthoHeight());
        QCOMPARE(view->getOrthoWidth(), before->getOrthoWidth());
        QCOMPARE(view->grabFramebuffer(), expected);

        // Twice the gamma: the circle doubles, the box waits for a resize.
        const int height = view->getOrthoHeight();
        KorviaData wider = view->snapshot();
        wider.gammaVal *= 2;
        view->rebuildWith(wider);
        if (onWorkers)
            QVERIFY(finished.wait(60000));
        QVERIFY(view->getCircleRadius() > 1.5f * before->getCircleRadius());
        QCOMPARE(view->getOrthoHeight(), height);
        view->resize(400, 301);
        QTRY_COMPARE(view->getOrthoHeight(),
                     viewmath::projectionBox(view->getCircleRadius(), 400, 301).height);
    }

    // Cancelled, the rebuild leaves the previous curve: the same chunks, the same picture.
    // Zoomed in on a curve rebuilt off the GUI thread, the chunks drawn at full detail get
    // buffers as paints need them, within the cap (the rest drawn from their staged vertices):
    // the picture is the one of the same curve rebuilt at once. Zoomed out again, the buffers
    // go once they have not been drawn for a while.
    void zoomedInDrawsOnDemand_data() {
        QTest::addColumn<int>("capChunks"); // the cap in full chunks, 0 for the default
        QTest::newRow("default cap") << 0;
        QTest::newRow("cap of two chunks") << 2;
    }
    void zoomedInDrawsOnDemand() {
        QFETCH(int, capChunks);
        constexpr std::size_t chunkBytes =
            std::size_t(DisplayList::VERTEX_MAX) * sizeof(DisplayList::PackedVertex);
        const std::size_t defaultCap = PlotViewProbe::chunkCacheBytes();
        const std::size_t cap = capChunks > 0 ? capChunks * chunkBytes : defaultCap;
        PlotViewProbe::setChunkCacheBytes(cap);
        // One walking thread gives the vertices of the synchronous walk exactly.
        PlotViewProbe::setWalkThreads(1);
        // Full-detail chunks drawn by the latest paint, and how many of them have a buffer.
        auto bufferedChunks = [](RawView& view) {
            const PlotViewProbe hooks = probe(view);
            std::pair<int, int> counts{0, 0};
            for (const LodPyramid::Item& item : hooks.drawnItems()) {
                if (item.level != 0)
                    continue;
                ++counts.first;
                counts.second += hooks.chunk(item.index).getListId() != 0;
            }
            return counts;
        };
        auto zoomedPicture = [&](RawView& view) {
            view.fitWholeCurve();
            // Every part at full detail, so that many chunks are drawn so.
            PlotViewProbe::setFullDetail(view, true);
            for (int i = 0; i < 12; ++i)
                sendWheel(&view, QPointF(200, 150), 120, Qt::ControlModifier);
            if (!QTest::qWaitFor([&] { return !probe(view).isMoving(); }, 5000))
                return QImage();
            QImage picture = view.grabFramebuffer();
            // A paint makes buffers for a bounded time: more paints give every one its turn
            // (however slow the build), until the cache is full or all have one.
            for (int i = 0; i < 300; ++i) {
                const auto [drawn, buffered] = bufferedChunks(view);
                if (buffered == drawn || (capChunks > 0 && buffered >= capChunks))
                    break;
                picture = view.grabFramebuffer();
            }
            return picture;
        };

        auto onDemand = shownView(300);
        QVERIFY(onDemand);
        const QImage zoomed = zoomedPicture(*onDemand);
        QVERIFY(!probe(*onDemand).isMoving());
        const PlotViewProbe hooks = probe(*onDemand);
        const auto [fullDetail, buffered] = bufferedChunks(*onDemand);
        QVERIFY(fullDetail > 2);
        QVERIFY(hooks.chunkBufferBytes() <= cap);
        QVERIFY(hooks.chunkBufferBytes() > 0);
        if (capChunks == 0)
            QCOMPARE(buffered, fullDetail);
        else
            QVERIFY(buffered <= capChunks);

        PlotViewProbe::setAsyncPositions(qint64(100) * megabase);
        auto atOnce = shownView(300);
        PlotViewProbe::setAsyncPositions(megabase);
        QVERIFY(atOnce);
        QCOMPARE(zoomedPicture(*atOnce), zoomed);

        PlotViewProbe::setFullDetail(*onDemand, false);
        onDemand->fitWholeCurve();
        for (int i = 0; i <= PlotViewProbe::chunkKeepPaints() + 1; ++i)
            onDemand->grabFramebuffer();
        QCOMPARE(hooks.chunkBufferBytes(), std::size_t(0));

        PlotViewProbe::setWalkThreads(0);
        PlotViewProbe::setChunkCacheBytes(defaultCap);
    }

    void cancelKeepsThePreviousPicture() {
        auto view = shownView(300);
        QVERIFY(view);
        const PlotViewProbe p = probe(*view);
        const int chunks = p.chunkCount();
        const auto firstSerial = p.chunk(0).getSerial();
        const Vector3D<float> end = *view->endVertex;
        const QImage before = view->grabFramebuffer();

        QSignalSpy finished(view.get(), &PlotView::rebuildFinished);
        {
            WalkLatch latch;
            view->rebuildWith(snapshot(7));
            QVERIFY(view->isRebuilding());
            const JobHandle walk = p.rebuildJob();
            QVERIFY(walk);
            view->cancelRebuild();
            QVERIFY(!view->isRebuilding());
            QCOMPARE(finished.count(), 1);
            QCOMPARE(finished.at(0).at(0).toBool(), false);
            // Nothing of the cancelled job arrives later: its walk ends, and then the view has
            // nothing of it left to do.
            latch.release();
            QVERIFY(walk->waitFor(60000));
        }
        QTRY_VERIFY(p.rebuildIdle());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(p.chunkCount(), chunks);
        QCOMPARE(p.chunk(0).getSerial(), firstSerial);
        QCOMPARE(view->endVertex->x, end.x);
        QCOMPARE(view->endVertex->y, end.y);
        QCOMPARE(view->grabFramebuffer(), before);
        // Nothing runs: cancelling again does nothing.
        view->cancelRebuild();
        QCOMPARE(finished.count(), 1);
    }

    // A newer change supersedes the running rebuild: one rebuild, ending with the second K's
    // curve.
    void newerChangeSupersedes() {
        auto view = shownView(300);
        QVERIFY(view);
        QSignalSpy started(view.get(), &PlotView::rebuildStarted);
        QSignalSpy finished(view.get(), &PlotView::rebuildFinished);
        WalkLatch latch;
        view->rebuildWith(snapshot(20));
        QVERIFY(view->isRebuilding());
        const JobHandle first = probe(*view).rebuildJob();
        QVERIFY(first);
        view->rebuildWith(snapshot(450));
        QVERIFY(view->isRebuilding());
        QVERIFY(probe(*view).rebuildJob() != first);
        latch.release();
        QVERIFY(finished.wait(60000));
        // The superseded walk ends, and no second rebuild follows from it.
        QVERIFY(first->waitFor(60000));
        QTRY_VERIFY(probe(*view).rebuildIdle());
        QCOMPARE(started.count(), 1);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        compareWithReference(*view, referenceCurve(*doc, snapshot(450)));
    }

    // Closing the view while its job runs, shown or never shown (no context): the job ends
    // on its own, nothing crashes (and the sanitizer run finds no leak).
    void closeViewWhileRunning_data() {
        QTest::addColumn<bool>("shown");
        QTest::newRow("shown") << true;
        QTest::newRow("never shown") << false;
    }
    void closeViewWhileRunning() {
        QFETCH(bool, shown);
        auto view = shown ? shownView(300) : gapStrippedView(doc.get());
        QVERIFY(view);
        JobHandle walk;
        {
            WalkLatch latch;
            view->rebuildWith(snapshot(40));
            QVERIFY(view->isRebuilding());
            walk = probe(*view).rebuildJob();
            QVERIFY(walk);
            view.reset();
        }
        QVERIFY(walk->waitFor(60000));
        QVERIFY(walk->isCancelled());
    }

    // The document goes while the job runs: the job keeps its sequence and the view still
    // gets its curve.
    void documentDestroyedWhileRunning() {
        auto own = fastaDoc(dir, randomSequence(2 * megabase, false));
        QVERIFY(own);
        KorviaData d = own->getModelData();
        d.kVal = 123;
        const Curve expected = referenceCurve(*own, d);
        auto view = gapStrippedView(own.get());
        QVERIFY(showAndWait(*view, 400, 300));
        QSignalSpy finished(view.get(), &PlotView::rebuildFinished);
        {
            WalkLatch latch;
            view->rebuildWith(d);
            QVERIFY(view->isRebuilding());
            own.reset();
        }
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        compareWithReference(*view, expected);
    }
};

QTEST_MAIN(TestPlotViewAsync)
#include "tst_plotview_async.moc"
