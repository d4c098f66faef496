#pragma once

#include "curve/sequenceparser.h"

// Places the bases on the square and lets a gap "-" rise in place, keeping prev's w, so gaps
// show as vertical grey stretches.
class RepeatGapParser : public SequenceParser {
public:
    RepeatGapParser();
};
