// Prints how fast a rebuild's walk goes through the compact sequence store against the same walk
// over a character array, on one thread (CurveBuilder::build) and on every core
// (buildParallel): a generated sequence (random ACGT with lower case, gaps and runs of N), every
// position kept, the No Gap rule at K 30. Each chunk is dropped as it closes, as a view takes it,
// so memory stays near the two copies of the sequence (3 bytes a base). Median and best of 9
// after a warm-up, the two walks taking turns (on a busy machine the best is the steadier
// figure). No display needed; build it in Release.
//   bench_walk [megabases, default 100] [--threads N]   (N: threads of the parallel walk, 0 =
//   cores)

#include "bench/benchsupport.h"
#include "curve/nogapparser.h"
#include "document/jobpool.h"
#include "document/packedsequence.h"
#include "view3d/curvebuilder.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace bench;

namespace {

std::vector<QChar> generated(qint64 count) {
    std::vector<QChar> nucs(static_cast<std::size_t>(count));
    quint64 state = 0x9e3779b97f4a7c15ull;
    static const char alphabet[] = "ACGTACGTACGTACGTACGTACGTacgtNN-R";
    for (qint64 n = 0; n < count; ++n) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        nucs[std::size_t(n)] = QLatin1Char(alphabet[state >> 59]);
    }
    // A run of N a few blocks long every 10 Mbp.
    for (qint64 at = 5'000'000; at < count; at += 10'000'000)
        for (qint64 n = at; n < std::min(count, at + 300'000); ++n)
            nucs[std::size_t(n)] = QLatin1Char('N');
    return nucs;
}

struct Walks {
    double charsMs = 0; // medians
    double packedMs = 0;
    double charsBestMs = 0;
    double packedBestMs = 0;
    qint64 placed = 0;
    int threads = 1;
};

Walks measure(const std::vector<QChar>& nucs, const PackedSequence& packed, int threads) {
    const auto count = static_cast<qint64>(nucs.size());
    KorviaData data(static_cast<int>(std::min<qint64>(count, std::numeric_limits<int>::max())));
    data.kVal = 30;
    for (bool& f : data.filter)
        f = true;
    Walks out;
    auto once = [&](bool viaStore) {
        NoGapParser rule;
        rule.setGamma(data.gammaVal);
        rule.setZIncrement(data.zVal);
        CurveBuilder builder(data, rule, data.gammaVal);
        builder.setChunkTaken(
            [](std::size_t, std::unique_ptr<DisplayList>, DisplayList::Staging&) {});
        QElapsedTimer clock;
        clock.start();
        Curve curve;
        if (threads == 1)
            curve = viaStore ? builder.build(packed) : builder.build(nucs.data(), count);
        else
            curve = viaStore ? builder.buildParallel(packed, threads)
                             : builder.buildParallel(nucs.data(), count, threads);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        out.placed = curve.placed;
        out.threads = curve.threads;
        return ms;
    };
    once(false);
    once(true);
    std::vector<double> chars;
    std::vector<double> store;
    for (int i = 0; i < 9; ++i) {
        chars.push_back(once(false));
        store.push_back(once(true));
    }
    out.charsMs = median(chars);
    out.packedMs = median(store);
    out.charsBestMs = *std::min_element(chars.begin(), chars.end());
    out.packedBestMs = *std::min_element(store.begin(), store.end());
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qint64 megabases = 100;
    int threads = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else
            megabases = std::max<qint64>(std::atoll(argv[i]), 1);
    }
    if (threads <= 0)
        threads = static_cast<int>(JobPool::coreCount());
    const qint64 count = megabases * 1'000'000;
    const std::vector<QChar> nucs = generated(count);
    const PackedSequence packed = PackedSequence::fromChars(nucs.data(), count);
    std::printf(
        "walk of %lld Mbp, No Gap, K 30, every position; %u cores; store holds %.2f bytes a "
        "base\n",
        static_cast<long long>(megabases), JobPool::coreCount(),
        double(packed.heldBytes()) / double(count));
    for (const int t : {1, threads}) {
        const Walks w = measure(nucs, packed, t);
        std::printf("  %2d thread%s  median: characters %8.1f ms, store %8.1f ms, %+5.1f %%;   "
                    "best: %8.1f ms, %8.1f ms, %+5.1f %%   (%lld vertices, %.1f Mvertices/s "
                    "through the store at best)\n",
                    w.threads, w.threads == 1 ? " " : "s", w.charsMs, w.packedMs,
                    (w.packedMs / w.charsMs - 1) * 100, w.charsBestMs, w.packedBestMs,
                    (w.packedBestMs / w.charsBestMs - 1) * 100, static_cast<long long>(w.placed),
                    double(w.placed) / w.packedBestMs / 1e3);
    }
    return 0;
}
