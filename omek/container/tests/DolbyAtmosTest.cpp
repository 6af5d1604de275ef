// Atmos frame records: the sub-frame walk, its refusals and the PCM
// sub-frame's layout facts.

#include "omek/container/OmekDolbyAtmos.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Sub(unsigned char tag, const std::string& payload, std::uint32_t length = 0xFFFFFFFFu)
{
    const std::uint32_t n = length == 0xFFFFFFFFu ? static_cast<std::uint32_t>(payload.size()) : length;
    std::string s(1, static_cast<char>(tag));
    for (int i = 3; i >= 0; --i)
        s += static_cast<char>(n >> (8 * i));
    return s + payload;
}

// A PCM payload: rate code, depth code, channel identifiers, sample bytes.
std::string Pcm(int rate, int depth, const std::vector<int>& ids, std::size_t sampleBytes)
{
    std::string p(1, static_cast<char>(rate << 4 | depth));
    p += static_cast<char>(ids.size());
    for (int id : ids)
        p += static_cast<char>(id);
    return p + std::string(sampleBytes, '\x5A');
}

bool Parse(OmekDolbyAtmosFrame& frame, const std::string& bytes)
{
    return frame.ParseFrame(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
}

}  // namespace

TEST(DolbyAtmosFrame, SubFrameWalk)
{
    QemLog::Capture log;
    const std::string pcm = Pcm(2, 2, { 1, 2 }, 6000);
    struct Case {
        const char* name;
        std::string frame;
        bool ok, valid;
        int samples, rate, depth, channels;
    };
    const std::vector<Case> cases = {
        { "2 channels 24 bits 1000 samples", Sub(2, "skip") + Sub(1, pcm) + Sub(9, "x"), true, true, 1000, 32000, 24,
          2 },
        { "rate code 0 is 9600 Hz", Sub(1, Pcm(0, 1, { 7 }, 20)), true, true, 10, 9600, 16, 1 },
        { "96 kHz 32 bits", Sub(1, Pcm(5, 3, { 1, 2, 3 }, 120)), true, true, 10, 96000, 32, 3 },
        { "shorter than 6 bytes", std::string("\x01\x00\x00", 3), true, false, 0, -1, -1, -1 },
        { "no pcm sub-frame", Sub(2, "abcdef"), true, false, 0, -1, -1, -1 },
        { "length top bit", Sub(2, "ab", 0x80000002u) + Sub(1, pcm), false, false, 0, -1, -1, -1 },
        { "length 0", Sub(1, "", 0) + Sub(1, pcm), false, false, 0, -1, -1, -1 },
        { "length beyond the frame", Sub(1, pcm, 6100), false, false, 0, -1, -1, -1 },
        { "rate code 6", Sub(1, Pcm(6, 1, { 1 }, 20)), false, false, 0, -1, 16, -1 },
        { "depth code 4", Sub(1, Pcm(4, 4, { 1 }, 20)), false, false, 0, 48000, -1, -1 },
        { "no samples", Sub(1, Pcm(4, 1, { 1, 2 }, 3)), false, false, 0, 48000, 16, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OmekDolbyAtmosFrame frame;
        EXPECT_EQ(Parse(frame, c.frame), c.ok);
        const OmekDolbyAtmosPcmSubFrame& s = frame.mPcmSubFrame;
        EXPECT_EQ(s.mValid, c.valid);
        EXPECT_EQ(s.mSampleCount, c.samples);
        EXPECT_EQ(s.mSampleRate, c.rate);
        EXPECT_EQ(s.mBitDepth, c.depth);
        EXPECT_EQ(s.mChannelCount, c.channels);
        if (c.valid) {
            EXPECT_EQ(s.mChannelIds[c.channels], -1);
            EXPECT_EQ(s.mpSamples[0], 0x5A);
        }
    }
    EXPECT_TRUE(log.HasPart("Unknown Atmos Sub-Frame tag"));
    EXPECT_TRUE(log.HasPart("Invalid Atmos Frame"));
}

TEST(DolbyAtmosFrame, SameLayoutNeedsEqualChannelIdentifiers)
{
    const std::string a = Sub(1, Pcm(4, 2, { 1, 2 }, 60));
    const std::string b = Sub(1, Pcm(4, 2, { 1, 3 }, 120));
    OmekDolbyAtmosFrame fa(reinterpret_cast<const unsigned char*>(a.data()), static_cast<int>(a.size()));
    OmekDolbyAtmosFrame fa2(reinterpret_cast<const unsigned char*>(a.data()), static_cast<int>(a.size()));
    OmekDolbyAtmosFrame fb(reinterpret_cast<const unsigned char*>(b.data()), static_cast<int>(b.size()));
    EXPECT_TRUE(fa.mPcmSubFrame.IsSameLayout(fa2.mPcmSubFrame));
    EXPECT_FALSE(fa.mPcmSubFrame.IsSameLayout(fb.mPcmSubFrame));
    OmekDolbyAtmosFrame empty;
    EXPECT_FALSE(empty.mPcmSubFrame.IsSameLayout(empty.mPcmSubFrame));
}
