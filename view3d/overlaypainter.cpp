/*
 * Breaks the placed overlays of a picture into small pieces and draws them with QPainter. pieces()
 * walks the layers bottom to top and gives each piece a whole-pixel anchor, bounds about that
 * anchor and a key built from what decides its pixels; paintPiece() then draws one about the
 * painter's origin. paint() does both for a whole picture, moving the origin from anchor to
 * anchor. Bounds and drawing are worked out separately from the same fonts and offsets, so a
 * change to one needs the other. Space stands apart: it keeps taken boxes on a grid so that labels
 * do not overlap.
 */
#include "view3d/overlaypainter.h"

#include "view3d/legend.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace {

// Ticks, their labels and the marker take the background's opposite side of grey.
bool darkOn(const QColor& background) {
    // Lightness runs from 0 for black to 1 for white; exactly 0.5 counts as light and so gets dark
    // ink.
    return background.lightnessF() < 0.5;
}

QColor tickInk(const QColor& background) {
    return darkOn(background) ? QColor(230, 230, 230) : QColor(30, 30, 30);
}

// The marker's ring: its radius and the widths of its rim and its ink.
constexpr double ringRadius = 6;
// The rim is stroked first and the ink over its middle, so (4 - 2) / 2 = 1 pixel of rim stays
// visible on either side of the ink.
constexpr double rimWidth = 4;
constexpr double inkWidth = 2;
// The legend's corner of the picture: at most this large, and a row more for each kind.
constexpr int legendWidth = 240;
constexpr int legendHeight = 200;
constexpr int legendKindRow = 20;
// A label's swatch: its side, and where the text begins after it.
constexpr double swatchSide = 8;
// The swatch covers x 3 to 11 and its rim reaches 12; text starting at 14 has its own rim from 13,
// so the two do not touch.
constexpr double labelText = 14;
// Cells of the label space, in pixels.
constexpr double cellSide = 32;

} // namespace

// The veil keeps the background's hue at an opacity of 0.7, so 30 % of the picture beneath still
// shows through.
QColor OverlayPainter::veilColour(const QColor& background) {
    QColor veil = background;
    veil.setAlphaF(static_cast<float>(highlightVeil));
    return veil;
}

// Sized in pixels, not points, so that text keeps its proportion to the picture whatever the
// device's resolution. Measuring and painting must both take this font, or text would run out of
// its bounds.
QFont OverlayPainter::labelFont() const {
    QFont label = font;
    label.setPixelSize(11);
    return label;
}

// Measures with the font that paintLabel() draws in, so labelBounds() of this width gives the same
// box as the piece made by pieces().
double OverlayPainter::labelWidth(const QString& text) const {
    return QFontMetricsF(labelFont()).horizontalAdvance(text);
}

QRect OverlayPainter::labelBounds(double textWidth) {
    // The font's height at its pixel size of 11, with room for the rim.
    constexpr int height = 16;
    // QRect built from two corners includes both: rows -19 to 0 make it 20 pixels high. A text
    // 30.2 wide ends at ceil(14 + 30.2 + 2) = 47, the last 2 being room for the rim.
    return QRect(QPoint(1, -3 - height),
                 QPoint(static_cast<int>(std::ceil(labelText + textWidth + 2)), 0));
}

// Runs pieces() on a content holding the ticks alone, so the boxes match what is painted. The step
// must come along, since ticks without a label of their own take their text, and so their width,
// from it.
std::vector<QRectF> OverlayPainter::tickBoxes(const Content& content) const {
    Content ticks;
    ticks.ticks = content.ticks;
    ticks.tickStep = content.tickStep;
    std::vector<QRectF> boxes;
    for (const Piece& piece : pieces(ticks))
        boxes.push_back(QRectF(piece.bounds.translated(piece.anchor)));
    return boxes;
}

// The grid has at least one cell each way, so an empty picture still gives valid indices. A width
// of 100 needs ceil(100 / 32) = 4 columns, the last one partly outside the picture.
OverlayPainter::Space::Space(QSizeF size) : area(QPointF(0, 0), size) {
    columns = std::max(1, static_cast<int>(std::ceil(size.width() / cellSide)));
    rows = std::max(1, static_cast<int>(std::ceil(size.height() / cellSide)));
    cells.resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
}

// Cells lie row after row; the caller keeps column and row within the grid, as nothing is checked
// here.
std::vector<int>& OverlayPainter::Space::cellOf(int column, int row) {
    return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                 static_cast<std::size_t>(column)];
}

// One cell is enough to look in, because take() enters a box in every cell it meets. A point
// outside the picture is not covered, though take() refuses boxes there too.
bool OverlayPainter::Space::covered(QPointF point) const {
    if (!area.contains(point))
        return false;
    // The area includes its right and bottom edges: in a picture 64 wide, x = 64 gives column 2 of
    // 0 to 1, so it is brought back to 1.
    const int column = std::min(columns - 1, static_cast<int>(point.x() / cellSide));
    const int row = std::min(rows - 1, static_cast<int>(point.y() / cellSide));
    for (const int b : cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                             static_cast<std::size_t>(column)])
        if (boxes[static_cast<std::size_t>(b)].contains(point))
            return true;
    return false;
}

bool OverlayPainter::Space::take(const QRectF& box) {
    if (!area.contains(box))
        return false;
    // The range of cells the box meets: one from x = 20 to 70 spans columns 0 to 2. Clamping
    // catches a box that ends on the picture's far edge.
    const int left = std::clamp(static_cast<int>(box.left() / cellSide), 0, columns - 1);
    const int right = std::clamp(static_cast<int>(box.right() / cellSide), 0, columns - 1);
    const int top = std::clamp(static_cast<int>(box.top() / cellSide), 0, rows - 1);
    const int bottom = std::clamp(static_cast<int>(box.bottom() / cellSide), 0, rows - 1);
    // All cells are tested before anything is stored, so a refused box leaves no trace. Boxes that
    // only share an edge do not intersect and both fit. A large box may be tested more than once,
    // which does not change the answer.
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c)
            for (const int b : cellOf(c, r))
                if (boxes[static_cast<std::size_t>(b)].intersects(box))
                    return false;
    // Cells hold indices, not pointers, as the vector of boxes may move its contents when it
    // grows.
    const int index = static_cast<int>(boxes.size());
    boxes.push_back(box);
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c)
            cellOf(c, r).push_back(index);
    return true;
}

std::vector<OverlayPainter::Piece> OverlayPainter::pieces(const Content& content) const {
    std::vector<Piece> out;
    // The background goes into each key because rims and ink depend on it: the same text on
    // another background is another image.
    const QString background = content.background.name();
    const QFontMetricsF metrics(labelFont());
    // The order of layers is the order of painting, so later pieces cover earlier ones.
    for (const Layer layer : layers) {
        switch (layer) {
        case Layer::Highlight:
            break; // drawn with the curve
        case Layer::Labels:
            for (const Label& label : content.labels) {
                Piece piece;
                piece.layer = layer;
                // Floor, not a plain cast, which would round towards zero: -0.4 must go to pixel
                // -1, not 0, or pieces would shift at the picture's left and top edges.
                piece.anchor = QPoint(static_cast<int>(std::floor(label.at.x())),
                                      static_cast<int>(std::floor(label.at.y())));
                piece.text = label.text;
                piece.colour = label.colour;
                piece.bounds = labelBounds(metrics.horizontalAdvance(label.text));
                // The swatch's colour is part of the key, since two features may share a name but
                // not a kind. The three values go in with one call, so a percent sign and digit in
                // the text is not taken for a placeholder.
                piece.key = QStringLiteral("label %1 %2 %3")
                                .arg(background, label.colour.name(), label.text);
                out.push_back(piece);
            }
            break;
        case Layer::Ticks:
            for (const TickPlacement::Tick& tick : content.ticks) {
                Piece piece;
                piece.layer = layer;
                piece.anchor = QPoint(static_cast<int>(std::floor(tick.at.x())),
                                      static_cast<int>(std::floor(tick.at.y())));
                // A tick's own label wins; otherwise the text is made from its position and the
                // step between ticks.
                piece.text = tick.label.isEmpty()
                                 ? TickPlacement::label(tick.position, content.tickStep)
                                 : tick.label;
                // The tick's line through the anchor's pixel, the label above right of it.
                const int top = static_cast<int>(std::floor(-7.5 - metrics.height() - 1));
                const int right =
                    static_cast<int>(std::ceil(4.5 + metrics.horizontalAdvance(piece.text) + 2));
                // The bounds hold the line, which runs from -4 to 4, and the label above it. With
                // a font height of 13, top is floor(-7.5 - 13 - 1) = -22, the last 1 being the
                // rim.
                piece.bounds = QRect(QPoint(-2, top), QPoint(right, 5));
                piece.key = QStringLiteral("tick %1 %2").arg(background, piece.text);
                out.push_back(piece);
            }
            break;
        case Layer::Marker:
            if (content.marker) {
                Piece piece;
                piece.layer = layer;
                piece.anchor = QPoint(static_cast<int>(std::floor(content.marker->x())),
                                      static_cast<int>(std::floor(content.marker->y())));
                // Pixels -10 to 10 each way. The ring's rim reaches about 6 + 4 / 2 = 8 from the
                // centre of the anchor's pixel, so it fits with room to spare.
                piece.bounds = QRect(-10, -10, 21, 21);
                piece.key = QStringLiteral("marker %1").arg(background);
                out.push_back(piece);
            }
            break;
        case Layer::Legend:
            if (content.legend) {
                Piece piece;
                piece.layer = layer;
                // The anchor stays at its default of 0, 0, the picture's top left. Rows are capped
                // at one past the most kinds listed, for the row that counts the rest: 12 kinds
                // with 8 listed give 200 + 20 * 9 = 380, and 400 with a note.
                piece.bounds = QRect(0, 0, legendWidth,
                                     legendHeight +
                                         legendKindRow * static_cast<int>(std::min<qsizetype>(
                                                             content.legendKinds.size(),
                                                             content.legendMostKinds + 1)) +
                                         (content.legendNote.isEmpty() ? 0 : legendKindRow));
                // Names all that changes the legend besides the font; a new option that alters its
                // look has to join the key, or an image kept from before would be shown.
                piece.key = QStringLiteral("legend %1 %2 %3 %4 %5")
                                .arg(background)
                                .arg(content.legendWithGap ? 1 : 0)
                                .arg(content.legendMostKinds)
                                .arg(content.legendKinds.join(QLatin1Char('/')))
                                .arg(content.legendNote);
                out.push_back(piece);
            }
            break;
        case Layer::LaneLabels: {
            const QFontMetricsF lane(laneFont());
            for (const LaneLabel& label : content.laneLabels) {
                Piece piece;
                piece.layer = layer;
                piece.anchor = QPoint(static_cast<int>(std::floor(label.at.x())),
                                      static_cast<int>(std::floor(label.at.y())));
                piece.text = label.text;
                // Below right of the lane's top left corner, inside the lane.
                const int bottom = static_cast<int>(std::ceil(4 + lane.height() + 1));
                const int right =
                    static_cast<int>(std::ceil(4 + lane.horizontalAdvance(label.text) + 2));
                piece.bounds = QRect(QPoint(-2, -2), QPoint(right, bottom));
                piece.key = QStringLiteral("lane %1 %2").arg(background, label.text);
                out.push_back(piece);
            }
            break;
        }
        }
    }
    return out;
}

// Expects the origin at the piece's anchor. Marker and legend draw from the content alone, while
// the others take their text from the piece, so the content must be the one the piece was made
// from.
void OverlayPainter::paintPiece(QPainter& painter, const Piece& piece,
                                const Content& content) const {
    switch (piece.layer) {
    case Layer::Highlight:
        break;
    case Layer::Labels:
        paintLabel(painter, piece, content);
        break;
    case Layer::Ticks:
        paintTick(painter, piece, content);
        break;
    case Layer::Marker:
        paintMarker(painter, content);
        break;
    case Layer::Legend:
        paintLegend(painter, content);
        break;
    case Layer::LaneLabels:
        paintLaneLabel(painter, piece, content);
        break;
    }
}

void OverlayPainter::paint(QPainter& painter, const QRectF& area, const Content& content) const {
    for (const Piece& piece : pieces(content)) {
        // Saved and restored around each piece, so that the shifts to the anchors do not add up.
        painter.save();
        painter.translate(area.topLeft() + QPointF(piece.anchor));
        paintPiece(painter, piece, content);
        painter.restore();
    }
}

void OverlayPainter::paintTick(QPainter& painter, const Piece& piece,
                               const Content& content) const {
    const QColor ink = tickInk(content.background);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    QPen pen(ink, 1.0);
    // A flat cap ends the line exactly at its end points; a square one would lengthen it by half a
    // pixel each way.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.drawLine(QPointF(0.5, -4), QPointF(0.5, 4));

    const QFont label = labelFont();
    painter.setFont(label);
    const QFontMetricsF metrics(label);
    // Above and right of the tick, with a rim of the background that keeps the label legible
    // where it lies over the curve.
    const QPointF at(4.5, -7.5 - metrics.descent());
    painter.setPen(content.background);
    for (const QPointF d : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
        painter.drawText(at + d, piece.text);
    painter.setPen(ink);
    painter.drawText(at, piece.text);
    painter.restore();
}

void OverlayPainter::paintLabel(QPainter& painter, const Piece& piece,
                                const Content& content) const {
    const QColor ink = tickInk(content.background);
    const QFont label = labelFont();
    const QFontMetricsF metrics(label);
    painter.save();
    // Smoothing is off for the swatch, to keep its edges hard, and on again for the text.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The swatch in the kind's colour within a rim of the background, level with the text.
    const double baseline = -3 - metrics.descent();
    // Half the ascent above the baseline is roughly the middle of the letters. With an ascent of
    // 10 and a descent of 3 the baseline is -6, the middle -10, and the swatch runs from -14 to
    // -6.
    const double middle = baseline - metrics.ascent() / 2 + 1;
    const QRectF swatch(3, std::round(middle - swatchSide / 2), swatchSide, swatchSide);
    painter.fillRect(swatch.adjusted(-1, -1, 1, 1), content.background);
    painter.fillRect(swatch, piece.colour);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setFont(label);
    const QPointF at(labelText, baseline);
    painter.setPen(content.background);
    for (const QPointF d : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
        painter.drawText(at + d, piece.text);
    painter.setPen(ink);
    painter.drawText(at, piece.text);
    painter.restore();
}

void OverlayPainter::paintMarker(QPainter& painter, const Content& content) const {
    // A ring in the background's opposite, with a rim of the background: seen on any curve.
    const QColor ink = darkOn(content.background) ? QColor(255, 255, 255) : QColor(0, 0, 0);
    constexpr int segments = 24;
    QPolygonF ring;
    // Corners stand 15 degrees apart about 0.5, 0.5, the centre of the anchor's pixel;
    // drawPolygon() closes the ring.
    for (int i = 0; i < segments; ++i) {
        const double a = 2 * 3.14159265358979323846 * i / segments;
        ring << QPointF(0.5 + ringRadius * std::cos(a), 0.5 + ringRadius * std::sin(a));
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(content.background, rimWidth));
    painter.drawPolygon(ring);
    painter.setPen(QPen(ink, inkWidth));
    painter.drawPolygon(ring);
    painter.restore();
}

void OverlayPainter::paintLegend(QPainter& painter, const Content& content) const {
    painter.save();
    // The legend takes the font at its given size, unlike the labels, whose pixel sizes are set
    // here.
    painter.setFont(font);
    legend::paint(
        painter,
        QRectF(0, 0, legendWidth, legendHeight + legendKindRow * (content.legendKinds.size() + 1)),
        content.legendWithGap, content.background, 1.0, content.legendKinds,
        content.legendMostKinds, content.legendNote);
    painter.restore();
}

// Shared by pieces() and paintLaneLabel(), so that the measured bounds fit the bold text, which is
// wider than plain text.
QFont OverlayPainter::laneFont() const {
    QFont lane = font;
    lane.setPixelSize(13);
    lane.setBold(true);
    return lane;
}

void OverlayPainter::paintLaneLabel(QPainter& painter, const Piece& piece,
                                    const Content& content) const {
    const QColor ink = tickInk(content.background);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QFont lane = laneFont();
    painter.setFont(lane);
    const QFontMetricsF metrics(lane);
    // Inside the lane at its start, rimmed with the background like the ticks' labels.
    const QPointF at(4, 4 + metrics.ascent());
    // The rim is the text drawn four times in the background, one pixel off each way. The ink must
    // come last or the rim would cover it.
    painter.setPen(content.background);
    for (const QPointF d : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
        painter.drawText(at + d, piece.text);
    painter.setPen(ink);
    painter.drawText(at, piece.text);
    painter.restore();
}
