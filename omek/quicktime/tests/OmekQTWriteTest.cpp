// Recording movies through the MOV module: uncompressed and encoded video
// with timecode, packed audio tracks and caption tracks, read back by
// ffprobe, ffmpeg and the module itself.
#include "omek/codec/OmekAncTools.h"
#include "omek/codec/OmekMpeg.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekImage.h"
#include "omek/io/OmekIoFactory.h"
#include "omek/io/OmekWrapContext.h"
#include "omek/io/Raster.h"
#include "omek/io/omek_io.h"
#include "omek/quicktime/OmekQT.h"
#include "omek/quicktime/QTCodecTypes.h"
#include "omek/quicktime/OmekTranscode.h"
#include "omek/quicktime/QTNativeMovieWriter.h"
#include "omek/quicktime/QTUtilities.h"
#include "omek/quicktime/QTWriter.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/NameTable.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using QemQuickTime::FourCC;

namespace {

std::string RunTool(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

std::map<std::string, std::string> Probe(const std::string& path)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(RunTool("ffprobe -v error -show_entries stream=index,codec_type,codec_name,"
                                     "codec_tag_string,profile,width,height,r_frame_rate,nb_frames,channels,"
                                     "channel_layout,sample_rate:stream_tags=timecode -of flat '" +
                                     path + "'"));
    std::string line;
    while (std::getline(lines, line)) {
        const std::string prefix = "streams.stream.";
        const std::size_t eq = line.find('=');
        if (line.compare(0, prefix.size(), prefix) != 0 || eq == std::string::npos)
            continue;
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"')
            value = value.substr(1, value.size() - 2);
        values[line.substr(prefix.size(), eq - prefix.size())] = value;
    }
    return values;
}

std::string Get(const std::map<std::string, std::string>& v, const std::string& key)
{
    const auto it = v.find(key);
    return it == v.end() ? "<missing " + key + ">" : it->second;
}

std::string Fcc(const char* text) { return std::to_string(FourCC(*reinterpret_cast<const char(*)[5]>(text))); }

// A moving 8-bit 4:2:2 (U Y V Y) test picture.
std::vector<char> Uyvy(int w, int h, int n)
{
    std::vector<char> f(std::size_t(w) * h * 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t at = (std::size_t(y) * w + x) * 2;
            f[at] = char(96 + ((x / 64 + n) & 63));
            f[at + 1] = char(32 + ((x + y + 8 * n) % 192));
        }
    return f;
}

// The same picture as v210 (10-bit words, 48 pixels in 128 bytes).
std::vector<char> V210(int w, int h, int n, int pitch)
{
    const std::vector<char> u = Uyvy(w, h, n);
    std::vector<char> f(std::size_t(pitch) * h, 0);
    for (int y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const std::uint8_t*>(u.data()) + std::size_t(y) * w * 2;
        auto* dst = reinterpret_cast<std::uint32_t*>(f.data() + std::size_t(y) * pitch);
        for (int i = 0; i + 2 < w * 2; i += 3)
            dst[i / 3] = (std::uint32_t(src[i]) << 2) | (std::uint32_t(src[i + 1]) << 12) |
                         (std::uint32_t(src[i + 2]) << 22);
    }
    return f;
}

// Signed 32-bit audio with a distinct ramp per channel.
std::vector<int> Audio(int samples, int channels, int first)
{
    std::vector<int> a(std::size_t(samples) * channels);
    for (int s = 0; s < samples; ++s)
        for (int c = 0; c < channels; ++c)
            a[std::size_t(s) * channels + c] =
                int((std::uint32_t(first + s) * 65536u + std::uint32_t(c) * 0x01000000u + 0x1234u) << 8);
    return a;
}

std::string Errors(const QemLog::Capture& log)
{
    std::string out;
    for (const std::string& t : log.OmekTexts())
        out += t + "\n";
    return out;
}

struct Recording {
    const char* codec;
    int pixel, width, height;
    const char* fps;
    int fields;
    int frames;
    int bits;
    int channels;
    std::string extra;
};

// Records the clip and returns whether every call succeeded.
bool Record(const std::string& path, const Recording& r, std::vector<std::vector<char>>* frames = nullptr,
            std::vector<int>* audio = nullptr)
{
    OmekQT clip;
    const bool withAudio = r.channels > 0;
    std::string options = std::string("fps=") + r.fps + ",pixel=" + std::to_string(r.pixel) +
                          ",essence=" + (withAudio ? "3" : "1") + ",qtvc_type=" + Fcc(r.codec) +
                          ",qtvc_vendor=" + Fcc("qem ") + ",qtvc_record=1,fields=" + std::to_string(r.fields);
    if (withAudio)
        options += ",channels=" + std::to_string(r.channels) + ",bits=" + std::to_string(r.bits) + ",frequency=48000";
    if (!r.extra.empty())
        options += "," + r.extra;
    if (!clip.CreateSequence(path.c_str(), 0, -1, r.width, r.height, options.c_str()))
        return false;
    const int pitch = OmekIo::GetLinePitch(r.pixel, r.width);
    const double rate = std::atof(r.fps);
    const int perFrame = int(48000 / rate);
    int sample = 0;
    for (int n = 0; n < r.frames; ++n) {
        std::vector<char> f = OmekIo::IsYuv(r.pixel) && pitch == r.width * 2 ? Uyvy(r.width, r.height, n)
                                                                               : V210(r.width, r.height, n, pitch);
        f.resize(std::size_t(pitch) * r.height);
        if (!clip.PutFrame(f.data(), int(f.size()), 0, int(f.size())))
            return false;
        if (frames)
            frames->push_back(f);
        if (withAudio) {
            const std::vector<int> a = Audio(perFrame, r.channels, sample);
            if (!clip.SaveAudioFrames(sample, perFrame, r.channels, -1, a.data(), int(a.size() * 4)))
                return false;
            if (audio)
                audio->insert(audio->end(), a.begin(), a.end());
            sample += perFrame;
        }
    }
    return clip.EndWriting();
}


// The module reading a movie back.
struct ReadBack {
    OmekQT clip;
    bool ok = false;
    explicit ReadBack(const std::string& path) { ok = clip.OpenSequence(path.c_str(), "count=-1", false); }
    std::vector<char> Frame(int n, int* timeCode = nullptr)
    {
        std::vector<char> buffer(std::size_t(clip.mDataSize) + (16 << 20));
        int ho = 0, hs = 0, dof = 0, ds = 0;
        if (!clip.OpenFrame(n) || !clip.GetFrame(buffer.data(), int(buffer.size()), &ho, &hs, &dof, &ds))
            return {};
        if (timeCode) {
            int ub = 0;
            clip.GetTimeCode(timeCode, &ub);
        }
        return std::vector<char>(buffer.begin() + dof, buffer.begin() + dof + ds);
    }
};

// PSNR of the luma bytes of two 8-bit 4:2:2 pictures.
double LumaPsnr(const std::vector<char>& a, const std::vector<char>& b)
{
    if (a.size() != b.size() || a.empty())
        return 0;
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 1; i < a.size(); i += 2, ++n) {
        const double d = double(std::uint8_t(a[i])) - double(std::uint8_t(b[i]));
        sum += d * d;
    }
    return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(n) / sum);
}

std::string Joined(const std::map<std::string, std::string>& p)
{
    std::string all;
    for (const auto& kv : p)
        all += kv.first + "=" + kv.second + "\n";
    return all;
}

// --- MOV recording through OmekIo -----------------------------------------

// Each codec records with timecode and stereo audio; ffprobe names what we
// wrote, ffmpeg decodes every frame without complaint and the module reads
// the pictures back close to what went in (exactly for uncompressed video).
// One test per codec, so that they run side by side.
struct CodecCase {
    Recording r;
    const char* name;
    const char* profile;
    int probedWidth, probedHeight;
    double psnr;  // luma PSNR the module's decode reaches against the input; 0: not compared
};

const CodecCase kCodecCases[] = {
    {{"2vuy", 3, 1920, 1080, "25", 2, 6, 24, 2, ""}, "rawvideo", "unknown", 1920, 1080, 99},
    {{"v210", 43, 1920, 1080, "50", 1, 6, 16, 2, ""}, "v210", "unknown", 1920, 1080, 0},
    {{"AVdn", 104, 1920, 1080, "25", 2, 6, 16, 2, ""}, "dnxhd", "DNXHD", 1920, 1080, 0},
    {{"dvcp", 133, 720, 576, "25", 2, 6, 16, 2, ""}, "dvvideo", "unknown", 720, 576, 30},
    {{"dvc ", 133, 720, 486, "29.97", 2, 6, 16, 2, ""}, "dvvideo", "unknown", 720, 480, 0},
    {{"mx5p", 122, 720, 576, "25", 2, 6, 16, 2, ""}, "mpeg2video", "4:2:2", 720, 608, 0},
    {{"xdv3", 138, 1920, 1080, "25", 2, 12, 16, 2, ""}, "mpeg2video", "Main", 1440, 1080, 0},
    {{"xd5c", 126, 1920, 1080, "25", 2, 12, 16, 2, ""}, "mpeg2video", "4:2:2", 1920, 1080, 30},
    {{"ai12", 143, 1920, 1080, "25", 1, 4, 16, 2, ""}, "h264", "High 4:2:2 Intra", 1920, 1080, 0},
    {{"ai55", 142, 1920, 1080, "25", 2, 4, 16, 2, ""}, "h264", "High 10 Intra", 1440, 1080, 0},
};

class OmekQTWriteCodec : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(EveryCodec, OmekQTWriteCodec,
                         ::testing::Range(0, int(sizeof kCodecCases / sizeof kCodecCases[0])));

TEST_P(OmekQTWriteCodec, RecordsAndReadsBack)
{
    qemtest::TempDir dir;
    const CodecCase& c = kCodecCases[GetParam()];
    QemLog::Capture log;
    const std::string path = dir.File("rec.mov");
    std::vector<std::vector<char>> frames;
    ASSERT_TRUE(Record(path, c.r, &frames)) << c.r.codec << "\n" << Errors(log);
    const auto p = Probe(path);
    const std::string all = Joined(p);
    EXPECT_EQ(Get(p, "0.codec_name"), c.name) << c.r.codec;
    EXPECT_EQ(Get(p, "0.codec_tag_string"), c.r.codec);
    EXPECT_EQ(Get(p, "0.profile"), c.profile) << c.r.codec;
    if (c.probedWidth)
        EXPECT_EQ(Get(p, "0.width"), std::to_string(c.probedWidth)) << c.r.codec;
    EXPECT_EQ(Get(p, "0.height"), std::to_string(c.probedHeight)) << c.r.codec;
    EXPECT_EQ(Get(p, "0.nb_frames"), std::to_string(c.r.frames)) << c.r.codec;
    EXPECT_EQ(Get(p, "0.r_frame_rate"), std::string(c.r.fps) == "29.97" ? "30000/1001" : std::string(c.r.fps) + "/1");
    EXPECT_EQ(Get(p, "1.tags.timecode"), "00:00:00:00") << c.r.codec;  // counted from the frames, non-drop
    EXPECT_NE(all.find("channel_layout=stereo"), std::string::npos) << c.r.codec;
    const std::string errors = RunTool("ffmpeg -v error -i '" + path + "' -f null - 2>&1");
    EXPECT_EQ(errors, "") << c.r.codec;
    const std::string decoded = RunTool("ffmpeg -v error -i '" + path + "' -map 0:v -f framecrc - 2>/dev/null");
    std::size_t pictures = 0;
    for (std::size_t at = 0; (at = decoded.find("\n0,", at)) != std::string::npos; ++at)
        ++pictures;
    EXPECT_EQ(pictures, std::size_t(c.r.frames)) << c.r.codec;
    // The module decodes what it wrote.
    ReadBack back(path);
    ASSERT_TRUE(back.ok) << c.r.codec;
    EXPECT_EQ(int(back.clip.mVideo.mTotalFrames), c.r.frames) << c.r.codec;
    EXPECT_FALSE(back.Frame(c.r.frames - 1).empty()) << c.r.codec;
    if (c.psnr > 0) {
        for (int n : {0, c.r.frames - 1}) {
            const std::vector<char> got = back.Frame(n);
            if (c.psnr >= 99)
                EXPECT_TRUE(got == frames[std::size_t(n)]) << c.r.codec << " frame " << n;
            else
                EXPECT_GT(LumaPsnr(got, frames[std::size_t(n)]), c.psnr) << c.r.codec << " frame " << n;
        }
    }
}

// PCM goes into the movie byte for byte: ffmpeg's samples are ours (cut to
// the stored size); the timecode of every frame follows the frame count when
// no timecode is set, and a set timecode starts the track.
// Long-GOP MPEG-2 frames handed over with their source through the record
// form of PutFrame are rewrapped: a cut inside a GOP is re-encoded up to the
// next GOP and the rest passed through; ffmpeg decodes every frame.
TEST(OmekQTWrite, TranswrappedLongGopFrames)
{
    QemLog::Capture log;
    qemtest::TempDir dir;
    const bool registered = OmekFormatRegistry::Register(OmekMpegFormat());
    const std::string source = dir.File("source.m2v");
    RunTool("ffmpeg -v error -y -f lavfi -i testsrc2=s=1440x1080:r=25:d=1 -c:v mpeg2video -pix_fmt yuv420p -b:v 20M "
            "-g 12 -bf 0 -sc_threshold 1000000000 -aspect 16:9 '" + source + "' 2>&1");
    std::unique_ptr<OmekIo> in(omek_clip_new(source.c_str(), ""));
    ASSERT_TRUE(in && in->OpenSequence(source.c_str(), 0, -1, "", false));
    in->mVideo.mBypassCodec = true;
    const std::string path = dir.File("rewrap.mov");
    const int first = 5, count = 16;
    {
        OmekQT clip;
        ASSERT_TRUE(clip.CreateSequence(path.c_str(), 0, -1, 1440, 1080,
                                        ("fps=25,pixel=138,essence=1,fields=2,qtvc_record=1,qtvc_type=" + Fcc("xdv3") +
                                         ",qtvc_vendor=" + Fcc("qem "))
                                            .c_str()));
        clip.mVideo.mBypassCodec = true;
        std::vector<char> buffer(std::size_t(in->mDataSize) + 8192);
        QemCore::Raster raster;
        raster.width = 1440;
        raster.height = 1080;
        for (int n = first; n < first + count; ++n) {
            int h = 0, hs = 0, d = 0, ds = 0;
            ASSERT_TRUE(in->OpenFrame(n));
            ASSERT_TRUE(in->GetFrame(buffer.data(), int(buffer.size()), &h, &hs, &d, &ds)) << n;
            in->CloseFrame();
            OmekImage image;
            image.mpBuffer = buffer.data();
            image.mAllocated = int(buffer.size());
            image.mDataOffset = d;
            image.mDataSize = ds;
            const OmekWrapContext wrap{in.get(), nullptr, n};
            ASSERT_TRUE(clip.PutFrame(&image, raster, &wrap)) << n << "\n" << Errors(log);
        }
        ASSERT_TRUE(clip.EndWriting()) << Errors(log);
    }
    const auto p = Probe(path);
    EXPECT_EQ(Get(p, "0.codec_name"), "mpeg2video");
    EXPECT_EQ(Get(p, "0.width"), "1440");
    EXPECT_EQ(Get(p, "0.nb_frames"), std::to_string(count));
    const std::string decoded = RunTool("ffmpeg -v error -i '" + path + "' -map 0:v -f framecrc - 2>/dev/null");
    std::size_t pictures = 0;
    for (std::size_t at = 0; (at = decoded.find("\n0,", at)) != std::string::npos; ++at)
        ++pictures;
    EXPECT_EQ(pictures, std::size_t(count));
    EXPECT_FALSE(log.HasPart("OmekTranswrapMpeg::"));
    EXPECT_FALSE(log.HasPart("PopXDCamFrames"));
    in.reset();
    if (registered)
        OmekFormatRegistry::Unregister(OmekMpegFormat());
}

TEST(OmekQTWrite, AudioAndTimecodeAreExact)
{
    qemtest::TempDir dir;
    for (int bits : {16, 24, 32}) {
        const std::string path = dir.File("pcm" + std::to_string(bits) + ".mov");
        std::vector<int> audio;
        QemLog::Capture log;
        ASSERT_TRUE(Record(path, {"2vuy", 3, 720, 576, "25", 2, 7, bits, 3, ""}, nullptr, &audio)) << Errors(log);
        const std::string raw = RunTool("ffmpeg -v error -i '" + path + "' -map 0:a:0 -f s32le - 2>/dev/null");
        ASSERT_EQ(raw.size(), audio.size() * 4) << bits;
        const std::uint32_t keep = bits == 32 ? 0xFFFFFFFFu : bits == 24 ? 0xFFFFFF00u : 0xFFFF0000u;
        std::size_t mismatches = 0;
        for (std::size_t i = 0; i < audio.size(); ++i) {
            std::uint32_t v = 0;
            std::memcpy(&v, raw.data() + i * 4, 4);
            mismatches += v != (std::uint32_t(audio[i]) & keep);
        }
        EXPECT_EQ(mismatches, 0u) << bits;
        if (bits == 24) {
            ReadBack back(path);
            ASSERT_TRUE(back.ok);
            int tc = -1;
            ASSERT_FALSE(back.Frame(2, &tc).empty());
            EXPECT_EQ(tc, OmekIo::FrameToTc(2, 25, false));
            EXPECT_EQ(Get(Probe(path), "2.channels"), "3");
        }
    }
    // A timecode set for the first frame.
    const std::string path = dir.File("tc.mov");
    {
        OmekQT clip;
        ASSERT_TRUE(clip.CreateSequence(path.c_str(), 0, -1, 720, 576,
                                        ("fps=25,pixel=3,essence=1,qtvc_type=" + Fcc("2vuy") + ",qtvc_vendor=" +
                                         Fcc("qem ") + ",qtvc_record=1,vreel=TAPE7")
                                            .c_str()));
        const std::vector<char> f = Uyvy(720, 576, 0);
        ASSERT_TRUE(clip.SetTimeCode(0x10203004, 0));
        ASSERT_TRUE(clip.PutFrame(f.data(), int(f.size()), 0, int(f.size())));
        ASSERT_TRUE(clip.PutFrame(f.data(), int(f.size()), 0, int(f.size())));
        ASSERT_TRUE(clip.EndWriting());
        EXPECT_TRUE(clip.EndWriting());  // nothing left to finish
    }
    EXPECT_EQ(Get(Probe(path), "1.tags.timecode"), "10:20:30:04");
}

// The reel names a user types go into the timecode track's sample entry,
// cut to the 31 bytes of the reel field at a character boundary: our
// reader, ffprobe and mediainfo find them in its source reference, at the
// offset QuickTime's timecode sample description puts it.
TEST(OmekQTWrite, TypedReelNamesAreReadBackByUsFfprobeAndMediainfo)
{
    qemtest::TempDir dir;
    const bool mediainfo = !RunTool("command -v mediainfo").empty();
    const std::vector<char> f = Uyvy(720, 576, 0);
    int index = 0;
    for (const qemtest::TypedName& typed : qemtest::TypedNames()) {
        SCOPED_TRACE(typed.label);
        // The option's value stands between double quotes: it holds none.
        std::string reel = typed.text;
        reel.erase(std::remove(reel.begin(), reel.end(), '"'), reel.end());
        const std::string expected = qemtest::WholeCharacters(reel, 31);
        const std::string path = dir.File(std::to_string(++index) + ".mov");
        {
            QemLog::Capture log;
            OmekQT clip;
            ASSERT_TRUE(clip.CreateSequence(path.c_str(), 0, -1, 720, 576,
                                            ("fps=25,pixel=3,essence=1,qtvc_type=" + Fcc("2vuy") + ",qtvc_vendor=" +
                                             Fcc("qem ") + ",qtvc_record=1,vreel=\"" + reel + "\"")
                                                .c_str()));
            ASSERT_TRUE(clip.PutFrame(f.data(), int(f.size()), 0, int(f.size())));
            ASSERT_TRUE(clip.EndWriting());
        }
        // The sample entry as QuickTime defines it: 34 bytes, then the
        // 'name' atom of the source reference (size, type, text length,
        // language, text).
        const std::string bytes = qemtest::ReadFile(path);
        const std::size_t stsd = bytes.find("stsd", bytes.find("tmcd", bytes.find("hdlr")));
        ASSERT_NE(stsd, std::string::npos);
        const std::size_t entry = stsd + 12;  // behind version, flags and the entry count
        ASSERT_EQ(bytes.substr(entry + 4, 4), "tmcd");
        ASSERT_EQ(bytes.substr(entry + 38, 4), "name");
        const auto be = [&](std::size_t at, int n) {
            std::uint32_t v = 0;
            for (int i = 0; i < n; ++i)
                v = v << 8 | std::uint8_t(bytes[at + std::size_t(i)]);
            return v;
        };
        EXPECT_EQ(be(entry, 4), 34u + 12u + expected.size());
        EXPECT_EQ(be(entry + 34, 4), 12u + expected.size());
        EXPECT_EQ(be(entry + 42, 2), expected.size());
        const std::string stored = bytes.substr(entry + 46, expected.size());
        EXPECT_EQ(stored, expected);
        EXPECT_TRUE(qemtest::IsWellFormedUtf8(stored));

        ReadBack back(path);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(std::string(back.clip.mReelName), expected);
        EXPECT_EQ(RunTool("ffprobe -v error -select_streams d -show_entries stream_tags=reel_name "
                          "-of default=nw=1:nk=1 " + qemtest::ShellQuoted(path)),
                  expected + "\n");
        if (mediainfo) {
            // The timecode track's title, among the report's titles.
            const std::string info = RunTool("mediainfo --Output=XML " + qemtest::ShellQuoted(path));
            std::vector<std::string> titles;
            for (std::size_t at = info.find("<Title>"); at != std::string::npos; at = info.find("<Title>", at + 1)) {
                const std::size_t end = info.find("</Title>", at);
                std::string title = info.substr(at + 7, end == std::string::npos ? 0 : end - at - 7);
                for (const auto& entity : {std::pair<const char*, const char*>{"&apos;", "'"}, {"&quot;", "\""},
                                           {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
                    for (std::size_t e = title.find(entity.first); e != std::string::npos; e = title.find(entity.first))
                        title.replace(e, std::strlen(entity.first), entity.second);
                titles.push_back(title);
            }
            EXPECT_NE(std::find(titles.begin(), titles.end(), expected), titles.end());
        }
    }
}

// An audio-only movie: every sample handed over is stored, also the part
// that does not fill a whole one-second chunk; that chunk is completed with
// silence (the movie counts whole chunks).
TEST(OmekQTWrite, AudioOnlyMovie)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("sound.mov");
    std::vector<int> audio;
    {
        OmekQT clip;
        QemLog::Capture log;
        ASSERT_TRUE(clip.CreateSequence(path.c_str(), 0, -1, 16, 16,
                                        "fps=25,essence=2,channels=2,bits=16,frequency=48000,qtvc_record=1"));
        for (int n = 0; n < 30; ++n) {
            const std::vector<int> a = Audio(2000, 2, n * 2000);
            ASSERT_TRUE(clip.SaveAudioFrames(n * 2000, 2000, 2, -1, a.data(), int(a.size() * 4))) << Errors(log);
            audio.insert(audio.end(), a.begin(), a.end());
        }
        ASSERT_TRUE(clip.EndWriting()) << Errors(log);
    }
    const auto p = Probe(path);
    EXPECT_EQ(Get(p, "0.codec_name"), "pcm_s16le") << Joined(p);
    const std::string raw = RunTool("ffmpeg -v error -i '" + path + "' -map 0:a:0 -f s32le - 2>/dev/null");
    ASSERT_EQ(raw.size(), 2u * 48000 * 2 * 4);  // two whole seconds of two channels
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < audio.size(); ++i) {
        std::uint32_t v = 0;
        std::memcpy(&v, raw.data() + i * 4, 4);
        mismatches += v != (std::uint32_t(audio[i]) & 0xFFFF0000u);
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(raw.find_first_not_of('\0', audio.size() * 4), std::string::npos);
}

// What the module refuses, and the facts it fills in.
TEST(OmekQTWrite, HeaderAndWriterChecks)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("c.mov");
    const std::vector<char> f = Uyvy(1920, 1080, 0);
    {
        QemLog::Capture log;
        OmekQT clip;
        ASSERT_TRUE(clip.CreateSequence(path.c_str(), 0, -1, 1920, 1080, "fps=25,pixel=43,essence=1,qtvc_record=1"));
        const std::vector<char> v(std::size_t(OmekIo::GetLinePitch(43, 1920)) * 1080);
        EXPECT_FALSE(clip.PutFrame(v.data(), int(v.size()), 0, int(v.size())));
        EXPECT_TRUE(log.Has("vrel/omek/omek_qt: OmekQT::InitWriteAccess - OmekOption(\"qtvc_type\") failed"));
    }
    {
        OmekQT clip;
        EXPECT_FALSE(clip.CreateSequence(path.c_str(), 0, -1, 720, 576, "fps=25,pixel=3,channels=33"));
        OmekQT defaults;
        ASSERT_TRUE(defaults.CreateSequence(path.c_str(), 0, -1, 720, 576, "fps=25,pixel=3"));
        EXPECT_EQ(defaults.GetAudioChannels(), 2);
        EXPECT_EQ(defaults.GetAudioBits(), 24);
        EXPECT_EQ(defaults.GetAudioFrequency(), 48000);
        EXPECT_TRUE(defaults.EndWriting());
    }
    {
        // A 709 matrix is not written as a colour matrix.
        QemLog::Capture log;
        OmekQT clip;
        ASSERT_TRUE(clip.CreateSequence(path.c_str(), 0, -1, 1920, 1080,
                                        ("fps=25,pixel=3,essence=1,matrix=709,qtvc_type=" + Fcc("2vuy") +
                                         ",qtvc_vendor=" + Fcc("qem ") + ",qtvc_record=1")
                                            .c_str()));
        ASSERT_TRUE(clip.PutFrame(f.data(), int(f.size()), 0, int(f.size())));
        EXPECT_TRUE(log.Has("vrel/omek/omek_qt: OmekQT::CreateVideoInput - unhandled mMatrix"));
        // A buffer shorter than a frame is refused.
        EXPECT_FALSE(clip.PutFrame(f.data(), int(f.size()) - 1, 0, int(f.size()) - 1));
        ASSERT_TRUE(clip.EndWriting());
    }
    {
        // Without qtvc_record the SDK writer is asked, which has no
        // compressor for uncompressed 4:2:2.
        QemLog::Capture log;
        OmekQT clip;
        ASSERT_TRUE(clip.CreateSequence(path.c_str(), 0, -1, 1920, 1080,
                                        ("fps=25,pixel=3,essence=1,qtvc_type=" + Fcc("2vuy") + ",qtvc_vendor=" +
                                         Fcc("qem ")).c_str()));
        EXPECT_FALSE(clip.PutFrame(f.data(), int(f.size()), 0, int(f.size())));
        EXPECT_TRUE(log.HasPart("QemQuickTime::Sdk::FindCodecInfo() failed"));
    }
}

// --- audio tracks ----------------------------------------------------------

TEST(OmekQTWrite, AudioPacking)
{
    qemtest::TempDir dir;
    struct Case {
        int channels;
        std::string extra;
        std::vector<std::string> layouts;  // per audio stream
        std::vector<std::string> titles;   // handler names of mono tracks ("" not checked)
    } cases[] = {
        {8, "", {"7.1"}, {}},
        {8, "qtac_packingpreset=1,qtac_label0=L,qtac_label7=R8", {"mono", "mono", "mono", "mono", "mono", "mono", "mono", "mono"}, {}},
        {4, "qtac_packing=1-2;3;,qtac_label0=unused,qtac_label1=solo", {"stereo", "mono"}, {}},
        {6, "qtac_packing=1-6;", {"5.1"}, {}},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File("pack" + std::to_string(&c - cases) + ".mov");
        QemLog::Capture log;
        std::vector<int> audio;
        ASSERT_TRUE(Record(path, {"2vuy", 3, 720, 576, "25", 2, 3, 24, c.channels, c.extra}, nullptr, &audio))
            << Errors(log);
        const auto p = Probe(path);
        std::vector<std::string> layouts;
        for (int i = 0; i < 40; ++i)
            if (Get(p, std::to_string(i) + ".codec_type") == "audio")
                layouts.push_back(Get(p, std::to_string(i) + ".channel_layout"));
        // ffprobe names discrete layouts by their channel count.
        for (std::string& l : layouts)
            if (l == "8 channels" || l == "unknown")
                l = "7.1";
        EXPECT_EQ(layouts.size(), c.layouts.size()) << Joined(p);
        if (c.channels == 4) {
            // The mono track holds channel 3 only; channel 4 goes nowhere.
            const std::string raw = RunTool("ffmpeg -v error -i '" + path + "' -map 0:a:1 -f s32le - 2>/dev/null");
            ASSERT_EQ(raw.size(), audio.size() / 4 * 4);
            std::uint32_t v = 0;
            std::memcpy(&v, raw.data() + 4, 4);
            EXPECT_EQ(v, std::uint32_t(audio[4 + 2]) & 0xFFFFFF00u);
            // The mono track is named; the label of the stereo track is not used.
            const std::string bytes = qemtest::ReadFile(path);
            EXPECT_NE(bytes.find("solo"), std::string::npos);
            EXPECT_EQ(bytes.find("unused"), std::string::npos);
        }
    }
}

TEST(OmekQTWrite, AudioSampleBytesAndCache)
{
    const std::int32_t v = 0x11223344;
    struct Row {
        int bits;
        std::vector<std::uint8_t> bytes;
    } rows[] = {{24, {0x33, 0x22, 0x11}}, {16, {0x22, 0x11}}, {8, {0x11}}, {32, {0x44, 0x33, 0x22, 0x11}}};
    for (const Row& r : rows) {
        char out[4] = {};
        int written = 0;
        ASSERT_TRUE(OmekQT::ExtractAudioFramesForTrack(&v, 1, 1, 1, out, 0, r.bits, true, &written));
        ASSERT_EQ(written, int(r.bytes.size()));
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + written), r.bytes) << r.bits;
    }
    char out[8];
    int written = 0;
    EXPECT_FALSE(OmekQT::ExtractAudioFramesForTrack(&v, 1, 33, 33, out, 0, 24, true, &written));
    EXPECT_FALSE(OmekQT::ExtractAudioFramesForTrack(&v, 1, 1, 1, out, 0, 40, true, &written));

    // The cache refuses a write that would overwrite unread audio.
    OmekQT::AudioRing ring;
    ASSERT_TRUE(ring.Request(16));
    const char data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_TRUE(ring.Write(data, 12));
    char got[12] = {};
    bool shortRead = false;
    ASSERT_TRUE(ring.Read(got, 8, &shortRead));
    ASSERT_TRUE(ring.Write(data, 12));  // wraps
    EXPECT_FALSE(ring.Write(data, 1));  // full
    EXPECT_FALSE(ring.Read(got, 17, &shortRead));
    EXPECT_TRUE(shortRead);
    ASSERT_TRUE(ring.Read(got, 4, &shortRead));
    EXPECT_EQ(std::string(got, 4), std::string(data + 8, 4));
    ASSERT_TRUE(ring.Read(got, 12, &shortRead));
    EXPECT_EQ(std::string(got, 12), std::string(data, 12));

    // Fewer channels than the clip has are refused; no channels is a no-op.
    qemtest::TempDir dir;
    OmekQT clip;
    ASSERT_TRUE(clip.CreateSequence(dir.File("a.mov").c_str(), 0, -1, 720, 576,
                                    ("fps=25,pixel=3,essence=3,channels=4,qtvc_type=" + Fcc("2vuy") +
                                     ",qtvc_vendor=" + Fcc("qem ") + ",qtvc_record=1")
                                        .c_str()));
    const std::vector<int> a = Audio(1920, 2, 0);
    EXPECT_TRUE(clip.SaveAudioFrames(0, 1920, 0, -1, a.data(), int(a.size() * 4)));
    EXPECT_FALSE(clip.SaveAudioFrames(0, 1920, 2, -1, a.data(), int(a.size() * 4)));
    EXPECT_FALSE(clip.mWriterReady);
}

// --- captions --------------------------------------------------------------

// An extension header with one ANC packet (DID 0x61) on line 21.
std::vector<std::uint32_t> AncHeader(int sdid, const std::vector<std::uint8_t>& payload)
{
    std::vector<std::uint32_t> words = {0xFEEDF00Du,
                                        (std::uint32_t(payload.size()) << 24) | (std::uint32_t(sdid) << 16) |
                                            (0x61u << 8) | 0x80u | 21u};
    std::vector<std::uint8_t> padded(payload);
    padded.resize((payload.size() + 3) / 4 * 4, 0);
    for (std::size_t i = 0; i < padded.size(); i += 4) {
        std::uint32_t w = 0;
        std::memcpy(&w, padded.data() + i, 4);
        words.push_back(w);
    }
    words.push_back(0);
    return words;
}

std::string CaptionPackets(const std::string& path)
{
    return RunTool("ffmpeg -v error -i '" + path + "' -map 0:s:0 -c copy -f data - 2>/dev/null");
}

TEST(OmekQTWrite, CaptionTracks)
{
    qemtest::TempDir dir;
    const std::vector<char> f = Uyvy(1920, 1080, 0);
    auto record = [&](const std::string& path, const std::string& extra, const std::vector<std::uint32_t>* header,
                      int withHeaderFrames) {
        OmekQT clip;
        if (!clip.CreateSequence(path.c_str(), 0, -1, 1920, 1080,
                                 ("fps=25,pixel=3,essence=1,qtvc_type=" + Fcc("2vuy") + ",qtvc_vendor=" + Fcc("qem ") +
                                  ",qtvc_record=1," + extra)
                                     .c_str()))
            return false;
        for (int n = 0; n < 4; ++n) {
            if (header && n >= 4 - withHeaderFrames) {
                std::vector<std::uint32_t> copy = *header;
                clip.SetExtensionHeader(copy.data(), int(copy.size() * 4));
                std::fill(copy.begin(), copy.end(), 0u);  // the module keeps its own copy
            }
            if (!clip.PutFrame(f.data(), int(f.size()), 0, int(f.size())))
                return false;
        }
        return clip.EndWriting();
    };
    // No captions, not forced: no caption track.
    const std::string none = dir.File("none.mov");
    ASSERT_TRUE(record(none, "", nullptr, 0));
    EXPECT_EQ(Get(Probe(none), "2.codec_type"), "<missing 2.codec_type>");
    // Forced 708 without captions: a filler CDP per frame.
    const std::string filler = dir.File("filler.mov");
    ASSERT_TRUE(record(filler, "qtvc_force_cc=1,qtvc_closed_caption_track_type=0", nullptr, 0));
    auto p = Probe(filler);
    EXPECT_EQ(Get(p, "2.codec_tag_string"), "c708") << Joined(p);
    EXPECT_EQ(Get(p, "2.nb_frames"), "4");
    // Every sample is a 'ccdp' atom holding a CDP (identifier 0x9669).
    const std::string bytes = qemtest::ReadFile(filler);
    int cdps = 0;
    for (std::size_t at = 0; (at = bytes.find("ccdp\x96\x69", at)) != std::string::npos; ++at)
        ++cdps;
    EXPECT_EQ(cdps, 4);
    // A 608 track from 608 ANC packets: the payload without its first byte.
    const std::vector<std::uint32_t> anc608 = AncHeader(2, {0x15, 0x94, 0x2C});
    const std::string c608 = dir.File("c608.mov");
    ASSERT_TRUE(record(c608, "qtvc_closed_caption_track_type=608", &anc608, 4));
    p = Probe(c608);
    EXPECT_EQ(Get(p, "2.codec_name"), "eia_608") << Joined(p);
    const std::string pairs = CaptionPackets(c608);
    // ffmpeg hands each stored pair out as a field-1 cc_data triplet.
    EXPECT_EQ(pairs, std::string("\xFC\x94\x2C\xFC\x94\x2C\xFC\x94\x2C\xFC\x94\x2C")) << pairs.size();
    // The module reads each frame's pair back as an extension header.
    ReadBack back(c608);
    ASSERT_TRUE(back.ok);
    ASSERT_FALSE(back.Frame(1).empty());
    std::vector<char> header(1024);
    int filled = 0;
    ASSERT_TRUE(back.clip.GetQemExtensionHeader(header.data(), int(header.size()), &filled));
    ASSERT_GT(filled, 8);
    OmekCdpPacket packet{};
    ASSERT_TRUE(OmekAncTools::GetClosedCaptionFromQemExtensionHeader(header.data(), filled, &packet));
    ASSERT_GE(packet.data.cc_count, 1);
    EXPECT_EQ(packet.data.cc_data[0].cc_data_1, 0x94);
    EXPECT_EQ(packet.data.cc_data[0].cc_data_2, 0x2C);
    // Captions that start with the third frame, not forced: the first frames
    // get fillers when the first caption comes (a 708 track: CDPs).
    const std::string late = dir.File("late.mov");
    ASSERT_TRUE(record(late, "qtvc_closed_caption_track_type=708", &anc608, 2));
    p = Probe(late);
    EXPECT_EQ(Get(p, "2.nb_frames"), "4") << Joined(p);
    const std::string lateBytes = qemtest::ReadFile(late);
    int lateCdps = 0;
    for (std::size_t at = 0; (at = lateBytes.find("ccdp\x96\x69", at)) != std::string::npos; ++at)
        ++lateCdps;
    EXPECT_EQ(lateCdps, 4);
    ReadBack lateBack(late);
    ASSERT_TRUE(lateBack.ok);
    ASSERT_FALSE(lateBack.Frame(3).empty());
    filled = 0;
    ASSERT_TRUE(lateBack.clip.GetQemExtensionHeader(header.data(), int(header.size()), &filled));
    packet = OmekCdpPacket{};
    ASSERT_TRUE(OmekAncTools::GetClosedCaptionFromQemExtensionHeader(header.data(), filled, &packet));
    ASSERT_GE(packet.data.cc_count, 1);
    EXPECT_EQ(packet.data.cc_data[0].cc_data_1, 0x94);
    EXPECT_EQ(packet.data.cc_data[0].cc_data_2, 0x2C);
}

// NTSC pictures without extension headers are searched for line-21
// captions; pictures without any leave the movie without caption track.
TEST(OmekQTWrite, NtscPicturesAreSearchedForLine21Captions)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("ntsc.mov");
    QemLog::Capture log;
    {
        OmekQT clip;
        ASSERT_TRUE(clip.CreateSequence(path.c_str(), 0, -1, 720, 486,
                                        ("fps=29.97,pixel=3,essence=1,qtvc_type=" + Fcc("2vuy") + ",qtvc_vendor=" +
                                         Fcc("qem ") + ",qtvc_record=1,qtvc_closed_caption_track_type=608")
                                            .c_str()));
        const std::vector<char> f = Uyvy(720, 486, 0);
        for (int n = 0; n < 3; ++n)
            ASSERT_TRUE(clip.PutFrame(f.data(), int(f.size()), 0, int(f.size()))) << Errors(log);
        ASSERT_TRUE(clip.EndWriting());
    }
    EXPECT_TRUE(log.HasPart("no valid input detected. Waiting for the first caption"));
    EXPECT_EQ(Get(Probe(path), "2.codec_type"), "<missing 2.codec_type>");
}

// --- image adapters ----------------------------------------------------------

TEST(OmekQTWrite, ImageAdapters)
{
    std::vector<char> rgba(720 * 3 * 8, 7), stored(720 * 2 * 3, 9);
    // An empty raster converts nothing and succeeds.
    OmekImageImport none(3, 0, 3, 0, false, 601, 2, 0, false);
    EXPECT_TRUE(none.ToRgba16(rgba.data(), stored.data(), int(stored.size())));
    EXPECT_EQ(rgba[0], 7);
    OmekImageExport noneOut(3, 0, 3, 0, false, 601, 2, 8, "");
    int written = -1;
    EXPECT_TRUE(noneOut.FromRgba16(stored.data(), &written, rgba.data()));
    EXPECT_EQ(written, 0);
    EXPECT_EQ(stored[0], 9);
    // Three lines of pixel type 170 at its pitch, and back.
    const std::vector<char> picture = Uyvy(720, 3, 1);
    OmekImageImport in(3, 720, 3, 1440, false, 601, 2, 0, false);
    ASSERT_TRUE(in.ToRgba16(rgba.data(), picture.data(), int(picture.size())));
    const int pitch = OmekIo::GetLinePitch(170, 720);
    EXPECT_EQ(pitch, 1440);
    OmekImageExport out(170, 720, 3, pitch, false, 601, 2, 8, "");
    std::vector<char> lines(std::size_t(pitch) * 3);
    ASSERT_TRUE(out.FromRgba16(lines.data(), &written, rgba.data()));
    EXPECT_EQ(written, pitch * 3);
    EXPECT_GT(LumaPsnr(lines, picture), 40);
    // A variable-size mosaic of type 139 is copied as it is.
    std::vector<char> mosaic(64);
    for (std::size_t i = 0; i < mosaic.size(); ++i)
        mosaic[i] = char(i * 3);
    std::vector<char> copy(4 * 2 * 8, 0);
    OmekImageImport bayer(139, 4, 2, 8, false, 709, 1, 0, true);
    ASSERT_TRUE(bayer.ToRgba16(copy.data(), mosaic.data(), int(mosaic.size())));
    EXPECT_TRUE(std::equal(copy.begin(), copy.end(), mosaic.begin()));
    // Unknown types fail with a reason.
    QemLog::Capture log;
    OmekImageImport odd(9999, 4, 2, 8, false, 709, 1, 0, false);
    EXPECT_FALSE(odd.ToRgba16(copy.data(), mosaic.data(), int(mosaic.size())));
    EXPECT_TRUE(log.Has("vrel/omek/omek_transcode: OmekImageImport::ToRgba16 - unsupported mPixel"));
    EXPECT_FALSE(in.ToRgba16(nullptr, picture.data(), int(picture.size())));
}

}  // namespace
