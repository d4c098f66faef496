// PlotView and the sequence: the legend over the picture, the position under the pointer in
// every rule (checked against a plain projection of every base's vertex), the marker, the
// ticks along the curve and the highlighted span.

#include "viewfixture.h"

#include "curve/origingapparser.h"
#include "curve/pentagapparser.h"
#include "curve/repeatgapparser.h"
#include "view3d/legend.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>
#include <map>

using namespace fixture;

namespace {

constexpr int W = 400;
constexpr int H = 300;

std::unique_ptr<SequenceParser> ruleOf(ViewID id) {
    switch (id) {
    case ViewOrigin:
        return std::make_unique<OriginGapParser>();
    case ViewRepeat:
        return std::make_unique<RepeatGapParser>();
    case ViewPentagon:
        return std::make_unique<PentaGapParser>();
    default:
        return std::make_unique<NoGapParser>();
    }
}

QByteArray randomSequence(int n, quint32 seed, const char* alphabet) {
    QRandomGenerator random(seed);
    const auto size = static_cast<quint32>(qstrlen(alphabet));
    QByteArray seq(n, 'A');
    for (char& c : seq)
        c = alphabet[random.bounded(size)];
    return seq;
}

// Every placed base of a snapshot and where its vertex lands, walked the plain way: one
// position after another through a rule of its own, z from the count.
struct Placed {
    qint64 position; // 1-based
    QPointF at;
};
std::vector<Placed> placedBases(const PlotView& view, const QByteArray& seq,
                                const KorviaData& data) {
    std::unique_ptr<SequenceParser> rule = ruleOf(view.getViewID());
    rule->setGamma(data.gammaVal);
    rule->setZIncrement(data.zVal);
    const double step = data.zVal * 0.0025;
    std::vector<Placed> out;
    Vector3D<float> prev;
    qint64 n = 0;
    const PlotViewProbe p = probe(view);
    for (qint64 i = std::max<qint64>(data.startNuc, 1) - 1;
         i < std::min<qint64>(data.endNuc, seq.size()); ++i) {
        const qint64 position = i + 1;
        if (!data.filter[position % 12] || (data.modVal > 1 && position % data.modVal != 0))
            continue;
        Vector3D<float> next;
        if (!rule->convertNucleotide(&prev, seq[i], data.kVal, &next))
            continue;
        prev = next;
        ++n;
        out.push_back({position, p.project(next.x, next.y, static_cast<double>(n) * step)});
    }
    return out;
}

double distance(QPointF a, QPointF b) {
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// The pixels where two pictures differ, as a bounding rectangle.
QRect differing(const QImage& a, const QImage& b) {
    QRect bounds;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

} // namespace

class TestPlotViewPositions : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase() {
        // Nothing has switched them yet.
        QVERIFY(PlotView::isLegendShown());
        QVERIFY(PlotView::areTicksShown());
    }
    void init() {
        PlotView::setProjection(1);
        PlotView::setBackgroundColor(0);
        PlotView::setAutoRotate(false);
        PlotView::setLegendShown(true);
        PlotView::setTicksShown(false);
    }
    void cleanupTestCase() {
        PlotView::setBackgroundColor(0);
        PlotView::setLegendShown(true);
        PlotView::setTicksShown(true);
    }

    // The key in the top-left corner: a swatch per base in its colour, top to bottom, the gap's
    // grey in the three gap views only, on a panel of the background's side with text of the
    // other side.
    void legend_data() {
        QTest::addColumn<int>("background");
        QTest::addColumn<int>("view");
        QTest::addColumn<bool>("withGap");
        const std::pair<const char*, ViewID> kinds[] = {{"gap stripped", ViewGapStripped},
                                                        {"origin", ViewOrigin},
                                                        {"repeat", ViewRepeat},
                                                        {"pentagon", ViewPentagon}};
        for (int background : {0, 1}) {
            for (const auto& [name, id] : kinds) {
                QTest::addRow("%s, %s", name, background ? "white" : "black")
                    << background << int(id) << (id != ViewGapStripped);
            }
        }
    }
    void legend() {
        QFETCH(int, background);
        QFETCH(int, view);
        QFETCH(bool, withGap);
        PlotView::setBackgroundColor(background);
        auto doc = fastaDoc(dir, randomSequence(600, 7, "ACGT-"));
        QVERIFY(doc);
        const auto id = static_cast<ViewID>(view);
        RawView plot(ruleOf(id), id, doc.get());
        update(plot);
        QVERIFY(showAndWait(plot, W, H));
        plot.fitWholeCurve();

        const QImage with = plot.grabFramebuffer();
        PlotView::setLegendShown(false);
        const QImage without = plot.grabFramebuffer();
        PlotView::setLegendShown(true);

        const QRect box = differing(with, without);
        QVERIFY(!box.isNull());
        QVERIFY2(box.left() < 20 && box.top() < 20 && box.right() < W / 3 && box.bottom() < H / 2,
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(box.x())
                                .arg(box.y())
                                .arg(box.width())
                                .arg(box.height())));

        // The swatches' column inside the panel's border, left of the labels.
        const QRect inside(box.left() + 2, box.top() + 2, 18, box.height() - 4);
        const std::vector<legend::Entry> entries = legend::entries(withGap);
        QCOMPARE(int(entries.size()), withGap ? 5 : 4);
        int previousTop = -1;
        int left = -1;
        for (const legend::Entry& entry : entries) {
            const QRect swatch = colourBounds(with, entry.colour, inside);
            QVERIFY2(!swatch.isNull(), qPrintable(entry.label));
            QVERIFY(swatch.width() >= 10 && swatch.width() <= 16);
            QVERIFY(std::abs(swatch.width() - swatch.height()) <= 1);
            QVERIFY(swatch.top() > previousTop);
            if (left >= 0)
                QCOMPARE(swatch.left(), left);
            left = swatch.left();
            previousTop = swatch.bottom();
        }
        if (!withGap)
            QVERIFY(colourBounds(with, QColor(128, 128, 128), inside).isNull());

        // The panel takes the background's side, the text the other.
        const QColor panel = with.pixelColor(box.left() + 3, box.top() + 3);
        QVERIFY(background ? panel.lightnessF() > 0.8 : panel.lightnessF() < 0.3);
        double contrast = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = left + 16; x < box.right(); ++x)
                contrast = std::max(contrast, double(std::abs(with.pixelColor(x, y).lightnessF() -
                                                              panel.lightnessF())));
        QVERIFY(contrast > 0.6);
    }

    // The position under the pointer is the base whose vertex lands nearest, within 6 pixels,
    // in every rule, with filter, modulus and range.
    void positionAt_data() {
        QTest::addColumn<int>("view");
        QTest::addColumn<int>("modulus");
        QTest::addColumn<int>("filterOff"); // positions p with p % 12 in this mask are left out
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("turned");
        const std::pair<const char*, ViewID> kinds[] = {{"gap stripped", ViewGapStripped},
                                                        {"origin", ViewOrigin},
                                                        {"repeat", ViewRepeat},
                                                        {"pentagon", ViewPentagon}};
        for (const auto& [name, id] : kinds) {
            QTest::addRow("%s", name) << int(id) << 1 << 0 << 1 << 400 << false;
            QTest::addRow("%s, filter", name) << int(id) << 1 << 0b010010010010 << 1 << 400 << true;
            QTest::addRow("%s, modulus 3", name) << int(id) << 3 << 0 << 1 << 400 << false;
            QTest::addRow("%s, range", name) << int(id) << 1 << 0 << 57 << 311 << true;
            QTest::addRow("%s, all three", name) << int(id) << 2 << 0b1001 << 33 << 380 << true;
        }
    }
    void positionAt() {
        QFETCH(int, view);
        QFETCH(int, modulus);
        QFETCH(int, filterOff);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(bool, turned);
        // Gaps and characters no rule places among the bases, lower case too.
        const QByteArray seq = randomSequence(400, 11, "ACGTACGTacgt--N");
        auto doc = fastaDoc(dir, seq);
        QVERIFY(doc);
        const auto id = static_cast<ViewID>(view);
        RawView plot(ruleOf(id), id, doc.get());
        KorviaData data(static_cast<int>(seq.size()));
        data.kVal = 4;
        data.modVal = modulus;
        for (int r = 0; r < 12; ++r)
            data.filter[r] = !(filterOff & (1 << r));
        data.startNuc = start;
        data.endNuc = end;
        plot.rebuildWith(data);
        QVERIFY(showAndWait(plot, W, H));
        plot.fitWholeCurve();
        if (turned) {
            PlotView::Camera camera = plot.camera();
            camera.xRot += 25;
            camera.yRot -= 30;
            plot.setCamera(camera);
        }

        const std::vector<Placed> bases = placedBases(plot, seq, data);
        QVERIFY(bases.size() > 50);
        std::map<qint64, QPointF> where;
        for (const Placed& b : bases)
            where[b.position] = b.at;
        // At each vertex and a little off it, and over a grid of the whole window.
        std::vector<QPointF> points;
        for (const Placed& b : bases) {
            points.push_back(b.at);
            points.push_back(b.at + QPointF(2.5, -1.5));
        }
        for (int y = 3; y < H; y += 9)
            for (int x = 3; x < W; x += 9)
                points.emplace_back(x, y);

        int hits = 0;
        int misses = 0;
        for (const QPointF& point : points) {
            double nearest = std::numeric_limits<double>::max();
            for (const Placed& b : bases)
                nearest = std::min(nearest, distance(point, b.at));
            if (std::abs(nearest - 6) < 1e-3)
                continue; // on the edge: either answer is right
            const qint64 found = plot.positionAt(point);
            if (nearest > 6) {
                QCOMPARE(found, qint64(-1));
                ++misses;
                continue;
            }
            QVERIFY2(where.count(found), qPrintable(QString::number(found)));
            QVERIFY2(std::abs(distance(point, where[found]) - nearest) < 1e-3,
                     qPrintable(QStringLiteral("%1 at %2 px, nearest %3 px")
                                    .arg(found)
                                    .arg(distance(point, where[found]))
                                    .arg(nearest)));
            ++hits;
        }
        QVERIFY(hits > 100);
        QVERIFY(misses > 100);
    }

    // Hovering reports the position, a click pins the marker there (drawn), the next click
    // away from the curve takes it off.
    void hoverAndMarker() {
        PlotView::setLegendShown(false);
        const QByteArray seq = randomSequence(300, 5, "ACGT");
        auto doc = fastaDoc(dir, seq);
        QVERIFY(doc);
        RawView plot(ruleOf(ViewGapStripped), ViewGapStripped, doc.get());
        KorviaData data(static_cast<int>(seq.size()));
        data.kVal = 4;
        plot.rebuildWith(data);
        QVERIFY(showAndWait(plot, W, H));
        plot.fitWholeCurve();
        const std::vector<Placed> bases = placedBases(plot, seq, data);
        const QPoint on = bases[150].at.toPoint();
        const qint64 expected = plot.positionAt(on);
        QVERIFY(expected > 0);

        QSignalSpy hovered(&plot, &PlotView::hoveredPosition);
        QSignalSpy marked(&plot, &PlotView::markerChanged);
        // Sent, not moved there: the display's pointer may be over another test's window.
        QMouseEvent move(QEvent::MouseMove, QPointF(on), plot.mapToGlobal(QPointF(on)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&plot, &move);
        QVERIFY(!hovered.isEmpty());
        QCOMPARE(hovered.last().at(0).toLongLong(), expected);

        const QImage before = plot.grabFramebuffer();
        QTest::mouseClick(&plot, Qt::LeftButton, {}, on);
        QCOMPARE(marked.size(), 1);
        QCOMPARE(marked.at(0).at(0).toLongLong(), expected);
        QCOMPARE(plot.marker(), expected);
        const QRect drawn = differing(plot.grabFramebuffer(), before);
        QVERIFY(!drawn.isNull());
        QVERIFY(drawn.contains(on));
        QVERIFY(drawn.width() < 20 && drawn.height() < 20);

        // Nothing of the curve in the corner.
        QTest::mouseClick(&plot, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(marked.size(), 2);
        QCOMPARE(plot.marker(), qint64(-1));
        // A drag is no click.
        QTest::mousePress(&plot, Qt::LeftButton, {}, on);
        QMouseEvent drag(QEvent::MouseMove, QPointF(on + QPoint(30, 0)),
                         plot.mapToGlobal(QPointF(on + QPoint(30, 0))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&plot, &drag);
        QTest::mouseRelease(&plot, Qt::LeftButton, {}, on + QPoint(30, 0));
        QCOMPARE(marked.size(), 2);
        plot.setMarker(12);
        QCOMPARE(marked.size(), 3);
        plot.setMarker(12);
        QCOMPARE(marked.size(), 3);
    }

    // Ticks stand at the round positions along the whole range, 60 to 200 pixels apart, each
    // on its base's vertex; the step follows the window.
    void ticks_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("notches"); // Ctrl+wheel zoom about the middle after the fit
        QTest::newRow("400 px, 20 kb") << 400 << 20000 << 0;
        QTest::newRow("800 px, 20 kb") << 800 << 20000 << 0;
        QTest::newRow("1500 px, 20 kb") << 1500 << 20000 << 0;
        QTest::newRow("600 px, 700 b") << 600 << 700 << 0;
        QTest::newRow("400 px, 200 kb, zoomed in 150 x") << 400 << 200000 << 22;
    }
    void ticks() {
        QFETCH(int, width);
        QFETCH(int, count);
        QFETCH(int, notches);
        PlotView::setTicksShown(true);
        const QByteArray seq = randomSequence(count, 3, "ACGT");
        auto doc = fastaDoc(dir, seq);
        QVERIFY(doc);
        RawView plot(ruleOf(ViewGapStripped), ViewGapStripped, doc.get());
        const KorviaData data(count);
        plot.rebuildWith(data);
        QVERIFY(showAndWait(plot, width, H));
        plot.fitWholeCurve();
        const QPointF middle(width / 2.0, H / 2.0);
        for (int n = 0; n < notches; ++n) {
            QWheelEvent wheel(middle, plot.mapToGlobal(middle), QPoint(), QPoint(0, 120),
                              Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&plot, &wheel);
        }
        const QImage withTicks = plot.grabFramebuffer();

        const PlotViewProbe p = probe(plot);
        const qint64 step = p.tickStep();
        qint64 unit = 1;
        while (unit * 10 <= step)
            unit *= 10;
        QVERIFY2(step == unit || step == 2 * unit || step == 5 * unit,
                 qPrintable(QString::number(step)));
        const auto ticks = p.ticks();
        // The whole range in view, or the window's part of it.
        if (notches == 0)
            QCOMPARE(qint64(ticks.size()), count / step);
        QVERIFY(ticks.size() >= (notches ? 3 : 1));
        const std::vector<Placed> bases = placedBases(plot, seq, data);
        for (std::size_t t = 0; t < ticks.size(); ++t) {
            QCOMPARE(ticks[t].position, ticks[0].position + step * qint64(t));
            QCOMPARE(ticks[t].position % step, qint64(0));
            QVERIFY(QRectF(plot.rect()).adjusted(-20, -20, 20, 20).contains(ticks[t].at));
            QVERIFY(distance(ticks[t].at, bases[std::size_t(ticks[t].position - 1)].at) < 0.01);
            if (t > 0) {
                // Side-on, the curve's axis runs across the window.
                const double apart = ticks[t].at.x() - ticks[t - 1].at.x();
                QVERIFY2(apart >= 60 && apart <= 200, qPrintable(QString::number(apart)));
            }
        }

        PlotView::setTicksShown(false);
        const QImage without = plot.grabFramebuffer();
        QVERIFY(p.ticks().empty());
        QVERIFY(!differing(withTicks, without).isNull());
    }

    // A highlighted span keeps its colours and grows thicker; the rest is dimmed out of its
    // colours; no span gives the picture back.
    void highlight_data() {
        QTest::addColumn<int>("background");
        QTest::newRow("black") << 0;
        QTest::newRow("white") << 1;
    }
    void highlight() {
        QFETCH(int, background);
        PlotView::setBackgroundColor(background);
        PlotView::setLegendShown(false);
        const QByteArray seq = QByteArray(200, 'A') + QByteArray(200, 'C') + QByteArray(200, 'G') +
                               QByteArray(200, 'T');
        auto doc = fastaDoc(dir, seq);
        QVERIFY(doc);
        RawView plot(ruleOf(ViewGapStripped), ViewGapStripped, doc.get());
        KorviaData data(static_cast<int>(seq.size()));
        data.kVal = 1;
        data.zVal = 400;
        plot.rebuildWith(data);
        QVERIFY(showAndWait(plot, W, H));
        plot.fitWholeCurve();

        // The C run, a line along the window.
        const std::vector<Placed> bases = placedBases(plot, seq, data);
        const QRect run = QRectF(bases[205].at, bases[395].at).toRect().adjusted(0, -6, 0, 6);
        const QImage before = plot.grabFramebuffer();
        const int blueBefore = countColour(before, blue, run);
        QVERIFY(blueBefore > 10);
        QVERIFY(countColour(before, red) > 20);
        plot.setHighlight({{201, 400}});
        QCOMPARE(plot.highlight().size(), std::size_t(1));
        const QImage lit = plot.grabFramebuffer();
        const int blueLit = countColour(lit, blue, run);
        QVERIFY2(blueLit > 2 * blueBefore,
                 qPrintable(QStringLiteral("%1 / %2").arg(blueLit).arg(blueBefore)));
        for (const QColor& c : {red, green, magenta})
            QCOMPARE(countColour(lit, c), 0);
        // The A run is still there, dimmed.
        const QColor dimRed = background ? QColor(255, 178, 178) : QColor(77, 0, 0);
        int dim = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const QColor c = lit.pixelColor(x, y);
                dim += std::abs(c.red() - dimRed.red()) <= 2 &&
                       std::abs(c.green() - dimRed.green()) <= 2 &&
                       std::abs(c.blue() - dimRed.blue()) <= 2;
            }
        QVERIFY(dim > 20);

        plot.setHighlight({});
        QCOMPARE(plot.grabFramebuffer(), before);
    }
};

QTEST_MAIN(TestPlotViewPositions)
#include "tst_plotview_positions.moc"
