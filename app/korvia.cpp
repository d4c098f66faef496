// The main window's frame: construction, the central widgets, the status bar and the About
// box. The documents and the view windows are kept by its DocumentManager and ViewManager.
// The other jobs of KorviaApp live beside it: korvia_actions.cpp (actions, menus, tool bar,
// Window menu), korvia_documents.cpp (opening documents),
// korvia_views.cpp (the view windows),
// korvia_navigator.cpp (the navigator's entries chosen and made current), korvia_files.cpp
// (file commands), korvia_controls.cpp (the parameter bar and the current document),
// korvia_display.cpp (display options, rotation and the end vertex),
// korvia_jobs.cpp (the progress and Cancel of long jobs) and korvia_features.cpp (features,
// records, positions and Sequence Information).

#include "app/korvia.h"

#include <QOpenGLWidget>

#include "app/jobprogress.h"
#include "app/navigatorcontroller.h"
#include "app/parameterbar.h"
#include "app/recentfiles.h"
#include "document/korviadoc.h"
#include "view3d/plotview.h"

#include <QAction>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPrinter>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

KorviaApp::KorviaApp()
    : QMainWindow(nullptr), documents(std::make_unique<DocumentManager>()),
      docList(documents->documents()) {
    setWindowTitle(tr("Korvia 0.1"));
    formatBuffer = std::make_unique<QString>();
    printer = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
    untitledCount = 0;

    // The window actions connect to the workspace, so the central widgets come first.
    initView();
    initActions();
    views->setCloseShortcut(fileClose->shortcut());
    recentFiles = new RecentFiles(this);
    connect(recentFiles, &RecentFiles::openRequested, this,
            [this](const QString& path) { openDocumentFile(path); });
    initMenuBar();
    initToolBar();
    initStatusBar();
    connectManagers();
    setAcceptDrops(true);
    // The first GL view in a window makes Qt create the window anew for GL composition, an
    // event long enough to stall the GUI while a genome opens: a GL child from the start (it
    // is never shown, so it never makes a context) has the window made that way at once.
    auto* composition = new QOpenGLWidget(this);
    composition->setObjectName(QStringLiteral("glComposition"));
    composition->hide();

    showMaximized();
    viewToolBar->setChecked(true);
    viewStatusBar->setChecked(true);

    realTime = false;
    autoRotateOn = false;
    currentDoc = nullptr;
}

KorviaApp::~KorviaApp() {
    // Readings still running stop at their next block; their results are dropped.
    cancelJobs();
    if (rotationTimer != 0)
        killTimer(rotationTimer);
    // Views go before their documents: a view may still point at its document while it dies.
    disconnect(workspace, nullptr, this, nullptr);
    const QSignalBlocker blockNavigator(navigator);
    views->closeAll();
    documents->clear();
}

void KorviaApp::connectManagers() {
    connect(documents.get(), &DocumentManager::documentRemoved, this,
            [this](KorviaDoc* doc, QObject* closing) {
                forgetDocument(doc);
                views->releaseDocument(doc, closing);
            });
    connect(documents.get(), &DocumentManager::openStarted, jobProgress,
            [this](const void* job, const QString& title) {
                jobProgress->begin(job, tr("Reading %1").arg(title));
            });
    connect(documents.get(), &DocumentManager::openProgress, jobProgress, &JobProgress::advance);
    connect(documents.get(), &DocumentManager::openEnded, jobProgress, &JobProgress::end);
    connect(documents.get(), &DocumentManager::openCancelled, this,
            [this] { statusMessage(tr("Opening cancelled.")); });
    connect(documents.get(), &DocumentManager::backgroundOpened, this,
            &KorviaApp::backgroundOpened);
    connect(views.get(), &ViewManager::plotCreated, this, &KorviaApp::followNewPlot);
    connect(views.get(), &ViewManager::lastViewClosed, this,
            [this](KorviaDoc* doc, QObject* closing) { documents->removeDocument(doc, closing); });
    connect(views.get(), &ViewManager::windowClosed, this, &KorviaApp::activateRemainingWindow);
}

void KorviaApp::initView() {
    auto* splitter = new QSplitter(this);
    splitter->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);

    auto* leftPane = new QFrame(splitter);
    leftPane->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto* leftLayout = new QVBoxLayout(leftPane);

    listView = new QTreeView(leftPane);
    listView->setObjectName(QStringLiteral("navigator"));
    navigator = new NavigatorController(listView, this);
    leftLayout->addWidget(listView, 1);
    connect(navigator, &NavigatorController::currentEntryChanged, this,
            &KorviaApp::slotViewListSelection);
    connect(navigator, &NavigatorController::highlightRequested, this,
            [this](KorviaDoc* doc, const std::vector<SequenceSpan>& spans) {
                setHighlight(doc, spans);
            });
    connect(navigator, &NavigatorController::rangeRequested, this, &KorviaApp::setDocumentRange);
    connect(navigator, &NavigatorController::goRequested, this, &KorviaApp::goToSpan);

    // The navigator shows at least eight entries, whatever the window's height: header, frame
    // and the rows (an entry is a line of text, or its expansion arrow when that is taller).
    const int row = std::max(listView->fontMetrics().height() + 4,
                             listView->style()->pixelMetric(QStyle::PM_IndicatorHeight));
    listView->setMinimumHeight(listView->header()->sizeHint().height() + 8 * row +
                               2 * listView->frameWidth());

    // The parameter tool bar, which keeps the filter panel below the navigator.
    parameterBar = new ParameterBar(leftPane, this);
    leftLayout->addWidget(parameterBar->filterPanel());
    connect(parameterBar, &ParameterBar::filterChanged, this, &KorviaApp::slotFilterModified);

    workspace = new QMdiArea(splitter);
    views = std::make_unique<ViewManager>(workspace);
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
    jobProgress = new JobProgress(statusBar());
    statusBar()->addPermanentWidget(jobProgress);
    connect(jobProgress, &JobProgress::cancelRequested, this, &KorviaApp::cancelJobs);
    statusMessage(tr("Ready."));
}

void KorviaApp::statusMessage(const QString& text) {
    restingStatus = text;
    statusBar()->showMessage(text);
}

void KorviaApp::critical(const QString& caption, const QString& text) {
    QMessageBox::critical(this, caption, text);
}

void KorviaApp::critical(const QString& caption, const QString& text, const QString& details) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, this);
    box.setInformativeText(details);
    box.exec();
}

void KorviaApp::slotStatusHelpMsg(const QString& text) {
    statusBar()->showMessage(text, 2000);
}

void KorviaApp::slotHelpAbout() {
    QMessageBox::about(
        this, tr("About..."),
        tr("Korvia\nVersion 0.1\nDNA sequences drawn as curves in three dimensions"));
}
