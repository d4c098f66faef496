#pragma once

// Helpers shared by the view3d tests: documents read from real files, pictures and stdout.

#include "curve/nogapparser.h"
#include "document/korviadoc.h"
#include "tests/support/plotviewprobe.h"
#include "tests/support/stdoutcapture.h"
#include "view3d/plotview.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace fixture {

// A document read from a one-record FASTA file written into dir; its range is the whole
// sequence.
inline std::unique_ptr<KorviaDoc> fastaDoc(const QTemporaryDir& dir, const QByteArray& sequence) {
    const QString path = dir.filePath(QStringLiteral("curve.fasta"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return nullptr;
    file.write(">test\n");
    for (qsizetype i = 0; i < sequence.size(); i += 70)
        file.write(sequence.mid(i, 70) + '\n');
    file.close();
    auto doc = std::make_unique<KorviaDoc>();
    if (!doc->openDocument(path))
        return nullptr;
    return doc;
}

inline QByteArray repeated(char base, int n) {
    return QByteArray(n, base);
}

// A PlotView whose snapshot a test can set directly, past the document's setters.
class RawView : public PlotView {
public:
    using PlotView::PlotView;
    void rebuildWith(const KorviaData& data) {
        modelData = data;
        updateView();
    }
    const KorviaData& snapshot() const { return modelData; }
};

inline std::unique_ptr<RawView> gapStrippedView(KorviaDoc* doc, QWidget* parent = nullptr) {
    return std::make_unique<RawView>(std::make_unique<NoGapParser>(), ViewGapStripped, doc, parent);
}

// What the view keeps for tests only: chunks, cells, counters.
inline PlotViewProbe probe(const PlotView& view) {
    return PlotViewProbe(view);
}

// The snapshot taken and the curve rebuilt, as the document does it.
inline void update(PlotView& view) {
    static_cast<KorviaView&>(view).update();
}

// Shows the view at the given size and waits until it can be read back.
inline bool showAndWait(QWidget& w, int width, int height) {
    w.resize(width, height);
    w.QWidget::show();
    return QTest::qWaitForWindowExposed(&w);
}

// Pixels of exactly the given colour inside rect.
inline int countColour(const QImage& image, QColor colour, QRect rect = {}) {
    if (rect.isNull())
        rect = image.rect();
    rect &= image.rect();
    const QRgb want = colour.rgb() & 0xffffff;
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            n += (image.pixel(x, y) & 0xffffff) == want;
    return n;
}

inline const QColor red(255, 0, 0);
inline const QColor green(0, 255, 0);
inline const QColor blue(0, 0, 255);
inline const QColor magenta(255, 0, 255);
inline const QColor black(0, 0, 0);
inline const QColor white(255, 255, 255);

// The shared display options as a new window has them, without the overlays: tests of the
// curve's own pixels start from here.
inline void plainDisplay() {
    PlotView::setLegendShown(false);
    PlotView::setTicksShown(false);
    PlotView::setProjection(1);
    PlotView::setBackgroundColor(0);
    PlotView::setAutoRotate(false);
}

// Rows and columns of the picture where the colour appears inside rect (the whole picture
// when rect is null).
inline QRect colourBounds(const QImage& image, QColor colour, QRect rect = {}) {
    if (rect.isNull())
        rect = image.rect();
    rect &= image.rect();
    QRect bounds;
    const QRgb want = colour.rgb() & 0xffffff;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if ((image.pixel(x, y) & 0xffffff) == want)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Where a model point lands in a view of the given pixel size, for the orthographic box of
// the view and the default turn of 90 degrees about y (model z runs to the right).
inline QPointF orthoPixel(const PlotView& view, QSize pixels, float y, float z) {
    const PlotView::Camera cam = view.camera();
    const double eyeX = z + cam.xTrans + view.getCenterX();
    const double eyeY = y + cam.yTrans;
    const double top = view.getCenterY() + view.getOrthoHeight() / 2;
    return {eyeX / view.getOrthoWidth() * pixels.width(),
            (top - eyeY) / view.getOrthoHeight() * pixels.height()};
}

} // namespace fixture
