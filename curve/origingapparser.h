#pragma once

#include "curve/sequenceparser.h"

// Places the bases on the square and steps a gap "-" toward the axis, whatever gamma is.
class OriginGapParser : public SequenceParser {
public:
    OriginGapParser();
};
