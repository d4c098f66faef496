#include "curve/sequenceparser.h"

#include "curve/basecolours.h"

namespace {

// A corner coordinate for gamma d. One on an axis stays exactly 0 whatever gamma is (0 times
// an infinite gamma would be NaN, times a negative one -0).
double scaled(double unit, double d) {
    return unit == 0.0 ? 0.0 : unit * d;
}

} // namespace

SequenceParser::SequenceParser(const Layout& rules) : layout(rules) {
    buildTable();
}

SequenceParser::~SequenceParser() = default;

bool SequenceParser::convertNucleotide(Vector3D<float>* prev, char nuc, int k,
                                       Vector3D<float>* out) {
    const Step& s = table[nucleotideClassOf(nuc)];
    if (!s.placed)
        return false;
    // The target and w are picked by indexing their addresses: no jump, and no copy of prev's
    // values, which would put a store and a load into the chain from one vertex to the next.
    // Everything is read before out is written (prev may be out).
    static constexpr float one = 1.0f;
    const float* const targetX[2] = {&s.x, &prev->x};
    const float* const targetY[2] = {&s.y, &prev->y};
    const float* const weights[3] = {&one, &prev->w, &out->w};
    const float tx = *targetX[s.target];
    const float ty = *targetY[s.target];
    const float w = *weights[s.w];
    // In double, so that long curves do not drift.
    const double f = 1.0 / k;
    const double px = prev->x;
    const double py = prev->y;
    const double x = px + (static_cast<double>(tx) - px) * f;
    const double y = py + (static_cast<double>(ty) - py) * f;
    const double z = static_cast<double>(prev->z) + zStep;
    out->x = static_cast<float>(x);
    out->y = static_cast<float>(y);
    out->z = static_cast<float>(z);
    out->w = w;
    out->r = s.r;
    out->g = s.g;
    out->b = s.b;
    return true;
}

void SequenceParser::setGamma(float g) {
    gamma = g;
    buildTable();
}

const char* SequenceParser::idString() const {
    return layout.id;
}

std::unique_ptr<SequenceParser> SequenceParser::clone() const {
    std::unique_ptr<SequenceParser> copy = layout.make();
    copy->setGamma(gamma);
    copy->zIncrement = zIncrement;
    copy->zStep = zStep;
    return copy;
}

void SequenceParser::setZIncrement(int n) {
    zIncrement = n;
    zStep = static_cast<double>(n) * Z_STEP;
}

void SequenceParser::buildTable() {
    const double d = gamma;
    for (std::size_t c = 0; c < table.size(); ++c) {
        const Slot& slot = layout.byClass[c];
        const BaseColour& colour = baseColours[c];
        table[c] = {static_cast<float>(scaled(slot.x, d)),
                    static_cast<float>(scaled(slot.y, d)),
                    colour.r,
                    colour.g,
                    colour.b,
                    slot.move != Move::Skip,
                    static_cast<unsigned char>(slot.move == Move::InPlace),
                    static_cast<unsigned char>(slot.w)};
    }
}
