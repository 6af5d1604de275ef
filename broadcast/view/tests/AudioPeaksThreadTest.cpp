// The audio peaks thread: which channels it measures, what a record holds,
// and the thread itself.

#include "broadcast/view/AudioPeaksThread.h"

#include "broadcast/view/tests/AudioTestSupport.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace audiotest;
using bc::AudioPeaksThread;

TEST(AudioPeaksThread, InputsAndConsumers)
{
    AudioPeaksThread thread(2);
    auto pool = MakeAudioPool();
    EXPECT_FALSE(thread.AddInput(AudioConsumer())) << "a consumer without pool";
    EXPECT_TRUE(thread.AddInput(ConsumerOf(pool)));
    EXPECT_TRUE(thread.AddInput(ConsumerOf(pool))) << "the same pool again";
    EXPECT_EQ(thread.GetInputCount(), 1);
    EXPECT_EQ(pool->ConsumerCount(), 1) << "the input's copy stays registered";

    auto other = MakeAudioPool();
    EXPECT_EQ(thread.GetConsumer(other.get()).GetPool(), nullptr) << "a pool never added";
    LevelConsumer levels = thread.GetConsumer(pool.get());
    ASSERT_NE(levels.GetPool(), nullptr);
    EXPECT_TRUE(levels.IsRegistered());
    EXPECT_EQ(levels.GetPool()->ConsumerCount(), 1);
    EXPECT_EQ(levels.GetPool()->Count(), 2);
}

TEST(AudioPeaksThread, MeasuresEachNewEntryOfAWatchedChannel)
{
    AudioPeaksThread thread(2);
    auto pool = MakeAudioPool();
    AudioProducer producer(pool);
    ASSERT_TRUE(thread.AddInput(ConsumerOf(pool)));
    LevelConsumer levels = thread.GetConsumer(pool.get());

    // Channel 5 at full scale, channel 0 at half, the rest silent.
    ASSERT_TRUE(PublishAudio(producer, 8, 1920, Constant([](int channel) -> std::int16_t {
                                 return channel == 5 ? 32767 : channel == 0 ? -16384 : 0;
                             })));
    EXPECT_TRUE(thread.MeasurePeaks());
    QemCore::AudioPeaks record;
    ASSERT_EQ(LatestLevels(levels, record), 1);
    EXPECT_NEAR(record.channelLevels[5], -0.000265, 1e-6);
    EXPECT_NEAR(record.channelLevels[0], 20.0 * std::log10(0.5), 1e-9);
    for (int c : {1, 2, 3, 4, 6, 15})
        EXPECT_EQ(record.channelLevels[c], -180.0) << "channel " << c;
    EXPECT_EQ(record.channelCount, 16);
    EXPECT_EQ(record.outputLevels[0], -1000.0) << "the output levels are the output thread's";

    // No new audio entry: nothing is published.
    EXPECT_TRUE(thread.MeasurePeaks());
    EXPECT_EQ(LatestLevels(levels, record), 1);

    // A block count of 3 writes levels 0 to 5; 6 to 15 keep the values of
    // the reused entry (a new record's -1000 dB here).
    ASSERT_TRUE(PublishAudio(producer, 3, 480, Constant([](int) -> std::int16_t { return 3277; })));
    EXPECT_TRUE(thread.MeasurePeaks());
    ASSERT_EQ(LatestLevels(levels, record), 2);
    for (int c = 0; c < 6; ++c)
        EXPECT_NEAR(record.channelLevels[c], -20.0, 0.01) << "channel " << c;
    for (int c = 6; c < 16; ++c)
        EXPECT_EQ(record.channelLevels[c], -1000.0) << "channel " << c;
}

TEST(AudioPeaksThread, OnlyWatchedChannelsAreMeasuredAndOneWithoutAudioHoldsNoneBack)
{
    AudioPeaksThread thread(2);
    auto silentPool = MakeAudioPool();  // added first, never gets audio
    auto pool = MakeAudioPool();
    AudioProducer producer(pool);
    ASSERT_TRUE(thread.AddInput(ConsumerOf(silentPool)));
    ASSERT_TRUE(thread.AddInput(ConsumerOf(pool)));
    ASSERT_TRUE(PublishAudio(producer, 8, 480, Constant([](int) -> std::int16_t { return 1000; })));

    // Nobody reads the levels yet: nothing is measured.
    EXPECT_TRUE(thread.MeasurePeaks());
    LevelConsumer unregistered = thread.GetConsumer(pool.get());
    unregistered.Unregister();
    QemCore::AudioPeaks record;
    EXPECT_EQ(LatestLevels(unregistered, record), 0);

    {
        LevelConsumer silentLevels = thread.GetConsumer(silentPool.get());
        LevelConsumer levels = thread.GetConsumer(pool.get());
        // The first watched channel has no audio; the second is measured all
        // the same.
        EXPECT_FALSE(thread.MeasurePeaks());
        EXPECT_EQ(LatestLevels(levels, record), 1);
        EXPECT_EQ(LatestLevels(silentLevels, record), 0);
    }
    // Its readers gone, the channel is no longer measured; its pool keeps
    // the last record.
    ASSERT_TRUE(PublishAudio(producer, 8, 480, Constant([](int) -> std::int16_t { return 2000; })));
    EXPECT_TRUE(thread.MeasurePeaks());
    EXPECT_EQ(LatestLevels(unregistered, record), 1);
    EXPECT_NEAR(record.channelLevels[0], 20.0 * std::log10(1000.0 / 32768.0), 1e-3);
}

TEST(AudioPeaksThread, ThreadPublishesWhileItRuns)
{
    AudioPeaksThread thread(2);
    auto pool = MakeAudioPool();
    AudioProducer producer(pool);
    ASSERT_TRUE(thread.AddInput(ConsumerOf(pool)));
    LevelConsumer levels = thread.GetConsumer(pool.get());
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.Start()) << "running already";

    QemCore::AudioPeaks record;
    for (int entry = 1; entry <= 5; ++entry) {
        const std::int16_t value = static_cast<std::int16_t>(entry * 1000);
        ASSERT_TRUE(PublishAudio(producer, 8, 1920, Constant([value](int) { return value; })));
        ASSERT_TRUE(qemtest::WaitUntil([&] { return LatestLevels(levels, record) >= entry; }))
            << "entry " << entry;
    }
    EXPECT_NEAR(record.channelLevels[15], 20.0 * std::log10(5000.0 / 32768.0), 1e-3);
    thread.Stop();
    thread.Stop();
    ASSERT_TRUE(thread.Start()) << "a stopped thread starts again";
}

}  // namespace
