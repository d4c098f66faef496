#pragma once

#include "document/korviaview.h"

#include <QPlainTextEdit>

class KorviaDoc;
class QMdiSubWindow;
class QPainter;
class QRect;
class QString;
class QWidget;

// The Sequence view: the document's file as text, read once when the window opens. It does
// not follow parameter changes, saves or renames.
class SequenceView : public QPlainTextEdit, public KorviaView {
    Q_OBJECT

public:
    SequenceView(KorviaDoc* doc, ViewID id, QWidget* parent = nullptr);
    ~SequenceView() override;

    // Display limits, so that no file stalls the window for long: a text document lays
    // out a line in one piece (a chromosome without newlines would take minutes) and costs
    // about 3 us per line. Longer lines are broken; beyond the limits the head of the file
    // is shown, with a last line saying so.
    static constexpr qsizetype MAX_LINE_LENGTH = 10000;
    static constexpr qint64 MAX_SHOWN_BYTES = 16 * 1024 * 1024;
    static constexpr qsizetype MAX_SHOWN_LINES = 250000;

    // Whoever holds a SequenceView reaches the interface's update, as through KorviaView.
    using KorviaView::update;

    void print_contents(QPainter* painter) override;
    void updateView() override;
    void refreshView() override;
    void setCaption(const QString& caption) override;
    bool isActiveWindow() override;
    bool close() override;
    void showMaximized() override;
    void setFocus() override;
    void show() override;
    void installEventFilter(const QObject* filter) override;
    void setGeometry(const QRect& rect) override;

private:
    // The workspace sub-window holding this view, if any.
    QMdiSubWindow* subWindow() const;
    // The widget the window operations act on: the sub-window, else the view itself.
    QWidget* frame();
};
