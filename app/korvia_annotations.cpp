// KorviaApp: File > Add Annotations: annotation files read into a document.

#include "app/korvia.h"

void KorviaApp::slotFileAddAnnotations() {}

void KorviaApp::addAnnotationFile(KorviaDoc*, const QString&) {}
