// The format-code mappers: fixed tables from the media library's pixel types
// and from the fields of a board video-mode word to render format codes.
#include "render/QemRenderFormatMap.h"

#include "render/QemRenderFormat.h"

#include <algorithm>
#include <iterator>

namespace {

struct PixelTypeCode {
    std::uint32_t pixelType;
    std::int32_t code;
};

// Sorted by pixel type; the media library's display name beside each. Some
// rows break the pattern of their neighbours and are kept as the media
// library's files were written with them: 86 and 85 share 0x0605, 91 and 92
// have the 12-bit families the other way round from 75 and 76, 117 to 120
// name other mosaic orders than 113 to 116, 79 and 80 are 10-bit codes, and
// 37 to 39 carry no alpha. Families 0x03, 0x13 and 0x14 have no converter.
const PixelTypeCode kPixelTypes[] = {
    {  1, 0x10206},   // "8 bit BGR"
    {  2, 0x0507},    // "10 bit RGB cineon big endian"
    {  3, 0x0201},    // "8 bit UYVY"
    {  4, 0x1001},    // "16 bit YUV422 little endian"
    {  5, 0x1101},    // "16 bit YUV422 big endian"
    {  6, 0x100b},    // "16 bit RGBA little endian"
    {  7, 0x110b},    // "16 bit RGBA big endian"
    {  8, 0x0e07},    // "12 bit RGB big endian"
    {  9, 0x1107},    // "16 bit RGB cineon big endian"
    { 10, 0x0207},    // "8 bit RGB"
    { 11, 0x020b},    // "8 bit RGBA"
    { 12, 0x1020a},   // "8 bit BGRA"
    { 13, 0x0406},    // "10 bit BGR"
    { 14, 0x0407},    // "10 bit RGB"
    { 15, 0x0401},    // "10 bit YUV422"
    { 16, 0x0206},    // "8 bit BGR"
    { 17, 0x020a},    // "8 bit BGRA"
    { 19, 0x100c},    // "16 bit monochrom little endian"
    { 20, 0x110c},    // "16 bit monochrom big endian"
    { 21, 0x0501},    // "10 bit YUV422 dpx"
    { 22, 0x0b06},    // "10 bit RGB dpx"
    { 23, 0x0506},    // "10 bit BGR cineon big endian"
    { 24, 0x0501},    // "10 bit YUV422 cineon big endian"
    { 25, 0x1007},    // "16 bit RGB little endian"
    { 26, 0x1107},    // "16 bit RGB big endian"
    { 27, 0x0707},    // "10 bit RGB cineon little endian"
    { 28, 0x0501},    // "10 bit raw YUV422"
    { 29, 0x0d07},    // "12 bit RGB"
    { 30, 0x0d0b},    // "12 bit RGBA"
    { 31, 0x020c},    // "8 bit Luma"
    { 32, 0x0d0c},    // "12 bit Luma"
    { 33, 0x110c},    // "16 bit Luma big endian"
    { 34, 0x100c},    // "16 bit Luma little endian"
    { 37, 0x1101},    // "16 bit raw YUVA4224 big endian"
    { 38, 0x1001},    // "16 bit raw YUVA4224 little endian"
    { 39, 0x0201},    // "8 bit YUVA4224"
    { 40, 0x0503},    // "10 bit YUVA4224"
    { 41, 0x050b},    // "10 bit RGBA"
    { 42, 0x0504},    // (no name)
    { 43, 0x0901},    // "10 bit YUV422 (v210)"
    { 51, 0x0209},    // (no name)
    { 53, 0x050c},    // (no name)
    { 54, 0x070c},    // (no name)
    { 55, 0x0b0c},    // (no name)
    { 56, 0x070c},    // (no name)
    { 57, 0x060c},    // (no name)
    { 58, 0x080c},    // (no name)
    { 63, 0x0301},    // "8 bit YUV422 b.e. V2"
    { 64, 0x0201},    // "8 bit YUV422 l.e. V2"
    { 65, 0x0601},    // "10 bit YUV422 b.e. V2"
    { 66, 0x0801},    // "10 bit YUV422 l.e. V2"
    { 67, 0x0304},    // "8 bit YUV444 b.e. V2"
    { 68, 0x0204},    // "8 bit YUV444 l.e. V2"
    { 69, 0x0604},    // "10 bit YUV444 b.e. V2"
    { 70, 0x0804},    // "10 bit YUV444 l.e. V2"
    { 71, 0x0306},    // "8 bit RGB b.e. V2"
    { 72, 0x0206},    // "8 bit RGB l.e. V2"
    { 73, 0x0606},    // "10 bit RGB b.e. V2"
    { 74, 0x0806},    // "10 bit RGB l.e. V2"
    { 75, 0x0e06},    // "12 bit RGB b.e. V2"
    { 76, 0x0f06},    // "12 bit RGB l.e. V2"
    { 77, 0x1106},    // "16 bit RGB b.e. V2"
    { 78, 0x1006},    // "16 bit RGB l.e. V2"
    { 79, 0x0601},    // "8 bit YUVA4224 b.e. V2"
    { 80, 0x0801},    // "8 bit YUVA4224 l.e. V2"
    { 81, 0x0601},    // "10 bit YUVA4224 b.e. V2"
    { 82, 0x0801},    // "10 bit YUVA4224 l.e. V2"
    { 83, 0x0305},    // "8 bit YUVA4444 b.e. V2"
    { 84, 0x0205},    // "8 bit YUVA4444 l.e. V2"
    { 85, 0x0605},    // "10 bit YUVA4444 b.e. V2"
    { 86, 0x0605},    // "10 bit YUVA4444 l.e. V2"
    { 87, 0x030b},    // "8 bit RGBA b.e. V2"
    { 88, 0x020b},    // "8 bit RGBA l.e. V2"
    { 89, 0x060b},    // "10 bit RGBA b.e. V2"
    { 90, 0x080b},    // "10 bit RGBA l.e. V2"
    { 91, 0x0f0b},    // "12 bit RGBA b.e. V2"
    { 92, 0x0e0b},    // "12 bit RGBA l.e. V2"
    { 93, 0x110b},    // "16 bit RGBA b.e. V2"
    { 94, 0x100b},    // "16 bit RGBA l.e. V2"
    {108, 0x1207},    // "32 bit RGB b.e. (f)"
    {109, 0x0107},    // "32 bit RGB l.e. (f)"
    {113, 0x1113},    // "16 bit Bayer #1 GRBG b.e."
    {114, 0x1114},    // "16 bit Bayer #2 RGGB b.e."
    {115, 0x1112},    // "16 bit Bayer #3 GBRG b.e."
    {116, 0x1111},    // "16 bit Bayer #4 BGGR b.e."
    {117, 0x1114},    // "16 bit Bayer #1 GRBG DPX b.e."
    {118, 0x1113},    // "16 bit Bayer #2 RGGB DPX b.e."
    {119, 0x1111},    // "16 bit Bayer #3 GBRG DPX b.e."
    {120, 0x1112},    // "16 bit Bayer #4 BGGR DPX b.e."
    {139, 0x1013},    // "12 bit packed Bayer ARRI l.e."
    {140, 0x1012},    // "16 bit Bayer PHANTOM l.e."
    {141, 0x1014},    // "16 bit Bayer flip PHANTOM l.e."
    {144, 0x120b},    // "32 bit RGBA b.e. (f)"
    {145, 0x010b},    // "32 bit RGBA l.e. (f)"
    {154, 0x110b},    // (no name)
    {155, 0x100b},    // (no name)
    {160, 0x1013},    // "16 bit Bayer #1 GRBG l.e."
    {161, 0x1014},    // "16 bit Bayer #2 RGGB l.e."
    {162, 0x1012},    // "16 bit Bayer #3 GBRG l.e."
    {163, 0x1011},    // "16 bit Bayer #4 BGGR l.e."
    {175, 0x130b},    // "16 bit RGBA b.e. (f)"
    {176, 0x140b},    // "16 bit RGBA l.e. (f)"
};

int LayoutOfColour(std::uint32_t colour)
{
    switch (colour) {
    case 0x00: return 1;
    case 0x01: return 11;
    case 0x02: return 12;
    case 0x04: return 6;
    case 0x05: return 3;
    case 0x06: return 4;
    case 0x07: return 5;
    case 0x0b: return 7;
    case 0x0c: return 10;
    case 0x0d: return 2;
    case 0x0e: return 9;
    case 0x0f: return 8;
    case 0x10: return 13;
    case 0x11: return 14;
    case 0x12: return 15;
    case 0x13: return 16;
    case 0x14: return 17;
    case 0x1b: return 18;
    case 0x1c: return 19;
    case 0x1d: return 20;
    default: return 0;
    }
}

int FamilyOfDepth(std::uint32_t depth)
{
    switch (depth) {
    case 0x00000000: return 0x02;
    case 0x01000000: return 0x04;
    case 0x02000000: return 0x09;
    case 0x03000000: return 0x05;
    case 0x08000000: return 0x0d;
    case 0x09000000: return 0x10;
    case 0x0a000000: return 0x11;
    case 0x0b000000: return 0x07;
    case 0x20000000: return 0x0b;
    case 0x21000000: return 0x0e;
    case 0x22000000: return 0x03;
    case 0x23000000: return 0x0a;
    case 0x28000000: return 0x06;
    case 0x29000000: return 0x08;
    case 0x2a000000: return 0x0c;
    case 0x2b000000: return 0x0f;
    case 0x32000000: return 0x12;
    case 0x33000000: return 0x01;
    // 0x30000000 and 0x31000000 are 16-bit float storage: read as a 32-bit
    // float family a line would be read at twice its length.
    default: return 0;
    }
}

}  // namespace

extern "C" {

int32_t qemrender_format_code(int32_t format, uint32_t flags)
{
    if (flags & QEMRENDER_FLAG_PIXELTYPE)
        return qemrender_format_from_pixeltype(std::uint32_t(format));
    return qemrender_format_from_svmode(std::uint32_t(format));
}

int32_t qemrender_format_from_pixeltype(uint32_t pixelType)
{
    const auto at = std::lower_bound(std::begin(kPixelTypes), std::end(kPixelTypes), pixelType,
                                     [](const PixelTypeCode& e, std::uint32_t t) { return e.pixelType < t; });
    return at != std::end(kPixelTypes) && at->pixelType == pixelType ? at->code : 0;
}

int32_t qemrender_format_from_svmode(uint32_t mode)
{
    const int layout = LayoutOfColour((mode & 0x1f0000) >> 16);
    const int family = FamilyOfDepth(mode & 0x3b000000);
    if (layout == 0 || family == 0)
        return 0;
    return family << 8 | layout | ((mode & 0x80000000u) ? QEMRENDER_CODE_FLIP : 0);
}

}  // extern "C"
