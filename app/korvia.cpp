#include "app/korvia.h"

#include "app/icons.h"
#include "curve/nogapparser.h"
#include "curve/origingapparser.h"
#include "curve/pentagapparser.h"
#include "curve/repeatgapparser.h"
#include "document/korviadoc.h"
#include "textview/sequenceview.h"
#include "view3d/plotview.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTimerEvent>
#include <QToolBar>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>
#include <QWhatsThis>

#include <algorithm>
#include <cstdio>

namespace {

// The box labelled "Nucleotide n" (element n - 1) stands for the positions n, n + 12, ...,
// which the filter keeps at index n mod 12.
constexpr int filterIndex(int box) {
    return (box + 1) % 12;
}

// The fixed dialog start directories, or the home directory where they do not exist.
QString startDirectory(const QString& dir) {
    return QDir(dir).exists() ? dir : QDir::homePath();
}

const QFileDialog::Options dialogOptions = QFileDialog::DontUseNativeDialog;

} // namespace

KorviaApp::KorviaApp() : QMainWindow(nullptr) {
    setWindowTitle(tr("Korvia 0.1"));
    formatBuffer = std::make_unique<QString>();
    printer = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
    untitledCount = 0;

    // The window actions connect to the workspace, so the central widgets come first.
    initView();
    initActions();
    initMenuBar();
    initToolBar();
    initStatusBar();

    showMaximized();
    viewToolBar->setChecked(true);
    viewStatusBar->setChecked(true);

    realTime = false;
    autoRotateOn = false;
    currentDoc = nullptr;
}

KorviaApp::~KorviaApp() {
    if (rotationTimer != 0) {
        killTimer(rotationTimer);
    }
    // Views go before their documents: a view may still point at its document while it dies.
    disconnect(workspace, nullptr, this, nullptr);
    const QSignalBlocker blockNavigator(listView);
    const QList<QMdiSubWindow*> windows = workspace->subWindowList();
    for (QMdiSubWindow* window : windows) {
        window->removeEventFilter(this);
        delete window;
    }
    docList.clear();
    closedDocs.clear();
}

// ---------------------------------------------------------------------------------------
// Frame

void KorviaApp::initView() {
    auto* splitter = new QSplitter(this);
    splitter->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);

    auto* leftPane = new QFrame(splitter);
    leftPane->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto* leftLayout = new QVBoxLayout(leftPane);

    listView = new QTreeWidget(leftPane);
    listView->setRootIsDecorated(true);
    listView->setSelectionMode(QAbstractItemView::SingleSelection);
    listView->setColumnCount(1);
    listView->setHeaderLabels({QStringLiteral("File")});
    listView->setSortingEnabled(true);
    listView->sortByColumn(0, Qt::AscendingOrder);
    leftLayout->addWidget(listView, 1);
    connect(listView, &QTreeWidget::currentItemChanged, this, &KorviaApp::slotViewListSelection);

    auto* filterBox = new QGroupBox(QStringLiteral("Filter"), leftPane);
    auto* filterLayout = new QVBoxLayout(filterBox);
    filterGroup = new QButtonGroup(filterBox);
    filterGroup->setExclusive(false);
    for (int n = 1; n <= 12; ++n) {
        auto* box = new QCheckBox(QString::asprintf("Nucleotide %d", n), filterBox);
        filterBoxes[n - 1] = box;
        filterLayout->addWidget(box);
        filterGroup->addButton(box, n - 1);
    }
    leftLayout->addWidget(filterBox);
    connect(filterGroup, &QButtonGroup::idClicked, this, &KorviaApp::slotFilterModified);

    workspace = new QMdiArea(splitter);
    splitter->addWidget(leftPane);
    splitter->addWidget(workspace);
    // The navigator takes about a fifth of the width, the workspace the rest.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 4);
    splitter->setSizes({1000, 4000});
    setCentralWidget(splitter);
    connect(workspace, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* window) {
        slotUpdateControls(window ? window->widget() : nullptr);
    });
}

void KorviaApp::initStatusBar() {
    statusMessage(tr("Ready."));
}

void KorviaApp::statusMessage(const QString& text) {
    statusBar()->showMessage(text);
}

void KorviaApp::critical(const QString& caption, const QString& text) {
    QMessageBox::critical(this, caption, text);
}

void KorviaApp::slotStatusHelpMsg(const QString& text) {
    statusBar()->showMessage(text, 2000);
}

void KorviaApp::slotHelpAbout() {
    QMessageBox::about(
        this, tr("About..."),
        tr("Korvia\nVersion 0.1\nDNA sequences drawn as curves in three dimensions"));
}

// ---------------------------------------------------------------------------------------
// Actions, menus, tool bar

void KorviaApp::initActions() {
    const QIcon openIcon{QPixmap(fileopen)};
    const QIcon saveIcon{QPixmap(filesave)};
    const QIcon updateIcon{QPixmap(magick)};

    // Text is the tool-tip and tool-button label, menu text the entry with its mnemonic.
    auto make = [this](const QIcon& icon, const QString& text, const QString& menuText,
                       const QKeySequence& key, const QString& tip, const QString& whatsThis) {
        auto* action = new QAction(icon, menuText, this);
        action->setIconText(text);
        action->setToolTip(text);
        action->setShortcut(key);
        action->setStatusTip(tip);
        action->setWhatsThis(whatsThis);
        return action;
    };
    // Toggle actions take their starting state before they are connected, so building them
    // runs no slot.
    auto makeToggle = [&make](const QString& text, const QString& menuText, bool on,
                              const QString& tip, const QString& whatsThis) {
        QAction* action = make(QIcon(), text, menuText, QKeySequence(), tip, whatsThis);
        action->setCheckable(true);
        action->setChecked(on);
        return action;
    };

    fileOpen =
        make(openIcon, tr("Open File"), tr("&Open..."), QKeySequence(),
             tr("Opens an existing document"), tr("Open File\n\nOpens an existing document"));
    connect(fileOpen, &QAction::triggered, this, &KorviaApp::slotFileOpen);

    fileSave = make(saveIcon, tr("Save File"), tr("&Save"), QKeySequence(tr("Ctrl+S")),
                    tr("Saves the actual document"), tr("Save File.\n\nSaves the actual document"));
    connect(fileSave, &QAction::triggered, this, &KorviaApp::slotFileSave);

    fileSaveAs = make(QIcon(), tr("Save File As"), tr("Save &as..."), QKeySequence(),
                      tr("Saves the actual document under a new filename"),
                      tr("Save As\n\nSaves the actual document under a new filename"));
    connect(fileSaveAs, &QAction::triggered, this, &KorviaApp::slotFileSaveAs);

    fileClose =
        make(QIcon(), tr("Close File"), tr("&Close"), QKeySequence(tr("Ctrl+W")),
             tr("Closes the actual document"), tr("Close File\n\nCloses the actual document"));
    connect(fileClose, &QAction::triggered, this, &KorviaApp::slotFileClose);

    filePrint = make(QIcon(), tr("Print File"), tr("&Print"), QKeySequence(tr("Ctrl+P")),
                     tr("Prints out the actual document"),
                     tr("Print File\n\nPrints out the actual document"));
    connect(filePrint, &QAction::triggered, this, &KorviaApp::slotFilePrint);

    fileQuit = make(QIcon(), tr("Exit"), tr("E&xit"), QKeySequence(tr("Ctrl+Q")),
                    tr("Quits the application"), tr("Exit\n\nQuits the application"));
    connect(fileQuit, &QAction::triggered, this, &KorviaApp::slotFileQuit);

    viewLineWrap = makeToggle(
        tr("LineWrap"), tr("&Linewrap"), false,
        tr("Enables/disables line wrap in all views; switching it on also sets the orthogonal "
           "projection"),
        tr("LineWrap\n\nEnables/disables line wrap in all views.\nSwitching it on also changes "
           "the projection of every view to orthogonal."));
    connect(viewLineWrap, &QAction::toggled, this, &KorviaApp::slotViewLineWrap);

    viewPerspective =
        makeToggle(tr("Perspective"), tr("Perspective"), false,
                   tr("Sets the current projection to Perspective"),
                   tr("Perspective\n\n Changes the projection") + tr(" to perspective."));
    connect(viewPerspective, &QAction::toggled, this, &KorviaApp::slotViewPerspective);

    viewOrthogonal = makeToggle(
        tr("Orthogonal"), tr("Orthogonal"), true, tr("Sets the current projection to Orthogonal"),
        tr("Orthogonal\n\n Changes the projection") + tr(" to orthogonal."));
    connect(viewOrthogonal, &QAction::toggled, this, &KorviaApp::slotViewOrthogonal);

    viewRealTime =
        makeToggle(tr("RealTime"), tr("&RealTime"), false, tr("Enables/disables realtime updates"),
                   tr("Realtime\n\nEnables/disables realtime updates"));
    connect(viewRealTime, &QAction::toggled, this, &KorviaApp::slotViewRealTime);

    viewAutoRotate = makeToggle(tr("AutoRotate"), tr("&AutoRotate"), false,
                                tr("Enables/disables automatic rotation"),
                                tr("Auto Rotate\n\nEnables/disables automatic rotation"));
    connect(viewAutoRotate, &QAction::toggled, this, &KorviaApp::slotViewAutoRotate);

    viewWhite =
        makeToggle(tr("White"), tr("White"), false, tr("Sets the background color to white"),
                   tr("White\n\n Changes the background to white."));
    connect(viewWhite, &QAction::toggled, this, &KorviaApp::slotViewWhite);

    viewBlack = makeToggle(tr("Black"), tr("Black"), true, tr("Sets the background to black."),
                           tr("Black\n\nChanges the background to black."));
    connect(viewBlack, &QAction::toggled, this, &KorviaApp::slotViewBlack);

    // Switched on by the constructor once both bars exist.
    viewToolBar =
        makeToggle(tr("Toolbar"), tr("Tool&bar"), false, tr("Enables/disables the toolbar"),
                   tr("Toolbar\n\nEnables/disables the toolbar"));
    connect(viewToolBar, &QAction::toggled, this, &KorviaApp::slotViewToolBar);

    viewStatusBar =
        makeToggle(tr("Statusbar"), tr("&Statusbar"), false, tr("Enables/disables the statusbar"),
                   tr("Statusbar\n\nEnables/disables the statusbar"));
    connect(viewStatusBar, &QAction::toggled, this, &KorviaApp::slotViewStatusBar);

    windowCascade = make(QIcon(), tr("Cascade"), tr("&Cascade"), QKeySequence(),
                         tr("Cascades all windows"), tr("Cascade\n\nCascades all windows"));
    connect(windowCascade, &QAction::triggered, workspace, &QMdiArea::cascadeSubWindows);

    windowTile = make(QIcon(), tr("Tile"), tr("&Tile"), QKeySequence(), tr("Tiles all windows"),
                      tr("Tile\n\nTiles all windows"));
    connect(windowTile, &QAction::triggered, workspace, &QMdiArea::tileSubWindows);

    helpAbout = make(QIcon(), tr("About"), tr("&About..."), QKeySequence(),
                     tr("About the application"), tr("About\n\nAbout the application"));
    connect(helpAbout, &QAction::triggered, this, &KorviaApp::slotHelpAbout);

    updateButton =
        make(updateIcon, tr("Update Korvias"), tr("&Update...."), QKeySequence(),
             tr("Updates the selected Korvias"), tr("Update\n\nUpdates the selected Korvias"));
    connect(updateButton, &QAction::triggered, this, &KorviaApp::slotUpdateButtonClicked);

    windowAction = new QActionGroup(this);
    windowAction->setExclusive(false);
    windowAction->addAction(windowCascade);
    windowAction->addAction(windowTile);
}

void KorviaApp::initMenuBar() {
    fileMenu = new QMenu(tr("&File"), menuBar());
    fileMenu->addAction(fileOpen);
    fileMenu->addAction(fileClose);
    fileMenu->addSeparator();
    fileMenu->addAction(fileSave);
    fileMenu->addAction(fileSaveAs);
    fileMenu->addSeparator();
    fileMenu->addAction(filePrint);
    fileMenu->addSeparator();
    fileMenu->addAction(fileQuit);

    viewMenu = new QMenu(tr("&View"), menuBar());
    viewMenu->addAction(viewToolBar);
    viewMenu->addAction(viewStatusBar);
    viewMenu->addAction(viewLineWrap);
    viewMenu->addAction(viewRealTime);
    viewMenu->addAction(viewAutoRotate);

    QMenu* projectionMenu = viewMenu->addMenu(QStringLiteral("Projection"));
    auto* projectionGroup = new QActionGroup(this);
    projectionGroup->setExclusive(true);
    projectionGroup->addAction(viewOrthogonal);
    projectionGroup->addAction(viewPerspective);
    projectionMenu->addActions(projectionGroup->actions());

    QMenu* backgroundMenu = viewMenu->addMenu(QStringLiteral("Background"));
    auto* backgroundGroup = new QActionGroup(this);
    backgroundGroup->setExclusive(true);
    backgroundGroup->addAction(viewWhite);
    backgroundGroup->addAction(viewBlack);
    backgroundMenu->addActions(backgroundGroup->actions());

    windowMenu = new QMenu(tr("&Window"), this);
    connect(windowMenu, &QMenu::aboutToShow, this, &KorviaApp::windowMenuAboutToShow);

    helpMenu = new QMenu(tr("&Help"), menuBar());
    helpMenu->addAction(helpAbout);
    helpMenu->addSeparator();
    whatsThisAction = QWhatsThis::createAction(this);
    whatsThisAction->setText(tr("What's &This"));
    whatsThisAction->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1));
    helpMenu->addAction(whatsThisAction);

    menuBar()->addMenu(fileMenu);
    menuBar()->addMenu(viewMenu);
    menuBar()->addMenu(windowMenu);
    menuBar()->addMenu(helpMenu);
}

void KorviaApp::initToolBar() {
    fileToolbar = new QToolBar(this);
    fileToolbar->setObjectName(QStringLiteral("file operations"));
    // viewToolBar is the one switch of the tool bar: keep it out of the bars' context menu.
    fileToolbar->toggleViewAction()->setVisible(false);
    addToolBar(fileToolbar);

    fileToolbar->addAction(fileOpen);
    fileToolbar->addAction(fileSave);
    fileToolbar->addAction(updateButton);

    // Value labels are as wide as their widest value, so the bar does not shift while dragging.
    const QFontMetrics metrics(font());
    auto valueLabel = [this, &metrics](const QString& widest) {
        auto* label = new QLabel(*formatBuffer, fileToolbar);
        label->setMinimumWidth(metrics.horizontalAdvance(widest) + 4);
        fileToolbar->addWidget(label);
        return label;
    };
    auto slider = [this](int minimum, int maximum, int value) {
        auto* s = new QSlider(Qt::Horizontal, fileToolbar);
        s->setRange(minimum, maximum);
        s->setPageStep(1);
        s->setValue(value);
        s->setMinimumWidth(100);
        fileToolbar->addWidget(s);
        return s;
    };
    auto spinBox = [this](int minimum, int maximum, int step, int value) {
        auto* s = new QSpinBox(fileToolbar);
        s->setRange(minimum, maximum);
        s->setSingleStep(step);
        s->setValue(value);
        fileToolbar->addWidget(s);
        return s;
    };
    auto caption = [this](const char* text) {
        fileToolbar->addWidget(new QLabel(QString::fromLatin1(text), fileToolbar));
    };

    fileToolbar->addSeparator();
    caption("K Value");
    kValSlider = slider(1, 600, 100);
    *formatBuffer = QString::asprintf("%d", kValSlider->value());
    kValLabel = valueLabel(QStringLiteral("600"));
    connect(kValSlider, &QSlider::valueChanged, this, &KorviaApp::slotKValChanged);

    fileToolbar->addSeparator();
    caption("Modulus");
    modSpinBox = spinBox(1, 3, 1, 1);
    connect(modSpinBox, &QSpinBox::valueChanged, this, &KorviaApp::slotModChanged);

    fileToolbar->addSeparator();
    caption("Gamma");
    gammaSpinBox = spinBox(0, 2000, 50, 0);
    connect(gammaSpinBox, &QSpinBox::valueChanged, this, &KorviaApp::slotGammaChanged);

    fileToolbar->addSeparator();
    caption("Start");
    startNucSlider = slider(1, 100000, 1);
    *formatBuffer = QString::asprintf("%d", startNucSlider->value());
    startNucLabel = valueLabel(QStringLiteral("10000000"));
    connect(startNucSlider, &QSlider::valueChanged, this, &KorviaApp::slotStartNucChanged);

    fileToolbar->addSeparator();
    caption("End");
    endNucSlider = slider(1, 10000000, 10000000);
    *formatBuffer = QString::asprintf("%d", endNucSlider->value());
    endNucLabel = valueLabel(QStringLiteral("10000000"));
    connect(endNucSlider, &QSlider::valueChanged, this, &KorviaApp::slotEndNucChanged);

    fileToolbar->addSeparator();
    caption("Z Increment");
    zValSlider = slider(1, 400, 40);
    *formatBuffer = QString::asprintf("%f", zValSlider->value() * 0.0025);
    zValLabel = valueLabel(QStringLiteral("0.000000"));
    connect(zValSlider, &QSlider::valueChanged, this, &KorviaApp::slotZValChanged);
}

void KorviaApp::slotViewToolBar(bool toggle) {
    statusMessage(tr("Toggle toolbar..."));
    fileToolbar->setVisible(toggle);
    statusMessage(tr("Ready."));
}

void KorviaApp::slotViewStatusBar(bool toggle) {
    statusMessage(tr("Toggle statusbar..."));
    statusBar()->setVisible(toggle);
    statusMessage(tr("Ready."));
}

QList<QMdiSubWindow*> KorviaApp::visibleWindows() const {
    QList<QMdiSubWindow*> windows;
    const QList<QMdiSubWindow*> all = workspace->subWindowList(QMdiArea::CreationOrder);
    for (QMdiSubWindow* window : all) {
        if (!window->isHidden()) {
            windows.append(window);
        }
    }
    return windows;
}

void KorviaApp::windowMenuAboutToShow() {
    windowMenu->clear();
    windowMenu->addAction(windowCascade);
    windowMenu->addAction(windowTile);
    const QList<QMdiSubWindow*> windows = visibleWindows();
    windowAction->setEnabled(!windows.isEmpty());
    windowMenu->addSeparator();
    QMdiSubWindow* active = workspace->currentSubWindow();
    for (int i = 0; i < windows.size(); ++i) {
        QAction* entry =
            windowMenu->addAction(tr("&%1 ").arg(i + 1) + windows.at(i)->windowTitle());
        entry->setCheckable(true);
        entry->setChecked(windows.at(i) == active);
        connect(entry, &QAction::triggered, this, [this, i] { windowMenuActivated(i); });
    }
}

void KorviaApp::windowMenuActivated(int id) {
    const QList<QMdiSubWindow*> windows = visibleWindows();
    if (id < 0 || id >= windows.size()) {
        return;
    }
    QMdiSubWindow* window = windows.at(id);
    if (window->widget() != nullptr) {
        window->widget()->setFocus();
    }
    workspace->setActiveSubWindow(window);
}

// ---------------------------------------------------------------------------------------
// Documents, view windows and the navigator

void KorviaApp::openDocumentFile(const QString& path) {
    statusMessage(tr("Opening file..."));
    for (const auto& doc : docList) {
        if (doc->pathName() == path) {
            if (!doc->views().isEmpty()) {
                focusView(doc->views().first());
            }
            return;
        }
    }

    docList.push_back(std::make_unique<KorviaDoc>());
    KorviaDoc* doc = docList.back().get();
    doc->newDocument();
    if (!path.isEmpty()) {
        if (!doc->openDocument(path)) {
            // Take it out before the box: nothing of a failed open stays behind.
            docList.pop_back();
            critical(tr("Error !"), tr("Could not open document !"));
            return;
        }
    } else {
        ++untitledCount;
        const QString name = tr("Untitled%1").arg(untitledCount);
        doc->setPathName(name);
        doc->setTitle(name);
    }

    addNavigatorEntries(doc);
    createClient(doc, ViewGapStripped);
    // A file that held no sequence says so instead of the usual "Ready.".
    const QString remark = doc->openRemark();
    statusMessage(remark.isEmpty() ? tr("Ready.") : remark);
}

void KorviaApp::addNavigatorEntries(KorviaDoc* doc) {
    // Inserting must not make an entry current and so open windows by itself.
    const QSignalBlocker block(listView);
    auto* top = new QTreeWidgetItem(listView, QStringList{doc->title()});
    for (const char* name : {"Origin", "Repeat", "Pentagon", "Gap Stripped"}) {
        new QTreeWidgetItem(top, QStringList{QString::fromLatin1(name)});
    }
    top->setExpanded(false);
    navigatorEntries.insert(doc, top);
}

KorviaDoc* KorviaApp::findDoc(const QString& title) const {
    for (const auto& doc : docList) {
        if (doc->title() == title) {
            return doc.get();
        }
    }
    return docList.empty() ? nullptr : docList.front().get();
}

void KorviaApp::createClient(KorviaDoc* doc, ViewID id) {
    if (id == ViewSequence) {
        // Earlier text windows of this document were only hidden when closed; the new one
        // replaces them.
        const QList<QMdiSubWindow*> all = workspace->subWindowList();
        for (QMdiSubWindow* window : all) {
            auto* text = dynamic_cast<SequenceView*>(window->widget());
            if (text != nullptr && text->getDocument() == doc && ownerOf(text) == nullptr) {
                window->removeEventFilter(this);
                delete window;
            }
        }
    }

    KorviaView* view = createView(id, doc);
    if (QMdiSubWindow* window = subWindowOf(view)) {
        // The sub-window's own menu closes on Ctrl+W too, which would make File > Close's
        // accelerator ambiguous while a window has the focus: File > Close keeps it.
        for (QAction* action : window->systemMenu()->actions()) {
            QList<QKeySequence> keys = action->shortcuts();
            if (keys.removeAll(fileClose->shortcut()) > 0) {
                action->setShortcuts(keys);
            }
        }
    }
    view->setGeometry(
        QRect(QPoint(0, 0), QPoint(workspace->width() - 1, (workspace->height() - 1) / 4)));
    view->installEventFilter(this);
    view->setCaption(doc->title() + viewKeyString(id));
    doc->addView(view);
    view->update();
    view->show();
    if (QMdiSubWindow* window = subWindowOf(view)) {
        workspace->setActiveSubWindow(window);
    }
}

KorviaView* KorviaApp::createView(ViewID id, KorviaDoc* doc) {
    std::unique_ptr<SequenceParser> parser;
    switch (id) {
    case ViewGapStripped:
        parser = std::make_unique<NoGapParser>();
        break;
    case ViewRepeat:
        parser = std::make_unique<RepeatGapParser>();
        break;
    case ViewOrigin:
        parser = std::make_unique<OriginGapParser>();
        break;
    case ViewPentagon:
        parser = std::make_unique<PentaGapParser>();
        break;
    case ViewSequence: {
        auto* text = new SequenceView(doc, id, workspace);
        QMdiSubWindow* window = workspace->addSubWindow(text);
        // A closed text window is only hidden; its document goes with its last visible window.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        return text;
    }
    default:
        critical(tr("KorviaApp::createView"), tr("Default reached in switch statement!!"));
        parser = std::make_unique<NoGapParser>();
        break;
    }
    auto* plot = new PlotView(std::move(parser), id, doc, workspace);
    QMdiSubWindow* window = workspace->addSubWindow(plot);
    // Closing a 3D window destroys it.
    window->setAttribute(Qt::WA_DeleteOnClose, true);
    return plot;
}

ViewID KorviaApp::viewKey(const QString& name) {
    if (name == QLatin1String("Origin")) {
        return ViewOrigin;
    }
    if (name == QLatin1String("Pentagon")) {
        return ViewPentagon;
    }
    if (name == QLatin1String("Gap Stripped")) {
        return ViewGapStripped;
    }
    if (name == QLatin1String("Repeat")) {
        return ViewRepeat;
    }
    if (name == QLatin1String("Sequence")) {
        return ViewSequence;
    }
    critical(tr("KorviaApp::viewKey"), tr("Default reached in switch statement!!"));
    return ViewGapStripped;
}

QString KorviaApp::viewKeyString(ViewID id) {
    switch (id) {
    case ViewGapStripped:
        return QStringLiteral("Gap Stripped");
    case ViewRepeat:
        return QStringLiteral("Repeat");
    case ViewOrigin:
        return QStringLiteral("Origin");
    case ViewPentagon:
        return QStringLiteral("Pentagon");
    case ViewSequence:
        return QStringLiteral("Sequence");
    }
    critical(tr("KorviaApp::viewKeyString"), tr("Default reached in switch statement!!"));
    return QStringLiteral("Gap Stripped");
}

KorviaView* KorviaApp::resolveViewType(QWidget* w) const {
    if (auto* window = qobject_cast<QMdiSubWindow*>(w)) {
        w = window->widget();
    }
    if (w == nullptr) {
        return nullptr;
    }
    if (auto* plot = dynamic_cast<PlotView*>(w)) {
        return plot;
    }
    if (auto* text = dynamic_cast<SequenceView*>(w)) {
        return text;
    }
    return nullptr;
}

QMdiSubWindow* KorviaApp::subWindowOf(KorviaView* view) {
    for (QWidget* w = dynamic_cast<QWidget*>(view); w != nullptr; w = w->parentWidget()) {
        if (auto* window = qobject_cast<QMdiSubWindow*>(w)) {
            return window;
        }
    }
    return nullptr;
}

// Asks the live documents rather than the view: a closing or released view may still name a
// document that is gone.
KorviaDoc* KorviaApp::ownerOf(const KorviaView* view) const {
    if (view == nullptr) {
        return nullptr;
    }
    for (const auto& doc : docList) {
        if (doc->views().contains(const_cast<KorviaView*>(view))) {
            return doc.get();
        }
    }
    return nullptr;
}

KorviaView* KorviaApp::activeView() const {
    // currentSubWindow() still names the active window while a dialog holds the focus.
    KorviaView* view = resolveViewType(workspace->currentSubWindow());
    return ownerOf(view) != nullptr ? view : nullptr;
}

void KorviaApp::focusView(KorviaView* view) {
    view->setFocus();
    // Focus alone activates only while the main window is active; activate it regardless.
    if (QMdiSubWindow* window = subWindowOf(view)) {
        workspace->setActiveSubWindow(window);
    }
}

bool KorviaApp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && watched != this && watched->isWidgetType()) {
        KorviaView* view = resolveViewType(static_cast<QWidget*>(watched));
        // An unregistered view has been through here already (or was released): nothing to do.
        if (KorviaDoc* doc = ownerOf(view)) {
            if (doc->canCloseFrame(view)) {
                doc->removeView(view);
                if (doc->views().isEmpty()) {
                    removeDocument(doc, watched);
                }
                event->accept();
            } else {
                event->ignore();
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void KorviaApp::removeDocument(KorviaDoc* doc, QObject* closing) {
    if (QTreeWidgetItem* entry = navigatorEntries.take(doc)) {
        // Losing the current entry must not open a window of another document.
        const QSignalBlocker block(listView);
        delete entry;
    }
    // Hidden text windows of the document would keep pointing at it: release them.
    const QList<QMdiSubWindow*> all = workspace->subWindowList();
    for (QMdiSubWindow* window : all) {
        auto* text = dynamic_cast<SequenceView*>(window->widget());
        if (text == nullptr || text->getDocument() != doc) {
            continue;
        }
        window->removeEventFilter(this);
        if (window == closing || window->widget() == closing) {
            window->deleteLater(); // its close is still under way
        } else {
            delete window;
        }
    }
    if (currentDoc == doc) {
        currentDoc = nullptr; // re-pointed by the next activation
    }
    for (auto it = docList.begin(); it != docList.end(); ++it) {
        if (it->get() == doc) {
            if (closingDocument) {
                // Still inside doc->closeDocument(): destroyed when it has returned.
                closedDocs.push_back(std::move(*it));
            }
            docList.erase(it);
            break;
        }
    }
}

void KorviaApp::slotViewListSelection(QTreeWidgetItem* item) {
    if (item == nullptr) {
        return;
    }
    KorviaDoc* doc = nullptr;
    ViewID id = ViewSequence;
    QTreeWidgetItem* top = item->parent() != nullptr ? item->parent() : item;
    if (item->parent() != nullptr) {
        id = viewKey(item->text(0));
    }
    // An entry stands for its own document, even when another one has the same title.
    doc = const_cast<KorviaDoc*>(navigatorEntries.key(top, nullptr));
    if (doc == nullptr) {
        doc = findDoc(top->text(0));
    }
    if (doc == nullptr) {
        return;
    }
    if (KorviaView* view = doc->view(id)) {
        focusView(view);
    } else {
        createClient(doc, id);
    }
}

void KorviaApp::selectDocumentEntry(KorviaDoc* doc, const QString& viewName) {
    // The document's own entry: the first entry of its title may belong to another document
    // of the same file name, whose window selecting it would activate instead.
    QTreeWidgetItem* top = navigatorEntries.value(doc);
    if (top != nullptr && top->text(0) == doc->title()) {
        selectNavigatorEntry(top, viewName);
    } else {
        setListViewSelection(doc->title(), viewName);
    }
}

void KorviaApp::setListViewSelection(const QString& title, const QString& viewName) {
    const QString caption = tr("KorviaApp::setListViewSelection");
    if (listView->topLevelItemCount() == 0) {
        critical(caption, tr("Empty listview!!"));
        return;
    }
    QTreeWidgetItem* parent = nullptr;
    for (int i = 0; i < listView->topLevelItemCount() && parent == nullptr; ++i) {
        if (listView->topLevelItem(i)->text(0) == title) {
            parent = listView->topLevelItem(i);
        }
    }
    if (parent == nullptr) {
        critical(caption, tr("Invalid Parent Name"));
        return;
    }
    selectNavigatorEntry(parent, viewName);
}

void KorviaApp::selectNavigatorEntry(QTreeWidgetItem* parent, const QString& viewName) {
    if (viewName == QLatin1String("Sequence")) {
        listView->setCurrentItem(parent);
        return;
    }
    for (int i = 0; i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == viewName) {
            listView->setCurrentItem(parent->child(i));
            return;
        }
    }
    critical(tr("KorviaApp::setListViewSelection"), tr("Invalid Child Name"));
}

// ---------------------------------------------------------------------------------------
// File commands

void KorviaApp::slotFileOpen() {
    statusMessage(tr("Opening file..."));
    const QString name = QFileDialog::getOpenFileName(
        this, QString(), startDirectory(QStringLiteral("/home/genebank")),
        QStringLiteral("Sequence Files *.seq;;Korvia Files *.kor;;Fasta Files (*.fasta *.fna)"),
        nullptr, dialogOptions);
    if (!name.isEmpty()) {
        openDocumentFile(name);
    }
    // A remark of the open stays; anything else ends with "Ready.".
    if (statusBar()->currentMessage() == tr("Opening file...")) {
        statusMessage(tr("Ready."));
    }
}

void KorviaApp::slotFileSave() {
    if (docList.empty()) {
        critical(tr("I/O Error !"), tr("There is no document to save !"));
        return;
    }
    statusMessage(tr("Saving file..."));
    if (KorviaView* view = activeView()) {
        KorviaDoc* doc = ownerOf(view);
        // Only a .kor file is written over in place; anything else (x.kor.seq, a FASTA)
        // would lose the user's file, so it goes to Save as.
        if (doc->title().endsWith(tr(".kor"))) {
            if (!doc->saveDocument(doc->pathName(), view)) {
                critical(tr("I/O Error !"), tr("Could not save the current document !"));
            }
        } else {
            slotFileSaveAs();
        }
    }
    statusMessage(tr("Ready."));
}

void KorviaApp::slotFileSaveAs() {
    if (docList.empty()) {
        critical(tr("I/O Error !"), tr("There is no document to save !"));
        return;
    }
    statusMessage(tr("Saving file under new filename..."));
    QString name =
        QFileDialog::getSaveFileName(this, QString(), startDirectory(QStringLiteral("/home")),
                                     QStringLiteral("Korvia Files *.kor"), nullptr, dialogOptions);
    if (name.isEmpty()) {
        statusMessage(tr("Ready."));
        return;
    }
    const QString extension = QStringLiteral(".kor");
    const qsizetype at = name.indexOf(extension);
    if (at < 0 || at != name.size() - extension.size()) {
        name += extension;
    }
    KorviaView* view = activeView();
    if (view == nullptr) {
        statusMessage(tr("Ready."));
        return;
    }
    KorviaDoc* doc = ownerOf(view);
    if (!doc->saveDocument(name, view)) {
        critical(tr("I/O Error !"), tr("Could not save the current document !"));
        return;
    }
    doc->changedViewList();
    // The navigator entry follows the new title, so activations keep finding it.
    if (QTreeWidgetItem* entry = navigatorEntries.value(doc)) {
        const QSignalBlocker block(listView);
        entry->setText(0, doc->title());
    }
    statusMessage(tr("Ready."));
}

void KorviaApp::slotFileClose() {
    statusMessage(tr("Closing file..."));
    if (KorviaView* view = activeView()) {
        KorviaDoc* doc = ownerOf(view);
        // closeDocument() closes a window, which may take the document with it: the document
        // outlives its own call.
        closingDocument = true;
        doc->closeDocument();
        closingDocument = false;
        closedDocs.clear();
    }
    statusMessage(tr("Ready."));
}

void KorviaApp::slotFilePrint() {
    statusMessage(tr("Printing..."));
    if (activeView() != nullptr) {
        QPrintDialog dialog(printer.get(), this);
        // The active window is looked up again: the dialog ran an event loop.
        if (dialog.exec() == QDialog::Accepted) {
            if (KorviaView* view = activeView()) {
                QPainter painter(printer.get());
                if (painter.isActive()) {
                    view->print_contents(&painter);
                }
            }
        }
    }
    statusMessage(tr("Ready."));
}

void KorviaApp::slotFileQuit() {
    statusMessage(tr("Exiting application..."));
    QApplication::quit();
    statusMessage(tr("Ready."));
}

bool KorviaApp::queryExit() {
    return QMessageBox::information(this, tr("Quit..."), tr("Do your really want to quit?"),
                                    QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

// ---------------------------------------------------------------------------------------
// Parameter controls and live update

void KorviaApp::showNumber(QLabel* label, int value) {
    *formatBuffer = QString::asprintf("%d", value);
    label->setText(*formatBuffer);
}

void KorviaApp::showZValue(int val) {
    *formatBuffer = QString::asprintf("%f", val * 0.0025);
    zValLabel->setText(*formatBuffer);
}

void KorviaApp::slotKValChanged(int newVal) {
    showNumber(kValLabel, newVal);
    if (!docList.empty() && currentDoc) {
        currentDoc->setKVal(newVal, realTime);
    }
}

void KorviaApp::slotModChanged(int newVal) {
    if (!docList.empty() && currentDoc) {
        currentDoc->setModVal(newVal, realTime);
    }
}

void KorviaApp::slotGammaChanged(int newVal) {
    if (!docList.empty() && currentDoc) {
        currentDoc->setGammaVal(newVal == 0 ? 1 : newVal, realTime);
    }
}

void KorviaApp::slotZValChanged(int val) {
    showZValue(val);
    if (!docList.empty() && currentDoc) {
        currentDoc->setZVal(val, realTime);
    }
}

void KorviaApp::slotStartNucChanged(int newVal) {
    showNumber(startNucLabel, newVal);
    if (docList.empty() || !currentDoc) {
        return;
    }
    if (!currentDoc->setStartNuc(newVal, realTime)) {
        // Refused: back to the document's own value (which runs this slot once more).
        const KorviaData data = currentDoc->getModelData();
        startNucSlider->setValue(data.startNuc);
        showNumber(startNucLabel, data.startNuc);
    }
}

void KorviaApp::slotEndNucChanged(int newVal) {
    showNumber(endNucLabel, newVal);
    if (docList.empty() || !currentDoc) {
        return;
    }
    if (!currentDoc->setEndNuc(newVal, realTime)) {
        const KorviaData data = currentDoc->getModelData();
        endNucSlider->setValue(data.endNuc);
        showNumber(endNucLabel, data.endNuc);
    }
}

void KorviaApp::slotFilterModified() {
    if (docList.empty() || !currentDoc) {
        return;
    }
    bool flags[12];
    for (int box = 0; box < 12; ++box) {
        flags[filterIndex(box)] = filterBoxes[box]->isChecked();
    }
    currentDoc->setFilter(flags, realTime);
}

void KorviaApp::slotUpdateButtonClicked() {
    if (!docList.empty() && currentDoc) {
        currentDoc->propagate();
    }
}

void KorviaApp::slotViewRealTime(bool toggled) {
    realTime = toggled;
}

void KorviaApp::slotViewBlack(bool toggled) {
    if (toggled) {
        PlotView::setBackgroundColor(0);
        updateAllViews();
    }
}

void KorviaApp::slotViewWhite(bool toggled) {
    if (toggled) {
        PlotView::setBackgroundColor(1);
        updateAllViews();
    }
}

void KorviaApp::slotViewOrthogonal(bool toggled) {
    if (toggled) {
        PlotView::setProjection(1);
        updateAllViews();
    }
}

void KorviaApp::slotViewPerspective(bool toggled) {
    if (toggled) {
        PlotView::setProjection(0);
        updateAllViews();
    }
}

void KorviaApp::slotViewLineWrap(bool /*toggle*/) {
    if (docList.empty()) {
        // Cannot be switched on without a document; unchecking comes back here and stops.
        viewLineWrap->setChecked(false);
        return;
    }
    if (viewLineWrap->isChecked()) {
        PlotView::setProjection(1);
        PlotView::setLineWrap(true);
    } else {
        PlotView::setLineWrap(false);
    }
    updateAllViews();
}

void KorviaApp::slotViewAutoRotate(bool toggled) {
    autoRotateOn = toggled;
    PlotView::setAutoRotate(toggled);
    if (rotationTimer != 0) {
        killTimer(rotationTimer);
        rotationTimer = 0;
    }
    if (toggled) {
        rotationTimer = startTimer(50);
    }
}

void KorviaApp::timerEvent(QTimerEvent* event) {
    if (event->timerId() != rotationTimer) {
        QMainWindow::timerEvent(event);
        return;
    }
    std::fputs("TIMER\n", stdout);
    std::fflush(stdout);
    PlotView::rotateIncrement();
    refreshAllViews();
}

void KorviaApp::refreshAllViews() {
    for (const auto& doc : docList) {
        doc->refreshAllViews();
    }
}

void KorviaApp::updateAllViews() {
    for (const auto& doc : docList) {
        doc->updateAllViews(nullptr);
    }
}

void KorviaApp::slotUpdateControls(QWidget* w) {
    KorviaView* view = resolveViewType(w);
    KorviaDoc* doc = ownerOf(view);
    if (doc == nullptr) {
        return; // no view, or one that is closing
    }
    if (auto* plot = dynamic_cast<PlotView*>(view)) {
        const Vector3D<float> end = plot->endVertex ? *plot->endVertex : Vector3D<float>();
        *formatBuffer = QString::asprintf("X=%.2f, Y=%.2f, Z=%.2f", end.x, end.y, end.z);
        statusMessage(*formatBuffer);
    }
    const QString kind = viewKeyString(view->getViewID());
    if (doc == currentDoc) {
        selectDocumentEntry(doc, kind);
        return;
    }
    currentDoc = doc;
    selectDocumentEntry(doc, kind);

    // Loaded with the signals connected: a value that changes (a clamp to a control's range
    // included) reaches the new current document through its slot.
    const KorviaData data = doc->getModelData();
    kValSlider->setValue(data.kVal);
    modSpinBox->setValue(data.modVal);
    for (int box = 0; box < 12; ++box) {
        filterBoxes[box]->setChecked(data.filter[filterIndex(box)]);
    }
    // An empty sequence keeps the sliders' minimum of 1. The new maxima are set with the
    // signals blocked: a slider clamped on its way to the document's own value would otherwise
    // store the clamp (the sequence length) as the end, and in real-time mode rebuild every
    // view, just before the document's own end is set back.
    const int count = std::max(1, doc->nucCount());
    {
        const QSignalBlocker blockStart(startNucSlider);
        const QSignalBlocker blockEnd(endNucSlider);
        startNucSlider->setMaximum(count);
        endNucSlider->setMaximum(count);
    }
    startNucSlider->setValue(data.startNuc);
    showNumber(startNucLabel, data.startNuc);
    endNucSlider->setValue(data.endNuc);
    showNumber(endNucLabel, data.endNuc);
    zValSlider->setValue(data.zVal);
    showZValue(data.zVal);
    gammaSpinBox->setValue(static_cast<int>(data.gammaVal));
}
