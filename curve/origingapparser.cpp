/*
 * Defines a square layout whose gap slot targets (0, 0): at K 30 a gap takes x from 300 to 290.
 */
#include "curve/origingapparser.h"

namespace {
using Rule = SequenceParser;
constexpr Rule::Layout origin{" Origin", Rule::onSquare(Rule::Weight::One, {Rule::Move::ToCorner}),
                              &Rule::make<OriginGapParser>};
} // namespace

OriginGapParser::OriginGapParser() : SequenceParser(origin) {}
