// Prints how fast documents are read and written: openDocument on a generated FASTA (60 bases
// a line) and a GenBank-style file (position numbers, blocks of 10) of the same length, the
// median of 5 runs each, beside `seqkit stats` on the same FASTA when seqkit is on PATH; the
// peak resident memory while reading, in bytes per nucleotide above the level before; and the
// time to save the document as .kor. Build it in Release.
//   bench_readers [megabases, default 100] [directory for the files, default a temporary one]

#include "bench/benchsupport.h"
#include "document/korviadoc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace bench;

// The readers are timed without a warm-up run.
double medianOf5Cold(const std::function<double()>& f) {
    return medianOf5(f, false);
}

namespace {

// Bases from a fixed xorshift generator: the same files on every run.
class BaseSource {
public:
    char next() {
        if (left == 0) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            bits = state;
            left = 32;
        }
        --left;
        const char c = "acgt"[bits & 3];
        bits >>= 2;
        return c;
    }

private:
    quint64 state = 0x9e3779b97f4a7c15ull;
    quint64 bits = 0;
    int left = 0;
};

bool writeFile(const QString& path, const std::function<void(QByteArray&)>& fill) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray data;
    fill(data);
    return file.write(data) == data.size();
}

void fasta(QByteArray& out, qint64 bases) {
    BaseSource src;
    out.reserve(bases + bases / 60 + 64);
    out += ">generated benchmark sequence\n";
    for (qint64 i = 0; i < bases; ++i) {
        out += char(src.next() - 32);
        if ((i + 1) % 60 == 0)
            out += '\n';
    }
    if (bases % 60)
        out += '\n';
}

void genBank(QByteArray& out, qint64 bases) {
    BaseSource src;
    out.reserve(bases * 13 / 10 + 4096);
    out += QByteArray("LOCUS       BENCH             ") + QByteArray::number(bases) +
           " bp    DNA     linear   SYN 01-JAN-2024\n"
           "DEFINITION  Generated benchmark sequence.\n"
           "FEATURES             Location/Qualifiers\n"
           "     source          1.." +
           QByteArray::number(bases) +
           "\n"
           "                     /note=\"generated; no ORIGIN in a note starts anything\"\n"
           "ORIGIN      \n";
    char line[96];
    for (qint64 pos = 0; pos < bases; pos += 60) {
        int n = std::snprintf(line, sizeof line, "%9lld", static_cast<long long>(pos + 1));
        for (qint64 i = pos; i < std::min(bases, pos + 60); ++i) {
            if ((i - pos) % 10 == 0)
                line[n++] = ' ';
            line[n++] = src.next();
        }
        line[n++] = '\n';
        out.append(line, n);
    }
    out += "//\n";
}

// Seconds of one openDocument; the document is destroyed outside the timing.
double timeOpen(const QString& path, qint64 expected) {
    auto doc = std::make_unique<KorviaDoc>();
    QElapsedTimer t;
    t.start();
    const bool ok = doc->openDocument(path);
    const double s = double(t.nsecsElapsed()) / 1e9;
    if (!ok || doc->nucCount() != expected) {
        std::fprintf(stderr, "reading %s failed (%d nt)\n", qPrintable(path), doc->nucCount());
        std::exit(1);
    }
    return s;
}

// Peak resident memory of reading path, in bytes per nucleotide above the level before,
// measured in a child process so that nothing earlier counts.
double peakBytesPerNucleotide(const QString& path, qint64 bases) {
    return inChild<1>([&](std::array<double, 1>& perNt) {
        const long before = statusKiB("VmRSS");
        KorviaDoc doc;
        doc.openDocument(path);
        perNt[0] = double(statusKiB("VmHWM") - before) * 1024.0 / double(bases);
        return doc.nucCount() == bases;
    })[0];
}

double timeSeqkit(const QString& seqkit, const QString& path) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(seqkit, {"stats", path});
    p.waitForFinished(-1);
    const double s = double(t.nsecsElapsed()) / 1e9;
    if (p.exitCode() != 0)
        std::fprintf(stderr, "seqkit failed\n");
    return s;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 mbp = args.size() > 1 ? args[1].toLongLong() : 100;
    const qint64 bases = mbp * 1000 * 1000;
    QTemporaryDir tmp(args.size() > 2 ? args[2] + "/korvia-bench-XXXXXX" : QString());
    if (!tmp.isValid()) {
        std::fprintf(stderr, "no temporary directory\n");
        return 1;
    }
    const QString fa = tmp.filePath("bench.fa");
    const QString gb = tmp.filePath("bench.gb");
    if (!writeFile(fa, [&](QByteArray& b) { fasta(b, bases); }) ||
        !writeFile(gb, [&](QByteArray& b) { genBank(b, bases); })) {
        std::fprintf(stderr, "cannot write the files in %s\n", qPrintable(tmp.path()));
        return 1;
    }
    std::printf("files in %s: FASTA %.1f MB, GenBank-style %.1f MB, %lld nt each\n",
                qPrintable(tmp.path()), double(QFile(fa).size()) / 1e6,
                double(QFile(gb).size()) / 1e6, static_cast<long long>(bases));

    // Warm the page cache so that every run reads from memory.
    timeOpen(fa, bases);
    timeOpen(gb, bases);
    const double tFa = medianOf5Cold([&] { return timeOpen(fa, bases); });
    const double tGb = medianOf5Cold([&] { return timeOpen(gb, bases); });
    std::printf("read FASTA:         %.3f s median of 5 (target <= 0.2 s)\n", tFa);
    std::printf("read GenBank-style: %.3f s median of 5 (target <= 0.3 s)\n", tGb);

    const QString seqkit = QStandardPaths::findExecutable("seqkit");
    if (seqkit.isEmpty()) {
        std::printf("seqkit not found: no ratio\n");
    } else {
        const double tSk = medianOf5Cold([&] { return timeSeqkit(seqkit, fa); });
        std::printf("seqkit stats FASTA: %.3f s median of 5; ratio %.2f (target <= 0.6)\n", tSk,
                    tFa / tSk);
    }

    std::printf("peak memory FASTA:   %.2f bytes/nt above the level before (target <= 2.5)\n",
                peakBytesPerNucleotide(fa, bases));
    std::printf("peak memory GenBank: %.2f bytes/nt above the level before (target <= 2.5)\n",
                peakBytesPerNucleotide(gb, bases));

    KorviaDoc doc;
    doc.openDocument(fa);
    const QString kor = tmp.filePath("bench.kor");
    const double tKor = medianOf5Cold([&] {
        QElapsedTimer t;
        t.start();
        if (!doc.saveDocument(kor)) {
            std::fprintf(stderr, "saving %s failed\n", qPrintable(kor));
            std::exit(1);
        }
        return double(t.nsecsElapsed()) / 1e9;
    });
    std::printf("write .kor:         %.3f s median of 5, %.1f MB (target <= 0.5 s)\n", tKor,
                double(QFile(kor).size()) / 1e6);
    return 0;
}
