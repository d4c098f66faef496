#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class PlotView;

// 3D views whose cameras move together: a turn, move or zoom by the user in one linked view is
// taken by every other, with the aspect and its scale; a change of aspect in one (a choice, a
// fit, Back) is taken by every other. A linked view that goes leaves the links.
class CameraLinks : public QObject {
    Q_OBJECT

public:
    explicit CameraLinks(QObject* parent = nullptr);

    // Links view (it takes the camera of those linked already) or unlinks it.
    void setLinked(PlotView* view, bool linked);
    bool isLinked(const PlotView* view) const;
    QList<PlotView*> linked() const;

signals:
    // A view joined or left the links.
    void linksChanged();

private:
    // source's camera moved: the others take it.
    void follow(PlotView* source);
    // source's aspect or its scale changed: the others take them.
    void followAspect(PlotView* source);
    void forget(QObject* view);

    // Held as QObjects: a view's destroyed() comes while its PlotView part is gone already, and
    // a PlotView pointer to it may not be formed then.
    QList<QPointer<QObject>> views;
    // While the others take a camera, a camera they report is not passed on again.
    bool following = false;
};
