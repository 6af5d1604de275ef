// Headerless 8-bit 4:2:2 frames, samples interleaved in the order Cb, Y,
// Cr, Y (UYVY), lines top first and without padding ("uyvyi"). The file
// carries no size and the loader hands none: the raster is recognised from
// the file length as the raw YUV frame files of the media library are,
// against the same list of rasters. With p = length / 2 pixels (the
// length a multiple of 4), the rasters whose width x height equals p
// match; when none does, those whose area rounded up to a multiple of 256
// does, then to a multiple of 2048. The first rule that some raster meets
// decides: one raster is the frame's, several are refused as ambiguous,
// as is a length that none meets. The frame is the first width x height x
// 2 bytes; the decoded picture is Y'CbCr of limited range.

#include "platform/sdk/gfl/GflReaders.h"

#include "platform/qemlog/OmekLog.h"

#include <cstring>
#include <initializer_list>

namespace gflreaders {
// One namespace a reader: the files of the library may be compiled as one.
namespace uyvy {

namespace {

struct Raster {
    int width;
    int height;
};

const Raster kRasters[] = {
    {720, 240},   {720, 243},   {720, 288},   {960, 243},   {960, 288},   {640, 480},   {720, 480},
    {720, 486},   {720, 576},   {720, 592},   {960, 480},   {960, 486},   {800, 600},   {960, 504},
    {1080, 486},  {960, 576},   {1024, 768},  {1280, 720},  {1366, 768},  {1280, 1024}, {1400, 1050},
    {1440, 1080}, {1600, 1200}, {1920, 1035}, {1920, 1036}, {1920, 1080}, {1998, 1080}, {2048, 1080},
    {1920, 1200}, {1280, 2048}, {2560, 1080}, {2048, 1536}, {2048, 1556}, {2560, 1440}, {2560, 1600},
    {3840, 2070}, {3840, 2160}, {4096, 2160}, {3840, 2400}, {4096, 3072}, {4096, 3112},
};

std::uint64_t RoundUp(std::uint64_t v, std::uint64_t to)
{
    return (v + to - 1) / to * to;
}

} // namespace

GFL_ERROR DecodeUyvy(const std::uint8_t* p, std::uint32_t n, AVFrame** out)
{
    if (n == 0 || n % 4 != 0) {
        GlobalOmekLog.Logf(OmekLogTrace, n, "gfl: UYVY frame refused: a length of %u bytes is not whole pixel pairs",
                           n);
        return GFL_ERROR_DECODING;
    }
    const std::uint64_t pixels = n / 2;
    const Raster* found = nullptr;
    int matches = 0;
    for (const std::uint64_t unit : {1u, 256u, 2048u}) {
        for (const Raster& r : kRasters)
            if (RoundUp(static_cast<std::uint64_t>(r.width) * r.height, unit) == pixels) {
                if (!matches)
                    found = &r;
                ++matches;
            }
        if (matches)
            break;
    }
    if (matches == 0) {
        GlobalOmekLog.Logf(OmekLogTrace, n, "gfl: UYVY frame refused: no known raster has a frame of %u bytes", n);
        return GFL_ERROR_DECODING;
    }
    if (matches > 1) {
        GlobalOmekLog.Logf(OmekLogTrace, n, "gfl: UYVY frame refused: %d rasters have a frame of %u bytes", matches, n);
        return GFL_ERROR_DECODING;
    }
    AVFrame* frame = NewFrame(AV_PIX_FMT_UYVY422, found->width, found->height, "UYVY");
    if (!frame)
        return GFL_ERROR_NO_MEMORY;
    const std::size_t line = static_cast<std::size_t>(found->width) * 2;
    for (int y = 0; y < found->height; ++y)
        std::memcpy(frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0],
                    p + line * static_cast<std::size_t>(y), line);
    frame->color_range = AVCOL_RANGE_MPEG;
    *out = frame;
    return GFL_NO_ERROR;
}

} // namespace uyvy

bool ProbeUyvy(const std::uint8_t*, std::uint32_t)
{
    return false;
}
GFL_ERROR DecodeUyvy(const std::uint8_t* p, std::uint32_t n, AVFrame** out)
{
    return uyvy::DecodeUyvy(p, n, out);
}

} // namespace gflreaders
