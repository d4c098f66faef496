#include "curve/origingapparser.h"

OriginGapParser::OriginGapParser() : SequenceParser(400, 750.0f) {
    buildCorners();
    cornerGap = makeCorner(0.0, 0.0);
}

OriginGapParser::~OriginGapParser() = default;

bool OriginGapParser::convertNucleotide(Vector3D<float>* prev, char nuc, int k,
                                        Vector3D<float>* out) {
    switch (nuc) {
    case 'A':
    case 'a':
        stepToward(*prev, cornerA, k, COLOUR_A, out);
        break;
    case 'C':
    case 'c':
        stepToward(*prev, cornerC, k, COLOUR_C, out);
        break;
    case 'G':
    case 'g':
        stepToward(*prev, cornerG, k, COLOUR_G, out);
        break;
    case 'T':
    case 't':
        stepToward(*prev, cornerT, k, COLOUR_T, out);
        break;
    case '-':
        stepToward(*prev, cornerGap, k, COLOUR_GAP, out);
        break;
    default:
        return false;
    }
    out->w = 1.0f;
    return true;
}

void OriginGapParser::setGamma(float g) {
    SequenceParser::setGamma(g);
    buildCorners();
}

const char* OriginGapParser::idString() const {
    return " Origin";
}

void OriginGapParser::buildCorners() {
    buildSquare(cornerA, cornerC, cornerG, cornerT);
}
