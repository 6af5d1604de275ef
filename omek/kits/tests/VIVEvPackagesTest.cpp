// VIVEv clips written the way a recorder writes them (the sequence calls,
// one picture, its timecode, its ANC packets and its sound per frame), read
// back by a KLV walk that follows ST 377-1, ST 379-1 and ST 436, by ffprobe,
// ffmpeg and mediainfo: content packages in their order, an index that
// covers them, ANC elements as ST 436, the sound in sound tracks sample for
// sample, audio and video on one clock.
#include "MxfKlvWalk.h"
#include "VIVEvKitTest.h"

#include "omek/kits/OmekVIVEv.h"
#include "omek/kits/OmekVIVEvImp.h"
#include "omek/io/omek_io.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/mxfclip/OmekFreeMxf.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/sdk/vivev/MxfTkAnc.h"
#include "platform/sdk/vivev/mxf_tk.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace mxftk = opencube::mxf_tk_2_7;

// Named, not anonymous: the unity build puts the family's tests in one
// unit, and their helpers have the same names.
namespace vivevpackages {

class Clip : public OmekVIVEv {
public:
    explicit Clip(unsigned type) : OmekVIVEv(type) {}
    void Compressed(bool on) { mVideo.mBypassCodec = on; }
    // Sound settings that come after the file was laid out.
    void LateSound(int channels)
    {
        mHasAudio = true;
        mAudio.mChannels = channels;
        mAudio.mBits = 16;
    }
};

std::string Shell(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

bool HaveMediainfo()
{
    return Shell("command -v mediainfo").find("mediainfo") != std::string::npos;
}

// Frames of an elementary stream, cut at a start code or into equal parts.
std::vector<std::string> Frames(const std::string& stream, const char* code, std::size_t count)
{
    std::vector<std::string> out;
    const std::string start(code, std::strlen(code) ? 4 : 0);
    if (start.empty()) {
        const std::size_t size = stream.size() / count;
        for (std::size_t i = 0; size && i < count; ++i)
            out.push_back(stream.substr(i * size, size));
        return out;
    }
    for (std::size_t at = stream.find(start); at != std::string::npos;) {
        const std::size_t next = stream.find(start, at + 4);
        out.push_back(stream.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return out;
}

// A 10-bit 4:2:2 picture (V210) with a horizontal luma ramp.
std::vector<std::uint8_t> V210Ramp(int width, int height)
{
    const int pitch = OmekIo::GetLinePitch(43, width);
    std::vector<std::uint8_t> picture(std::size_t(pitch) * height);
    for (int y = 0; y < height; ++y)
        for (int g = 0; g < width / 6; ++g) {
            const std::uint32_t luma = 64u + 876u * std::uint32_t(g) / std::uint32_t(width / 6);
            const std::uint32_t words[4] = {512u | luma << 10 | 512u << 20, luma | 512u << 10 | luma << 20,
                                            512u | luma << 10 | 512u << 20, luma | 512u << 10 | luma << 20};
            std::memcpy(&picture[std::size_t(y) * pitch + std::size_t(g) * 16], words, 16);
        }
    return picture;
}

// The clip's 32-bit sound: a tone per channel, in the upper bits that the
// stored sample size keeps.
std::int32_t Tone(std::int64_t sample, int channel, int bits)
{
    const double v = std::sin(2 * M_PI * (440.0 + 110 * channel) * double(sample) / 48000) * 0.5;
    const std::int32_t stored = std::int32_t(std::lround(v * double(1 << (bits - 1))));
    return std::int32_t(std::uint32_t(stored) << (32 - bits));
}

// Little-endian stored samples of one channel (planar) or all (interleaved).
std::string StoredTone(std::int64_t samples, int channels, int bits, int only)
{
    std::string out;
    const int bytes = bits / 8;
    for (std::int64_t s = 0; s < samples; ++s)
        for (int c = 0; c < channels; ++c) {
            if (only >= 0 && c != only)
                continue;
            const std::uint32_t v = std::uint32_t(Tone(s, c, bits)) >> (32 - bits);
            for (int b = 0; b < bytes; ++b)
                out += char((v >> (8 * b)) & 0xFF);
        }
    return out;
}

// Two VANC packets of a frame in the per-frame extension header: DID 0x61
// SDID 0x01 with three bytes on line 9 of field 1, DID 0x41 SDID 0x05 with
// two on line 9 of field 2 (after the "ANF" mark).
std::vector<std::uint32_t> AncHeader(int frame)
{
    const std::uint32_t first = 3u << 24 | 0x01u << 16 | 0x61u << 8 | 0x80u | 0x40u | 9u;
    const std::uint32_t second = 2u << 24 | 0x05u << 16 | 0x41u << 8 | 0x80u | 0x40u | 9u;
    return {0xFEEDF00Du, first, 0x00332200u | std::uint32_t(0x10 + frame), 0x00464E41u, second,
            0x00007700u | std::uint32_t(0x20 + frame), 0};
}

struct Family {
    const char* name;
    unsigned type;
    int x, y, fields;
    double fps;
    int channels, bits;
    bool planar;  // a sound track per channel
    bool anc;     // an ANC track
    const char* encode;  // ffmpeg options of the compressed frames; null: V210 pictures through the encoder
    const char* split;   // start code of a frame, "" for equal sizes
    int pixel;
};

const Family kFamilies[] = {
    {"imx", OmekVIVEv::TypeXdcamImx, 720, 576, 2, 25, 4, 24, false, false,
     "-vf scale=720:608 -c:v mpeg2video -g 1 -pix_fmt yuv422p -b:v 30M -f mpeg2video", "\x00\x00\x01\xB3", 122},
    {"xdcamhd", OmekVIVEv::TypeXdcamHd, 1920, 1080, 2, 25, 4, 16, true, true,
     "-vf scale=1920:1080 -c:v mpeg2video -g 1 -pix_fmt yuv420p -b:v 25M -f mpeg2video", "\x00\x00\x01\xB3", 137},
    {"xdcamhd35", OmekVIVEv::TypeXdcamHd, 1440, 1080, 2, 25, 2, 16, true, true,
     "-vf scale=1440:1080 -c:v mpeg2video -g 1 -pix_fmt yuv420p -b:v 35M -f mpeg2video", "\x00\x00\x01\xB3", 138},
    {"xdcamex", OmekVIVEv::TypeOp1aXdcamEx, 1920, 1080, 2, 25, 2, 16, true, true,
     "-vf scale=1920:1080 -c:v mpeg2video -g 1 -pix_fmt yuv420p -b:v 35M -f mpeg2video", "\x00\x00\x01\xB3", 166},
    {"op1ampeg2", OmekVIVEv::TypeOp1aMpeg2, 1920, 1080, 2, 25, 2, 24, true, true,
     "-vf scale=1920:1080 -c:v mpeg2video -g 1 -pix_fmt yuv422p -b:v 50M -f mpeg2video", "\x00\x00\x01\xB3", 126},
    {"op1adnxhd", OmekVIVEv::TypeOp1aDnxhd, 1920, 1080, 1, 25, 2, 24, false, true,
     "-vf scale=1920:1080 -c:v dnxhd -b:v 36M -pix_fmt yuv422p -f dnxhd", "", 106},
    {"op1advcpro", OmekVIVEv::TypeOp1aDvcpro, 720, 480, 2, 29.97, 2, 24, true, true,
     "-vf scale=720:480 -r 30000/1001 -c:v dvvideo -pix_fmt yuv411p -f dv", "", 133},
    {"op1aavcintra", OmekVIVEv::TypeOp1aAvcIntra, 1920, 1080, 2, 25, 2, 24, false, true, nullptr, "", 143},
    {"xdcamdv", OmekVIVEv::TypeXdcamDv, 720, 576, 2, 25, 4, 16, true, false, "-c:v dvvideo -pix_fmt yuv420p -f dv",
     "", 133},
    {"op1ajp2k", OmekVIVEv::TypeOp1aJp2k, 720, 576, 1, 25, 2, 24, false, false,
     "-c:v jpeg2000 -pix_fmt yuv422p -f rawvideo", "\xFF\x4F\xFF\x51", 164},
};

void PrintTo(const Family& f, std::ostream* out)
{
    *out << f.name;
}

class VIVEvPackages : public vivevtest::KitTest, public ::testing::WithParamInterface<Family> {};

constexpr int kFrames = 5;

// The samples of frame f as the caller hands them over (rounded down at
// each frame's end, not in the file's own cadence).
std::int64_t SamplesBefore(int frame, double fps)
{
    return std::int64_t(std::floor(frame * 48000 / fps + 1e-6));
}

TEST_P(VIVEvPackages, ReadersFindEveryStreamWhereItBelongs)
{
    const Family& c = GetParam();
    std::vector<std::string> frames;
    std::vector<std::uint8_t> ramp;
    if (c.encode) {
        const std::string elementary = mDir.File("essence.bin");
        char rate[32];
        std::snprintf(rate, sizeof rate, "%s", c.fps == 25 ? "25" : "30000/1001");
        Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=" + std::string(rate) + " -frames:v " +
              std::to_string(kFrames) + " " + c.encode + " '" + elementary + "' 2>&1");
        frames = Frames(qemtest::ReadFile(elementary), c.split, kFrames);
        ASSERT_EQ(frames.size(), std::size_t(kFrames)) << "ffmpeg made no frames for " << c.name;
    } else {
        ramp = V210Ramp(c.x, c.y);
    }

    const std::string path = mDir.File(std::string(c.name) + ".mxf");
    const std::int64_t samples = SamplesBefore(kFrames, c.fps);
    {
        Clip clip(c.type);
        char options[160];
        std::snprintf(options, sizeof options, "pixel=%d,fps=%g,fields=%d,channels=%d,bits=%d", c.pixel, c.fps,
                      c.fields, c.channels, c.bits);
        ASSERT_TRUE(clip.CreateSequence(path.c_str(), 0, -1, c.x, c.y, options));
        clip.Compressed(c.encode != nullptr);
        QemLog::Capture capture;
        for (int f = 0; f < kFrames; ++f) {
            ASSERT_TRUE(clip.SetTimeCode(0x10000000 + f, 0));  // 10:00:00:00 on
            const std::vector<std::uint32_t> anc = AncHeader(f);
            clip.SetExtensionHeader(anc.data(), int(anc.size() * 4));
            const char* picture = c.encode ? frames[f].data() : reinterpret_cast<const char*>(ramp.data());
            const int size = c.encode ? int(frames[f].size()) : int(ramp.size());
            ASSERT_TRUE(clip.PutFrame(picture, size, 0, size)) << f << ::testing::PrintToString(capture.OmekTexts());
            const std::int64_t from = SamplesBefore(f, c.fps), to = SamplesBefore(f + 1, c.fps);
            std::vector<std::int32_t> sound;
            for (std::int64_t s = from; s < to; ++s)
                for (int ch = 0; ch < c.channels; ++ch)
                    sound.push_back(Tone(s, ch, c.bits));
            ASSERT_TRUE(clip.SaveAudioFrames(from, int(to - from), c.channels, -1, sound.data(),
                                             int(sound.size() * 4)))
                << f << ::testing::PrintToString(capture.OmekTexts());
        }
    }
    EXPECT_EQ(mxftk::test::OpenFiles(), 0);

    // The body as ST 377-1 and ST 379-1 describe it.
    const std::string bytes = qemtest::ReadFile(path);
    klvwalk::Body body;
    std::string why;
    ASSERT_TRUE(klvwalk::ReadBody(bytes, 1, &body, &why)) << why;
    const std::vector<std::string> faults = klvwalk::CheckPackagesAndIndex(body);
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
    EXPECT_EQ(body.packages.size(), std::size_t(kFrames));
    std::int64_t stored = 0;
    int soundTracks = 0, ancElements = 0;
    for (const klvwalk::Package& p : body.packages) {
        int tracks = 0;
        for (std::size_t k = p.first; k < p.first + p.count; ++k) {
            const klvwalk::Element& e = body.elements[k];
            if (e.kind == klvwalk::Kind::Sound) {
                // An edit unit's sound: its share of the second.
                const std::int64_t n = std::int64_t(e.length) / (c.bits / 8 * (c.planar ? 1 : c.channels));
                EXPECT_NEAR(double(n), 48000 / c.fps, 1.0) << "package at " << p.streamOffset;
                if (tracks++ == 0)
                    stored += n;
            } else if (e.kind == klvwalk::Kind::Data) {
                std::vector<klvwalk::AncPacket> packets;
                ASSERT_TRUE(klvwalk::ParseAnc(reinterpret_cast<const std::uint8_t*>(bytes.data()) + e.valueAt,
                                              std::size_t(e.length), &packets, &why))
                    << why;
                ASSERT_EQ(packets.size(), 2u);
                const int frame = ancElements++;
                const int second = c.x > 1500 ? 563 : c.y > 500 ? 312 : 262;
                const int wrap1 = c.fields == 1 ? 0x04 : 0x02, wrap2 = c.fields == 1 ? 0x04 : 0x03;
                EXPECT_EQ(packets[0].line, 9);
                EXPECT_EQ(packets[0].wrapping, wrap1);
                EXPECT_EQ(packets[0].coding, 4);
                EXPECT_EQ(packets[0].payload, (std::vector<std::uint8_t>{0x61, 0x01, 3, std::uint8_t(0x10 + frame),
                                                                         0x22, 0x33}));
                EXPECT_EQ(packets[1].line, 9 + second);
                EXPECT_EQ(packets[1].wrapping, wrap2);
                EXPECT_EQ(packets[1].payload,
                          (std::vector<std::uint8_t>{0x41, 0x05, 2, std::uint8_t(0x20 + frame), 0x77}));
            }
        }
        soundTracks = std::max(soundTracks, tracks);
    }
    EXPECT_EQ(stored, samples);
    EXPECT_EQ(soundTracks, c.planar ? c.channels : 1);
    EXPECT_EQ(ancElements, c.anc ? kFrames : 0);

    // ffprobe: the sound channels written, in audio streams; no other data
    // stream than the ANC track; audio and video on one clock and as long
    // as written.
    const std::string probe = Shell("ffprobe -v error -show_entries stream=codec_type,channels,start_time:"
                                    "format=duration -of compact '" + path + "' 2>&1");
    int audioChannels = 0, dataStreams = 0, audioStreams = 0;
    double videoStart = -1, audioStart = -1, duration = -1;
    std::istringstream lines(probe);
    for (std::string line; std::getline(lines, line);) {
        auto value = [&](const char* key) {
            const std::size_t at = line.find(key);
            return at == std::string::npos ? -1.0 : std::atof(line.c_str() + at + std::strlen(key));
        };
        if (line.find("codec_type=audio") != std::string::npos) {
            ++audioStreams;
            audioChannels += int(value("channels="));
            if (audioStart < 0)
                audioStart = value("start_time=");
        } else if (line.find("codec_type=video") != std::string::npos) {
            videoStart = value("start_time=");
        } else if (line.find("codec_type=data") != std::string::npos) {
            ++dataStreams;
        } else if (line.rfind("format", 0) == 0) {
            duration = value("duration=");
        }
    }
    EXPECT_EQ(audioChannels, c.channels) << probe;
    EXPECT_EQ(dataStreams, c.anc ? 1 : 0) << probe;
    EXPECT_GE(videoStart, 0) << probe;
    EXPECT_LT(std::fabs(videoStart - audioStart), 1 / c.fps) << probe;
    EXPECT_NEAR(duration, kFrames / c.fps, 0.5 / c.fps) << probe;

    // ffmpeg decodes the tone sample for sample, in every sound stream.
    const char* format = c.bits == 24 ? "s24le" : "s16le";
    for (int s = 0; s < audioStreams; ++s) {
        const std::string pcm = Shell("ffmpeg -v error -i '" + path + "' -map 0:a:" + std::to_string(s) + " -f " +
                                      format + " - 2>/dev/null");
        const std::string expected = StoredTone(samples, c.channels, c.bits, c.planar ? s : -1);
        EXPECT_TRUE(pcm == expected) << c.name << " stream " << s << ": " << pcm.size() << " bytes decoded, "
                                     << expected.size() << " written";
    }
    // Our own MXF reader hands back the same sound.
    OmekFormatRegistry::Register(OmekFreeMxfFormat());
    {
        std::unique_ptr<OmekIo> reader(OmekIo::New("freemxf"));
        ASSERT_TRUE(reader);
        QemLog::Capture capture;
        const bool opened = reader->OpenSequence(path.c_str(), "audio=1,count=-1", false);
        EXPECT_TRUE(opened) << ::testing::PrintToString(capture.OmekTexts());
        if (opened) {
            EXPECT_EQ(reader->mAudio.mChannels, c.channels);
            std::vector<char> back(std::size_t(samples * c.channels) * 4 + 65536);
            int offset = 0, filled = 0;
            ASSERT_TRUE(reader->LoadAudioFrames(0, int(samples), back.data(), int(back.size()), &offset, &filled))
                << ::testing::PrintToString(capture.OmekTexts());
            ASSERT_GE(filled, int(samples * c.channels * 4));
            int differing = 0;
            for (std::int64_t s = 0; s < samples; ++s)
                for (int ch = 0; ch < c.channels; ++ch) {
                    std::int32_t v = 0;
                    std::memcpy(&v, back.data() + offset + (s * c.channels + ch) * 4, 4);
                    differing += v != Tone(s, ch, c.bits);
                }
            EXPECT_EQ(differing, 0);
        }
    }
    OmekFormatRegistry::Unregister(OmekFreeMxfFormat());
    if (HaveMediainfo()) {
        const std::string info = Shell("mediainfo --Inform='Audio;%Channel(s)%,' '" + path + "' 2>&1");
        int channels = 0;
        for (std::size_t at = 0; at < info.size();) {
            channels += std::atoi(info.c_str() + at);
            const std::size_t comma = info.find(',', at);
            at = comma == std::string::npos ? info.size() : comma + 1;
        }
        EXPECT_EQ(channels, c.channels) << info;
    }
}

INSTANTIATE_TEST_SUITE_P(Families, VIVEvPackages, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

}  // namespace vivevpackages

namespace vivevpackages {

// Tests over the kit's interfaces: the adapter's start loads the MXF
// dictionary that the kit's files need.
class VIVEvKit : public vivevtest::KitTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(OmekVIVEv::InitVIVEv());
        KitTest::SetUp();
    }
    void TearDown() override
    {
        OmekVIVEv::CloseVIVEv();
        KitTest::TearDown();
    }
};

// AVC-Intra pictures get the coding label of their class, scan and rate
// family, read back from the file's picture descriptor.
TEST_F(VIVEvKit, AvcIntraCodingLabelsReadBack)
{
    const struct {
        int pixel, fields;
        std::uint8_t version, klass, variant;
    } cases[] = {
        {143, 2, 0x0A, 0x31, 0x02},  // class 100, 1080/50i
        {168, 2, 0x0D, 0x32, 0x02},  // class 200, 1080/50i
        {168, 1, 0x0D, 0x32, 0x04},  // class 200, 1080/25p
    };
    const std::vector<std::uint8_t> ramp = V210Ramp(1920, 1080);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixel * 10 + c.fields);
        const std::string path = mDir.File("avci" + std::to_string(c.pixel) + "_" + std::to_string(c.fields) + ".mxf");
        {
            Clip clip(OmekVIVEv::TypeOp1aAvcIntra);
            char options[96];
            std::snprintf(options, sizeof options, "pixel=%d,fps=25,fields=%d", c.pixel, c.fields);
            ASSERT_TRUE(clip.CreateSequence(path.c_str(), 0, -1, 1920, 1080, options));
            for (int f = 0; f < 2; ++f)
                ASSERT_TRUE(clip.PutFrame(reinterpret_cast<const char*>(ramp.data()), int(ramp.size()), 0,
                                          int(ramp.size())));
        }
        const std::string label = klvwalk::PictureEssenceCoding(qemtest::ReadFile(path));
        const std::string expected({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, char(c.version), 0x04, 0x01, 0x02, 0x02,
                                    0x01, 0x32, char(c.klass), char(c.variant)});
        EXPECT_TRUE(label == expected) << ::testing::PrintToString(std::vector<std::uint8_t>(label.begin(), label.end()));
        // What outside readers make of it: ffprobe takes the codec from the
        // essence container and the stream, mediainfo shows the label as the
        // second half of its codec id.
        const std::string probe = Shell("ffprobe -v error -select_streams v -show_entries stream=codec_name,profile "
                                        "-of compact '" + path + "' 2>&1");
        EXPECT_NE(probe.find("codec_name=h264|profile=High 4:2:2 Intra"), std::string::npos) << probe;
        if (HaveMediainfo()) {
            char id[40];
            std::snprintf(id, sizeof id, "-0401020201%02X%02X%02X", 0x32, c.klass, c.variant);
            const std::string info = Shell("mediainfo --Inform='Video;%Format%|%CodecID%' '" + path + "' 2>&1");
            EXPECT_NE(info.find("AVC|"), std::string::npos) << info;
            EXPECT_NE(info.find(id), std::string::npos) << info;
        }
    }
}

}  // namespace vivevpackages

namespace vivevpackages {

// A stream task of the kit's own interface: the essence codes and buffer
// sizes of its streams, 16-bit mono sound at 48 kHz.
class Task : public mxftk::I_essence_stream_task {
public:
    Task(std::vector<int> codes, std::vector<int> buffers) : mCodes(std::move(codes)), mBuffers(std::move(buffers))
    {
        set_sound_format(48000, 16, 1);
    }
    bool is_pull_mode() override { return false; }
    bool get_active_blocking_mode(int) override { return false; }
    int get_nb_streams() override { return int(mCodes.size()); }
    bool get_stream_info(int stream, int* essence, bool* flag, int* value) override
    {
        if (stream < 0 || stream >= int(mCodes.size()))
            return false;
        *essence = mCodes[std::size_t(stream)];
        *flag = *essence != mxftk::essence_bwf;
        *value = 0;
        return true;
    }
    bool get_video_mxf_file_descriptor(int, mxftk::I_mxf_descriptor** descriptor) override
    {
        *descriptor = nullptr;
        return true;
    }
    int get_buffer_size(int stream) override { return mBuffers[std::size_t(stream)]; }
    int get_stream_option(int, int, int) override { return 0; }
    std::int64_t duration(int) override { return -1; }

private:
    std::vector<int> mCodes, mBuffers;
};

// An OP1a file of the kit with a DV picture, a sound and an ANC stream.
class KitFile {
public:
    KitFile(const std::string& path, int pictureBuffer)
        : mTask({mxftk::essence_dv_smpte, mxftk::essence_bwf, mxftk::essence_anc}, {pictureBuffer, 1 << 20, 1 << 16})
    {
        mxftk::I_rational* rate = nullptr;
        ok = mxftk::NewOp1aFileInterface(&mFile, {path.c_str(), 0}) && mxftk::NewRationalInterface(&rate, 25, 1) &&
             mxftk::NewStreamMaterialInterface(&mMaterial, &mTask, mxftk::material_op1a, rate, 0) &&
             mFile->set_material(mMaterial) && mFile->flush();
        if (rate)
            mxftk::FreeRationalInterface(&rate);
    }
    ~KitFile()
    {
        if (mFile)
            Close();
    }
    // Bytes taken; tries again while the stream answers "not yet", as the
    // adapter does, for at most ten seconds.
    int Write(int stream, const std::string& bytes)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const int taken = mMaterial->write(stream, bytes.data(), int(bytes.size()));
            if (taken != 0 || std::chrono::steady_clock::now() > until)
                return taken;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    bool Close() { return mxftk::FreeOp1aFileInterface(&mFile); }
    bool ok = false;

private:
    Task mTask;
    mxftk::I_op1a_file* mFile = nullptr;
    mxftk::I_stream_material* mMaterial = nullptr;
};

std::string Samples16(std::int64_t from, std::int64_t to)
{
    std::string out;
    for (std::int64_t s = from; s < to; ++s) {
        const std::uint16_t v = std::uint16_t(std::uint32_t(Tone(s, 0, 16)) >> 16);
        out += char(v & 0xFF);
        out += char(v >> 8);
    }
    return out;
}

// An ANC record of the adapter with one packet (line 9, VANC of field 1,
// DID 0x61, SDID 0x01, the given user data).
std::string AncRecord(const std::string& data)
{
    std::string r = "OCANC";
    r += '\0';
    r += '\1';
    const int n = int(data.size());
    std::string p = {0, 9, 0x02, 4, 0, char(n + 7), 0x00, char(0xFF), char(0xFF), 0x61, 0x01, char(n)};
    p += data;
    unsigned sum = 0;
    for (std::size_t i = 3; i < p.size(); ++i)
        sum += std::uint8_t(p[i]);
    p += char(sum & 0xFF);
    return r + p;
}

// A picture stream that runs more than its buffer ahead of the sound: its
// packages go with silence for the sound that has not come, sound that
// comes later for them is left out so that what follows stays in its edit
// unit, and the file reports the loss when it closes. Packages stay whole
// and in order throughout.
TEST_F(VIVEvKit, PictureAheadOfSound)
{
    const std::string path = mDir.File("lag.mxf");
    const std::string picture(1000, 'p');
    constexpr int kUnits = 10;
    QemLog::Capture capture;
    {
        KitFile file(path, 4000);  // four pictures
        ASSERT_TRUE(file.ok);
        ASSERT_EQ(file.Write(1, Samples16(0, 3000)), 6000);
        for (int f = 0; f < 7; ++f) {
            ASSERT_EQ(file.Write(0, picture), 1000) << f;
            ASSERT_EQ(file.Write(2, AncRecord("abc")), int(AncRecord("abc").size())) << f;
        }
        ASSERT_EQ(file.Write(1, Samples16(3000, kUnits * 1920)), (kUnits * 1920 - 3000) * 2);
        for (int f = 7; f < kUnits; ++f) {
            ASSERT_EQ(file.Write(0, picture), 1000) << f;
            ASSERT_EQ(file.Write(2, AncRecord("abc")), int(AncRecord("abc").size())) << f;
        }
        EXPECT_FALSE(file.Close());
    }
    EXPECT_TRUE(capture.HasPart("stream 1 lags the picture by more than its buffer"));
    EXPECT_TRUE(capture.HasPart("of stream 1 came after their edit units had been written without them"));

    const std::string bytes = qemtest::ReadFile(path);
    klvwalk::Body body;
    std::string why;
    ASSERT_TRUE(klvwalk::ReadBody(bytes, 1, &body, &why)) << why;
    EXPECT_TRUE(klvwalk::CheckPackagesAndIndex(body).empty())
        << ::testing::PrintToString(klvwalk::CheckPackagesAndIndex(body));
    ASSERT_EQ(body.packages.size(), std::size_t(kUnits));
    std::string track;
    for (const klvwalk::Element& e : body.elements)
        if (e.kind == klvwalk::Kind::Sound) {
            EXPECT_EQ(e.length, 1920u * 2);
            track += bytes.substr(e.valueAt, std::size_t(e.length));
        }
    ASSERT_EQ(track.size(), std::size_t(kUnits) * 1920 * 2);
    EXPECT_TRUE(track.substr(0, 6000) == Samples16(0, 3000));
    EXPECT_TRUE(track.substr(track.size() - 3840) == Samples16((kUnits - 1) * 1920, kUnits * 1920));
}

// ANC records that cannot be translated give their edit unit no ANC
// element, with the reason logged; a file where none could be translated
// declares no ANC track. Each refusal of the translation says why.
TEST_F(VIVEvKit, UntranslatableAncRecords)
{
    std::string broken = AncRecord("abc");
    broken.back() = char(broken.back() + 1);
    for (bool all : {false, true}) {
        SCOPED_TRACE(all);
        const std::string path = mDir.File(all ? "none.mxf" : "one.mxf");
        QemLog::Capture capture;
        {
            KitFile file(path, 1 << 20);
            ASSERT_TRUE(file.ok);
            for (int f = 0; f < 3; ++f) {
                ASSERT_EQ(file.Write(0, std::string(1000, 'p')), 1000);
                ASSERT_EQ(file.Write(1, Samples16(f * 1920, (f + 1) * 1920)), 3840);
                const std::string record = all || f == 1 ? broken : AncRecord("abc");
                ASSERT_EQ(file.Write(2, record), int(record.size()));
            }
            EXPECT_TRUE(file.Close());
        }
        EXPECT_TRUE(capture.HasPart("is left out of the file: the check byte of a packet does not add up"));
        const std::string bytes = qemtest::ReadFile(path);
        klvwalk::Body body;
        std::string why;
        ASSERT_TRUE(klvwalk::ReadBody(bytes, 1, &body, &why)) << why;
        int data = 0;
        for (const klvwalk::Element& e : body.elements)
            data += e.kind == klvwalk::Kind::Data;
        EXPECT_EQ(data, all ? 0 : 2);
        const std::string probe =
            Shell("ffprobe -v error -show_entries stream=codec_type -of compact '" + path + "' 2>&1");
        EXPECT_EQ(probe.find("codec_type=data") == std::string::npos, all) << probe;
    }

    const struct {
        std::string record;
        const char* why;
    } refusals[] = {
        {"OCAN", "does not start with"},
        {"XCANC" + std::string(2, '\0'), "does not start with"},
        {AncRecord("abc").substr(0, 15), "cut short"},
        {AncRecord("abcdef").substr(0, 20), "runs past the record"},
        {broken, "check byte"},
        {AncRecord("abc") + "x", "bytes follow the last packet"},
    };
    for (const auto& r : refusals) {
        std::vector<std::uint8_t> out;
        std::string why;
        EXPECT_FALSE(mxftk::detail::AncRecordToSt436(reinterpret_cast<const std::uint8_t*>(r.record.data()),
                                                     r.record.size(), &out, &why))
            << r.why;
        EXPECT_NE(why.find(r.why), std::string::npos) << why;
        EXPECT_TRUE(out.empty());
    }
}

// Sound for a file whose streams were laid out before the clip had sound
// fails with its reason, and nothing reaches another stream.
TEST_F(VIVEvKit, SoundWithoutASoundStreamFails)
{
    const std::string path = mDir.File("late.mxf");
    Clip clip(OmekVIVEv::TypeOp1aDnxhd);
    ASSERT_TRUE(clip.CreateSequence(path.c_str(), 0, -1, 1920, 1080, "pixel=106,fps=25,fields=1"));
    QemLog::Capture capture;
    {
        VIVEvImp imp(clip, path);
        ASSERT_TRUE(imp.Create(true));
        clip.LateSound(2);
        const std::string sound(1920 * 2 * 3, '\x55');
        EXPECT_FALSE(imp.SaveAudioFrames(0, 1920, 2, sound.data(), int(sound.size())));
        EXPECT_TRUE(mxftk::test::Writes(path, 1).empty());
    }
    EXPECT_TRUE(capture.HasPart("VIVEvImp::SaveAudioFrames - the file has no sound stream 1 for the clip's sound"));
}

}  // namespace vivevpackages
