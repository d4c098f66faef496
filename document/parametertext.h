#pragma once

#include "curve/sequenceparser.h"

#include <QString>

// How a curve parameter's value is shown, the tool bar's way; the parameter table
// (parametertable.h) points each parameter at its display, and everything else reads it there.
namespace parametertext {

// The Z increment is kept as a count of steps of this size.
inline constexpr double zStep = SequenceParser::Z_STEP;

// "0.100000" for 40 steps, as the Z Increment label shows it.
QString zIncrement(int zSteps);
// "750" for 750.9: the Gamma box shows the whole part.
QString gamma(float gammaVal);

} // namespace parametertext
