// The writer over the QuickTime SDK layer: movies it writes (H.264 with AAC,
// ProRes with PCM, timecode and CEA-608 captions) are read by ffprobe and
// ffmpeg and by the SDK reader; its refusals come with their codes.
#include "omek/quicktime/QTReader.h"
#include "omek/quicktime/QTSdkWriter.h"
#include "omek/quicktime/QTWriter.h"

#include "platform/qemlog/LogCapture.h"
#include "qemcore/Blob.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace QemQuickTime;

namespace {

std::string RunTool(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

std::string Probe(const std::string& path, const std::string& entries)
{
    return RunTool("ffprobe -v error -show_entries " + entries + " -of csv=p=0 '" + path + "' 2>&1");
}

// One field set of mediainfo's report, without the line end.
std::string MediaInfo(const std::string& path, const std::string& inform)
{
    std::string out = RunTool("mediainfo --Inform='" + inform + "' '" + path + "' 2>&1");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

constexpr int kWidth = 160, kHeight = 120;

// A moving UYVY picture: a gradient with a bar that moves with the frame.
std::vector<std::uint8_t> Picture(int n, int width = kWidth)
{
    std::vector<std::uint8_t> p(std::size_t(width) * kHeight * 2);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < width; x += 2) {
            std::uint8_t* q = &p[(std::size_t(y) * width + std::size_t(x)) * 2];
            const bool bar = ((x + n * 4) % 64) < 12;
            q[0] = std::uint8_t(128 + (x - 80) / 2);
            q[1] = bar ? 235 : std::uint8_t(16 + (y * 200) / kHeight);
            q[2] = std::uint8_t(128 + (y - 60) / 2);
            q[3] = bar ? 235 : std::uint8_t(16 + (y * 200) / kHeight);
        }
    return p;
}

std::vector<std::int16_t> Tone(int first, int frames)
{
    std::vector<std::int16_t> s(std::size_t(frames) * 2);
    for (int k = 0; k < frames; ++k)
        s[std::size_t(k) * 2] = s[std::size_t(k) * 2 + 1] =
            std::int16_t(8000 * std::sin(2 * 3.14159265358979 * 440 * (first + k) / 48000.0));
    return s;
}

Writer::Input VideoInput()
{
    Writer::Input v;
    v.mMediaType = MajorTypeVideo;
    v.mMediaSubType = FourCC("2vuy");
    v.mTimeScale = 25;
    v.mMediaSampleDuration = 1;
    v.mWidth = kWidth;
    v.mHeight = kHeight;
    v.mDepth = 24;
    v.mFields = 1;
    v.mSourcePixelType = 3;
    v.mAspectX = 4;
    v.mAspectY = 3;
    return v;
}

Writer::Input SoundInput()
{
    Writer::Input a;
    a.mMediaType = MajorTypeSound;
    a.mMediaSubType = FourCC("sowt");
    a.mTimeScale = 48000;
    a.mMediaSampleDuration = 1;
    a.mSampleRate = 48000;
    a.mChannels = 2;
    a.mBits = 16;
    a.mChannelLayoutTag = (101u << 16) | 2;  // stereo
    return a;
}

struct Recording {
    Sdk::Writer writer;
    std::int32_t video = 0, sound = 0, timeCode = 0, caption = 0;

    void AddAll(bool withTimeCode = true, bool withCaption = true)
    {
        ASSERT_EQ(writer.AddInput(VideoInput(), &video), 0);
        ASSERT_EQ(writer.AddInput(SoundInput(), &sound), 0);
        if (withTimeCode) {
            Writer::Input t;
            t.mMediaType = MajorTypeTimeCode;
            t.mAssociatedTrackId = video;
            t.mTimeCodeType = 0;
            std::snprintf(t.mTimeCodeName, sizeof t.mTimeCodeName, "REEL9");
            ASSERT_EQ(writer.AddInput(t, &timeCode), 0);
        }
        if (withCaption) {
            Writer::Input c;
            c.mMediaType = MajorTypeClosedCaption;
            c.mAssociatedTrackId = video;
            ASSERT_EQ(writer.AddInput(c, &caption), 0);
        }
    }
    void Write(int frames, std::uint32_t firstTimeCode = 0x01000000)
    {
        for (int n = 0; n < frames; ++n) {
            const std::vector<std::uint8_t> p = Picture(n);
            ASSERT_EQ(writer.AddSamples(video, n + 1, 1, p.data(), std::int32_t(p.size())), 0) << n;
            const std::vector<std::int16_t> s = Tone(n * 1920, 1920);
            ASSERT_EQ(writer.AddSamples(sound, n * 1920 + 1, 1920, s.data(), std::int32_t(s.size() * 2)), 0) << n;
            if (timeCode) {
                std::uint32_t tc = firstTimeCode == 0xFFFFFFFFu && n == 0 ? firstTimeCode
                                                                         : 0x01000000u + std::uint32_t(n / 10 * 16 + n % 10);
                ASSERT_EQ(writer.AddSamples(timeCode, n + 1, 1, &tc, 4), 0) << n;
            }
            if (caption) {
                const std::uint8_t cc[3] = {0xFC, 0x94, 0x2C};
                ASSERT_EQ(writer.AddSamples(caption, n + 1, 1, cc, 3), 0) << n;
            }
        }
    }
};

}  // namespace

// Without codec options the writer encodes H.264 of vendor 'appl' and the
// sound becomes AAC; timecode, reel name and captions are there for ffprobe;
// the SDK reader reads the pictures back close to the source.
TEST(QTSdkWriter, DefaultsWriteH264WithAacTimeCodeAndCaptions)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("out.mov");
    {
        Recording r;
        r.AddAll();
        ASSERT_EQ(r.writer.Init(path.c_str(), ""), 0);
        r.Write(50);
        EXPECT_EQ(r.writer.Finish(), 0);
    }
    const std::string streams = Probe(path, "stream=codec_type,codec_name,codec_tag_string,sample_rate,channels");
    EXPECT_NE(streams.find("h264,video,avc1"), std::string::npos) << streams;
    EXPECT_NE(streams.find("aac,audio,mp4a,48000,2"), std::string::npos) << streams;
    EXPECT_NE(streams.find("tmcd"), std::string::npos) << streams;
    EXPECT_NE(streams.find("c608"), std::string::npos) << streams;
    EXPECT_NE(Probe(path, "stream_tags=timecode").find("01:00:00:00"), std::string::npos);
    EXPECT_NE(Probe(path, "stream_tags=reel_name").find("REEL9"), std::string::npos);
    EXPECT_EQ(RunTool("ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of "
                      "csv=p=0 '" + path + "'"),
              "50\n");
    // The sound decodes to at least the frames written.
    EXPECT_GE(RunTool("ffmpeg -v error -i '" + path + "' -map 0:a -f s16le - 2>/dev/null").size(), 50u * 1920 * 4);
    // mediainfo reads the same tracks.
    EXPECT_EQ(MediaInfo(path, "Video;%Format%"), "AVC");
    EXPECT_EQ(MediaInfo(path, "Audio;%Format%"), "AAC");
    EXPECT_EQ(MediaInfo(path, "Other;%Type%|%TimeCode_FirstFrame%"), "Time code|01:00:00:00");
    EXPECT_EQ(MediaInfo(path, "Text;%Format%"), "EIA-608");

    std::unique_ptr<Reader> reader;
    std::int32_t type = 0;
    ASSERT_EQ(Reader::CreateReader(&reader, &type, path.c_str(), "", 26), 0);
    EXPECT_EQ(type, Reader::TypeSdk);
    QemCore::Blob buffer(1 << 20);
    auto* b = reinterpret_cast<std::uint8_t*>(buffer.data);
    for (std::int32_t id = 1; id <= 4; ++id) {
        Reader::Output o;
        ASSERT_EQ(reader->GetOutput(&o, id), 0);
        std::int32_t filled = 0, offset = 0;
        if (o.mType == MajorTypeVideo) {
            for (int n : {1, 2, 30, 50}) {
                ASSERT_EQ(reader->GetSamples(b, &filled, &offset, buffer.allocated, id, n, 1), 0) << n;
                ASSERT_EQ(filled, kWidth * kHeight * 2);
                const std::vector<std::uint8_t> source = Picture(n - 1);
                double error = 0;
                for (std::size_t k = 0; k < source.size(); ++k)
                    error += std::abs(int(source[k]) - int(b[offset + std::int32_t(k)]));
                EXPECT_LT(error / double(source.size()), 3.0) << "frame " << n;
            }
        } else if (o.mType == MajorTypeTimeCode) {
            ASSERT_EQ(reader->GetSamples(b, &filled, &offset, 4, id, 12, 1), 0);
            std::uint32_t tc = 0;
            std::memcpy(&tc, b + offset, 4);
            EXPECT_EQ(tc, 0x01000011u);
        } else if (o.mType == MajorTypeClosedCaption) {
            ASSERT_EQ(reader->GetSamples(b, &filled, &offset, buffer.allocated, id, 3, 1), 0);
            ASSERT_EQ(filled, 2);
            EXPECT_EQ(b[offset], 0x94);
            EXPECT_EQ(b[offset + 1], 0x2C);
        } else {
            EXPECT_EQ(o.mType, MajorTypeSound);
            EXPECT_EQ(o.mStsd.mSubType, FourCC("mp4a"));
        }
    }
}

// ProRes keeps the sound as PCM; a timecode of -1 is written as
// 00:00:00:00; a video input that never got a frame leaves no track.
TEST(QTSdkWriter, ProResKeepsPcmAndEmptyTracksAreDropped)
{
    qemtest::TempDir dir;
    const std::string prores = dir.File("prores.mov");
    {
        Recording r;
        r.AddAll(true, false);
        ASSERT_EQ(r.writer.Init(prores.c_str(), "qtvc_type=1634755438"), 0);  // 'apcn'
        r.Write(5, 0xFFFFFFFFu);
        EXPECT_EQ(r.writer.Finish(), 0);
    }
    const std::string streams = Probe(prores, "stream=codec_type,codec_name,codec_tag_string");
    EXPECT_NE(streams.find("prores,video,apcn"), std::string::npos) << streams;
    EXPECT_NE(streams.find("pcm_s16le,audio,sowt"), std::string::npos) << streams;
    EXPECT_EQ(MediaInfo(prores, "Video;%Format%"), "ProRes");
    EXPECT_EQ(MediaInfo(prores, "Audio;%Format%"), "PCM");
    EXPECT_NE(Probe(prores, "stream_tags=timecode").find("00:00:00:00"), std::string::npos);
    const std::string pcm = RunTool("ffmpeg -v error -i '" + prores + "' -map 0:a -f s16le - 2>/dev/null");
    const std::vector<std::int16_t> tone = Tone(0, 5 * 1920);
    ASSERT_EQ(pcm.size(), tone.size() * 2);
    EXPECT_EQ(std::memcmp(pcm.data(), tone.data(), pcm.size()), 0);

    const std::string soundOnly = dir.File("sound.mov");
    {
        Recording r;
        r.AddAll(false, false);
        ASSERT_EQ(r.writer.Init(soundOnly.c_str(), ""), 0);
        const std::vector<std::int16_t> s = Tone(0, 1000);  // ends inside an AAC packet
        ASSERT_EQ(r.writer.AddSamples(r.sound, 1, 1000, s.data(), 4000), 0);
        EXPECT_EQ(r.writer.Finish(), 0);
    }
    EXPECT_EQ(Probe(soundOnly, "stream=codec_type"), "audio\n");
    EXPECT_GE(RunTool("ffmpeg -v error -i '" + soundOnly + "' -f s16le - 2>/dev/null").size(), 4000u);
}

// Refusals: an unknown codec fails Init with the codec error; inputs are
// locked after Init; samples before Init, for unknown ids, and captions of
// more than one sample or of a 'c708' description are refused.
TEST(QTSdkWriter, RefusesWithTheirCodes)
{
    qemtest::TempDir dir;
    QemLog::Capture capture;
    {
        Recording r;
        r.AddAll(false, false);
        EXPECT_EQ(r.writer.Init(dir.File("x.mov").c_str(), "qtvc_type=2021161080"), 1);  // 'xxxx'
        EXPECT_TRUE(capture.HasPart("QemQuickTime::Sdk::FindCodecInfo() failed"));
    }
    Recording r;
    std::uint8_t byte = 0;
    EXPECT_EQ(r.writer.AddSamples(1, 1, 1, &byte, 1), 14);  // not initialised
    Writer::Input t;
    t.mMediaType = MajorTypeTimeCode;
    t.mTimeCodeType = 0;
    t.mAssociatedTrackId = 1;
    std::int32_t id = 0;
    EXPECT_EQ(r.writer.AddInput(t, &id), ReturnCodeNotFound);  // no video input yet
    Writer::Input other;
    other.mMediaType = FourCC("text");
    EXPECT_EQ(r.writer.AddInput(other, &id), 14);
    r.AddAll(false, true);
    EXPECT_EQ(r.writer.ClearInputList(), 0);
    EXPECT_EQ(r.writer.GetInputCount(), 0);
    r.AddAll(false, true);
    EXPECT_EQ(r.video, 1);  // ids restart after clearing
    std::int32_t channels = 0;
    EXPECT_EQ(r.writer.GetInputProperty(r.sound, Writer::InputPropertyAudioChannelCount, &channels), 0);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(r.writer.GetInputProperty(r.video, Writer::InputPropertyAudioChannelCount, &channels), 14);
    ASSERT_EQ(r.writer.Init(dir.File("y.mov").c_str(), ""), 0);
    EXPECT_EQ(r.writer.Init(dir.File("y.mov").c_str(), ""), 14);
    EXPECT_EQ(r.writer.AddInput(VideoInput(), &id), 12);
    EXPECT_EQ(r.writer.ClearInputList(), 12);
    EXPECT_EQ(r.writer.AddSamples(99, 1, 1, &byte, 1), ReturnCodeNotFound);
    const std::uint8_t cc[6] = {0xFC, 0x94, 0x2C, 0xFC, 0x80, 0x80};
    EXPECT_EQ(r.writer.AddSamples(r.caption, 1, 2, cc, 6), 1);  // two caption samples in one call
    Sdk::QTWriter::InputStream* caption = nullptr;
    ASSERT_EQ(r.writer.FindInputStream(r.caption, &caption), 0);
    (*caption->mClosedCaptionDescription)[7] = '7';  // 'c607': not a 608 description
    EXPECT_EQ(r.writer.AddSamples(r.caption, 1, 1, cc, 3), 1);
    EXPECT_TRUE(capture.HasPart("QTWriter::QT7AddClosedCaptionMediaSample - invalid/unsupported sample description"));

    // A timecode input whose video input links another timecode input.
    Recording linked;
    linked.AddAll(true, false);
    ASSERT_EQ(linked.writer.Init(dir.File("z.mov").c_str(), ""), 0);
    Sdk::QTWriter::InputStream* video = nullptr;
    ASSERT_EQ(linked.writer.FindInputStream(linked.video, &video), 0);
    video->mTimeCodeLink = 99;
    const std::uint32_t tc = 0x01000000;
    EXPECT_EQ(linked.writer.AddSamples(linked.timeCode, 1, 1, &tc, 4), 10);
}

// More than 32 sound inputs are refused.
TEST(QTSdkWriter, RefusesAThirtyThirdSoundInput)
{
    Sdk::Writer writer;
    std::int32_t id = 0;
    for (int k = 0; k < 32; ++k)
        ASSERT_EQ(writer.AddInput(SoundInput(), &id), 0) << k;
    EXPECT_EQ(writer.AddInput(SoundInput(), &id), 14);
}

namespace {

void PutAtom(std::vector<std::uint8_t>& v, const char* type, std::uint16_t children, const std::vector<std::uint8_t>& data)
{
    const std::uint32_t size = std::uint32_t(20 + data.size());
    const std::uint8_t head[20] = {std::uint8_t(size >> 24), std::uint8_t(size >> 16), std::uint8_t(size >> 8),
                                   std::uint8_t(size), std::uint8_t(type[0]), std::uint8_t(type[1]),
                                   std::uint8_t(type[2]), std::uint8_t(type[3]), 0, 0, 0, 1, 0, 0,
                                   std::uint8_t(children >> 8), std::uint8_t(children), 0, 0, 0, 0};
    v.insert(v.end(), head, head + 20);
    v.insert(v.end(), data.begin(), data.end());
}

std::vector<std::uint8_t> Be(std::initializer_list<std::uint32_t> words, std::size_t sizeOfLast = 4)
{
    std::vector<std::uint8_t> v;
    std::size_t k = 0;
    for (std::uint32_t w : words) {
        const std::size_t n = ++k == words.size() ? sizeOfLast : 4;
        for (std::size_t b = n; b-- > 0;)
            v.push_back(std::uint8_t(w >> (8 * b)));
    }
    return v;
}

// Saved standard compression settings as the option text carries them: an
// atom container with a 'sean' root holding 'sptl' and 'tprl'.
std::string SavedSettings(std::uint32_t codec, std::uint32_t keyFrameRate)
{
    std::vector<std::uint8_t> sptl = Be({codec, 0}), children;
    const std::vector<std::uint8_t> rest = {0, 24, 0, 0, 2, 0};  // depth 24, spatial quality 512
    sptl.insert(sptl.end(), rest.begin(), rest.end());
    PutAtom(children, "sptl", 0, sptl);
    PutAtom(children, "tprl", 0, Be({512, 25u << 16, keyFrameRate}));
    std::vector<std::uint8_t> container(12, 0);
    PutAtom(container, "sean", 2, children);
    std::string text = "[";
    for (std::size_t k = 0; k < container.size(); ++k)
        text += (k ? "," : "") + std::to_string(container[k]);
    return text + "]";
}

}  // namespace

// Saved compression settings choose the codec and the session options (here
// MPEG-4 with every frame a key frame, over the default H.264); settings that
// cannot be used, or a malformed list, leave the codec of the options.
TEST(QTSdkWriter, SavedCompressionSettings)
{
    qemtest::TempDir dir;
    struct Case {
        std::string config;
        const char* codec;
        bool allKey;
    };
    const Case cases[] = {
        {SavedSettings(FourCC("mp4v"), 1), "mpeg4", true},
        {SavedSettings(FourCC("xxxx"), 1), "h264", false},  // no such compressor
        {"[1,,2]", "h264", false},                   // malformed
    };
    int k = 0;
    for (const Case& c : cases) {
        const std::string path = dir.File("saved" + std::to_string(k++) + ".mp4");
        QemLog::Capture capture;
        {
            Recording r;
            r.AddAll(false, false);
            ASSERT_EQ(r.writer.Init(path.c_str(), ("qtvc_keyframeinterval=25,qtvc_config=" + c.config).c_str()), 0);
            r.Write(30);
            EXPECT_EQ(r.writer.Finish(), 0);
        }
        SCOPED_TRACE(c.config);
        EXPECT_EQ(Probe(path, "stream=codec_name").substr(0, std::strlen(c.codec)), c.codec);
        const std::string flags = Probe(path, "packet=flags -select_streams v");
        EXPECT_EQ(flags.find("__") == std::string::npos, c.allKey) << flags;
        EXPECT_EQ(capture.HasPart("Dumping compression session options"), c.allKey);
    }
}

// A frame whose rows are narrower than the pool buffer's padded rows (150
// pixels: 300 bytes against 320) is copied row by row; ffmpeg decodes the
// picture that was given, not a sheared one, and every frame (the MPEG-4
// encoder gives its packets no duration: the last frame still counts).
TEST(QTSdkWriter, PaddedPoolRowsAreFilledRowByRow)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("narrow.mp4");
    constexpr int width = 150;
    {
        Sdk::Writer writer;
        Writer::Input v = VideoInput();
        v.mWidth = width;
        std::int32_t id = 0;
        ASSERT_EQ(writer.AddInput(v, &id), 0);
        ASSERT_EQ(writer.Init(path.c_str(), "qtvc_type=1836070006"), 0);  // 'mp4v'
        for (int n = 0; n < 5; ++n) {
            const std::vector<std::uint8_t> p = Picture(n, width);
            ASSERT_EQ(writer.AddSamples(id, n + 1, 1, p.data(), std::int32_t(p.size())), 0) << n;
        }
        EXPECT_EQ(writer.Finish(), 0);
    }
    const std::string decoded = RunTool("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt uyvy422 - 2>/dev/null");
    const std::size_t size = std::size_t(width) * kHeight * 2;
    ASSERT_EQ(decoded.size(), 5 * size) << Probe(path, "packet=pts,dts,duration,flags");
    for (int n = 0; n < 5; n += 4) {
        const std::vector<std::uint8_t> p = Picture(n, width);
        double difference = 0;
        for (std::size_t b = 0; b < size; ++b)
            difference += std::abs(int(p[b]) - int(std::uint8_t(decoded[std::size_t(n) * size + b])));
        EXPECT_LT(difference / double(size), 4.0) << n;
    }
}
