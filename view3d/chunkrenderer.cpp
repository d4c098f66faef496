// ChunkRenderer: the chunks' buffers, their levels and drawing them.

#include "view3d/chunkrenderer.h"

#include "view3d/axes.h"
#include "view3d/chunkvertexcache.h"

#include <QOpenGLFunctions_2_1>

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

void ChunkRenderer::setFunctions(QOpenGLFunctions_2_1* functions) {
    gl = functions;
}

std::optional<viewmath::Extent> ChunkRenderer::extent() const {
    const std::size_t count = shown.size();
    const std::uint64_t first = count > 0 ? shown.front()->getSerial() : 0;
    const std::uint64_t last = count > 0 ? shown.back()->getSerial() : 0;
    if (count > 0 && extentOf.count == count && extentOf.first == first && extentOf.last == last)
        return extentOf.extent;
    std::optional<viewmath::Extent> whole;
    for (const auto& list : shown) {
        if (list->getVertexCount() == 0)
            continue;
        if (!whole) {
            whole = viewmath::Extent{list->getMinZ(), list->getMaxZ(), list->getAxisRadius()};
            continue;
        }
        whole->minZ = std::min(whole->minZ, list->getMinZ());
        whole->maxZ = std::max(whole->maxZ, list->getMaxZ());
        whole->axisRadius = std::max(whole->axisRadius, list->getAxisRadius());
    }
    extentOf = {count, first, last, whole};
    return whole;
}

qint64 ChunkRenderer::heldBytes() const {
    // Chunks that dropped their staging hold nothing of their own: their vertices come and go
    // in the shared cache.
    qint64 vertices = 0;
    for (const auto& list : shown) {
        if (list->isStaged() || !list->getRegenerator())
            vertices += list->getVertexCount();
    }
    return vertices * static_cast<qint64>(sizeof(DisplayList::PackedVertex));
}

std::size_t ChunkRenderer::bufferBytes() const {
    std::size_t bytes = 0;
    for (const auto& list : shown)
        bytes += list->bufferBytes();
    return bytes;
}

void ChunkRenderer::keepBuffersOf(Chunks& chunks) {
    if (!gl)
        return;
    for (auto& list : chunks) {
        if (list && list->getVertexCount() == DisplayList::VERTEX_MAX && list->getListId() != 0)
            spares.push_back(list->takeBuffer());
    }
}

void ChunkRenderer::deleteSpareBuffer() {
    GLuint buffer = spares.back();
    gl->glDeleteBuffers(1, &buffer);
    spares.pop_back();
}

void ChunkRenderer::syncLevels() {
    // The pyramid belongs to the chunks it was assembled over; a rebuild makes new ones.
    const bool stale = !pyramid.isEmpty() &&
                       (shown.empty() || pyramid.chunkCount() != static_cast<int>(shown.size()) ||
                        pyramid.firstChunkSerial() != shown.front()->getSerial());
    if (stale)
        pyramid = LodPyramid();
    if (pyramid.isEmpty() && !shown.empty() && shown.front()->hasReduced())
        pyramid = LodPyramid::assemble(shown);
}

bool ChunkRenderer::trimBuffers(std::size_t wanted) {
    std::vector<DisplayList*> kept;
    std::size_t bytes = 0;
    bool deleted = false;
    for (auto& list : shown) {
        // A chunk with nothing else to draw from keeps its buffer.
        if (list->getListId() == 0 || !list->hasVertices())
            continue;
        if (list->getDrawnAt() + keepDraws < draws) {
            list->release();
            deleted = true;
        } else {
            bytes += list->bufferBytes();
            kept.push_back(list.get());
        }
    }
    if (wanted > 0 && bytes + wanted > cacheCap) {
        std::sort(kept.begin(), kept.end(), [](const DisplayList* a, const DisplayList* b) {
            return a->getDrawnAt() < b->getDrawnAt();
        });
        for (DisplayList* list : kept) {
            if (bytes + wanted <= cacheCap || list->getDrawnAt() >= draws)
                break;
            bytes -= list->bufferBytes();
            list->release();
            deleted = true;
        }
    }
    cached = bytes;
    return deleted;
}

void ChunkRenderer::drawAxes(float axisX, float axisY) {
    // The axes, the grid and the line through the circle's centre, as the exports draw them.
    gl->glBegin(GL_LINES);
    for (const axes::Line& line : axes::lines(true, axisX, axisY)) {
        gl->glColor3ub(qRed(line.colour), qGreen(line.colour), qBlue(line.colour));
        gl->glVertex3fv(line.from);
        gl->glVertex3fv(line.to);
    }
    gl->glEnd();
}

const ChunkRenderer::Drawn& ChunkRenderer::draw(const Frame& frame) {
    ++draws;
    drawn.chunks.clear();
    drawn.blocks = 0;
    drawn.vertices = 0;
    drawn.wantsAnother = false;
    drawn.coarse = frame.moving && !everyPartFull;
    const double threshold = everyPartFull ? 0.0 : drawn.coarse ? movingPixels : restPixels;
    drawn.items.clear();
    pyramid.select(shown, frame.modelview, frame.scale, threshold, drawn.items);
    trimBuffers(0);
    // Only the making of buffers counts against the budget, not the drawing between them:
    // otherwise a slow draw would leave the same late chunks without a buffer every time.
    double uploadSpent = 0;
    std::size_t wanted = 0; // bytes of chunks left without a buffer by the cap
    bool deferred = false;  // or by the time budget
    for (const LodPyramid::Item& item : drawn.items) {
        // The vertices of a chunk that dropped its staging, while it draws without a buffer.
        DisplayList::Vertices regenerated;
        if (item.level == 0) {
            DisplayList& chunk = *shown[static_cast<std::size_t>(item.index)];
            if (!chunk.sphereInFrustum())
                continue;
            chunk.setDrawnAt(draws);
            if (chunk.needsUpload()) {
                const std::size_t bytes =
                    std::size_t(chunk.getVertexCount()) * sizeof(DisplayList::PackedVertex);
                if (cached + bytes > cacheCap) {
                    wanted += bytes;
                } else if (uploadSpent < uploadMs) {
                    const auto uploadStart = Clock::now();
                    // A buffer waiting for deletion is written over rather than made anew.
                    std::uint32_t reuse = 0;
                    if (chunk.getVertexCount() == DisplayList::VERTEX_MAX && !spares.empty()) {
                        reuse = spares.back();
                        spares.pop_back();
                    }
                    // Regenerating counts against the budget like the copy it is for.
                    if (!chunk.isStaged())
                        regenerated = chunk.vertices();
                    cached += chunk.cacheBuffer(gl, regenerated.data(), reuse);
                    uploadSpent += msSince(uploadStart);
                } else {
                    deferred = true;
                }
            }
        } else if (item.level == 1 && pyramid.regeneratesFirstLevel()) {
            // A dropped level-1 block is made again from its chunk, kept in the cache and
            // drawn from there: a buffer for good would hold the whole level again.
            const DisplayList& block = pyramid.block(1, item.index);
            if (block.getListId() == 0 && block.sphereInFrustum()) {
                const DisplayList& chunk = *shown[static_cast<std::size_t>(item.index)];
                block.noteCached();
                std::shared_ptr<const DisplayList::Staging> made =
                    ChunkVertexCache::get(block.getSerial(), [&](DisplayList::Staging& out) {
                        return pyramid.regenerateBlock(item.index, chunk, out);
                    });
                regenerated = DisplayList::Vertices::of(std::move(made));
            }
        } else {
            // Reduced blocks get their buffers as draws first show them, from the same
            // budget; until then they draw from their staged vertices.
            DisplayList& block = pyramid.block(item.level, item.index);
            if (block.needsUpload() && block.sphereInFrustum()) {
                if (uploadSpent < uploadMs) {
                    const auto uploadStart = Clock::now();
                    block.upload(gl);
                    uploadSpent += msSince(uploadStart);
                } else {
                    deferred = true;
                }
            }
        }
        const DisplayList& list = item.level == 0 ? *shown[static_cast<std::size_t>(item.index)]
                                                  : pyramid.block(item.level, item.index);
        if (item.level == 0 && list.getListId() == 0 && !list.isStaged() && regenerated.empty())
            regenerated = list.vertices();
        const bool fromRegenerated = !list.isStaged() && (item.level == 0 || !regenerated.empty());
        const bool shownNow = fromRegenerated ? list.render(frame.modelview, gl, regenerated.data())
                                              : list.render(frame.modelview, gl);
        if (!shownNow)
            continue;
        ++drawn.blocks;
        drawn.vertices += list.getVertexCount();
        // A reduced block stands for every chunk below it.
        for (int n = pyramid.firstChunk(item); n < pyramid.endChunk(item); ++n)
            drawn.chunks.push_back(n);
    }
    // Chunks drawn from their staged vertices get buffers in the next draws: room made now,
    // or time left then.
    drawn.wantsAnother = (wanted > 0 && trimBuffers(wanted)) || deferred;
    gl->glDisableClientState(GL_COLOR_ARRAY);
    gl->glDisableClientState(GL_VERTEX_ARRAY);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    return drawn;
}
