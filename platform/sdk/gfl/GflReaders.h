// The GFL layer's own readers of formats that neither FFmpeg nor
// GraphicsMagick reads: EPOC multi-bitmap files ("psion5"), Palm OS
// resource databases holding bitmaps ("prc"), headerless 8-bit 4:2:2
// UYVY frames ("uyvyi"), Paint Shop Pro images ("psp") and Pixar pictures
// ("pxr"). Each takes the whole file and gives one decoded
// picture, or refuses it with a logged reason; no length or offset of the
// file is trusted before it is checked.
#pragma once

#include "platform/sdk/gfl/Gfl.h"

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

namespace gflreaders {

bool ProbeMbm(const std::uint8_t* p, std::uint32_t n);
GFL_ERROR DecodeMbm(const std::uint8_t* p, std::uint32_t n, AVFrame** out);
// The first bitmap's resolution in pixels per inch, from its size in
// pixels and in twips (1/1440 inch); false when the file does not state it.
bool MbmResolution(const std::uint8_t* p, std::uint32_t n, double* x, double* y);

bool ProbePrc(const std::uint8_t* p, std::uint32_t n);
GFL_ERROR DecodePrc(const std::uint8_t* p, std::uint32_t n, AVFrame** out);

// A headerless frame has no bytes to be known by: it is read only when its
// format is named.
bool ProbeUyvy(const std::uint8_t* p, std::uint32_t n);
GFL_ERROR DecodeUyvy(const std::uint8_t* p, std::uint32_t n, AVFrame** out);

// Paint Shop Pro files of format 3 and later: the composite image, else the
// visible raster layers; the resolution from the image attributes.
bool ProbePsp(const std::uint8_t* p, std::uint32_t n);
GFL_ERROR DecodePsp(const std::uint8_t* p, std::uint32_t n, AVFrame** out);
void PspResolution(const std::uint8_t* p, std::uint32_t n, GFL_FILE_INFORMATION* info);

// Pixar pictures of 8-bit channels, dumped or encoded.
bool ProbePxr(const std::uint8_t* p, std::uint32_t n);
GFL_ERROR DecodePxr(const std::uint8_t* p, std::uint32_t n, AVFrame** out);

// Little-endian words of the file.
inline std::uint32_t Le16(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8u);
}
inline std::uint32_t Le32(const std::uint8_t* p)
{
    return Le16(p) | (Le16(p + 2) << 16u);
}

// A frame of that layout and size with its buffers, or null (logged).
AVFrame* NewFrame(int format, int width, int height, const char* what);

} // namespace gflreaders
