// The MOV module and the QuickTime codec tables: names, pixel types and
// ranges of codec pairs, run-time start-up counting, capability lines, the
// frame size estimate and the reading settings.
#include "omek/quicktime/OmekQT.h"
#include "omek/quicktime/QTCodecTables.h"
#include "omek/quicktime/QTUtilities.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/sdk/quicktime/Qtml.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

using QemQuickTime::FourCC;

namespace {

std::uint32_t Code(const char* s)
{
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

TEST(QTCodecTables, NamesAndPairProperties)
{
    const char* name = nullptr;
    ASSERT_TRUE(QuickTime::GetVideoCodecName(FourCC("dvh5"), &name));
    EXPECT_STREQ(name, "DVCProHD 1080 i50");  // the second insertion wins
    ASSERT_TRUE(QuickTime::GetVideoCodecName(FourCC("clou"), &name));
    EXPECT_STREQ(name, "Cloud Codec 'clou' )");
    ASSERT_TRUE(QuickTime::GetVideoCodecName(24, &name));
    EXPECT_STREQ(name, "24 Bit RGB ");
    ASSERT_TRUE(QuickTime::GetAudioFormatName(0x6D730055u, &name));
    EXPECT_STREQ(name, "MPEG Layer3 Format");
    ASSERT_TRUE(QuickTime::GetVendorName(FourCC("qem "), &name));
    EXPECT_STREQ(name, "QEM ");
    EXPECT_FALSE(QuickTime::GetVideoCodecName(FourCC("zzzz"), &name));
    EXPECT_FALSE(QuickTime::GetVendorName(FourCC("FFMP"), &name));

    const struct {
        const char* type;
        std::uint32_t vendor;
        int pixel, range, sd, hd;
        bool encode;
    } rows[] = {
        {"v210", FourCC("qem "), 43, 2, 601, 274, true},
        {"v210", FourCC("lqt "), 43, 2, 601, 274, false},
        {"ap4h", FourCC("appl"), 17, 1, 601, 274, false},
        {"AVdn", FourCC("AVID"), 3, 2, 601, 274, true},
        {"CFHD", FourCC("cine"), 3, 0, 0, 0, true},
        {"zzzz", FourCC("none"), 3, 2, 601, 274, false},  // the default row
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.type);
        EXPECT_EQ(QuickTime::GetCodecPixelType(Code(r.type), r.vendor), r.pixel);
        EXPECT_EQ(QuickTime::GetCodecRange(Code(r.type), r.vendor), r.range);
        EXPECT_EQ(QuickTime::GetCodecMatrixSd(Code(r.type), r.vendor), r.sd);
        EXPECT_EQ(QuickTime::GetCodecMatrixHd(Code(r.type), r.vendor), r.hd);
        EXPECT_EQ(QuickTime::GetCodecCanEncode(Code(r.type), r.vendor),
                  r.encode);
    }
    EXPECT_TRUE(QuickTime::IsUncompressedFormat(FourCC("cvid")));
    EXPECT_TRUE(QuickTime::IsUncompressedFormat(0x00726177u));
    EXPECT_FALSE(QuickTime::IsUncompressedFormat(FourCC("avc1")));

    char message[16];
    EXPECT_TRUE(QuickTime::GetCodecCanRasterSvq1(1920, 1080, message, sizeof message));
    EXPECT_FALSE(QuickTime::GetCodecCanRasterSvq1(1921, 1080, message, sizeof message));
    EXPECT_STREQ(message, "Sorenson Video ");  // truncated to the buffer
}

std::atomic<int> gStarts{0};
std::atomic<int> gStops{0};

TEST(QTCodecTables, StartUpIsCountedAndFailsWithoutARunTime)
{
    QemLog::Capture capture;
    // The layer's own run time starts without a stand-in.
    EXPECT_EQ(QuickTime::Initialize(0), 0);
    EXPECT_EQ(QuickTime::InitializeCount(), 1);
    EXPECT_TRUE(QuickTime::IsQuickTimeAvailable());
    EXPECT_EQ(QuickTime::Terminate(), 0);
    EXPECT_EQ(QuickTime::InitializeCount(), 0);
    // A run time that is not installed.
    QtmlRuntime missing;
    missing.initializeQtml = [](long) -> std::int16_t { return QtmlErrorNotInstalled; };
    const QtmlRuntime* none = QtmlSetRuntime(&missing);
    EXPECT_EQ(QuickTime::Initialize(0), QtmlErrorNotInstalled);
    EXPECT_EQ(QuickTime::InitializeCount(), 0);
    EXPECT_FALSE(QuickTime::IsQuickTimeAvailable());
    EXPECT_TRUE(capture.Has("QuickTime runtime is not installed!"));
    EXPECT_EQ(QuickTime::Terminate(), 0);  // not initialised: nothing to do
    QtmlSetRuntime(none);

    QtmlRuntime runtime;
    runtime.initializeQtml = [](long) -> std::int16_t { ++gStarts; return 0; };
    runtime.enterMovies = []() -> std::int16_t { return 0; };
    runtime.exitMovies = []() -> std::int16_t { return 0; };
    runtime.terminateQtml = [] { ++gStops; };
    const QtmlRuntime* before = QtmlSetRuntime(&runtime);
    EXPECT_EQ(QuickTime::Initialize(0), 0);
    EXPECT_EQ(QuickTime::Initialize(0), 0);
    EXPECT_EQ(gStarts, 1);
    EXPECT_EQ(QuickTime::InitializeCount(), 2);
    EXPECT_TRUE(QuickTime::IsQuickTimeAvailable());
    EXPECT_EQ(QuickTime::Terminate(), 0);
    EXPECT_EQ(gStops, 0);  // one user left
    EXPECT_TRUE(QuickTime::IsQuickTimeAvailable());
    EXPECT_EQ(QuickTime::Terminate(), 0);
    EXPECT_EQ(gStops, 1);
    EXPECT_EQ(QuickTime::InitializeCount(), 0);
    EXPECT_FALSE(QuickTime::IsQuickTimeAvailable());
    // The tables outlive the run time.
    const char* name = nullptr;
    EXPECT_TRUE(QuickTime::GetVideoCodecName(FourCC("avc1"), &name));
    QtmlSetRuntime(before);
}

TEST(OmekQTModule, CapabilityLinesAndPixelTypes)
{
    OmekQT clip;
    const char* line = nullptr;
    ASSERT_TRUE(clip.GetCapability(0, &line));
    EXPECT_STREQ(line, "cap pixel=3,x=720,y=486,fps=29.97,audio8=0x0,audio16=0xFFFF,audio20=0x0,audio24=0xFFFF,"
                       "audio32=0xFFFF\n");
    ASSERT_TRUE(clip.GetCapability(249, &line));
    EXPECT_STREQ(line, "cap pixel=143,x=1920,y=1080,fps=29.97,audio8=0x0,audio16=0xFFFF,audio20=0x0,audio24=0xFFFF,"
                       "audio32=0xFFFF\n");
    EXPECT_FALSE(clip.GetCapability(250, &line));
    EXPECT_EQ(line, nullptr);
    const int* list = nullptr;
    int count = 0;
    ASSERT_TRUE(clip.SupportedPixelTypes(&list, &count));
    ASSERT_EQ(count, 36);
    EXPECT_EQ(list[0], 146);
    EXPECT_EQ(list[35], 143);
}

TEST(OmekQTModule, FrameDiskSize)
{
    OmekQT clip;
    EXPECT_EQ(clip.FrameDiskSize(), 0);  // not valid
    clip.mIsValid = true;
    clip.mHasVideo = true;
    clip.mPixel = 148;
    clip.mX = 1920;
    clip.mY = 1080;
    clip.mFrameRate = 25;
    clip.mAudio.mFrequency = 48000;
    clip.mAudio.mBits = 24;
    clip.mAudio.mChannels = 8;
    EXPECT_EQ(clip.FrameDiskSize(), 966842);  // 916666 + 46080 + 4096

    clip.mPixel = 127;  // 100 Mb/s
    EXPECT_EQ(clip.FrameDiskSize(), 500000 + 46080 + 4096);

    QemLog::Capture capture;
    clip.mPixel = 148;
    clip.mX = 1000;
    clip.mDataSize = 12345;
    EXPECT_EQ(clip.FrameDiskSize(), 12345 + 46080 + 4096);
    EXPECT_TRUE(capture.HasPart("OmekQT::FrameDiskSize - Unsupported ProRes 422 (HQ) resolution"));

    clip.mPixel = 43;
    clip.mX = 1920;
    capture.Clear();
    clip.FrameDiskSize();
    EXPECT_TRUE(capture.Has("OmekQT::FrameDiskSize - pixel type not inplemented yet."));

    clip.mFrameRate = 0;
    EXPECT_EQ(clip.FrameDiskSize(), 12345);
}

TEST(OmekQTModule, SettingsSection)
{
    EXPECT_TRUE(GetOmekQTConfig().SidecarFallback());
    ASSERT_TRUE(OmekQT::ConfigLine("enable_sidecar_fallback=0"));
    EXPECT_TRUE(GetOmekQTConfig().mEnableReferenceMovies);
    EXPECT_FALSE(GetOmekQTConfig().SidecarFallback());
    ASSERT_TRUE(OmekQT::ConfigLine("skip_audio_at_speed_ge=4"));
    EXPECT_DOUBLE_EQ(GetOmekQTConfig().mSkipAudioAtSpeedGe, 4.0);
    QemLog::Capture capture;
    EXPECT_FALSE(OmekQT::ConfigLine("no_such_key=1"));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_qt: OmekQT::ConfigLine - unsupported configuration"));
    OmekQTFormat().resetSettings();
    EXPECT_TRUE(GetOmekQTConfig().SidecarFallback());
    EXPECT_DOUBLE_EQ(GetOmekQTConfig().mSkipAudioAtSpeedGe, 1e30);
}

}  // namespace
