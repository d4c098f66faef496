#pragma once

// The informative texts of the message boxes shown while it lives, in order: the watcher of
// the app fixture records their captions and texts, this their details.

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QObject>
#include <QStringList>

class BoxDetails : public QObject {
public:
    BoxDetails() { qApp->installEventFilter(this); }
    ~BoxDetails() override { qApp->removeEventFilter(this); }

    QStringList texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A box is shown once, before its own event loop answers it.
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(watched))
                texts.append(box->informativeText());
        return QObject::eventFilter(watched, event);
    }
};
