// The DNG structure walk: the kit's IFD walk and the module's analysis of a
// whole file in memory (its own TimeCodes, FrameRate and ReelName walk
// included). Neither may read beyond the bytes; an accepted file gives a
// sane raster and a terminated reel name.
#include "omek/image/OmekDng.h"
#include "platform/sdk/dng/DngSdk.h"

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
    if (size == 0 || size > (1u << 20))
        return 0;
    std::vector<char> bytes(data, data + size);
    try {
        dng_stream stream(bytes.data(), static_cast<std::uint32_t>(size));
        dng_host host;
        dng_info info;
        info.Parse(host, stream);
        info.PostParse(host);
    } catch (const dng_exception&) {
    }
    OmekDng clip;
    if (clip.AnalyzeHeader(bytes.data(), 0, static_cast<int>(size), nullptr)) {
        Check(clip.mX >= 0 && clip.mY >= 0 && clip.mDataSize >= 0);
        Check(std::memchr(clip.mReelName, 0, sizeof clip.mReelName) != nullptr);
    }
    Check(std::memcmp(bytes.data(), data, size) == 0);
    return 0;
}
