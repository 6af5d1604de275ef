// The bytes of every VIVEv writer flavour, picture and sound through the
// clip as a recording hands them over, compared with the digests recorded
// from the writers before (identifiers, time and platform fixed), however
// fast the kit's flush threads are; every file is read by ffprobe. The
// XDCAM IMX clip's bytes of pictures shorter than its own.
#include "omek/io/OmekCreateContext.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/kits/OmekVIVEv.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/sdk/vivev/mxf_tk.h"
#include "testing/common/TestSupport.h"
#include "testing/mxf/WrittenBytes.h"
#include "VIVEvKitTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace mxftk = opencube::mxf_tk_2_7;

namespace {

struct Flavour {
    const char* name;
    const OmekFormatModule& (*module)();
    int x, y;
    const char* options;
    const char* input;   // ffmpeg's lavfi source
    const char* encode;  // ffmpeg's options making the elementary stream
    const char* split;   // start code of each frame, "mpeg2" or "" (one size)
    int frames;
    const char* codec;   // ffprobe's name of the picture codec
};

const char kSd[] = "testsrc=size=720x576:rate=25";
const char kHd[] = "testsrc=size=1920x1080:rate=25";

const Flavour kFlavours[] = {
    {"xdcam_imx", OmekVIVEvXDCamIMXFormat, 720, 576, "pixel=122,fps=25,fields=2,channels=4,bits=24", kSd,
     "-vf scale=720:608 -c:v mpeg2video -g 1 -pix_fmt yuv422p -b:v 30M -maxrate 50M -bufsize 2000000 -f mpeg2video", "\x00\x00\x01\xB3", 3,
     "mpeg2video"},
    {"xdcam_hd", OmekVIVEvXDCamHDFormat, 1920, 1080, "pixel=137,fps=25,fields=2,channels=4,bits=24", kHd,
     "-c:v mpeg2video -g 6 -bf 2 -pix_fmt yuv422p -b:v 50M -f mpeg2video", "mpeg2", 8, "mpeg2video"},
    {"xdcam_dv", OmekVIVEvXDCamDVFormat, 720, 576, "pixel=133,fps=25,fields=2,channels=4,bits=16", kSd,
     "-c:v dvvideo -pix_fmt yuv420p -f dv", "", 3, "dvvideo"},
    {"op1a_dvcpro", OmekVIVEvOP1aDVCProFormat, 720, 576, "pixel=133,fps=25,fields=2,channels=2,bits=24", kSd,
     "-c:v dvvideo -pix_fmt yuv420p -f dv", "", 3, "dvvideo"},
    {"op1a_dnxhd", OmekVIVEvOP1aDNxHDFormat, 1920, 1080, "pixel=106,fps=25,fields=1,channels=2,bits=24", kHd,
     "-c:v dnxhd -b:v 36M -pix_fmt yuv422p -f dnxhd", "", 3, "dnxhd"},
    {"op1a_jp2k", OmekVIVEvOP1aJp2kFormat, 720, 576, "pixel=164,fps=25,fields=1,channels=2,bits=24", kSd,
     "-c:v jpeg2000 -pix_fmt yuv422p -f rawvideo", "\xFF\x4F\xFF\x51", 2, "jpeg2000"},
    {"op1a_avcintra", OmekVIVEvOP1aAVCIntraFormat, 1920, 1080, "pixel=143,fps=25,fields=1,channels=2,bits=24", kHd,
     "-c:v libx264 -pix_fmt yuv422p10le -x264-params avcintra-class=100 -f h264", "", 2, "h264"},
    {"op1a_xdcam_ex", OmekVIVEvOP1aXDCamEXFormat, 1920, 1080, "pixel=166,fps=25,fields=1,channels=2,bits=16", kHd,
     "-c:v mpeg2video -g 6 -bf 2 -pix_fmt yuv420p -b:v 35M -f mpeg2video", "mpeg2", 8, "mpeg2video"},
    {"op1a_mpeg2", OmekVIVEvOP1aMPEG2Format, 1920, 1080, "pixel=126,fps=25,fields=1,channels=2,bits=24", kHd,
     "-c:v mpeg2video -g 1 -pix_fmt yuv422p -b:v 40M -f mpeg2video", "\x00\x00\x01\xB3", 2, "mpeg2video"},
    {"op_atom", OmekVIVEvFormat, 1920, 1080, "pixel=106,fps=25,essence=3,channels=2,bits=24", kHd,
     "-c:v dnxhd -b:v 36M -pix_fmt yuv422p -f dnxhd", "", 3, "dnxhd"},
    {"p2", OmekVIVEvP2Format, 720, 576,
     "pixel=133,fps=25,fields=2,essence=3,channels=2,bits=16,uuid=00112233445566778899aabbccddeeff", kSd,
     "-c:v dvvideo -pix_fmt yuv420p -f dv", "", 3, "dvvideo"},
};

// The digests recorded from the writers before they waited on room and
// wrote an edit unit in one call.
const std::vector<qemtest::RecordedDigests> kRecorded = {
    {"xdcam_imx", "7ab2b858e43fb5d9", "f8e01b7e564e2c44"},
    {"xdcam_hd", "1c6834aa7f7ad33a", "2397d14f6d9e8cb2"},
    {"xdcam_dv", "cfb12321e5ba3089", "218881c119d6ff20"},
    {"op1a_dvcpro", "cfb12321e5ba3089", "357e80c900db0ee3"},
    {"op1a_dnxhd", "9e9a95d32f5ac4d2", "27b3b41338568c3e"},
    {"op1a_jp2k", "33b40e83f6469f39", "05383e6eb595e1db"},
    {"op1a_avcintra", "421f025ef3ac83a6", "5d82bfd7fd8d8f7e"},
    {"op1a_xdcam_ex", "df6ac417a8a13886", "304299f84a0a4676"},
    {"op1a_mpeg2", "3710f5d4ead9ca0f", "62d155884bbf0eb7"},
    {"op_atom", "9e9a95d32f5ac4d2", "12c18f6d5ad0516d"},
    {"p2", "cfb12321e5ba3089", "ffae6ca1fef627c8"},
};

class VIVEvWrittenBytes : public vivevtest::KitTest, public ::testing::WithParamInterface<Flavour> {};

void PrintTo(const Flavour& f, std::ostream* out)
{
    *out << f.name;
}

std::vector<std::string> MxfFiles(const std::string& folder)
{
    std::vector<std::string> files;
    std::istringstream list(qemtest::CommandOutput("find '" + folder + "' -type f -iname '*.mxf' | sort"));
    for (std::string line; std::getline(list, line);)
        files.push_back(line);
    return files;
}

// Records the frames (and sound) through a clip of the flavour into
// folder, the frames coded or (coded false) as pictures for the clip to
// code; the path of the clip's file.
void Record(const Flavour& f, const std::vector<std::string>& frames, const std::string& folder, std::string* path,
            bool coded = true)
{
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "/CONTENTS/VIDEO' '" + folder + "/CONTENTS/AUDIO'").c_str()), 0);
    const bool p2 = &f.module() == &OmekVIVEvP2Format();
    *path = p2 ? folder + "/CONTENTS/VIDEO/0001AB.MXF" : folder + "/" + f.name + ".mxf";
    QemLog::Capture capture;
    qemtest::FixedWriting fixed(std::stoull(qemtest::Digest(f.name), nullptr, 16));
    std::unique_ptr<OmekIo> made(f.module().create(OmekCreateContext()));
    ASSERT_TRUE(made);
    OmekIo& clip = *made;
    ASSERT_TRUE(clip.CreateSequence(path->c_str(), 0, -1, f.x, f.y, f.options))
        << ::testing::PrintToString(capture.OmekTexts());
    clip.mVideo.mBypassCodec = coded;
    // A clip of picture and sound (an OP-Atom clip writes a file for each
    // channel then).
    clip.mHasAudio = clip.mAudio.mChannels > 0;
    const int channels = clip.mAudio.mChannels;
    std::vector<int> sound(1920 * static_cast<std::size_t>(channels > 0 ? channels : 1));
    for (int k = 0; k < int(frames.size()); ++k) {
        clip.mTimeCode = 0x10000000 + k;
        ASSERT_TRUE(clip.PutFrame(frames[k].data(), int(frames[k].size()), 0, int(frames[k].size())))
            << k << ::testing::PrintToString(capture.OmekTexts());
        if (channels > 0) {
            for (std::size_t i = 0; i < sound.size(); ++i)
                sound[i] = static_cast<int>((i * 2654435761u + std::size_t(k) * 40503u) & 0xFFFFFF00u);
            ASSERT_TRUE(clip.SaveAudioFrames(0, 1920, channels, 0, sound.data(), int(sound.size() * 4)))
                << k << ::testing::PrintToString(capture.OmekTexts());
        }
    }
    // The clip closes as the recording ends: the close's identification
    // may come before or after the flush thread writes the file's header.
}

std::string FilesDigest(const std::vector<std::string>& files)
{
    std::vector<std::string> bytes;
    for (const std::string& file : files)
        bytes.push_back(qemtest::ReadFile(file));
    return qemtest::Digest(bytes);
}

}  // namespace

// Each flavour twice: as the flush threads go, and with every file's first
// header held back until the close has given the file its application's
// identification. The same bytes both times, those recorded.
TEST_P(VIVEvWrittenBytes, FilesKeepTheirRecordedBytes)
{
    const Flavour& f = GetParam();
    const std::vector<std::string> frames = qemtest::FfmpegFrames(mDir.Path(), f.frames, f.input, f.encode, f.split);
    ASSERT_EQ(frames.size(), std::size_t(f.frames)) << "ffmpeg made no essence";
    const std::string folder = mDir.File(f.name);
    std::string path;
    ASSERT_NO_FATAL_FAILURE(Record(f, frames, folder, &path));
    const std::vector<std::string> files = MxfFiles(folder);
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        const std::string probe = qemtest::CommandOutput(
            "ffprobe -v error -show_entries stream=codec_type,codec_name -of compact '" + file + "' 2>&1");
        EXPECT_NE(probe.find("codec_type="), std::string::npos) << file << ": " << probe;
    }
    // The picture file of a clip of several files: the one named for the
    // clip, a P2 card's in its VIDEO folder.
    std::string pictureFile = files.front();
    for (const std::string& file : files)
        if (file == path || file.find("/VIDEO/") != std::string::npos)
            pictureFile = file;
    const std::string picture = qemtest::CommandOutput(
        "ffprobe -v error -count_packets -select_streams v -show_entries stream=codec_name,nb_read_packets -of "
        "compact '" + pictureFile + "' 2>&1");
    EXPECT_NE(picture.find(std::string("codec_name=") + f.codec), std::string::npos) << picture;
    EXPECT_NE(picture.find("nb_read_packets=" + std::to_string(f.frames)), std::string::npos) << picture;
    const std::string written = FilesDigest(files);
    qemtest::ExpectRecordedDigests(kRecorded, f.name, qemtest::Digest(frames), written);

    const std::string late = mDir.File(std::string(f.name) + "_late");
    mxftk::test::SetHoldHeaders(true);
    std::string latePath;
    Record(f, frames, late, &latePath);
    mxftk::test::SetHoldHeaders(false);
    EXPECT_EQ(FilesDigest(MxfFiles(late)), written) << "the header written after the close's identification";
}

INSTANTIATE_TEST_SUITE_P(Flavours, VIVEvWrittenBytes, ::testing::ValuesIn(kFlavours),
                         [](const ::testing::TestParamInfo<Flavour>& info) { return std::string(info.param.name); });


class VIVEvEncodedBytes : public vivevtest::KitTest {};

// The XDCAM IMX clip given pictures shorter than its own codes the lines
// they lack as black, not as the picture before left them: the file equals
// the one of the same pictures made whole with black lines.
TEST_F(VIVEvEncodedBytes, ShortImxPicturesAreCodedAlone)
{
    const std::string uyvy = qemtest::CommandOutput(
        "ffmpeg -v error -threads 1 -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 3 -pix_fmt uyvy422 -f "
        "rawvideo - 2>/dev/null");
    std::vector<std::string> frames = qemtest::SplitFixed(uyvy, 3);
    ASSERT_EQ(frames.size(), 3u) << "ffmpeg made no pictures";
    const std::size_t line = 720 * 2, kept = 500;
    std::vector<std::string> shortFrames = frames, padded = frames;
    for (std::size_t k = 1; k < frames.size(); ++k) {
        shortFrames[k] = frames[k].substr(0, kept * line);
        padded[k] = shortFrames[k];
        for (std::size_t i = 0; i < (576 - kept) * line; i += 4)
            padded[k] += std::string("\x80\x10\x80\x10", 4);
    }
    const Flavour& imx = kFlavours[0];
    std::string path;
    ASSERT_NO_FATAL_FAILURE(Record(imx, shortFrames, mDir.File("short"), &path, false));
    ASSERT_NO_FATAL_FAILURE(Record(imx, padded, mDir.File("padded"), &path, false));
    const std::string probe = qemtest::CommandOutput(
        "ffprobe -v error -count_packets -show_entries stream=codec_name,nb_read_packets -of compact '" + path +
        "' 2>&1");
    EXPECT_NE(probe.find("codec_name=mpeg2video|nb_read_packets=3"), std::string::npos) << probe;
    EXPECT_EQ(FilesDigest(MxfFiles(mDir.File("short"))), FilesDigest(MxfFiles(mDir.File("padded"))));
}
