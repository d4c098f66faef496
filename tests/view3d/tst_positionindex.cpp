// PositionIndex without a context: every vertex of a walked curve goes back to the base that
// placed it and every base to its vertex, against a plain walk that lists the placed bases,
// with filter, modulus and range, on a short range and on one long enough to be scanned on
// several threads.

#include "curve/pentagapparser.h"
#include "view3d/curvebuilder.h"
#include "view3d/positionindex.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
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

} // namespace

class TestPositionIndex : public QObject {
    Q_OBJECT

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
};

QTEST_MAIN(TestPositionIndex)
#include "tst_positionindex.moc"
