#pragma once

#include "curve/sequenceparser.h"

// The gap-stripped rule: places A, C, G and T toward the corners of a square and skips
// everything else, the gap "-" included. A base leaves out's w as the caller made it.
class NoGapParser : public SequenceParser {
public:
    NoGapParser();
};
