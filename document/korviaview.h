#pragma once

#include "curve/viewid.h"
#include "document/korviadata.h"

class KorviaDoc;
class QCloseEvent;
class QObject;
class QPainter;
class QRect;
class QString;

// The interface of every view window, through which the document and the main window
// drive a view without knowing its kind. The window operations (setCaption to setGeometry)
// act on the view's frame: its workspace sub-window when it has one, else the widget itself.
class KorviaView {
public:
    KorviaView(KorviaDoc* doc, ViewID id);
    virtual ~KorviaView();

    KorviaView(const KorviaView&) = delete;
    KorviaView& operator=(const KorviaView&) = delete;

    // update() unless sender is this view.
    virtual void update(KorviaView* sender);
    // refreshView(): redraw without rebuilding.
    virtual void refresh();
    // Takes a fresh snapshot of the document's parameters, then rebuilds (updateView()).
    virtual void update();

    virtual void setCaption(const QString& caption) = 0;
    virtual bool isActiveWindow() = 0;
    virtual bool close() = 0;
    virtual void showMaximized() = 0;
    virtual void setFocus() = 0;
    virtual void show() = 0;
    virtual void installEventFilter(const QObject* filter) = 0;
    virtual void setGeometry(const QRect& rect) = 0;
    virtual void closeEvent(QCloseEvent* event);
    // Draws the view's content into painter's device (a printer page), scaled to fit.
    virtual void print_contents(QPainter* painter) = 0;
    virtual void updateView() = 0;
    virtual void refreshView() = 0;

    KorviaDoc* getDocument() const { return document; }
    ViewID getViewID() const { return viewID; }
    const KorviaData& getViewData() const { return modelData; }

protected:
    KorviaDoc* document;
    KorviaData modelData;
    ViewID viewID;
};
