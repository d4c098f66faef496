#pragma once

#include "curve/nucleotideclass.h"
#include "curve/vector3d.h"

#include <array>
#include <memory>

// A placement rule: turns the previous vertex, a nucleotide character and the divisor K into
// the next vertex of the curve. The rules differ only in their tables (Layout): for each class
// of character whether it is placed, the corner it steps toward and where the vertex's w comes
// from. The step itself is one and the same for all of them.
class SequenceParser {
public:
    // A placed nucleotide rises in z by the Z setting times this.
    static constexpr double Z_STEP = 0.0025;
    static constexpr int DEFAULT_Z_INCREMENT = 400;
    static constexpr float DEFAULT_GAMMA = 750.0f;

    // What a rule does with the characters of one class.
    enum class Move : unsigned char {
        Skip,     // not placed: convertNucleotide refuses it
        ToCorner, // 1/k of the way toward the class's corner
        InPlace,  // toward prev itself: x and y stay, z rises
    };
    // Where a placed vertex's homogeneous coordinate w comes from (in the order that
    // convertNucleotide indexes the three by).
    enum class Weight : unsigned char {
        One,  // 1
        Prev, // prev's w
        Kept, // out's, as the caller made it
    };
    // One class's entry: the corner in units of gamma (a coordinate 0 stays 0 for any gamma).
    struct Slot {
        Move move = Move::Skip;
        double x = 0;
        double y = 0;
        Weight w = Weight::One;
    };
    using Slots = std::array<Slot, NucleotideClassCount>;
    // A rule: its label, its table, and how a rule of its kind is made (clone() uses it).
    struct Layout {
        const char* id;
        Slots byClass;
        std::unique_ptr<SequenceParser> (*make)();
    };
    template <class Rule> static std::unique_ptr<SequenceParser> make() {
        return std::make_unique<Rule>();
    }
    // The bases on the square of half-width gamma, A and T on one diagonal, C and G on the
    // other, with w from bases; the gap as gap says.
    static constexpr Slots onSquare(Weight bases, Slot gap) {
        Slots s{};
        s[NucleotideA] = {Move::ToCorner, -1.0, -1.0, bases};
        s[NucleotideC] = {Move::ToCorner, -1.0, 1.0, bases};
        s[NucleotideG] = {Move::ToCorner, 1.0, -1.0, bases};
        s[NucleotideT] = {Move::ToCorner, 1.0, 1.0, bases};
        s[NucleotideGap] = gap;
        return s;
    }

    // layout must outlive the rule (the rules keep theirs in static storage). The Z setting
    // starts at DEFAULT_Z_INCREMENT, but z only rises once setZIncrement has been called.
    explicit SequenceParser(const Layout& layout);
    virtual ~SequenceParser();

    SequenceParser(const SequenceParser&) = delete;
    SequenceParser& operator=(const SequenceParser&) = delete;

    // Fills out and returns true when the rule places nuc; returns false and leaves out
    // untouched otherwise. k must be at least 1; prev may be out.
    virtual bool convertNucleotide(Vector3D<float>* prev, char nuc, int k, Vector3D<float>* out);
    // The step convertNucleotide takes, inline for walks that call it for every base of a
    // genome: the same arithmetic, with f = 1.0 / k. It keeps prev and out in registers,
    // where a call passes them through memory. Only for a rule whose convertNucleotide it is
    // (stepsByTable()).
    bool tableStep(const Vector3D<float>& prev, char nuc, double f, Vector3D<float>& out) const {
        const Step& s = table[nucleotideClassOf(nuc)];
        if (!s.placed)
            return false;
        // Everything is read before out is written (prev may be out).
        const float tx = s.target == 0 ? s.x : prev.x;
        const float ty = s.target == 0 ? s.y : prev.y;
        const float w = s.w == 0 ? 1.0f : s.w == 1 ? prev.w : out.w;
        // In double, so that long curves do not drift.
        const double px = prev.x;
        const double py = prev.y;
        const double x = px + (static_cast<double>(tx) - px) * f;
        const double y = py + (static_cast<double>(ty) - py) * f;
        const double z = static_cast<double>(prev.z) + zStep;
        out.x = static_cast<float>(x);
        out.y = static_cast<float>(y);
        out.z = static_cast<float>(z);
        out.w = w;
        out.r = s.r;
        out.g = s.g;
        out.b = s.b;
        return true;
    }
    // Whether this rule's convertNucleotide is tableStep: the rules of this program replace
    // none of it; a kind that does walks through its own.
    bool stepsByTable() const;

    // Stores gamma and moves the corners with it.
    virtual void setGamma(float g);
    virtual const char* idString() const;
    // A rule of the same kind with the same gamma and Z setting, which walks as this one does
    // (a rule is not shared between threads).
    virtual std::unique_ptr<SequenceParser> clone() const;
    // Whether the gap "-" gets a vertex.
    bool placesGaps() const { return layout.byClass[NucleotideGap].move != Move::Skip; }

    void setZIncrement(int n);
    int getZIncrement() const { return zIncrement; }
    float getGamma() const { return gamma; }

private:
    // The table the step reads, one entry per class, rebuilt with gamma.
    struct Step {
        float x, y; // the corner
        float r, g, b;
        bool placed;
        unsigned char target; // 0 the corner, 1 prev (in place)
        unsigned char w;      // a Weight
    };
    void buildTable();

    const Layout& layout;
    std::array<Step, NucleotideClassCount> table{};
    int zIncrement = DEFAULT_Z_INCREMENT;
    float gamma = DEFAULT_GAMMA;
    double zStep = 0.0; // zIncrement * Z_STEP, the z advance per placed nucleotide
};
