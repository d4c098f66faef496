// A genome of several records and an annotation file used together as a biologist uses them:
// in the window (File > Add Annotations, the navigator's kinds, the bands on the curve, Find and
// Back) and on the built program (--annotations with --feature, --record and --compare).

#include "tests/support/appfixture.h"
#include "tests/support/genbankfiles.h"
#include "tests/support/korviarun.h"
#include "tests/support/plotviewprobe.h"

#include "app/commandline.h"
#include "app/finddialog.h"
#include "document/featuresearch.h"
#include "view3d/featurestyle.h"

#include <QScopeGuard>

namespace {

bool sameCamera(const viewmath::Camera& a, const viewmath::Camera& b) {
    return a.xTrans == b.xTrans && a.yTrans == b.yTrans && a.zTrans == b.zTrans &&
           a.xRot == b.xRot && a.yRot == b.yRot && a.zRot == b.zRot;
}

int countColour(const QImage& image, QColor colour, QRect rect = {}) {
    if (rect.isNull())
        rect = image.rect();
    rect &= image.rect();
    const QRgb want = colour.rgb() & 0xffffff;
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            n += (image.pixel(x, y) & 0xffffff) == want;
    return n;
}

// Where the vertices of the bases first..last land in the view's widget, with the matrices of
// its next paint; null when none of them is placed.
QRect landing(const PlotView& plot, qint64 first, qint64 last) {
    const CurveScene scene = plot.scene();
    const PlotViewProbe probe(plot);
    QRectF box;
    bool any = false;
    std::size_t vertex = 0;
    for (const CurveScene::Strip& strip : scene.strips)
        for (const DisplayList::PackedVertex& v : strip.vertices) {
            const qint64 position = scene.positions[vertex++];
            if (position < first || position > last)
                continue;
            const QPointF at = probe.project(v.x, v.y, strip.originZ + v.z);
            box = any ? box.united(QRectF(at, QSizeF(1, 1))) : QRectF(at, QSizeF(1, 1));
            any = true;
        }
    return any ? box.toAlignedRect() : QRect();
}

// Two records of 3,000 and 5,000 bases; the annotation lines name them seqA and seqB.
struct Genome {
    QString fileName;
    QByteArray content;
    QString seqA;
    QString seqB;
    QString labelB; // what positions of the second record are shown as
};

Genome fastaGenome() {
    return {"two.fa", ">chr1 first\n" + bases(3000, 1) + "\n>chr2\n" + bases(5000, 2) + "\n",
            "chr1", "chr2", "chr2"};
}

// A GenBank record whose LOCUS differs from its VERSION and ACCESSION.
QByteArray versioned(const QByteArray& locus, const QByteArray& accession, int length,
                     unsigned seed) {
    QByteArray text = genbankRecord(locus, bases(length, seed), {});
    text.insert(text.indexOf('\n') + 1,
                "ACCESSION   " + accession + "\nVERSION     " + accession + ".1\n");
    return text;
}

Genome genbankGenome() {
    return {"two.gbk",
            versioned("LOCA", "NC_0001", 3000, 1) + versioned("LOCB", "NC_0002", 5000, 2),
            "NC_0001.1", "NC_0002.1", "LOCB"};
}

QByteArray genes(const QString& seqA, const QString& seqB) {
    const QByteArray a = seqA.toUtf8();
    const QByteArray b = seqB.toUtf8();
    return "##gff-version 3\n" + a + "\tt\tgene\t200\t900\t.\t+\t.\tID=geneA;Name=alpha\n" + b +
           "\tt\tgene\t1000\t2500\t.\t+\t.\tID=geneX;Name=beta\n" + b +
           "\tt\trepeat_region\t3000\t3500\t.\t+\t.\tID=rep1\n" + a +
           "\tt\tCDS\t300\t800\t.\t+\t0\tID=cdsA;Parent=geneA\n";
}

// geneX and rep1 of the second record, in joined positions.
constexpr SequenceSpan GeneX{4000, 5500};
constexpr SequenceSpan Rep1{6000, 6500};

} // namespace

class TestAnnotatedGenome : public QObject, private AppFixture {
    Q_OBJECT

private slots:
    void init() {
        QVERIFY(startApp());
        app->resize(1200, 900);
        // Ctrl+F reaches the active window only.
        app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(app.get()));
        // Only the bands carry the kinds' colours (not the legend's swatches).
        PlotView::setLegendShown(false);
    }
    void cleanup() {
        PlotViewProbe::setAsyncPositions(asyncPositions);
        KorviaAppProbe::setBackgroundOpenBytes(backgroundBytes);
        PlotView::setLegendShown(true);
        stopApp();
    }

    void inTheWindow_data();
    void inTheWindow();
    void commandLine_data();
    void commandLine();
    void recordAlone_data();
    void recordAlone();
    void comparisonSaysItDrawsNoFeatures();
    void startOptionsInTheWindow_data();
    void startOptionsInTheWindow();
    void sessionOfARecord_data();
    void sessionOfARecord();
    void fileOfNoFeaturesSaid_data();
    void fileOfNoFeaturesSaid();

private:
    const qint64 asyncPositions = PlotViewProbe::asyncPositions();
    const qint64 backgroundBytes = KorviaAppProbe::backgroundOpenBytes();

    PlotView* plotOf(KorviaDoc* doc) {
        for (KorviaView* view : doc->views())
            if (auto* plot = dynamic_cast<PlotView*>(view))
                return plot;
        return nullptr;
    }
    bool settled(PlotView* plot) {
        return QTest::qWaitFor([plot] { return !plot->isRebuilding() && !plot->isTurnPending(); },
                               60000);
    }
    QImage frameOf(PlotView* plot) {
        return plot->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    }
    // The entry below doc's "Features" of kind, the n-th of them.
    QModelIndex featureEntry(KorviaDoc* doc, NavigatorModel::EntryKind kind, int n = 0) {
        NavigatorModel* model = probe->navigatorModel();
        const QModelIndex top = model->indexOf(doc);
        for (int i = 0; i < model->rowCount(top); ++i) {
            const QModelIndex features = model->index(i, 0, top);
            if (model->kindAt(features) != NavigatorModel::EntryKind::FeaturesRoot)
                continue;
            for (int j = 0; j < model->rowCount(features); ++j) {
                const QModelIndex entry = model->index(j, 0, features);
                if (model->kindAt(entry) == kind && n-- == 0)
                    return entry;
            }
        }
        return {};
    }
    // Types query into Find, runs it through; the dialog.
    FindDialog* find(const QString& query) {
        auto* dialog = app->findChild<FindDialog*>();
        if (!dialog || !dialog->isVisible()) {
            QTest::keyClick(app.get(), Qt::Key_F, Qt::ControlModifier);
            dialog = app->findChild<FindDialog*>();
            if (!dialog || !QTest::qWaitForWindowExposed(dialog))
                return nullptr;
        }
        dialog->queryEdit()->clear();
        QTest::keyClicks(dialog->queryEdit(), query);
        dialog->finishSearch();
        return dialog;
    }
};

void TestAnnotatedGenome::inTheWindow_data() {
    QTest::addColumn<bool>("genbank");
    QTest::addColumn<bool>("background");
    QTest::newRow("FASTA records, small") << false << false;
    QTest::newRow("FASTA records, in the background") << false << true;
    QTest::newRow("GenBank by VERSION, small") << true << false;
    QTest::newRow("GenBank by VERSION, in the background") << true << true;
}

// Added through the menu, the file's kinds are listed with their counts under its name, its
// bands drawn in their kinds' colours; a kind unchecked is neither drawn nor found; Find turns
// the view to a feature by ID and by Name, and Back turns it back.
void TestAnnotatedGenome::inTheWindow() {
    QFETCH(bool, genbank);
    QFETCH(bool, background);
    const Genome genome = genbank ? genbankGenome() : fastaGenome();
    if (background) {
        // The file read, the curve built and the annotations read on the pool.
        KorviaAppProbe::setBackgroundOpenBytes(1);
        PlotViewProbe::setAsyncPositions(1000);
    }
    app->openDocumentFile(fixture(genome.fileName, genome.content));
    QTRY_COMPARE_WITH_TIMEOUT(probe->docs().size(), std::size_t(1), 30000);
    KorviaDoc* doc = probe->docs().front();
    QTRY_VERIFY_WITH_TIMEOUT(plotOf(doc) != nullptr, 30000);
    PlotView* plot = plotOf(doc);
    QVERIFY(settled(plot));
    QCOMPARE(doc->nucCount(), 8000);

    const QString annotations = fixture("genes.gff3", genes(genome.seqA, genome.seqB));
    watcher->onDialog = [&](QDialog* d) { acceptFileDialog(d, annotations); };
    menuEntry(probe->fileMenu(), QStringLiteral("Add A&nnotations..."))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(doc->featureTracks().size(), std::size_t(2), 30000);
    QTRY_VERIFY(!probe->jobProgress()->isBusy());
    QVERIFY2(watcher->boxes.empty(),
             qPrintable(watcher->boxes.empty() ? QString() : watcher->boxes[0].text));
    QCOMPARE(doc->featureTracks().back()->features.size(), 4);
    QVERIFY(settled(plot));

    // The navigator: the file by its name, its kinds with their counts below it, checked.
    const QModelIndex file = featureEntry(doc, NavigatorModel::EntryKind::FeatureFile);
    QVERIFY(file.isValid());
    QCOMPARE(file.data().toString(), QString("genes.gff3"));
    QStringList kinds;
    QModelIndex repeatEntry;
    for (int i = 0; i < file.model()->rowCount(file); ++i) {
        const QModelIndex kind = childEntry(file, i);
        kinds << kind.data().toString();
        QCOMPARE(kind.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        if (probe->navigatorModel()->kindNameAt(kind) == "repeat_region")
            repeatEntry = kind;
    }
    kinds.sort();
    QCOMPARE(kinds, QStringList({"CDS (1)", "gene (2)", "repeat_region (1)"}));
    QVERIFY(repeatEntry.isValid());

    // The bands, where their features' bases land, in their kinds' colours.
    const QColor gene = featurestyle::colour("gene");
    const QColor repeat = featurestyle::colour("repeat_region");
    const QRect geneX = landing(*plot, GeneX.start, GeneX.end).adjusted(-3, -3, 3, 3);
    const QRect rep1 = landing(*plot, Rep1.start, Rep1.end).adjusted(-3, -3, 3, 3);
    QVERIFY(!geneX.isNull() && !rep1.isNull());
    QImage frame = frameOf(plot);
    // The curve's own line runs down the middle of a band: its rims show the colour.
    const int geneSeen = countColour(frame, gene, geneX);
    QVERIFY2(geneSeen > 0, qPrintable(QString::number(geneSeen)));
    QVERIFY2(countColour(frame, repeat, rep1) > 0,
             qPrintable(QString::number(countColour(frame, repeat, rep1))));

    // Unchecked in the navigator (Space on its entry), the repeat is drawn no more...
    QTreeView* tree = probe->navigator();
    for (QModelIndex up = repeatEntry.parent(); up.isValid(); up = up.parent())
        tree->expand(up);
    tree->setCurrentIndex(repeatEntry);
    tree->setFocus();
    QTest::keyClick(tree->viewport(), Qt::Key_Space);
    QVERIFY(!doc->isKindShown("repeat_region"));
    QCOMPARE(repeatEntry.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // The current entry highlights its features and veils the rest: up to the file's, which
    // highlights nothing.
    tree->setCurrentIndex(file);
    QVERIFY(plot->highlight().empty());
    QVERIFY(settled(plot));
    frame = frameOf(plot);
    QCOMPARE(countColour(frame, repeat), 0);
    QCOMPARE(countColour(frame, gene, geneX), geneSeen);
    // ...nor found.
    activate(plot);
    app->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(app.get()));
    FindDialog* dialog = find("rep1");
    QVERIFY(dialog);
    QCOMPARE(dialog->resultsView()->model()->rowCount(), 0);

    // By ID and by Name, to the same feature; Back after each.
    const viewmath::Camera before = plot->camera();
    for (const QString query : {"geneX", "beta"}) {
        dialog = find(query);
        QVERIFY(dialog);
        QAbstractItemModel* results = dialog->resultsView()->model();
        QVERIFY2(results->rowCount() >= 1, qPrintable(query));
        QCOMPARE(results->index(0, 0).data().toString(), QString("gene"));
        QCOMPARE(results->index(0, 2).data().toString(), genome.labelB + ":1,000-2,500");
        QTest::keyClick(dialog->queryEdit(), Qt::Key_Return);
        QVERIFY(settled(plot));
        QVERIFY2(!sameCamera(plot->camera(), before), qPrintable(query));
        QCOMPARE(plot->highlight(), (std::vector<SequenceSpan>{GeneX}));
        // The feature fills a good share of the view, inside it.
        const QRect there = landing(*plot, GeneX.start, GeneX.end);
        QVERIFY(QRect(-2, -2, plot->width() + 4, plot->height() + 4).contains(there));
        QVERIFY2(there.width() > plot->width() / 2 || there.height() > plot->height() / 2,
                 qPrintable(QString("%1x%2").arg(there.width()).arg(there.height())));
        menuEntry(probe->viewMenu(), "&Back")->trigger();
        QVERIFY(settled(plot));
        QVERIFY2(sameCamera(plot->camera(), before), qPrintable(query));
    }
    // A place in the second record by the name the annotation file gives it.
    dialog = find(genome.seqB + ":1000-2500");
    QVERIFY(dialog);
    QVERIFY(dialog->resultsView()->model()->rowCount() >= 1);
    QTest::keyClick(dialog->queryEdit(), Qt::Key_Return);
    QVERIFY(settled(plot));
    QVERIFY(!sameCamera(plot->camera(), before));
    const QRect place = landing(*plot, GeneX.start, GeneX.end);
    QVERIFY(place.width() > plot->width() / 2 || place.height() > plot->height() / 2);
}

void TestAnnotatedGenome::commandLine_data() {
    QTest::addColumn<bool>("genbank");
    QTest::newRow("FASTA records") << false;
    QTest::newRow("GenBank by VERSION") << true;
}

// --annotations with --features and --feature: the bands drawn, the camera on the feature; the
// same picture as the sequence file's own feature of that name and place gives.
void TestAnnotatedGenome::commandLine() {
    QFETCH(bool, genbank);
    const Genome genome = genbank ? genbankGenome() : fastaGenome();
    const QString work = dir->path();
    fixture(genome.fileName, genome.content);
    fixture("genes.gff3", genes(genome.seqA, genome.seqB));
    const QStringList common{"--size", "600x450", "--annotations", "genes.gff3"};
    const KorviaRun run =
        runKorvia(common + QStringList{"--features", "--feature", "geneX", "--export-image",
                                       "out.png", genome.fileName},
                  work);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    const QImage out(dir->filePath("out.png"));
    QVERIFY(!out.isNull());
    const QColor gene = featurestyle::colour("gene");
    QVERIFY2(countColour(out, gene) > 0, qPrintable(QString::number(countColour(out, gene))));

    // Without the bands: none of the colour. Without --feature: the whole curve from afar, the
    // gene a small part of it.
    QVERIFY(runKorvia(common + QStringList{"--feature", "geneX", "--export-image", "plain.png",
                                           genome.fileName},
                      work)
                .exitCode == 0);
    QCOMPARE(countColour(QImage(dir->filePath("plain.png")), gene), 0);
    QVERIFY(runKorvia(common +
                          QStringList{"--features", "--export-image", "whole.png", genome.fileName},
                      work)
                .exitCode == 0);
    const QImage whole(dir->filePath("whole.png"));
    QVERIFY(!whole.isNull() && whole != out);
    QVERIFY(countColour(whole, gene) > 0);

    // The same gene read from an annotation file of it alone and as the sequence file's own
    // feature: the same picture.
    fixture("one.gff3", "##gff-version 3\n" + genome.seqB.toUtf8() +
                            "\tt\tgene\t1000\t2500\t.\t+\t.\tID=geneX\n");
    const KorviaRun one =
        runKorvia({"--size", "600x450", "--annotations", "one.gff3", "--features", "--feature",
                   "geneX", "--export-image", "one.png", genome.fileName},
                  work);
    QVERIFY2(one.exitCode == 0, one.err.constData());
    QByteArray own;
    if (genbank) {
        own = genome.content;
        const qsizetype second = own.indexOf("FEATURES", own.indexOf("LOCUS", 1));
        own.insert(own.indexOf('\n', second) + 1,
                   "     gene            1000..2500\n                     /gene=\"geneX\"\n");
    } else {
        own = genbankRecord("chr1", bases(3000, 1), {}) +
              genbankRecord("chr2", bases(5000, 2), {{"gene", "1000..2500", "geneX"}});
    }
    fixture("own.gbk", own);
    const KorviaRun twin = runKorvia({"--size", "600x450", "--features", "--feature", "geneX",
                                      "--export-image", "own.png", "own.gbk"},
                                     work);
    QVERIFY2(twin.exitCode == 0, twin.err.constData());
    const QImage ownPicture(dir->filePath("own.png"));
    QVERIFY(!ownPicture.isNull());
    QVERIFY(ownPicture == QImage(dir->filePath("one.png")));
}

void TestAnnotatedGenome::recordAlone_data() {
    QTest::addColumn<bool>("genbank");
    QTest::addColumn<QString>("record");
    QTest::newRow("FASTA record") << false << "chr2";
    QTest::newRow("GenBank record by LOCUS") << true << "LOCB";
    QTest::newRow("GenBank record by VERSION") << true << "NC_0002.1";
}

// --record with --annotations: the file's ids map to that record alone, in its own positions.
// The lines of other records name no record of the document: told once, on the first of them,
// the feature of the record drawn and found.
void TestAnnotatedGenome::recordAlone() {
    QFETCH(bool, genbank);
    QFETCH(QString, record);
    const Genome genome = genbank ? genbankGenome() : fastaGenome();
    const QString work = dir->path();
    fixture(genome.fileName, genome.content);
    fixture("genes.gff3", genes(genome.seqA, genome.seqB));
    const KorviaRun run =
        runKorvia({"--size", "600x450", "--record", record, "--annotations", "genes.gff3",
                   "--features", "--feature", "geneX", "--export-image", "out.png",
                   "--export-vertices", "out.csv", genome.fileName},
                  work);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(QString::fromLocal8Bit(run.err),
             QString("korvia: genes.gff3:2: the sequence id \"%1\" names no record of the "
                     "document; its other lines are left out without a message\n")
                 .arg(genome.seqA));
    // The record alone: its 5,000 bases, from 1.
    const QList<QByteArray> lines = readFile(dir->filePath("out.csv")).trimmed().split('\n');
    QCOMPARE(lines.size(), 1 + 5000);
    const QImage out(dir->filePath("out.png"));
    QVERIFY2(countColour(out, featurestyle::colour("gene")) > 0,
             qPrintable(QString::number(countColour(out, featurestyle::colour("gene")))));

    // The same as the record's bases in a file of their own with the feature at 1,000-2,500.
    fixture("alone.fa", ">alone\n" + bases(5000, 2) + "\n");
    fixture("alone.gff3", "##gff-version 3\n"
                          "alone\tt\tgene\t1000\t2500\t.\t+\t.\tID=geneX;Name=beta\n"
                          "alone\tt\trepeat_region\t3000\t3500\t.\t+\t.\tID=rep1\n");
    const KorviaRun twin =
        runKorvia({"--size", "600x450", "--annotations", "alone.gff3", "--features", "--feature",
                   "geneX", "--export-image", "alone.png", "alone.fa"},
                  work);
    QVERIFY2(twin.exitCode == 0, twin.err.constData());
    QVERIFY(QImage(dir->filePath("alone.png")) == out);

    // geneA lies on the other record: not found in this one.
    const KorviaRun other =
        runKorvia({"--record", record, "--annotations", "genes.gff3", "--feature", "geneA",
                   "--export-image", "other.png", genome.fileName},
                  work);
    QCOMPARE(other.exitCode, 1);
    QVERIFY2(other.err.contains("no feature matches geneA"), other.err.constData());
    QVERIFY(!QFile::exists(dir->filePath("other.png")));
}

// A comparison draws no features: with --annotations, --features or --feature it still makes
// its picture, and says once that they are not used.
void TestAnnotatedGenome::comparisonSaysItDrawsNoFeatures() {
    const QString work = dir->path();
    fixture("a.fa", fasta(bases(4000, 1), "chr2"));
    fixture("b.fa", fasta(bases(3000, 2), "chr2"));
    fixture("genes.gff3", genes("chr1", "chr2"));
    const KorviaRun plain =
        runKorvia({"--compare", "--export-image", "plain.png", "a.fa", "b.fa"}, work);
    QVERIFY2(plain.exitCode == 0, plain.err.constData());
    QVERIFY(plain.err.isEmpty());
    const KorviaRun run =
        runKorvia({"--compare", "--annotations", "genes.gff3", "--features", "--feature", "geneX",
                   "--export-image", "out.png", "a.fa", "b.fa"},
                  work);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(run.err, QByteArray("korvia: a comparison draws no features; --annotations "
                                 "genes.gff3, --features, --feature geneX not used\n"));
    QVERIFY(QImage(dir->filePath("out.png")) == QImage(dir->filePath("plain.png")));
}

void TestAnnotatedGenome::startOptionsInTheWindow_data() {
    QTest::addColumn<bool>("background");
    QTest::newRow("read at once") << false;
    QTest::newRow("read in the background") << true;
}

// --annotations with --feature in the window: the view turns to the annotation file's feature,
// however long the file takes to read.
void TestAnnotatedGenome::startOptionsInTheWindow() {
    QFETCH(bool, background);
    if (background) {
        KorviaAppProbe::setBackgroundOpenBytes(1);
        PlotViewProbe::setAsyncPositions(1000);
    }
    const Genome genome = fastaGenome();
    const QString path = fixture(genome.fileName, genome.content);
    const QString annotations = fixture("genes.gff3", genes(genome.seqA, genome.seqB));
    QString error;
    const std::optional<CommandLine> line = commandline::parse(
        {"korvia", "--annotations", annotations, "--feature", "geneX", path}, &error);
    QVERIFY2(line, qPrintable(error));
    app->openFiles(line->files, line->options);
    QTRY_COMPARE_WITH_TIMEOUT(probe->docs().size(), std::size_t(1), 30000);
    KorviaDoc* doc = probe->docs().front();
    QTRY_VERIFY_WITH_TIMEOUT(plotOf(doc) != nullptr, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(doc->featureTracks().size(), std::size_t(2), 30000);
    PlotView* plot = plotOf(doc);
    QTRY_COMPARE_WITH_TIMEOUT(plot->highlight(), (std::vector<SequenceSpan>{GeneX}), 30000);
    QVERIFY(settled(plot));
    QVERIFY(plot->backSteps() >= 1);
    const QRect there = landing(*plot, GeneX.start, GeneX.end);
    QVERIFY(there.width() > plot->width() / 2 || there.height() > plot->height() / 2);
    QVERIFY2(!probe->status().contains("no feature"), qPrintable(probe->status()));
}

void TestAnnotatedGenome::sessionOfARecord_data() {
    QTest::addColumn<bool>("background");
    QTest::newRow("read at once") << false;
    QTest::newRow("read in the background") << true;
}

// A record of a GenBank file opened by its VERSION, with an annotation file that names it so
// and a kind of it hidden: a session brings back the record, the file's features in the
// record's positions, and the hidden kind neither drawn nor found.
void TestAnnotatedGenome::sessionOfARecord() {
    QFETCH(bool, background);
    QTemporaryDir files;
    const Genome genome = genbankGenome();
    const QString path = writeFile(files.filePath(genome.fileName), genome.content);
    const QString annotations =
        writeFile(files.filePath("genes.gff3"), genes(genome.seqA, genome.seqB));
    QString error;
    const std::optional<CommandLine> line = commandline::parse(
        {"korvia", "--record", genome.seqB, "--annotations", annotations, path}, &error);
    QVERIFY2(line, qPrintable(error));
    app->openFiles(line->files, line->options);
    QTRY_COMPARE_WITH_TIMEOUT(probe->docs().size(), std::size_t(1), 30000);
    KorviaDoc* doc = probe->docs().front();
    QTRY_COMPARE_WITH_TIMEOUT(doc->featureTracks().size(), std::size_t(2), 30000);
    QCOMPARE(doc->sourceRecord(), 1);
    // The lines of the other record are told of once, on the first, and counted all; this
    // record's two features are kept.
    QTRY_COMPARE(watcher->boxes.size(), std::size_t(1));
    QVERIFY2(watcher->boxes[0].text.contains("2 line(s) of genes.gff3"),
             qPrintable(watcher->boxes[0].text));
    auto trackOf = [&](KorviaDoc* d) {
        QStringList names;
        const FeatureList& list = d->featureTracks().back()->features;
        for (qsizetype i = 0; i < list.size(); ++i)
            names << QString("%1@%2-%3").arg(list.name(i)).arg(list.first(i)).arg(list.last(i));
        return names;
    };
    const QStringList read{"beta@1000-2500", "rep1@3000-3500"};
    QCOMPARE(trackOf(doc), read);
    doc->setKindShown("repeat_region", false);
    const QString session = files.filePath("work.korvia");
    QVERIFY2(app->saveSession(session, &error), qPrintable(error));

    stopApp();
    QVERIFY(startApp());
    if (background) {
        KorviaAppProbe::setBackgroundOpenBytes(1);
        PlotViewProbe::setAsyncPositions(1000);
    }
    app->openSession(session);
    QTRY_COMPARE_WITH_TIMEOUT(probe->docs().size(), std::size_t(1), 30000);
    doc = probe->docs().front();
    QTRY_COMPARE_WITH_TIMEOUT(doc->featureTracks().size(), std::size_t(2), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!probe->jobProgress()->isBusy(), 30000);
    QCOMPARE(doc->sourceRecord(), 1);
    QCOMPARE(doc->nucCount(), 5000);
    QCOMPARE(doc->annotationPaths(), QStringList{annotations});
    QCOMPARE(trackOf(doc), read);
    QCOMPARE(doc->hiddenKinds(), QStringList{"repeat_region"});
    FeatureSearch hidden(*doc, "rep1");
    hidden.finish();
    QCOMPARE(hidden.featureHits(), 0);
    FeatureSearch shown(*doc, "geneX");
    shown.finish();
    QCOMPARE(shown.featureHits(), 1);
    QCOMPARE(shown.at(0).span, (SequenceSpan{1000, 2500}));
}

void TestAnnotatedGenome::fileOfNoFeaturesSaid_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("header only") << QByteArray("##gff-version 3\n");
    QTest::newRow("comments only") << QByteArray("##gff-version 3\n# none yet\n\n");
}

// An annotation file that holds no feature (and no wrong line) makes the picture as without
// it, and says so.
void TestAnnotatedGenome::fileOfNoFeaturesSaid() {
    QFETCH(QByteArray, content);
    const QString work = dir->path();
    fixture("two.fa", fastaGenome().content);
    fixture("none.gff3", content);
    const KorviaRun plain =
        runKorvia({"--features", "--export-image", "plain.png", "two.fa"}, work);
    QVERIFY2(plain.exitCode == 0, plain.err.constData());
    const KorviaRun run = runKorvia(
        {"--annotations", "none.gff3", "--features", "--export-image", "out.png", "two.fa"}, work);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(run.err, QByteArray("korvia: none.gff3 holds no features\n"));
    QVERIFY(QImage(dir->filePath("out.png")) == QImage(dir->filePath("plain.png")));
}

QTEST_MAIN(TestAnnotatedGenome)
#include "tst_annotatedgenome.moc"
