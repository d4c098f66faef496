#include "view3d/curvebuilder.h"

#include "view3d/stagingarena.h"

#include "document/jobpool.h"

#include <array>
#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>
#include <numeric>

namespace {

char code(QChar c) {
    return PlacedPositions::code(c);
}

// Runs body(t) for every t below threads on up to as many threads of the job pool, the calling
// thread among them, and rethrows the first exception any of them threw once all have ended.
// Each t runs once, on one thread, so what belongs to t (its rule) is never shared.
template <typename Body> void onThreads(int threads, const Body& body) {
    std::exception_ptr failure;
    std::mutex failureLock;
    auto guarded = [&](std::size_t t) {
        try {
            body(static_cast<int>(t));
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failureLock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    const auto count = static_cast<unsigned>(threads);
    JobPool::instance().parallelFor(count, count, guarded);
    if (failure)
        std::rethrow_exception(failure);
}

// A sequence as the walk's accessor, one per thread: a block of the store at a time copied out
// (decoded) into a buffer of its own, read byte by byte or lent to the walk a window at a time.
class BlockReader {
public:
    explicit BlockReader(const PackedSequence& sequence)
        : sequence(&sequence),
          block(std::make_unique_for_overwrite<char[]>(std::size_t(PackedSequence::BlockBases))) {}
    char operator()(qint64 n) const {
        if (quint64(n - blockStart) >= quint64(blockSize))
            load(n);
        return block[std::size_t(n - blockStart)];
    }
    // The bytes from n to end, the end of the block n lies in.
    const char* window(qint64 n, qint64& end) const {
        if (quint64(n - blockStart) >= quint64(blockSize))
            load(n);
        end = blockStart + blockSize;
        return block.get() + (n - blockStart);
    }

private:
    void load(qint64 n) const {
        blockStart = n - n % PackedSequence::BlockBases;
        blockSize = std::min(PackedSequence::BlockBases, sequence->size() - blockStart);
        sequence->copyOut(blockStart, blockSize, block.get());
    }

    const PackedSequence* sequence;
    std::unique_ptr<char[]> block;
    mutable qint64 blockStart = 0;
    mutable qint64 blockSize = 0;
};

// The positions from .. to - 1 that placed places, read through at (a window at a time where
// it lends them).
template <typename At>
qint64 countPlaced(const PlacedPositions& placed, const At& at, qint64 from, qint64 to) {
    qint64 n = 0;
    if constexpr (requires(qint64 e) { at.window(from, e); }) {
        while (from < to) {
            qint64 end = 0;
            const char* bytes = at.window(from, end);
            end = std::min(end, to);
            for (qint64 p = from; p < end; ++p)
                n += placed.placesAt(p, bytes[p - from]);
            from = end;
        }
    } else {
        for (qint64 p = from; p < to; ++p)
            n += placed.placesAt(p, at(p));
    }
    return n;
}

} // namespace

PlacedPositions::PlacedPositions(const KorviaData& data, SequenceParser& rule)
    : modulus(std::max(data.modVal, 1)) {
    std::copy(std::begin(data.filter), std::end(data.filter), filter.begin());
    everyPosition =
        modulus == 1 && std::all_of(filter.begin(), filter.end(), [](bool on) { return on; });
    // The rules keep no state between calls: one try each.
    const int k = std::max(data.kVal, 1);
    for (int c = 0; c < 256; ++c) {
        Vector3D<float> from;
        Vector3D<float> to;
        accepts[static_cast<std::size_t>(c)] =
            rule.convertNucleotide(&from, static_cast<char>(c), k, &to);
    }
}

CurveBuilder::CurveBuilder(const KorviaData& snapshot, SequenceParser& placement,
                           float documentGamma)
    : data(snapshot), rule(placement), gridGamma(viewmath::gridGamma(documentGamma)),
      modulus(std::max(snapshot.modVal, 1)), k(std::max(snapshot.kVal, 1)),
      everyPosition(modulus == 1 &&
                    std::all_of(std::begin(snapshot.filter), std::end(snapshot.filter),
                                [](bool on) { return on; })),
      placedBy(snapshot, placement), step(placement.getZIncrement() * SequenceParser::Z_STEP) {}

CurveBuilder::Range CurveBuilder::indexRange(const KorviaData& data, qint64 count) {
    Range range;
    range.first = std::max<qint64>(data.startNuc, 1) - 1;
    range.end = std::min<qint64>(data.endNuc, std::max<qint64>(count, 0));
    return range;
}

qint64 CurveBuilder::maxPlaced(const KorviaData& data, qint64 count) {
    const Range range = indexRange(data, count);
    if (range.length() == 0)
        return 0;
    // The kept positions p = mod x q repeat their remainders mod 12 with a period of at most
    // 12 multiples: count one period, then the rest.
    const qint64 mod = std::max(data.modVal, 1);
    const qint64 firstQ = (range.first + 1 + mod - 1) / mod; // smallest q with mod x q > first
    const qint64 lastQ = range.end / mod;                    // largest q with mod x q <= end
    if (lastQ < firstQ)
        return 0;
    const qint64 period = 12 / std::gcd<qint64>(mod, 12);
    auto kept = [&](qint64 q) { return data.filter[(mod * q) % 12] ? 1 : 0; };
    qint64 perPeriod = 0;
    for (qint64 q = firstQ; q < firstQ + period; ++q)
        perPeriod += kept(q);
    const qint64 multiples = lastQ - firstQ + 1;
    qint64 total = multiples / period * perPeriod;
    for (qint64 q = firstQ + multiples / period * period; q <= lastQ; ++q)
        total += kept(q);
    return total;
}

std::unique_ptr<SequenceParser> CurveBuilder::cloneRule(const SequenceParser& rule) {
    return rule.clone();
}

Curve CurveBuilder::build(const PackedSequence& sequence) const {
    return build(BlockReader(sequence), sequence.size());
}

Curve CurveBuilder::build(const QChar* nucs, qint64 count) const {
    return build([nucs](qint64 n) { return code(nucs[n]); }, nucs ? count : 0);
}

Curve CurveBuilder::buildParallel(const PackedSequence& sequence, int threads) const {
    return parallel([&sequence] { return BlockReader(sequence); }, sequence.size(), threads);
}

Curve CurveBuilder::buildParallel(const QChar* nucs, qint64 count, int threads) const {
    auto readers = [nucs] { return [nucs](qint64 n) { return code(nucs[n]); }; };
    return parallel(readers, nucs ? count : 0, threads);
}

// Each block starts from the vertex the one-thread walk holds there, found without walking
// everything before it: every rule of cloneRule steps x and y each on its own, monotonically in
// the previous value, and keeps them within [-gamma, gamma]. A stretch before the block is
// walked from both extremes at once; once the two agree, every start would have come to the
// same vertex, the one-thread walk's included. A stretch too short for that is made longer.
template <typename Readers>
Curve CurveBuilder::parallel(const Readers& readers, qint64 count, int threads) const {
    const Range range = indexRange(data, count);
    // Below this many positions the threads cost more than they save.
    constexpr qint64 fewest = 1 << 18;
    threads = std::max(threads, 1);
    std::vector<std::unique_ptr<SequenceParser>> rules;
    for (int t = 1; t < threads; ++t) {
        auto copy = cloneRule(rule);
        if (!copy)
            break;
        rules.push_back(std::move(copy));
    }
    threads = static_cast<int>(rules.size()) + 1;
    if (threads == 1 || range.length() < fewest)
        return build(readers(), count);
    auto placer = [&](int t) -> SequenceParser& {
        return t == 0 ? rule : *rules[static_cast<std::size_t>(t - 1)];
    };

    // Tried on a rule of its own, so that the walk's rules start as they are.
    const PlacedPositions placed(data, *cloneRule(rule));
    auto placedAt = [&](const auto& at, qint64 n) { return placed.placesAt(n, at(n)); };

    std::atomic<bool> failed{false};
    auto halted = [&] {
        return failed.load(std::memory_order_relaxed) ||
               (cancel && cancel->load(std::memory_order_relaxed));
    };
    auto cancelled = [] {
        Curve curve;
        curve.cancelled = true;
        return curve;
    };

    // The placed vertices of each slab of positions.
    constexpr qint64 slab = 1 << 20;
    const qint64 slabs = (range.length() + slab - 1) / slab;
    std::vector<qint64> before(static_cast<std::size_t>(slabs) + 1, 0);
    {
        std::atomic<qint64> nextSlab{0};
        onThreads(threads, [&](int) {
            const auto at = readers();
            for (qint64 i = nextSlab++; i < slabs && !halted(); i = nextSlab++) {
                const qint64 from = range.first + i * slab;
                const qint64 to = std::min(range.end, from + slab);
                before[static_cast<std::size_t>(i) + 1] = countPlaced(placed, at, from, to);
            }
        });
    }
    if (halted())
        return cancelled();
    std::partial_sum(before.begin(), before.end(), before.begin());
    const qint64 total = before.back();
    // The index just past the m-th placed vertex of the range (range.first for none).
    auto after = [&](const auto& at, qint64 m) {
        if (m <= 0)
            return range.first;
        const auto i = static_cast<qint64>(std::lower_bound(before.begin() + 1, before.end(), m) -
                                           before.begin() - 1);
        qint64 seen = before[static_cast<std::size_t>(i)];
        for (qint64 p = range.first + i * slab;; ++p) {
            if (placedAt(at, p) && ++seen == m)
                return p + 1;
        }
    };

    // The stretch walked ahead of a block, in placed vertices: long enough for the extremes to
    // meet at the first try almost always ((1 - 1/K)^W is far below float's resolution).
    const qint64 lead = 64 * static_cast<qint64>(k) + 4096;
    const float bound = std::fabs(rule.getGamma());
    const qint64 chunks = (total + DisplayList::VERTEX_MAX - 1) / DisplayList::VERTEX_MAX;
    const qint64 blocks = std::min<qint64>(4 * static_cast<qint64>(threads), chunks / 2);
    if (blocks < 2 || lead * threads > total / 2)
        return build(readers(), count);

    // Block b starts after the placed vertex firstPlaced[b]; its boundaries fall on chunk
    // boundaries, and every block holds at least one placed vertex.
    std::vector<qint64> firstPlaced(static_cast<std::size_t>(blocks) + 1);
    for (qint64 b = 0; b < blocks; ++b)
        firstPlaced[static_cast<std::size_t>(b)] = chunks * b / blocks * DisplayList::VERTEX_MAX;
    firstPlaced.back() = total;

    std::vector<Curve> parts(static_cast<std::size_t>(blocks));
    std::atomic<qint64> nextBlock{0};
    auto walkBlock = [&](const auto& at, int t, qint64 b) {
        SequenceParser& placement = placer(t);
        const qint64 ahead = firstPlaced[static_cast<std::size_t>(b)];
        const qint64 from = after(at, ahead);
        const qint64 to =
            b + 1 < blocks ? after(at, firstPlaced[static_cast<std::size_t>(b) + 1]) : range.end;
        Vector3D<float> start;
        for (qint64 stretch = lead; ahead > 0 && !halted(); stretch *= 4) {
            const bool exact = ahead <= stretch;
            Vector3D<float> low;
            Vector3D<float> high;
            if (!exact) {
                low.x = low.y = -bound;
                high.x = high.y = bound;
            }
            bool met = exact;
            Vector3D<float> out;
            for (qint64 p = after(at, exact ? 0 : ahead - stretch); p < from; ++p) {
                if (!everyPosition && !keeps(p))
                    continue;
                const char c = at(p);
                if (!placement.convertNucleotide(&low, c, k, &out))
                    continue;
                low = out;
                if (!met) {
                    placement.convertNucleotide(&high, c, k, &out);
                    high = out;
                    met = low.x == high.x && low.y == high.y;
                }
            }
            if (met) {
                start = low;
                break;
            }
        }
        Curve& part = parts[static_cast<std::size_t>(b)];
        walk(at, {from, to}, placement, start, placedBefore + ahead,
             static_cast<std::size_t>(ahead / DisplayList::VERTEX_MAX), &failed, part);
    };
    onThreads(threads, [&](int t) {
        // Each walking thread fills huge-page arenas of its own.
        const stagingmemory::ArenaScope arenas;
        try {
            const auto at = readers();
            for (qint64 b = nextBlock++; b < blocks && !halted(); b = nextBlock++)
                walkBlock(at, t, b);
        } catch (...) {
            failed = true;
            throw;
        }
    });
    if (halted())
        return cancelled();

    Curve curve;
    for (Curve& part : parts) {
        for (std::size_t c = 0; c < curve.cells.size(); ++c)
            curve.cells[c] = curve.cells[c] || part.cells[c];
        curve.placed += part.placed;
        for (auto& chunk : part.chunks)
            curve.chunks.push_back(std::move(chunk));
    }
    curve.chunkCount = parts.back().chunkCount;
    curve.threads = threads;
    curve.endVertex = parts.back().endVertex;
    curve.endZ = curve.placed > 0 ? static_cast<double>(placedBefore + curve.placed) * step : 0.0;
    finish(curve, curve.endVertex);
    return curve;
}

void CurveBuilder::finish(Curve& curve, const Vector3D<float>& last) const {
    curve.endVertex = last;
    curve.endVertex.z = static_cast<float>(curve.endZ);
    const auto start = std::chrono::steady_clock::now();
    curve.circle = viewmath::enclosingCircle(curve.cells, gridGamma);
    curve.circleMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
