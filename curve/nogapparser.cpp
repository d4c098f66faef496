#include "curve/nogapparser.h"

NoGapParser::NoGapParser() : SequenceParser(400, 750.0f) {
    buildCorners();
}

NoGapParser::~NoGapParser() = default;

bool NoGapParser::convertNucleotide(Vector3D<float>* prev, char nuc, int k, Vector3D<float>* out) {
    const Slot slot = slotOf(nuc);
    if (slot == SlotNone || slot == SlotGap)
        return false;
    // out.w stays as the caller made it (1.0).
    stepToward(*prev, *corners[slot], k, COLOURS[slot], out);
    return true;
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
