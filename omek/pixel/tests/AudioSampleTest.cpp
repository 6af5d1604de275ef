// Audio sample conversion to the 32-bit form and the polyphase resampler.

#include "omek/pixel/AudioConvert.h"
#include "omek/pixel/OmekResample.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

std::uint32_t Import(std::vector<unsigned char> bytes, int container, int bits, bool little)
{
    int out[2] = { 0x55555555, 0x55555555 };
    int* o = out;
    const unsigned char* i = bytes.data();
    EXPECT_TRUE(QemCore::ImportAudioSamples(o, i, 1, container, bits, little));
    EXPECT_EQ(o, out + 1);
    EXPECT_EQ(i, bytes.data() + QemCore::StoredAudioSampleBytes(container, bits));
    EXPECT_EQ(out[1], 0x55555555);  // nothing behind the sample
    return static_cast<std::uint32_t>(out[0]);
}

TEST(AudioConvert, EveryStoredFormLeftAligned)
{
    EXPECT_EQ(Import({ 0x12, 0x34 }, 16, 16, false), 0x12340000u);
    EXPECT_EQ(Import({ 0x12, 0x34 }, 16, 16, true), 0x34120000u);
    EXPECT_EQ(Import({ 0xFF, 0xFF, 0xFF, 0x7F }, 32, 20, true), 0x7FFFF000u);
    EXPECT_EQ(Import({ 0x12, 0x34, 0x5F, 0x99 }, 32, 20, false), 0x12345000u);
    EXPECT_EQ(Import({ 0x5F, 0x34, 0x12 }, 24, 20, true), 0x12345000u);
    EXPECT_EQ(Import({ 0x12, 0x34, 0x5F }, 24, 20, false), 0x12345000u);
    EXPECT_EQ(Import({ 0x01, 0x02, 0x03 }, 24, 24, true), 0x03020100u);
    EXPECT_EQ(Import({ 0x01, 0x02, 0x03 }, 24, 24, false), 0x01020300u);
    EXPECT_EQ(Import({ 0x01, 0x02, 0x03, 0x04 }, 32, 32, true), 0x04030201u);
    EXPECT_EQ(Import({ 0x01, 0x02, 0x03, 0x04 }, 32, 32, false), 0x01020304u);
    EXPECT_EQ(Import({ 0x80 }, 8, 8, true), 0x80000000u);  // the bit pattern, not offset
}

TEST(AudioConvert, UnsupportedBitsWriteNothing)
{
    int out = 7;
    int* o = &out;
    const unsigned char bytes[4] = { 1, 2, 3, 4 };
    const unsigned char* i = bytes;
    QemLog::Capture capture;
    EXPECT_FALSE(QemCore::ImportAudioSamples(o, i, 1, 12, 12, true));
    EXPECT_EQ(out, 7);
    EXPECT_EQ(o, &out);
    EXPECT_TRUE(capture.Has("vrel/qemcore/AudioConvert: QemCore::ImportAudioSamples - unsupported bitsIn"));
}

// A signal with detail: two sines of unrelated periods.
std::vector<int> Signal(int n)
{
    std::vector<int> s(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        s[i] = static_cast<int>(1.0e9 * std::sin(i * 0.05) + 4.0e8 * std::sin(i * 0.31));
    return s;
}

// Input from Params' first sample on, with silence before the signal.
std::vector<int> Window(const std::vector<int>& signal, std::int64_t first, int count)
{
    std::vector<int> in(static_cast<std::size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        const std::int64_t k = first + i;
        if (k >= 0 && k < static_cast<std::int64_t>(signal.size()))
            in[i] = signal[k];
    }
    return in;
}

TEST(Resample, RatioOneIsTheIdentity)
{
    OmekResample resample(50, 100, 1.0);
    ASSERT_TRUE(resample.HasCoefficients());
    const std::vector<int> signal = Signal(1000);
    std::int64_t first = 0;
    int count = 0;
    double phase = -1;
    ASSERT_TRUE(resample.Params(&first, &count, &phase, 100, 500, 0.0));
    EXPECT_EQ(first, 100 - 24);
    EXPECT_EQ(count, 500 - 1 + 25 + 24 + 1);
    EXPECT_EQ(phase, 0);
    const std::vector<int> in = Window(signal, first, count);
    std::vector<int> out(500);
    int produced = 500;
    double next = 0;
    ASSERT_TRUE(resample.Resample(out.data(), &produced, &next, in.data(), count, phase));
    ASSERT_EQ(produced, 500);
    for (int j = 0; j < 500; ++j)
        ASSERT_EQ(out[j], signal[100 + j]) << j;
    EXPECT_EQ(next, 0);
}

TEST(Resample, RatioTwoTakesEverySecondInputAndLowPasses)
{
    OmekResample resample(50, 100, 2.0);
    // c = 1/2: the filter low-passes; every phase sums to one.
    for (int p = 0; p < 100; p += 33) {
        double sum = 0;
        for (int i = 0; i < 50; ++i)
            sum += resample.Coefficient(i, p);
        EXPECT_NEAR(sum, 1.0, 1e-12);
    }
    std::int64_t first = 0;
    int count = 0;
    double phase = 0;
    ASSERT_TRUE(resample.Params(&first, &count, &phase, 10, 100, 0.5));
    EXPECT_EQ(first, 20 - 24);
    EXPECT_DOUBLE_EQ(phase, 50);
    const std::vector<int> constant(static_cast<std::size_t>(count), 1000000);
    std::vector<int> out(100);
    int produced = 100;
    double next = 0;
    ASSERT_TRUE(resample.Resample(out.data(), &produced, &next, constant.data(), count, phase));
    EXPECT_EQ(produced, 100);
    for (int v : out)
        EXPECT_NEAR(v, 1000000, 1);  // a constant passes
    EXPECT_DOUBLE_EQ(next, 150);    // 50 + 200 after the last output, reduced once by 100
}

TEST(Resample, HalfRatioGivesTwoOutputsPerInput)
{
    OmekResample resample(50, 100, 0.5);
    std::int64_t first = 0;
    int count = 0;
    double phase = 0;
    ASSERT_TRUE(resample.Params(&first, &count, &phase, 0, 10, 0.0));
    EXPECT_EQ(count, (5 + 25) - (0 - 24) + 1);  // ceil(4.5) + 25 ... floor(0) - 24
    std::vector<int> in(static_cast<std::size_t>(count), 0);
    std::vector<int> out(10);
    int produced = 10;
    double next = 0;
    ASSERT_TRUE(resample.Resample(out.data(), &produced, &next, in.data(), count, phase));
    EXPECT_EQ(produced, 10);
    EXPECT_EQ(next, 0);  // phases 0 and 50 per input index
}

TEST(Resample, SaturatesAndRefusesShortInput)
{
    OmekResample resample(50, 100, 1.0);
    std::vector<int> loud(60, INT32_MAX);
    std::vector<int> out(20);
    int produced = 5;
    double next = 0;
    ASSERT_TRUE(resample.Resample(out.data(), &produced, &next, loud.data(), 60, 30.0));
    for (int i = 0; i < 5; ++i)
        EXPECT_GE(out[i], INT32_MAX - 1);  // limited, never wrapped

    QemLog::Capture capture;
    produced = 20;
    EXPECT_FALSE(resample.Resample(out.data(), &produced, &next, loud.data(), 60, 0.0));
    EXPECT_EQ(produced, 11);  // inputs 0..10 have the whole filter reach
    EXPECT_TRUE(capture.Has("vrel/omek/omek_resample: OmekResample::Resample - insufficient number of input samples"));

    std::int64_t first = 0;
    int count = 0;
    double phase = 0;
    EXPECT_TRUE(resample.Params(&first, &count, &phase, 0, 4, 1.0));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_resample: OmekResample::Params - PhaseShift < 0 || PhaseShift >= 1"));
    EXPECT_EQ(first, 1 - 24);  // used all the same
}

}  // namespace

TEST(ImportAudioFrames, FillsOneChannelOfInterleavedFramesAndRefusesBadSizes)
{
    const unsigned char in[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    int out[6] = {7, 7, 7, 7, 7, 7};
    ASSERT_TRUE(QemCore::ImportAudioFrames(out, sizeof out, 1, 2, in, sizeof in, 16, 3));
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], 0x02010000);
    EXPECT_EQ(out[3], 0x04030000);
    EXPECT_EQ(out[5], 0x06050000);
    ASSERT_TRUE(QemCore::ImportAudioFrames(out, sizeof out, 0, 2, in, sizeof in, 24, 2));
    EXPECT_EQ(out[0], 0x03020100);
    EXPECT_EQ(out[2], 0x06050400);
    QemLog::Capture log;
    struct Case {
        int outSize, channel, channels, inSize, bits, count;
        const char* text;
    } cases[] = {
        {24, 2, 2, 6, 16, 3, "illegal output parameter(s)"},
        {24, 0, 0, 6, 16, 3, "illegal output parameter(s)"},
        {24, 0, 2, 6, 0, 3, "illegal input parameter(s)"},
        {20, 0, 2, 6, 16, 3, "output buffer overflow"},
        {24, 0, 2, 5, 16, 3, "input buffer overflow"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(QemCore::ImportAudioFrames(out, c.outSize, c.channel, c.channels, in, c.inSize, c.bits, c.count));
        EXPECT_TRUE(log.HasPart(c.text)) << c.text;
    }
}
