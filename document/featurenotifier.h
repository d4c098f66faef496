#pragma once

#include <QObject>

// Tells a document's listeners that its features changed (a track added, the kind filter
// changed): the views repaint, the lists refill. A part of its own, so that the document's
// interface keeps its slots alone.
class FeatureNotifier : public QObject {
    Q_OBJECT

signals:
    void changed();
};
