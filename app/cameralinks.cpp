/*
 * Keeps a list of linked views and copies camera and aspect from the one that changed to the rest.
 * setLinked() connects a view's signals to follow(), followAspect() and forget(). The two follow
 * methods read the list through linked() and share one flag, so that the views they change do not
 * start a new round. A view leaves by being unlinked or destroyed, and linksChanged() goes out
 * once the list is up to date.
 */
#include "app/cameralinks.h"

#include "view3d/plotview.h"

#include <QScopedValueRollback>

#include <algorithm>

CameraLinks::CameraLinks(QObject* parent) : QObject(parent) {}

void CameraLinks::setLinked(PlotView* view, bool linked) {
    if (view == nullptr || linked == isLinked(view))
        return;
    if (!linked) {
        // Drops the connections made on linking; left in place, they would double when the view is
        // linked again.
        disconnect(view, nullptr, this, nullptr);
        views.removeAll(static_cast<QObject*>(view));
        emit linksChanged();
        return;
    }
    // The newcomer turns to the others, not they to it.
    if (const QList<PlotView*> others = this->linked(); !others.isEmpty())
        view->followCamera(*others.front());
    // Listed and connected only after it has taken the camera, so that its own move then is not
    // passed back to the others.
    views.append(view);
    connect(view, &PlotView::cameraMoved, this, [this, view] { follow(view); });
    connect(view, &PlotView::aspectChanged, this, [this, view] { followAspect(view); });
    connect(view, &QObject::destroyed, this, &CameraLinks::forget);
    emit linksChanged();
}

bool CameraLinks::isLinked(const PlotView* view) const {
    return view != nullptr &&
           std::any_of(views.begin(), views.end(), [view](const QPointer<QObject>& linkedView) {
               return linkedView.data() == static_cast<const QObject*>(view);
           });
}

QList<PlotView*> CameraLinks::linked() const {
    QList<PlotView*> list;
    // Only PlotViews are linked, and one being destroyed has left the list already.
    for (const QPointer<QObject>& view : views)
        if (view)
            list.append(static_cast<PlotView*>(view.data()));
    return list;
}

void CameraLinks::follow(PlotView* source) {
    if (following)
        return;
    const QScopedValueRollback guard(following, true);
    for (PlotView* view : linked())
        if (view != source)
            view->followCamera(*source);
}

void CameraLinks::followAspect(PlotView* source) {
    if (following)
        return;
    const QScopedValueRollback guard(following, true);
    for (PlotView* view : linked())
        if (view != source)
            view->followAspect(*source);
}

void CameraLinks::forget(QObject* view) {
    // Destroyed: its entry goes (the QPointer may not be null yet).
    const qsizetype before = views.size();
    views.removeIf([view](const QPointer<QObject>& linkedView) {
        return linkedView.isNull() || linkedView.data() == view;
    });
    if (views.size() != before)
        emit linksChanged();
}
