// The audio output where no sound device opens (OpenAL Soft without a
// back-end, chosen by AudioTestMain.cpp) or audio streaming is switched off:
// it fails with a logged reason and the thread ends at once.

#include "broadcast/view/AudioOutputThread.h"

#include "broadcast/lib/values/LocalSettings.h"
#include "broadcast/lib/preview/OpenALSource.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(AudioOutputWithoutDevice, DeviceFailsWithAReason)
{
    QemLog::Capture capture;
    bc::OpenALSourceControler controller(2);
    EXPECT_FALSE(controller.InitOpenAl());
    EXPECT_FALSE(controller.HasDevice());
    EXPECT_TRUE(capture.Has("OpenALDevice::InitOpenAl() - alcOpenDevice failed"));
}

TEST(AudioOutputWithoutDevice, ThreadEndsAtOnceAndStopsCleanly)
{
    for (const bool streaming : {true, false}) {
        bc::ClientConfig config = bc::LocalSettings::Instance().GetClientConfig();
        config.mAudioStreaming = streaming;
        bc::LocalSettings::Instance().SetClientConfig(config);
        const std::string reason = streaming ? "OpenALDevice::InitOpenAl() - alcOpenDevice failed"
                                             : "OpenALDevice::InitOpenAl() - audio streaming disabled";
        QemLog::Capture capture;
        bc::AudioOutputThread thread(2);
        ASSERT_TRUE(thread.Start());
        EXPECT_TRUE(qemtest::WaitUntil([&] { return capture.Has(reason); })) << reason;
        thread.Stop();
        ASSERT_TRUE(thread.Start()) << "a stopped thread starts again";
        thread.Stop();
    }
    bc::ClientConfig config = bc::LocalSettings::Instance().GetClientConfig();
    config.mAudioStreaming = true;
    bc::LocalSettings::Instance().SetClientConfig(config);
}

}  // namespace
