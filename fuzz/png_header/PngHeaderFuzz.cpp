// PNG header analysis and decoding: the input is a whole PNG file. libpng's
// errors end the operation with a failure, never a crash; an accepted
// header gives a sane raster.
#include "omek/image/OmekPng.h"

#include <cstdint>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    std::vector<char> bytes(data, data + size);
    OmekPng clip;
    if (!clip.AnalyzeHeader(bytes.data(), 0, static_cast<int>(size), nullptr))
        return 0;
    Check(clip.mX > 0 && clip.mY > 0 && clip.mPixel == 153);
    if (static_cast<long long>(clip.mX) * clip.mY <= (1 << 18)) {
        std::vector<std::uint16_t> image(static_cast<std::size_t>(clip.mX) * clip.mY * 4);
        OmekPng::ImportPng(reinterpret_cast<char*>(image.data()), static_cast<int>(image.size() * 2), bytes.data(),
                           static_cast<int>(size), clip.mX, clip.mY, false);
        std::vector<char> bmp(static_cast<std::size_t>(clip.mX) * clip.mY * 4 + 512);
        OmekPng::ImportPngAsBmp32(bmp.data(), static_cast<int>(bmp.size()), bytes.data(), static_cast<int>(size),
                                  clip.mX, clip.mY, true);
        std::vector<char> rows(static_cast<std::size_t>(clip.mX) * clip.mY * 8);
        int rowBytes = 0;
        if (OmekPng::ImportPngAtFileDepth(rows.data(), static_cast<int>(rows.size()), bytes.data(),
                                          static_cast<int>(size), clip.mX, clip.mY, &rowBytes))
            Check(rowBytes >= 3 * clip.mX && rowBytes <= 8 * clip.mX);
    }
    return 0;
}
