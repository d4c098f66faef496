#include "curve/repeatgapparser.h"

RepeatGapParser::RepeatGapParser() : SequenceParser(400, 750.0f) {
    buildCorners();
}

RepeatGapParser::~RepeatGapParser() = default;

bool RepeatGapParser::convertNucleotide(Vector3D<float>* prev, char nuc, int k,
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
        // A step toward prev itself: x and y stay, z rises.
        stepToward(*prev, *prev, k, COLOUR_GAP, out);
        out->w = prev->w;
        return true;
    default:
        return false;
    }
    out->w = 1.0f;
    return true;
}

void RepeatGapParser::setGamma(float g) {
    SequenceParser::setGamma(g);
    buildCorners();
}

const char* RepeatGapParser::idString() const {
    return " Repeat";
}

void RepeatGapParser::buildCorners() {
    buildSquare(cornerA, cornerC, cornerG, cornerT);
}
