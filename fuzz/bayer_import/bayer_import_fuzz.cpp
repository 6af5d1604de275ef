// The Bayer mosaic imports (demosaic, nearest neighbour, grey, DPX 10-bit
// unpack) over hostile widths, heights, pitches, sizes, patterns and
// methods. The stored frame is the input itself and the internal image a
// heap buffer of exactly the size the converter is told, so AddressSanitizer
// sees every byte read or written outside them.
//
// Input: converter (1 byte), width, height, pitch (4 bytes each,
// little-endian), flags (1: bit 0 bottom-up, bits 1-3 the pattern 0..7,
// bits 4-7 the method - 1), image size in units of 8 bytes (2 bytes; the top
// bit makes it negative), black level (1 byte, x 16), then the stored bytes.

#include "omek/pixel/OmekBayer.h"
#include "qemcore/Blob.h"

#include <cstdint>
#include <vector>

namespace {

std::int32_t I32(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                     std::uint32_t(p[3]) << 24);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t kHeader = 17;
    if (size < kHeader)
        return 0;
    const int which = data[0] % 5;
    const int width = I32(data + 1), height = I32(data + 5), pitch = I32(data + 9);
    const bool bottomUp = data[13] & 1;
    const int cfa = (data[13] >> 1) & 7, method = (data[13] >> 4) - 1;
    const int units = (data[14] | data[15] << 8) & 0x7FFF;
    const int outSize = data[15] & 0x80 ? -8 * units : 8 * units;
    const int black = 16 * data[16];
    // Keep the demosaic's working planes small enough for the fuzzer.
    if (static_cast<std::int64_t>(width) * height > (1 << 16))
        return 0;

    const std::vector<char> in(data + kHeader, data + size);
    std::vector<char> out(outSize > 0 ? static_cast<std::size_t>(outSize) : 0);
    static char none;
    const char* stored = in.empty() ? &none : in.data();
    char* image = out.empty() ? &none : out.data();
    const int inSize = static_cast<int>(in.size());
    QemCore::Blob temp;
    switch (which) {
    case 0:
        OmekBayer::ImportBayer16Le(image, outSize, stored, inSize, pitch, width, height, bottomUp, cfa, method,
                                   bottomUp ? &temp : nullptr, 1.5, 1.0, 0.75, black);
        break;
    case 1:
        OmekBayer::ImportDpxV2Bayer10Le(image, outSize, stored, inSize, pitch, width, height, bottomUp, cfa, method,
                                        nullptr, 2.0, 1.0, 1.0, black);
        break;
    case 2:
        OmekBayer::ImportMono16LeNearestNeighbor(image, outSize, stored, inSize, pitch, width, height, bottomUp, cfa);
        break;
    case 3:
        OmekBayer::ImportMono16Be(image, outSize, stored, inSize, pitch, width, height, bottomUp);
        break;
    default:
        OmekBayer::ImportDpxMono16Be(image, outSize, stored, inSize, pitch, width, height, bottomUp);
        break;
    }
    return 0;
}
