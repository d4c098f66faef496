#pragma once

#include "document/korviaview.h"
#include "viewframe/framedview.h"

#include <QPlainTextEdit>

class KorviaDoc;
class QPainter;
class QWidget;

// The Sequence view: the document's file as text, read once when the window opens; for a
// document of one record of its file, that record's sequence. It does not follow parameter
// changes, saves or renames. The window operations of KorviaView come
// from FramedView.
class SequenceView : public FramedView<QPlainTextEdit> {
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
};
