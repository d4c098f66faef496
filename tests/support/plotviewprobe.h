#pragma once

// What tests and benchmarks read of a PlotView beyond its public interface: its parts (the
// chunk renderer, the camera controller, the rebuild scheduler) through their own interfaces,
// the cell grid of the latest rebuild, the ticks of the latest paint; and one setting no user
// has, the count of vertices placed before the walk (which moves the curve along z). The view
// befriends this class; nothing outside tests/ and bench/ includes it.

#include "view3d/plotview.h"

#include <QPointF>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class PlotViewProbe {
public:
    explicit PlotViewProbe(const PlotView& view) : view(view) {}

    // The parts.
    const ChunkRenderer& renderer() const { return *view.renderer; }
    const CameraController& camera() const { return *view.cameraController; }
    const RebuildScheduler& scheduler() const { return *view.scheduler; }

    int chunkCount() const { return static_cast<int>(renderer().chunks().size()); }
    const DisplayList& chunk(int index) const {
        return *renderer().chunks().at(static_cast<std::size_t>(index));
    }
    // Chunks reserved for at construction (DisplayList::numLists of the document's length).
    int reservedChunks() const { return static_cast<int>(renderer().chunks().capacity()); }
    const viewmath::CellGrid& cells() const { return view.cells; }

    // Chunks whose stretch of curve the latest paint drew (at full detail or reduced), and
    // their indices.
    int drawnChunks() const { return static_cast<int>(renderer().lastDraw().chunks.size()); }
    const std::vector<int>& drawnIndices() const { return renderer().lastDraw().chunks; }
    // Draw calls of the latest paint (chunks and reduced blocks) and the vertices they drew.
    int drawnBlocks() const { return renderer().lastDraw().blocks; }
    qint64 drawnVertices() const { return renderer().lastDraw().vertices; }
    // What the latest paint chose to draw: chunks (level 0) and reduced blocks.
    const std::vector<LodPyramid::Item>& drawnItems() const { return renderer().lastDraw().items; }
    int coarsestDrawn() const {
        int level = 0;
        for (const LodPyramid::Item& item : drawnItems())
            level = std::max(level, item.level);
        return level;
    }
    // The reduced levels of the current curve (empty until the first paint after a rebuild).
    const LodPyramid& levels() const { return renderer().levels(); }
    // The camera counts as moving (coarser levels) until the settle timer fires.
    bool isMoving() const { return camera().isMoving(); }
    int settleInterval() const { return CameraController::settleMs; }
    // Model units per pixel of a fitted or zoomed orthographic box; 0 for the circle's box.
    double unitsPerPixel() const { return camera().unitsPerPixel(); }
    // Where a model point lands in the widget, in pixels from the top left, with the matrices
    // of the next paint.
    QPointF project(double x, double y, double z) const {
        const viewmath::Matrix4 m = viewmath::multiply(view.paintProjection(), view.paintCamera());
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
        QString label;
    };
    std::vector<Tick> ticks() const {
        std::vector<Tick> out;
        for (const auto& tick : view.tickPlacement.ticks())
            out.push_back({tick.position, tick.at, tick.label});
        return out;
    }
    qint64 tickStep() const { return view.tickPlacement.step(); }
    // Paints that drew so far.
    int paintCount() const { return renderer().drawCount(); }

    // Where the latest rebuild spent its time, in ms; the upload is zero when it was deferred.
    double walkMs() const { return scheduler().lastTimes().walkMs; }
    double circleMs() const { return scheduler().lastTimes().circleMs; }
    double uploadMs() const { return scheduler().lastTimes().uploadMs; }
    // Nothing of any rebuild runs or is left to collect, and no slice of it is due.
    bool rebuildIdle() const { return scheduler().isIdle(); }
    // The job of the running rebuild's walk, or none.
    JobHandle rebuildJob() const { return scheduler().runningJob(); }
    // Chunks of the running rebuild taken over so far.
    int incomingChunks() const { return scheduler().incomingChunks(); }

    // The next rebuild counts n vertices before its first: the curve starts n z steps out.
    static void setPlacedBefore(PlotView& view, qint64 n) { view.placedBefore = n; }
    // Every part at full detail (a picture to compare the reduced one with), or not.
    static void setFullDetail(PlotView& view, bool on) { view.renderer->setFullDetail(on); }

    // Rebuilding off the GUI thread: ranges of at least positions go there (the view's default
    // when restored), walks use threads threads (0: one per core), staging in flight is
    // bounded by bytes. They hold for every view.
    static qint64 asyncPositions() { return RebuildScheduler::asyncPositions(); }
    static void setAsyncPositions(qint64 positions) {
        RebuildScheduler::setAsyncPositions(positions);
    }
    static void setWalkThreads(int threads) { RebuildScheduler::setWalkThreads(threads); }
    static void setStagingLimit(std::size_t bytes) { RebuildScheduler::setStagingLimit(bytes); }
    // Bytes of the buffers that full-detail chunks hold now (made on demand by paints), and
    // their cap, for every view.
    std::size_t chunkBufferBytes() const { return renderer().bufferBytes(); }
    static std::size_t chunkCacheBytes() { return ChunkRenderer::cacheBytes(); }
    static void setChunkCacheBytes(std::size_t bytes) { ChunkRenderer::setCacheBytes(bytes); }
    // Paints after which a chunk not drawn loses its buffer.
    static int chunkKeepPaints() { return ChunkRenderer::keepDraws; }

private:
    const PlotView& view;
};

// Holds the walk of every rebuild started while it lives, before the walk begins, until
// release() (or its end): a rebuild started meanwhile is surely still running.
class WalkLatch {
public:
    WalkLatch() {
        RebuildScheduler::setWalkHold([gate = gate] { gate->pass(); });
    }
    ~WalkLatch() {
        release();
        RebuildScheduler::setWalkHold(nullptr);
    }
    WalkLatch(const WalkLatch&) = delete;
    WalkLatch& operator=(const WalkLatch&) = delete;

    void release() {
        const std::lock_guard<std::mutex> hold(gate->lock);
        gate->open = true;
        gate->opened.notify_all();
    }
    // Walks waiting at the latch now.
    int held() const {
        const std::lock_guard<std::mutex> hold(gate->lock);
        return gate->waiting;
    }

private:
    struct Gate {
        std::mutex lock;
        std::condition_variable opened;
        bool open = false;
        int waiting = 0;
        void pass() {
            std::unique_lock<std::mutex> hold(lock);
            ++waiting;
            opened.wait(hold, [this] { return open; });
            --waiting;
        }
    };
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
};
