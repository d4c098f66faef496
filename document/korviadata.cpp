#include "document/korviadata.h"

#include <QTextStream>

#include <algorithm>

KorviaData::KorviaData() {
    std::fill(std::begin(filter), std::end(filter), true);
}

KorviaData::KorviaData(int endNuc) : KorviaData() {
    this->endNuc = endNuc;
}

void KorviaData::outputData(QTextStream* stream) const {
    QTextStream& out = *stream;
    // zVal stands before gammaVal here, unlike the order of the fields.
    out << kVal << ' ' << modVal << ' ' << startNuc << ' ' << endNuc << ' ' << zVal << ' '
        << gammaVal << '\n';
    // Eleven flags on the second line and the twelfth alone on the third, each with a blank.
    for (int i = 0; i < 11; ++i)
        out << (filter[i] ? "1 " : "0 ");
    out << '\n' << (filter[11] ? "1 " : "0 ") << '\n';
}

bool KorviaData::operator==(const KorviaData& other) const {
    return kVal == other.kVal && modVal == other.modVal &&
           std::equal(std::begin(filter), std::end(filter), std::begin(other.filter)) &&
           startNuc == other.startNuc && endNuc == other.endNuc && gammaVal == other.gammaVal &&
           zVal == other.zVal;
}
