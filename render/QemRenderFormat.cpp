/*
 * Computes the byte length of a stored line from family, layout and width, without keeping state.
 * Control runs down from DefaultPitch through LineBytes, which has ValuesPerLine count the values
 * and StreamBytes pack them by PackingOf's ratio. An unknown code or non-positive width yields 0,
 * which carries through to the pitch.
 */
#include "render/QemRenderFormat.h"

namespace QemRenderFormat {

bool IsFamily(int family)
{
    return family == Float32Le || family == Bits8 || (family >= Bits10Bytes && family <= Float32Be);
}

bool IsLayout(int layout)
{
    return (layout >= Ycc422Cb && layout <= Single) || IsBayer(layout);
}

int SampleBits(int family)
{
    if (family == Float32Le || family == Float32Be)
        return 32;
    if (family == Bits8)
        return 8;
    // The range tests here and below rely on the enumerators of equal depth staying contiguous.
    if (family >= Bits10Bytes && family <= Bits10BeTop)
        return 10;
    if (family >= Bits12Msb && family <= Bits12Lsb)
        return 12;
    if (family == Bits16Le || family == Bits16Be)
        return 16;
    return 0;
}

Packing PackingOf(int family)
{
    switch (SampleBits(family)) {
    case 8:
        return {1, 1};
    case 10:
        return {3, 4};
    case 12:
        // Same density as 2 in 3, but a unit must span three whole words.
        return family == Bits12Words ? Packing{8, 12} : Packing{2, 3};
    case 16:
        return {1, 2};
    case 32:
        return {1, 4};
    default:
        return {0, 0};
    }
}

std::int64_t ValuesPerLine(int layout, std::int64_t width)
{
    if (width <= 0)
        return 0;
    switch (layout) {
    case Ycc422Cb:
    case Ycc422Y:
        return 2 * width;
    case Ycc422Alpha:
    case Ycc444:
    case Bgr:
    case Rgb:
        return 3 * width;
    case Ycc444Alpha:
    case Abgr:
    case Argb:
    case Bgra:
    case Rgba:
        return 4 * width;
    default:
        return IsLayout(layout) ? width : 0;
    }
}

std::int64_t StreamBytes(int family, std::int64_t values)
{
    const Packing p = PackingOf(family);
    if (p.unitValues == 0 || values <= 0)
        return 0;
    // Multiplying before dividing keeps partial units: four 10-bit values give (16 + 2) / 3 = 6
    // bytes.
    return (values * p.unitBytes + p.unitValues - 1) / p.unitValues;
}

std::int64_t LineBytes(int family, int layout, std::int64_t width)
{
    return StreamBytes(family, ValuesPerLine(layout, width));
}

std::int64_t DefaultPitch(int family, int layout, std::int64_t width, std::uint32_t flags)
{
    const std::int64_t bytes = LineBytes(family, layout, width);
    // 1280 pixels of 10-bit layout 1 take 3414 bytes, padded to 3416.
    return (flags & QEMRENDER_FLAG_UNPADDED) ? bytes : (bytes + 3) & ~std::int64_t(3);
}

}  // namespace QemRenderFormat
