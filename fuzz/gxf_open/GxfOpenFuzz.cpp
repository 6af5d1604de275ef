// A GXF file from outside opened over an in-memory file cache: opening,
// reading stored frames, ancillary data and audio stay within the bytes and
// end with a result, never a crash or a hang.
#include "omek/gxf/OmekGxf.h"
#include "omek/gxf/OmekGxfImp.h"
#include "omek/io/OmekFileCache.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > (4u << 20))
        return 0;
    std::vector<char> bytes(data, data + size);
    OmekGxf clip;
    clip.mpFileCache = new OmekFileCache(bytes.data(), 0, static_cast<int>(size), 8);
    if (!clip.AnalyzeHeader(nullptr, 0, 0, nullptr))
        return 0;
    std::vector<char> buffer(1 << 20);
    const std::int64_t frames = clip.mVideo.mTotalFrames < 3 ? clip.mVideo.mTotalFrames : 3;
    clip.mVideo.mBypassCodec = true;
    for (std::int64_t n = 0; n < frames; ++n) {
        clip.mOpenFrameId = static_cast<int>(n);
        int h = 0, hs = 0, d = 0, ds = 0;
        clip.GetFrame(buffer.data(), static_cast<int>(buffer.size()), &h, &hs, &d, &ds);
        int filled = 0;
        clip.GetQemExtensionHeader(buffer.data(), 65536, &filled);
    }
    if (clip.mAudio.mChannels > 0 && clip.mAudio.mChannels <= 32) {
        clip.mHasAudio = true;
        int offset = 0, filled = 0;
        clip.LoadAudioFrames(0, 2000, buffer.data(), static_cast<int>(buffer.size()), &offset, &filled);
    }
    return 0;
}
