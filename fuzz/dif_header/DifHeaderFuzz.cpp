// DIF frame analysis and audio demultiplexing: the input is the start of a
// DV file. The facts of an accepted frame are sane, and its audio comes out
// within the frame's sample count, or the call fails; it never crashes.
#include "platform/sdk/dv/dv_dif.h"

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
    if (size > 600000)
        return 0;
    const int n = static_cast<int>(size);
    dv_video_info_ex video{};
    dv_audio_info_ex audio{};
    int present = 0;
    if (DVGetInfoEx(data, n, &video, &audio, &present) != DV_OK)
        return 0;
    Check(video.frame_size >= DV_MIN_DIF_FRAME && video.width > 0 && video.height > 0 && video.rate_den > 0);
    if (!present || dv_getaudioinfo(data, n, &audio) != DV_OK)
        return 0;
    Check(audio.channels == 2 || audio.channels == 4 || audio.channels == 8);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(2000) * audio.channels * 2);
    int samples = 0;
    if (dv_demuxaudio(data, n, out.data(), static_cast<int>(out.size()), &samples, &audio, 0) == DV_OK)
        Check(samples >= audio.min_samples && samples <= audio.min_samples + 63);
    return 0;
}
