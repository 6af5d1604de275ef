// Windows Media writing: the WMV clip module's streams and their set-up,
// the writer's sample times, timecodes, settings and preprocessing pass,
// and files read back by libavformat.
#include "omek/codec/OmekWMV.h"
#include "omek/codec/WMWriter.h"
#include "omek/codec/tests/MediaProbe.h"

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoFactory.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/sdk/wmf/WMFormatSdk.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Fixture for the tests that write clips. Each test registers the format anew and starts with an
// empty SDK log, so the log checks see only calls made by that test.
class WmvClip : public ::testing::Test {
protected:
    WmvClip() : registered(OmekFormatRegistry::Register(OmekWMVFormat())) { WMFormatSdkClearLog(); }
    ~WmvClip() override
    {
        if (registered)
            OmekFormatRegistry::Unregister(OmekWMVFormat());
    }

    // Goes through the factory as a program would, and gives nullptr when the clip is refused at
    // creation. Tests usually hold the result in an inner block, so that the clip is destroyed
    // before they read the log or the file.
    std::unique_ptr<OmekWMV> Create(const std::string& path, int count, int x, int y, const std::string& options)
    {
        std::unique_ptr<OmekIo> clip(omek_clip_new(path.c_str(), options.c_str()));
        if (!clip || !clip->CreateSequence(path.c_str(), 0, count, x, y, options.c_str()))
            return nullptr;
        return std::unique_ptr<OmekWMV>(dynamic_cast<OmekWMV*>(clip.release()));
    }

    // Packed three-byte pixels without row padding, so 160 x 120 takes 57600 bytes. The colours
    // depend on column, row and picture number: column 10, row 5 of picture 2 gives 36, 10, 136.
    // Columns from 128 on wrap round in the first byte.
    static std::vector<std::uint8_t> Bgr(int x, int y, int n)
    {
        std::vector<std::uint8_t> p(static_cast<size_t>(x) * y * 3);
        for (int r = 0; r < y; ++r)
            for (int c = 0; c < x; ++c) {
                std::uint8_t* o = &p[(static_cast<size_t>(r) * x + c) * 3];
                o[0] = static_cast<std::uint8_t>(c * 2 + n * 8);
                o[1] = static_cast<std::uint8_t>(r * 2);
                o[2] = static_cast<std::uint8_t>(128 + n * 4);
            }
        return p;
    }

    // Passes on PutFrame's own result, because several tests expect the very first picture to be
    // refused.
    static bool Put(OmekWMV& clip, int x, int y, int n)
    {
        const auto picture = Bgr(x, y, n);
        return clip.PutFrame(reinterpret_cast<const char*>(picture.data()), static_cast<int>(picture.size()), 0,
                             static_cast<int>(picture.size()));
    }

    // Interleaved saw-tooth samples, with a different step for each channel. Values run from -1000
    // to 999 and are shifted into the upper 16 bits of the int; sample 1 of channel 1 is 194 -
    // 1000 = -806 before the shift.
    static std::vector<int> Tone(int frames, int channels)
    {
        std::vector<int> s(static_cast<size_t>(frames) * channels);
        for (int k = 0; k < frames; ++k)
            for (int c = 0; c < channels; ++c)
                s[static_cast<size_t>(k) * channels + c] = static_cast<int>(((k * (c + 1) * 97) % 2000 - 1000) * 65536);
        return s;
    }

    // Matches a whole log line, so a time that is off by one unit fails the test.
    static bool LogHas(const std::string& line)
    {
        const auto log = WMFormatSdkLog();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // Matches by prefix. Callers end the prefix with a space so that stream 1 isn't counted
    // together with a stream 10.
    static int LogCount(const std::string& prefix)
    {
        int n = 0;
        for (const std::string& l : WMFormatSdkLog())
            n += l.compare(0, prefix.size(), prefix) == 0;
        return n;
    }

    // Keeps the destructor from unregistering a format that this fixture did not manage to
    // register.
    bool registered;
    qemtest::TempDir dir;
};

TEST(WMWriterTimes, FrameDurations)
{
    // Durations are in units of 100 ns. The nominal rate 29.97 has to be taken as 30000/1001,
    // giving 333666.67; dividing by 29.97 itself would give 333667.00 and miss the tolerance. In
    // the same way 23.976 stands for 24000/1001.
    EXPECT_NEAR(WMWriter::FrameDuration(29.97), 333666.67, 0.01);
    EXPECT_DOUBLE_EQ(WMWriter::FrameDuration(25.0), 400000.0);
    EXPECT_NEAR(WMWriter::FrameDuration(23.976), 417083.33, 0.01);
}

TEST_F(WmvClip, VideoTimesTimecodesAndReadBack)
{
    QemLog::Capture log;
    const std::string path = dir.File("video.wmv");
    {
        auto clip = Create(path, 4, 160, 120, "essence=1,fps=29.97,count=4,aspectx=4,aspecty=3");
        ASSERT_NE(clip, nullptr);
        for (int n = 0; n < 4; ++n) {
            // Set just before the last picture, so the first three show the counted timecodes and
            // the fourth shows the one given.
            if (n == 3)
                clip->SetTimeCode(0x01020304, 0);
            ASSERT_TRUE(Put(*clip, 160, 120, n)) << n;
        }
        // Defaults: compressed, Windows Media Video 9, quality-based VBR.
        const WMWriter::Settings& s = clip->Writer()->GetSettings();
        EXPECT_EQ(s.encodingMode, 2);
        EXPECT_EQ(s.passesUsed, 1);
        EXPECT_EQ(s.vbrQuality, 90u);
        EXPECT_EQ(s.averageBitRate, 25000000u);
    }
    // Times of 29.97 frames; timecodes from the frames written until the
    // clip sets one.
    EXPECT_TRUE(LogHas("WriteSample 0 0 tc 0x00000000"));
    // Each time is rounded from the frame number times the exact duration: 333666.67, 667333.33
    // and 1001000. Adding up a rounded 333667 would end at 1001001 and fail on the fourth sample.
    EXPECT_TRUE(LogHas("WriteSample 0 333667 tc 0x00000001"));
    EXPECT_TRUE(LogHas("WriteSample 0 667333 tc 0x00000002"));
    EXPECT_TRUE(LogHas("WriteSample 0 1001000 tc 0x01020304"));
    EXPECT_TRUE(LogHas("SetProperty _VBRQUALITY 90"));
    // The SDK numbers streams from 1 but inputs from 0, so this 1 and the 0 in the WriteSample
    // lines belong to the same video.
    EXPECT_TRUE(LogHas("AddAttribute 1 AspectRatioX 4"));
    EXPECT_TRUE(log.HasPart("WMWriter::GetCodecConfiguration(): Option 'wmvc_encoding' not present. Defaulting to "
                            "Quality based VBR."));
    const codectest::ProbedFile probed = codectest::ProbeFile(path);
    ASSERT_TRUE(probed.opened);
    EXPECT_EQ(probed.format, "asf");
    ASSERT_EQ(probed.streams.size(), 1u);
    EXPECT_EQ(probed.streams[0].codec, "wmv2");
    EXPECT_EQ(probed.streams[0].width, 160);
    EXPECT_EQ(probed.streams[0].height, 120);
    // One packet for each picture put: none is dropped or merged.
    EXPECT_EQ(probed.streams[0].packets, 4);
}

TEST_F(WmvClip, UncompressedVideoAndPcmAudio)
{
    QemLog::Capture log;
    const std::string path = dir.File("plain.wmv");
    {
        // With essence=3 the clip carries both kinds; the other tests use 1 for video alone and 2
        // for audio alone.
        auto clip = Create(path, 2, 64, 48,
                           "essence=3,fps=25,count=2,wmvc_compression=0,wmvc_uncompressedformat=3,wmac_compression=0");
        ASSERT_NE(clip, nullptr);
        // 1920 samples are one video frame's worth at 48000 Hz and 25 frames per second.
        // SaveAudioFrames gets the size in bytes, hence the factor 4 for each int.
        const auto tone = Tone(1920, 2);
        for (int n = 0; n < 2; ++n) {
            ASSERT_TRUE(Put(*clip, 64, 48, n));
            ASSERT_TRUE(clip->SaveAudioFrames(n * 1920, 1920, 2, 0, tone.data(), static_cast<int>(tone.size() * 4)));
        }
        const auto& list = *clip->Writer()->GetInputStreamListPointer();
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[1].audioBits, 24);  // the clip's default bits, converted by the writer
        EXPECT_EQ(list[1].audioWithVideo, 1);
        // The PCM stream's defaults.
        const WMWriter::Settings& s = clip->Writer()->GetSettings();
        EXPECT_EQ(s.pcmRate, 48000);
        EXPECT_EQ(s.pcmChannels, 2);
        EXPECT_EQ(s.pcmBits, 16);
    }
    // Audio with video is stamped at the video frame rate.
    EXPECT_TRUE(LogHas("WriteSample 1 400000"));
    const codectest::ProbedFile probed = codectest::ProbeFile(path, true);
    ASSERT_TRUE(probed.opened);
    ASSERT_EQ(probed.streams.size(), 2u);
    EXPECT_EQ(probed.streams[0].codec, "rawvideo");
    EXPECT_EQ(probed.streams[0].pixelFormat, "yuv420p");
    EXPECT_EQ(probed.streams[0].width, 64);
    EXPECT_EQ(probed.streams[1].codec, "pcm_s16le");
    EXPECT_EQ(probed.streams[1].sampleRate, 48000);
    EXPECT_EQ(probed.streams[1].channels, 2);
    // Two blocks of 1920 samples per channel, counted per channel and not over both.
    EXPECT_EQ(probed.streams[1].samples, 3840);

    // The default uncompressed format, RGB555, cannot be stored: the
    // writer's set-up fails with the reason logged.
    auto rgb = Create(dir.File("rgb555.wmv"), 1, 64, 48, "essence=1,fps=25,count=1,wmvc_compression=0");
    // Creation succeeds because the writer is set up only when the first picture arrives, so the
    // failure shows in Put.
    ASSERT_NE(rgb, nullptr);
    EXPECT_FALSE(Put(*rgb, 64, 48, 0));
    EXPECT_TRUE(log.HasPart("OmekWMV::SetUpWriter(): ERROR - WMWriter::Init() failed!"));
}

TEST_F(WmvClip, ChannelPairsMakeTheAudioStreams)
{
    const std::string path = dir.File("five.wma");
    {
        auto clip = Create(path, 1, 16, 16, "essence=2,channels=5,bits=16,count=1");
        ASSERT_NE(clip, nullptr);
        const auto tone = Tone(4800, 5);
        ASSERT_TRUE(clip->SaveAudioFrames(0, 4800, 5, 0, tone.data(), static_cast<int>(tone.size() * 4)));
        const auto& list = *clip->Writer()->GetInputStreamListPointer();
        ASSERT_EQ(list.size(), 3u);
        // Channels are taken two at a time from channel 0, and an odd last one gets a mono stream:
        // five channels give 0-1, 2-3 and 4.
        const int first[] = {0, 2, 4}, channels[] = {2, 2, 1};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(list[i].firstChannel, first[i]);
            EXPECT_EQ(list[i].channels, channels[i]);
            EXPECT_EQ(list[i].inputNumber, i);
        }
        // A two-channel block fills only the first stream.
        WMFormatSdkClearLog();
        // The log was emptied after the five-channel block, so the counts below cover just the
        // narrower blocks. Their positions, 4800 and then 5280, continue where the previous block
        // ended.
        const auto pair = Tone(480, 2);
        ASSERT_TRUE(clip->SaveAudioFrames(4800, 480, 2, 0, pair.data(), static_cast<int>(pair.size() * 4)));
        EXPECT_EQ(LogCount("WriteSample 0 "), 1);
        EXPECT_EQ(LogCount("WriteSample 1 "), 0);
        // A three-channel block reaches into the second stream's first
        // channel only.
        const auto three = Tone(480, 3);
        ASSERT_TRUE(clip->SaveAudioFrames(5280, 480, 3, 0, three.data(), static_cast<int>(three.size() * 4)));
        EXPECT_EQ(LogCount("WriteSample 1 "), 1);
        EXPECT_EQ(LogCount("WriteSample 2 "), 0);
    }
    const codectest::ProbedFile probed = codectest::ProbeFile(path);
    ASSERT_TRUE(probed.opened);
    ASSERT_EQ(probed.streams.size(), 3u);
    for (const auto& s : probed.streams) {
        EXPECT_EQ(s.codec, "wmav2");
        EXPECT_EQ(s.sampleRate, 48000);
    }
}

TEST_F(WmvClip, PeakConstrainedTwoPassVideo)
{
    const std::string path = dir.File("twopass.wmv");
    {
        auto clip = Create(path, 3, 160, 120, "essence=1,fps=25,count=3,wmvc_encoding=3,videopasses=2");
        ASSERT_NE(clip, nullptr);
        // The preprocessing pass takes the clip once, the writing pass again.
        for (int pass = 0; pass < 2; ++pass)
            for (int n = 0; n < 3; ++n)
                ASSERT_TRUE(Put(*clip, 160, 120, n)) << pass << " " << n;
        const WMWriter::Settings& s = clip->Writer()->GetSettings();
        EXPECT_EQ(s.passesUsed, 2);
        EXPECT_EQ(clip->GetMaxPasses(), 2);
    }
    // No rate is given in the options, so the peak is the same 25000000 that the first test finds
    // as the default average.
    EXPECT_TRUE(LogHas("SetProperty _RMAX 25000000"));
    EXPECT_TRUE(LogHas("SetProperty _BMAX 3000"));
    EXPECT_TRUE(LogHas("SetCodecEnumerationSetting video 0 _PASSESUSED 2"));
    EXPECT_TRUE(LogHas("BeginPreprocessingPass 0"));
    EXPECT_TRUE(LogHas("EndPreprocessingPass 0"));
    // Six pictures went in but just three samples came out: those of the preprocessing pass must
    // not reach the file.
    EXPECT_EQ(LogCount("WriteSample 0 "), 3);
    const codectest::ProbedFile probed = codectest::ProbeFile(path);
    ASSERT_TRUE(probed.opened);
    ASSERT_EQ(probed.streams.size(), 1u);
    EXPECT_EQ(probed.streams[0].packets, 3);
}

TEST_F(WmvClip, HeaderChecksAndRefusals)
{
    QemLog::Capture log;
    // Without "count" the clip still writes, with a length of 1.
    const std::string path = dir.File("nocount.wmv");
    {
        auto clip = Create(path, 1, 160, 120, "essence=1,fps=25");
        ASSERT_NE(clip, nullptr);
        EXPECT_TRUE(log.HasPart("OmekWMV::CreateHeader(): ERROR - No 'count' option detected! Reverting to '1'."));
        ASSERT_TRUE(Put(*clip, 160, 120, 0));
        EXPECT_FALSE(clip->PutFrame(nullptr, 0, 0, 0));
        const auto picture = Bgr(160, 120, 0);
        // One spare byte lets the picture start at an odd address and still end inside the buffer.
        // Its size is right, so the misaligned start is what gets it refused.
        std::vector<char> odd(picture.size() + 1);
        EXPECT_FALSE(clip->PutFrame(odd.data() + 1, static_cast<int>(picture.size()), 0,
                                    static_cast<int>(picture.size())));
    }
    // The refused pictures must not spoil the file holding the one that was accepted.
    EXPECT_TRUE(codectest::ProbeFile(path).opened);
    EXPECT_EQ(Create(dir.File("rgb.wmv"), 1, 160, 120, "essence=1,fps=25,count=1,pixel=10"), nullptr);
    EXPECT_TRUE(log.HasPart("OmekWMV::CreateHeader(): ERROR - Unsupported pixel type passed!"));
    // The refused figures are a log line; nothing is printed.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Create(dir.File("bits.wma"), 1, 16, 16, "essence=2,count=1,bits=20,verbose=1"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(log.Has("vrel/omek/omek_wmv: OmekWMV::CreateHeader - Unsupported mAudio.mBits of 20 on file " +
                        dir.File("bits.wma")));
    EXPECT_TRUE(log.Has("vrel/omek/omek_wmv: OmekWMV::CreateHeader - " + dir.File("bits.wma")));
    // An unknown encoding mode fails the writer's set-up at the first frame.
    auto mode = Create(dir.File("mode.wmv"), 1, 160, 120, "essence=1,fps=25,count=1,wmvc_encoding=5");
    ASSERT_NE(mode, nullptr);
    EXPECT_FALSE(Put(*mode, 160, 120, 0));
    EXPECT_TRUE(log.HasPart("Invalid value detected in option 'wmvc_encoding'"));
    EXPECT_TRUE(log.HasPart("OmekWMV::PutFrame(): ERROR - SetUpWriter() failed! Returning failure."));
    // Video and 17 channels need more inputs than the writer has.
    auto wide = Create(dir.File("wide.wmv"), 1, 160, 120, "essence=3,fps=25,count=1,channels=17");
    // By the pairing rule 17 channels make nine audio streams, which with the video is ten inputs.
    ASSERT_NE(wide, nullptr);
    EXPECT_FALSE(Put(*wide, 160, 120, 0));
    EXPECT_TRUE(log.HasPart("WMWriter::Init - more streams than the writer has inputs"));
    // Reading is not implemented.
    std::unique_ptr<OmekIo> reader(omek_clip_new(path.c_str(), ""));
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(reader->AnalyzeHeader("", 0, 0, nullptr));
    EXPECT_TRUE(log.HasPart("OmekWMV::AnalyzeHeader - not implemented"));
}

TEST(WmvCodecIndex, NamesAreComparedExactly)
{
    // Starts at a value that no lookup below should give, so an index left unwritten would be
    // noticed.
    int index = 7;
    EXPECT_TRUE(OmekWMV::GetCodecSystemIndex(WMMEDIATYPE_Video, "Windows Media Video 9", index));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(OmekWMV::GetCodecSystemIndex(WMMEDIATYPE_Audio, "Windows Media Audio 9", index));
    EXPECT_EQ(index, 1);
    // A name that isn't found is still a successful call. Callers must look at the index, where -1
    // means no match; false is kept for a missing name.
    EXPECT_TRUE(OmekWMV::GetCodecSystemIndex(WMMEDIATYPE_Audio, "windows media audio 9", index));
    EXPECT_EQ(index, -1);
    EXPECT_FALSE(OmekWMV::GetCodecSystemIndex(WMMEDIATYPE_Audio, nullptr, index));
}

}  // namespace
