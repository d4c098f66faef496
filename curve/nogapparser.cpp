/*
 * Defines a square layout whose empty gap slot defaults to Skip, so gaps get no vertex.
 */
#include "curve/nogapparser.h"

namespace {
using Rule = SequenceParser;
constexpr Rule::Layout gapStripped{" Gap Stripped", Rule::onSquare(Rule::Weight::Kept, {}),
                                   &Rule::make<NoGapParser>};
} // namespace

NoGapParser::NoGapParser() : SequenceParser(gapStripped) {}
