// The QuickTime codec (media subtype) that a pixel type is written as, and
// whether a codec is one of the ProRes family. Pure functions of numbers:
// the QuickTime module writes its sample descriptions with them, and the
// channel's clip values name the codec in the engine's record options.
// Codecs are FourCC values; 24 and 32 stand for uncompressed RGB of that
// depth.
#pragma once

#include <cstdint>

namespace QemQuickTime {

bool IsProResCodec(std::uint32_t codec);

// The codec for a pixel type at a raster, frame rate and scan kind (1 one
// field, 2 two fields); 0 when there is none.
std::uint32_t OmekPixelTypeToMediaSubType(int pixelType, int width, int height, double frameRate, int scanKind);

}  // namespace QemQuickTime
