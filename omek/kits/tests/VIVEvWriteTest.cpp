// VIVEv clip writing through the adapter: sound in its three layouts, the
// JPEG 2000 sound cache, silent tracks, timecode gaps, frames per essence
// with their ancillary packets, and the clip's frame and sound calls.
#include "omek/kits/OmekVIVEv.h"
#include "omek/kits/OmekVIVEvImp.h"
#include "omek/io/omek_io.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/mxfclip/OmekFreeMxf.h"
#include "omek/mxfclip/OmekFreeMxfWriter.h"
#include "omek/codec/AvcIntraCodec.h"
#include "omek/codec/AvcIntraFrameSize.h"
#include "omek/codec/OmekMpeg.h"
#include "omek/io/OmekCallback.h"
#include "omek/io/OmekImage.h"
#include "omek/io/OmekIoFactory.h"
#include "omek/io/OmekSound.h"
#include "omek/io/OmekWrapContext.h"
#include "omek/io/Raster.h"
#include "platform/mxflib/MXFFile.h"
#include "platform/mxflib/Metadata.h"
#include "platform/mxflib/Partition.h"
#include "platform/mxflib/ULMap.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/sdk/vivev/MxfTkFile.h"
#include "platform/sdk/vivev/mxf_tk.h"
#include "qemcore/Trigraph.h"
#include "testing/common/NameTable.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"
#include "VIVEvFrames.h"
#include "VIVEvKitTest.h"
#include "MxfKlvWalk.h"
#include "testing/mxf/MxfLabels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace mxftk = opencube::mxf_tk_2_7;
using vivevtest::SplitAt;
using vivevtest::SplitFixed;
using vivevtest::SplitPictures;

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
    Clip& Compressed(bool on = true)
    {
        mVideo.mBypassCodec = on;
        return *this;
    }
    Clip& P2(const std::string& videoPath)
    {
        SetP2VideoPath(videoPath, "0001AB");
        for (int i = 0; i < 16; ++i)
            mP2UuidBytes[i] = static_cast<unsigned char>(0xA0 + i);
        return *this;
    }
    void Extension(const std::vector<std::uint32_t>& words)
    {
        SetExtensionHeader(words.data(), int(words.size() * 4));
    }
    void SetTc(int word) { mTimeCode = word; }
    void SetOptions(const std::string& options)
    {
        delete[] mOptions;
        mOptions = new char[options.size() + 1];
        std::memcpy(mOptions, options.c_str(), options.size() + 1);
    }
    void SetUserClipName(const std::string& name) { mP2UserClipName = name; }
    int Tc() const { return mTimeCode; }
    using OmekVIVEv::mFallbackTimecode;
};

std::string Shell(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

std::string Utf16Be(const std::string& text)
{
    std::string out;
    for (char c : text) {
        out += '\0';
        out += c;
    }
    return out;
}

class VIVEvWriteTest : public vivevtest::KitTest {
protected:
    // A P2 shot of three streams (picture, two sound tracks) on a card at
    // root, written with the options; its clip XML once patched.
    void WriteP2Shot(const std::string& root, const std::string& options, std::string* xml)
    {
        const std::string video = root + "/CONTENTS/VIDEO/0001AB.MXF";
        Clip clip(OmekVIVEv::TypeP2);
        clip.Picture(133, 720, 576, 25, 2).Sound(2, 16).P2(video);
        clip.SetOptions(options);
        clip.SetUserClipName("My clip");
        for (int i = 0; i < 3; ++i) {
            clip.Imps().emplace_back(new VIVEvImp(clip, i == 0 ? video : root));
            ASSERT_TRUE(clip.Imps().back()->Create(i == 0));
        }
        ASSERT_TRUE(clip.Imps()[0]->StartP2Shot(clip.P2CardRoot(), "0001AB"));
        for (auto& imp : clip.Imps())
            ASSERT_TRUE(imp->EndP2Stream());
        ASSERT_TRUE(clip.Imps()[0]->EndP2Shot());
        clip.Imps().clear();
        ASSERT_TRUE(clip.PatchP2XML());
        *xml = qemtest::ReadFile(root + "/CONTENTS/CLIP/0001AB.XML");
    }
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

// ---------------------------------------------------------------------------
// Frames

namespace {

struct FlavourCase {
    const char* name;
    unsigned type;
    int pixel, x, y, fields;
    const char* encode;  // ffmpeg options making the elementary stream
    const char* split;   // start code of each frame ("" for fixed sizes)
    const char* codec;   // ffprobe's codec name
    int audioStreams;    // silent tracks of a clip without sound
};

const FlavourCase kFlavours[] = {
    {"imx", OmekVIVEv::TypeXdcamImx, 122, 720, 608, 2,
     "-vf scale=720:608 -c:v mpeg2video -g 1 -pix_fmt yuv422p -b:v 30M -f mpeg2video", "\x00\x00\x01\xB3",
     "mpeg2video", 1},
    {"xdcamhd", OmekVIVEv::TypeXdcamHd, 137, 1920, 1080, 2,
     "-vf scale=1920:1080 -c:v mpeg2video -g 1 -pix_fmt yuv422p -b:v 50M -f mpeg2video", "\x00\x00\x01\xB3",
     "mpeg2video", 4},
    {"xdcamdv", OmekVIVEv::TypeXdcamDv, 133, 720, 576, 2, "-c:v dvvideo -pix_fmt yuv420p -f dv", "", "dvvideo", 4},
    {"op1advcpro", OmekVIVEv::TypeOp1aDvcpro, 133, 720, 576, 2, "-c:v dvvideo -pix_fmt yuv420p -f dv", "",
     "dvvideo", 0},
    {"op1adnxhd", OmekVIVEv::TypeOp1aDnxhd, 106, 1920, 1080, 1,
     "-vf scale=1920:1080 -c:v dnxhd -b:v 36M -pix_fmt yuv422p -f dnxhd", "", "dnxhd", 0},
    {"op1ajp2k", OmekVIVEv::TypeOp1aJp2k, 164, 720, 576, 1, "-c:v jpeg2000 -pix_fmt yuv422p -f rawvideo",
     "\xFF\x4F\xFF\x51", "jpeg2000", 0},
};

class VIVEvFlavours : public VIVEvWriteTest, public ::testing::WithParamInterface<FlavourCase> {};

void PrintTo(const FlavourCase& c, std::ostream* out)
{
    *out << c.name;
}

}  // namespace

// Compressed frames of a clip without sound through PutFrame: the file has
// the picture frame-exact (freemxf and ffmpeg), silent tracks where the
// flavour must carry sound, an ancillary packet per frame where on, and the
// start timecode ffprobe reports.
TEST_P(VIVEvFlavours, CompressedFramesReadBack)
{
    const FlavourCase& c = GetParam();
    constexpr int kFrames = 5;
    const std::string elementary = mDir.File("essence.bin");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v " + std::to_string(kFrames) + " " +
          c.encode + " '" + elementary + "' 2>&1");
    const std::string stream = qemtest::ReadFile(elementary);
    const std::string code(c.split, std::strlen(c.split) ? 4 : 0);
    const std::vector<std::string> frames = code.empty() ? SplitFixed(stream, kFrames) : SplitAt(stream, code);
    ASSERT_EQ(frames.size(), std::size_t(kFrames));

    Clip clip(c.type);
    clip.Picture(c.pixel, c.x, c.y, 25, c.fields).Sound(0).Compressed();
    clip.SetStartTimecode(0x10000000);
    const std::string path = mDir.File(std::string(c.name) + ".mxf");
    {
        VIVEvImp imp(clip, path);
        for (int f = 0; f < kFrames; ++f) {
            clip.SetTc(0x10000000 + f);
            const std::string before = frames[f];
            ASSERT_TRUE(imp.PutFrame(frames[f].data(), int(frames[f].size()))) << f;
            ASSERT_EQ(frames[f], before);
        }
        EXPECT_EQ(imp.FramesWritten(), kFrames);
        EXPECT_EQ(imp.SilentFrames(), c.audioStreams > 0 ? kFrames : 0);
        if (imp.AncillaryOn() && c.type != OmekVIVEv::TypeOp1aJp2k) {  // no packets beside JPEG 2000
            const std::vector<std::uint8_t> empty = {'O', 'C', 'A', 'N', 'C', 0, 0};
            EXPECT_EQ(imp.LastAncPacket(), empty);
        }
        ASSERT_TRUE(imp.Flush());
    }
    const std::string probe = Shell("ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,"
                                    "r_frame_rate,channels:format_tags=timecode -of compact '" + path + "' 2>&1");
    EXPECT_NE(probe.find("codec_name=" + std::string(c.codec)), std::string::npos) << probe;
    EXPECT_NE(probe.find("r_frame_rate=25/1"), std::string::npos) << probe;
    EXPECT_NE(probe.find("timecode=10:00:00:00"), std::string::npos) << probe;
    std::size_t audio = 0;
    for (std::size_t at = probe.find("codec_type=audio"); at != std::string::npos;
         at = probe.find("codec_type=audio", at + 1))
        ++audio;
    EXPECT_EQ(audio, std::size_t(c.audioStreams)) << probe;
    if (c.audioStreams > 0) {
        const std::string pcm = Shell("ffmpeg -v error -i '" + path + "' -map 0:a:0 -c copy -f data - 2>/dev/null");
        const int perFrame = c.type == OmekVIVEv::TypeXdcamImx ? 1920 * 2 * 2 : 1920 * 2;
        EXPECT_EQ(pcm.size(), std::size_t(kFrames * perFrame)) << c.name;
        EXPECT_EQ(pcm.find_first_not_of('\0'), std::string::npos);
    }
    const std::string info = Shell("mediainfo --Inform='Video;%Width%x%Height%' '" + path + "' 2>&1");
    if (!info.empty() && info.find("not found") == std::string::npos) {
        EXPECT_NE(info.find(std::to_string(c.x)), std::string::npos) << info;
    }

    OmekFormatRegistry::Register(OmekFreeMxfFormat());
    {
        std::unique_ptr<OmekIo> reader(OmekIo::New("freemxf"));
        ASSERT_TRUE(reader);
        ASSERT_TRUE(reader->OpenSequence(path.c_str(), "count=-1", false));
        reader->mVideo.mBypassCodec = true;
        EXPECT_EQ(reader->mClipCount, kFrames);
        const std::size_t imxSize = 250000;
        for (int f = 0; f < kFrames; ++f) {
            ASSERT_TRUE(reader->OpenFrame(f));
            std::vector<char> buffer(std::size_t(reader->mDataSize) + 8192);
            int ho = 0, hs = 0, dof = 0, ds = 0;
            ASSERT_TRUE(reader->GetFrame(buffer.data(), int(buffer.size()), &ho, &hs, &dof, &ds));
            const std::string expected = c.type == OmekVIVEv::TypeXdcamImx ? frames[f].substr(0, imxSize) : frames[f];
            EXPECT_TRUE(std::string(buffer.data() + dof, std::size_t(ds)) == expected) << c.name << " frame " << f;
        }
    }
    OmekFormatRegistry::Unregister(OmekFreeMxfFormat());
}

INSTANTIATE_TEST_SUITE_P(Flavours, VIVEvFlavours, ::testing::ValuesIn(kFlavours),
                         [](const ::testing::TestParamInfo<FlavourCase>& info) { return std::string(info.param.name); });

namespace {

// The MD5 of each decoded picture of the file's video stream, in the order
// shown; from seconds on, when given (ffmpeg seeks with the file's index,
// then decodes from the key frame it finds up to that time).
std::vector<std::string> PictureHashes(const std::string& path, const char* seconds = nullptr, int pictures = 0)
{
    std::string command = "ffmpeg -v error";
    if (seconds)
        command += std::string(" -ss ") + seconds;
    command += " -i '" + path + "' -map 0:v:0";
    if (pictures > 0)
        command += " -frames:v " + std::to_string(pictures);
    const std::string md5 = Shell(command + " -f framemd5 - 2>&1");
    std::vector<std::string> hashes;
    std::size_t at = 0;
    while (at < md5.size()) {
        const std::size_t end = md5.find('\n', at);
        const std::string line = md5.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const std::size_t comma = line.rfind(',');
        if (!line.empty() && line[0] != '#' && comma != std::string::npos)
            hashes.push_back(line.substr(comma + 1));
        at = end == std::string::npos ? md5.size() : end + 1;
    }
    return hashes;
}

}  // namespace

// Long GOP XDCAM HD pictures (I, P and B, open and closed GOPs, made by
// ffmpeg) through PutFrame: ffmpeg seeks into the file by its index and
// shows the picture of the time asked, as it decodes it from the elementary
// stream. The index marks only the I pictures with a sequence header of a
// closed GOP as random access points and gives the pictures their display
// order; with every picture marked, a seek started decoding at a P or B
// picture and showed another picture or none.
TEST_F(VIVEvWriteTest, LongGopIndexLetsReadersSeek)
{
    constexpr int kFrames = 14;
    for (const char* gop : {"", "-flags +cgop -sc_threshold 1000000000"}) {
        SCOPED_TRACE(*gop ? "closed GOPs" : "open GOPs");
        const std::string elementary = mDir.File("longgop.m2v");
        Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v " + std::to_string(kFrames) +
              " -vf scale=1920:1080 -c:v mpeg2video -g 6 -bf 2 " + gop +
              " -pix_fmt yuv422p -b:v 50M -f mpeg2video '" + elementary + "' 2>&1");
        const std::vector<std::string> pictures = SplitPictures(qemtest::ReadFile(elementary));
        ASSERT_EQ(pictures.size(), std::size_t(kFrames));
        const std::vector<std::string> shown = PictureHashes(elementary);
        ASSERT_EQ(shown.size(), std::size_t(kFrames));

        Clip clip(OmekVIVEv::TypeXdcamHd);
        clip.Picture(137, 1920, 1080, 25, 2).Sound(0).Compressed();
        const std::string path = mDir.File(*gop ? "closed.mxf" : "open.mxf");
        {
            VIVEvImp imp(clip, path);
            for (const std::string& picture : pictures)
                ASSERT_TRUE(imp.PutFrame(picture.data(), int(picture.size())));
            ASSERT_TRUE(imp.Flush());
        }
        EXPECT_EQ(PictureHashes(path), shown);
        const struct {
            const char* seconds;
            int picture;
        } seeks[] = {{"0.12", 3}, {"0.20", 5}, {"0.28", 7}, {"0.36", 9}, {"0.44", 11}};
        for (const auto& seek : seeks) {
            const std::vector<std::string> one = PictureHashes(path, seek.seconds, 1);
            ASSERT_EQ(one.size(), 1u) << "seek to " << seek.seconds << " s";
            EXPECT_EQ(one[0], shown[std::size_t(seek.picture)]) << "seek to " << seek.seconds << " s";
        }
    }
}

// The coded IMX frame sizes: both 525-line IMX50 sizes pass without the
// size warning, others are written with it; a compressed IMX40 frame longer
// than its size is cut to it.
TEST_F(VIVEvWriteTest, ImxFrameSizes)
{
    Clip clip(OmekVIVEv::TypeXdcamImx);
    clip.Picture(122, 720, 486, 30000.0 / 1001, 2).Sound(0);
    const std::string path = mDir.File("imx.mxf");
    VIVEvImp imp(clip, path);
    ASSERT_TRUE(imp.Create(true));
    for (int size : {208540, 208541, 208539}) {
        QemLog::Capture capture;
        const std::vector<char> frame(std::size_t(size), 1);
        EXPECT_TRUE(imp.PutFrameCallbackIMX(frame.data(), size));
        EXPECT_EQ(capture.HasPart("encoded frame has not the exact size"), size == 208539) << size;
    }
    EXPECT_EQ(mxftk::test::Writes(path, 0), (std::vector<int>{208540, 208541, 208539}));

    Clip imx40(OmekVIVEv::TypeXdcamImx);
    imx40.Picture(123, 720, 608, 25, 2).Sound(0).Compressed();
    const std::string path40 = mDir.File("imx40.mxf");
    VIVEvImp imp40(imx40, path40);
    const std::vector<char> frame(300000, 2);
    ASSERT_TRUE(imp40.PutFrame(frame.data(), int(frame.size())));
    EXPECT_EQ(mxftk::test::Writes(path40, 0), std::vector<int>{200000});
}

// AVC-Intra: a P2 stream keeps the parameter set of its first frame, later
// frames lose theirs and start with an access unit delimiter (the caller's
// frame unchanged); an OP1a stream without parameter set gets its format's
// in front.
TEST_F(VIVEvWriteTest, AvcIntraParameterSets)
{
    const int frameSize = avcintra::GetCompressedFrameSize(143, 1080, 25);
    ASSERT_GT(frameSize, 0);
    const std::string root = mDir.File("CARD");
    const std::string video = root + "/CONTENTS/VIDEO/0001AB.MXF";
    Clip p2(OmekVIVEv::TypeP2);
    p2.Picture(143, 1920, 1080, 25, 2).Sound(0).Compressed().P2(video);
    for (int i = 0; i < 3; ++i) {
        p2.Imps().emplace_back(new VIVEvImp(p2, i == 0 ? video : root));
        ASSERT_TRUE(p2.Imps().back()->Create(i == 0));
    }
    VIVEvImp& imp = *p2.Imps()[0];
    ASSERT_TRUE(imp.StartP2Shot(p2.P2CardRoot(), "0001AB"));
    std::vector<std::string> frames;
    for (int f = 0; f < 2; ++f) {
        std::string frame(std::size_t(frameSize + 512), char(0xA0 + f));
        frame.replace(0, 4, std::string("\x00\x00\x00\x01", 4));
        frame.replace(512, 6, std::string("\x00\x00\x00\x01\x09\x50", 6));  // no AUD of the P2 kind
        frames.push_back(frame);
    }
    for (std::string& f : frames) {
        const std::string before = f;
        ASSERT_TRUE(imp.PutFrame(f.data(), int(f.size())));
        EXPECT_EQ(f, before);
    }
    EXPECT_EQ(imp.FramesWritten(), 2);
    for (auto& a : p2.Imps())
        EXPECT_TRUE(a->EndP2Stream());
    EXPECT_TRUE(imp.EndP2Shot());
    p2.Imps().clear();
    const std::string file = qemtest::ReadFile(video);
    EXPECT_NE(file.find(frames[0]), std::string::npos);
    const std::string second = std::string("\x00\x00\x00\x01\x09\x10", 6) + frames[1].substr(518, 64);
    EXPECT_NE(file.find(second), std::string::npos);

    Clip op1a(OmekVIVEv::TypeOp1aAvcIntra);
    op1a.Picture(143, 1920, 1080, 25, 2).Sound(0).Compressed();
    const std::string path = mDir.File("avci.mxf");
    VIVEvImp writer(op1a, path);
    const std::string bare(std::size_t(frameSize), '\x22');
    ASSERT_TRUE(writer.PutFrame(bare.data(), int(bare.size())));
    EXPECT_EQ(mxftk::test::Writes(path, 0), (std::vector<int>{512, frameSize}));
}

// A sequence parameter set of a High 4:2:2 stream, written bit by bit:
// the raster, depth and subsampling read from it, and parameter sets whose values lie outside
// their ranges (a scaling-list step that would overflow the sum, cropping
// offsets whose sum wraps) refused rather than read as another raster.
TEST(VIVEvPictureFacts, AvcIntraRasterFromTheSequenceParameterSet)
{
    struct Bits {
        std::vector<bool> bits;
        void Put(std::uint64_t v, int n)
        {
            for (int i = n - 1; i >= 0; --i)
                bits.push_back(((v >> i) & 1) != 0);
        }
        void Ue(std::uint64_t v)
        {
            int n = 0;
            while ((v + 1) >> (n + 1))
                ++n;
            Put(0, n);
            Put(v + 1, n + 1);
        }
        void Se(std::int64_t v) { Ue(v > 0 ? std::uint64_t(2 * v - 1) : std::uint64_t(-2 * v)); }
        // Start code, NAL header and the bytes with emulation prevention.
        std::vector<mxflib::UInt8> Nal()
        {
            Put(1, 1);
            while (bits.size() % 8)
                bits.push_back(false);
            std::vector<mxflib::UInt8> out = {0, 0, 1, 0x67};
            int zeros = 0;
            for (std::size_t i = 0; i < bits.size(); i += 8) {
                mxflib::UInt8 b = 0;
                for (int k = 0; k < 8; ++k)
                    b = mxflib::UInt8(b << 1 | (bits[i + k] ? 1 : 0));
                if (zeros >= 2 && b <= 3) {
                    out.push_back(3);
                    zeros = 0;
                }
                out.push_back(b);
                zeros = b == 0 ? zeros + 1 : 0;
            }
            out.insert(out.end(), {0, 0, 1});
            return out;
        }
    };
    const struct {
        const char* name;
        std::int64_t scaleDelta;  // of the first scaling list; 0: no lists
        std::uint64_t cropLeft, cropRight, cropBottom;
        int width, height;        // 0: refused
    } cases[] = {
        {"1080 lines of fields, 8 lines cropped", 0, 0, 0, 4, 1920, 1080},
        {"a scaling list", 5, 0, 0, 4, 1920, 1080},
        {"a scaling step beyond 127", 0x7fffffff, 0, 0, 4, 0, 0},
        {"a scaling step below -128", -200, 0, 0, 4, 0, 0},
        {"cropping offsets whose sum wraps", 0, 0xfffffff0u, 0x20, 4, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bits b;
        b.Put(122, 8);  // profile_idc: High 4:2:2
        b.Put(0, 16);   // constraint flags, level_idc
        b.Ue(0);        // seq_parameter_set_id
        b.Ue(2);        // chroma_format_idc 4:2:2
        b.Ue(2);        // bit depths
        b.Ue(2);
        b.Put(0, 1);                    // qpprime_y_zero_transform_bypass_flag
        b.Put(c.scaleDelta != 0, 1);    // seq_scaling_matrix_present_flag
        for (int list = 0; c.scaleDelta != 0 && list < 8; ++list) {
            b.Put(list == 0, 1);
            for (int j = 0; list == 0 && j < 16; ++j)
                b.Se(j == 0 ? c.scaleDelta : 0);
        }
        b.Ue(0);    // log2_max_frame_num_minus4
        b.Ue(2);    // pic_order_cnt_type
        b.Ue(0);    // max_num_ref_frames
        b.Put(0, 1);
        b.Ue(119);  // 120 macroblocks wide
        b.Ue(33);   // 34 map units of field pairs high: 1088 lines
        b.Put(0, 1);  // frame_mbs_only_flag
        b.Put(0, 1);  // mb_adaptive_frame_field_flag
        b.Put(1, 1);  // direct_8x8_inference_flag
        b.Put(1, 1);  // frame_cropping_flag
        b.Ue(c.cropLeft);
        b.Ue(c.cropRight);
        b.Ue(0);
        b.Ue(c.cropBottom);
        b.Put(0, 1);  // vui_parameters_present_flag
        const mxftk::detail::PictureFacts f = mxftk::detail::FactsOf(mxftk::essence_avc_intra, b.Nal());
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        // 10-bit 4:2:2 where the set is read, nothing where it is refused.
        EXPECT_EQ(f.depth, c.width ? 10 : 0);
        EXPECT_EQ(f.hsub, c.width ? 2 : 0);
        EXPECT_EQ(f.vsub, c.width ? 1 : 0);
    }
}

// Ancillary packets: the extension header's ANC packets become one
// "OCANC" packet of MXF ancillary packet records; a header without packets
// gives the empty packet.
TEST_F(VIVEvWriteTest, AncillaryPacketsAndRecords)
{
    Clip clip(OmekVIVEv::TypeOp1aDnxhd);
    clip.Picture(106, 1920, 1080, 25, 2).Sound(0).Compressed();
    // Magic, a VANC packet on line 9 (DID 0x61, SDID 0x01, 3 bytes), "ANF",
    // the same packet of field 2, end.
    const std::uint32_t tag = 0x03016149u | 0x80u;
    const std::uint32_t anf = 0x00464E41u;
    clip.Extension({0xFEEDF00Du, tag, 0x00332211u, anf, tag, 0x00665544u, 0});
    const std::string path = mDir.File("anc.mxf");
    VIVEvImp imp(clip, path);
    ASSERT_TRUE(imp.Create(true));
    ASSERT_TRUE(imp.AncillaryOn());
    ASSERT_TRUE(imp.WriteAncPacket(imp.GetStreamTask()->AncillaryStream()));
    const std::vector<std::uint8_t>& packet = imp.LastAncPacket();
    ASSERT_EQ(packet.size(), std::size_t(7 + 2 * 16));
    EXPECT_EQ(std::string(packet.begin(), packet.begin() + 5), "OCANC");
    EXPECT_EQ(packet[5] * 256 + packet[6], 2);
    const std::uint8_t first[16] = {0, 9, 0x02, 4, 0, 10, 0x00, 0xFF, 0xFF, 0x61, 0x01, 3, 0x11, 0x22, 0x33,
                                    std::uint8_t((4 + 10 + 0xFF + 0xFF + 0x61 + 1 + 3 + 0x11 + 0x22 + 0x33) & 0xFF)};
    EXPECT_TRUE(std::equal(first, first + 16, packet.begin() + 7));
    // Field 2 of a 1080-line clip: line 9 + 563 = 572, wrapping 0x03.
    EXPECT_EQ(packet[7 + 16] * 256 + packet[7 + 17], 572);
    EXPECT_EQ(packet[7 + 18], 0x03);

    clip.Extension({0xFEEDF00Du, 0});
    QemLog::Capture capture;
    ASSERT_TRUE(imp.WriteAncPacket(imp.GetStreamTask()->AncillaryStream()));
    EXPECT_EQ(imp.LastAncPacket(), (std::vector<std::uint8_t>{'O', 'C', 'A', 'N', 'C', 0, 0}));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_mxftkimp: VIVEvImp::WriteAncPacket - Writing empty ANC packet."));

    // A record that does not fit its output, or whose data runs past the
    // header, is refused.
    std::uint8_t out[64];
    int length = 0;
    const std::uint32_t words[4] = {0xFEEDF00Du, tag, 0x00332211u, 0};
    EXPECT_TRUE(clip.PackAuxData(2, false, tag, words, 16, out, 64, &length));
    EXPECT_EQ(length, 16);
    EXPECT_FALSE(clip.PackAuxData(2, false, tag, words, 16, out, 15, &length));
    EXPECT_FALSE(clip.PackAuxData(3, false, tag, words, 14, out, 64, &length));
    EXPECT_FALSE(clip.PackAuxData(2, false, tag, nullptr, 16, out, 64, &length));
}

// A pixel type the file type cannot carry fails the frame with a reason.
TEST_F(VIVEvWriteTest, UnsupportedPixelTypeFailsTheFrame)
{
    Clip clip(OmekVIVEv::TypeOp1aDvcpro);
    clip.Picture(3, 720, 576, 25, 2).Sound(0);
    VIVEvImp imp(clip, mDir.File("uyvy.mxf"));
    const std::vector<char> frame(720 * 576 * 2, 0x10);
    QemLog::Capture capture;
    EXPECT_FALSE(imp.PutFrame(frame.data(), int(frame.size())));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_mxftkimp: VIVEvImp::PutFrame - unsupported pixel type"));
    EXPECT_EQ(imp.FramesWritten(), 0);
}

// Uncompressed XDCAM HD 35 Mbit/s frames: the caller's 1920-wide frame is
// narrowed in the adapter's buffer, the MPEG-2 encoder's frames reach the
// file (the last ones at flush) with bit_rate_value 87500.
TEST_F(VIVEvWriteTest, EncodedXdcamHdFrames)
{
    Clip clip(OmekVIVEv::TypeXdcamHd);
    clip.Picture(138, 1920, 1080, 25, 2).Sound(0);
    const std::string path = mDir.File("hd35.mxf");
    constexpr int kFrames = 4;
    {
        VIVEvImp imp(clip, path);
        std::vector<char> frame(std::size_t(1920) * 1080 * 2);
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = char(i % 2 ? 0x30 + (i / 3840) % 64 : 0x80);
        const std::vector<char> before = frame;
        for (int f = 0; f < kFrames; ++f)
            ASSERT_TRUE(imp.PutFrame(frame.data(), int(frame.size())));
        EXPECT_EQ(frame, before);
        ASSERT_TRUE(imp.Flush());
        EXPECT_EQ(imp.FramesWritten(), kFrames);
    }
    const std::string probe =
        Shell("ffprobe -v error -count_frames -show_entries stream=codec_name,width,height,nb_read_frames -of compact '" +
              path + "' 2>&1");
    EXPECT_NE(probe.find("codec_name=mpeg2video|width=1440|height=1080"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(kFrames)), std::string::npos) << probe;
    const std::string file = qemtest::ReadFile(path);
    const std::size_t header = file.find(std::string("\x00\x00\x01\xB3", 4));
    ASSERT_NE(header, std::string::npos);
    const auto byte = [&](std::size_t i) { return unsigned(static_cast<unsigned char>(file[header + i])); };
    EXPECT_EQ((byte(8) << 10) | (byte(9) << 2) | (byte(10) >> 6), 87500u);
}

// Uncompressed 8-bit 4:2:2 frames through the DV, DNxHD and IMX encoders:
// every frame reaches the file (the parallel encoders' last ones at flush).
TEST_F(VIVEvWriteTest, EncodedFramesPerEssence)
{
    const struct {
        const char* name;
        unsigned type;
        int pixel, x, y, fields;
        const char* codec;
        const char* size;
    } cases[] = {
        {"dv", OmekVIVEv::TypeOp1aDvcpro, 133, 720, 576, 2, "dvvideo", "width=720|height=576"},
        {"dnxhd", OmekVIVEv::TypeOp1aDnxhd, 106, 1920, 1080, 1, "dnxhd", "width=1920|height=1080"},
        {"imx", OmekVIVEv::TypeXdcamImx, 122, 720, 576, 2, "mpeg2video", "width=720|height=608"},
    };
    constexpr int kFrames = 6;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Clip clip(c.type);
        clip.Picture(c.pixel, c.x, c.y, 25, c.fields).Sound(0);
        const std::string path = mDir.File(std::string("enc_") + c.name + ".mxf");
        {
            VIVEvImp imp(clip, path);
            std::vector<char> frame(std::size_t(c.x) * c.y * 2);
            for (std::size_t i = 0; i < frame.size(); ++i)
                frame[i] = char(i % 2 ? 0x40 + (i / 64) % 128 : 0x80);
            for (int f = 0; f < kFrames; ++f)
                ASSERT_TRUE(imp.PutFrame(frame.data(), int(frame.size())));
            ASSERT_TRUE(imp.Flush());
            EXPECT_EQ(imp.FramesWritten(), kFrames);
        }
        const std::string probe = Shell("ffprobe -v error -count_frames -select_streams v -show_entries "
                                        "stream=codec_name,width,height,nb_read_frames -of compact '" + path + "' 2>&1");
        EXPECT_NE(probe.find(std::string("codec_name=") + c.codec + "|" + c.size), std::string::npos) << probe;
        EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(kFrames)), std::string::npos) << probe;
    }
}

// Long-GOP XDCAM HD frames handed over with their source (the record form
// of PutFrame) are rewrapped: with head and tail wrapping the whole GOPs
// pass unchanged and the cut GOP at the head is re-encoded; without it
// every frame is re-encoded. Either way every frame reaches the file, the
// held ones at close, and decodes.
TEST_F(VIVEvWriteTest, TranswrappedLongGopFrames)
{
    const bool registered = OmekFormatRegistry::Register(OmekMpegFormat());
    const std::string source = mDir.File("source.m2v");
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=s=1920x1080:r=25:d=1 -c:v mpeg2video "
                           "-pix_fmt yuv422p -b:v 40M -g 12 -bf 0 -sc_threshold 1000000000 -aspect 16:9 '" +
                           source + "'")
                              .c_str()),
              0);
    std::unique_ptr<OmekIo> in(omek_clip_new(source.c_str(), ""));
    ASSERT_TRUE(in && in->OpenSequence(source.c_str(), 0, -1, "", false));
    in->mVideo.mBypassCodec = true;
    constexpr int kFirst = 5, kCount = 16, kFirstWholeGop = 12;
    std::vector<std::string> sourceFrames;
    for (int n = kFirst; n < kFirst + kCount; ++n) {
        std::vector<char> buffer(static_cast<std::size_t>(in->mDataSize) + 8192);
        int h = 0, hs = 0, d = 0, ds = 0;
        ASSERT_TRUE(in->OpenFrame(n));
        ASSERT_TRUE(in->GetFrame(buffer.data(), int(buffer.size()), &h, &hs, &d, &ds)) << n;
        in->CloseFrame();
        sourceFrames.emplace_back(buffer.data() + d, std::size_t(ds));
    }
    OmekFormatRegistry::Register(OmekFreeMxfFormat());
    for (const bool wrapping : {true, false}) {
        SCOPED_TRACE(wrapping ? "head and tail wrapping" : "transcode only");
        ASSERT_TRUE(OmekVIVEv::ConfigLine(wrapping ? "xdcamhd_head_and_tail_wrapping_enabled=1"
                                                   : "xdcamhd_head_and_tail_wrapping_enabled=0"));
        const std::string path = mDir.File(wrapping ? "rewrap.mxf" : "transcode.mxf");
        QemLog::Capture log;
        {
            Clip clip(OmekVIVEv::TypeXdcamHd);
            ASSERT_TRUE(clip.CreateSequence(path.c_str(), 0, -1, 1920, 1080, "pixel=126,fps=25,essence=1"));
            QemCore::Raster raster;
            raster.width = 1920;
            raster.height = 1080;
            for (int k = 0; k < kCount; ++k) {
                std::string frame = sourceFrames[std::size_t(k)];
                OmekImage image;
                image.mpBuffer = frame.data();
                image.mAllocated = int(frame.size());
                image.mDataOffset = 0;
                image.mDataSize = int(frame.size());
                const OmekWrapContext wrap{in.get(), nullptr, kFirst + k};
                ASSERT_TRUE(clip.PutFrame(&image, raster, &wrap)) << k;
                EXPECT_EQ(frame, sourceFrames[std::size_t(k)]);
            }
            ASSERT_EQ(clip.Imps().size(), 1u);
            EXPECT_TRUE(clip.Imps()[0]->IsTranswrapping());
            EXPECT_LT(clip.Imps()[0]->FramesWritten(), kCount);  // the engine holds frames back
        }
        EXPECT_FALSE(log.Has("OmekTranswrapMpeg::"));
        EXPECT_FALSE(log.Has("PutTranswrappedFramesXDCamHD"));
        const std::string probe = Shell("ffprobe -v error -count_frames -select_streams v -show_entries "
                                        "stream=codec_name,width,height,nb_read_frames -of compact '" + path + "' 2>&1");
        EXPECT_NE(probe.find("codec_name=mpeg2video|width=1920|height=1080"), std::string::npos) << probe;
        EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(kCount)), std::string::npos) << probe;
        std::unique_ptr<OmekIo> reader(OmekIo::New("freemxf"));
        ASSERT_TRUE(reader);
        ASSERT_TRUE(reader->OpenSequence(path.c_str(), "count=-1", false));
        reader->mVideo.mBypassCodec = true;
        ASSERT_EQ(reader->mClipCount, kCount);
        for (int k = 0; k < kCount; ++k) {
            ASSERT_TRUE(reader->OpenFrame(k));
            std::vector<char> buffer(std::size_t(reader->mDataSize) + 8192);
            int ho = 0, hs = 0, dof = 0, ds = 0;
            ASSERT_TRUE(reader->GetFrame(buffer.data(), int(buffer.size()), &ho, &hs, &dof, &ds));
            const bool same = std::string(buffer.data() + dof, std::size_t(ds)) == sourceFrames[std::size_t(k)];
            const bool passed = wrapping && kFirst + k >= kFirstWholeGop;
            EXPECT_EQ(same, passed) << "frame " << k;
        }
    }
    OmekFormatRegistry::Unregister(OmekFreeMxfFormat());
    in.reset();
    if (registered)
        OmekFormatRegistry::Unregister(OmekMpegFormat());
}

// ---------------------------------------------------------------------------
// Closing metadata

// The identification names the writing application: supplier and
// application name always, the version only where the flavour has one and
// the product is known; a model name is cut to 29 characters.
TEST_F(VIVEvWriteTest, IdentificationOfTheWritingApplication)
{
    const std::string longModel = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";  // 40 characters
    const struct {
        unsigned type;
        int pixel, x, y;
        const char* model;
        const char* name;
        bool version;
    } cases[] = {
        {OmekVIVEv::TypeOp1aDnxhd, 106, 1920, 1080, "", "Moravent", true},
        {OmekVIVEv::TypeXdcamImx, 122, 720, 608, "", "Moravent", false},
        {OmekVIVEv::TypeOp1aDnxhd, 106, 1920, 1080, "model=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn",
         "ABCDEFGHIJKLMNOPQRSTUVWXYZabc", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OmekVIVEv::ResetSettings();
        if (*c.model) {
            ASSERT_TRUE(OmekVIVEv::ConfigLine(c.model));
        }
        Clip clip(c.type);
        clip.Picture(c.pixel, c.x, c.y, 25, 2).Sound(0);
        const std::string path = mDir.File("ident" + std::to_string(n++) + ".mxf");
        {
            VIVEvImp imp(clip, path);
            ASSERT_TRUE(imp.Create(true));
            ASSERT_TRUE(imp.Flush());
        }
        const std::string file = qemtest::ReadFile(path);
        EXPECT_NE(file.find(Utf16Be("QEM")), std::string::npos);
        EXPECT_NE(file.find(Utf16Be(c.name)), std::string::npos);
        EXPECT_EQ(file.find(Utf16Be(std::string(c.name) + "d")), std::string::npos);
        EXPECT_EQ(file.find(Utf16Be("6.0.0.0")) != std::string::npos, c.version);
    }
    OmekVIVEv::ResetSettings();
}

// The OP-Atom material package takes the file's name without folder and
// extension; a name without extension keeps the kit's package name.
TEST_F(VIVEvWriteTest, OpAtomPackageNames)
{
    Clip clip(OmekVIVEv::TypeAvidOpAtom);
    clip.Picture(106, 1920, 1080, 25).Sound(0);
    const std::string path = mDir.File("folder\\take1.mxf");
    {
        VIVEvImp imp(clip, path);
        ASSERT_TRUE(imp.Create(true));
        EXPECT_TRUE(imp.OverwriteLowLevelSourcePackageName());
        EXPECT_TRUE(imp.OverwriteMaterialPackageName());
        ASSERT_TRUE(imp.GetKitFile()->flush());
    }
    EXPECT_NE(qemtest::ReadFile(path).find(Utf16Be("take1")), std::string::npos);

    VIVEvImp bare(clip, mDir.File("nodot"));
    ASSERT_TRUE(bare.Create(true));
    QemLog::Capture capture;
    EXPECT_TRUE(bare.OverwriteMaterialPackageName());
    EXPECT_TRUE(capture.HasPart("dot < 0"));
    Clip op1a(OmekVIVEv::TypeOp1aDnxhd);
    op1a.Picture(106, 1920, 1080, 25).Sound(0);
    VIVEvImp notOpAtom(op1a, mDir.File("op1a.mxf"));
    EXPECT_FALSE(notOpAtom.OverwriteMaterialPackageName());
}

// The keys the MXF writers share with this module follow its settings.
TEST_F(VIVEvWriteTest, SharedToolkitKeysReachTheMxfWriters)
{
    ASSERT_TRUE(OmekVIVEv::ConfigLine("ignoretcgap=1"));
    ASSERT_TRUE(OmekVIVEv::ConfigLine("max_tc_gap=7"));
    ASSERT_TRUE(OmekVIVEv::ConfigLine("transcoding_bypass_scaler=1"));
    const OmekFreeMxfWriterSettings& w = GlobalOmekFreeMxfWriterSettings();
    EXPECT_TRUE(w.ignoreTcGap);
    EXPECT_EQ(w.maxTcGap, 7);
    EXPECT_TRUE(w.transcodingBypassScaler);
    OmekVIVEv::ResetSettings();
    EXPECT_FALSE(w.ignoreTcGap);
    EXPECT_EQ(w.maxTcGap, 1000);
}

// ---------------------------------------------------------------------------
// The clip's calls

// An XDCAM IMX clip of 8 channels fed 2: the other 6 are written as
// silence in every interleaved sample.
TEST_F(VIVEvWriteTest, ClipSoundBloatedToItsChannels)
{
    const std::string path = mDir.File("imx8.mxf");
    std::vector<int> in(1920 * 2);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = int((0x1000 + i) << 16);
    {
        Clip clip(OmekVIVEv::TypeXdcamImx);
        ASSERT_TRUE(clip.CreateSequence(path.c_str(), 0, -1, 720, 576, "pixel=122,fps=25,essence=3"));
        ASSERT_EQ(clip.GetAudioChannels(), 8);
        clip.Compressed();
        std::string frame(250000, '\0');
        frame.replace(0, 4, std::string("\x00\x00\x01\xB3", 4));
        ASSERT_TRUE(clip.PutFrame(frame.data(), int(frame.size()), 0, int(frame.size())));
        QemLog::Capture capture;
        ASSERT_TRUE(clip.SaveAudioFrames(0, 1920, 2, 0, in.data(), int(in.size() * 4)));
        EXPECT_TRUE(capture.Has("vrel/omek/omek_vivev: OmekVIVEv::SaveAudioFrames - bloating file"));
        EXPECT_EQ(mxftk::test::Writes(path, 1), std::vector<int>{4096 + 1920 * 8 * 2});
        EXPECT_TRUE(clip.SaveAudioFrames(0, 0, 0, 0, nullptr, 0));  // the flush call
    }
    const std::string pcm = Shell("ffmpeg -v error -i '" + path + "' -map 0:a:0 -c copy -f data - 2>/dev/null");
    ASSERT_EQ(pcm.size(), std::size_t(1920 * 8 * 2));
    for (int s = 0; s < 1920; s += 97) {
        const auto sample = [&](int c) {
            const std::size_t at = (std::size_t(s) * 8 + c) * 2;
            return int(static_cast<unsigned char>(pcm[at])) | int(static_cast<unsigned char>(pcm[at + 1])) << 8;
        };
        EXPECT_EQ(sample(0), 0x1000 + 2 * s);
        EXPECT_EQ(sample(1), 0x1000 + 2 * s + 1);
        for (int c = 2; c < 8; ++c)
            EXPECT_EQ(sample(c), 0) << s << " " << c;
    }
}

// Sound already in the clip's stored layout (GenericPutAudioEditUnit) goes
// to the file unconverted: interleaved for IMX, one block per channel for
// OP1a DVCPRO; a buffer shorter than the layout needs is refused.
TEST_F(VIVEvWriteTest, StoredFormatSoundPassesThrough)
{
    const std::string dv = mDir.File("dv.dv");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 1 -c:v dvvideo -pix_fmt yuv420p "
          "-f dv '" + dv + "' 2>&1");
    const struct {
        const char* name;
        unsigned type;
        const char* options;
        int channels, bits;
        bool planar;
    } cases[] = {
        {"imx", OmekVIVEv::TypeXdcamImx, "pixel=122,fps=25,channels=4,bits=16", 4, 16, false},
        {"dvcpro", OmekVIVEv::TypeOp1aDvcpro, "pixel=133,fps=25,fields=2,channels=2,bits=24", 2, 24, true},
    };
    constexpr int kSamples = 1920;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = mDir.File(std::string(c.name) + ".mxf");
        const int bps = c.bits / 8;
        std::string stored(std::size_t(kSamples) * c.channels * bps, '\0');
        for (std::size_t i = 0; i < stored.size(); ++i)
            stored[i] = char((i * 7 + i / 251) & 0xFF);
        {
            Clip clip(c.type);
            ASSERT_TRUE(clip.CreateSequence(path.c_str(), 0, -1, 720, 576, c.options));
            ASSERT_EQ(clip.GetAudioChannels(), c.channels);
            clip.Sound(c.channels, c.bits).Compressed();  // picture and sound in one file
            std::string frame = c.type == OmekVIVEv::TypeXdcamImx ? std::string(250000, '\0') : qemtest::ReadFile(dv);
            if (c.type == OmekVIVEv::TypeXdcamImx)
                frame.replace(0, 4, std::string("\x00\x00\x01\xB3", 4));
            ASSERT_TRUE(clip.PutFrame(frame.data(), int(frame.size()), 0, int(frame.size())));
            OmekSoundProps format;
            clip.GetSoundProps(&format, kSamples);
            EXPECT_EQ(format.mPlanar, c.planar);
            OmekSoundProps cleared;
            OmekSoundBuffer buffer(stored.data(), int(stored.size()), cleared, format);
            buffer.mDataSize = int(stored.size());
            ASSERT_TRUE(clip.GenericPutAudioEditUnit(buffer, format, 0, 0));
            EXPECT_FALSE(clip.mAudio.mBypassCodec);
            if (c.planar) {
                for (int ch = 1; ch <= c.channels; ++ch)
                    EXPECT_EQ(mxftk::test::Writes(path, ch), std::vector<int>{4096 + kSamples * bps}) << ch;
            } else {
                EXPECT_EQ(mxftk::test::Writes(path, 1), std::vector<int>{4096 + kSamples * c.channels * bps});
            }
            QemLog::Capture capture;
            clip.mAudio.mBypassCodec = true;
            EXPECT_FALSE(clip.SaveAudioFrames(0, kSamples, c.channels, 0, reinterpret_cast<const int*>(stored.data()),
                                              int(stored.size()) - 1));
            clip.mAudio.mBypassCodec = false;
            EXPECT_TRUE(capture.Has("vrel/omek/omek_vivev: OmekVIVEv::SaveAudioFrames - allocated < "
                                    "GetSoundProps( samples ).GetUsedDataSize()"));
        }
        const std::string pcm = Shell("ffmpeg -v error -i '" + path + "' -map 0:a:0 -c copy -f data - 2>/dev/null");
        const std::string expected = c.planar ? stored.substr(0, std::size_t(kSamples) * bps) : stored;
        EXPECT_TRUE(pcm == expected) << pcm.size() << " bytes";
    }
}

// The writer hook takes a handle for the codecs the family encodes itself;
// a clip of another picture keeps writing its files.
TEST_F(VIVEvWriteTest, EncodeTargetOnlyForItsCodecs)
{
    struct Target : OmekCallback {
        bool operator()(const void*, int, int) override { return true; }
    };
    const auto target = std::make_shared<Target>();
    const struct {
        int pixel;
        bool taken;
    } cases[] = {{106, true}, {133, true}, {143, true}, {122, true}, {126, true}, {59, false}, {164, false}};
    for (const auto& c : cases) {
        Clip clip(OmekVIVEv::TypeOp1aDnxhd);
        clip.Picture(c.pixel, 1920, 1080, 25);
        EXPECT_EQ(clip.SetTranswrapSource(target), c.taken) << c.pixel;
        EXPECT_EQ(clip.WritesToEncodeTarget(), c.taken) << c.pixel;
    }
}

// A P2 clip of 4 channels fed 2 writes channels 1 and 2 of the card.
TEST_F(VIVEvWriteTest, P2ClipSoundPerChannelFile)
{
    const std::string root = mDir.File("CARD");
    const std::string video = root + "/CONTENTS/VIDEO/0001AB.MXF";
    Clip clip(OmekVIVEv::TypeP2);
    clip.Picture(133, 720, 576, 25, 2).Sound(4, 16).P2(video);
    for (int i = 0; i < 5; ++i) {
        clip.Imps().emplace_back(new VIVEvImp(clip, i == 0 ? video : root));
        ASSERT_TRUE(clip.Imps().back()->Create(i == 0));
    }
    ASSERT_TRUE(clip.Imps()[0]->StartP2Shot(clip.P2CardRoot(), "0001AB"));
    std::vector<int> in(1920 * 2, 0x01000000);
    ASSERT_TRUE(clip.SaveAudioFrames(0, 1920, 2, 0, in.data(), int(in.size() * 4)));
    const std::int64_t expected[5] = {0, 1920, 1920, 0, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(clip.Imps()[std::size_t(i)]->mSamplesWritten, expected[i]) << i;
}

// An audio-only Avid OP-Atom clip writes one file per channel, named A1
// and A2, and no video file; its closing gives up on a flush thread that
// stays busy.
TEST_F(VIVEvWriteTest, AudioOnlyOpAtomClip)
{
    const std::string path = mDir.File("clip.mxf");
    std::vector<int> in(1920 * 2, 0x00100000);
    QemLog::Capture capture;
    {
        Clip clip(OmekVIVEv::TypeAvidOpAtom);
        ASSERT_TRUE(clip.CreateSequence(path.c_str(), 0, -1, 1920, 1080, "essence=2,audio=1,channels=2"));
        ASSERT_TRUE(clip.SaveAudioFrames(0, 1920, 2, 0, in.data(), int(in.size() * 4)));
        ASSERT_EQ(clip.Imps().size(), 2u);
        mxftk::test::SetFlushBusy(true);
    }
    mxftk::test::SetFlushBusy(false);
    EXPECT_TRUE(capture.Has("vrel/omek/omek_vivev: OmekVIVEv::~OmekVIVEv - flush thread still running"));
    // Each file's stream material was told that its essence is complete.
    const std::string trace = mxftk::test::Trace();
    std::size_t finished = 0;
    for (std::size_t at = trace.find("I_stream_material::finish"); at != std::string::npos;
         at = trace.find("I_stream_material::finish", at + 1))
        ++finished;
    EXPECT_EQ(finished, 2u) << trace;
    std::ifstream video(path);
    EXPECT_FALSE(video.good());
    for (const char* name : {"clipA1.mxf", "clipA2.mxf"}) {
        const std::string probe = Shell("ffprobe -v error -show_entries stream=codec_name,channels -of compact '" +
                                        mDir.File(name) + "' 2>&1");
        EXPECT_NE(probe.find("channels=1"), std::string::npos) << name << ": " << probe;
        qemtest::ExpectMxfLabels(mDir.File(name), true, "OP-Atom");
    }
}

// ---------------------------------------------------------------------------
// P2 clip XML

namespace {

const char* const kFullXml =
    "<P2Main>\n  <ClipContent>\n    <ClipMetadata>\n      <UserClipName>u</UserClipName>\n"
    "      <Access>\n        <Creator>c</Creator>\n        <CreationDate>d</CreationDate>\n"
    "        <LastUpdatePerson>p</LastUpdatePerson>\n      </Access>\n"
    "      <Device>\n        <Manufacturer>m</Manufacturer>\n      </Device>\n"
    "      <Shoot>\n        <Shooter>s</Shooter>\n        <EndDate>e</EndDate>\n"
    "        <Location>\n          <PlaceName>x</PlaceName>\n        </Location>\n      </Shoot>\n"
    "      <Scenario>\n        <ProgramName>g</ProgramName>\n        <SceneNo.></SceneNo.>\n"
    "        <TakeNo.>1</TakeNo.>\n      </Scenario>\n"
    "      <News>\n        <Reporter>r</Reporter>\n        <Purpose>q</Purpose>\n        <Object>o</Object>\n"
    "      </News>\n    </ClipMetadata>\n  </ClipContent>\n</P2Main>\n";

const char* const kBareXml =
    "<P2Main>\n  <ClipContent>\n    <ClipMetadata>\n      <Access>\n        <CreationDate>d</CreationDate>\n"
    "      </Access>\n      <Device>\n      </Device>\n      <Shoot>\n        <EndDate>e</EndDate>\n      </Shoot>\n"
    "    </ClipMetadata>\n  </ClipContent>\n</P2Main>\n";

}  // namespace

// The text edits of the clip XML: a complete file stays as it is, a bare
// one gains every element (Scenario, then News, behind Shoot), an empty
// element goes with its line, a missing parent is made, values are escaped.
TEST_F(VIVEvWriteTest, P2XmlTextEdits)
{
    std::string full = kFullXml;
    ASSERT_TRUE(OmekVIVEv::AddEmptyP2XMLTag(full));
    EXPECT_EQ(full, kFullXml);
    ASSERT_TRUE(OmekVIVEv::DeleteEmptyP2XMLTag("SceneNo.", full));
    EXPECT_NE(full.find("<ProgramName>g</ProgramName>\n        <TakeNo.>1</TakeNo.>"), std::string::npos) << full;
    EXPECT_FALSE(OmekVIVEv::DeleteEmptyP2XMLTag("TakeNo.", full));  // not empty

    std::string bare = kBareXml;
    ASSERT_TRUE(OmekVIVEv::AddEmptyP2XMLTag(bare));
    for (const char* tag : {"UserClipName", "Creator", "LastUpdatePerson", "Manufacturer", "Shooter", "PlaceName",
                            "ProgramName", "SceneNo.", "TakeNo.", "Reporter", "Purpose", "Object"})
        EXPECT_NE(bare.find(std::string("<") + tag + "></" + tag + ">"), std::string::npos) << tag;
    const std::size_t shoot = bare.find("</Shoot>"), scenario = bare.find("<Scenario>"), news = bare.find("<News>");
    EXPECT_TRUE(shoot < scenario && scenario < news) << bare;
    EXPECT_NE(bare.find("</EndDate>\n        <Location>\n          <PlaceName></PlaceName>\n        </Location>"),
              std::string::npos)
        << bare;
    std::string twice = bare;
    ASSERT_TRUE(OmekVIVEv::AddEmptyP2XMLTag(twice));
    EXPECT_EQ(twice, bare);

    std::string noLocation = "<ClipMetadata><Shoot></Shoot></ClipMetadata>";
    ASSERT_TRUE(OmekVIVEv::PatchP2XMLAddTag("PlaceName", "Here & <there>", "Location", "Shoot", noLocation));
    EXPECT_EQ(noLocation, "<ClipMetadata><Shoot><Location><PlaceName>Here &amp; &lt;there&gt;</PlaceName>\n"
                          "</Location>\n</Shoot></ClipMetadata>");
    ASSERT_TRUE(OmekVIVEv::PatchP2XMLPatchTag("PlaceName", "\"x\"", noLocation));
    EXPECT_NE(noLocation.find("<PlaceName>&quot;x&quot;</PlaceName>"), std::string::npos);

    QemLog::Capture capture;
    std::string noClip = "<P2Main></P2Main>";
    EXPECT_FALSE(OmekVIVEv::AddEmptyP2XMLTag(noClip));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_vivev: OmekVIVEv::AddEmptyP2XMLTag - Could not find parent_tag ClipMetadata"));
    EXPECT_FALSE(OmekVIVEv::PatchP2XMLPatchTag("Missing", "v", noClip));
    EXPECT_FALSE(OmekVIVEv::DeleteEmptyP2XMLTag("", noClip));
}

// The patch of the kit's clip XML at close: manufacturer and user clip name
// always; without "extmeta" the empty scene and take numbers go; with it,
// its values (escaped) fill their elements.
TEST_F(VIVEvWriteTest, P2XmlPatchOfTheKitsFile)
{
    const struct {
        const char* options;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"", {"<Manufacturer>QEM</Manufacturer>", "<UserClipName>My clip</UserClipName>", "<Reporter></Reporter>"},
         {"<SceneNo.>", "<TakeNo.>", "extmeta"}},
        {"extmeta=\"TagP2Creator=Bob & Co,TagP2PlaceName=<Studio>,TagP2SceneNumber=12\"",
         {"<Creator>Bob &amp; Co</Creator>", "<PlaceName>&lt;Studio&gt;</PlaceName>", "<SceneNo.>12</SceneNo.>",
          "<UserClipName>My clip</UserClipName>"},
         {"<TakeNo.>"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        std::string xml;
        ASSERT_NO_FATAL_FAILURE(WriteP2Shot(mDir.File("CARD" + std::to_string(n++)), c.options, &xml));
        for (const std::string& p : c.present)
            EXPECT_NE(xml.find(p), std::string::npos) << p << "\n" << xml;
        for (const std::string& a : c.absent)
            EXPECT_EQ(xml.find(a), std::string::npos) << a << "\n" << xml;
        EXPECT_NE(xml.find("</P2Main>"), std::string::npos);
    }
}

// Typed names as P2 metadata: each element holds the characters that fit
// its field (Creator 29 bytes, PlaceName 99), cut where a character ends.
TEST_F(VIVEvWriteTest, P2XmlTypedNamesAreCutWhereACharacterEnds)
{
    const auto escaped = [](const std::string& text) {
        std::string out;
        for (char c : text)
            out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '"' ? "&quot;"
                 : c == '\'' ? "&apos;" : std::string(1, c);
        return out;
    };
    int n = 0;
    for (const qemtest::TypedName& typed : qemtest::TypedNames()) {
        SCOPED_TRACE(typed.label);
        // Escaped for the tag list, and the list for the options.
        const std::string value = qemtest::WholeCharacters(typed.text, 200);
        std::string tag, tags, extmeta;
        ASSERT_TRUE(QemCore::ToTrigraph(tag, value));
        tags = "TagP2Creator=" + tag + ",TagP2PlaceName=" + tag;
        ASSERT_TRUE(QemCore::ToTrigraph(extmeta, tags));
        std::string xml;
        ASSERT_NO_FATAL_FAILURE(WriteP2Shot(mDir.File("NAMES" + std::to_string(n++)), "extmeta=" + extmeta, &xml));
        EXPECT_TRUE(qemtest::IsWellFormedUtf8(xml));
        for (const auto& element : {std::make_pair(std::string("Creator"), std::size_t(29)),
                                    std::make_pair(std::string("PlaceName"), std::size_t(99))}) {
            const std::string want = "<" + element.first + ">" +
                                     escaped(qemtest::WholeCharacters(value, element.second)) + "</" +
                                     element.first + ">";
            EXPECT_NE(xml.find(want), std::string::npos) << want << "\n" << xml;
        }
    }
}

// The P2 side files go through the I/O layer: a refused write of the
// shot's clip XML fails the end of the shot, a refused read or write of it
// fails its patch, a refused write of the icon fails the icon; each says
// why.
TEST_F(VIVEvWriteTest, ARefusedTransferFailsTheP2SideFiles)
{
    const std::string root = mDir.File("CARDF");
    QemLog::Capture capture;
    // A shot of the card: its video, its sound and the clip XML the kit
    // writes at its end.
    auto shot = [&](const std::string& name, const std::string& xml, bool refuse) {
        const std::string video = root + "/CONTENTS/VIDEO/" + name + ".MXF";
        auto clip = std::make_unique<Clip>(OmekVIVEv::TypeP2);
        clip->Picture(133, 720, 576, 25, 2).Sound(2, 16).P2(video);
        clip->SetUserClipName("My clip");
        for (int i = 0; i < 3; ++i) {
            clip->Imps().emplace_back(new VIVEvImp(*clip, i == 0 ? video : root));
            EXPECT_TRUE(clip->Imps().back()->Create(i == 0));
        }
        EXPECT_TRUE(clip->Imps()[0]->StartP2Shot(clip->P2CardRoot(), name));
        for (auto& imp : clip->Imps())
            EXPECT_TRUE(imp->EndP2Stream());
        std::unique_ptr<qemtest::TransferFault> fault;
        if (refuse) {
            EXPECT_EQ(std::system(("mkdir -p '" + root + "/CONTENTS/CLIP'").c_str()), 0);
            EXPECT_TRUE(qemtest::WriteFile(xml, ""));
            fault.reset(new qemtest::TransferFault(xml, 10, true));
        }
        EXPECT_EQ(clip->Imps()[0]->EndP2Shot(), !refuse);
        if (fault)
            EXPECT_EQ(fault->Failed(), 1);
        clip->Imps().clear();
        return clip;
    };
    const std::string refusedXml = root + "/CONTENTS/CLIP/0002AB.XML";
    shot("0002AB", refusedXml, true);
    EXPECT_TRUE(capture.HasPart("the clip XML file cannot be written: pwrite() failed on " + refusedXml));

    const std::string xml = root + "/CONTENTS/CLIP/0001AB.XML";
    std::unique_ptr<Clip> clip = shot("0001AB", xml, false);
    ASSERT_TRUE(clip->PatchP2XML());
    for (bool writes : {false, true}) {
        SCOPED_TRACE(writes ? "write" : "read");
        qemtest::TransferFault fault(xml, 10, writes);
        EXPECT_FALSE(clip->PatchP2XML());
        EXPECT_EQ(fault.Failed(), 1);
    }
    EXPECT_TRUE(capture.HasPart("OmekIo::Read() failed: Input/output error"));
    EXPECT_TRUE(capture.HasPart("OmekIo::Write() 1 failed: pwrite() failed on " + xml));

    const std::string video = root + "/CONTENTS/VIDEO/0001AB.MXF";
    ASSERT_EQ(std::system(("mkdir -p '" + root + "/CONTENTS/ICON'").c_str()), 0);
    const int pitch = OmekIo::GetLinePitch(33, 720);
    std::vector<std::uint8_t> frame(std::size_t(pitch) * 576, 0x80);
    Clip icon(OmekVIVEv::TypeP2);
    icon.Picture(133, 720, 576, 25, 2).Sound(0).P2(video);
    ASSERT_TRUE(icon.CreateIcon(frame.data(), int(frame.size()), 720, 576, 80, 60));
    qemtest::TransferFault fault(root + "/CONTENTS/ICON/0001AB.BMP", 100, true);
    EXPECT_FALSE(icon.CreateIcon(frame.data(), int(frame.size()), 720, 576, 80, 60));
    EXPECT_TRUE(capture.HasPart("OmekVIVEv::CreateIcon - bmp.PutFrame() failed!"));
    EXPECT_EQ(fault.Failed(), 1);
}

// ---------------------------------------------------------------------------
// P2 icon

// A P2 clip's icon comes from the first frame that makes one: a frame that
// cannot be decoded is written but gives no icon, the next one does; the
// card is finished when the clip closes.
TEST_F(VIVEvWriteTest, P2ClipIconAndCard)
{
    const std::string elementary = mDir.File("dv.dv");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 3 -c:v dvvideo -pix_fmt yuv420p "
          "-f dv '" + elementary + "' 2>&1");
    const std::vector<std::string> frames = SplitFixed(qemtest::ReadFile(elementary), 3);
    ASSERT_EQ(frames.size(), 3u);
    const std::string root = mDir.File("CARD");
    const std::string video = root + "/CONTENTS/VIDEO/0001AB.MXF";
    ASSERT_EQ(std::system(("mkdir -p '" + root + "/CONTENTS/VIDEO'").c_str()), 0);
    {
        Clip clip(OmekVIVEv::TypeP2);
        ASSERT_TRUE(clip.CreateSequence(video.c_str(), 0, -1, 720, 576,
                                        "pixel=133,fps=25,fields=2,essence=1,channels=2,"
                                        "uuid=00112233445566778899aabbccddeeff"));
        clip.Compressed();
        std::string broken(frames[0].size(), '\x55');
        QemLog::Capture capture;
        ASSERT_TRUE(clip.PutFrame(broken.data(), int(broken.size()), 0, int(broken.size())));
        EXPECT_FALSE(clip.IconWritten());
        EXPECT_TRUE(capture.Has("vrel/omek/omek_vivev: OmekVIVEv::PutFrame - CreateIconNew() failed"));
        for (int f = 1; f < 3; ++f)
            ASSERT_TRUE(clip.PutFrame(frames[f].data(), int(frames[f].size()), 0, int(frames[f].size())));
        EXPECT_TRUE(clip.IconWritten());
    }
    // The card names the clip 000100, the first clip of the card.
    const std::string icon = root + "/CONTENTS/ICON/000100.BMP";
    EXPECT_EQ(qemtest::ReadFile(icon).size(), std::size_t(512 + 80 * 60 * 3));
    const std::string probe =
        Shell("ffprobe -v error -show_entries stream=codec_name,width,height -of compact '" + icon + "' 2>&1");
    EXPECT_NE(probe.find("codec_name=bmp|width=80|height=60"), std::string::npos) << probe;
    const std::string mxf = Shell("ffprobe -v error -count_frames -show_entries stream=codec_name,nb_read_frames "
                                  "-of compact '" + root + "/CONTENTS/VIDEO/000100.MXF' 2>&1");
    EXPECT_NE(mxf.find("codec_name=dvvideo"), std::string::npos) << mxf;
    const std::string xml = qemtest::ReadFile(root + "/CONTENTS/CLIP/000100.XML");
    EXPECT_NE(xml.find("<Manufacturer>QEM</Manufacturer>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<UserClipName>000100</UserClipName>"), std::string::npos) << xml;
}

// A P2 card read back by outside tools: each sound file holds the sound
// of its channel, as many samples as the pictures last (the clip's own
// tone, or silence for a clip without sound), and the video file holds
// every frame.
TEST_F(VIVEvWriteTest, P2CardSoundAndPicturesReadBack)
{
    constexpr int kCardFrames = 3, kPerFrame = 1920;  // 48 kHz at 25 frames a second
    const std::string elementary = mDir.File("dv.dv");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v " + std::to_string(kCardFrames) +
          " -c:v dvvideo -pix_fmt yuv420p -f dv '" + elementary + "' 2>&1");
    const std::vector<std::string> frames = SplitFixed(qemtest::ReadFile(elementary), kCardFrames);
    ASSERT_EQ(frames.size(), std::size_t(kCardFrames));
    std::string pictures;
    for (const std::string& f : frames)
        pictures += f;
    const struct {
        const char* name;
        const char* essence;  // 3: pictures and sound, 1: pictures only
        bool sound;
    } cases[] = {{"tone", "3", true}, {"silence", "1", false}};
    const bool gst = Shell("command -v gst-launch-1.0 2>/dev/null").find("gst-launch-1.0") != std::string::npos;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = mDir.File(std::string("CARD_") + c.name);
        const std::string video = root + "/CONTENTS/VIDEO/0001AB.MXF";
        ASSERT_EQ(std::system(("mkdir -p '" + root + "/CONTENTS/VIDEO'").c_str()), 0);
        // Channel k's sample i is the 16-bit value 100 x (k + 1) + i (mod
        // 2^16), left-justified in the 32-bit samples of a sound write.
        std::string expected[2];
        {
            Clip clip(OmekVIVEv::TypeP2);
            const std::string options = std::string("pixel=133,fps=25,fields=2,channels=2,bits=16,essence=") +
                                        c.essence + ",uuid=00112233445566778899aabbccddeeff";
            ASSERT_TRUE(clip.CreateSequence(video.c_str(), 0, -1, 720, 576, options.c_str()));
            clip.Compressed();
            for (int f = 0; f < kCardFrames; ++f) {
                ASSERT_TRUE(clip.PutFrame(frames[f].data(), int(frames[f].size()), 0, int(frames[f].size())));
                std::vector<int> in(std::size_t(kPerFrame) * 2);
                for (int i = 0; i < kPerFrame; ++i)
                    for (int k = 0; k < 2; ++k) {
                        const std::uint16_t v = std::uint16_t(100 * (k + 1) + f * kPerFrame + i);
                        in[std::size_t(i) * 2 + std::size_t(k)] = int(std::uint32_t(v) << 16);
                        const std::uint16_t stored = c.sound ? v : 0;
                        expected[k] += char(stored & 0xFF);
                        expected[k] += char(stored >> 8);
                    }
                if (c.sound)
                    ASSERT_TRUE(clip.SaveAudioFrames(0, kPerFrame, 2, 0, in.data(), int(in.size() * 4)));
            }
        }
        for (int k = 0; k < 2; ++k) {
            const std::string audio = root + "/CONTENTS/AUDIO/0001000" + std::to_string(k) + ".MXF";
            const std::string probe = Shell("ffprobe -v error -show_entries stream=codec_name,channels,sample_rate,"
                                            "duration_ts -of compact '" + audio + "' 2>&1");
            EXPECT_NE(probe.find("codec_name=pcm_s16le|sample_rate=48000|channels=1"), std::string::npos)
                << audio << ": " << probe;
            // The samples, from the sound elements of the body (ST 377-1 and
            // ST 382 keys), and as GStreamer's demultiplexer hands out the
            // file's one track. ffmpeg takes every OP-Atom file for clip
            // wrapping and misreads these frame-wrapped ones (docs/limits.md).
            klvwalk::Body body;
            std::string why;
            ASSERT_TRUE(klvwalk::ReadBody(qemtest::ReadFile(audio), 1, &body, &why)) << audio << ": " << why;
            const std::string bytes = qemtest::ReadFile(audio);
            std::string pcm;
            for (const klvwalk::Element& e : body.elements)
                if (e.kind == klvwalk::Kind::Sound)
                    pcm += bytes.substr(e.valueAt, std::size_t(e.length));
            EXPECT_EQ(pcm.size(), expected[k].size()) << audio;
            EXPECT_TRUE(pcm == expected[k]) << audio << ": the samples differ from the ones written";
            if (gst) {
                const std::string out = mDir.File(std::string("gst_") + c.name + std::to_string(k) + ".pcm");
                const std::string log = Shell("timeout 60 gst-launch-1.0 -q filesrc location='" + audio +
                                              "' ! mxfdemux ! filesink location='" + out + "' 2>&1");
                EXPECT_TRUE(qemtest::ReadFile(out) == expected[k])
                    << audio << ": " << qemtest::ReadFile(out).size() << " bytes from GStreamer: " << log;
            }
            const std::string info = Shell("mediainfo --Inform='Audio;%SamplingCount%' '" + audio + "' 2>&1");
            EXPECT_EQ(info.substr(0, info.find_first_of("\r\n")), std::to_string(kCardFrames * kPerFrame)) << audio;
        }
        const std::string path = root + "/CONTENTS/VIDEO/000100.MXF";
        const std::string count = Shell("ffprobe -v quiet -count_frames -select_streams v:0 -show_entries "
                                        "stream=codec_name,nb_read_frames -of compact '" + path + "' 2>&1");
        EXPECT_NE(count.find("codec_name=dvvideo|nb_read_frames=" + std::to_string(kCardFrames)), std::string::npos)
            << count;
        if (gst) {
            const std::string out = mDir.File(std::string("gst_") + c.name + ".bin");
            const std::string log = Shell("timeout 60 gst-launch-1.0 -q filesrc location='" + path +
                                          "' ! mxfdemux name=d d.track_2 ! filesink location='" + out + "' 2>&1");
            EXPECT_TRUE(qemtest::ReadFile(out) == pictures) << qemtest::ReadFile(out).size() << " bytes: " << log;
        }
    }
}

// An AVC-Intra 100 frame (10-bit v210) gives an 80 x 60 icon.
TEST_F(VIVEvWriteTest, TenBitIcon)
{
    const std::string root = mDir.File("CARD");
    Clip clip(OmekVIVEv::TypeP2);
    clip.Picture(143, 1920, 1080, 25, 2).Sound(0).P2(root + "/CONTENTS/VIDEO/0001AB.MXF");
    ASSERT_EQ(std::system(("mkdir -p '" + root + "/CONTENTS/ICON'").c_str()), 0);
    const int pitch = OmekIo::GetLinePitch(43, 1920);
    std::vector<std::uint8_t> frame(std::size_t(pitch) * 1080);
    for (std::size_t i = 0; i + 3 < frame.size(); i += 4) {
        const std::uint32_t word = 512u | (700u << 10) | (512u << 20);  // grey-ish, 10 bits
        std::memcpy(&frame[i], &word, 4);
    }
    ASSERT_TRUE(clip.CreateIcon(frame.data(), int(frame.size()), 1920, 1080, 80, 60));
    const std::string bmp = qemtest::ReadFile(root + "/CONTENTS/ICON/0001AB.BMP");
    ASSERT_EQ(bmp.size(), std::size_t(512 + 80 * 60 * 3));
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    QemLog::Capture capture;
    EXPECT_FALSE(clip.CreateIcon(frame.data(), 100, 1920, 1080, 80, 60));
    EXPECT_FALSE(clip.CreateIcon(nullptr, 100, 1920, 1080, 80, 60));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_vivev: OmekVIVEv::CreateIcon - Invalid input parameters."));
}

// Uncompressed 10-bit frames through the AVC-Intra 100 encoder: every frame
// reaches the OP1a file and decodes. A coded frame handed to a P2 clip is
// decoded for the card's icon, which keeps the picture's dark-to-bright
// ramp.
TEST_F(VIVEvWriteTest, AvcIntraEncodedFramesAndTheirIcon)
{
    const int pitch = OmekIo::GetLinePitch(43, 1920);
    std::vector<std::uint8_t> ramp(std::size_t(pitch) * 1080);
    for (int y = 0; y < 1080; ++y) {
        for (int g = 0; g < 1920 / 6; ++g) {
            const std::uint32_t luma = 64u + 876u * std::uint32_t(g) / 320u;
            const std::uint32_t words[4] = {512u | luma << 10 | 512u << 20, luma | 512u << 10 | luma << 20,
                                            512u | luma << 10 | 512u << 20, luma | 512u << 10 | luma << 20};
            std::memcpy(&ramp[std::size_t(y) * pitch + std::size_t(g) * 16], words, 16);
        }
    }
    constexpr int kFrames = 3;
    const std::string path = mDir.File("avci100.mxf");
    {
        Clip clip(OmekVIVEv::TypeOp1aAvcIntra);
        clip.Picture(143, 1920, 1080, 25, 2).Sound(0);
        VIVEvImp imp(clip, path);
        const std::vector<std::uint8_t> before = ramp;
        for (int f = 0; f < kFrames; ++f)
            ASSERT_TRUE(imp.PutFrame(ramp.data(), int(ramp.size()))) << f;
        EXPECT_EQ(ramp, before);
        ASSERT_TRUE(imp.Flush());
        EXPECT_EQ(imp.FramesWritten(), kFrames);
    }
    const std::string probe = Shell("ffprobe -v error -count_frames -select_streams v -show_entries "
                                    "stream=codec_name,width,height,nb_read_frames -of compact '" + path + "' 2>&1");
    EXPECT_NE(probe.find("codec_name=h264|width=1920|height=1080"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(kFrames)), std::string::npos) << probe;
    qemtest::ExpectMxfLabels(path, false, "OP-1a");
    const std::string info = Shell("mediainfo --Inform='Video;%Format%|%Width%x%Height%' '" + path + "' 2>&1");
    if (!info.empty() && info.find("not found") == std::string::npos) {
        EXPECT_NE(info.find("AVC|1920x1080"), std::string::npos) << info;
    }

    // The first coded frame: the encoder's parameter set and the frame make
    // one edit unit.
    std::string coded;
    OmekFormatRegistry::Register(OmekFreeMxfFormat());
    {
        std::unique_ptr<OmekIo> reader(OmekIo::New("freemxf"));
        ASSERT_TRUE(reader && reader->OpenSequence(path.c_str(), "count=-1", false));
        reader->mVideo.mBypassCodec = true;
        EXPECT_EQ(reader->mClipCount, kFrames);
        ASSERT_TRUE(reader->OpenFrame(0));
        std::vector<char> buffer(std::size_t(reader->mDataSize) + 8192);
        int ho = 0, hs = 0, dof = 0, ds = 0;
        ASSERT_TRUE(reader->GetFrame(buffer.data(), int(buffer.size()), &ho, &hs, &dof, &ds));
        coded.assign(buffer.data() + dof, std::size_t(ds));
    }
    OmekFormatRegistry::Unregister(OmekFreeMxfFormat());
    ASSERT_EQ(int(coded.size()), avcintra::GetCompressedFrameSize(143, 1080, 25) + 512);

    const std::string root = mDir.File("CARD");
    ASSERT_EQ(std::system(("mkdir -p '" + root + "/CONTENTS/VIDEO'").c_str()), 0);
    {
        Clip card(OmekVIVEv::TypeP2);
        ASSERT_TRUE(card.CreateSequence((root + "/CONTENTS/VIDEO/0001AB.MXF").c_str(), 0, -1, 1920, 1080,
                                        "pixel=143,fps=25,fields=2,essence=3,channels=2,"
                                        "uuid=00112233445566778899aabbccddeeff"));
        card.Compressed();
        ASSERT_TRUE(card.PutFrame(coded.data(), int(coded.size()), 0, int(coded.size())));
        EXPECT_TRUE(card.IconWritten());
    }
    // The shot's video and audio files name their pattern.
    std::istringstream files(Shell("find '" + root + "/CONTENTS' -type f -iname '*.mxf' | sort"));
    int mxf = 0;
    for (std::string file; std::getline(files, file); ++mxf)
        qemtest::ExpectMxfLabels(file, true, "OP-Atom");
    EXPECT_EQ(mxf, 3);
    const std::string bmp = qemtest::ReadFile(root + "/CONTENTS/ICON/000100.BMP");
    ASSERT_EQ(bmp.size(), std::size_t(512 + 80 * 60 * 3));
    const auto green = [&](int x, int y) { return int(static_cast<unsigned char>(bmp[512 + (y * 80 + x) * 3 + 1])); };
    for (int y : {5, 30, 55}) {
        EXPECT_LT(green(3, y), 40) << y;
        EXPECT_GT(green(76, y), 215) << y;
        EXPECT_LT(green(20, y), green(60, y)) << y;
    }
}

// An OP1a file whose source timecode jumps gets a timecode track of two
// runs, and the finished file is patched so that its header agrees.
TEST_F(VIVEvWriteTest, DiscontinuousTimecodeTrack)
{
    const std::string elementary = mDir.File("dv.dv");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 3 -c:v dvvideo -pix_fmt yuv420p "
          "-f dv '" + elementary + "' 2>&1");
    const std::vector<std::string> frames = SplitFixed(qemtest::ReadFile(elementary), 3);
    ASSERT_EQ(frames.size(), 3u);
    Clip clip(OmekVIVEv::TypeOp1aDvcpro);
    clip.Picture(133, 720, 576, 25, 2).Sound(0).Compressed();
    clip.SetStartTimecode(0x10000000);
    const std::string path = mDir.File("gap.mxf");
    QemLog::Capture capture;
    {
        VIVEvImp imp(clip, path);
        const int words[3] = {0x10000000, 0x10000001, 0x10000005};
        for (int f = 0; f < 3; ++f) {
            clip.SetTc(words[f]);
            ASSERT_TRUE(imp.PutFrame(frames[f].data(), int(frames[f].size())));
        }
        ASSERT_EQ(imp.TcSegments().size(), 2u);
        ASSERT_TRUE(imp.Flush());
    }
    EXPECT_FALSE(capture.HasPart("PatchMxfFile() failed"));
    EXPECT_FALSE(capture.HasPart("AppendTcComponents() failed"));
    EXPECT_FALSE(capture.HasPart("OverwriteTcTrackInTopLevelSourcePackage() failed"));
    const std::string probe = Shell("ffprobe -v error -count_frames -show_entries stream=nb_read_frames:"
                                    "format_tags=timecode -of compact '" + path + "' 2>&1");
    EXPECT_NE(probe.find("nb_read_frames=3"), std::string::npos) << probe;
    EXPECT_NE(probe.find("timecode=10:00:00:00"), std::string::npos) << probe;
}

// ---------------------------------------------------------------------------
// Operational pattern and essence containers


// Every flavour names its operational pattern and essence containers in
// every partition pack and in its Preface, so that ffprobe and mediainfo
// take the file for what it is.
TEST_F(VIVEvWriteTest, OperationalPatternAndEssenceContainers)
{
    const struct {
        const char* name;
        unsigned type;
        int pixel, x, y, fields, channels;
        bool atom;
        const char* profile;  // mediainfo's format profile, "" when it names none
    } cases[] = {
        {"imx", OmekVIVEv::TypeXdcamImx, 122, 720, 608, 2, 0, false, "OP-1a"},
        {"xdcamhd", OmekVIVEv::TypeXdcamHd, 137, 1920, 1080, 2, 0, false, "OP-1a"},
        {"xdcamhd35", OmekVIVEv::TypeXdcamHd, 126, 1440, 1080, 2, 0, false, "OP-1a"},
        {"xdcamex", OmekVIVEv::TypeOp1aXdcamEx, 126, 1440, 1080, 2, 0, false, "OP-1a"},
        {"mpeg2", OmekVIVEv::TypeOp1aMpeg2, 137, 1920, 1080, 2, 0, false, "OP-1a"},
        {"xdcamdv", OmekVIVEv::TypeXdcamDv, 133, 720, 576, 2, 0, false, "OP-1a"},
        {"dnxhd", OmekVIVEv::TypeOp1aDnxhd, 106, 1920, 1080, 1, 0, false, "OP-1a"},
        {"dvcpro", OmekVIVEv::TypeOp1aDvcpro, 133, 720, 576, 2, 0, false, "OP-1a"},
        {"jp2k", OmekVIVEv::TypeOp1aJp2k, 164, 720, 576, 1, 0, false, "OP-1a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Clip clip(c.type);
        clip.Picture(c.pixel, c.x, c.y, 25, c.fields).Sound(c.channels);
        const std::string path = mDir.File(std::string(c.name) + ".mxf");
        {
            VIVEvImp imp(clip, path);
            ASSERT_TRUE(imp.Create(true));
            ASSERT_TRUE(imp.Flush());
        }
        qemtest::ExpectMxfLabels(path, c.atom, c.profile);
    }
}

// The clips that write through the sequence calls: an Avid OP-Atom clip's
// picture and sound files, a P2 shot's video and audio files, and an
// AVC-Intra OP1a file; each file they leave names its pattern.
TEST_F(VIVEvWriteTest, OperationalPatternOfSequenceFiles)
{
    const struct {
        const char* name;
        unsigned type;
        int x, y;
        const char* options;
        const char* encode;  // ffmpeg options making three frames of the essence
        bool atom;
        const char* profile;
        std::size_t files;
    } cases[] = {
        {"opatom", OmekVIVEv::TypeAvidOpAtom, 1920, 1080, "pixel=106,fps=25,essence=3,channels=2",
         "-vf scale=1920:1080 -c:v dnxhd -b:v 36M -pix_fmt yuv422p -f dnxhd", true, "OP-Atom", 1},
        {"p2", OmekVIVEv::TypeP2, 720, 576,
         "pixel=133,fps=25,fields=2,essence=3,channels=2,uuid=00112233445566778899aabbccddeeff",
         "-c:v dvvideo -pix_fmt yuv420p -f dv", true, "OP-Atom", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string elementary = mDir.File(std::string(c.name) + ".es");
        Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 3 " + std::string(c.encode) +
              " '" + elementary + "' 2>&1");
        const std::vector<std::string> frames = SplitFixed(qemtest::ReadFile(elementary), 3);
        ASSERT_EQ(frames.size(), 3u);
        const std::string dir = mDir.File(c.name);
        ASSERT_EQ(std::system(("mkdir -p '" + dir + "/CONTENTS/VIDEO' '" + dir + "/CONTENTS/AUDIO'").c_str()), 0);
        const std::string path =
            c.type == OmekVIVEv::TypeP2 ? dir + "/CONTENTS/VIDEO/0001AB.MXF" : dir + "/rec.mxf";
        {
            Clip clip(c.type);
            ASSERT_TRUE(clip.CreateSequence(path.c_str(), 0, -1, c.x, c.y, c.options));
            clip.Compressed();
            QemLog::Capture capture;
            for (int f = 0; f < 3; ++f) {
                ASSERT_TRUE(clip.PutFrame(frames[f].data(), int(frames[f].size()), 0, int(frames[f].size())))
                    << ::testing::PrintToString(capture.OmekTexts());
            }
        }
        std::vector<std::string> files;
        std::istringstream list(Shell("find '" + dir + "' -type f -iname '*.mxf' | sort"));
        for (std::string line; std::getline(list, line);)
            files.push_back(line);
        EXPECT_EQ(files.size(), c.files) << Shell("find '" + dir + "'");
        for (const std::string& file : files)
            qemtest::ExpectMxfLabels(file, c.atom, c.profile);
    }
}
