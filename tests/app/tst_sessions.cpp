// Sessions in the window: what a session keeps comes back in a new window (read at once and in
// the background), what is missing or wrong is said and damages nothing, a session arrives by
// the menu, a drop and the start's files, and a .kor save asks before features are left behind.

#include "tests/app/boxdetails.h"
#include "tests/support/appfixture.h"

#include "app/sessionfile.h"
#include "document/featuretrack.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QScopeGuard>
#include <QUrl>

namespace {

// Records the caption and text of every message box shown while it lives and clicks its button
// whose text is answer, once the box is up: before the fixture's watcher, which would take the
// default button (and without answer does).
class BoxAnswer : public QObject {
public:
    // Qt asks the filter installed last first, so an object of this class has to be made after the
    // fixture has started its watcher. On the application object the filter sees the events of
    // every object, including boxes that do not exist yet.
    explicit BoxAnswer(QString answer) : answer(std::move(answer)) {
        qApp->installEventFilter(this);
    }
    // Taken off while answer and the lists still exist; they are destroyed before the QObject
    // base.
    ~BoxAnswer() override { qApp->removeEventFilter(this); }

    // Both lists grow together, one entry per box shown, so equal indexes belong to the same box.
    QStringList captions;
    QStringList texts;

protected:
    // Only looks on: the base class returns false, so the box still gets its Show event and later
    // filters see it too.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                captions << box->windowTitle();
                texts << box->text();
                // The text must match exactly. An empty answer is meant to match no button, which
                // leaves the box to the watcher. The click is queued and not made here, because
                // the box is still being shown; with the button as context, the click is dropped
                // if the button is gone by then.
                for (QAbstractButton* button : box->buttons())
                    if (button->text() == answer)
                        QTimer::singleShot(0, button, &QAbstractButton::click);
            }
        return QObject::eventFilter(watched, event);
    }

private:
    QString answer;
};

// Exact comparison: the cameras used below are floats that the session's text must give back
// unchanged.
bool sameCamera(const viewmath::Camera& a, const viewmath::Camera& b) {
    return a.xTrans == b.xTrans && a.yTrans == b.yTrans && a.zTrans == b.zTrans &&
           a.xRot == b.xRot && a.yRot == b.yRot && a.zRot == b.zRot;
}

// Twenty bases with two features on the same place, a gene and a CDS. The count matters: the
// question about a .kor save speaks of 2 features.
QByteArray genbank() {
    return "LOCUS       RECA 20 bp DNA linear\n"
           "FEATURES             Location/Qualifiers\n"
           "     gene            3..8\n"
           "                     /gene=\"alpha\"\n"
           "     CDS             3..8\n"
           "                     /gene=\"alpha\"\n"
           "ORIGIN\n"
           "        1 acgtacgtac gtacgtacgt\n"
           "//\n";
}

// Writes the session by hand, so a test can list files that are missing, positions that no longer
// fit or a version that is not readable.
QByteArray sessionJson(const QJsonArray& documents, int version = 1) {
    return QJsonDocument(QJsonObject{{"format", "korvia-session"},
                                     {"version", version},
                                     {"documents", documents}})
        .toJson();
}

} // namespace

// Each row runs between init and cleanup with a window of its own, reached through app, probe and
// watcher from the fixture. A session opened in the background returns before its documents exist,
// so tests call settle before they look at them. The fixture's watcher answers message boxes, and
// its list of boxes shows whether anything was said to the user.
class TestSessions : public QObject, protected AppFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void roundTrip_data();
    void roundTrip();
    void missingSourceOthersOpen_data();
    void missingSourceOthersOpen();
    void refusedOpensNothing_data();
    void refusedOpensNothing();
    void shorterSourceClamped_data();
    void shorterSourceClamped();
    void recordDocument_data();
    void recordDocument();
    void onlyTheListedWindows();
    void manyNotesFitTheBox();
    void throughTheMenu();
    void dropAndStartFiles_data();
    void dropAndStartFiles();
    void korSaveAsksAboutFeatures_data();
    void korSaveAsksAboutFeatures();

private:
    // Every file opens in the background while it lives, when background.
    [[nodiscard]] auto backgroundFor(bool background) {
        // The limit is read before it is changed and put back by the guard, as it would otherwise
        // stay in force for the tests that follow. The caller must keep the returned guard in a
        // variable: dropped at once, it would restore the limit before anything was opened.
        const qint64 threshold = KorviaAppProbe::backgroundOpenBytes();
        if (background)
            KorviaAppProbe::setBackgroundOpenBytes(1);
        return qScopeGuard([threshold] { KorviaAppProbe::setBackgroundOpenBytes(threshold); });
    }
    // Waits for the reads and rebuilds under way, and the session's part of each.
    bool settle(std::size_t documents) {
        // The count is waited for first, since before a document arrives the progress may not be
        // busy yet and would look finished. The number must match exactly. On a timeout the first
        // box's text is printed, often the reason why a document did not come.
        if (!QTest::qWaitFor([&] { return probe->docs().size() == documents; }, 20000)) {
            qWarning() << "documents" << probe->docs().size() << "boxes" << watcher->boxes.size()
                       << (watcher->boxes.empty() ? QString() : watcher->boxes[0].text);
            return false;
        }
        if (!QTest::qWaitFor([&] { return !probe->jobProgress()->isBusy(); }, 20000))
            return false;
        // Lets run what the end of the last job has queued.
        QCoreApplication::processEvents();
        return true;
    }
    // Gives the first document with the title, or null. Tests look documents up by title where
    // their place in the list is not the point.
    KorviaDoc* docTitled(const QString& title) const {
        for (KorviaDoc* doc : probe->docs())
            if (doc->title() == title)
                return doc;
        return nullptr;
    }
    // Sends the two events of a drop straight to the viewport, the enter first, as a real drag
    // does. Both events only point to data, which therefore has to outlive them. A QVERIFY that
    // fails here leaves this helper but not the calling test, which runs on into its own checks.
    void dropOnto(const QString& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QWidget* target = probe->workspace()->viewport();
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        QVERIFY(drop.isAccepted());
    }
};

void TestSessions::init() {
    // If the start fails, Qt Test skips the test function, so no test runs without a window.
    QVERIFY(startApp());
}

void TestSessions::cleanup() {
    // Runs after failed rows too. Tests that stop and restart the window leave the second one for
    // this call.
    stopApp();
}

void TestSessions::roundTrip_data() {
    QTest::addColumn<bool>("background");
    QTest::newRow("read at once") << false;
    QTest::newRow("read in the background") << true;
}

// Sets up two documents with everything a session can hold, saves them, starts a new window and
// compares. Each value differs from its neighbours, so a setting given to the wrong document or
// window is caught.
void TestSessions::roundTrip() {
    QFETCH(bool, background);
    // The files outlive the first window's directory.
    QTemporaryDir files;
    const QString aPath = writeFile(files.filePath("a.fa"), fasta(bases(900, 3)));
    const QString bPath = writeFile(files.filePath("b.fa"), fasta(bases(400, 5)));
    // Named as the FASTA record is (its first word).
    const QString annotation = writeFile(files.filePath("genes.bed"), "test\t3\t9\tg1\n");
    app->openDocumentFile(aPath);
    app->openDocumentFile(bPath);
    QCOMPARE(probe->docs().size(), std::size_t(2));
    KorviaDoc* a = probe->docs()[0];
    KorviaDoc* b = probe->docs()[1];

    a->setKVal(50, false);
    a->setModVal(2, false);
    a->setGammaVal(300, false);
    a->setZVal(7, false);
    // The range stays within the 900 bases, so that nothing is clamped on opening and no box
    // appears.
    QVERIFY(a->setRange(20, 700));
    bool filter[12];
    std::fill(std::begin(filter), std::end(filter), true);
    filter[4] = filter[9] = false;
    a->setFilter(filter, false);
    a->updateAllViews();
    // Taken after the last change to the parameters; the reopened document must equal this copy as
    // a whole.
    const KorviaData aParameters = a->getModelData();
    // Neither kind occurs in this FASTA document. The hidden kinds are kept by name, whether or
    // not a feature has them.
    a->setKindShown("CDS", false);
    a->setKindShown("exon", false);
    // The track gets a name and a path but no features. The feature g1 found after reopening can
    // therefore only come from reading the annotation file.
    auto track = std::make_shared<FeatureTrack>();
    track->name = "genes.bed";
    track->path = annotation;
    a->addFeatureTrack(track);
    probe->setHighlight(a, {{30, 60}, {100, 120}});
    QVERIFY(app->createClient(a, ViewSequence));
    QVERIFY(app->createClient(a, ViewRepeat));

    auto* aPlot = dynamic_cast<PlotView*>(a->view(ViewGapStripped));
    auto* aRepeat = dynamic_cast<PlotView*>(a->view(ViewRepeat));
    auto* bPlot = dynamic_cast<PlotView*>(b->view(ViewGapStripped));
    QVERIFY(aPlot && aRepeat && bPlot);
    const viewmath::Camera aCamera{12.5f, -3.0f, -2500.0f, 30.0f, 45.0f, 10.0f};
    const viewmath::Camera repeatCamera{-1.0f, 2.0f, -6000.0f, 5.0f, 80.0f, -20.0f};
    aPlot->setCamera(aCamera);
    aRepeat->setCamera(repeatCamera);
    // One window with its axes scaled apart, by a scale of its own.
    aRepeat->takeAspect(CameraController::Aspect::Fill, 0.0625);
    const QRect aGeometry(10, 20, 420, 260);
    const QRect textGeometry(200, 40, 300, 180);
    const QRect bGeometry(60, 90, 350, 240);
    windowOf(aPlot)->setGeometry(aGeometry);
    windowOf(a->view(ViewSequence))->setGeometry(textGeometry);
    windowOf(aRepeat)->showMinimized();
    windowOf(bPlot)->setGeometry(bGeometry);
    // From the bottom: a's Repeat (minimized windows go below), b, a's Gap Stripped, a's
    // Sequence (active, on top); a new window would stack them in the order they were made, b
    // above a's.
    QMdiSubWindow* aText = windowOf(a->view(ViewSequence));
    windowOf(aRepeat)->raise();
    windowOf(aPlot)->raise();
    activate(a->view(ViewSequence));
    QCOMPARE(probe->workspace()->currentSubWindow(), aText);
    // Lists titles from bottom to top and not pointers, because the windows are destroyed at the
    // restart while their titles can still be compared.
    auto stacking = [this] {
        QStringList order;
        for (QMdiSubWindow* window : probe->workspace()->subWindowList(QMdiArea::StackingOrder))
            if (!window->isHidden())
                order << window->windowTitle();
        return order;
    };
    const QStringList savedStacking = stacking();
    // Checked before saving: had the windows been in the order of their making, a session that
    // forgot the stacking would pass as well.
    QCOMPARE(savedStacking,
             QStringList({windowOf(aRepeat)->windowTitle(), windowOf(bPlot)->windowTitle(),
                          windowOf(aPlot)->windowTitle(), aText->windowTitle()}));

    const QString session = files.filePath("work.korvia");
    QString error;
    QVERIFY2(app->saveSession(session, &error), qPrintable(error));
    // The saved file is read as plain JSON, so the names of its members are checked as well and
    // not only that the program understands its own output.
    const QJsonObject root = QJsonDocument::fromJson(readFile(session)).object();
    const QJsonObject first = root.value("documents").toArray().at(0).toObject();
    QCOMPARE(first.value("path").toString(), aPath);
    QCOMPARE(first.value("relativePath").toString(), QString("a.fa"));
    QCOMPARE(first.value("annotations").toArray().at(0).toObject().value("path").toString(),
             annotation);
    QCOMPARE(first.value("hiddenKinds").toArray(), QJsonArray({"CDS", "exon"}));

    // A new window, as after a restart.
    stopApp();
    // From here on a, b and the view pointers belong to the window that is gone. They are fetched
    // anew below before they are used.
    QVERIFY(startApp());
    // Set only now, because the first window above counts on its files being open as soon as
    // openDocumentFile returns.
    auto threshold = backgroundFor(background);
    BoxDetails details;
    app->openSession(session);
    if (background)
        QCOMPARE(probe->docs().size(), std::size_t(0)); // nothing waited for the reading
    QVERIFY(settle(2));
    // A document can be in the list before its view is made, so the second one's plot is waited
    // for as well. The settle after it waits for the rebuilds still under way; the one before it
    // ensures that docs()[1] exists.
    QVERIFY(
        QTest::qWaitFor([&] { return probe->docs()[1]->view(ViewGapStripped) != nullptr; }, 20000));
    QVERIFY(settle(2));
    // A session restored in full has nothing to report.
    QCOMPARE(watcher->boxes.size(), std::size_t(0));

    a = docTitled("a.fa");
    b = docTitled("b.fa");
    QVERIFY(a && b);
    QVERIFY(a->getModelData() == aParameters);
    QCOMPARE(a->hiddenKinds().size(), 2);
    QVERIFY(!a->isKindShown("CDS") && !a->isKindShown("exon") && a->isKindShown("gene"));
    QVERIFY(b->hiddenKinds().isEmpty());
    // The annotation file is read again through the window's reading of annotation files: the
    // same path, its feature on the record it names, its kind listed.
    QCOMPARE(a->annotationPaths(), QStringList{annotation});
    QVERIFY(b->annotationPaths().isEmpty());
    // Looked up by path, skipping entries of the list that are null.
    const auto added = std::find_if(a->featureTracks().begin(), a->featureTracks().end(),
                                    [&](const auto& t) { return t && t->path == annotation; });
    QVERIFY(added != a->featureTracks().end());
    QCOMPARE((*added)->name, QString("genes.bed"));
    QCOMPARE((*added)->features.size(), 1);
    QCOMPARE((*added)->features.name(0), QString("g1"));
    // BED counts from 0 and leaves the end out, so 3 to 9 in the file are the bases 4 to 9 here.
    QCOMPARE((*added)->features.first(0), 4);
    QCOMPARE((*added)->features.last(0), 9);
    QCOMPARE((*added)->features.kinds(), QStringList{"BED"});
    QCOMPARE(probe->highlight(a), (std::vector<SequenceSpan>{{30, 60}, {100, 120}}));
    QVERIFY(probe->highlight(b).empty());

    // The Gap Stripped view made on opening, and the Sequence and Repeat views added above. The
    // session must not add another beside them.
    QCOMPARE(a->views().size(), 3);
    aPlot = dynamic_cast<PlotView*>(a->view(ViewGapStripped));
    aRepeat = dynamic_cast<PlotView*>(a->view(ViewRepeat));
    bPlot = dynamic_cast<PlotView*>(b->view(ViewGapStripped));
    QVERIFY(aPlot && aRepeat && bPlot && a->view(ViewSequence));
    QVERIFY(sameCamera(aPlot->camera(), aCamera));
    QVERIFY(sameCamera(aRepeat->camera(), repeatCamera));
    QCOMPARE(aRepeat->aspect(), CameraController::Aspect::Fill);
    QCOMPARE(aRepeat->zScale(), 0.0625);
    QCOMPARE(aPlot->aspect(), CameraController::Aspect::Equal);
    QCOMPARE(bPlot->aspect(), CameraController::Aspect::Equal);
    QCOMPARE(windowOf(aPlot)->geometry(), aGeometry);
    QCOMPARE(windowOf(a->view(ViewSequence))->geometry(), textGeometry);
    QCOMPARE(windowOf(bPlot)->geometry(), bGeometry);
    // The state is checked and not the geometry, as no geometry was set for the minimized window.
    QVERIFY(windowOf(aRepeat)->isMinimized());
    QVERIFY(!windowOf(aPlot)->isMinimized() && !windowOf(aPlot)->isMaximized());
    QCOMPARE(probe->workspace()->currentSubWindow(), windowOf(a->view(ViewSequence)));
    QCOMPARE(stacking(), savedStacking);
}

void TestSessions::missingSourceOthersOpen_data() {
    QTest::addColumn<bool>("background");
    QTest::newRow("read at once") << false;
    QTest::newRow("read in the background") << true;
}

void TestSessions::missingSourceOthersOpen() {
    QFETCH(bool, background);
    const QString present = fixture("present.fa", fasta(bases(300, 2)));
    const QString gone = dir->filePath("gone/missing.fa");
    // The missing file stands first, so the test also shows that it does not hold up the one after
    // it. Its relative path leads to the same absent place, so neither way of finding it works.
    const QString session = fixture(
        "s.korvia", sessionJson({QJsonObject{{"path", gone}, {"relativePath", "gone/missing.fa"}},
                                 QJsonObject{{"path", present}}}));
    auto threshold = backgroundFor(background);
    BoxDetails details;
    app->openSession(session);
    QVERIFY(settle(1));
    QCOMPARE(probe->docs()[0]->title(), QString("present.fa"));
    // The document lists no windows in the session, and so keeps the view that opening a file
    // makes.
    QVERIFY(probe->docs()[0]->view(ViewGapStripped) != nullptr);
    QCOMPARE(watcher->boxes.size(), std::size_t(1));
    QCOMPARE(watcher->boxes[0].caption, QString("Open Session"));
    QCOMPARE(watcher->boxes[0].text, QString("The session s.korvia did not open quite as saved."));
    QCOMPARE(details.texts, QStringList{gone + " is missing; it is not opened."});
}

void TestSessions::refusedOpensNothing_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    // The text is 42 bytes long and ends with the comma, the byte the message names.
    QTest::newRow("malformed") << QByteArray("{\"format\": \"korvia-session\", \"version\": 1,")
                               << "Not a valid session file: unterminated object at byte 42.";
    QTest::newRow("newer") << sessionJson({}, 2)
                           << "This session was written by a newer Korvia (version 2); this one "
                              "reads version 1.";
    // A FASTA file begins with '>', which no JSON value can, hence byte 1.
    QTest::newRow("a sequence") << fasta(bases(50))
                                << "Not a valid session file: illegal value at byte 1.";
}

void TestSessions::refusedOpensNothing() {
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    // A source it might list is there: nothing of it opens all the same.
    fixture("a.fa", fasta(bases(100)));
    const QString session = fixture("s.korvia", content);
    BoxDetails details;
    app->openSession(session);
    // Gives an opening that was wrongly queued the chance to run, so that the count of 0 below
    // means something.
    QCoreApplication::processEvents();
    QCOMPARE(probe->docs().size(), std::size_t(0));
    QCOMPARE(watcher->boxes.size(), std::size_t(1));
    QCOMPARE(watcher->boxes[0].text, QString("Could not open the session !"));
    QCOMPARE(details.texts, QStringList{session + "\n" + reason});
    // The status line must not be left with a message about the opening.
    QCOMPARE(probe->status(), QString("Ready."));
}

void TestSessions::shorterSourceClamped_data() {
    QTest::addColumn<bool>("background");
    QTest::newRow("read at once") << false;
    QTest::newRow("read in the background") << true;
}

void TestSessions::shorterSourceClamped() {
    QFETCH(bool, background);
    // The file was 500 bases long when the session was saved.
    const QString path = fixture("short.fa", fasta(bases(300, 4)));
    // With 300 bases the end 500 becomes 300. The highlight 250-450 is cut to 250-300, while
    // 400-420 has nothing left and goes. K and the start still fit and must stay as saved.
    const QString session = fixture(
        "s.korvia", sessionJson({QJsonObject{
                        {"path", path},
                        {"parameters", QJsonObject{{"k", 77}, {"start", 40}, {"end", 500}}},
                        {"highlights", QJsonArray{QJsonObject{{"start", 250}, {"end", 450}},
                                                  QJsonObject{{"start", 400}, {"end", 420}}}}}}));
    auto threshold = backgroundFor(background);
    BoxDetails details;
    app->openSession(session);
    QVERIFY(settle(1));
    // In the background the box can come after the document, so it is waited for on its own.
    QVERIFY(QTest::qWaitFor([&] { return !details.texts.isEmpty(); }, 20000));
    KorviaDoc* doc = probe->docs()[0];
    QCOMPARE(doc->getModelData().kVal, 77);
    QCOMPARE(doc->getModelData().startNuc, 40);
    QCOMPARE(doc->getModelData().endNuc, 300);
    QCOMPARE(probe->highlight(doc), (std::vector<SequenceSpan>{{250, 300}}));
    // Both remarks share one box, a line each. The highlight that was only shortened gets none.
    QCOMPARE(details.texts,
             QStringList{"short.fa now has 300 bases, fewer than the session's end 500: the end "
                         "is 300.\nshort.fa: the highlight 400-420 lies beyond its 300 bases and "
                         "is left out."});
    // The curve on show is the clamped range's.
    auto* plot = dynamic_cast<PlotView*>(doc->view(ViewGapStripped));
    QVERIFY(plot && plot->shownParameters());
    // The document's parameters alone would not show that the plot was rebuilt, so those the plot
    // has drawn are compared too.
    QCOMPARE(plot->shownParameters()->endNuc, 300);
    QCOMPARE(plot->shownParameters()->kVal, 77);
}

void TestSessions::recordDocument_data() {
    QTest::addColumn<bool>("background");
    QTest::newRow("read at once") << false;
    QTest::newRow("read in the background") << true;
}

// The same file is in the session twice, once whole and once as its second record. The path alone
// therefore does not identify a document; the record belongs to it.
void TestSessions::recordDocument() {
    QFETCH(bool, background);
    const QString path =
        fixture("two.fa", ">first\n" + bases(200, 1) + "\n>second\n" + bases(120, 2) + "\n");
    app->openDocumentFile(path);
    QCOMPARE(probe->docs().size(), std::size_t(1));
    KorviaDoc* whole = probe->docs()[0];
    whole->setKVal(33, true);
    const QString session = dir->filePath("s.korvia");
    QString error;
    QVERIFY(app->saveSession(session, &error));
    // One record of it, as the records dialog opens it, beside the whole file.
    QJsonObject record{{"path", path}, {"record", 1}, {"parameters", QJsonObject{{"k", 21}}}};
    QJsonObject root = QJsonDocument::fromJson(readFile(session)).object();
    QJsonArray documents = root.value("documents").toArray();
    documents.append(record);
    // Inserting under an existing name replaces its value. The array above is a copy, so without
    // this step the added record would not reach the file.
    root.insert("documents", documents);
    writeFile(session, QJsonDocument(root).toJson());
    auto threshold = backgroundFor(background);
    app->openSession(session);
    // The whole file is already open and counts at once. The record comes with it if read
    // directly, and is still missing when read in the background.
    QCOMPARE(probe->docs().size(), std::size_t(background ? 1 : 2));
    QVERIFY(settle(2));
    // The record's document can appear before the session's parameters are set on it, so its K is
    // waited for.
    QVERIFY(QTest::qWaitFor([&] { return probe->docs()[1]->getKVal() == 21; }, 20000));
    QCOMPARE(watcher->boxes.size(), std::size_t(0));
    // The whole file was open already: it is the same document.
    QCOMPARE(probe->docs()[0], whole);
    QCOMPARE(whole->getKVal(), 33);
    KorviaDoc* second = probe->docs()[1];
    QCOMPARE(second->sourceRecord(), 1);
    QCOMPARE(second->nucCount(), 120);
    QCOMPARE(second->getKVal(), 21);
    // Saved again, the record stays a record.
    QVERIFY(app->saveSession(session, &error));
    QStringList notes;
    const std::optional<Session> back = sessionfile::read(session, &error, &notes);
    QVERIFY(back && back->documents.size() == 2);
    QCOMPARE(back->documents[1].record, 1);
    QCOMPARE(back->documents[0].record, -1);
}

void TestSessions::onlyTheListedWindows() {
    const QString path = fixture("w.fa", fasta(bases(150, 3)));
    // A document with a list of windows gets exactly those, while one without a list keeps the
    // view that opening makes. Here only Sequence is listed, so Gap Stripped has to go.
    const QString session = fixture(
        "s.korvia",
        sessionJson({QJsonObject{
            {"path", path},
            {"windows",
             QJsonArray{QJsonObject{
                 {"view", "Sequence"}, {"x", 5}, {"y", 6}, {"width", 320}, {"height", 210}}}}}}));
    app->openSession(session);
    QVERIFY(settle(1));
    QCOMPARE(watcher->boxes.size(), std::size_t(0));
    KorviaDoc* doc = probe->docs()[0];
    // The first view an open makes is not in the session: it went.
    flushDeletes();
    QList<QMdiSubWindow*> shown = shownWindows(probe->workspace());
    QCOMPARE(shown.size(), 1);
    QCOMPARE(viewOf(shown[0]), doc->view(ViewSequence));
    QCOMPARE(shown[0]->geometry(), QRect(5, 6, 320, 210));
    QVERIFY(doc->view(ViewGapStripped) == nullptr);
}

// With 25 missing files there are 25 remarks. The box shows the first 20, gone0 to gone19, and a
// last line counts the other 5, which makes 21 lines.
void TestSessions::manyNotesFitTheBox() {
    QJsonArray documents;
    for (int i = 0; i < 25; ++i)
        documents.append(QJsonObject{{"path", dir->filePath(QString("gone%1.fa").arg(i))}});
    const QString session = fixture("s.korvia", sessionJson(documents));
    BoxDetails details;
    app->openSession(session);
    // Checked without waiting: with no file found there is nothing to read.
    QCOMPARE(probe->docs().size(), std::size_t(0));
    QCOMPARE(details.texts.size(), 1);
    const QStringList lines = details.texts[0].split('\n');
    QCOMPARE(lines.size(), 21);
    QCOMPARE(lines[0], dir->filePath("gone0.fa") + " is missing; it is not opened.");
    QCOMPARE(lines[19], dir->filePath("gone19.fa") + " is missing; it is not opened.");
    QCOMPARE(lines[20], QString("... and 5 more."));
}

void TestSessions::throughTheMenu() {
    // The files outlive the first window's directory.
    QTemporaryDir kept;
    const QString path = writeFile(kept.filePath("m.fa"), fasta(bases(250, 8)));
    app->openDocumentFile(path);
    probe->docs()[0]->setZVal(99, true);
    // An untitled document has no file to open again: it is left out, and said so.
    app->openDocumentFile();
    // Given without a suffix; the save adds .korvia, as the status and the file check below show.
    const QString session = kept.filePath("menu");
    // Set before the menu entry is triggered, because the dialog runs inside trigger() and must be
    // answered there.
    watcher->onDialog = [&](QDialog* d) { acceptFileDialog(d, session); };
    // The entry is found by its full text, ampersand included, so a change of the menu's shortcut
    // letter needs a change here.
    menuEntry(probe->fileMenu(), "Save Sessio&n...")->trigger();
    QCOMPARE(probe->status(), QString("Session saved to menu.korvia. Not in it, having no file: "
                                      "Untitled1."));
    QVERIFY(QFileInfo::exists(session + ".korvia"));

    stopApp();
    QVERIFY(startApp());
    // The new window's watcher needs its own handler. This time the full name is chosen, as the
    // file on disk has it.
    watcher->onDialog = [&](QDialog* d) { acceptFileDialog(d, session + ".korvia"); };
    menuEntry(probe->fileMenu(), "Open Sessi&on...")->trigger();
    QVERIFY(settle(1));
    QCOMPARE(probe->docs()[0]->title(), QString("m.fa"));
    QCOMPARE(probe->docs()[0]->getModelData().zVal, 99);
    QCOMPARE(watcher->boxes.size(), std::size_t(0));
    QCOMPARE(probe->status(), QString("Ready."));
}

void TestSessions::dropAndStartFiles_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("dropped") << "drop";
    QTest::newRow("given at the start") << "start";
    QTest::newRow("chosen in File > Open") << "open";
}

void TestSessions::dropAndStartFiles() {
    QFETCH(QString, how);
    const QString inSession = fixture("in.fa", fasta(bases(220, 9)));
    const QString other = fixture("other.fa", fasta(bases(180, 6)));
    // The suffix is in capitals, so each of the three ways must recognise a session whatever the
    // case of its letters.
    const QString session = fixture(
        "s.KORVIA",
        sessionJson({QJsonObject{{"path", inSession}, {"parameters", QJsonObject{{"k", 250}}}}}));
    BoxDetails details;
    if (how == "drop") {
        dropOnto(session);
        QVERIFY(settle(1));
    } else if (how == "open") {
        watcher->onDialog = [&](QDialog* d) { acceptFileDialog(d, session); };
        menuEntry(probe->fileMenu(), "&Open...")->trigger();
        QVERIFY(settle(1));
    } else {
        // A session and an ordinary file together: the session is opened as one, and the other
        // file still becomes a document of its own.
        app->openFiles({session, other}, DocumentOptions{});
        QVERIFY2(settle(2), qPrintable(details.texts.join(";")));
    }
    QCOMPARE(watcher->boxes.size(), std::size_t(0));
    KorviaDoc* doc = docTitled("in.fa");
    QVERIFY(doc != nullptr);
    QCOMPARE(doc->getKVal(), 250);
    // The session itself is no document.
    QVERIFY(docTitled("s.KORVIA") == nullptr);
    // other.fa is passed only at the start; in the other two cases it must not appear merely
    // because it lies in the same folder.
    QCOMPARE(docTitled("other.fa") != nullptr, how == "start");
}

void TestSessions::korSaveAsksAboutFeatures_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("answer"); // empty: the default button
    QTest::addColumn<QString>("question");
    QTest::addColumn<bool>("written");
    // The wording depends on the count: two features are named with their number, a single one as
    // "its feature".
    const QString two = "The .kor file keeps the sequence and its parameters, not its 2 features.";
    // With no answer given the default button is taken, and it goes on with the save. Only Cancel
    // keeps the file from being written.
    QTest::newRow("GenBank, Save as, saved anyway") << "f.gb"
                                                    << "Save &as..."
                                                    << "" << two << true;
    QTest::newRow("GenBank, Save as, cancelled") << "f.gb"
                                                 << "Save &as..."
                                                 << "Cancel" << two << false;
    // A GenBank document has no .kor to write back to, so plain Save goes to a new file too and
    // has to ask as well.
    QTest::newRow("GenBank, Save, cancelled") << "f.gb"
                                              << "&Save"
                                              << "Cancel" << two << false;
    QTest::newRow("annotated .kor, Save in place, cancelled")
        << "k.kor"
        << "&Save"
        << "Cancel"
        << "The .kor file keeps the sequence and its parameters, not its feature." << false;
    QTest::newRow("annotated .kor, Save in place, saved anyway")
        << "k.kor"
        << "&Save"
        << ""
        << "The .kor file keeps the sequence and its parameters, not its feature." << true;
    // Without features nothing would be lost, so no question may appear.
    QTest::newRow("FASTA, Save as") << "f.fa"
                                    << "Save &as..."
                                    << ""
                                    << "" << true;
}

void TestSessions::korSaveAsksAboutFeatures() {
    QFETCH(QString, file);
    QFETCH(QString, command);
    QFETCH(QString, answer);
    QFETCH(QString, question);
    QFETCH(bool, written);
    // Kept to tell afterwards whether the save replaced the file in place.
    const QByteArray original = kor(300, 1, 1, 200, 40, "750", allOn(), bases(200));
    KorviaDoc* doc = open(file, file.endsWith(".gb")   ? genbank()
                                : file.endsWith(".fa") ? fasta(bases(60))
                                                       : original);
    if (file.endsWith(".kor")) {
        // A .kor has no features of its own: an annotation file gave it one.
        auto track = std::make_shared<FeatureTrack>();
        track->name = "a.bed";
        track->path = dir->filePath("a.bed");
        SequenceFeature feature;
        feature.key = "gene";
        feature.parts = {{5, 9}};
        track->features.append(feature);
        // Called once after the last append and before the document gets the track.
        track->features.finish();
        doc->addFeatureTrack(track);
        // A changed K makes a written file differ from the original. Without it a save in place
        // could produce the same bytes and look like a cancelled one.
        doc->setKVal(12, false);
    }
    // The .kor row writes over the opened file; the others write to out.kor, which does not exist
    // yet, so that its presence tells whether the save went through.
    const QString target = file.endsWith(".kor") ? dir->filePath(file) : dir->filePath("out.kor");
    watcher->onDialog = [&](QDialog* d) { acceptFileDialog(d, target); };
    // Made after the fixture's watcher and right before the command, so it gets each box first and
    // records only those the command shows.
    BoxAnswer answering(answer);
    menuEntry(probe->fileMenu(), command)->trigger();
    // Comparing the whole list also rules out a second question, or a question where nothing would
    // be lost.
    QCOMPARE(answering.texts, question.isEmpty() ? QStringList() : QStringList{question});
    // Plain Save shows the same caption as Save as.
    if (!question.isEmpty())
        QCOMPARE(answering.captions, QStringList{"Save as"});
    // In place, the file exists either way, so its content decides: different bytes mean it was
    // written. For a new target its existence is enough.
    if (file.endsWith(".kor"))
        QCOMPARE(readFile(target) != original, written);
    else
        QCOMPARE(QFileInfo::exists(target), written);
    // Saved or cancelled, the status line ends up the same.
    QCOMPARE(probe->status(), QString("Ready."));
}

// These tests show real windows and dialogs, so unlike tests of plain data they need a full
// QApplication.
QTEST_MAIN(TestSessions)
#include "tst_sessions.moc"
