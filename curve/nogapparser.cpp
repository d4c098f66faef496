#include "curve/nogapparser.h"

NoGapParser::NoGapParser() : SequenceParser(400, 750.0f) {
    buildCorners();
}

NoGapParser::~NoGapParser() = default;

bool NoGapParser::convertNucleotide(Vector3D<float>* prev, char nuc, int k, Vector3D<float>* out) {
    // out.w stays as the caller made it (1.0).
    switch (nuc) {
    case 'A':
    case 'a':
        stepToward(*prev, cornerA, k, COLOUR_A, out);
        return true;
    case 'C':
    case 'c':
        stepToward(*prev, cornerC, k, COLOUR_C, out);
        return true;
    case 'G':
    case 'g':
        stepToward(*prev, cornerG, k, COLOUR_G, out);
        return true;
    case 'T':
    case 't':
        stepToward(*prev, cornerT, k, COLOUR_T, out);
        return true;
    default:
        return false;
    }
}

void NoGapParser::setGamma(float g) {
    SequenceParser::setGamma(g);
    buildCorners();
}

const char* NoGapParser::idString() const {
    return " Gap Stripped";
}

void NoGapParser::buildCorners() {
    buildSquare(cornerA, cornerC, cornerG, cornerT);
}
