// Prints what the navigator's features cost for a document with many of them: an annotation
// track of 200,000 features (genes, mRNA, exons, CDS) by default. The median of 5 runs each of:
// the document's entries made (no row per feature yet), its largest kind opened in a tree view
// until laid out and painted, a kind filter change passed to the entries, and a second track
// added to entries already there. Target: each under 100 ms. Build it in Release; it runs on
// the offscreen platform unless a display is given.
//   bench_navigator [features, default 200000]

#include "app/navigatormodel.h"
#include "bench/benchsupport.h"
#include "document/featuretrack.h"
#include "document/korviadoc.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace bench;

namespace {

std::shared_ptr<FeatureTrack> track(const QString& name, int features) {
    static const char* const kinds[] = {"gene", "mRNA", "exon", "exon", "exon", "CDS"};
    auto made = std::make_shared<FeatureTrack>();
    made->name = name;
    made->path = "/bench/" + name;
    for (int i = 0; i < features; ++i) {
        SequenceFeature feature;
        feature.key = QString::fromLatin1(kinds[i % 6]);
        // Not in the order of their positions, as files often are not.
        const qint64 start = qint64((i * 7919) % features) * 50 + 1;
        feature.parts = {{start, start + 40}};
        feature.reversedParts = {i % 2 == 1};
        feature.complement = i % 2 == 1;
        feature.gene = QStringLiteral("g%1").arg(i / 6);
        made->features.append(std::move(feature));
    }
    made->features.finish();
    return made;
}

double seconds(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e9;
}

// The entry of the kind with the most features below the document's track entry.
QModelIndex largestKind(const NavigatorModel& model, const KorviaDoc* doc) {
    const QModelIndex top = model.indexOf(doc);
    QModelIndex best;
    const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex child = model.index(row, 0, parent);
            if (model.kindAt(child) == NavigatorModel::EntryKind::FeatureKey) {
                if (!best.isValid() || model.rowCount(child) > model.rowCount(best))
                    best = child;
            } else if (model.kindAt(child) != NavigatorModel::EntryKind::Feature) {
                walk(child);
            }
        }
    };
    walk(top);
    return best;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int features = argc > 1 ? std::atoi(argv[1]) : 200000;
    if (features < 6) {
        std::fprintf(stderr, "usage: bench_navigator [features, at least 6]\n");
        return 2;
    }
    KorviaDoc doc;
    doc.newDocument();
    QElapsedTimer made;
    made.start();
    doc.addFeatureTrack(track("bench.gff3", features));
    const double madeTrack = seconds(made);

    const double entries = medianOf5([&] {
        NavigatorModel model;
        QElapsedTimer t;
        t.start();
        model.addDocument(&doc);
        return seconds(t);
    });

    const double opened = medianOf5([&] {
        NavigatorModel model;
        model.addDocument(&doc);
        QTreeView tree;
        tree.setModel(&model);
        tree.resize(400, 800);
        tree.show();
        QCoreApplication::processEvents();
        const QModelIndex kind = largestKind(model, &doc);
        QElapsedTimer t;
        t.start();
        tree.expand(model.parent(kind));
        tree.expand(model.parent(model.parent(kind)));
        tree.expand(kind);
        tree.scrollTo(model.index(0, 0, kind));
        tree.repaint();
        return seconds(t);
    });

    NavigatorModel model;
    model.addDocument(&doc);
    const QModelIndex kind = largestKind(model, &doc);
    const int kindRows = model.rowCount(kind);
    bool shown = true;
    const double filtered = medianOf5([&] {
        shown = !shown;
        QElapsedTimer t;
        t.start();
        doc.setKindShown(QStringLiteral("exon"), shown);
        return seconds(t);
    });

    int added = 0;
    const double second = medianOf5(
        [&] {
            auto more = track(QStringLiteral("more%1.gff3").arg(++added), features / 10);
            QElapsedTimer t;
            t.start();
            doc.addFeatureTrack(std::move(more));
            return seconds(t);
        },
        false);

    std::printf("bench_navigator: %d features in one track (%d in its largest kind)\n", features,
                kindRows);
    std::printf("  track made (not measured against a target): %8.2f ms\n", madeTrack * 1e3);
    std::printf("  document's entries made:                    %8.2f ms\n", entries * 1e3);
    std::printf("  largest kind opened and painted in a tree:  %8.2f ms\n", opened * 1e3);
    std::printf("  kind filter change passed to the entries:   %8.2f ms\n", filtered * 1e3);
    std::printf("  track of %6d more added to the entries:   %8.2f ms\n", features / 10,
                second * 1e3);
    return 0;
}
