// The chunk walk of the WAVE and RF64 readers: the input is a file's first
// bytes, analysed without a file as the header probe does. An accepted
// header has sane facts.
#include "omek/container/OmekWave.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

template <class Clip>
void Walk(const std::vector<char>& bytes)
{
    Clip clip;
    if (clip.AnalyzeHeader(bytes.data(), 0, static_cast<int>(bytes.size()), nullptr)) {
        Check(clip.GetAudioChannels() >= 1 && clip.GetAudioChannels() <= 32);
        Check(clip.GetDataOffset() >= 12 + 8);
        Check(clip.mClipCount >= 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<char> bytes(data, data + size);
    Walk<OmekWave>(bytes);
    Walk<OmekRf64>(bytes);
    return 0;
}
