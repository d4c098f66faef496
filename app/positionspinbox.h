#pragma once

#include <QAbstractSpinBox>
#include <QString>
#include <QtGlobal>

#include <algorithm>

class QWidget;

// A spin box of 64-bit whole numbers, for positions of sequences past the int range that
// QSpinBox counts in. It takes what QSpinBox takes (arrows, Page Up/Down, the wheel, typing,
// the group separators as the box shows them) and, like ClampingSpinBox, any whole number
// typed: when the typing ends (Enter or leaving the box) a number outside the range becomes
// the nearer end of it, and clamped() says so before the value is handed on. Digits may be
// typed grouped ("3,000,000,000") whether or not the box shows them grouped.
class PositionSpinBox : public QAbstractSpinBox {
    Q_OBJECT

public:
    explicit PositionSpinBox(QWidget* parent = nullptr);

    qint64 value() const { return current; }
    qint64 minimum() const { return low; }
    qint64 maximum() const { return high; }
    qint64 singleStep() const { return step; }

    // A maximum below the minimum becomes the minimum; the value is brought into the range
    // (valueChanged tells of a change).
    void setRange(qint64 minimum, qint64 maximum);
    void setMinimum(qint64 minimum) { setRange(minimum, std::max(minimum, high)); }
    void setMaximum(qint64 maximum) { setRange(std::min(low, maximum), maximum); }
    void setSingleStep(qint64 value);
    // QAbstractSpinBox's, with the text shown again at once.
    void setGroupSeparatorShown(bool shown);

    // The value as the box shows it: grouped by the box's locale when the group separator is
    // shown.
    QString textFromValue(qint64 value) const;

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    // Clamped to the range; valueChanged when the value changes.
    void setValue(qint64 value);

signals:
    void valueChanged(qint64 value);
    // typed (as typed) lay outside the range and became value.
    void clamped(const QString& typed, qint64 value);

protected:
    StepEnabled stepEnabled() const override;
    void changeEvent(QEvent* event) override;

private:
    // What text says as a number: the digits with any group separators dropped, and whether
    // it is one at all. A number too long for 64 bits saturates toward its sign.
    struct Reading {
        bool number = false;
        qint64 value = 0;
    };
    Reading read(const QString& text) const;
    // Takes the text typed as the value, clamped (and said) when beyond the range.
    void commit();
    void showText();

    qint64 current = 0;
    qint64 low = 0;
    qint64 high = 99;
    qint64 step = 1;
};
