/*
 * Holds the curve parameters as constant rows and derives texts and limits from them, finding a
 * row by its id. A value read from KorviaData goes through its row's display function to become
 * caption text, while the option functions build the command line's limits and help from the same
 * rows. Values travel to the display functions as double, which is exact for positions up to
 * maxPosition. Nothing here changes state, so calls may come in any order.
 */
#include "document/parametertable.h"

#include "document/korviadata.h"
#include "document/parametertext.h"

#include <QCoreApplication>

#include <cmath>

namespace parametertable {

namespace {

// The cast keeps large positions readable: QString::number on the double itself would write
// 10000000 as 1e+07.
QString wholeNumber(double value) {
    return QString::number(static_cast<qint64>(value));
}

QString gammaText(double value) {
    return parametertext::gamma(static_cast<float>(value));
}

QString zText(double value) {
    return parametertext::zIncrement(static_cast<int>(value));
}

// The texts are translated where they are shown, in this context.
#define PARAMETER_TEXT(text) QT_TRANSLATE_NOOP("parametertable", text)

// Row order is both the tool bar's order and the caption's. Fields left out take Row's defaults,
// so Filter has neither display nor caption, and End's "-" replaces the default ", " to join it to
// Start as in "1-48502". Initializers must follow the order in which Row declares its fields.
const Row table[] = {
    {.id = Parameter::K,
     .label = PARAMETER_TEXT("K Value"),
     .control = Control::Slider,
     .minimum = 1,
     .maximum = 600,
     .initial = 100,
     .widest = "600",
     .display = &wholeNumber,
     .whatsThis = PARAMETER_TEXT(
         "K Value\n\nEach base moves the curve 1/K of the way toward its own corner. A small K "
         "makes long, sharp steps; a large K a smooth curve that turns slowly."),
     .option = {"k", "N", "K value"},
     .caption = "K %1"},
    {.id = Parameter::Modulus,
     .label = PARAMETER_TEXT("Modulus"),
     .control = Control::SpinBox,
     .minimum = 1,
     .maximum = 3,
     .initial = 1,
     .display = &wholeNumber,
     .whatsThis = PARAMETER_TEXT(
         "Modulus\n\nDraws only every n-th base of the sequence into the curve: the positions "
         "that are a multiple of the modulus."),
     .option = {"modulus", "N", "Modulus"},
     .caption = "modulus %1"},
    {.id = Parameter::Gamma,
     .label = PARAMETER_TEXT("Gamma"),
     .control = Control::SpinBox,
     .minimum = 0,
     .maximum = 2000,
     .step = 50,
     .initial = 0,
     .display = &gammaText,
     .whatsThis = PARAMETER_TEXT(
         "Gamma\n\nHow far the corners of the four bases lie from the curve's axis: a larger "
         "gamma makes the curve wider. 0 counts as 1."),
     .option = {"gamma", "N", "Gamma"},
     .caption = "gamma %1"},
    {.id = Parameter::Start,
     .label = PARAMETER_TEXT("Start"),
     .control = Control::SliderAndEntry,
     .minimum = 1,
     .maximum = 100000,
     .bound = Bound::BelowEnd,
     .initial = 1,
     .widest = "10000000",
     .display = &wholeNumber,
     .whatsThis = PARAMETER_TEXT(
         "Start\n\nThe first base drawn: the curve begins at this position of the sequence."),
     .option = {"start", "N", "First base drawn, below the end"},
     .caption = "%1"},
    {.id = Parameter::End,
     .label = PARAMETER_TEXT("End"),
     .control = Control::SliderAndEntry,
     .minimum = 1,
     .maximum = 10000000,
     .bound = Bound::WithinSequence,
     .initial = 10000000,
     .widest = "10000000",
     .display = &wholeNumber,
     .whatsThis = PARAMETER_TEXT(
         "End\n\nThe last base drawn: the curve stops at this position of the sequence."),
     .option = {"end", "N", "Last base drawn, at most the sequence's length"},
     .caption = "%1",
     .separator = "-"},
    {.id = Parameter::ZIncrement,
     .label = PARAMETER_TEXT("Z Increment"),
     .control = Control::Slider,
     .minimum = 1,
     .maximum = 400,
     .initial = 40,
     .unit = parametertext::zStep,
     .widest = "0.000000",
     .display = &zText,
     .whatsThis = PARAMETER_TEXT(
         "Z Increment\n\nHow far the curve rises along its axis per base drawn (the value "
         "shown): a larger increment stretches the curve."),
     .option = {"z", "N", "Z increment as a count of steps of %1 (%3 is the tool bar's %4)"},
     .alternative = {"z-increment", "X",
                     "Z increment as the tool bar shows it: a multiple of %1 from %1 to %2 (%4 "
                     "is --z %3)."},
     .caption = "Z increment %1"},
    {.id = Parameter::Filter,
     .label = PARAMETER_TEXT("Filter"),
     .control = Control::FilterBoxes,
     .whatsThis = PARAMETER_TEXT(
         "Filter\n\nChooses positions within a period of twelve: the box Nucleotide n draws the "
         "bases at positions n, n + 12, n + 24, ... of the sequence; an unchecked box leaves "
         "them out of the curve."),
     .option = {"filter", "MASK",
                "The boxes Nucleotide 1 to 12 as twelve characters 0 or 1 (character n is box "
                "n)."}},
};

} // namespace

// The table has static storage, so the span and the references from row() stay valid.
std::span<const Row> rows() {
    return table;
}

// Searches by id rather than indexing by the enum's value, so rows can be reordered without
// touching Parameter.
const Row& row(Parameter id) {
    for (const Row& r : table) {
        if (r.id == id)
            return r;
    }
    return table[0]; // every Parameter has its row
}

qint64 value(Parameter id, const KorviaData& data) {
    switch (id) {
    case Parameter::K:
        return data.kVal;
    case Parameter::Modulus:
        return data.modVal;
    case Parameter::Gamma:
        // Drops the fraction, so 750.9 reads as 750.
        return static_cast<int>(data.gammaVal);
    case Parameter::Start:
        return data.startNuc;
    case Parameter::End:
        return data.endNuc;
    case Parameter::ZIncrement:
        return data.zVal;
    case Parameter::Filter:
        break;
    }
    return 0;
}

// Only Gamma's 0 is changed; value() then reads it back as 1.
int storedValue(Parameter id, int value) {
    return id == Parameter::Gamma && value == 0 ? 1 : value;
}

// Gives a null string for Filter, which has no display function.
QString display(Parameter id, double value) {
    const Row& r = row(id);
    return r.display != nullptr ? r.display(value) : QString();
}

QString caption(const KorviaData& data) {
    QString text;
    for (const Row& r : table) {
        // A row with a caption must also have a display, which is called below without a check.
        if (r.caption == nullptr)
            continue;
        // The separator comes before each part, the first included, so the result can follow other
        // text directly.
        text += QLatin1String(r.separator) +
                QString::fromLatin1(r.caption).arg(r.display(value(r.id, data)));
    }
    return text;
}

qint64 optionMinimum(Parameter id) {
    return row(id).minimum;
}

qint64 optionMaximum(Parameter id) {
    const Row& r = row(id);
    // For Start and End the table's maximum only sets up the control: Start has 100000 there, yet
    // its option takes up to 2^50.
    return r.bound == Bound::Fixed ? r.maximum : maxPosition;
}

QString rangeText(Parameter id) {
    return row(id).bound != Bound::Fixed
               ? QStringLiteral("from %1").arg(optionMinimum(id))
               : QStringLiteral("from %1 to %2").arg(optionMinimum(id)).arg(optionMaximum(id));
}

// K's help ends as "K value, 1 to 600." and Start's as "First base drawn, below the end, from 1."
// A row without an alternative gives an empty string when asked for it.
QString optionHelp(Parameter id, bool alternative) {
    const Row& r = row(id);
    const Option& option = alternative ? r.alternative : r.option;
    QString help = QString::fromUtf8(option.help);
    // For Z these are 0.0025, 1, 40 and 0.100000: the step, 400 steps, the first count and that
    // count as shown.
    const QString values[] = {QString::number(r.unit), QString::number(r.maximum * r.unit),
                              QString::number(r.initial), display(id, r.initial)};
    // Markers are replaced by number because a text may skip some. Chained arg() calls fill the
    // lowest marker left, so Z's first help, which has no %2, would get the maximum in place of
    // %3.
    for (int i = 0; i < 4; ++i)
        help.replace(QLatin1Char('%') + QString::number(i + 1), values[i]);
    // A count takes its range; a value as shown and the filter's mask say theirs.
    if (!alternative && r.control != Control::FilterBoxes)
        help += r.bound != Bound::Fixed
                    ? QStringLiteral(", from %1.").arg(optionMinimum(id))
                    : QStringLiteral(", %1 to %2.").arg(optionMinimum(id)).arg(optionMaximum(id));
    return help;
}

// The box index is 0-based and the label 1-based: box 0 is "Nucleotide 1".
QString filterBoxLabel(int box) {
    return QString::asprintf("Nucleotide %d", box + 1);
}

QString filterBoxWhatsThis(int box) {
    // Each arg() fills every occurrence of its marker, so %1 serves both the title and the first
    // position. Box 2 gives 3, 15 and 27, one period of twelve apart.
    return QCoreApplication::translate(
               "parametertable",
               "Nucleotide %1\n\nDraws the bases at positions %1, %2, %3, ... of the sequence "
               "when checked; leaves them out of the curve when not.")
        .arg(box + 1)
        .arg(box + 13)
        .arg(box + 25);
}

} // namespace parametertable
