// The vertex list: CSV of every placed vertex at full detail.

#include "export/curveexport.h"
#include "export/exporttarget.h"

#include "document/jobpool.h"

#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <vector>

namespace {

// Formatted in blocks of this many vertices, one per pool thread: the list of a genome never sits
// in memory whole.
constexpr std::size_t blockVertices = 65536;
// The longest line: an int, a character, three floats and the separators.
constexpr std::size_t lineMax = 11 + 2 + 3 * 16 + 4;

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

} // namespace

bool exportVertices(const CurveScene& scene, QIODevice& out, QString* error, JobState* job) {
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
