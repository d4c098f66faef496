// The main window's frame, actions, menus, tool bar and bar toggles, as a user meets them.

#include "tests/support/appfixture.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QSplitter>
#include <QToolButton>
#include <QWhatsThis>

#include <memory>

// Checks the main window from outside: its frame, control ranges, slots, actions, menus, tool bar,
// icons and toggles, as they stand at start and after a user's clicks. init() starts a new
// application before each test and each data row, and cleanup() stops it again, so no test builds
// on the window another one used. The tests reach the window through app, its inner widgets
// through probe, and the message boxes it raised through watcher. Most expectations are exact
// texts, orders and numbers, so a change to a label, a menu or a slot needs the matching change
// here.
class TestMainWindow : public QObject, protected AppFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void frameAtStart();
    void controlsAtStart();
    void aboutBox();
    void slotTable();
    void actionTable_data();
    void actionTable();
    void menus();
    void toolBar();
    void iconSizes_data();
    void iconSizes();
    void whatsThisMode();
    void exclusiveGroups();
    void windowMenu();
    void barToggles();
    void controlsWithoutDocument();
};

// Qt Test runs this before every test function and again before every row of a data-driven one, so
// actionTable() gets a new window for each action. When QVERIFY fails here, Qt Test skips the test
// body, which may therefore use app and probe without checking them.
void TestMainWindow::init() {
    QVERIFY(startApp());
}

void TestMainWindow::cleanup() {
    stopApp();
}

void TestMainWindow::frameAtStart() {
    QCOMPARE(app->windowTitle(), QString("Korvia 0.1"));
    QVERIFY(app->isVisible());
    // The window state is a set of flags, so the test masks out the one it wants; comparing for
    // equality would fail as soon as another flag, such as the active one, were set too.
    QVERIFY(app->windowState() & Qt::WindowMaximized);

    QTreeView* nav = probe->navigator();
    QCOMPARE(nav->model()->rowCount(), 0);
    QCOMPARE(nav->model()->columnCount(), 1);
    QCOMPARE(nav->model()->headerData(0, Qt::Horizontal).toString(), QString("File"));
    QVERIFY(nav->rootIsDecorated());
    QCOMPARE(nav->selectionMode(), QAbstractItemView::SingleSelection);
    QVERIFY(nav->isSortingEnabled());
    QCOMPARE(nav->header()->sortIndicatorOrder(), Qt::AscendingOrder);

    // The group box is found as the parent of the first check box, so this also pins that the
    // boxes sit directly in it and not in a container between.
    auto* group = qobject_cast<QGroupBox*>(probe->filterBox(0)->parentWidget());
    QVERIFY(group != nullptr);
    QCOMPARE(group->title(), QString("Filter"));
    QVERIFY(!probe->filterGroup()->exclusive());
    // Button ids count from 0 while the captions count from 1: the box with id 0 reads "Nucleotide
    // 1" and the one with id 11 reads "Nucleotide 12". All start unchecked, and because the group
    // is not exclusive, several can be on together.
    for (int i = 0; i < 12; ++i) {
        QCheckBox* box = probe->filterBox(i);
        QCOMPARE(box->text(), QString("Nucleotide %1").arg(i + 1));
        QVERIFY(!box->isChecked());
        QCOMPARE(probe->filterGroup()->id(box), i);
    }

    QVERIFY(probe->workspace()->subWindowList().isEmpty());
    QCOMPARE(probe->status(), QString("Ready."));
    QVERIFY(probe->toolBar()->isVisible());
    QVERIFY(app->statusBar()->isVisible());
    // QCOMPARE wants the same type on both sides, hence size_t(0) here and the static_cast to a
    // base pointer in other comparisons.
    QCOMPARE(probe->docs().size(), size_t(0));
    QVERIFY(probe->currentDoc() == nullptr);
    QVERIFY(!probe->realTime());
    QVERIFY(!probe->autoRotateOn());

    // Navigator and filter on the left, about a fifth of the width; the workspace the rest.
    auto* splitter = qobject_cast<QSplitter*>(app->centralWidget());
    QVERIFY(splitter != nullptr);
    QCOMPARE(splitter->count(), 2);
    QCOMPARE(splitter->widget(1), static_cast<QWidget*>(probe->workspace()));
    QVERIFY(splitter->widget(0)->isAncestorOf(nav));
    // The share is taken from the splitter's own sizes, not from fixed pixels, so it holds for any
    // screen the window is maximized on. Widths of 200 and 800 give 200 / 1000 = 0.2, inside the
    // open range from 0.15 to 0.25; on failure the measured share is printed.
    const QList<int> sizes = splitter->sizes();
    const double share = double(sizes.at(0)) / (sizes.at(0) + sizes.at(1));
    QVERIFY2(share > 0.15 && share < 0.25, qPrintable(QString::number(share)));
}

void TestMainWindow::controlsAtStart() {
    struct Expect {
        QAbstractSlider* slider;
        int minimum, maximum, value;
        QLabel* label;
        const char* text;
    };
    // The table is built inside the test because the sliders and labels exist only once init() has
    // run. The End slider starts at its maximum, the others below theirs. The Z label shows the
    // slider's value divided by 400 with six decimals, so 40 reads 0.100000.
    const Expect sliders[] = {
        {probe->kValSlider(), 1, 600, 100, probe->kValLabel(), "100"},
        {probe->startNucSlider(), 1, 100000, 1, probe->startNucLabel(), "1"},
        {probe->endNucSlider(), 1, 10000000, 10000000, probe->endNucLabel(), "10000000"},
        {probe->zValSlider(), 1, 400, 40, probe->zValLabel(), "0.100000"},
    };
    for (const Expect& e : sliders) {
        QCOMPARE(e.slider->orientation(), Qt::Horizontal);
        QCOMPARE(e.slider->minimum(), e.minimum);
        QCOMPARE(e.slider->maximum(), e.maximum);
        QCOMPARE(e.slider->value(), e.value);
        QCOMPARE(e.slider->pageStep(), 1);
        // With tracking on, a slider emits valueChanged throughout a drag and not just on release,
        // which is what lets a value label follow the handle.
        QVERIFY(e.slider->hasTracking());
        QCOMPARE(e.label->text(), QString(e.text));
    }
    QCOMPARE(probe->modSpinBox()->minimum(), 1);
    QCOMPARE(probe->modSpinBox()->maximum(), 3);
    QCOMPARE(probe->modSpinBox()->singleStep(), 1);
    QCOMPARE(probe->modSpinBox()->value(), 1);
    QCOMPARE(probe->gammaSpinBox()->minimum(), 0);
    QCOMPARE(probe->gammaSpinBox()->maximum(), 2000);
    QCOMPARE(probe->gammaSpinBox()->singleStep(), 50);
    QCOMPARE(probe->gammaSpinBox()->value(), 0);

    QVERIFY(probe->viewOrthogonal()->isChecked());
    QVERIFY(probe->viewBlack()->isChecked());
    // These share one loop because all must start unchecked. The action's text is passed as the
    // failure message, since the line number alone would not tell which of them was on.
    for (QAction* off : {probe->viewPerspective(), probe->viewWhite(), probe->viewLineWrap(),
                         probe->viewRealTime(), probe->viewAutoRotate()}) {
        QVERIFY2(!off->isChecked(), qPrintable(off->text()));
    }
    QVERIFY(probe->viewToolBar()->isChecked());
    QVERIFY(probe->viewStatusBar()->isChecked());

    // Arrows step gamma by 50 and the modulus only through 1, 2, 3.
    probe->gammaSpinBox()->stepUp();
    probe->gammaSpinBox()->stepUp();
    // Two steps of 50 from 0 make 100.
    QCOMPARE(probe->gammaSpinBox()->value(), 100);
    for (int i = 0; i < 5; ++i) {
        probe->modSpinBox()->stepUp();
    }
    QCOMPARE(probe->modSpinBox()->value(), 3);
}

void TestMainWindow::aboutBox() {
    probe->helpAbout()->trigger();
    // QTRY_COMPARE keeps the event loop running and tries again until the box has been recorded or
    // its timeout passes, so the test does not depend on the box being there when trigger()
    // returns. The lines below may index boxes[0] because a failed comparison leaves the function.
    QTRY_COMPARE(watcher->boxes.size(), size_t(1));
    QCOMPARE(watcher->boxes[0].caption, QString("About..."));
    const QStringList lines = watcher->boxes[0].text.split('\n');
    // Only the name and version lines are pinned; at least one more line must follow, whatever it
    // says.
    QVERIFY(lines.size() >= 3);
    QCOMPARE(lines.at(0), QString("Korvia"));
    QCOMPARE(lines.at(1), QString("Version 0.1"));
}

// Reads the slots back from the meta-object that moc generates. The order matters as well as the
// names, because moc numbers methods as they are declared: moving, adding or removing a slot in
// the class means editing this list. Signatures are in Qt's normalized form, where a const
// QString& parameter appears as plain QString.
void TestMainWindow::slotTable() {
    const char* const expected[] = {
        "slotFileOpen()",
        "slotFileSave()",
        "slotFileSaveAs()",
        "slotFileClose()",
        "slotFilePrint()",
        "slotFileExportImage()",
        "slotFileExportVertices()",
        "slotFileQuit()",
        "slotViewToolBar(bool)",
        "slotViewStatusBar(bool)",
        "slotHelpAbout()",
        "slotStatusHelpMsg(QString)",
        "windowMenuAboutToShow()",
        "windowMenuActivated(int)",
        "slotUpdateControls(QWidget*)",
        "slotEndNucChanged(qlonglong)",
        "slotStartNucChanged(qlonglong)",
        "slotFilterModified()",
        "slotViewListSelection(QModelIndex)",
        "slotModChanged(int)",
        "slotKValChanged(int)",
        "slotZValChanged(int)",
        "slotGammaChanged(int)",
        "slotUpdateButtonClicked()",
        "slotViewLineWrap(bool)",
        "slotViewRealTime(bool)",
        "slotViewAutoRotate(bool)",
        "slotViewOrthogonal(bool)",
        "slotViewPerspective(bool)",
        "slotViewBlack(bool)",
        "slotViewWhite(bool)",
    };
    const QMetaObject* meta = app->metaObject();
    QCOMPARE(meta->className(), "KorviaApp");
    // methodOffset() is where the class's own methods begin, after the inherited ones, so the
    // difference counts just those declared in KorviaApp. Checking the count first also keeps the
    // loop within the methods that exist, as a failed QCOMPARE returns at once. An added signal or
    // invokable method would change the count too.
    QCOMPARE(meta->methodCount() - meta->methodOffset(), int(std::size(expected)));
    for (int i = 0; i < int(std::size(expected)); ++i) {
        const QMetaMethod method = meta->method(meta->methodOffset() + i);
        QCOMPARE(method.methodSignature(), QByteArray(expected[i]));
        QCOMPARE(method.methodType(), QMetaMethod::Slot);
        QCOMPARE(method.access(), QMetaMethod::Private);
    }
    // Equal count and offset mean the class declares no properties of its own.
    QCOMPARE(meta->propertyCount(), meta->propertyOffset());
}

// Qt Test collects these rows before it calls init() for the test, when there is no window to ask.
// Each row therefore carries the action's name as a string, and actionTable() looks the action up
// later.
void TestMainWindow::actionTable_data() {
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("menuText");
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<bool>("icon");
    QTest::addColumn<QString>("statusTip");
    QTest::addColumn<QString>("whatsThis");

    // The member name serves twice, as the row's tag in the test output and as the key into the
    // map in actionTable(), so it must match a key there exactly. An empty key string stands for
    // an action without a shortcut.
    auto row = [](const char* member, const char* text, const char* menu, const char* key,
                  bool checkable, bool icon, const char* tip, const char* what) {
        QTest::newRow(member) << QString(member) << QString(text) << QString(menu) << QString(key)
                              << checkable << icon << QString(tip) << QString(what);
    };
    row("fileOpen", "Open File", "&Open...", "Ctrl+O", false, true, "Opens an existing document",
        "Open File\n\nOpens an existing document");
    row("fileSave", "Save File", "&Save", "Ctrl+S", false, true, "Saves the actual document",
        "Save File.\n\nSaves the actual document");
    row("fileSaveAs", "Save File As", "Save &as...", "", false, false,
        "Saves the actual document under a new filename",
        "Save As\n\nSaves the actual document under a new filename");
    row("fileClose", "Close File", "&Close", "Ctrl+W", false, false, "Closes the actual document",
        "Close File\n\nCloses the actual document");
    row("filePrint", "Print File", "&Print", "Ctrl+P", false, false,
        "Prints out the actual document", "Print File\n\nPrints out the actual document");
    row("fileExportImage", "Export Image", "Export &Image...", "", false, false,
        "Saves the active 3D view's picture as PNG, SVG or PDF",
        "Export Image\n\nSaves the picture of the active 3D view as a PNG image of the size you "
        "choose, or as an SVG or PDF vector drawing.");
    row("fileExportVertices", "Export Vertices", "Export &Vertices...", "", false, false,
        "Saves the active 3D view's vertices as CSV",
        "Export Vertices\n\nSaves every vertex the active 3D view draws, at full detail, as "
        "CSV: position, base, x, y, z.");
    row("fileQuit", "Exit", "E&xit", "Ctrl+Q", false, false, "Quits the application",
        "Exit\n\nQuits the application");
    row("viewPerspective", "Perspective", "Perspective", "", true, false,
        "Sets the current projection to Perspective",
        "Perspective\n\n Changes the projection to perspective.");
    row("viewOrthogonal", "Orthogonal", "Orthogonal", "", true, false,
        "Sets the current projection to Orthogonal",
        "Orthogonal\n\n Changes the projection to orthogonal.");
    row("viewRealTime", "RealTime", "&RealTime", "", true, false,
        "Enables/disables realtime updates", "Realtime\n\nEnables/disables realtime updates");
    row("viewAutoRotate", "AutoRotate", "&AutoRotate", "", true, false,
        "Enables/disables automatic rotation",
        "Auto Rotate\n\nEnables/disables automatic rotation");
    row("viewWhite", "White", "White", "", true, false, "Sets the background color to white",
        "White\n\n Changes the background to white.");
    row("viewBlack", "Black", "Black", "", true, false, "Sets the background to black.",
        "Black\n\nChanges the background to black.");
    row("viewToolBar", "Toolbar", "Tool&bar", "", true, false, "Enables/disables the toolbar",
        "Toolbar\n\nEnables/disables the toolbar");
    row("viewStatusBar", "Statusbar", "&Statusbar", "", true, false,
        "Enables/disables the statusbar", "Statusbar\n\nEnables/disables the statusbar");
    row("windowCascade", "Cascade", "&Cascade", "", false, false, "Cascades all windows",
        "Cascade\n\nCascades all windows");
    row("windowTile", "Tile", "&Tile", "", false, false, "Tiles all windows",
        "Tile\n\nTiles all windows");
    row("helpAbout", "About", "&About...", "", false, false, "About the application",
        "About\n\nAbout the application");
    row("updateButton", "Update Korvias", "&Update....", "", false, true,
        "Updates the selected Korvias", "Update\n\nUpdates the selected Korvias");
}

void TestMainWindow::actionTable() {
    QFETCH(QString, member);
    QFETCH(QString, text);
    QFETCH(QString, menuText);
    QFETCH(QString, shortcut);
    QFETCH(bool, checkable);
    QFETCH(bool, icon);
    QFETCH(QString, statusTip);
    QFETCH(QString, whatsThis);

    // A new row needs its entry here as well: at() throws std::out_of_range for a name the map
    // lacks, which ends the run instead of failing one row.
    const std::map<QString, QAction*> actions = {
        {"fileOpen", probe->fileOpen()},
        {"fileSave", probe->fileSave()},
        {"fileSaveAs", probe->fileSaveAs()},
        {"fileClose", probe->fileClose()},
        {"filePrint", probe->filePrint()},
        {"fileExportImage", probe->fileExportImage()},
        {"fileExportVertices", probe->fileExportVertices()},
        {"fileQuit", probe->fileQuit()},
        {"viewPerspective", probe->viewPerspective()},
        {"viewOrthogonal", probe->viewOrthogonal()},
        {"viewRealTime", probe->viewRealTime()},
        {"viewAutoRotate", probe->viewAutoRotate()},
        {"viewWhite", probe->viewWhite()},
        {"viewBlack", probe->viewBlack()},
        {"viewToolBar", probe->viewToolBar()},
        {"viewStatusBar", probe->viewStatusBar()},
        {"windowCascade", probe->windowCascade()},
        {"windowTile", probe->windowTile()},
        {"helpAbout", probe->helpAbout()},
        {"updateButton", probe->updateButton()},
    };
    QAction* action = actions.at(member);
    QCOMPARE(action->parent(), static_cast<QObject*>(app.get()));
    QCOMPARE(action->text(), menuText);
    // Qt derives iconText and toolTip from the menu text when they are not set, dropping the
    // ampersand and the trailing dots. "&Open..." would then give "Open", so "Open File" passes
    // only if the application sets a text of its own and the tool tip agrees with it.
    QCOMPARE(action->iconText(), text);
    QCOMPARE(action->toolTip(), text);
    QCOMPARE(action->shortcut(), QKeySequence(shortcut));
    QCOMPARE(action->isCheckable(), checkable);
    QCOMPARE(!action->icon().isNull(), icon);
    QCOMPARE(action->statusTip(), statusTip);
    QCOMPARE(action->whatsThis(), whatsThis);
}

void TestMainWindow::menus() {
    const QList<QAction*> bar = app->menuBar()->actions();
    QStringList titles;
    for (QAction* a : bar) {
        titles << a->text();
    }
    QCOMPARE(titles, QStringList({"&File", "&Edit", "&View", "&Document", "&Window", "&Help"}));
    // Positions follow the title list just compared: 0 is File, 1 Edit, 3 Document, 4 Window.
    QCOMPARE(bar.at(0)->menu(), probe->fileMenu());
    QCOMPARE(bar.at(4)->menu(), probe->windowMenu());
    QCOMPARE(probe->windowMenu()->parent(), static_cast<QObject*>(app.get()));

    // Flattens a menu to one string per entry, with "-" for a separator, so that one comparison
    // covers texts, order and grouping. Submenus appear by their title only; their contents are
    // compared separately below.
    auto entries = [](QMenu* menu) {
        QStringList list;
        for (QAction* a : menu->actions()) {
            list << (a->isSeparator() ? QString("-") : a->text());
        }
        return list;
    };
    QCOMPARE(entries(probe->fileMenu()),
             QStringList({"&Open...", "Open &Recent", "&Close", "Add A&nnotations...", "-",
                          "Open Sessi&on...", "Save Sessio&n...", "-", "&Save", "Save &as...", "-",
                          "&Print", "Export &Image...", "Export &Vertices...", "-", "E&xit"}));
    QCOMPARE(entries(probe->viewMenu()),
             QStringList({"Tool&bar", "&Statusbar", "&Linewrap", "&RealTime", "&AutoRotate",
                          "Projection", "Background", "L&egend", "&Ticks", "Fea&tures", "-",
                          "&Fit Whole Curve", "&Back", "E&qual Axes", "A&xes Scaled to Fill", "-",
                          "&Compare...", "&Link Cameras"}));
    QCOMPARE(entries(bar.at(1)->menu()), QStringList({"&Find..."}));
    QCOMPARE(entries(bar.at(3)->menu()), QStringList({"Sequence &Information..."}));
    const QList<QAction*> view = probe->viewMenu()->actions();
    // Entries 5 and 6 of the View list above are Projection and Background. Inserting an entry
    // before them shifts these indexes too.
    QCOMPARE(entries(view.at(5)->menu()), QStringList({"Orthogonal", "Perspective"}));
    QCOMPARE(entries(view.at(6)->menu()), QStringList({"White", "Black"}));
    QVERIFY(probe->viewOrthogonal()->actionGroup()->isExclusive());
    QCOMPARE(probe->viewOrthogonal()->actionGroup(), probe->viewPerspective()->actionGroup());
    QVERIFY(probe->viewWhite()->actionGroup()->isExclusive());
    QCOMPARE(probe->viewWhite()->actionGroup(), probe->viewBlack()->actionGroup());
    // Cascade and Tile are commands and not states to choose between, so their group must not be
    // exclusive, unlike the two pairs above.
    QVERIFY(!probe->windowCascade()->actionGroup()->isExclusive());
    QCOMPARE(probe->windowCascade()->actionGroup(), probe->windowTile()->actionGroup());

    QCOMPARE(entries(probe->helpMenu()),
             QStringList({"&About...", "&Mouse and Keys", "-", "What's &This"}));
    QAction* whatsThis = probe->helpMenu()->actions().at(3);
    QCOMPARE(whatsThis->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F1));
    // The Window menu is filled when it is about to show, so before its first opening it has no
    // entries; windowMenu() covers what it holds afterwards.
    QVERIFY(probe->windowMenu()->actions().isEmpty());

    // Update is on the tool bar only.
    for (QMenu* menu : app->findChildren<QMenu*>()) {
        QVERIFY(!menu->actions().contains(probe->updateButton()));
    }
}

void TestMainWindow::toolBar() {
    QToolBar* bar = probe->toolBar();
    QCOMPARE(bar->objectName(), QString("file operations"));
    QCOMPARE(app->findChildren<QToolBar*>().size(), 1);

    // Left to right: three buttons, then label-control(-value) groups between separators.
    QStringList layout;
    for (QAction* a : bar->actions()) {
        if (a->isSeparator()) {
            layout << "|";
        } else if (QWidget* w = bar->widgetForAction(a); qobject_cast<QToolButton*>(w)) {
            layout << "button:" + a->iconText();
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            layout << "label:" + label->text();
        } else if (qobject_cast<QSlider*>(w)) {
            layout << "slider";
        } else if (qobject_cast<QAbstractSpinBox*>(w)) {
            layout << "spin";
        }
    }
    QCOMPARE(layout, QStringList({"button:Open File",
                                  "button:Save File",
                                  "button:Update Korvias",
                                  "|",
                                  "label:K Value",
                                  "slider",
                                  "label:100",
                                  "|",
                                  "label:Modulus",
                                  "spin",
                                  "|",
                                  "label:Gamma",
                                  "spin",
                                  "|",
                                  "label:Start",
                                  "slider",
                                  "label:1",
                                  "spin",
                                  "label:", // the record-local Start, shown with records
                                  "|",
                                  "label:End",
                                  "slider",
                                  "label:10000000",
                                  "spin",
                                  "label:",
                                  "|",
                                  "label:Z Increment",
                                  "slider",
                                  "label:0.100000"}));
    for (QWidget* control :
         {static_cast<QWidget*>(probe->kValSlider()), static_cast<QWidget*>(probe->zValLabel())}) {
        // Being children of the bar is what makes these controls vanish with it, as barToggles()
        // relies on.
        QCOMPARE(control->parentWidget(), static_cast<QWidget*>(bar));
    }
}

void TestMainWindow::iconSizes_data() {
    QTest::addColumn<QString>("member");
    QTest::addColumn<QSize>("size");
    QTest::newRow("fileopen") << "fileOpen" << QSize(16, 13);
    QTest::newRow("filesave") << "fileSave" << QSize(14, 14);
    QTest::newRow("magick") << "updateButton" << QSize(22, 22);
}

void TestMainWindow::iconSizes() {
    QFETCH(QString, member);
    QFETCH(QSize, size);
    QAction* action = member == "fileOpen"   ? probe->fileOpen()
                      : member == "fileSave" ? probe->fileSave()
                                             : probe->updateButton();
    const QList<QSize> sizes = action->icon().availableSizes();
    // A single available size means the icon holds one picture at its natural size, with no scaled
    // variants beside it.
    QCOMPARE(sizes.size(), 1);
    QCOMPARE(sizes.first(), size);
    // A real picture: more than one colour and some transparency or not, but not empty.
    const QImage image = action->icon().pixmap(size).toImage();
    // QRgb includes the alpha channel, so a fully transparent pixel counts as a colour of its own.
    // An empty or one-colour picture gives a set of one and fails; a background plus two drawn
    // colours gives three and passes.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            colours.insert(image.pixel(x, y));
        }
    }
    QVERIFY(colours.size() >= 3);
}

void TestMainWindow::whatsThisMode() {
    // Qt delivers a shortcut only to the active window, so the test waits for activation before it
    // sends Shift+F1.
    app->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(app.get()));
    QVERIFY(!QWhatsThis::inWhatsThisMode());
    QTest::keyClick(app.get(), Qt::Key_F1, Qt::ShiftModifier);
    QVERIFY(QWhatsThis::inWhatsThisMode());
    // The mode belongs to the whole application and not to this window, so it is ended here before
    // later tests run.
    QWhatsThis::leaveWhatsThisMode();
}

// Opens a document first so that a plot is the active view when the actions fire. The projection
// and background are read through static functions of PlotView: 0 is perspective and 1 orthogonal.
// Both pairs end on the choices that controlsAtStart() expects, orthogonal and black.
void TestMainWindow::exclusiveGroups() {
    const QString path = writeFile(dir->filePath("a.fa"), fasta(bases(300)));
    app->openDocumentFile(path);
    auto* plot = dynamic_cast<PlotView*>(viewOf(probe->workspace()->activeSubWindow()));
    QVERIFY(plot != nullptr);

    // Each row: the action chosen, the check states afterwards, the static's value.
    probe->viewPerspective()->trigger();
    QVERIFY(probe->viewPerspective()->isChecked());
    QVERIFY(!probe->viewOrthogonal()->isChecked());
    QCOMPARE(PlotView::getProjection(), 0);
    probe->viewOrthogonal()->trigger();
    QVERIFY(probe->viewOrthogonal()->isChecked());
    QVERIFY(!probe->viewPerspective()->isChecked());
    QCOMPARE(PlotView::getProjection(), 1);
    probe->viewOrthogonal()->trigger(); // already on: stays on
    QVERIFY(probe->viewOrthogonal()->isChecked());
    QCOMPARE(PlotView::getProjection(), 1);

    probe->viewWhite()->trigger();
    QVERIFY(probe->viewWhite()->isChecked());
    QVERIFY(!probe->viewBlack()->isChecked());
    QCOMPARE(PlotView::clearColor(), QColor(Qt::white));
    probe->viewBlack()->trigger();
    QVERIFY(probe->viewBlack()->isChecked());
    QVERIFY(!probe->viewWhite()->isChecked());
    QCOMPARE(PlotView::clearColor(), QColor(Qt::black));
    probe->viewBlack()->trigger();
    QVERIFY(probe->viewBlack()->isChecked());
}

void TestMainWindow::windowMenu() {
    QMenu* menu = probe->windowMenu();
    // Emits aboutToShow by hand, which makes the application refill the menu without a popup that
    // would block the test. The actions must be read again after each call, since the list
    // reflects the windows of that moment.
    auto open = [menu] {
        emit menu->aboutToShow();
        QStringList list;
        for (QAction* a : menu->actions()) {
            list << (a->isSeparator() ? QString("-")
                                      : a->text() + (a->isChecked() ? QString(" [x]") : QString()));
        }
        return list;
    };
    QCOMPARE(open(), QStringList({"&Cascade", "&Tile", "-"}));
    QVERIFY(!probe->windowCascade()->isEnabled());
    QVERIFY(!probe->windowTile()->isEnabled());

    const QString path = writeFile(dir->filePath("w.fa"), fasta(bases(200)));
    app->openDocumentFile(path);
    const QPersistentModelIndex top = navigatorEntry(probe->navigator(), 0);
    // Making a navigator entry current opens its view, so these two steps add the Origin and
    // Sequence windows to the plot opened with the file. The entries are numbered in that order of
    // opening, and the last one opened is active and checked.
    probe->navigator()->setCurrentIndex(childEntry(top, 1)); // Origin
    probe->navigator()->setCurrentIndex(top);                // Sequence
    QCOMPARE(open(), QStringList({"&Cascade", "&Tile", "-", "&1 w.faGap Stripped", "&2 w.faOrigin",
                                  "&3 w.faSequence [x]"}));
    QVERIFY(probe->windowCascade()->isEnabled());

    // Choosing an entry activates its window.
    menu->actions().at(4)->trigger();
    QCOMPARE(probe->workspace()->activeSubWindow()->windowTitle(), QString("w.faOrigin"));
    QCOMPARE(open().at(4), QString("&2 w.faOrigin [x]"));

    // A closed text window is only hidden and is not listed.
    QMdiSubWindow* text = probe->workspace()->subWindowList().at(2);
    text->close();
    QVERIFY(text->isHidden());
    QCOMPARE(open().size(), 5);

    // Cascade and Tile reach the workspace.
    probe->windowTile()->trigger();
    // The hidden text window has to be left out here, since its geometry says nothing about
    // tiling. Tiled windows must not overlap, while cascaded ones must, so the same pair of
    // windows tells the two commands apart.
    const QList<QMdiSubWindow*> shown = shownWindows(probe->workspace());
    QCOMPARE(shown.size(), 2);
    QVERIFY(!shown.at(0)->geometry().intersects(shown.at(1)->geometry()));
    probe->windowCascade()->trigger();
    QVERIFY(shown.at(0)->geometry().intersects(shown.at(1)->geometry()));
}

void TestMainWindow::barToggles() {
    // Switching the tool bar off takes the parameter controls with it.
    probe->viewToolBar()->trigger();
    QVERIFY(!probe->toolBar()->isVisible());
    // isVisible() is false for a widget whose ancestor is hidden, so the slider reports hidden
    // with its bar without being hidden itself.
    QVERIFY(!probe->kValSlider()->isVisible());
    QCOMPARE(probe->status(), QString("Ready."));
    probe->viewToolBar()->trigger();
    QVERIFY(probe->toolBar()->isVisible());
    QVERIFY(probe->kValSlider()->isVisible());

    probe->viewStatusBar()->trigger();
    QVERIFY(!app->statusBar()->isVisible());
    QCOMPARE(probe->status(), QString("Ready."));
    probe->viewStatusBar()->trigger();
    QVERIFY(app->statusBar()->isVisible());
    QCOMPARE(probe->status(), QString("Ready."));
}

// Moves the controls while no document is open: the labels must still follow, and no message box
// may appear. The Z values follow value / 400: 80 gives 0.200000, 1 gives the smallest step of
// 0.002500, and 400 gives 1.000000.
void TestMainWindow::controlsWithoutDocument() {
    probe->kValSlider()->setValue(250);
    QCOMPARE(probe->kValLabel()->text(), QString("250"));
    probe->zValSlider()->setValue(80);
    QCOMPARE(probe->zValLabel()->text(), QString("0.200000"));
    probe->zValSlider()->setValue(1);
    QCOMPARE(probe->zValLabel()->text(), QString("0.002500"));
    probe->zValSlider()->setValue(400);
    QCOMPARE(probe->zValLabel()->text(), QString("1.000000"));
    probe->startNucSlider()->setValue(77);
    QCOMPARE(probe->startNucLabel()->text(), QString("77"));

    // Line wrap cannot be switched on without a document.
    probe->viewLineWrap()->trigger();
    // Triggering a checkable action turns it on first, so the application has to take the check
    // mark back; the action and the plot's static state must agree that wrapping is off.
    QVERIFY(!probe->viewLineWrap()->isChecked());
    QVERIFY(!PlotView::isLineWrapped());
    // Update and the background are chosen with nothing to act on; neither may create a document
    // or raise a box. Black is chosen again at the end to restore the background the test began
    // with.
    probe->updateButton()->trigger();
    probe->viewWhite()->trigger();
    QCOMPARE(probe->docs().size(), size_t(0));
    QVERIFY(watcher->boxes.empty());
    probe->viewBlack()->trigger();
}

// Supplies main() with a QApplication, which widgets require, and runs the private slots in the
// order of their declaration. The moc output is included below it because the Q_OBJECT class is
// defined in this source and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
