// KorviaApp's export commands: the active 3D view's picture and its vertices to files.

#include "app/korvia.h"

#include "app/exportdialog.h"
#include "curve/viewkinds.h"
#include "document/korviadoc.h"
#include "export/curveexport.h"
#include "view3d/plotview.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// The document's file name with another extension, beside it; in the home folder for an
// untitled document.
QString suggestedPath(const KorviaView& view, const QString& suffix) {
    const KorviaDoc* doc = view.getDocument();
    const QFileInfo file(doc ? doc->pathName() : QString());
    const QString dir = file.fileName().isEmpty() ? QDir::homePath() : file.absolutePath();
    const QString base =
        file.completeBaseName().isEmpty() ? QStringLiteral("curve") : file.completeBaseName();
    return QDir(dir).filePath(base + QLatin1Char('.') + suffix);
}

} // namespace

// What the view shows, its kind named for the caption.
CurveScene KorviaApp::sceneOf(const PlotView& view) {
    return view.scene();
}

namespace {

// Runs an export with the wait cursor on; what it reports back.
template <typename Job> bool waitFor(Job job) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = job();
    QApplication::restoreOverrideCursor();
    return ok;
}

} // namespace

void KorviaApp::slotFileExportImage() {
    const auto* view = dynamic_cast<const PlotView*>(activeView());
    if (!view) {
        statusMessage(tr("Export Image needs an active 3D view."));
        return;
    }
    ExportDialog dialog(suggestedPath(*view, QLatin1String(imageFormats().front().suffix)),
                        view->size(), PlotView::clearColor().lightnessF() > 0.5, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The active window is looked up again: the dialog ran an event loop.
    view = dynamic_cast<const PlotView*>(activeView());
    if (!view)
        return;
    statusMessage(tr("Exporting the picture..."));
    QString error;
    const bool ok = waitFor(
        [&] { return exportImage(sceneOf(*view), dialog.path(), dialog.options(), &error); });
    if (!ok)
        critical(tr("Export Image"), error);
    statusMessage(ok ? tr("Saved %1.").arg(QDir::toNativeSeparators(dialog.path())) : tr("Ready."));
}

void KorviaApp::slotFileExportVertices() {
    const auto* view = dynamic_cast<const PlotView*>(activeView());
    if (!view) {
        statusMessage(tr("Export Vertices needs an active 3D view."));
        return;
    }
    const QString path = QFileDialog::getSaveFileName(this, tr("Export Vertices"),
                                                      suggestedPath(*view, QStringLiteral("csv")),
                                                      tr("CSV files (*.csv);;All files (*)"));
    if (path.isEmpty())
        return;
    view = dynamic_cast<const PlotView*>(activeView());
    if (!view)
        return;
    statusMessage(tr("Exporting the vertices..."));
    QString error;
    const bool ok = waitFor([&] { return exportVertices(sceneOf(*view), path, &error); });
    if (!ok)
        critical(tr("Export Vertices"), error);
    statusMessage(ok ? tr("Saved %1.").arg(QDir::toNativeSeparators(path)) : tr("Ready."));
}
