// The chunk walk of the AIFF reader: the input is a file's first bytes,
// analysed without a file as the header probe does.
#include "omek/container/OmekAiff.h"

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
    OmekAiff clip;
    if (clip.AnalyzeHeader(bytes.data(), 0, static_cast<int>(bytes.size()), nullptr)) {
        Check(clip.GetAudioChannels() >= 1 && clip.GetAudioChannels() <= 32);
        Check(clip.GetDataOffset() >= 16);
    }
    return 0;
}
