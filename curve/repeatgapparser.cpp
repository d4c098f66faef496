#include "curve/repeatgapparser.h"

RepeatGapParser::RepeatGapParser() : SequenceParser(400, 750.0f) {
    buildCorners();
}

RepeatGapParser::~RepeatGapParser() = default;

bool RepeatGapParser::convertNucleotide(Vector3D<float>* prev, char nuc, int k,
                                        Vector3D<float>* out) {
    const Slot slot = slotOf(nuc);
    if (slot == SlotNone)
        return false;
    if (slot == SlotGap) {
        // A step toward prev itself: x and y stay, z rises.
        stepToward(*prev, *prev, k, COLOUR_GAP, out);
        out->w = prev->w;
        return true;
    }
    stepToward(*prev, *corners[slot], k, COLOURS[slot], out);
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
