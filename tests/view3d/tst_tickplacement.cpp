// The position ticks of a curve whose bases lie past the int range: the round positions of
// the strips drawn, found and labelled in 64-bit positions.

#include "document/recordtable.h"
#include "view3d/tickplacement.h"
#include "view3d/viewmath.h"

#include <QTest>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr qint64 giga = 1'000'000'000;

// One strip of count vertices along z, one every basesPerVertex bases from firstBase (0-based).
struct StraightCurve {
    StraightCurve(qint64 firstBase, int count, qint64 basesPerVertex) : every(basesPerVertex) {
        for (int i = 0; i < count; ++i)
            vertices.push_back({0, 0, float(i), 255, 255, 255, 255});
        TickPlacement::Strip strip;
        strip.vertices = vertices.data();
        strip.count = count;
        strip.centerZ = count / 2.0;
        strip.firstBase = firstBase;
        strip.endBase = firstBase + count * basesPerVertex;
        curve.strips = {strip};
        curve.drawn = {0};
        curve.vertexSpacing = 1;
        curve.locate = [this](const std::vector<qint64>& bases) {
            std::vector<PositionIndex::Vertex> at;
            const TickPlacement::Strip& s = curve.strips.front();
            for (const qint64 base : bases) {
                const qint64 index = (base - s.firstBase + every - 1) / every;
                if (base < s.firstBase || index >= s.count)
                    at.push_back({});
                else
                    at.push_back({0, int(index)});
            }
            return at;
        };
    }
    std::vector<DisplayList::PackedVertex> vertices;
    qint64 every;
    TickPlacement::Curve curve;
};

} // namespace

class TestTickPlacement : public QObject {
    Q_OBJECT

private slots:
    void labels_data();
    void labels();
    void ticksPastTheIntRange_data();
    void ticksPastTheIntRange();
};

void TestTickPlacement::labels_data() {
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qint64>("step");
    QTest::addColumn<QString>("label");
    QTest::newRow("bases") << qint64(700) << qint64(50) << "700";
    QTest::newRow("kb") << qint64(12000) << qint64(1000) << "12 kb";
    QTest::newRow("Mb") << qint64(1'500'000) << qint64(500'000) << "1.5 Mb";
    QTest::newRow("Mb below a gigabase") << qint64(900'000'000) << qint64(100'000'000) << "900 Mb";
    QTest::newRow("Gb") << 2 * giga + 200'000'000 << qint64(100'000'000) << "2.2 Gb";
    QTest::newRow("past 2^32") << 5 * giga << qint64(500'000'000) << "5 Gb";
    // A fine step keeps its digits: Mb, each tick told apart.
    QTest::newRow("fine step past 2^31") << 2 * giga + 300'000 << qint64(100'000) << "2000.3 Mb";
    QTest::newRow("bases past 2^31") << 2 * giga + 7 << qint64(1) << "2000000007";
}

void TestTickPlacement::labels() {
    QFETCH(qint64, position);
    QFETCH(qint64, step);
    QFETCH(QString, label);
    QCOMPARE(TickPlacement::label(position, step), label);
}

void TestTickPlacement::ticksPastTheIntRange_data() {
    QTest::addColumn<qint64>("firstBase");
    QTest::addColumn<bool>("records"); // of two, the second from 2^31 on
    QTest::newRow("near the start") << qint64(0) << false;
    QTest::newRow("past 2^31") << qint64(2'200'000'000) << false;
    QTest::newRow("past 2^32") << qint64(4'400'000'000) << false;
    QTest::newRow("a record past 2^31") << qint64(2'200'000'000) << true;
}

// A straight curve of 1,000 vertices, 1,000 bases each, seen whole: the ticks stand at the
// multiples of the step within its bases, at the vertex of each, whatever its offset.
void TestTickPlacement::ticksPastTheIntRange() {
    QFETCH(qint64, firstBase);
    QFETCH(bool, records);
    StraightCurve straight(firstBase, 1000, 1000);
    const qint64 split = qint64(1) << 31;
    if (records) {
        auto table = std::make_shared<RecordTable>();
        table->append("chrA", split);
        table->append("chrB", 3 * giga);
        straight.curve.records = table;
    }
    // Looking down x at the curve along z: z from 0 to 1000 across the picture.
    const viewmath::Matrix4 transform = viewmath::multiply(
        viewmath::ortho(-10, 1010, -100, 100, -100, 100), viewmath::rotation(90, 0, 1, 0));
    TickPlacement ticks;
    ticks.place(straight.curve, transform, QSizeF(1020, 200));
    const qint64 step = ticks.step();
    QVERIFY(step > 0);
    QVERIFY(!ticks.ticks().empty());
    const qint64 origin = records ? split : 0;
    qint64 expected = ((firstBase - origin) / step + 1) * step + origin;
    for (const TickPlacement::Tick& tick : ticks.ticks()) {
        QCOMPARE(tick.position, expected);
        QVERIFY(tick.position > firstBase && tick.position <= firstBase + 1'000'000);
        // At the vertex of its base: one pixel per vertex from 10 pixels in.
        const qint64 vertex = (tick.position - 1 - firstBase + 999) / 1000;
        QVERIFY2(std::abs(tick.at.x() - double(vertex + 10)) < 1.0,
                 qPrintable(QString::number(tick.at.x())));
        const qint64 local = tick.position - origin;
        const QString text = TickPlacement::label(local, step);
        QVERIFY2(tick.label == text || tick.label == "chrB:" + text, qPrintable(tick.label));
        expected += step;
    }
    QVERIFY(ticks.ticks().size() >= 5);
    if (records)
        QCOMPARE(ticks.ticks().front().label.left(5), QString("chrB:"));
}

QTEST_MAIN(TestTickPlacement)
#include "tst_tickplacement.moc"
