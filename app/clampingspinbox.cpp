#include "app/clampingspinbox.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// The number part of a spin box's text: prefix, suffix, group separators and surrounding
// blanks dropped.
QString numberText(const QSpinBox& box, QString text) {
    if (!box.prefix().isEmpty() && text.startsWith(box.prefix()))
        text.remove(0, box.prefix().size());
    if (!box.suffix().isEmpty() && text.endsWith(box.suffix()))
        text.chop(box.suffix().size());
    const QString separator = box.locale().groupSeparator();
    if (!separator.isEmpty() && !separator.trimmed().isEmpty())
        text.remove(separator);
    return text.trimmed();
}

bool isWholeNumber(const QString& text) {
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    return whole.match(text).hasMatch();
}

// Which end of [minimum, maximum] a whole number outside it is nearer; any number of digits.
int nearerEnd(const QString& number, int minimum, int maximum) {
    return number.startsWith(QLatin1Char('-')) ? minimum : maximum;
}

} // namespace

ClampingSpinBox::ClampingSpinBox(QWidget* parent) : QSpinBox(parent) {}

QValidator::State ClampingSpinBox::validate(QString& input, int& pos) const {
    const QValidator::State state = QSpinBox::validate(input, pos);
    // Out of range, or too many digits for an int: still a number the user may mean; fixup()
    // decides at the end.
    if (state == QValidator::Invalid && isWholeNumber(numberText(*this, input)))
        return QValidator::Intermediate;
    return state;
}

void ClampingSpinBox::fixup(QString& input) const {
    QSpinBox::fixup(input);
    const QString number = numberText(*this, input);
    if (!isWholeNumber(number))
        return;
    bool ok = false;
    const qlonglong typed = number.toLongLong(&ok);
    int value = 0;
    if (!ok)
        value = nearerEnd(number, minimum(), maximum());
    else if (typed < minimum() || typed > maximum())
        value = int(std::clamp<qlonglong>(typed, minimum(), maximum()));
    else
        return;
    input = prefix() + textFromValue(value) + suffix();
    // fixup() is const, but the text it settles is the user's entry: the box tells about it
    // here, before the value it now holds reaches anyone.
    emit const_cast<ClampingSpinBox*>(this)->clamped(number, value);
}
