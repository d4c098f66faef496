// Prints how fast documents are read and written: openDocument on a generated FASTA (60 bases
// a line), a GenBank-style file (position numbers, blocks of 10) and an EMBL file (blocks of 10,
// the position at the end) of the same length, the median of 5 runs each, beside `seqkit stats`
// on the same FASTA when seqkit is on PATH; the peak resident memory while reading, in bytes per
// nucleotide above the level before; and the time to save the document as .kor. Then a FASTQ
// file of reads of 150 bases (headers and qualities as sequencers write them) of the given size,
// plain, as one gzip member and as bgzip: openDocument on each beside the decompression alone
// (GzipDevice drained in 1 MiB reads), and the peak memory of the gzip one.
// Build it in Release.
//   bench_readers [megabases, default 100] [directory for the files, default a temporary one]
//                 [FASTQ megabytes, default 200]

#include "bench/benchsupport.h"
#include "document/gzipdevice.h"
#include "document/korviadoc.h"
#include "tests/support/gzipfiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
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

void embl(QByteArray& out, qint64 bases) {
    BaseSource src;
    out.reserve(bases * 14 / 10 + 4096);
    out += "ID   BENCH; SV 1; linear; genomic DNA; STD; SYN; " + QByteArray::number(bases) +
           " BP.\nXX\nDE   Generated benchmark sequence.\nXX\n"
           "FH   Key             Location/Qualifiers\nFH\n"
           "FT   source          1.." +
           QByteArray::number(bases) +
           "\n"
           "FT                   /note=\"generated; no SQ in a note starts anything\"\nXX\n"
           "SQ   Sequence " +
           QByteArray::number(bases) + " BP;\n";
    char line[96];
    for (qint64 pos = 0; pos < bases; pos += 60) {
        int n = 4;
        std::memset(line, ' ', sizeof line);
        for (qint64 i = pos; i < std::min(bases, pos + 60); ++i) {
            if ((i - pos) % 10 == 0)
                ++n;
            line[n++] = src.next();
        }
        n = std::max(n, 70);
        n += std::snprintf(line + n, sizeof line - size_t(n), "%10lld",
                           static_cast<long long>(std::min(bases, pos + 60)));
        line[n++] = '\n';
        out.append(line, n);
    }
    out += "//\n";
}

// FASTQ records of 150 bases from a fixed generator: Illumina-style headers (with a barcode of
// bases) and qualities, fed to write in pieces of about 64 MB until bytes are written, beside
// the same reads as FASTA records (60 bases a line). Returns the number of bases.
qint64 fastq(qint64 bytes, const std::function<bool(const QByteArray&, const QByteArray&)>& write) {
    BaseSource src;
    qint64 bases = 0, written = 0;
    QByteArray piece, fa;
    char seq[150];
    for (qint64 read = 0; written < bytes; ++read) {
        const QByteArray name = "BENCH:1:FC706VJ:2:2104:" + QByteArray::number(read % 100000) +
                                ":" + QByteArray::number(read / 100000);
        piece += "@" + name + " 1:N:0:ATCACG\n";
        fa += ">" + name + "\n";
        for (char& c : seq)
            c = char(src.next() - 32);
        piece.append(seq, 150);
        for (int i = 0; i < 150; i += 60)
            fa.append(seq + i, std::min(60, 150 - i)).append('\n');
        piece += "\n+\n";
        for (int i = 0; i < 150; ++i)
            piece += "FFFF:FF,F#"[(read * 7 + i * i) % 10];
        piece += '\n';
        bases += 150;
        if (piece.size() >= (64 << 20) || written + piece.size() >= bytes) {
            written += piece.size();
            if (!write(piece, fa))
                return -1;
            piece.clear();
            fa.clear();
        }
    }
    return bases;
}

// A file written as one gzip member (zlib level 6), piece by piece.
class GzipFile {
public:
    explicit GzipFile(const QString& path) : file(path), out(1 << 20, Qt::Uninitialized) {
        ok = file.open(QIODevice::WriteOnly) &&
             deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~GzipFile() { deflateEnd(&z); }
    GzipFile(const GzipFile&) = delete;
    GzipFile& operator=(const GzipFile&) = delete;

    // piece == nullptr: the end of the member.
    bool add(const QByteArray* piece) {
        z.next_in = piece ? reinterpret_cast<Bytef*>(const_cast<char*>(piece->data())) : nullptr;
        z.avail_in = piece ? uInt(piece->size()) : 0;
        int rc;
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            rc = deflate(&z, piece ? Z_NO_FLUSH : Z_FINISH);
            const qint64 n = out.size() - qint64(z.avail_out);
            ok = ok && file.write(out.constData(), n) == n;
        } while (ok && (z.avail_out == 0 || (!piece && rc != Z_STREAM_END)));
        return ok;
    }

private:
    QFile file;
    z_stream z{};
    QByteArray out;
    bool ok = false;
};

// The FASTQ as written, as one gzip member and as bgzip blocks (level 6), and the same reads as
// gzip FASTA, written piece by piece so that only one piece is held: the members on a thread
// each, the blocks on the other cores.
qint64 writeFastqSet(qint64 bytes, const QString& fq, const QString& gz, const QString& bgz,
                     const QString& faGz) {
    QFile plain(fq), blocks(bgz);
    GzipFile member(gz), fastaMember(faGz);
    if (!plain.open(QIODevice::WriteOnly) || !blocks.open(QIODevice::WriteOnly))
        return -1;
    bool ok = true;
    const qint64 bases = fastq(bytes, [&](const QByteArray& piece, const QByteArray& fa) {
        bool gzOk = true, faOk = true;
        std::thread gzipWriter([&] { gzOk = member.add(&piece); });
        std::thread fastaWriter([&] { faOk = fastaMember.add(&fa); });
        const qsizetype count =
            (piece.size() + gzipfiles::BgzfBlockInput - 1) / gzipfiles::BgzfBlockInput;
        std::vector<QByteArray> out(static_cast<size_t>(count));
        std::atomic<qsizetype> next{0};
        std::vector<std::thread> threads;
        for (unsigned t = 2; t < std::max(3u, std::thread::hardware_concurrency()); ++t)
            threads.emplace_back([&] {
                for (qsizetype i; (i = next++) < count;) {
                    const qsizetype at = i * gzipfiles::BgzfBlockInput;
                    out[size_t(i)] = gzipfiles::bgzfBlock(
                        QByteArrayView(piece).sliced(
                            at, std::min(gzipfiles::BgzfBlockInput, piece.size() - at)),
                        6);
                }
            });
        for (std::thread& t : threads)
            t.join();
        gzipWriter.join();
        fastaWriter.join();
        for (const QByteArray& b : out)
            ok = ok && blocks.write(b) == b.size();
        return ok && gzOk && faOk && plain.write(piece) == piece.size();
    });
    const QByteArray end = gzipfiles::bgzfBlock({});
    ok = ok && member.add(nullptr) && fastaMember.add(nullptr) && blocks.write(end) == end.size();
    return ok && bases > 0 ? bases : -1;
}

// Seconds to decompress path to nowhere, in 1 MiB reads as the readers make them.
double timeDrain(const QString& path) {
    const auto buf = std::make_unique_for_overwrite<char[]>(1 << 20);
    QElapsedTimer t;
    t.start();
    GzipDevice dev(path);
    if (!dev.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        std::exit(1);
    }
    while (dev.read(buf.get(), 1 << 20) > 0) {
    }
    return double(t.nsecsElapsed()) / 1e9;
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
    const qint64 fastqMB = args.size() > 3 ? args[3].toLongLong() : 200;
    const QString fa = tmp.filePath("bench.fa");
    const QString gb = tmp.filePath("bench.gb");
    const QString em = tmp.filePath("bench.embl");
    if (!writeFile(fa, [&](QByteArray& b) { fasta(b, bases); }) ||
        !writeFile(gb, [&](QByteArray& b) { genBank(b, bases); }) ||
        !writeFile(em, [&](QByteArray& b) { embl(b, bases); })) {
        std::fprintf(stderr, "cannot write the files in %s\n", qPrintable(tmp.path()));
        return 1;
    }
    std::printf("files in %s: FASTA %.1f MB, GenBank-style %.1f MB, EMBL %.1f MB, %lld nt each; "
                "%u cores\n",
                qPrintable(tmp.path()), double(QFile(fa).size()) / 1e6,
                double(QFile(gb).size()) / 1e6, double(QFile(em).size()) / 1e6,
                static_cast<long long>(bases), std::thread::hardware_concurrency());

    // Warm the page cache so that every run reads from memory.
    timeOpen(fa, bases);
    timeOpen(gb, bases);
    timeOpen(em, bases);
    const double tFa = medianOf5Cold([&] { return timeOpen(fa, bases); });
    const double tGb = medianOf5Cold([&] { return timeOpen(gb, bases); });
    const double tEm = medianOf5Cold([&] { return timeOpen(em, bases); });
    std::printf("read FASTA:         %.3f s median of 5 (target <= 0.2 s)\n", tFa);
    std::printf("read GenBank-style: %.3f s median of 5 (target <= 0.3 s)\n", tGb);
    std::printf("read EMBL:          %.3f s median of 5; %.2f of GenBank's time (target <= 1.1)\n",
                tEm, tEm / tGb);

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
    std::printf("peak memory EMBL:    %.2f bytes/nt above the level before (target <= 2.5)\n",
                peakBytesPerNucleotide(em, bases));

    auto doc = std::make_unique<KorviaDoc>();
    doc->openDocument(fa);
    const QString kor = tmp.filePath("bench.kor");
    const double tKor = medianOf5Cold([&] {
        QElapsedTimer t;
        t.start();
        if (!doc->saveDocument(kor)) {
            std::fprintf(stderr, "saving %s failed\n", qPrintable(kor));
            std::exit(1);
        }
        return double(t.nsecsElapsed()) / 1e9;
    });
    std::printf("write .kor:         %.3f s median of 5, %.1f MB (target <= 0.5 s)\n", tKor,
                double(QFile(kor).size()) / 1e6);
    doc.reset();
    QFile::remove(fa);
    QFile::remove(gb);
    QFile::remove(em);
    QFile::remove(kor);

    const QString fq = tmp.filePath("bench.fq");
    const QString fqGz = tmp.filePath("bench.fq.gz");
    const QString fqBgz = tmp.filePath("bench.fq.bgz");
    const QString faGz = tmp.filePath("reads.fa.gz");
    const qint64 reads = writeFastqSet(fastqMB * 1000 * 1000, fq, fqGz, fqBgz, faGz);
    if (reads < 0) {
        std::fprintf(stderr, "cannot write the FASTQ files in %s\n", qPrintable(tmp.path()));
        return 1;
    }
    std::printf("FASTQ: %.1f MB, gzip %.1f MB, bgzip %.1f MB, %lld nt; the reads as FASTA, "
                "gzip %.1f MB\n",
                double(QFile(fq).size()) / 1e6, double(QFile(fqGz).size()) / 1e6,
                double(QFile(fqBgz).size()) / 1e6, static_cast<long long>(reads),
                double(QFile(faGz).size()) / 1e6);
    timeOpen(fqGz, reads);
    const double tFq = medianOf5Cold([&] { return timeOpen(fq, reads); });
    const double tFqGz = medianOf5Cold([&] { return timeOpen(fqGz, reads); });
    const double dFqGz = medianOf5Cold([&] { return timeDrain(fqGz); });
    const double tFaGz = medianOf5Cold([&] { return timeOpen(faGz, reads); });
    const double tFqBgz = medianOf5Cold([&] { return timeOpen(fqBgz, reads); });
    const double dFqBgz = medianOf5Cold([&] { return timeDrain(fqBgz); });
    const double mb = double(QFile(fq).size()) / 1e6;
    std::printf("read FASTQ:         %.3f s median of 5 (%.0f MB/s)\n", tFq, mb / tFq);
    std::printf("read FASTQ gzip:    %.3f s median of 5 (%.0f MB/s); decompression alone %.3f s, "
                "ratio %.2f\n",
                tFqGz, mb / tFqGz, dFqGz, tFqGz / dFqGz);
    std::printf("  the same reads as gzip FASTA: %.3f s median of 5; FASTQ takes %.2f of its "
                "time (target <= 1.1)\n",
                tFaGz, tFqGz / tFaGz);
    std::printf("read FASTQ bgzip:   %.3f s median of 5 (%.0f MB/s); decompression alone %.3f s, "
                "ratio %.2f\n",
                tFqBgz, mb / tFqBgz, dFqBgz, tFqBgz / dFqBgz);
    std::printf("peak memory FASTQ gzip: %.2f bytes/nt above the level before (target <= 2.5)\n",
                peakBytesPerNucleotide(fqGz, reads));
    return 0;
}
