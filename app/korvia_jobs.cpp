// KorviaApp's long jobs: large files read on the job pool (by its DocumentManager) and large
// views rebuilt off the GUI thread, with progress and Cancel in the status bar, while the
// window keeps answering.

#include "app/korvia.h"

#include "app/jobprogress.h"
#include "document/korviadoc.h"
#include "view3d/plotview.h"

#include <QFileInfo>

void KorviaApp::startBackgroundOpen(const QString& path) {
    const qint64 size = QFileInfo(path).size();
    // The sequence takes at most a character per byte of a plain file.
    documents->startBackgroundOpen(path, -1, QFileInfo(path).fileName(), size,
                                   size * qint64(sizeof(QChar)));
}

void KorviaApp::backgroundOpened(KorviaDoc* doc, bool opened, const QString& path, int record) {
    if (record >= 0)
        settleRecord(doc, opened, path, true);
    else
        settleOpen(doc, opened, path, true);
}

void KorviaApp::cancelJobs() {
    documents->cancelOpens();
    // Rebuilds stop too; their views keep the picture they had.
    for (const auto& doc : docList)
        for (KorviaView* view : doc->views())
            if (auto* plot = dynamic_cast<PlotView*>(view); plot && plot->isRebuilding())
                plot->cancelRebuild();
}
