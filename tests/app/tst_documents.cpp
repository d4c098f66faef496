// Opening documents into view windows, the navigator, and how windows and documents close.

#include "tests/app/boxdetails.h"
#include "tests/support/appfixture.h"

#include "app/recordlistmodel.h"
#include "app/recordsdialog.h"
#include "document/backgroundrelease.h"
#include "document/memorybudget.h"
#include "tests/support/fastaindexfiles.h"
#include "tests/support/gzipfiles.h"
#include "tests/support/heldreader.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QSignalSpy>
#include <QToolButton>

#include <memory>

// Drives the real main window through its calls, menus and navigator and checks what follows:
// documents, view windows, navigator entries, message boxes and the status bar. Qt Test runs init
// and cleanup around each data row, so a row starts with a fresh application; the _data functions
// supply the rows that QFETCH reads. AppFixture supplies the shared app, probe, watcher and dir.
// The background threshold, the memory override and the held release worker are static settings
// that outlive an application, so tests that change them restore them in scope guards. Dialog
// answers are installed in watcher before the call that opens the dialog, because the dialog runs
// inside that call.
class TestDocuments : public QObject, protected AppFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openFile_data();
    void openFile();
    void openUnreadable_data();
    void openUnreadable();
    void openFileWithoutSequence();
    void openAlreadyOpen();
    void documentsWithTheSameTitle();
    void untitledDocuments();
    void everyViewKind_data();
    void everyViewKind();
    void navigatorOrderAndSelection();
    void closeOneOfTwoWindows();
    void closeLastWindow();
    void viewsKnowTheirDocument();
    void closeFreesMemoryOffTheGuiThread_data();
    void closeFreesMemoryOffTheGuiThread();
    void closedTextWindowIsHiddenUntilItsDocumentGoes();
    void textWindowAsLastWindow();
    void currentDocFollowsClosing();
    void errorBoxes_data();
    void errorBoxes();
    void destroyWithOpenWindows();
    void viewRefusedForLackOfMemory();
    void viewRefusedBeforeReading_data();
    void viewRefusedBeforeReading();
    void failedOpenSaysWhy_data();
    void failedOpenSaysWhy();
    void recordsOfferedWhenTooLarge_data();
    void recordsOfferedWhenTooLarge();
    void recordsOfferedFromIndex_data();
    void recordsOfferedFromIndex();
    void recordReadingCancelled();
    void sameRecordTwiceActivatesIt_data();
    void sameRecordTwiceActivatesIt();
    void largeFileReadsInBackground();
    void backgroundReadingCancelled();
    void fitWholeCurveAction();
    void fitChoosesTheAspect_data();
    void fitChoosesTheAspect();
    void aspectMenuFollowsTheActiveView();

private:
    // Only installs the answer to the records dialog, so it has to be called before the open that
    // brings the dialog up. listed, when given, is written at that later moment and must still be
    // alive then.
    void chooseRecords(const QList<int>& rows, bool background, int* listed = nullptr);
    // May be null when no window is active. Tests that look at the result after a close keep it in
    // a QPointer, which turns null when the window is destroyed.
    QMdiSubWindow* active() const { return probe->workspace()->activeSubWindow(); }
    // QRect built from two corner points includes both of them, hence the subtractions of one. For
    // an area of 800 by 600 the bottom row is 599 / 4 = 149, which gives a rectangle 800 wide and
    // 150 high. It is computed from the area's present size, so it matches only windows placed at
    // that size.
    QRect topQuarter() const {
        const QMdiArea* area = probe->workspace();
        return QRect(QPoint(0, 0), QPoint(area->width() - 1, (area->height() - 1) / 4));
    }
};

// If this check fails, Qt Test skips the test function, so the tests may use app, probe and
// watcher without checking them.
void TestDocuments::init() {
    QVERIFY(startApp());
}

// Runs after a failed test too, and after destroyWithOpenWindows, which has already reset app,
// probe and watcher; stopApp therefore has to cope with their being gone.
void TestDocuments::cleanup() {
    stopApp();
}

// The rows carry contents rather than paths, so that the test opens copies in its own folder. The
// .kor row expects back the 123 given as the first argument of kor, since that format stores the
// value; the other two rows expect 300. The two leading spaces of "  Features" are the indentation
// navigatorTexts gives to child entries.
void TestDocuments::openFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("kVal");
    QTest::addColumn<QStringList>("extraChildren"); // below the views

    QTest::newRow("GenBank") << "phiX174.gbk" << readFile(examplePath("phiX174.gbk")) << 5386 << 300
                             << QStringList({"  Features"});
    QTest::newRow("FASTA") << "lambda.fa" << readFile(examplePath("lambda_phage.fa")) << 48502
                           << 300 << QStringList();
    QTest::newRow(".kor") << "curve.kor" << kor(123, 1, 1, 400, 40, "750", allOn(), bases(400))
                          << 400 << 123 << QStringList();
}

void TestDocuments::openFile() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, count);
    QFETCH(int, kVal);
    QFETCH(QStringList, extraChildren);
    const QString path = fixture(name, content);

    app->openDocumentFile(path);

    QCOMPARE(probe->docs().size(), size_t(1));
    KorviaDoc* doc = probe->docs().front();
    QCOMPARE(doc->pathName(), path);
    QCOMPARE(doc->title(), name);
    QCOMPARE(doc->nucCount(), count);
    QCOMPARE(doc->getKVal(), kVal);

    // One Gap Stripped window across the full width and top quarter of the workspace.
    const QList<QMdiSubWindow*> windows = probe->workspace()->subWindowList();
    QCOMPARE(windows.size(), 1);
    // The title is the file name followed directly by the view's name, without a separator:
    // "lambda.fa" gives "lambda.faGap Stripped".
    QCOMPARE(windows[0]->windowTitle(), name + "Gap Stripped");
    QCOMPARE(windows[0]->geometry(), topQuarter());
    QVERIFY(windows[0]->isVisible());
    QVERIFY(windows[0]->testAttribute(Qt::WA_DeleteOnClose));
    auto* plot = dynamic_cast<PlotView*>(viewOf(windows[0]));
    QVERIFY(plot != nullptr);
    QCOMPARE(plot->getViewID(), ViewGapStripped);
    // The one view the document knows must be the very object inside the window, not a second one
    // of the same kind.
    QCOMPARE(doc->views(), QList<KorviaView*>({plot}));
    QCOMPARE(plot->getViewData(), doc->getModelData()); // built from the document
    QCOMPARE(active(), windows[0]);

    // The navigator gains the file name with four children, collapsed, sorted, and below them
    // the features a GenBank file has.
    QCOMPARE(navigatorTexts(probe->navigator(), true),
             QStringList({name, "  Gap Stripped", "  Origin", "  Pentagon", "  Repeat"}) +
                 extraChildren);
    const QPersistentModelIndex top = navigatorEntry(probe->navigator(), 0);
    // The Gap Stripped child sorts first, so it is child 0. It is the current entry although its
    // parent is still collapsed.
    QCOMPARE(probe->navigator()->currentIndex(), childEntry(top, 0));

    QCOMPARE(probe->currentDoc(), doc);
    QCOMPARE(probe->status(), QString("Ready."));
    QVERIFY(watcher->boxes.empty());
}

// The test creates "folder" for both rows and never creates "missing.fa", so the same code meets a
// path that names nothing and one that names a directory.
void TestDocuments::openUnreadable_data() {
    QTest::addColumn<QString>("relative");
    QTest::newRow("missing file") << "missing.fa";
    QTest::newRow("directory") << "folder";
}

// Opens a good file first, so that the failure has something to disturb: the document list, the
// navigator, the windows and the current document must all be as they were before the failed open.
void TestDocuments::openUnreadable() {
    QFETCH(QString, relative);
    // Has to exist before the failing open, because the box comes and goes inside that call; the
    // collected texts are read afterwards.
    BoxDetails details;
    QVERIFY(QDir(dir->path()).mkdir("folder"));
    const QString good = fixture("good.fa", fasta(bases(100)));
    app->openDocumentFile(good);
    KorviaDoc* before = probe->currentDoc();

    app->openDocumentFile(dir->filePath(relative));

    QCOMPARE(watcher->boxes.size(), size_t(1));
    QCOMPARE(watcher->boxes[0].caption, QString("Error !"));
    QCOMPARE(watcher->boxes[0].text, QString("Could not open document !"));
    QCOMPARE(probe->docs(), std::vector<KorviaDoc*>({before}));
    QCOMPARE(navigatorTexts(probe->navigator()), QStringList({"good.fa"}));
    QCOMPARE(probe->workspace()->subWindowList().size(), 1);
    QCOMPARE(probe->currentDoc(), before);
    // The box keeps its text for every cause; its details name the file and the cause.
    QCOMPARE(details.texts.size(), 1);
    QVERIFY2(details.texts[0].startsWith(dir->filePath(relative) + "\nThe file cannot be opened"),
             qPrintable(details.texts[0]));
    QCOMPARE(probe->status(), QString("Ready."));
}

// A .kor file without nucleotides opens and says so; records without sequence among others
// are named in the status bar.
void TestDocuments::openFileWithoutSequence() {
    app->openDocumentFile(fixture("empty.kor", kor(300, 1, 1, 2, 40, "750", allOn(), "")));
    QCOMPARE(probe->docs().size(), size_t(1));
    QCOMPARE(probe->docs().front()->nucCount(), 0);
    QCOMPARE(probe->status(), QString("The file holds no sequence."));

    app->openDocumentFile(
        fixture("some.fa", ">a\n" + bases(100) + "\n>nothing\n>c\n" + bases(100, 2) + "\n"));
    QCOMPARE(probe->docs().size(), size_t(2));
    // Records a and c give 100 bases each; the record between them adds none, and the open still
    // succeeds with a message instead of a box.
    QCOMPARE(probe->docs().back()->nucCount(), 200);
    QCOMPARE(probe->status(), QString("Record nothing holds no sequence."));
    QVERIFY(watcher->boxes.empty());
}

void TestDocuments::openAlreadyOpen() {
    const QString a = fixture("a.fa", fasta(bases(100, 1)));
    const QString b = fixture("b.fa", fasta(bases(100, 2)));
    app->openDocumentFile(a);
    QMdiSubWindow* first = active();
    app->openDocumentFile(b);
    // Without this the later check that the first window is active would prove nothing, as it
    // might never have lost its place.
    QVERIFY(active() != first);

    app->openDocumentFile(a);
    QCOMPARE(probe->docs().size(), size_t(2));
    QCOMPARE(probe->workspace()->subWindowList().size(), 2);
    QCOMPARE(active(), first);
    // The command ends on "Ready.", not on the end vertex the activated 3D window showed.
    QCOMPARE(probe->status(), QString("Ready."));

    // Another form of the same path is another document.
    QDir::setCurrent(dir->path());
    // The relative name resolves through the current directory set just above. It reaches the file
    // that is already open, yet a third document appears, because open documents are matched by
    // the path as given and not by the file behind it.
    app->openDocumentFile("a.fa");
    QCOMPARE(probe->docs().size(), size_t(3));
    QCOMPARE(navigatorTexts(probe->navigator()), QStringList({"a.fa", "a.fa", "b.fa"}));
}

// Titles cannot tell these two documents apart, so the window, the navigator entry and the current
// document have to be linked by something other than the title. The test goes from window to entry
// first, then from entry to view.
void TestDocuments::documentsWithTheSameTitle() {
    // The same file name in two folders: two documents with equal titles.
    QVERIFY(QDir(dir->path()).mkpath("one") && QDir(dir->path()).mkpath("two"));
    const QString a = fixture("one/x.fa", ">a\nACGTACGTAC\n");
    const QString b = fixture("two/x.fa", ">b\nGGGGCCCCTT\n");
    app->openDocumentFile(a);
    app->openDocumentFile(b);
    QCOMPARE(probe->docs().size(), size_t(2));
    KorviaDoc* second = probe->docs()[1];
    QMdiSubWindow* secondWindow = active();
    QCOMPARE(probe->currentDoc(), second);

    // Activating the second document's window keeps it active and selects its own entry.
    probe->workspace()->setActiveSubWindow(probe->workspace()->subWindowList().at(0));
    // subWindowList gives the windows in creation order, so the line above activated the first
    // document's window. Going away and back makes this a real change of the active window, which
    // is what moves the selection.
    probe->workspace()->setActiveSubWindow(secondWindow);
    QCOMPARE(active(), secondWindow);
    QCOMPARE(probe->currentDoc(), second);
    const QModelIndex current = probe->navigator()->currentIndex();
    QVERIFY(current.isValid() && current.parent().isValid());
    QCOMPARE(current.data().toString(), QString("Gap Stripped"));
    // Both top-level entries read "x.fa", so only the row shows which was selected: row 1 is the
    // second document's. The next check asks the model for the same answer.
    QCOMPARE(current.parent().row(), 1);
    QCOMPARE(probe->navigatorModel()->documentAt(current), second);

    // Its own entries open its own views.
    const QModelIndex origin = childEntry(current.parent(), 1);
    QCOMPARE(origin.data().toString(), QString("Origin"));
    probe->navigator()->setCurrentIndex(origin);
    QVERIFY(second->view(ViewOrigin) != nullptr);
    // Had the entry been looked up by title, the Origin view might have been made for the first
    // document instead.
    QVERIFY(probe->docs()[0]->view(ViewOrigin) == nullptr);
    QVERIFY(watcher->boxes.empty());
}

// Covers the default argument and an explicit empty string, which must behave alike. An empty name
// is not treated as a file that is already open: each call makes another document with the next
// number, and that made-up name serves as title and path.
void TestDocuments::untitledDocuments() {
    app->openDocumentFile();
    app->openDocumentFile(QString());
    QCOMPARE(probe->docs().size(), size_t(2));
    QCOMPARE(probe->docs()[0]->title(), QString("Untitled1"));
    QCOMPARE(probe->docs()[0]->pathName(), QString("Untitled1"));
    QCOMPARE(probe->docs()[1]->title(), QString("Untitled2"));
    QCOMPARE(probe->workspace()->subWindowList().at(0)->windowTitle(),
             QString("Untitled1Gap Stripped"));
    QCOMPARE(probe->docs()[1]->nucCount(), 0);
    QVERIFY(watcher->boxes.empty());
}

void TestDocuments::everyViewKind_data() {
    QTest::addColumn<QString>("entry"); // child text, or empty for the top-level entry
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("plot");
    QTest::newRow("Origin") << "Origin" << int(ViewOrigin) << true;
    QTest::newRow("Repeat") << "Repeat" << int(ViewRepeat) << true;
    QTest::newRow("Pentagon") << "Pentagon" << int(ViewPentagon) << true;
    QTest::newRow("Sequence") << "" << int(ViewSequence) << false;
}

void TestDocuments::everyViewKind() {
    QFETCH(QString, entry);
    QFETCH(int, id);
    QFETCH(bool, plot);
    const QString path = fixture("kinds.fa", fasta("ACGT-ACGT--ACGTTGCA" + bases(200)));
    app->openDocumentFile(path);
    KorviaDoc* doc = probe->docs().front();
    const QPersistentModelIndex top = navigatorEntry(probe->navigator(), 0);
    // Starts at the top-level entry, because the Sequence row has an empty text that no child
    // matches; the loop then leaves this value alone. For the other rows the matching child
    // replaces it.
    QModelIndex item = top;
    for (int i = 0; i < probe->navigator()->model()->rowCount(top); ++i) {
        if (childEntry(top, i).data().toString() == entry) {
            item = childEntry(top, i);
        }
    }

    probe->navigator()->setCurrentIndex(item);

    QCOMPARE(probe->workspace()->subWindowList().size(), 2);
    // The view is found through the document by its identifier and the window through the view, so
    // the checks below also prove that the document has registered the new view.
    KorviaView* view = doc->view(id);
    QVERIFY(view != nullptr);
    QMdiSubWindow* window = windowOf(view);
    QCOMPARE(active(), window);
    const QString name = entry.isEmpty() ? QString("Sequence") : entry;
    QCOMPARE(window->windowTitle(), "kinds.fa" + name);
    QCOMPARE(window->geometry(), topQuarter());
    QCOMPARE(dynamic_cast<PlotView*>(view) != nullptr, plot);
    QCOMPARE(dynamic_cast<SequenceView*>(view) != nullptr, !plot);
    // Plot windows are destroyed when closed. The text window is hidden instead and released
    // later, as closedTextWindowIsHiddenUntilItsDocumentGoes shows, so it must not carry this
    // attribute.
    QCOMPARE(window->testAttribute(Qt::WA_DeleteOnClose), plot);
    QCOMPARE(doc->views().size(), 2);
    QCOMPARE(probe->navigator()->currentIndex(), item);

    // Back to the Gap Stripped entry and again to this one: only focus, no new window.
    probe->navigator()->setCurrentIndex(childEntry(top, 0));
    QCOMPARE(active(), windowOf(doc->view(ViewGapStripped)));
    probe->navigator()->setCurrentIndex(item);
    QCOMPARE(active(), window);
    QCOMPARE(probe->workspace()->subWindowList().size(), 2);
    QVERIFY(watcher->boxes.empty());
}

void TestDocuments::navigatorOrderAndSelection() {
    const QString b = fixture("b.fa", fasta(bases(100, 2)));
    const QString a = fixture("a.fa", fasta(bases(100, 1)));
    app->openDocumentFile(b);
    app->openDocumentFile(a);
    QTreeView* nav = probe->navigator();
    QCOMPARE(navigatorTexts(nav), QStringList({"a.fa", "b.fa"}));

    // The selection follows the active window: b's Gap Stripped, then a's Origin.
    KorviaDoc* docB = probe->docs()[0];
    KorviaDoc* docA = probe->docs()[1];
    probe->workspace()->setActiveSubWindow(windowOf(docB->view(ViewGapStripped)));
    QCOMPARE(nav->currentIndex(), navigatorEntry(nav, 1, 0));
    QCOMPARE(probe->currentDoc(), docB);
    // Row 0, child 1 is a.fa's Origin, as the children sort as Gap Stripped, Origin, Pentagon,
    // Repeat. This goes the other way round from the step above: choosing an entry opens a window
    // and changes the current document.
    nav->setCurrentIndex(navigatorEntry(nav, 0, 1));
    QCOMPARE(probe->currentDoc(), docA);
    QCOMPARE(active()->windowTitle(), QString("a.faOrigin"));
    QCOMPARE(nav->currentIndex().data().toString(), QString("Origin"));
    QCOMPARE(nav->currentIndex().parent().data().toString(), QString("a.fa"));

    // Clicking the header reverses the order.
    nav->sortByColumn(0, Qt::DescendingOrder);
    QCOMPARE(navigatorTexts(nav), QStringList({"b.fa", "a.fa"}));
    QVERIFY(watcher->boxes.empty());
}

void TestDocuments::closeOneOfTwoWindows() {
    app->openDocumentFile(fixture("two.fa", fasta(bases(100))));
    KorviaDoc* doc = probe->docs().front();
    // Choosing child 1, Origin, opens the second window and makes it active, which is what the
    // next line picks up.
    probe->navigator()->setCurrentIndex(navigatorEntry(probe->navigator(), 0, 1));
    QPointer<QMdiSubWindow> origin = active();

    origin->close();
    // A window with WA_DeleteOnClose is deleted through a deferred delete, so it still exists when
    // close returns. The null check below holds only once these deletes have run.
    flushDeletes();

    QVERIFY(origin.isNull()); // a closed 3D window is destroyed
    QCOMPARE(probe->docs(), std::vector<KorviaDoc*>({doc}));
    QCOMPARE(doc->views().size(), 1);
    QVERIFY(doc->view(ViewOrigin) == nullptr);
    QCOMPARE(navigatorTexts(probe->navigator()), QStringList({"two.fa"}));
}

// Follows the link from view to document while windows close one by one. first ends with three
// views and second with two, counting the Gap Stripped view that each open makes; the plain views
// of first and its text view are then closed in an order that leaves a hidden text window behind.
void TestDocuments::viewsKnowTheirDocument() {
    KorviaDoc* first = open("first.fa", fasta(bases(300, 1)));
    KorviaDoc* second = open("second.fa", fasta(bases(300, 2)));
    QVERIFY(app->createClient(first, ViewOrigin));
    QVERIFY(app->createClient(first, ViewSequence));
    QVERIFY(app->createClient(second, ViewRepeat));
    ViewManager* views = probe->views();
    for (KorviaDoc* doc : {first, second}) {
        QCOMPARE(doc->views().size(), doc == first ? 3 : 2);
        for (KorviaView* view : doc->views())
            QCOMPARE(views->documentOf(view), doc);
    }
    // The spies start before any window closes, so their counts cover the whole rest of the test.
    QSignalSpy removed(probe->documents(), &DocumentManager::documentRemoved);
    QSignalSpy lastClosed(views, &ViewManager::lastViewClosed);

    // A closed window's view belongs to no document any more; the others keep theirs.
    KorviaView* text = first->view(ViewSequence);
    windowOf(text)->close();
    flushDeletes();
    QCOMPARE(views->documentOf(text), nullptr); // hidden, not destroyed
    QVERIFY(windowOf(text)->isHidden());
    QCOMPARE(first->views().size(), 2);
    for (KorviaView* view : first->views())
        QCOMPARE(views->documentOf(view), first);
    QCOMPARE(removed.count(), 0);

    // The last window of a document takes it along, once, with its hidden text window.
    const QList<KorviaView*> rest = first->views();
    for (KorviaView* view : rest) {
        activate(view);
        windowOf(view)->close();
        flushDeletes();
    }
    QCOMPARE(lastClosed.count(), 1);
    QCOMPARE(removed.count(), 1);
    // The document has been deleted by now, so first may only be compared as an address from here
    // on and must not be dereferenced.
    QCOMPARE(removed.at(0).at(0).value<KorviaDoc*>(), first);
    QCOMPARE(probe->docs(), std::vector<KorviaDoc*>({second}));
    // This also proves that the hidden text window of first has gone: it belongs to no document,
    // so documentOf would give null for it and the comparison would fail.
    for (QMdiSubWindow* window : probe->workspace()->subWindowList()) {
        KorviaView* view = viewOf(window);
        QCOMPARE(views->documentOf(view), second);
    }
    QCOMPARE(probe->workspace()->subWindowList().size(), 2);
    QVERIFY(views->activeView() != nullptr);
    QCOMPARE(views->documentOf(views->activeView()), second);
    QCOMPARE(views->visibleWindows().size(), 2);
    QVERIFY(watcher->boxes.empty());
}

void TestDocuments::closeLastWindow() {
    app->openDocumentFile(fixture("one.fa", fasta(bases(100))));
    // QPointers, because both objects are expected to be deleted below and a plain pointer could
    // not tell.
    QPointer<KorviaDoc> doc = probe->docs().front();
    QPointer<QMdiSubWindow> window = active();

    window->close();
    flushDeletes();

    QVERIFY(doc.isNull());
    QVERIFY(window.isNull());
    QVERIFY(probe->docs().empty());
    QCOMPARE(probe->navigator()->model()->rowCount(), 0); // its entries go with it
    QVERIFY(probe->currentDoc() == nullptr);
    QVERIFY(probe->workspace()->subWindowList().isEmpty());

    // The same file opens again as a new document.
    app->openDocumentFile(fixture("one.fa", fasta(bases(100))));
    // The path was open a moment ago. If anything of the closed document were left in the list,
    // this open would be taken for a file already open and no new document would appear.
    QCOMPARE(probe->docs().size(), size_t(1));
    QCOMPARE(navigatorTexts(probe->navigator()), QStringList({"one.fa"}));
    QVERIFY(watcher->boxes.empty());
}

// Follows a text window through its special life: closing hides it and removes its view from the
// document, choosing the entry again replaces it, and the end of the document destroys whatever
// hidden window is left.
void TestDocuments::closedTextWindowIsHiddenUntilItsDocumentGoes() {
    app->openDocumentFile(fixture("t.fa", fasta(bases(100))));
    QPointer<KorviaDoc> doc = probe->docs().front();
    const QPersistentModelIndex top = navigatorEntry(probe->navigator(), 0);
    probe->navigator()->setCurrentIndex(top);
    QPointer<QMdiSubWindow> text = active();
    QVERIFY(dynamic_cast<SequenceView*>(viewOf(text)) != nullptr);

    text->close();
    flushDeletes();
    QVERIFY(!text.isNull());
    QVERIFY(text->isHidden());
    QCOMPARE(doc->views().size(), 1);
    QVERIFY(doc->view(ViewSequence) == nullptr);

    // Choosing the entry again makes a fresh text window and releases the hidden one.
    probe->navigator()->setCurrentIndex(childEntry(top, 0));
    // The entry is left for the Gap Stripped one first, because setting the current index to the
    // one it already has reports no change and would open nothing.
    probe->navigator()->setCurrentIndex(top);
    // No flushDeletes comes before this check: the old hidden window has to be gone as soon as the
    // fresh one is made.
    QVERIFY(text.isNull());
    QPointer<QMdiSubWindow> second = active();
    QVERIFY(second->isVisible());
    second->close();
    QVERIFY(second->isHidden());

    // The last visible window takes the document and the hidden text window with it.
    windowOf(doc->view(ViewGapStripped))->close();
    flushDeletes();
    QVERIFY(doc.isNull());
    QVERIFY(second.isNull());
    QVERIFY(probe->workspace()->subWindowList().isEmpty());
    QCOMPARE(probe->navigator()->model()->rowCount(), 0);
}

// A text window is normally hidden when closed. When it is the document's last window, the close
// must still end the document and destroy the window along with it.
void TestDocuments::textWindowAsLastWindow() {
    app->openDocumentFile(fixture("last.fa", fasta(bases(100))));
    QPointer<KorviaDoc> doc = probe->docs().front();
    QPointer<QMdiSubWindow> plot = active();
    probe->navigator()->setCurrentIndex(navigatorEntry(probe->navigator(), 0));
    QPointer<QMdiSubWindow> text = active();
    plot->close();
    flushDeletes();
    QCOMPARE(doc->views().size(), 1);

    text->close();
    flushDeletes();
    QVERIFY(doc.isNull());
    QVERIFY(text.isNull());
    QVERIFY(probe->docs().empty());
}

// Closing the current document's only window must hand its role to the other document, and the
// controls must then change that one. A slider still tied to the closed document would leave
// getKVal of first unchanged.
void TestDocuments::currentDocFollowsClosing() {
    app->openDocumentFile(fixture("first.fa", fasta(bases(100, 1))));
    app->openDocumentFile(fixture("second.fa", fasta(bases(100, 2))));
    KorviaDoc* first = probe->docs()[0];
    QPointer<KorviaDoc> second = probe->docs()[1];
    QCOMPARE(probe->currentDoc(), second.data());

    active()->close();
    flushDeletes();

    QVERIFY(second.isNull());
    // The remaining window is activated and its document becomes current again.
    QTRY_COMPARE(probe->currentDoc(), first);
    QCOMPARE(navigatorTexts(probe->navigator()), QStringList({"first.fa"}));
    // The controls act on the remaining document.
    probe->kValSlider()->setValue(222);
    QCOMPARE(first->getKVal(), 222);
    QVERIFY(watcher->boxes.empty());
}

// Each caption names the method that reports the error. The withDocument column decides how far
// setListViewSelection gets: with no document the navigator is empty, with one an unknown title
// fails at the parent, and the known title "e.fa" with an unknown view fails at the child.
void TestDocuments::errorBoxes_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("withDocument");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    const QString fallback = "Default reached in switch statement!!";
    QTest::newRow("viewKey") << "viewKey" << false << "KorviaApp::viewKey" << fallback;
    QTest::newRow("viewKeyString")
        << "viewKeyString" << false << "KorviaApp::viewKeyString" << fallback;
    QTest::newRow("createView") << "createView" << true << "KorviaApp::createView" << fallback;
    QTest::newRow("empty navigator") << "select" << false << "KorviaApp::setListViewSelection"
                                     << "Empty listview!!";
    QTest::newRow("unknown title") << "selectTitle" << true << "KorviaApp::setListViewSelection"
                                   << "Invalid Parent Name";
    QTest::newRow("unknown view") << "selectChild" << true << "KorviaApp::setListViewSelection"
                                  << "Invalid Child Name";
}

void TestDocuments::errorBoxes() {
    QFETCH(QString, call);
    QFETCH(bool, withDocument);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    if (withDocument) {
        app->openDocumentFile(fixture("e.fa", fasta(bases(100))));
    }
    // Remembered so that the last check can show that no failed call has moved the selection.
    // Without a document it is an invalid index, and it must stay one.
    const QModelIndex current = probe->navigator()->currentIndex();

    if (call == "viewKey") {
        // An unknown name raises a box and falls back to Gap Stripped; the known name on the next
        // line must raise none. The single box counted at the end covers both calls.
        QCOMPARE(app->viewKey("Sideways"), ViewGapStripped);
        QCOMPARE(app->viewKey("Pentagon"), ViewPentagon);
    } else if (call == "viewKeyString") {
        QCOMPARE(app->viewKeyString(ViewID(9)), QString("Gap Stripped"));
        QCOMPARE(app->viewKeyString(ViewRepeat), QString("Repeat"));
    } else if (call == "createView") {
        // An identifier outside the known kinds still gives a plot view, which keeps the number 7
        // it was asked for, besides the box.
        KorviaView* view = app->createView(ViewID(7), probe->docs().front());
        QVERIFY(dynamic_cast<PlotView*>(view) != nullptr);
        QCOMPARE(int(view->getViewID()), 7);
        // This view was made by calling createView directly, so the test removes its window itself
        // before the checks.
        delete windowOf(view);
    } else if (call == "select") {
        app->setListViewSelection("e.fa", "Origin");
    } else if (call == "selectTitle") {
        app->setListViewSelection("nothing.fa", "Origin");
    } else {
        app->setListViewSelection("e.fa", "Sideways");
    }

    QCOMPARE(watcher->boxes.size(), size_t(1));
    QCOMPARE(watcher->boxes[0].caption, caption);
    QCOMPARE(watcher->boxes[0].text, text);
    QCOMPARE(probe->navigator()->currentIndex(), current);
}

// Builds a mix of states before the application goes: plain plot windows, a visible text window
// and a plot window already closed whose deferred delete has not run. Destroying the application
// must release them all.
void TestDocuments::destroyWithOpenWindows() {
    // Views and documents of every kind are released at exit without a close of their own.
    app->openDocumentFile(fixture("x.fa", fasta(bases(100, 1))));
    app->openDocumentFile(fixture("y.fa", fasta(bases(100, 2))));
    const QPersistentModelIndex top = navigatorEntry(probe->navigator(), 0);
    probe->navigator()->setCurrentIndex(top);
    // Child 3 is Repeat, the last of the four sorted view entries. It is closed on the next line
    // without flushDeletes, so its deletion is still outstanding.
    probe->navigator()->setCurrentIndex(childEntry(top, 3));
    active()->close(); // a closed 3D window waiting for deletion
    probe->navigator()->setCurrentIndex(top);
    QPointer<KorviaDoc> doc = probe->docs().front();
    QList<QPointer<QMdiSubWindow>> windows;
    for (QMdiSubWindow* w : probe->workspace()->subWindowList()) {
        windows.append(w);
    }
    // probe and watcher work on the application, so they go before it. From here on only the
    // QPointers gathered above may be used.
    probe.reset();
    watcher.reset();
    app.reset();
    QVERIFY(doc.isNull());
    for (const auto& w : windows) {
        QVERIFY(w.isNull());
    }
}

// With the threshold lowered to 1 MiB, 1,048,576 bytes, the file of 1,000 bases stays below it and
// the one of 3,000,000 lies above it, so memory made on either path is covered.
void TestDocuments::closeFreesMemoryOffTheGuiThread_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("read and drawn at once") << 1000;
    QTest::newRow("read and drawn in the background") << 3000000;
}

void TestDocuments::closeFreesMemoryOffTheGuiThread() {
    QFETCH(int, count);
    const qint64 threshold = KorviaAppProbe::backgroundOpenBytes();
    KorviaAppProbe::setBackgroundOpenBytes(1 << 20);
    // Runs also when a failed check returns early. A worker left held would keep the memory of
    // later tests from being freed, and the lowered threshold would change how they open files.
    const auto restore = qScopeGuard([threshold] {
        KorviaAppProbe::setBackgroundOpenBytes(threshold);
        BackgroundRelease::setHeld(false);
    });
    app->openDocumentFile(fixture("close.fa", fasta(bases(count))));
    QTRY_COMPARE_WITH_TIMEOUT(probe->docs().size(), size_t(1), 20000);
    KorviaDoc* doc = probe->docs().front();
    auto* plot = dynamic_cast<PlotView*>(doc->views().value(0));
    QVERIFY(plot != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!plot->isRebuilding(), 20000);
    QVERIFY(plot->chunks().size() > 0);
    // A weak pointer does not keep the sequence alive, so expired tells exactly when the memory
    // has been given up. A shared pointer kept here would make the final check fail.
    const std::weak_ptr<const std::vector<QChar>> sequence = doc->sharedNucList();
    QPointer<PlotView> view(plot);

    // With the release worker held, the closed document and its window are gone from the
    // window while their memory is still there: it is not freed in the close's events.
    BackgroundRelease::waitForAll();
    // The queue was emptied just before, so whatever is pending after the close was handed over by
    // this close.
    BackgroundRelease::setHeld(true);
    QVERIFY(doc->closeDocument());
    flushDeletes();
    QVERIFY(probe->docs().empty());
    QVERIFY(view.isNull());
    QVERIFY(!sequence.expired());
    QVERIFY(BackgroundRelease::pending() > 0);
    BackgroundRelease::setHeld(false);
    BackgroundRelease::waitForAll();
    // Letting the worker go and waiting for it is the only step in between, so the memory was
    // freed there and not while the window closed.
    QVERIFY(sequence.expired());
    QCOMPARE(BackgroundRelease::pending(), 0);
}

void TestDocuments::viewRefusedForLackOfMemory() {
    app->openDocumentFile(fixture("lambda.fa", readFile(examplePath("lambda_phage.fa"))));
    QCOMPARE(probe->docs().size(), size_t(1));
    KorviaDoc* first = probe->docs().front();
    const QString second = fixture("phiX174.gbk", readFile(examplePath("phiX174.gbk")));

    // Memory enough for the small document but not for its view (the budget keeps 256 MiB in
    // reserve): neither a new document nor another view of the open one is made, and what is
    // open stays as it was.
    MemoryBudget::setAvailableOverride((qint64(256) << 20) + 50000);
    const auto restore = qScopeGuard([] { MemoryBudget::setAvailableOverride(-1); });
    // The budget now leaves 50,000 bytes beyond the reserve. The 5,386 bases need 10,772 bytes at
    // two bytes each and would fit; the view built from them pushes the total over the limit, so
    // the file is refused as a whole.
    app->openDocumentFile(second);
    QCOMPARE(probe->docs().size(), size_t(1));
    QCOMPARE(probe->docs().front(), first);
    QCOMPARE(watcher->boxes.size(), size_t(1));
    QCOMPARE(watcher->boxes.back().caption, QString("Not enough memory"));
    QVERIFY2(watcher->boxes.back().text.contains("needs about"),
             qPrintable(watcher->boxes.back().text));
    QCOMPARE(app->statusBar()->currentMessage(), QString("Ready."));

    // The refusal applies to a further view of an open document too: the view count stays at one
    // and a second box appears.
    app->createClient(first, ViewOrigin);
    QCOMPARE(first->views().size(), 1);
    QCOMPARE(watcher->boxes.size(), size_t(2));

    // With the memory back, the same file opens.
    MemoryBudget::setAvailableOverride(-1);
    app->openDocumentFile(second);
    QCOMPARE(probe->docs().size(), size_t(2));
}

void TestDocuments::viewRefusedBeforeReading_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("background");
    QTest::newRow("plain, read at once") << "big.fa" << false;
    QTest::newRow("plain, read in the background") << "big.fa" << true;
    // Its data is damaged past its start: reading it would fail with another message.
    QTest::newRow("gzip stating its size") << "big.fa.gz" << true;
}

// The size needed is worked out before the data is read, so the refusal comes within the call
// whatever the threshold. The gzip row proves this: had its data been unpacked, the damage would
// have led to a different box.
void TestDocuments::viewRefusedBeforeReading() {
    QFETCH(QString, name);
    QFETCH(bool, background);
    const qint64 threshold = KorviaAppProbe::backgroundOpenBytes();
    if (background)
        KorviaAppProbe::setBackgroundOpenBytes(1 << 10);
    const auto restore = qScopeGuard([threshold] {
        KorviaAppProbe::setBackgroundOpenBytes(threshold);
        MemoryBudget::setAvailableOverride(-1);
    });
    // 2.5 million bases: the sequence (5 MB) fits what is spared, not with its view (85 MB).
    const QByteArray text = fasta(bases(2500000, 5), "big");
    QByteArray content = text;
    if (name.endsWith(".gz")) {
        content = gzipfiles::gzipMember(text);
        // Inverts 64 bytes three quarters of the way in. The gzip header at the start and the
        // trailer at the end, which holds the unpacked size, stay intact, so the size can still be
        // learnt from the file.
        for (qsizetype i = content.size() * 3 / 4; i < content.size() * 3 / 4 + 64; ++i)
            content[i] = char(~content[i]);
    }
    const QString path = fixture(name, content);
    MemoryBudget::setAvailableOverride((qint64(256) << 20) + (qint64(20) << 20));

    app->openDocumentFile(path);
    // Refused at once, with the figures of the sequence and its view: nothing was read.
    QVERIFY(!probe->jobProgress()->isBusy());
    QVERIFY(probe->docs().empty());
    QCOMPARE(watcher->boxes.size(), size_t(1));
    QCOMPARE(watcher->boxes.front().caption, QString("Not enough memory"));
    const QString text0 = watcher->boxes.front().text;
    // Only the first digit of the estimate is fixed, so small changes in what a view needs do not
    // break the test.
    QVERIFY2(text0.startsWith("Opening " + name + " with its Gap Stripped view needs about 8"),
             qPrintable(text0));
    // The override leaves 20 MiB beyond the reserve, which is 20,971,520 bytes; shown in decimal
    // megabytes that is 21.0 MB.
    QVERIFY2(text0.contains("which leaves 21.0 MB."), qPrintable(text0));
    QCOMPARE(app->statusBar()->currentMessage(), QString("Ready."));
}

void TestDocuments::failedOpenSaysWhy_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png.append(QByteArray(4000, '\0'));
    QTest::newRow("binary") << png << "binary";
    // Only the first 300 bytes of the compressed data are kept, so unpacking starts well and then
    // runs out of input.
    QTest::newRow("truncated gzip")
        << gzipfiles::gzipMember(fasta(bases(50000))).left(300) << "ends too early";
    // Nothing to draw, amino acids, other text, another compression; read in the background
    // too (above a lowered threshold).
    QTest::newRow("empty") << QByteArray() << "The file holds no sequence.";
    QTest::newRow("headers only") << QByteArray(">a\n>b\n") << "The file holds no sequence.";
    QTest::newRow("GenBank without ORIGIN")
        << QByteArray("LOCUS       X 0 bp DNA\nDEFINITION  nothing here.\n//\n")
        << "The file holds no sequence: no ORIGIN line was found.";
    const QByteArray ubiquitin =
        "MQIFVKTLTGKTITLEVEPSDTIENVKAKIQDKEGIPPDQQRLIFAGKQLEDGRTLSDYNIQKESTLHLVLRLRGG\n";
    QTest::newRow("protein") << ">ubq\n" + ubiquitin << "looks like protein";
    // A sequence line has 76 letters and a line break, so 2,000 of them make 154,000 bytes, well
    // above the 4,096 the test sets as threshold. The next row reaches 8,000 bytes with 1,000
    // short headers.
    QTest::newRow("protein, background")
        << ">ubq\n" + ubiquitin.repeated(2000) << "looks like protein";
    QTest::newRow("headers only, background")
        << QByteArray(">header\n").repeated(1000) << "The file holds no sequence.";
    QTest::newRow("README") << QByteArray("Korvia draws sequences.\nSee the manual, chapter 2.\n")
                            << "not a sequence file: it holds text of another kind";
    // The length is given because the data contains zero bytes; without it QByteArray would stop
    // at the first one.
    QTest::newRow("xz") << QByteArray("\xfd\x37\x7a\x58\x5a\x00\x00\x04\xe6\xd6", 10)
                        << "compressed with xz, which Korvia does not read";
}

void TestDocuments::failedOpenSaysWhy() {
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    BoxDetails details;
    const qint64 threshold = KorviaAppProbe::backgroundOpenBytes();
    // The row's name chooses the path: a tag ending in "background" lowers the threshold. A new
    // row of that kind needs at least 4,096 bytes of content, which is checked below, or it would
    // be read at once.
    const bool background = QByteArray(QTest::currentDataTag()).endsWith("background");
    if (background)
        KorviaAppProbe::setBackgroundOpenBytes(4096);
    const auto restore =
        qScopeGuard([threshold] { KorviaAppProbe::setBackgroundOpenBytes(threshold); });
    app->openDocumentFile(fixture("data.fa", content));
    if (background) {
        QVERIFY(content.size() >= 4096);
        // Shows that the call returned with the reading still going, so the box checked below came
        // from the background path.
        QVERIFY(probe->jobProgress()->isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!probe->jobProgress()->isBusy(), 20000);
    }
    QVERIFY(probe->docs().empty());
    QCOMPARE(watcher->boxes.size(), size_t(1));
    QCOMPARE(watcher->boxes.front().caption, QString("Error !"));
    QCOMPARE(watcher->boxes.front().text, QString("Could not open document !"));
    // The box's details name the file and this failure; the status bar is back to "Ready.".
    QCOMPARE(details.texts.size(), 1);
    QVERIFY2(details.texts[0].startsWith(dir->filePath("data.fa") + "\n"),
             qPrintable(details.texts[0]));
    QVERIFY2(details.texts[0].contains(reason), qPrintable(details.texts[0]));
    QCOMPARE(app->statusBar()->currentMessage(), QString("Ready."));
}

namespace {

// Fifty records of 1,000 bases, and memory (beside the 256 MiB the budget keeps in reserve)
// for two of them with their views (about 40 kB each) but not for the whole sequence (110 kB).
// The first record is long: the whole file does not fit the memory the tests leave, whatever
// the store packs, while the others fit it one or two at a time.
QByteArray fiftyRecords() {
    QByteArray text;
    // The record number is also the seed of its bases, so the content is the same on each call.
    // The tests rely on this when they build an index from a second call or compare rec7 with
    // bases(1000, 7).
    for (int i = 1; i <= 50; ++i)
        text += ">rec" + QByteArray::number(i) + " record " + QByteArray::number(i) + "\n" +
                bases(i == 1 ? 60000 : 1000, quint32(i)) + "\n";
    return text;
}
// One record needs about 39.9 kB with its view. Two take about 79.8 kB of the 85,000 bytes beyond
// the reserve, and the 5 kB or so left are too few for a third.
constexpr qint64 RoomForTwoRecords = (qint64(256) << 20) + 85000;

} // namespace

// Checks rows (0-based) of the records dialog and accepts it; background: the records are then
// read off the GUI thread (the whole file was tried on it).
void TestDocuments::chooseRecords(const QList<int>& rows, bool background, int* listed) {
    // rows and background are captured by value, as the handler runs after this function has
    // returned, inside the open that shows the dialog.
    watcher->onDialog = [this, rows, background, listed](QDialog* d) {
        auto* dialog = qobject_cast<RecordsDialog*>(d);
        QVERIFY(dialog != nullptr);
        RecordListModel* model = dialog->recordModel();
        QCOMPARE(dialog->recordList()->model(), model);
        if (listed)
            *listed = model->rowCount();
        // Rows count from 0 and record names from 1, so row 2 is rec3. The long first record is
        // not looked at here.
        QVERIFY(model->index(2).data().toString().startsWith("rec3 "));
        QVERIFY(model->index(2).data().toString().contains("1,000"));
        for (int row : rows)
            QVERIFY(model->setData(model->index(row), Qt::Checked, Qt::CheckStateRole));
        // The threshold drops to one byte only now, when the attempt at the whole file is over, so
        // that just the chosen records go to the background. It is not put back here; the callers
        // do that.
        if (background)
            KorviaAppProbe::setBackgroundOpenBytes(1);
        dialog->accept();
    };
}

// Rows 2, 6 and 9 stand for rec3, rec7 and rec10. The opened titles are listed in sorted order
// because the test sorts what it finds before comparing.
void TestDocuments::recordsOfferedWhenTooLarge_data() {
    QTest::addColumn<bool>("background");
    QTest::addColumn<QList<int>>("chosen");
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<QStringList>("refused");

    for (const bool background : {false, true}) {
        const char* how = background ? "in the background" : "at once";
        QTest::newRow(qPrintable(QString("two records, %1").arg(how)))
            << background << QList<int>{2, 6} << QStringList{"genome.fa [rec3]", "genome.fa [rec7]"}
            << QStringList();
        // Each would fit alone; together the third does not.
        QTest::newRow(qPrintable(QString("three records, %1").arg(how)))
            << background << QList<int>{2, 6, 9}
            << QStringList{"genome.fa [rec3]", "genome.fa [rec7]"} << QStringList{"rec10"};
    }
}

void TestDocuments::recordsOfferedWhenTooLarge() {
    QFETCH(bool, background);
    QFETCH(QList<int>, chosen);
    QFETCH(QStringList, opened);
    QFETCH(QStringList, refused);
    const QString path = fixture("genome.fa", fiftyRecords());
    MemoryBudget::setAvailableOverride(RoomForTwoRecords);
    const qint64 threshold = KorviaAppProbe::backgroundOpenBytes();
    const auto restore = qScopeGuard([threshold] {
        MemoryBudget::setAvailableOverride(-1);
        KorviaAppProbe::setBackgroundOpenBytes(threshold);
    });

    int listed = 0;
    chooseRecords(chosen, background, &listed);
    app->openDocumentFile(path);
    QCOMPARE(listed, 50);

    // A refused record is named with the figures, before anything is read.
    QCOMPARE(watcher->boxes.size(), size_t(refused.size()));
    // Going through refused in order also fixes the order of the boxes, and the count above rules
    // out a box for a record that was opened.
    for (qsizetype i = 0; i < refused.size(); ++i) {
        QCOMPARE(watcher->boxes[size_t(i)].caption, QString("Not enough memory"));
        QVERIFY2(watcher->boxes[size_t(i)].text.startsWith("The record " + refused[i] +
                                                           " needs about 39.9 kB of memory"),
                 qPrintable(watcher->boxes[size_t(i)].text));
    }
    if (background) {
        // The call has returned, the records are still being read, with progress and Cancel.
        QVERIFY(probe->docs().empty());
        QVERIFY(probe->jobProgress()->isBusy());
        QVERIFY(probe->jobProgress()->isVisible());
        QVERIFY(probe->jobProgress()->findChild<QToolButton*>() != nullptr);
        // Waiting for the number of documents turns the event loop, which lets finished readings
        // be delivered to the window.
        QTRY_COMPARE_WITH_TIMEOUT(probe->docs().size(), size_t(opened.size()), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!probe->jobProgress()->isBusy(), 20000);
    }
    QStringList titles;
    for (KorviaDoc* doc : probe->docs())
        titles << doc->title();
    // Records read in the background need not arrive in the order chosen, so titles are sorted
    // here and rec7 is looked up by its title below.
    titles.sort();
    QCOMPARE(titles, opened);
    KorviaDoc* seventh =
        probe->docs()[0]->title() == opened[1] ? probe->docs()[0] : probe->docs()[1];
    QCOMPARE(seventh->nucCount(), 1000);
    const std::vector<QChar>& seq = *seventh->getNucList();
    // The bases are made again from seed 7. A reading that began at the wrong offset, or ran on
    // into the next record, would differ in content or length.
    QCOMPARE(QString(seq.data(), qsizetype(seq.size())), QString::fromLatin1(bases(1000, 7)));
    for (KorviaDoc* doc : probe->docs())
        QCOMPARE(doc->views().size(), 1);
    QTRY_COMPARE(app->statusBar()->currentMessage(), QString("Ready."));
}

void TestDocuments::recordsOfferedFromIndex_data() {
    QTest::addColumn<bool>("older");
    QTest::addColumn<QString>("note");
    QTest::newRow("index") << false << QString();
    QTest::newRow("index older than the file")
        << true << QString("The index genome.fa.fai is not used: it is older than the file.");
}

// The records dialog lists the records the index beside the file lists, and says why an index
// was left aside.
void TestDocuments::recordsOfferedFromIndex() {
    QFETCH(bool, older);
    QFETCH(QString, note);
    const QString path = fixture("genome.fa", fiftyRecords());
    QFile fai(path + ".fai");
    QVERIFY(fai.open(QIODevice::WriteOnly));
    // The index is computed from a second call of fiftyRecords, which gives the same bytes as the
    // file beside it.
    QVERIFY(fai.write(fastaindexfiles::faiOf(fiftyRecords())) > 0);
    // Written out before its time is set: closing would write it (and its time) again.
    QVERIFY(fai.flush());
    const QDateTime modified = QFileInfo(path).lastModified();
    // A minute either way puts the index clearly on one side of the file's own time, beyond the
    // rounding of file times. The time is taken from the file and not from the clock, so the speed
    // of the test does not matter.
    QVERIFY(fai.setFileTime(older ? modified.addSecs(-60) : modified.addSecs(60),
                            QFileDevice::FileModificationTime));
    fai.close();
    MemoryBudget::setAvailableOverride(RoomForTwoRecords);
    const auto restore = qScopeGuard([] { MemoryBudget::setAvailableOverride(-1); });
    int listed = 0;
    QString said;
    // A handler of its own instead of chooseRecords, because here the dialog's labels are to be
    // read and nothing is to be opened.
    watcher->onDialog = [&listed, &said](QDialog* d) {
        auto* dialog = qobject_cast<RecordsDialog*>(d);
        QVERIFY(dialog != nullptr);
        listed = dialog->recordModel()->rowCount();
        // Row 49 is the last of the fifty records, so the list is complete whether it came from
        // the index or from the file itself.
        QVERIFY(dialog->recordModel()->index(49).data().toString().startsWith("rec50 "));
        QVERIFY(dialog->recordModel()->index(49).data().toString().contains("1,000"));
        // The texts of all labels are joined, so the test does not depend on which label carries
        // the note. With a usable index the word must not appear in any of them.
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            said += label->text() + '\n';
        dialog->reject();
    };
    app->openDocumentFile(path);
    QCOMPARE(listed, 50);
    QVERIFY(probe->docs().empty());
    if (note.isEmpty())
        QVERIFY2(!said.contains("index"), qPrintable(said));
    else
        QVERIFY2(said.contains(note), qPrintable(said));
}

// Uses a reader that waits until it is released, so that Cancel is certain to arrive while the
// reading is under way, however fast the machine. The second half repeats the reading without
// Cancel to show that the byte count can reach the full size.
void TestDocuments::recordReadingCancelled() {
    const QString path = fixture("genome.fa", fiftyRecords());
    const qint64 size = QFileInfo(path).size();
    MemoryBudget::setAvailableOverride(RoomForTwoRecords);
    const qint64 threshold = KorviaAppProbe::backgroundOpenBytes();
    auto held = std::make_shared<HeldReader>();
    // The reader is released first, also when a check fails early, so that no reading is left
    // waiting for a test that has ended. The guard shares ownership of held, which keeps it alive
    // until then.
    const auto restore = qScopeGuard([threshold, held] {
        held->release();
        MemoryBudget::setAvailableOverride(-1);
        KorviaAppProbe::setBackgroundOpenBytes(threshold);
    });
    probe->documents()->setReader(held->reader());
    // The last record: reading it goes through the whole file.
    chooseRecords({49}, true);
    app->openDocumentFile(path);
    // Clicking before the reading has begun would test something else, so this waits for its
    // start.
    QVERIFY(held->waitStarted(1));
    QVERIFY(probe->jobProgress()->isBusy());
    auto* cancel = probe->jobProgress()->findChild<QToolButton*>();
    QVERIFY(cancel != nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    // The reading goes on only now, with the cancellation already made, and has to notice it by
    // itself.
    held->release();
    QVERIFY(held->waitEnded(1));
    // The reading stopped at once rather than reading on to be thrown away.
    QVERIFY2(held->bytesRead() < size / 2, qPrintable(QString::number(held->bytesRead())));
    QTRY_VERIFY_WITH_TIMEOUT(!probe->jobProgress()->isBusy(), 20000);
    QVERIFY(probe->docs().empty());
    QVERIFY(watcher->boxes.empty());
    QCOMPARE(probe->status(), QString("Opening cancelled."));

    // Uncancelled, the same record is read through to the end of the file.
    KorviaAppProbe::setBackgroundOpenBytes(threshold);
    // The first round left the threshold at one byte. It was put back just above so that the whole
    // file is again tried on the GUI thread before the dialog appears.
    chooseRecords({49}, true);
    app->openDocumentFile(path);
    // The count covers both rounds: the cancelled reading was the first to end, this is the
    // second.
    QVERIFY(held->waitEnded(2));
    QCOMPARE(held->bytesRead(), size);
    QTRY_COMPARE_WITH_TIMEOUT(probe->docs().size(), size_t(1), 20000);
    QCOMPARE(probe->docs().front()->title(), QString("genome.fa [rec50]"));
}

void TestDocuments::sameRecordTwiceActivatesIt_data() {
    QTest::addColumn<bool>("background");
    QTest::newRow("at once") << false;
    QTest::newRow("in the background") << true;
}

void TestDocuments::sameRecordTwiceActivatesIt() {
    QFETCH(bool, background);
    const QString path = fixture("genome.fa", fiftyRecords());
    MemoryBudget::setAvailableOverride(RoomForTwoRecords);
    const qint64 threshold = KorviaAppProbe::backgroundOpenBytes();
    const auto restore = qScopeGuard([threshold] {
        MemoryBudget::setAvailableOverride(-1);
        KorviaAppProbe::setBackgroundOpenBytes(threshold);
    });
    int dialogs = 0;
    // Wraps the handler that chooseRecords has just installed, adding a count of how often the
    // dialog appears. The handler is copied before it is replaced, as the new one has to call it.
    const auto counted = [&] {
        chooseRecords({2}, background);
        const auto answer = watcher->onDialog;
        watcher->onDialog = [&dialogs, answer](QDialog* d) {
            ++dialogs;
            answer(d);
        };
    };
    counted();
    app->openDocumentFile(path);
    QTRY_COMPARE_WITH_TIMEOUT(probe->docs().size(), size_t(1), 20000);
    KorviaDoc* record = probe->docs().front();
    QCOMPARE(record->title(), QString("genome.fa [rec3]"));
    QTRY_COMPARE(active(), windowOf(record->views().value(0)));
    // chooseRecords may have left the threshold at one byte. Put back here, it lets the next file
    // open within the call, so that its document can be checked without waiting.
    KorviaAppProbe::setBackgroundOpenBytes(threshold);
    // Another document comes to the front.
    MemoryBudget::setAvailableOverride(-1);
    // The override had to go first: 48,502 bases take 97,004 bytes, more than the 85,000 left to
    // the records. It is set again below, since with plenty of memory the whole file would open
    // and no dialog would appear.
    app->openDocumentFile(fixture("lambda.fa", readFile(examplePath("lambda_phage.fa"))));
    QCOMPARE(probe->docs().size(), size_t(2));
    QVERIFY(active() != windowOf(record->views().value(0)));
    MemoryBudget::setAvailableOverride(RoomForTwoRecords);

    // The file is offered again; the same record brings its document forward.
    counted();
    app->openDocumentFile(path);
    QCOMPARE(dialogs, 2);
    // In the background row too nothing is being read: the open record is recognised before a
    // reading starts.
    QVERIFY(!probe->jobProgress()->isBusy());
    QCOMPARE(probe->docs().size(), size_t(2));
    QCOMPARE(active(), windowOf(record->views().value(0)));
    QVERIFY(watcher->boxes.empty());
}

// The GUI thread must stay free during both stages, reading and drawing. A timer on that thread is
// the measure: it can tick only while the event loop runs.
void TestDocuments::largeFileReadsInBackground() {
    const QByteArray seq = bases(3000000);
    const QString path = fixture("large.fa", fasta(seq));
    const qint64 threshold = KorviaAppProbe::backgroundOpenBytes();
    // 1 << 20 is 1,048,576 bytes, so the file of 3,000,000 bases lies above it and is read in the
    // background.
    KorviaAppProbe::setBackgroundOpenBytes(1 << 20);
    const auto restore =
        qScopeGuard([threshold] { KorviaAppProbe::setBackgroundOpenBytes(threshold); });
    // Ticks of a GUI timer while the file is read: the window keeps answering.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(1);

    app->openDocumentFile(path);
    QVERIFY(probe->docs().empty()); // the reading runs on
    QVERIFY(probe->jobProgress()->isBusy());
    QVERIFY(probe->jobProgress()->isVisible());
    app->openDocumentFile(path); // asked again while it reads: still one reading
    QTRY_COMPARE_WITH_TIMEOUT(probe->docs().size(), size_t(1), 20000);
    QVERIFY(ticks > 0);
    // Three million bases also draw off the GUI thread, shown in the same progress.
    const int ticksWhenRead = ticks;
    auto* plot = dynamic_cast<PlotView*>(probe->docs().front()->views().value(0));
    QVERIFY(plot != nullptr);
    // The drawing may already be over by now, so progress is required only if the view is still
    // being rebuilt.
    if (plot->isRebuilding())
        QVERIFY(probe->jobProgress()->isBusy());
    QTRY_VERIFY_WITH_TIMEOUT(!probe->jobProgress()->isBusy(), 20000);
    QVERIFY(!plot->isRebuilding());
    QVERIFY(ticks >= ticksWhenRead);
    KorviaDoc* doc = probe->docs().front();
    QCOMPARE(doc->nucCount(), int(seq.size()));
    QCOMPARE(doc->pathName(), path);
    QCOMPARE(doc->views().size(), 1);
    QCOMPARE(probe->status(), QString("Ready."));
    QVERIFY(watcher->boxes.empty());
}

void TestDocuments::backgroundReadingCancelled() {
    const QString path = fixture("large.fa", fasta(bases(2000000)));
    const qint64 threshold = KorviaAppProbe::backgroundOpenBytes();
    KorviaAppProbe::setBackgroundOpenBytes(1 << 20);
    const auto restore =
        qScopeGuard([threshold] { KorviaAppProbe::setBackgroundOpenBytes(threshold); });
    app->openDocumentFile(path);
    auto* cancel = probe->jobProgress()->findChild<QToolButton*>();
    QVERIFY(cancel != nullptr);
    // Clicked straight after the open has returned, with no held reader as in
    // recordReadingCancelled, so the reading may be at any point when the cancellation reaches it.
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!probe->jobProgress()->isBusy(), 20000);
    QVERIFY(probe->docs().empty());
    QVERIFY(watcher->boxes.empty());
    QCOMPARE(probe->status(), QString("Opening cancelled."));
    // Nothing of the cancelled reading stays: the file opens again.
    app->openDocumentFile(path);
    // A reading still noted as running for this path would swallow the second request, as
    // largeFileReadsInBackground shows, and no document would ever come.
    QTRY_COMPARE_WITH_TIMEOUT(probe->docs().size(), size_t(1), 20000);
}

void TestDocuments::fitWholeCurveAction() {
    app->openDocumentFile(fixture("lambda.fa", readFile(examplePath("lambda_phage.fa"))));
    auto* plot = dynamic_cast<PlotView*>(probe->docs().front()->views().value(0));
    QVERIFY(plot != nullptr);
    QAction* fit = menuEntry(probe->viewMenu(), "&Fit Whole Curve");
    QCOMPARE(fit->shortcut(), QKeySequence(Qt::Key_Home));
    // Starts from the present camera and changes two angles, so the view is clearly away from the
    // side-on position that Fit has to restore.
    PlotView::Camera turned = plot->camera();
    turned.xRot = 30;
    turned.zRot = 45;
    plot->setCamera(turned);

    fit->trigger();
    // Side-on again, moved so that the curve's start is at the left of the box.
    const PlotView::Camera fitted = plot->camera();
    QCOMPARE(fitted.xRot, 0.0f);
    QCOMPARE(fitted.yRot, 90.0f);
    QCOMPARE(fitted.zRot, 0.0f);
    QVERIFY(fitted.xTrans != turned.xTrans);
}

// Fit Whole Curve scales the axes apart for a curve too long and thin to see with equal axes,
// says so in the status bar, and leaves a short curve in equal axes with the status as it was.
void TestDocuments::fitChoosesTheAspect_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("fill");
    QTest::newRow("short") << 100 << false;
    QTest::newRow("long") << 300000 << true;
}

void TestDocuments::fitChoosesTheAspect() {
    QFETCH(int, length);
    QFETCH(bool, fill);
    app->openDocumentFile(fixture("walk.fa", fasta(bases(length))));
    QTRY_COMPARE_WITH_TIMEOUT(probe->docs().size(), size_t(1), 20000);
    auto* plot = dynamic_cast<PlotView*>(probe->docs().front()->views().value(0));
    QVERIFY(plot != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!plot->isRebuilding(), 20000);
    // Taken after the drawing has finished, so that a message about the drawing cannot be mistaken
    // for one from Fit.
    const QString before = app->statusBar()->currentMessage();
    menuEntry(probe->viewMenu(), "&Fit Whole Curve")->trigger();
    QCOMPARE(plot->aspect() == CameraController::Aspect::Fill, fill);
    const QString said = app->statusBar()->currentMessage();
    if (fill) {
        // A scale below 1 means the long axis is drawn shorter in proportion to the others; 1
        // means equal axes.
        QVERIFY(plot->zScale() < 1);
        QVERIFY2(said.contains(QStringLiteral("axes scaled apart (z x ")), qPrintable(said));
    } else {
        QCOMPARE(plot->zScale(), 1.0);
        QCOMPARE(said, before);
    }
}

// View > Equal Axes and Axes Scaled to Fill set the active view's aspect, and their check
// follows the active window; Fit Whole Curve's choice shows there too.
void TestDocuments::aspectMenuFollowsTheActiveView() {
    KorviaDoc* first = open("first.fa", fasta(bases(2000, 1)));
    app->openDocumentFile(fixture("second.fa", fasta(bases(300000, 2))));
    // A document of 300,000 bases may be read in the background, so its arrival is waited for.
    QTRY_COMPARE_WITH_TIMEOUT(probe->docs().size(), size_t(2), 20000);
    KorviaDoc* second = probe->docs().back();
    auto* a = dynamic_cast<PlotView*>(first->views().value(0));
    auto* b = dynamic_cast<PlotView*>(second->views().value(0));
    QVERIFY(a != nullptr && b != nullptr);
    for (PlotView* plot : {a, b})
        QTRY_VERIFY_WITH_TIMEOUT(!plot->isRebuilding(), 20000);
    QAction* fillAxes = menuEntry(probe->viewMenu(), "A&xes Scaled to Fill");
    QAction* equalAxes = menuEntry(probe->viewMenu(), "E&qual Axes");
    QVERIFY(fillAxes && equalAxes && fillAxes->isCheckable() && equalAxes->isCheckable());
    // Folds the two checks into one letter, so that a single comparison covers both actions. '?'
    // stands for both or neither being checked, which no step of this test may reach.
    const auto checked = [&] {
        return fillAxes->isChecked() && !equalAxes->isChecked()   ? 'F'
               : !fillAxes->isChecked() && equalAxes->isChecked() ? 'E'
                                                                  : '?';
    };
    activate(a);
    QCOMPARE(checked(), 'E');
    // Counts changes of the first view only; what happens to the second must not add to it.
    QSignalSpy told(a, &PlotView::aspectChanged);
    fillAxes->trigger();
    QCOMPARE(a->aspect(), CameraController::Aspect::Fill);
    QVERIFY(a->zScale() != 1.0);
    QCOMPARE(told.size(), 1);
    // The aspect belongs to each view: changing it in the active one leaves the other in equal
    // axes, and the menu shows that as soon as the other becomes active.
    QCOMPARE(b->aspect(), CameraController::Aspect::Equal);
    QCOMPARE(checked(), 'F');
    activate(b);
    QCOMPARE(checked(), 'E');
    // Fit Whole Curve chooses Fill for the genome: the check says so at once.
    menuEntry(probe->viewMenu(), "&Fit Whole Curve")->trigger();
    QCOMPARE(b->aspect(), CameraController::Aspect::Fill);
    QCOMPARE(checked(), 'F');
    activate(a);
    QCOMPARE(checked(), 'F');
    equalAxes->trigger();
    QCOMPARE(a->aspect(), CameraController::Aspect::Equal);
    QCOMPARE(a->zScale(), 1.0);
    // One signal for the change to Fill and one for the change back. Activating windows and
    // fitting the other view added none.
    QCOMPARE(told.size(), 2);
    QCOMPARE(checked(), 'E');
    QCOMPARE(b->aspect(), CameraController::Aspect::Fill);
    // The picture follows: the legend's note in the view's overlay.
    QVERIFY(a->scene().overlays.zScale == 1.0);
    QCOMPARE(b->scene().overlays.zScale, b->zScale());

    // A window without axes: the choice goes back, the status bar says why, no view changes.
    probe->navigator()->setCurrentIndex(probe->navigatorModel()->indexOf(first));
    // Confirms that the top-level entry brought up the text window, which has no axes; otherwise
    // the steps below would act on a plot.
    QVERIFY(dynamic_cast<PlotView*>(viewOf(probe->workspace()->activeSubWindow())) == nullptr);
    QCOMPARE(checked(), 'E');
    fillAxes->trigger();
    // Triggering a checkable action moves its check by itself, so the application has to set it
    // back to the earlier state when no view takes the choice.
    QCOMPARE(checked(), 'E');
    const QString said = app->statusBar()->currentMessage();
    QVERIFY2(said.contains(QStringLiteral("activate one first")), qPrintable(said));
    QCOMPARE(a->aspect(), CameraController::Aspect::Equal);
    QCOMPARE(b->aspect(), CameraController::Aspect::Fill);
}

// Makes the main function that creates the application object and runs the private slots as tests.
// The moc file is included below because the Q_OBJECT class is defined in this source and not in a
// header.
QTEST_MAIN(TestDocuments)
#include "tst_documents.moc"
