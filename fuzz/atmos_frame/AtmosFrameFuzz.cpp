// The Atmos frame parser: the input is one stored frame. A valid PCM
// sub-frame's samples lie inside the input.
#include "omek/container/OmekDolbyAtmos.h"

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
    const std::vector<unsigned char> bytes(data, data + size);
    OmekDolbyAtmosFrame frame;
    frame.ParseFrame(bytes.data(), static_cast<int>(bytes.size()));
    const OmekDolbyAtmosPcmSubFrame& s = frame.mPcmSubFrame;
    if (s.mValid) {
        const long long sampleBytes = static_cast<long long>(s.mSampleCount) * s.mChannelCount * s.mBitDepth / 8;
        Check(s.mpSamples >= bytes.data() && s.mpSamples + sampleBytes <= bytes.data() + bytes.size());
    }
    return 0;
}
