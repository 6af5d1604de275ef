// LXF files: the demuxer on files our test writer makes (rates, junk,
// missing header packet, past the end, growing files), the clip over MPEG-2
// that ffmpeg encodes (pictures by number against ffmpeg's own decode,
// 608-line pictures, audio with zeros outside the file), the settings
// section and the header probe; and ffprobe reading our files.
#include "omek/container/LxfDemuxer.h"
#include "omek/container/OmekLxf.h"
#include "testing/mediaio/LxfTestWriter.h"
#include "omek/io/OmekConfig.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using lxftest::Bytes;
using lxftest::Frame;
using lxftest::Options;
using lxftest::Writer;

// Frames with dummy pictures of a fixed size (intra every gop frames) and
// 1920 audio samples each.
std::vector<Frame> DummyFrames(int count, int pictureBytes, int gop = 1, bool audio = true)
{
    std::vector<Frame> frames(static_cast<std::size_t>(count));
    for (int f = 0; f < count; ++f) {
        frames[f].video.assign(static_cast<std::size_t>(pictureBytes), static_cast<std::uint8_t>(f));
        frames[f].pictureType = f % gop == 0 ? 0 : 2;
        if (audio)
            frames[f].audio = lxftest::AudioTracks(2, f * 1920LL, 1920);
    }
    return frames;
}

struct Opened {
    int rc;
    lxfcodec::LxfVideoInfo info;
};

Opened OpenDemuxer(const std::string& path, bool video = true, bool scan = false)
{
    lxfcodec::LxfDemuxer demuxer;
    Opened o{demuxer.Open(path, video, 2, false, scan), {}};
    demuxer.GetVideoInfo(o.info);
    return o;
}

TEST(LxfDemuxerTest, RatesFramesAndStartOfFile)
{
    struct Case {
        const char* name;
        int version;
        std::int64_t duration;
        int standard;
        const char* junk;
        int num, den;
    } cases[] = {
        {"v1 duration 28800", 1, 28800, 0, "", 25, 1},
        {"v1 duration 24024", 1, 24024, 2, "", 30000, 1001},
        {"v0 standard 2", 0, 0, 2, "", 25, 1},
        {"v0 standard 1", 0, 0, 1, "", 30000, 1001},
        {"v0 standard 0", 0, 0, 0, "", 30000, 1001},
        {"junk before the sync word", 1, 28800, 2, "LEITCH\1\0garbage LEITC", 25, 1},
    };
    qemtest::TempDir dir;
    for (const Case& c : cases) {
        Options o;
        o.version = c.version;
        o.duration = c.duration;
        o.videoStandard = c.standard;
        o.junk = c.junk;
        const std::string path = dir.File("rate.lxf");
        ASSERT_TRUE(lxftest::WriteBytes(path, Writer(o).File(DummyFrames(20, 40000))));
        const Opened opened = OpenDemuxer(path);
        ASSERT_EQ(opened.rc, lxfcodec::LXF_OK) << c.name;
        EXPECT_EQ(opened.info.rateNumerator, c.num) << c.name;
        EXPECT_EQ(opened.info.rateDenominator, c.den) << c.name;
        EXPECT_EQ(opened.info.frames, 20) << c.name;
        EXPECT_EQ(opened.info.codec, 2) << c.name;
        EXPECT_EQ(opened.info.gopLength, 12) << c.name;
        EXPECT_EQ(opened.info.startTimecode, 0x10000000u) << c.name;
        EXPECT_EQ(OpenDemuxer(path, false).rc, lxfcodec::LXF_OK) << c.name;
    }
}

// The sync word is found wherever the read buffer (64 KiB) cuts it, and a
// near miss cut by the buffer end does not hide the real one behind it.
TEST(LxfDemuxerTest, SyncWordsAcrossTheReadBuffersEnd)
{
    const std::string straddling = std::string(65533, 'x');
    const std::string nearMiss = std::string(65530, 'x') + std::string("LEITCH\1\0", 8) + "yyLL" +
                                 std::string("LEITC", 5) + std::string(65536, 'z');
    const std::string endsInPrefix = std::string(65536 - 2, 'x') + "LE" + std::string("IT", 2) + "LEIT";
    qemtest::TempDir dir;
    for (const std::string* junk : {&straddling, &nearMiss, &endsInPrefix}) {
        Options o;
        o.junk = *junk;
        const std::string path = dir.File("sync.lxf");
        ASSERT_TRUE(lxftest::WriteBytes(path, Writer(o).File(DummyFrames(20, 40000))));
        const Opened opened = OpenDemuxer(path);
        ASSERT_EQ(opened.rc, lxfcodec::LXF_OK) << junk->size();
        EXPECT_EQ(opened.info.frames, 20) << junk->size();
    }
}

TEST(LxfDemuxerTest, RefusesFilesItCannotIndex)
{
    qemtest::TempDir dir;
    QemLog::Capture log;
    Options noHeader;
    noHeader.headerPacket = false;
    ASSERT_TRUE(lxftest::WriteBytes(dir.File("a.lxf"), Writer(noHeader).File(DummyFrames(20, 40000))));
    EXPECT_EQ(OpenDemuxer(dir.File("a.lxf")).rc, lxfcodec::LXF_PARAMETERS);
    // small files and missing files
    ASSERT_TRUE(lxftest::WriteBytes(dir.File("b.lxf"), Writer(Options()).File(DummyFrames(2, 1000))));
    EXPECT_EQ(OpenDemuxer(dir.File("b.lxf")).rc, lxfcodec::LXF_NO_MEDIA);
    EXPECT_EQ(OpenDemuxer(dir.File("none.lxf")).rc, lxfcodec::LXF_OPEN_FILE);
    // no audio packets: the audio demuxer finds no media
    ASSERT_TRUE(lxftest::WriteBytes(dir.File("c.lxf"), Writer(Options()).File(DummyFrames(20, 40000, 1, false))));
    EXPECT_EQ(OpenDemuxer(dir.File("c.lxf"), false).rc, lxfcodec::LXF_NO_MEDIA);
    EXPECT_EQ(OpenDemuxer(dir.File("c.lxf"), true).rc, lxfcodec::LXF_OK);
    // a header that announces more frames than the file has bytes
    Options huge;
    huge.headerFrames = 100000000;
    ASSERT_TRUE(lxftest::WriteBytes(dir.File("d.lxf"), Writer(huge).File(DummyFrames(20, 40000))));
    EXPECT_EQ(OpenDemuxer(dir.File("d.lxf")).rc, lxfcodec::LXF_NO_MEMORY);
    EXPECT_TRUE(log.Has("vrel/omek/omek_lxf: lxfcodec::LxfDemuxer::Open - number of frames too large for the seek "
                        "index table"));
    EXPECT_STREQ(lxfcodec::GetErrorText(15), "Error by getting audio/video parameters.");
    EXPECT_STREQ(lxfcodec::GetErrorText(18), "Unknown Error");
}

// Resident memory of the process in bytes.
std::int64_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::int64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));
}

// A header that announces 200 million frames in a file that long (its tail
// a hole): the seek index table costs what the packets read fill, not 8
// bytes a frame announced, and seeking still finds the pictures.
TEST(LxfDemuxerTest, AnnouncedFramesCostOnlyTheirPackets)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("long.lxf");
    Options o;
    o.headerFrames = 200000000;
    ASSERT_TRUE(lxftest::WriteBytes(path, Writer(o).File(DummyFrames(30, 30000, 6))));
    ASSERT_EQ(truncate(path.c_str(), 210000000), 0);
    const std::int64_t before = ResidentBytes();
    lxfcodec::LxfDemuxer demuxer;
    ASSERT_EQ(demuxer.Open(path, true, 2, true, false), lxfcodec::LXF_OK);
    lxfcodec::LxfVideoInfo info;
    demuxer.GetVideoInfo(info);
    EXPECT_EQ(info.frames, 200000000);
    for (std::int64_t wanted : {13, 29, 3}) {
        int size = 0;
        const std::uint8_t* data = nullptr;
        std::int64_t packetFrame = -1;
        ASSERT_EQ(demuxer.SeekVideoFrame(wanted, &size, &data, &packetFrame), lxfcodec::LXF_OK) << wanted;
        EXPECT_EQ(packetFrame, wanted / 6 * 6) << wanted;
        ASSERT_EQ(size, 30000);
        EXPECT_EQ(data[0], static_cast<std::uint8_t>(packetFrame)) << wanted;
    }
    EXPECT_NE(demuxer.TableEntry(12), 0);
    EXPECT_EQ(demuxer.TableEntry(150000000), 0);
    EXPECT_EQ(demuxer.TableEntry(200000000), 0);
    EXPECT_LT(ResidentBytes() - before, 64 << 20);
}

TEST(LxfDemuxerTest, SeeksToIntraPicturesAndPastTheEnd)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("gop.lxf");
    const std::vector<Frame> frames = DummyFrames(60, 30000, 6);
    ASSERT_TRUE(lxftest::WriteBytes(path, Writer(Options()).File(frames)));
    lxfcodec::LxfDemuxer demuxer;
    ASSERT_EQ(demuxer.Open(path, true, 2, true, false), lxfcodec::LXF_OK);
    for (std::int64_t wanted : {0, 3, 13, 30, 59, 5, 6, 1000}) {
        int size = 0;
        const std::uint8_t* data = nullptr;
        std::int64_t packetFrame = -1;
        ASSERT_EQ(demuxer.SeekVideoFrame(wanted, &size, &data, &packetFrame), lxfcodec::LXF_OK) << wanted;
        const std::int64_t last = std::min<std::int64_t>(wanted, 59);
        EXPECT_EQ(packetFrame, last / 6 * 6) << wanted;
        ASSERT_EQ(size, 30000);
        EXPECT_EQ(data[0], static_cast<std::uint8_t>(packetFrame)) << wanted;
        // the next packet follows
        ASSERT_EQ(demuxer.NextVideoPacket(&size, &data), lxfcodec::LXF_OK);
        EXPECT_EQ(data[0], static_cast<std::uint8_t>(packetFrame + 1 < 60 ? packetFrame + 1 : 0));
    }
    // every packet read filled the table, so repeated access is direct
    EXPECT_NE(demuxer.TableEntry(12), 0);

    // audio by sample position: the packet that holds it
    lxfcodec::LxfDemuxer audio;
    ASSERT_EQ(audio.Open(path, false, 2, false, false), lxfcodec::LXF_OK);
    for (std::int64_t sample : {0LL, 1919LL, 1920LL, 50000LL, 60 * 1920LL + 7}) {
        int size = 0, perChannel = 0;
        const std::uint8_t* data = nullptr;
        std::int64_t first = -1;
        ASSERT_EQ(audio.SeekAudioSample(sample, &size, &data, &first, &perChannel), lxfcodec::LXF_OK) << sample;
        EXPECT_EQ(first, std::min<std::int64_t>(sample / 1920, 59) * 1920) << sample;
        EXPECT_EQ(perChannel, 1920);
        EXPECT_EQ(static_cast<std::int16_t>(data[0] | data[1] << 8), lxftest::TestSample(0, first));
    }
}

// The demuxer reads through the I/O layer: a payload the disk refuses
// fails the frame it belongs to; its neighbours, whose header reads ahead
// run into it, still read whole and right.
TEST(LxfDemuxerTest, ARefusedReadFailsOnlyThePacketItTouches)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("faults.lxf");
    const std::vector<Frame> frames = DummyFrames(60, 30000, 1, false);
    ASSERT_TRUE(lxftest::WriteBytes(path, Writer(Options()).File(frames)));
    lxfcodec::LxfDemuxer demuxer;
    ASSERT_EQ(demuxer.Open(path, true, 2, true, false), lxfcodec::LXF_OK);
    int size = 0;
    const std::uint8_t* data = nullptr;
    std::int64_t packetFrame = -1;
    ASSERT_EQ(demuxer.SeekVideoFrame(31, &size, &data, &packetFrame), lxfcodec::LXF_OK);
    ASSERT_NE(demuxer.TableEntry(30), 0);
    qemtest::TransferFault fault(path, demuxer.TableEntry(30) + 20000, false);
    for (std::int64_t wanted : {29, 31, 28, 40}) {
        ASSERT_EQ(demuxer.SeekVideoFrame(wanted, &size, &data, &packetFrame), lxfcodec::LXF_OK) << wanted;
        EXPECT_EQ(packetFrame, wanted);
        ASSERT_EQ(size, 30000);
        EXPECT_EQ(data[0], static_cast<std::uint8_t>(wanted));
        EXPECT_EQ(data[29999], static_cast<std::uint8_t>(wanted));
    }
    // The frame itself is never handed out, nor another in its place.
    const int rc = demuxer.SeekVideoFrame(30, &size, &data, &packetFrame);
    EXPECT_TRUE(rc != lxfcodec::LXF_OK || packetFrame != 30) << "frame 30 came back";
    EXPECT_NE(rc, lxfcodec::LXF_OK);
    EXPECT_GE(fault.Failed(), 1);
}

TEST(LxfDemuxerTest, GrowingFileReportsTheCompleteFrames)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("growing.lxf");
    Options o;
    o.headerFrames = 200;  // the length the recording will have
    Bytes file = Writer(o).File(DummyFrames(40, 30000));
    // the 40th frame's audio packet is cut in the middle
    file.resize(file.size() - 3000);
    ASSERT_TRUE(lxftest::WriteBytes(path, file));
    for (bool video : {true, false}) {
        lxfcodec::LxfDemuxer demuxer;
        ASSERT_EQ(demuxer.Open(path, video, 2, true, true), lxfcodec::LXF_OK);
        EXPECT_EQ(demuxer.Frames(), 200);
        EXPECT_EQ(demuxer.CurrentFrames(), video ? 40 : 39) << video;
    }
    // the file grows by whole packets: a new demuxer sees them
    Bytes more = Writer(o).File(DummyFrames(50, 30000));
    ASSERT_TRUE(lxftest::WriteBytes(path, more));
    lxfcodec::LxfDemuxer demuxer;
    ASSERT_EQ(demuxer.Open(path, true, 2, true, true), lxfcodec::LXF_OK);
    EXPECT_EQ(demuxer.CurrentFrames(), 50);
}

// ---------------------------------------------------------------- the clip

struct Essence {
    std::vector<Bytes> pictures;
    std::vector<int> types;
};

// MPEG-2 pictures that ffmpeg encodes from its test source.
Essence Encode(const std::string& dir, int width, int height, int frames)
{
    const std::string es = dir + "/essence.m2v";
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=size=" + std::to_string(width) + "x" +
                                std::to_string(height) + ":rate=25 -frames:v " + std::to_string(frames) +
                                " -c:v mpeg2video -g 12 -bf 0 -flags +cgop+low_delay -sc_threshold 1000000000 -q:v 3 -f mpeg2video '" + es + "'";
    Essence e;
    if (lxftest::Run(command) != 0)
        return e;
    e.pictures = lxftest::SplitPictures(lxftest::ReadBytes(es), &e.types);
    return e;
}

// ffmpeg's decode of a file as UYVY pictures.
std::vector<Bytes> Reference(const std::string& path, const std::string& dir, int bytesPerPicture)
{
    const std::string raw = dir + "/reference.uyvy";
    if (lxftest::Run("ffmpeg -v error -y -i '" + path + "' -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt uyvy422 '" + raw + "'") != 0)
        return {};
    const Bytes all = lxftest::ReadBytes(raw);
    std::vector<Bytes> pictures;
    for (std::size_t at = 0; at + bytesPerPicture <= all.size(); at += bytesPerPicture)
        pictures.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                              all.begin() + static_cast<std::ptrdiff_t>(at + bytesPerPicture));
    return pictures;
}

// The luma samples of UYVY lines [firstLine, firstLine + lines).
Bytes Luma(const std::uint8_t* uyvy, int width, int firstLine, int lines)
{
    Bytes y;
    for (int l = firstLine; l < firstLine + lines; ++l)
        for (int x = 0; x < width; ++x)
            y.push_back(uyvy[(static_cast<std::size_t>(l) * width + x) * 2 + 1]);
    return y;
}

std::string WriteClipFile(const qemtest::TempDir& dir, const Essence& e, const std::string& name, int version = 1,
                          std::uint32_t aux = 16384)
{
    std::vector<Frame> frames(e.pictures.size());
    for (std::size_t f = 0; f < frames.size(); ++f) {
        frames[f].video = e.pictures[f];
        frames[f].pictureType = e.types[f] == 0 ? 0 : 2;
        frames[f].audio = lxftest::AudioTracks(2, static_cast<std::int64_t>(f) * 1920, 1920);
    }
    Options o;
    o.version = version;
    o.aux1 = aux;  // VBI and metadata blocks are skipped
    o.aux2 = 100;
    const std::string path = dir.File(name);
    lxftest::WriteBytes(path, Writer(o).File(frames));
    return path;
}

class LxfClip : public ::testing::Test {
protected:
    Bytes Picture(OmekLxf& clip, int n)
    {
        std::vector<char> buffer(static_cast<std::size_t>(clip.GetX()) * clip.GetY() * 2 + 8192);
        int ho = 0, hs = 0, offset = 0, size = 0;
        if (!clip.OpenFrame(n) ||
            !clip.GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &offset, &size))
            return {};
        return Bytes(buffer.begin() + offset, buffer.begin() + offset + size);
    }

    qemtest::TempDir dir;
};

TEST_F(LxfClip, PicturesByNumberMatchFfmpegsDecode)
{
    const Essence e = Encode(dir.Path(), 352, 288, 40);
    ASSERT_EQ(e.pictures.size(), 40u);
    ASSERT_EQ(e.types[12], 0);
    ASSERT_NE(e.types[13], 0);
    const std::string path = WriteClipFile(dir, e, "clip.lxf");
    const std::vector<Bytes> reference = Reference(dir.File("essence.m2v"), dir.Path(), 352 * 288 * 2);
    ASSERT_EQ(reference.size(), 40u);

    OmekLxf clip;
    ASSERT_TRUE(clip.OpenSequenceEx(path.c_str(), 0, -1, "", false));
    EXPECT_EQ(clip.GetX(), 352);
    EXPECT_EQ(clip.GetY(), 288);
    EXPECT_EQ(clip.GetFrameRate(), 25.0);
    EXPECT_EQ(clip.GetScaledClipCount(""), 40);
    EXPECT_STREQ(clip.GetFormatDescription(true), "VR Native Stream (LXF)");
    std::string subformat;
    EXPECT_TRUE(clip.GetProperty("VideoSubformat", subformat));
    EXPECT_EQ(subformat, "MPEG-2 4:2:0");
    lxfcodec::LxfVideoDecoder* decoder = clip.VideoDecoder();
    ASSERT_NE(decoder, nullptr);

    struct Step {
        int frame;
        int packets;  // packets fed for it; -1 any
    } steps[] = {{0, 1}, {1, 1}, {2, 1}, {12, 1}, {22, 11}, {5, 6}, {39, -1}, {38, 3}};
    for (const Step& s : steps) {
        const std::int64_t before = decoder->PacketsFed();
        const Bytes picture = Picture(clip, s.frame);
        ASSERT_EQ(picture.size(), reference[s.frame].size()) << s.frame;
        EXPECT_TRUE(Luma(picture.data(), 352, 0, 288) == Luma(reference[s.frame].data(), 352, 0, 288)) << s.frame;
        if (s.packets >= 0)
            EXPECT_EQ(decoder->PacketsFed() - before, s.packets) << s.frame;
    }
    // the start timecode 10:00:00:00 plus frame 38
    int tc = 0, userBits = 0;
    ASSERT_TRUE(clip.GetTimeCode(&tc, &userBits));
    EXPECT_EQ(tc & 0x3F7F7F3F, 0x10000113);
}

TEST_F(LxfClip, PicturesOf608LinesLoseTheirVbiLines)
{
    const Essence e = Encode(dir.Path(), 720, 608, 12);
    ASSERT_EQ(e.pictures.size(), 12u);
    const std::string path = WriteClipFile(dir, e, "vbi.lxf", 1, 50000);
    const std::vector<Bytes> reference = Reference(dir.File("essence.m2v"), dir.Path(), 720 * 608 * 2);
    ASSERT_EQ(reference.size(), 12u);
    OmekLxf clip;
    ASSERT_TRUE(clip.OpenSequenceEx(path.c_str(), 0, -1, "", false));
    EXPECT_EQ(clip.GetY(), 576);
    for (int n : {0, 4, 1}) {
        const Bytes picture = Picture(clip, n);
        ASSERT_EQ(picture.size(), 720u * 576 * 2);
        EXPECT_TRUE(Luma(picture.data(), 720, 0, 576) == Luma(reference[n].data(), 720, 32, 576)) << n;
    }
}

TEST_F(LxfClip, AudioWithZerosOutsideTheFile)
{
    // 250 frames (10 s): more than the ring keeps, so reads go through it
    const int frames = 250;
    std::vector<Frame> content = DummyFrames(frames, 2000);
    const std::string path = dir.File("audio.lxf");
    ASSERT_TRUE(lxftest::WriteBytes(path, Writer(Options()).File(content)));
    OmekLxf clip;
    ASSERT_TRUE(clip.OpenSequenceEx(path.c_str(), 0, -1, "audio=1", false));
    ASSERT_NE(clip.AudioDecoder(), nullptr);
    EXPECT_FALSE(clip.AudioDecoder()->Preloaded());
    const std::int64_t total = frames * 1920LL;
    EXPECT_EQ(clip.GetScaledClipCount(""), total);
    char text[64] = {};
    EXPECT_TRUE(clip.GetAudioSubformat(text, sizeof text));
    EXPECT_STREQ(text, "PCM-S16/24/32 or Dolby-E");

    struct Read {
        std::int64_t first;
        int count;
    } reads[] = {{-100, 300},     {200, 1920},     {2120, 1920}, {total - 50, 200}, {1000, 100000},
                 {total / 2, 77}, {total / 2 + 77, 5000}, {5, 400000}};
    for (const Read& r : reads) {
        std::vector<char> buffer(static_cast<std::size_t>(r.count) * 8 + 8192);
        int offset = 0, filled = 0;
        ASSERT_TRUE(clip.LoadAudioFrames(r.first, r.count, buffer.data(), static_cast<int>(buffer.size()), &offset,
                                         &filled))
            << r.first;
        ASSERT_EQ(filled, r.count * 8);
        const auto* s = reinterpret_cast<const std::int32_t*>(buffer.data() + offset);
        int wrong = 0;
        for (int i = 0; i < r.count; ++i) {
            const std::int64_t n = r.first + i;
            for (int c = 0; c < 2; ++c) {
                const std::int32_t want = n < 0 || n >= total ? 0 : lxftest::TestSample(c, n) * 65536;
                wrong += s[i * 2 + c] != want;
            }
        }
        EXPECT_EQ(wrong, 0) << r.first << " " << r.count;
    }
}

TEST_F(LxfClip, GrowingFilePublishesItsCurrentLengthWhenAsked)
{
    const std::string path = dir.File("growing_clip.lxf");
    Options o;
    o.headerFrames = 200;  // the length the recording will have
    ASSERT_TRUE(lxftest::WriteBytes(path, Writer(o).File(DummyFrames(40, 30000))));
    for (const char* options : {"audio=1", "audio=1,get_current_duration=1"}) {
        SCOPED_TRACE(options);
        OmekLxf clip;
        ASSERT_TRUE(clip.OpenSequenceEx(path.c_str(), 0, -1, options, false));
        EXPECT_EQ(clip.mVideo.mCurrentLength, -1);
        if (std::strstr(options, "get_current_duration")) {
            EXPECT_GT(clip.mAudio.mCurrentLength, 0);
            EXPECT_LT(clip.mAudio.mCurrentLength, clip.mAudio.mTotalFrames);
        } else {
            EXPECT_EQ(clip.mAudio.mCurrentLength, -1);
        }
    }
}

TEST_F(LxfClip, ShortAudioIsReadOnceAtOpening)
{
    const std::string path = dir.File("short.lxf");
    ASSERT_TRUE(lxftest::WriteBytes(path, Writer(Options()).File(DummyFrames(30, 20000))));
    OmekLxf clip;
    ASSERT_TRUE(clip.OpenSequenceEx(path.c_str(), 0, -1, "audio=1", false));
    ASSERT_TRUE(clip.AudioDecoder()->Preloaded());
    std::vector<char> buffer(4000 * 8 + 8192);
    int offset = 0, filled = 0;
    ASSERT_TRUE(clip.LoadAudioFrames(1900, 4000, buffer.data(), static_cast<int>(buffer.size()), &offset, &filled));
    const auto* s = reinterpret_cast<const std::int32_t*>(buffer.data() + offset);
    EXPECT_EQ(s[0], lxftest::TestSample(0, 1900) * 65536);
    EXPECT_EQ(s[2 * 3999 + 1], lxftest::TestSample(1, 5899) * 65536);
    // Scrubbing with audio allowed to be skipped: silence, nothing counted.
    clip.mPlayHints.valid = clip.mPlayHints.muteAudio = true;
    ASSERT_TRUE(clip.LoadAudioFrames(1900, 4000, buffer.data(), static_cast<int>(buffer.size()), &offset, &filled));
    EXPECT_EQ(filled, 0);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[2 * 3999 + 1], 0);
}

TEST_F(LxfClip, SettingsSectionAndHeaderProbe)
{
    const std::string path = dir.File("probe.lxf");
    ASSERT_TRUE(lxftest::WriteBytes(path, Writer(Options()).File(DummyFrames(40, 130000))));
    auto entries = [&] {
        lxfcodec::LxfDemuxer demuxer;
        EXPECT_EQ(demuxer.Open(path, true, std::max(OmekLxf::mIndexTableInitialNumber, 2), false, false),
                  lxfcodec::LXF_OK);
        int known = 0;
        for (int f = 0; f < 40; ++f)
            known += demuxer.TableEntry(f) != 0;
        return known;
    };
    EXPECT_EQ(OmekLxf::mIndexTableInitialNumber, 32);
    const int many = entries();
    OmekConfigContext context;
    ASSERT_TRUE(OmekLxf::ConfigSection(&context, "[SEEK-INDEX-TABLE]"));
    ASSERT_NE(context.handler, nullptr);
    EXPECT_FALSE(context.handler("seek=3"));
    ASSERT_TRUE(context.handler("initial_item_number=1"));
    EXPECT_EQ(OmekLxf::mIndexTableInitialNumber, 1);
    // one point is still two: the first packet and two probes
    EXPECT_EQ(entries(), 3);
    EXPECT_GT(many, 3);
    OmekLxf::ResetSettings();

    OmekLxf clip;
    const char good[16] = {'L', 'E', 'I', 'T', 'C', 'H', 0, 0, 1};
    const char bad[16] = {'L', 'E', 'I', 'T', 'C', 'H', 0, 1};
    EXPECT_TRUE(clip.AnalyzeHeader(good, 0, 16, nullptr));
    EXPECT_FALSE(clip.AnalyzeHeader(bad, 0, 16, nullptr));
}

// ---------------------------------------------------------------- interop

TEST_F(LxfClip, FfprobeReadsOurFilesAndDecodesTheSameSamples)
{
    const Essence e = Encode(dir.Path(), 352, 288, 30);
    ASSERT_EQ(e.pictures.size(), 30u);
    for (int version : {0, 1}) {
        const std::string path = WriteClipFile(dir, e, "interop" + std::to_string(version) + ".lxf", version);
        const std::string probe = lxftest::Capture("ffprobe -v error -count_frames -show_entries "
                                                   "stream=codec_name,nb_read_frames -of csv=p=0 '" + path + "'");
        EXPECT_NE(probe.find("mpeg2video,30"), std::string::npos) << probe;
        EXPECT_NE(probe.find("pcm_s16le_planar"), std::string::npos) << probe;

        // the pictures ffmpeg decodes from our file are the ones we decode
        const std::vector<Bytes> reference = Reference(path, dir.Path(), 352 * 288 * 2);
        ASSERT_EQ(reference.size(), 30u);
        OmekLxf clip;
        ASSERT_TRUE(clip.OpenSequenceEx(path.c_str(), 0, -1, "", false));
        for (int n : {0, 1, 17, 29}) {
            const Bytes picture = Picture(clip, n);
            ASSERT_FALSE(picture.empty());
            EXPECT_TRUE(Luma(picture.data(), 352, 0, 288) == Luma(reference[n].data(), 352, 0, 288)) << n;
        }
        // and the samples
        const std::string raw = dir.File("audio.s32");
        ASSERT_EQ(lxftest::Run("ffmpeg -v error -y -i '" + path + "' -map 0:a -f s32le '" + raw + "'"), 0);
        const Bytes theirs = lxftest::ReadBytes(raw);
        ASSERT_EQ(theirs.size(), 30u * 1920 * 8);
        OmekLxf audio;
        ASSERT_TRUE(audio.OpenSequenceEx(path.c_str(), 0, -1, "audio=1", false));
        std::vector<char> buffer(theirs.size() + 8192);
        int offset = 0, filled = 0;
        ASSERT_TRUE(audio.LoadAudioFrames(0, 30 * 1920, buffer.data(), static_cast<int>(buffer.size()), &offset,
                                          &filled));
        ASSERT_EQ(filled, static_cast<int>(theirs.size()));
        EXPECT_EQ(std::memcmp(buffer.data() + offset, theirs.data(), theirs.size()), 0);
    }
}

}  // namespace
