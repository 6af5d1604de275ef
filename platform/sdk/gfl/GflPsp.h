// Paint Shop Pro images (psp): the GFL layer's own reader.
//
// A file is the 32-byte signature "Paint Shop Pro Image File\n\x1a" (zero
// padded), the major and minor format version (16 bits each), then blocks:
// "~BK\0", a 16-bit block identifier, for format version 3 the length of
// the block's first chunk, and the length of the block's contents (32 bits
// each). Every number is little endian. The reader takes the composite
// image of the composite image bank when the file holds one in channels,
// else the visible raster layers of the layer bank placed on the canvas
// and laid over each other, bottom first, by their opacity and alpha
// (normal blending, whatever blend mode a layer names).
// Bitmaps of 1, 4 and 8 bits a pixel (palette or grey) and of 24 bits
// (three 8-bit channels) are read, with the transparency mask as alpha,
// stored uncompressed, run-length coded or deflated (the format's "LZ77").
#pragma once

#include "platform/sdk/gfl/Gfl.h"

#include <cstdint>

struct AVFrame;

namespace gfl {

// The signature at the start of the file.
bool ProbePsp(const std::uint8_t* p, std::uint32_t n);

// The picture of the file in a frame of RGB24, RGBA, GRAY8 or YA8; a file
// the reader cannot read is refused with its reason logged.
GFL_ERROR DecodePsp(const std::uint8_t* p, std::uint32_t n, AVFrame** out);

// The resolution of the general image attributes (pixels per inch or per
// centimetre), in dots per inch; left 0 when not stated.
void PspResolution(const std::uint8_t* p, std::uint32_t n, GFL_FILE_INFORMATION* info);

}  // namespace gfl
