#pragma once

#include "curve/sequenceparser.h"

// Treats the gap "-" as a fifth base: the five corners lie on a regular pentagon of
// circumradius gamma, the gap at the top and T, G, A, C following clockwise.
class PentaGapParser : public SequenceParser {
public:
    PentaGapParser();
};
