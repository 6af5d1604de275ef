// The audio stages and chains, the level record and its decibel scale.

#include "broadcast/lib/preview/AudioPeaks.h"
#include "broadcast/view/AudioPipe.h"

#include <gtest/gtest.h>

#include <QMetaType>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using namespace QemCore;

constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();

// Records the bus and samples it is given, to see what a chain hands on.
class Probe : public AudioPipeElement {
public:
    void Process(std::int32_t* bus, const std::int32_t* samples, unsigned count) override
    {
        bus_.assign(bus, bus + count);
        samples_.assign(samples, samples + count);
        ++runs;
    }
    std::vector<std::int32_t> bus_;
    std::vector<std::int32_t> samples_;
    int runs = 0;
};

TEST(AudioPipe, StagesOnTheEdgesOfTheSampleRange)
{
    // The input widens: -32768 is -2^31, 32767 is 2,147,418,112.
    AudioPipeShiftInput input;
    Probe probe;
    input.mpNext = &probe;
    const std::int16_t samples[] = {-32768, 32767, 0, -1};
    std::int32_t bus[4] = {};
    ASSERT_TRUE(input.Input(bus, samples, 4));
    EXPECT_EQ(probe.samples_, (std::vector<std::int32_t>{kMin32, 2147418112, 0, -65536}));

    // The mixer adds the weighted product, truncated toward zero.
    AudioPipeMixer mixer;
    mixer.mFactor = 0.5;
    std::int32_t mixBus[3] = {0, 10, kMax32 - 5};
    const std::int32_t mixIn[3] = {2147418112, -3, kMax32};
    mixer.Process(mixBus, mixIn, 3);
    EXPECT_EQ(mixBus[0], 1073709056);
    EXPECT_EQ(mixBus[1], 9) << "-1.5 truncates to -1";
    EXPECT_EQ(mixBus[2], kMax32) << "a sum past the range saturates";

    // The gain clamps on both sides.
    AudioPipeGain gain;
    gain.mGain = 2.0;
    std::int32_t gainBus[3] = {1500000000, -1500000000, -7};
    gain.Process(gainBus, gainBus, 3);
    EXPECT_EQ(gainBus[0], kMax32);
    EXPECT_EQ(gainBus[1], kMin32);
    EXPECT_EQ(gainBus[2], -14);

    // The peak meter keeps maxima; -2^31 counts as full scale, not as a
    // negative magnitude that would never raise the peak.
    AudioPipePeakmeter meter;
    std::int32_t meterBus[2] = {-1000, 400};
    const std::int32_t meterIn[2] = {kMin32, 5};
    meter.Process(meterBus, meterIn, 2);
    EXPECT_EQ(meter.mBusPeak, 1000);
    EXPECT_EQ(meter.mSamplePeak, kMax32);
    std::int32_t quiet[1] = {3};
    meter.Process(quiet, quiet, 1);
    EXPECT_EQ(meter.mBusPeak, 1000) << "nothing decays";
    meter.Reset();
    EXPECT_EQ(meter.mBusPeak, 0);
    EXPECT_EQ(meter.mSamplePeak, 0);
}

TEST(AudioPipe, OutputRingWrapsAndResets)
{
    std::int16_t ring[4] = {};
    AudioPipeShiftOutput<std::int16_t> output(ring, 4);
    std::int32_t bus[6];
    for (int i = 0; i < 6; ++i)
        bus[i] = (i + 1) * 65536 * 1000;
    output.Process(bus, bus, 6);
    EXPECT_EQ(output.GetPosition(), 2u);
    // Positions 0, 1, 2, 3, 0, 1: the last two values overwrite the first two.
    EXPECT_EQ(ring[0], 5000);
    EXPECT_EQ(ring[1], 6000);
    EXPECT_EQ(ring[2], 3000);
    EXPECT_EQ(ring[3], 4000);
    std::int32_t negative[1] = {kMin32};
    output.Process(negative, negative, 1);
    EXPECT_EQ(ring[2], -32768) << "the upper 16 bits, shifted arithmetically";
    output.Reset();
    EXPECT_EQ(output.GetPosition(), 0u);
}

TEST(AudioPipe, InputBufferGrowsToTheLongestBlockOnly)
{
    AudioPipeShiftInput input;
    EXPECT_EQ(input.GetCapacity(), 8192u);
    std::vector<std::int16_t> samples(10000, 1);
    std::vector<std::int32_t> bus(10000, 0);
    ASSERT_TRUE(input.Input(bus.data(), samples.data(), 10000));
    EXPECT_EQ(input.GetCapacity(), 10000u);
    EXPECT_EQ(input.GetBuffer()[9999], 65536);
    ASSERT_TRUE(input.Input(bus.data(), samples.data(), 100));
    EXPECT_EQ(input.GetCapacity(), 10000u) << "it never shrinks";
}

TEST(AudioPipe, DisabledStagesAreSkippedButTheWalkGoesOn)
{
    std::int16_t ring[8] = {};
    OutputChain chain(ring, 8);
    chain.mMixer.mEnabled = false;
    chain.mGain.mGain = 2.0;
    std::int32_t bus[2] = {100 << 16, -(50 << 16)};
    const std::int16_t samples[2] = {30000, 30000};
    ASSERT_TRUE(chain.Input(bus, samples, 2));
    // Nothing was mixed in; the gain, peak meter and output still ran.
    EXPECT_EQ(bus[0], 200 << 16);
    EXPECT_EQ(bus[1], -(100 << 16));
    EXPECT_EQ(chain.mPeakmeter.mBusPeak, 200 << 16);
    EXPECT_EQ(chain.mPeakmeter.mSamplePeak, 30000 << 16);
    EXPECT_EQ(ring[0], 200);
    EXPECT_EQ(ring[1], -100);

    // A reset reaches disabled stages too.
    chain.mPeakmeter.mEnabled = false;
    chain.mOutput.mEnabled = false;
    chain.Reset();
    EXPECT_EQ(chain.mPeakmeter.mBusPeak, 0);
    EXPECT_EQ(chain.mOutput.GetPosition(), 0u);

    // The level chain only measures: its bus stays untouched.
    LevelChain levels;
    std::int32_t levelBus[2] = {0, 0};
    const std::int16_t levelSamples[2] = {-5, 7};
    ASSERT_TRUE(levels.Input(levelBus, levelSamples, 2));
    EXPECT_EQ(levels.mPeakmeter.mSamplePeak, 7 << 16);
    EXPECT_EQ(levels.mPeakmeter.mBusPeak, 0);
    EXPECT_EQ(levelBus[0], 0);
}

TEST(AudioPipe, SplitOfInterleavedStereo)
{
    const std::int16_t block[6] = {1, -2, 3, -4, 5, -6};
    std::int16_t left[3] = {};
    std::int16_t right[3] = {};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(block);
    EXPECT_EQ(SplitStereo(bytes, 12, left, right, 3), 6);
    EXPECT_EQ(left[2], 5);
    EXPECT_EQ(right[2], -6);
    EXPECT_EQ(SplitStereo(bytes, 14, left, right, 3), -1) << "longer than the buffers hold";
    EXPECT_EQ(SplitStereo(nullptr, 4, left, right, 3), -1) << "no data";
    EXPECT_EQ(SplitStereo(bytes, 6, left, right, 3), 2) << "a part of a pair is dropped";
}

TEST(AudioPeaks, NewRecordAndDecibelScale)
{
    const AudioPeaks peaks;
    EXPECT_EQ(peaks.channelCount, 16);
    EXPECT_EQ(peaks.outputCount, 2);
    for (double level : peaks.channelLevels)
        EXPECT_EQ(level, -1000.0);
    for (double level : peaks.outputLevels)
        EXPECT_EQ(level, -1000.0);
    EXPECT_EQ(peaks.minimumLevel, -1000.0);
    EXPECT_EQ(peaks.maximumLevel, 0.0);

    EXPECT_DOUBLE_EQ(peaks.ToDecibel(PeakToLinear(kMax32) + 4.656612873077393e-10), 0.0) << "full scale";
    EXPECT_DOUBLE_EQ(peaks.ToDecibel(0.0), -180.0);
    EXPECT_DOUBLE_EQ(peaks.ToDecibel(2.0), 0.0) << "+6.02 dB clamped to the maximum";
    EXPECT_DOUBLE_EQ(peaks.ToDecibel(std::nan("")), -180.0);
    EXPECT_NEAR(peaks.ToDecibel(PeakToLinear(2147418112)), -0.000265, 1e-6);

    EXPECT_STREQ(QMetaType::typeName(qMetaTypeId<AudioPeaks>()), "QemCore::AudioPeaks");
}

}  // namespace
