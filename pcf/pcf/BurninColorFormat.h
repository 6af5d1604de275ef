// The fixed colour format of burn-in pictures: RGBA text and image overlays
// are drawn in Rec. 709 RGB with the SMPTE curve, full range, and pass the
// 3D LUT and gamut control unchanged (Bypass).
#pragma once

#include "pcf/pcf/ColorFormat.h"

namespace ProcessingCoreFramework {

ColorFormat CreateColorFormatBurnin();

}  // namespace ProcessingCoreFramework
