// The memory and time of opening a genome-sized FASTA as a document, plain, gzip and bgzip:
// the peak resident size above the start (VmHWM) and the seconds, each open in a child of its
// own so that nothing earlier counts. Once timed, the sequence opened is checked against the
// bases generated, byte for byte.
//
//   bench_documentmemory [Mbp [directory]]
//   bench_documentmemory FILE...
//
// Mbp: the generated sequence's length in millions of bases (default 50). directory: where the
// three files are written (default the temporary directory); they are removed at the end.
// FILE: a file of one's own (a genome of 2.2 Gbp, say) opened instead, with a checksum of the
// sequence opened, for comparing one build's reading with another's.

#include "bench/benchsupport.h"
#include "document/korviadoc.h"
#include "document/memorybudget.h"
#include "document/packedsequence.h"
#include "document/vectorcode.h"
#include "tests/support/gzipfiles.h"
#include "tests/support/residentmemory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// Genome-like text a piece at a time: chromosomes of up to 50 Mbp, 60 bases a line, mostly
// upper-case bases with soft-masked (lower-case) repeats, N runs at each chromosome's ends
// and gaps of them between.
class GenomeText {
public:
    explicit GenomeText(qint64 bases) : left(bases) {}

    bool done() const { return left == 0 && !lineOpen; }

    // About bytes of the file's text.
    QByteArray next(qsizetype bytes) {
        QByteArray out;
        out.reserve(bytes + 128);
        while (out.size() < bytes && !done()) {
            if (inChromosome == 0) {
                if (lineOpen) {
                    out += '\n';
                    lineOpen = false;
                }
                if (left == 0)
                    break;
                inChromosome = std::min<qint64>(left, ChromosomeBases);
                chromosomeLength = inChromosome;
                out += ">chr" + QByteArray::number(++chromosome) + " generated\n";
                column = 0;
            }
            out += base();
            lineOpen = true;
            --inChromosome;
            --left;
            if (++column == 60) {
                out += '\n';
                column = 0;
                lineOpen = false;
            }
        }
        return out;
    }

private:
    static constexpr qint64 ChromosomeBases = 50'000'000;

    char base() {
        const qint64 at = chromosomeLength - inChromosome;
        // Telomere-side N runs and a gap now and then.
        if (at < 10'000 || inChromosome <= 10'000 ||
            ((at / 1'000'000) % 7 == 3 && at % 1'000'000 < 50'000))
            return 'N';
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const char b = "ACGT"[(state >> 33) & 3];
        // Repeats, soft-masked: about half the genome in runs of a few hundred bases.
        if (maskLeft == 0 && unmaskLeft == 0) {
            maskLeft = 100 + ((state >> 40) & 511);
            unmaskLeft = 100 + ((state >> 20) & 511);
        }
        if (maskLeft > 0) {
            --maskLeft;
            return char(b | 0x20);
        }
        --unmaskLeft;
        return b;
    }

    qint64 left;
    qint64 inChromosome = 0;
    qint64 chromosomeLength = 0;
    int chromosome = 0;
    int column = 0;
    bool lineOpen = false;
    quint64 state = 88172645463325252ULL;
    qint64 maskLeft = 0;
    qint64 unmaskLeft = 0;
};

// FNV-1a over the sequence's bytes.
quint64 checksum(const PackedSequence& s) {
    quint64 h = 0xcbf29ce484222325ull;
    PackedSequence::Cursor cursor(s);
    for (qint64 at = 0, count = 0; at < s.size(); at += count) {
        const char* span = cursor.spanAt(at, count);
        for (qint64 i = 0; i < count; ++i)
            h = (h ^ uchar(span[i])) * 0x100000001b3ull;
    }
    return h;
}

// Whether s holds the bases of the generated genome, in order.
bool holdsGenerated(const PackedSequence& s, qint64 bases) {
    GenomeText text(bases);
    PackedSequence::Cursor cursor(s);
    qint64 at = 0;
    bool header = false;
    bool lineStart = true;
    while (!text.done()) {
        const QByteArray piece = text.next(1 << 20);
        for (const char c : piece) {
            if (lineStart)
                header = c == '>';
            lineStart = c == '\n';
            if (header || c == '\n')
                continue;
            if (at >= s.size() || cursor(at) != c)
                return false;
            ++at;
        }
    }
    return at == s.size();
}

// Opens each file as a document in a child of its own and prints its figures.
int openFiles(int argc, char** argv) {
    bool allOk = true;
    for (int i = 1; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        const std::array<double, 6> f = bench::inChild<6>([&](std::array<double, 6>& figures) {
            const long before = statusKiB("VmRSS");
            QElapsedTimer t;
            t.start();
            KorviaDoc doc;
            const bool ok = doc.openDocument(path);
            figures[0] = double(t.nsecsElapsed()) / 1e9;
            figures[1] = double(statusKiB("VmHWM") - before) * 1024.0;
            figures[2] = double(doc.heldBytes());
            figures[3] = double(doc.length());
            // The checksum's 64 bits, in halves a double holds exactly.
            const quint64 sum = checksum(doc.sequence());
            figures[4] = double(sum >> 32);
            figures[5] = double(sum & 0xffffffffu);
            if (!ok)
                std::fprintf(stderr, "opening %s failed: %s\n", qPrintable(path),
                             qPrintable(doc.openError()));
            return ok;
        });
        const bool ok = f[0] >= 0 && f[3] > 0;
        allOk = allOk && ok;
        std::printf(
            "open %s (%u cores, %s): %.2f s, peak %.1f MB above the start (%.3f B/base), "
            "the document holds %.1f MB; %.0f bases, checksum %016llx\n",
            argv[i], std::thread::hardware_concurrency(), vectorcode::name(vectorcode::inUse()),
            f[0], f[1] / 1e6, f[3] > 0 ? f[1] / f[3] : 0.0, f[2] / 1e6, f[3],
            (static_cast<unsigned long long>(f[4]) << 32) | static_cast<unsigned long long>(f[5]));
    }
    return allOk ? 0 : 1;
}

// Writes the text as it comes: plain, one gzip member (level 1) and bgzip blocks.
bool writeFiles(qint64 bases, const QString& fa, const QString& gz, const QString& bgz) {
    QFile plain(fa), blocks(bgz);
    if (!plain.open(QIODevice::WriteOnly) || !blocks.open(QIODevice::WriteOnly))
        return false;
    gzFile member = gzopen(QFile::encodeName(gz).constData(), "wb1");
    if (!member)
        return false;
    GenomeText text(bases);
    bool ok = true;
    while (ok && !text.done()) {
        const QByteArray piece = text.next(64 * gzipfiles::BgzfBlockInput);
        ok = plain.write(piece) == piece.size() &&
             gzwrite(member, piece.constData(), unsigned(piece.size())) == int(piece.size());
        for (qsizetype at = 0; ok && at < piece.size(); at += gzipfiles::BgzfBlockInput) {
            const QByteArray block = gzipfiles::bgzfBlock(
                QByteArrayView(piece).sliced(
                    at, std::min(gzipfiles::BgzfBlockInput, piece.size() - at)),
                1);
            ok = blocks.write(block) == block.size();
        }
    }
    const QByteArray end = gzipfiles::bgzfBlock({});
    ok = ok && blocks.write(end) == end.size();
    return gzclose(member) == Z_OK && ok;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    MemoryBudget::configureAllocator();
    if (argc > 1 && QFile::exists(QString::fromLocal8Bit(argv[1])))
        return openFiles(argc, argv);
    const qint64 mbp = argc > 1 ? QByteArray(argv[1]).toLongLong() : 50;
    if (mbp <= 0) {
        std::fprintf(stderr, "usage: bench_documentmemory [Mbp [directory]] | FILE...\n");
        return 2;
    }
    const qint64 bases = mbp * 1'000'000;
    QTemporaryDir dir((argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath()) +
                      QStringLiteral("/korvia_documentmemory_XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "no scratch directory\n");
        return 1;
    }
    const QString fa = dir.filePath("genome.fa");
    const QString gz = dir.filePath("genome.fa.gz");
    const QString bgz = dir.filePath("genome.fa.bgz");
    if (!writeFiles(bases, fa, gz, bgz)) {
        std::fprintf(stderr, "writing the files failed\n");
        return 1;
    }
    std::printf("%lld Mbp genome-like FASTA (%u cores, %s): %.1f MB plain, %.1f MB gzip, %.1f MB "
                "bgzip\n",
                static_cast<long long>(mbp), std::thread::hardware_concurrency(),
                vectorcode::name(vectorcode::inUse()), double(QFile(fa).size()) / 1e6,
                double(QFile(gz).size()) / 1e6, double(QFile(bgz).size()) / 1e6);
    const double goal = 1.5 * double(bases) + 25e6;
    bool allOk = true;
    for (const auto& [label, path] :
         {std::pair{"plain", fa}, std::pair{"gzip", gz}, std::pair{"bgzip", bgz}}) {
        const std::array<double, 4> f = bench::inChild<4>([&](std::array<double, 4>& figures) {
            const long before = statusKiB("VmRSS");
            QElapsedTimer t;
            t.start();
            KorviaDoc doc;
            const bool ok = doc.openDocument(path);
            figures[0] = double(t.nsecsElapsed()) / 1e9;
            figures[1] = double(statusKiB("VmHWM") - before) * 1024.0;
            figures[2] = double(doc.heldBytes());
            figures[3] = ok && holdsGenerated(doc.sequence(), bases) ? 1 : 0;
            if (ok && doc.length() == bases)
                return true;
            std::fprintf(stderr, "opening %s failed: %s\n", qPrintable(path),
                         qPrintable(doc.openError()));
            figures.fill(-1);
            return false;
        });
        const bool ok = f[0] >= 0 && f[3] == 1;
        allOk = allOk && ok;
        std::printf("open %-5s: %6.2f s, peak %7.1f MB above the start (%.3f B/base), the "
                    "document holds %7.1f MB; goal under %.1f MB: %s%s\n",
                    label, f[0], f[1] / 1e6, f[1] / double(bases), f[2] / 1e6, goal / 1e6,
                    !ok           ? "failed"
                    : f[1] < goal ? "met"
                                  : "missed",
                    f[3] == 1 ? "; the bytes are the bases written" : "; THE BYTES DIFFER");
    }
    return allOk ? 0 : 1;
}
