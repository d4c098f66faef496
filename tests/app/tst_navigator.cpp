// The navigator's model: rows and parents that stay consistent while documents come and go
// (checked by Qt's own model tester on every change), entries that know their own document
// even when two have the same title, and nothing left behind by a document that closes with
// one of its entries current.

#include "tests/support/appfixture.h"

#include "app/featurestree.h"
#include "app/navigatormodel.h"
#include "document/featuretrack.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QPersistentModelIndex>

#include <functional>

namespace {

// A GenBank record with features of two keys.
QByteArray annotated(const QByteArray& name) {
    return "LOCUS       " + name +
           " 20 bp DNA linear\n"
           "FEATURES             Location/Qualifiers\n"
           "     gene            3..8\n"
           "                     /gene=\"alpha\"\n"
           "     CDS             complement(3..8)\n"
           "                     /gene=\"alpha\"\n"
           "     gene            12..14\n"
           "                     /gene=\"beta\"\n"
           "ORIGIN\n"
           "        1 acgtacgtac gtacgtacgt\n"
           "//\n";
}

// Every entry's row, parent and document agree with the ones it was reached from; the
// documents' entries stand for live documents.
void checkTree(const NavigatorModel* model, const std::vector<KorviaDoc*>& live) {
    const std::function<void(const QModelIndex&, KorviaDoc*)> walk = [&](const QModelIndex& parent,
                                                                         KorviaDoc* doc) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex child = model->index(row, 0, parent);
            QVERIFY(child.isValid());
            QCOMPARE(child.row(), row);
            QCOMPARE(model->parent(child), parent);
            KorviaDoc* owner = model->documentAt(child);
            QVERIFY(owner != nullptr);
            if (doc == nullptr) {
                QVERIFY(std::find(live.begin(), live.end(), owner) != live.end());
                QCOMPARE(model->indexOf(owner), child);
            } else {
                QCOMPARE(owner, doc);
            }
            walk(child, owner);
        }
    };
    walk(QModelIndex(), nullptr);
    // Each live document has exactly its own entry.
    QCOMPARE(size_t(model->rowCount()), live.size());
}

} // namespace

class TestNavigator : public QObject, protected AppFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sessionKeepsRowsConsistent();
    void closedWhileFeaturesSelected_data();
    void closedWhileFeaturesSelected();
    void destroyedDocumentTakesItsEntries();
    void featureRowsFollowTheOrder();
    void featuresMadeAnewForOtherTracks();

private:
    NavigatorModel* model() const { return probe->navigatorModel(); }
    // The entry of doc below its own whose text is text.
    QModelIndex childNamed(KorviaDoc* doc, const QString& text) const {
        const QModelIndex top = model()->indexOf(doc);
        for (int row = 0; row < model()->rowCount(top); ++row)
            if (childEntry(top, row).data().toString() == text)
                return childEntry(top, row);
        return {};
    }
    void closeDocument(KorviaDoc* doc) {
        const QPointer<KorviaDoc> guarded(doc);
        // A closed text window only hides; the document goes with its last shown window.
        for (int i = 0; i < 10 && guarded; ++i) {
            for (QMdiSubWindow* window : shownWindows(probe->workspace()))
                if (guarded && guarded->views().contains(viewOf(window))) {
                    window->close();
                    break;
                }
            flushDeletes();
        }
        QVERIFY(guarded.isNull());
    }
};

void TestNavigator::init() {
    QVERIFY(startApp());
}

void TestNavigator::cleanup() {
    QVERIFY(watcher->boxes.empty());
    stopApp();
}

void TestNavigator::sessionKeepsRowsConsistent() {
    // Fails the test at the first signal or answer of the model that breaks its contract.
    QAbstractItemModelTester tester(model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(QDir(dir->path()).mkpath("one") && QDir(dir->path()).mkpath("two"));

    KorviaDoc* genes = open("genes.gbk", annotated("GENES"));
    KorviaDoc* first = open("one/x.fa", ">a\nACGTACGTAC\n");
    KorviaDoc* second = open("two/x.fa", ">b\nGGGGCCCCTT\n");
    open("records.fa", ">r1\nACGTAC\n>r2\nGGCC\n");
    checkTree(model(), probe->docs());
    QCOMPARE(navigatorTexts(probe->navigator()),
             QStringList({"genes.gbk", "records.fa", "x.fa", "x.fa"}));
    // The two of the same title: each entry stands for its own document, in the order opened.
    QCOMPARE(model()->documentAt(navigatorEntry(probe->navigator(), 2)), first);
    QCOMPARE(model()->documentAt(navigatorEntry(probe->navigator(), 3)), second);
    probe->navigator()->setCurrentIndex(model()->indexOf(second, ViewOrigin));
    QVERIFY(second->view(ViewOrigin) != nullptr);
    QVERIFY(first->view(ViewOrigin) == nullptr);

    // Expanded and current entries through a reversed order and back.
    probe->navigator()->expandAll();
    QCoreApplication::processEvents();
    const QPersistentModelIndex feature = childNamed(genes, "Features");
    probe->navigator()->setCurrentIndex(feature);
    probe->navigator()->sortByColumn(0, Qt::DescendingOrder);
    QCOMPARE(navigatorTexts(probe->navigator()),
             QStringList({"x.fa", "x.fa", "records.fa", "genes.gbk"}));
    QCOMPARE(probe->navigator()->currentIndex(), QModelIndex(feature));
    QCOMPARE(feature.data().toString(), QString("Features"));
    QCOMPARE(model()->documentAt(feature), genes);
    checkTree(model(), probe->docs());
    probe->navigator()->sortByColumn(0, Qt::AscendingOrder);
    checkTree(model(), probe->docs());

    // The first of the same title closes: the second keeps its entry, then the file reopens.
    closeDocument(first);
    checkTree(model(), probe->docs());
    QCOMPARE(model()->documentAt(model()->firstTitled("x.fa")), second);
    KorviaDoc* again = open("one/x.fa", ">a\nACGTACGTAC\n");
    checkTree(model(), probe->docs());
    QCOMPARE(model()->documentAt(navigatorEntry(probe->navigator(), 2)), second);
    QCOMPARE(model()->documentAt(navigatorEntry(probe->navigator(), 3)), again);
    probe->navigator()->setCurrentIndex(model()->indexOf(again, ViewPentagon));
    QVERIFY(again->view(ViewPentagon) != nullptr);
    QVERIFY(second->view(ViewPentagon) == nullptr);

    // Everything closes: no entry is left.
    for (KorviaDoc* doc : probe->docs())
        closeDocument(doc);
    QCOMPARE(model()->rowCount(), 0);
    open("genes.gbk", annotated("GENES"));
    checkTree(model(), probe->docs());
}

void TestNavigator::closedWhileFeaturesSelected_data() {
    QTest::addColumn<QStringList>("path"); // below the document's own entry
    QTest::newRow("Features") << QStringList({"Features"});
    QTest::newRow("a key") << QStringList({"Features", "gene"});
    QTest::newRow("a feature") << QStringList({"Features", "gene", "gene beta"});
}

void TestNavigator::closedWhileFeaturesSelected() {
    QFETCH(QStringList, path);
    QAbstractItemModelTester tester(model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    KorviaDoc* other = open("other.gbk", annotated("OTHER"));
    QPointer<KorviaDoc> doc = open("closing.gbk", annotated("CLOSING"));
    // Chosen by a click, as the user chooses it.
    QModelIndex entry = model()->indexOf(doc);
    for (const QString& step : path) {
        QModelIndex next;
        for (int row = 0; row < model()->rowCount(entry) && !next.isValid(); ++row)
            if (childEntry(entry, row).data().toString().startsWith(step))
                next = childEntry(entry, row);
        QVERIFY(next.isValid());
        entry = next;
    }
    const QPersistentModelIndex selected = entry;
    clickEntry(probe->navigator(), selected);
    QCOMPARE(probe->navigator()->currentIndex(), QModelIndex(selected));
    const int windows = probe->workspace()->subWindowList().size();

    closeDocument(doc);

    QVERIFY(!selected.isValid());
    checkTree(model(), probe->docs());
    QCOMPARE(model()->rowCount(), 1);
    // Whatever entry is current now belongs to the remaining document; losing the entry
    // opened no window of it.
    const QModelIndex current = probe->navigator()->currentIndex();
    QVERIFY(!current.isValid() || model()->documentAt(current) == other);
    QCOMPARE(probe->workspace()->subWindowList().size(), windows - 1);
    // Its entries still work: a feature highlights, a view opens.
    clickEntry(probe->navigator(), childNamed(other, "Features"));
    clickEntry(probe->navigator(), model()->indexOf(other, ViewRepeat));
    QVERIFY(other->view(ViewRepeat) != nullptr);
}

// A document destroyed without leaving the model first: its entries go with it.
void TestNavigator::destroyedDocumentTakesItsEntries() {
    NavigatorModel standalone;
    QAbstractItemModelTester tester(&standalone,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    auto keep = std::make_unique<KorviaDoc>();
    auto doc = std::make_unique<KorviaDoc>();
    keep->newDocument();
    doc->newDocument();
    QVERIFY(keep->openDocument(fixture("keep.gbk", annotated("KEEP"))));
    QVERIFY(doc->openDocument(fixture("gone.gbk", annotated("GONE"))));
    standalone.addDocument(keep.get());
    standalone.addDocument(doc.get());
    standalone.addDocument(doc.get()); // once only
    QCOMPARE(standalone.rowCount(), 2);
    const QModelIndex top = standalone.indexOf(doc.get());
    QModelIndex features;
    for (int row = 0; row < standalone.rowCount(top); ++row)
        if (standalone.kindAt(standalone.index(row, 0, top)) ==
            NavigatorModel::EntryKind::FeaturesRoot)
            features = standalone.index(row, 0, top);
    QVERIFY(features.isValid());
    const QPersistentModelIndex feature =
        standalone.index(0, 0, standalone.index(1, 0, features)); // gene alpha
    QCOMPARE(feature.data().toString(), QString("gene alpha 3..8 +"));
    QCOMPARE(standalone.highlightAt(feature), (std::vector<SequenceSpan>{{3, 8}}));

    doc.reset();

    QVERIFY(!feature.isValid());
    QCOMPARE(standalone.rowCount(), 1);
    QCOMPARE(standalone.documentAt(standalone.index(0, 0)), keep.get());
    QVERIFY(!standalone.contains(nullptr));
}

// A kind's features have rows without a node each: in the order of where they begin, turned
// with the order, a held row staying on its feature; a track added later keeps the rows there.
void TestNavigator::featureRowsFollowTheOrder() {
    NavigatorModel standalone;
    QAbstractItemModelTester tester(&standalone,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    KorviaDoc doc;
    doc.newDocument();
    constexpr int Genes = 3000;
    auto track = std::make_shared<FeatureTrack>();
    track->name = "many.gff3";
    for (int i = 0; i < Genes; ++i) {
        SequenceFeature feature;
        // Out of order; every fifth a repeat.
        feature.key = i % 5 == 0 ? "repeat" : "gene";
        const qint64 start = qint64((i * 1237) % Genes) * 10 + 1;
        feature.parts = {{start, start + 4}};
        feature.reversedParts = {false};
        feature.gene = QString::number(start);
        track->features.append(feature);
    }
    track->features.finish();
    doc.addFeatureTrack(track);
    standalone.addDocument(&doc);

    const QModelIndex top = standalone.indexOf(&doc);
    QModelIndex features;
    for (int row = 0; row < standalone.rowCount(top); ++row)
        if (standalone.kindAt(standalone.index(row, 0, top)) ==
            NavigatorModel::EntryKind::FeaturesRoot)
            features = standalone.index(row, 0, top);
    QVERIFY(features.isValid());
    QCOMPARE(standalone.rowCount(features), 1);
    const QModelIndex file = standalone.index(0, 0, features);
    QCOMPARE(file.data().toString(), QString("many.gff3"));
    QCOMPARE(standalone.kindAt(file), NavigatorModel::EntryKind::FeatureFile);
    const QPersistentModelIndex genes = standalone.index(0, 0, file);
    QCOMPARE(genes.data().toString(), QString("gene (2,400)"));
    QCOMPARE(standalone.kindNameAt(genes), QString("gene"));
    QCOMPARE(standalone.index(1, 0, file).data().toString(), QString("repeat (600)"));
    QCOMPARE(standalone.rowCount(genes), 2400);
    QVERIFY(!standalone.index(2400, 0, genes).isValid());

    const auto startAt = [&](int row) {
        const std::optional<SequenceSpan> range =
            standalone.rangeAt(standalone.index(row, 0, genes));
        return range ? range->start : qint64(-1);
    };
    for (int row = 1; row < 2400; ++row)
        QVERIFY(startAt(row - 1) < startAt(row));
    const qint64 lowest = startAt(0);
    const qint64 highest = startAt(2399);
    const QPersistentModelIndex held = standalone.index(10, 0, genes);
    const qint64 heldStart = startAt(10);
    QCOMPARE(held.data().toString(), QStringLiteral("gene %1 %2 +")
                                         .arg(heldStart)
                                         .arg(featurestree::spanText(heldStart, heldStart + 4)));
    QCOMPARE(standalone.parent(held), QModelIndex(genes));
    QCOMPARE(standalone.rowCount(held), 0);

    standalone.sort(0, Qt::DescendingOrder);
    QCOMPARE(startAt(0), highest);
    QCOMPARE(startAt(2399), lowest);
    QCOMPARE(held.row(), 2389);
    QCOMPARE(standalone.rangeAt(held)->start, heldStart);
    standalone.sort(0, Qt::AscendingOrder);
    QCOMPARE(held.row(), 10);

    // A further track: the entries there stay as they are.
    auto more = std::make_shared<FeatureTrack>();
    more->name = "a.bed";
    SequenceFeature one;
    one.key = "region";
    one.parts = {{5, 9}};
    one.reversedParts = {false};
    more->features.append(one);
    more->features.finish();
    doc.addFeatureTrack(more);
    QCOMPARE(standalone.rowCount(features), 2);
    QCOMPARE(standalone.index(0, 0, features).data().toString(), QString("a.bed"));
    QVERIFY(held.isValid());
    QCOMPARE(standalone.rangeAt(held)->start, heldStart);
}

// The document read anew holds other tracks than its entries show: "Features" follows them.
void TestNavigator::featuresMadeAnewForOtherTracks() {
    NavigatorModel standalone;
    QAbstractItemModelTester tester(&standalone,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    KorviaDoc doc;
    doc.newDocument();
    QVERIFY(doc.openDocument(fixture("first.gbk", annotated("FIRST"))));
    standalone.addDocument(&doc);
    const QModelIndex top = standalone.indexOf(&doc);
    const auto childTexts = [&](const QModelIndex& parent) {
        QStringList texts;
        for (int row = 0; row < standalone.rowCount(parent); ++row)
            texts << standalone.index(row, 0, parent).data().toString();
        return texts;
    };
    const auto featuresEntry = [&] {
        for (int row = 0; row < standalone.rowCount(top); ++row)
            if (standalone.kindAt(standalone.index(row, 0, top)) ==
                NavigatorModel::EntryKind::FeaturesRoot)
                return standalone.index(row, 0, top);
        return QModelIndex();
    };
    QCOMPARE(childTexts(featuresEntry()), QStringList({"CDS (1)", "gene (2)"}));

    QVERIFY(doc.openDocument(fixture("plain.fa", ">p\nACGTACGTAC\n")));
    emit doc.featureNotifier()->changed();
    QVERIFY(!featuresEntry().isValid());

    QVERIFY(doc.openDocument(
        fixture("second.gbk", QByteArray(annotated("SECOND")).replace("     CDS ", "     tRNA"))));
    emit doc.featureNotifier()->changed();
    QCOMPARE(childTexts(featuresEntry()), QStringList({"gene (2)", "tRNA (1)"}));
}

QTEST_MAIN(TestNavigator)
#include "tst_navigator.moc"
