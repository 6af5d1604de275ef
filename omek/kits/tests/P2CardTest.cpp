// P2 cards as the clip family writes them, for each P2 essence: OP-Atom
// files of one essence each, clip-wrapped as cameras write them. ffprobe
// sees one stream a file with the frames written, ffmpeg's stream copy of
// every file gives back the essence the kit was given byte for byte, and
// our reader reads the card, in this layout and in the frame-wrapped one
// the kit wrote before.
#include "MxfKlvWalk.h"
#include "VIVEvKitTest.h"

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"
#include "omek/kits/OmekVIVEv.h"
#include "omek/mxfclip/OmekFreeMxf.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/sdk/vivev/mxf_tk.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// A namespace of its own: the unity build joins this file with the other
// kit tests.
namespace p2cardtest {

namespace mxftk = opencube::mxf_tk_2_7;

class Clip : public OmekVIVEv {
public:
    explicit Clip(unsigned type) : OmekVIVEv(type) {}
    void Compressed(bool on) { mVideo.mBypassCodec = on; }
};

std::string Shell(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

// 10-bit 4:2:2 (v210) pictures with a ramp, the AVC-Intra encoder's input.
std::vector<char> V210(int width, int height)
{
    const int pitch = OmekIo::GetLinePitch(43, width);
    std::vector<char> frame(std::size_t(pitch) * height);
    for (int y = 0; y < height; ++y)
        for (int g = 0; g < width / 6; ++g) {
            const std::uint32_t luma = 64u + 876u * std::uint32_t((g + y) % 320) / 320u;
            const std::uint32_t words[4] = {512u | luma << 10 | 512u << 20, luma | 512u << 10 | luma << 20,
                                            512u | luma << 10 | 512u << 20, luma | 512u << 10 | luma << 20};
            std::memcpy(&frame[std::size_t(y) * pitch + std::size_t(g) * 16], words, 16);
        }
    return frame;
}

struct Essence {
    const char* name;
    int pixel, x, y, fields;
    const char* fps;       // the clip's option
    const char* rate;      // ffmpeg's rate of the coded frames
    const char* encode;    // ffmpeg's options of coded DV frames; null: the kit encodes
    const char* format;    // ffmpeg's raw output format of the picture
    const char* codec;     // ffprobe's codec name
};

const Essence kEssences[] = {
    {"dv25", 133, 720, 576, 2, "25", "25", "-s 720x576 -c:v dvvideo -pix_fmt yuv420p -f dv", "dv", "dvvideo"},
    {"dvcpro25", 129, 720, 480, 2, "29.97", "30000/1001", "-s 720x480 -c:v dvvideo -pix_fmt yuv411p -f dv", "dv",
     "dvvideo"},
    {"dvcpro50", 128, 720, 576, 2, "25", "25", "-s 720x576 -c:v dvvideo -pix_fmt yuv422p -f dv", "dv", "dvvideo"},
    {"dvcprohd", 127, 1920, 1080, 2, "25", "25", "-s 1440x1080 -c:v dvvideo -pix_fmt yuv422p -f dv", "dv",
     "dvvideo"},
    {"avcintra100", 143, 1920, 1080, 2, "25", "25", nullptr, "h264", "h264"},
};

void PrintTo(const Essence& e, std::ostream* out)
{
    *out << e.name;
}

constexpr int kFrames = 3;

// The samples of a sound file of one channel: 48 kHz 16-bit, the samples
// of each edit unit of the rate (1602, 1601, ... at 29.97).
int SamplesOfUnit(int unit, bool ntsc)
{
    if (!ntsc)
        return 1920;
    auto before = [](long long k) { return (k * 48000 * 1001 + 29999) / 30000; };
    return int(before(unit + 1) - before(unit));
}

// The index of a clip-wrapped file of units edit units: a CBR segment (the
// bytes of an edit unit, units of them filling the element) where the
// units have one size, else an entry for each unit, rising inside the
// element. constant: the units are known to have one size.
void CheckClipIndex(const std::string& file, std::size_t units, bool constant)
{
    SCOPED_TRACE(file);
    const std::string bytes = qemtest::ReadFile(file);
    klvwalk::Body body;
    std::string why;
    ASSERT_TRUE(klvwalk::ReadBody(bytes, 1, &body, &why)) << why;
    ASSERT_EQ(body.elements.size(), 1u) << "one clip-wrapped element";
    ASSERT_EQ(body.index.size(), 1u);
    const klvwalk::IndexSegment& index = body.index[0];
    const std::uint64_t length = body.elements[0].length;
    if (index.editUnitByteCount > 0) {
        EXPECT_EQ(index.duration, std::int64_t(units));
        EXPECT_EQ(std::uint64_t(index.editUnitByteCount) * units, length);
        return;
    }
    EXPECT_FALSE(constant) << "edit units of one size without a CBR index";
    ASSERT_EQ(index.entries.size(), units);
    for (std::size_t k = 0; k < units; ++k) {
        EXPECT_EQ(index.entries[k].streamOffset == 0, k == 0) << k;
        if (k > 0)
            EXPECT_GT(index.entries[k].streamOffset, index.entries[k - 1].streamOffset) << k;
        EXPECT_LT(index.entries[k].streamOffset, length) << k;
    }
}

class P2CardTest : public vivevtest::KitTest, public ::testing::WithParamInterface<Essence> {
protected:
    // Writes a card of kFrames pictures and two channels of sound; the
    // video file's path, empty after a failure. sound[k] gets channel k's
    // samples as 16-bit little-endian bytes, pictures the coded frames.
    std::string WriteCard(const std::string& card, std::string sound[2], std::string* pictures)
    {
        const Essence& e = GetParam();
        std::vector<std::string> frames;
        if (e.encode) {
            const std::string dv = mDir.File(std::string(e.name) + ".dv");
            Shell(std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=") + e.rate + " -frames:v " +
                  std::to_string(kFrames) + " " + e.encode + " '" + dv + "' 2>&1");
            const std::string stream = qemtest::ReadFile(dv);
            const std::size_t size = stream.size() / kFrames;
            for (int f = 0; size > 0 && f < kFrames; ++f)
                frames.push_back(stream.substr(std::size_t(f) * size, size));
            EXPECT_EQ(frames.size(), std::size_t(kFrames));
            if (frames.size() != std::size_t(kFrames))
                return {};
            for (const std::string& f : frames)
                *pictures += f;
        }
        if (std::system(("mkdir -p '" + card + "/CONTENTS/VIDEO'").c_str()) != 0)
            return {};
        const std::string path = card + "/CONTENTS/VIDEO/0001AB.MXF";
        const bool ntsc = std::string(e.fps) == "29.97";
        {
            Clip clip(OmekVIVEv::TypeP2);
            const std::string options = "pixel=" + std::to_string(e.pixel) + ",fps=" + e.fps +
                                        ",fields=" + std::to_string(e.fields) +
                                        ",channels=2,bits=16,essence=3,uuid=00112233445566778899aabbccddeeff";
            EXPECT_TRUE(clip.CreateSequence(path.c_str(), 0, -1, e.x, e.y, options.c_str()));
            clip.Compressed(e.encode != nullptr);
            const std::vector<char> raw = e.encode ? std::vector<char>() : V210(e.x, e.y);
            for (int f = 0; f < kFrames; ++f) {
                const char* data = e.encode ? frames[std::size_t(f)].data() : raw.data();
                const int size = e.encode ? int(frames[std::size_t(f)].size()) : int(raw.size());
                EXPECT_TRUE(clip.PutFrame(data, size, 0, size)) << f;
                // Channel k's sample i of the card: 100 x (k + 1) + i
                // (mod 2^16), left-justified in the 32-bit samples.
                const int n = SamplesOfUnit(f, ntsc);
                const int first = int(sound[0].size() / 2);
                std::vector<int> in(std::size_t(n) * 2);
                for (int i = 0; i < n; ++i)
                    for (int k = 0; k < 2; ++k) {
                        const std::uint16_t v = std::uint16_t(100 * (k + 1) + first + i);
                        in[std::size_t(i) * 2 + std::size_t(k)] = int(std::uint32_t(v) << 16);
                        sound[k] += char(v & 0xFF);
                        sound[k] += char(v >> 8);
                    }
                EXPECT_TRUE(clip.SaveAudioFrames(0, n, 2, 0, in.data(), int(in.size() * 4))) << f;
            }
        }
        // The shot's video file takes the card's clip name.
        std::string video;
        for (const auto& entry : std::filesystem::directory_iterator(card + "/CONTENTS/VIDEO"))
            video = entry.path().string();
        return video;
    }

    // The card's files in our reader: the frames of the video file and the
    // samples of each sound file.
    void ReadBack(const std::string& card, const std::string& video, const std::string sound[2],
                  const std::string& pictures)
    {
        OmekFormatRegistry::Register(OmekFreeMxfFormat());
        {
            std::unique_ptr<OmekIo> reader(OmekIo::New("freemxf"));
            ASSERT_TRUE(reader);
            ASSERT_TRUE(reader->OpenSequence(video.c_str(), "count=-1", false));
            reader->mVideo.mBypassCodec = true;
            EXPECT_EQ(reader->mClipCount, kFrames);
            std::string frames;
            for (int f = 0; f < kFrames; ++f) {
                ASSERT_TRUE(reader->OpenFrame(f)) << f;
                std::vector<char> buffer(std::size_t(reader->mDataSize) + (1 << 20));
                int ho = 0, hs = 0, dof = 0, ds = 0;
                ASSERT_TRUE(reader->GetFrame(buffer.data(), int(buffer.size()), &ho, &hs, &dof, &ds)) << f;
                frames += std::string(buffer.data() + dof, std::size_t(ds));
            }
            if (!pictures.empty())
                EXPECT_TRUE(frames == pictures) << "the frames read differ from the ones written";
        }
        for (int k = 0; k < 2; ++k) {
            const std::string audio = SoundFile(card, k);
            std::unique_ptr<OmekIo> reader(OmekIo::New("freemxf"));
            ASSERT_TRUE(reader);
            ASSERT_TRUE(reader->OpenSequence(audio.c_str(), "audio=1,count=-1", false)) << audio;
            const int samples = int(sound[k].size() / 2);
            ASSERT_EQ(reader->mAudio.mChannels, 1) << audio;
            ASSERT_EQ(reader->mAudio.mTotalFrames, samples) << audio;
            std::vector<char> buffer(std::size_t(samples) * 4 + 8192);
            int offset = 0, filled = 0;
            ASSERT_TRUE(reader->LoadAudioFrames(0, samples, buffer.data(), int(buffer.size()), &offset, &filled));
            ASSERT_EQ(filled, samples * 4);
            const auto* got = reinterpret_cast<const std::int32_t*>(buffer.data() + offset);
            for (int i = 0; i < samples; ++i) {
                const auto* b = reinterpret_cast<const unsigned char*>(sound[k].data()) + 2 * i;
                ASSERT_EQ(got[i], std::int32_t(std::uint32_t(b[0] | b[1] << 8) << 16)) << audio << " sample " << i;
            }
        }
        OmekFormatRegistry::Unregister(OmekFreeMxfFormat());
    }

    static std::string SoundFile(const std::string& card, int k)
    {
        return card + "/CONTENTS/AUDIO/0001000" + std::to_string(k) + ".MXF";
    }
};

}  // namespace p2cardtest

using p2cardtest::P2CardTest;

TEST_P(P2CardTest, FfmpegReadsEveryFileOfTheCard)
{
    const p2cardtest::Essence& e = GetParam();
    using p2cardtest::kFrames;
    using p2cardtest::Shell;
    std::string sound[2], pictures;
    const std::string card = mDir.File("CARD");
    const std::string video = WriteCard(card, sound, &pictures);
    ASSERT_FALSE(video.empty());
    const std::string audio[2] = {SoundFile(card, 0), SoundFile(card, 1)};
    ASSERT_EQ(video, card + "/CONTENTS/VIDEO/000100.MXF");

    // One picture stream with the frames written, its essence one
    // clip-wrapped element that ffmpeg copies out whole.
    const std::string streams = Shell("ffprobe -v error -count_frames -show_entries stream=codec_type,codec_name,"
                                      "nb_read_frames -of compact '" + video + "' 2>&1");
    EXPECT_EQ(streams, "stream|codec_name=" + std::string(e.codec) + "|codec_type=video|nb_read_frames=" +
                           std::to_string(kFrames) + "\n");
    const std::string bytes = qemtest::ReadFile(video);
    klvwalk::Body body;
    std::string why;
    ASSERT_TRUE(klvwalk::ReadBody(bytes, 1, &body, &why)) << why;
    ASSERT_EQ(body.elements.size(), 1u) << "one clip-wrapped element";
    const std::string essence = bytes.substr(body.elements[0].valueAt, std::size_t(body.elements[0].length));
    if (!pictures.empty())
        EXPECT_TRUE(essence == pictures) << "the element holds other bytes than the frames given";
    const std::string copied = Shell(std::string("ffmpeg -v error -i '") + video + "' -map 0:v -c copy -f " +
                                     e.format + " - 2>&1");
    EXPECT_EQ(copied.size(), essence.size());
    EXPECT_TRUE(copied == essence) << "ffmpeg's copy differs from the essence written: " << copied.substr(0, 200);

    // DV frames have one size; AVC-Intra frames of a class too, but for the
    // parameter sets in front of the first.
    p2cardtest::CheckClipIndex(video, kFrames, e.encode != nullptr);
    // The identification items lie where the Avid-compatibility patch of
    // the card looks for them: further in for AVC-Intra pictures.
    const std::string company("\x3C\x01\x00\x20", 4);
    EXPECT_EQ(bytes.find(company), e.encode ? 1658u : 2036u);
    EXPECT_EQ(qemtest::ReadFile(audio[0]).find(company), 1658u);

    // Each sound file: one stream of the samples written, as ffmpeg copies
    // them; the edit units have one size at 25 frames a second.
    for (int k = 0; k < 2; ++k) {
        p2cardtest::CheckClipIndex(audio[k], kFrames, std::string(e.fps) == "25");
        const std::string probe = Shell("ffprobe -v error -show_entries stream=codec_type,codec_name,duration_ts "
                                        "-of compact '" + audio[k] + "' 2>&1");
        EXPECT_EQ(probe, "stream|codec_name=pcm_s16le|codec_type=audio|duration_ts=" +
                             std::to_string(sound[k].size() / 2) + "\n")
            << audio[k];
        const std::string pcm = Shell("ffmpeg -v error -i '" + audio[k] + "' -c copy -f s16le - 2>&1");
        EXPECT_EQ(pcm.size(), sound[k].size()) << audio[k];
        EXPECT_TRUE(pcm == sound[k]) << audio[k] << ": the samples differ from the ones written";
    }
    ReadBack(card, video, sound, pictures);
}

// The frame-wrapped layout the kit wrote before (each edit unit its own
// element) still reads in our reader.
TEST_P(P2CardTest, OurReaderReadsTheFrameWrappedLayout)
{
    p2cardtest::mxftk::test::SetP2FrameWrapped(true);
    std::string sound[2], pictures;
    const std::string card = mDir.File("OLD");
    const std::string video = WriteCard(card, sound, &pictures);
    ASSERT_FALSE(video.empty());
    const std::string bytes = qemtest::ReadFile(video);
    klvwalk::Body body;
    std::string why;
    ASSERT_TRUE(klvwalk::ReadBody(bytes, 1, &body, &why)) << why;
    EXPECT_EQ(body.elements.size(), std::size_t(p2cardtest::kFrames)) << "one element a frame";
    ReadBack(card, video, sound, pictures);
}

INSTANTIATE_TEST_SUITE_P(Essences, P2CardTest, ::testing::ValuesIn(p2cardtest::kEssences),
                         [](const ::testing::TestParamInfo<p2cardtest::Essence>& info) {
                             return std::string(info.param.name);
                         });
