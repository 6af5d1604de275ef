// Phantom CINE header analysis: the input stands for the start of a file
// (file header, bitmap header, setup, tagged blocks, offset table). The
// analysis must leave the bytes alone and, when it accepts, give a sane
// raster and an offset table within the bytes.
#include "omek/image/OmekCine.h"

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
    OmekCine clip;
    const bool accepted = clip.AnalyzeHeader(bytes.data(), 0, static_cast<int>(size), nullptr);
    Check(size == 0 || std::memcmp(bytes.data(), data, size) == 0);
    if (accepted) {
        Check(clip.mX > 0 && clip.mY > 0 && clip.mDataSize >= clip.mLinePitch * clip.mY);
        Check(clip.TimeCodes().size() % 2 == 0);
    }
    return 0;
}
