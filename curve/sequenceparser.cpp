#include "curve/sequenceparser.h"

SequenceParser::SequenceParser(int zIncrement, float gamma)
    : zIncrement(zIncrement), gamma(gamma) {}

SequenceParser::~SequenceParser() = default;

void SequenceParser::setGamma(float g) {
    gamma = g;
}

void SequenceParser::setZIncrement(int n) {
    zIncrement = n;
    zStep = static_cast<double>(n) * 0.0025;
}
