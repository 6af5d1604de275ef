// The audio conversion entries with sizes from outside: a 24-byte head gives
// a clip's audio layout (channels, bits, container bits, byte order), a frame
// count, sound buffer layouts and offsets, ring positions and level-overview
// shapes; the rest is sample data. Every entry either refuses the sizes or
// stays inside the buffers it was given (the address checker watches).
#include "omek/io/OmekSound.h"
#include "omek/io/omek_io.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class Clip : public OmekIo {
public:
    const char* GetTypeKey() override { return "FUZZ"; }
    bool AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*) override { return true; }
    bool ExportHeader(char*, int, int*) override { return false; }
    bool CreateHeader() override { return false; }
};

std::int32_t Int(const std::uint8_t* p)
{
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::int8_t Small(std::uint8_t b)
{
    return static_cast<std::int8_t>(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 24 || size > (1u << 20))
        return 0;
    const std::uint8_t* head = data;
    std::vector<char> payload(data + 24, data + size);
    const int bytes = static_cast<int>(payload.size());

    // 1. Stored samples of the clip's layout: the frames that fit the data.
    Clip clip;
    clip.mAudio.mChannels = Small(head[0]);
    clip.mAudio.mBits = Small(head[1]);
    clip.mAudio.mContainerBits = Small(head[2]);
    clip.mLittleEndian = head[3] & 1;
    const int frames = Int(head + 4);
    if (clip.mAudio.mChannels > 0 && clip.mAudio.mBits > 0) {
        const int stored = clip.mAudio.mBits == 20 && clip.mAudio.mContainerBits > 24 ? 4 : (clip.mAudio.mBits + 7) / 8;
        const long long frameBytes = static_cast<long long>(stored) * clip.mAudio.mChannels;
        const long long fit = frameBytes > 0 ? bytes / frameBytes : 0;
        const int n = static_cast<int>(frames > 0 && frames < fit ? frames : fit);
        std::vector<int> out(static_cast<std::size_t>(n > 0 ? n : 0) * clip.mAudio.mChannels + 1);
        clip.ImportAudioFrames(out.data(), payload.data(), n);
        // And back, into a buffer of the clip's stored frames.
        std::vector<char> back(static_cast<std::size_t>(n > 0 ? n : 0) * clip.mAudio.mChannels * 4 + 1);
        clip.ExportAudioFrames(back.data(), static_cast<std::uint32_t>(Int(head + 8)), out.data(),
                               clip.mAudio.mChannels, n);
    }
    clip.ImportAudioFrames(nullptr, payload.data(), frames);  // refused

    // 2. Interleaved to planar with layouts and spans from outside.
    OmekSoundProps from, to, cleared;
    from.mFrequency = to.mFrequency = 48000;
    from.mChannels = to.mChannels = Small(head[12]);
    from.mBits = to.mBits = Small(head[13]);
    from.mContainerBits = to.mContainerBits = Small(head[13]);
    from.mSamples = Int(head + 16);
    to.mPlanar = head[14] & 1;
    from.mAes3 = to.mAes3 = head[14] & 2;
    std::vector<char> target(static_cast<std::size_t>(head[15]) * 64 + 1);
    OmekSound in(payload.empty() ? nullptr : payload.data(), bytes, cleared, from);
    in.mDataOffset = Small(head[20]);
    in.mDataSize = bytes - (head[21] % 8);
    OmekSound out(target.data(), static_cast<int>(target.size()), cleared, to);
    out.mDataOffset = Small(head[22]);
    clip.ConvertAudio(out, in);
    OmekSoundProps sizes = from;
    sizes.SetUsedDataSize(Int(head + 8));
    sizes.GetNeededDataSize(Int(head + 4));

    // 3. The sample ring with outside positions and sizes.
    OmekIo::AudioSampleBuffer ring;
    if (ring.Config(Small(head[0]) * 64, Small(head[1]))) {
        ring.mSampleBuffer.SaveBytes(payload.data(), bytes, bytes);
        ring.mSampleBuffer.Release(Int(head + 8));
        ring.mSampleBuffer.SaveBytes(payload.data(), bytes / 2, bytes);
        std::vector<char> copy(static_cast<std::size_t>(head[23]) * 16 + 1);
        ring.mSampleBuffer.LoadBytes(copy.data(), static_cast<int>(copy.size()), Int(head + 16),
                                     static_cast<int>(copy.size()));
        ring.LoadSamples(copy.data(), static_cast<int>(copy.size()), Int(head + 4), Small(head[2]));
    }

    // 4. The level overview of the payload as 32-bit samples.
    const int samples = bytes / 4;
    if (samples > 0) {
        std::vector<int> pcm(static_cast<std::size_t>(samples));
        std::memcpy(pcm.data(), payload.data(), static_cast<std::size_t>(samples) * 4);
        const int channelsIn = Small(head[12]);
        const int columns = Small(head[15]);
        const int channelsOut = Small(head[14]);
        std::vector<signed char> hull(512);
        const int framesIn = channelsIn > 0 ? samples / channelsIn : 0;
        OmekIo::AudioLogHull(hull.data(), 256, channelsOut, columns, pcm.data(), channelsIn, framesIn,
                             Small(head[13]));
    }
    return 0;
}
