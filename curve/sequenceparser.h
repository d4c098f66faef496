#pragma once

#include "curve/vector3d.h"

#include <array>

namespace detail {
// The slot of every character code, numbered as SequenceParser::Slot: A, C, G, T in either
// case 1 to 4 (RNA's U and u with T), the gap "-" 5, all others 0.
constexpr std::array<unsigned char, 256> makeNucleotideSlots() {
    std::array<unsigned char, 256> t{};
    t['A'] = t['a'] = 1;
    t['C'] = t['c'] = 2;
    t['G'] = t['g'] = 3;
    t['T'] = t['t'] = t['U'] = t['u'] = 4;
    t['-'] = 5;
    return t;
}
} // namespace detail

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
    struct Colour {
        float r, g, b;
    };
    static constexpr Colour COLOUR_A{1.0f, 0.0f, 0.0f};   // red
    static constexpr Colour COLOUR_C{0.0f, 0.0f, 1.0f};   // blue
    static constexpr Colour COLOUR_G{0.0f, 1.0f, 0.0f};   // green
    static constexpr Colour COLOUR_T{1.0f, 0.0f, 1.0f};   // magenta
    static constexpr Colour COLOUR_GAP{0.5f, 0.5f, 0.5f}; // grey

    // The corner a character goes to. The rules look it up in a table rather than jump to it:
    // bases follow one another all but at random, and a mispredicted jump per base would cost
    // more than the step itself.
    enum Slot : unsigned char { SlotNone, SlotA, SlotC, SlotG, SlotT, SlotGap, SlotCount };
    static constexpr std::array<unsigned char, 256> nucleotideSlots = detail::makeNucleotideSlots();
    static Slot slotOf(char nuc) {
        return static_cast<Slot>(nucleotideSlots[static_cast<unsigned char>(nuc)]);
    }
    // The colour of each slot (SlotNone unused).
    static constexpr Colour COLOURS[SlotCount] = {{0.0f, 0.0f, 0.0f}, COLOUR_A, COLOUR_C,
                                                  COLOUR_G,           COLOUR_T, COLOUR_GAP};

    // A corner in the x-y plane: z 0, w 1, black.
    static Vector3D<float> makeCorner(double x, double y) {
        Vector3D<float> c;
        c.x = static_cast<float>(x);
        c.y = static_cast<float>(y);
        return c;
    }

    // The square of half-width gamma: A and T on one diagonal, C and G on the other.
    void buildSquare(Vector3D<float>& a, Vector3D<float>& c, Vector3D<float>& g,
                     Vector3D<float>& t) const {
        const double d = gamma;
        a = makeCorner(-d, -d);
        c = makeCorner(-d, d);
        g = makeCorner(d, -d);
        t = makeCorner(d, d);
    }

    // Moves 1/k of the way from prev toward corner in x-y and raises z by zStep. The math
    // runs in double so long curves do not drift; w is left to the rule. prev may be out.
    void stepToward(const Vector3D<float>& prev, const Vector3D<float>& corner, int k, Colour c,
                    Vector3D<float>* out) const {
        const double f = 1.0 / k;
        const double px = prev.x;
        const double py = prev.y;
        const double x = px + (static_cast<double>(corner.x) - px) * f;
        const double y = py + (static_cast<double>(corner.y) - py) * f;
        const double z = static_cast<double>(prev.z) + zStep;
        out->x = static_cast<float>(x);
        out->y = static_cast<float>(y);
        out->z = static_cast<float>(z);
        out->r = c.r;
        out->g = c.g;
        out->b = c.b;
    }

    int zIncrement;
    float gamma;
    double zStep = 0.0; // zIncrement * 0.0025, the z advance per placed nucleotide
};
