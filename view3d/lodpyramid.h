#pragma once

#include "view3d/displaylist.h"
#include "view3d/viewmath.h"

#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <vector>

// Reduced copies of a curve, so that a paint draws no more vertices than its pixels can show.
//
// Level L (1, 2, ...) averages runs of 8^L consecutive full-detail vertices: each step of the
// walk moves the point only 1/K of the way to its corner, so the walk is a low-pass filter of
// the bases and averaging runs well below K long changes the picture very little. A reduced
// vertex sits at its run's average and takes the colour of the run's LAST vertex: with flat
// shading a segment has the colour of its second vertex, and the last segment drawn over a
// pixel wins, so the last base of a run is the one the full-detail picture shows there.
//
// Blocks: level 1 has one block per chunk (a chunk's 30000 vertices give 3750); a level-L
// block (L >= 2) reduces the 8 level-(L-1) blocks below it, so it covers 8^(L-1) chunks and
// again holds about 3750 vertices. The top level has one block. Every reduced block starts
// with the last vertex of the block before it, so that consecutive blocks join; the first
// starts at the curve's first vertex. Levels add about 1/7 of the full-detail vertices.
//
// Building is context-free and pure, so a worker thread can do it:
//   1. reduceChunk(chunk) for every chunk once its vertices are final and before they leave
//      the staging (the walk calls it as each chunk closes); the chunk keeps its level-1 block.
//   2. assemble(chunks) once per curve, after the last chunk: takes the chunks' level-1
//      blocks and builds the coarser levels from them. A view whose chunks still carry
//      level-1 blocks assembles them itself at its next paint.
// Only upload() and the paint that draws the blocks need the view's context. The blocks belong
// to the chunks (each to the chunk it begins with): they are released with them, in whatever
// context the chunks are, and a pyramid must not be used once its chunks are gone (its
// chunkCount() and firstChunkSerial() tell a curve's pyramid from another's).
class LodPyramid {
public:
    static constexpr int BRANCHING = 8;

    // Averages the staged vertices of a closed chunk in runs of 8 into its level-1 block
    // (DisplayList::setReduced). Vertices already uploaded give an empty block.
    static void reduceChunk(DisplayList& chunk);
    // The same over n vertices, into reduced (its vertices and largest step).
    static void reduceVertices(const DisplayList::PackedVertex* vertices, std::size_t n,
                               DisplayList::Reduced& reduced);

    // Replaces a chunk's level-1 block (reduceChunk) by its share of level 2, keeping of level
    // 1 only what joins and regenerates it: for a chunk that regenerates its vertices, whose
    // level-1 block is made again when drawn (regenerateBlock). Every chunk of a large curve is
    // compacted as it closes (index: its place in the curve), so that the walk never holds the
    // whole of level 1 (an eighth of the full detail) at once. Assembling compacted chunks gives a
    // level 1 of placeholders.
    static void compactReduced(DisplayList& chunk, std::size_t index);

    // The coarser levels of a curve from the level-1 blocks its chunks carry (each chunk's is
    // taken). Chunks without one (reduceChunk not called) give an empty pyramid: the paint
    // then draws full detail.
    static LodPyramid assemble(std::vector<std::unique_ptr<DisplayList>>& chunks);

    // Memory a curve of this many full-detail vertices needs for its levels at most, staged
    // and once on the GL side.
    static qint64 estimateBytes(qint64 vertices);
    // The same for a curve whose chunks can regenerate: level 1 counts only while it fits
    // firstLevelBytes().
    static qint64 estimateBytes(qint64 vertices, bool regenerable);

    // Level 1 holds a sixteenth of the full detail's bytes (2 bytes a vertex). Past this many
    // bytes (32 MB: 16 M vertices), and when every chunk can regenerate its vertices, its
    // blocks drop their vertices once the coarser levels are made, or never hold them
    // (compactsFirstLevel); a paint that shows one makes it again from its chunk
    // (regenerateBlock), as reduceChunk made it.
    static std::size_t firstLevelBytes() { return firstLevelCap; }
    // Whether a curve of up to this many vertices that regenerates them compacts its chunks'
    // level-1 blocks as they close (compactReduced): its level 1 would pass firstLevelBytes().
    static bool compactsFirstLevel(qint64 vertices) {
        return vertices / BRANCHING * qint64(sizeof(DisplayList::PackedVertex)) >
               qint64(firstLevelCap);
    }
    static void setFirstLevelBytes(std::size_t bytes) { firstLevelCap = bytes; }
    bool regeneratesFirstLevel() const { return firstLevelRegenerated; }
    // Level-1 block index again from chunk (the chunk of the same index) into out; false when
    // the level kept its vertices, or they cannot be had.
    bool regenerateBlock(int index, const DisplayList& chunk, DisplayList::Staging& out) const;

    LodPyramid() = default;
    LodPyramid(LodPyramid&&) = default;
    LodPyramid& operator=(LodPyramid&&) = default;

    bool isEmpty() const { return levels.empty(); }
    // Levels above full detail (0 when empty).
    int levelCount() const { return static_cast<int>(levels.size()); }
    int blockCount(int level) const;
    // Block index of level (1 .. levelCount()).
    const DisplayList& block(int level, int index) const;
    DisplayList& block(int level, int index);
    // Full-detail chunks the pyramid was assembled over, and the serial of the first.
    int chunkCount() const { return chunks; }
    std::uint64_t firstChunkSerial() const { return firstSerial; }
    qint64 vertexCount() const;

    // What a paint draws: a full-detail chunk (level 0) or a reduced block.
    struct Item {
        int level = 0;
        int index = 0;
    };
    // How a model length at some depth turns into pixels.
    struct PixelScale {
        bool perspective = false;
        double pixelsPerUnit = 1; // orthographic
        double focalPixels = 1;   // perspective: half the viewport height / tan(fovy / 2)
        double nearDepth = 1;     // perspective: no depth counts as nearer than this
    };
    // The items to draw for the camera (column-major modelview) and the frustum in
    // DisplayList::frustum: from the coarsest blocks down, each part of the curve at the
    // coarsest level whose largest step is below thresholdPx on screen (a threshold of 0 gives
    // full detail everywhere); culled parts give nothing. Blocks neither uploaded nor staged
    // whole count as too coarse. Chunks are in curve order, as the pyramid was assembled over them.
    void select(const std::vector<std::unique_ptr<DisplayList>>& fullDetail,
                const viewmath::Matrix4& camera, const PixelScale& scale, double thresholdPx,
                std::vector<Item>& out) const;
    // Chunks [first, end) that the item covers.
    int firstChunk(const Item& item) const;
    int endChunk(const Item& item) const;

private:
    // A block and the extent of all full-detail vertices below it: z from minZ to maxZ
    // (absolute), at most axisRadius from the z axis.
    struct Node {
        DisplayList* list = nullptr; // owned by the chunk it begins with
        double minZ = 0;
        double maxZ = 0;
        double axisRadius = 0;
        DisplayList::PackedVertex join{}; // level 1 when dropped: its first vertex
    };
    void dropFirstLevelIfLarge(const std::vector<std::unique_ptr<DisplayList>>& fullDetail);

    void selectNode(const std::vector<std::unique_ptr<DisplayList>>& fullDetail, int level,
                    int index, const viewmath::Matrix4& camera, const PixelScale& scale,
                    double thresholdPx, std::vector<Item>& out) const;
    // Chunks one block of the level covers: 8^(level-1).
    static qint64 span(int level);

    std::vector<std::vector<Node>> levels; // levels[L - 1] holds level L
    int chunks = 0;
    std::uint64_t firstSerial = 0;
    bool firstLevelRegenerated = false;
    inline static std::size_t firstLevelCap = std::size_t(32) << 20;
};
