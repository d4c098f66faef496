// PlotView on real pixels under a GL context: colours and background, the orthographic box,
// perspective, culling and the visible run, the bounding sphere, chunk joins, rebuild before
// show, re-parenting, printing and the shared rotation angle.

#include "viewfixture.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QOpenGLContext>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace fixture;

namespace {

constexpr int W = 400;
constexpr int H = 300;

// Blocks of 200 A, C, G and T. With K 1 every base sits on its corner: A and G at y = -750,
// C and T at y = +750; with Z 400 each base rises by 1, so block b spans z 200b+1 .. 200b+200.
QByteArray blocks() {
    return QByteArray(200, 'A') + QByteArray(200, 'C') + QByteArray(200, 'G') +
           QByteArray(200, 'T');
}

QByteArray randomBases(int n, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray seq(n, 'A');
    for (char& c : seq)
        c = "ACGT"[random.bounded(4)];
    return seq;
}

struct Scene {
    std::unique_ptr<KorviaDoc> doc;
    std::unique_ptr<RawView> view;
};

// A document with K 1 and the given Z setting and gamma, its view rebuilt and shown.
Scene shownScene(const QTemporaryDir& dir, const QByteArray& seq, int z, int gamma = 750,
                 QSize size = {W, H}) {
    Scene s;
    s.doc = fastaDoc(dir, seq);
    if (!s.doc)
        return s;
    s.doc->setKVal(1, false);
    s.doc->setZVal(z, false);
    s.doc->setGammaVal(gamma, false);
    s.view = gapStrippedView(s.doc.get());
    update(*s.view);
    if (!showAndWait(*s.view, size.width(), size.height()))
        s.view.reset();
    return s;
}

QRect blockRect(const PlotView& view, int block, float y) {
    const QPointF from = orthoPixel(view, {W, H}, y, 200.0f * block + 20);
    const QPointF to = orthoPixel(view, {W, H}, y, 200.0f * block + 180);
    return QRect(QPoint(int(from.x()), int(from.y()) - 3), QPoint(int(to.x()), int(to.y()) + 3));
}

} // namespace

class TestPlotViewRender : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void init() { plainDisplay(); }

    void basesInTheirColours_data() {
        QTest::addColumn<int>("background");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("black") << 0 << black;
        QTest::newRow("white") << 1 << white;
        QTest::newRow("2 is black") << 2 << black;
    }
    void basesInTheirColours() {
        QFETCH(int, background);
        QFETCH(QColor, expected);
        PlotView::setBackgroundColor(background);
        QCOMPARE(PlotView::clearColor(), expected);
        Scene s = shownScene(dir, blocks(), 400);
        QVERIFY(s.view);
        const QImage image = s.view->grabFramebuffer();
        QCOMPARE(image.size(), QSize(W, H));

        // Corners away from the curve and the axes show the background.
        for (QPoint corner : {QPoint(W - 1, 0), QPoint(W - 1, H - 1)})
            QCOMPARE(QColor(image.pixel(corner)), expected);

        const QColor colours[4] = {red, blue, green, magenta};
        const float ys[4] = {-750, 750, -750, 750};
        for (int b = 0; b < 4; ++b) {
            const QRect rect = blockRect(*s.view, b, ys[b]);
            QVERIFY2(countColour(image, colours[b], rect) >= rect.width() - 2,
                     qPrintable(QStringLiteral("block %1").arg(b)));
            for (int other = 0; other < 4; ++other)
                if (other != b)
                    QCOMPARE(countColour(image, colours[other], rect), 0);
        }
        // Nothing of the curve right of its end (z 800), outside the axis row at y = 0.
        const int right = int(orthoPixel(*s.view, {W, H}, 0, 800).x()) + 3;
        const int axisRow = int(orthoPixel(*s.view, {W, H}, 0, 0).y());
        for (const QColor& c : colours) {
            QCOMPARE(countColour(image, c, QRect(QPoint(right, 0), QPoint(W - 1, axisRow - 3))), 0);
            QCOMPARE(countColour(image, c, QRect(QPoint(right, axisRow + 3), QPoint(W - 1, H - 1))),
                     0);
        }
    }

    // The box is as tall as the circle (corners at +-gamma: radius gamma * sqrt 2 + margin),
    // so the curve's two rows sit where the box puts them, whatever the window's shape.
    void boxFitsCircle_data() {
        QTest::addColumn<int>("gamma");
        QTest::addColumn<QSize>("size");
        QTest::newRow("750, 400 x 300") << 750 << QSize(400, 300);
        QTest::newRow("750, 300 x 400") << 750 << QSize(300, 400);
        QTest::newRow("300, 500 x 200") << 300 << QSize(500, 200);
    }
    void boxFitsCircle() {
        QFETCH(int, gamma);
        QFETCH(QSize, size);
        Scene s = shownScene(dir, blocks(), 400 * gamma / 750, gamma, size);
        QVERIFY(s.view);
        const float g = float(gamma);
        QVERIFY(std::fabs(s.view->getCircleRadius() - (g * std::sqrt(2.0f) + g / 25)) < 0.01f);
        QVERIFY(std::fabs(s.view->getCenterX()) < 0.01f);
        QVERIFY(std::fabs(s.view->getCenterY()) < 0.01f);
        QCOMPARE(s.view->getOrthoHeight(), 2 * int(s.view->getCircleRadius()));
        QCOMPARE(s.view->getOrthoWidth(), s.view->getOrthoHeight() * size.width() / size.height());

        const QImage image = s.view->grabFramebuffer();
        const int bottomRow = int(orthoPixel(*s.view, size, -g, 0).y());
        const int topRow = int(orthoPixel(*s.view, size, g, 0).y());
        const QRect reds = colourBounds(
            image, red, QRect(QPoint(3, 0), QPoint(size.width() - 1, size.height() / 2 - 3)));
        QVERIFY2(reds.isNull(), "no A above the axis");
        const QRect lows = colourBounds(
            image, red,
            QRect(QPoint(3, size.height() / 2 + 3), QPoint(size.width() - 1, size.height() - 1)));
        QVERIFY(std::abs(lows.top() - bottomRow) <= 1);
        QVERIFY(std::abs(lows.bottom() - bottomRow) <= 1);
        const QRect highs = colourBounds(image, magenta);
        QVERIFY(std::abs(highs.top() - topRow) <= 1);
        // The turning axis through the centre runs along the middle row.
        const QRect axis = colourBounds(
            image, white,
            QRect(QPoint(size.width() / 2, 0), QPoint(size.width() / 2, size.height() - 1)));
        QVERIFY(std::abs(axis.center().y() - size.height() / 2) <= 1);
    }

    void perspectiveDiffers() {
        Scene s = shownScene(dir, blocks(), 400);
        QVERIFY(s.view);
        const QImage ortho = s.view->grabFramebuffer();
        PlotView::setProjection(0);
        s.view->refreshView();
        const QImage perspective = s.view->grabFramebuffer();
        QVERIFY(ortho != perspective);
        // The run of A lies 750 nearer the eye than G and T: it grows out of the picture,
        // the far runs stay in it.
        QVERIFY(countColour(ortho, red) > 20);
        QCOMPARE(countColour(perspective, red), 0);
        for (const QColor& c : {green, magenta})
            QVERIFY(countColour(perspective, c) > 20);
        // Any value but 0 is orthographic.
        PlotView::setProjection(5);
        QCOMPARE(s.view->grabFramebuffer(), ortho);
    }

    // T, 29999 A, 30000 C: chunk 0 (T and the A) runs along y = -750 over z 1..30000, chunk 1
    // (the C) along y = +750 over z 30001..60000; the box shows about 2900 units of z.
    void culling_data() {
        QTest::addColumn<float>("xTrans");
        QTest::addColumn<int>("drawn");
        QTest::addColumn<bool>("seeA");
        QTest::addColumn<bool>("seeC");
        QTest::newRow("start in view: chunk 1 culled") << 0.0f << 1 << true << false;
        // Chunk 0 culled, chunk 1 drawn: the visible run need not start at the first chunk.
        QTest::newRow("panned to chunk 1") << -40000.0f << 1 << false << true;
        QTest::newRow("across the seam") << -29000.0f << 2 << true << true;
    }
    void culling() {
        QFETCH(float, xTrans);
        QFETCH(int, drawn);
        QFETCH(bool, seeA);
        QFETCH(bool, seeC);
        Scene s = shownScene(dir, "T" + QByteArray(29999, 'A') + QByteArray(30000, 'C'), 400);
        QVERIFY(s.view);
        QCOMPARE(probe(*s.view).chunkCount(), 2);
        PlotView::Camera cam;
        cam.xTrans = xTrans;
        s.view->setCamera(cam);
        const QImage image = s.view->grabFramebuffer();
        QCOMPARE(probe(*s.view).drawnChunks(), drawn);
        const QRect curve(QPoint(3, 0), QPoint(W - 1, H - 1));
        QCOMPARE(countColour(image, red, curve.adjusted(0, H / 2 + 3, 0, 0)) > 0, seeA);
        QCOMPARE(countColour(image, blue, curve.adjusted(0, 0, 0, -(H / 2 + 3))) > 0, seeC);
    }

    // Every chunk is tested, not only a first run of visible ones. At Z 1: chunk 0 runs from
    // the origin out to the A corner and back to the axis, chunk 1 stays near the axis (A and
    // T in turn), chunk 2 runs out to the C corner. With the axis below the box chunk 1 is
    // culled, while chunks 0 and 2 reach into it.
    void everyChunkTested_data() {
        QTest::addColumn<bool>("axisBelowBox");
        QTest::addColumn<QList<int>>("drawn");
        QTest::newRow("all in view") << false << QList<int>{0, 1, 2};
        QTest::newRow("middle chunk culled") << true << QList<int>{0, 2};
    }
    void everyChunkTested() {
        QFETCH(bool, axisBelowBox);
        QFETCH(QList<int>, drawn);
        QByteArray alternating;
        for (int i = 0; i < 27500; ++i)
            alternating += "AT";
        const QByteArray seq =
            QByteArray(5000, 'A') + alternating.left(55000) + QByteArray(30000, 'C');
        auto doc = fastaDoc(dir, seq);
        QVERIFY(doc);
        doc->setZVal(1, false);
        auto view = gapStrippedView(doc.get());
        update(*view);
        QVERIFY(showAndWait(*view, W, H));
        const PlotViewProbe hooks = probe(*view);
        QCOMPARE(hooks.chunkCount(), 3);
        QVERIFY(hooks.chunk(0).getRadius() > 1000);
        QVERIFY(hooks.chunk(1).getRadius() < 100);
        QVERIFY(hooks.chunk(2).getRadius() > 1000);

        PlotView::Camera cam;
        cam.xTrans = 100 - view->getCenterX(); // z 0 .. 225 at x 100 .. 325 of the box
        if (axisBelowBox)
            cam.yTrans = view->getCenterY() - float(view->getOrthoHeight() / 2) - 300;
        view->setCamera(cam);
        const QImage image = view->grabFramebuffer();
        QCOMPARE(QList<int>(hooks.drawnIndices().begin(), hooks.drawnIndices().end()), drawn);
        QCOMPARE(hooks.drawnChunks(), int(drawn.size()));
        // The run of C is on screen either way.
        QVERIFY(countColour(image, blue) > 20);
    }

    // Gamma 1 on a short range: every vertex in one cell, a circle of radius 0.04. The box is
    // still 2 tall, so the axis and the curve show instead of a black view.
    void smallGammaNotBlack() {
        auto doc = fastaDoc(dir, "AAAAAAAAAA");
        QVERIFY(doc);
        doc->setGammaVal(1, false);
        auto view = gapStrippedView(doc.get());
        update(*view);
        QVERIFY(view->getCircleRadius() < 1);
        QVERIFY(showAndWait(*view, W, H));
        QCOMPARE(view->getOrthoHeight(), 2);
        QCOMPARE(view->getOrthoWidth(), 2);
        const QImage image = view->grabFramebuffer();
        // The z axis crosses the whole width; the turning axis lies along it.
        QVERIFY2(countColour(image, red) > W / 2,
                 qPrintable(QString::number(countColour(image, red))));
        QVERIFY(countColour(image, white) > W / 2);
    }

    // A short stretch of curve zoomed in (gamma 10, the box about 28 units tall), once 20000
    // units out and once 25,000,000 units out (250 M vertices at Z 40), the camera moved with
    // it: the two pictures are the same. Stored as float from the start, the far one would
    // stand on steps of 2 units (about 20 pixels). Both lie past the axes, which end at 10000.
    void farAlongAsSharp() {
        QRandomGenerator random(17);
        QByteArray seq(300, 'A');
        for (char& c : seq)
            c = "ACGT"[random.bounded(4)];
        auto doc = fastaDoc(dir, seq);
        QVERIFY(doc);
        doc->setGammaVal(10, false);
        doc->setKVal(2, false);
        auto view = gapStrippedView(doc.get());
        update(*view);
        QVERIFY(showAndWait(*view, W, H));
        QVERIFY(view->getOrthoHeight() < 40);

        auto pictureAt = [&](qint64 before) {
            PlotViewProbe::setPlacedBefore(*view, before);
            update(*view);
            PlotView::Camera cam;
            cam.xTrans = -float(double(before) * 0.1); // whole numbers: exact in float
            view->setCamera(cam);
            return view->grabFramebuffer();
        };
        const QImage nearPicture = pictureAt(200000);
        const QImage farPicture = pictureAt(250000000);
        QCOMPARE(probe(*view).drawnChunks(), 1);
        QCOMPARE(farPicture.size(), nearPicture.size());
        int curve = 0;
        int differing = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const QRgb a = nearPicture.pixel(x, y) & 0xffffff;
                curve += a != 0;
                differing += a != (farPicture.pixel(x, y) & 0xffffff);
            }
        }
        QVERIFY2(curve > 2000, qPrintable(QString::number(curve)));
        QVERIFY2(differing <= curve / 50,
                 qPrintable(QStringLiteral("%1 of %2 pixels differ").arg(differing).arg(curve)));
    }

    // A flat or nearly flat curve panned so that its axis point lies outside the box while
    // the curve is still on screen. A sphere of half the z range alone would cull it.
    void sphereHoldsTheSpread_data() {
        QTest::addColumn<int>("z");
        QTest::addColumn<float>("xTrans");
        QTest::addColumn<float>("yTrans");
        QTest::addColumn<float>("yRot");
        QTest::addColumn<QRect>("region"); // on screen, where no axis is
        // z 0..200 runs over columns 0..27; only y = -750 (row 88) and below reach the box.
        QTest::newRow("small Z, axis above the box")
            << 4 << 0.0f << 1200.0f << 90.0f << QRect(QPoint(3, 0), QPoint(26, 85));
        // Face-on, the axis 100 left of the box; the square's right part shows.
        QTest::newRow("Z 0, face-on, axis left of the box")
            << 0 << -100.0f << 0.0f << 0.0f << QRect(QPoint(2, 0), QPoint(85, 140));
    }
    void sphereHoldsTheSpread() {
        QFETCH(int, z);
        QFETCH(float, xTrans);
        QFETCH(float, yTrans);
        QFETCH(float, yRot);
        QFETCH(QRect, region);
        Scene s = shownScene(dir, randomBases(20000, 5), z);
        QVERIFY(s.view);
        QCOMPARE(probe(*s.view).chunkCount(), 1);
        PlotView::Camera cam;
        cam.xTrans = xTrans;
        cam.yTrans = yTrans;
        cam.yRot = yRot;
        s.view->setCamera(cam);
        const QImage image = s.view->grabFramebuffer();
        QCOMPARE(probe(*s.view).drawnChunks(), 1);
        int curve = 0;
        for (const QColor& c : {red, blue, green, magenta})
            curve += countColour(image, c, region);
        QVERIFY2(curve > 20, qPrintable(QString::number(curve)));
        // The frustum of that paint culls the sphere of the z range alone.
        const DisplayList& list = probe(*s.view).chunk(0);
        const float oldRadius = float((list.getVertexCount() / 2) * list.getVertexSpacing());
        QVERIFY(!DisplayList::sphereInFrustum(oldRadius + list.getFirstZ(), oldRadius));
        QVERIFY(list.sphereInFrustum());
    }

    // T, then A up to the 30000th vertex, then C: the C is the first vertex of a new chunk and
    // no segment joins it to the last A. One A fewer keeps the C in the first chunk, and the
    // blue step from -750 to +750 appears.
    void noJoiningSegment_data() {
        QTest::addColumn<int>("aCount");
        QTest::addColumn<int>("chunks");
        QTest::addColumn<bool>("seeStep");
        QTest::newRow("split") << 29999 << 2 << false;
        QTest::newRow("one chunk") << 29998 << 1 << true;
    }
    void noJoiningSegment() {
        QFETCH(int, aCount);
        QFETCH(int, chunks);
        QFETCH(bool, seeStep);
        Scene s = shownScene(dir, "T" + QByteArray(aCount, 'A') + "C", 400);
        QVERIFY(s.view);
        QCOMPARE(probe(*s.view).chunkCount(), chunks);
        PlotView::Camera cam;
        cam.xTrans = -29000; // z 30000 near x 1000
        s.view->setCamera(cam);
        const QImage image = s.view->grabFramebuffer();
        const int x = int(orthoPixel(*s.view, {W, H}, 0, 30000).x());
        const QRect seam(QPoint(x - 5, 0), QPoint(x + 5, H - 1));
        QCOMPARE(countColour(image, blue, seam) > 100, seeStep);
        QVERIFY(countColour(image, red) > 50); // the run of A is drawn either way
    }

    // The main window rebuilds a view before it shows it: the rebuild holds at once, and the
    // curve appears once the context exists.
    void rebuildBeforeShow() {
        auto doc = fastaDoc(dir, blocks());
        QVERIFY(doc);
        doc->setKVal(1, false);
        doc->setZVal(400, false);
        auto view = gapStrippedView(doc.get());
        update(*view);
        QVERIFY(!view->isValid());
        QCOMPARE(view->endVertex->x, 750.0f);
        QCOMPARE(view->endVertex->y, 750.0f);
        QCOMPARE(view->endVertex->z, 800.0f);
        QVERIFY(view->getCircleRadius() > 1090 && view->getCircleRadius() < 1091);
        QVERIFY(probe(*view).chunk(0).needsUpload());
        QVERIFY(showAndWait(*view, W, H));
        const QImage image = view->grabFramebuffer();
        QVERIFY(!probe(*view).chunk(0).needsUpload());
        QVERIFY(probe(*view).chunk(0).getListId() != 0);
        for (const QColor& c : {red, blue, green, magenta})
            QVERIFY(countColour(image, c) > 20);
    }

    // Moving the view into a workspace gives it a new context; the curve comes back, and the
    // window operations go to the sub-window.
    void reparentKeepsCurve() {
        auto doc = fastaDoc(dir, blocks());
        QVERIFY(doc);
        doc->setKVal(1, false);
        doc->setZVal(400, false);
        auto owned = gapStrippedView(doc.get());
        RawView* view = owned.get();
        update(*view);
        QVERIFY(showAndWait(*view, W, H));
        const QImage before = view->grabFramebuffer();
        QVERIFY(countColour(before, green) > 20);

        const float radius = view->getCircleRadius();
        QSignalSpy contextGone(view->context(), &QOpenGLContext::aboutToBeDestroyed);
        QMdiArea area;
        area.resize(800, 600);
        QMdiSubWindow* sub = area.addSubWindow(owned.release());
        view->setCaption(QStringLiteral("curve.fasta"));
        QCOMPARE(sub->windowTitle(), QStringLiteral("curve.fasta"));
        view->setGeometry(QRect(10, 20, W + 50, H + 80));
        QCOMPARE(sub->geometry(), QRect(10, 20, W + 50, H + 80));
        area.show();
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QTRY_VERIFY(view->isValid());
        view->setFocus();
        QCOMPARE(area.activeSubWindow(), sub);
        QVERIFY(view->isActiveWindow());
        const QImage after = view->grabFramebuffer();
        QCOMPARE(contextGone.count(), 1);
        QVERIFY(countColour(after, green) > 20);
        QCOMPARE(view->getCircleRadius(), radius);
        QCOMPARE(probe(*view).chunkCount(), 1);
        QVERIFY(probe(*view).chunk(0).getListId() != 0);
        QVERIFY(view->close());
        QVERIFY(sub->isHidden());
    }

    // The picture scaled to the page, aspect kept, centred.
    void printContents() {
        Scene s = shownScene(dir, blocks(), 400);
        QVERIFY(s.view);
        QImage page(800, 800, QImage::Format_RGB32);
        page.fill(Qt::gray);
        {
            QPainter painter(&page);
            s.view->print_contents(&painter);
        }
        // 400 x 300 grows to 800 x 600, rows 100 to 699.
        QCOMPARE(QColor(page.pixel(400, 50)), QColor(Qt::gray));
        QCOMPARE(QColor(page.pixel(400, 750)), QColor(Qt::gray));
        QCOMPARE(QColor(page.pixel(790, 110)), black);
        QCOMPARE(QColor(page.pixel(790, 690)), black);
        for (const QColor& c : {red, blue, green, magenta})
            QVERIFY(countColour(page, c) > 20);
    }

    // While automatic rotation is on every view turns by the shared angle, not its own.
    void sharedRotationAngle() {
        Scene s = shownScene(dir, randomBases(3000, 9), 40);
        QVERIFY(s.view);
        const float start = PlotView::getAutoZ();
        for (int i = 0; i < 10; ++i)
            PlotView::rotateIncrement();
        QCOMPARE(PlotView::getAutoZ(), start + 50);
        PlotView::Camera cam;
        cam.yRot = 0; // look down the axis, so the turn shows
        cam.zRot = PlotView::getAutoZ();
        s.view->setCamera(cam);
        const QImage ownAngle = s.view->grabFramebuffer();
        PlotView::setAutoRotate(true);
        cam.zRot = 0;
        s.view->setCamera(cam);
        const QImage shared = s.view->grabFramebuffer();
        QCOMPARE(shared, ownAngle);
        PlotView::setAutoRotate(false);
        QVERIFY(s.view->grabFramebuffer() != ownAngle);
    }
};

QTEST_MAIN(TestPlotViewRender)
#include "tst_plotview_render.moc"
