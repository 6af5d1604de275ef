// The GXF clip through OmekIo: files ffmpeg writes (MPEG-2 with PCM, DV)
// open with their facts and read frame- and sample-exact against ffmpeg's
// own decode, in order and at random, with every random-access method;
// the clip-level arithmetic, settings and edge cases of the reader.
#include "omek/gxf/OmekGxf.h"
#include "omek/gxf/OmekGxfImp.h"
#include "GxfTestUtil.h"
#include "qemcore/Blob.h"
#include "omek/io/OmekFileCache.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoFactory.h"
#include "omek/io/OmekSound.h"
#include "platform/os/UnbufferedFile.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

bool Run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

Bytes ReadBytes(const std::string& path)
{
    const std::string text = qemtest::ReadFile(path);
    return Bytes(text.begin(), text.end());
}

void WriteBytes(const std::string& path, const Bytes& bytes)
{
    qemtest::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// The files of one test: an MPEG-2 file with two PCM tracks and time code,
// a PAL DV file and an NTSC DV file, each with ffmpeg's decode beside it.
struct Fixture {
    qemtest::TempDir dir;
    std::string mpeg, dv, dvNtsc, intra;
    Fixture()
    {
        intra = dir.File("ipp.gxf");
        EXPECT_TRUE(Run("ffmpeg -v error -y -f lavfi -i testsrc2=s=720x576:r=25:d=2 -c:v mpeg2video "
                        "-pix_fmt yuv420p -b:v 12M -g 12 -bf 0 -f gxf '" + intra + "'"));
        mpeg = dir.File("m2.gxf");
        dv = dir.File("dv.gxf");
        dvNtsc = dir.File("dvn.gxf");
        const std::string audio = " -f lavfi -i sine=f=440:r=48000:d=2 -f lavfi -i sine=f=1000:r=48000:d=2 ";
        EXPECT_TRUE(Run("ffmpeg -v error -y -f lavfi -i testsrc2=s=720x576:r=25:d=2" + audio +
                        "-map 0 -map 1 -map 2 -c:v mpeg2video -pix_fmt yuv420p -b:v 12M -g 12 -bf 2 "
                        "-flags +ildct+ilme -top 1 -c:a pcm_s16le -timecode 10:00:00:00 -f gxf '" + mpeg + "'"));
        EXPECT_TRUE(Run("ffmpeg -v error -y -f lavfi -i testsrc2=s=720x576:r=25:d=2" + audio +
                        "-map 0 -map 1 -map 2 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -f gxf '" + dv + "'"));
        EXPECT_TRUE(Run("ffmpeg -v error -y -f lavfi -i testsrc2=s=720x480:r=30000/1001:d=1 -c:v dvvideo "
                        "-pix_fmt yuv411p -f gxf '" + dvNtsc + "'"));
    }
    // ffmpeg's decode of a file's video as UYVY frames, and of its audio
    // streams as 16-bit samples.
    Bytes Video(const std::string& path)
    {
        const std::string out = path + ".uyvy";
        EXPECT_TRUE(Run("ffmpeg -v error -y -i '" + path + "' -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt uyvy422 '" + out + "'"));
        return ReadBytes(out);
    }
    Bytes Audio(const std::string& path, int stream)
    {
        const std::string out = path + ".a" + std::to_string(stream);
        EXPECT_TRUE(Run("ffmpeg -v error -y -i '" + path + "' -map 0:a:" + std::to_string(stream) +
                        " -f s16le '" + out + "'"));
        return ReadBytes(out);
    }
};

Fixture& Files()
{
    static Fixture fixture;
    return fixture;
}

class GxfClip : public ::testing::Test {
protected:
    GxfClip() { registered = OmekFormatRegistry::Register(OmekGxfFormat()); }
    ~GxfClip() override
    {
        if (HasFailure())
            for (const std::string& t : log.OmekTexts())
                std::printf("log: %s\n", t.c_str());
        if (registered)
            OmekFormatRegistry::Unregister(OmekGxfFormat());
        OmekGxf::ResetSettings();
    }

    static std::unique_ptr<OmekGxf> Open(const std::string& path, const char* options = "")
    {
        std::unique_ptr<OmekIo> clip(omek_clip_new(path.c_str(), options));
        if (!clip || !clip->OpenSequence(path.c_str(), 0, -1, options, false))
            return nullptr;
        return std::unique_ptr<OmekGxf>(dynamic_cast<OmekGxf*>(clip.release()));
    }

    // Frame n as delivered; empty on failure.
    Bytes Frame(OmekGxf& clip, int n)
    {
        std::vector<char> buffer(static_cast<std::size_t>(clip.mDataSize) + 4096);
        int h = 0, hs = 0, d = 0, ds = 0;
        clip.OpenFrame(n);
        if (!clip.GetFrame(buffer.data(), static_cast<int>(buffer.size()), &h, &hs, &d, &ds))
            return {};
        return Bytes(buffer.begin() + d, buffer.begin() + d + ds);
    }

    // Mean absolute difference of the luma bytes of our frame n and frame m
    // of ffmpeg's decode.
    static double LumaDifference(const Bytes& ours, const Bytes& theirs, int m, int frameBytes)
    {
        if (ours.size() != static_cast<std::size_t>(frameBytes) ||
            theirs.size() < static_cast<std::size_t>(frameBytes) * (m + 1))
            return 1e9;
        double sum = 0;
        const std::uint8_t* t = theirs.data() + static_cast<std::size_t>(frameBytes) * m;
        for (int i = 1; i < frameBytes; i += 2)
            sum += std::abs(static_cast<int>(ours[i]) - static_cast<int>(t[i]));
        return sum / (frameBytes / 2);
    }

    bool registered = false;
    QemLog::Capture log;
};

TEST_F(GxfClip, OpensFfmpegFilesWithTheirFacts)
{
    struct Case {
        const std::string* path;
        int pixel, x, y, fields, dominance, frames, channels, aspectX, aspectY;
        double rate;
    } cases[] = {
        {&Files().mpeg, 170, 720, 576, 2, 1, 50, 2, 4 * 576, 3 * 720, 25.0},
        {&Files().dv, 133, 720, 576, 2, 1, 50, 2, 4 * 576, 3 * 720, 25.0},
        {&Files().dvNtsc, 129, 720, 486, 2, 2, 30, 0, 4 * 486, 3 * 720, 30000.0 / 1001.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.path);
        auto clip = Open(*c.path);
        ASSERT_NE(clip, nullptr);
        EXPECT_STREQ(clip->GetTypeKey(), "GXF");
        EXPECT_EQ(clip->mPixel, c.pixel);
        EXPECT_EQ(clip->mX, c.x);
        EXPECT_EQ(clip->mY, c.y);
        EXPECT_EQ(clip->mFields, c.fields);
        EXPECT_EQ(clip->mFieldDominance, c.dominance);
        EXPECT_NEAR(clip->mFrameRate, c.rate, 1e-9);
        EXPECT_EQ(clip->mVideo.mTotalFrames, c.frames);
        EXPECT_EQ(clip->mClipCount, c.frames);
        EXPECT_EQ(clip->mAudioTrackCount, c.channels);
        EXPECT_EQ(clip->mAspectX, c.aspectX);
        EXPECT_EQ(clip->mAspectY, c.aspectY);
        EXPECT_EQ(clip->mDataSize, c.x * 2 * c.y);
        if (c.channels > 0) {
            EXPECT_EQ(clip->mAudio.mChannels, c.channels);
            EXPECT_EQ(clip->mAudio.mBits, 16);
            EXPECT_EQ(clip->mAudio.mFrequency, 48000.0);
            EXPECT_EQ(clip->mAudio.mTotalFrames, 96000);
        }
        // Opening again restores the facts without reading the file.
        clip->mPixel = 0;
        EXPECT_TRUE(clip->AnalyzeHeader(nullptr, 0, 0, nullptr));
        EXPECT_EQ(clip->mPixel, c.pixel);
    }
}

TEST_F(GxfClip, MpegFramesMatchFfmpegInOrderAndAtRandomWithEveryMethod)
{
    const Bytes reference = Files().Video(Files().mpeg);
    const int frameBytes = 720 * 2 * 576;
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(frameBytes) * 50);
    for (const char* options : {"gxf_flt_algo=0", "gxf_flt_algo=1", "gxf_flt_algo=2", "gxf_flt_dimension=0"}) {
        SCOPED_TRACE(options);
        auto clip = Open(Files().mpeg, options);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->mpImp->GetFrameCount(), 50);
        std::vector<int> order;
        for (int n = 0; n < 50; ++n)
            order.push_back(n);
        for (int n : {37, 3, 49, 0, 24, 11, 12, 48, 25, 36})
            order.push_back(n);
        for (int n : order) {
            const Bytes ours = Frame(*clip, n);
            ASSERT_LT(LumaDifference(ours, reference, n, frameBytes), 0.5) << n;
            EXPECT_TRUE(clip->mGetFrameAccurate);
            EXPECT_FALSE(clip->mFrameIsCompressed);
        }
        EXPECT_TRUE(Frame(*clip, 50).empty());
    }
}

// A D-10 stream in GXF codes 608 lines for the 576 of its track: the 32
// VBI lines above the picture are left out, not scaled into it, in frame
// accurate reads and in scrubbing's intra decode alike.
TEST_F(GxfClip, D10PicturesLeaveOutTheirVbiLines)
{
    const std::string path = Files().dir.File("imx.gxf");
    ASSERT_TRUE(::Run("ffmpeg -v error -y -f lavfi -i testsrc2=s=720x608:r=25:d=0.24 -vf setfield=tff -c:v mpeg2video "
                    "-g 1 -bf 0 -flags +ildct+ilme -pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M "
                    "-bufsize 2000000 -f gxf '" + path + "'"));
    const Bytes coded = Files().Video(path);
    const int frameBytes = 720 * 2 * 576, codedBytes = 720 * 2 * 608;
    ASSERT_EQ(coded.size(), static_cast<std::size_t>(codedBytes) * 6);
    Bytes reference;
    for (int n = 0; n < 6; ++n) {
        const auto from = coded.begin() + static_cast<std::ptrdiff_t>(codedBytes) * n + 720 * 2 * 32;
        reference.insert(reference.end(), from, from + frameBytes);
    }
    for (bool scrubbing : {false, true}) {
        SCOPED_TRACE(scrubbing ? "scrubbing" : "frame accurate");
        auto clip = Open(path);
        ASSERT_NE(clip, nullptr);
        ASSERT_EQ(clip->mY, 576);
        clip->mScrubbing.mSettingsAreValid = scrubbing;
        clip->mScrubbing.mIsFrameAccurate = !scrubbing;
        clip->mScrubbing.mIsForward = true;
        for (int n : {0, 3, 5}) {
            const Bytes ours = Frame(*clip, n);
            EXPECT_LT(LumaDifference(ours, reference, n, frameBytes), 0.5) << n;
        }
    }
}

TEST_F(GxfClip, CompressedFramesAndComputedTimeCode)
{
    auto clip = Open(Files().mpeg);
    ASSERT_NE(clip, nullptr);
    clip->mVideo.mBypassCodec = true;
    for (int n : {0, 7, 49}) {
        const Bytes frame = Frame(*clip, n);
        ASSERT_GT(frame.size(), 1000u);
        EXPECT_TRUE(clip->mFrameIsCompressed);
        // The stored frame starts with a start code (sequence or GOP header,
        // or a picture).
        EXPECT_EQ(frame[0], 0);
        EXPECT_EQ(frame[1], 0);
        EXPECT_EQ(frame[2], 1);
        // ffmpeg writes no time code packets: the time code counts from the
        // start time code of the track.
        int number = 0;
        bool drop = true;
        ASSERT_TRUE(OmekIo::TcToFrame(&number, &drop, clip->mTimeCode, 25.0));
        EXPECT_EQ(number, 10 * 3600 * 25 + n);
        EXPECT_FALSE(drop);
    }
}

TEST_F(GxfClip, DvFramesMatchFfmpegAnd486LinesGetBlackBorders)
{
    {
        const Bytes reference = Files().Video(Files().dv);
        auto clip = Open(Files().dv);
        ASSERT_NE(clip, nullptr);
        const int frameBytes = clip->mDataSize;
        for (int n : {0, 1, 2, 30, 49, 5}) {
            const Bytes ours = Frame(*clip, n);
            ASSERT_EQ(ours.size(), static_cast<std::size_t>(frameBytes));
            // Our DV pictures sit one line up from the DV raster, the last
            // line black.
            double sum = 0;
            const std::uint8_t* t = reference.data() + static_cast<std::size_t>(frameBytes) * n;
            for (int i = 1; i < frameBytes - 2 * 1440; i += 2)
                sum += std::abs(static_cast<int>(ours[i]) - static_cast<int>(t[i + 1440]));
            EXPECT_LT(sum / (frameBytes / 2 - 1440), 1.0) << n;
        }
    }
    const Bytes reference = Files().Video(Files().dvNtsc);
    auto clip = Open(Files().dvNtsc);
    ASSERT_NE(clip, nullptr);
    const int pitch = 1440;
    for (int n : {0, 17, 29}) {
        const Bytes ours = Frame(*clip, n);
        ASSERT_EQ(ours.size(), static_cast<std::size_t>(pitch * 486));
        for (int line : {0, 1, 482, 483, 484, 485})
            for (int x = 0; x < pitch; x += 2) {
                ASSERT_EQ(ours[line * pitch + x], 0x80) << line;
                ASSERT_EQ(ours[line * pitch + x + 1], 0x10) << line;
            }
        // Lines 2 to 481 are ffmpeg's 480 lines.
        double sum = 0;
        const std::uint8_t* t = reference.data() + static_cast<std::size_t>(pitch) * 480 * n;
        for (int i = 1; i < pitch * 480; i += 2)
            sum += std::abs(static_cast<int>(ours[2 * pitch + i]) - static_cast<int>(t[i]));
        EXPECT_LT(sum / (pitch * 240), 1.0) << n;
    }
}

TEST_F(GxfClip, AudioMatchesFfmpegAcrossPacketsAndOutsideTheMaterial)
{
    const Bytes left = Files().Audio(Files().mpeg, 0);
    const Bytes right = Files().Audio(Files().mpeg, 1);
    // ffmpeg hands out the whole last packet, silence included.
    ASSERT_GE(left.size(), 96000u * 2);
    auto clip = Open(Files().mpeg, "audio=1");
    ASSERT_NE(clip, nullptr);
    auto sample = [](const Bytes& b, std::int64_t i) {
        return static_cast<std::int16_t>(b[2 * i] | b[2 * i + 1] << 8);
    };
    // first sample, count: within a packet, across the packet boundary at
    // 32768, the short last packet, partly before and behind the material.
    struct Case {
        std::int64_t first;
        int count;
    } cases[] = {{0, 1920}, {31800, 1920}, {40000, 100}, {94000, 2000}, {-40, 100}, {95950, 100}, {96000, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        std::vector<int> out(static_cast<std::size_t>(c.count) * 2, 0x5555);
        int offset = -1, filled = -1;
        ASSERT_TRUE(clip->LoadAudioFrames(c.first, c.count, reinterpret_cast<char*>(out.data()),
                                          static_cast<int>(out.size() * 4), &offset, &filled));
        for (int i = 0; i < c.count; ++i) {
            const std::int64_t s = c.first + i;
            const bool inside = s >= 0 && s < 96000;
            // Channel 0 is the track with the highest id (ffmpeg's second
            // audio stream) only when audio comes first; here video leads.
            ASSERT_EQ(out[2 * i], inside ? sample(left, s) * 65536 : 0) << i;
            ASSERT_EQ(out[2 * i + 1], inside ? sample(right, s) * 65536 : 0) << i;
        }
        if (c.first >= 96000) {
            EXPECT_EQ(filled, c.count * 2 * 4);
        }
    }
    // A frame's audio in stored form: planar, 16 bits.
    clip->mAudio.mBypassCodec = true;
    std::vector<char> unit(65536);
    OmekSound sound(unit.data(), static_cast<int>(unit.size()), OmekSoundProps(), OmekSoundProps());
    ASSERT_TRUE(clip->GetAudioEditUnit(sound, 0, 3, 0));
    EXPECT_TRUE(clip->mAudio.mBypassCodec);
    EXPECT_EQ(sound.mDataSize, 2 * 1920 * 2);
    EXPECT_TRUE(sound.mProps[1].mPlanar);
    EXPECT_EQ(sound.mProps[1].mSamples, 1920);
    EXPECT_EQ(sound.mProps[1].mContainerBits, 16);
    for (int i = 0; i < 1920; i += 97) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(unit.data());
        EXPECT_EQ(static_cast<std::int16_t>(p[2 * i] | p[2 * i + 1] << 8), sample(left, 3 * 1920 + i));
        EXPECT_EQ(static_cast<std::int16_t>(p[3840 + 2 * i] | p[3840 + 2 * i + 1] << 8), sample(right, 3 * 1920 + i));
    }
    // While scrubbing audio may be skipped: zeros, nothing filled.
    clip->mAudio.mBypassCodec = false;
    clip->mScrubbing.mSettingsAreValid = true;
    clip->mScrubbing.mAudioMayBeSkipped = true;
    std::vector<int> out(200, 7);
    int offset = 0, filled = -1;
    ASSERT_TRUE(clip->LoadAudioFrames(100, 100, reinterpret_cast<char*>(out.data()), 800, &offset, &filled));
    EXPECT_EQ(filled, 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_FALSE(clip->mGetFrameAccurate);
}

TEST_F(GxfClip, ScrubbingDecodesIntraFramesOnly)
{
    // Intra frames at 0, 12, 24, ... in stored order.
    const Bytes reference = Files().Video(Files().intra);
    const int frameBytes = 720 * 2 * 576;
    auto clip = Open(Files().intra);
    ASSERT_NE(clip, nullptr);
    clip->mScrubbing.mSettingsAreValid = true;
    clip->mScrubbing.mIsFrameAccurate = false;
    clip->mScrubbing.mIsForward = true;
    struct Step {
        int request, delivered;
    } steps[] = {{10, 12}, {11, 12}, {13, 24}, {0, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.request);
        const Bytes ours = Frame(*clip, s.request);
        EXPECT_LT(LumaDifference(ours, reference, s.delivered, frameBytes), 0.5);
        EXPECT_EQ(clip->mGetFrameAccurate, s.request == s.delivered);
    }
    // Backward from frame 5 the intra frame 0 is found.
    clip->mScrubbing.mIsForward = false;
    EXPECT_LT(LumaDifference(Frame(*clip, 5), reference, 0, frameBytes), 0.5);
}

TEST_F(GxfClip, EmptyMaterialCoversThePacketsOfTheFile)
{
    // A file still being written names first field = last field = 0.
    Bytes file = ReadBytes(Files().mpeg);
    bool patched = false;
    for (std::size_t i = 0; i + 6 < 400 && !patched; ++i)
        if (file[i] == 0x42 && file[i + 1] == 4 && file[i + 5] == 100) {
            file[i + 5] = 0;
            patched = true;
        }
    ASSERT_TRUE(patched);
    const std::string path = Files().dir.File("growing.gxf");
    WriteBytes(path, file);
    auto clip = Open(path);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->mVideo.mTotalFrames, 50);
    std::int32_t value = -1;
    ASSERT_TRUE(clip->mpImp->mGxf.GetMapMaterialData(MapMaterialDataTagLastField, &value));
    EXPECT_EQ(value, 100);
    ASSERT_TRUE(clip->mpImp->mGxf.GetMapMaterialData(MapMaterialDataTagMarkOut, &value));
    EXPECT_EQ(value, 100);
    EXPECT_FALSE(Frame(*clip, 49).empty());
}

// Sets the 32-bit material item of a tag in the file's first map packet,
// walked by the map's own layout (header, E0 FF, section length, items of
// tag, length and big-endian value); false when the map has no such item.
bool SetMaterialItem(Bytes& file, std::uint8_t tag, std::uint32_t value)
{
    for (const gxftest::FilePacket& p : gxftest::FilePackets(file)) {
        if (p.type != 0xBC)
            continue;
        const std::size_t start = static_cast<std::size_t>(p.at);
        const std::size_t end = start + 20 + (static_cast<std::size_t>(file[start + 18]) << 8 | file[start + 19]);
        for (std::size_t q = start + 20; q + 2 <= end; q += 2 + file[q + 1]) {
            if (file[q] == tag && file[q + 1] == 4) {
                for (int i = 0; i < 4; ++i)
                    file[q + 2 + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
                return true;
            }
        }
        return false;
    }
    return false;
}

// A map whose last field lies (0x6A000006: 889,192,451 frames) opens with
// the frames the video packets hold; the frames past them fail as stored
// and as decoded pictures, and the frames before them read as in the file
// with the true map.
TEST_F(GxfClip, AMapWhoseLastFieldLiesEndsWithThePackets)
{
    for (const std::string* source : {&Files().mpeg, &Files().dv}) {
        SCOPED_TRACE(*source);
        Bytes file = ReadBytes(*source);
        ASSERT_TRUE(SetMaterialItem(file, MapMaterialDataTagLastField, 0x6A000006u));
        const std::string path = *source + ".lying.gxf";
        WriteBytes(path, file);
        auto clip = Open(path);
        ASSERT_NE(clip, nullptr);
        EXPECT_TRUE(log.HasPart("the map's last field 1778384902 lies beyond the file's video packets: the clip ends "
                                "at field 100"));
        EXPECT_EQ(clip->mVideo.mTotalFrames, 50);
        EXPECT_EQ(clip->mClipCount, 50);
        EXPECT_EQ(clip->mpImp->GetFrameCount(), 50);
        if (clip->mAudioTrackCount > 0)
            EXPECT_EQ(clip->mAudio.mTotalFrames, 96000);
        auto honest = Open(*source);
        ASSERT_NE(honest, nullptr);
        for (const bool stored : {true, false}) {
            SCOPED_TRACE(stored ? "stored" : "decoded");
            clip->mVideo.mBypassCodec = stored;
            honest->mVideo.mBypassCodec = stored;
            for (int n : {0, 25, 49}) {
                const Bytes ours = Frame(*clip, n);
                EXPECT_FALSE(ours.empty()) << n;
                EXPECT_EQ(ours, Frame(*honest, n)) << n;
            }
            for (int n : {50, 51, 100, 1999})
                EXPECT_TRUE(Frame(*clip, n).empty()) << n;
        }
    }
    // When the disk refuses the end of the file the packets cannot tell the
    // length: the map's word stands, and the frames the packets hold read.
    const std::string path = Files().dv + ".lying.gxf";
    const std::vector<gxftest::FilePacket> packets = gxftest::FilePackets(ReadBytes(path));
    ASSERT_GE(packets.size(), 2u);
    const gxftest::FilePacket& last = packets[packets.size() - 2];
    qemtest::TransferFault fault(path, last.at + last.length / 2, false);
    auto clip = Open(path);
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(log.HasPart("the end of the file cannot be read: the clip ends where the map says"));
    EXPECT_EQ(clip->mVideo.mTotalFrames, 889192451);
    EXPECT_FALSE(Frame(*clip, 25).empty());
}

// Picture packets longer than the window the end of the file is searched in
// (1 MiB) still count as whole: the clip keeps the frames they hold, and a
// map that lies ends with them. (Frames of this size are past what the clip
// reads of standard-definition MPEG-2; only the length is looked at.)
TEST_F(GxfClip, PicturesLongerThanTheSearchWindowKeepTheirLength)
{
    const std::string path = Files().dir.File("big.gxf");
    ASSERT_TRUE(::Run("ffmpeg -v error -y -f lavfi -i 'nullsrc=s=720x576:r=25:d=0.2,format=yuv422p,"
                    "geq=random(1)*255:random(1)*255:random(1)*255' -c:v mpeg2video -q:v 1 -qmin 1 -g 1 "
                    "-pix_fmt yuv422p -b:v 200M -maxrate 300M -bufsize 100M -f gxf '" + path + "'"));
    const std::vector<gxftest::FilePacket> packets = gxftest::FilePackets(ReadBytes(path));
    std::uint32_t longest = 0;
    for (const gxftest::FilePacket& packet : packets)
        longest = std::max<std::uint32_t>(longest, static_cast<std::uint32_t>(packet.length));
    ASSERT_GT(longest, 1048576u + 4096u);
    Bytes lying = ReadBytes(path);
    ASSERT_TRUE(SetMaterialItem(lying, MapMaterialDataTagLastField, 0x6A000006u));
    const std::string lyingPath = path + ".lying.gxf";
    WriteBytes(lyingPath, lying);
    for (const std::string* file : {&path, &lyingPath}) {
        SCOPED_TRACE(*file);
        auto clip = Open(*file);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->mVideo.mTotalFrames, 5);
    }
}

// The video packets of a file, in file order.
std::vector<gxftest::FilePacket> VideoPackets(const Bytes& file)
{
    std::vector<gxftest::FilePacket> video;
    for (const gxftest::FilePacket& p : gxftest::FilePackets(file))
        if (p.type == 0xBF && OmekGxfLib::IsVideoMediaType(p.mediaType))
            video.push_back(p);
    return video;
}

void SetBe32(Bytes& file, std::int64_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        file[static_cast<std::size_t>(at) + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// A media packet whose length field is too short for its header and
// preamble (or reaches past the file) is no packet: its frame fails, stored
// and decoded, and the clip keeps its length and its other frames. Decoded
// reads around it, in sequence and at random, each fail or give the
// picture of their own frame.
TEST_F(GxfClip, AMediaPacketShorterThanItsHeaderFailsOnlyItsFrame)
{
    const Bytes source = ReadBytes(Files().mpeg);
    const std::vector<gxftest::FilePacket> video = VideoPackets(source);
    ASSERT_EQ(video.size(), 50u);
    const int k = 20;
    ASSERT_EQ(video[k].field, 2u * k);
    auto honest = Open(Files().mpeg);
    ASSERT_NE(honest, nullptr);
    std::vector<Bytes> stored, decoded;
    for (int n = 0; n < 50; ++n) {
        honest->mVideo.mBypassCodec = true;
        stored.push_back(Frame(*honest, n));
        honest->mVideo.mBypassCodec = false;
        decoded.push_back(Frame(*honest, n));
        ASSERT_FALSE(stored.back().empty() || decoded.back().empty()) << n;
    }
    const std::uint32_t pastTheFile = static_cast<std::uint32_t>(source.size() - video[k].at + 1);
    for (const std::uint32_t length : {0u, 16u, 24u, 31u, 32u, pastTheFile}) {
        SCOPED_TRACE(length);
        Bytes file = source;
        SetBe32(file, video[k].at + 6, length);
        const std::string path = Files().dir.File("short" + std::to_string(length) + ".gxf");
        WriteBytes(path, file);
        auto clip = Open(path);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->mVideo.mTotalFrames, 50);
        clip->mVideo.mBypassCodec = true;
        EXPECT_TRUE(Frame(*clip, k).empty());
        for (int n : {0, k - 1, k + 1, 49, k})
            if (n != k)
                EXPECT_EQ(Frame(*clip, n), stored[n]) << n;
        clip->mVideo.mBypassCodec = false;
        std::vector<int> order;
        for (int n = k - 3; n <= k + 6; ++n)
            order.push_back(n);
        for (int n : {k + 2, k, 49, k + 1, k - 1, 0, k + 3})
            order.push_back(n);
        for (int n : order) {
            const Bytes picture = Frame(*clip, n);
            EXPECT_TRUE(picture.empty() || picture == decoded[n]) << n;
        }
        EXPECT_TRUE(Frame(*clip, k).empty());
        EXPECT_EQ(Frame(*clip, 49), decoded[49]);
    }
}

// The last video packet's field is held to the packets before it: a field
// that does not follow the one before it ends the clip after that packet,
// whether the map tells the truth, lies as well or names no material yet;
// a file whose only video packet lies is refused.
TEST_F(GxfClip, ALyingLastVideoPacketEndsTheClipWithThePacketsBeforeIt)
{
    const Bytes source = ReadBytes(Files().mpeg);
    const std::vector<gxftest::FilePacket> video = VideoPackets(source);
    ASSERT_EQ(video.size(), 50u);
    ASSERT_EQ(video.back().field, 98u);
    const std::uint32_t kHonest = 100, kGrowing = 0;
    struct Case {
        const char* name;
        std::uint32_t mapLast, lastField;
        int frames;
    } cases[] = {
        {"the truth", kHonest, 98, 50},
        {"map true, last packet far on", kHonest, 0x6A000000u, 49},
        {"both lie", 0x6A000006u, 0x6A000000u, 49},
        {"both lie, the packet a little", 0x6A000006u, 98 + 2 * 2000, 49},
        {"last packet repeats the field before", 0x6A000006u, 96, 49},
        {"last packet at field 0", 0x6A000006u, 0, 49},
        {"no material yet, last packet far on", kGrowing, 0x6A000000u, 49},
        {"no material yet, the truth", kGrowing, 98, 50},
    };
    auto honest = Open(Files().mpeg);
    ASSERT_NE(honest, nullptr);
    honest->mVideo.mBypassCodec = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = source;
        ASSERT_TRUE(SetMaterialItem(file, MapMaterialDataTagLastField, c.mapLast));
        SetBe32(file, video.back().at + 18, c.lastField); // media field
        SetBe32(file, video.back().at + 26, c.lastField); // time line field
        const std::string path = Files().dir.File(std::string("lastfield") + std::to_string(&c - cases) + ".gxf");
        WriteBytes(path, file);
        auto clip = Open(path);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->mVideo.mTotalFrames, c.frames);
        EXPECT_EQ(clip->mpImp->GetFrameCount(), c.frames);
        clip->mVideo.mBypassCodec = true;
        EXPECT_EQ(Frame(*clip, 48), Frame(*honest, 48));
        EXPECT_EQ(Frame(*clip, 49).empty(), c.frames == 49);
        EXPECT_TRUE(Frame(*clip, 50).empty());
    }
    // One picture, whose field lies: nothing backs it.
    const std::string one = Files().dir.File("one.gxf");
    ASSERT_TRUE(::Run("ffmpeg -v error -y -f lavfi -i testsrc2=s=720x576:r=25:d=1 -frames:v 1 -c:v mpeg2video "
                      "-pix_fmt yuv420p -f gxf '" + one + "'"));
    Bytes file = ReadBytes(one);
    const std::vector<gxftest::FilePacket> single = VideoPackets(file);
    ASSERT_EQ(single.size(), 1u);
    ASSERT_NE(Open(one), nullptr);
    SetBe32(file, single[0].at + 18, 0x6A000000u);
    SetBe32(file, single[0].at + 26, 0x6A000000u);
    ASSERT_TRUE(SetMaterialItem(file, MapMaterialDataTagLastField, 0x6A000006u));
    WriteBytes(one, file);
    EXPECT_EQ(Open(one), nullptr);
    EXPECT_TRUE(log.HasPart("the last video packet's field 1778384896 lies beyond what the file's"));
}

TEST_F(GxfClip, RefusesWhatItCannotRead)
{
    // No map in a file of other packets; a file cut to its first bytes.
    const std::string junk = Files().dir.File("junk.gxf");
    WriteBytes(junk, Bytes(10000, 0x11));
    EXPECT_EQ(Open(junk, "type=gxf"), nullptr);
    Bytes file = ReadBytes(Files().mpeg);
    file.resize(200);
    const std::string cut = Files().dir.File("cut.gxf");
    WriteBytes(cut, file);
    EXPECT_EQ(Open(cut), nullptr);
}

TEST_F(GxfClip, AudioSamplesPerFrame)
{
    OmekGxf clip;
    clip.mAudio.mFrequency = 48000;
    clip.mFrameRate = 30000.0 / 1001.0;
    const int ntsc[] = {1602, 1602, 1600, 1602, 1602, 1602};
    for (int n = 0; n < 6; ++n)
        EXPECT_EQ(clip.AudioSampleFrames(n), ntsc[n]) << n;
    EXPECT_EQ(clip.AudioSampleFrame(5), 8008);
    clip.mFrameRate = 25;
    EXPECT_EQ(clip.AudioSampleFrame(7), 7 * 1920);
    EXPECT_EQ(clip.AudioSampleFrames(1000), 1920);
    clip.mFrameRate = 24000.0 / 1001.0;
    std::int64_t total = 0;
    for (int n = 0; n < 5; ++n)
        total += clip.AudioSampleFrames(n);
    EXPECT_EQ(clip.AudioSampleFrame(5), total);
    // No sample grid without a rate or a frequency: refused, not a hang.
    clip.mFrameRate = 0;
    EXPECT_EQ(clip.AudioSampleFrame(10), 0);
    clip.mFrameRate = 25;
    clip.mAudio.mFrequency = -1;
    EXPECT_EQ(clip.AudioSampleFrame(10), 0);
    EXPECT_EQ(clip.AudioSampleFrame(-1), 0);
}

TEST_F(GxfClip, CapabilitiesSettingsAndSubformat)
{
    OmekGxf clip;
    const char* line = nullptr;
    ASSERT_TRUE(clip.GetCapability(17, &line));
    EXPECT_STREQ(line, "cap pixel=133,x=720,y=486,fps=29.97,fields=2,audio8=0x0,audio16=0xaaaa,audio20=0x0,"
                       "audio24=0xaaaa,audio32=0x0\n");
    ASSERT_TRUE(clip.GetCapability(0, &line));
    EXPECT_STREQ(line, "cap pixel=170,x=720,y=576,fps=25.0,audio8=0x0,audio16=0xaaaa,audio20=0x0,audio24=0xaaaa,"
                       "audio32=0x0\n");
    EXPECT_FALSE(clip.GetCapability(18, &line));
    EXPECT_EQ(line, nullptr);

    EXPECT_TRUE(OmekGxf::ConfigLine("write_striped_timecode=1"));
    EXPECT_TRUE(OmekGxf::mWriteStripedTimeCode);
    EXPECT_TRUE(OmekGxf::ConfigLine("markout_is_exclusive=0"));
    EXPECT_FALSE(OmekGxf::mMarkOutIsExclusive);
    EXPECT_TRUE(OmekGxf::ConfigLine("write_sd_anc_packets_enabled=0"));
    EXPECT_FALSE(OmekGxf::mWriteSdAncPacketsEnabled);
    EXPECT_FALSE(OmekGxf::ConfigLine("colour=red"));
    EXPECT_TRUE(log.HasPart("OmekGxf::ConfigLine - unsupported configuration"));
    OmekGxf::ResetSettings();

    clip.mPixel = 170;
    const std::string name = OmekIo::GetPixelName(170);
    std::vector<char> exact(name.size());
    EXPECT_FALSE(clip.GetVideoSubformat(exact.data(), static_cast<int>(exact.size())));
    std::vector<char> room(name.size() + 1);
    ASSERT_TRUE(clip.GetVideoSubformat(room.data(), static_cast<int>(room.size())));
    EXPECT_EQ(name, room.data());
}

TEST_F(GxfClip, InclusiveMarkOutCountsTheFrameAtTheLastField)
{
    // The DV file's map names field 100 as the last: with an inclusive
    // mark-out the frame there is looked for and, being absent, not counted;
    // with the map naming field 98 it is found and counted.
    Bytes file = ReadBytes(Files().dv);
    for (std::size_t i = 0; i + 6 < 400; ++i)
        if ((file[i] == 0x42 || file[i] == 0x44) && file[i + 1] == 4 && file[i + 5] == 100)
            file[i + 5] = 98;
    const std::string path = Files().dir.File("inclusive.gxf");
    WriteBytes(path, file);
    ASSERT_TRUE(OmekGxf::ConfigLine("markout_is_exclusive=0"));
    auto clip = Open(path);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->mVideo.mTotalFrames, 50);
    EXPECT_EQ(clip->mClipCount, 50);
    EXPECT_FALSE(Frame(*clip, 49).empty());
    auto full = Open(Files().dv);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->mVideo.mTotalFrames, 50);
}

TEST_F(GxfClip, RemovesTheSequenceEndOfTheLastFrames)
{
    OmekGxf clip;
    clip.mPixel = 170;
    OmekGxfImp imp(clip);
    struct Case {
        Bytes in, out;
    } cases[] = {
        {{9, 0, 0, 1, 0xB7, 0, 0}, {9, 0, 0, 0, 0, 0, 0}},
        {{9, 0, 0, 1, 0xB7}, {9, 0, 0, 0, 0}},
        {{9, 0, 0, 1, 0xB7, 0x11}, {9, 0, 0, 1, 0xB7, 0x11}},
    };
    for (Case& c : cases) {
        ASSERT_TRUE(imp.RemoveEndOfSequenceFromMpeg2(c.in.data(), static_cast<int>(c.in.size())));
        EXPECT_EQ(c.in, c.out);
    }
    clip.mPixel = 129;
    Bytes dv = {9, 0, 0, 1, 0xB7};
    ASSERT_TRUE(imp.RemoveEndOfSequenceFromMpeg2(dv.data(), 5));
    EXPECT_EQ(dv[4], 0xB7);
    EXPECT_FALSE(imp.RemoveEndOfSequenceFromMpeg2(dv.data(), 0));
}

using gxftest::FilePacket;
using gxftest::FilePackets;

// A read the disk refuses (every request that touches one byte fails, as
// on a bad sector) fails the frames whose pictures or sound lie in the
// refused unit and nothing else: the packet walk goes on behind the bytes
// it could not read. The DV clip with two sound tracks, read in order and
// at random with every random-access method, gives for every other frame
// the stored picture and the sound that a read of the same clip without the
// fault gives.
TEST_F(GxfClip, ARefusedReadFailsOnlyTheFramesOfItsBytes)
{
    const std::string& path = Files().dv;
    const std::vector<FilePacket> packets = FilePackets(ReadBytes(path));
    ASSERT_FALSE(packets.empty());
    ASSERT_EQ(packets.back().type, 0xFB);
    const int frames = 50, samples = 1920;
    // A player's clips: one for the pictures (as stored), one for the sound.
    auto open = [&](const std::string& options, std::unique_ptr<OmekGxf>& video, std::unique_ptr<OmekGxf>& audio) {
        video = Open(path, options.c_str());
        audio = Open(path, (options + ",audio=1").c_str());
        if (video)
            video->mVideo.mBypassCodec = true;
        return video && audio;
    };
    auto sound = [&](OmekGxf& audio, int n, std::vector<int>& out) {
        out.assign(samples * 2, 0x5555);
        int offset = 0, filled = 0;
        return audio.LoadAudioFrames(std::int64_t(n) * samples, samples, reinterpret_cast<char*>(out.data()),
                                     samples * 8, &offset, &filled);
    };
    std::vector<Bytes> pictures(frames);
    std::vector<std::vector<int>> sounds(frames);
    {
        std::unique_ptr<OmekGxf> video, audio;
        ASSERT_TRUE(open("gxf_flt_algo=0", video, audio));
        for (int n = 0; n < frames; ++n) {
            pictures[n] = Frame(*video, n);
            ASSERT_EQ(pictures[n].size(), 144000u) << n;
            ASSERT_TRUE(sound(*audio, n, sounds[n])) << n;
        }
    }
    auto media = [&](bool video, std::uint32_t field) -> const FilePacket* {
        for (const FilePacket& p : packets)
            if (p.type == 0xBF && (p.mediaType == 14) == video && p.field == field && (video || p.track == 1))
                return &p;
        return nullptr;
    };
    // Opening reads the first 4 MiB (the head's packets); the bad bytes lie
    // behind them.
    const FilePacket* picture = media(true, 80);
    const FilePacket* header = media(true, 60);
    const FilePacket* samplesPacket = media(false, 69);
    ASSERT_TRUE(picture && header && samplesPacket);
    ASSERT_GE(std::min({picture->at, header->at, samplesPacket->at}), 4 << 20);
    struct Case {
        const char* name;
        std::int64_t byte;
    } cases[] = {
        {"inside a picture", picture->at + picture->length / 2},
        // The unit holds the end of the frame before too.
        {"in a picture's packet header", header->at + 5},
        {"inside a sound packet", samplesPacket->at + samplesPacket->length / 2},
    };
    for (const Case& c : cases) {
        // The frames whose picture or sound the refused unit holds. A sound
        // packet of field f holds the 32768 samples from the packet count of
        // f on.
        const std::int64_t unit = qemos::UnitsDown(c.byte);
        std::vector<int> pictureLost, soundLost;
        for (int n = 0; n < frames; ++n) {
            bool picture = false, sound = false;
            for (const FilePacket& p : packets) {
                if (p.type != 0xBF || p.at >= unit + qemos::kTransferUnit || p.at + p.length <= unit)
                    continue;
                const std::int64_t first = std::int64_t(std::lround(p.field / 2.0 * samples / 32768.0)) * 32768;
                const std::int64_t from = std::int64_t(n) * samples;
                if (p.mediaType == 14)
                    picture = picture || p.field == std::uint32_t(2 * n);
                else
                    sound = sound || (from < first + 32768 && from + samples > first);
            }
            if (picture)
                pictureLost.push_back(n);
            if (sound)
                soundLost.push_back(n);
        }
        ASSERT_FALSE(pictureLost.empty() && soundLost.empty());
        for (const char* options : {"gxf_flt_algo=0", "gxf_flt_algo=1", "gxf_flt_algo=2"}) {
            for (const bool inOrder : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + ", " + options + (inOrder ? ", in order" : ", at random"));
                // In place before the clips open: no read of the bad bytes
                // succeeds.
                qemtest::TransferFault fault(path, c.byte, false);
                std::unique_ptr<OmekGxf> video, audio;
                ASSERT_TRUE(open(options, video, audio));
                std::vector<int> picturesFailed, soundsFailed, wrong;
                for (int i = 0; i < frames; ++i) {
                    // 17 and 50 share no factor: every frame once.
                    const int n = inOrder ? i : (i * 17 + 5) % frames;
                    const Bytes ours = Frame(*video, n);
                    std::vector<int> out;
                    const bool read = sound(*audio, n, out);
                    if (ours.empty())
                        picturesFailed.push_back(n);
                    if (!read)
                        soundsFailed.push_back(n);
                    if ((!ours.empty() && ours != pictures[n]) || (read && out != sounds[n]))
                        wrong.push_back(n);
                }
                std::sort(picturesFailed.begin(), picturesFailed.end());
                std::sort(soundsFailed.begin(), soundsFailed.end());
                EXPECT_EQ(picturesFailed, pictureLost);
                EXPECT_EQ(soundsFailed, soundLost);
                EXPECT_EQ(wrong, std::vector<int>());
                EXPECT_GE(fault.Failed(), 1);
            }
        }
    }
}

TEST_F(GxfClip, OpensFromAnInMemoryCache)
{
    const Bytes file = ReadBytes(Files().dv);
    OmekGxf clip;
    clip.mpFileCache = new OmekFileCache(const_cast<char*>(reinterpret_cast<const char*>(file.data())), 0,
                                         static_cast<int>(file.size()), 8);
    ASSERT_TRUE(clip.AnalyzeHeader(nullptr, 0, 0, nullptr));
    EXPECT_EQ(clip.mVideo.mTotalFrames, 50);
    clip.mVideo.mBypassCodec = true;
    std::vector<char> buffer(200000);
    int h, hs, d, ds;
    clip.mOpenFrameId = 20;
    ASSERT_TRUE(clip.GetFrame(buffer.data(), static_cast<int>(buffer.size()), &h, &hs, &d, &ds));
    EXPECT_EQ(ds, 144000);
}

} // namespace

namespace {

// A small GXF file: a map with the given tracks, a video packet per frame
// of the video track (track id 0) and the end of the stream.
struct Track {
    Track(int t, std::vector<std::pair<int, int>> v = {}, const char* m = nullptr, std::vector<std::uint8_t> a = {})
        : type(t), values(std::move(v)), mpegAux(m), aux(std::move(a))
    {
    }
    int type;
    std::vector<std::pair<int, int>> values; // tag, value
    const char* mpegAux;
    std::vector<std::uint8_t> aux;
};

Bytes MakeFile(int first, int last, const std::vector<Track>& tracks, int videoPackets)
{
    OmekGxfLib lib;
    lib.AddMapMaterialData(MapMaterialDataTagFirstField, first);
    lib.AddMapMaterialData(MapMaterialDataTagLastField, last);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const auto id = static_cast<std::uint8_t>(i);
        EXPECT_TRUE(lib.AddMapTrack(id, tracks[i].type));
        for (const auto& v : tracks[i].values)
            lib.AddMapTrackDescription(id, v.first, v.second);
        if (tracks[i].mpegAux)
            lib.AddMapTrackDescription(id, MapTrackDescriptionTagMpegAuxiliaryInformation,
                                       std::string(tracks[i].mpegAux));
        if (!tracks[i].aux.empty())
            lib.AddMapTrackDescription(id, MapTrackDescriptionTagAuxiliaryInformation, tracks[i].aux.data());
    }
    QemCore::Blob map;
    int filled = 0;
    EXPECT_TRUE(lib.FillMapPacket(map, &filled));
    Bytes file(reinterpret_cast<const std::uint8_t*>(map.data), reinterpret_cast<const std::uint8_t*>(map.data) + filled);
    for (int n = 0; n < videoPackets; ++n) {
        Bytes packet(64, 0);
        packet[4] = 1;
        packet[5] = 0xBF;
        packet[9] = 64;
        packet[14] = 0xE1;
        packet[15] = 0xE2;
        packet[16] = static_cast<std::uint8_t>(tracks[0].type);
        const std::uint32_t field = 2 * static_cast<std::uint32_t>(n);
        for (int i = 0; i < 4; ++i)
            packet[18 + i] = packet[26 + i] = static_cast<std::uint8_t>(field >> (24 - 8 * i));
        packet[32] = static_cast<std::uint8_t>(n);
        file.insert(file.end(), packet.begin(), packet.end());
    }
    const std::uint8_t eos[16] = {0, 0, 0, 0, 1, 0xFB, 0, 0, 0, 16, 0, 0, 0, 0, 0xE1, 0xE2};
    file.insert(file.end(), eos, eos + 16);
    return file;
}

} // namespace

TEST_F(GxfClip, TrackDescriptionsDecideTheFacts)
{
    const std::pair<int, int> pal = {MapTrackDescriptionTagFrameRate, 6};
    const std::pair<int, int> lines1080 = {MapTrackDescriptionTagLinePerFrame, 4};
    struct Case {
        const char* name;
        int first, last;
        std::vector<Track> tracks;
        bool opens;
        int pixel, frames, aspectX, aspectY, fields, dominance;
    } cases[] = {
        // A map naming no material covers the video packets: 100 frames.
        {"empty material", 0, 0, {{12, {pal}}}, true, 170, 100, 4 * 576, 3 * 720, 2, 1},
        {"ar 1", 0, 20, {{11, {}, "Ver 1\nar 1\n"}}, true, 170, 10, 16 * 486, 9 * 720, 2, 2},
        {"ar 0", 0, 20, {{11, {}, "Ver 1\nar 0\n"}}, true, 170, 10, 4 * 486, 3 * 720, 2, 2},
        {"DV25 aux", 0, 20, {{13, {}, nullptr, {0x11, 0, 0, 0x40, 0, 0, 0, 0}}}, true, 133, 10, 16 * 486, 9 * 720, 2, 2},
        {"DV aux invalid", 0, 20, {{13, {}, nullptr, {0x11, 0, 0, 0, 0, 0, 0, 0}}}, true, 129, 10, 4 * 486, 3 * 720, 2, 2},
        {"HD without fields", 0, 20, {{20, {pal, lines1080}}}, false, 0, 0, 0, 0, 0, 0},
        // Progressive video names no dominance; opening's header patch sets
        // the top field.
        {"HD progressive", 0, 20, {{20, {pal, lines1080, {MapTrackDescriptionTagFieldsPerFrame, 1}}}}, true, 169, 10,
         16 * 1080, 9 * 1920, 1, 1},
        {"unknown rate HD", 0, 20, {{20, {lines1080}}}, false, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Files().dir.File("synthetic.gxf");
        WriteBytes(path, MakeFile(c.first, c.last, c.tracks, c.first == c.last ? 100 : 10));
        auto clip = Open(path, "type=gxf");
        ASSERT_EQ(clip != nullptr, c.opens);
        if (!clip)
            continue;
        EXPECT_EQ(clip->mPixel, c.pixel);
        EXPECT_EQ(clip->mVideo.mTotalFrames, c.frames);
        EXPECT_EQ(clip->mAspectX, c.aspectX);
        EXPECT_EQ(clip->mAspectY, c.aspectY);
        EXPECT_EQ(clip->mFields, c.fields);
        EXPECT_EQ(clip->mFieldDominance, c.dominance);
        if (c.first == c.last) {
            std::int32_t value = 0;
            ASSERT_TRUE(clip->mpImp->mGxf.GetMapMaterialData(MapMaterialDataTagMarkOut, &value));
            EXPECT_EQ(value, 200);
        }
        // The stored frames come back, the last one too.
        clip->mVideo.mBypassCodec = true;
        const Bytes last = Frame(*clip, c.frames - 1);
        ASSERT_EQ(last.size(), 32u);
        EXPECT_EQ(last[0], c.frames - 1);
    }
}

TEST_F(GxfClip, ThirtyTwoAudioTracksAtMost)
{
    for (int audio : {32, 33}) {
        std::vector<Track> tracks = {{12, {{MapTrackDescriptionTagFrameRate, 6}}}};
        for (int i = 0; i < audio; ++i)
            tracks.push_back({10, {}});
        const std::string path = Files().dir.File("audio.gxf");
        WriteBytes(path, MakeFile(0, 20, tracks, 10));
        auto clip = Open(path, "type=gxf");
        if (audio == 32) {
            ASSERT_NE(clip, nullptr);
            EXPECT_EQ(clip->mAudioTrackCount, 32);
            EXPECT_EQ(clip->mAudio.mChannels, 32);
        } else {
            EXPECT_EQ(clip, nullptr);
            EXPECT_TRUE(log.HasPart("mrClip.mAudioTrackCount >= sizeof(mAudioTrackNumber)"));
        }
    }
}


namespace {

// GXF from its definition: a packet of a type (header: leader 00 00 00 00
// 01, type, big-endian length with the header, four reserved bytes,
// trailer E1 E2) around its payload.
Bytes GxfPacket(std::uint8_t type, const Bytes& payload)
{
    const auto length = static_cast<std::uint32_t>(16 + payload.size());
    Bytes packet = {0, 0, 0, 0, 1, type, static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                    static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 0, 0, 0, 0, 0xE1, 0xE2};
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

void PutBe(Bytes& to, std::uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        to.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A file of frames MPEG-2 625-line pictures (media type 12, track 0; each
// picture 32 bytes of its frame number) with, behind the picture of frame
// after, that many packets of a header alone that say they are media
// packets: the map (preamble E0 FF, the material's first and last field,
// the track's lines and fields per frame), the media packets (preamble:
// media type, track, field, field information, time-line field, flags) and
// the end of the stream.
Bytes FileWithHeaderOnlyPackets(int frames, int after, int headers)
{
    Bytes material, track, map = {0xE0, 0xFF};
    for (const std::uint8_t tag : {std::uint8_t(0x41), std::uint8_t(0x42)}) {
        material.push_back(tag);
        material.push_back(4);
        PutBe(material, tag == 0x41 ? 0 : 2 * static_cast<std::uint32_t>(frames), 4);
    }
    for (const auto& item : {std::pair<std::uint8_t, std::uint32_t>{0x51, 2}, {0x52, 2}}) {
        track.push_back(item.first);
        track.push_back(4);
        PutBe(track, item.second, 4);
    }
    PutBe(map, static_cast<std::uint32_t>(material.size()), 2);
    map.insert(map.end(), material.begin(), material.end());
    PutBe(map, static_cast<std::uint32_t>(4 + track.size()), 2);
    map.push_back(0x80 + 12);
    map.push_back(0xC0);
    PutBe(map, static_cast<std::uint32_t>(track.size()), 2);
    map.insert(map.end(), track.begin(), track.end());
    Bytes file = GxfPacket(0xBC, map);
    for (int n = 0; n < frames; ++n) {
        Bytes media = {12, 0};
        PutBe(media, 2 * static_cast<std::uint32_t>(n), 4);
        PutBe(media, 0, 4);
        PutBe(media, 2 * static_cast<std::uint32_t>(n), 4);
        media.push_back(0);
        media.push_back(0);
        media.insert(media.end(), 32, static_cast<std::uint8_t>(n));
        gxftest::Append(file, GxfPacket(0xBF, media));
        for (int h = 0; n == after && h < headers; ++h)
            gxftest::Append(file, GxfPacket(0xBF, {}));
    }
    gxftest::Append(file, GxfPacket(0xFB, {}));
    return file;
}

} // namespace

// 10,000 packets of a header alone (shorter than a media packet's header
// and preamble), met by every search that passes them: the clip opens and
// reads every frame in order and at random within a bound of time, the
// complaints about them fill a few log lines, and the count of those left
// out of the log comes when the clip goes.
TEST_F(GxfClip, HeaderOnlyPacketsAreReadInBoundedTimeWithAFewLogLines)
{
    const int frames = 20, after = 9, headers = 10000;
    qemtest::TempDir dir;
    const std::string path = dir.File("headers.gxf");
    WriteBytes(path, FileWithHeaderOnlyPackets(frames, after, headers));
    log.Clear();
    const auto start = std::chrono::steady_clock::now();
    {
        auto clip = Open(path);
        ASSERT_NE(clip, nullptr);
        ASSERT_EQ(clip->mVideo.mTotalFrames, frames);
        clip->mVideo.mBypassCodec = true;
        for (int i = 0; i < 2 * frames; ++i) {
            // In order, then at random (7 and 20 share no factor).
            const int n = i < frames ? i : (i * 7 + 3) % frames;
            const Bytes picture = Frame(*clip, n);
            ASSERT_GE(picture.size(), 32u) << n;
            EXPECT_EQ(picture[0], n) << n;
            EXPECT_EQ(picture[31], n) << n;
        }
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    const std::vector<std::string> failures = log.OmekTexts(OmekLogError);
    const std::string complaint = "vrel/omek/omek_gxf: OmekGxfLib - a media packet of 16 bytes is shorter than its "
                                  "header and preamble (32 bytes): passed over";
    EXPECT_LE(failures.size(), 36u);
    EXPECT_TRUE(log.Has(complaint));
    ASSERT_FALSE(failures.empty());
    // The count comes last, when the clip goes.
    EXPECT_NE(failures.back().find("more complaints about the file's packets were left out of the log"),
              std::string::npos)
        << failures.back();
    EXPECT_GE(std::atoll(failures.back().c_str() + failures.back().find(" - ") + 3), headers - 1);
    EXPECT_LT(took, qemtest::Stretched(std::chrono::seconds(5)));
    std::printf("%d header-only packets: %zu failure lines of %zu log lines, read in %lld ms\n", headers,
                failures.size(), log.OmekTexts().size(), static_cast<long long>(took.count()));
}
