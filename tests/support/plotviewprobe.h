#pragma once

// Read access to what a PlotView keeps for its tests and benchmarks only: its chunks, the
// cell grid of the latest rebuild and its counters; and one setting no user has, the count of
// vertices placed before the walk (which moves the curve along z). The view befriends this
// class; nothing outside tests/ and bench/ includes it.

#include "view3d/plotview.h"

#include <QPointF>

#include <algorithm>
#include <vector>

class PlotViewProbe {
public:
    explicit PlotViewProbe(const PlotView& view) : view(view) {}

    int chunkCount() const { return static_cast<int>(view.displayLists.size()); }
    const DisplayList& chunk(int index) const {
        return *view.displayLists.at(static_cast<std::size_t>(index));
    }
    // Chunks reserved for at construction (DisplayList::numLists of the document's length).
    int reservedChunks() const { return static_cast<int>(view.displayLists.capacity()); }
    const viewmath::CellGrid& cells() const { return view.cells; }

    // Chunks whose stretch of curve the latest paint drew (at full detail or reduced), and
    // their indices.
    int drawnChunks() const { return view.drawnChunks; }
    const std::vector<int>& drawnIndices() const { return view.drawnIndices; }
    // Draw calls of the latest paint (chunks and reduced blocks) and the vertices they drew.
    int drawnBlocks() const { return view.drawnBlocks; }
    qint64 drawnVertices() const { return view.drawnVertices; }
    // What the latest paint chose to draw: chunks (level 0) and reduced blocks.
    const std::vector<LodPyramid::Item>& drawnItems() const { return view.drawItems; }
    int coarsestDrawn() const {
        int level = 0;
        for (const LodPyramid::Item& item : view.drawItems)
            level = std::max(level, item.level);
        return level;
    }
    // The reduced levels of the current curve (empty until the first paint after a rebuild).
    const LodPyramid& levels() const { return view.levels; }
    // The camera counts as moving (coarser levels) until the settle timer fires.
    bool isMoving() const { return view.moving; }
    int settleInterval() const { return PlotView::settleMs; }
    // Paints the view asked for once the camera had stopped.
    int settleRepaints() const { return view.settleRepaints; }
    // Model units per pixel of a fitted or zoomed orthographic box; 0 for the circle's box.
    double unitsPerPixel() const { return view.unitsPerPixel; }
    // Where a model point lands in the widget, in pixels from the top left, with the matrices
    // of the next paint.
    QPointF project(double x, double y, double z) const {
        const viewmath::Matrix4 m = viewmath::multiply(view.projectionNow(), view.cameraMatrix());
        const double clip[4] = {
            m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
            m[2] * x + m[6] * y + m[10] * z + m[14], m[3] * x + m[7] * y + m[11] * z + m[15]};
        return {(clip[0] / clip[3] + 1) / 2 * view.width(),
                (1 - clip[1] / clip[3]) / 2 * view.height()};
    }
    // The ticks the latest paint placed in the window: their 1-based positions and where they
    // stand in the widget, in curve order, and the step between them (0: none).
    struct Tick {
        qint64 position;
        QPointF at;
    };
    std::vector<Tick> ticks() const {
        std::vector<Tick> out;
        for (const auto& tick : view.tickPlacement.ticks())
            out.push_back({tick.position, tick.at});
        return out;
    }
    qint64 tickStep() const { return view.tickPlacement.step(); }
    int paintCount() const { return view.paintCount; }
    // Repaints the view itself asked for (navigation, refresh, rebuild).
    int repaintRequests() const { return view.repaintRequests; }

    // Where the latest rebuild spent its time, in ms; the upload is zero when it was deferred.
    double walkMs() const { return view.rebuildTimes.walkMs; }
    double circleMs() const { return view.rebuildTimes.circleMs; }
    double uploadMs() const { return view.rebuildTimes.uploadMs; }

    // The next rebuild counts n vertices before its first: the curve starts n z steps out.
    static void setPlacedBefore(PlotView& view, qint64 n) { view.placedBefore = n; }
    // Every part at full detail (a picture to compare the reduced one with), or not.
    static void setFullDetail(PlotView& view, bool on) { view.fullDetail = on; }

    // Rebuilding off the GUI thread: ranges of at least positions go there (the view's default
    // when restored), walks use threads threads (0: one per core), staging in flight is
    // bounded by bytes. They hold for every view.
    static qint64 asyncPositions() { return PlotView::asyncPositions; }
    static void setAsyncPositions(qint64 positions) { PlotView::asyncPositions = positions; }
    static void setWalkThreads(int threads) { PlotView::walkThreads = threads; }
    static void setStagingLimit(std::size_t bytes) { PlotView::stagingLimit = bytes; }
    // Bytes of the buffers that full-detail chunks hold now (made on demand by paints), and
    // their cap, for every view.
    std::size_t chunkBufferBytes() const {
        std::size_t bytes = 0;
        for (const auto& list : view.displayLists)
            bytes += list->bufferBytes();
        return bytes;
    }
    static std::size_t chunkCacheBytes() { return PlotView::chunkCacheBytes; }
    static void setChunkCacheBytes(std::size_t bytes) { PlotView::chunkCacheBytes = bytes; }
    // Paints after which a chunk not drawn loses its buffer.
    static int chunkKeepPaints() { return PlotView::chunkKeepPaints; }
    // Chunks of the running rebuild taken over so far.
    int incomingChunks() const {
        int n = 0;
        for (const auto& list : view.incoming)
            n += list != nullptr;
        return n;
    }

private:
    const PlotView& view;
};
