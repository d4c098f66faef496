// A picture made with a focus looks at it as a view turned to the same span does: the same
// matrices, the span highlighted, the range widened to hold it.

#include "tests/export/exportfixture.h"

#include <QTest>

#include <algorithm>
#include <cmath>

using namespace fixture;
using namespace exportfixture;

namespace {

// The picture and the window share this size: the projection depends on the proportions, so the
// matrices could not be compared otherwise.
constexpr int W = 640;
constexpr int H = 400;

// Compares element by element, relative to the larger magnitude but never to less than 1. Elements
// near 5000 may differ by about 0.5, those below 1 by 0.0001. why is written only when the result
// is false.
bool near(const viewmath::Matrix4& a, const viewmath::Matrix4& b, QString* why) {
    for (int i = 0; i < 16; ++i) {
        const double scale = std::max({1.0, std::abs(a[i]), std::abs(b[i])});
        if (std::abs(a[i] - b[i]) > 1e-4 * scale) {
            *why = QString("element %1: %2 against %3").arg(i).arg(a[i]).arg(b[i]);
            return false;
        }
    }
    return true;
}

// Where the span's vertices land in the scene's picture, in pixels.
QRectF landing(const CurveScene& scene, SequenceSpan span) {
    // The modelview applies first, then the projection. Elements are stored column by column, so
    // row r of the product is m[r], m[4 + r], m[8 + r] and m[12 + r].
    const viewmath::Matrix4 m = viewmath::multiply(scene.projection, scene.modelview);
    double left = 0, right = 0, top = 0, bottom = 0;
    bool any = false;
    std::size_t vertex = 0;
    for (const CurveScene::Strip& strip : scene.strips) {
        for (const DisplayList::PackedVertex& v : strip.vertices) {
            // positions runs through the vertices of all strips in order, so the index goes on
            // from strip to strip and must advance for vertices outside the span too.
            const qint64 position = scene.positions[vertex++];
            if (position < span.start || position > span.end)
                continue;
            // A vertex's z is relative to its strip's originZ, while x and y are used as they are.
            const double p[3] = {v.x, v.y, strip.originZ + v.z};
            double clip[4];
            for (int r = 0; r < 4; ++r)
                clip[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
            // After division by w the picture spans -1 to 1 on both axes: 0 lands at x = 320 in a
            // width of 640. y is flipped, because pixel rows count downwards.
            const double x = (clip[0] / clip[3] + 1) / 2 * scene.size.width();
            const double y = (1 - clip[1] / clip[3]) / 2 * scene.size.height();
            left = any ? std::min(left, x) : x;
            right = any ? std::max(right, x) : x;
            top = any ? std::min(top, y) : y;
            bottom = any ? std::max(bottom, y) : y;
            any = true;
        }
    }
    // A null rectangle means that no vertex lies in the span. A single vertex gives a rectangle
    // without width or height, which Qt also calls null.
    return any ? QRectF(QPointF(left, top), QPointF(right, bottom)) : QRectF();
}

} // namespace

class TestFocusExport : public QObject {
    Q_OBJECT

private slots:
    // Both settings are static, so they outlive a view. They are set again before every row, since
    // a row may have switched to perspective.
    void init() {
        PlotView::setProjection(1);
        PlotView::setAutoRotate(false);
    }
    void cleanupTestCase() { PlotView::setProjection(1); }

    void sceneLooksAsTheView_data() {
        QTest::addColumn<int>("projection");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("last");
        QTest::addColumn<bool>("widens");
        // A few bases are shown at least CameraController::minimumSide across: they do not
        // fill the picture.
        QTest::addColumn<bool>("fills");
        // The document's range is set to 1 to 8000 below, so only the span 9000 to 9400 makes the
        // scene widen it.
        QTest::newRow("orthographic, inside the range") << 1 << 2000LL << 2600LL << false << true;
        QTest::newRow("perspective, inside the range") << 0 << 2000LL << 2600LL << false << true;
        QTest::newRow("orthographic, past the range") << 1 << 9000LL << 9400LL << true << true;
        QTest::newRow("perspective, a few bases") << 0 << 500LL << 505LL << false << false;
    }
    void sceneLooksAsTheView() {
        QFETCH(int, projection);
        QFETCH(qint64, first);
        QFETCH(qint64, last);
        QFETCH(bool, widens);
        QFETCH(bool, fills);
        QTemporaryDir dir;
        auto doc = fastaDoc(dir, bases(10000, 3));
        QVERIFY(doc);
        QVERIFY(doc->setRange(1, 8000));
        const SequenceSpan span{first, last};

        SceneRequest request = requestFor(ViewGapStripped);
        request.projection = projection;
        request.size = QSize(W, H);
        request.focus = span;
        QString error;
        const std::unique_ptr<CurveScene> scene = buildScene(*doc, request, &error);
        QVERIFY2(scene, qPrintable(error));
        QCOMPARE(scene->overlays.highlight, (std::vector<SequenceSpan>{span}));
        QCOMPARE(scene->start, 1);
        // The range grows just far enough to hold the span: for 9000 to 9400 it ends at 9400, not
        // at the document's 10000 bases.
        QCOMPARE(scene->end, widens ? int(last) : 8000);
        // The document's own range stays.
        QCOMPARE(doc->getModelData().endNuc, 8000);
        const QRectF box = landing(*scene, span);
        // One pixel of slack on each side, for vertices that land on the picture's edge.
        QVERIFY(QRectF(0, 0, W, H).adjusted(-1, -1, 1, 1).contains(box));
        // Filling means being longer than half the picture in at least one direction, 320 pixels
        // across or 200 down. The check works both ways: a span of a few bases must stay smaller.
        QCOMPARE(box.width() > 0.5 * W || box.height() > 0.5 * H, fills);

        // The view of that range, turned to the span, loads the same matrices.
        PlotView::setProjection(projection);
        // The test widens the document's range itself before the view is made, so that view and
        // scene cover the same bases. It comes after the check that buildScene left the range at
        // 8000.
        if (widens)
            QVERIFY(doc->setRange(1, int(last)));
        // The order matters for the comparison: projection and range are set first, the view is
        // updated and shown at the picture's size, and only then turned to the span.
        auto view = viewOf(ViewGapStripped, doc.get());
        update(*view);
        QVERIFY(showAndWait(*view, W, H));
        view->turnToSpan(span);
        QString why;
        QVERIFY2(near(view->paintCamera(), scene->modelview, &why), qPrintable(why));
        QVERIFY2(near(view->paintProjection(), scene->projection, &why), qPrintable(why));
    }

    // A focus on bases no rule places looks at their stretch of the curve.
    void hiddenFocus() {
        QTemporaryDir dir;
        QByteArray seq = bases(10000, 5);
        // The offset counts from 0, so bases 3001 to 3400 become N. The focus, 3101 to 3300, lies
        // inside with 100 hidden bases on either side.
        seq.replace(3000, 400, QByteArray(400, 'N'));
        auto doc = fastaDoc(dir, seq);
        QVERIFY(doc);
        SceneRequest request = requestFor(ViewGapStripped);
        request.size = QSize(W, H);
        request.focus = SequenceSpan{3101, 3300};
        QString error;
        const std::unique_ptr<CurveScene> scene = buildScene(*doc, request, &error);
        QVERIFY2(scene, qPrintable(error));
        // Confirms the premise: no vertex of the focus is drawn, so the camera cannot be aimed by
        // the span's own vertices.
        QVERIFY(landing(*scene, *request.focus).isNull());
        // The bases on either side are in the middle of the picture.
        const QRectF around = landing(*scene, {3000, 3401});
        QVERIFY(QRectF(0, 0, W, H).contains(around));
        // The centre may be up to 80 pixels from the middle column, 320.
        QVERIFY2(std::abs(around.center().x() - W / 2.0) < W / 8.0,
                 qPrintable(QString::number(around.center().x())));

        auto view = viewOf(ViewGapStripped, doc.get());
        update(*view);
        QVERIFY(showAndWait(*view, W, H));
        // The view must resolve the hidden span to the same camera as buildScene; only the
        // modelview is compared here.
        view->turnToSpan(*request.focus);
        QString why;
        QVERIFY2(near(view->paintCamera(), scene->modelview, &why), qPrintable(why));
    }
};

QTEST_MAIN(TestFocusExport)
#include "tst_focusexport.moc"
