// Every import converter of the stored pixel types over hostile widths,
// heights, pitches and sizes. The stored frame is the input itself and the
// internal image a heap buffer of exactly the size the converter is told, so
// that AddressSanitizer sees every byte read or written outside them; a
// converter must check the sizes it is given and never touch more.
//
// Input: converter index (1 byte), width, height, pitch (4 bytes each,
// little-endian, any value), flags (1: bit 0 bottom-up, bits 1-3 the colour
// matrix, bits 4-5 the range), image size in units of 8 bytes (2 bytes; the
// top bit makes it negative), then the stored bytes.

#include "omek/pixel/OmekCscFilter.h"
#include "omek/pixel/OmekDpxV2Convert.h"
#include "omek/pixel/OmekPixelConvert.h"
#include "omek/pixel/OmekRgbConvert.h"
#include "omek/pixel/OmekYuvConvert.h"
#include "omek/pixel/OmekYuvaConvert.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Plain = bool (*)(char*, int, const char*, int, int, int, int, bool);
using MatrixRange = bool (*)(char*, int, const char*, int, int, int, int, bool, int, int);

namespace P = OmekPixelConvert;
namespace C = OmekCsc;
namespace F = OmekCscFilter;

const Plain kPlain[] = {
    P::ImportBgr8,
    P::ImportBgra8,
    P::ImportRgb8,
    P::ImportRgba8,
    P::ImportArgb8,
    P::ImportMono8,
    P::ImportCineonRgb10Be,
    P::ImportCineonRgb10,
    P::ImportCineonBgr10Be,
    P::ImportDpxRgb10Be,
    P::ImportRgb10QemOld,
    P::ImportBgr10QemOld,
    P::ImportCineonMono10Be,
    P::ImportCineonMono10Le,
    P::ImportDpxMono10Be,
    P::ImportDpxMono10Le,
    P::ImportDpxV2Mono10Be,
    P::ImportDpxV2Mono10Le,
    P::ImportDpxV2Mono10BeNoLb,
    P::ImportDpxV2Mono10LeNoLb,
    P::ImportMono12Be,
    P::ImportRgb12,
    P::ImportRgba12,
    P::ImportDpxRgb12Be,
    P::ImportCineonRgb12P3Be,
    P::ImportMono16,
    P::ImportMono16Swap,
    P::ImportRgb16,
    P::ImportRgb16Swap,
    P::ImportRgba16,
    P::ImportRgba16Swap,
    P::ImportArgb16,
    P::ImportArgb16Swap,
    P::ImportRgb16Planar,
    P::ImportRgb32f,
    P::ImportRgb32fSwap,
    P::ImportRgba32f,
    P::ImportRgba32fSwap,
    C::ImportCineonRgba10Swap,
    C::ImportDpxV2Rgb8Be,
    C::ImportDpxV2Rgb8Le,
    C::ImportDpxV2Rgb12Be,
    C::ImportDpxV2Rgb12Le,
};

const MatrixRange kMatrixRange[] = {
    P::ImportYuv8,
    P::ImportYuy2,
    P::ImportYuv16Be,
    P::ImportCineonYuv10Be,
    P::ImportYuv10,
    P::ImportDpxYuv10Be,
    P::ImportDpxYuv10Le,
    P::ImportYuv10QemOld,
    P::ImportDNxPackedYuv10,
    P::ImportYuy2_10,
    P::ImportUyvy_10,
    C::ImportYuv16Be,
    C::ImportYuva8,
    C::ImportYuva16,
    C::ImportYuva16Swap,
    C::ImportCineonYuva10Swap,
    C::ImportDpxV2Yuv8Be,
    C::ImportDpxV2Yuv8Le,
    C::ImportDpxV2Yuv10Be,
    C::ImportDpxV2Yuv10Le,
    C::ImportDpxV2Yuv444_8Be,
    C::ImportDpxV2Yuv444_8Le,
    C::ImportDpxV2Yuv444_10Be,
    C::ImportDpxV2Yuv444_10Le,
    F::ImportYuv8Filter,
    F::ImportYuv16Filter,
    F::ImportYuv16SwapFilter,
    F::ImportYuy2Filter,
    F::ImportDNxPackedYuv10Filter,
    F::ImportDpxYuv10BeFilter,
    F::ImportDpxYuv10LeFilter,
    F::ImportCineonYuv10BeFilter,
    F::ImportYuv10QemOldFilter,
};

const int kMatrices[8] = {601, 709, 240, 1931, 2020, 125, 274, 0};
const int kRanges[4] = {1, 2, 3, 0};

std::int32_t I32(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                     std::uint32_t(p[3]) << 24);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t kHeader = 16;
    if (size < kHeader)
        return 0;
    constexpr int kPlainCount = sizeof kPlain / sizeof kPlain[0];
    constexpr int kCount = kPlainCount + sizeof kMatrixRange / sizeof kMatrixRange[0];
    const int index = data[0] % kCount;
    const int width = I32(data + 1), height = I32(data + 5), pitch = I32(data + 9);
    const bool bottomUp = data[13] & 1;
    const int matrix = kMatrices[(data[13] >> 1) & 7], range = kRanges[(data[13] >> 4) & 3];
    const int units = (data[14] | data[15] << 8) & 0x7FFF;
    const int outSize = data[15] & 0x80 ? -8 * units : 8 * units;

    // The stored frame: the rest of the input, copied to a heap block of its
    // own size; the image: exactly outSize bytes.
    const std::vector<char> in(data + kHeader, data + size);
    std::vector<char> out(outSize > 0 ? static_cast<std::size_t>(outSize) : 0);
    static char none;
    const char* stored = in.empty() ? &none : in.data();
    char* image = out.empty() ? &none : out.data();
    const int inSize = static_cast<int>(in.size());
    if (index < kPlainCount)
        kPlain[index](image, outSize, stored, inSize, pitch, width, height, bottomUp);
    else
        kMatrixRange[index - kPlainCount](image, outSize, stored, inSize, pitch, width, height, bottomUp, matrix,
                                          range);
    return 0;
}
