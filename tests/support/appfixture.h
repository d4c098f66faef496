#pragma once

// The main window under test: white-box access to KorviaApp, a watcher that answers every
// modal dialog, a fixture that gives each test function a fresh window, and helpers to find
// its windows and entries.

#include "tests/support/testfiles.h"

#include "app/jobprogress.h"
#include "app/korvia.h"
#include "app/navigatorcontroller.h"
#include "app/navigatormodel.h"
#include "app/parameterbar.h"
#include "app/positionspinbox.h"
#include "document/korviadoc.h"
#include "textview/sequenceview.h"
#include "view3d/plotview.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

#include <functional>
#include <memory>
#include <vector>

class KorviaAppProbe {
public:
    explicit KorviaAppProbe(KorviaApp* app) : a(app) {}

    std::vector<KorviaDoc*> docs() const {
        std::vector<KorviaDoc*> list;
        for (const auto& doc : a->docList)
            list.push_back(doc.get());
        return list;
    }
    KorviaDoc* currentDoc() const { return a->currentDoc; }
    JobProgress* jobProgress() const { return a->jobProgress; }
    DocumentManager* documents() const { return a->documents.get(); }
    ViewManager* views() const { return a->views.get(); }
    void cancelJobs() const { a->cancelJobs(); }
    // The timer that turns the 3D views while View > Auto Rotate is on; 0 while it is off.
    int rotationTimer() const { return a->rotationTimer; }
    static void setBackgroundOpenBytes(qint64 bytes) { KorviaApp::backgroundOpenBytes = bytes; }
    static qint64 backgroundOpenBytes() { return KorviaApp::backgroundOpenBytes; }
    static void setExportJobStarts(std::function<void()> hook) {
        KorviaApp::exportJobStarts = std::move(hook);
    }
    QMdiArea* workspace() const { return a->workspace; }
    QTreeView* navigator() const { return a->listView; }
    NavigatorModel* navigatorModel() const { return a->navigator->model(); }
    QButtonGroup* filterGroup() const { return a->parameterBar->filterGroup(); }
    QCheckBox* filterBox(int i) const { return a->parameterBar->filterBox(i); }
    QPrinter* printer() const { return a->printer.get(); }
    QToolBar* toolBar() const { return a->parameterBar; }
    ParameterBar* parameterBar() const { return a->parameterBar; }
    QMenu* fileMenu() const { return a->fileMenu; }
    QMenu* viewMenu() const { return a->viewMenu; }
    QMenu* windowMenu() const { return a->windowMenu; }
    QMenu* helpMenu() const { return a->helpMenu; }
    bool realTime() const { return a->realTime; }
    bool autoRotateOn() const { return a->autoRotateOn; }

    // The parameter bar's controls, by the names the window's members had.
    using Parameter = parametertable::Parameter;
    QSlider* kValSlider() const { return a->parameterBar->slider(Parameter::K); }
    QLabel* kValLabel() const { return a->parameterBar->valueLabel(Parameter::K); }
    QSpinBox* modSpinBox() const { return a->parameterBar->spinBox(Parameter::Modulus); }
    QSpinBox* gammaSpinBox() const { return a->parameterBar->spinBox(Parameter::Gamma); }
    QSlider* startNucSlider() const { return a->parameterBar->slider(Parameter::Start); }
    QLabel* startNucLabel() const { return a->parameterBar->valueLabel(Parameter::Start); }
    QSlider* endNucSlider() const { return a->parameterBar->slider(Parameter::End); }
    QLabel* endNucLabel() const { return a->parameterBar->valueLabel(Parameter::End); }
    QSlider* zValSlider() const { return a->parameterBar->slider(Parameter::ZIncrement); }
    QLabel* zValLabel() const { return a->parameterBar->valueLabel(Parameter::ZIncrement); }

    QAction* fileOpen() const { return a->fileOpen; }
    QAction* fileSave() const { return a->fileSave; }
    QAction* fileSaveAs() const { return a->fileSaveAs; }
    QAction* fileClose() const { return a->fileClose; }
    QAction* filePrint() const { return a->filePrint; }
    QAction* fileExportImage() const { return a->fileExportImage; }
    QAction* fileExportVertices() const { return a->fileExportVertices; }
    QAction* fileQuit() const { return a->fileQuit; }
    QAction* viewLineWrap() const { return a->viewLineWrap; }
    QAction* viewPerspective() const { return a->viewPerspective; }
    QAction* viewOrthogonal() const { return a->viewOrthogonal; }
    QAction* viewRealTime() const { return a->viewRealTime; }
    QAction* viewAutoRotate() const { return a->viewAutoRotate; }
    QAction* viewWhite() const { return a->viewWhite; }
    QAction* viewBlack() const { return a->viewBlack; }
    QAction* viewToolBar() const { return a->viewToolBar; }
    QAction* viewStatusBar() const { return a->viewStatusBar; }
    QAction* windowCascade() const { return a->windowCascade; }
    QAction* windowTile() const { return a->windowTile; }
    QAction* helpAbout() const { return a->helpAbout; }
    QAction* updateButton() const { return a->updateButton; }

    QString status() const { return a->statusBar()->currentMessage(); }
    // The spans doc's 3D views show highlighted, as the navigator's selection sets them.
    void setHighlight(KorviaDoc* doc, std::vector<SequenceSpan> spans) const {
        a->setHighlight(doc, std::move(spans));
    }
    std::vector<SequenceSpan> highlight(const KorviaDoc* doc) const {
        return a->highlights.value(doc);
    }

private:
    KorviaApp* a;
};

// Answers every modal dialog that comes up while it lives: message boxes are recorded and
// closed with their default button; other dialogs go to onDialog, or are rejected.
class ModalWatcher : public QObject {
public:
    struct Box {
        QString caption;
        QString text;
        QString status; // the main window's status text while the box was up
    };

    explicit ModalWatcher(KorviaApp* app) : app(app) {
        connect(&timer, &QTimer::timeout, this, &ModalWatcher::poll);
        timer.start(20);
    }

    std::vector<Box> boxes;
    QStringList dialogStatus; // status text seen while each other dialog was up
    QStringList unanswered;   // dialogs that stayed up after their answer
    std::function<void(QDialog*)> onDialog;

private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || handled.contains(modal))
            return;
        handled.append(modal);
        const QString status = app ? app->statusBar()->currentMessage() : QString();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes.push_back({box->windowTitle(), box->text(), status});
            QAbstractButton* button = box->defaultButton()
                                          ? static_cast<QAbstractButton*>(box->defaultButton())
                                          : box->buttons().value(0);
            QTimer::singleShot(0, button, &QAbstractButton::click);
            return;
        }
        dialogStatus.append(status);
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (dialog == nullptr) {
            modal->close();
            return;
        }
        // Answer from the event loop, once the dialog has finished showing itself.
        QPointer<QDialog> guarded(dialog);
        QTimer::singleShot(50, this, [this, guarded] {
            if (!guarded)
                return;
            if (onDialog)
                onDialog(guarded);
            else
                guarded->reject();
            // A dialog that is still up after its answer would hang the test: note and close it.
            QTimer::singleShot(3000, this, [this, guarded] {
                if (guarded && guarded->isVisible()) {
                    unanswered.append(guarded->windowTitle());
                    guarded->reject();
                }
            });
        });
    }

    QPointer<KorviaApp> app;
    QTimer timer;
    QList<QPointer<QWidget>> handled;
};

// Types path into a file dialog's name field and accepts it, as a user would.
inline void acceptFileDialog(QDialog* dialog, const QString& path) {
    auto* files = qobject_cast<QFileDialog*>(dialog);
    QVERIFY2(files != nullptr, "a file dialog was expected");
    auto* edit = files->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY2(edit != nullptr, "the dialog has no file name field");
    edit->setText(path);
    static_cast<QDialog*>(files)->accept(); // QFileDialog::accept is protected
}

// The entry of menu with this text; a missing entry ends the test program.
inline QAction* menuEntry(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    qFatal("no menu entry %s", qPrintable(text));
}

// The view shown by a workspace window.
inline KorviaView* viewOf(QMdiSubWindow* window) {
    if (window == nullptr)
        return nullptr;
    if (auto* plot = dynamic_cast<PlotView*>(window->widget()))
        return plot;
    return dynamic_cast<SequenceView*>(window->widget());
}

inline QMdiSubWindow* windowOf(KorviaView* view) {
    auto* widget = dynamic_cast<QWidget*>(view);
    return widget ? qobject_cast<QMdiSubWindow*>(widget->parentWidget()) : nullptr;
}

inline QList<QMdiSubWindow*> shownWindows(QMdiArea* area) {
    QList<QMdiSubWindow*> list;
    for (QMdiSubWindow* window : area->subWindowList())
        if (!window->isHidden())
            list.append(window);
    return list;
}

// Deferred deletions (closed 3D windows) happen now.
inline void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// The navigator's entry at row top of the documents, or at row child below it; invalid when
// there is none.
inline QModelIndex navigatorEntry(const QTreeView* tree, int top, int child = -1) {
    const QModelIndex document = tree->model()->index(top, 0);
    return child < 0 ? document : tree->model()->index(child, 0, document);
}

// The texts of the navigator's top-level entries (and, when withChildren, their children) in
// display order.
inline QStringList navigatorTexts(const QTreeView* tree, bool withChildren = false) {
    QStringList texts;
    const QAbstractItemModel* model = tree->model();
    for (int i = 0; i < model->rowCount(); ++i) {
        const QModelIndex top = model->index(i, 0);
        texts << top.data().toString();
        if (withChildren)
            for (int j = 0; j < model->rowCount(top); ++j)
                texts << "  " + model->index(j, 0, top).data().toString();
    }
    return texts;
}

// The entry at row of parent's children.
inline QModelIndex childEntry(const QModelIndex& parent, int row) {
    return parent.model()->index(row, 0, parent);
}

// A click on entry's row where it is shown, as the user clicks it.
inline void clickEntry(QTreeView* tree, const QModelIndex& entry) {
    for (QModelIndex up = entry.parent(); up.isValid(); up = up.parent())
        tree->expand(up);
    tree->scrollTo(entry);
    QCoreApplication::processEvents(); // the view lays out its rows
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                      tree->visualRect(entry).center());
}

// A main window with its probe, a watcher for its dialogs and a directory for the test's
// files. The test class derives from it and calls QVERIFY(startApp()) from init() and
// stopApp() from cleanup() for a fresh window per test function (or from initTestCase() and
// cleanupTestCase() for one window across them all).
class AppFixture {
protected:
    // False when the window does not come up.
    bool startApp() {
        // The icons of the desktop the tests run on are not the tests': only the theme folders
        // a test names are searched, so that the drawn pictures stand in for every other icon.
        QIcon::setThemeSearchPaths(iconThemePaths);
        app = std::make_unique<KorviaApp>();
        probe = std::make_unique<KorviaAppProbe>(app.get());
        watcher = std::make_unique<ModalWatcher>(app.get());
        dir = std::make_unique<QTemporaryDir>();
        return QTest::qWaitForWindowExposed(app.get());
    }
    void stopApp() {
        watcher.reset();
        probe.reset();
        app.reset();
        dir.reset();
    }

    // A file of the test's directory.
    QString fixture(const QString& name, const QByteArray& content) {
        return writeFile(dir->filePath(name), content);
    }
    // Writes a fixture file and opens it; the document it made.
    KorviaDoc* open(const QString& name, const QByteArray& content) {
        app->openDocumentFile(fixture(name, content));
        return probe->docs().back();
    }
    void activate(KorviaView* view) { probe->workspace()->setActiveSubWindow(windowOf(view)); }

    std::unique_ptr<KorviaApp> app;
    std::unique_ptr<KorviaAppProbe> probe;
    std::unique_ptr<ModalWatcher> watcher;
    std::unique_ptr<QTemporaryDir> dir;
    QStringList iconThemePaths; // the icon theme folders startApp() lets the window search
};
