// PlotView: the scene of what it shows, which exports draw without GL.

#include "view3d/plotview.h"

#include "document/korviadoc.h"

#include <algorithm>

CurveScene PlotView::scene() const {
    CurveScene scene;
    const KorviaDoc* doc = getDocument();
    scene.describe(viewID, curveData, doc ? doc->pathName() : QString(),
                   doc ? doc->title() : QString());
    scene.records = doc ? doc->sharedRecordSpans() : nullptr;
    scene.takeStrips(chunks());
    // The sequence the chunks were walked from: the document's may have changed since.
    scene.placePositions(curveData, *parser, drawnSequence.get());
    scene.size = QSize(std::max(width(), 1), std::max(height(), 1));
    scene.modelview = cameraMatrix();
    scene.projection = projectionNow();
    scene.projectionKind = getProjection();
    scene.background = clear_color;
    scene.centerX = getCenterX();
    scene.centerY = getCenterY();

    scene.overlays.legend = legendShown;
    scene.overlays.zScale = zScale();
    scene.overlays.ticks = ticksShown;
    scene.overlays.marker = markerPosition;
    scene.overlays.highlight = highlightSpans;
    if (doc) {
        scene.overlays.features = featuresShown;
        scene.overlays.featureTracks = doc->featureTracks();
        scene.overlays.hiddenKinds = doc->hiddenKinds();
    }
    // Strips are the chunks that have vertices: only a last chunk may have none.
    std::vector<int> drawn;
    for (const int c : drawnChunks()) {
        if (static_cast<std::size_t>(c) < scene.strips.size())
            drawn.push_back(c);
    }
    std::sort(drawn.begin(), drawn.end());
    drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
    scene.overlays.drawnStrips = std::move(drawn);
    return scene;
}
