/*
 * Replays part of the curve's walk from a noted base and start state, so that vertices can be made
 * again on demand. The constructors take over the settings, the index range and one of two
 * sequence forms. Each regenerate that does the work clears its output, picks the reader for that
 * form and hands walk a callback that stores what it places. When walk comes up short, the partial
 * output is cleared again. After construction the members are only read.
 */
#include "view3d/chunkregenerator.h"

#include "document/packedsequence.h"
#include "view3d/curvebuilder.h"

#include <algorithm>

namespace {

// K is raised to at least 1 because walk divides by it. everyPosition lets walk skip the per-base
// test, so it may be true only when that test would pass everywhere.
void setUp(const KorviaData& data, std::array<bool, 12>& filter, int& modulus, int& k,
           bool& everyPosition) {
    // The source sets the length of the copy, so data.filter must have no more than 12 entries.
    std::copy(std::begin(data.filter), std::end(data.filter), filter.begin());
    modulus = std::max(data.modVal, 1);
    k = std::max(data.kVal, 1);
    everyPosition =
        modulus == 1 && std::all_of(filter.begin(), filter.end(), [](bool on) { return on; });
}

} // namespace

ChunkRegenerator::ChunkRegenerator(const KorviaData& data, const SequenceParser& rule,
                                   std::shared_ptr<const std::vector<QChar>> nucs)
    : prototype(CurveBuilder::cloneRule(rule)), chars(std::move(nucs)) {
    setUp(data, filter, modulus, k, everyPosition);
    // A null sequence counts as length 0 here, and regenerate then finds no reader and returns
    // false.
    const CurveBuilder::Range range =
        CurveBuilder::indexRange(data, chars ? static_cast<qint64>(chars->size()) : 0);
    first = range.first;
    end = range.end;
}

ChunkRegenerator::ChunkRegenerator(const KorviaData& data, const SequenceParser& rule,
                                   std::shared_ptr<const PackedSequence> sequence)
    : prototype(CurveBuilder::cloneRule(rule)), packed(std::move(sequence)) {
    setUp(data, filter, modulus, k, everyPosition);
    const CurveBuilder::Range range = CurveBuilder::indexRange(data, packed ? packed->size() : 0);
    first = range.first;
    end = range.end;
}

ChunkRegenerator::~ChunkRegenerator() = default;

bool ChunkRegenerator::regenerate(const DisplayList& chunk, DisplayList::Staging& out) const {
    // Reads only the chunk's noted values, not its vertices, so a chunk that dropped them will do.
    return regenerate(chunk.getFirstBase(), chunk.getStart(), chunk.getVertexCount(),
                      chunk.getVertexSpacing(), out);
}

bool ChunkRegenerator::regenerate(qint64 firstBase, const Vector3D<float>& start, int count,
                                  double step, DisplayList::Staging& out) const {
    out.clear();
    if (!prototype || firstBase < first || count <= 0)
        return false;
    out.reserve(static_cast<std::size_t>(count));
    auto placed = [&out](qint64, char, const DisplayList::PackedVertex& v) { out.push_back(v); };
    bool done = false;
    if (chars) {
        const QChar* nucs = chars->data();
        done = walk([nucs](qint64 n) { return PlacedPositions::code(nucs[n]); }, firstBase, start,
                    count, step, placed);
    } else if (packed) {
        PackedSequence::Cursor cursor(*packed);
        done = walk(cursor, firstBase, start, count, step, placed);
    }
    if (!done)
        out.clear();
    return done;
}

bool ChunkRegenerator::regenerate(qint64 firstBase, const Vector3D<float>& start, int count,
                                  double step, std::vector<DisplayList::PackedVertex>& vertices,
                                  std::vector<qint64>& positions, std::vector<char>& bases) const {
    vertices.clear();
    positions.clear();
    bases.clear();
    if (!prototype || firstBase < first || count <= 0)
        return false;
    const auto n = static_cast<std::size_t>(count);
    vertices.reserve(n);
    positions.reserve(n);
    bases.reserve(n);
    // The three vectors grow together, so one index serves a vertex, its position and its base.
    auto placed = [&](qint64 index, char c, const DisplayList::PackedVertex& v) {
        vertices.push_back(v);
        positions.push_back(index + 1);
        bases.push_back(c);
    };
    bool done = false;
    if (chars) {
        const QChar* nucs = chars->data();
        done = walk([nucs](qint64 i) { return PlacedPositions::code(nucs[i]); }, firstBase, start,
                    count, step, placed);
    } else if (packed) {
        PackedSequence::Cursor cursor(*packed);
        done = walk(cursor, firstBase, start, count, step, placed);
    }
    if (!done) {
        vertices.clear();
        positions.clear();
        bases.clear();
    }
    return done;
}

// The walk's own loop (CurveBuilder::walk) cut down to one chunk: no cells, no cancel, and it
// ends at the chunk's count.
template <typename At, typename Placed>
bool ChunkRegenerator::walk(At&& at, qint64 firstBase, const Vector3D<float>& start, int count,
                            double step, Placed&& placed) const {
    const std::unique_ptr<SequenceParser> rule = prototype->clone();
    if (!rule)
        return false;
    Vector3D<float> prev = start;
    Vector3D<float> next = start;
    const bool every = everyPosition;
    const int divisor = k;
    // The step the walk takes: inline by the table for the program's rules.
    const bool byTable = rule->stepsByTable();
    const double f = 1.0 / divisor;
    int made = 0;
    // count is of vertices, not bases: with modulus 3 and the whole filter on, 100 vertices from
    // index 2 read up to index 299.
    for (qint64 n = firstBase; n < end && made < count; ++n) {
        if (!every && !keeps(n))
            continue;
        const char c = static_cast<char>(at(n));
        // A character the rule turns down leaves made and prev alone, so the next base steps from
        // the same state.
        if (!(byTable ? rule->tableStep(prev, c, f, next)
                      : rule->convertNucleotide(&prev, c, divisor, &next)))
            continue;
        // Multiplying rather than adding up keeps rounding from accumulating: the fourth vertex at
        // step 0.5 gets 3 * 0.5 = 1.5. It must precede both pack and the copy to prev, which take
        // this z.
        next.z = made == 0 ? 0.0f : static_cast<float>(static_cast<double>(made) * step);
        placed(n, c, DisplayList::pack(next));
        ++made;
        prev = next;
    }
    // Also false when firstBase lies at or past end, as the loop then places nothing.
    return made == count;
}
