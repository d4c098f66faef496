// KorviaApp: View > Link Cameras: 3D views whose cameras move together.

#include "app/korvia.h"

#include "app/cameralinks.h"
#include "view3d/plotview.h"

#include <QAction>
#include <QMdiArea>
#include <QSignalBlocker>

void KorviaApp::slotViewLinkCameras(bool on) {
    auto* plot = dynamic_cast<PlotView*>(activeView());
    if (plot == nullptr) {
        // Only a 3D view has a camera to link: the mark goes back.
        showLinkState();
        statusMessage(tr("Link Cameras links the active 3D view: activate one first."));
        return;
    }
    cameraLinksNow()->setLinked(plot, on);
}

CameraLinks* KorviaApp::cameraLinksNow() {
    if (cameraLinks == nullptr) {
        cameraLinks = new CameraLinks(this);
        connect(cameraLinks, &CameraLinks::linksChanged, this, [this] { showLinkState(); });
        connect(workspace, &QMdiArea::subWindowActivated, this, [this] { showLinkState(); });
    }
    return cameraLinks;
}

void KorviaApp::showLinkState() {
    const auto* plot = dynamic_cast<const PlotView*>(activeView());
    // Set, not toggled: the mark follows the active window without linking it.
    const QSignalBlocker quiet(viewLinkCameras);
    viewLinkCameras->setChecked(cameraLinks != nullptr && cameraLinks->isLinked(plot));
}
