// The vertex list: CSV of every placed vertex at full detail.

#include "export/csvnumbers.h"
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
#include <cstdint>
#include <cstring>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Formatted in blocks of this many vertices, one per pool thread: the list of a genome never sits
// in memory whole.
constexpr std::size_t blockVertices = 65536;
// The longest line: a position, a character, three floats and the separators.
constexpr std::size_t lineMax = CsvNumbers::integerMax + 2 + 3 * CsvNumbers::floatMax + 4;
// The positions a streamed list walks at a time, on one thread: a window's text is at most
// this many lines.
constexpr qint64 windowBases = qint64(1) << 17;

// A buffer of text that is written over, never cleared.
struct Text {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
};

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

// The text of the last z written: far along a curve, z takes the same float for several
// vertices in turn (the z step is below the float's spacing there), made into text once.
struct LastZ {
    std::uint32_t bits = 0x7fc00001; // no z this walk has: a NaN the curve never makes
    CsvNumbers::FloatText text;
};

char* putLine(char* at, qint64 position, char base, float x, float y, float z, LastZ& last) {
    // The floats' texts first: they are made side by side.
    const CsvNumbers::FloatText tx = CsvNumbers::floatText(x);
    const CsvNumbers::FloatText ty = CsvNumbers::floatText(y);
    std::uint32_t zBits = 0;
    std::memcpy(&zBits, &z, sizeof zBits);
    if (zBits != last.bits) {
        last.bits = zBits;
        last.text = CsvNumbers::floatText(z);
    }
    at = CsvNumbers::putInteger(at, position);
    *at++ = ',';
    // A character that would break the line or the fields is written as '?'.
    *at++ = (base > ' ' && base != ',' && base != 0x7f) ? base : '?';
    *at++ = ',';
    at = CsvNumbers::put(at, tx, x);
    *at++ = ',';
    at = CsvNumbers::put(at, ty, y);
    *at++ = ',';
    at = CsvNumbers::put(at, last.text, z);
    *at++ = '\n';
    return at;
}

// The list walked again from the scene's sequence, read through cursors, nothing of the curve
// kept. The positions are cut into windows of a fixed length, each walked on one of the pool's
// threads, formatted there and written in the curve's order; a thread takes its next window
// once it has written its last, so that a few windows are held whatever the curve's length.
// Windows are cut at positions, not at vertices: a long run of unplaced bases costs its
// windows a scan each, on all threads, and a window with no vertex is not walked at all.
//
// The walk is the curve builder's: the rule steps x and y from the previous vertex; the n-th
// placed vertex (0-based) lies in chunk n / VERTEX_MAX, whose origin is the z of its first
// vertex, and its z relative to that origin is its index in the chunk times the z step, made
// a float as a chunk keeps it. The list has origin + relative z, as the stored chunks give it.
bool streamVertices(const CurveScene& scene, QIODevice& out, QString* error, JobState* job) {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QString unknown = QStringLiteral("The positions of this curve's vertices are not known.");
    const QString cancelledText = QStringLiteral("The export was cancelled.");
    const CurveScene::Walk& walk = *scene.walk;
    const ViewKind* kind = findViewKind(scene.view);
    if (kind == nullptr || kind->makeRule == nullptr || !walk.sequence)
        return fail(unknown);
    if (job && job->isCancelled())
        return fail(cancelledText);
    const KorviaData& data = walk.data;
    auto makeRule = [&] {
        std::unique_ptr<SequenceParser> rule = kind->makeRule();
        rule->setGamma(data.gammaVal);
        rule->setZIncrement(data.zVal);
        return rule;
    };
    const std::unique_ptr<SequenceParser> tried = makeRule();
    const PlacedPositions placed(data, *tried);
    const double step = tried->getZIncrement() * SequenceParser::Z_STEP;
    const PackedSequence& sequence = *walk.sequence;
    const CurveBuilder::Range range = CurveBuilder::indexRange(data, sequence.size());
    const unsigned threads = std::max(JobPool::coreCount(), 1u);
    std::atomic<bool> stop{false};
    auto cancelled = [&] {
        if (job && job->isCancelled())
            stop = true;
        return stop.load();
    };

    // Calls each(p, c) for the positions p from .. to - 1 that are placed, c the base there.
    auto eachPlaced = [&placed](PackedSequence::Cursor& bases, qint64 from, qint64 to,
                                auto&& each) {
        const bool every = placed.keepsAll();
        while (from < to) {
            qint64 count = 0;
            const char* span = bases.spanAt(from, count);
            const qint64 end = std::min(to, from + count);
            for (qint64 p = from; p < end; ++p) {
                const char c = span[p - from];
                if (placed.places(c) && (every || placed.keeps(p)))
                    each(p, c);
            }
            from = end;
        }
    };

    // The placed vertices of each window, counted on every thread.
    const qint64 windows = (range.length() + windowBases - 1) / windowBases;
    std::vector<qint64> before(static_cast<std::size_t>(windows) + 1, 0);
    // Windows taken in turn by each thread, read through one cursor of its own: a cursor holds
    // a block of the store, not made again for each window.
    std::atomic<qint64> counted{0};
    JobPool::instance().parallelFor(threads, threads, [&](std::size_t) {
        PackedSequence::Cursor bases(sequence);
        for (qint64 i = counted++; i < windows && !cancelled(); i = counted++) {
            const qint64 from = range.first + i * windowBases;
            qint64 n = 0;
            eachPlaced(bases, from, std::min(range.end, from + windowBases),
                       [&n](qint64, char) { ++n; });
            before[static_cast<std::size_t>(i) + 1] = n;
        }
    });
    if (cancelled())
        return fail(cancelledText);
    std::partial_sum(before.begin(), before.end(), before.begin());
    auto windowStart = [&](qint64 w) { return range.first + w * windowBases; };

    static constexpr char header[] = "position,base,x,y,z\n";
    if (!writeAll(out, header, sizeof(header) - 1, error))
        return false;

    const int k = std::max(data.kVal, 1);
    // The rule's step from prev for base c into next, inline for the rules of this program.
    const bool byTable = tried->stepsByTable();
    const double f = 1.0 / k;
    auto advance = [byTable, f, k](SequenceParser& rule, Vector3D<float>& prev, char c,
                                   Vector3D<float>& next) {
        if (byTable)
            rule.tableStep(prev, c, f, next);
        else
            rule.convertNucleotide(&prev, c, k, &next);
    };
    const float bound = std::fabs(static_cast<float>(data.gammaVal));
    // Vertices walked before a window from the corners, at the least.
    const qint64 lead = 64 * static_cast<qint64>(k) + 4096;

    // The vertex before window w's first, as the whole walk has it: from the first vertex, or
    // walked from some vertices before it, from wherever. A rule steps x and y each on its
    // own, monotonically in the previous value, within [-gamma, gamma], so once the walks from
    // both corners of that square agree, every start has come to the same vertex, the
    // whole walk's among them. False when cancelled.
    auto startOf = [&](SequenceParser& rule, PackedSequence::Cursor& bases, qint64 w,
                       Vector3D<float>& prev) {
        const qint64 first = before[static_cast<std::size_t>(w)];
        for (qint64 back = lead;; back *= 2) {
            const qint64 target = std::max<qint64>(0, first - back);
            // The window holding vertex target, walked from its start.
            const qint64 from = static_cast<qint64>(
                std::upper_bound(before.begin(), before.end(), target) - before.begin() - 1);
            Vector3D<float> low;
            Vector3D<float> high;
            if (target > 0) {
                low.x = low.y = -bound;
                high.x = high.y = bound;
            }
            bool met = target == 0;
            Vector3D<float> next;
            for (qint64 v = from; v < w; ++v) {
                if (cancelled())
                    return false;
                if (before[static_cast<std::size_t>(v)] == before[static_cast<std::size_t>(v) + 1])
                    continue;
                eachPlaced(bases, windowStart(v), windowStart(v + 1), [&](qint64, char c) {
                    advance(rule, low, c, next);
                    low = next;
                    if (!met) {
                        advance(rule, high, c, next);
                        high = next;
                        met = low.x == high.x && low.y == high.y;
                    }
                });
            }
            if (met) {
                prev = low;
                return true;
            }
        }
    };

    // The lines of window w into text, used then their end. False when cancelled.
    auto walkWindow = [&](SequenceParser& rule, PackedSequence::Cursor& bases, qint64 w, Text& text,
                          std::size_t& used) {
        used = 0;
        const qint64 first = before[static_cast<std::size_t>(w)];
        const qint64 count = before[static_cast<std::size_t>(w) + 1] - first;
        if (count == 0)
            return true;
        Vector3D<float> prev;
        if (!startOf(rule, bases, w, prev))
            return false;
        // Grown only, and never filled: the pages are touched as the lines are written.
        const std::size_t most = static_cast<std::size_t>(count) * lineMax + CsvNumbers::floatRoom;
        if (text.size < most) {
            text.bytes.reset();
            text.bytes = std::make_unique_for_overwrite<char[]>(most);
            text.size = most;
        }
        char* at = text.bytes.get();
        qint64 n = first; // the 0-based index of the next vertex
        qint64 inChunk = n % DisplayList::VERTEX_MAX;
        double origin = static_cast<double>(n - inChunk + 1) * step;
        Vector3D<float> next;
        LastZ lastZ;
        eachPlaced(
            bases, windowStart(w), std::min(range.end, windowStart(w + 1)), [&](qint64 p, char c) {
                if (inChunk == DisplayList::VERTEX_MAX) {
                    inChunk = 0;
                    origin = static_cast<double>(n + 1) * step;
                }
                advance(rule, prev, c, next);
                next.z =
                    inChunk == 0 ? 0.0f : static_cast<float>(static_cast<double>(inChunk) * step);
                prev = next;
                at = putLine(at, p + 1, c, next.x, next.y,
                             static_cast<float>(origin + static_cast<double>(next.z)), lastZ);
                ++inChunk;
                ++n;
            });
        used = static_cast<std::size_t>(at - text.bytes.get());
        return n == first + count;
    };

    // A window without a vertex has nothing to write and takes no turn: the one written
    // before it hands the turn on past it.
    auto empty = [&](qint64 w) {
        return before[static_cast<std::size_t>(w)] == before[static_cast<std::size_t>(w) + 1];
    };
    auto following = [&](qint64 w) {
        while (w < windows && empty(w))
            ++w;
        return w;
    };
    std::mutex lock;
    // The windows waiting for their turn wait apart (by window, modulo the threads): the
    // turn passed on wakes the one it goes to, not every thread.
    std::vector<std::condition_variable> turns(threads);
    auto turnOf = [&](qint64 w) -> std::condition_variable& {
        return turns[static_cast<std::size_t>(w % threads)];
    };
    qint64 nextWindow = following(0); // the window written next
    std::atomic<qint64> claimed{0};
    QString failure; // why the list stopped, under lock
    auto stopWith = [&](const QString& why) {
        const std::lock_guard<std::mutex> hold(lock);
        if (failure.isEmpty())
            failure = why;
        stop = true;
        for (std::condition_variable& turn : turns)
            turn.notify_all();
    };

    auto body = [&](std::size_t) {
        try {
            const std::unique_ptr<SequenceParser> rule = makeRule();
            PackedSequence::Cursor bases(sequence);
            Text text;
            std::size_t used = 0;
            for (qint64 w = claimed++; w < windows && !cancelled(); w = claimed++) {
                if (empty(w))
                    continue;
                if (!walkWindow(*rule, bases, w, text, used)) {
                    stopWith(stop ? cancelledText : unknown);
                    return;
                }
                std::unique_lock<std::mutex> hold(lock);
                turnOf(w).wait(hold, [&] { return stop || nextWindow == w; });
                if (stop)
                    return;
                // Only the window in turn writes; the others wait for theirs.
                hold.unlock();
                if (cancelled()) {
                    stopWith(cancelledText);
                    return;
                }
                QString why;
                if (!writeAll(out, text.bytes.get(), used, &why)) {
                    stopWith(why);
                    return;
                }
                if (job)
                    job->setProgress(
                        static_cast<int>(std::min<qint64>(99, (w + 1) * 100 / windows)));
                hold.lock();
                nextWindow = following(w + 1);
                if (nextWindow < windows)
                    turnOf(nextWindow).notify_all();
            }
        } catch (const std::bad_alloc&) {
            stopWith(QStringLiteral("There is not enough memory to write the vertices."));
        }
    };
    JobPool::instance().parallelFor(threads, threads, body);
    if (job && job->isCancelled())
        return fail(cancelledText);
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
            buffer.resize((end - first) * lineMax + CsvNumbers::floatRoom);
        } catch (const std::bad_alloc&) {
            noMemory = true;
            used[slot] = 0;
            return;
        }
        char* at = buffer.data();
        LastZ lastZ;
        std::size_t s = static_cast<std::size_t>(
            std::upper_bound(starts.begin(), starts.end(), first) - starts.begin() - 1);
        for (std::size_t index = first; index < end; ++index) {
            while (index >= starts[s + 1])
                ++s;
            const CurveScene::Strip& strip = scene.strips[s];
            const DisplayList::PackedVertex& v = strip.vertices[index - starts[s]];
            at = putLine(at, scene.positions[index], scene.bases[index], v.x, v.y,
                         static_cast<float>(strip.originZ + static_cast<double>(v.z)), lastZ);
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
