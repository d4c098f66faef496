/*
 * Turns a scene's strips and overlay settings into what a picture needs: ticks, labels, a marker
 * point and runs of highlighted vertices. The constructor numbers the vertices consecutively
 * across the strips and lays the feature bands once. Lookups that start from a base then share one
 * path: a binary search in the scene's positions gives a global vertex number, and the offsets
 * turn that into a strip and an index within it. The combined matrix takes such a vertex to a
 * pixel. The scene is held by reference and its vertices by pointer, so it must outlive this
 * object and keep its strips unchanged.
 */
#include "view3d/sceneoverlays.h"

#include "view3d/legend.h"

#include <algorithm>

SceneOverlays::SceneOverlays(const CurveScene& scene) : scene(scene) {
    offsets.reserve(scene.strips.size() + 1);
    qint64 n = 0;
    for (const CurveScene::Strip& strip : scene.strips) {
        offsets.push_back(n);
        n += static_cast<qint64>(strip.vertices.size());
    }
    // The closing entry lets strip s span offsets[s] to offsets[s + 1] without a special case for
    // the last, and keeps back() valid with no strips. Strips of 3, 0 and 4 vertices give 0, 3, 3,
    // 7.
    offsets.push_back(n);
    // Vertex numbers double as indices into the positions, so lookups by base make sense only when
    // the two counts agree. An empty scene counts as unpositioned.
    positioned = n > 0 && scene.vertexCount() == n;
    if (positioned && scene.overlays.features) {
        // The callback reads offsets, so this has to follow the loop that fills them.
        featureBands.build(scene.overlays.featureTracks, bandStrips(),
                           [this](const std::vector<qint64>& indices) { return locate(indices); });
        shownBands = featureBands.shown(scene.overlays.hiddenKinds);
    }
}

std::vector<FeatureBands::Strip> SceneOverlays::bandStrips() const {
    std::vector<FeatureBands::Strip> strips;
    strips.reserve(scene.strips.size());
    for (const CurveScene::Strip& strip : scene.strips) {
        FeatureBands::Strip s;
        s.vertices = strip.vertices.data();
        s.count = static_cast<int>(strip.vertices.size());
        s.originZ = strip.originZ;
        s.centerZ = strip.centerZ;
        strips.push_back(s);
    }
    return strips;
}

std::vector<int> SceneOverlays::drawn() const {
    return drawnStrips(viewmath::multiply(scene.projection, scene.modelview));
}

PositionIndex::Vertex SceneOverlays::vertexAt(qint64 vertex) const {
    if (vertex < 0 || vertex >= offsets.back())
        return {};
    // The last offset not above vertex wins, which passes over empty strips: with offsets 0, 3, 3,
    // 7, vertex 3 is index 0 of strip 2, not of the empty strip 1.
    const auto s = std::upper_bound(offsets.begin(), offsets.end(), vertex) - offsets.begin() - 1;
    return {static_cast<int>(s), static_cast<int>(vertex - offsets[static_cast<std::size_t>(s)])};
}

std::vector<PositionIndex::Vertex> SceneOverlays::locate(const std::vector<qint64>& indices) const {
    std::vector<PositionIndex::Vertex> out;
    out.reserve(indices.size());
    const auto& positions = scene.positions;
    // Each search resumes where the previous one stopped, so descending indices would get vertices
    // too far along. With positions 1, 5, 9, index 5 looks for 6 and lands on 9, vertex 2.
    auto from = positions.begin();
    for (const qint64 index : indices) {
        // Positions are 1-based and ascend along the curve.
        from = std::lower_bound(from, positions.end(), index + 1,
                                [](std::int32_t p, qint64 want) { return p < want; });
        // An index past the last position still gets an entry, an invalid one, so results pair
        // with indices by place.
        out.push_back(from == positions.end() ? PositionIndex::Vertex{}
                                              : vertexAt(from - positions.begin()));
    }
    return out;
}

std::vector<int> SceneOverlays::drawnStrips(const viewmath::Matrix4& transform) const {
    std::vector<int> drawn;
    // A list supplied with the scene replaces the visibility test; numbers outside the strips are
    // dropped because callers index with them.
    if (scene.overlays.drawnStrips) {
        for (const int s : *scene.overlays.drawnStrips) {
            if (s >= 0 && static_cast<std::size_t>(s) < scene.strips.size())
                drawn.push_back(s);
        }
        return drawn;
    }
    for (std::size_t s = 0; s < scene.strips.size(); ++s) {
        const CurveScene::Strip& strip = scene.strips[s];
        // Vertices are stored relative to their strip's originZ, so the shift comes before the
        // camera transform.
        const viewmath::Matrix4 m =
            viewmath::multiply(transform, viewmath::translation(0, 0, strip.originZ));
        const bool inside = std::any_of(
            strip.vertices.begin(), strip.vertices.end(), [&](const DisplayList::PackedVertex& v) {
                const double x = m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12];
                const double y = m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13];
                const double z = m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14];
                const double w = m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15];
                // Comparing with w tests the clip volume without dividing; w > 0 rules out points
                // behind the eye.
                return w > 0 && std::abs(x) <= w && std::abs(y) <= w && std::abs(z) <= w;
            });
        if (inside)
            drawn.push_back(static_cast<int>(s));
    }
    return drawn;
}

TickPlacement::Curve SceneOverlays::curve(const viewmath::Matrix4& transform) const {
    TickPlacement::Curve c;
    for (std::size_t s = 0; s < scene.strips.size(); ++s) {
        const CurveScene::Strip& strip = scene.strips[s];
        TickPlacement::Strip t;
        t.vertices = strip.vertices.data();
        t.count = static_cast<int>(strip.vertices.size());
        t.originZ = strip.originZ;
        t.centerZ = strip.centerZ;
        t.firstBase = strip.firstBase;
        // A strip owns the bases up to the next one's first, including those without a vertex.
        // First bases 0 and 1000 with rangeEnd 1500 give [0, 1000) and [1000, 1500).
        t.endBase = s + 1 < scene.strips.size() ? scene.strips[s + 1].firstBase : scene.rangeEnd;
        c.strips.push_back(t);
    }
    c.drawn = drawnStrips(transform);
    c.vertexSpacing = scene.vertexSpacing;
    c.centerX = scene.centerX;
    c.centerY = scene.centerY;
    // Captures this, so the curve must not outlive the object.
    c.locate = [this](const std::vector<qint64>& indices) { return locate(indices); };
    c.records = scene.records;
    return c;
}

TickPlacement SceneOverlays::ticks(QSizeF size) const {
    TickPlacement placement;
    if (!positioned)
        return placement;
    const viewmath::Matrix4 transform = viewmath::multiply(scene.projection, scene.modelview);
    placement.place(curve(transform), transform, size);
    return placement;
}

OverlayPainter::Content SceneOverlays::content(QSizeF size, const QColor& background, bool legend,
                                               const QFont& font) const {
    OverlayPainter::Content content;
    content.background = background;
    content.legend = legend;
    content.legendWithGap = scene.overlays.gapColours;
    content.legendNote = legend::aspectNote(scene.overlays.zScale);
    const viewmath::Matrix4 transform = viewmath::multiply(scene.projection, scene.modelview);
    // Lane titles carry their own coordinates, so they are placed even when the scene has no
    // positions.
    content.laneLabels = placeLaneLabels(scene.overlays.laneLabels, transform, size);
    if (!positioned)
        return content;
    if (scene.overlays.ticks) {
        const TickPlacement placement = ticks(size);
        content.ticks = placement.ticks();
        content.tickStep = placement.step();
    }
    if (scene.overlays.features && !featureBands.bands().empty()) {
        if (legend) {
            content.legendKinds = featureBands.shownKinds(scene.overlays.hiddenKinds);
            content.legendMostKinds = legend::kindsThatFit(
                content.legendWithGap, content.legendKinds.size(), size.height());
        }
        const OverlayPainter painter(font);
        // The tick boxes are taken from content as filled so far, so the ticks must already be in
        // it.
        content.labels = featureBands.labels(bandStrips(), drawnStrips(transform), shownBands,
                                             transform, size, painter, painter.tickBoxes(content));
    }
    if (scene.overlays.marker >= 1) {
        // The marker is 1-based and locate takes 0-based indices. One index gives exactly one
        // entry, so front() exists; a base without a vertex moves the marker to the next placed
        // one.
        const PositionIndex::Vertex v = locate({scene.overlays.marker - 1}).front();
        if (v.valid()) {
            const CurveScene::Strip& strip = scene.strips[static_cast<std::size_t>(v.chunk)];
            TickPlacement::Strip t;
            t.vertices = strip.vertices.data();
            t.count = static_cast<int>(strip.vertices.size());
            t.originZ = strip.originZ;
            QPointF at;
            if (TickPlacement::project(transform, t, v.index, size, at))
                content.marker = at;
        }
    }
    return content;
}

std::vector<SceneOverlays::Run> SceneOverlays::highlightRuns() const {
    std::vector<Run> runs;
    if (!positioned)
        return runs;
    const auto& positions = scene.positions;
    for (const SequenceSpan& span : scene.overlays.highlight) {
        if (span.end < span.start)
            continue;
        // Both ends of a span are included. With positions 1, 5, 9, span 2 to 9 gives vertices 1
        // and 2, while 6 to 8 gives none.
        const auto from = std::lower_bound(positions.begin(), positions.end(), span.start,
                                           [](std::int32_t p, qint64 want) { return p < want; });
        const auto to = std::upper_bound(positions.begin(), positions.end(), span.end,
                                         [](qint64 want, std::int32_t p) { return want < p; });
        qint64 v = from - positions.begin();
        const qint64 end = to - positions.begin();
        // Cuts the range at strip ends. With offsets 0, 3, 3, 7, vertices 1 to 4 become two from
        // index 1 of strip 0 and two from index 0 of strip 2. Since vertexAt skips empty strips, n
        // is at least 1 and the loop advances.
        while (v < end) {
            const PositionIndex::Vertex at = vertexAt(v);
            const qint64 stripEnd = offsets[static_cast<std::size_t>(at.chunk) + 1];
            const qint64 n = std::min(end, stripEnd) - v;
            runs.push_back({at.chunk, at.index, static_cast<int>(n)});
            v += n;
        }
    }
    return runs;
}

std::vector<OverlayPainter::LaneLabel>
SceneOverlays::placeLaneLabels(const std::vector<CurveScene::Overlays::LaneLabel>& labels,
                               const viewmath::Matrix4& m, QSizeF size) {
    // The lines of titles that share a point.
    constexpr double lineHeight = 17;
    std::vector<OverlayPainter::LaneLabel> placed;
    for (const CurveScene::Overlays::LaneLabel& label : labels) {
        const double x = m[0] * label.x + m[4] * label.y + m[8] * label.z + m[12];
        const double y = m[1] * label.x + m[5] * label.y + m[9] * label.z + m[13];
        const double w = m[3] * label.x + m[7] * label.y + m[11] * label.z + m[15];
        // Written as a negation so that a NaN is skipped too.
        if (!(w > 0))
            continue;
        // Clip y points up and picture y down, hence the flipped sign. An x / w of 0.5 on a width
        // of 800 lands at 600. Points outside the picture are kept.
        const QPointF at((x / w + 1) * 0.5 * size.width(),
                         (1 - y / w) * 0.5 * size.height() + label.line * lineHeight);
        placed.push_back({at, label.text});
    }
    return placed;
}
