// The legend's list of feature kinds in pictures of every height: it never runs past the
// picture's foot, and it says how many kinds it left out.

#include "view3d/legend.h"
#include "view3d/overlaypainter.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>

class TestLegendSize : public QObject {
    Q_OBJECT

private slots:
    void fitsThePicture_data();
    void fitsThePicture();
    void aspectNote_data();
    void aspectNote();
};

void TestLegendSize::fitsThePicture_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("withGap");
    QTest::addColumn<int>("kinds");
    QTest::addColumn<bool>("all");
    QTest::newRow("tall, a few kinds") << 800 << false << 7 << true;
    QTest::newRow("tall, more than the key lists") << 800 << false << 20 << false;
    QTest::newRow("small window") << 150 << false << 7 << false;
    QTest::newRow("small window, gaps") << 150 << true << 7 << false;
    QTest::newRow("room for the bases alone") << 110 << false << 3 << false;
    QTest::newRow("just tall enough") << 260 << true << 6 << true;
}

void TestLegendSize::fitsThePicture() {
    QFETCH(int, height);
    QFETCH(bool, withGap);
    QFETCH(int, kinds);
    QFETCH(bool, all);
    QStringList names;
    for (int i = 0; i < kinds; ++i)
        names << QStringLiteral("kind%1").arg(i);
    const int most = legend::kindsThatFit(withGap, kinds, height);
    QCOMPARE(most == kinds, all);
    QVERIFY(most <= legend::mostKinds);

    const std::vector<legend::Entry> entries = legend::entries(withGap, names, most);
    const std::size_t bases = withGap ? 5 : 4;
    QCOMPARE(entries.size(), bases + std::size_t(most) + (most < kinds ? 1 : 0));
    if (most < kinds) {
        const qsizetype more = kinds - most;
        QCOMPARE(entries.back().label, more == 1 ? QStringLiteral("1 more kind")
                                                 : QStringLiteral("%1 more kinds").arg(more));
    }

    // Painted, the key stays inside the picture whenever the bases themselves fit.
    QImage picture(400, height, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    OverlayPainter::Content content;
    content.legend = true;
    content.legendWithGap = withGap;
    content.legendKinds = names;
    content.legendMostKinds = most;
    const QRectF box =
        legend::paint(painter, QRectF(0, 0, 400, height), withGap, Qt::black, 1.0, names, most);
    if (most > 0 || height >= 200)
        QVERIFY2(box.bottom() <= height, qPrintable(QString::number(box.bottom())));
    // The overlay painter's piece for the key holds what it paints.
    const OverlayPainter overlay;
    bool found = false;
    for (const OverlayPainter::Piece& piece : overlay.pieces(content)) {
        if (piece.layer != OverlayPainter::Layer::Legend)
            continue;
        found = true;
        QVERIFY(piece.bounds.height() >= box.height());
    }
    QVERIFY(found);
}

// The note of axes scaled apart: the factor, or nothing in equal axes; and the key painted
// with it is one row taller than without.
void TestLegendSize::aspectNote_data() {
    QTest::addColumn<double>("zScale");
    QTest::addColumn<QString>("note");
    QTest::newRow("equal") << 1.0 << QString();
    QTest::newRow("a genome") << 0.00041 << QStringLiteral("axes scaled apart: z x 0.00041");
    QTest::newRow("a short curve stretched") << 2.5 << QStringLiteral("axes scaled apart: z x 2.5");
    QTest::newRow("not a number") << std::nan("") << QString();
}

void TestLegendSize::aspectNote() {
    QFETCH(double, zScale);
    QFETCH(QString, note);
    QCOMPARE(legend::aspectNote(zScale), note);
    QImage image(400, 400, QImage::Format_RGB32);
    QPainter painter(&image);
    const QRectF area(0, 0, 400, 400);
    const QRectF without = legend::paint(painter, area, false, Qt::black);
    const QRectF with =
        legend::paint(painter, area, false, Qt::black, 1.0, {}, legend::mostKinds, note);
    if (note.isEmpty())
        QCOMPARE(with, without);
    else
        QVERIFY(with.height() > without.height() && with.width() > without.width());
}

QTEST_MAIN(TestLegendSize)
#include "tst_legendsize.moc"
