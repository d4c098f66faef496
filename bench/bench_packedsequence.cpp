// Prints what the compact sequence store costs for several kinds of content: appending as a
// reader does (1 MiB pieces; 61-byte lines whose line end is taken back), a cursor walking every
// position (a base at a time and by spans), whole-block decoding, copyOut of ranges, random at(),
// the bytes a base it holds, and a cursor walk on every core at once; appending also with the
// narrower vector codes. Build it in Release.
//   bench_packedsequence [megabases, default 200] [content: ACGT, genome-like, soft-masked,
//   mostly N or random bytes; default all]

#include "document/jobpool.h"
#include "document/packedsequence.h"
#include "document/vectorcode.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr qint64 B = PackedSequence::BlockBases;

struct Random {
    quint64 state;
    explicit Random(quint64 seed) : state(seed * 0x9e3779b97f4a7c15ull + 1) {}
    quint64 next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    qint64 below(qint64 n) { return qint64((next() >> 11) % quint64(n)); }
    qint64 between(qint64 low, qint64 high) { return low + below(high - low + 1); }
};

void bases(QByteArray& out, qint64 n, Random& r, bool lower) {
    const char* letters = lower ? "acgt" : "ACGT";
    for (qint64 i = 0; i < n; ++i)
        out += letters[r.next() >> 62];
}

// A repeating pattern of the content kind, 64 MiB, appended over and over.
QByteArray pattern(const char* kind) {
    const qint64 n = qint64(64) << 20;
    QByteArray out;
    out.reserve(n + 4 * B);
    Random r(7);
    if (!std::strcmp(kind, "ACGT")) {
        bases(out, n, r, false);
    } else if (!std::strcmp(kind, "genome-like")) {
        // About 5% N in runs, half of the bases soft-masked in repeats, a few IUPAC codes.
        while (out.size() < n) {
            const qint64 k = r.below(40);
            if (k < 1)
                out += QByteArray(r.between(100, 200000), 'N');
            else if (k < 20)
                bases(out, r.between(50, 6000), r, true);
            else if (k < 21)
                out += "RYKMSWBDHV"[r.below(10)];
            else
                bases(out, r.between(100, 8000), r, false);
        }
    } else if (!std::strcmp(kind, "soft-masked")) {
        bool lower = false;
        while (out.size() < n) {
            bases(out, r.between(1, 600), r, lower);
            lower = !lower;
        }
    } else if (!std::strcmp(kind, "mostly N")) {
        // An unplaced stretch: 63 MiB of N, then 1 MiB of bases, over and over.
        out += QByteArray(n - (1 << 20), 'N');
        bases(out, 1 << 20, r, false);
    } else {
        for (qint64 i = 0; i < n; ++i)
            out += char(r.next() >> 56);
    }
    out.truncate(n);
    return out;
}

double seconds(const std::function<void()>& f) {
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e9;
}

void build(PackedSequence& s, const QByteArray& text, qint64 total, bool lines) {
    s.clear();
    s.reserve(total);
    Random r(11);
    const char lineEnd = '\n';
    while (s.size() < total) {
        const qint64 at = s.size() % text.size();
        if (lines) {
            const qint64 n = std::min<qint64>({61, total - s.size(), text.size() - at});
            s.append(text.constData() + at, n);
            s.append(&lineEnd, 1);
            s.truncate(s.size() - 1);
        } else {
            const qint64 n = std::min<qint64>({1 << 20, total - s.size(), text.size() - at});
            s.append(text.constData() + at, n);
            // Now and then a reader takes back a few trailing bytes.
            if (r.below(8) == 0 && s.size() > 3) {
                const qint64 cut = s.size() - 3;
                const QByteArray tail = text.mid((cut % text.size()), 3);
                s.truncate(cut);
                s.append(tail.constData(), std::min<qint64>(tail.size(), total - s.size()));
            }
        }
    }
    s.finish();
}

void measure(const char* kind, qint64 total) {
    const QByteArray text = pattern(kind);
    PackedSequence s;
    const double appendPieces = seconds([&] { build(s, text, total, false); });
    const double appendLines = seconds([&] { build(s, text, total, true); });
    const double megabytes = double(total) / 1e6;
    const double perBase = double(s.heldBytes()) / double(total);

    std::atomic<quint64> sink{0};
    const double walk = seconds([&] {
        PackedSequence::Cursor cursor(s);
        quint64 sum = 0;
        for (qint64 i = 0; i < total; ++i)
            sum += uchar(cursor(i));
        sink += sum;
    });
    const double spans = seconds([&] {
        PackedSequence::Cursor cursor(s);
        quint64 sum = 0;
        for (qint64 i = 0, count = 0; i < total; i += count) {
            const char* span = cursor.spanAt(i, count);
            for (qint64 k = 0; k < count; ++k)
                sum += uchar(span[k]);
        }
        sink += sum;
    });
    std::vector<char> block(static_cast<std::size_t>(B));
    const double decode = seconds([&] {
        quint64 sum = 0;
        for (qint64 at = 0; at < total; at += B) {
            const qint64 n = std::min(B, total - at);
            s.copyOut(at, n, block.data());
            sum += uchar(block[std::size_t(n - 1)]);
        }
        sink += sum;
    });
    Random r(13);
    const int ranges = 20000;
    std::vector<char> range(4096);
    const double copies = seconds([&] {
        quint64 sum = 0;
        for (int k = 0; k < ranges; ++k) {
            const qint64 first = r.below(std::max<qint64>(total - 4096, 1));
            const qint64 n = std::min<qint64>(4096, total - first);
            s.copyOut(first, n, range.data());
            sum += uchar(range[0]);
        }
        sink += sum;
    });
    const int lookups = 2000000;
    const double ats = seconds([&] {
        quint64 sum = 0;
        for (int k = 0; k < lookups; ++k)
            sum += uchar(s.at(r.below(total)));
        sink += sum;
    });
    const unsigned cores = JobPool::coreCount();
    const double parallel = seconds([&] {
        JobPool::instance().parallelFor(cores, cores, [&](std::size_t) {
            PackedSequence::Cursor cursor(s);
            quint64 sum = 0;
            for (qint64 i = 0; i < total; ++i)
                sum += uchar(cursor(i));
            sink += sum;
        });
    });

    // The narrower vector codes the packing falls back to on other processors.
    double narrower[2] = {};
    for (const VectorCode code : {VectorCode::Sse2, VectorCode::Portable}) {
        const VectorCode before = vectorcode::limit(code);
        PackedSequence other;
        narrower[code == VectorCode::Sse2 ? 0 : 1] =
            seconds([&] { build(other, text, total, false); });
        vectorcode::limit(before);
    }

    std::printf("%-12s  append %7.0f MB/s (1 MiB pieces, %s; SSE2 %.0f, portable %.0f)  %6.0f "
                "MB/s (61-byte lines)\n",
                kind, megabytes / appendPieces, vectorcode::name(vectorcode::inUse()),
                megabytes / narrower[0], megabytes / narrower[1], megabytes / appendLines);
    std::printf("%-12s  cursor walk %.3f ns/base (by spans %.3f), block decode %.3f ns/base, "
                "copyOut 4 KiB %.0f ns, at() %.0f ns\n",
                "", walk * 1e9 / double(total), spans * 1e9 / double(total),
                decode * 1e9 / double(total), copies * 1e9 / ranges, ats * 1e9 / lookups);
    std::printf("%-12s  held %.4f bytes/base (%.1f MB; worst case bound %.1f MB); cursor walk on "
                "%u cores at once %.3f ns/base each\n",
                "", perBase, double(s.heldBytes()) / 1e6,
                double(PackedSequence::worstCaseBytes(total)) / 1e6, cores,
                parallel * 1e9 / double(total));
    if (sink.load() == 42)
        std::printf(" \n");
}

} // namespace

int main(int argc, char** argv) {
    const double megabases = argc > 1 ? std::atof(argv[1]) : 200;
    const qint64 total = std::max<qint64>(qint64(megabases * 1e6), 1);
    std::printf("PackedSequence, %.0f Mbp of each content, %u cores\n", double(total) / 1e6,
                JobPool::coreCount());
    for (const char* kind : {"ACGT", "genome-like", "soft-masked", "mostly N", "random bytes"})
        if (argc < 3 || !std::strcmp(argv[2], kind))
            measure(kind, total);
    return 0;
}
