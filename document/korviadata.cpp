#include "document/korviadata.h"

#include <QByteArray>
#include <QLatin1String>
#include <QTextStream>

#include <algorithm>

KorviaData::KorviaData() {
    std::fill(std::begin(filter), std::end(filter), true);
}

KorviaData::KorviaData(qint64 endNuc) : KorviaData() {
    this->endNuc = endNuc;
}

void KorviaData::outputData(QTextStream* stream) const {
    *stream << QLatin1StringView(headerLines());
}

QByteArray KorviaData::headerLines() const {
    QByteArray out;
    out.reserve(96);
    // zVal stands before gammaVal here, unlike the order of the fields. Gamma as a text stream
    // writes a float: six significant digits.
    for (qint64 v : {qint64(kVal), qint64(modVal), startNuc, endNuc, qint64(zVal)})
        out.append(QByteArray::number(v)).append(' ');
    out.append(QByteArray::number(double(gammaVal), 'g', 6)).append('\n');
    // Eleven flags on the second line and the twelfth alone on the third, each with a blank.
    for (int i = 0; i < 11; ++i)
        out.append(filter[i] ? "1 " : "0 ");
    out.append('\n').append(filter[11] ? "1 " : "0 ").append('\n');
    return out;
}

bool KorviaData::operator==(const KorviaData& other) const {
    return kVal == other.kVal && modVal == other.modVal &&
           std::equal(std::begin(filter), std::end(filter), std::begin(other.filter)) &&
           startNuc == other.startNuc && endNuc == other.endNuc && gammaVal == other.gammaVal &&
           zVal == other.zVal;
}
