#pragma once

#include <QString>
#include <QtGlobal>

#include <span>

struct KorviaData;

// The one table of the curve parameters: how each is set in the tool bar, named on the command
// line and written in a picture's caption. The tool bar, --help, the command line's checks and
// the caption all read it, so that a range or a display is written once.
namespace parametertable {

enum class Parameter { K, Modulus, Gamma, Start, End, ZIncrement, Filter };

// How the tool bar sets a parameter.
enum class Control {
    Slider,         // a slider with its value beside it
    SpinBox,        // a spin box, which shows its value itself
    SliderAndEntry, // a slider with a spin box for exact entry (its value label hidden)
    FilterBoxes,    // the filter panel's twelve boxes
};

// What bounds a value beyond its fixed range: for Start and End, the document's sequence.
enum class Bound {
    Fixed,          // minimum to maximum, whatever the document
    BelowEnd,       // from minimum, below the document's end
    WithinSequence, // from minimum, at most the sequence's length (and above the start)
};

// A command-line option that sets the parameter.
struct Option {
    const char* name = nullptr; // without the dashes; null: none
    const char* valueName = nullptr;
    // The help's text. A number option takes its range appended (", 1 to 600."); %1 stands
    // for the unit as shown, %2 the largest value as shown, %3 the control's first value and
    // %4 that value as shown.
    const char* help = nullptr;
};

struct Row {
    Parameter id = Parameter::K;
    // The tool bar's caption, and the control's name in status messages.
    const char* label = nullptr;
    Control control = Control::Slider;
    // The control's range before any document. With a bound other than Fixed the maximum is
    // only that: a document's sequence sets it.
    int minimum = 0;
    int maximum = 0;
    Bound bound = Bound::Fixed;
    int step = 1;    // a spin box's single step
    int initial = 0; // the control's value before any document
    // What one count shows as: the Z increment is kept as a count of steps of zStep.
    double unit = 1.0;
    const char* widest = nullptr; // the widest text of the value label; null: the control has none
    QString (*display)(double value) = nullptr; // the value as the tool bar shows it
    const char* whatsThis = nullptr;
    Option option = {};
    Option alternative = {}; // a second way to give it (the Z increment as shown)
    // The caption's wording, %1 the value as shown, after separator; null: not in it.
    const char* caption = nullptr;
    const char* separator = ", ";
};

// Every parameter in the tool bar's order.
std::span<const Row> rows();
const Row& row(Parameter id);

// The largest position (Start, End) any outside input names: far past any sequence a
// document holds, and exact as a JSON number (a double).
inline constexpr qint64 maxPosition = qint64(1) << 50;

// The value data holds for id, as its control holds it (Gamma's whole part, as its box); 0
// for the filter. Start and End are positions, past the int range on a long sequence.
qint64 value(Parameter id, const KorviaData& data);
// What the document keeps for a value its control holds: Gamma 0 counts as 1.
int storedValue(Parameter id, int value);
// "0.100000" for 40 steps of Z: the value as the tool bar shows it.
QString display(Parameter id, double value);
// ", K 300, modulus 1, gamma 750, 1-48502, Z increment 0.100000": what a picture's caption
// says after the file and the view.
QString caption(const KorviaData& data);

// The smallest and largest value the command line takes for an option of id; a bound other
// than Fixed leaves the largest to the document (maxPosition).
qint64 optionMinimum(Parameter id);
qint64 optionMaximum(Parameter id);
// The help text of id's option (or of its alternative), its range included.
QString optionHelp(Parameter id, bool alternative = false);
// "from 1 to 600", or "from 1" for a range the document bounds.
QString rangeText(Parameter id);

// The filter: the box "Nucleotide n" (element n - 1) stands for the positions n, n + 12, ...,
// which the filter keeps at index n mod 12.
inline constexpr int filterBoxes = 12;
constexpr int filterIndex(int box) {
    return (box + 1) % filterBoxes;
}
QString filterBoxLabel(int box);
QString filterBoxWhatsThis(int box);

} // namespace parametertable
