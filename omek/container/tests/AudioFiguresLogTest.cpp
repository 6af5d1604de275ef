// The audio modules print nothing: the figures of a refused header and the
// verbose lines of a good one are log entries of the module's source.

#include "omek/container/OmekAiff.h"
#include "omek/container/OmekMute.h"
#include "omek/container/OmekWave.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class AudioFiguresLog : public ::testing::Test {
protected:
    AudioFiguresLog()
    {
        for (const OmekFormatModule* module : kModules)
            OmekFormatRegistry::Register(*module);
    }
    ~AudioFiguresLog() override
    {
        for (const OmekFormatModule* module : kModules)
            OmekFormatRegistry::Unregister(*module);
    }
    bool HasEntry(unsigned type, const std::string& text) const
    {
        for (const std::string& line : log.OmekTexts(type))
            if (line == text)
                return true;
        return false;
    }
    bool HasEntryPart(unsigned type, const std::string& part) const
    {
        for (const std::string& line : log.OmekTexts(type))
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    const std::vector<const OmekFormatModule*> kModules = { &OmekWaveFormat(), &OmekRf64Format(), &OmekAiffFormat(),
                                                            &OmekMuteFormat() };
    qemtest::TempDir dir;
    QemLog::Capture log;
};

}  // namespace

TEST_F(AudioFiguresLog, RefusedAndVerboseFiguresAreLoggedNotPrinted)
{
    struct Case {
        const char* type;
        const char* prefix;  // source and class of the lines
        bool createTrace;    // a verbose line names the file being created
    };
    const Case cases[] = {
        { "wav", "vrel/omek/omek_wave: OmekWave::", true },
        { "rf64", "vrel/omek/omek_rf64: OmekRf64::", true },
        { "aiff", "vrel/omek/omek_aiff: OmekAiff::", true },
        { "mute", "vrel/omek/omek_mute: OmekMute::", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        log.Clear();
        const std::string path = dir.File(std::string("figures.") + c.type);
        const std::string prefix = std::string(c.prefix) + "CreateHeader - ";
        testing::internal::CaptureStdout();
        for (const char* bad : { "channels=40", "bits=12", "frequency=500" }) {
            std::unique_ptr<OmekIo> clip(OmekIo::New(c.type));
            ASSERT_NE(clip, nullptr);
            EXPECT_FALSE(clip->CreateSequence(path.c_str(), 0, 10, 1, 1, bad));
        }
        std::unique_ptr<OmekIo> good(OmekIo::New(c.type));
        ASSERT_NE(good, nullptr);
        EXPECT_TRUE(good->CreateSequence(path.c_str(), 0, 10, 1, 1, "verbose=1,channels=2,bits=16"));
        good.reset();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

        // The refusals' figures go with their failure lines, verbose or not.
        EXPECT_TRUE(HasEntry(OmekLogError, prefix + "Unsupported mAudio.mChannels of 40 on file " + path));
        EXPECT_TRUE(HasEntry(OmekLogError, prefix + "Unsupported mAudio.mBits of 12 on file " + path));
        EXPECT_TRUE(HasEntry(OmekLogError, prefix + "Unsupported mAudio.mFrequency of 500 Hz on file " + path));
        EXPECT_TRUE(HasEntry(OmekLogError, prefix + "unsupported mAudio.mChannels"));
        // The verbose lines are traces.
        EXPECT_TRUE(HasEntry(OmekLogTrace,
                             prefix + "10.000000 audio sample frames of 16 bits 2 channels 48000 Hz at file offset " +
                                 (std::string(c.type) == "aiff" ? "54" : std::string(c.type) == "mute" ? "0" : "4096")));
        EXPECT_EQ(HasEntry(OmekLogTrace, prefix + path), c.createTrace);
        EXPECT_FALSE(HasEntryPart(OmekLogError, "audio sample frames of"));
    }
}

TEST_F(AudioFiguresLog, ShortFilesLogTheirFrameCounts)
{
    // A 4-frame file asked for 10 frames from frame 6: both shortages are
    // logged with the file's count, the open itself succeeds.
    qemtest::TempDir files;
    for (const char* type : { "wav", "aiff" }) {
        SCOPED_TRACE(type);
        log.Clear();
        const std::string path = files.File(std::string("short.") + type);
        {
            std::unique_ptr<OmekIo> clip(OmekIo::New(type));
            ASSERT_TRUE(clip->CreateSequence(path.c_str(), 0, 4, 1, 1, "channels=1,bits=16"));
            const std::vector<int> samples(4, 0);
            ASSERT_TRUE(clip->SaveAudioFrames(0, 4, 1, 0, samples.data(), 16));
            ASSERT_TRUE(clip->SaveAudioFramesFlush());
        }
        testing::internal::CaptureStdout();
        std::unique_ptr<OmekIo> clip(OmekIo::New(type));
        EXPECT_TRUE(clip->OpenSequenceEx(path.c_str(), 6, 10, "verbose=1", false));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        const bool wave = std::string(type) == "wav";
        const std::string prefix = wave ? "vrel/omek/omek_wave: OmekWave::AnalyzeHeader - "
                                        : "vrel/omek/omek_aiff: OmekAiff::AnalyzeHeader - ";
        EXPECT_TRUE(HasEntry(OmekLogError, prefix + "Insufficient sample frame count of 4 for " +
                                               (wave ? "start" : "offset") + " 6.000000 on file " + path));
        EXPECT_TRUE(HasEntry(OmekLogError, prefix + "Insufficient sample frame count of 4 on file " + path));
        EXPECT_TRUE(HasEntry(OmekLogTrace, prefix + "sample frames 4, " + (wave ? "start" : "offset") +
                                               " 6.000000, wanted 10.000000"));
    }
}
