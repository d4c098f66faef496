// KorviaApp's side of the command line: the files it opens at start, each with the parameters,
// first view, size and fit the command line gave.

#include "app/korvia.h"

#include "document/korviadoc.h"
#include "view3d/compareview.h"
#include "view3d/plotview.h"

#include <QAction>
#include <QMdiSubWindow>

#include <cstdio>

void KorviaApp::openFiles(const QStringList& paths, const DocumentOptions& options) {
    startOptions = options;
    // Through the actions, so that the menus show the choice.
    if (options.projection)
        (*options.projection == 0 ? viewPerspective : viewOrthogonal)->setChecked(true);
    if (options.whiteBackground)
        (*options.whiteBackground ? viewWhite : viewBlack)->setChecked(true);
    for (const QString& path : paths) {
        if (!startPaths.contains(path))
            startPaths.append(path);
    }
    for (const QString& path : paths) {
        const std::size_t reading = documents->openJobCount();
        openDocumentFile(path);
        // Unless it went to be read in the background, the file has arrived or failed: a later
        // open of the same path is an ordinary one.
        if (documents->openJobCount() == reading)
            startPaths.removeOne(path);
    }
}

bool KorviaApp::takeStartParameters(KorviaDoc* doc, const QString& path) {
    if (!startPaths.removeOne(path))
        return false;
    QString error;
    // A value this sequence does not allow is refused and said so; the document keeps its own.
    if (!commandline::applyParameters(*doc, startOptions, &error))
        std::fprintf(stderr, "korvia: %s: %s\n", qPrintable(path), qPrintable(error));
    return true;
}

void KorviaApp::settleStartView(KorviaDoc* doc) {
    if (!comparePaths.isEmpty()) {
        // --compare: once every file is here, one comparison over them, on top.
        std::vector<CompareView::Source> sources;
        for (const QString& path : std::as_const(comparePaths)) {
            for (const auto& open : docList) {
                if (open->pathName() == path && open->sourceRecord() < 0) {
                    sources.push_back({open.get(), open->title(), std::nullopt});
                    break;
                }
            }
        }
        if (sources.size() == static_cast<std::size_t>(comparePaths.size())) {
            comparePaths.clear();
            if (CompareView* comparison = openComparison(startOptions.view, sources);
                comparison && startOptions.fit)
                comparison->fitWholeCurve();
        }
    }
    if (doc == nullptr)
        return;
    KorviaView* view = doc->view(startOptions.view);
    QMdiSubWindow* window = view ? subWindowOf(view) : nullptr;
    if (window == nullptr || window->widget() == nullptr)
        return;
    // The size is the view's own; the window adds its frame.
    if (startOptions.size)
        window->resize(window->size() - window->widget()->size() + *startOptions.size);
    auto* plot = dynamic_cast<PlotView*>(view);
    if (plot == nullptr || !startOptions.fit)
        return;
    // A curve built in the background is fitted once it is there.
    if (plot->isRebuilding())
        connect(plot, &PlotView::rebuildFinished, plot, &PlotView::fitWholeCurve,
                Qt::SingleShotConnection);
    else
        plot->fitWholeCurve();
}
