// The vertex list: CSV of every placed vertex at full detail.

#include "export/curveexport.h"
#include "export/exporttarget.h"

#include "curve/viewkinds.h"
#include "document/jobpool.h"
#include "document/packedsequence.h"
#include "view3d/curvebuilder.h"

#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Formatted in blocks of this many vertices, one per pool thread: the list of a genome never sits
// in memory whole.
constexpr std::size_t blockVertices = 65536;
// The longest line: an int, a character, three floats and the separators.
constexpr std::size_t lineMax = 11 + 2 + 3 * 16 + 4;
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

// The lines of one chunk's vertices, each with the position and base found by stepping from
// the chunk's first base to the next one placed: false when the bases run out first.
bool formatChunk(const DisplayList& chunk, const PlacedPositions& placed,
                 PackedSequence::Cursor& bases, qint64 end, std::vector<char>& text) {
    const DisplayList::Staging& vertices = chunk.getStaged();
    text.resize(vertices.size() * longLineMax);
    char* at = text.data();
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
    text.resize(static_cast<std::size_t>(at - text.data()));
    return true;
}

// The list walked again from the scene's sequence, nothing of the curve kept: the curve's
// blocks are walked on the pool's threads, each chunk formatted on the thread that walked it
// and written in the curve's order. A thread whose chunk is far ahead of the writing waits,
// so that a few chunks a thread are held whatever the curve's length.
bool streamVertices(const CurveScene& scene, QIODevice& out, QString* error, JobState* job) {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const CurveScene::Walk& walk = *scene.walk;
    const ViewKind* kind = findViewKind(scene.view);
    if (kind == nullptr || kind->makeRule == nullptr || !walk.sequence)
        return fail(QStringLiteral("The positions of this curve's vertices are not known."));
    if (job && job->isCancelled())
        return fail(QStringLiteral("The export was cancelled."));
    const std::unique_ptr<SequenceParser> rule = kind->makeRule();
    rule->setGamma(walk.data.gammaVal);
    rule->setZIncrement(walk.data.zVal);
    const std::unique_ptr<SequenceParser> tried = kind->makeRule();
    const PlacedPositions placed(walk.data, *tried);
    const PackedSequence& sequence = *walk.sequence;
    const qint64 count =
        walk.chars ? std::min<qint64>(static_cast<qint64>(walk.chars->size()), sequence.size()) : 0;
    const CurveBuilder::Range range = CurveBuilder::indexRange(walk.data, count);
    const qint64 expectedChunks = std::max<qint64>(
        1, (CurveBuilder::maxPlaced(walk.data, count) + DisplayList::VERTEX_MAX - 1) /
               DisplayList::VERTEX_MAX);

    static constexpr char header[] = "position,base,x,y,z\n";
    if (!writeAll(out, header, sizeof(header) - 1, error))
        return false;

    const unsigned threads = std::max(JobPool::coreCount(), 1u);
    const std::size_t ahead = 2 * std::size_t(threads) + 2;
    std::mutex lock;
    std::condition_variable turn;
    std::map<std::size_t, std::vector<char>> ready; // formatted, waiting for their turn
    std::size_t next = 0;                           // the chunk written next
    std::atomic<bool> stop{false};
    QString failure; // why the list stopped, under lock
    auto stopWith = [&](const QString& why) {
        if (failure.isEmpty())
            failure = why;
        stop = true;
        turn.notify_all();
    };

    CurveBuilder builder(walk.data, *rule, walk.documentGamma);
    builder.setCancel(&stop);
    builder.setChunkTaken(
        [&](std::size_t index, std::unique_ptr<DisplayList> chunk, DisplayList::Staging&) {
            std::vector<char> text;
            bool formatted = false;
            bool memory = true;
            if (!stop) {
                try {
                    PackedSequence::Cursor bases(sequence);
                    formatted = formatChunk(*chunk, placed, bases, range.end, text);
                } catch (const std::bad_alloc&) {
                    memory = false;
                }
            }
            chunk.reset();
            std::unique_lock<std::mutex> hold(lock);
            if (!memory)
                stopWith(QStringLiteral("There is not enough memory to write the vertices."));
            else if (!formatted && !stop)
                stopWith(QStringLiteral("The positions of this curve's vertices are not known."));
            turn.wait(hold, [&] { return stop || index < next + ahead; });
            if (stop)
                return;
            ready.emplace(index, std::move(text));
            // Whoever hands the chunk next in line writes it and those after it that are ready.
            while (!stop && !ready.empty() && ready.begin()->first == next) {
                if (job && job->isCancelled()) {
                    stopWith(QStringLiteral("The export was cancelled."));
                    break;
                }
                const std::vector<char>& lines = ready.begin()->second;
                QString why;
                if (!writeAll(out, lines.data(), lines.size(), &why)) {
                    stopWith(why);
                    break;
                }
                ready.erase(ready.begin());
                ++next;
                if (job)
                    job->setProgress(static_cast<int>(
                        std::min<qint64>(99, static_cast<qint64>(next) * 100 / expectedChunks)));
            }
            turn.notify_all();
        });
    Curve curve;
    try {
        // The one hand-over of the sequence to the walk.
        curve = builder.buildParallel(walk.chars ? walk.chars->data() : nullptr, count,
                                      static_cast<int>(threads));
    } catch (const std::bad_alloc&) {
        return fail(QStringLiteral("There is not enough memory to write the vertices."));
    }
    if (!failure.isEmpty())
        return fail(failure);
    if (curve.cancelled || !ready.empty() || next != curve.chunkCount)
        return fail(QStringLiteral("The positions of this curve's vertices are not known."));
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
            at = std::to_chars(at, at + 11, scene.positions[index]).ptr;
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
