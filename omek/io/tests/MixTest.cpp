// Mixing a clip's audio into a mix buffer through its volume effects, and
// resampled saving at a clip speed other than 1.

#include "omek/pixel/OmekEffect.h"
#include "omek/pixel/OmekResample.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/mediaio/TestClip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

using omektest::kSource;

TEST(AudioMixer, PlainMixSaturates)
{
    TestClip clip;
    int mix[2] = { INT32_MAX, INT32_MIN };
    const int samples[2] = { 1, -1 };
    ASSERT_TRUE(clip.AudioMixer(mix, 2, samples, 2, 1, 0));
    EXPECT_EQ(mix[0], INT32_MAX);
    EXPECT_EQ(mix[1], INT32_MIN);

    // Stereo into eight channels: channels 0 and 1 only.
    std::vector<int> eight(8 * 3, 10);
    const int stereo[6] = { 1, 2, 3, 4, 5, 6 };
    ASSERT_TRUE(clip.AudioMixer(eight.data(), 8, stereo, 2, 3, 0));
    EXPECT_EQ(eight[0], 11);
    EXPECT_EQ(eight[1], 12);
    EXPECT_EQ(eight[2], 10);
    EXPECT_EQ(eight[8 + 1], 14);
    EXPECT_TRUE(clip.AudioMixer(eight.data(), 0, stereo, 2, 3, 0));  // nothing to mix into
}

TEST(AudioMixer, PlainMixOfEqualLayoutsSaturatesEverySample)
{
    // Odd lengths (the vector steps and the rest), sums past both limits.
    for (int n : { 1, 7, 37, 1001 }) {
        SCOPED_TRACE(n);
        TestClip clip;
        std::vector<int> samples(static_cast<std::size_t>(n)), mix(samples.size());
        for (int i = 0; i < n; ++i) {
            samples[i] = static_cast<int>(1.9e9 * std::sin(i * 0.37));
            mix[i] = i % 3 == 0 ? INT32_MAX - 1000 : i % 3 == 1 ? INT32_MIN + 1000 : i;
        }
        std::vector<int> want(mix);
        for (int i = 0; i < n; ++i)
            want[i] = static_cast<int>(
                std::clamp<std::int64_t>(std::int64_t(want[i]) + samples[i], INT32_MIN, INT32_MAX));
        ASSERT_TRUE(clip.AudioMixer(mix.data(), 1, samples.data(), 1, n, 0));
        EXPECT_EQ(mix, want);
    }
}

TEST(AudioMixer, ConstantHalfGainRoutesAndRoundsAwayFromZero)
{
    TestClip clip;
    // -6.020599913279623 dB is a gain of exactly 0.5; channel 0 goes to mix
    // channels 0 and 2, channel 1 nowhere.
    ASSERT_TRUE(clip.AddEffect(new OmekEffect("volume", "vol=-6.020599913279623,chan0=0+2", 100)));
    std::vector<int> mix(4 * 2, 0);
    const int samples[4] = { 3, 1000, -3, 1000 };
    ASSERT_TRUE(clip.AudioMixer(mix.data(), 4, samples, 2, 2, 0));
    EXPECT_EQ(mix, (std::vector<int>{ 2, 0, 2, 0, -2, 0, -2, 0 }));
}

TEST(AudioMixer, FadeCoversOnlyItsWindow)
{
    TestClip clip;
    // A linear fade from silence (-145 dB) to unity over 1000 frames,
    // starting 500 frames into the block.
    ASSERT_TRUE(clip.AddEffect(new OmekEffect("volume", "start=500,count=1000,vol=-145:0:lin", 2000)));
    const int frames = 1200;
    std::vector<int> samples(frames, 1000000);
    std::vector<int> mix(frames, 0);
    ASSERT_TRUE(clip.AudioMixer(mix.data(), 1, samples.data(), 1, frames, 0));
    for (int k = 0; k < 500; ++k)
        ASSERT_EQ(mix[k], 0) << k;
    EXPECT_EQ(mix[500], 0);
    EXPECT_EQ(mix[750], 250000);
    EXPECT_EQ(mix[1199], static_cast<int>(std::llround(1000000.0 * 699 / 1000)));
}

TEST(AudioMixer, UnityGainAndForeignEffects)
{
    TestClip clip;
    ASSERT_TRUE(clip.AddEffect(new OmekEffect("volume", "vol=0,chan1=0", 100)));
    int mix[2] = { INT32_MAX - 1, 7 };
    const int samples[2] = { 50, 5 };
    ASSERT_TRUE(clip.AudioMixer(mix, 2, samples, 2, 1, 0));
    EXPECT_EQ(mix[0], INT32_MAX);  // source 1 into mix 0, saturated
    EXPECT_EQ(mix[1], 7);

    // An effect that starts behind the block is left out.
    TestClip later;
    ASSERT_TRUE(later.AddEffect(new OmekEffect("volume", "start=10,vol=0", 100)));
    int one[1] = { 0 };
    const int s[1] = { 9 };
    ASSERT_TRUE(later.AudioMixer(one, 1, s, 1, 1, 0));
    EXPECT_EQ(one[0], 0);
    ASSERT_TRUE(later.AudioMixer(one, 1, s, 1, 1, 10));
    EXPECT_EQ(one[0], 9);
}

TEST(AudioMixer, RampsOfEveryRoutingMatchTheirGainFormula)
{
    // Each sample k of a linear ramp is scaled by
    // from + (to - from) * (position + k - start) / count, rounded half away
    // from zero and added with saturation, in routing order; blocks of odd
    // sizes at odd positions, into a mix near its limits.
    struct Case {
        const char* effect;
        int channels, mixChannels;
        std::int64_t position;
        int frames;
    };
    for (const Case& c : { Case{ "start=0,count=240,vol=-145:0:lin", 1, 1, 0, 1000 },
                           Case{ "start=760,count=240,vol=0:-145:lin", 1, 1, 3, 997 },
                           Case{ "start=17,count=333,vol=-20:6:lin,chan0=0+2,chan1=1+2", 2, 3, 5, 301 },
                           Case{ "start=0,count=100,vol=-3:-3:lin,chan0=1,chan1=0", 2, 2, 1, 129 },
                           Case{ "start=40,count=5000,vol=12:-145:lin", 3, 3, 4000, 70 },
                           // Mono into mono: a unity plateau, a ramp from
                           // above unity gain to below, a short ramp.
                           Case{ "start=3,count=501,vol=0", 1, 1, 0, 600 },
                           Case{ "start=0,count=300,vol=6:-145:lin", 1, 1, 7, 301 },
                           Case{ "start=10,count=37,vol=-145:0:lin", 1, 1, 0, 64 } }) {
        SCOPED_TRACE(c.effect);
        TestClip clip;
        auto* effect = new OmekEffect("volume", c.effect, 10000);
        ASSERT_TRUE(clip.AddEffect(effect));
        OmekEffectValue from, to;
        ASSERT_TRUE(effect->GetValue(from, 0, 0.0));
        ASSERT_TRUE(effect->GetValue(to, 0, 1.0));
        std::vector<int> samples(static_cast<std::size_t>(c.frames) * c.channels);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int>(1.9e9 * std::sin(static_cast<double>(i) * 0.37));
        std::vector<int> mix(static_cast<std::size_t>(c.frames) * c.mixChannels);
        for (std::size_t i = 0; i < mix.size(); ++i)
            mix[i] = i % 3 == 0 ? INT32_MAX - 1000 : i % 3 == 1 ? INT32_MIN + 1000 : static_cast<int>(i);
        std::vector<int> want = mix;
        const double start = effect->GetValue1(), count = effect->GetValue2();
        for (int k = 0; k < c.frames; ++k) {
            const double at = static_cast<double>(c.position + k);
            if (at < start || at >= start + count)
                continue;
            const double gain = from.value.d + (to.value.d - from.value.d) * (at - start) / count;
            for (int ch = 0; ch < c.channels; ++ch) {
                const double v = samples[static_cast<std::size_t>(k) * c.channels + ch] * gain;
                const std::int64_t scaled = static_cast<std::int64_t>(v < 0 ? v - 0.5 : v + 0.5);
                for (int m = 0; m < c.mixChannels; ++m)
                    if (effect->GetAudioMask(ch) & (1u << m)) {
                        int& out = want[static_cast<std::size_t>(k) * c.mixChannels + m];
                        out = static_cast<int>(std::clamp<std::int64_t>(out + scaled, INT32_MIN, INT32_MAX));
                    }
            }
        }
        ASSERT_TRUE(clip.AudioMixer(mix.data(), c.mixChannels, samples.data(), c.channels, c.frames, c.position));
        EXPECT_EQ(mix, want);
    }
}

// A writer that records what SaveAudioFrames receives.
class SavingClip : public TestClip {
public:
    SavingClip() { mAudio.mChannels = 2; }
    bool SaveAudioFrames(std::int64_t position, int frames, int channels, int, const int* samples, int) override
    {
        if (position == -1 && frames == 0) {
            ++flushes;
            return true;
        }
        EXPECT_EQ(position, static_cast<std::int64_t>(saved.size() / 2));
        EXPECT_EQ(channels, 2);
        saved.insert(saved.end(), samples, samples + frames * channels);
        return true;
    }
    std::vector<int> saved;
    int flushes = 0;
};

int Tone(std::int64_t i, int c)
{
    return static_cast<int>(6.0e8 * std::sin(i * 0.021 + c) + 3.0e8 * std::sin(i * 0.13));
}

TEST(ResampledSave, SpeedOnePassesThroughAndFlushOfNothingIsQuick)
{
    SavingClip clip;
    const int samples[4] = { 1, 2, 3, 4 };
    ASSERT_TRUE(clip.ResampleAndSaveAudioFrames(0, 2, 2, -1, samples, 16));
    EXPECT_EQ(clip.saved, (std::vector<int>{ 1, 2, 3, 4 }));
    EXPECT_FALSE(clip.mSampleBuffer.mActive);
    ASSERT_TRUE(clip.SaveAudioFramesFlush());
    EXPECT_EQ(clip.flushes, 1);
}

TEST(ResampledSave, SpeedTwoInBlocksEqualsOneRunOverEverything)
{
    SavingClip clip;
    clip.mClipSpeed = 2.0;
    const int total = 9600;
    std::vector<int> all(total * 2);
    for (int i = 0; i < total; ++i)
        for (int c = 0; c < 2; ++c)
            all[i * 2 + c] = Tone(i, c);
    // Blocks of varying size, larger than the first: the ring must keep
    // what the resampler has not consumed.
    const int blocks[] = { 480, 1920, 3000, 1601, 2599 };
    int at = 0;
    for (int n : blocks) {
        ASSERT_TRUE(clip.ResampleAndSaveAudioFrames(at, n, 2, 0, all.data() + at * 2, n * 8));
        at += n;
    }
    ASSERT_EQ(at, total);
    ASSERT_TRUE(clip.SaveAudioFramesFlush());
    EXPECT_EQ(clip.flushes, 1);
    EXPECT_TRUE(clip.mSampleBuffer.mEmpty);
    ASSERT_EQ(clip.saved.size(), static_cast<std::size_t>(total / 2 * 2));

    // The same outputs from one resampler run over the whole input, with
    // silence around it.
    OmekResample resample(50, 100, 2.0);
    std::int64_t first = 0;
    int count = 0;
    double phase = 0;
    ASSERT_TRUE(resample.Params(&first, &count, &phase, 0, total / 2, 0));
    for (int c = 0; c < 2; ++c) {
        std::vector<int> in(static_cast<std::size_t>(count), 0), expected(total / 2);
        for (int i = 0; i < count; ++i)
            if (first + i >= 0 && first + i < total)
                in[i] = all[(first + i) * 2 + c];
        int produced = total / 2;
        double next = 0;
        ASSERT_TRUE(resample.Resample(expected.data(), &produced, &next, in.data(), count, phase));
        for (int j = 0; j < total / 2; ++j)
            ASSERT_EQ(clip.saved[j * 2 + c], expected[j]) << "channel " << c << " output " << j;
    }
    QemLog::Capture capture;
    ASSERT_TRUE(clip.SaveAudioFramesFlush());  // nothing buffered any more
    EXPECT_EQ(clip.saved.size(), static_cast<std::size_t>(total));
    EXPECT_TRUE(capture.OmekTexts(64).empty());
}

}  // namespace
