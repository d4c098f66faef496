// Annotation files added to a document: through File > Add Annotations, dropped onto its
// window, given to the window at start, and to the built program's export; read at once or
// on the job pool, with their line errors shown.

#include "tests/support/appfixture.h"
#include "boxdetails.h"

#include "document/featuretrack.h"

#include <QDropEvent>
#include <QMimeData>
#include <QProcess>
#include <QToolButton>
#include <QUrl>

namespace {

// Two records of 300 and 200 bases.
QByteArray twoRecords() {
    // chrB comes right after chrA's 300 bases, so its position p is the document's 300 + p; the
    // expected names below rest on these two lengths.
    return ">chrA first\n" + bases(300, 3) + "\n>chrB\n" + bases(200, 5) + "\n";
}

// Three features of chrA and chrB; line 4 lies past chrB's end, line 5 names no record.
const QByteArray Genes = "##gff-version 3\n"
                         "chrA\tt\tgene\t10\t90\t.\t+\t.\tID=g1;Name=alpha\n"
                         "chrB\tt\tgene\t5\t50\t.\t-\t.\tID=g2;Name=beta\n"
                         "chrB\tt\tgene\t150\t250\t.\t+\t.\tID=g3\n"
                         "chrZ\tt\tgene\t1\t9\t.\t+\t.\tID=g4\n"
                         "chrA\tt\tCDS\t20\t30\t.\t+\t0\tID=c1;Parent=g1\n";

// The feature names of doc's track i.
QStringList namesOf(const KorviaDoc* doc, std::size_t track) {
    QStringList names;
    // Track 0 is there before any annotation file is added, so files added by a test start at
    // index 1.
    const FeatureList& list = doc->featureTracks().at(track)->features;
    for (qsizetype i = 0; i < list.size(); ++i)
        names.append(list.name(i) + u'@' + QString::number(list.first(i)));
    return names;
}

const QStringList GenesRead{"alpha@10", "beta@305", "c1@20"};

} // namespace

// Each row gets its own program window from init() and loses it in cleanup(). The size from which
// files are read on the pool is static and outlives the window, so it has to be put back as well.
class TestAnnotations : public QObject, protected AppFixture {
    Q_OBJECT

private slots:
    void init() { QVERIFY(startApp()); }
    void cleanup() {
        // Done here and not at a test's end, since a failed check returns from the test at once
        // and would leave the small limit to the next one.
        KorviaAppProbe::setBackgroundOpenBytes(defaultBackground);
        stopApp();
    }

    void addedWithErrorsShown_data();
    void addedWithErrorsShown();
    void menuCommandReadsChosenFile();
    void refusedFileAddsNoTrack_data();
    void refusedFileAddsNoTrack();
    void sameFileTwiceAddsOnce();
    void cancelAddsNothing();
    void droppedOntoWindow();
    void startOptionsAddAnnotations();
    void exportReadsAnnotations_data();
    void exportReadsAnnotations();

private:
    KorviaDoc* openTwoRecords() {
        KorviaDoc* doc = open(QStringLiteral("pair.fa"), twoRecords());
        return doc;
    }
    // Read when the test object is made, before any test changes the limit, so that cleanup() has
    // the program's own value to put back.
    const qint64 defaultBackground = KorviaAppProbe::backgroundOpenBytes();
};

void TestAnnotations::addedWithErrorsShown_data() {
    QTest::addColumn<bool>("background");
    QTest::newRow("small file, read at once") << false;
    QTest::newRow("large file, read on the pool") << true;
}

// Both rows expect the same track, box and status text; only the way there differs. With a limit
// of one byte even the short Genes counts as large.
void TestAnnotations::addedWithErrorsShown() {
    QFETCH(bool, background);
    KorviaDoc* doc = openTwoRecords();
    QVERIFY(doc);
    const QString path = fixture(QStringLiteral("genes.gff3"), Genes);
    if (background)
        KorviaAppProbe::setBackgroundOpenBytes(1);
    int changes = 0;
    // Connected before the file is added, to miss no signal. Three features arrive, yet one change
    // is expected: the track is announced as a whole.
    connect(doc->featureNotifier(), &FeatureNotifier::changed, this, [&changes] { ++changes; });
    BoxDetails details;
    app->addAnnotationFile(doc, path);
    if (background) {
        // Nothing is added while the file is read; the status bar shows the reading.
        QCOMPARE(doc->featureTracks().size(), std::size_t(1));
        // No turn of the event loop lies between the call and these checks, so they see the state
        // the call left.
        QVERIFY(probe->jobProgress()->isBusy());
    }
    // Passes at once when the file was read directly; otherwise the wait runs the event loop until
    // the pool's result is in. Two is the document's own track and the new one.
    QTRY_COMPARE(doc->featureTracks().size(), std::size_t(2));
    QVERIFY(!probe->jobProgress()->isBusy());
    QCOMPARE(changes, 1);
    const auto& track = *doc->featureTracks().at(1);
    QCOMPARE(track.name, QStringLiteral("genes.gff3"));
    QCOMPARE(track.path, path);
    QCOMPARE(doc->annotationPaths(), QStringList{path});
    QCOMPARE(namesOf(doc, 1), GenesRead);
    QTRY_COMPARE(watcher->boxes.size(), std::size_t(1));
    QCOMPARE(watcher->boxes[0].caption, QStringLiteral("Add Annotations"));
    QCOMPARE(watcher->boxes[0].text,
             QStringLiteral("2 line(s) of genes.gff3 could not be read and were left out."));
    QCOMPARE(details.texts.size(), 1);
    // The details end without a line break: one would give a third, empty part.
    const QStringList lines = details.texts[0].split(u'\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith(u"genes.gff3:4: the feature ends at 250, past the end of record"),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith(u"genes.gff3:5: the sequence id \"chrZ\" names no record"),
             qPrintable(lines[1]));
    QCOMPARE(probe->status(), QStringLiteral("3 feature(s) read from genes.gff3."));
}

void TestAnnotations::menuCommandReadsChosenFile() {
    KorviaDoc* doc = openTwoRecords();
    // BED counts from 0, so start 0 of chrB is its base 1, which is 301 in the document.
    const QString path = fixture(QStringLiteral("peaks.bed"), "chrB\t0\t10\tpeak\n");
    QStringList seenTitles;
    // Set before the entry is triggered, because the dialog may run its own event loop inside
    // trigger() and needs this handler to answer it.
    watcher->onDialog = [&](QDialog* d) {
        seenTitles.append(d->windowTitle());
        acceptFileDialog(d, path);
    };
    // The entry is found by its whole text, the & of its shortcut included; a changed label needs
    // a change here.
    menuEntry(probe->fileMenu(), QStringLiteral("Add A&nnotations..."))->trigger();
    QTRY_COMPARE(doc->featureTracks().size(), std::size_t(2));
    QCOMPARE(seenTitles, QStringList{QStringLiteral("Add Annotations")});
    QCOMPARE(namesOf(doc, 1), QStringList{"peak@301"});
    QVERIFY(watcher->boxes.empty());
}

void TestAnnotations::refusedFileAddsNoTrack_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    QTest::newRow("fasta") << QByteArray(">x\nACGT\n")
                           << "The file is not an annotation file: Korvia reads GFF3, GTF and BED.";
    // The length is given because the content begins with a zero byte, at which a plain C string
    // would end.
    QTest::newRow("binary") << QByteArray("\0\1\2\3\4\5", 6)
                            << "The file is not an annotation file: it holds binary data.";
}

// Both contents are saved as bad.gff3, so the refusal has to come from what the file holds and not
// from its extension.
void TestAnnotations::refusedFileAddsNoTrack() {
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    KorviaDoc* doc = openTwoRecords();
    const QString path = fixture(QStringLiteral("bad.gff3"), content);
    BoxDetails details;
    int changes = 0;
    connect(doc->featureNotifier(), &FeatureNotifier::changed, this, [&changes] { ++changes; });
    app->addAnnotationFile(doc, path);
    QTRY_COMPARE(watcher->boxes.size(), std::size_t(1));
    QCOMPARE(watcher->boxes[0].text, QStringLiteral("Could not read the annotations !"));
    // value(0) gives an empty string when no details were caught, so the comparison fails instead
    // of reading past the list.
    QCOMPARE(details.texts.value(0), QDir::toNativeSeparators(path) + u'\n' + reason);
    QCOMPARE(doc->featureTracks().size(), std::size_t(1));
    QCOMPARE(changes, 0);
}

void TestAnnotations::sameFileTwiceAddsOnce() {
    KorviaDoc* doc = openTwoRecords();
    const QString path = fixture(QStringLiteral("peaks.bed"), "chrA\t0\t10\n");
    app->addAnnotationFile(doc, path);
    app->addAnnotationFile(doc, path);
    // No waiting: the limit is the usual one here, and so short a file is read within the call. A
    // second track from the same path would make this 3.
    QCOMPARE(doc->featureTracks().size(), std::size_t(2));
    QVERIFY2(probe->status().contains(u"already"), qPrintable(probe->status()));
}

void TestAnnotations::cancelAddsNothing() {
    KorviaDoc* doc = openTwoRecords();
    const QString path = fixture(QStringLiteral("genes.gff3"), Genes);
    // Sends the reading to the pool, as only a running job can be cancelled.
    KorviaAppProbe::setBackgroundOpenBytes(1);
    app->addAnnotationFile(doc, path);
    QVERIFY(probe->jobProgress()->isBusy());
    // The status bar's Cancel, before the reading's end has been looked at.
    auto* cancel = probe->jobProgress()->findChild<QToolButton*>();
    QVERIFY(cancel);
    cancel->click();
    // The track count is checked after the job has gone, so a result that came in late and was
    // still added would show.
    QTRY_VERIFY(!probe->jobProgress()->isBusy());
    QCOMPARE(doc->featureTracks().size(), std::size_t(1));
    QCOMPARE(probe->status(), QStringLiteral("Reading genes.gff3 was cancelled."));
    QVERIFY(watcher->boxes.empty());
}

void TestAnnotations::droppedOntoWindow() {
    KorviaDoc* doc = openTwoRecords();
    QCOMPARE(doc->views().size(), 1);
    QMdiSubWindow* window = windowOf(doc->views().front());
    QVERIFY(window);
    const QString annotations = fixture(QStringLiteral("peaks.bed"), "chrA\t4\t8\tp\n");
    const QString sequence = fixture(QStringLiteral("other.fa"), fasta(bases(100)));
    // The events keep only a pointer to this, so it has to outlive both of them.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(annotations), QUrl::fromLocalFile(sequence)});
    // Onto the 3D view, which passes it on to the main window as a desktop's drop arrives.
    QWidget* target = window->widget();
    const QPoint at = target->rect().center();
    // A drag announces itself before it drops, so the enter event goes first and has to be
    // accepted. sendEvent() delivers within the call, so the answer can be read right after it.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
    // The annotation file goes to the document under the drop, the sequence file opens.
    QTRY_COMPARE(probe->docs().size(), std::size_t(2));
    QCOMPARE(doc->featureTracks().size(), std::size_t(2));
    // BED start 4, counted from 0, is base 5.
    QCOMPARE(namesOf(doc, 1), QStringList{"p@5"});
    QCOMPARE(probe->docs().back()->featureTracks().size(), std::size_t(1));
}

void TestAnnotations::startOptionsAddAnnotations() {
    const QString sequence = fixture(QStringLiteral("pair.fa"), twoRecords());
    DocumentOptions options;
    options.annotations = {fixture(QStringLiteral("genes.gff3"), Genes),
                           fixture(QStringLiteral("peaks.bed"), "chrA\t0\t3\n")};
    app->openFiles({sequence}, options);
    QCOMPARE(probe->docs().size(), std::size_t(1));
    KorviaDoc* doc = probe->docs().front();
    QTRY_COMPARE(doc->featureTracks().size(), std::size_t(3));
    // The paths keep the order of the options, and the tracks follow it: 1 for genes.gff3, 2 for
    // peaks.bed.
    QCOMPARE(doc->annotationPaths(), options.annotations);
    QCOMPARE(namesOf(doc, 1), GenesRead);
    QCOMPARE(doc->featureTracks().at(2)->features.size(), 1);
}

void TestAnnotations::exportReadsAnnotations_data() {
    QTest::addColumn<QByteArray>("annotations");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("stderrHas");
    QTest::newRow("line errors reported, export made")
        << Genes << 0 << QByteArray("genes.gff3:4: the feature ends at 250");
    QTest::newRow("no annotation file fails the export")
        << QByteArray(">x\nACGT\n") << 1 << QByteArray("Cannot read genes.gff3");
}

void TestAnnotations::exportReadsAnnotations() {
    QFETCH(QByteArray, annotations);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, stderrHas);
    // Both files go into the folder that becomes the program's working folder, so the arguments
    // can name them without a path.
    fixture(QStringLiteral("pair.fa"), twoRecords());
    fixture(QStringLiteral("genes.gff3"), annotations);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir->path());
    p.start(QStringLiteral(KORVIA_PROGRAM),
            {"--export-vertices", "v.csv", "--annotations", "genes.gff3", "pair.fa"});
    QVERIFY(p.waitForFinished(60000));
    const QByteArray err = p.readAllStandardError();
    QCOMPARE(p.exitCode(), exitCode);
    QVERIFY2(err.contains(stderrHas), err.constData());
    QCOMPARE(QFileInfo::exists(dir->filePath(QStringLiteral("v.csv"))), exitCode == 0);
    // One line for each of the two that could not be read, and nothing else.
    if (exitCode == 0)
        QCOMPARE(err.count('\n'), 2);
}

QTEST_MAIN(TestAnnotations)
#include "tst_annotations.moc"
