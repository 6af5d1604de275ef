// The header of ".js" raw frame files: the input is a file's first bytes,
// analysed without a file as the header probe does.
#include "omek/container/OmekRawContainer.h"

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
    std::vector<char> bytes(data, data + size);
    OmekJs clip;
    if (clip.AnalyzeHeader(bytes.data(), 0, static_cast<int>(bytes.size()), nullptr)) {
        const std::int64_t align = clip.GetDataOffset();
        Check(align > 0 && align <= 0x400000 && align % 4096 == 0);
        Check(clip.mDataSize > 0 && clip.mDataSize % align == 0);
        Check(clip.mDataSize >= static_cast<std::int64_t>(clip.mX) * clip.mY * 4);
        Check(clip.mVideo.mTotalFrames > 0);
    }
    return 0;
}
