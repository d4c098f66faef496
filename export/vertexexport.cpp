// The vertex list: CSV of every placed vertex at full detail.

#include "export/curveexport.h"
#include "export/exporttarget.h"

#include "curve/viewkinds.h"
#include "document/jobpool.h"
#include "document/packedsequence.h"
#include "view3d/curvebuilder.h"
#include "view3d/stagingarena.h"

#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <cmath>
#include <limits>
#include <numeric>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Formatted in blocks of this many vertices, one per pool thread: the list of a genome never sits
// in memory whole.
constexpr std::size_t blockVertices = 65536;
// The longest line: a position, a character, three floats and the separators.
constexpr std::size_t lineMax = 20 + 2 + 3 * 16 + 4;
// The same with a 64-bit position.
constexpr std::size_t longLineMax = 20 + 2 + 3 * 16 + 4;

char* putFloat(char* at, float value) {
    // Shortest form that reads back to the same float.
    return std::to_chars(at, at + 16, value).ptr;
}

bool writeAll(QIODevice& out, const char* data, std::size_t size, QString* error) {
    while (size > 0) {
        const qint64 n = out.write(data, static_cast<qint64>(size));
        if (n <= 0) {
            if (error)
                *error = QStringLiteral("Cannot write the vertices: %1").arg(out.errorString());
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

char* putLine(char* at, qint64 position, char base, float x, float y, float z) {
    at = std::to_chars(at, at + 20, position).ptr;
    *at++ = ',';
    // A character that would break the line or the fields is written as '?'.
    *at++ = (base > ' ' && base != ',' && base != 0x7f) ? base : '?';
    *at++ = ',';
    at = putFloat(at, x);
    *at++ = ',';
    at = putFloat(at, y);
    *at++ = ',';
    at = putFloat(at, z);
    *at++ = '\n';
    return at;
}

// The lines of one chunk's vertices into text from used on, used then their end, each with the
// position and base found by stepping from the chunk's first base to the next one placed: false
// when the bases run out first.
bool formatChunk(const DisplayList& chunk, const PlacedPositions& placed,
                 PackedSequence::Cursor& bases, qint64 end, std::vector<char>& text,
                 std::size_t& used) {
    const DisplayList::Staging& vertices = chunk.getStaged();
    // Grown only: a reused buffer is not filled again each time.
    if (text.size() < used + vertices.size() * longLineMax)
        text.resize(used + vertices.size() * longLineMax);
    char* at = text.data() + used;
    const double origin = chunk.getOriginZ();
    const bool every = placed.keepsAll();
    qint64 p = chunk.getFirstBase();
    if (p < 0)
        return vertices.empty();
    for (const DisplayList::PackedVertex& v : vertices) {
        char base = 0;
        for (; p < end; ++p) {
            if ((every || placed.keeps(p)) && placed.places(base = bases(p)))
                break;
        }
        if (p >= end)
            return false;
        at = putLine(at, p + 1, base, v.x, v.y,
                     static_cast<float>(origin + static_cast<double>(v.z)));
        ++p;
    }
    used = static_cast<std::size_t>(at - text.data());
    return true;
}

// The list walked again from the scene's sequence, read through cursors, nothing of the curve
// kept: windows of a few chunks are walked on the pool's threads, formatted on the thread that
// walked them and written in the curve's order; a thread takes its next window once it has
// written its last, so that a few windows are held whatever the curve's length.
bool streamVertices(const CurveScene& scene, QIODevice& out, QString* error, JobState* job) {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QString unknown = QStringLiteral("The positions of this curve's vertices are not known.");
    const CurveScene::Walk& walk = *scene.walk;
    const ViewKind* kind = findViewKind(scene.view);
    if (kind == nullptr || kind->makeRule == nullptr || !walk.sequence)
        return fail(unknown);
    if (job && job->isCancelled())
        return fail(QStringLiteral("The export was cancelled."));
    const KorviaData& data = walk.data;
    auto makeRule = [&] {
        std::unique_ptr<SequenceParser> rule = kind->makeRule();
        rule->setGamma(data.gammaVal);
        rule->setZIncrement(data.zVal);
        return rule;
    };
    const std::unique_ptr<SequenceParser> tried = kind->makeRule();
    const PlacedPositions placed(data, *tried);
    const PackedSequence& sequence = *walk.sequence;
    const CurveBuilder::Range range = CurveBuilder::indexRange(data, sequence.size());
    const unsigned threads = std::max(JobPool::coreCount(), 1u);
    std::atomic<bool> stop{false};
    auto cancelled = [&] {
        if (job && job->isCancelled())
            stop = true;
        return stop.load();
    };

    // The placed vertices of each slab of positions, counted on every thread.
    constexpr qint64 slab = qint64(1) << 20;
    const qint64 slabs = (range.length() + slab - 1) / slab;
    std::vector<qint64> before(static_cast<std::size_t>(slabs) + 1, 0);
    JobPool::instance().parallelFor(static_cast<std::size_t>(slabs), threads, [&](std::size_t i) {
        if (cancelled())
            return;
        PackedSequence::Cursor bases(sequence);
        const qint64 from = range.first + static_cast<qint64>(i) * slab;
        const qint64 to = std::min(range.end, from + slab);
        qint64 n = 0;
        for (qint64 p = from; p < to; ++p)
            n += (placed.keepsAll() || placed.keeps(p)) && placed.places(bases(p));
        before[i + 1] = n;
    });
    if (cancelled())
        return fail(QStringLiteral("The export was cancelled."));
    std::partial_sum(before.begin(), before.end(), before.begin());
    const qint64 total = before.back();
    // The 0-based index of the first base of each chunk.
    const qint64 chunks = (total + DisplayList::VERTEX_MAX - 1) / DisplayList::VERTEX_MAX;
    std::vector<qint64> chunkFirst(static_cast<std::size_t>(chunks), range.end);
    JobPool::instance().parallelFor(static_cast<std::size_t>(slabs), threads, [&](std::size_t i) {
        if (cancelled())
            return;
        PackedSequence::Cursor bases(sequence);
        const qint64 from = range.first + static_cast<qint64>(i) * slab;
        const qint64 to = std::min(range.end, from + slab);
        qint64 seen = before[i];
        for (qint64 p = from; p < to; ++p) {
            if ((placed.keepsAll() || placed.keeps(p)) && placed.places(bases(p))) {
                if (seen % DisplayList::VERTEX_MAX == 0)
                    chunkFirst[static_cast<std::size_t>(seen / DisplayList::VERTEX_MAX)] = p;
                ++seen;
            }
        }
    });
    if (cancelled())
        return fail(QStringLiteral("The export was cancelled."));
    auto chunkBase = [&](qint64 c) {
        return c < chunks ? chunkFirst[static_cast<std::size_t>(c)] : range.end;
    };

    static constexpr char header[] = "position,base,x,y,z\n";
    if (!writeAll(out, header, sizeof(header) - 1, error))
        return false;

    // The curve in windows of a few chunks, each walked on one thread with a rule of its own and
    // written in turn. A window's walk begins some chunks early, from wherever: a rule steps x
    // and y each on its own, monotonically in the previous value, within [-gamma, gamma], so
    // once the walks from both corners of that square agree, every start has come to the same
    // vertex, the one-thread walk's among them. Those early chunks are not written; the
    // chunks of the window start and close where the whole walk's do, so that their vertices,
    // relative to their origins, are the same floats.
    constexpr qint64 windowChunks = 4;
    const qint64 windows = (chunks + windowChunks - 1) / windowChunks;
    const qint64 lead = 64 * static_cast<qint64>(std::max(data.kVal, 1)) + 4096;
    const float bound = std::fabs(static_cast<float>(data.gammaVal));
    const int k = std::max(data.kVal, 1);

    std::mutex lock;
    std::condition_variable turn;
    qint64 nextWindow = 0; // the window written next
    std::atomic<qint64> claimed{0};
    QString failure; // why the list stopped, under lock
    auto stopWith = [&](const QString& why) {
        const std::lock_guard<std::mutex> hold(lock);
        if (failure.isEmpty())
            failure = why;
        stop = true;
        turn.notify_all();
    };
    std::atomic<qint64> chunksWritten{0};

    auto walkWindow = [&](SequenceParser& rule, PackedSequence::Cursor& walked,
                          PackedSequence::Cursor& bases, qint64 w, std::vector<char>& text,
                          std::size_t& used) {
        const qint64 firstChunk = w * windowChunks;
        const qint64 endChunk = std::min(chunks, firstChunk + windowChunks);
        // The earliest chunk walked: early enough for the corners to meet.
        qint64 startChunk = firstChunk;
        for (qint64 back = (lead + DisplayList::VERTEX_MAX - 1) / DisplayList::VERTEX_MAX;
             startChunk > 0; back *= 2) {
            startChunk = std::max<qint64>(0, firstChunk - back);
            if (startChunk == 0)
                break;
            Vector3D<float> low;
            Vector3D<float> high;
            low.x = low.y = -bound;
            high.x = high.y = bound;
            Vector3D<float> next;
            bool met = false;
            const qint64 from = chunkBase(startChunk);
            const qint64 to = chunkBase(firstChunk);
            for (qint64 p = from; p < to && !met; ++p) {
                if (!placed.keepsAll() && !placed.keeps(p))
                    continue;
                const char c = walked(p);
                if (!rule.convertNucleotide(&low, c, k, &next))
                    continue;
                low = next;
                rule.convertNucleotide(&high, c, k, &next);
                high = next;
                met = low.x == high.x && low.y == high.y;
            }
            if (met)
                break;
        }
        KorviaData part = data;
        // 1-based: from the first base of the earliest chunk to the last before the next window.
        part.startNuc = chunkBase(startChunk) + 1;
        part.endNuc = chunkBase(endChunk);
        CurveBuilder builder(part, rule, walk.documentGamma);
        builder.setPlacedBefore(startChunk * DisplayList::VERTEX_MAX);
        builder.setCancel(&stop);
        used = 0;
        qint64 seen = startChunk;
        builder.setChunkTaken(
            [&](std::size_t index, std::unique_ptr<DisplayList> chunk, DisplayList::Staging&) {
                const qint64 c = startChunk + static_cast<qint64>(index);
                if (c < firstChunk || c >= endChunk || chunk->getVertexCount() == 0 || stop)
                    return;
                if (!formatChunk(*chunk, placed, bases, range.end, text, used)) {
                    stopWith(unknown);
                    return;
                }
                seen = c + 1;
            });
        const Curve curve =
            builder.build([&walked](qint64 i) { return walked(i); }, sequence.size());
        if (!stop && !curve.cancelled && seen != endChunk)
            stopWith(unknown);
    };

    auto body = [&](std::size_t) {
        // The chunks of this thread's walks stage their vertices in huge-page arenas of its own.
        const stagingmemory::ArenaScope arenas;
        try {
            const std::unique_ptr<SequenceParser> rule = makeRule();
            PackedSequence::Cursor walked(sequence);
            PackedSequence::Cursor bases(sequence);
            std::vector<char> text;
            std::size_t used = 0;
            for (qint64 w = claimed++; w < windows && !cancelled(); w = claimed++) {
                walkWindow(*rule, walked, bases, w, text, used);
                std::unique_lock<std::mutex> hold(lock);
                turn.wait(hold, [&] { return stop || nextWindow == w; });
                if (stop)
                    return;
                // Only the window in turn writes; the others wait for theirs.
                hold.unlock();
                if (cancelled()) {
                    stopWith(QStringLiteral("The export was cancelled."));
                    return;
                }
                QString why;
                if (!writeAll(out, text.data(), used, &why)) {
                    stopWith(why);
                    return;
                }
                const qint64 done =
                    (chunksWritten += std::min(chunks, (w + 1) * windowChunks) - w * windowChunks);
                if (job)
                    job->setProgress(static_cast<int>(std::min<qint64>(99, done * 100 / chunks)));
                hold.lock();
                ++nextWindow;
                turn.notify_all();
            }
        } catch (const std::bad_alloc&) {
            stopWith(QStringLiteral("There is not enough memory to write the vertices."));
        }
    };
    JobPool::instance().parallelFor(threads, threads, body);
    if (job && job->isCancelled())
        return fail(QStringLiteral("The export was cancelled."));
    if (!failure.isEmpty())
        return fail(failure);
    if (nextWindow != windows)
        return fail(unknown);
    if (job)
        job->setProgress(100);
    return true;
}

} // namespace

bool exportVertices(const CurveScene& scene, QIODevice& out, QString* error, JobState* job) {
    if (scene.walk && !scene.everyVertex)
        return streamVertices(scene, out, error, job);
    // Where each strip starts in the list of all vertices.
    std::vector<std::size_t> starts;
    starts.reserve(scene.strips.size() + 1);
    std::size_t total = 0;
    for (const CurveScene::Strip& strip : scene.strips) {
        starts.push_back(total);
        total += strip.vertices.size();
    }
    starts.push_back(total);
    if (static_cast<qint64>(total) != scene.vertexCount() || scene.bases.size() != total) {
        if (error)
            *error = QStringLiteral("The positions of this curve's vertices are not known.");
        return false;
    }
    static constexpr char header[] = "position,base,x,y,z\n";
    if (!writeAll(out, header, sizeof(header) - 1, error))
        return false;

    // Formatting the numbers is most of the work: blocks of vertices are formatted on several
    // threads at once and written in order.
    const unsigned threads = std::clamp(JobPool::coreCount(), 1u, 8u);
    std::vector<std::vector<char>> buffers(threads);
    std::vector<std::size_t> used(threads);
    std::atomic<bool> noMemory{false};
    auto format = [&](unsigned slot, std::size_t first, std::size_t end) {
        std::vector<char>& buffer = buffers[slot];
        try {
            buffer.resize((end - first) * lineMax);
        } catch (const std::bad_alloc&) {
            noMemory = true;
            used[slot] = 0;
            return;
        }
        char* at = buffer.data();
        std::size_t s = static_cast<std::size_t>(
            std::upper_bound(starts.begin(), starts.end(), first) - starts.begin() - 1);
        for (std::size_t index = first; index < end; ++index) {
            while (index >= starts[s + 1])
                ++s;
            const CurveScene::Strip& strip = scene.strips[s];
            const DisplayList::PackedVertex& v = strip.vertices[index - starts[s]];
            at = std::to_chars(at, at + 20, scene.positions[index]).ptr;
            *at++ = ',';
            const char base = scene.bases[index];
            // A character that would break the line or the fields is written as '?'.
            *at++ = (base > ' ' && base != ',' && base != 0x7f) ? base : '?';
            *at++ = ',';
            at = putFloat(at, v.x);
            *at++ = ',';
            at = putFloat(at, v.y);
            *at++ = ',';
            at = putFloat(at, static_cast<float>(strip.originZ + static_cast<double>(v.z)));
            *at++ = '\n';
        }
        used[slot] = static_cast<std::size_t>(at - buffer.data());
    };
    // A job stops the list between blocks once cancelled; the blocks written are its progress.
    auto cancelled = [&] {
        if (!job || !job->isCancelled())
            return false;
        if (error)
            *error = QStringLiteral("The export was cancelled.");
        return true;
    };
    for (std::size_t first = 0; first < total; first += threads * blockVertices) {
        if (cancelled())
            return false;
        const std::size_t blocks =
            std::min<std::size_t>(threads, (total - first + blockVertices - 1) / blockVertices);
        JobPool::instance().parallelFor(blocks, threads, [&](std::size_t slot) {
            const std::size_t begin = first + slot * blockVertices;
            format(static_cast<unsigned>(slot), begin, std::min(total, begin + blockVertices));
        });
        if (noMemory) {
            if (error)
                *error = QStringLiteral("There is not enough memory to write the vertices.");
            return false;
        }
        for (std::size_t slot = 0; slot < blocks; ++slot) {
            if (slot > 0 && cancelled())
                return false;
            if (!writeAll(out, buffers[slot].data(), used[slot], error))
                return false;
            if (job) {
                const std::size_t done = std::min(total, first + (slot + 1) * blockVertices);
                job->setProgress(static_cast<int>(static_cast<double>(done) * 100.0 /
                                                  static_cast<double>(total)));
            }
        }
    }
    return true;
}

bool exportVertices(const CurveScene& scene, const QString& path, QString* error, JobState* job) {
    const QStringList inputs =
        scene.sourcePath.isEmpty() ? QStringList() : QStringList{scene.sourcePath};
    const std::unique_ptr<ExportTarget> out = ExportTarget::open(path, inputs, error, false);
    if (!out)
        return false;
    // On failure the save file is discarded and an old file stays; a stream whose reader
    // left has taken all it wanted.
    QString why;
    const bool written = exportVertices(scene, out->device(), &why, job);
    // Cancelled: the save file goes unused, an old file stays as it was.
    if (job && job->isCancelled()) {
        if (error)
            *error = QStringLiteral("The export was cancelled.");
        return false;
    }
    if (!out->finish(error))
        return false;
    if (!written && !out->readerClosed()) {
        if (error)
            *error = why;
        return false;
    }
    return out->commit(error);
}
