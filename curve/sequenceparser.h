#pragma once

#include "curve/vector3d.h"

// A placement rule: turns the previous vertex, a nucleotide character and the divisor K
// into the next vertex of the curve.
class SequenceParser {
public:
    SequenceParser(int zIncrement, float gamma);
    virtual ~SequenceParser();

    SequenceParser(const SequenceParser&) = delete;
    SequenceParser& operator=(const SequenceParser&) = delete;

    // Fills out and returns true when the rule places nuc; returns false and leaves
    // out untouched otherwise. k must be at least 1.
    virtual bool convertNucleotide(Vector3D<float>* prev, char nuc, int k,
                                   Vector3D<float>* out) = 0;
    // Stores gamma; every rule overrides it to rebuild its corners too.
    virtual void setGamma(float g);
    virtual const char* idString() const = 0;

    void setZIncrement(int n);
    int getZIncrement() const { return zIncrement; }
    float getGamma() const { return gamma; }

protected:
    int zIncrement;
    float gamma;
    double zStep = 0.0; // zIncrement * 0.0025, the z advance per placed nucleotide
};
