#pragma once

#include "curve/sequenceparser.h"

#include <QString>

// How each curve parameter is shown to the user, the tool bar's way: its value labels and
// boxes, the caption of an exported picture, the help and messages of the command line.
namespace parametertext {

// The Z increment is kept as a count of steps of this size.
inline constexpr double zStep = SequenceParser::Z_STEP;

// "0.100000" for 40 steps, as the Z Increment label shows it.
QString zIncrement(int zSteps);
// "750" for 750.9: the Gamma box shows the whole part.
QString gamma(float gammaVal);

} // namespace parametertext
