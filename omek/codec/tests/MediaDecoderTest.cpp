// The mediacodecs decoders over files that ffmpeg writes in the test: video
// decoding and raw pass-through, frame access and read-ahead, the audio
// decoder's stream merging and positioning, and the video stream parser.
#include "omek/codec/MediaAudioDecoder.h"
#include "omek/codec/MediaDecoder.h"
#include "omek/codec/MediaDecoderBase.h"
#include "omek/codec/MediaVideoDecoder.h"
#include "omek/codec/VideoStreamParser.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace mediacodecs;

std::int64_t SizeOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<std::int64_t>(in.tellg()) : 0;
}

// The files of the tests, written once by ffmpeg.
class MediaFiles {
public:
    static MediaFiles& Get()
    {
        static MediaFiles files;
        return files;
    }
    std::string Path(const std::string& name) const { return mDir.File(name); }
    bool Make(const std::string& name, const std::string& arguments)
    {
        const std::string command = "ffmpeg -v error -y " + arguments + " '" + Path(name) + "'";
        return std::system(command.c_str()) == 0;
    }

private:
    qemtest::TempDir mDir;
};

// ffmpeg input of a 720x480 29.97 test picture.
const std::string kSrc480 = "-f lavfi -i testsrc=size=720x480:rate=30000/1001 ";
const std::string kSrcSmall = "-f lavfi -i testsrc=size=64x48:rate=25 ";

std::string File(const std::string& name, const std::string& arguments)
{
    static std::map<std::string, bool> made;
    auto& files = MediaFiles::Get();
    if (!made.count(name))
        made[name] = files.Make(name, arguments);
    return made[name] ? files.Path(name) : std::string();
}

// 10 interlaced H.264 frames with stereo AAC audio in MP4.
std::string H264Mp4()
{
    return File("h264.mp4", kSrc480 + "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.5 -frames:v 10 "
                                      "-c:v libx264 -g 5 -flags +ildct+ilme -x264opts tff=1 -pix_fmt yuv420p "
                                      "-c:a aac -ac 2");
}
// 40 frames with a GOP of 8 and B pictures, for random access.
std::string H264Long(const std::string& extension)
{
    return File("long." + extension,
                kSrc480 + "-frames:v 40 -c:v libx264 -g 8 -bf 2 -pix_fmt yuv420p -preset ultrafast -an");
}

std::unique_ptr<VideoDecoder> OpenVideo(const std::string& path, int pixelFormat, int buffers, int* code = nullptr)
{
    int error = -1;
    VideoDecoderIf* decoder = CreateVideoDecoder(path.c_str(), SizeOf(path), 2, pixelFormat, buffers, &error, false);
    if (code)
        *code = error;
    return std::unique_ptr<VideoDecoder>(static_cast<VideoDecoder*>(decoder));
}

struct VideoInfo {
    std::string container, codec;
    double duration = 0, rate = 0;
    int bitRate = 0, videoStreams = 0, audioStreams = 0, width = 0, height = 0, aspectNum = 0, aspectDen = 0;
    int firstFlags = 0, profile = 0, pixelFormat = 0;
    std::int64_t frames = 0;
};

VideoInfo InfoOf(VideoDecoderIf& d)
{
    VideoInfo i;
    d.GetInfo(i.container, i.codec, i.duration, i.bitRate, i.videoStreams, i.audioStreams, i.width, i.height, i.rate,
              i.frames, i.aspectNum, i.aspectDen, i.firstFlags, i.profile, i.pixelFormat);
    return i;
}

std::vector<char> FrameOf(VideoDecoderIf& d, std::int64_t n, int mode, int* flags = nullptr)
{
    std::vector<char> out(d.GetFrameSize());
    int f = mode;
    if (!d.GetFrame(n, f, static_cast<int>(out.size()), out.data()))
        return {};
    if (flags)
        *flags = f;
    return out;
}

// ----- rules of the base

TEST(MediaDecoderRules, NumbersTextsAndNames)
{
    // 29.97 at a 1/90000 time base: 3003 ticks a frame, rounding to nearest
    const std::int64_t a = 1 * 30000, b = 90000LL * 1001, start = 1000;
    EXPECT_EQ(TimestampToNumber(start + 3003 * 7, start, a, b), 7);
    EXPECT_EQ(TimestampToNumber(start + 1501, start, a, b), 0);
    EXPECT_EQ(TimestampToNumber(start + 1502, start, a, b), 1);
    // before the start too: sound 481.1 samples ahead of the first picture
    // (902 ticks at 48 kHz) begins at sample -481
    EXPECT_EQ(TimestampToNumber(start - 1502, start, a, b), -1);
    EXPECT_EQ(TimestampToNumber(start - 1501, start, a, b), 0);
    EXPECT_EQ(TimestampToNumber(start - 902, start, 48000, 90000), -481);
    EXPECT_EQ(NumberToTimestamp(7, start, a, b), start + 3003 * 7);
    // products beyond 64 bits do not wrap
    EXPECT_GT(TimestampToNumber(INT64_MAX / 2, 0, 1 << 30, 1), 0);

    int num = 0, den = 0;
    RateOfDuration(1 / 29.97, num, den);
    EXPECT_EQ(num * 1000 / den, 29970);
    EXPECT_EQ(den, 1001);
    RateOfDuration(1 / 25.0, num, den);
    EXPECT_EQ(num, 25);
    EXPECT_EQ(den, 1);
    RateOfDuration(1 / 24.5, num, den);
    EXPECT_EQ(num, 25);
    EXPECT_EQ(den, 1);

    EXPECT_STREQ(GetErrorString(27), "No video. Audio only.");
    EXPECT_STREQ(GetErrorString(13), "Unknown Error");
    EXPECT_STREQ(GetErrorString(3), "Unknown Error");

    const char* mp4Long = "QuickTime / MOV";
    EXPECT_EQ(ContainerName("mov,mp4,m4a,3gp,3g2,mj2", mp4Long, "/a/CLIP.MOV"), "MOV (mov)");
    EXPECT_EQ(ContainerName("mov,mp4,m4a,3gp,3g2,mj2", mp4Long, "/a/clip.mov"), "MOV (mov)");
    EXPECT_EQ(ContainerName("mov,mp4,m4a,3gp,3g2,mj2", mp4Long, "/a/clip.mp4"), "MPEG4 (mp4)");
    EXPECT_EQ(ContainerName("mpegts", "MPEG-TS (MPEG-2 Transport Stream)", "x.ts"), "MPEG TS (mts)");
    EXPECT_EQ(ContainerName("mpeg", "MPEG-PS (MPEG-2 Program Stream)", "x.mpg"), "MPEG PS (mpg)");
    EXPECT_EQ(ContainerName("avi", "AVI (Audio Video Interleaved)", "x.avi"), "AVI (Audio Video Interleaved) (avi)");
}

// ----- opening and stream choice

TEST(MediaVideoDecoder, CodesOfTheWrongMediaType)
{
    const std::string wav = File("tone.wav", "-f lavfi -i sine=sample_rate=48000:duration=0.2 -c:a pcm_s16le");
    const std::string videoOnly = File("video.avi", kSrcSmall + "-frames:v 4 -c:v mjpeg");
    const std::string subtitles = MediaFiles::Get().Path("text.srt");
    std::ofstream(subtitles) << "1\n00:00:00,000 --> 00:00:01,000\nhello\n\n";
    ASSERT_FALSE(wav.empty());
    ASSERT_FALSE(videoOnly.empty());

    int code = -1;
    // audio only asked for video: the object comes back with 27
    std::unique_ptr<VideoDecoderIf> v(CreateVideoDecoder(wav.c_str(), SizeOf(wav), 1, 0, 16, &code, false));
    EXPECT_EQ(code, 27);
    EXPECT_NE(v, nullptr);
    std::unique_ptr<AudioDecoderIf> a(CreateAudioDecoder(wav.c_str(), SizeOf(wav), 1, &code, 0));
    EXPECT_EQ(code, 0);
    EXPECT_NE(a, nullptr);
    // video only asked for audio: 26 and the object
    a.reset(CreateAudioDecoder(videoOnly.c_str(), SizeOf(videoOnly), 1, &code, 0));
    EXPECT_EQ(code, 26);
    EXPECT_NE(a, nullptr);
    // neither
    v.reset(CreateVideoDecoder(subtitles.c_str(), SizeOf(subtitles), 1, 0, 16, &code, false));
    EXPECT_EQ(code, 24);
    EXPECT_EQ(v, nullptr);
    a.reset(CreateAudioDecoder(subtitles.c_str(), SizeOf(subtitles), 1, &code, 0));
    EXPECT_EQ(code, 25);
    EXPECT_EQ(a, nullptr);
    // no file
    v.reset(CreateVideoDecoder("/nonexistent/x.mp4", 0, 1, 0, 16, &code, false));
    EXPECT_EQ(code, 15);
    EXPECT_EQ(v, nullptr);
    // an unknown audio sample format
    a.reset(CreateAudioDecoder(wav.c_str(), SizeOf(wav), 1, &code, 5));
    EXPECT_EQ(code, 30);
    EXPECT_EQ(a, nullptr);
}

// Every codec delivers 10 frames of 720x480 at 29.97 (measured from the
// pictures), with the container named and the pixel type chosen.
TEST(MediaVideoDecoder, FilesOfFfmpeg)
{
    struct Case {
        std::string path;
        const char* container;
        const char* codec;
        int outputAsDecoded;
    };
    const std::string mp4 = H264Mp4();
    const std::string ts = File("h264.ts", kSrc480 + "-frames:v 10 -c:v libx264 -g 5 -pix_fmt yuv420p");
    const std::string prores =
        File("prores.mov", kSrc480 + "-frames:v 10 -c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le");
    const std::string mpeg2 =
        File("mpeg2.ts", kSrc480 + "-frames:v 10 -c:v mpeg2video -g 5 -flags +ildct+ilme -top 1");
    const std::string dnxhd = File("dnxhd.MOV", kSrc480 + "-frames:v 10 -c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p");
    const Case cases[] = {
        {mp4, "MPEG4 (mp4)", "MPEG4 AVC/H.264 (h264)", OutUyvy8},
        {ts, "MPEG TS (mts)", "MPEG4 AVC/H.264 (h264)", OutUyvy8},
        {prores, "MOV (mov)", nullptr, OutV210},  // 10-bit 4:2:2 is kept as v210
        {dnxhd, "MOV (mov)", nullptr, OutUyvy8},
        {mpeg2, "MPEG TS (mts)", "MPEG-2 video (mpeg2video)", OutUyvy8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_FALSE(c.path.empty());
        int code = -1;
        auto d = OpenVideo(c.path, OutAsDecoded, 16, &code);
        ASSERT_EQ(code, 0);
        ASSERT_TRUE(d);
        const VideoInfo i = InfoOf(*d);
        EXPECT_EQ(i.container, c.container);
        if (c.codec)
            EXPECT_EQ(i.codec, c.codec);
        EXPECT_EQ(i.width, 720);
        EXPECT_EQ(i.height, 480);
        EXPECT_EQ(i.frames, 10);
        EXPECT_NEAR(i.rate, 30000.0 / 1001, 1e-9);
        EXPECT_EQ(i.pixelFormat, c.outputAsDecoded);
        EXPECT_EQ(d->GetFrameSize(), c.outputAsDecoded == OutV210 ? (720 + 47) / 48 * 128 * 480 : 720 * 2 * 480);
        EXPECT_TRUE(d->AllFramesCached());
        EXPECT_EQ(d->FilledNumbers(), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        EXPECT_NE(i.firstFlags & FRAME_KEY, 0);
        EXPECT_EQ(d->TimestampsContinuous(), c.path != ts && c.path != mpeg2);
    }
    // the interlaced H.264 stream (FFmpeg reports its field order as bottom
    // first), High profile; the MPEG-2 stream top field first
    auto d = OpenVideo(mp4, OutYuv420p, 16);
    ASSERT_TRUE(d);
    const VideoInfo i = InfoOf(*d);
    EXPECT_EQ(i.profile, 3);
    EXPECT_EQ(i.audioStreams, 1);
    EXPECT_EQ(d->GetFrameSize(), 720 * 480 * 3 / 2);
    auto m = OpenVideo(mpeg2, OutUyvy8, 16);
    ASSERT_TRUE(m);
    EXPECT_EQ(InfoOf(*m).profile, 10);
    for (int n = 0; n < 10; ++n) {
        int flags = 0;
        ASSERT_FALSE(FrameOf(*d, n, PLAY_SINGLE, &flags).empty());
        EXPECT_EQ(flags & (FRAME_INTERLACED | FRAME_TOP_FIELD_FIRST), FRAME_INTERLACED);
        EXPECT_EQ((flags & FRAME_KEY) != 0, n % 5 == 0) << n;
        ASSERT_FALSE(FrameOf(*m, n, PLAY_SINGLE, &flags).empty());
        EXPECT_EQ(flags & (FRAME_INTERLACED | FRAME_TOP_FIELD_FIRST), FRAME_INTERLACED | FRAME_TOP_FIELD_FIRST);
        EXPECT_EQ((flags & FRAME_I) != 0, n % 5 == 0) << n;
    }
}

TEST(MediaVideoDecoder, RawPictures)
{
    const std::string v210 = File("v210.mov", kSrcSmall + "-frames:v 4 -c:v v210");
    const std::string uyvy = File("uyvy.avi", kSrcSmall + "-frames:v 4 -c:v rawvideo -pix_fmt uyvy422");
    ASSERT_FALSE(v210.empty());
    ASSERT_FALSE(uyvy.empty());
    struct Case {
        std::string path;
        int asked, code, output, frameSize;
    };
    const Case cases[] = {
        {v210, OutAsDecoded, 0, OutV210, 256 * 48},
        {v210, OutV210, 0, OutV210, 256 * 48},
        {v210, OutR210, 38, 0, 0},
        {uyvy, OutAsDecoded, 0, OutUyvy8, 64 * 2 * 48},
        {uyvy, OutUyvy8, 0, OutUyvy8, 64 * 2 * 48},
        {uyvy, OutRgb24, 38, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.asked));
        int code = -1;
        auto d = OpenVideo(c.path, c.asked, 16, &code);
        EXPECT_EQ(code, c.code);
        if (c.code != 0) {
            EXPECT_FALSE(d);
            continue;
        }
        ASSERT_TRUE(d);
        EXPECT_TRUE(d->IsRaw());
        const VideoInfo i = InfoOf(*d);
        EXPECT_EQ(i.pixelFormat, c.output);
        EXPECT_EQ(i.frames, 4);
        EXPECT_EQ(i.rate, 25.0);
        EXPECT_EQ(d->GetFrameSize(), c.frameSize);
        for (int n = 0; n < 4; ++n) {
            int flags = 0;
            EXPECT_FALSE(FrameOf(*d, n, PLAY_SINGLE, &flags).empty());
            EXPECT_EQ(flags, FRAME_RAW);
        }
    }
    // the raw frames are the pictures ffmpeg decodes from the file
    auto d = OpenVideo(uyvy, OutAsDecoded, 2);
    auto decoded = OpenVideo(uyvy, OutAsDecoded, 16);
    ASSERT_TRUE(d && decoded);
    for (int n : {3, 0, 2, 1})
        EXPECT_EQ(FrameOf(*d, n, PLAY_SINGLE), FrameOf(*decoded, n, PLAY_SINGLE)) << n;
}

// ----- frame access

// Every frame reached by single access, forward and reverse play with a
// small pool equals the frame of a decoder that holds the whole clip.
TEST(MediaFrameAccess, RandomForwardAndReverseAgree)
{
    for (const std::string extension : {"mp4", "ts"}) {
        SCOPED_TRACE(extension);
        const std::string path = H264Long(extension);
        ASSERT_FALSE(path.empty());
        auto all = OpenVideo(path, OutYuv420p, 64);
        ASSERT_TRUE(all);
        ASSERT_TRUE(all->AllFramesCached());
        ASSERT_EQ(InfoOf(*all).frames, 40);
        std::vector<std::vector<char>> reference;
        for (int n = 0; n < 40; ++n)
            reference.push_back(FrameOf(*all, n, PLAY_SINGLE));

        auto d = OpenVideo(path, OutYuv420p, 6);
        ASSERT_TRUE(d);
        EXPECT_FALSE(d->AllFramesCached());
        for (int n : {17, 3, 39, 0, 25, 24, 8})
            EXPECT_EQ(FrameOf(*d, n, PLAY_SINGLE), reference[n]) << "single " << n;
        for (int n = 5; n < 40; ++n)
            ASSERT_EQ(FrameOf(*d, n, PLAY_FORWARD), reference[n]) << "forward " << n;
        for (int n = 30; n >= 0; --n)
            ASSERT_EQ(FrameOf(*d, n, PLAY_REVERSE), reference[n]) << "reverse " << n;
        // clamping
        EXPECT_EQ(FrameOf(*d, -5, PLAY_SINGLE), reference[0]);
        EXPECT_EQ(FrameOf(*d, 1000, PLAY_SINGLE), reference[39]);
        // a buffer too small, a null destination
        std::vector<char> small(d->GetFrameSize() - 1);
        int mode = PLAY_SINGLE;
        EXPECT_FALSE(d->GetFrame(0, mode, static_cast<int>(small.size()), small.data()));
        EXPECT_FALSE(d->GetFrame(0, mode, d->GetFrameSize(), nullptr));
    }
}

TEST(MediaFrameAccess, ReadAheadAndPlayRange)
{
    const std::string path = H264Long("mp4");
    ASSERT_FALSE(path.empty());
    auto d = OpenVideo(path, OutYuv420p, 6);
    ASSERT_TRUE(d);

    // the same frame twice in single access comes from the queue
    ASSERT_FALSE(FrameOf(*d, 12, PLAY_SINGLE).empty());
    const int seeks = d->SeekCount();
    ASSERT_FALSE(FrameOf(*d, 12, PLAY_SINGLE).empty());
    EXPECT_EQ(d->SeekCount(), seeks);
    EXPECT_FALSE(d->ThreadRunning());

    // forward play within 10..20 wraps from 19 to 10
    d->SetPlayRange(10, 20);
    ASSERT_FALSE(FrameOf(*d, 17, PLAY_FORWARD).empty());
    EXPECT_TRUE(d->ThreadRunning());
    for (int n : {18, 19}) {
        ASSERT_FALSE(FrameOf(*d, n, PLAY_FORWARD).empty());
    }
    EXPECT_TRUE(qemtest::WaitUntil([&] {
        const auto numbers = d->FilledNumbers();
        return std::find(numbers.begin(), numbers.end(), 10) != numbers.end();
    }));
    const auto numbers = d->FilledNumbers();
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.front(), 19);
    EXPECT_EQ(numbers[1], 10);
    ASSERT_FALSE(FrameOf(*d, 10, PLAY_FORWARD).empty());
    EXPECT_TRUE(d->ThreadRunning());

    // a jump further than the pool stops the thread and decodes at once
    d->SetPlayRange(0, 40);
    ASSERT_FALSE(FrameOf(*d, 35, PLAY_FORWARD).empty());
    const auto afterJump = d->FilledNumbers();
    ASSERT_FALSE(afterJump.empty());
    EXPECT_EQ(afterJump.front(), 35);

    // single access stops the thread
    ASSERT_FALSE(FrameOf(*d, 2, PLAY_SINGLE).empty());
    EXPECT_FALSE(d->ThreadRunning());

    // reverse play from an empty pool: a batch up to the frame
    auto r = OpenVideo(path, OutYuv420p, 6);
    ASSERT_TRUE(r);
    ASSERT_FALSE(FrameOf(*r, 30, PLAY_SINGLE).empty());
    ASSERT_FALSE(FrameOf(*r, 21, PLAY_REVERSE).empty());
    const auto batch = r->FilledNumbers();
    ASSERT_FALSE(batch.empty());
    EXPECT_EQ(batch.back(), 21);
    for (size_t k = 1; k < batch.size(); ++k)
        EXPECT_EQ(batch[k], batch[k - 1] + 1);
    EXPECT_GE(batch.front(), 16);  // the key frame at 16, or later with fewer buffers
    // the thread fills the buffers given back with the frames before the batch
    const std::int64_t oldest = batch.front();
    for (int n = 20; n >= 17; --n)
        ASSERT_FALSE(FrameOf(*r, n, PLAY_REVERSE).empty());
    EXPECT_TRUE(r->ThreadRunning());
    EXPECT_TRUE(qemtest::WaitUntil([&] {
        const auto now = r->FilledNumbers();
        return !now.empty() && now.front() < oldest;
    }));
}

// ----- audio

struct AudioInfo {
    std::string container, codec;
    double duration = 0;
    int bitRate = 0, streams = 0, channels = 0, rate = 0, bytesPerFrame = 0, is32 = 0, bits = 0;
    std::int64_t samples = 0;
};

AudioInfo InfoOf(AudioDecoderIf& d)
{
    AudioInfo i;
    d.GetInfo(i.container, i.codec, i.duration, i.bitRate, i.streams, i.samples, i.channels, i.rate,
              i.bytesPerFrame, i.is32, i.bits);
    return i;
}

std::unique_ptr<AudioDecoder> OpenAudio(const std::string& path, int sampleFormat, int* code = nullptr)
{
    int error = -1;
    AudioDecoderIf* d = CreateAudioDecoder(path.c_str(), SizeOf(path), 2, &error, sampleFormat);
    if (code)
        *code = error;
    return std::unique_ptr<AudioDecoder>(static_cast<AudioDecoder*>(d));
}

std::vector<std::int16_t> Samples16(AudioDecoderIf& d, std::int64_t first, int count, int mode, int channels,
                                    bool* ok = nullptr)
{
    std::vector<std::int16_t> out(static_cast<size_t>(count) * channels);
    int written = 0;
    const bool result = d.GetSamples16(first, count, mode, written, out.data());
    if (ok)
        *ok = result;
    out.resize(written / 2);
    return out;
}

TEST(MediaAudioDecoder, StreamsMergedByRate)
{
    // stereo and mono at 48 kHz are merged; the 44.1 kHz stream is not
    const std::string path =
        File("multi.mov", "-f lavfi -i sine=f=440:sample_rate=48000:duration=0.5 "
                          "-f lavfi -i sine=f=880:sample_rate=48000:duration=0.5 "
                          "-f lavfi -i sine=f=660:sample_rate=44100:duration=0.5 "
                          "-filter_complex [0]aformat=channel_layouts=stereo[s] -map [s] -map 1 -map 2 -c:a pcm_s16le");
    ASSERT_FALSE(path.empty());
    int code = -1;
    auto d = OpenAudio(path, 0, &code);
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(d);
    const AudioInfo i = InfoOf(*d);
    EXPECT_EQ(i.channels, 3);
    EXPECT_EQ(i.streams, 2);
    EXPECT_EQ(i.rate, 48000);
    EXPECT_EQ(i.samples, 24000);
    EXPECT_EQ(i.bytesPerFrame, 6);
    EXPECT_EQ(i.is32, 0);
    EXPECT_EQ(i.bits, 16);
    EXPECT_TRUE(d->AllFramesCached());
    // the first two channels are the stereo stream's (equal), the third the other tone
    const auto s = Samples16(*d, 1000, 100, PLAY_SINGLE, 3);
    ASSERT_EQ(s.size(), 300u);
    bool thirdDiffers = false;
    for (int k = 0; k < 100; ++k) {
        EXPECT_EQ(s[k * 3], s[k * 3 + 1]);
        thirdDiffers |= s[k * 3] != s[k * 3 + 2];
    }
    EXPECT_TRUE(thirdDiffers);
    EXPECT_GE(d->RingCapacity(), 12002);
}

TEST(MediaAudioDecoder, ReadsAtAnyPosition)
{
    // 10 s of PCM: more than the rings hold
    const std::string path =
        File("long.wav", "-f lavfi -i sine=f=440:sample_rate=48000:duration=10 -ac 2 -c:a pcm_s16le");
    const std::string aac = H264Mp4();
    ASSERT_FALSE(path.empty());
    auto d = OpenAudio(path, 0);
    ASSERT_TRUE(d);
    const AudioInfo i = InfoOf(*d);
    EXPECT_EQ(i.samples, 480000);
    EXPECT_EQ(i.channels, 2);
    EXPECT_FALSE(d->AllFramesCached());

    // the same samples by single access and forward play (which continues
    // where the last read ended, from 0 after opening)
    const auto single = Samples16(*d, 96000, 4800, PLAY_SINGLE, 2);
    ASSERT_EQ(single.size(), 9600u);
    auto f = OpenAudio(path, 0);
    std::vector<std::int16_t> forward;
    for (int k = 0; k < 30; ++k) {
        const auto part = Samples16(*f, 4800 * k, 4800, PLAY_FORWARD, 2);
        ASSERT_EQ(part.size(), 9600u);
        if (k == 20)
            forward = part;
    }
    EXPECT_EQ(forward, single);
    EXPECT_EQ(Samples16(*d, 96000, 4800, PLAY_SINGLE, 2), single);
    // back and forth
    const auto early = Samples16(*d, 10, 100, PLAY_SINGLE, 2);
    EXPECT_EQ(Samples16(*d, 200000, 10, PLAY_SINGLE, 2).size(), 20u);
    EXPECT_EQ(Samples16(*d, 10, 100, PLAY_SINGLE, 2), early);

    // clamping: before the start, past the end
    const auto start = Samples16(*d, 0, 10, PLAY_SINGLE, 2);
    EXPECT_EQ(Samples16(*d, -5, 10, PLAY_SINGLE, 2), start);
    EXPECT_EQ(Samples16(*d, 480000 - 4, 10, PLAY_SINGLE, 2).size(), 8u);
    // reverse play gives silence
    const auto reverse = Samples16(*d, 1000, 50, PLAY_REVERSE, 2);
    EXPECT_EQ(reverse, std::vector<std::int16_t>(100, 0));
    // the wrong width, a null destination
    std::vector<std::int32_t> wide(20);
    int written = -1;
    EXPECT_FALSE(d->GetSamples32(0, 10, PLAY_SINGLE, written, wide.data()));
    EXPECT_FALSE(d->GetSamples16(0, 10, PLAY_SINGLE, written, nullptr));

    // 32-bit output holds the 16-bit samples in its upper half
    auto w = OpenAudio(path, 1);
    ASSERT_TRUE(w);
    EXPECT_EQ(InfoOf(*w).is32, 1);
    std::vector<std::int32_t> out(200);
    ASSERT_TRUE(w->GetSamples32(96000, 100, PLAY_SINGLE, written, out.data()));
    EXPECT_EQ(written, 800);
    for (int k = 0; k < 200; ++k)
        EXPECT_EQ(out[k] >> 16, single[k]) << k;

    // AAC: samples counted exactly from the end, the codec named
    ASSERT_FALSE(aac.empty());
    auto a = OpenAudio(aac, 0);
    ASSERT_TRUE(a);
    const AudioInfo ai = InfoOf(*a);
    EXPECT_EQ(ai.codec, "MPEG4 AAC (mp4a)");
    EXPECT_EQ(ai.channels, 2);
    EXPECT_EQ(ai.rate, 48000);
}

TEST(MediaAudioDecoder, AudioLongerThanVideo)
{
    // 10 frames of 29.97 are 0.3337 s; audio 0.1 s longer takes the video's
    // length, 0.3 s longer keeps its own
    const std::string video = "-f lavfi -i testsrc=size=64x48:rate=30000/1001:duration=0.3336 ";
    const std::string close = File("close.mov", video + "-f lavfi -i sine=sample_rate=48000:duration=0.4337 "
                                                        "-c:v mjpeg -c:a pcm_s16le");
    const std::string far = File("far.mov", video + "-f lavfi -i sine=sample_rate=48000:duration=0.6337 "
                                                    "-c:v mjpeg -c:a pcm_s16le");
    ASSERT_FALSE(close.empty());
    ASSERT_FALSE(far.empty());
    auto c = OpenAudio(close, 0);
    auto f = OpenAudio(far, 0);
    ASSERT_TRUE(c && f);
    EXPECT_EQ(InfoOf(*c).samples, static_cast<std::int64_t>(10 * 1.001 / 30 * 48000 + 0.5));
    EXPECT_NEAR(InfoOf(*c).duration, 10 * 1.001 / 30, 1e-9);
    EXPECT_EQ(InfoOf(*f).samples, static_cast<std::int64_t>(0.6337 * 48000 + 0.5));
}

TEST(MediaAudioDecoder, GapIsFilledWithSilence)
{
    // a NUT stream whose time stamps jump by 100 samples at sample 20480
    const std::string path =
        File("gap.nut", "-f lavfi -i sine=f=440:sample_rate=48000:duration=10 -ac 1 -c:a pcm_s16le "
                        "-af 'asetpts=PTS+if(gte(PTS\\,20480)\\,100\\,0)'");
    ASSERT_FALSE(path.empty());
    auto d = OpenAudio(path, 0);
    ASSERT_TRUE(d);
    // a read that starts inside the gap is preceded by silence up to its end
    const auto s = Samples16(*d, 20530, 200, PLAY_SINGLE, 1);
    ASSERT_EQ(s.size(), 200u);
    for (int k = 0; k < 50; ++k)
        EXPECT_EQ(s[k], 0) << k;
    int loud = 0;
    for (int k = 50; k < 200; ++k)
        loud += s[k] != 0;
    EXPECT_GT(loud, 100);
}

// ----- stream parser

TEST(MediaStreamParser, AccessUnitsByNumber)
{
    const std::string path = H264Long("mp4");
    ASSERT_FALSE(path.empty());
    int code = -1;
    std::unique_ptr<VideoStreamParserIf> p(CreateVideoStreamParser(path.c_str(), SizeOf(path), &code, 15));
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(p);
    auto* parser = static_cast<VideoStreamParser*>(p.get());
    EXPECT_EQ(parser->FrameCount(), 40);
    EXPECT_NEAR(parser->FrameRate(), 30000.0 / 1001, 1e-9);

    std::vector<char> buffer(1 << 20);
    std::int64_t key = -1, other = -1;
    int length = 0;
    ASSERT_TRUE(p->GetKeyFrame(13, static_cast<int>(buffer.size()), buffer.data(), key, length));
    EXPECT_EQ(key, 8);
    EXPECT_GT(length, 0);
    // presentation order: frame 10 is a B or P picture whose decoding number differs
    ASSERT_TRUE(p->GetFrame(10, static_cast<int>(buffer.size()), buffer.data(), length, other, true));
    EXPECT_GT(length, 0);
    const std::int64_t decodingNumber = other;
    ASSERT_TRUE(p->GetFrame(decodingNumber, static_cast<int>(buffer.size()), buffer.data(), length, other, false));
    EXPECT_EQ(other, 10);
    // every presentation number from 0 to 39 is carried by exactly one unit
    std::vector<int> seen(40, 0);
    ASSERT_TRUE(p->GetFrame(0, static_cast<int>(buffer.size()), buffer.data(), length, other, false));
    seen[other]++;
    std::int64_t number = -1;
    while (p->ReadNextFrame(number, static_cast<int>(buffer.size()), buffer.data(), length))
        if (number >= 0 && number < 40)
            seen[number]++;
    EXPECT_EQ(p->GetLastError(), 35);
    EXPECT_EQ(seen, std::vector<int>(40, 1));
    // a buffer too small: 13, nothing copied
    EXPECT_FALSE(p->GetKeyFrame(0, 10, buffer.data(), key, length));
    EXPECT_EQ(p->GetLastError(), 13);
    EXPECT_EQ(length, 0);

    // transport stream: positioned by bytes
    const std::string ts = H264Long("ts");
    std::unique_ptr<VideoStreamParserIf> t(CreateVideoStreamParser(ts.c_str(), SizeOf(ts), &code, 15));
    ASSERT_TRUE(t);
    EXPECT_FALSE(static_cast<VideoStreamParser*>(t.get())->TimestampsContinuous());
    ASSERT_TRUE(t->GetKeyFrame(30, static_cast<int>(buffer.size()), buffer.data(), key, length));
    EXPECT_EQ(key, 24);
    ASSERT_TRUE(t->GetFrame(27, static_cast<int>(buffer.size()), buffer.data(), length, other, true));

    // a single picture
    const std::string one = File("one.mp4", kSrc480 + "-frames:v 1 -c:v libx264");
    std::unique_ptr<VideoStreamParserIf> o(CreateVideoStreamParser(one.c_str(), SizeOf(one), &code, 15));
    ASSERT_TRUE(o);
    EXPECT_EQ(static_cast<VideoStreamParser*>(o.get())->FrameCount(), 1);
}

}  // namespace
