/*
 * Ties bases of a sequence to the vertices drawn for them, in both directions, and finds the
 * vertex nearest to a point on screen. reset comes first; lookups made with chunks it was not set
 * up for give none or -1. Two sets of data are built late and kept until the next reset: the
 * chunks' first bases, on the first lookup that needs them, and the tree of boxes, on the first
 * search. Base lookups pick a chunk by binary search and then count placed bases inside it. The
 * search opens boxes in order of their distance on screen and measures single vertices only in the
 * runs that could still win.
 */
#include "view3d/positionindex.h"

#include "view3d/chunkregenerator.h"

#include "curve/sequenceparser.h"
#include "document/jobpool.h"
#include "view3d/curvebuilder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <utility>

namespace {

// Homogeneous coordinates before the division by w, which means a position on screen only where w
// is above 0.
struct Clip {
    double x, y, z, w;
};

// The matrix is column-major, so m[12] to m[14] hold the translation; the point's own w is taken
// as 1.
Clip clipOf(const viewmath::Matrix4& m, double x, double y, double z) {
    return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
            m[2] * x + m[6] * y + m[10] * z + m[14], m[3] * x + m[7] * y + m[11] * z + m[15]};
}

// Inside the depth range and in front of the eye: drawn, unless off the sides.
bool drawn(const Clip& c) {
    // The depth tests alone would let w = 0 with z = 0 through, and scanRuns divides by w after
    // this test.
    return c.w > 0 && c.z >= -c.w && c.z <= c.w;
}

// Needs w other than 0, so callers turn away w <= 0 first. Clip y points up and pixel y down,
// hence the flip: in an 800 x 600 viewport x/w = 0.5 and y/w = 0.5 land at (600, 150).
QPointF pixelOf(const Clip& c, QSizeF viewport) {
    return {(c.x / c.w + 1) / 2 * viewport.width(), (1 - c.y / c.w) / 2 * viewport.height()};
}

// Vertices and run boxes are kept relative to their chunk's origin in z. The shift is applied
// before the shared transform, so one camera matrix serves all chunks.
viewmath::Matrix4 chunkTransform(const viewmath::Matrix4& transform, const DisplayList& chunk) {
    return viewmath::multiply(transform, viewmath::translation(0, 0, chunk.getOriginZ()));
}

} // namespace

// Starting from a fresh object clears started and boxed too, so first bases and boxes left from
// earlier chunks cannot be used with the new ones.
void PositionIndex::reset(const Chunks& chunks, const KorviaData& snapshot, SequenceParser& rule) {
    *this = PositionIndex();
    chunkCount = chunks.size();
    // The 0 for no chunks is never compared, because isFor refuses a count of 0 first.
    firstSerial = chunks.empty() ? 0 : chunks.front()->getSerial();
    data = snapshot;
    placed.emplace(snapshot, rule);
}

// Chunks after the first are not compared, so replacing only later ones calls for a reset. The
// count is tested before front(), which must not be called on an empty vector.
bool PositionIndex::isFor(const Chunks& chunks) const {
    return chunkCount == chunks.size() && chunkCount > 0 &&
           firstSerial == chunks.front()->getSerial();
}

// The sequence of the first call after a reset fixes the range and later calls return at once, so
// lookups must keep handing over the sequence the chunks were walked from.
void PositionIndex::scanStarts(const Chunks& chunks, const PackedSequence& sequence) {
    if (started)
        return;
    started = true;
    const CurveBuilder::Range range = CurveBuilder::indexRange(data, sequence.size());
    rangeFirst = range.first;
    // Keeps an empty range from ending before it begins; loops up to rangeEnd then simply do not
    // run.
    rangeEnd = std::max(range.first, range.end);
    // The walk noted where each chunk begins. An empty chunk (only ever the last) starts where
    // the range ends.
    starts.assign(chunks.size(), rangeEnd);
    // Going backwards lets an empty chunk take the start of what follows it, which keeps starts
    // ascending as the binary searches need. First bases 0 and 500, an empty third chunk and a
    // range end of 900 give 0, 500, 900.
    qint64 next = rangeEnd;
    for (std::size_t c = chunks.size(); c-- > 0;) {
        if (chunks[c]->getVertexCount() > 0)
            next = chunks[c]->getFirstBase();
        starts[c] = next;
    }
}

// Counts placed bases from the chunk's start, so the cost grows with the vertex's index in its
// chunk.
qint64 PositionIndex::baseOf(const Chunks& chunks, const PackedSequence* sequence, Vertex v) {
    if (!isFor(chunks) || !sequence || !v.valid() ||
        static_cast<std::size_t>(v.chunk) >= chunkCount)
        return -1;
    scanStarts(chunks, *sequence);
    PackedSequence::Cursor at(*sequence);
    qint64 left = v.index;
    for (qint64 i = starts[static_cast<std::size_t>(v.chunk)]; i < rangeEnd; ++i) {
        // left goes down only at placed bases, since && skips the decrement otherwise. With a
        // start of 100, base 101 not placed and index 2, bases 100 and 102 use up the count and
        // 103 is returned.
        if (placed->placesAt(i, at(i)) && left-- == 0)
            return i;
    }
    return -1;
}

// An index before the range is moved up to its start, while one at or past its end gives none.
PositionIndex::Vertex PositionIndex::vertexOf(const Chunks& chunks, const PackedSequence* sequence,
                                              qint64 index) {
    if (!isFor(chunks) || !sequence)
        return {};
    scanStarts(chunks, *sequence);
    index = std::max(index, rangeFirst);
    if (index >= rangeEnd)
        return {};
    // upper_bound gives the first chunk starting after index, so the one before it holds index:
    // starts 0, 500, 900 and index 620 give position 2, hence chunk 1.
    auto c = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), index) -
                                      starts.begin());
    // Position 0 means that index lies before the first placed base. The count below then does not
    // run and the answer is the curve's first vertex.
    c = c > 0 ? c - 1 : 0;
    PackedSequence::Cursor at(*sequence);
    qint64 j = 0;
    // The number of placed bases before index is also the number, within the chunk, of the first
    // vertex at index or after it.
    for (qint64 i = starts[c]; i < index; ++i)
        j += placed->placesAt(i, at(i));
    // When nothing from index to the chunk's end is placed, j equals the chunk's vertex count and
    // the answer is vertex 0 of the next chunk. Empty chunks are stepped over in the same way.
    while (c < chunks.size() && j >= chunks[c]->getVertexCount()) {
        j -= chunks[c]->getVertexCount();
        ++c;
    }
    if (c >= chunks.size())
        return {};
    return {static_cast<int>(c), static_cast<int>(j)};
}

// Copies starts and counts into a Locator on each call; for many lookups on the same chunks, one
// kept Locator saves that.
std::vector<PositionIndex::Vertex> PositionIndex::verticesOf(const Chunks& chunks,
                                                             const PackedSequence* sequence,
                                                             const std::vector<qint64>& indices) {
    return locator(chunks, sequence).verticesOf(sequence, indices);
}

PositionIndex::Locator PositionIndex::locator(const Chunks& chunks,
                                              const PackedSequence* sequence) {
    Locator out;
    // The Locator returned here has no placed rule, which makes its verticesOf answer none for
    // each index.
    if (!isFor(chunks) || !sequence)
        return out;
    scanStarts(chunks, *sequence);
    out.starts = starts;
    out.counts.reserve(chunks.size());
    for (const auto& chunk : chunks)
        out.counts.push_back(chunk->getVertexCount());
    out.placed = placed;
    out.rangeFirst = rangeFirst;
    out.rangeEnd = rangeEnd;
    return out;
}

std::vector<PositionIndex::Vertex>
PositionIndex::Locator::verticesOf(const PackedSequence* sequence,
                                   const std::vector<qint64>& indices) const {
    // One entry per index in the same order, none until found, so that the early returns and the
    // break below leave valid results.
    std::vector<Vertex> found(indices.size());
    if (!placed || !sequence || starts.empty())
        return found;
    PackedSequence::Cursor base(*sequence);
    // Walking on from the previous index while it lies in the same chunk.
    std::size_t c = counts.size();
    // c starts as a chunk number that does not exist, so the first index sets at and j from its
    // own chunk.
    qint64 at = 0;
    qint64 j = 0;
    for (std::size_t t = 0; t < indices.size(); ++t) {
        const qint64 index = std::max(indices[t], rangeFirst);
        // Stopping is right only because indices ascend: those that follow lie past the range too.
        if (index >= rangeEnd)
            break;
        auto chunk = static_cast<std::size_t>(
            std::upper_bound(starts.begin(), starts.end(), index) - starts.begin());
        chunk = chunk > 0 ? chunk - 1 : 0;
        // Within one chunk the count goes on from the last index: after 510, index 520 walks only
        // 510 to 519. A position already past index, as when index precedes the curve's first
        // placed base, restarts at the chunk's start.
        if (chunk != c || at > index) {
            c = chunk;
            at = starts[c];
            j = 0;
        }
        for (; at < index; ++at)
            j += placed->placesAt(at, base(at));
        // Copies, because at and j must go on describing chunk c for the next index even when this
        // answer falls in a later chunk.
        std::size_t d = c;
        qint64 k = j;
        while (d < counts.size() && k >= counts[d]) {
            k -= counts[d];
            ++d;
        }
        if (d < counts.size())
            found[t] = {static_cast<int>(d), static_cast<int>(k)};
    }
    return found;
}

qint64 PositionIndex::firstBase(const Chunks& chunks, const PackedSequence* sequence, int c) {
    if (!isFor(chunks) || !sequence || c < 0 || static_cast<std::size_t>(c) >= chunkCount)
        return -1;
    scanStarts(chunks, *sequence);
    return starts[static_cast<std::size_t>(c)];
}

// The end is exclusive and includes bases after the chunk's last vertex that were not placed.
qint64 PositionIndex::endBase(const Chunks& chunks, const PackedSequence* sequence, int c) {
    if (!isFor(chunks) || !sequence || c < 0 || static_cast<std::size_t>(c) >= chunkCount)
        return -1;
    scanStarts(chunks, *sequence);
    return static_cast<std::size_t>(c) + 1 < chunkCount ? starts[static_cast<std::size_t>(c) + 1]
                                                        : rangeEnd;
}

// Turns the inclusive base range into a half-open range of vertices, then cuts it at chunk
// borders.
std::vector<PositionIndex::Run> PositionIndex::runsOf(const Chunks& chunks,
                                                      const PackedSequence* sequence, qint64 first,
                                                      qint64 last) {
    std::vector<Run> runs;
    const Vertex from = vertexOf(chunks, sequence, first);
    if (!from.valid() || last < first)
        return runs;
    // The first vertex placed after last is the exclusive end, so bases that are not placed need
    // no care at either end.
    const Vertex to = vertexOf(chunks, sequence, last + 1); // none: to the end
    const int lastChunk = to.valid() ? to.chunk : static_cast<int>(chunks.size()) - 1;
    for (int c = from.chunk; c <= lastChunk; ++c) {
        // With 400 vertices per chunk, from (0, 390) and to (2, 5) give 10 vertices of chunk 0
        // from 390, all 400 of chunk 1 and the first 5 of chunk 2.
        const int begin = c == from.chunk ? from.index : 0;
        const int end = to.valid() && c == to.chunk
                            ? to.index
                            : chunks[static_cast<std::size_t>(c)]->getVertexCount();
        // Drops empty pieces: no base placed between first and last, or an end that falls on
        // vertex 0 of a chunk.
        if (end > begin)
            runs.push_back({c, begin, end - begin});
    }
    return runs;
}

// A box's place in its list tells which vertices it covers, so both sides must cut runs to the
// same length.
static_assert(PositionIndex::groupSize == DisplayList::groupVertices);

// Noted boxes count only when there is one for each run. Otherwise the list from makeBoxes is
// used, so that must have sized madeGroups before; the list is empty for a chunk that could not be
// searched.
const std::vector<DisplayList::GroupBox>& PositionIndex::groupsOf(const Chunks& chunks,
                                                                  std::size_t c) const {
    const DisplayList& chunk = *chunks[c];
    const auto& noted = chunk.getGroupBoxes();
    // Rounds up for a short last run: 600 vertices make 3 runs.
    const auto runs =
        static_cast<std::size_t>((chunk.getVertexCount() + groupSize - 1) / groupSize);
    return noted.size() == runs && runs > 0 ? noted : madeGroups[c];
}

namespace {

void grow(double* low, double* high, const double* otherLow, const double* otherHigh) {
    for (int k = 0; k < 3; ++k) {
        low[k] = std::min(low[k], otherLow[k]);
        high[k] = std::max(high[k], otherHigh[k]);
    }
}

// The squared distance in pixels from (x, y) to the rectangle on screen that holds the box low
// .. high projected through m (0 when part of the box lies behind the eye); false when the
// box is wholly behind the eye or outside the depth range, so nothing in it is drawn.
template <typename T>
bool reach(const viewmath::Matrix4& m, const T* low, const T* high, QSizeF viewport, double x,
           double y, double& d2) {
    // Starting inside out makes the first projected corner set all four sides.
    double left = std::numeric_limits<double>::max();
    double top = left;
    double right = std::numeric_limits<double>::lowest();
    double bottom = right;
    bool unbounded = false;
    // Clip space is linear in the box: the box is outside a plane when all its corners are.
    int behind = 0, beforeNear = 0, beyondFar = 0;
    // The bits of corner pick low or high per axis: corner 5 takes high x, low y and high z.
    for (int corner = 0; corner < 8; ++corner) {
        const Clip c = clipOf(m, static_cast<double>((corner & 1) ? high[0] : low[0]),
                              static_cast<double>((corner & 2) ? high[1] : low[1]),
                              static_cast<double>((corner & 4) ? high[2] : low[2]));
        behind += c.w <= 0;
        beforeNear += c.z < -c.w;
        beyondFar += c.z > c.w;
        // Dividing by such a w would give a misleading pixel, so the box gets no rectangle and
        // distance 0, which keeps it from being passed over.
        if (c.w <= 0) {
            unbounded = true;
            continue;
        }
        const QPointF p = pixelOf(c, viewport);
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    // Each plane is counted alone, so a box outside by a mix of planes is kept, which costs time
    // but loses no vertex. The sides are not tested, since the distance already covers them.
    if (behind == 8 || beforeNear == 8 || beyondFar == 8)
        return false;
    d2 = 0;
    if (!unbounded) {
        // For sides at 100 and 200, x = 250 gives 50 and x = 150 gives 0. No drawn vertex in the
        // box can be nearer than this, which is what lets the search skip boxes.
        const double dx = std::max({left - x, 0.0, x - right});
        const double dy = std::max({top - y, 0.0, y - bottom});
        d2 = dx * dx + dy * dy;
    }
    return true;
}

} // namespace

void PositionIndex::makeBoxes(const Chunks& chunks) {
    boxed = true;
    // Sized before the jobs start, as is perChunk: each job writes only the slots of its own chunk
    // and needs no lock.
    madeGroups.assign(chunks.size(), {});
    levels.clear();
    std::vector<Extent> perChunk(chunks.size());
    // Per chunk, on the pool's threads: a chunk that did not note its runs' boxes before it
    // dropped its staging is walked again here, past the cache, so that the chunks a paint
    // keeps there stay.
    auto boxesOf = [&](std::size_t c) {
        const DisplayList& chunk = *chunks[c];
        const int n = chunk.getVertexCount();
        if (n == 0)
            return;
        const auto runs = static_cast<std::size_t>((n + groupSize - 1) / groupSize);
        if (chunk.getGroupBoxes().size() != runs) {
            // Declared outside the branches because staged may point into it until the boxes are
            // made.
            DisplayList::Staging walked;
            const DisplayList::PackedVertex* staged = nullptr;
            if (chunk.isStaged()) {
                staged = chunk.getStaged().data();
            } else if (chunk.getRegenerator() &&
                       chunk.getRegenerator()->regenerate(chunk, walked)) {
                staged = walked.data();
            }
            // A chunk whose vertices went to the GL side alone cannot be searched.
            if (!staged)
                return;
            std::vector<DisplayList::GroupBox>& out = madeGroups[c];
            out.reserve(runs);
            // The last run may be short: 600 vertices give runs of 256, 256 and 88.
            for (int first = 0; first < n; first += groupSize)
                out.push_back(DisplayList::boxOf(staged + first, std::min(groupSize, n - first)));
        }
        Extent& e = perChunk[c];
        std::fill(std::begin(e.low), std::end(e.low), std::numeric_limits<double>::max());
        std::fill(std::begin(e.high), std::end(e.high), std::numeric_limits<double>::lowest());
        // Run boxes are relative to the chunk's origin, but the levels need one shared space. That
        // is why nearest projects level boxes with the plain transform and run boxes with
        // chunkTransform.
        const double origin[3] = {0, 0, chunk.getOriginZ()};
        for (const DisplayList::GroupBox& g : groupsOf(chunks, c)) {
            double low[3], high[3];
            for (int k = 0; k < 3; ++k) {
                low[k] = static_cast<double>(g.low[k]) + origin[k];
                high[k] = static_cast<double>(g.high[k]) + origin[k];
            }
            grow(e.low, e.high, low, high);
        }
        // Set only here, so a chunk without vertices or without boxes stays empty and the search
        // never opens it.
        e.empty = false;
    };
    // A few chunks are not worth the threads.
    const unsigned threads = chunks.size() < 16 ? 1u : 0u;
    JobPool::instance().parallelFor(chunks.size(), threads, boxesOf);

    levels.push_back(std::move(perChunk));
    // Each round divides the count by 8, rounded up: 100 chunks give levels of 100, 13, 2 and 1.
    while (levels.back().size() > 1) {
        const std::vector<Extent>& below = levels.back();
        std::vector<Extent> above((below.size() + branching - 1) / branching);
        for (std::size_t i = 0; i < below.size(); ++i) {
            const Extent& child = below[i];
            if (child.empty)
                continue;
            Extent& parent = above[i / branching];
            // The first child is copied because a new Extent's bounds are not initialised; growing
            // them would read garbage.
            if (parent.empty) {
                parent = child;
                continue;
            }
            grow(parent.low, parent.high, child.low, child.high);
        }
        // Must follow the last use of below, a reference into levels that this push may leave
        // dangling.
        levels.push_back(std::move(above));
    }
}

// A best-first search: a box's bound is never above the distance of a drawn vertex inside it, so
// once the smallest bound left exceeds the best distance, the rest can be dropped.
PositionIndex::Vertex PositionIndex::nearest(const Chunks& chunks,
                                             const viewmath::Matrix4& transform, QSizeF viewport,
                                             QPointF pos, double radius) {
    if (!isFor(chunks))
        return {};
    if (!boxed)
        makeBoxes(chunks);
    if (levels.empty() || levels.back().empty())
        return {};

    const double x = pos.x();
    const double y = pos.y();
    const double w = viewport.width();
    const double h = viewport.height();

    // What is left to look into, nearest rectangle first: a box of a level (level >= 0, index
    // its place there; level 0 a chunk) or a run of a chunk (level -1, index the chunk).
    struct Item {
        double bound;
        int level;
        std::size_t index;
        int run;
    };
    // priority_queue puts the greatest on top, so the comparison is reversed to bring up the
    // smallest bound.
    auto later = [](const Item& a, const Item& b) { return a.bound > b.bound; };
    std::priority_queue<Item, std::vector<Item>, decltype(later)> open(later);

    struct Found {
        Vertex vertex;
        double d2;
    };
    // The squared radius stands as the distance to beat before there is a vertex, so one test
    // serves both the radius and later finds.
    Found best{{}, radius * radius};
    // Offers a box; kept when it can hold a vertex no farther than the best so far.
    auto offer = [&](const viewmath::Matrix4& m, const auto* low, const auto* high, int level,
                     std::size_t index, int run) {
        double d2 = 0;
        if (reach(m, low, high, viewport, x, y, d2) && d2 <= best.d2)
            open.push({d2, level, index, run});
    };

    // The runs of one chunk into found, with its vertices.
    auto scanRuns = [&](const Item* first, const Item* end, Found& found) {
        // All items from first to end must belong to the same chunk.
        const DisplayList& chunk = *chunks[first->index];
        const DisplayList::Vertices held = chunk.vertices();
        const viewmath::Matrix4 m = chunkTransform(transform, chunk);
        for (const Item* item = first; item != end; ++item) {
            const int from = item->run * groupSize;
            const int count = std::min(groupSize, chunk.getVertexCount() - from);
            // Skips runs whose vertices the chunk cannot hand out, which would be read past the
            // end otherwise.
            if (held.size() < static_cast<std::size_t>(from + count))
                continue;
            const auto* v = held.data() + from;
            for (int i = 0; i < count; ++i) {
                const Clip c = clipOf(m, v[i].x, v[i].y, v[i].z);
                if (!drawn(c))
                    continue;
                const double dx = (c.x / c.w + 1) / 2 * w - x;
                const double dy = (1 - c.y / c.w) / 2 * h - y;
                const double d2 = dx * dx + dy * dy;
                if (d2 > found.d2)
                    continue;
                const Vertex here{static_cast<int>(item->index), from + i};
                // A first find exactly at the radius counts. At equal distance the lower chunk,
                // then the lower index, wins.
                if (!found.vertex.valid() || d2 < found.d2 ||
                    std::pair(here.chunk, here.index) <
                        std::pair(found.vertex.chunk, found.vertex.index)) {
                    found = {here, d2};
                }
            }
        }
    };

    const int topLevel = static_cast<int>(levels.size()) - 1;
    if (!levels.back().front().empty)
        offer(transform, levels.back().front().low, levels.back().front().high, topLevel, 0, -1);
    // Runs are taken in batches, nearest first, each batch twice the one before: a pointer on
    // a lone stretch of curve has its answer from the first few, one over the curve seen
    // end-on or from far (every run may lie under it) has many runs shared among threads.
    std::vector<Item> batch;
    std::size_t batchSize = 1;
    constexpr std::size_t mostRuns = 512;
    constexpr std::size_t runsForThreads = 32;
    std::vector<std::pair<std::size_t, std::size_t>> perChunk; // [first, end) of batch
    for (;;) {
        batch.clear();
        while (!open.empty() && batch.size() < batchSize) {
            const Item item = open.top();
            // Later boxes can still hold an equal vertex earlier along the curve.
            if (item.bound > best.d2)
                break;
            open.pop();
            if (item.level > 0) {
                const std::vector<Extent>& below = levels[static_cast<std::size_t>(item.level) - 1];
                // Box 2 of a level covers boxes 16 to 23 below; the last box may have fewer.
                const std::size_t end = std::min(below.size(), (item.index + 1) * branching);
                for (std::size_t i = item.index * branching; i < end; ++i) {
                    if (!below[i].empty)
                        offer(transform, below[i].low, below[i].high, item.level - 1, i, -1);
                }
            } else if (item.level == 0) {
                const viewmath::Matrix4 m = chunkTransform(transform, *chunks[item.index]);
                const std::vector<DisplayList::GroupBox>& runs = groupsOf(chunks, item.index);
                for (std::size_t g = 0; g < runs.size(); ++g)
                    offer(m, runs[g].low, runs[g].high, -1, item.index, static_cast<int>(g));
            } else {
                batch.push_back(item);
            }
        }
        // Either nothing is left or the nearest bound is beyond the best, so no later batch could
        // change the answer.
        if (batch.empty())
            break;
        batchSize = std::min(mostRuns, batchSize * 2);
        // Each chunk's runs together, so that its vertices are had once.
        std::sort(batch.begin(), batch.end(), [](const Item& a, const Item& b) {
            return std::pair(a.index, a.run) < std::pair(b.index, b.run);
        });
        perChunk.clear();
        // Batch entries of chunks 3, 3, 5 give the ranges [0, 2) and [2, 3).
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (i == 0 || batch[i].index != batch[i - 1].index)
                perChunk.emplace_back(i, i);
            perChunk.back().second = i + 1;
        }
        // Each job starts from its own copy of the best so far and writes only that copy, so jobs
        // share no result while they run.
        std::vector<Found> found(perChunk.size(), best);
        auto scanChunk = [&](std::size_t k) {
            scanRuns(batch.data() + perChunk[k].first, batch.data() + perChunk[k].second, found[k]);
        };
        // A few runs are not worth the threads.
        const unsigned threads = batch.size() < runsForThreads || perChunk.size() < 2 ? 1u : 0u;
        JobPool::instance().parallelFor(perChunk.size(), threads, scanChunk);
        // Uses the same tie rule as scanRuns, so the answer does not depend on how runs were split
        // among threads.
        for (const Found& f : found) {
            if (f.vertex.valid() &&
                (!best.vertex.valid() || f.d2 < best.d2 ||
                 (f.d2 == best.d2 && std::pair(f.vertex.chunk, f.vertex.index) <
                                         std::pair(best.vertex.chunk, best.vertex.index))))
                best = f;
        }
    }
    return best.vertex;
}

// Unlike the search, this does not test the depth range or the sides, so a vertex that is not
// drawn can still get a position. at is left alone when false is returned.
bool PositionIndex::project(const viewmath::Matrix4& transform, const DisplayList& chunk,
                            int vertex, QSizeF viewport, QPointF& at) {
    const DisplayList::Vertices staged = chunk.vertices();
    if (vertex < 0 || static_cast<std::size_t>(vertex) >= staged.size())
        return false;
    const auto& v = staged[static_cast<std::size_t>(vertex)];
    const Clip c = clipOf(chunkTransform(transform, chunk), v.x, v.y, v.z);
    if (c.w <= 0)
        return false;
    at = pixelOf(c, viewport);
    return true;
}
