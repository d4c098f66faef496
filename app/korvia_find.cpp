// KorviaApp: Edit > Find and View > Back: features and places of a document, and the camera turned
// to them.

#include "app/korvia.h"

void KorviaApp::slotEditFind() {}

void KorviaApp::slotViewBack() {}

void KorviaApp::goToSpan(KorviaDoc*, SequenceSpan, const QString&) {}
