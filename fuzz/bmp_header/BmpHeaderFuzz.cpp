// Bmp header analysis: the input is a frame file's first bytes. The
// analysis must leave them alone, and an accepted header gives a sane raster
// whose pixels, when the bytes hold them, convert into the internal image.
#include "omek/image/OmekBmp.h"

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
    OmekBmp clip;
    const bool accepted = clip.AnalyzeHeader(bytes.data(), 0, static_cast<int>(size), nullptr);
    Check(size == 0 || std::memcmp(bytes.data(), data, size) == 0);
    if (!accepted)
        return 0;
    Check(clip.mX > 0 && clip.mY > 0 && clip.mDataOffset >= 0 && clip.mLinePitch > 0);
    Check(clip.mDataSize == static_cast<long long>(clip.mLinePitch) * clip.mY);
    if (clip.mDataOffset + clip.mDataSize <= static_cast<long long>(size) &&
        static_cast<long long>(clip.mX) * clip.mY <= (1 << 20)) {
        std::vector<std::uint16_t> image(static_cast<std::size_t>(clip.mX) * clip.mY * 4);
        clip.ImportImage(reinterpret_cast<char*>(image.data()), bytes.data() + clip.mDataOffset,
                         static_cast<int>(size - clip.mDataOffset));
    }
    return 0;
}
