// Render format codes and render flags: the one description of how a stored
// image line is laid out, shared by the import and export converters.
//
// A render format code is (family << 8) | layout, plus 0x10000 for an image
// stored bottom-up. The storage family says how the values of a line are
// packed into bytes, the component layout which values a pixel (or a 4:2:2
// pixel pair) carries and in which order. Bits 17 to 31 carry nothing.
//
// The values of one stored line form its value stream: pixel after pixel
// (pair after pair in the 4:2:2 layouts), each pixel's values in layout
// order. The family packs that stream from the line's first byte onward,
// with no regard to pixel boundaries.
#pragma once

#include <cstdint>

extern "C" {

// Render flags read by the converters; every other bit passes through.
enum {
    QEMRENDER_FLAG_BOTTOM_UP = 0x1,     // image line y is stored line height - 1 - y
    QEMRENDER_FLAG_PIXELTYPE = 0x2,     // the code came from a media-library pixel type
    QEMRENDER_FLAG_UNPADDED = 0x10,     // a derived pitch is not rounded up to 4 bytes
    QEMRENDER_FLAG_NO_MATRIX = 0x200,   // layouts 6 to 11 skip the colour matrix
    QEMRENDER_FLAG_CHROMA_MASK = 0xf00, // chroma callback choice, compared as a whole
    QEMRENDER_CHROMA_HOLD = 0x100,
    QEMRENDER_CHROMA_REPLICATE = 0x200,
    QEMRENDER_CHROMA_FIXED = 0x400,
};

// The vertical-flip bit of a render format code.
enum { QEMRENDER_CODE_FLIP = 0x10000 };

}  // extern "C"

namespace QemRenderFormat {

// Component layouts (bits 0 to 7 of a code).
enum Layout {
    Ycc422Cb = 1,      // Cb, Y0, Cr, Y1 per pair
    Ycc422Y = 2,       // Y0, Cb, Y1, Cr per pair
    Ycc422Alpha = 3,   // Cb, Y0, A0, Cr, Y1, A1 per pair
    Ycc444 = 4,        // Cb, Y, Cr
    Ycc444Alpha = 5,   // Cb, Y, Cr, A
    Bgr = 6,
    Rgb = 7,
    Abgr = 8,
    Argb = 9,
    Bgra = 10,
    Rgba = 11,
    Luma = 12,
    Single = 13,       // one value, into all four slots on import
    BayerBggr = 17,
    BayerGbrg = 18,
    BayerGrbg = 19,
    BayerRggb = 20,
};

// Storage families (bits 8 to 15 of a code).
enum Family {
    Float32Le = 0x01,
    Bits8 = 0x02,
    Bits10Bytes = 0x04,    // upper bits in three bytes, low bits in the fourth
    Bits10BeHigh = 0x05,   // big-endian word, first value at bits 31-22
    Bits10BeLow = 0x06,    // big-endian word, first value at bits 11-2
    Bits10LeHigh = 0x07,
    Bits10LeLow = 0x08,
    Bits10LeV210 = 0x09,   // little-endian word, first value at bits 9-0
    Bits10LeTop = 0x0a,
    Bits10BeV210 = 0x0b,
    Bits10BeTop = 0x0c,
    Bits12Msb = 0x0d,
    Bits12Words = 0x0e,
    Bits12Lsb = 0x0f,
    Bits16Le = 0x10,
    Bits16Be = 0x11,
    Float32Be = 0x12,
};

constexpr int LayoutOf(std::uint32_t code) { return int(code & 0xff); }
constexpr int FamilyOf(std::uint32_t code) { return int((code >> 8) & 0xff); }
constexpr bool IsFlipped(std::uint32_t code) { return (code & QEMRENDER_CODE_FLIP) != 0; }

// True for the families 0x01, 0x02 and 0x04 to 0x12.
bool IsFamily(int family);
// True for the layouts 1 to 13 and 17 to 20.
bool IsLayout(int layout);
constexpr bool IsBayer(int layout) { return layout >= BayerBggr && layout <= BayerRggb; }
constexpr bool Is422(int layout) { return layout >= Ycc422Cb && layout <= Ycc422Alpha; }

// Bits of one stored value (8, 10, 12, 16, or 32 for the float families); 0
// for a code that names no family.
int SampleBits(int family);

// A family packs its stream in units: unitValues values fill unitBytes bytes
// exactly (1 in 1 for 8 bits, 3 in 4 for the 10-bit families, 2 in 3 for
// 0x0d and 0x0f, 8 in 12 for 0x0e, 1 in 2 for 16 bits, 1 in 4 for floats).
struct Packing {
    int unitValues;
    int unitBytes;
};
// {0, 0} for a code that names no family.
Packing PackingOf(int family);

// Values of the stream of one line of width pixels: 1, 3 or 4 per pixel, 2
// per pixel in layouts 1 and 2 and 3 in layout 3 (the stream of an odd-width
// 4:2:2 line ends after the lone pixel's first chroma and luma, and alpha).
// 0 for a width of 0 or less or a layout that names none.
std::int64_t ValuesPerLine(int layout, std::int64_t width);

// Bytes that the first values of a stream occupy, rounded up to a whole
// byte (a 10-bit value counts as four thirds of a byte).
std::int64_t StreamBytes(int family, std::int64_t values);

// The bare length of a line: StreamBytes of its values.
std::int64_t LineBytes(int family, int layout, std::int64_t width);

// The pitch a converter derives when it is given 0: the bare length,
// rounded up to a multiple of 4 unless flags has QEMRENDER_FLAG_UNPADDED.
std::int64_t DefaultPitch(int family, int layout, std::int64_t width, std::uint32_t flags);

}  // namespace QemRenderFormat
