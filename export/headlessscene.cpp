// buildScene: a curve walked and looked at as a new view would, without GL or a widget.

#include "curve/viewkinds.h"
#include "document/korviadoc.h"
#include "export/curveexport.h"
#include "document/jobpool.h"
#include "document/packedsequence.h"
#include "view3d/cameracontroller.h"
#include "view3d/chunkregenerator.h"
#include "view3d/curvebuilder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Consecutive vertices of a reduced strip at most this far apart on the picture, in pixels,
// draw what its full detail draws: the painter merges points closer than that anyway.
constexpr double reducedStepPixels = 0.25;

// One chunk of the walk as the scene keeps it: its strip, at full detail or as the averages of
// runs of its vertices, with the position and base of each vertex kept (of a run, its last),
// and what walking it again at full detail starts from.
struct Piece {
    CurveScene::Strip strip;
    std::vector<qint64> positions;
    std::vector<char> bases;
    qint64 fullVertices = 0;
    double minZ = 0;
    double maxZ = 0;
    double axisRadius = 0;
    bool reduced = false;
    Vector3D<float> start;
    double spacing = 0;
};

// Moves p on to the m-th base (m >= 1) from p on, p itself counted, that the walk places, and
// reads it into base; false when the range ends first. The bases are read a span at a time.
bool seekPlaced(PackedSequence::Cursor& sequence, const PlacedPositions& placed, qint64 end,
                qint64 m, qint64& p, char& base) {
    const bool every = placed.keepsAll();
    while (p < end) {
        qint64 count = 0;
        const char* span = sequence.spanAt(p, count);
        count = std::min(count, end - p);
        for (qint64 j = 0; j < count; ++j) {
            if ((every || placed.keeps(p + j)) && placed.places(span[j]) && --m == 0) {
                p += j;
                base = span[j];
                return true;
            }
        }
        p += count;
    }
    return false;
}

// The sums of x, y and z of v[0] .. v[n - 1], in double. This runs once per vertex of a
// genome: four sums each, so that the adds do not wait on one another.
void sumVertices(const DisplayList::PackedVertex* v, std::size_t n, double sum[3]) {
#if defined(__SSE2__)
    // x, y, z in three lanes; the colour's lane is cleared so that its bits never count.
    const __m128 keep = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    __m128d xy[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
    __m128d z[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
    auto add = [&](std::size_t i, int k) {
        const __m128 f = _mm_and_ps(_mm_loadu_ps(&v[i].x), keep);
        xy[k] = _mm_add_pd(xy[k], _mm_cvtps_pd(f));
        z[k] = _mm_add_pd(z[k], _mm_cvtps_pd(_mm_movehl_ps(f, f)));
    };
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        add(i, 0);
        add(i + 1, 1);
        add(i + 2, 2);
        add(i + 3, 3);
    }
    for (; i < n; ++i)
        add(i, 0);
    const __m128d sumXY = _mm_add_pd(_mm_add_pd(xy[0], xy[1]), _mm_add_pd(xy[2], xy[3]));
    const __m128d sumZ = _mm_add_pd(_mm_add_pd(z[0], z[1]), _mm_add_pd(z[2], z[3]));
    _mm_storeu_pd(sum, sumXY);
    sum[2] = _mm_cvtsd_f64(sumZ);
#else
    double x[4] = {0, 0, 0, 0};
    double y[4] = {0, 0, 0, 0};
    double z[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < n; ++i) {
        x[i % 4] += v[i].x;
        y[i % 4] += v[i].y;
        z[i % 4] += v[i].z;
    }
    sum[0] = (x[0] + x[1]) + (x[2] + x[3]);
    sum[1] = (y[0] + y[1]) + (y[2] + y[3]);
    sum[2] = (z[0] + z[1]) + (z[2] + z[3]);
#endif
}

// Fills piece from a closed chunk, averaging runs of run vertices (1: all of them kept). The
// first vertex is kept as it is, so that the strip begins where the chunk does; a run's
// average takes the colour of its last vertex, the one a line drawn over it shows last. False
// when the bases run out before the chunk's vertices do.
bool takeChunk(const DisplayList& chunk, std::size_t run, const PlacedPositions& placed,
               PackedSequence::Cursor& bases, qint64 end, Piece& piece) {
    const DisplayList::Staging& full = chunk.getStaged();
    const std::size_t n = full.size();
    piece.fullVertices = static_cast<qint64>(n);
    piece.strip.originZ = chunk.getOriginZ();
    piece.strip.centerZ = chunk.getCenterZ();
    piece.strip.firstBase = chunk.getFirstBase();
    piece.minZ = chunk.getMinZ();
    piece.maxZ = chunk.getMaxZ();
    piece.axisRadius = chunk.getAxisRadius();
    piece.reduced = run > 1;
    piece.start = chunk.getStart();
    piece.spacing = chunk.getVertexSpacing();
    qint64 p = chunk.getFirstBase();
    if (p < 0 || n == 0)
        return n == 0;
    run = std::max<std::size_t>(run, 1);
    const std::size_t kept = run > 1 ? 1 + (n + run - 1) / run : n;
    piece.strip.vertices.reserve(kept);
    piece.positions.reserve(kept);
    piece.bases.reserve(kept);
    auto keep = [&](const DisplayList::PackedVertex& v, char base) {
        piece.strip.vertices.push_back(v);
        piece.positions.push_back(p + 1);
        piece.bases.push_back(base);
    };
    char base = 0;
    if (!seekPlaced(bases, placed, end, 1, p, base))
        return false;
    keep(full[0], base);
    if (run == 1) {
        for (std::size_t i = 1; i < n; ++i) {
            ++p;
            if (!seekPlaced(bases, placed, end, 1, p, base))
                return false;
            keep(full[i], base);
        }
        return true;
    }
    // p is the base of vertex at; each run's average is kept at the base of its last vertex.
    std::size_t at = 0;
    for (std::size_t first = 0; first < n; first += run) {
        const std::size_t last = std::min(first + run, n) - 1;
        double sum[3];
        sumVertices(full.data() + first, last - first + 1, sum);
        if (last > at) {
            ++p;
            if (!seekPlaced(bases, placed, end, static_cast<qint64>(last - at), p, base))
                return false;
            at = last;
        }
        const double count = static_cast<double>(last - first + 1);
        DisplayList::PackedVertex mean = full[last];
        mean.x = static_cast<float>(sum[0] / count);
        mean.y = static_cast<float>(sum[1] / count);
        mean.z = static_cast<float>(sum[2] / count);
        keep(mean, base);
    }
    return true;
}

// Whether consecutive vertices of the strip stand further apart than the reduced step on a
// picture of size through view (projection x modelview), where either is in it.
bool standsApart(const CurveScene::Strip& strip, const viewmath::Matrix4& view, QSize size) {
    const viewmath::Matrix4 m =
        viewmath::multiply(view, viewmath::translation(0, 0, strip.originZ));
    const double limit2 = reducedStepPixels * reducedStepPixels;
    bool havePrevious = false;
    bool previousInside = false;
    double px = 0;
    double py = 0;
    for (const DisplayList::PackedVertex& v : strip.vertices) {
        const double x = m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12];
        const double y = m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13];
        const double z = m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14];
        const double w = m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15];
        if (w <= 0) {
            // Behind the eye: a line from there may cross the picture anywhere.
            if (havePrevious && previousInside)
                return true;
            havePrevious = false;
            continue;
        }
        const bool inside = std::abs(x) <= 1.01 * w && std::abs(y) <= 1.01 * w && std::abs(z) <= w;
        const double sx = (x / w + 1) / 2 * size.width();
        const double sy = (1 - y / w) / 2 * size.height();
        if (havePrevious && (inside || previousInside)) {
            const double dx = sx - px;
            const double dy = sy - py;
            if (dx * dx + dy * dy > limit2)
                return true;
        }
        havePrevious = true;
        previousInside = inside;
        px = sx;
        py = sy;
    }
    return false;
}

// Walks data's range of doc on the pool's threads into pieces, one per chunk with a vertex,
// keyed by the chunk's index: each keeps the averages of runs of run vertices (1: every
// vertex). Throws what the walk throws (bad_alloc); false when the vertices do not match the
// sequence.
bool walkPieces(const KorviaDoc& doc, const KorviaData& data, SequenceParser& rule,
                const PlacedPositions& placed, std::size_t run,
                const std::shared_ptr<const ChunkRegenerator>& regenerator,
                std::map<std::size_t, Piece>& pieces, Curve& curve) {
    // The one hand-over of the sequence to the walk.
    const PackedSequence& sequence = doc.sequence();
    const CurveBuilder::Range range = CurveBuilder::indexRange(data, sequence.size());
    std::mutex lock;
    bool matches = true;
    // Cursors for the chunks' bases, one in use per walking thread, each kept for the next
    // chunk: a new one would decode its first block again for every chunk.
    std::vector<std::unique_ptr<PackedSequence::Cursor>> cursors;
    CurveBuilder builder(data, rule, doc.getGammaVal());
    // The scene averages its own runs: no levels of detail.
    builder.setReducing(false);
    builder.setChunkTaken(
        [&](std::size_t index, std::unique_ptr<DisplayList> chunk, DisplayList::Staging& spare) {
            if (chunk->getVertexCount() == 0)
                return;
            std::unique_ptr<PackedSequence::Cursor> bases;
            {
                const std::lock_guard<std::mutex> hold(lock);
                if (!cursors.empty()) {
                    bases = std::move(cursors.back());
                    cursors.pop_back();
                }
            }
            if (!bases)
                bases = std::make_unique<PackedSequence::Cursor>(sequence);
            Piece piece;
            const bool ok = takeChunk(*chunk, run, placed, *bases, range.end, piece);
            // The staging goes back to the walking thread for its next chunk rather than to the
            // system: freeing and mapping it again for every chunk keeps the kernel busy.
            chunk->dropStaged(regenerator, &spare);
            chunk.reset();
            const std::lock_guard<std::mutex> hold(lock);
            cursors.push_back(std::move(bases));
            if (!ok)
                matches = false;
            else
                pieces[index] = std::move(piece);
        });
    curve = builder.buildParallel(sequence, static_cast<int>(JobPool::coreCount()));
    return matches && !curve.cancelled;
}

enum class Detail { Done, Mismatch, NoMemory };

// The pieces of chunks walked again at full detail on the pool's threads, each from its first
// base and start state: the very vertices the walk gave them.
Detail detail(const ChunkRegenerator& regenerator, const std::set<std::size_t>& chunks,
              std::map<std::size_t, Piece>& pieces) {
    std::vector<Piece*> todo;
    todo.reserve(chunks.size());
    for (std::size_t index : chunks)
        todo.push_back(&pieces.at(index));
    std::vector<Piece> full(todo.size());
    std::atomic<bool> mismatch{false};
    std::atomic<bool> noMemory{false};
    JobPool::instance().parallelFor(todo.size(), 0, [&](std::size_t i) {
        if (mismatch || noMemory)
            return;
        const Piece& from = *todo[i];
        Piece& piece = full[i];
        piece.strip.originZ = from.strip.originZ;
        piece.strip.centerZ = from.strip.centerZ;
        piece.strip.firstBase = from.strip.firstBase;
        piece.fullVertices = from.fullVertices;
        piece.minZ = from.minZ;
        piece.maxZ = from.maxZ;
        piece.axisRadius = from.axisRadius;
        piece.start = from.start;
        piece.spacing = from.spacing;
        try {
            if (from.fullVertices > DisplayList::VERTEX_MAX ||
                !regenerator.regenerate(from.strip.firstBase, from.start,
                                        static_cast<int>(from.fullVertices), from.spacing,
                                        piece.strip.vertices, piece.positions, piece.bases))
                mismatch = true;
        } catch (const std::bad_alloc&) {
            noMemory = true;
        }
    });
    if (noMemory)
        return Detail::NoMemory;
    if (mismatch)
        return Detail::Mismatch;
    for (std::size_t i = 0; i < todo.size(); ++i)
        *todo[i] = std::move(full[i]);
    return Detail::Done;
}

// The scene's strips, positions and bases from the pieces in order (moved out of them unless
// keep), and the z step between the vertices kept.
void assemble(std::map<std::size_t, Piece>& pieces, bool keep, double step, CurveScene& scene) {
    qint64 full = 0;
    std::size_t kept = 0;
    for (const auto& [index, piece] : pieces) {
        full += piece.fullVertices;
        kept += piece.strip.vertices.size();
    }
    scene.strips.clear();
    scene.positions.clear();
    scene.bases.clear();
    scene.strips.reserve(pieces.size());
    scene.positions.reserve(kept);
    scene.bases.reserve(kept);
    for (auto& [index, piece] : pieces) {
        scene.positions.insert(scene.positions.end(), piece.positions.begin(),
                               piece.positions.end());
        scene.bases.insert(scene.bases.end(), piece.bases.begin(), piece.bases.end());
        if (keep) {
            scene.strips.push_back(piece.strip);
        } else {
            scene.strips.push_back(std::move(piece.strip));
            piece = Piece();
        }
    }
    // Reduced, each vertex kept stands for several: the ticks count bases along z by it.
    scene.vertexSpacing =
        kept > 0 ? step * static_cast<double>(full) / static_cast<double>(kept) : step;
}

// The box of the vertices of span's bases, as a view fits to them; for a span that places
// none, its stretch of z between the vertices around it, across the circle.
std::optional<CameraController::Bounds> focusBounds(const CurveScene& scene, SequenceSpan span,
                                                    const viewmath::Circle& circle) {
    CameraController::Bounds box;
    bool any = false;
    std::optional<double> before; // z of the last vertex before span, and the first after
    std::optional<double> after;
    std::size_t vertex = 0;
    for (const CurveScene::Strip& strip : scene.strips) {
        for (const DisplayList::PackedVertex& v : strip.vertices) {
            const qint64 position = vertex < scene.positions.size() ? scene.positions[vertex] : 0;
            ++vertex;
            const double p[3] = {v.x, v.y, strip.originZ + v.z};
            if (position < span.start) {
                before = p[2];
                continue;
            }
            if (position > span.end) {
                if (!after)
                    after = p[2];
                continue;
            }
            for (int axis = 0; axis < 3; ++axis) {
                box.low[axis] = any ? std::min(box.low[axis], p[axis]) : p[axis];
                box.high[axis] = any ? std::max(box.high[axis], p[axis]) : p[axis];
            }
            any = true;
        }
    }
    if (any)
        return box;
    if (!before && !after)
        return std::nullopt;
    const double radius = std::max(static_cast<double>(circle.radius), 1.0);
    box.low[0] = circle.centerX - radius;
    box.high[0] = circle.centerX + radius;
    box.low[1] = circle.centerY - radius;
    box.high[1] = circle.centerY + radius;
    box.low[2] = std::min(before.value_or(*after), after.value_or(*before));
    box.high[2] = std::max(before.value_or(*after), after.value_or(*before));
    return box;
}

} // namespace

std::unique_ptr<CurveScene> buildScene(const KorviaDoc& doc, const SceneRequest& request,
                                       QString* error) {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return nullptr;
    };
    const ViewKind* kind = findViewKind(request.view);
    if (kind == nullptr || kind->makeRule == nullptr)
        return fail(QStringLiteral("There is no 3D view of that kind."));
    if (request.size.width() < 1 || request.size.height() < 1)
        return fail(QStringLiteral("The picture size must be at least 1 x 1."));

    KorviaData data = doc.getModelData();
    // A focus outside the range widens it, as going to it in a view does.
    std::optional<SequenceSpan> focus = request.focus;
    if (focus) {
        const qint64 length = doc.length();
        focus->start = std::clamp<qint64>(focus->start, 1, std::max<qint64>(length, 1));
        focus->end = std::clamp<qint64>(focus->end, focus->start, std::max<qint64>(length, 1));
        data.startNuc = std::min<qint64>(data.startNuc, focus->start);
        data.endNuc = std::max<qint64>(data.endNuc, focus->end);
    }
    const std::unique_ptr<SequenceParser> rule = kind->makeRule();
    rule->setGamma(data.gammaVal);
    rule->setZIncrement(data.zVal);

    auto scene = std::make_unique<CurveScene>();
    scene->describe(request.view, data, doc.pathName(), doc.title());
    scene->records = doc.sharedRecordSpans();
    auto walk = std::make_shared<CurveScene::Walk>();
    walk->sequence = doc.sharedSequence();
    walk->data = data;
    walk->documentGamma = doc.getGammaVal();
    scene->walk = walk;
    viewmath::Circle circle;
    viewmath::Extent extent;
    bool any = false; // a vertex placed: the extent is known
    // A long curve keeps the averages of runs of its vertices, a few for each pixel of the
    // picture, and walks again for full detail where they would stand apart on it. A focus
    // and feature bands look at single bases: those keep every vertex.
    std::size_t run = 1;
    std::map<std::size_t, Piece> pieces;
    const std::unique_ptr<SequenceParser> tried = kind->makeRule();
    const PlacedPositions placed(data, *tried);
    const double step = rule->getZIncrement() * SequenceParser::Z_STEP;
    scene->everyVertex = false;
    // Walks the chunks kept at full detail again, each alone.
    const auto regenerator =
        std::make_shared<const ChunkRegenerator>(data, *rule, doc.sharedSequence());
    if (request.vertices) {
        const qint64 most = CurveBuilder::maxPlaced(data, doc.length());
        if (!focus && !request.features && request.mostVertices > 0 && most > request.mostVertices)
            run =
                static_cast<std::size_t>((most + request.mostVertices - 1) / request.mostVertices);
        try {
            Curve curve;
            if (!walkPieces(doc, data, *rule, placed, run, regenerator, pieces, curve))
                return fail(QStringLiteral("The curve's vertices do not match its sequence."));
            circle = curve.circle;
            for (const auto& [index, piece] : pieces) {
                extent.minZ = any ? std::min(extent.minZ, piece.minZ) : piece.minZ;
                extent.maxZ = any ? std::max(extent.maxZ, piece.maxZ) : piece.maxZ;
                extent.axisRadius =
                    any ? std::max(extent.axisRadius, piece.axisRadius) : piece.axisRadius;
                any = true;
            }
            assemble(pieces, run > 1, step, *scene);
            scene->everyVertex = run == 1;
        } catch (const std::bad_alloc&) {
            return fail(QStringLiteral("There is not enough memory for this curve."));
        }
    }
    scene->rangeEnd = [&] {
        const CurveBuilder::Range range = CurveBuilder::indexRange(data, doc.length());
        return std::max(range.first, range.end);
    }();

    const int width = request.size.width();
    const int height = request.size.height();
    std::optional<std::optional<CameraController::Bounds>> turnedTo;
    if (focus) {
        turnedTo = focusBounds(*scene, *focus, circle);
        scene->overlays.highlight = {*focus};
    }
    const CameraController::Look look = CameraController::lookAt(
        request.projection, circle, any ? std::optional(extent) : std::nullopt, width, height,
        request.fit, turnedTo, request.aspect);
    scene->size = request.size;
    scene->modelview = look.modelview;
    scene->projection = look.projection;
    scene->overlays.zScale = look.zScale;
    scene->projectionKind = request.projection;
    if (run > 1) {
        // Full detail where the averages stand apart on the picture.
        const viewmath::Matrix4 view = viewmath::multiply(scene->projection, scene->modelview);
        std::set<std::size_t> detailed;
        for (const auto& [index, piece] : pieces) {
            if (piece.reduced && standsApart(piece.strip, view, request.size))
                detailed.insert(index);
        }
        // A picture where nearly every average stands apart (a genome with its axes scaled
        // apart: each pixel column holds thousands of steps) would take the whole curve at full
        // detail, many times the vertices its pixels can show: it keeps the averages.
        const qint64 detailedVertices =
            static_cast<qint64>(detailed.size()) * DisplayList::VERTEX_MAX;
        // 32 M vertices (512 MB of them) or two a pixel, whichever is more.
        const qint64 pixels = qint64(request.size.width()) * request.size.height();
        if (detailedVertices > std::max(qint64(1) << 25, 2 * pixels))
            detailed.clear();
        if (!detailed.empty()) {
            switch (detail(*regenerator, detailed, pieces)) {
            case Detail::Done:
                assemble(pieces, false, step, *scene);
                break;
            case Detail::Mismatch:
                return fail(QStringLiteral("The curve's vertices do not match its sequence."));
            case Detail::NoMemory:
                return fail(QStringLiteral("There is not enough memory for this curve."));
            }
        }
        pieces.clear();
    }
    scene->background =
        request.whiteBackground.value_or(false) ? QColor(255, 255, 255) : QColor(0, 0, 0);
    scene->centerX = circle.centerX;
    scene->centerY = circle.centerY;
    scene->overlays.ticks = request.ticks;
    scene->overlays.legend = request.legend;
    scene->overlays.features = request.features;
    if (request.features) {
        scene->overlays.featureTracks = doc.featureTracks();
        scene->overlays.hiddenKinds = doc.hiddenKinds();
    }
    return scene;
}
