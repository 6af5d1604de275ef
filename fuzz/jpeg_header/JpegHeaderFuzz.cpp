// JPEG header analysis and decoding: the input is a whole JPEG file.
// libjpeg's errors end the operation with a failure, never a crash; an
// accepted header gives a sane raster.
#include "omek/image/OmekJpeg.h"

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
    OmekJpeg clip;
    if (!clip.AnalyzeHeader(bytes.data(), 0, static_cast<int>(size), nullptr))
        return 0;
    Check(clip.mX > 0 && clip.mY > 0 && clip.mPixel == 48 && clip.mDataOffset == 0);
    if (static_cast<long long>(clip.mX) * clip.mY <= (1 << 18)) {
        std::vector<std::uint16_t> image(static_cast<std::size_t>(clip.mX) * clip.mY * 4);
        OmekJpeg::Import(reinterpret_cast<char*>(image.data()), static_cast<int>(image.size() * 2), bytes.data(),
                         static_cast<int>(size), clip.mX, clip.mY);
        std::vector<char> rgb(static_cast<std::size_t>(clip.mX) * clip.mY * 3);
        OmekJpeg::ImportAtFileDepth(rgb.data(), static_cast<int>(rgb.size()), bytes.data(), static_cast<int>(size),
                                    clip.mX, clip.mY);
    }
    return 0;
}
