#pragma once

#include "curve/sequenceparser.h"
#include "curve/vector3d.h"

// Treats the gap "-" as a fifth base: the five corners lie on a regular pentagon of
// circumradius gamma, the gap at the top and T, G, A, C following clockwise.
class PentaGapParser : public SequenceParser {
public:
    PentaGapParser();
    ~PentaGapParser() override;

    bool convertNucleotide(Vector3D<float>* prev, char nuc, int k, Vector3D<float>* out) override;
    // Rebuilds all five corners.
    void setGamma(float g) override;
    const char* idString() const override;

private:
    void buildCorners();

    Vector3D<float> cornerA;
    Vector3D<float> cornerC;
    Vector3D<float> cornerG;
    Vector3D<float> cornerT;
    Vector3D<float> cornerGap;
    // The corner of each slot, for the table lookup of convertNucleotide.
    const Vector3D<float>* const corners[SlotCount] = {nullptr,  &cornerA, &cornerC,
                                                       &cornerG, &cornerT, &cornerGap};
};
