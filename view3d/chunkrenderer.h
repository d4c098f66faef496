#pragma once

#include "view3d/displaylist.h"
#include "view3d/lodpyramid.h"
#include "view3d/viewmath.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QOpenGLFunctions_2_1;

// The chunks of the curve on show and what drawing them takes: their buffers and the cache
// that bounds them, the reduced levels, the choice of level for each part of the curve, and
// the axes and the grid. Full-detail chunks get a buffer only while draws show them at full
// detail: a draw spends at most uploadMs making them (the rest draws from the staged vertices
// and gets its buffer in a later draw), the buffers hold at most cacheBytes(), and a chunk not
// drawn in keepDraws draws loses its buffer. Reduced blocks get theirs, for good, the first
// time a draw shows them, from the same budget. Chunks that dropped their staging draw and fill
// their buffers from vertices regenerated into ChunkVertexCache, and a pyramid whose level 1
// was dropped has those blocks made again there as they are drawn (never uploaded for good).
// The GL calls need the context current.
class ChunkRenderer {
public:
    using Chunks = std::vector<std::unique_ptr<DisplayList>>;

    // On-screen step below which a part of the curve is drawn reduced, at rest and while the
    // camera moves.
    static constexpr double restPixels = 1.0;
    static constexpr double movingPixels = 4.0;
    static constexpr double uploadMs = 20;
    static constexpr int keepDraws = 60;
    // The cap of the full-detail chunks' buffers, for every view.
    static std::size_t cacheBytes() { return cacheCap; }
    static void setCacheBytes(std::size_t bytes) { cacheCap = bytes; }

    ChunkRenderer() = default;
    ChunkRenderer(const ChunkRenderer&) = delete;
    ChunkRenderer& operator=(const ChunkRenderer&) = delete;

    // The functions of the current context, or none: then nothing is drawn and no buffer is
    // made or deleted (buffers of a lost context went with it).
    void setFunctions(QOpenGLFunctions_2_1* functions);
    QOpenGLFunctions_2_1* functions() const { return gl; }

    Chunks& chunks() { return shown; }
    const Chunks& chunks() const { return shown; }
    // The reduced levels over the chunks; assembled at the next draw when they are not.
    LodPyramid& levels() { return pyramid; }
    const LodPyramid& levels() const { return pyramid; }
    void setLevels(LodPyramid levels) { pyramid = std::move(levels); }
    // The blocks themselves go with the chunks that own them.
    void releaseLevels() { pyramid = LodPyramid(); }
    // The z extent of the chunks and their largest distance from the z axis; none when empty.
    std::optional<viewmath::Extent> extent() const;
    // The bytes the chunks' vertices hold.
    qint64 heldBytes() const;
    // Bytes of the buffers the full-detail chunks hold now.
    std::size_t bufferBytes() const;

    // Buffers of full chunks that a rebuild's chunks write over rather than make anew: those
    // of these chunks go there (the chunks keep their staged vertices).
    void keepBuffersOf(Chunks& chunks);
    bool hasSpareBuffers() const { return !spares.empty(); }
    // Deletes spare buffers while inTime() holds; true when none is left.
    template <typename InTime> bool deleteSpareBuffers(const InTime& inTime) {
        while (gl && !spares.empty() && inTime())
            deleteSpareBuffer();
        if (!gl)
            spares.clear();
        return spares.empty();
    }

    // How one draw goes: the camera (its modelview and projection as loaded), how a model
    // length turns into pixels, and whether the camera moves (coarser levels).
    struct Frame {
        viewmath::Matrix4 modelview{};
        LodPyramid::PixelScale scale;
        bool moving = false;
    };
    // What the latest draw drew: the items it chose (chunks at level 0, reduced blocks), the
    // chunks whose stretch of curve it covered, its draw calls and their vertices, whether it
    // drew coarser for a moving camera, and whether some part still waits for a buffer (a
    // draw soon after gives it one).
    struct Drawn {
        std::vector<LodPyramid::Item> items;
        std::vector<int> chunks;
        int blocks = 0;
        qint64 vertices = 0;
        bool coarse = false;
        bool wantsAnother = false;
    };
    // Every part at full detail (a picture to compare the reduced one with), or not.
    void setFullDetail(bool on) { everyPartFull = on; }
    bool isFullDetail() const { return everyPartFull; }

    // Builds the reduced levels of new chunks, forgets those of old ones.
    void syncLevels();
    // The axes and the grid round the origin, and the turning axis through (x, y).
    void drawAxes(float axisX, float axisY);
    // The chunks, each part at the level frame asks for; the frustum must be extracted.
    const Drawn& draw(const Frame& frame);
    const Drawn& lastDraw() const { return drawn; }
    // Draws so far: the age of a chunk's buffer counts in them.
    int drawCount() const { return draws; }

private:
    // Deletes the buffers of chunks not drawn lately and, when wanted bytes more are asked
    // for, of the chunks drawn longest ago (not in this draw) until they fit; refreshes
    // cached. True when it deleted any.
    bool trimBuffers(std::size_t wanted);
    void deleteSpareBuffer();

    inline static std::size_t cacheCap = std::size_t(128) << 20;
    // extent() of the chunks it was computed for (their count and the serials of the first
    // and the last, which no other curve shares): a paint asks for it, and a genome has tens
    // of thousands of chunks.
    struct ExtentOf {
        std::size_t count = 0;
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        std::optional<viewmath::Extent> extent;
    };
    mutable ExtentOf extentOf;

    QOpenGLFunctions_2_1* gl = nullptr;
    Chunks shown;
    LodPyramid pyramid;
    std::vector<std::uint32_t> spares;
    std::size_t cached = 0;
    int draws = 0;
    bool everyPartFull = false;
    Drawn drawn;
};
