#pragma once

#include "curve/sequenceparser.h"
#include "curve/vector3d.h"
#include "document/korviadata.h"
#include "view3d/displaylist.h"
#include "view3d/viewmath.h"

#include <QChar>
#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

// What one rebuild of a 3D view produces: the chunks of the curve (closed, their vertices
// staged unless the chunk callback took them), the cells it passes, its last vertex and the
// circle that centres the view on it.
struct Curve {
    std::vector<std::unique_ptr<DisplayList>> chunks;
    viewmath::CellGrid cells{};
    // The last placed vertex, or the zero vertex; its z is endZ rounded to float.
    Vector3D<float> endVertex;
    double endZ = 0;
    qint64 placed = 0; // vertices placed by this walk
    viewmath::Circle circle;
    double circleMs = 0; // time spent on the circle
};

// Walks a range of a sequence through a placement rule into chunks, without GL and without a
// widget, so that it can run anywhere and be checked alone.
//
// Positions are 64-bit throughout: a range may end at the top of the int range. The z of the
// n-th placed vertex (1-based, counting the vertices placed before, see setPlacedBefore) is
// n x the rule's z step, computed in double from the count; the rule's own z is not used. Each
// chunk keeps its vertices relative to the z of its first vertex.
class CurveBuilder {
public:
    // The 0-based indices first .. end - 1 that a snapshot selects in a sequence of count,
    // clamped into it.
    struct Range {
        qint64 first = 0;
        qint64 end = 0;
        qint64 length() const { return std::max<qint64>(end - first, 0); }
    };
    static Range indexRange(const KorviaData& data, qint64 count);
    // The positions of the range that the filter and the modulus keep: an upper bound of the
    // vertices a walk places (the rule may still reject characters). Costs no walk.
    static qint64 maxPlaced(const KorviaData& data, qint64 count);

    // rule must already have the snapshot's gamma and z setting and outlive the builder;
    // documentGamma is the document's gamma, which the cell grid follows.
    CurveBuilder(const KorviaData& data, SequenceParser& rule, float documentGamma);

    // Vertices counted before the first one of this walk: its z starts after them.
    void setPlacedBefore(qint64 n) { placedBefore = n; }
    // Called with each chunk as it closes, before the next one opens: the view uploads it
    // there, so that no more than one chunk is staged at a time. Staging memory the callback
    // puts into spare (DisplayList::upload does) is reused by the next chunk: a rebuild
    // then allocates it once rather than once per chunk.
    using ChunkClosed = std::function<void(DisplayList& chunk, DisplayList::Staging& spare)>;
    void setChunkClosed(ChunkClosed callback) { chunkClosed = std::move(callback); }

    Curve build(const QChar* nucs, qint64 count) const;
    // The same over any accessor: at(n) gives the character at 0-based index n, 0 <= n < count.
    template <typename At> Curve build(const At& at, qint64 count) const;

private:
    bool keeps(qint64 index) const {
        const qint64 p = index + 1;
        if (!data.filter[p % 12])
            return false;
        return modulus <= 1 || p % modulus == 0;
    }
    void close(DisplayList& list, DisplayList::Staging& spare) const {
        if (!list.isClosed())
            list.endList();
        if (chunkClosed)
            chunkClosed(list, spare);
    }
    void finish(Curve& curve, const Vector3D<float>& last) const;

    const KorviaData data;
    SequenceParser& rule;
    float gridGamma;
    int modulus;
    int k;
    bool everyPosition; // every filter flag on, modulus 1: no test per position
    double step;
    qint64 placedBefore = 0;
    ChunkClosed chunkClosed;
};

template <typename At> Curve CurveBuilder::build(const At& at, qint64 count) const {
    Curve curve;
    const Range range = indexRange(data, count);
    curve.chunks.reserve(static_cast<std::size_t>(DisplayList::numLists(range.length())));
    const float s = 24.5f / gridGamma;

    Vector3D<float> prev;
    Vector3D<float> next;
    qint64 placed = placedBefore;
    DisplayList::Staging spare;

    auto open = [&] {
        auto list = std::make_unique<DisplayList>();
        list->newList(static_cast<double>(placed) * step, std::move(spare));
        list->setVertexSpacing(step);
        curve.chunks.push_back(std::move(list));
        return curve.chunks.back().get();
    };
    DisplayList* list = open();

    // True when position n is placed, with next filled in. The members are read into locals
    // once: the rule's call could change any memory, so members would be read again at every
    // position.
    const bool every = everyPosition;
    const int divisor = k;
    SequenceParser& placement = rule;
    auto place = [&](qint64 n) {
        if (!every && !keeps(n))
            return false;
        return placement.convertNucleotide(&prev, static_cast<char>(at(n)), divisor, &next);
    };
    // After the chunk has the vertex: reading next right after the rule wrote it would wait
    // for its stores.
    auto keep = [&] {
        curve.cells[static_cast<std::size_t>(viewmath::cellOf(s, next.x, next.y))] = true;
        prev = next;
    };

    qint64 n = range.first;
    while (n < range.end) {
        // The chunk's first vertex sets its origin.
        for (; n < range.end; ++n) {
            if (place(n)) {
                ++placed;
                list->setOriginZ(static_cast<double>(placed) * step);
                next.z = 0;
                list->firstVertex(next);
                keep();
                ++n;
                break;
            }
        }
        // The rest: z relative to the first, from the count.
        const double zStep = step;
        int inChunk = 1;
        bool closed = list->isClosed();
        for (; !closed && n < range.end; ++n) {
            if (place(n)) {
                next.z = static_cast<float>(static_cast<double>(inChunk++) * zStep);
                closed = list->addVertex(next);
                keep();
            }
        }
        placed += inChunk - 1;
        if (!closed)
            break;
        close(*list, spare);
        // A new chunk opens only while positions remain, even if none of them is placed.
        if (n < range.end)
            list = open();
    }
    if (!list->isClosed())
        close(*list, spare);

    curve.placed = placed - placedBefore;
    curve.endZ = curve.placed > 0 ? static_cast<double>(placed) * step : 0.0;
    finish(curve, prev);
    return curve;
}
