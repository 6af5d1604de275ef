// Colour decision list values found in edit lists: slope, offset and power
// per colour channel, and the saturation.
#pragma once

#include <QString>

namespace QemCore {

class CdlSop {
public:
    double mSlope[3] = {1.0, 1.0, 1.0};   // red, green, blue
    double mOffset[3] = {0.0, 0.0, 0.0};
    double mPower[3] = {1.0, 1.0, 1.0};
};

// Reads "(r g b)(r g b)(r g b)" as slope, offset and power. A group that is
// missing or does not convert keeps its initial values; after a missing
// group the later ones are not looked for.
CdlSop ParseCdlSop(const QString& text);
// The first number with a decimal point in the text; 1.0 without one.
double ParseCdlSaturation(const QString& text);

}  // namespace QemCore
