#include "curve/pentagapparser.h"

namespace {

// sin 144°, cos 36°, sin 72° and cos 72° computed with pi taken as 3.141592 (so s144 is
// not sin 36°); kept literal so that pentagon curves stay the same to the last bit.
constexpr double s144 = 0.5877856753045927;
constexpr double c36 = 0.8090170712090288;
constexpr double s72 = 0.9510564355069797;
constexpr double c72 = 0.3090172430152695;

using Rule = SequenceParser;
constexpr Rule::Slot corner(double x, double y) {
    return {Rule::Move::ToCorner, x, y, Rule::Weight::One};
}

constexpr Rule::Layout pentagon{" Pentagon",
                                {{
                                    {},                  // other characters are skipped
                                    corner(-s144, -c36), // A
                                    corner(-s72, c72),   // C
                                    corner(s144, -c36),  // G
                                    corner(s72, c72),    // T
                                    corner(0.0, 1.0),    // gap
                                }},
                                &Rule::make<PentaGapParser>};

} // namespace

PentaGapParser::PentaGapParser() : SequenceParser(pentagon) {}
