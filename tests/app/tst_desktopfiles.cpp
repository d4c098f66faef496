// The main window as a desktop program: where File > Open starts and what it shows, the recent
// files across runs, files dropped onto the window, the boxes of failed opens, the overwrite
// question of Save as, saving where no temporary file can be made, the active window after a
// close and the status bar after each command.

#include "tests/app/boxdetails.h"
#include "tests/support/appfixture.h"

#include "app/recentfiles.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QListView>
#include <QMimeData>
#include <QSettings>
#include <QStatusTipEvent>
#include <QToolButton>
#include <QUrl>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Root passes every permission check; while this lives the calling thread is checked as the
// owner of its files would be, so read-only folders and files mean what they say.
class OwnerPermissionsOnly {
public:
    OwnerPermissionsOnly() {
        syscall(SYS_capget, &header, saved);
        __user_cap_data_struct reduced[2] = {saved[0], saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        syscall(SYS_capset, &header, reduced);
    }
    ~OwnerPermissionsOnly() { syscall(SYS_capset, &header, saved); }
    OwnerPermissionsOnly(const OwnerPermissionsOnly&) = delete;
    OwnerPermissionsOnly& operator=(const OwnerPermissionsOnly&) = delete;

private:
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2] = {};
};

// The entries of a menu as shown: text, or "-" for a separator.
QStringList entries(QMenu* menu) {
    QStringList list;
    for (QAction* a : menu->actions())
        list << (a->isSeparator() ? QString("-") : a->text());
    return list;
}

} // namespace

class TestDesktopFiles : public QObject, protected AppFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openShowsEverySequenceFile();
    void openStartsWhereLastOpened();
    void recentFilesAcrossRuns();
    void recentFilesKeepTen();
    void recentFilesTrimmedWhenRead();
    void dropOpensEachFile_data();
    void dropOpensEachFile();
    void failedOpenNamesPathAndReason_data();
    void failedOpenNamesPathAndReason();
    void saveAsAsksAboutTheFileWritten_data();
    void saveAsAsksAboutTheFileWritten();
    void saveWritesInPlaceWhereNoTemporaryFileFits();
    void closingActivatesARemainingWindow_data();
    void closingActivatesARemainingWindow();
    void cancelledOpenEndsReady();
    void reopeningAnOpenFileEndsReady();

private:
    // A fresh window as the next run of the program would make it.
    void restart() {
        watcher.reset();
        probe.reset();
        app.reset();
        app = std::make_unique<KorviaApp>();
        probe = std::make_unique<KorviaAppProbe>(app.get());
        watcher = std::make_unique<ModalWatcher>(app.get());
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
    }
    QMenu* recentMenu() {
        QMenu* menu = menuEntry(probe->fileMenu(), "Open &Recent")->menu();
        emit menu->aboutToShow(); // filled as it is shown
        return menu;
    }
    // The folder the Open dialog starts in, the dialog then cancelled.
    QString openStart() {
        QString seen;
        watcher->onDialog = [&seen](QDialog* d) {
            seen = qobject_cast<QFileDialog*>(d)->directory().absolutePath();
            d->reject();
        };
        menuEntry(probe->fileMenu(), "&Open...")->trigger();
        watcher->onDialog = nullptr;
        return seen;
    }
    void makeActive() {
        app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(app.get()));
    }

    QTemporaryDir settingsDir;
};

void TestDesktopFiles::initTestCase() {
    // Settings of this program's own, never the user's.
    QVERIFY(settingsDir.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
}

void TestDesktopFiles::init() {
    QFile::remove(settingsDir.filePath("Korvia/Korvia.ini"));
    QVERIFY(startApp());
}

void TestDesktopFiles::cleanup() {
    QVERIFY(watcher->unanswered.isEmpty());
    stopApp();
}

void TestDesktopFiles::openShowsEverySequenceFile() {
    QStringList shown;
    QString filter;
    watcher->onDialog = [&](QDialog* d) {
        auto* files = qobject_cast<QFileDialog*>(d);
        QVERIFY(files != nullptr);
        filter = files->selectedNameFilter();
        files->setDirectory(QFileInfo(examplePath("phiX174.gbk")).absolutePath());
        auto* list = files->findChild<QListView*>("listView");
        QVERIFY(list != nullptr);
        // The folder is read in the background.
        const auto names = [list] {
            QStringList texts;
            const QModelIndex root = list->rootIndex();
            for (int row = 0; row < list->model()->rowCount(root); ++row)
                texts << list->model()->index(row, 0, root).data().toString();
            return texts;
        };
        QTRY_VERIFY(names().contains("phiX174.gbk"));
        shown = names();
        d->reject();
    };
    menuEntry(probe->fileMenu(), "&Open...")->trigger();
    QVERIFY(filter.startsWith("All sequence files ("));
    QVERIFY2(shown.contains("lambda_phage.fa"), qPrintable(shown.join(' ')));
    QVERIFY2(shown.contains("phiX174.gbk"), qPrintable(shown.join(' ')));
    QVERIFY2(!shown.contains("SOURCES.md"), qPrintable(shown.join(' ')));
}

void TestDesktopFiles::openStartsWhereLastOpened() {
    const QString fallback =
        QDir("/home/genebank").exists() ? QString("/home/genebank") : QDir::currentPath();
    QCOMPARE(openStart(), QDir(fallback).absolutePath());

    QVERIFY(QDir(dir->path()).mkdir("sub"));
    const QString path = writeFile(dir->filePath("sub/first.fa"), fasta(bases(200)));
    watcher->onDialog = [&path](QDialog* d) { acceptFileDialog(d, path); };
    menuEntry(probe->fileMenu(), "&Open...")->trigger();
    QCOMPARE(probe->docs().size(), size_t(1));
    QCOMPARE(openStart(), dir->filePath("sub"));

    // Kept for the next run; a folder that has gone since falls back.
    restart();
    QCOMPARE(openStart(), dir->filePath("sub"));
    QVERIFY(QDir(dir->filePath("sub")).removeRecursively());
    QCOMPARE(openStart(), QDir(fallback).absolutePath());
}

void TestDesktopFiles::recentFilesAcrossRuns() {
    QCOMPARE(entries(recentMenu()), QStringList({"&Clear"}));
    QVERIFY(!recentMenu()->actions().last()->isEnabled());
    const QString a = fixture("a.fa", fasta(bases(100, 1)));
    const QString b = fixture("b.gbk", readFile(examplePath("phiX174.gbk")));
    app->openDocumentFile(a);
    app->openDocumentFile(b);
    app->openDocumentFile(dir->filePath("missing.fa")); // a failed open is not listed
    QCOMPARE(entries(recentMenu()), QStringList({"&1 b.gbk", "&2 a.fa", "-", "&Clear"}));

    // The second run lists them still; a file that has gone since is greyed, saying why.
    restart();
    QVERIFY(QFile::remove(a));
    QMenu* menu = recentMenu();
    QCOMPARE(entries(menu), QStringList({"&1 b.gbk", "&2 a.fa", "-", "&Clear"}));
    QVERIFY(menu->toolTipsVisible());
    QVERIFY(menu->actions().at(0)->isEnabled());
    QCOMPARE(menu->actions().at(0)->toolTip(), b);
    QVERIFY(!menu->actions().at(1)->isEnabled());
    QVERIFY2(menu->actions().at(1)->toolTip().startsWith(a + "\n"),
             qPrintable(menu->actions().at(1)->toolTip()));
    QVERIFY(menu->actions().at(1)->toolTip().contains("does not exist"));

    // An entry opens its file as File > Open would; the controls are not kept between runs.
    QCOMPARE(probe->kValSlider()->value(), 100);
    menu->actions().at(0)->trigger();
    QCOMPARE(probe->docs().size(), size_t(1));
    QCOMPARE(probe->docs().front()->pathName(), b);
    QCOMPARE(probe->status(), QString("Ready."));

    // Clear empties the list for this run and the next.
    menuEntry(recentMenu(), "&Clear")->trigger();
    QCOMPARE(entries(recentMenu()), QStringList({"&Clear"}));
    restart();
    QCOMPARE(entries(recentMenu()), QStringList({"&Clear"}));
    QVERIFY(watcher->boxes.empty());
}

void TestDesktopFiles::recentFilesKeepTen() {
    QStringList expected;
    for (int i = 1; i <= 12; ++i) {
        const QString name = QString("f%1.fa").arg(i, 2, 10, QChar('0'));
        app->openDocumentFile(fixture(name, fasta(bases(50, unsigned(i)))));
        expected.prepend(name);
    }
    // Opening one again moves it to the top.
    KorviaDoc* doc = probe->docs().at(4);
    QVERIFY(doc->closeDocument());
    flushDeletes();
    app->openDocumentFile(dir->filePath("f05.fa"));
    expected.removeAll("f05.fa");
    expected.prepend("f05.fa");
    QStringList shown;
    for (int i = 0; i < 10; ++i)
        shown << QString("&%1 %2").arg((i + 1) % 10).arg(expected.at(i));
    shown << "-"
          << "&Clear";
    QCOMPARE(entries(recentMenu()), shown);
}

void TestDesktopFiles::recentFilesTrimmedWhenRead() {
    // A settings file written by hand (or by anything else): 100,000 entries, the first ones
    // blank or repeated. Under the sanitizers, whose allocator makes Qt's reading of such a
    // list take minutes, 5,000.
    const QString a = fixture("a.fa", fasta(bases(100, 1)));
    QStringList stored{a, QString(), a};
    const int listed = qEnvironmentVariableIsSet("KORVIA_SANITIZED") ? 5000 : 100000;
    for (int i = 0; i < listed; ++i)
        stored << dir->filePath(QString("gone%1.fa").arg(i));
    {
        QSettings file(settingsDir.filePath("Korvia/Korvia.ini"), QSettings::IniFormat);
        file.setValue("recentFiles", stored);
    }
    restart();

    // The menu offers the newest ten distinct files, and the file keeps only those.
    QStringList shown{"&1 a.fa"};
    for (int i = 0; i < 9; ++i)
        shown << QString("&%1 gone%2.fa").arg(i + 2 == 10 ? 0 : i + 2).arg(i);
    shown << "-"
          << "&Clear";
    QCOMPARE(entries(recentMenu()), shown);
    const QSettings file(settingsDir.filePath("Korvia/Korvia.ini"), QSettings::IniFormat);
    const QStringList kept = file.value("recentFiles").toStringList();
    QCOMPARE(kept.size(), RecentFiles::MaxFiles);
    QCOMPARE(kept.front(), a);
    QCOMPARE(kept.back(), dir->filePath("gone8.fa"));
}

void TestDesktopFiles::dropOpensEachFile_data() {
    QTest::addColumn<QString>("onto");        // the widget under the pointer
    QTest::addColumn<QStringList>("dropped"); // file names in the test's folder, or URLs
    QTest::addColumn<QStringList>("opened");
    const QStringList two{"one.fa", "two.kor"};
    QTest::newRow("two files onto the workspace") << "workspace" << two << two;
    QTest::newRow("two files onto a 3D view")
        << "3D view" << two << QStringList({"shown.fa", "one.fa", "two.kor"});
    QTest::newRow("two files onto a text view")
        << "text view" << two << QStringList({"shown.fa", "one.fa", "two.kor"});
    QTest::newRow("a file and a web address")
        << "workspace" << QStringList({"https://example.org/x.fa", "one.fa"})
        << QStringList({"one.fa"});
}

void TestDesktopFiles::dropOpensEachFile() {
    QFETCH(QString, onto);
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, opened);
    fixture("one.fa", fasta(bases(300, 3)));
    fixture("two.kor", kor(50, 1, 1, 200, 40, "750", allOn(), bases(200, 4)));
    QList<QUrl> urls;
    for (const QString& name : dropped)
        urls << (name.contains(':') ? QUrl(name) : QUrl::fromLocalFile(dir->filePath(name)));
    QMimeData data;
    data.setUrls(urls);

    // The widget under the pointer passes the drop on to the main window.
    QWidget* target = probe->workspace()->viewport();
    if (onto != "workspace") {
        KorviaDoc* shown = open("shown.fa", fasta(bases(100, 7)));
        if (onto == "text view")
            probe->navigator()->setCurrentIndex(navigatorEntry(probe->navigator(), 0));
        auto* view = dynamic_cast<QAbstractScrollArea*>(shown->view(ViewSequence));
        target = view ? view->viewport() : dynamic_cast<QWidget*>(shown->view(ViewGapStripped));
        QVERIFY(target != nullptr);
    }
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());

    QTRY_COMPARE(probe->docs().size(), size_t(opened.size()));
    QStringList titles;
    for (KorviaDoc* doc : probe->docs())
        titles << doc->title();
    QCOMPARE(titles, opened);
    QCOMPARE(shownWindows(probe->workspace()).size(), int(opened.size()) + (onto == "text view"));
    QCOMPARE(probe->status(), QString("Ready."));
    QVERIFY(watcher->boxes.empty());
}

void TestDesktopFiles::failedOpenNamesPathAndReason_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "missing"
                             << "it does not exist";
    QTest::newRow("directory") << "directory"
                               << "it is a folder";
    QTest::newRow("FIFO") << "fifo"
                          << "named pipe (FIFO)";
    QTest::newRow("symlink loop") << "loop"
                                  << "loop of symbolic links";
    QTest::newRow("dangling symlink") << "dangling"
                                      << "link to a file that does not exist";
    QTest::newRow("unreadable") << "unreadable"
                                << "you may not read it";
}

void TestDesktopFiles::failedOpenNamesPathAndReason() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString path = dir->filePath("target.fa");
    if (kind == "directory") {
        QVERIFY(QDir(dir->path()).mkdir("target.fa"));
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "loop") {
        QVERIFY(QFile::link(dir->filePath("other.fa"), path));
        QVERIFY(QFile::link(path, dir->filePath("other.fa")));
    } else if (kind == "dangling") {
        QVERIFY(QFile::link(dir->filePath("gone.fa"), path));
    } else if (kind == "unreadable") {
        fixture("target.fa", fasta(bases(100)));
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    }
    BoxDetails details;

    {
        // As the command line opens a file; a pipe must not block it.
        const OwnerPermissionsOnly owner;
        app->openDocumentFile(path);
    }

    QVERIFY(probe->docs().empty());
    QCOMPARE(watcher->boxes.size(), size_t(1));
    QCOMPARE(watcher->boxes[0].caption, QString("Error !"));
    QCOMPARE(watcher->boxes[0].text, QString("Could not open document !"));
    QCOMPARE(details.texts.size(), 1);
    QVERIFY2(details.texts[0].startsWith(path + "\n"), qPrintable(details.texts[0]));
    QVERIFY2(details.texts[0].contains(reason), qPrintable(details.texts[0]));
    QCOMPARE(probe->status(), QString("Ready."));
}

void TestDesktopFiles::saveAsAsksAboutTheFileWritten_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("existing");
    // The dialog adds ".kor" itself and asks; another suffix gains ".kor" after the dialog,
    // which then asks about the name written.
    QTest::newRow("no suffix") << "curve"
                               << "curve.kor";
    QTest::newRow("another suffix") << "curve.KOR"
                                    << "curve.KOR.kor";
}

void TestDesktopFiles::saveAsAsksAboutTheFileWritten() {
    QFETCH(QString, typed);
    QFETCH(QString, existing);
    const QByteArray old = "an older file\n";
    fixture(existing, old);
    open("e.fa", fasta(bases(200)));
    watcher->onDialog = [&](QDialog* d) {
        acceptFileDialog(d, dir->filePath(typed));
        // Answered "No" by the watcher: the dialog stays for another name.
        if (d->isVisible())
            d->reject();
    };

    menuEntry(probe->fileMenu(), "Save &as...")->trigger();

    QCOMPARE(watcher->boxes.size(), size_t(1));
    QCOMPARE(watcher->boxes[0].text, existing + " already exists.\nDo you want to replace it?");
    QCOMPARE(readFile(dir->filePath(existing)), old);
    QCOMPARE(probe->docs().front()->title(), QString("e.fa"));
    QCOMPARE(probe->status(), QString("Ready."));
}

void TestDesktopFiles::saveWritesInPlaceWhereNoTemporaryFileFits() {
    QVERIFY(QDir(dir->path()).mkdir("locked"));
    const QString path = writeFile(dir->filePath("locked/y.kor"),
                                   kor(300, 1, 1, 500, 40, "750", allOn(), bases(500)));
    app->openDocumentFile(path);
    probe->kValSlider()->setValue(77);
    const QFileDevice::Permissions open = QFile::permissions(dir->filePath("locked"));
    QVERIFY(QFile::setPermissions(dir->filePath("locked"),
                                  QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    {
        const OwnerPermissionsOnly owner;
        menuEntry(probe->fileMenu(), "&Save")->trigger();
    }
    QVERIFY(QFile::setPermissions(dir->filePath("locked"), open));

    QVERIFY(watcher->boxes.empty());
    QCOMPARE(readFile(path), kor(77, 1, 1, 500, 40, "750", allOn(), bases(500)));
    QCOMPARE(QDir(dir->filePath("locked")).entryList(QDir::Files | QDir::Hidden),
             QStringList({"y.kor"}));
    QVERIFY2(probe->status().startsWith("Saved in place"), qPrintable(probe->status()));

    // Where the folder takes one again, a save says nothing unusual.
    menuEntry(probe->fileMenu(), "&Save")->trigger();
    QCOMPARE(probe->status(), QString("Ready."));
}

void TestDesktopFiles::closingActivatesARemainingWindow_data() {
    QTest::addColumn<bool>("closeText"); // the text window, else a second 3D window
    QTest::newRow("Sequence window") << true;
    QTest::newRow("3D window") << false;
}

void TestDesktopFiles::closingActivatesARemainingWindow() {
    QFETCH(bool, closeText);
    QPointer<KorviaDoc> doc = open("win.fa", fasta(bases(400)));
    open("other.fa", fasta(bases(400, 5)));
    QTreeView* nav = probe->navigator();
    const QPersistentModelIndex top = navigatorEntry(nav, 1); // "win.fa" sorts after "other.fa"
    QCOMPARE(top.data().toString(), QString("win.fa"));
    const QPersistentModelIndex closedEntry =
        closeText ? QModelIndex(top) : childEntry(top, 1); // the text or Origin
    const ViewID closedKind = closeText ? ViewSequence : ViewOrigin;
    nav->setCurrentIndex(closedEntry);
    QMdiSubWindow* closing = windowOf(doc->view(closedKind));
    QVERIFY(closing != nullptr);
    QCOMPARE(probe->workspace()->activeSubWindow(), closing);
    makeActive();

    closing->close();

    // Another window becomes active (its title is not grey), the Window menu checks it and
    // the navigator shows its entry instead of the closed view's.
    QTRY_VERIFY(probe->workspace()->activeSubWindow() != nullptr);
    QMdiSubWindow* now = probe->workspace()->activeSubWindow();
    QVERIFY(now != closing && now->isVisible());
    QVERIFY(doc->view(closedKind) == nullptr);
    KorviaDoc* owner = nullptr;
    for (KorviaDoc* d : probe->docs())
        if (d->views().contains(viewOf(now)))
            owner = d;
    QVERIFY(owner != nullptr);
    QCOMPARE(probe->currentDoc(), owner);
    QVERIFY(nav->currentIndex() != closedEntry);
    QCOMPARE(nav->currentIndex().parent().data().toString(), owner->title());
    QVERIFY(now->windowTitle().endsWith(nav->currentIndex().data().toString()));
    QMenu* windows = probe->windowMenu();
    emit windows->aboutToShow();
    QStringList checked;
    for (QAction* a : windows->actions())
        if (a->isChecked())
            checked << a->text();
    QCOMPARE(checked.size(), 1);
    QVERIFY2(checked[0].endsWith(" " + now->windowTitle()), qPrintable(checked[0]));
    QVERIFY(watcher->boxes.empty());

    // Choosing the closed view's entry opens it again.
    nav->setCurrentIndex(closedEntry);
    QVERIFY(doc->view(closedKind) != nullptr);
    QCOMPARE(probe->workspace()->activeSubWindow(), windowOf(doc->view(closedKind)));

    // Ctrl+W closes the active window each time, down to the last.
    for (int left = 3; left > 0; --left) {
        QCOMPARE(shownWindows(probe->workspace()).size(), left);
        QTRY_VERIFY(probe->workspace()->activeSubWindow() != nullptr);
        QTest::keyClick(app.get(), Qt::Key_W, Qt::ControlModifier);
        flushDeletes();
        QTRY_COMPARE(shownWindows(probe->workspace()).size(), left - 1);
    }
    QVERIFY(probe->docs().empty());
    QCOMPARE(nav->model()->rowCount(), 0);
    QCOMPARE(probe->status(), QString("Ready."));
}

void TestDesktopFiles::cancelledOpenEndsReady() {
    auto* button = qobject_cast<QToolButton*>(probe->toolBar()->widgetForAction(probe->fileOpen()));
    QVERIFY(button != nullptr);
    makeActive();
    bool cleared = false;
    watcher->onDialog = [&](QDialog* d) {
        // Leaving the button clears the bar, as its status tip ends.
        QStatusTipEvent tipEnds{QString()};
        QApplication::sendEvent(button, &tipEnds);
        cleared = probe->status().isEmpty();
        d->reject();
    };
    QTest::mouseMove(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(cleared);
    QCOMPARE(probe->status(), QString("Ready."));
}

void TestDesktopFiles::reopeningAnOpenFileEndsReady() {
    const QString a = fixture("a.fa", fasta(bases(100, 1)));
    app->openDocumentFile(a);
    QMdiSubWindow* first = probe->workspace()->activeSubWindow();
    app->openDocumentFile(fixture("b.fa", fasta(bases(100, 2))));
    QVERIFY(probe->workspace()->activeSubWindow() != first);
    watcher->onDialog = [&a](QDialog* d) { acceptFileDialog(d, a); };

    menuEntry(probe->fileMenu(), "&Open...")->trigger();

    QCOMPARE(probe->docs().size(), size_t(2));
    QCOMPARE(probe->workspace()->activeSubWindow(), first);
    QCOMPARE(probe->status(), QString("Ready."));
}

QTEST_MAIN(TestDesktopFiles)

#include "tst_desktopfiles.moc"
