// KorviaApp: View > Link Cameras: 3D views whose cameras move together.

#include "app/korvia.h"

void KorviaApp::slotViewLinkCameras(bool) {}
