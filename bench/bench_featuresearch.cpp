// Prints what Find's search costs over a document with many features: 100,000 features (genes,
// CDS and exons with names, locus tags, products and IDs) in one annotation track of a 5 Mbp
// sequence of 20 records. For each kind of text (an exact name, a prefix of many, a substring,
// a miss, a record-local place) the time to the first hits a window lists (the search made
// and its first slice; target at most 20 ms) and to the whole search, the median of 21 runs.
// Build it in Release.
//   bench_featuresearch [features, default 100000]

#include "bench/benchsupport.h"
#include "document/featuresearch.h"
#include "document/korviadoc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using namespace bench;

namespace {

constexpr int Runs = 21;

double medianOfRuns(const std::function<double()>& f) {
    f();
    std::vector<double> runs;
    for (int i = 0; i < Runs; ++i)
        runs.push_back(f());
    return median(runs);
}

std::shared_ptr<FeatureTrack> makeTrack(int count, qint64 length) {
    auto track = std::make_shared<FeatureTrack>();
    track->name = QStringLiteral("many.gff3");
    track->path = QStringLiteral("/bench/many.gff3");
    const char* kinds[] = {"gene", "CDS", "exon"};
    for (int i = 0; i < count; ++i) {
        SequenceFeature f;
        f.key = QString::fromLatin1(kinds[i % 3]);
        const qint64 first = 1 + (qint64(i) * 47) % (length - 2000);
        f.parts = {{first, first + 300 + i % 1500}};
        f.reversedParts = {i % 2 == 1};
        f.complement = i % 2 == 1;
        f.gene = QStringLiteral("gene%1").arg(i / 3, 6, 10, QLatin1Char('0'));
        f.locusTag = QStringLiteral("LT_%1").arg(i, 6, 10, QLatin1Char('0'));
        f.product = QStringLiteral("hypothetical protein %1").arg(i % 977);
        f.id = QStringLiteral("%1-%2").arg(f.key).arg(i);
        track->features.append(std::move(f));
    }
    track->features.finish();
    return track;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (count < 1) {
        std::fprintf(stderr, "usage: bench_featuresearch [features]\n");
        return 2;
    }
    constexpr qint64 megabases = 5;
    constexpr int records = 20;
    QTemporaryDir dir(scratchPattern(QStringLiteral("bench_featuresearch")));
    const QString path = dir.filePath(QStringLiteral("genome.fa"));
    if (!writeFile(path, fasta(megabases * 1000000, records))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    KorviaDoc doc;
    if (!doc.openDocument(path)) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(path), qPrintable(doc.openError()));
        return 1;
    }
    doc.addFeatureTrack(makeTrack(count, doc.nucCount()));
    const QString secondRecord = doc.recordSpans().name(1);

    std::printf("Find over %d features, %lld Mbp in %d records, slice %lld features "
                "(median of %d runs)\n",
                count, static_cast<long long>(megabases), records,
                static_cast<long long>(FeatureSearch::sliceSize), Runs);
    std::printf("%-28s %10s %12s %12s\n", "text", "hits", "first (ms)", "whole (ms)");
    const QString texts[] = {QStringLiteral("gene012345"), QStringLiteral("GENE01"),
                             QStringLiteral("protein 97"), QStringLiteral("no such thing"),
                             secondRecord + QStringLiteral(":1,000-2,000")};
    bool within = true;
    for (const QString& text : texts) {
        qsizetype hits = 0;
        const double first = medianOfRuns([&] {
            QElapsedTimer t;
            t.start();
            FeatureSearch search(doc, text);
            search.step(FeatureSearch::sliceSize);
            const double ms = double(t.nsecsElapsed()) / 1e6;
            hits = search.size();
            return ms;
        });
        const double whole = medianOfRuns([&] {
            QElapsedTimer t;
            t.start();
            FeatureSearch search(doc, text);
            search.finish();
            hits = search.size();
            return double(t.nsecsElapsed()) / 1e6;
        });
        within = within && first <= 20;
        std::printf("%-28s %10lld %12.2f %12.2f\n", qPrintable(text), static_cast<long long>(hits),
                    first, whole);
    }
    std::printf("first hits within 20 ms: %s\n", within ? "yes" : "no");
    return 0;
}
