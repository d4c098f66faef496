#pragma once

#include "curve/sequenceparser.h"
#include "curve/vector3d.h"
#include "document/korviadata.h"
#include "document/packedsequence.h"
#include "view3d/displaylist.h"
#include "view3d/lodpyramid.h"
#include "view3d/viewmath.h"

#include <QChar>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <atomic>
#include <concepts>
#include <cstddef>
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
    qint64 placed = 0;          // vertices placed by this walk
    std::size_t chunkCount = 0; // chunks made, whether kept in chunks or taken as they closed
    bool cancelled = false;     // the walk stopped early: nothing else here is complete
    int threads = 1;            // threads the walk ran on
    viewmath::Circle circle;
    double circleMs = 0; // time spent on the circle
};

// Walks a range of a sequence through a placement rule into chunks, without GL and without a
// widget, so that it can run anywhere and be checked alone.
//
// Which positions of a sequence a walk with a snapshot places a vertex for: those the filter
// and the modulus keep whose character the rule places (which depends on the character alone).
class PlacedPositions {
public:
    PlacedPositions(const KorviaData& data, SequenceParser& rule);

    // The byte the walk of a sequence held as characters hands the rule for one of them.
    static char code(QChar c) {
        const char16_t u = c.unicode();
        return u < 256 ? static_cast<char>(u) : '\0';
    }
    // Every position passes the filter and the modulus: no test per position is needed.
    bool keepsAll() const { return everyPosition; }
    // The filter and the modulus keep 0-based index.
    bool keeps(qint64 index) const {
        const qint64 p = index + 1;
        return filter[static_cast<std::size_t>(p % 12)] && (modulus <= 1 || p % modulus == 0);
    }
    bool places(char c) const { return accepts[static_cast<unsigned char>(c)]; }
    // Position index, holding the byte c, is placed.
    bool placesAt(qint64 index, char c) const {
        return (everyPosition || keeps(index)) && places(c);
    }

private:
    std::array<bool, 12> filter{};
    int modulus = 1;
    bool everyPosition = true;
    std::array<bool, 256> accepts{};
};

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

    // A new rule of the same kind as rule with its gamma and z setting (rule.clone()), for a
    // walk on another thread (a rule is not shared between threads); a null one keeps the walks
    // on the calling thread.
    static std::unique_ptr<SequenceParser> cloneRule(const SequenceParser& rule);

    // rule must already have the snapshot's gamma and z setting and outlive the builder;
    // documentGamma is the document's gamma, which the cell grid follows.
    CurveBuilder(const KorviaData& data, SequenceParser& rule, float documentGamma);

    // Vertices counted before the first one of this walk: its z starts after them.
    void setPlacedBefore(qint64 n) { placedBefore = n; }
    // Called with each chunk as it closes, before the next one opens: the view uploads it
    // there, so that no more than one chunk is staged at a time. Staging memory the callback
    // puts into spare (DisplayList::upload does) is reused by the next chunk: a rebuild
    // then allocates it once rather than once per chunk. One thread only (build()).
    using ChunkClosed = std::function<void(DisplayList& chunk, DisplayList::Staging& spare)>;
    void setChunkClosed(ChunkClosed callback) { chunkClosed = std::move(callback); }
    // Takes each chunk as it closes, with its index in the curve; the curve's chunks then stay
    // empty. With buildParallel it is called from several threads at once, in no order, and
    // may block them (a view bounds the staging in flight there). Staging put into spare is
    // used by the next chunk of the calling thread.
    using ChunkTaken = std::function<void(std::size_t index, std::unique_ptr<DisplayList> chunk,
                                          DisplayList::Staging& spare)>;
    void setChunkTaken(ChunkTaken callback) { chunkTaken = std::move(callback); }
    // A walk checks cancel every few thousand positions and stops when it is set (the curve
    // then says cancelled); it adds the positions it has walked to walked as it goes.
    void setCancel(const std::atomic<bool>* flag) { cancel = flag; }
    // Whether each chunk makes its reduced copy as it closes (LodPyramid::reduceChunk), as a
    // view needs it; a walk that takes the chunks for something else goes without.
    void setReducing(bool on) { reducing = on; }
    void setProgress(std::atomic<qint64>* positions) { walked = positions; }

    // The walk of a sequence, read through a cursor of its own.
    Curve build(const PackedSequence& sequence) const;
    // The same over characters, each taken as code() takes it.
    Curve build(const QChar* nucs, qint64 count) const;
    // The same over any accessor: at(n) gives the character at 0-based index n, 0 <= n < count.
    template <typename At> Curve build(const At& at, qint64 count) const;

    // The same curve walked on up to threads threads of the job pool (one each with a rule of
    // its own from cloneRule), the calling thread among them: the range is cut at chunk boundaries
    // into blocks, each walked from the vertex the one-thread walk has at its start. The curve
    // equals build()'s: the same chunks, vertices, cells and end vertex. A short range, one
    // thread or a rule cloneRule cannot copy walk on the calling thread alone. Each thread reads
    // the sequence through a cursor of its own.
    Curve buildParallel(const PackedSequence& sequence, int threads) const;
    // The same over characters.
    Curve buildParallel(const QChar* nucs, qint64 count, int threads) const;

private:
    // readers() gives a new accessor, as build's at, for each thread that reads.
    template <typename Readers>
    Curve parallel(const Readers& readers, qint64 count, int threads) const;
    bool keeps(qint64 index) const {
        const qint64 p = index + 1;
        if (!data.filter[p % 12])
            return false;
        return modulus <= 1 || p % modulus == 0;
    }
    void close(DisplayList& list, DisplayList::Staging& spare) const {
        if (!list.isClosed())
            list.endList();
        // Level of detail: the chunk's reduced copy, while its vertices are still staged.
        if (reducing)
            LodPyramid::reduceChunk(list);
        if (chunkClosed)
            chunkClosed(list, spare);
    }
    // Walks range from the vertex start into curve (chunks, cells, placed, endVertex), with
    // before vertices counted ahead of it and its first chunk numbered firstChunk. Stops early
    // when cancel or stop is set.
    template <typename At>
    void walk(const At& at, Range range, SequenceParser& placement, Vector3D<float> start,
              qint64 before, std::size_t firstChunk, const std::atomic<bool>* stop,
              Curve& curve) const {
        // The rules of this program step by their table, inline; another kind through its own.
        if (placement.stepsByTable())
            walkWith<true>(at, range, placement, start, before, firstChunk, stop, curve);
        else
            walkWith<false>(at, range, placement, start, before, firstChunk, stop, curve);
    }
    template <bool ByTable, typename At>
    void walkWith(const At& at, Range range, SequenceParser& placement, Vector3D<float> start,
                  qint64 before, std::size_t firstChunk, const std::atomic<bool>* stop,
                  Curve& curve) const;
    void finish(Curve& curve, const Vector3D<float>& last) const;

    const KorviaData data;
    SequenceParser& rule;
    float gridGamma;
    int modulus;
    int k;
    bool everyPosition; // every filter flag on, modulus 1: no test per position
    // Which characters the rule places: a long run of N is passed over without a call of the
    // rule for each of its bases.
    PlacedPositions placedBy;
    double step;
    qint64 placedBefore = 0;
    bool reducing = true;
    ChunkClosed chunkClosed;
    ChunkTaken chunkTaken;
    const std::atomic<bool>* cancel = nullptr;
    std::atomic<qint64>* walked = nullptr;
};

template <bool ByTable, typename At>
void CurveBuilder::walkWith(const At& at, Range range, SequenceParser& placement,
                            Vector3D<float> start, qint64 before, std::size_t firstChunk,
                            const std::atomic<bool>* stop, Curve& curve) const {
    if (!chunkTaken)
        curve.chunks.reserve(static_cast<std::size_t>(DisplayList::numLists(range.length())));
    const float s = viewmath::GRID_HALF_WIDTH / gridGamma;

    Vector3D<float> prev = start;
    Vector3D<float> next;
    qint64 placed = before;
    DisplayList::Staging spare;
    std::size_t chunkIndex = firstChunk;

    std::unique_ptr<DisplayList> list;
    auto open = [&] {
        list = std::make_unique<DisplayList>();
        list->newList(static_cast<double>(placed) * step, std::move(spare));
        list->setVertexSpacing(step);
    };
    auto hand = [&] {
        close(*list, spare);
        if (chunkTaken)
            chunkTaken(chunkIndex, std::move(list), spare);
        else
            curve.chunks.push_back(std::move(list));
        ++chunkIndex;
    };
    open();

    // The positions walked are counted, and the flags read, once per stretch of this many.
    constexpr qint64 stretch = 4096;
    qint64 counted = range.first;
    qint64 n = range.first;
    auto stopped = [&] {
        if (walked)
            walked->fetch_add(n - counted, std::memory_order_relaxed);
        counted = n;
        return (cancel && cancel->load(std::memory_order_relaxed)) ||
               (stop && stop->load(std::memory_order_relaxed));
    };

    // True when position n is placed, with next filled in. The members are read into locals
    // once: the rule's call could change any memory, so members would be read again at every
    // position.
    const bool every = everyPosition;
    const int divisor = k;
    const double f = 1.0 / divisor;
    const PlacedPositions& chars = placedBy;
    // An accessor that lends its bytes a window at a time (window(n, end): the bytes from n to
    // end, end set past n) is read as a plain array within each stretch, which the loop keeps
    // in registers across the rule's calls.
    constexpr bool windowed = requires(const At& a, qint64 i, qint64& e) {
        { a.window(i, e) } -> std::convertible_to<const char*>;
    };
    const char* window = nullptr;
    qint64 windowFirst = 0;
    auto stretchEnd = [&](qint64 from) {
        qint64 until = std::min(range.end, from + stretch);
        if constexpr (windowed) {
            qint64 end = 0;
            window = at.window(from, end);
            windowFirst = from;
            until = std::min(until, end);
        }
        return until;
    };
    auto place = [&](qint64 i) {
        if (!every && !keeps(i))
            return false;
        char c;
        if constexpr (windowed)
            c = window[i - windowFirst];
        else
            c = static_cast<char>(at(i));
        if (!chars.places(c))
            return false;
        if constexpr (ByTable)
            return placement.tableStep(prev, c, f, next);
        else
            return placement.convertNucleotide(&prev, c, divisor, &next);
    };
    // After the chunk has the vertex: reading next right after the rule wrote it would wait
    // for its stores.
    auto keep = [&] {
        curve.cells[static_cast<std::size_t>(viewmath::cellOf(s, next.x, next.y))] = true;
        prev = next;
    };

    while (n < range.end) {
        // The chunk's first vertex sets its origin.
        bool found = false;
        while (!found && n < range.end) {
            const qint64 until = stretchEnd(n);
            for (; n < until; ++n) {
                if (place(n)) {
                    ++placed;
                    list->setOriginZ(static_cast<double>(placed) * step);
                    next.z = 0;
                    // A copy: the address of next is not to leave the loop.
                    const Vector3D<float> first = next;
                    list->firstVertex(first);
                    list->setFirstBase(n);
                    list->setFirstPlaced(placed);
                    // What regenerating the chunk starts from.
                    list->setStart(prev);
                    keep();
                    ++n;
                    found = true;
                    break;
                }
            }
            if (stopped()) {
                curve.cancelled = true;
                return;
            }
        }
        // The rest: z relative to the first, from the count.
        const double zStep = step;
        int inChunk = 1;
        bool closed = list->isClosed();
        while (!closed && n < range.end) {
            const qint64 until = stretchEnd(n);
            for (; !closed && n < until; ++n) {
                if (place(n)) {
                    next.z = static_cast<float>(static_cast<double>(inChunk++) * zStep);
                    closed = list->addVertex(next);
                    keep();
                }
            }
            if (stopped()) {
                curve.cancelled = true;
                return;
            }
        }
        placed += inChunk - 1;
        if (!closed)
            break;
        hand();
        // A new chunk opens only while positions remain, even if none of them is placed.
        if (n < range.end)
            open();
    }
    if (list)
        hand();

    curve.placed += placed - before;
    curve.chunkCount = chunkIndex;
    curve.endVertex = prev;
}

template <typename At> Curve CurveBuilder::build(const At& at, qint64 count) const {
    Curve curve;
    walk(at, indexRange(data, count), rule, {}, placedBefore, 0, nullptr, curve);
    if (curve.cancelled)
        return curve;
    curve.endZ = curve.placed > 0 ? static_cast<double>(placedBefore + curve.placed) * step : 0.0;
    finish(curve, curve.endVertex);
    return curve;
}
