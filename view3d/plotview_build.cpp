// PlotView: rebuilding the curve from the document.

#include "view3d/plotview.h"

#include "document/korviadoc.h"
#include "document/memorybudget.h"
#include "view3d/curvebuilder.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>

#include <algorithm>
#include <chrono>
#include <limits>
#include <new>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

QOpenGLFunctions_2_1* PlotView::currentFunctions(bool& madeCurrent) {
    madeCurrent = false;
    if (!isValid() || !gl)
        return nullptr;
    if (QOpenGLContext::currentContext() != context()) {
        makeCurrent();
        madeCurrent = true;
    }
    return gl;
}

void PlotView::releaseChunks() {
    if (displayLists.empty())
        return;
    bool madeCurrent = false;
    currentFunctions(madeCurrent);
    displayLists.clear();
    if (madeCurrent)
        doneCurrent();
}

qint64 PlotView::estimateBytes(qint64 placedVertices) {
    constexpr qint64 perVertex = 2 * static_cast<qint64>(sizeof(DisplayList::PackedVertex));
    const qint64 n = std::max<qint64>(placedVertices, 0);
    if (n > std::numeric_limits<qint64>::max() / perVertex)
        return std::numeric_limits<qint64>::max();
    return n * perVertex;
}

qint64 PlotView::heldBytes() const {
    qint64 vertices = 0;
    for (const auto& list : displayLists)
        vertices += list->getVertexCount();
    return vertices * static_cast<qint64>(sizeof(DisplayList::PackedVertex));
}

void PlotView::renderList() {
    const auto start = Clock::now();
    rebuildTimes = {};

    const std::vector<QChar>* nucs = document ? document->getNucList() : nullptr;
    const qint64 count = nucs ? static_cast<qint64>(nucs->size()) : 0;

    // Refused before anything is freed, so that the old picture stays. The old chunks are
    // released before the new ones are made, so they count as available.
    const qint64 needed = estimateBytes(CurveBuilder::maxPlaced(modelData, count));
    if (needed > 0 && !MemoryBudget::fits(needed - heldBytes())) {
        refusal = MemoryBudget::refusal(tr("This view"), needed);
        return;
    }
    refusal.clear();

    // Chunks are uploaded as they close when the context exists, so no more than one is
    // staged at a time; before the view is first shown they stay staged until initializeGL.
    bool madeCurrent = false;
    QOpenGLFunctions_2_1* target = currentFunctions(madeCurrent);
    // The buffers of full chunks are written over by the new full chunks: the driver then
    // makes no new storage, which costs more than the copy itself.
    std::vector<std::uint32_t> spareBuffers;
    if (target) {
        for (auto& list : displayLists) {
            if (list->getVertexCount() == DisplayList::VERTEX_MAX && list->getListId() != 0)
                spareBuffers.push_back(list->takeBuffer());
        }
    }
    displayLists.clear();

    // The grid follows the document's gamma (the rule has the snapshot's).
    CurveBuilder builder(modelData, *parser,
                         document ? document->getGammaVal() : modelData.gammaVal);
    builder.setPlacedBefore(placedBefore);
    if (target) {
        builder.setChunkClosed(
            [this, target, &spareBuffers](DisplayList& list, DisplayList::Staging& spare) {
                const auto t = Clock::now();
                std::uint32_t reuse = 0;
                if (list.getVertexCount() == DisplayList::VERTEX_MAX && !spareBuffers.empty()) {
                    reuse = spareBuffers.back();
                    spareBuffers.pop_back();
                }
                list.upload(target, &spare, reuse);
                rebuildTimes.uploadMs += msSince(t);
            });
    }

    try {
        Curve curve = builder.build(nucs ? nucs->data() : nullptr, count);
        displayLists = std::move(curve.chunks);
        cells = curve.cells;
        *endVertex = curve.endVertex;
        centerX = curve.circle.centerX;
        centerY = curve.circle.centerY;
        circleRadius = curve.circle.radius;
        rebuildTimes.circleMs = curve.circleMs;
    } catch (const std::bad_alloc&) {
        // The estimate fitted but the memory went elsewhere: no picture rather than no
        // program. The chunks made so far went with the builder's result.
        refusal = MemoryBudget::refusal(tr("This view"), needed);
        MemoryBudget::releaseFreeMemory();
    }

    for (std::uint32_t name : spareBuffers) {
        GLuint buffer = name;
        target->glDeleteBuffers(1, &buffer);
    }

    built = true;
    rebuildOnInit = false;
    if (madeCurrent)
        doneCurrent();
    rebuildTimes.walkMs = msSince(start) - rebuildTimes.circleMs - rebuildTimes.uploadMs;
}

void PlotView::uploadPending() {
    if (!gl)
        return;
    for (auto& list : displayLists) {
        if (list->needsUpload())
            list->upload(gl);
    }
}
