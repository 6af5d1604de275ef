// The picture descriptor of every MXF family the product writes, read from
// the file's bytes with the keys and static local tags of SMPTE ST 377-1:
// FrameLayout, StoredWidth, StoredHeight, AspectRatio and VideoLineMap are
// there, the frame layout is the one of the decoded pictures (ffprobe's
// interlaced flag of the first picture, mediainfo's scan type), and a frame
// of separate fields stores the height of a field; ComponentDepth,
// HorizontalSubsampling and VerticalSubsampling are those of the decoded
// pictures' pixel format (ffprobe), the PictureEssenceCoding label is the
// one ST 381-1, ST 383 and the label register give the stream (its
// profile and level as ffprobe reads them, its DV kind, its VC-3
// compression id, its AVC-Intra class), and AspectRatio follows the one
// rule: the stream's aspect, else 4:3 for 720-sample standard definition
// and 16:9 for high definition.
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
#include "platform/sdk/amt/amt.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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

// A label's bytes as the register writes them ("06.0e.2b.34..."); empty
// for no label.
std::string LabelText(const std::string& label)
{
    std::string text;
    char two[4];
    for (std::size_t i = 0; i < label.size(); ++i) {
        std::snprintf(two, sizeof two, i ? ".%02x" : "%02x", static_cast<unsigned char>(label[i]));
        text += two;
    }
    return text;
}

// The frames of an elementary stream: split at each start code (at the
// MPEG-2 picture start code the sequence and GOP headers in front of the
// first picture go with it), or in equal parts where the frames have one
// size.
std::vector<std::string> Frames(const std::string& stream, const std::string& code, std::size_t count)
{
    const bool pictures = code == std::string("\x00\x00\x01\x00", 4);
    std::vector<std::string> frames;
    if (code.empty()) {
        const std::size_t size = stream.size() / count;
        for (std::size_t i = 0; size && i < count; ++i)
            frames.push_back(stream.substr(i * size, size));
        return frames;
    }
    for (std::size_t at = stream.find(code); at != std::string::npos;) {
        const std::size_t next = stream.find(code, at + code.size());
        const std::size_t from = frames.empty() && pictures ? 0 : at;
        frames.push_back(stream.substr(from, next == std::string::npos ? std::string::npos : next - from));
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
    // calls, one of the MXF library's writers, or the Avid writer layer with
    // frames ffmpeg coded (options: its compression name).
    enum Path { KitCoded, KitEncoded, KitSequence, Library, Avid } path;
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
    std::int64_t colorRange;
    // The PictureEssenceCoding label of the stream, and ffprobe's profile
    // and level of it that the label stands for (MPEG-2: "profile|level";
    // empty where the label names no profile).
    const char* coding;
    const char* profile;
};

// Interlaced MPEG-2 pictures (progressive_sequence 0), intra only.
#define MPEG2I " -c:v mpeg2video -g 1 -flags +ildct+ilme -top 1 -f mpeg2video"

// Labels of the register: MPEG-2 (ST 381-1) by profile and level, I-frame
// only or long GOP; D10; DV (ST 383); VC-3 by compression id; AVC-Intra by
// class, raster and rate; JPEG 2000.
#define MPEG2_LABEL(version, pl, gop) "06.0e.2b.34.04.01.01." version ".04.01.02.02.01." pl "." gop ".00"
#define D10_LABEL(row) "06.0e.2b.34.04.01.01.01.04.01.02.02.01.02.01." row
#define DV_LABEL(kind) "06.0e.2b.34.04.01.01.01.04.01.02.02.02." kind ".00"
#define VC3_LABEL(id) "06.0e.2b.34.04.01.01.0a.04.01.02.02.71." id ".00.00"
#define AVCI_LABEL(cls, variant) "06.0e.2b.34.04.01.01.0a.04.01.02.02.01.32." cls "." variant
#define J2K_LABEL(version) "06.0e.2b.34.04.01.01." version ".04.01.02.02.03.01.01.7f"

const Family kFamilies[] = {
    // The kit's families.
    {"imx", Family::KitCoded, OmekVIVEv::TypeXdcamImx, 122, 720, 608, 2,
     "-vf scale=720:608 -aspect 4:3 -pix_fmt yuv422p -b:v 30M -minrate 30M -maxrate 30M -bufsize 1200k" MPEG2I, "\x00\x00\x01\xB3",
     nullptr, nullptr, 720, 304, 4, 3, 7, 320, 0, D10_LABEL("05"), "4:2:2|5"},  // 30 Mbit/s, 625 lines
    {"xdcamhd", Family::KitCoded, OmekVIVEv::TypeXdcamHd, 137, 1920, 1080, 2,
     "-vf scale=1920:1080 -aspect 16:9 -pix_fmt yuv422p -b:v 50M" MPEG2I, "\x00\x00\x01\xB3", nullptr, nullptr, 1920, 544,
     16, 9, 21, 584, 0, MPEG2_LABEL("03", "04", "02"), "4:2:2|2"},
    {"xdcamhd35", Family::KitCoded, OmekVIVEv::TypeXdcamHd, 126, 1440, 1080, 2,
     "-vf scale=1440:1080 -aspect 16:9 -pix_fmt yuv420p -b:v 35M" MPEG2I, "\x00\x00\x01\xB3", nullptr, nullptr, 1440, 544,
     16, 9, 21, 584, 0, MPEG2_LABEL("08", "05", "02"), "Main|6"},
    {"xdcamhd35_longgop", Family::KitCoded, OmekVIVEv::TypeXdcamHd, 138, 1920, 1080, 2,
     "-vf scale=1920:1080 -aspect 16:9 -pix_fmt yuv420p -b:v 35M -c:v mpeg2video -g 12 -bf 0 -flags +ildct+ilme -top 1 "
     "-f mpeg2video", "\x00\x00\x01\x00", nullptr, nullptr, 1920, 544, 16, 9, 21, 584, 0, MPEG2_LABEL("03", "03", "03"),
     "Main|4"},
    {"mpeg2", Family::KitCoded, OmekVIVEv::TypeOp1aMpeg2, 137, 1920, 1080, 2,
     "-vf scale=1920:1080 -aspect 16:9 -pix_fmt yuv422p -b:v 50M" MPEG2I, "\x00\x00\x01\xB3", nullptr, nullptr, 1920, 544,
     16, 9, 21, 584, 0, MPEG2_LABEL("03", "04", "02"), "4:2:2|2"},
    {"xdcamdv", Family::KitCoded, OmekVIVEv::TypeXdcamDv, 133, 720, 576, 2, "-c:v dvvideo -pix_fmt yuv420p -f dv", nullptr,
     nullptr, nullptr, 720, 288, 4, 3, 23, 335, 0, DV_LABEL("01.02"), ""},  // IEC 625/50
    {"dvcpro", Family::KitCoded, OmekVIVEv::TypeOp1aDvcpro, 133, 720, 576, 2, "-c:v dvvideo -pix_fmt yuv420p -f dv",
     nullptr, nullptr, nullptr, 720, 288, 4, 3, 23, 335, 0, DV_LABEL("01.02"), ""},
    {"dvcpro25", Family::KitCoded, OmekVIVEv::TypeOp1aDvcpro, 129, 720, 576, 2, "-c:v dvvideo -pix_fmt yuv411p -f dv",
     nullptr, nullptr, nullptr, 720, 288, 4, 3, 23, 335, 0, DV_LABEL("02.02"), ""},  // DV-based 25 625/50
    {"dnxhd", Family::KitCoded, OmekVIVEv::TypeOp1aDnxhd, 106, 1920, 1080, 1,
     "-vf scale=1920:1080 -c:v dnxhd -b:v 36M -pix_fmt yuv422p -f dnxhd", nullptr, nullptr, nullptr, 1920, 1080, 16, 9,
     21, 0, 0, VC3_LABEL("13"), ""},  // compression id 1253
    {"dnxhd_i", Family::KitCoded, OmekVIVEv::TypeOp1aDnxhd, 106, 1920, 1080, 2,
     "-vf scale=1920:1080 -c:v dnxhd -b:v 120M -pix_fmt yuv422p -flags +ildct -f dnxhd", nullptr, nullptr, nullptr,
     1920, 540, 16, 9, 21, 584, 0, VC3_LABEL("08"), ""},  // 1242
    {"jp2k", Family::KitCoded, OmekVIVEv::TypeOp1aJp2k, 164, 720, 576, 1,
     "-c:v jpeg2000 -pix_fmt yuv422p -f rawvideo", "\xFF\x4F\xFF\x51", nullptr, nullptr, 720, 576, 4, 3, 1, 0, 256,
     J2K_LABEL("07"), ""},
    {"avcintra", Family::KitEncoded, OmekVIVEv::TypeOp1aAvcIntra, 143, 1920, 1080, 2, nullptr, nullptr, nullptr,
     nullptr, 1920, 544, 16, 9, 21, 584, 0, AVCI_LABEL("31", "02"), ""},  // class 100, 1080/50i
    {"opatom", Family::KitSequence, OmekVIVEv::TypeAvidOpAtom, 106, 1920, 1080, 1,
     "-vf scale=1920:1080 -c:v dnxhd -b:v 36M -pix_fmt yuv422p -f dnxhd", nullptr, nullptr,
     "pixel=106,fps=25,essence=3,channels=0", 1920, 1080, 16, 9, 21, 0, 0, VC3_LABEL("13"), ""},
    {"p2avcintra", Family::KitSequence, OmekVIVEv::TypeP2, 143, 1920, 1080, 2, nullptr, nullptr, nullptr,
     "pixel=143,fps=25,fields=2,essence=3,channels=2,uuid=00112233445566778899aabbccddeeff", 1920, 544, 16, 9, 21,
     584, 0, AVCI_LABEL("31", "02"), ""},
    // The Avid writer layer's OP-Atom video files.
    {"avid_dnxhd", Family::Avid, 0, 106, 1920, 1080, 1,
     "-vf scale=1920:1080 -c:v dnxhd -b:v 36M -pix_fmt yuv422p -f dnxhd", nullptr, nullptr, "DNxHD", 1920, 1080, 16,
     9, 21, 0, 0, VC3_LABEL("13"), ""},
    {"avid_dv", Family::Avid, 0, 133, 720, 576, 2, "-c:v dvvideo -pix_fmt yuv420p -f dv", nullptr, nullptr, "Avid::DV",
     720, 288, 4, 3, 23, 335, 0, DV_LABEL("01.02"), ""},
    // The MXF library's writers.
    {"lib_op1a_imx", Family::Library, 0, 122, 720, 576, 2, nullptr, nullptr,
     [] { return new OmekFreeMxfWriterOp1aImx(); }, "x=720,y=576,pixel=122,fps=25,fields=2,channels=4,bits=24", 720,
     304, 4, 3, 7, 320, 0, D10_LABEL("01"), "4:2:2|5"},
    {"lib_op1a_mpeg2", Family::Library, 0, 204, 1920, 1080, 2, nullptr, nullptr,
     [] { return new OmekFreeMxfWriterMpeg2(); }, "x=1920,y=1080,pixel=204,fps=25,fields=2,channels=0", 1920, 544,
     16, 9, 21, 584, 0, MPEG2_LABEL("03", "04", "02"), "4:2:2|2"},
    {"lib_xdcamhd", Family::Library, 0, 126, 1920, 1080, 2, nullptr, nullptr,
     [] { return new OmekFreeMxfWriterXdcamhd(); }, "x=1920,y=1080,pixel=126,fps=25,fields=2,essence=1", 1920, 544,
     16, 9, 21, 584, 0, MPEG2_LABEL("03", "04", "03"), "4:2:2|2"},
    {"lib_xdcamdv", Family::Library, 0, 133, 720, 576, 2, nullptr, nullptr,
     [] { return new OmekFreeMxfWriterXdcamdv(); }, "x=720,y=576,pixel=133,fps=25,fields=2,essence=1", 720, 288, 4, 3,
     23, 335, 0, DV_LABEL("01.02"), ""},
    {"lib_as11_imx", Family::Library, 0, 122, 720, 576, 2, nullptr, nullptr,
     [] { return new OmekFreeMxfWriterAs11(); }, "x=720,y=576,pixel=122,fps=25,fields=2,channels=4,bits=24,count=2",
     720, 304, 4, 3, 7, 320, 0, D10_LABEL("01"), "4:2:2|5"},
    {"lib_as02_imx", Family::Library, 0, 122, 720, 608, 2, nullptr, nullptr,
     [] { return new OmekFreeMxfWriterAs02Essence(); }, "x=720,y=608,pixel=122,fps=25,fields=2,channels=0", 720, 304,
     4, 3, 7, 320, 0, D10_LABEL("01"), "4:2:2|5"},
    {"lib_imf_j2k", Family::Library, 0, 164, 1280, 720, 1,
     "-vf scale=1280:720 -c:v jpeg2000 -pix_fmt yuv422p -f rawvideo", "\xFF\x4F\xFF\x51",
     [] { return new OmekFreeMxfWriterImfEssence(); }, "x=1280,y=720,pixel=164,fps=25,fields=1,channels=0", 1280, 720,
     16, 9, 26, 0, 0, J2K_LABEL("0a"), ""},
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
        case Family::Avid: {
            // A local clip of the Avid writer layer: its video track file.
            AmtSession session;
            const std::string base = mDir.File(c.name);
            const std::string properties = std::string("<compressionType>") + c.options +
                                           "</compressionType><framesPerSecond>25</framesPerSecond>";
            EXPECT_EQ(CreateAmtFile(&session, base.c_str(), properties.c_str(), "", 0, 0), AMT_OK);
            EXPECT_EQ(CreateAmtTrack(&session, 0, 0), AMT_OK);
            for (const std::string& f : frames)
                EXPECT_EQ(WriteAmtTrackSample(&session, 0, reinterpret_cast<const unsigned char*>(f.data()),
                                              std::int32_t(f.size())),
                          AMT_OK);
            EXPECT_EQ(CloseAmtFile(&session), AMT_OK);
            return base + ".V01.mxf";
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
    using picturedescriptortest::LabelText;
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

    // Depth and subsampling of the decoded pictures' pixel format.
    const std::string format = Shell("ffprobe -v error -select_streams v:0 -show_entries stream=pix_fmt,profile,level "
                                     "-of default=nw=1 '" + path + "' 2>&1");
    const struct {
        const char* name;
        int depth, hsub, vsub;
    } kFormats[] = {{"yuv420p", 8, 2, 2},     {"yuv422p", 8, 2, 1},     {"yuv411p", 8, 4, 1},
                    {"yuv444p", 8, 1, 1},     {"yuv420p10le", 10, 2, 2}, {"yuv422p10le", 10, 2, 1},
                    {"yuv444p10le", 10, 1, 1}};
    const auto* known = std::find_if(std::begin(kFormats), std::end(kFormats), [&](const auto& f) {
        return format.find(std::string("pix_fmt=") + f.name + "\n") != std::string::npos;
    });
    ASSERT_NE(known, std::end(kFormats)) << format;
    EXPECT_EQ(d.depth, known->depth) << "ComponentDepth of " << known->name;
    EXPECT_EQ(d.hsub, known->hsub) << "HorizontalSubsampling of " << known->name;
    EXPECT_EQ(d.vsub, known->vsub) << "VerticalSubsampling of " << known->name;

    // The coding label the register gives the stream, whose MPEG-2 profile
    // and level are the ones the label names.
    if (*c.profile) {
        const std::string profile = c.profile;
        const std::size_t bar = profile.find('|');
        EXPECT_NE(format.find("profile=" + profile.substr(0, bar) + "\n"), std::string::npos) << format;
        EXPECT_NE(format.find("level=" + profile.substr(bar + 1) + "\n"), std::string::npos) << format;
    }
    EXPECT_EQ(LabelText(d.coding), c.coding);
    // A DV container says which DV it holds, not "source undefined".
    if (d.container.size() == 16 && d.container[13] == 0x02)
        EXPECT_NE(std::uint8_t(d.container[14]), 0x7Fu) << LabelText(d.container);
}

INSTANTIATE_TEST_SUITE_P(Families, PictureDescriptorTest, ::testing::ValuesIn(picturedescriptortest::kFamilies),
                         [](const ::testing::TestParamInfo<picturedescriptortest::Family>& info) { return std::string(info.param.name); });
