#include "view3d/positionindex.h"

#include "view3d/chunkregenerator.h"

#include "curve/sequenceparser.h"
#include "document/jobpool.h"
#include "view3d/curvebuilder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

namespace {

struct Clip {
    double x, y, z, w;
};

Clip clipOf(const viewmath::Matrix4& m, double x, double y, double z) {
    return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
            m[2] * x + m[6] * y + m[10] * z + m[14], m[3] * x + m[7] * y + m[11] * z + m[15]};
}

// Inside the depth range and in front of the eye: drawn, unless off the sides.
bool drawn(const Clip& c) {
    return c.w > 0 && c.z >= -c.w && c.z <= c.w;
}

QPointF pixelOf(const Clip& c, QSizeF viewport) {
    return {(c.x / c.w + 1) / 2 * viewport.width(), (1 - c.y / c.w) / 2 * viewport.height()};
}

viewmath::Matrix4 chunkTransform(const viewmath::Matrix4& transform, const DisplayList& chunk) {
    return viewmath::multiply(transform, viewmath::translation(0, 0, chunk.getOriginZ()));
}

} // namespace

void PositionIndex::reset(const Chunks& chunks, const KorviaData& snapshot, SequenceParser& rule) {
    *this = PositionIndex();
    chunkCount = chunks.size();
    firstSerial = chunks.empty() ? 0 : chunks.front()->getSerial();
    data = snapshot;
    placed.emplace(snapshot, rule);
}

bool PositionIndex::isFor(const Chunks& chunks) const {
    return chunkCount == chunks.size() && chunkCount > 0 &&
           firstSerial == chunks.front()->getSerial();
}

void PositionIndex::scanStarts(const Chunks& chunks, const PackedSequence& sequence) {
    if (started)
        return;
    started = true;
    const CurveBuilder::Range range = CurveBuilder::indexRange(data, sequence.size());
    rangeFirst = range.first;
    rangeEnd = std::max(range.first, range.end);
    // The walk noted where each chunk begins. An empty chunk (only ever the last) starts where
    // the range ends.
    starts.assign(chunks.size(), rangeEnd);
    qint64 next = rangeEnd;
    for (std::size_t c = chunks.size(); c-- > 0;) {
        if (chunks[c]->getVertexCount() > 0)
            next = chunks[c]->getFirstBase();
        starts[c] = next;
    }
}

qint64 PositionIndex::baseOf(const Chunks& chunks, const PackedSequence* sequence, Vertex v) {
    if (!isFor(chunks) || !sequence || !v.valid() ||
        static_cast<std::size_t>(v.chunk) >= chunkCount)
        return -1;
    scanStarts(chunks, *sequence);
    PackedSequence::Cursor at(*sequence);
    qint64 left = v.index;
    for (qint64 i = starts[static_cast<std::size_t>(v.chunk)]; i < rangeEnd; ++i) {
        if (placed->placesAt(i, at(i)) && left-- == 0)
            return i;
    }
    return -1;
}

PositionIndex::Vertex PositionIndex::vertexOf(const Chunks& chunks, const PackedSequence* sequence,
                                              qint64 index) {
    if (!isFor(chunks) || !sequence)
        return {};
    scanStarts(chunks, *sequence);
    index = std::max(index, rangeFirst);
    if (index >= rangeEnd)
        return {};
    auto c = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), index) -
                                      starts.begin());
    c = c > 0 ? c - 1 : 0;
    PackedSequence::Cursor at(*sequence);
    qint64 j = 0;
    for (qint64 i = starts[c]; i < index; ++i)
        j += placed->placesAt(i, at(i));
    while (c < chunks.size() && j >= chunks[c]->getVertexCount()) {
        j -= chunks[c]->getVertexCount();
        ++c;
    }
    if (c >= chunks.size())
        return {};
    return {static_cast<int>(c), static_cast<int>(j)};
}

std::vector<PositionIndex::Vertex> PositionIndex::verticesOf(const Chunks& chunks,
                                                             const PackedSequence* sequence,
                                                             const std::vector<qint64>& indices) {
    return locator(chunks, sequence).verticesOf(sequence, indices);
}

PositionIndex::Locator PositionIndex::locator(const Chunks& chunks,
                                              const PackedSequence* sequence) {
    Locator out;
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
    std::vector<Vertex> found(indices.size());
    if (!placed || !sequence || starts.empty())
        return found;
    PackedSequence::Cursor base(*sequence);
    // Walking on from the previous index while it lies in the same chunk.
    std::size_t c = counts.size();
    qint64 at = 0;
    qint64 j = 0;
    for (std::size_t t = 0; t < indices.size(); ++t) {
        const qint64 index = std::max(indices[t], rangeFirst);
        if (index >= rangeEnd)
            break;
        auto chunk = static_cast<std::size_t>(
            std::upper_bound(starts.begin(), starts.end(), index) - starts.begin());
        chunk = chunk > 0 ? chunk - 1 : 0;
        if (chunk != c || at > index) {
            c = chunk;
            at = starts[c];
            j = 0;
        }
        for (; at < index; ++at)
            j += placed->placesAt(at, base(at));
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

qint64 PositionIndex::endBase(const Chunks& chunks, const PackedSequence* sequence, int c) {
    if (!isFor(chunks) || !sequence || c < 0 || static_cast<std::size_t>(c) >= chunkCount)
        return -1;
    scanStarts(chunks, *sequence);
    return static_cast<std::size_t>(c) + 1 < chunkCount ? starts[static_cast<std::size_t>(c) + 1]
                                                        : rangeEnd;
}

std::vector<PositionIndex::Run> PositionIndex::runsOf(const Chunks& chunks,
                                                      const PackedSequence* sequence, qint64 first,
                                                      qint64 last) {
    std::vector<Run> runs;
    const Vertex from = vertexOf(chunks, sequence, first);
    if (!from.valid() || last < first)
        return runs;
    const Vertex to = vertexOf(chunks, sequence, last + 1); // none: to the end
    const int lastChunk = to.valid() ? to.chunk : static_cast<int>(chunks.size()) - 1;
    for (int c = from.chunk; c <= lastChunk; ++c) {
        const int begin = c == from.chunk ? from.index : 0;
        const int end = to.valid() && c == to.chunk
                            ? to.index
                            : chunks[static_cast<std::size_t>(c)]->getVertexCount();
        if (end > begin)
            runs.push_back({c, begin, end - begin});
    }
    return runs;
}

static_assert(PositionIndex::groupSize == DisplayList::groupVertices);

void PositionIndex::makeBoxes(const Chunks& chunks) {
    boxed = true;
    boxes.clear();
    // Per chunk, on the pool's threads: a chunk that dropped its staging is walked again here,
    // past the cache, so that the chunks a paint keeps there stay.
    std::vector<std::vector<Box>> perChunk(chunks.size());
    auto boxesOf = [&](std::size_t c) {
        const DisplayList& chunk = *chunks[c];
        const int n = chunk.getVertexCount();
        std::vector<Box>& out = perChunk[c];
        // Boxes the walk noted before the chunk dropped its staging: nothing to walk again.
        const auto& noted = chunk.getGroupBoxes();
        if (!chunk.isStaged() && n > 0 &&
            noted.size() == static_cast<std::size_t>((n + groupSize - 1) / groupSize)) {
            out.reserve(noted.size());
            for (std::size_t g = 0; g < noted.size(); ++g) {
                Box box{};
                std::copy(std::begin(noted[g].low), std::end(noted[g].low), box.low);
                std::copy(std::begin(noted[g].high), std::end(noted[g].high), box.high);
                box.chunk = static_cast<int>(c);
                box.first = static_cast<int>(g) * groupSize;
                box.count = std::min(groupSize, n - box.first);
                out.push_back(box);
            }
            return;
        }
        DisplayList::Staging walked;
        const DisplayList::PackedVertex* staged = nullptr;
        if (chunk.isStaged()) {
            staged = chunk.getStaged().data();
        } else if (chunk.getRegenerator() && chunk.getRegenerator()->regenerate(chunk, walked)) {
            staged = walked.data();
        }
        // A chunk whose vertices went to the GL side alone cannot be searched.
        if (!staged || n == 0)
            return;
        out.reserve(static_cast<std::size_t>((n + groupSize - 1) / groupSize));
        for (int first = 0; first < n; first += groupSize) {
            Box box{};
            box.chunk = static_cast<int>(c);
            box.first = first;
            box.count = std::min(groupSize, n - first);
            const DisplayList::GroupBox bounds = DisplayList::boxOf(staged + first, box.count);
            std::copy(std::begin(bounds.low), std::end(bounds.low), box.low);
            std::copy(std::begin(bounds.high), std::end(bounds.high), box.high);
            out.push_back(box);
        }
    };
    // A few chunks are not worth the threads.
    const unsigned threads = chunks.size() < 16 ? 1u : 0u;
    JobPool::instance().parallelFor(chunks.size(), threads, boxesOf);
    std::size_t total = 0;
    for (const auto& part : perChunk)
        total += part.size();
    boxes.reserve(total);
    for (const auto& part : perChunk)
        boxes.insert(boxes.end(), part.begin(), part.end());
}

void PositionIndex::projectBoxes(const Chunks& chunks, const viewmath::Matrix4& transform,
                                 QSizeF viewport) {
    rectsFor = transform;
    rectsSize = viewport;
    rects.resize(boxes.size());
    int lastChunk = -1;
    viewmath::Matrix4 m{};
    for (std::size_t b = 0; b < boxes.size(); ++b) {
        const Box& box = boxes[b];
        if (box.chunk != lastChunk) {
            lastChunk = box.chunk;
            m = chunkTransform(transform, *chunks[static_cast<std::size_t>(box.chunk)]);
        }
        Rect& r = rects[b];
        r.left = r.top = std::numeric_limits<float>::max();
        r.right = r.bottom = std::numeric_limits<float>::lowest();
        r.unbounded = false;
        // Clip space is linear in the box: the box is outside a plane when all its corners are.
        int behind = 0, beforeNear = 0, beyondFar = 0;
        for (int corner = 0; corner < 8; ++corner) {
            const Clip c = clipOf(m, (corner & 1) ? box.high[0] : box.low[0],
                                  (corner & 2) ? box.high[1] : box.low[1],
                                  (corner & 4) ? box.high[2] : box.low[2]);
            behind += c.w <= 0;
            beforeNear += c.z < -c.w;
            beyondFar += c.z > c.w;
            if (c.w <= 0) {
                r.unbounded = true;
                continue;
            }
            const QPointF p = pixelOf(c, viewport);
            r.left = std::min(r.left, static_cast<float>(p.x()));
            r.right = std::max(r.right, static_cast<float>(p.x()));
            r.top = std::min(r.top, static_cast<float>(p.y()));
            r.bottom = std::max(r.bottom, static_cast<float>(p.y()));
        }
        r.hidden = behind == 8 || beforeNear == 8 || beyondFar == 8;
    }
}

PositionIndex::Vertex PositionIndex::nearest(const Chunks& chunks,
                                             const viewmath::Matrix4& transform, QSizeF viewport,
                                             QPointF pos, double radius) {
    if (!isFor(chunks))
        return {};
    if (!boxed)
        makeBoxes(chunks);
    if (rects.size() != boxes.size() || rectsFor != transform || rectsSize != viewport)
        projectBoxes(chunks, transform, viewport);

    const double x = pos.x();
    const double y = pos.y();
    // The boxes within reach, nearest first.
    std::vector<std::pair<double, std::size_t>> near;
    for (std::size_t b = 0; b < rects.size(); ++b) {
        const Rect& r = rects[b];
        if (r.hidden)
            continue;
        double d2 = 0;
        if (!r.unbounded) {
            const double dx = std::max({static_cast<double>(r.left) - x, 0.0, x - r.right});
            const double dy = std::max({static_cast<double>(r.top) - y, 0.0, y - r.bottom});
            d2 = dx * dx + dy * dy;
        }
        if (d2 <= radius * radius)
            near.emplace_back(d2, b);
    }
    std::sort(near.begin(), near.end());

    const double w = viewport.width();
    const double h = viewport.height();
    // Candidates start, start + stride, ... into best, a candidate's own best pruning the rest.
    struct Found {
        Vertex vertex;
        double d2;
    };
    auto scan = [&](std::size_t start, std::size_t stride) {
        Found best{{}, radius * radius};
        int lastChunk = -1;
        viewmath::Matrix4 m{};
        DisplayList::Vertices held;
        for (std::size_t n = start; n < near.size(); n += stride) {
            const auto& [bound, b] = near[n];
            // Later boxes can still hold an equal vertex earlier along the curve.
            if (bound > best.d2)
                break;
            const Box& box = boxes[b];
            const DisplayList& chunk = *chunks[static_cast<std::size_t>(box.chunk)];
            if (box.chunk != lastChunk) {
                lastChunk = box.chunk;
                m = chunkTransform(transform, chunk);
                held = chunk.vertices();
            }
            if (held.size() < static_cast<std::size_t>(box.first + box.count))
                continue;
            const auto* v = held.data() + box.first;
            for (int i = 0; i < box.count; ++i) {
                const Clip c = clipOf(m, v[i].x, v[i].y, v[i].z);
                if (!drawn(c))
                    continue;
                const double dx = (c.x / c.w + 1) / 2 * w - x;
                const double dy = (1 - c.y / c.w) / 2 * h - y;
                const double d2 = dx * dx + dy * dy;
                if (d2 > best.d2)
                    continue;
                const Vertex here{box.chunk, box.first + i};
                if (!best.vertex.valid() || d2 < best.d2 ||
                    std::pair(here.chunk, here.index) <
                        std::pair(best.vertex.chunk, best.vertex.index)) {
                    best = {here, d2};
                }
            }
        }
        return best;
    };
    auto better = [](const Found& a, const Found& b) {
        if (!b.vertex.valid())
            return true;
        if (!a.vertex.valid())
            return false;
        return std::tuple(a.d2, a.vertex.chunk, a.vertex.index) <
               std::tuple(b.d2, b.vertex.chunk, b.vertex.index);
    };

    // Seen end-on, or from far, every box may lie under the pointer: many vertices are then
    // shared among threads, each taking every n-th box (so each starts with near ones).
    qint64 within = 0;
    for (const auto& candidate : near)
        within += boxes[candidate.second].count;
    constexpr qint64 perThread = qint64(1) << 17;
    const auto threads = static_cast<std::size_t>(
        std::clamp<qint64>(std::min<qint64>(within / perThread, JobPool::coreCount()), 1, 8));
    if (threads == 1)
        return scan(0, 1).vertex;
    std::vector<Found> found(threads);
    JobPool::instance().parallelFor(threads, static_cast<unsigned>(threads),
                                    [&](std::size_t t) { found[t] = scan(t, threads); });
    Found best = found[0];
    for (std::size_t t = 1; t < threads; ++t) {
        if (better(found[t], best))
            best = found[t];
    }
    return best.vertex;
}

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
