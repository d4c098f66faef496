// PlotView: positions on the curve (under the pointer, the marker, the ticks, the highlight)
// and the legend drawn over the picture.

#include "view3d/plotview.h"

#include "document/korviadoc.h"
#include "view3d/legend.h"

#include <QEvent>
#include <QOpenGLFunctions_2_1>
#include <QPainter>

#include <algorithm>
#include <cmath>

// ---- shared switches ----

void PlotView::setLegendShown(bool on) {
    // Only the flag changes here: nothing is repainted until the next paint reads it in
    // paintOverlay.
    legendShown = on;
}

bool PlotView::isLegendShown() {
    return legendShown;
}

void PlotView::setTicksShown(bool on) {
    ticksShown = on;
}

bool PlotView::areTicksShown() {
    return ticksShown;
}

// ---- positions ----

PositionIndex& PlotView::positionIndex() const {
    // The index is reset lazily, on the first use after the chunks change, so each user must come
    // through this method. The reference is to the one member, which a later call may reset in
    // place.
    if (!index.isFor(chunks()))
        index.reset(chunks(), curveData, *parser);
    return index;
}

// Gives a position counted from 1, or -1 when there is no curve or no base within pickRadius of
// the pointer.
qint64 PlotView::positionAt(QPointF pos) const {
    const PackedSequence* sequence = drawnSequence.get();
    if (!sequence || chunks().empty())
        return -1;
    PositionIndex& positions = positionIndex();
    const viewmath::Matrix4 transform = viewmath::multiply(projectionNow(), cameraMatrix());
    const PositionIndex::Vertex v = positions.nearest(
        chunks(), transform, QSizeF(std::max(width(), 1), std::max(height(), 1)), pos, pickRadius);
    const qint64 base = positions.baseOf(chunks(), sequence, v);
    // Bases count from 0 in the index and from 1 outside: base 0 becomes position 1, and a miss
    // stays -1 instead of turning into 0.
    return base < 0 ? -1 : base + 1;
}

void PlotView::setMarker(qint64 position) {
    // Every value below 1 becomes the same -1, so clearing a marker that is already clear stops at
    // the comparison below and emits nothing.
    if (position < 1)
        position = -1;
    if (position == markerPosition)
        return;
    // Stored before the signal, so a slot that reads the marker sees the new one, and one that
    // sets the same position again returns early.
    markerPosition = position;
    QOpenGLWidget::update();
    emit markerChanged(position);
}

void PlotView::setHighlight(std::vector<SequenceSpan> spans) {
    // Inverted spans go before the comparison, so a list that differs only by them causes no
    // repaint. A span of one base, such as 5 to 5, stays; 5 to 4 is dropped.
    spans.erase(std::remove_if(spans.begin(), spans.end(),
                               [](const SequenceSpan& s) { return s.end < s.start; }),
                spans.end());
    if (spans == highlightSpans)
        return;
    highlightSpans = std::move(spans);
    QOpenGLWidget::update();
}

// Called for moves with no button down. Moves that stay on one base, or stay off the curve, emit
// nothing after the first.
void PlotView::hover(QPointF pos) {
    const qint64 position = positionAt(pos);
    if (position == hovered)
        return;
    hovered = position;
    emit hoveredPosition(position);
}

void PlotView::leaveEvent(QEvent* event) {
    if (hovered >= 0) {
        hovered = -1;
        emit hoveredPosition(-1);
    }
    FramedView::leaveEvent(event);
}

// ---- drawing ----

void PlotView::paintHighlight(const viewmath::Matrix4& camera) {
    const PackedSequence* sequence = drawnSequence.get();
    if (highlightSpans.empty() || !sequence || chunks().empty())
        return;
    // The rest dims toward the background under a veil of it.
    gl->glMatrixMode(GL_PROJECTION);
    // The projection is saved because the spans below are drawn with it. With both matrices at
    // identity, the corners from -1 to 1 cover the whole viewport whatever the camera. The
    // modelview needs no saving: each run loads its own and the end of the method loads the camera
    // again.
    gl->glPushMatrix();
    gl->glLoadIdentity();
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glLoadIdentity();
    gl->glEnable(GL_BLEND);
    gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const QColor veil = OverlayPainter::veilColour(clear_color);
    gl->glColor4f(veil.redF(), veil.greenF(), veil.blueF(), veil.alphaF());
    gl->glBegin(GL_QUADS);
    gl->glVertex2f(-1, -1);
    gl->glVertex2f(1, -1);
    gl->glVertex2f(1, 1);
    gl->glVertex2f(-1, 1);
    gl->glEnd();
    gl->glDisable(GL_BLEND);
    gl->glMatrixMode(GL_PROJECTION);
    gl->glPopMatrix();
    gl->glMatrixMode(GL_MODELVIEW);

    // The spans at full detail over it, from the chunks' own vertices.
    PositionIndex& positions = positionIndex();
    // With no buffer bound, the pointers given below are read as addresses in memory; with one
    // bound they would be taken as offsets into it.
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glEnableClientState(GL_VERTEX_ARRAY);
    gl->glEnableClientState(GL_COLOR_ARRAY);
    gl->glLineWidth(static_cast<float>(OverlayPainter::highlightWidth));
    // A lone vertex is a point: as wide as the lines, or it would be one pixel under the veil.
    gl->glPointSize(static_cast<float>(OverlayPainter::highlightWidth));
    // Runs are collected first and drawn in a second pass, since the stride depends on the total
    // number of vertices in view.
    std::vector<PositionIndex::Run> shown;
    qint64 vertices = 0;
    for (const SequenceSpan& span : highlightSpans) {
        for (const PositionIndex::Run& run :
             positions.runsOf(chunks(), sequence, span.start - 1, span.end - 1)) {
            const DisplayList& chunk = *chunks()[static_cast<std::size_t>(run.chunk)];
            // Chunks outside the frustum that paintGL extracted for this frame add nothing to the
            // total, so zooming in on a long span brings back its full detail.
            if (!chunk.sphereInFrustum() || !chunk.hasVertices() ||
                chunk.getVertexCount() < run.first + run.count)
                continue;
            shown.push_back(run);
            vertices += run.count;
        }
    }
    // A span of a genome seen whole: every n-th vertex, as many as a paint draws at most at rest
    // anyway.
    constexpr qint64 mostVertices = OverlayPainter::highlightMostVertices;
    // Division rounded up: were the limit 1000, 2500 vertices would give 3499 / 1000 = 3, so about
    // 834 are drawn. With no vertices the maximum keeps the step at 1, never 0.
    const int every =
        static_cast<int>(std::max<qint64>(1, (vertices + mostVertices - 1) / mostVertices));
    for (const PositionIndex::Run& run : shown) {
        const DisplayList& chunk = *chunks()[static_cast<std::size_t>(run.chunk)];
        const viewmath::Matrix4 m =
            viewmath::multiply(camera, viewmath::translation(0, 0, chunk.getOriginZ()));
        gl->glLoadMatrixd(m.data());
        // Must live until the draw call below has returned, as the GL reads straight from these
        // vertices.
        const DisplayList::Vertices held = chunk.vertices();
        if (held.size() < static_cast<std::size_t>(run.first + run.count))
            continue;
        const DisplayList::PackedVertex* v = held.data() + run.first;
        const auto stride = static_cast<GLsizei>(every * sizeof(DisplayList::PackedVertex));
        gl->glVertexPointer(3, GL_FLOAT, stride, &v->x);
        gl->glColorPointer(4, GL_UNSIGNED_BYTE, stride, &v->r);
        // Rounded up, yet never past the run: 10 vertices at a step of 4 give 3, at offsets 0, 4
        // and 8. One vertex makes no line, hence the point.
        const int n = (run.count + every - 1) / every;
        gl->glDrawArrays(n == 1 ? GL_POINTS : GL_LINE_STRIP, 0, n);
    }
    gl->glLineWidth(1);
    gl->glPointSize(1);
    gl->glDisableClientState(GL_COLOR_ARRAY);
    gl->glDisableClientState(GL_VERTEX_ARRAY);
    gl->glLoadMatrixd(camera.data());
}

namespace {

// The vertices a strip reads: staged ones, or the chunk that regenerates them.
void fillTickStrip(const DisplayList& chunk, TickPlacement::Strip& strip) {
    if (chunk.isStaged()) {
        strip.vertices = chunk.getStaged().data();
        return;
    }
    // Ticks need a few vertices: the chunk gives those again as they are projected.
    if (chunk.hasVertices())
        strip.chunk = &chunk;
}

} // namespace

// Returns a cached member that the next call overwrites. The strips are made anew only when the
// number of chunks or the serial of the first or last one changes; what depends on the camera,
// such as the drawn chunks, is refreshed at every call.
const TickPlacement::Curve& PlotView::tickCurve() const {
    TickPlacement::Curve& curve = tickStrips;
    const PackedSequence* seq = drawnSequence.get();
    if (!seq || chunks().empty()) {
        curve = TickPlacement::Curve();
        // A count of 0 matches no curve with chunks, so the next one gets its strips made anew.
        tickStripsCount = 0;
        return curve;
    }
    PositionIndex& positions = positionIndex();
    const std::size_t count = chunks().size();
    const std::uint64_t first = chunks().front()->getSerial();
    const std::uint64_t last = chunks().back()->getSerial();
    if (count != tickStripsCount || first != tickStripsFirst || last != tickStripsLast) {
        curve.strips.clear();
        curve.strips.reserve(count);
        // One strip for each chunk, in the same order and even when it has no vertices, so that
        // the chunk numbers in drawn also index the strips.
        for (std::size_t c = 0; c < count; ++c) {
            const DisplayList& chunk = *chunks()[c];
            TickPlacement::Strip strip;
            fillTickStrip(chunk, strip);
            strip.count = chunk.getVertexCount();
            strip.originZ = chunk.getOriginZ();
            strip.centerZ = chunk.getCenterZ();
            strip.firstBase = positions.firstBase(chunks(), seq, static_cast<int>(c));
            strip.endBase = positions.endBase(chunks(), seq, static_cast<int>(c));
            curve.strips.push_back(strip);
        }
        tickStripsCount = count;
        tickStripsFirst = first;
        tickStripsLast = last;
    }
    curve.drawn = drawnChunks();
    // Sorted first because unique removes only neighbouring duplicates: 4, 2, 4 becomes 2, 4.
    std::sort(curve.drawn.begin(), curve.drawn.end());
    curve.drawn.erase(std::unique(curve.drawn.begin(), curve.drawn.end()), curve.drawn.end());
    curve.vertexSpacing = chunks().front()->getVertexSpacing();
    curve.centerX = getCenterX();
    curve.centerY = getCenterY();
    // Holds the sequence as a plain pointer, so it may be called only while drawnSequence is the
    // same; it is renewed at every call.
    curve.locate = [this, seq, &positions](const std::vector<qint64>& indices) {
        return positions.verticesOf(chunks(), seq, indices);
    };
    if (const KorviaDoc* doc = getDocument())
        curve.records = doc->sharedRecordSpans();
    return curve;
}

void PlotView::placeTicks(const viewmath::Matrix4& transform) {
    const std::uint64_t serial = chunks().empty() ? 0 : chunks().front()->getSerial();
    // An unchanged view keeps its ticks, so repaints for the marker or the highlight do not place
    // them again.
    if (transform == ticksFor && size() == ticksSize && serial == ticksSerial)
        return;
    ticksFor = transform;
    ticksSize = size();
    ticksSerial = serial;
    tickPlacement.place(tickCurve(), transform,
                        QSizeF(std::max(width(), 1), std::max(height(), 1)));
}

// Empty when no marker is set, when its base has no vertex, or when that vertex does not project
// into the view.
std::optional<QPointF> PlotView::markerAt(const viewmath::Matrix4& transform) const {
    const PackedSequence* sequence = drawnSequence.get();
    if (markerPosition < 1 || !sequence || chunks().empty())
        return std::nullopt;
    const PositionIndex::Vertex v =
        positionIndex().vertexOf(chunks(), sequence, markerPosition - 1);
    QPointF at;
    if (!v.valid() ||
        !PositionIndex::project(transform, *chunks()[static_cast<std::size_t>(v.chunk)], v.index,
                                QSizeF(std::max(width(), 1), std::max(height(), 1)), at))
        return std::nullopt;
    return at;
}

void PlotView::paintOverlay() {
    const bool wantsTicks = ticksShown && !chunks().empty();
    if (!wantsTicks) {
        tickPlacement.clear();
        // The default size is -1 by -1, which no widget has, so placeTicks cannot take its early
        // return when ticks are wanted again.
        ticksSize = QSize();
    }
    // One matrix serves ticks, marker and feature labels, so they agree within a paint.
    const viewmath::Matrix4 transform = viewmath::multiply(projectionNow(), cameraMatrix());
    if (wantsTicks)
        placeTicks(transform);

    OverlayPainter::Content content;
    content.background = clear_color;
    content.ticks = tickPlacement.ticks();
    content.tickStep = tickPlacement.step();
    content.marker = markerAt(transform);
    content.legend = legendShown;
    content.legendWithGap = parser->placesGaps(); // the view's own rule, not one made each paint
    content.legendNote = legend::aspectNote(zScale());
    // Comes last, as it reads what is filled in above: labels are placed around the boxes of the
    // ticks, and the legend's kinds depend on the legend fields.
    addFeatureOverlays(content, transform);
    if (content.empty())
        return;

    overlayPieces.draw(*gl, OverlayPainter(font()), content, devicePixelRatioF(), height());
}
