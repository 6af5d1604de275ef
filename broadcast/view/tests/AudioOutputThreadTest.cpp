// The audio output thread on OpenAL Soft's wave-file back-end (chosen by
// AudioTestMain.cpp): which channel is heard, how the masks mix it, what is
// queued and published, and what the device finally played.

#include "broadcast/view/AudioOutputThread.h"

#include "broadcast/lib/preview/OpenALSource.h"
#include "broadcast/view/tests/AudioTestSupport.h"
#include "testing/common/TestSupport.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/openal/OpenAlTestBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

namespace {

using namespace audiotest;
using bc::AudioOutputThread;
using bc::OpenALSourceControler;
using bc::OpenALSourceRef;

double Decibel(double value)
{
    return 20.0 * std::log10(value / 32768.0);
}

TEST(AudioOutputThread, TheAudibleInputIsTheLastAddedThatHasReaders)
{
    AudioOutputThread thread(2);
    auto poolA = MakeAudioPool();
    auto poolB = MakeAudioPool();
    EXPECT_FALSE(thread.AddInput(AudioConsumer()));
    ASSERT_TRUE(thread.AddInput(ConsumerOf(poolA)));
    ASSERT_TRUE(thread.AddInput(ConsumerOf(poolB)));
    EXPECT_TRUE(thread.AddInput(ConsumerOf(poolA)));
    EXPECT_EQ(thread.GetInputCount(), 2);
    EXPECT_EQ(thread.GetConsumer(MakeAudioPool().get()).GetPool(), nullptr) << "a pool never added";

    EXPECT_EQ(thread.SelectAudibleInput(), nullptr) << "nobody listens";
    EXPECT_EQ(poolA->ConsumerCount(), 0) << "an input nobody listens to does not count on its audio pool";

    LevelConsumer listenA = thread.GetConsumer(poolA.get());
    EXPECT_FALSE(listenA.IsRegistered()) << "handed out unregistered";
    EXPECT_EQ(thread.SelectAudibleInput(), nullptr);
    listenA.Register();
    auto audible = thread.SelectAudibleInput();
    ASSERT_NE(audible, nullptr);
    EXPECT_EQ(audible->input.GetPool(), poolA.get());
    EXPECT_EQ(poolA->ConsumerCount(), 1);

    LevelConsumer listenB = thread.GetConsumer(poolB.get());
    listenB.Register();
    audible = thread.SelectAudibleInput();
    ASSERT_NE(audible, nullptr);
    EXPECT_EQ(audible->input.GetPool(), poolB.get()) << "the one added later";

    listenB.Unregister();
    audible = thread.SelectAudibleInput();
    ASSERT_NE(audible, nullptr);
    EXPECT_EQ(audible->input.GetPool(), poolA.get());
    EXPECT_EQ(poolB->ConsumerCount(), 0);
}

class AudioMix : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mController.InitOpenAl());
        mController.InitListener();
        ASSERT_TRUE(mController.InitSources());
        ASSERT_TRUE(mThread.AddInput(ConsumerOf(mPool)));
        mLevels = mThread.GetConsumer(mPool.get());
        mLevels.Register();
    }

    // Channel c holds (c + 1) x 1000 in every sample.
    bool PublishSteps(int blocks = 8)
    {
        return PublishAudio(mProducer, blocks, 1920,
                            Constant([](int channel) { return static_cast<std::int16_t>((channel + 1) * 1000); }));
    }

    OpenALSourceControler mController{2};
    OpenALSourceRef mLeft = mController.GetSource(0);
    OpenALSourceRef mRight = mController.GetSource(1);
    AudioOutputThread mThread{2};
    std::shared_ptr<AudioPool> mPool = MakeAudioPool();
    AudioProducer mProducer{mPool};
    LevelConsumer mLevels;
    QemCore::AudioPeaks mRecord;
};

TEST_F(AudioMix, MasksAverageTheirChannelsAndEachEntryIsQueuedOnce)
{
    EXPECT_EQ(mThread.GetLeftMask(), 0x1u) << "channel 0 to the left";
    EXPECT_EQ(mThread.GetRightMask(), 0x2u) << "channel 1 to the right";
    EXPECT_FALSE(mThread.MixAndQueue(mLeft, mRight)) << "no audio yet";

    // Channels 0 and 2 left, nothing right.
    mThread.SetMasks(0x5, 0x0);
    ASSERT_TRUE(PublishSteps());
    EXPECT_TRUE(mThread.MixAndQueue(mLeft, mRight));
    ASSERT_EQ(LatestLevels(mLevels, mRecord), 1);
    EXPECT_NEAR(mRecord.outputLevels[0], Decibel((1000 + 3000) / 2), 1e-3);
    EXPECT_EQ(mRecord.outputLevels[1], -180.0);
    EXPECT_EQ(mLeft.Get()->FilledCount(), 1);
    EXPECT_EQ(mRight.Get()->FilledCount(), 1) << "silence is queued too";

    // The same entry is not queued again.
    EXPECT_FALSE(mThread.MixAndQueue(mLeft, mRight));
    EXPECT_EQ(mLeft.Get()->FilledCount(), 1);
    EXPECT_EQ(LatestLevels(mLevels, mRecord), 1);

    // Masks 0: both outputs silent, still queued.
    mThread.SetMasks(0, 0);
    ASSERT_TRUE(PublishSteps());
    EXPECT_TRUE(mThread.MixAndQueue(mLeft, mRight));
    ASSERT_EQ(LatestLevels(mLevels, mRecord), 2);
    EXPECT_EQ(mRecord.outputLevels[0], -180.0);
    EXPECT_EQ(mRecord.outputLevels[1], -180.0);
    EXPECT_EQ(mLeft.Get()->FilledCount(), 2);

    // Channels that only the second (crossed) pass mixes: the left output
    // takes channel 15 (right channel of the last block), the right output
    // channel 14.
    mThread.SetMasks(1u << 15, 1u << 14);
    ASSERT_TRUE(PublishSteps());
    EXPECT_TRUE(mThread.MixAndQueue(mLeft, mRight));
    ASSERT_EQ(LatestLevels(mLevels, mRecord), 3);
    EXPECT_NEAR(mRecord.outputLevels[0], Decibel(16000), 1e-3);
    EXPECT_NEAR(mRecord.outputLevels[1], Decibel(15000), 1e-3);
    EXPECT_EQ(mRecord.channelLevels[0], -1000.0) << "the channel levels are the peaks thread's";
}

TEST_F(AudioMix, NothingIsQueuedWhenNobodyListensOrNoSourceNeedsData)
{
    mLevels.Unregister();
    ASSERT_TRUE(PublishSteps());
    EXPECT_FALSE(mThread.MixAndQueue(mLeft, mRight));
    EXPECT_EQ(mLeft.Get()->FilledCount(), 0);

    mLevels.Register();
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(PublishSteps());
        EXPECT_TRUE(mThread.MixAndQueue(mLeft, mRight)) << i;
    }
    EXPECT_TRUE(mController.AllFilled());
    ASSERT_TRUE(PublishSteps());
    EXPECT_FALSE(mThread.MixAndQueue(mLeft, mRight)) << "four buffers queued on each source";
    EXPECT_EQ(LatestLevels(mLevels, mRecord), 4) << "nothing mixed, nothing published";
}

// The thread plays the listened channel through the wave back-end: of two
// channels with readers the one added later is heard, and a channel that
// only the last block's crossed pass mixes is in the played sound.
TEST(AudioOutputThread, PlaysTheChosenChannel)
{
    AudioOutputThread thread(2);
    auto poolA = MakeAudioPool();
    auto poolB = MakeAudioPool();
    AudioProducer producerA(poolA);
    AudioProducer producerB(poolB);
    ASSERT_TRUE(thread.AddInput(ConsumerOf(poolA)));
    ASSERT_TRUE(thread.AddInput(ConsumerOf(poolB)));
    LevelConsumer listenA = thread.GetConsumer(poolA.get());
    LevelConsumer listenB = thread.GetConsumer(poolB.get());
    listenA.Register();
    listenB.Register();
    thread.SetMasks(1u << 15, 0);
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.Start()) << "running already";

    // 16 entries of 40 ms, each published once the last was mixed, so the
    // tones run on without a jump.
    const int samples = 1920;
    QemCore::AudioPeaks record;
    for (int entry = 0; entry < 16; ++entry) {
        ASSERT_TRUE(PublishAudio(producerA, 8, samples, Tone(15, 440.0, std::int64_t{entry} * samples)));
        ASSERT_TRUE(PublishAudio(producerB, 8, samples, Tone(15, 1000.0, std::int64_t{entry} * samples)));
        ASSERT_TRUE(qemtest::WaitUntil([&] { return LatestLevels(listenB, record) > entry; }))
            << "entry " << entry << " was not mixed";
    }
    EXPECT_NEAR(record.outputLevels[0], Decibel(16000), 0.05);
    EXPECT_EQ(record.outputLevels[1], -180.0);
    QemCore::AudioPeaks recordA;
    EXPECT_EQ(LatestLevels(listenA, recordA), 0) << "channel A is not heard";
    thread.Stop();

    qemtest::WaveFile wave;
    ASSERT_TRUE(qemtest::ReadWave(qemtest::WaveBackendFile(), wave));
    ASSERT_EQ(wave.rate, 48000);
    ASSERT_EQ(wave.channels, 2);
    const double heard = qemtest::TonePower(wave, 0, 1000.0) + qemtest::TonePower(wave, 1, 1000.0);
    const double other = qemtest::TonePower(wave, 0, 440.0) + qemtest::TonePower(wave, 1, 440.0);
    EXPECT_GT(std::max(qemtest::PeakOf(wave, 0), qemtest::PeakOf(wave, 1)), 4000) << "the tone was played";
    EXPECT_GT(heard, 1000.0 * other) << "channel B is heard, not channel A";
}

// A sound output whose sources are gone (taken from under it, as a device
// that fails might) fails pass after pass, a hundred passes a second: its
// log says so once, with the first pass's OpenAL failures, and not again
// for every pass.
TEST(AudioOutputThread, ASoundOutputThatKeepsFailingIsSaidOnce)
{
    AudioOutputThread thread(2);
    auto pool = MakeAudioPool();
    AudioProducer producer(pool);
    ASSERT_TRUE(thread.AddInput(ConsumerOf(pool)));
    LevelConsumer listen = thread.GetConsumer(pool.get());
    listen.Register();
    QemLog::Capture capture;
    ASSERT_TRUE(thread.Start());
    QemCore::AudioPeaks record;
    ASSERT_TRUE(PublishAudio(producer, 8, 1920, Tone(0, 440.0, 0)));
    ASSERT_TRUE(qemtest::WaitUntil([&] { return LatestLevels(listen, record) > 0; }));
    {
        // The thread's context is the current one; its two sources are the
        // context's first.
        std::lock_guard<std::mutex> guard(bc::OpenALLock());
        const ALuint sources[] = {1, 2};
        ASSERT_TRUE(alIsSource(1) && alIsSource(2));
        alDeleteSources(2, sources);
        ASSERT_EQ(alGetError(), AL_NO_ERROR);
    }
    const auto start = std::chrono::steady_clock::now();
    for (int entry = 1; std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500); ++entry) {
        ASSERT_TRUE(PublishAudio(producer, 8, 1920, Tone(0, 440.0, std::int64_t{entry} * 1920)));
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    thread.Stop();
    auto count = [&](const std::string& part) {
        int n = 0;
        for (const QemLog::Entry& entry : capture.Entries())
            n += entry.text.find(part) != std::string::npos ? 1 : 0;
        return n;
    };
    EXPECT_GE(count("OpenALSource::UnlinkBuffers() - mSource[0] is invalid."), 1);
    EXPECT_LE(count("OpenALSource::UnlinkBuffers() - mSource[0] is invalid."), 6);
    EXPECT_EQ(count("AudioOutputThread::Run() - the sound output fails"), 1);
    // Some 150 passes failed, each with two such lines and more.
    EXPECT_LT(capture.Entries().size(), 30u);
}

}  // namespace
