// The line-21 caption slicer: finds the clock run-in of a 720-sample line
// (13.5 MHz sampling, one data bit about 27 samples) and samples the 16
// data bits after its first peak.

#include "omek/pixel/QemRenderIconScaler.h"

namespace {

constexpr int kWidth = 720;
constexpr int kSearchStart = 228;
constexpr int kStartLimit = 230;
constexpr int kSearchEnd = 260;
constexpr int kPeakLimit = 265;
constexpr int kFirstBit = 35;
constexpr int kBitSpacing = 27;
constexpr float kSlice = 0.25f;
constexpr std::uint8_t kFiller = 0x80;

// The two bytes of one line, or false when the line carries no run-in.
bool SliceLine(const float* pixels, std::uint8_t bytes[2])
{
    const auto v = [pixels](int k) { return pixels[k * 4]; };
    int k = kSearchStart;
    while (k <= kSearchEnd && !(v(k) >= kSlice))
        ++k;
    if (k > kSearchEnd || k < kStartLimit)
        return false;
    int p = k + 1;
    while (p <= kPeakLimit && !(v(p + 1) <= v(p)))
        ++p;
    if (p > kPeakLimit)
        return false;
    bytes[0] = bytes[1] = 0;
    for (int n = 0; n < 16; ++n)
        if (v(p + kFirstBit + kBitSpacing * n) > kSlice)
            bytes[n / 8] |= std::uint8_t(1u << (n % 8));
    return true;
}

}  // namespace

extern "C" int qemrender_cc608_decode(QemRenderContext*, const float* pixels, int width, int lineCount,
                                      std::uint8_t* out, int* outCount)
{
    if (width != kWidth)
        return QEMRENDER_CC608_BAD_WIDTH;
    const int lines = lineCount >= 2 ? 2 : 1;
    std::uint8_t bytes[2][2] = { { kFiller, kFiller }, { kFiller, kFiller } };
    bool decoded = false;
    for (int line = 0; pixels && line < lines; ++line) {
        if (SliceLine(pixels + std::size_t(line) * kWidth * 4, bytes[line]))
            decoded = true;
        else
            bytes[line][0] = bytes[line][1] = kFiller;
    }
    int count = 0;
    for (int line = 0; line < lines; ++line)
        for (std::uint8_t b : bytes[line])
            if (b != kFiller) {
                if (out)
                    out[count] = b;
                ++count;
            }
    if (outCount)
        *outCount = count;
    return decoded ? QEMRENDER_CC608_DECODED : QEMRENDER_CC608_NOT_FOUND;
}
