// The format-code mappers: the render format code of a stored image given
// as a media-library pixel type or as a board video-mode word. Pure table
// look-ups, callable from any thread; 0 for a format without a code, which
// both dispatchers refuse.
#pragma once

#include <cstdint>

extern "C" {

// The pixel-type mapper when flags bit 1 (QEMRENDER_FLAG_PIXELTYPE) is set,
// else the board-mode mapper. No other bit of flags matters.
int32_t qemrender_format_code(int32_t format, uint32_t flags);

// The code of one of the media library's pixel types (flip bit included
// where the type is stored bottom-up); 0 for any other value.
int32_t qemrender_format_from_pixeltype(uint32_t pixelType);

// The code of a board video-mode word: the layout from its colour field
// (bits 16 to 20), the family from its bit-depth field (mask 0x3b000000) and
// the flip bit from bit 31. 0 when either field has no code, also for the
// 16-bit float depths 0x30000000 and 0x31000000, which no family stores.
int32_t qemrender_format_from_svmode(uint32_t mode);

}  // extern "C"
