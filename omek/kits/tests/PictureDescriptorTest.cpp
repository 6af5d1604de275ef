// The picture descriptor of every MXF family the product writes, read from
// the file's bytes with the keys and static local tags of SMPTE ST 377-1:
// FrameLayout, StoredWidth, StoredHeight, AspectRatio and VideoLineMap are
// there, the frame layout is the one of the decoded pictures (ffprobe's
// interlaced flag of the first picture, mediainfo's scan type), and a frame
// of separate fields stores the height of a field.
#include "MxfKlvWalk.h"
#include "VIVEvKitTest.h"

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"
#include "omek/kits/OmekVIVEv.h"
#include "omek/kits/OmekVIVEvImp.h"
#include "omek/mxfclip/OmekFreeMxfWriterAs02Essence.h"
#include "omek/mxfclip/OmekFreeMxfWriterAs11.h"
#include "omek/mxfclip/OmekFreeMxfWriterOp1aMpeg.h"
#include "omek/mxfclip/OmekFreeMxfWriterXdcam.h"
#include "libqemmxf/MxfHelpers.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// A namespace of its own: the unity build joins this file with the other
// kit tests.
namespace picturedescriptortest {

class Clip : public OmekVIVEv {
public:
    explicit Clip(unsigned type) : OmekVIVEv(type) {}
    void Picture(int pixel, int x, int y, int fields, bool compressed)
    {
        mIsValid = true;
        mPixel = pixel;
        mX = x;
        mY = y;
        mFrameRate = 25;
        mFields = fields;
        mHasVideo = true;
        mHasAudio = false;
        mVideo.mBypassCodec = compressed;
    }
};

std::string Shell(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

// The frames of an elementary stream: split at each start code, or in equal
// parts where the frames have one size.
std::vector<std::string> Frames(const std::string& stream, const std::string& code, std::size_t count)
{
    std::vector<std::string> frames;
    if (code.empty()) {
        const std::size_t size = stream.size() / count;
        for (std::size_t i = 0; size && i < count; ++i)
            frames.push_back(stream.substr(i * size, size));
        return frames;
    }
    for (std::size_t at = stream.find(code); at != std::string::npos;) {
        const std::size_t next = stream.find(code, at + code.size());
        frames.push_back(stream.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return frames;
}

// 8-bit 4:2:2 (UYVY) pictures with a moving ramp, the library writers'
// input.
std::vector<char> Uyvy(int width, int height, int k)
{
    std::vector<char> frame(std::size_t(width) * height * 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = (std::size_t(y) * width + x) * 2;
            frame[i] = char(128);
            frame[i + 1] = char(16 + (x + y + 8 * k) % 200);
        }
    return frame;
}

// 10-bit 4:2:2 (v210) pictures, the AVC-Intra encoder's input.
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

constexpr int kFrames = 2;

struct Family {
    const char* name;
    // How the file is written: through the kit adapter with frames ffmpeg
    // coded (encode), the kit adapter's own encoder, the kit's sequence
    // calls, or one of the MXF library's writers.
    enum Path { KitCoded, KitEncoded, KitSequence, Library } path;
    unsigned type;        // kit file type
    int pixel, x, y, fields;
    const char* encode;   // ffmpeg's options making the coded frames
    const char* split;    // 4-byte start code of each coded frame (null for fixed sizes)
    std::function<OmekIo*()> writer;  // Library: the writer
    const char* options;  // Library and KitSequence: the clip options
    // What the descriptor must say.
    std::uint32_t storedWidth, storedHeight;
    int aspectN, aspectD;
    int line1, line2;     // VideoLineMap
    // ColorRange where the family writes CDCI levels (0: not checked
    // beyond its agreement with the levels).
    std::int64_t colorRange = 0;
};

// Interlaced MPEG-2 pictures (progressive_sequence 0), intra only.
#define MPEG2I " -c:v mpeg2video -g 1 -flags +ildct+ilme -top 1 -f mpeg2video"

const Family kFamilies[] = {
    // The kit's families.
    {"imx", Family::KitCoded, OmekVIVEv::TypeXdcamImx, 122, 720, 608, 2,
     "-vf scale=720:608 -aspect 4:3 -pix_fmt yuv422p -b:v 30M -minrate 30M -maxrate 30M -bufsize 1200k" MPEG2I, "\x00\x00\x01\xB3",
     nullptr, nullptr, 720, 304, 4, 3, 7, 320},
    {"xdcamhd", Family::KitCoded, OmekVIVEv::TypeXdcamHd, 137, 1920, 1080, 2,
     "-vf scale=1920:1080 -aspect 16:9 -pix_fmt yuv422p -b:v 50M" MPEG2I, "\x00\x00\x01\xB3", nullptr, nullptr, 1920, 544,
     16, 9, 21, 584},
    {"xdcamhd35", Family::KitCoded, OmekVIVEv::TypeXdcamHd, 126, 1440, 1080, 2,
     "-vf scale=1440:1080 -aspect 16:9 -pix_fmt yuv420p -b:v 35M" MPEG2I, "\x00\x00\x01\xB3", nullptr, nullptr, 1440, 544,
     16, 9, 21, 584},
    {"mpeg2", Family::KitCoded, OmekVIVEv::TypeOp1aMpeg2, 137, 1920, 1080, 2,
     "-vf scale=1920:1080 -aspect 16:9 -pix_fmt yuv422p -b:v 50M" MPEG2I, "\x00\x00\x01\xB3", nullptr, nullptr, 1920, 544,
     16, 9, 21, 584},
    {"xdcamdv", Family::KitCoded, OmekVIVEv::TypeXdcamDv, 133, 720, 576, 2, "-c:v dvvideo -pix_fmt yuv420p -f dv", nullptr,
     nullptr, nullptr, 720, 288, 4, 3, 23, 335},
    {"dvcpro", Family::KitCoded, OmekVIVEv::TypeOp1aDvcpro, 133, 720, 576, 2, "-c:v dvvideo -pix_fmt yuv420p -f dv",
     nullptr, nullptr, nullptr, 720, 288, 4, 3, 23, 335},
    {"dnxhd", Family::KitCoded, OmekVIVEv::TypeOp1aDnxhd, 106, 1920, 1080, 1,
     "-vf scale=1920:1080 -c:v dnxhd -b:v 36M -pix_fmt yuv422p -f dnxhd", nullptr, nullptr, nullptr, 1920, 1080, 16, 9,
     21, 0},
    {"dnxhd_i", Family::KitCoded, OmekVIVEv::TypeOp1aDnxhd, 106, 1920, 1080, 2,
     "-vf scale=1920:1080 -c:v dnxhd -b:v 120M -pix_fmt yuv422p -flags +ildct -f dnxhd", nullptr, nullptr, nullptr,
     1920, 540, 16, 9, 21, 584},
    {"jp2k", Family::KitCoded, OmekVIVEv::TypeOp1aJp2k, 164, 720, 576, 1,
     "-c:v jpeg2000 -pix_fmt yuv422p -f rawvideo", "\xFF\x4F\xFF\x51", nullptr, nullptr, 720, 576, 4, 3, 1, 0, 256},
    {"avcintra", Family::KitEncoded, OmekVIVEv::TypeOp1aAvcIntra, 143, 1920, 1080, 2, nullptr, nullptr, nullptr,
     nullptr, 1920, 544, 16, 9, 21, 584},
    {"opatom", Family::KitSequence, OmekVIVEv::TypeAvidOpAtom, 106, 1920, 1080, 1,
     "-vf scale=1920:1080 -c:v dnxhd -b:v 36M -pix_fmt yuv422p -f dnxhd", nullptr, nullptr,
     "pixel=106,fps=25,essence=3,channels=0", 1920, 1080, 16, 9, 21, 0},
    {"p2avcintra", Family::KitSequence, OmekVIVEv::TypeP2, 143, 1920, 1080, 2, nullptr, nullptr, nullptr,
     "pixel=143,fps=25,fields=2,essence=3,channels=2,uuid=00112233445566778899aabbccddeeff", 1920, 544, 16, 9, 21,
     584},
    // The MXF library's writers.
    {"lib_op1a_imx", Family::Library, 0, 122, 720, 576, 2, nullptr, nullptr,
     [] { return new OmekFreeMxfWriterOp1aImx(); }, "x=720,y=576,pixel=122,fps=25,fields=2,channels=4,bits=24", 720,
     304, 4, 3, 7, 320},
    {"lib_op1a_mpeg2", Family::Library, 0, 204, 1920, 1080, 2, nullptr, nullptr,
     [] { return new OmekFreeMxfWriterMpeg2(); }, "x=1920,y=1080,pixel=204,fps=25,fields=2,channels=0", 1920, 544,
     16, 9, 21, 584},
    {"lib_xdcamhd", Family::Library, 0, 126, 1920, 1080, 2, nullptr, nullptr,
     [] { return new OmekFreeMxfWriterXdcamhd(); }, "x=1920,y=1080,pixel=126,fps=25,fields=2,essence=1", 1920, 544,
     16, 9, 21, 584},
    {"lib_as11_imx", Family::Library, 0, 122, 720, 576, 2, nullptr, nullptr,
     [] { return new OmekFreeMxfWriterAs11(); }, "x=720,y=576,pixel=122,fps=25,fields=2,channels=4,bits=24,count=2",
     720, 304, 4, 3, 7, 320},
    {"lib_as02_imx", Family::Library, 0, 122, 720, 608, 2, nullptr, nullptr,
     [] { return new OmekFreeMxfWriterAs02Essence(); }, "x=720,y=608,pixel=122,fps=25,fields=2,channels=0", 720, 304,
     4, 3, 7, 320},
    {"lib_imf_j2k", Family::Library, 0, 164, 1280, 720, 1,
     "-vf scale=1280:720 -c:v jpeg2000 -pix_fmt yuv422p -f rawvideo", "\xFF\x4F\xFF\x51",
     [] { return new OmekFreeMxfWriterImfEssence(); }, "x=1280,y=720,pixel=164,fps=25,fields=1,channels=0", 1280, 720,
     16, 9, 26, 0},
};

void PrintTo(const Family& f, std::ostream* out)
{
    *out << f.name;
}

class PictureDescriptorTest : public vivevtest::KitTest, public ::testing::WithParamInterface<Family> {
protected:
    // Writes the family's file; its path, empty after a failure.
    std::string Write(const Family& c)
    {
        // A P2 shot's video file goes into the card's folders.
        std::string path = mDir.File(std::string(c.name) + ".mxf");
        if (c.type == OmekVIVEv::TypeP2) {
            const std::string card = mDir.File(c.name);
            if (std::system(("mkdir -p '" + card + "/CONTENTS/VIDEO' '" + card + "/CONTENTS/AUDIO'").c_str()) != 0)
                return {};
            path = card + "/CONTENTS/VIDEO/0001AB.MXF";
        }
        std::vector<std::string> frames;
        if (c.encode) {
            const std::string es = mDir.File(std::string(c.name) + ".es");
            Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v " + std::to_string(kFrames) +
                  " " + c.encode + " '" + es + "' 2>&1");
            const std::string code = c.split ? std::string(c.split, 4) : std::string();
            frames = Frames(qemtest::ReadFile(es), code, kFrames);
            EXPECT_EQ(frames.size(), std::size_t(kFrames));
            if (frames.size() != std::size_t(kFrames))
                return {};
        }
        switch (c.path) {
        case Family::KitCoded:
        case Family::KitEncoded: {
            Clip clip(c.type);
            clip.Picture(c.pixel, c.x, c.y, c.fields, c.path == Family::KitCoded);
            VIVEvImp imp(clip, path);
            const std::vector<char> raw = c.path == Family::KitEncoded ? V210(c.x, c.y) : std::vector<char>();
            for (int f = 0; f < kFrames; ++f) {
                const bool put = c.path == Family::KitCoded ? imp.PutFrame(frames[f].data(), int(frames[f].size()))
                                                            : imp.PutFrame(raw.data(), int(raw.size()));
                EXPECT_TRUE(put) << f;
                if (!put)
                    return {};
            }
            EXPECT_TRUE(imp.Flush());
            return path;
        }
        case Family::KitSequence: {
            // Coded frames as they are, or pictures the kit's encoder codes.
            {
                Clip clip(c.type);
                EXPECT_TRUE(clip.CreateSequence(path.c_str(), 0, -1, c.x, c.y, c.options));
                clip.mVideo.mBypassCodec = !frames.empty();
                const std::vector<char> raw = frames.empty() ? V210(c.x, c.y) : std::vector<char>();
                for (int f = 0; f < kFrames; ++f) {
                    const char* data = frames.empty() ? raw.data() : frames[f].data();
                    const int size = frames.empty() ? int(raw.size()) : int(frames[f].size());
                    EXPECT_TRUE(clip.PutFrame(data, size, 0, size)) << f;
                }
            }
            // The shot's video file takes the card's clip name.
            if (c.type == OmekVIVEv::TypeP2) {
                const std::string video = path.substr(0, path.rfind('/'));
                path.clear();
                for (const auto& entry : std::filesystem::directory_iterator(video))
                    path = entry.path().string();
            }
            return path;
        }
        case Family::Library: {
            QemLog::Capture log;  // the writers' lines stay out of the test's output
            std::unique_ptr<OmekIo> w(c.writer());
            const bool created = w->CreateSequence(path.c_str(), c.options);
            EXPECT_TRUE(created);
            if (!created)
                return {};
            // Sound where the clip has channels (the OP1a D10 and AS-11
            // writers want them); coded frames where the writer takes them
            // as they are (JPEG 2000), else pictures it codes.
            const char* given = std::strstr(c.options, "channels=");
            const int channels = given ? std::atoi(given + 9) : 0;
            std::vector<int> audio(std::size_t(1920) * std::size_t(channels > 0 ? channels : 1));
            for (int f = 0; f < kFrames; ++f) {
                const std::vector<char> picture = frames.empty() ? Uyvy(c.x, c.y, f) : std::vector<char>();
                const char* data = frames.empty() ? picture.data() : frames[f].data();
                const int size = frames.empty() ? int(picture.size()) : int(frames[f].size());
                w->mTimeCode = 0x10000000 + f;
                EXPECT_TRUE(w->PutFrame(data, size, 0, size)) << f;
                if (channels > 0) {
                    EXPECT_TRUE(w->SaveAudioFrames(0, 1920, channels, 0, audio.data(), int(audio.size() * 4)));
                }
            }
            w.reset();
            return path;
        }
        }
        return {};
    }
};

}  // namespace picturedescriptortest

using picturedescriptortest::PictureDescriptorTest;

TEST_P(PictureDescriptorTest, RequiredItemsAndTheLayoutOfTheDecodedPictures)
{
    const picturedescriptortest::Family& c = GetParam();
    ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary());
    const std::string path = Write(c);
    using picturedescriptortest::Shell;
    ASSERT_FALSE(path.empty());

    klvwalk::PictureDescriptor d;
    std::string why;
    ASSERT_TRUE(klvwalk::ReadPictureDescriptor(qemtest::ReadFile(path), &d, &why)) << why;
    EXPECT_TRUE(d.hasFrameLayout && d.hasStoredWidth && d.hasStoredHeight && d.hasAspectRatio && d.hasLineMap)
        << "FrameLayout " << d.hasFrameLayout << ", StoredWidth " << d.hasStoredWidth << ", StoredHeight "
        << d.hasStoredHeight << ", AspectRatio " << d.hasAspectRatio << ", VideoLineMap " << d.hasLineMap;

    // The decoded pictures: ffprobe's interlaced flag of the first one, and
    // the scan type mediainfo reads from the file (with the scan of the
    // code stream it reports as the original where the two differ).
    const std::string interlaced = Shell("ffprobe -v error -select_streams v:0 -read_intervals %+#1 -show_entries "
                                         "frame=interlaced_frame -of csv=p=0 '" + path + "' 2>/dev/null");
    ASSERT_TRUE(interlaced.rfind("0", 0) == 0 || interlaced.rfind("1", 0) == 0) << interlaced;
    const bool fields = interlaced[0] == '1';
    EXPECT_EQ(d.frameLayout, fields ? 1 : 0) << "ffprobe: " << interlaced;
    EXPECT_EQ(fields, c.fields == 2);
    const std::string scan = Shell("mediainfo --Inform='Video;%ScanType%|%ScanType_Original%|' '" + path + "' 2>&1");
    const std::string type = scan.substr(0, scan.find('|'));
    if (fields)
        EXPECT_TRUE(type == "Interlaced" || type == "MBAFF") << scan;  // AVC: field pairs of MBAFF frames
    else
        EXPECT_EQ(type, "Progressive") << scan;
    EXPECT_NE(scan.find("||"), std::string::npos) << "an original scan type besides the file's: " << scan;

    EXPECT_EQ(d.storedWidth, c.storedWidth);
    EXPECT_EQ(d.storedHeight, c.storedHeight) << (fields ? "a field's height" : "the frame's height");
    EXPECT_EQ(std::int64_t(d.aspectN) * c.aspectD, std::int64_t(d.aspectD) * c.aspectN)
        << d.aspectN << "/" << d.aspectD;
    EXPECT_EQ(d.lineMap, (std::vector<std::int32_t>{c.line1, c.line2}));

    // CDCI levels come with the ColorRange they imply (ST 377-1: the code
    // values the colour difference components span): 2^d for full range
    // (black 0, white 2^d - 1), 224 x 2^(d - 8) + 1 for narrow range (16 to
    // 235 scaled to the depth), so that a reader tells the two apart.
    if (d.black >= 0 || d.white >= 0) {
        ASSERT_GE(d.depth, 8) << "levels without a component depth";
        const std::int64_t full = std::int64_t(1) << d.depth, narrow = (std::int64_t(224) << (d.depth - 8)) + 1;
        if (d.black == 0 && d.white == full - 1)
            EXPECT_EQ(d.colorRange, full) << "full range levels";
        else if (d.black == 16 << (d.depth - 8) && d.white == 235 << (d.depth - 8))
            EXPECT_EQ(d.colorRange, narrow) << "narrow range levels";
    }
    if (c.colorRange != 0)
        EXPECT_EQ(d.colorRange, c.colorRange);
    const std::string warnings = Shell("ffprobe -v warning -show_entries stream=color_range -of csv=p=0 '" + path +
                                       "' 2>&1");
    EXPECT_EQ(warnings.find("Unrecognized CDCI color range"), std::string::npos) << warnings;
}

INSTANTIATE_TEST_SUITE_P(Families, PictureDescriptorTest, ::testing::ValuesIn(picturedescriptortest::kFamilies),
                         [](const ::testing::TestParamInfo<picturedescriptortest::Family>& info) { return std::string(info.param.name); });
