// Pixar picture files (pxr): the GFL layer's own reader.
//
// A file is a 512-byte header (the magic number 0x80 0xE8 0x00 0x00, the
// version, a description, then at 416 the picture's height and width, the
// tile height and width, the channels it holds, the storage, the blocking
// factor and the alpha mode, 16 bits each), a table of one 8-byte entry a
// tile at 512 (the offset of the tile's data from the start of the file
// and its length, 32 bits each), then the tiles, left to right and top
// to bottom. Every number is little endian. The reader takes pictures of
// 8-bit channels (grey, RGB, RGBA), dumped or encoded in packets; 12-bit
// pictures are refused.
#pragma once

#include "platform/sdk/gfl/Gfl.h"

#include <cstdint>

struct AVFrame;

namespace gfl {

// The magic number and a header whose sizes are set.
bool ProbePxr(const std::uint8_t* p, std::uint32_t n);

// The picture in a frame of GRAY8, RGB24 or RGBA (colours that the file
// stores matted to black are divided by their alpha); a file the reader
// cannot read is refused with its reason logged.
GFL_ERROR DecodePxr(const std::uint8_t* p, std::uint32_t n, AVFrame** out);

}  // namespace gfl
