#pragma once

#include "view3d/legend.h"
#include "view3d/tickplacement.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

class QPainter;

// What is drawn over a picture of the curve, with QPainter and without GL, for the view, for
// image files and for printed pages alike: every length is in picture pixels, so a painter
// scaled for a larger picture scales all of it. The layers come in pieces (a tick with its
// label, the marker, the legend), each painted about a whole-pixel anchor: the view paints a
// piece once into a small image and copies it over its GL picture wherever it stands, the
// exports paint the pieces in place, and both get the same pixels.
class OverlayPainter {
public:
    // The layers over the curve, bottom to top. The highlight is part of the curve's drawing
    // (the view's GL, the exports' tracer), which takes its look from here; pieces() gives
    // the others, in this order. A new layer gets its place in this list and in pieces().
    // The feature bands are drawn with the curve, under the highlight, in the colours of
    // featurestyle; their labels are the first layer here. A comparison's lane titles come last.
    enum class Layer { Highlight, Labels, Ticks, Marker, Legend, LaneLabels };
    static constexpr std::array<Layer, 6> layers{Layer::Highlight, Layer::Labels,
                                                 Layer::Ticks,     Layer::Marker,
                                                 Layer::Legend,    Layer::LaneLabels};

    // The title of one curve of a comparison, at the start of its lane: at is the top of the
    // lane where it begins on the picture, the text stands below right of it.
    struct LaneLabel {
        QPointF at;
        QString text;
    };

    // The highlight: the whole picture dims under a veil of the background this opaque, then
    // the highlighted vertices are drawn over it in their own colours, this wide (a lone one a
    // square dot of this side). A span of a genome seen whole draws every n-th vertex, at most
    // this many.
    static constexpr double highlightVeil = 0.7;
    static constexpr double highlightWidth = 3;
    static constexpr qint64 highlightMostVertices = qint64(4) << 20;
    static QColor veilColour(const QColor& background);

    // A feature's label: its name after a swatch of its kind's colour, above right of at.
    struct Label {
        QPointF at;
        QString text;
        QColor colour;
        bool operator==(const Label&) const = default;
    };

    // The overlays of one picture, placed.
    struct Content {
        QColor background{0, 0, 0};
        std::vector<TickPlacement::Tick> ticks;
        qint64 tickStep = 0;
        std::optional<QPointF> marker; // where the marked base's vertex lands
        bool legend = false;
        bool legendWithGap = false; // the rule places gaps: the key shows their grey
        std::vector<Label> labels;
        // The feature kinds the legend lists under the bases, with their colours.
        QStringList legendKinds;
        // How many of them the key lists before a row tells how many more; a small picture
        // lists fewer (legend::kindsThatFit).
        int legendMostKinds = legend::mostKinds;
        // The legend's last row: the axes' scale when they are scaled apart.
        QString legendNote;
        std::vector<LaneLabel> laneLabels;
        bool empty() const {
            return ticks.empty() && !marker && !legend && labels.empty() && laneLabels.empty();
        }
    };

    // One piece: painted by paintPiece() about anchor, inside bounds (relative to the
    // anchor). Pieces of one key paint the same pixels.
    struct Piece {
        Layer layer = Layer::Ticks;
        QPoint anchor;
        QRect bounds;
        QString key;
        QString text;  // a tick's label, a feature's name, a lane's title
        QColor colour; // a feature label's swatch
    };

    // Text in font, at the overlays' own pixel sizes.
    explicit OverlayPainter(const QFont& font = QFont()) : font(font) {}

    // The pieces of the layers above the highlight, bottom to top.
    std::vector<Piece> pieces(const Content& content) const;
    // Paints piece with its anchor at the painter's origin.
    void paintPiece(QPainter& painter, const Piece& piece, const Content& content) const;
    // Paints every piece in place over area (the picture, in its pixels).
    void paint(QPainter& painter, const QRectF& area, const Content& content) const;

    // A label's extent about its anchor's pixel, for a text this wide (labelWidth()).
    static QRect labelBounds(double textWidth);
    double labelWidth(const QString& text) const;
    // Where pieces of ticks lie in the picture: labels keep off them.
    std::vector<QRectF> tickBoxes(const Content& content) const;

    // The boxes already kept in a picture, for placing labels greedily: a box is taken only
    // where it lies inside the picture and meets none taken before.
    class Space {
    public:
        explicit Space(QSizeF size);
        // Whether point lies in a box taken: no box about it can be taken then.
        bool covered(QPointF point) const;
        bool take(const QRectF& box);

    private:
        std::vector<int>& cellOf(int column, int row);
        QRectF area;
        int columns = 1;
        int rows = 1;
        std::vector<QRectF> boxes;
        std::vector<std::vector<int>> cells; // boxes meeting each cell of cellSide pixels
    };

private:
    QFont labelFont() const;
    void paintLabel(QPainter& painter, const Piece& piece, const Content& content) const;
    void paintTick(QPainter& painter, const Piece& piece, const Content& content) const;
    void paintMarker(QPainter& painter, const Content& content) const;
    void paintLegend(QPainter& painter, const Content& content) const;
    QFont laneFont() const;
    void paintLaneLabel(QPainter& painter, const Piece& piece, const Content& content) const;

    QFont font;
};
