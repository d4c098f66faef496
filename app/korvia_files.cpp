// KorviaApp's file commands: Open, Save, Save as, Close, Print and Exit.

#include "app/korvia.h"

#include "document/korviadoc.h"
#include "document/memorybudget.h"
#include "export/curveexport.h"
#include "view3d/plotview.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTreeWidget>
#include <QTreeWidgetItem>

namespace {

// The fixed dialog start directories, or the home directory where they do not exist.
QString startDirectory(const QString& dir) {
    return QDir(dir).exists() ? dir : QDir::homePath();
}

const QFileDialog::Options dialogOptions = QFileDialog::DontUseNativeDialog;

} // namespace

void KorviaApp::slotFileOpen() {
    statusMessage(tr("Opening file..."));
    const QString name = QFileDialog::getOpenFileName(
        this, QString(), startDirectory(QStringLiteral("/home/genebank")),
        QStringLiteral("Sequence Files *.seq;;Korvia Files *.kor;;Fasta Files (*.fasta *.fna)"),
        nullptr, dialogOptions);
    if (!name.isEmpty())
        openDocumentFile(name);
    // A remark of the open stays; anything else ends with "Ready.".
    if (statusBar()->currentMessage() == tr("Opening file..."))
        statusMessage(tr("Ready."));
}

void KorviaApp::slotFileSave() {
    if (docList.empty()) {
        critical(tr("I/O Error !"), tr("There is no document to save !"));
        return;
    }
    statusMessage(tr("Saving file..."));
    if (KorviaView* view = activeView()) {
        KorviaDoc* doc = ownerOf(view);
        // Only a plain .kor file is written over in place; anything else (x.kor.seq, a FASTA,
        // a compressed file, one record of a genome) would lose the user's file, so it goes to
        // Save as.
        if (doc->title().endsWith(tr(".kor")) && doc->canSaveInPlace()) {
            if (!doc->saveDocument(doc->pathName(), view))
                critical(tr("I/O Error !"), tr("Could not save the current document !"));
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
    if (at < 0 || at != name.size() - extension.size())
        name += extension;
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
        if (!closedDocs.empty()) {
            closedDocs.clear();
            MemoryBudget::releaseFreeMemory();
        }
    }
    statusMessage(tr("Ready."));
}

void KorviaApp::slotFilePrint() {
    statusMessage(tr("Printing..."));
    if (KorviaView* active = activeView()) {
        // A 3D view prints its picture as vectors, the page turned to the picture's shape.
        if (const auto* plot = dynamic_cast<const PlotView*>(active)) {
            CurveScene shape;
            shape.size = plot->size();
            preparePrinter(shape, *printer);
        }
        QPrintDialog dialog(printer.get(), this);
        // The active window is looked up again: the dialog ran an event loop.
        if (dialog.exec() == QDialog::Accepted) {
            if (KorviaView* view = activeView()) {
                if (const auto* plot = dynamic_cast<const PlotView*>(view)) {
                    QString error;
                    if (!printScene(*sceneFromView(*plot), *printer, {}, &error))
                        critical(tr("Print"), error);
                } else {
                    QPainter painter(printer.get());
                    if (painter.isActive())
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
