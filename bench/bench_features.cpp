// Prints what the GenBank features and the composition cost: a generated 5 Mbp GenBank file
// with 5,000 features (genes and CDS with their qualifiers and translations, some on the
// reverse strand, some joined) read with its FEATURES table and without it, the median of 21
// runs each, and the added share (target at most 20 %); then the whole open of the file;
// then counting the composition of the 5 Mbp range and its profile in 500 windows
// (target at most 20 ms). Build it in Release.
//   bench_features [megabases, default 5] [features, default 5000]

#include "bench/benchsupport.h"
#include "document/composition.h"
#include "document/korviadata.h"
#include "document/korviadoc.h"
#include "document/sequencereader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using namespace bench;

namespace {

// Shared by medianOfRuns and the alternated reads in main. An odd number has a true middle value,
// the 11th of 21 in order.
constexpr int Runs = 21;

// The first call warms up and its time is dropped. f returns its own seconds, so it can keep setup
// and teardown out of the figure.
double medianOfRuns(const std::function<double()>& f) {
    f();
    std::vector<double> runs;
    for (int i = 0; i < Runs; ++i)
        runs.push_back(f());
    return median(runs);
}

// Pseudo-random numbers from a fixed seed, so equal arguments generate the same file every time.
// The state must never be zero: shifts and XORs would then give zero forever.
class Xorshift {
public:
    quint64 next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }

private:
    quint64 state = 0x9e3779b97f4a7c15ull;
};

// Qualifier lines of a protein of aa residues, 58 a line as GenBank writes them.
void translation(QByteArray& out, Xorshift& rng, int aa) {
    // Twenty letters, matching the % 20 below; the index stays within 0 to 19 and never reaches
    // the terminating null.
    static const char residues[] = "ACDEFGHIKLMNPQRSTVWY";
    QByteArray value = "M";
    for (int i = 1; i < aa; ++i)
        value += residues[rng.next() % 20];
    // The first line holds 44 residues because the 14 characters of /translation=" take up the
    // rest of its 58. A protein of 100 residues is thus split into 44 and 56.
    out += "                     /translation=\"" + value.left(44);
    for (qsizetype i = 44; i < value.size(); i += 58)
        out += "\n                     " + value.mid(i, 58);
    out += "\"\n";
}

// Builds the whole file in memory. Features come in gene and CDS pairs, so an odd number is
// rounded down: 5001 gives 5000. The source entry comes on top of these and is not part of the
// number main expects back.
QByteArray genBank(qint64 bases, int features) {
    Xorshift rng;
    QByteArray out;
    // A full sequence line takes 76 bytes for 60 bases (9 for the number, 6 spaces, 60 bases, a
    // newline), about 1.27 a base, hence 13/10. The reservation only saves reallocations; the
    // array can still grow.
    out.reserve(bases * 13 / 10 + qint64(features) * 400 + 4096);
    out += "LOCUS       BENCH             " + QByteArray::number(bases) +
           " bp    DNA     circular BCT 01-JAN-2024\n"
           "DEFINITION  Generated benchmark genome.\n"
           "FEATURES             Location/Qualifiers\n"
           "     source          1.." +
           QByteArray::number(bases) + "\n                     /organism=\"generated\"\n";
    // Genes and their CDS in pairs, evenly spread.
    const int genes = features / 2;
    // The max avoids a division by zero when fewer than two features are asked for. With the
    // defaults the step is 5,000,000 / 2500 = 2000.
    const qint64 step = bases / std::max(genes, 1);
    for (int g = 0; g < genes; ++g) {
        // Positions are 1-based and inclusive. With a step of 2000, gene 0 spans 1..1601 and gene
        // 1 spans 2001..3601, so neighbours do not overlap.
        const qint64 start = g * step + 1;
        const qint64 end = start + step * 8 / 10;
        const QByteArray span = QByteArray::number(start) + ".." + QByteArray::number(end);
        QByteArray location = span;
        // One CDS in seven has two parts. For g = 3 and a step of 2000 this gives
        // join(6001..6667,7001..7601).
        if (g % 7 == 3)
            location = "join(" + QByteArray::number(start) + ".." +
                       QByteArray::number(start + step / 3) + "," +
                       QByteArray::number(start + step / 2) + ".." + QByteArray::number(end) + ")";
        // Applied after the join so that it wraps both parts: g = 3 is odd and becomes
        // complement(join(...)). The gene line keeps the unbroken span.
        if (g % 2)
            location = "complement(" + location + ")";
        const QByteArray tag = "BENCH_" + QByteArray::number(g + 1).rightJustified(5, '0');
        out += "     gene            " + (g % 2 ? "complement(" + span + ")" : span) + "\n";
        out += "                     /gene=\"gen" + QByteArray::number(g) + "\"\n";
        out += "                     /locus_tag=\"" + tag + "\"\n";
        out += "     CDS             " + location + "\n";
        out += "                     /gene=\"gen" + QByteArray::number(g) + "\"\n";
        out += "                     /locus_tag=\"" + tag + "\"\n";
        out += "                     /codon_start=1\n                     /transl_table=11\n";
        out += "                     /product=\"generated protein number " + QByteArray::number(g) +
               " with a name long enough to\n"
               "                     run over a line\"\n";
        out += "                     /protein_id=\"XP_" + QByteArray::number(g) + ".1\"\n";
        // The length follows from the whole span, 1600 / 3 = 533 residues, even for a joined CDS.
        // The residues are random and do not translate the bases.
        translation(out, rng, int((end - start) / 3));
    }
    out += "ORIGIN      \n";
    char line[96];
    // One 64-bit draw supplies 32 bases at two bits each. What is left carries over to the next
    // line, as 60 is not a multiple of 32.
    quint64 bits = 0;
    int left = 0;
    for (qint64 pos = 0; pos < bases; pos += 60) {
        // n is the write position from here on; the first character added overwrites the null that
        // snprintf left.
        int n = std::snprintf(line, sizeof line, "%9lld", static_cast<long long>(pos + 1));
        for (qint64 i = pos; i < std::min(bases, pos + 60); ++i) {
            // True for the first base of a line too, which puts the space between the number and
            // the first block of ten.
            if ((i - pos) % 10 == 0)
                line[n++] = ' ';
            if (left == 0) {
                bits = rng.next();
                left = 32;
            }
            line[n++] = "acgt"[bits & 3];
            bits >>= 2;
            --left;
        }
        line[n++] = '\n';
        out.append(line, n);
    }
    out += "//\n";
    return out;
}

// Seconds of one read of path, with or without the features.
double timeRead(const QString& path, bool withFeatures, qint64 bases, size_t features) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        std::exit(1);
    PackedSequence seq;
    KorviaData data;
    SequenceAnnotations annotations;
    QElapsedTimer t;
    t.start();
    // A null annotations pointer asks for the read without features; that is the only difference
    // between the two timed variants.
    const auto status = SequenceReader::read(SequenceFormat::GenBank, file, seq, data, {}, nullptr,
                                             withFeatures ? &annotations : nullptr);
    const double s = double(t.nsecsElapsed()) / 1e9;
    // A short or incomplete read would look fast, so it ends the program instead of entering the
    // median. The number of features is compared only when they were requested.
    if (status != SequenceReader::Status::Ok || seq.size() != bases ||
        (withFeatures && annotations.features.size() != features)) {
        std::fprintf(stderr, "reading %s failed: %lld nt, %zu features\n", qPrintable(path),
                     static_cast<long long>(seq.size()), annotations.features.size());
        std::exit(1);
    }
    return s;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 bases = qint64((argc > 1 ? std::atof(argv[1]) : 5.0) * 1e6);
    const int features = argc > 2 ? std::atoi(argv[2]) : 5000;
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.gbk");
    const QByteArray file = genBank(bases, features);
    if (!writeFile(path, file))
        return 1;
    // The integer division repeats the pairing in genBank, so an odd argument still matches what
    // the file contains.
    const size_t kept = size_t(features / 2 * 2);
    std::printf("file: %.1f MB, %lld nt, %zu features kept\n", double(file.size()) / 1e6,
                static_cast<long long>(bases), kept);

    // Alternated, so that a change in the machine's load falls on both alike.
    std::vector<double> withoutRuns, withRuns;
    // Runs + 1 rounds: round 0 warms up both variants and is dropped, which leaves 21 times for
    // each.
    for (int i = 0; i <= Runs; ++i) {
        const double a = timeRead(path, false, bases, 0);
        const double b = timeRead(path, true, bases, kept);
        if (i > 0) {
            withoutRuns.push_back(a);
            withRuns.push_back(b);
        }
    }
    const double without = median(withoutRuns);
    const double with = median(withRuns);
    std::printf("read without features: %.2f ms, with features: %.2f ms (median of %d)\n",
                without * 1e3, with * 1e3, Runs);
    std::printf("features add %.1f %% to the read (target <= 20 %%)\n",
                100.0 * (with - without) / without);

    // The document is created before the timer starts and destroyed after the time is taken, so
    // only openDocument and the check of its features are measured.
    const double open = medianOfRuns([&] {
        auto doc = std::make_unique<KorviaDoc>();
        QElapsedTimer t;
        t.start();
        if (!doc->openDocument(path) || doc->features().size() != kept)
            std::exit(1);
        return double(t.nsecsElapsed()) / 1e9;
    });
    std::printf("openDocument with features, records and character count: %.2f ms\n", open * 1e3);

    // Kept open to the end, because seq refers to its base list and both measurements below read
    // it.
    KorviaDoc doc;
    doc.openDocument(path);
    const std::vector<QChar>& seq = *doc.getNucList();
    // Collects something from each result and is printed at the end, so the optimizer cannot drop
    // the calculations as unused. The printed digit has no meaning of its own.
    qint64 guard = 0;
    const double count = medianOfRuns([&] {
        QElapsedTimer t;
        t.start();
        // The range is 1-based and inclusive, so 1 to size covers the whole sequence.
        guard += countComposition(seq, 1, qint64(seq.size())).g;
        return double(t.nsecsElapsed()) / 1e9;
    });
    const double profile = medianOfRuns([&] {
        QElapsedTimer t;
        t.start();
        guard += qint64(compositionProfile(seq, 1, qint64(seq.size()), 500).gc.size());
        return double(t.nsecsElapsed()) / 1e9;
    });
    std::printf("composition of %lld nt: %.2f ms, profile in 500 windows: %.2f ms (target <= 20 "
                "ms) [%lld]\n",
                static_cast<long long>(seq.size()), count * 1e3, profile * 1e3,
                static_cast<long long>(guard % 10));
    return 0;
}
