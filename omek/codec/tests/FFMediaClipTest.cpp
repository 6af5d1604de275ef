// The FFmpeg container clip module through OmekIo: reading files ffmpeg
// writes (the 486-line NTSC mode, play modes, audio with silence around the
// file), and writing MP4, transport streams and AVI that read back frame by
// frame.
#include "omek/codec/OmekFFMedia.h"
#include "omek/io/OmekErrorList.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string kSource = "vrel/omek/omek_ffmedia: ";

std::string Make(const qemtest::TempDir& dir, const std::string& name, const std::string& arguments)
{
    const std::string path = dir.File(name);
    const std::string command = "ffmpeg -v error -y " + arguments + " '" + path + "'";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

std::string Probe(const std::string& path, const std::string& entries)
{
    const std::string out = path + ".probe";
    const std::string command = "ffprobe -v error -show_entries " + entries + " -of compact=p=0:nk=1 '" + path +
                                "' > '" + out + "'";
    if (std::system(command.c_str()) != 0)
        return "";
    return qemtest::ReadFile(out);
}

// One frame of a reading clip, without the padding in front.
std::vector<char> ReadFrame(OmekFFMedia& clip, int n)
{
    std::vector<char> buffer(static_cast<std::size_t>(clip.GetX()) * 1100 * 8 + 8192);
    if (!clip.OpenFrame(n))
        return {};
    int ho = 0, hs = 0, offset = 0, size = 0;
    if (!clip.GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &offset, &size))
        return {};
    return std::vector<char>(buffer.begin() + offset, buffer.begin() + offset + size);
}

std::vector<std::int32_t> ReadAudio(OmekFFMedia& clip, std::int64_t first, int count)
{
    const int channels = clip.GetAudioChannels();
    std::vector<char> buffer(static_cast<std::size_t>(count) * channels * 4 + 8192);
    int offset = 0, filled = 0;
    if (!clip.LoadAudioFrames(first, count, buffer.data(), static_cast<int>(buffer.size()), &offset, &filled))
        return {};
    std::vector<std::int32_t> out(filled / 4);
    std::memcpy(out.data(), buffer.data() + offset, out.size() * 4);
    return out;
}

int MeanLumaUyvy(const std::vector<char>& frame, int width, int firstLine, int lines)
{
    long long sum = 0, n = 0;
    for (int y = firstLine; y < firstLine + lines; ++y)
        for (int x = 0; x < width; ++x) {
            sum += static_cast<unsigned char>(frame[static_cast<std::size_t>(y) * width * 2 + x * 2 + 1]);
            ++n;
        }
    return static_cast<int>(sum / n);
}

// A V210 picture whose 10-bit components depend on position and frame.
std::vector<char> V210Picture(int width, int height, int n)
{
    const int pitch = (width + 47) / 48 * 128;
    std::vector<char> out(static_cast<std::size_t>(pitch) * height, 0);
    for (int y = 0; y < height; ++y) {
        auto* words = reinterpret_cast<std::uint32_t*>(out.data() + static_cast<std::size_t>(y) * pitch);
        const int components = width * 2;
        for (int c = 0; c < components; c += 3) {
            std::uint32_t word = 0;
            for (int k = 0; k < 3 && c + k < components; ++k)
                word |= static_cast<std::uint32_t>(64 + (c + k + y * 3 + n * 50) % 800) << (10 * k);
            words[c / 3] = word;
        }
    }
    return out;
}

TEST(FFMediaClip, InterlacedNtscReadsAs486Lines)
{
    qemtest::TempDir dir;
    const std::string path = Make(dir, "ntsc.ts",
                                  "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v 20 -c:v mpeg2video "
                                  "-g 6 -flags +ildct+ilme -top 1");
    ASSERT_FALSE(path.empty());
    OmekFFMedia clip;
    ASSERT_TRUE(clip.OpenSequenceEx(path.c_str(), 0, -1, "", false));
    EXPECT_EQ(clip.GetX(), 720);
    EXPECT_EQ(clip.GetY(), 486);
    EXPECT_EQ(clip.GetPixel(), 3);
    EXPECT_EQ(clip.GetFields(), 2);
    EXPECT_EQ(clip.GetFieldDominance(), 1);
    EXPECT_NEAR(clip.GetFrameRate(), 30000.0 / 1001, 1e-9);
    EXPECT_STREQ(clip.GetFormatDescription(true), "MPEG TS (mts)");
    std::string subformat;
    EXPECT_TRUE(clip.GetProperty("VideoSubformat", subformat));
    EXPECT_EQ(subformat, "MPEG-2 video (mpeg2video)");

    const std::vector<char> frame = ReadFrame(clip, 3);
    ASSERT_EQ(frame.size(), 720u * 2 * 486);
    const char black[] = {'\x80', '\x10', '\x80', '\x10'};
    for (int line : {0, 1, 482, 483, 484, 485})
        for (int x = 0; x < 720 * 2; ++x)
            ASSERT_EQ(frame[static_cast<std::size_t>(line) * 1440 + x], black[x % 4]) << line;
    EXPECT_NE(std::memcmp(frame.data() + 2 * 1440, frame.data(), 1440), 0);

    // N, N+1, N+2 play forward; a jump of 8 or more is a single access
    ASSERT_FALSE(ReadFrame(clip, 4).empty());
    EXPECT_EQ(clip.LastVideoMode(), 2);
    ASSERT_FALSE(ReadFrame(clip, 5).empty());
    EXPECT_EQ(clip.LastVideoMode(), 2);
    ASSERT_FALSE(ReadFrame(clip, 15).empty());
    EXPECT_EQ(clip.LastVideoMode(), 1);
    ASSERT_FALSE(ReadFrame(clip, 14).empty());
    EXPECT_EQ(clip.LastVideoMode(), 1);
    ASSERT_FALSE(ReadFrame(clip, 13).empty());
    EXPECT_EQ(clip.LastVideoMode(), 3);
    // frames outside the clip
    QemLog::Capture log;
    EXPECT_TRUE(ReadFrame(clip, 20).empty());
    EXPECT_TRUE(log.Has(kSource + "OmekFFMedia::GetFrame - !IsAbsoluteVideoFrameNumberValid()"));
}

TEST(FFMediaClip, AudioClipAndItsRefusals)
{
    qemtest::TempDir dir;
    const std::string path = Make(dir, "av.mov",
                                  "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 "
                                  "-f lavfi -i sine=f=440:sample_rate=48000:duration=1 -c:v mjpeg -c:a pcm_s16le -ac 2");
    const std::string videoOnly = Make(dir, "v.avi", "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 -c:v mjpeg");
    ASSERT_FALSE(path.empty());
    ASSERT_FALSE(videoOnly.empty());

    OmekFFMedia clip;
    ASSERT_TRUE(clip.OpenSequenceEx(path.c_str(), 0, -1, "audio=1", false));
    EXPECT_TRUE(clip.HasAudio());
    EXPECT_EQ(clip.GetAudioChannels(), 2);
    EXPECT_EQ(clip.GetAudioFrequency(), 48000);
    EXPECT_EQ(clip.GetAudioTrackCount(), 1);
    std::string subformat;
    EXPECT_TRUE(clip.GetProperty("AudioSubformat", subformat));
    EXPECT_FALSE(subformat.empty());

    // 10 frames before the start are silence, then the file's samples
    const auto start = ReadAudio(clip, 0, 100);
    ASSERT_EQ(start.size(), 200u);
    const auto early = ReadAudio(clip, -10, 100);
    ASSERT_EQ(early.size(), 200u);
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(early[k], 0);
    EXPECT_TRUE(std::equal(early.begin() + 20, early.end(), start.begin()));
    // past the end: silence behind the last sample
    const auto end = ReadAudio(clip, 48000 - 30, 100);
    ASSERT_EQ(end.size(), 200u);
    for (int k = 60; k < 200; ++k)
        EXPECT_EQ(end[k], 0);
    // consecutive reads play forward
    ReadAudio(clip, 1000, 500);
    ReadAudio(clip, 1500, 500);
    EXPECT_EQ(clip.LastAudioMode(), 2);
    ReadAudio(clip, 5000, 500);
    EXPECT_EQ(clip.LastAudioMode(), 1);

    // an audio clip on a file without audio fails quietly, naming the video
    QemLog::Capture log;
    OmekFFMedia none;
    EXPECT_FALSE(none.OpenSequenceEx(videoOnly.c_str(), 0, -1, "audio=1", false));
    EXPECT_EQ(none.VideoTrackCount(), 1);
    EXPECT_FALSE(log.Has(kSource + "OmekFFMedia::AnalyzeHeader - Failed to open audio decoder."));
    // a forced pixel type outside the table
    OmekFFMedia forced;
    EXPECT_FALSE(forced.OpenSequenceEx(videoOnly.c_str(), 0, -1, "force_pixel_type=1,pixel=26", false));
    EXPECT_TRUE(log.Has(kSource + "OmekFFMedia::AnalyzeHeader - Unsupported pixel format! Supported mPixel right "
                                  "now: OmekTypeYuv8/OmekTypeDpxYuv10Le"));
    // a forced pixel type from the table
    OmekFFMedia rgb;
    ASSERT_TRUE(rgb.OpenSequenceEx(videoOnly.c_str(), 0, -1, "force_pixel_type=1,pixel=10", false));
    EXPECT_EQ(rgb.GetPixel(), 10);
    EXPECT_EQ(ReadFrame(rgb, 2).size(), 64u * 48 * 3);
}

// Writes frames whose flat luma tells the frame number, with a tone.
void WriteClip(OmekFFMedia& clip, const std::string& path, int width, int height, int frames,
               const std::string& options)
{
    ASSERT_TRUE(clip.CreateSequence(path.c_str(), 0, frames, width, height, options.c_str()));
    ASSERT_TRUE(clip.CreateHeader());
    const int pitch = width * 2;
    std::vector<char> picture(static_cast<std::size_t>(pitch) * height);
    std::vector<int> samples(1601 * 2);
    for (int n = 0; n < frames; ++n) {
        for (std::size_t i = 0; i < picture.size(); i += 2) {
            picture[i] = static_cast<char>(128);
            picture[i + 1] = static_cast<char>(30 + n * 15);
        }
        ASSERT_TRUE(clip.PutFrame(picture.data(), static_cast<int>(picture.size()), 0, static_cast<int>(picture.size())))
            << n;
        for (int k = 0; k < 1601; ++k)
            samples[k * 2] = samples[k * 2 + 1] = ((k * 37) % 2000 - 1000) * 65536;
        ASSERT_TRUE(clip.SaveAudioFrames(0, 1601, 2, 0, samples.data(), static_cast<int>(samples.size() * 4)));
    }
}

TEST(FFMediaClip, WrittenMp4AndTransportStreamReadBack)
{
    qemtest::TempDir dir;
    struct Case {
        const char* name;
        const char* options;
        const char* format;
        const char* audioCodec;
    };
    const Case cases[] = {
        {"out.mp4", "essence=3,fps=29.97,ffmedia_preset=mp4-proxy", "mov,mp4,m4a,3gp,3g2,mj2", "aac"},
        {"out.ts", "essence=3,fps=29.97,ffmedia_preset=mts-proxy,ffmedia_vbitrate=3000", "mpegts", "ac3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        {
            OmekFFMediaMP4 writer;
            WriteClip(writer, path, 320, 240, 12, c.options);
            EXPECT_EQ(writer.VideoParams().codecKind, 0);
            EXPECT_EQ(writer.VideoParams().inputPixelKind, 0);
        }
        EXPECT_EQ(Probe(path, "format=format_name"), std::string(c.format) + "\n");
        const std::string codecs = Probe(path, "stream=codec_name");
        EXPECT_NE(codecs.find("h264"), std::string::npos) << codecs;
        EXPECT_NE(codecs.find(c.audioCodec), std::string::npos) << codecs;

        OmekFFMedia reader;
        ASSERT_TRUE(reader.OpenSequenceEx(path.c_str(), 0, -1, "", false));
        EXPECT_EQ(reader.GetX(), 320);
        EXPECT_EQ(reader.GetY(), 240);
        ASSERT_EQ(reader.GetScaledClipCount(""), 12);
        for (int n : {0, 5, 11, 3, 4}) {
            const auto frame = ReadFrame(reader, n);
            ASSERT_FALSE(frame.empty()) << n;
            EXPECT_NEAR(MeanLumaUyvy(frame, 320, 0, 240), 30 + n * 15, 4) << n;
        }
    }
    // the transport stream preset with its bit rate
    OmekFFMediaMTS mts;
    ASSERT_TRUE(mts.CreateSequence(dir.File("p.ts").c_str(), 0, 1, 320, 240,
                                   "essence=3,ffmedia_preset=mts-proxy,ffmedia_vbitrate=3000"));
    ASSERT_TRUE(mts.CreateHeader());
    EXPECT_EQ(mts.ContainerFormat(), 1);
    EXPECT_EQ(mts.VideoParams().bitRate, 3000);
    EXPECT_EQ(mts.AudioParams().codecKind, 1);
    EXPECT_EQ(mts.AudioParams().bitRatePerStream, 128);
}

TEST(FFMediaClip, WrittenAviV210AndPcmReadBackExactly)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("out.avi");
    const int w = 720, h = 486, frames = 6;
    std::vector<std::vector<char>> pictures;
    std::vector<std::int32_t> audio;
    {
        OmekFFMediaAVI writer;
        ASSERT_TRUE(writer.CreateSequence(path.c_str(), 0, frames, w, h,
                                          "essence=3,fps=29.97,ffmedia_preset=avi-v210-pcm,channels=2"));
        ASSERT_TRUE(writer.CreateHeader());
        EXPECT_EQ(writer.GetPixel(), 43);
        EXPECT_EQ(writer.GetAudioBits(), 24);
        for (int n = 0; n < frames; ++n) {
            pictures.push_back(V210Picture(w, h, n));
            ASSERT_TRUE(writer.PutFrame(pictures.back().data(), static_cast<int>(pictures.back().size()), 0,
                                        static_cast<int>(pictures.back().size())));
            std::vector<int> block(1601 * 2);
            for (int k = 0; k < 1601 * 2; ++k)
                block[k] = static_cast<int>(((n * 1601 * 2 + k) * 2654435761u) & 0xFFFFFF00u);
            audio.insert(audio.end(), block.begin(), block.end());
            ASSERT_TRUE(writer.SaveAudioFrames(0, 1601, 2, 0, block.data(), static_cast<int>(block.size() * 4)));
        }
        EXPECT_EQ(writer.VideoParams().inputPixelKind, 12);
        EXPECT_EQ(writer.AudioParams().codecKind, 3);
    }
    EXPECT_EQ(Probe(path, "stream=codec_name"), "v210\npcm_s24le\n");
    EXPECT_EQ(Probe(path, "stream=height:stream_tags="), "480\n\n");

    // 480 lines in the file; the written 486-line frame's lines 2..481 come back
    OmekFFMedia reader;
    ASSERT_TRUE(reader.OpenSequenceEx(path.c_str(), 0, -1, "", false));
    EXPECT_EQ(reader.GetPixel(), 43);
    const int pitch = (w + 47) / 48 * 128;
    for (int n : {2, 0, 5, 1}) {
        const auto frame = ReadFrame(reader, n);
        ASSERT_FALSE(frame.empty());
        const std::size_t lines = frame.size() / pitch;
        const std::size_t skip = lines == 486 ? 2 : 0;
        EXPECT_EQ(std::memcmp(frame.data() + skip * pitch, pictures[n].data() + 2 * pitch,
                              static_cast<std::size_t>(480) * pitch),
                  0)
            << n;
    }
    OmekFFMedia sound;
    ASSERT_TRUE(sound.OpenSequenceEx(path.c_str(), 0, -1, "audio=1", false));
    const auto samples = ReadAudio(sound, 1000, 3000);
    ASSERT_EQ(samples.size(), 6000u);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), audio.begin() + 2000));
}

TEST(FFMediaClip, WritingSettings)
{
    qemtest::TempDir dir;
    // 10-bit with the default profile: 4:2:0 10-bit pictures
    {
        OmekFFMediaMP4 clip;
        ASSERT_TRUE(clip.CreateSequence(dir.File("a.mp4").c_str(), 0, 2, 96, 64, "essence=1,pixel=43"));
        ASSERT_TRUE(clip.CreateHeader());
        EXPECT_EQ(clip.GetPixel(), 43);
        const auto picture = V210Picture(96, 64, 0);
        // x264's baseline profile takes no 10-bit pictures: the encoder
        // refuses them after the pictures' kind was chosen
        clip.PutFrame(picture.data(), static_cast<int>(picture.size()), 0, static_cast<int>(picture.size()));
        EXPECT_EQ(clip.VideoParams().inputPixelKind, 11);
    }
    // pixel 174 with profile 5 writes pixel type 43
    {
        OmekFFMediaMP4 clip;
        ASSERT_TRUE(clip.CreateSequence(dir.File("b.mp4").c_str(), 0, 2, 96, 64,
                                        "essence=1,pixel=174,ffmedia_profile=5"));
        ASSERT_TRUE(clip.CreateHeader());
        EXPECT_EQ(clip.GetPixel(), 43);
    }
    // aspect ratios reduced for the encoder
    struct Aspect {
        int x, y, ex, ey;
    };
    for (const Aspect a : {Aspect{1000, 750, 4, 3}, Aspect{1024, 1000, 128, 125}, Aspect{16, 9, 16, 9}}) {
        OmekFFMediaMP4 clip;
        const std::string options =
            "essence=1,aspectx=" + std::to_string(a.x) + ",aspecty=" + std::to_string(a.y);
        ASSERT_TRUE(clip.CreateSequence(dir.File("c.mp4").c_str(), 0, 2, 96, 64, options.c_str()));
        ASSERT_TRUE(clip.CreateHeader());
        std::vector<char> picture(96 * 2 * 64, 0x40);
        ASSERT_TRUE(clip.PutFrame(picture.data(), static_cast<int>(picture.size()), 0,
                                  static_cast<int>(picture.size())));
        EXPECT_EQ(clip.VideoParams().aspectX, a.ex) << a.x;
        EXPECT_EQ(clip.VideoParams().aspectY, a.ey) << a.x;
    }
    // refusals: a short frame, no essence, bad audio settings
    QemLog::Capture log;
    {
        OmekFFMediaMP4 clip;
        ASSERT_TRUE(clip.CreateSequence(dir.File("d.mp4").c_str(), 0, 2, 96, 64, "essence=1"));
        ASSERT_TRUE(clip.CreateHeader());
        std::vector<char> picture(96 * 2 * 63);
        EXPECT_FALSE(clip.PutFrame(picture.data(), static_cast<int>(picture.size()), 0,
                                   static_cast<int>(picture.size())));
    }
    {
        OmekFFMediaMP4 clip;
        ASSERT_TRUE(clip.CreateSequence(dir.File("e.mp4").c_str(), 0, 2, 96, 64, ""));
        ASSERT_TRUE(clip.CreateHeader());
        std::vector<char> picture(96 * 2 * 64);
        EXPECT_FALSE(clip.PutFrame(picture.data(), static_cast<int>(picture.size()), 0,
                                   static_cast<int>(picture.size())));
        EXPECT_TRUE(log.Has(kSource + "OmekFFMedia::CreateMediaEncoder - Empty stream: no audio/video output."));
    }
    {
        OmekFFMediaMP4 clip;
        // creating the sequence creates the header
        EXPECT_FALSE(clip.CreateSequence(dir.File("f.mp4").c_str(), 0, 2, 96, 64, "essence=2,frequency=500"));
        EXPECT_TRUE(log.Has(kSource + "OmekFFMedia::CreateHeader - Unsupported mAudio.mFrequency"));
    }
    // capability lines of the variants
    struct Caps {
        std::unique_ptr<OmekFFMedia> clip;
        unsigned lines;
    };
    Caps caps[] = {{std::make_unique<OmekFFMediaMP4>(), 15}, {std::make_unique<OmekFFMediaMTS>(), 1},
                   {std::make_unique<OmekFFMediaAVI>(), 7}};
    for (Caps& c : caps) {
        const char* line = nullptr;
        for (unsigned i = 0; i < c.lines; ++i) {
            ASSERT_TRUE(c.clip->GetCapability(i, &line));
            EXPECT_EQ(line[std::strlen(line) - 1], '\n');
        }
        EXPECT_FALSE(c.clip->GetCapability(c.lines, &line));
    }
    const char* first = nullptr;
    ASSERT_TRUE(caps[2].clip->GetCapability(0, &first));
    EXPECT_STREQ(first, "cap pixel=43,x=720,y=486,fps=29.97,audio8=0x0,audio16=0x0,audio20=0x0,audio24=0xffff,"
                        "audio32=0x0\n");
}

}  // namespace

// Automatic opening finds the module by the file's extension and reads it.
TEST(FFMediaClip, OpensThroughTheRegistry)
{
    ASSERT_TRUE(OmekFormatRegistry::Register(OmekFFMediaFormat()));
    qemtest::TempDir dir;
    const std::string path = Make(dir, "clip.mp4", "-f lavfi -i testsrc=size=128x96:rate=25 -frames:v 8 -c:v libx264");
    ASSERT_FALSE(path.empty());
    OmekErrorList errors;
    std::unique_ptr<OmekIo> clip(OmekIo::AutoOpen(path.c_str(), "", 0, &errors));
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), "ffmedia");
    EXPECT_EQ(clip->GetX(), 128);
    EXPECT_EQ(clip->GetPixel(), 3);
    ASSERT_EQ(ReadFrame(static_cast<OmekFFMedia&>(*clip), 7).size(), 128u * 96 * 2);
    clip.reset();
    OmekFormatRegistry::Unregister(OmekFFMediaFormat());
}
