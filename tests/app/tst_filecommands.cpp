// The File commands through their menu entries and accelerators: Open, Save, Save as, Close,
// Print and Exit, with their dialogs answered by the test.

#include "tests/app/boxdetails.h"
#include "tests/support/appfixture.h"
#include "tests/support/gzipfiles.h"

#include "app/recentfiles.h"

#include <QProcess>
#include <QPrintDialog>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/resource.h>

// Drives the application's File menu and shortcuts from outside and then checks files on disk,
// window titles, the navigator, the status text and the boxes shown. Each data row starts its own
// application in init() and stops it in cleanup(). A test that needs a particular dialog answer
// must install watcher->onDialog before triggering the command, because the command returns only
// after its dialog has been dealt with; the checks then read what the watcher and the seen fields
// recorded. Quitting is the exception: it runs in a second process started from this same program,
// which reports its final state on standard output.
class TestFileCommands : public QObject, protected AppFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void noDocumentToSave_data();
    void noDocumentToSave();
    void accelerators_data();
    void accelerators();
    void openThroughDialog_data();
    void openThroughDialog();
    void saveGoesToSaveAsUnlessKor_data();
    void saveGoesToSaveAsUnlessKor();
    void saveWritesKorInPlace();
    void saveAsExtension_data();
    void saveAsExtension();
    void saveAsCancelled();
    void saveAsRenamesWindowsAndEntry();
    void failedSave_data();
    void failedSave();
    void close_data();
    void close();
    void print_data();
    void print();
    void exitAsksNothing_data();
    void exitAsksNothing();

private:
    // The File menu's entry with this text.
    QAction* entry(const QString& text) { return menuEntry(probe->fileMenu(), text); }
    // Installs the answer for file dialogs that follow and notes how each was set up before
    // accepting it with path. The handler stays installed until replaced, so a test saving twice
    // under different names calls this again.
    void answerSaveWith(const QString& path) {
        watcher->onDialog = [this, path](QDialog* d) {
            auto* files = qobject_cast<QFileDialog*>(d);
            if (files != nullptr) {
                seenDirectory = files->directory().absolutePath();
                seenFilters = files->nameFilters();
                seenMode = files->acceptMode();
            }
            acceptFileDialog(d, path);
        };
    }

    // What the last file dialog showed, copied while it was up, since the test can only compare it
    // after the command has returned.
    QString seenDirectory;
    QStringList seenFilters;
    QFileDialog::AcceptMode seenMode = QFileDialog::AcceptOpen;
};

void TestFileCommands::init() {
    // One test object serves all rows, so values left by an earlier row's dialog would otherwise
    // let a check pass although no dialog came up.
    seenDirectory.clear();
    seenFilters.clear();
    QVERIFY(startApp());
}

void TestFileCommands::cleanup() {
    // Qt Test runs this after every row, so a dialog left in the watcher's unanswered list fails
    // the row that raised it, even where the test itself did not look.
    QVERIFY(watcher->unanswered.isEmpty());
    stopApp();
}

void TestFileCommands::noDocumentToSave_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("Save") << "&Save";
    QTest::newRow("Save as") << "Save &as...";
}

void TestFileCommands::noDocumentToSave() {
    QFETCH(QString, command);
    entry(command)->trigger();
    // A failed QCOMPARE returns from the test, so boxes[0] below is read only when there is
    // exactly one box.
    QCOMPARE(watcher->boxes.size(), size_t(1));
    QCOMPARE(watcher->boxes[0].caption, QString("I/O Error !"));
    QCOMPARE(watcher->boxes[0].text, QString("There is no document to save !"));
    QCOMPARE(probe->status(), QString("Ready.")); // unchanged
    QVERIFY(watcher->dialogStatus.isEmpty());
}

void TestFileCommands::accelerators_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("during"); // status while its dialog is up; empty: no dialog
    QTest::newRow("Ctrl+S saves (here: as)")
        << int(Qt::Key_S) << "Saving file under new filename...";
    QTest::newRow("Ctrl+P prints") << int(Qt::Key_P) << "Printing...";
    QTest::newRow("Ctrl+O opens") << int(Qt::Key_O) << "Opening file...";
    QTest::newRow("Ctrl+W closes") << int(Qt::Key_W) << "";
}

// Opens a FASTA document, presses Ctrl with the row's key and compares the status noted while the
// dialog was up. Ctrl+S lands in the save-as dialog because the document is not a .kor file.
void TestFileCommands::accelerators() {
    QFETCH(int, key);
    QFETCH(QString, during);
    // A QPointer turns null when its object is destroyed, which is how the check below tells a
    // closed document from one that is still open.
    QPointer<KorviaDoc> doc = open("acc.fa", fasta(bases(300)));
    // Shortcuts are delivered only to the active window, so the key must wait until the window
    // system has made it active.
    app->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(app.get()));

    QTest::keyClick(app.get(), Qt::Key(key), Qt::ControlModifier);

    if (!during.isEmpty()) {
        // The QTRY form keeps the event loop running while it waits, so a dialog that appears
        // slightly after the key press still counts.
        QTRY_COMPARE(watcher->dialogStatus.size(), 1);
        QCOMPARE(watcher->dialogStatus.first(), during);
    } else {
        QVERIFY(watcher->dialogStatus.isEmpty());
    }
    // Of the four keys only Ctrl+W may destroy the document; for the others it must still exist.
    QCOMPARE(doc.isNull(), key == Qt::Key_W);
    QVERIFY(watcher->boxes.empty());
    QTRY_COMPARE(probe->status(), QString("Ready."));
}

void TestFileCommands::openThroughDialog_data() {
    QTest::addColumn<bool>("accept");
    QTest::newRow("chosen") << true;
    QTest::newRow("cancelled") << false;
}

void TestFileCommands::openThroughDialog() {
    QFETCH(bool, accept);
    const QString path = fixture("chosen.fa", fasta(bases(400)));
    // No folder opened from yet.
    app->findChild<RecentFiles*>()->setLastFolder(QString());
    QString seenFilter;
    watcher->onDialog = [&](QDialog* d) {
        auto* files = qobject_cast<QFileDialog*>(d);
        // Inside the handler QVERIFY returns from the lambda only; the failure is still recorded
        // against the running test.
        QVERIFY(files != nullptr);
        seenDirectory = files->directory().absolutePath();
        seenFilters = files->nameFilters();
        seenMode = files->acceptMode();
        seenFilter = files->selectedNameFilter();
        if (accept) {
            acceptFileDialog(d, path);
        } else {
            d->reject();
        }
    };

    entry("&Open...")->trigger();

    QCOMPARE(watcher->dialogStatus, QStringList({"Opening file..."}));
    QCOMPARE(seenMode, QFileDialog::AcceptOpen);
    // The expected start folder depends on the machine: /home/genebank where it exists, otherwise
    // the current directory. The check repeats that choice so it holds on both kinds of machine.
    const QString start =
        QDir("/home/genebank").exists() ? QString("/home/genebank") : QDir::currentPath();
    QCOMPARE(seenDirectory, QDir(start).absolutePath());
    const QString all = "All sequence files (*.fa *.fasta *.fna *.ffn *.fas *.fq *.fastq *.gb "
                        "*.gbk *.genbank *.embl *.seq *.kor *.gz)";
    QCOMPARE(seenFilters, QStringList({all, "Sequence Files *.seq", "Korvia Files *.kor",
                                       "Fasta Files (*.fasta *.fna)", "All files (*)"}));
    QCOMPARE(seenFilter, all);
    // Cancelling must leave no document behind, while accepting gives exactly one document with
    // one window.
    QCOMPARE(probe->docs().size(), size_t(accept ? 1 : 0));
    if (accept) {
        QCOMPARE(probe->docs().front()->pathName(), path);
        QCOMPARE(probe->workspace()->subWindowList().size(), 1);
    }
    QCOMPARE(probe->status(), QString("Ready."));
}

void TestFileCommands::saveGoesToSaveAsUnlessKor_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("FASTA") << "lambda.fa" << fasta(bases(1000));
    QTest::newRow("GenBank") << "phiX174.seq" << readFile(examplePath("phiX174.gbk"));
    // Holds GenBank text: writing .kor over it would lose the file.
    QTest::newRow("x.kor.seq") << "x.kor.seq" << readFile(examplePath("phiX174.gbk"));
    // A compressed .kor keeps its name: writing plain text over it would change the file.
    QTest::newRow("gzip z.kor") << "z.kor"
                                << gzipfiles::gzipMember(
                                       kor(300, 1, 1, 500, 40, "750", allOn(), bases(500)));
}

// Saves a document that may not be overwritten, checks the save-as dialog and the untouched
// original, then saves again to show that the document now belongs to saved.kor.
void TestFileCommands::saveGoesToSaveAsUnlessKor() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    KorviaDoc* doc = open(name, content);
    // A value set after loading proves that the file is written from the current state: the saved
    // text must begin with 123, and with 124 after the second save.
    probe->kValSlider()->setValue(123);
    // The name is given without an extension; the command adds one, so the checks below look for
    // saved.kor.
    answerSaveWith(dir->filePath("saved"));

    entry("&Save")->trigger();

    QCOMPARE(watcher->dialogStatus, QStringList({"Saving file under new filename..."}));
    QCOMPARE(seenMode, QFileDialog::AcceptSave);
    const QString start = QDir("/home").exists() ? QString("/home") : QDir::homePath();
    QCOMPARE(seenDirectory, QDir(start).absolutePath());
    QCOMPARE(seenFilters, QStringList({"Korvia Files *.kor"}));
    QCOMPARE(readFile(dir->filePath(name)), content); // the original is untouched
    const QByteArray saved = readFile(dir->filePath("saved.kor"));
    QVERIFY(saved.startsWith("123 1 1 "));
    QCOMPARE(doc->pathName(), dir->filePath("saved.kor"));
    QCOMPARE(doc->title(), QString("saved.kor"));
    QCOMPARE(probe->status(), QString("Ready."));
    // Only a document with features is asked about them (and the watcher saves anyway).
    const bool features = !doc->featureTracks().front()->features.empty();
    // The raw input serves as a cross-check on the parsed document: a feature list must be present
    // exactly when the input text contains FEATURES.
    QCOMPARE(features, content.contains("FEATURES"));
    QCOMPARE(watcher->boxes.size(), std::size_t(features ? 1 : 0));
    if (features)
        QVERIFY(watcher->boxes[0].text.startsWith(
            "The .kor file keeps the sequence and its parameters, not its "));

    // Saving again now writes in place, without a dialog.
    probe->kValSlider()->setValue(124);
    entry("&Save")->trigger();
    // The count covers both saves, so it stays at 1 only if the second one raised no dialog.
    QCOMPARE(watcher->dialogStatus.size(), 1);
    QVERIFY(readFile(dir->filePath("saved.kor")).startsWith("124 1 1 "));
}

// Compares the whole file byte for byte with one built from the expected values: 300 becomes 77
// and 40 becomes 100, while any other changed field would fail the check.
void TestFileCommands::saveWritesKorInPlace() {
    const QByteArray seq = bases(500);
    KorviaDoc* doc = open("y.kor", kor(300, 1, 1, 500, 40, "750", allOn(), seq));
    probe->kValSlider()->setValue(77);
    probe->zValSlider()->setValue(100);
    // Taken before saving, because an in-place save must leave the window caption as it was.
    const QString caption = probe->workspace()->activeSubWindow()->windowTitle();

    entry("&Save")->trigger();

    QVERIFY(watcher->dialogStatus.isEmpty());
    QVERIFY(watcher->boxes.empty());
    QCOMPARE(readFile(dir->filePath("y.kor")), kor(77, 1, 1, 500, 100, "750", allOn(), seq));
    QCOMPARE(doc->title(), QString("y.kor"));
    QCOMPARE(probe->workspace()->activeSubWindow()->windowTitle(), caption);
    QCOMPARE(probe->status(), QString("Ready."));
}

// Only a lower-case .kor at the very end counts as the extension. So curve.KOR becomes
// curve.KOR.kor, and a.kor.bak becomes a.kor.bak.kor.
void TestFileCommands::saveAsExtension_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("no extension") << "curve"
                                  << "curve.kor";
    QTest::newRow(".kor") << "curve.kor"
                          << "curve.kor";
    QTest::newRow(".KOR") << "curve.KOR"
                          << "curve.KOR.kor";
    QTest::newRow(".kor inside") << "a.kor.bak"
                                 << "a.kor.bak.kor";
}

void TestFileCommands::saveAsExtension() {
    QFETCH(QString, typed);
    QFETCH(QString, written);
    open("e.fa", fasta(bases(200)));
    answerSaveWith(dir->filePath(typed));
    entry("Save &as...")->trigger();
    QVERIFY(QFile::exists(dir->filePath(written)));
    // Comparing the full listing also rules out a second file under the typed name. The list is
    // sorted to match the name order of entryList: curve.kor comes before e.fa.
    QStringList expected{"e.fa", written};
    expected.sort();
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files, QDir::Name), expected);
}

void TestFileCommands::saveAsCancelled() {
    open("c.fa", fasta(bases(200)));
    // Rejecting the dialog must leave the folder, the title and the status as they were before the
    // command.
    watcher->onDialog = [](QDialog* d) { d->reject(); };
    entry("Save &as...")->trigger();
    QCOMPARE(watcher->dialogStatus, QStringList({"Saving file under new filename..."}));
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList({"c.fa"}));
    QCOMPARE(probe->status(), QString("Ready."));
    QCOMPARE(probe->docs().front()->title(), QString("c.fa"));
}

// Renames a document that has two windows while another document is open, then checks that window
// captions, the navigator entry and the link between them all follow the new name.
void TestFileCommands::saveAsRenamesWindowsAndEntry() {
    KorviaDoc* doc = open("old.fa", fasta(bases(300)));
    open("other.fa", fasta(bases(300, 9)));
    QTreeView* nav = probe->navigator();
    // Opening other.fa made that document current, so old.fa is selected again here; this also
    // gives it the second window whose caption is checked below.
    nav->setCurrentIndex(navigatorEntry(nav, 0, 1)); // old.fa Origin
    QCOMPARE(probe->currentDoc(), doc);
    answerSaveWith(dir->filePath("zz-new"));

    entry("Save &as...")->trigger();

    QCOMPARE(doc->title(), QString("zz-new.kor"));
    QCOMPARE(windowOf(doc->views().at(0))->windowTitle(), QString("zz-new.kor:1"));
    QCOMPARE(windowOf(doc->views().at(1))->windowTitle(), QString("zz-new.kor:2"));
    // The entry takes the new title (and sorts by it).
    QCOMPARE(navigatorTexts(nav), QStringList({"other.fa", "zz-new.kor"}));
    // Activating its windows finds the entry: no "Invalid Parent Name".
    probe->workspace()->setActiveSubWindow(windowOf(probe->docs()[1]->views().at(0)));
    // The other document's window was activated just before, so this is a real change of window
    // and makes the navigator look up the renamed entry.
    probe->workspace()->setActiveSubWindow(windowOf(doc->views().at(0)));
    QCOMPARE(nav->currentIndex().parent().data().toString(), QString("zz-new.kor"));
    QCOMPARE(nav->currentIndex().data().toString(), QString("Gap Stripped"));
    // The renamed document is now at row 1, since zz-new.kor sorts after other.fa; before the save
    // it was at row 0.
    nav->setCurrentIndex(navigatorEntry(nav, 1, 2)); // Pentagon through the new entry
    QVERIFY(doc->view(ViewPentagon) != nullptr);
    QVERIFY(watcher->boxes.empty());

    // With one window the caption is the bare title.
    open("single.fa", fasta(bases(100)));
    answerSaveWith(dir->filePath("single-saved"));
    entry("Save &as...")->trigger();
    QCOMPARE(probe->workspace()->activeSubWindow()->windowTitle(), QString("single-saved.kor"));
}

void TestFileCommands::failedSave_data() {
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("Save in place") << true;
    QTest::newRow("Save as") << false;
}

// Makes the write fail through the process's file size limit, then checks the error box and that
// neither the old file nor the document has changed.
void TestFileCommands::failedSave() {
    QFETCH(bool, inPlace);
    BoxDetails details;
    // With 20000 bases the file is far above the 1000 byte limit set below, so writing it cannot
    // succeed.
    const QByteArray old = kor(300, 1, 1, 20000, 40, "750", allOn(), bases(20000));
    KorviaDoc* doc = open("full.kor", old);
    probe->kValSlider()->setValue(99);
    if (!inPlace) {
        answerSaveWith(dir->filePath("fresh"));
    }

    // Files larger than 1000 bytes cannot be written, as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    // Exceeding the limit raises SIGXFSZ, which would end the process by default. With the signal
    // ignored the write returns an error instead, which the save code can report.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    // Only the soft limit is lowered. The hard limit stays, so an ordinary process may raise the
    // soft one again afterwards.
    limited.rlim_cur = 1000;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    entry(inPlace ? "&Save" : "Save &as...")->trigger();
    // Restored before the other checks, because a failing check returns at once and would leave
    // the limit in force for the remaining tests and their output.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);

    QCOMPARE(watcher->boxes.size(), size_t(1));
    QCOMPARE(watcher->boxes[0].caption, QString("I/O Error !"));
    QCOMPARE(watcher->boxes[0].text, QString("Could not save the current document !"));
    // The box names the file and the reason.
    QCOMPARE(details.texts.size(), 1);
    const QString target = dir->filePath(inPlace ? "full.kor" : "fresh.kor");
    QVERIFY2(details.texts[0].startsWith(target + "\n"), qPrintable(details.texts[0]));
    // Longer than the path plus its line break means that some reason text follows the file name.
    QVERIFY2(details.texts[0].size() > target.size() + 1, qPrintable(details.texts[0]));
    // Matters most for the in-place row: a failed save must not have truncated or partly replaced
    // the existing file.
    QCOMPARE(readFile(dir->filePath("full.kor")), old);
    // No partly written fresh.kor may remain after the failed save as.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList({"full.kor"}));
    QCOMPARE(doc->title(), QString("full.kor"));
    // A failed command ends as every other does.
    QCOMPARE(probe->status(), QString("Ready."));
}

void TestFileCommands::close_data() {
    QTest::addColumn<bool>("twoWindows");
    QTest::newRow("one window: the document goes") << false;
    QTest::newRow("two windows: the document stays") << true;
}

// Close acts on the active window; the document goes with its last window. With two windows the
// newer one closes and the Gap Stripped view remains.
void TestFileCommands::close() {
    QFETCH(bool, twoWindows);
    QPointer<KorviaDoc> doc = open("close.fa", fasta(bases(300)));
    if (twoWindows) {
        // Selecting a child entry in the navigator opens that view in a second window, which
        // becomes the active one.
        probe->navigator()->setCurrentIndex(navigatorEntry(probe->navigator(), 0, 3));
    }
    QPointer<QMdiSubWindow> activeWindow = probe->workspace()->activeSubWindow();

    entry("&Close")->trigger();
    // Qt objects released with deleteLater live on until the event loop handles them, so pending
    // deletions are carried out before the QPointers are tested.
    flushDeletes();

    QVERIFY(activeWindow.isNull());
    QCOMPARE(doc.isNull(), !twoWindows);
    QCOMPARE(probe->docs().size(), size_t(twoWindows ? 1 : 0));
    QCOMPARE(probe->navigator()->model()->rowCount(), twoWindows ? 1 : 0);
    if (twoWindows) {
        QCOMPARE(doc->views().size(), 1);
        QVERIFY(doc->view(ViewGapStripped) != nullptr);
    }
    QCOMPARE(probe->status(), QString("Ready."));
    QVERIFY(watcher->boxes.empty());
}

void TestFileCommands::print_data() {
    QTest::addColumn<bool>("textView");
    QTest::addColumn<bool>("accept");
    QTest::newRow("3D view") << false << true;
    QTest::newRow("text view") << true << true;
    QTest::newRow("cancelled") << false << false;
}

void TestFileCommands::print() {
    QFETCH(bool, textView);
    QFETCH(bool, accept);
    open("print.fa", fasta(bases(2000)));
    if (textView) {
        // Without a child index this selects the document's own entry, which shows its text; the
        // other rows print the view that opening the file gave.
        probe->navigator()->setCurrentIndex(navigatorEntry(probe->navigator(), 0));
    }
    const QString pdf = dir->filePath("out.pdf");
    // An output file name makes the printer write to that file, so no real printer is needed and
    // the result can be examined.
    probe->printer()->setOutputFileName(pdf);
    bool sawPrintDialog = false;
    watcher->onDialog = [&](QDialog* d) {
        // Records whether the dialog was a print dialog; the check waits until after the command,
        // where a failure can end the test itself.
        sawPrintDialog = qobject_cast<QPrintDialog*>(d) != nullptr;
        if (accept) {
            d->accept();
        } else {
            d->reject();
        }
    };

    entry("&Print")->trigger();

    QVERIFY(sawPrintDialog);
    QCOMPARE(watcher->dialogStatus, QStringList({"Printing..."}));
    QCOMPARE(probe->status(), QString("Ready."));
    const QByteArray out = readFile(pdf);
    if (!accept) {
        // A cancelled print must not have produced any output.
        QVERIFY(out.isEmpty());
        return;
    }
    QVERIFY(out.startsWith("%PDF"));
    // The picture of a 3D view as vectors (no bitmap), the glyphs of the text.
    if (textView)
        QVERIFY(out.contains("/Font"));
    else
        QVERIFY(!out.contains("/Subtype /Image"));
}

// Quitting ends the application's event loop for good, so each way of quitting runs in a
// child process of this test program: a window with an open document, the command, the loop.
int quitChild(const QByteArray& how) {
    KorviaApp window;
    KorviaAppProbe probe(&window);
    ModalWatcher watcher(&window);
    QTemporaryDir dir;
    window.openDocumentFile(writeFile(dir.filePath("exit.fa"), fasta(bases(300))));
    QPointer<KorviaDoc> doc = probe.docs().front();
    // A zero timer fires once the event loop is running; a quit issued before exec() would have no
    // loop to end.
    QTimer::singleShot(0, &window, [&] {
        if (how == "key") {
            window.activateWindow();
            if (!QTest::qWaitForWindowActive(&window)) {
                QCoreApplication::exit(3);
            }
            QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
        } else {
            for (QAction* a : probe.fileMenu()->actions()) {
                if (a->text() == "E&xit") {
                    a->trigger();
                }
            }
        }
    });
    QTimer::singleShot(10000, &window, [] { QCoreApplication::exit(2); }); // not quitted
    const int code = QApplication::exec();
    // Printed while the window, watcher and folder still exist, so it shows the state that
    // quitting left and not that of their destructors. The parent compares this line literally, so
    // both must change together.
    std::printf("boxes %d dialogs %d document %d files %d status %s\n", int(watcher.boxes.size()),
                int(watcher.dialogStatus.size()), doc.isNull() ? 0 : 1,
                int(QDir(dir.path()).entryList(QDir::Files).size()), qPrintable(probe.status()));
    return code;
}

void TestFileCommands::exitAsksNothing_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("File > Exit") << "menu";
    QTest::newRow("Ctrl+Q") << "key";
}

void TestFileCommands::exitAsksNothing() {
    QFETCH(QString, how);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The rest of the environment is passed on so that the child finds the same display and
    // libraries; this variable makes main() take the quitting branch.
    env.insert("KORVIA_QUIT_CHILD", how);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    // Well above the child's own 10 second timeout, so a quit that does not work shows up as exit
    // code 2 and not as a timeout here.
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // Nothing asked, nothing closed or saved on the way out; "Ready." at the end.
    QCOMPARE(child.readAllStandardOutput().trimmed(),
             QByteArray("boxes 0 dialogs 0 document 1 files 1 status Ready."));
}

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Checked before any test runs, since the child must print only its own state line and must
    // not start the tests again, which would launch further children.
    const QByteArray how = qgetenv("KORVIA_QUIT_CHILD");
    if (!how.isEmpty()) {
        return quitChild(how);
    }
    TestFileCommands test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filecommands.moc"
