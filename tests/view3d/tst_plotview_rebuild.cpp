// The rebuild of a PlotView, checked against a plain walk of the same rule: filter and
// modulus, range, chunking, end vertex, cell grid and circle, parameters past the setters.
// No window is shown: the rebuild must work before the view has a context.

#include "viewfixture.h"

#include "curve/viewkinds.h"
#include "document/memorybudget.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace fixture;

namespace {

// An unknown kind, or a kind without a rule factory, falls back to the gap-stripped kind, so the
// caller gets a rule either way.
std::unique_ptr<SequenceParser> makeRule(int kind) {
    const ViewKind* k = findViewKind(ViewID(kind));
    return (k && k->makeRule ? k : findViewKind(ViewGapStripped))->makeRule();
}

// What the walk leaves behind for comparison with the view. The grid is value-initialised, so a
// cell is false until a vertex lands in it.
struct Walk {
    QList<int> chunkSizes;
    Vector3D<float> last;
    viewmath::CellGrid cells{};
};

// The curve as a straightforward loop over positions start..end sees it.
Walk oracleWalk(const QByteArray& seq, const KorviaData& d, int ruleKind, float docGamma) {
    // The rule takes its gamma from the snapshot, while the grid below scales by the document's
    // gamma. The two can differ, so they are kept apart.
    auto rule = makeRule(ruleKind);
    rule->setGamma(d.gammaVal);
    rule->setZIncrement(d.zVal);
    // Positions count from 1 and index the sequence as p - 1, so a start of -5 becomes 1 and an
    // end of 1 << 30 becomes the sequence length. A start beyond the end leaves the loop without a
    // pass.
    const int first = int(std::max<qint64>(d.startNuc, 1));
    const int last = int(std::min<qint64>(d.endNuc, seq.size()));
    // A modulus of 0 or -3 becomes 1, which lets every position through and keeps the remainder
    // below defined.
    const int mod = std::max(d.modVal, 1);
    const int k = std::max(d.kVal, 1);
    // The sign of gamma does not matter to the grid, and zero or a non-finite value counts as 1,
    // so the division below stays finite.
    float g = std::fabs(docGamma);
    if (g == 0 || !std::isfinite(g))
        g = 1;
    // Maps -g..g onto 0..49. With gamma 750, x = -2.5 gives -0.08 + 24.5 = 24.42, which is column
    // 24.
    const float s = 24.5f / g;
    Walk w;
    Vector3D<float> prev;
    Vector3D<float> next;
    int current = 0;
    int placed = 0;
    bool open = true;
    for (int p = first; p <= last; ++p) {
        // The filter repeats every 12 positions, and flag 0 stands for 12, 24 and so on. A
        // position skipped here never reaches the rule, so the curve continues from the last
        // placed vertex as if that base were absent.
        if (!d.filter[p % 12] || p % mod != 0)
            continue;
        // A base the rule declines, such as N, adds no vertex and leaves prev alone, so the next
        // accepted base continues from the same point.
        if (!rule->convertNucleotide(&prev, seq[p - 1], k, &next))
            continue;
        prev = next;
        ++current;
        ++placed;
        // Vertices beyond the grid are counted in its border cells, which keeps the index below
        // within the 2500 cells.
        const int gx = std::clamp(int(std::floor(s * next.x + 24.5f)), 0, 49);
        const int gy = std::clamp(int(std::floor(s * next.y + 24.5f)), 0, 49);
        // Cells are stored row by row, 50 to a row: column 24 of row 24 is index 1224.
        w.cells[std::size_t(gy * 50 + gx)] = true;
        // A full chunk is closed at once, not when the next vertex arrives. If 30000 vertices end
        // exactly at the last position, no further chunk follows; if an unplaced N comes after
        // them, an empty chunk does.
        if (current == DisplayList::VERTEX_MAX) {
            w.chunkSizes.append(current);
            current = 0;
            // A new chunk opens only while positions remain.
            open = p < last;
        }
    }
    // The open chunk is recorded even when empty, so a walk that places nothing gives one chunk of
    // size 0 and not an empty list.
    if (open)
        w.chunkSizes.append(current);
    // With nothing placed, prev is still the starting point the walk began from.
    w.last = prev;
    // The n-th placed vertex stands at n z steps, from the count: the rule's own z is not used.
    w.last.z = placed > 0 ? float(placed * (d.zVal * 0.0025)) : 0.0f;
    return w;
}

// The same seed gives the same sequence on each run. A letter repeated in the alphabet is drawn
// more often: in "ACGTACGTacgtN-" an upper-case A has 2 chances in 14, an N has 1.
QByteArray randomSequence(int n, const char* alphabet, quint32 seed) {
    QRandomGenerator random(seed);
    const int size = int(std::strlen(alphabet));
    QByteArray seq(n, 'A');
    for (char& c : seq)
        c = alphabet[random.bounded(size)];
    return seq;
}

// The end goes in through the constructor, the other values are written straight into the fields.
// Gamma keeps the constructor's value, so rows that need another one set it on the result.
KorviaData params(int k, int mod, int start, int end, int z, QList<int> offFlags = {}) {
    KorviaData d(end);
    d.kVal = k;
    d.modVal = mod;
    d.startNuc = start;
    d.zVal = z;
    // Switches every flag on first, so that offFlags alone decides what is filtered, whatever the
    // constructor set.
    for (bool& f : d.filter)
        f = true;
    for (int i : offFlags)
        d.filter[i] = false;
    return d;
}

QList<int> chunkSizes(const PlotView& view) {
    const PlotViewProbe hooks = probe(view);
    QList<int> sizes;
    for (int i = 0; i < hooks.chunkCount(); ++i)
        sizes.append(hooks.chunk(i).getVertexCount());
    return sizes;
}

} // namespace

// Lets a KorviaData travel in a QVariant, which the data column and QFETCH below rely on. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(KorviaData)

class TestPlotViewRebuild : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // Rebuild against the oracle, with parameters set directly on the snapshot (as a .kor
    // file may carry them) and the document's gamma for the grid.
    void matchesPlainWalk_data() {
        // Column names and types must match the QFETCH lines of the test function, or the fetch
        // fails at run time.
        QTest::addColumn<QByteArray>("sequence");
        QTest::addColumn<int>("rule");
        QTest::addColumn<KorviaData>("data");
        QTest::addColumn<float>("docGamma");
        QTest::addColumn<QList<int>>("chunks"); // expected chunk sizes, a fixed check

        const QByteArray mixed = randomSequence(5000, "ACGTACGTacgtN-", 7);
        // Long enough for two full chunks and a remainder, and without N or gaps, so the vertex
        // count follows from the range and modulus alone.
        const QByteArray bases = randomSequence(65000, "ACGT", 11);
        const QByteArray ten = "ACGTTGCAAC";
        const int n = int(mixed.size());

        QTest::newRow("ten bases")
            << ten << 0 << params(300, 1, 1, 10, 40) << 750.0f << QList<int>{10};
        // Positions 1 to 5 fall on the flags switched off, which leaves 6 to 10 and so five
        // vertices.
        QTest::newRow("ten bases, first five filtered")
            << ten << 0 << params(300, 1, 1, 10, 40, {1, 2, 3, 4, 5}) << 750.0f << QList<int>{5};
        // An empty list means no fixed sizes for this row; the view is then compared with the walk
        // only.
        QTest::newRow("mixed, all")
            << mixed << 0 << params(300, 1, 1, n, 40) << 750.0f << QList<int>{};
        QTest::newRow("flag 0 only")
            << mixed << 0 << params(300, 1, 1, n, 40, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) << 750.0f
            << QList<int>{};
        QTest::newRow("odd flags off")
            << mixed << 0 << params(50, 1, 1, n, 40, {1, 3, 5, 7, 9, 11}) << 750.0f << QList<int>{};
        QTest::newRow("modulus 3")
            << mixed << 0 << params(300, 3, 1, n, 40) << 750.0f << QList<int>{};
        // Filter and modulus must both agree: of the even positions, those with remainder 0 or 6
        // by 12 drop out, leaving 2, 4, 8 and 10.
        QTest::newRow("modulus 2, flags 0 and 6 off")
            << mixed << 0 << params(300, 2, 1, n, 40, {0, 6}) << 750.0f << QList<int>{};
        QTest::newRow("range 100..700")
            << mixed << 0 << params(10, 1, 100, 700, 40) << 750.0f << QList<int>{};
        QTest::newRow("nothing placed")
            << QByteArray(500, 'N') << 0 << params(300, 1, 1, 500, 40) << 750.0f << QList<int>{0};
        // Ends in one empty chunk like the row above, but here the filter stops the positions
        // before the rule sees a base.
        QTest::newRow("every flag off")
            << mixed << 0 << params(300, 1, 1, n, 40, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})
            << 750.0f << QList<int>{0};
        QTest::newRow("repeat rule")
            << mixed << int(ViewRepeat) << params(300, 1, 1, n, 40) << 750.0f << QList<int>{};
        QTest::newRow("origin rule")
            << mixed << int(ViewOrigin) << params(40, 1, 1, n, 40) << 750.0f << QList<int>{};
        QTest::newRow("pentagon rule, gamma 300") << mixed << int(ViewPentagon) << [] {
            KorviaData d = params(3, 1, 1, 5000, 40);
            d.gammaVal = 300;
            return d;
        }() << 300.0f << QList<int>{};

        // Chunking.
        QTest::newRow("30000 + 1")
            << bases << 0 << params(300, 1, 1, 30001, 40) << 750.0f << QList<int>{30000, 1};
        QTest::newRow("30000 exactly, at the end")
            << bases << 0 << params(300, 1, 1, 30000, 40) << 750.0f << QList<int>{30000};
        // The N at 30001 places nothing, yet it is a remaining position, so a second chunk opens
        // and stays empty.
        QTest::newRow("30000 placed, then a position not placed")
            << bases.left(30000) + "N" << 0 << params(300, 1, 1, 30001, 40) << 750.0f
            << QList<int>{30000, 0};
        QTest::newRow("60001, modulus 1")
            << bases << 0 << params(300, 1, 1, 60001, 40) << 750.0f << QList<int>{30000, 30000, 1};
        // Even positions up to 60002 make 30001 vertices. The first chunk fills at position 60000,
        // and 60002 starts the next.
        QTest::newRow("30000 + 1 by modulus 2")
            << bases << 0 << params(300, 2, 1, 60002, 40) << 750.0f << QList<int>{30000, 1};

        // Values past the setters are clamped, never read outside or divide by zero.
        QTest::newRow("start below 1, end past count")
            << mixed << 0 << params(300, 1, -5, 1 << 30, 40) << 750.0f << QList<int>{};
        QTest::newRow("start 0") << mixed << 0 << params(300, 1, 0, 100, 40) << 750.0f
                                 << QList<int>{};
        QTest::newRow("modulus 0")
            << mixed << 0 << params(300, 0, 1, n, 40) << 750.0f << QList<int>{};
        QTest::newRow("modulus -3")
            << mixed << 0 << params(300, -3, 1, n, 40) << 750.0f << QList<int>{};
        QTest::newRow("K 0") << mixed << 0 << params(0, 1, 1, n, 40) << 750.0f << QList<int>{};
        QTest::newRow("K -7") << mixed << 0 << params(-7, 1, 1, n, 40) << 750.0f << QList<int>{};
        QTest::newRow("gamma 0") << mixed << 0 << [] {
            KorviaData d = params(300, 1, 1, 5000, 40);
            d.gammaVal = 0;
            return d;
        }() << 0.0f << QList<int>{};
        QTest::newRow("start after end")
            << mixed << 0 << params(300, 1, 900, 100, 40) << 750.0f << QList<int>{0};
        // The end is cut to 5000, below the start of 6000, so the range is empty although start
        // and end were in order.
        QTest::newRow("empty range past the sequence")
            << mixed << 0 << params(300, 1, 6000, 7000, 40) << 750.0f << QList<int>{0};
        // The grid follows the document's gamma: a smaller one pushes the vertices past the
        // grid, and they land in its border cells.
        QTest::newRow("document gamma smaller than the rule's")
            << mixed << 0 << params(3, 1, 1, n, 40) << 100.0f << QList<int>{};
        QTest::newRow("negative Z")
            << mixed << 0 << params(300, 1, 1, n, -40) << 750.0f << QList<int>{};
    }
    void matchesPlainWalk() {
        QFETCH(QByteArray, sequence);
        QFETCH(int, rule);
        QFETCH(KorviaData, data);
        QFETCH(float, docGamma);
        QFETCH(QList<int>, chunks);

        auto doc = fastaDoc(dir, sequence);
        QVERIFY(doc);
        // The document's gamma is set apart from the snapshot's, because the grid and circle
        // follow the former.
        doc->setGammaVal(int(docGamma), false);
        RawView view(makeRule(rule), ViewID(rule), doc.get());
        // Checked before any rebuild: the chunk reserve must already cover the document's whole
        // nucleotide count.
        QVERIFY(probe(view).reservedChunks() >= DisplayList::numLists(doc->nucCount()));
        // Hands the snapshot over directly, so values outside the usual ranges arrive unchanged.
        view.rebuildWith(data);
        QVERIFY(!view.isValid()); // never shown: no context

        const Walk want = oracleWalk(sequence, data, rule, docGamma);
        if (!chunks.isEmpty())
            QCOMPARE(want.chunkSizes, chunks); // the oracle agrees with the fixed expectation
        QCOMPARE(chunkSizes(view), want.chunkSizes);
        QCOMPARE(view.endVertex->x, want.last.x);
        QCOMPARE(view.endVertex->y, want.last.y);
        QCOMPARE(view.endVertex->z, want.last.z);
        QVERIFY(probe(view).cells() == want.cells);

        // The expected circle comes from the walk's cells but uses the shared circle function, so
        // this checks the grid and gamma fed into it. Fixed figures for the circle itself are in
        // oneCellCircle and nothingPlaced.
        const viewmath::Circle circle = viewmath::enclosingCircle(want.cells, docGamma);
        QCOMPARE(view.getCenterX(), circle.centerX);
        QCOMPARE(view.getCenterY(), circle.centerY);
        QCOMPARE(view.getCircleRadius(), circle.radius);
        QVERIFY(std::isfinite(view.getCircleRadius()));
        // Closed and staged, waiting for a context.
        const PlotViewProbe hooks = probe(view);
        for (int i = 0; i < hooks.chunkCount(); ++i) {
            QVERIFY(hooks.chunk(i).isClosed());
            // An empty chunk is closed too, but has nothing to upload.
            QCOMPARE(hooks.chunk(i).needsUpload(), hooks.chunk(i).getVertexCount() > 0);
        }
    }

    // Through the document: the snapshot is taken by KorviaView::update.
    void oneCellCircle() {
        auto doc = fastaDoc(dir, "A");
        QVERIFY(doc);
        auto view = gapStrippedView(doc.get());
        update(*view);
        QCOMPARE(probe(*view).chunkCount(), 1);
        QCOMPARE(probe(*view).chunk(0).getVertexCount(), 1);
        QCOMPARE(view->endVertex->x, -2.5f);
        QCOMPARE(view->endVertex->y, -2.5f);
        QCOMPARE(view->endVertex->z, 0.1f);
        // The cell (24, 24), its lower-left corner, and the margin 750 * 2 / 50.
        QCOMPARE(view->getCircleRadius(), 30.0f);
        // The corner of cell 24 lies at (24 - 24.5) / (24.5 / 750), about -15.3, and not at the
        // vertex's own -2.5.
        QCOMPARE(view->getCenterX(), -0.5f * 750.0f / 24.5f);
        QCOMPARE(view->getCenterY(), -0.5f * 750.0f / 24.5f);
    }

    void nothingPlaced() {
        auto doc = fastaDoc(dir, "NNNN----");
        QVERIFY(doc);
        auto view = gapStrippedView(doc.get());
        update(*view);
        QCOMPARE(probe(*view).chunkCount(), 1);
        QCOMPARE(probe(*view).chunk(0).getVertexCount(), 0);
        QCOMPARE(view->endVertex->x, 0.0f);
        QCOMPARE(view->endVertex->y, 0.0f);
        QCOMPARE(view->endVertex->z, 0.0f);
        QCOMPARE(view->getCenterX(), 0.0f);
        QCOMPARE(view->getCenterY(), 0.0f);
        // With no cell set, the circle encloses the whole square from -750 to 750: half its
        // diagonal, about 1060.7, plus the margin of 30.
        QCOMPARE(view->getCircleRadius(), 750.0f * std::sqrt(2.0f) + 30.0f);
    }

    // A rebuild that would not fit in memory is refused with its figures; the view keeps the
    // picture it had (or none) and rebuilds once the memory is there.
    void refusedWhenMemoryIsShort_data() {
        QTest::addColumn<bool>("builtBefore");
        QTest::newRow("keeps its picture") << true;
        QTest::newRow("first rebuild") << false;
    }
    void refusedWhenMemoryIsShort() {
        QFETCH(bool, builtBefore);
        auto doc = fastaDoc(dir, randomSequence(40000, "ACGT", 5));
        QVERIFY(doc);
        auto view = gapStrippedView(doc.get());
        if (builtBefore) {
            update(*view);
            QVERIFY(view->buildRefusal().isEmpty());
        }
        // Taken before the refused attempt. In the first-rebuild row this is the state of a view
        // that has never been built.
        const QList<int> chunks = chunkSizes(*view);
        const Vector3D<float> end = *view->endVertex;
        const float radius = view->getCircleRadius();

        // A changed K would give a different curve, so a rebuild that went ahead despite the
        // refusal would show in the comparisons below.
        QVERIFY(doc->setKVal(30, false));
        // 1 MiB is less than the 40000 * 32 = 1280000 bytes the rebuild asks for.
        MemoryBudget::setAvailableOverride(1 << 20);
        update(*view);
        // Built while the override still holds, so that both messages are formed under the same
        // memory figure.
        const QString expected =
            MemoryBudget::refusal(QStringLiteral("This view"), PlotView::estimateBytes(40000));
        // Lifted before the checks, because a failing QCOMPARE returns at once and would leave the
        // override in force for later tests.
        MemoryBudget::setAvailableOverride(-1);
        QCOMPARE(view->buildRefusal(), expected);
        QVERIFY(view->buildRefusal().contains(MemoryBudget::formatBytes(40000 * 32)));
        QCOMPARE(chunkSizes(*view), chunks);
        QCOMPARE(view->endVertex->x, end.x);
        QCOMPARE(view->endVertex->z, end.z);
        QCOMPARE(view->getCircleRadius(), radius);

        // No parameter has changed since the refusal, so the view must remember that its rebuild
        // is still due.
        update(*view);
        QVERIFY(view->buildRefusal().isEmpty());
        QCOMPARE(chunkSizes(*view), (QList<int>{30000, 10000}));
        // 40000 vertices at 40 * 0.0025 = 0.1 each.
        QCOMPARE(view->endVertex->z, 4000.0f);
    }

    // Each rebuild replaces the chunks; the box waits for a resize.
    void rebuildReplaces() {
        auto doc = fastaDoc(dir, randomSequence(40000, "ACGT", 3));
        QVERIFY(doc);
        auto view = gapStrippedView(doc.get());
        update(*view);
        QCOMPARE(probe(*view).chunkCount(), 2);
        // Shrinking the range to 100 positions must also drop the second chunk, not just refill
        // the first.
        QVERIFY(doc->setEndNuc(100, false));
        update(*view);
        QCOMPARE(chunkSizes(*view), QList<int>{100});
        QCOMPARE(view->getOrthoHeight(), 0);
    }
};

// Supplies main with a Qt application object. The moc include after it is needed because the
// Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestPlotViewRebuild)
#include "tst_plotview_rebuild.moc"
