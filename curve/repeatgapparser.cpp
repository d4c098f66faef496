/*
 * Defines a square layout where a gap repeats prev's x, y and w while z advances by the usual
 * step.
 */
#include "curve/repeatgapparser.h"

namespace {
using Rule = SequenceParser;
constexpr Rule::Layout repeat{
    " Repeat",
    Rule::onSquare(Rule::Weight::One, {Rule::Move::InPlace, 0.0, 0.0, Rule::Weight::Prev}),
    &Rule::make<RepeatGapParser>};
} // namespace

RepeatGapParser::RepeatGapParser() : SequenceParser(repeat) {}
