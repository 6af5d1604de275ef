// VIVEv clip writing through the adapter: sound in its three layouts, the
// JPEG 2000 sound cache, silent tracks, timecode gaps, frames per essence
// with their ancillary packets, and the clip's frame and sound calls.
#include "omek/kits/OmekVIVEv.h"
#include "omek/kits/OmekVIVEvImp.h"
#include "omek/io/omek_io.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/sdk/vivev/mxf_tk.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace mxftk = opencube::mxf_tk_2_7;

namespace {

class Clip : public OmekVIVEv {
public:
    explicit Clip(unsigned type) : OmekVIVEv(type) {}
    Clip& Picture(int pixel, int x, int y, double fps, int fields = 1)
    {
        mIsValid = true;
        mPixel = pixel;
        mX = x;
        mY = y;
        mFrameRate = fps;
        mFields = fields;
        mHasVideo = true;
        return *this;
    }
    Clip& Sound(int channels, int bits = 24, bool video = true)
    {
        mHasAudio = channels > 0;
        mHasVideo = video;
        mAudio.mChannels = channels;
        mAudio.mBits = bits;
        mAudio.mFrequency = 48000;
        return *this;
    }
    void SetTc(int word) { mTimeCode = word; }
    int Tc() const { return mTimeCode; }
    using OmekVIVEv::mFallbackTimecode;
};

class VIVEvWriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mxftk::test::Reset();
        ASSERT_TRUE(mxftk::InitMXF_TK2("/"));
        VIVEvImp::SetRetrySleep(std::chrono::microseconds(20));
        OmekVIVEv::ResetSettings();
    }
    void TearDown() override
    {
        VIVEvImp::SetRetrySleep(std::chrono::microseconds(5000));
        mxftk::test::Reset();
    }
    qemtest::TempDir mDir;
};

}  // namespace

// ---------------------------------------------------------------------------
// Sound and silence

// Silent frames of a clip without sound: per rate the samples of each
// frame, the first frame of each track carrying the 4096-byte WAVE header.
TEST_F(VIVEvWriteTest, SilentTracksPerRate)
{
    struct Case {
        unsigned type;
        int pixel, x, y;
        double rate;
        int tracks;
        int bytesPerSample;
        std::vector<int> samples;  // per frame; 0 fails that frame
    };
    const Case cases[] = {
        {OmekVIVEv::TypeXdcamHd, 138, 1920, 1080, 25, 4, 2, {1920, 1920, 1920}},
        {OmekVIVEv::TypeXdcamHd, 138, 1920, 1080, 30000.0 / 1001, 4, 2, {1602, 1602, 1602, 1602, 1600, 1602}},
        {OmekVIVEv::TypeXdcamHd, 138, 1920, 1080, 30, 4, 2, {0}},
        {OmekVIVEv::TypeXdcamImx, 122, 720, 608, 25, 1, 4, {1920, 1920}},
        {OmekVIVEv::TypeXdcamDv, 133, 720, 576, 25, 4, 2, {1920, 1920}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " at " + std::to_string(c.rate));
        mxftk::test::Reset();
        ASSERT_TRUE(mxftk::InitMXF_TK2("/"));
        Clip clip(c.type);
        clip.Picture(c.pixel, c.x, c.y, c.rate, 2).Sound(0);
        const std::string path = mDir.File("silence" + std::to_string(c.type) + ".mxf");
        QemLog::Capture capture;
        VIVEvImp imp(clip, path);
        ASSERT_TRUE(imp.Create(true));
        ASSERT_TRUE(imp.NeedsSilence());
        if (c.samples[0] == 0) {
            // 30.0 is no rate of these files: the first frame is the header
            // alone, the next has nothing to write.
            EXPECT_TRUE(imp.WriteDumbAudio());
            EXPECT_FALSE(imp.WriteDumbAudio());
            EXPECT_TRUE(capture.Has("vrel/omek/omek_mxftkimp: VIVEvImp::mpDumbAudio->WriteDumbAudio(): - size_to_write == 0"));
            EXPECT_EQ(mxftk::test::Writes(path, 1), std::vector<int>{4096});
            continue;
        }
        for (std::size_t f = 0; f < c.samples.size(); ++f)
            ASSERT_TRUE(imp.WriteDumbAudio());
        EXPECT_EQ(imp.SilentFrames(), std::int64_t(c.samples.size()));
        for (int t = 1; t <= c.tracks; ++t) {
            std::vector<int> expected;
            for (std::size_t f = 0; f < c.samples.size(); ++f)
                expected.push_back(c.samples[f] * c.bytesPerSample + (f == 0 ? 4096 : 0));
            EXPECT_EQ(mxftk::test::Writes(path, t), expected) << "track " << t;
        }
        EXPECT_TRUE(mxftk::test::Writes(path, c.tracks + 1).empty() || c.type != OmekVIVEv::TypeXdcamHd);
    }
}

// Only XDCAM and P2 files carry silence; a P2 clip must have exactly two
// audio files beside its video.
TEST_F(VIVEvWriteTest, SilenceNeedsItsFileTypeAndTwoP2AudioFiles)
{
    Clip op1a(OmekVIVEv::TypeOp1aDnxhd);
    op1a.Picture(106, 1920, 1080, 25).Sound(0);
    VIVEvImp imp(op1a, mDir.File("op1a.mxf"));
    EXPECT_FALSE(imp.NeedsSilence());
    {
        QemLog::Capture capture;
        EXPECT_FALSE(imp.WriteDumbAudio());
        EXPECT_TRUE(capture.Has("vrel/omek/omek_mxftkimp: VIVEvImp::Mute::GetWriteSize: ERROR - unsupported mxf file type"));
    }

    Clip p2(OmekVIVEv::TypeP2);
    p2.Picture(133, 720, 576, 25, 2).Sound(0);
    for (int i = 0; i < 4; ++i)
        p2.Imps().emplace_back(new VIVEvImp(p2, mDir.File("p2.mxf")));
    QemLog::Capture capture;
    EXPECT_FALSE(p2.Imps()[0]->WriteDumbAudio());
    EXPECT_TRUE(capture.Has(
        "vrel/omek/omek_mxftkimp: VIVEvImp::WriteDumbAudio(): - mrClip.mNumberVIVEvImpArrayObjects != 3"));
    p2.Imps().clear();
}

// The clip's sound per layout: one stream per channel or one interleaved
// stream, the WAVE header in front of each stream's first bytes.
TEST_F(VIVEvWriteTest, SoundLayouts)
{
    struct Case {
        unsigned type;
        int pixel, x, y, channels, bits;
        std::vector<int> streams;  // streams that take sound
        int perStream;             // bytes per stream per call
    };
    const int samples = 1920;
    const Case cases[] = {
        {OmekVIVEv::TypeXdcamHd, 137, 1920, 1080, 2, 16, {1, 2}, samples * 2},
        {OmekVIVEv::TypeOp1aDnxhd, 106, 1920, 1080, 2, 24, {1}, samples * 3 * 2},
        {OmekVIVEv::TypeXdcamImx, 122, 720, 608, 4, 24, {1}, samples * 3 * 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Clip clip(c.type);
        clip.Picture(c.pixel, c.x, c.y, 25, 2).Sound(c.channels, c.bits);
        const std::string path = mDir.File("sound" + std::to_string(c.type) + ".mxf");
        VIVEvImp imp(clip, path);
        ASSERT_TRUE(imp.Create(true));
        const int bytes = samples * ((c.bits + 7) / 8) * c.channels;
        std::vector<char> pcm(std::size_t(bytes), 1);
        ASSERT_TRUE(imp.SaveAudioFrames(0, samples, c.channels, pcm.data(), bytes));
        ASSERT_TRUE(imp.SaveAudioFrames(0, samples, c.channels, pcm.data(), bytes));
        for (int s : c.streams)
            EXPECT_EQ(mxftk::test::Writes(path, s), (std::vector<int>{c.perStream + 4096, c.perStream}));
        EXPECT_EQ(imp.mSamplesWritten, 2 * samples);
    }
}

TEST_F(VIVEvWriteTest, SoundArgumentErrors)
{
    Clip clip(OmekVIVEv::TypeOp1aDnxhd);
    clip.Picture(106, 1920, 1080, 25).Sound(2, 24);
    VIVEvImp imp(clip, mDir.File("errors.mxf"));
    std::vector<char> pcm(100);
    struct Case {
        int samples, channels;
        const void* buffer;
        int size;
        const char* text;
    };
    const Case cases[] = {
        {0, 2, pcm.data(), 100, "samples <= 0 || channels <= 0"},
        {10, 0, pcm.data(), 100, "samples <= 0 || channels <= 0"},
        {10, 2, nullptr, 100, "!pBuffer || allocated <= 0"},
        {10, 2, pcm.data(), 0, "!pBuffer || allocated <= 0"},
        {100, 2, pcm.data(), 100, "4 * channels * samples > allocated"},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        EXPECT_FALSE(imp.SaveAudioFrames(0, c.samples, c.channels, c.buffer, c.size));
        EXPECT_TRUE(capture.Has(std::string("vrel/omek/omek_mxftkimp: VIVEvImp::SaveAudioFrames - ") + c.text))
            << c.text;
    }
    EXPECT_FALSE(imp.IsDirty());
}

// OP1a JPEG 2000 with separate fields at 29.97: sound before the first
// picture is only cached; afterwards each write matches one picture.
TEST_F(VIVEvWriteTest, Jp2kSoundCacheAt2997)
{
    Clip clip(OmekVIVEv::TypeOp1aJp2k);
    clip.Picture(44, 1920, 1080, 30000.0 / 1001, 2).Sound(2, 24);
    const std::string path = mDir.File("jp2k.mxf");
    VIVEvImp imp(clip, path);
    ASSERT_TRUE(imp.Create(true));
    const int frame = 6;  // bytes per sample frame: 2 channels of 24 bits
    std::vector<char> pcm(std::size_t(1602 * frame), 0);
    ASSERT_TRUE(imp.SaveAudioFrames(0, 1602, 2, pcm.data(), int(pcm.size())));
    EXPECT_TRUE(mxftk::test::Writes(path, 1).empty());
    EXPECT_EQ(imp.CachedSamples(), 1602);
    imp.mJp2kVideoIsWritten = true;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(imp.SaveAudioFrames(0, 1602, 2, pcm.data(), int(pcm.size())));
    const std::vector<int> expected = {1602 * frame + 4096, 1602 * frame, 1601 * frame, 1602 * frame, 1601 * frame};
    EXPECT_EQ(mxftk::test::Writes(path, 1), expected);
    EXPECT_EQ(imp.CachedSamples(), 6 * 1602 - 8008);
    EXPECT_TRUE(imp.Jp2kCacheInUse());
    // The drain call at close writes the next share of what is held.
    ASSERT_TRUE(imp.SaveAudioFrames(0, imp.CachedSamples(), 2, nullptr, 0));
    EXPECT_EQ(mxftk::test::Writes(path, 1).back(), 1602 * frame);
    EXPECT_EQ(imp.CachedSamples(), 2);
}

// ---------------------------------------------------------------------------
// Timecode

TEST_F(VIVEvWriteTest, SplitTimecodeFramesPerRate)
{
    int h = 0, m = 0, s = 0, f = 0;
    EXPECT_TRUE(VIVEvImp::SplitTimecode(0x80000012u, 50, &h, &m, &s, &f));
    EXPECT_EQ(f, 25);
    QemLog::Capture capture;
    EXPECT_TRUE(VIVEvImp::SplitTimecode(0x10203027, 25, &h, &m, &s, &f));
    EXPECT_EQ(f, 24);
    EXPECT_EQ(h * 10000 + m * 100 + s, 102030);
    EXPECT_TRUE(capture.HasPart("frames >= frame_rate"));
}

// Runs of continuous source timecode per case: each frame's source word
// (-1: none) and the run durations that result.
TEST_F(VIVEvWriteTest, TimecodeRunsAcrossGaps)
{
    struct Case {
        const char* name;
        double rate;
        std::vector<int> words;
        bool ignoreGap;
        int maxGap;
        std::vector<std::int64_t> durations;
        std::vector<std::int64_t> starts;
    };
    const double df = 30000.0 / 1001;
    const Case cases[] = {
        {"gap", 25, {0x10000000, 0x10000001, 0x10000005}, false, 1000, {2, 1}, {0x10000000, 0x10000005}},
        {"frozen", 25, {0x10000000, 0x10000001, 0x10000001}, false, 1000, {2, 1}, {0x10000000, 0x10000001}},
        {"frozen ignored", 25, {0x10000000, 0x10000001, 0x10000001}, true, 1000, {3}, {0x10000000}},
        {"one run at most", 25, {0x10000000, 0x10000003, 0x10000007}, false, 0, {3}, {0x10000000}},
        {"two runs at most", 25, {0x10000000, 0x10000003, 0x10000007}, false, 2, {1, 2}, {0x10000000, 0x10000003}},
        {"midnight drop frame", df, {0x23595969, 0x00000040, 0x00000041}, false, 1000, {3}, {0x23595969}},
        {"no source after source", 25, {0x10000000, -1, -1, -1}, false, 1000, {1, 3}, {0x10000000, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OmekVIVEv::ResetSettings();
        GlobalVIVEvSettings().ignoreTcGap = c.ignoreGap;
        GlobalVIVEvSettings().maxTcGap = c.maxGap;
        Clip clip(OmekVIVEv::TypeOp1aDvcpro);
        clip.Picture(133, 720, 576, c.rate, 2).Sound(0);
        VIVEvImp imp(clip, mDir.File("tc.mxf"));
        for (int word : c.words) {
            clip.SetTc(word);
            EXPECT_GE(imp.HandleTcGap(), 0);
        }
        std::vector<std::int64_t> durations, starts;
        for (const VIVEvImp::TcSegment& s : imp.TcSegments()) {
            durations.push_back(s.duration);
            starts.push_back(s.start);
        }
        EXPECT_EQ(durations, c.durations);
        EXPECT_EQ(starts, c.starts);
    }
    // The frames without source timecode count on from 00:00:00:00.
    Clip clip(OmekVIVEv::TypeOp1aDvcpro);
    clip.Picture(133, 720, 576, 25, 2).Sound(0);
    VIVEvImp imp(clip, mDir.File("tc2.mxf"));
    clip.SetTc(-1);
    EXPECT_EQ(imp.HandleTcGap(), 0);
    EXPECT_EQ(imp.HandleTcGap(), 1);
    EXPECT_TRUE(imp.TcSegments().front().noSource);
}

TEST_F(VIVEvWriteTest, InvalidSourceTimecodeTakesTheLastValid)
{
    Clip clip(OmekVIVEv::TypeOp1aDvcpro);
    clip.Picture(133, 720, 576, 25, 2).Sound(0);
    VIVEvImp imp(clip, mDir.File("tc.mxf"));
    const struct {
        int word;
        int after;
    } steps[] = {{0x10000000, 0x10000000}, {0x24000000, 0x10000000}, {0x10006000, 0x10000000},
                 {0x10000025, 0x10000000}, {0x10000024, 0x10000024}, {-1, 0x10000024}};
    for (const auto& step : steps) {
        QemLog::Capture capture;
        clip.SetTc(step.word);
        imp.ValidateTc();
        EXPECT_EQ(clip.Tc(), step.after) << std::hex << step.word;
        EXPECT_EQ(capture.Has("vrel/omek/omek_mxftkimp: VIVEvImp::ValidateTc(): found invalid tc."),
                  step.word != step.after);
    }
}
