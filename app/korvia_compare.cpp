// KorviaApp: View > Compare: several documents or records in one comparison view.

#include "app/korvia.h"

void KorviaApp::slotViewCompare() {}
