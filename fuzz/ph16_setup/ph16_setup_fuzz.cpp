// The colour setup texts of Ph16 camera files (tone curve and matrix texts)
// and the processing built from them. The first byte picks the numeric
// settings, the rest is the text (at most 255 characters, as in the file).

#include "omek/pixel/VriPh16Processing.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

using namespace QemCore::VriPh16Processing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t pick = data[0];
    char text[256] = {};
    std::memcpy(text, data + 1, std::min<std::size_t>(size - 1, 255));
    double x[32], y[32];
    ParseToneCurve(text, x, y);
    double m[9];
    ParseMatrixText(text, m);

    InputParameters in;
    std::memcpy(in.toneCurve, text, sizeof text);
    in.gamma = 0.5 + (pick & 7) * 0.3;
    in.flare = pick & 8 ? 0 : 3;
    in.cameraBlack = pick & 16 ? 0.9 : -0.05;
    in.blackOffset = pick & 32 ? -1 : 0.1;
    in.logMode2 = pick & 64;
    std::memcpy(in.cameraMatrix, m, sizeof m);
    static auto out = std::make_unique<ProcessingParameters>();
    GetProcessingParameters(*out, in, pick & 128 ? 0 : 1);
    return 0;
}
