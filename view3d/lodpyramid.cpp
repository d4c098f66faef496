#include "view3d/lodpyramid.h"

#include "document/jobpool.h"
#include "document/memorybudget.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using Packed = DisplayList::PackedVertex;

// Staging of this many vertices; large blocks are rounded up to the size at which the
// allocator maps them on their own, so that each goes back to the system when uploaded.
DisplayList::Staging stagingFor(std::size_t vertices) {
    constexpr std::size_t mapped = 64 * 1024 / sizeof(Packed);
    DisplayList::Staging staging;
    staging.reserve(vertices >= mapped / 2 ? std::max(vertices, mapped) : vertices);
    return staging;
}

double distance(const Packed& a, const Packed& b) {
    const double dx = static_cast<double>(b.x) - a.x;
    const double dy = static_cast<double>(b.y) - a.y;
    const double dz = static_cast<double>(b.z) - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// One vertex in absolute coordinates while a level is reduced.
struct Point {
    double x = 0;
    double y = 0;
    double z = 0;
    std::uint32_t colour = 0;
};

Packed packedAt(const Point& p, double originZ) {
    Packed v{static_cast<float>(p.x),
             static_cast<float>(p.y),
             static_cast<float>(p.z - originZ),
             0,
             0,
             0,
             0};
    std::memcpy(&v.r, &p.colour, sizeof p.colour);
    return v;
}

Point pointOf(const Packed& v, double originZ) {
    Point p{v.x, v.y, originZ + static_cast<double>(v.z), 0};
    std::memcpy(&p.colour, &v.r, sizeof p.colour);
    return p;
}

} // namespace

void LodPyramid::reduceChunk(DisplayList& chunk) {
    DisplayList::Reduced reduced;
    const DisplayList::Staging& full = chunk.getStaged();
    const std::size_t n = full.size();
    if (n == 0 || static_cast<int>(n) != chunk.getVertexCount()) {
        chunk.setReduced(std::move(reduced));
        return;
    }
    reduceVertices(full.data(), n, reduced);
    chunk.setReduced(std::move(reduced));
}

void LodPyramid::reduceVertices(const Packed* in, std::size_t n, DisplayList::Reduced& reduced) {
    if (n == 0)
        return;
    // This runs in the walk, once per placed vertex: sums without a chain of dependent adds,
    // the largest step compared squared.
    constexpr std::size_t run = BRANCHING;
    const std::size_t whole = n / run * run;
    reduced.vertices = stagingFor(1 + (n + run - 1) / run);
    reduced.vertices.resize(1 + (n + run - 1) / run);
    Packed* out = reduced.vertices.data();
    out[0] = in[0];
    float largest2 = 0;
    std::size_t k = 1;
#if defined(__SSE2__)
    // x, y, z in three lanes; the colour's lane is cleared so that its bits never count.
    const __m128 keep = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const __m128 eighth = _mm_set1_ps(1.0f / run);
    __m128 previous = _mm_setzero_ps();
    for (std::size_t first = 0; first < whole; first += run, ++k) {
        const float* f = &in[first].x;
        const __m128 a = _mm_add_ps(_mm_loadu_ps(f), _mm_loadu_ps(f + 4));
        const __m128 b = _mm_add_ps(_mm_loadu_ps(f + 8), _mm_loadu_ps(f + 12));
        const __m128 c = _mm_add_ps(_mm_loadu_ps(f + 16), _mm_loadu_ps(f + 20));
        const __m128 d = _mm_add_ps(_mm_loadu_ps(f + 24), _mm_loadu_ps(f + 28));
        const __m128 mean =
            _mm_mul_ps(_mm_and_ps(_mm_add_ps(_mm_add_ps(a, b), _mm_add_ps(c, d)), keep), eighth);
        if (k > 1) {
            const __m128 step = _mm_sub_ps(mean, previous);
            const __m128 squares = _mm_mul_ps(step, step);
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, squares);
            largest2 = std::max(largest2, lanes[0] + lanes[1] + lanes[2]);
        }
        previous = mean;
        alignas(16) float xyz[4];
        _mm_store_ps(xyz, mean);
        Packed v = in[first + run - 1]; // the colour of the run's last vertex
        v.x = xyz[0];
        v.y = xyz[1];
        v.z = xyz[2];
        out[k] = v;
    }
#else
    for (std::size_t first = 0; first < whole; first += run, ++k) {
        float x[2] = {0, 0};
        float y[2] = {0, 0};
        float z[2] = {0, 0};
        for (std::size_t i = 0; i < run; ++i) {
            x[i & 1] += in[first + i].x;
            y[i & 1] += in[first + i].y;
            z[i & 1] += in[first + i].z;
        }
        Packed v = in[first + run - 1];
        v.x = (x[0] + x[1]) / run;
        v.y = (y[0] + y[1]) / run;
        v.z = (z[0] + z[1]) / run;
        if (k > 1) {
            const float dx = v.x - out[k - 1].x;
            const float dy = v.y - out[k - 1].y;
            const float dz = v.z - out[k - 1].z;
            largest2 = std::max(largest2, dx * dx + dy * dy + dz * dz);
        }
        out[k] = v;
    }
#endif
    reduced.maxStep = std::sqrt(static_cast<double>(largest2));
    if (whole < n) {
        // The last run, shorter.
        float x = 0;
        float y = 0;
        float z = 0;
        for (std::size_t i = whole; i < n; ++i) {
            x += in[i].x;
            y += in[i].y;
            z += in[i].z;
        }
        const float count = static_cast<float>(n - whole);
        Packed v = in[n - 1];
        v.x = x / count;
        v.y = y / count;
        v.z = z / count;
        if (k > 1)
            reduced.maxStep = std::max(reduced.maxStep, distance(out[k - 1], v));
        out[k] = v;
    }
}

void LodPyramid::compactReduced(DisplayList& chunk, std::size_t index) {
    if (!chunk.hasReduced())
        return;
    DisplayList::Reduced level1 = chunk.takeReduced();
    const std::size_t n = level1.vertices.size();
    // Without its vertex number the chunk cannot tell its group's origin: it stays as it is.
    if (level1.compact || n < 2 || chunk.getFirstPlaced() < 1) {
        chunk.setReduced(std::move(level1));
        return;
    }
    // assemble() averages level 2 in runs of 8 level-1 vertices (after each block's joining
    // first one) along each group of 8 chunks, the runs crossing from chunk to chunk, and
    // places them relative to the group's first chunk. Every chunk before the curve's last is
    // full, so where this chunk's vertices fall in their run, and where its group begins,
    // follow from its place in its group. The runs wholly within the chunk are made here in
    // the same arithmetic; the vertices of the runs it shares are kept for assemble() to add
    // in as it always has: levels 2 and up come out the same, bit for bit.
    constexpr std::size_t fullRuns = (DisplayList::VERTEX_MAX + BRANCHING - 1) / BRANCHING;
    const std::size_t inGroup = index % BRANCHING;
    const std::size_t phase = inGroup * fullRuns % BRANCHING;
    const std::size_t runs = n - 1;
    const double last =
        static_cast<double>(chunk.getVertexCount()) - static_cast<double>((runs - 1) * BRANCHING);
    auto weightOf = [&](std::size_t k) { return k < runs ? double(BRANCHING) : last; };
    const std::size_t leading = std::min(runs, (BRANCHING - phase) % BRANCHING);
    const std::size_t trailing = (runs - leading) % BRANCHING;
    const double origin = chunk.getOriginZ();

    DisplayList::Reduced compact;
    compact.compact = true;
    compact.maxStep = level1.maxStep;
    compact.firstLevelCount = static_cast<int>(n);
    compact.phase = static_cast<int>(phase);
    compact.leading = static_cast<int>(leading);
    compact.trailing = static_cast<int>(trailing);
    compact.firstLevelFront = level1.vertices[0];
    compact.firstLevelSecond = level1.vertices[1];
    compact.firstLevelBack = level1.vertices[n - 1];
    // As the walk places a chunk's origin: the number of its first vertex times the spacing.
    compact.groupOrigin =
        static_cast<double>(chunk.getFirstPlaced() -
                            static_cast<std::int64_t>(inGroup) * DisplayList::VERTEX_MAX) *
        chunk.getVertexSpacing();
    auto keepShared = [&](std::size_t k) {
        compact.vertices.push_back(level1.vertices[k]);
        compact.weights.push_back(static_cast<std::uint32_t>(weightOf(k)));
    };
    compact.vertices.reserve(leading + trailing);
    for (std::size_t k = 1; k <= leading; ++k)
        keepShared(k);
    compact.shares.reserve((runs - leading) / BRANCHING);
    for (std::size_t first = 1 + leading; first + BRANCHING <= n - trailing; first += BRANCHING) {
        double sx = 0;
        double sy = 0;
        double sz = 0;
        double sw = 0;
        for (std::size_t k = first; k < first + BRANCHING; ++k) {
            const double w = weightOf(k);
            const Packed& v = level1.vertices[k];
            sx += w * v.x;
            sy += w * v.y;
            sz += w * (origin + static_cast<double>(v.z));
            sw += w;
        }
        Packed v = level1.vertices[first + BRANCHING - 1]; // the colour of the run's last
        v.x = static_cast<float>(sx / sw);
        v.y = static_cast<float>(sy / sw);
        v.z = static_cast<float>(sz / sw - compact.groupOrigin);
        compact.shares.push_back(v);
        compact.lastWeight = static_cast<std::uint32_t>(sw);
    }
    for (std::size_t k = n - trailing; k < n; ++k)
        keepShared(k);
    chunk.setReduced(std::move(compact));
}

qint64 LodPyramid::span(int level) {
    qint64 s = 1;
    for (int l = 1; l < level; ++l)
        s *= BRANCHING;
    return s;
}

LodPyramid LodPyramid::assemble(std::vector<std::unique_ptr<DisplayList>>& fullDetail) {
    LodPyramid pyramid;
    if (fullDetail.empty())
        return pyramid;
    for (const auto& chunk : fullDetail) {
        if (!chunk->hasReduced())
            return pyramid;
    }
    pyramid.chunks = static_cast<int>(fullDetail.size());
    pyramid.firstSerial = fullDetail.front()->getSerial();

    // The cover of a node starts empty and takes in the extents below it.
    auto cover = [](Node& node, double minZ, double maxZ, double axis) {
        node.minZ = std::min(node.minZ, minZ);
        node.maxZ = std::max(node.maxZ, maxZ);
        node.axisRadius = std::max(node.axisRadius, axis);
    };
    auto emptyNode = [] {
        Node node;
        node.minZ = std::numeric_limits<double>::infinity();
        node.maxZ = -std::numeric_limits<double>::infinity();
        return node;
    };
    auto coverList = [&cover](Node& node, const DisplayList& list) {
        if (list.getVertexCount() > 0)
            cover(node, list.getMinZ(), list.getMaxZ(), list.getAxisRadius());
    };

    // Level 1: the chunks' own reductions, each made to start at the previous block's end.
    // Compacted chunks give placeholders, and their shares of level 2 are kept for it.
    std::vector<Node> level;
    level.reserve(fullDetail.size());
    bool havePrevious = false;
    Point previous;
    std::vector<DisplayList::Reduced> shares(fullDetail.size());
    bool compacted = false;
    for (std::size_t c = 0; c < fullDetail.size(); ++c) {
        auto& chunk = fullDetail[c];
        DisplayList::Reduced reduced = chunk->takeReduced();
        const double origin = chunk->getOriginZ();
        if (reduced.compact) {
            const Packed join = havePrevious ? packedAt(previous, origin) : reduced.firstLevelFront;
            const double step = std::max(reduced.maxStep, distance(join, reduced.firstLevelSecond));
            previous = pointOf(reduced.firstLevelBack, origin);
            havePrevious = true;
            Node node = emptyNode();
            auto block = DisplayList::placeholder(*chunk, reduced.firstLevelCount, join, step);
            node.list = block.get();
            node.join = join;
            chunk->adoptBlock(std::move(block));
            coverList(node, *node.list);
            level.push_back(node);
            shares[c] = std::move(reduced);
            pyramid.firstLevelRegenerated = true;
            compacted = true;
            continue;
        }
        double step = reduced.maxStep;
        if (reduced.vertices.size() > 1) {
            if (havePrevious)
                reduced.vertices.front() = packedAt(previous, origin);
            step = std::max(step, distance(reduced.vertices[0], reduced.vertices[1]));
            previous = pointOf(reduced.vertices.back(), origin);
            havePrevious = true;
        } else {
            reduced.vertices.clear();
        }
        Node node = emptyNode();
        auto block = DisplayList::fromVertices(origin, std::move(reduced.vertices), step);
        node.list = block.get();
        chunk->adoptBlock(std::move(block));
        coverList(node, *chunk);
        coverList(node, *node.list);
        level.push_back(node);
    }
    pyramid.levels.push_back(std::move(level));

    // Each further level from the one below: runs of 8 of its vertices (skipping each block's
    // joining first vertex) within groups of 8 blocks, weighted by the full-detail vertices
    // each stands for. Only the level below's weights are kept.
    std::vector<std::vector<std::uint32_t>> weights; // of the level below, per block
    while (pyramid.levels.back().size() > 1) {
        const int below = static_cast<int>(pyramid.levels.size());
        const std::vector<Node>& children = pyramid.levels.back();
        const std::size_t groups = (children.size() + BRANCHING - 1) / BRANCHING;
        std::vector<Node> next(groups);
        std::vector<std::vector<std::uint32_t>> nextWeights(groups);
        // The groups are made on the pool's threads, each but for its first vertex, which joins
        // it to the block before and is set once they are all made.
        std::vector<DisplayList::Staging> made(groups);
        std::vector<double> steps(groups, 0.0);
        auto makeGroup = [&](std::size_t g) {
            const std::size_t firstChild = g * BRANCHING;
            const std::size_t endChild = std::min(firstChild + BRANCHING, children.size());
            const double origin = children[firstChild].list->getOriginZ();
            std::size_t count = 1;
            for (std::size_t c = firstChild; c < endChild; ++c)
                count += static_cast<std::size_t>(std::max(children[c].list->getVertexCount(), 1));
            DisplayList::Staging& vertices = made[g];
            vertices = stagingFor(count / BRANCHING + 2);
            std::vector<std::uint32_t>& runWeights = nextWeights[g];
            double& step = steps[g];
            // A vertex placed relative to origin, after the joining one (set later).
            auto putPacked = [&](const Packed& v, double weight) {
                if (vertices.empty())
                    vertices.push_back(Packed{});
                else if (vertices.size() > 1)
                    step = std::max(step, distance(vertices.back(), v));
                vertices.push_back(v);
                runWeights.push_back(static_cast<std::uint32_t>(weight));
            };
            auto put = [&](const Point& p, double weight) {
                putPacked(packedAt(p, origin), weight);
            };
            double sx = 0;
            double sy = 0;
            double sz = 0;
            double sw = 0;
            int inRun = 0;
            std::uint32_t colour = 0;
            // The run in progress makes a vertex, in the colour of its last.
            auto endRun = [&] {
                put({sx / sw, sy / sw, sz / sw, colour}, sw);
                sx = sy = sz = sw = 0;
                inRun = 0;
            };
            // v, relative to childOrigin, standing for w full-detail vertices, joins the run.
            auto addToRun = [&](const Packed& v, double w, double childOrigin) {
                sx += w * v.x;
                sy += w * v.y;
                sz += w * (childOrigin + static_cast<double>(v.z));
                sw += w;
                std::memcpy(&colour, &v.r, sizeof colour);
                if (++inRun == BRANCHING)
                    endRun();
            };
            Node& node = next[g];
            node = emptyNode();
            for (std::size_t c = firstChild; c < endChild; ++c) {
                const Node& child = children[c];
                cover(node, child.minZ, child.maxZ, child.axisRadius);
                const DisplayList& list = *child.list;
                if (below == 1 && shares[c].compact) {
                    // The runs it shares are added in vertex by vertex, as below; its own
                    // runs are averaged already.
                    const DisplayList::Reduced& share = shares[c];
                    const double childOrigin = list.getOriginZ();
                    auto add = [&](std::size_t i) {
                        addToRun(share.vertices[i], share.weights[i], childOrigin);
                    };
                    // Not where the chunk expected its run (a short chunk before it): the run
                    // in progress ends here.
                    if (inRun != share.phase && inRun > 0)
                        endRun();
                    const auto leading = static_cast<std::size_t>(share.leading);
                    for (std::size_t i = 0; i < leading; ++i)
                        add(i);
                    if (inRun > 0 && !share.shares.empty())
                        endRun();
                    const std::size_t own = share.shares.size();
                    for (std::size_t i = 0; i < own; ++i) {
                        const Packed& v = share.shares[i];
                        const double w = i + 1 < own ? BRANCHING * BRANCHING : share.lastWeight;
                        if (share.groupOrigin == origin) {
                            putPacked(v, w);
                        } else {
                            // Not the origin it expected: placed again from its own.
                            Point p = pointOf(v, share.groupOrigin);
                            put(p, w);
                        }
                    }
                    for (std::size_t i = leading; i < share.vertices.size(); ++i)
                        add(i);
                    shares[c] = DisplayList::Reduced();
                    continue;
                }
                const DisplayList::Staging& staged = list.getStaged();
                const double childOrigin = list.getOriginZ();
                // Level 1: every run is 8 long but a chunk's last.
                const std::size_t runs = staged.empty() ? 0 : staged.size() - 1;
                const double last = runs == 0
                                        ? 0
                                        : static_cast<double>(fullDetail[c]->getVertexCount()) -
                                              static_cast<double>((runs - 1) * BRANCHING);
                const std::uint32_t* childWeights = below > 1 ? weights[c].data() : nullptr;
                for (std::size_t k = 1; k < staged.size(); ++k) {
                    const double w = childWeights ? childWeights[k - 1]
                                     : k < runs   ? BRANCHING
                                                  : last;
                    addToRun(staged[k], w, childOrigin);
                }
            }
            if (inRun > 0)
                endRun();
        };
        // In four batches; the shares of compacted chunks were made on the walking threads, and
        // freeing them here returns nothing to the system by itself: given back after each
        // batch (each time a walk over the heap), their memory does not stay on top of the
        // level made from them.
        const std::size_t batch = std::max<std::size_t>(64, (groups + 3) / 4);
        for (std::size_t from = 0; from < groups; from += batch) {
            const std::size_t n = std::min(batch, groups - from);
            JobPool::instance().parallelFor(n, 0, [&](std::size_t i) { makeGroup(from + i); });
            if (below == 1 && compacted)
                MemoryBudget::releaseFreeMemory();
        }
        // The joins, in curve order: each block starts where the previous one ended, the
        // first at the curve's start.
        havePrevious = false;
        for (std::size_t g = 0; g < groups; ++g) {
            const std::size_t firstChild = g * BRANCHING;
            const double origin = children[firstChild].list->getOriginZ();
            DisplayList::Staging& vertices = made[g];
            double step = steps[g];
            if (vertices.size() > 1) {
                const Node& first = children[firstChild];
                const DisplayList& list = *first.list;
                vertices.front() = havePrevious || list.getVertexCount() == 0
                                       ? packedAt(previous, origin)
                                   : list.getStaged().empty() ? first.join
                                                              : list.getStaged().front();
                step = std::max(step, distance(vertices[0], vertices[1]));
                previous = pointOf(vertices.back(), origin);
                havePrevious = true;
            } else {
                vertices.clear();
            }
            Node& node = next[g];
            auto block = DisplayList::fromVertices(origin, std::move(vertices), step);
            node.list = block.get();
            fullDetail[g * static_cast<std::size_t>(span(below + 1))]->adoptBlock(std::move(block));
            coverList(node, *node.list);
        }
        weights = std::move(nextWeights);
        pyramid.levels.push_back(std::move(next));
    }
    pyramid.dropFirstLevelIfLarge(fullDetail);
    return pyramid;
}

void LodPyramid::dropFirstLevelIfLarge(
    const std::vector<std::unique_ptr<DisplayList>>& fullDetail) {
    if (levels.empty() || firstLevelRegenerated)
        return;
    std::vector<Node>& first = levels.front();
    std::size_t bytes = 0;
    for (const Node& node : first)
        bytes += std::size_t(node.list->getVertexCount()) * sizeof(Packed);
    if (bytes <= firstLevelCap)
        return;
    // Only chunks that can give their vertices again can give their blocks again.
    for (const auto& chunk : fullDetail) {
        if (!chunk->getRegenerator())
            return;
    }
    for (Node& node : first) {
        if (node.list->getVertexCount() == 0)
            continue;
        node.join = node.list->getStaged().front();
        node.list->discardStaged();
    }
    firstLevelRegenerated = true;
}

bool LodPyramid::regenerateBlock(int index, const DisplayList& chunk,
                                 DisplayList::Staging& out) const {
    out.clear();
    if (!firstLevelRegenerated || index < 0 || index >= blockCount(1))
        return false;
    const Node& node = levels.front()[static_cast<std::size_t>(index)];
    if (node.list->getVertexCount() == 0)
        return false;
    const DisplayList::Vertices full = chunk.vertices();
    if (full.size() != std::size_t(chunk.getVertexCount()))
        return false;
    DisplayList::Reduced reduced;
    reduceVertices(full.data(), full.size(), reduced);
    if (reduced.vertices.size() != std::size_t(node.list->getVertexCount()))
        return false;
    // The block joins the one before it, as it was assembled.
    reduced.vertices.front() = node.join;
    out = std::move(reduced.vertices);
    return true;
}

qint64 LodPyramid::estimateBytes(qint64 vertices, bool regenerable) {
    const qint64 n = std::max<qint64>(vertices, 0);
    constexpr qint64 perVertex = 2 * static_cast<qint64>(sizeof(DisplayList::PackedVertex));
    if (!regenerable || !compactsFirstLevel(n))
        return estimateBytes(n);
    // Level 2 and above: an eighth of level 1's seventh.
    return (n / 56 + n / 3000 + 64) * perVertex;
}

qint64 LodPyramid::estimateBytes(qint64 vertices) {
    // A seventh of the vertices, and one joining vertex and some rounding per block; staged
    // and on the GL side.
    const qint64 n = std::max<qint64>(vertices, 0);
    constexpr qint64 perVertex = 2 * static_cast<qint64>(sizeof(DisplayList::PackedVertex));
    return (n / 7 + n / 3000 + 64) * perVertex;
}

int LodPyramid::blockCount(int level) const {
    if (level < 1 || level > levelCount())
        return 0;
    return static_cast<int>(levels[static_cast<std::size_t>(level - 1)].size());
}

const DisplayList& LodPyramid::block(int level, int index) const {
    return *levels.at(static_cast<std::size_t>(level - 1)).at(static_cast<std::size_t>(index)).list;
}

DisplayList& LodPyramid::block(int level, int index) {
    return *levels.at(static_cast<std::size_t>(level - 1)).at(static_cast<std::size_t>(index)).list;
}

qint64 LodPyramid::vertexCount() const {
    qint64 n = 0;
    for (const auto& level : levels)
        for (const Node& node : level)
            n += node.list->getVertexCount();
    return n;
}

int LodPyramid::firstChunk(const Item& item) const {
    return item.level == 0 ? item.index : static_cast<int>(item.index * span(item.level));
}

int LodPyramid::endChunk(const Item& item) const {
    if (item.level == 0)
        return item.index + 1;
    return static_cast<int>(std::min<qint64>(firstChunk(item) + span(item.level), chunks));
}

void LodPyramid::select(const std::vector<std::unique_ptr<DisplayList>>& fullDetail,
                        const viewmath::Matrix4& camera, const PixelScale& scale,
                        double thresholdPx, std::vector<Item>& out) const {
    if (levels.empty()) {
        // Every chunk is tested: a turned or panned camera can leave gaps in the visible run.
        for (std::size_t n = 0; n < fullDetail.size(); ++n) {
            if (fullDetail[n]->sphereInFrustum())
                out.push_back({0, static_cast<int>(n)});
        }
        return;
    }
    const int top = levelCount();
    for (int g = 0; g < blockCount(top); ++g)
        selectNode(fullDetail, top, g, camera, scale, thresholdPx, out);
}

void LodPyramid::selectNode(const std::vector<std::unique_ptr<DisplayList>>& fullDetail, int level,
                            int index, const viewmath::Matrix4& camera, const PixelScale& scale,
                            double thresholdPx, std::vector<Item>& out) const {
    const Node& node = levels[static_cast<std::size_t>(level - 1)][static_cast<std::size_t>(index)];
    if (!(node.minZ <= node.maxZ))
        return; // nothing below it
    const double halfZ = (node.maxZ - node.minZ) / 2;
    if (!DisplayList::sphereInFrustum(node.minZ + halfZ, halfZ + node.axisRadius))
        return;
    const DisplayList& list = *node.list;
    const bool drawable = list.canRender() || (level == 1 && firstLevelRegenerated);
    if (thresholdPx > 0 && list.getVertexCount() > 0 && drawable) {
        double pixels = list.getMaxStep() * scale.pixelsPerUnit;
        if (scale.perspective) {
            // At the nearest depth of the capsule round the axis that holds the block.
            auto depth = [&camera](double z) { return -(camera[10] * z + camera[14]); };
            const double nearest = std::min(depth(node.minZ), depth(node.maxZ)) - node.axisRadius;
            pixels = list.getMaxStep() * scale.focalPixels / std::max(nearest, scale.nearDepth);
        }
        if (pixels < thresholdPx) {
            out.push_back({level, index});
            return;
        }
    }
    if (level == 1) {
        const DisplayList& chunk = *fullDetail[static_cast<std::size_t>(index)];
        if (chunk.sphereInFrustum())
            out.push_back({0, index});
        return;
    }
    const int first = index * BRANCHING;
    const int end = std::min(first + BRANCHING, blockCount(level - 1));
    for (int c = first; c < end; ++c)
        selectNode(fullDetail, level - 1, c, camera, scale, thresholdPx, out);
}
