#include "curve/pentagapparser.h"

namespace {
// sin 144°, cos 36°, sin 72° and cos 72° computed with pi taken as 3.141592 (so s144 is
// not sin 36°); kept literal so that pentagon curves stay the same to the last bit.
constexpr double s144 = 0.5877856753045927;
constexpr double c36 = 0.8090170712090288;
constexpr double s72 = 0.9510564355069797;
constexpr double c72 = 0.3090172430152695;
} // namespace

PentaGapParser::PentaGapParser() : SequenceParser(400, 750.0f) {
    buildCorners();
}

PentaGapParser::~PentaGapParser() = default;

bool PentaGapParser::convertNucleotide(Vector3D<float>* prev, char nuc, int k,
                                       Vector3D<float>* out) {
    const Slot slot = slotOf(nuc);
    if (slot == SlotNone)
        return false;
    stepToward(*prev, *corners[slot], k, COLOURS[slot], out);
    out->w = 1.0f;
    return true;
}

void PentaGapParser::setGamma(float g) {
    SequenceParser::setGamma(g);
    buildCorners();
}

const char* PentaGapParser::idString() const {
    return " Pentagon";
}

void PentaGapParser::buildCorners() {
    const double r = gamma;
    cornerA = makeCorner(-s144 * r, -c36 * r);
    cornerC = makeCorner(-s72 * r, c72 * r);
    cornerG = makeCorner(s144 * r, -c36 * r);
    cornerT = makeCorner(s72 * r, c72 * r);
    cornerGap = makeCorner(0.0, r);
}
