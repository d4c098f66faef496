// KorviaApp's file commands: Open, Save, Save as, Close, Print and Exit, and files dropped
// onto the window.

#include "app/korvia.h"

#include "app/navigatorcontroller.h"
#include "app/recentfiles.h"
#include "app/sessionfile.h"
#include "document/annotationreader.h"
#include "document/korviadoc.h"
#include "document/korwriter.h"
#include "export/curveexport.h"
#include "view3d/compareview.h"
#include "view3d/plotview.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPrintDialog>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

namespace {

// The fixed dialog start directories, or the home directory where they do not exist.
QString startDirectory(const QString& dir) {
    return QDir(dir).exists() ? dir : QDir::homePath();
}

// The folder Open starts in: the one the last file was opened from, else the fixed one, else
// the current directory.
QString openDirectory(const QString& last) {
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString fixed = QStringLiteral("/home/genebank");
    return QFileInfo(fixed).isDir() ? fixed : QDir::currentPath();
}

// The first filter, selected, shows every file the readers take (the content decides the
// reader, so the names are only a guide); the last one shows everything.
const QStringList openFilters = {
    QStringLiteral("All sequence files (*.fa *.fasta *.fna *.ffn *.fas *.fq *.fastq *.gb *.gbk "
                   "*.genbank *.embl *.seq *.kor *.gz)"),
    QStringLiteral("Sequence Files *.seq"),
    QStringLiteral("Korvia Files *.kor"),
    QStringLiteral("Fasta Files (*.fasta *.fna)"),
    QStringLiteral("All files (*)"),
};

// A .kor file keeps the sequence and its parameters only: the user is asked before the
// document's features are left behind. True to go on (also when there are none).
bool keepsOnlySequence(QWidget* parent, const KorviaDoc& doc) {
    qsizetype features = 0;
    for (const auto& track : doc.featureTracks())
        features += track->features.size();
    if (features == 0)
        return true;
    QMessageBox box(QMessageBox::Question, QObject::tr("Save as"),
                    (features == 1 ? QObject::tr("The .kor file keeps the sequence and its "
                                                 "parameters, not its feature.")
                                   : QObject::tr("The .kor file keeps the sequence and its "
                                                 "parameters, not its %1 features.")
                                         .arg(features)),
                    QMessageBox::NoButton, parent);
    box.setInformativeText(QObject::tr("File > Save Session... keeps them: it names the "
                                       "sequence file and its annotation files."));
    QPushButton* anyway = box.addButton(QObject::tr("Save anyway"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(anyway);
    box.exec();
    return box.clickedButton() == anyway;
}

// Whether path holds annotations (GFF3, GTF or BED) rather than a sequence, by its start.
bool isAnnotationFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const SequenceInput::Head head =
        SequenceInput::readHead(file, path, SequenceInput::BinaryCheckBytes);
    return head.status == SequenceInput::Status::Ok &&
           AnnotationReader::sniff(head.bytes, path).has_value();
}

} // namespace

void KorviaApp::slotFileOpen() {
    statusMessage(tr("Opening file..."));
    // Qt's own dialogs, the same on every desktop.
    QFileDialog dialog(this);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(openFilters);
    dialog.selectNameFilter(openFilters.first());
    dialog.setDirectory(openDirectory(recentFiles->lastFolder()));
    const QString name =
        dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    // The open ends with its own message (a remark or "Ready."). A cancelled dialog ends with
    // "Ready." even when a status tip has cleared the bar meanwhile.
    if (name.isEmpty())
        statusMessage(tr("Ready."));
    else if (sessionfile::isSessionPath(name))
        openSession(name);
    else
        openDocumentFile(name);
}

void KorviaApp::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl& url : urls) {
        if (url.isLocalFile()) {
            event->acceptProposedAction();
            return;
        }
    }
}

void KorviaApp::dropEvent(QDropEvent* event) {
    QStringList paths;
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    // Annotation files dropped onto a document's window are added to that document.
    QPointer<KorviaDoc> target;
    for (QWidget* w = childAt(event->position().toPoint()); w && !target; w = w->parentWidget())
        if (auto* window = qobject_cast<QMdiSubWindow*>(w))
            if (KorviaView* view = resolveViewType(window))
                target = ownerOf(view);
    // Opened once the drop has ended: a box or the records dialog must not run inside the
    // drag and drop of the desktop.
    QTimer::singleShot(0, this, [this, paths, target] {
        for (const QString& path : paths) {
            // A session file opens its documents, not itself as a sequence.
            if (sessionfile::isSessionPath(path))
                openSession(path);
            else if (target && isAnnotationFile(path))
                addAnnotationFile(target, path);
            else
                openDocumentFile(path);
        }
    });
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
            if (!keepsOnlySequence(this, *doc)) {
                statusMessage(tr("Ready."));
                return;
            }
            const QString path = doc->pathName();
            if (doc->saveDocument(path, view))
                saved(path);
            else
                saveFailed(path);
            return;
        }
        slotFileSaveAs();
        return;
    }
    statusMessage(tr("Ready."));
}

void KorviaApp::slotFileSaveAs() {
    if (docList.empty()) {
        critical(tr("I/O Error !"), tr("There is no document to save !"));
        return;
    }
    statusMessage(tr("Saving file under new filename..."));
    // Qt's own dialogs, the same on every desktop.
    QFileDialog dialog(this);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("Korvia Files *.kor"));
    // A name without a suffix gets ".kor" before the dialog asks whether to replace the file.
    dialog.setDefaultSuffix(QStringLiteral("kor"));
    dialog.setDirectory(startDirectory(QStringLiteral("/home")));
    QString name = dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    if (name.isEmpty()) {
        statusMessage(tr("Ready."));
        return;
    }
    const QString extension = QStringLiteral(".kor");
    if (!name.endsWith(extension)) {
        // Another suffix ("x.KOR", "a.kor.bak") keeps its name and gains ".kor"; the dialog
        // asked about the name without it, so the question is asked here.
        name += extension;
        const QFileInfo target(name);
        if (target.exists() &&
            QMessageBox::warning(
                this, tr("Save as"),
                tr("%1 already exists.\nDo you want to replace it?").arg(target.fileName()),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
            statusMessage(tr("Ready."));
            return;
        }
    }
    KorviaView* view = activeView();
    if (view == nullptr) {
        statusMessage(tr("Ready."));
        return;
    }
    KorviaDoc* doc = ownerOf(view);
    if (!keepsOnlySequence(this, *doc)) {
        statusMessage(tr("Ready."));
        return;
    }
    if (!doc->saveDocument(name, view)) {
        saveFailed(name);
        return;
    }
    doc->changedViewList();
    // The navigator entry follows the new title, so activations keep finding it.
    navigator->renameDocument(doc);
    recentFiles->add(name);
    saved(name);
}

void KorviaApp::saved(const QString& path) {
    if (KorWriter::lastWrite().inPlace)
        statusMessage(tr("Saved in place: the folder of %1 takes no temporary file, so the file "
                         "itself was written over.")
                          .arg(QFileInfo(path).fileName()));
    else
        statusMessage(tr("Ready."));
}

void KorviaApp::saveFailed(const QString& path) {
    QString details = QDir::toNativeSeparators(path);
    if (const QString reason = KorWriter::lastWrite().error; !reason.isEmpty())
        details += QLatin1Char('\n') + reason;
    critical(tr("I/O Error !"), tr("Could not save the current document !"), details);
    statusMessage(tr("Ready."));
}

void KorviaApp::slotFileClose() {
    statusMessage(tr("Closing file..."));
    if (KorviaView* view = activeView())
        documents->closeDocument(ownerOf(view));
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
                    // With the overlays the view shows: legend, ticks, marker, highlight.
                    if (!printScene(sceneOf(*plot), *printer, {}, &error))
                        critical(tr("Print"), error);
                } else if (const auto* comparison = dynamic_cast<const CompareView*>(view)) {
                    QString error;
                    // With the lanes' titles.
                    if (!printScene(comparison->scene(), *printer, {}, &error))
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
