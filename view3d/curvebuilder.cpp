#include "view3d/curvebuilder.h"

#include <chrono>
#include <numeric>

CurveBuilder::CurveBuilder(const KorviaData& snapshot, SequenceParser& placement,
                           float documentGamma)
    : data(snapshot), rule(placement), gridGamma(viewmath::gridGamma(documentGamma)),
      modulus(std::max(snapshot.modVal, 1)), k(std::max(snapshot.kVal, 1)),
      everyPosition(modulus == 1 &&
                    std::all_of(std::begin(snapshot.filter), std::end(snapshot.filter),
                                [](bool on) { return on; })),
      step(placement.getZIncrement() * 0.0025) {}

CurveBuilder::Range CurveBuilder::indexRange(const KorviaData& data, qint64 count) {
    Range range;
    range.first = std::max<qint64>(data.startNuc, 1) - 1;
    range.end = std::min<qint64>(data.endNuc, std::max<qint64>(count, 0));
    return range;
}

qint64 CurveBuilder::maxPlaced(const KorviaData& data, qint64 count) {
    const Range range = indexRange(data, count);
    if (range.length() == 0)
        return 0;
    // The kept positions p = mod x q repeat their remainders mod 12 with a period of at most
    // 12 multiples: count one period, then the rest.
    const qint64 mod = std::max(data.modVal, 1);
    const qint64 firstQ = (range.first + 1 + mod - 1) / mod; // smallest q with mod x q > first
    const qint64 lastQ = range.end / mod;                    // largest q with mod x q <= end
    if (lastQ < firstQ)
        return 0;
    const qint64 period = 12 / std::gcd<qint64>(mod, 12);
    auto kept = [&](qint64 q) { return data.filter[(mod * q) % 12] ? 1 : 0; };
    qint64 perPeriod = 0;
    for (qint64 q = firstQ; q < firstQ + period; ++q)
        perPeriod += kept(q);
    const qint64 multiples = lastQ - firstQ + 1;
    qint64 total = multiples / period * perPeriod;
    for (qint64 q = firstQ + multiples / period * period; q <= lastQ; ++q)
        total += kept(q);
    return total;
}

Curve CurveBuilder::build(const QChar* nucs, qint64 count) const {
    return build(
        [nucs](qint64 n) {
            const char16_t u = nucs[n].unicode();
            return u < 256 ? static_cast<char>(u) : '\0';
        },
        nucs ? count : 0);
}

void CurveBuilder::finish(Curve& curve, const Vector3D<float>& last) const {
    curve.endVertex = last;
    curve.endVertex.z = static_cast<float>(curve.endZ);
    const auto start = std::chrono::steady_clock::now();
    curve.circle = viewmath::enclosingCircle(curve.cells, gridGamma);
    curve.circleMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
