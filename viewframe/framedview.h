#pragma once

#include "document/korviaview.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QObject>
#include <QRect>
#include <QString>
#include <QWidget>

class KorviaDoc;

// A view widget that is also a KorviaView. The window operations act on the view's frame:
// the workspace sub-window that holds it, else the widget itself. The widget's own
// operations of the same names stay reachable as Widget::name.
template <class Widget> class FramedView : public Widget, public KorviaView {
public:
    FramedView(KorviaDoc* doc, ViewID id, QWidget* parent) : Widget(parent), KorviaView(doc, id) {}

    // The widget's setFocus(Qt::FocusReason) beside the interface's setFocus().
    using Widget::setFocus;

    void setCaption(const QString& caption) override {
        Widget::setWindowTitle(caption);
        if (QMdiSubWindow* sub = subWindow())
            sub->setWindowTitle(caption);
    }

    bool isActiveWindow() override {
        if (QMdiSubWindow* sub = subWindow())
            return sub->mdiArea() && sub->mdiArea()->activeSubWindow() == sub;
        return Widget::isActiveWindow();
    }

    bool close() override { return frame()->close(); }

    void showMaximized() override { frame()->showMaximized(); }

    void setFocus() override {
        // Activating the sub-window does not wait for the main window to be active, as
        // focus alone would.
        QMdiSubWindow* sub = subWindow();
        if (QMdiArea* area = sub ? sub->mdiArea() : nullptr)
            area->setActiveSubWindow(sub);
        // The keyboard and the wheel act on the view itself, not on its frame.
        Widget::setFocus();
    }

    void show() override { frame()->show(); }

    void installEventFilter(const QObject* filter) override {
        // QObject takes a non-const filter; the interface promises not to change it.
        frame()->QObject::installEventFilter(const_cast<QObject*>(filter));
    }

    void setGeometry(const QRect& rect) override { frame()->setGeometry(rect); }

protected:
    // The workspace sub-window holding this view, if any.
    QMdiSubWindow* subWindow() const {
        return qobject_cast<QMdiSubWindow*>(Widget::parentWidget());
    }

    // The widget the window operations act on: the sub-window, else the view itself.
    QWidget* frame() {
        if (QMdiSubWindow* sub = subWindow())
            return sub;
        return this;
    }
};
