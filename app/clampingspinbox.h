#pragma once

#include <QSpinBox>
#include <QString>

class QWidget;

// A spin box that takes any whole number typed into it and, when the typing ends (Enter or
// leaving the box), clamps a number outside its range to the nearer end of the range. A plain
// QSpinBox refuses the keystroke that leaves the range, so that 99999 typed into a box of 0 to
// 2000 becomes 999; here it becomes 2000, and clamped() says so before the value is handed on.
class ClampingSpinBox : public QSpinBox {
    Q_OBJECT

public:
    explicit ClampingSpinBox(QWidget* parent = nullptr);

    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

signals:
    // typed (as typed, without prefix and suffix) lay outside the range and became value.
    void clamped(const QString& typed, int value);
};
