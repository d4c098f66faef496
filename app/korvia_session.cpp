// KorviaApp: Sessions: the open documents, their windows and annotations written to and read from a
// .korvia file.

#include "app/korvia.h"

void KorviaApp::slotFileSaveSession() {}

void KorviaApp::slotFileOpenSession() {}
