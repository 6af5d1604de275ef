// Canon RMF header analysis: the input is the start of a frame file, padded
// with zero bytes to the 64 KiB header. The analysis leaves the bytes alone
// and an accepted header describes a frame that fits the clip's sizes.
#include "omek/image/OmekRmf.h"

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
    if (size > 65536)
        return 0;
    std::vector<char> bytes(65536, 0);
    std::memcpy(bytes.data(), data, size);
    const std::vector<char> before = bytes;
    OmekRmf clip;
    const bool accepted = clip.AnalyzeHeader(bytes.data(), 0, static_cast<int>(bytes.size()), nullptr);
    Check(bytes == before);
    if (accepted) {
        Check(clip.GetX() > 0 && clip.GetY() > 0 && clip.mX > 0 && clip.mY > 0);
        Check(clip.mDataOffset >= 0 && clip.mDataSize == clip.mY * 2 * clip.GetX());
        Check(clip.mFrameRate > 0);
    }
    // A short buffer is refused.
    OmekRmf other;
    Check(!other.AnalyzeHeader(bytes.data(), 0, static_cast<int>(size < 65536 ? size : 65535), nullptr));
    return 0;
}
