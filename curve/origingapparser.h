#pragma once

#include "curve/sequenceparser.h"
#include "curve/vector3d.h"

// Places the bases on the square and steps a gap "-" toward the axis.
class OriginGapParser : public SequenceParser {
public:
    OriginGapParser();
    ~OriginGapParser() override;

    bool convertNucleotide(Vector3D<float>* prev, char nuc, int k, Vector3D<float>* out) override;
    // Rebuilds the four base corners; the gap corner stays on the axis.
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
