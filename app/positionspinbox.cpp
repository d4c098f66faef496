#include "app/positionspinbox.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QLocale>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <limits>

namespace {

constexpr qint64 most = std::numeric_limits<qint64>::max();
constexpr qint64 least = std::numeric_limits<qint64>::min();

// a + b without overflow: saturated at the ends of qint64.
qint64 saturatedSum(qint64 a, qint64 b) {
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? most : least;
    return sum;
}

qint64 saturatedProduct(qint64 a, qint64 b) {
    qint64 product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        return (a > 0) == (b > 0) ? most : least;
    return product;
}

} // namespace

PositionSpinBox::PositionSpinBox(QWidget* parent) : QAbstractSpinBox(parent) {
    // The typing is taken when it ends, as QSpinBox does without keyboard tracking; with it,
    // every number in range as it is typed.
    connect(this, &QAbstractSpinBox::editingFinished, this, &PositionSpinBox::commit);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!keyboardTracking())
            return;
        const Reading typed = read(text);
        if (typed.number && typed.value >= low && typed.value <= high && typed.value != current) {
            current = typed.value;
            emit valueChanged(current);
        }
    });
    showText();
}

void PositionSpinBox::setRange(qint64 minimum, qint64 maximum) {
    low = minimum;
    high = std::max(minimum, maximum);
    updateGeometry();
    setValue(current);
    // The arrows' state follows the range even when the value stays.
    update();
}

void PositionSpinBox::setGroupSeparatorShown(bool shown) {
    QAbstractSpinBox::setGroupSeparatorShown(shown);
    showText();
    updateGeometry();
}

void PositionSpinBox::setSingleStep(qint64 value) {
    if (value >= 0)
        step = value;
}

void PositionSpinBox::setValue(qint64 value) {
    value = std::clamp(value, low, high);
    // The text is set again whatever the value: it may hold typing left over.
    const bool changed = value != current;
    current = value;
    showText();
    if (changed)
        emit valueChanged(current);
}

QString PositionSpinBox::textFromValue(qint64 value) const {
    QString text = locale().toString(value);
    if (!isGroupSeparatorShown())
        text.remove(locale().groupSeparator());
    return text;
}

PositionSpinBox::Reading PositionSpinBox::read(const QString& text) const {
    QString digits = text.trimmed();
    const QString separator = locale().groupSeparator();
    if (!separator.isEmpty() && !separator.trimmed().isEmpty())
        digits.remove(separator);
    digits.remove(QLatin1Char(','));
    bool negative = false;
    if (digits.startsWith(QLatin1Char('-')) || digits.startsWith(QLatin1Char('+'))) {
        negative = digits.front() == QLatin1Char('-');
        digits.remove(0, 1);
    }
    if (digits.isEmpty())
        return {};
    qint64 value = 0;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {};
        value = saturatedSum(saturatedProduct(value, 10), c.unicode() - u'0');
    }
    return {true, negative ? (value == most ? least : -value) : value};
}

QValidator::State PositionSpinBox::validate(QString& input, int&) const {
    const QString text = input.trimmed();
    // On the way to a number: nothing yet, or a sign alone.
    if (text.isEmpty() || text == QLatin1String("-") || text == QLatin1String("+"))
        return QValidator::Intermediate;
    const Reading typed = read(text);
    if (!typed.number)
        return QValidator::Invalid;
    // Beyond the range the number still stands: the end of the typing clamps it.
    return typed.value >= low && typed.value <= high ? QValidator::Acceptable
                                                     : QValidator::Intermediate;
}

void PositionSpinBox::commit() {
    const QString typed = lineEdit()->text().trimmed();
    const Reading reading = read(typed);
    if (!reading.number) {
        // Nothing that is a number: the box shows its value again.
        showText();
        return;
    }
    const qint64 value = std::clamp(reading.value, low, high);
    if (value != reading.value) {
        // Said before the value is handed on, so that what follows has the last word.
        emit clamped(typed, value);
    }
    setValue(value);
}

void PositionSpinBox::stepBy(int steps) {
    // A number typed but not yet taken is where the step starts, as QSpinBox does.
    qint64 from = current;
    if (const Reading typed = read(lineEdit()->text()); typed.number)
        from = std::clamp(typed.value, low, high);
    setValue(saturatedSum(from, saturatedProduct(step, steps)));
    selectAll();
}

QAbstractSpinBox::StepEnabled PositionSpinBox::stepEnabled() const {
    if (isReadOnly())
        return StepNone;
    StepEnabled enabled = StepNone;
    if (current < high)
        enabled |= StepUpEnabled;
    if (current > low)
        enabled |= StepDownEnabled;
    return enabled;
}

void PositionSpinBox::changeEvent(QEvent* event) {
    QAbstractSpinBox::changeEvent(event);
    if (event->type() == QEvent::LocaleChange)
        showText();
}

void PositionSpinBox::showText() {
    lineEdit()->setText(textFromValue(current));
}

QSize PositionSpinBox::sizeHint() const {
    ensurePolished();
    const QFontMetrics metrics(fontMetrics());
    // As wide as the widest value of the range, so that the box does not grow while stepping.
    int width = 0;
    for (const qint64 end : {low, high})
        width = std::max(width, metrics.horizontalAdvance(textFromValue(end) + QLatin1Char(' ')));
    width += 2; // the cursor
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    const QSize content(width, lineEdit()->sizeHint().height());
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, content, this);
}

QSize PositionSpinBox::minimumSizeHint() const {
    return sizeHint();
}
