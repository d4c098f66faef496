/*
 * Turns a rule's constant layout into the flat table that tableStep reads for every base. The
 * constructor and setGamma both rebuild it, because its corners are stored already multiplied by
 * gamma; the Z setting stays outside it, in zStep.
 */
#include "curve/sequenceparser.h"

#include "curve/basecolours.h"
#include "curve/nogapparser.h"
#include "curve/origingapparser.h"
#include "curve/pentagapparser.h"
#include "curve/repeatgapparser.h"

#include <typeinfo>

namespace {

// A corner coordinate for gamma d. One on an axis stays exactly 0 whatever gamma is (0 times
// an infinite gamma would be NaN, times a negative one -0).
double scaled(double unit, double d) {
    return unit == 0.0 ? 0.0 : unit * d;
}

} // namespace

SequenceParser::SequenceParser(const Layout& rules) : layout(rules) {
    buildTable();
}

SequenceParser::~SequenceParser() = default;

bool SequenceParser::convertNucleotide(Vector3D<float>* prev, char nuc, int k,
                                       Vector3D<float>* out) {
    // 1.0 makes this a floating-point division; 1 / k would be 0 for every k above 1.
    return tableStep(*prev, nuc, 1.0 / k, *out);
}

bool SequenceParser::stepsByTable() const {
    // typeid compares the exact dynamic type, so a class derived from a listed rule gets false and
    // keeps its own convertNucleotide.
    const std::type_info& kind = typeid(*this);
    return kind == typeid(NoGapParser) || kind == typeid(OriginGapParser) ||
           kind == typeid(RepeatGapParser) || kind == typeid(PentaGapParser);
}

void SequenceParser::setGamma(float g) {
    gamma = g;
    buildTable();
}

const char* SequenceParser::idString() const {
    return layout.id;
}

std::unique_ptr<SequenceParser> SequenceParser::clone() const {
    std::unique_ptr<SequenceParser> copy = layout.make();
    copy->setGamma(gamma);
    copy->zIncrement = zIncrement;
    // Copied along with zIncrement because the two can differ: until setZIncrement is called,
    // zStep is 0 while zIncrement is 400.
    copy->zStep = zStep;
    return copy;
}

void SequenceParser::setZIncrement(int n) {
    zIncrement = n;
    // With n = 400 each placed nucleotide rises by 1.0.
    zStep = static_cast<double>(n) * Z_STEP;
}

void SequenceParser::buildTable() {
    const double d = gamma;
    // The layout, baseColours and the table share NucleotideClass as their index, so their orders
    // must agree.
    for (std::size_t c = 0; c < table.size(); ++c) {
        const Slot& slot = layout.byClass[c];
        const BaseColour& colour = baseColours[c];
        table[c] = {static_cast<float>(scaled(slot.x, d)),
                    static_cast<float>(scaled(slot.y, d)),
                    colour.r,
                    colour.g,
                    colour.b,
                    slot.move != Move::Skip,
                    static_cast<unsigned char>(slot.move == Move::InPlace),
                    static_cast<unsigned char>(slot.w)};
    }
}
