// Reading annotation files: a 100,000-line GFF3 (goal 0.2 s) and a generated human-like gene set
// of about 3 million lines (60,000 genes, 250,000 transcripts, 1.5 million exons, 900,000 CDS
// lines; goal 5 s and 200 bytes a feature). Prints the time (median of 5 for the small one),
// the feature list's bytes per feature and the growth of the peak resident size.

#include "bench/benchsupport.h"

#include "document/annotationreader.h"
#include "document/recordtable.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Both the generated files and the table from chromosomes() use these two values, so names and
// lengths agree between the file and the records it is read against.
constexpr int Chromosomes = 24;
constexpr qint64 ChromosomeLength = 130'000'000;

// A gene set shaped like the human one: per gene about 4 transcripts of 7 exons, CDS pieces on
// 5 exons of each of 3 coding transcripts, written as gene, mRNA, exons, CDS lines in the
// manner of the large databases' GFF3 (IDs with prefixes, Name, biotype attributes).
QByteArray humanLike(int genes, quint64 seed = 7) {
    QByteArray out;
    // An estimate to spare regrowth while appending: 4,760 bytes a gene, or about 286 MB for
    // 60,000 genes.
    out.reserve(qsizetype(genes) * 4 * 7 * 170);
    out += "##gff-version 3\n";
    quint64 state = seed * 0x9e3779b97f4a7c15ull + 1;
    // A xorshift step, giving 0 to n - 1; n must not be 0. A state of 0 would stay 0 for good, and
    // the + 1 above keeps seed 0 from starting there.
    auto next = [&state](quint64 n) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state % n;
    };
    // Rounded up so that the chromosomes have room for all the genes: 2,000 genes give 84 each,
    // and the last chromosome takes the remaining 68.
    const int perChromosome = genes / Chromosomes + 1;
    int made = 0;
    for (int c = 1; c <= Chromosomes && made < genes; ++c) {
        out += "##sequence-region chr" + QByteArray::number(c) + " 1 " +
               QByteArray::number(ChromosomeLength) + "\n";
        qint64 at = 10'000;
        for (int g = 0; g < perChromosome && made < genes; ++g, ++made) {
            const QByteArray chr = "chr" + QByteArray::number(c);
            const char strand = next(2) ? '+' : '-';
            const qint64 geneLength = 5'000 + qint64(next(60'000));
            const qint64 start = at, end = at + geneLength;
            // Leaves 500 to 1,999 bases between genes, so they never overlap. A gene and its gap
            // average about 36,250 bases, so 2,501 of them take some 91 million of the 130
            // million.
            at = end + 500 + qint64(next(1'500));
            const QByteArray gid = "ENSG" + QByteArray::number(100'000'000 + made);
            const QByteArray row = chr + "\tgenerated\t";
            auto line = [&](const char* type, qint64 s, qint64 e, const QByteArray& attrs) {
                out += row + type + '\t' + QByteArray::number(s) + '\t' + QByteArray::number(e) +
                       "\t.\t" + strand + "\t.\t" + attrs + '\n';
            };
            // The description is percent-encoded because a bare comma would separate two values in
            // a GFF3 attribute.
            line("gene", start, end,
                 "ID=gene:" + gid + ";Name=GENE" + QByteArray::number(made) +
                     ";biotype=protein_coding;description=generated%20gene%2C%20for%20timing");
            const int transcripts = 3 + int(next(3));
            for (int t = 0; t < transcripts; ++t) {
                // Eight numbers are set aside per gene and t is at most 4, so transcript IDs stay
                // unique.
                const QByteArray tid = "ENST" + QByteArray::number(100'000'000 + made * 8 + t);
                line("mRNA", start, end,
                     "ID=transcript:" + tid + ";Parent=gene:" + gid + ";Name=GENE" +
                         QByteArray::number(made) + "-" + QByteArray::number(201 + t) +
                         ";biotype=protein_coding");
                const int exons = 7;
                // At least 714 bases, while an exon's end is at most 299 past its start, so exons
                // neither overlap nor run past the gene.
                const qint64 step = geneLength / exons;
                const bool coding = t < 3;
                for (int e = 0; e < exons; ++e) {
                    const qint64 es = start + e * step, ee = es + 100 + qint64(next(200));
                    line("exon", es, ee,
                         "Parent=transcript:" + tid + ";Name=ENSE" +
                             QByteArray::number(made * 64 + t * 8 + e) +
                             ";rank=" + QByteArray::number(e + 1));
                    // The inner exons, ranks 2 to 6. Their five CDS lines share one ID, which in
                    // GFF3 makes them parts of a single feature.
                    if (coding && e > 0 && e < 6)
                        line("CDS", es + 10, ee - 10,
                             "ID=CDS:ENSP" + QByteArray::number(made * 8 + t) +
                                 ";Parent=transcript:" + tid + ";protein_id=ENSP" +
                                 QByteArray::number(made * 8 + t));
                }
            }
        }
    }
    return out;
}

RecordTable chromosomes() {
    RecordTable table;
    for (int c = 1; c <= Chromosomes; ++c)
        table.append("chr" + QByteArray::number(c), ChromosomeLength);
    return table;
}

AnnotationReader::Result readOnce(const QString& path, const RecordTable& records) {
    // The request only points at records, which must live until the read returns.
    AnnotationReader::Request request;
    request.records = &records;
    return AnnotationReader::readFile(path, request);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(bench::scratchPattern(QStringLiteral("bench_annotations")));
    const RecordTable records = chromosomes();
    std::printf("cores: %u\n", JobPool::coreCount());

    // About 100,000 lines.
    const QByteArray small = humanLike(2'000);
    const QString smallPath = dir.filePath(QStringLiteral("small.gff3"));
    bench::writeFile(smallPath, small);
    AnnotationReader::Result last;
    const double smallSeconds = bench::medianOf5([&] {
        QElapsedTimer t;
        t.start();
        // Replacing the previous run's result falls inside the timed span.
        last = readOnce(smallPath, records);
        return t.nsecsElapsed() / 1e9;
    });
    std::printf("GFF3 %lld lines (%.1f MB): %.3f s (goal 0.2 s), %lld features, %lld errors\n",
                last.lines, small.size() / 1e6, smallSeconds, qint64(last.features.size()),
                last.errorCount);
    const qint64 smallErrors = last.errorCount;
    // Drops the small feature list before the memory baseline is taken.
    last = {};

    // Human-like: 60,000 genes.
    const QString largePath = dir.filePath(QStringLiteral("human.gff3"));
    {
        // Scoped so that the generated text is freed before the measured read.
        const QByteArray large = humanLike(60'000);
        bench::writeFile(largePath, large);
        std::printf("generated %.1f MB\n", large.size() / 1e6);
    }
    // The peak mark only rises by itself, so generating the text would otherwise hide the reader's
    // own growth.
    resetPeakResident();
    const long before = statusKiB("VmHWM");
    QElapsedTimer t;
    t.start();
    const AnnotationReader::Result large = readOnce(largePath, records);
    const double seconds = t.nsecsElapsed() / 1e9;
    const long after = statusKiB("VmHWM");
    const qint64 features = large.features.size();
    std::printf("GFF3 %lld lines: %.2f s (goal 5 s), %lld features (%lld parts), %lld errors\n",
                large.lines, seconds, features, large.features.partCount(), large.errorCount);
    std::printf("feature list: %.1f MB, %.1f bytes a feature (goal 200); peak resident grew "
                "%.1f MB while reading\n",
                large.features.bytes() / 1e6,
                features ? double(large.features.bytes()) / double(features) : 0.0,
                (after - before) / 1024.0);
    // Failed reads and annotation errors decide the exit status; missing a time or size goal does
    // not.
    return large.ok && smallErrors == 0 && large.errorCount == 0 ? 0 : 1;
}
