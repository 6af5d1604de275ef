// The OpenAL device and sources on OpenAL Soft's wave-file back-end (chosen
// by OpenALTestMain.cpp): which device counts, a second initialisation, the
// ring of four buffers, and a source that has run dry.

#include "broadcast/lib/values/LocalSettings.h"
#include "broadcast/lib/preview/OpenALSource.h"

#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using bc::OpenALSourceControler;
using bc::OpenALSourceRef;

// A media-library entry of the text, number and type (a failure unless
// said).
bool Logged(const QemLog::Capture& capture, const std::string& text, std::int64_t number,
            unsigned type = OmekLogError)
{
    for (const QemLog::Entry& entry : capture.Entries()) {
        if (entry.source == QemLog::Entry::Omek && entry.text == text && entry.number == number &&
            entry.type == type)
            return true;
    }
    return false;
}

ALint SourceState(OpenALSourceRef& ref)
{
    std::lock_guard<std::mutex> guard(bc::OpenALLock());
    ALint state = 0;
    alGetSourcei(ref.Get()->mSource, AL_SOURCE_STATE, &state);
    return state;
}

TEST(OpenAL, NullDriverIsNoSoundDeviceInAnyLetterCase)
{
    for (const char* name : {"Null Driver", "NULL DRIVER", "null driver", "nULL dRIVER"})
        EXPECT_TRUE(bc::IsNullDriverName(name)) << name;
    for (const char* name : {"Null Driver ", "Null", "", "OpenAL Soft", "Null Drivers"})
        EXPECT_FALSE(bc::IsNullDriverName(name)) << name;
    EXPECT_FALSE(bc::IsNullDriverName(nullptr));
}

TEST(OpenAL, AudioStreamingSwitchedOffOpensNothing)
{
    bc::ClientConfig config = bc::LocalSettings::Instance().GetClientConfig();
    config.mAudioStreaming = false;
    bc::LocalSettings::Instance().SetClientConfig(config);
    QemLog::Capture capture;
    {
        OpenALSourceControler controller(2);
        EXPECT_FALSE(controller.InitOpenAl());
        EXPECT_FALSE(controller.HasDevice());
        EXPECT_FALSE(controller.HasContext());
    }
    config.mAudioStreaming = true;
    bc::LocalSettings::Instance().SetClientConfig(config);
    // Switched off on purpose: information, not a failure.
    EXPECT_TRUE(Logged(capture, "OpenALDevice::InitOpenAl() - audio streaming disabled", 62, OmekLogInfo));
    EXPECT_EQ(capture.Entries().size(), 1u);
}

TEST(OpenAL, SecondInitKeepsDeviceAndContext)
{
    QemLog::Capture capture;
    OpenALSourceControler controller(2);
    ASSERT_TRUE(controller.InitOpenAl());
    EXPECT_TRUE(capture.Has("OpenALDevice::InitOpenAl() - device name: OpenAL Soft"));
    EXPECT_TRUE(controller.InitOpenAl());
    EXPECT_TRUE(Logged(capture, "penALDevice::InitOpenAl() already has a context", 0));
    EXPECT_TRUE(controller.HasContext());
}

TEST(OpenAL, RingOfFourBuffers)
{
    QemLog::Capture capture;
    OpenALSourceControler controller(2);
    ASSERT_TRUE(controller.InitOpenAl());
    controller.InitListener();
    ASSERT_TRUE(controller.InitSources());

    OpenALSourceRef none = controller.GetSource(2);
    EXPECT_FALSE(none.IsValid());
    EXPECT_FALSE(none.NeedsFill());
    EXPECT_FALSE(controller.GetSource(-1).IsValid());

    OpenALSourceRef source = controller.GetSource(0);
    ASSERT_TRUE(source.IsValid());
    EXPECT_EQ(source.Get()->mPosition[2], -1.0) << "made at (0, 1, -1)";
    const std::vector<std::int16_t> samples(480, 1000);
    const int bytes = static_cast<int>(samples.size() * 2);
    std::vector<int> next;
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(source.NeedsFill()) << "fill " << i;
        EXPECT_TRUE(source.Fill(samples.data(), bytes));
        next.push_back(source.Get()->mRingBufferNext);
    }
    EXPECT_EQ(next, (std::vector<int>{1, 2, 3, 0}));
    EXPECT_FALSE(source.NeedsFill()) << "four buffers are queued";
    EXPECT_FALSE(controller.AllFilled()) << "the second source is empty";
    EXPECT_FALSE(source.Fill(samples.data(), bytes));
    EXPECT_TRUE(Logged(capture, "OpenALSource::Fill() - called but no free buffers available!?!",
                       source.Get()->mSource));
    EXPECT_EQ(source.Get()->FilledCount(), 4);
    // A new state is the normal course of playing: a debug line.
    EXPECT_TRUE(Logged(capture, "OpenALSource::NeedsFill() - new state AL_INITIAL", 0, OmekLogDebug));
}

TEST(OpenAL, SourceThatRanDryIsMadeAnew)
{
    OpenALSourceControler controller(1);
    ASSERT_TRUE(controller.InitOpenAl());
    controller.InitListener();
    ASSERT_TRUE(controller.InitSources());
    OpenALSourceRef source = controller.GetSource(0);
    source.SetPosition(0.0, 1.0, 1.0);
    source.SetDirection(1.0, 1.0, 1.0);

    // Four buffers of 5 ms each, then play them out.
    const std::vector<std::int16_t> samples(240, 2000);
    while (source.NeedsFill())
        ASSERT_TRUE(source.Fill(samples.data(), static_cast<int>(samples.size() * 2)));
    EXPECT_TRUE(controller.AllFilled());
    ASSERT_TRUE(controller.Play());
    ASSERT_TRUE(qemtest::WaitUntil([&] { return SourceState(source) == AL_STOPPED; }));
    EXPECT_FALSE(controller.AllPlaying());

    QemLog::Capture capture;
    EXPECT_TRUE(source.NeedsFill());
    EXPECT_TRUE(Logged(capture, "OpenALSource::NeedsFill() - new state AL_STOPPED", AL_INITIAL, OmekLogDebug));
    EXPECT_EQ(source.Get()->FilledCount(), 0);
    EXPECT_EQ(SourceState(source), AL_INITIAL) << "a new source";
    {
        std::lock_guard<std::mutex> guard(bc::OpenALLock());
        EXPECT_TRUE(alIsSource(source.Get()->mSource));
        ALfloat position[3] = {};
        alGetSourcefv(source.Get()->mSource, AL_POSITION, position);
        EXPECT_EQ(position[2], 1.0f) << "its position was applied again";
    }
    EXPECT_TRUE(source.NeedsFill());
    EXPECT_TRUE(Logged(capture, "OpenALSource::NeedsFill() - new state AL_INITIAL", AL_STOPPED, OmekLogDebug));
    EXPECT_TRUE(source.Fill(samples.data(), static_cast<int>(samples.size() * 2)))
        << "the new source takes the ring's buffers";
}

}  // namespace
