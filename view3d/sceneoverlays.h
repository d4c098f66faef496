#pragma once

#include "view3d/curvescene.h"
#include "view3d/featurebands.h"
#include "view3d/overlaypainter.h"
#include "view3d/positionindex.h"
#include "view3d/tickplacement.h"

#include <QColor>
#include <QFont>
#include <QSizeF>

#include <vector>

// A scene's overlays placed for a picture of it, as the view places its own: the ticks, the
// marker's point, the legend, and the vertices the highlight draws. Positions come from the
// scene's own list; a scene without them has no ticks, marker or highlight.
class SceneOverlays {
public:
    explicit SceneOverlays(const CurveScene& scene);

    // The ticks for a picture of size through the scene's matrices.
    TickPlacement ticks(QSizeF size) const;
    // Everything paint() of OverlayPainter draws, for a picture of size on background; the
    // legend when legend says so.
    // Labels are measured in font, the one their painter paints with.
    OverlayPainter::Content content(QSizeF size, const QColor& background, bool legend,
                                    const QFont& font = QFont()) const;

    // The highlighted vertices, per strip, in the strips' order.
    struct Run {
        int strip = 0;
        int first = 0;
        int count = 0;
    };
    std::vector<Run> highlightRuns() const;

    // The feature bands laid along the strips, when the scene shows them (else none), what
    // each shows under the kind filter, and the strips as the bands see them.
    const FeatureBands& bands() const { return featureBands; }
    const std::vector<char>& bandsShown() const { return shownBands; }
    std::vector<FeatureBands::Strip> bandStrips() const;
    // The strips the picture draws, ascending.
    std::vector<int> drawn() const;
    // Lane titles placed through transform (projection x modelview) on a picture of size;
    // a title whose point is behind the eye is left out.
    static std::vector<OverlayPainter::LaneLabel>
    placeLaneLabels(const std::vector<CurveScene::Overlays::LaneLabel>& labels,
                    const viewmath::Matrix4& transform, QSizeF size);

private:
    // For ascending 0-based base indices, the vertex of the first base placed at each or after.
    std::vector<PositionIndex::Vertex> locate(const std::vector<qint64>& indices) const;
    PositionIndex::Vertex vertexAt(qint64 vertex) const;
    // The strips the picture draws: the view's, or those with a vertex inside it.
    std::vector<int> drawnStrips(const viewmath::Matrix4& transform) const;
    TickPlacement::Curve curve(const viewmath::Matrix4& transform) const;

    const CurveScene& scene;
    std::vector<qint64> offsets; // of each strip's first vertex, and the count after the last
    bool positioned = false;     // a position for every vertex
    FeatureBands featureBands;
    std::vector<char> shownBands;
};
