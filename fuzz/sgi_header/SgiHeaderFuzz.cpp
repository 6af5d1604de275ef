// SGI header analysis and the image import behind it: the input is a whole
// frame file. Run-length rows must stay inside the image data block, and an
// accepted header gives a sane raster.
#include "omek/image/OmekSgi.h"

#include <cstdint>
#include <cstring>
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
    OmekSgi clip;
    const bool accepted = clip.AnalyzeHeader(bytes.data(), 0, static_cast<int>(size), nullptr);
    Check(size == 0 || std::memcmp(bytes.data(), data, size) == 0);
    if (!accepted)
        return 0;
    Check(clip.mX > 0 && clip.mY > 0 && clip.mDataOffset == 512 && clip.mDataSize >= 0);
    if (size > 512 && static_cast<long long>(clip.mX) * clip.mY <= (1 << 20)) {
        // The data block alone, so that a read past it is caught.
        std::vector<char> block(bytes.begin() + 512, bytes.end());
        std::vector<std::uint16_t> image(static_cast<std::size_t>(clip.mX) * clip.mY * 4);
        clip.ImportImage(reinterpret_cast<char*>(image.data()), block.data(), static_cast<int>(block.size()));
    }
    return 0;
}
