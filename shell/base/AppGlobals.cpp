/*
 * Builds the shared numeric constants at start-up, the ratio before its logarithm, and holds the
 * script-type flag.
 */
#include "shell/base/AppGlobals.h"

#include <cmath>

const float semitoneRatio = static_cast<float>(std::pow(2.0, 1.0 / 12.0));
const float logSemitoneRatio = static_cast<float>(std::log(static_cast<double>(semitoneRatio)));
const float fPi = static_cast<float>(4.0 * std::atan(1.0));

unsigned char scriptType = 1;
