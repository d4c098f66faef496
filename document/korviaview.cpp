/*
 * Routes update and refresh requests to the subclass's updateView() and refreshView(), first
 * renewing modelData for an update when there is a document.
 */
#include "document/korviaview.h"

#include "document/korviadoc.h"

KorviaView::KorviaView(KorviaDoc* doc, ViewID id) : document(doc), viewID(id) {}

KorviaView::~KorviaView() = default;

void KorviaView::update(KorviaView* sender) {
    if (sender != this)
        update();
}

void KorviaView::refresh() {
    refreshView();
}

void KorviaView::update() {
    if (document)
        modelData = document->getModelData();
    updateView();
}

void KorviaView::closeEvent(QCloseEvent*) {}
