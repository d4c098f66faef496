#include "curve/origingapparser.h"

OriginGapParser::OriginGapParser() : SequenceParser(400, 750.0f) {
    buildCorners();
    cornerGap = makeCorner(0.0, 0.0);
}

OriginGapParser::~OriginGapParser() = default;

bool OriginGapParser::convertNucleotide(Vector3D<float>* prev, char nuc, int k,
                                        Vector3D<float>* out) {
    const Slot slot = slotOf(nuc);
    if (slot == SlotNone)
        return false;
    stepToward(*prev, *corners[slot], k, COLOURS[slot], out);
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
