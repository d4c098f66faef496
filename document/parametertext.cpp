/*
 * Formats parameter values: Z steps scaled to six decimals, gamma without its fraction.
 */
#include "document/parametertext.h"

namespace parametertext {

QString zIncrement(int zSteps) {
    return QString::asprintf("%f", zSteps * zStep);
}

QString gamma(float gammaVal) {
    return QString::number(static_cast<int>(gammaVal));
}

} // namespace parametertext
