// The bytes of every MXF writer flavour of the MXF library (OP1a and its
// family, XDCAM, XAVC, AS-02 and IMF essence, AS-11, timed text), picture
// and sound through the clip as a recording hands them over, compared with
// the digests recorded from the writers before (identifiers, time and
// platform fixed); ffprobe reads every file. Pictures shorter than the
// coding writers' own: the D-10 writers' bytes the same whatever the
// process did before, the MPEG-2 writers refuse them.
#include "MxfClipFixture.h"

#include "libqemmxf/MxfHelpers.h"
#include "omek/mxfclip/OmekFreeMxfWriterAs02Essence.h"
#include "omek/mxfclip/OmekFreeMxfWriterAs11.h"
#include "omek/mxfclip/OmekFreeMxfWriterOp1a.h"
#include "omek/mxfclip/OmekFreeMxfWriterOp1aMpeg.h"
#include "omek/mxfclip/OmekFreeMxfWriterTimedText.h"
#include "omek/mxfclip/OmekFreeMxfWriterXavc.h"
#include "omek/mxfclip/OmekFreeMxfWriterXdcam.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/mxf/WrittenBytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Flavour {
    const char* name;
    OmekIo* (*make)();
    const char* options;
    const char* input;   // ffmpeg's lavfi source; null for timed text
    const char* encode;  // ffmpeg's options making the elementary stream
    const char* split;   // start code of each frame, "mpeg2" or "" (one size)
    int frames;
    const char* codec;   // ffprobe's name of the first stream's codec
};

template <class W> OmekIo* Make()
{
    return new W();
}

const char kSd[] = "testsrc=size=720x576:rate=25";
const char kHd[] = "testsrc=size=1920x1080:rate=25";
const char kHd720[] = "testsrc=size=1280x720:rate=50";
const char kImx[] = "-vf scale=720:608 -c:v mpeg2video -g 1 -pix_fmt yuv422p -b:v 30M -maxrate 50M -bufsize 2000000 -f mpeg2video";
const char kSequence[] = "\x00\x00\x01\xB3";
const char kAvcIntra100[] = "-c:v libx264 -pix_fmt yuv422p10le -x264-params avcintra-class=100 -f h264";

const Flavour kFlavours[] = {
    {"op1a_imx", &Make<OmekFreeMxfWriterOp1aImx>, "x=720,y=576,pixel=122,fps=25,fields=2,channels=4,bits=24", kSd,
     kImx, kSequence, 3, "mpeg2video"},
    {"op1a_mpeg2_intra", &Make<OmekFreeMxfWriterMpeg2>, "x=1920,y=1080,pixel=204,fps=25,fields=2,channels=2,bits=24",
     kHd, "-c:v mpeg2video -g 1 -pix_fmt yuv422p -b:v 40M -f mpeg2video", kSequence, 2, "mpeg2video"},
    {"op1a_avcintra", &Make<OmekFreeMxfWriterOp1aAVCIntra>,
     "x=1920,y=1080,pixel=143,fps=25,fields=1,channels=2,bits=24", kHd, kAvcIntra100, "", 2, "h264"},
    {"op1a_avc_proxy", &Make<OmekFreeMxfWriterOp1aAvcProxy>,
     "x=320,y=240,pixel=190,fps=25,fields=1,essence=1", "testsrc=size=320x240:rate=25",
     "-c:v libx264 -profile:v baseline -g 4 -pix_fmt yuv420p -x264-params aud=1 -f h264", "\x00\x00\x00\x01\x09", 12,
     "h264"},
    {"op1a_hdf2", &Make<OmekFreeMxfWriterOp1aHdf2>, "x=1920,y=1080,pixel=192,fps=25,channels=2,bits=24", kHd,
     "-c:v libx264 -pix_fmt yuv422p10le -x264-params avcintra-class=100:interlaced=1:tff=1 -f h264", "", 2, "h264"},
    {"op1a_hdf3", &Make<OmekFreeMxfWriterOp1aHdf3>, "x=1280,y=720,pixel=192,fps=50,channels=2,bits=24", kHd720,
     kAvcIntra100, "", 2, "h264"},
    {"xavc", &Make<OmekFreeMxfWriterXAVC>, "x=1920,y=1080,pixel=192,fps=25,fields=1,channels=2,bits=24", kHd,
     kAvcIntra100, "", 2, "h264"},
    {"xdcam_hd", &Make<OmekFreeMxfWriterXdcamhd>, "x=1920,y=1080,pixel=137,fps=25,fields=2,channels=4,bits=24", kHd,
     "-c:v mpeg2video -g 6 -bf 2 -pix_fmt yuv422p -b:v 50M -f mpeg2video", "mpeg2", 8, "mpeg2video"},
    {"xdcam_imx", &Make<OmekFreeMxfWriterXdcamimx>, "x=720,y=576,pixel=122,fps=25,fields=2,channels=4,bits=24", kSd,
     kImx, kSequence, 3, "mpeg2video"},
    {"xdcam_dv", &Make<OmekFreeMxfWriterXdcamdv>, "x=720,y=576,pixel=133,fps=25,fields=2,channels=4,bits=16", kSd,
     "-c:v dvvideo -pix_fmt yuv420p -f dv", "", 3, "dvvideo"},
    {"as02_imx", &Make<OmekFreeMxfWriterAs02Essence>, "x=720,y=608,pixel=122,fps=25,fields=2,channels=0", kSd, kImx,
     kSequence, 3, "mpeg2video"},
    {"imf_jp2k", &Make<OmekFreeMxfWriterImfEssence>, "x=640,y=360,pixel=164,fps=25,fields=1,channels=0",
     "testsrc=size=640x360:rate=25", "-c:v jpeg2000 -pix_fmt yuv422p -f rawvideo", "\xFF\x4F\xFF\x51", 2,
     "jpeg2000"},
    // The AS-11 file as the AS-11 broker's member writes it, and as the
    // broker writes it (with the metadata it derives from the clip).
    {"as11_imx", &Make<OmekFreeMxfWriterAs11Imp>, "x=720,y=576,pixel=122,fps=25,channels=4,bits=24,count=3", kSd, kImx,
     kSequence, 3, "mpeg2video"},
    {"as11_broker_imx", &Make<OmekFreeMxfWriterAs11>, "x=720,y=576,pixel=122,fps=25,channels=4,bits=24,count=3", kSd,
     kImx, kSequence, 3, "mpeg2video"},
    {"op1a_timed_text", &Make<OmekFreeMxfWriterOp1aTimedText>, "fps=24,count=48", nullptr, nullptr, nullptr, 0,
     "ttml"},
};

// The digests recorded from the writers before they waited on room and
// wrote an edit unit in one call.
const std::vector<qemtest::RecordedDigests> kRecorded = {
    {"op1a_imx", "7ab2b858e43fb5d9", "cd4ac2aeeca1f9b3"},
    {"op1a_mpeg2_intra", "3710f5d4ead9ca0f", "595736487d60be68"},
    {"op1a_avcintra", "421f025ef3ac83a6", "6cd8a7a907432160"},
    {"op1a_avc_proxy", "9ce85c1a89d68764", "09d4ae1ce7878c82"},
    {"op1a_hdf2", "45bc3f5965822348", "5bc116ee363c7daa"},
    {"op1a_hdf3", "396cd9821bd86808", "c70245463b723e18"},
    {"xavc", "421f025ef3ac83a6", "5b78a4a731e67e96"},
    {"xdcam_hd", "1c6834aa7f7ad33a", "526f5770cb08f49e"},
    {"xdcam_imx", "7ab2b858e43fb5d9", "41646afec3b3d180"},
    {"xdcam_dv", "cfb12321e5ba3089", "f1788135b42e1f5c"},
    {"as02_imx", "7ab2b858e43fb5d9", "ab7ad066ba48672a"},
    {"imf_jp2k", "7bf6c604513cfe4f", "2cd461a0f5f11bf9"},
    {"as11_imx", "7ab2b858e43fb5d9", "7e81f75ded9a549c"},
    {"as11_broker_imx", "7ab2b858e43fb5d9", "0992c53443369848"},
    {"op1a_timed_text", "ca860a2cf409dd4b", "1274a5520f9adc14"},
};

const char kTimedText[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tt xmlns=\"http://www.w3.org/ns/ttml\"><head></head><body><div>"
    "<p begin=\"00:00:00.500\" end=\"00:00:01.500\">Recorded</p></div></body></tt>";

class MxfWrittenBytes : public ::testing::TestWithParam<Flavour> {
protected:
    void SetUp() override { ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary()); }
    qemtest::TempDir mDir;
};

void PrintTo(const Flavour& f, std::ostream* out)
{
    *out << f.name;
}

}  // namespace

TEST_P(MxfWrittenBytes, FilesKeepTheirRecordedBytes)
{
    const Flavour& f = GetParam();
    std::vector<std::string> frames;
    if (f.input) {
        frames = qemtest::FfmpegFrames(mDir.Path(), f.frames, f.input, f.encode, f.split);
        ASSERT_EQ(frames.size(), std::size_t(f.frames)) << "ffmpeg made no essence";
    } else {
        frames.push_back(kTimedText);
    }
    const std::string folder = mDir.File(f.name);
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    const std::string path = folder + "/" + f.name + ".mxf";
    {
        QemLog::Capture capture;
        qemtest::FixedWriting fixed(std::stoull(qemtest::Digest(f.name), nullptr, 16));
        std::unique_ptr<OmekIo> clip(f.make());
        ASSERT_TRUE(clip->CreateSequence(path.c_str(), f.options)) << ::testing::PrintToString(capture.OmekTexts());
        if (!f.input) {
            auto* text = dynamic_cast<OmekFreeMxfWriterOp1aTimedText*>(clip.get());
            ASSERT_TRUE(text && text->PutSubtitleString(kTimedText));
        }
        clip->mVideo.mBypassCodec = true;
        const int channels = clip->mAudio.mChannels;
        const int samples = static_cast<int>(48000 / clip->mFrameRate + 0.5);
        std::vector<int> sound(static_cast<std::size_t>(samples) * static_cast<std::size_t>(channels > 0 ? channels : 1));
        for (int k = 0; k < f.frames; ++k) {
            clip->mTimeCode = 0x10000000 + k;
            ASSERT_TRUE(clip->PutFrame(frames[k].data(), int(frames[k].size()), 0, int(frames[k].size())))
                << k << ::testing::PrintToString(capture.OmekTexts());
            if (channels > 0) {
                for (std::size_t i = 0; i < sound.size(); ++i)
                    sound[i] = static_cast<int>((i * 2654435761u + std::size_t(k) * 40503u) & 0xFFFFFF00u);
                ASSERT_TRUE(clip->SaveAudioFrames(0, samples, channels, 0, sound.data(), int(sound.size() * 4)))
                    << k << ::testing::PrintToString(capture.OmekTexts());
            }
        }
        ASSERT_TRUE(clip->EndWriting()) << ::testing::PrintToString(capture.OmekTexts());
    }
    std::vector<std::string> files;
    std::istringstream list(qemtest::CommandOutput("find '" + folder + "' -type f -iname '*.mxf' | sort"));
    for (std::string line; std::getline(list, line);)
        files.push_back(line);
    ASSERT_FALSE(files.empty());
    std::vector<std::string> bytes;
    for (const std::string& file : files)
        bytes.push_back(qemtest::ReadFile(file));
    const std::string probe = qemtest::CommandOutput(
        "ffprobe -v error -count_packets -show_entries stream=codec_name,nb_read_packets -of compact '" + path +
        "' 2>&1");
    EXPECT_NE(probe.find(std::string("codec_name=") + f.codec), std::string::npos) << probe;
    if (f.input)
        EXPECT_NE(probe.find("nb_read_packets=" + std::to_string(f.frames)), std::string::npos) << probe;
    qemtest::ExpectRecordedDigests(kRecorded, f.name, qemtest::Digest(frames), qemtest::Digest(bytes));
}

INSTANTIATE_TEST_SUITE_P(Flavours, MxfWrittenBytes, ::testing::ValuesIn(kFlavours),
                         [](const ::testing::TestParamInfo<Flavour>& info) { return std::string(info.param.name); });

namespace {

// ffmpeg's test pictures as 8-bit UYVY, count frames of width x height.
std::vector<std::string> UyvyFrames(const std::string& folder, int count, const char* size)
{
    return qemtest::SplitFixed(qemtest::CommandOutput("ffmpeg -v error -threads 1 -f lavfi -i testsrc=size=" +
                                                      std::string(size) + ":rate=25 -frames:v " +
                                                      std::to_string(count) +
                                                      " -pix_fmt uyvy422 -f rawvideo - 2>/dev/null"),
                               static_cast<std::size_t>(count));
}

// Writes the uncompressed frames through a fresh writer of type W (four
// channels of silence beside them where the clip has sound); the digest of
// the file, empty when a call failed.
template <class W>
std::string EncodedFileDigest(const std::string& path, const char* options, const std::vector<std::string>& frames)
{
    QemLog::Capture capture;
    qemtest::FixedWriting fixed(0x5eed);
    std::unique_ptr<OmekIo> clip(new W());
    if (!clip->CreateSequence(path.c_str(), options)) {
        ADD_FAILURE() << ::testing::PrintToString(capture.OmekTexts());
        return "";
    }
    const int channels = clip->mAudio.mChannels;
    std::vector<int> sound(1920 * static_cast<std::size_t>(channels > 0 ? channels : 1), 0);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        clip->mTimeCode = 0x10000000 + static_cast<int>(k);
        if (!clip->PutFrame(frames[k].data(), int(frames[k].size()), 0, int(frames[k].size())) ||
            (channels > 0 && !clip->SaveAudioFrames(0, 1920, channels, 0, sound.data(), int(sound.size() * 4)))) {
            ADD_FAILURE() << k << ::testing::PrintToString(capture.OmekTexts());
            return "";
        }
    }
    if (!clip->EndWriting()) {
        ADD_FAILURE() << ::testing::PrintToString(capture.OmekTexts());
        return "";
    }
    clip.reset();
    return qemtest::FileDigest(path);
}

}  // namespace

// A D-10 writer given frames shorter than its pictures codes the lines they
// lack as black: the file equals the one of the same frames made whole with
// black lines, whatever the process did before (another writer's buffers
// freed, the writer's scratch memory taken from them), first or again.
TEST(EncodedBytes, ShortD10FramesAreCodedAloneWhateverRanBefore)
{
    ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary());
    qemtest::TempDir dir;
    const std::vector<std::string> whole = UyvyFrames(dir.Path(), 3, "720x576");
    ASSERT_EQ(whole.size(), 3u) << "ffmpeg made no pictures";
    const std::size_t line = 720 * 2, kept = 500;
    std::vector<std::string> shortFrames, padded;
    for (const std::string& f : whole) {
        shortFrames.push_back(f.substr(0, kept * line));
        std::string black;
        for (std::size_t i = 0; i < (576 - kept) * line; i += 4)
            black += std::string("\x80\x10\x80\x10", 4);
        padded.push_back(shortFrames.back() + black);
    }
    std::vector<std::string> hd;
    for (int k = 0; k < 2; ++k)
        hd.push_back(std::string(5120u * 1080u, static_cast<char>(0x20 + k)));
    // The lower field first (topfield=1): the picture moves down one line.
    const struct {
        const char* name;
        std::string (*write)(const std::string&, const char*, const std::vector<std::string>&);
        const char* options;
    } writers[] = {{"op1a", &EncodedFileDigest<OmekFreeMxfWriterOp1aImx>,
                    "x=720,y=576,pixel=122,fps=25,fields=2,channels=4,bits=24"},
                   {"op1a lower field first", &EncodedFileDigest<OmekFreeMxfWriterOp1aImx>,
                    "x=720,y=576,pixel=122,fps=25,fields=2,channels=4,bits=24,topfield=1"},
                   {"xdcam", &EncodedFileDigest<OmekFreeMxfWriterXdcamimx>,
                    "x=720,y=576,pixel=122,fps=25,fields=2,channels=4,bits=24"}};
    std::string first[3];
    for (int i = 0; i < 3; ++i)
        first[i] = writers[i].write(dir.File("first.mxf"), writers[i].options, shortFrames);
    // Another writer runs and frees what it used.
    EXPECT_FALSE(EncodedFileDigest<OmekFreeMxfWriterOp1aAVCIntra>(
                     dir.File("hd.mxf"), "x=1920,y=1080,pixel=143,fps=25,fields=1,channels=0", hd)
                     .empty());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(writers[i].name);
        const std::string again = writers[i].write(dir.File("again.mxf"), writers[i].options, shortFrames);
        const std::string black = writers[i].write(dir.File("black.mxf"), writers[i].options, padded);
        ASSERT_FALSE(black.empty());
        EXPECT_EQ(first[i], black);
        EXPECT_EQ(again, black);
    }
    EXPECT_NE(first[0], first[1]);
}

// An MPEG-2 writer refuses a frame shorter than its picture, with the
// reason, where its encoder read on behind the frame (or its scaler kept
// what the scaling buffer held).
TEST(EncodedBytes, ShortMpeg2FramesAreRefused)
{
    ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary());
    qemtest::TempDir dir;
    const std::string frame(1920u * 2 * 1000, static_cast<char>(0x40));
    for (const char* options : {"x=1920,y=1080,pixel=137,fps=25,fields=2,channels=4,bits=24",
                                "x=1920,y=1080,pixel=204,fps=25,fields=2,channels=2,bits=24"}) {
        SCOPED_TRACE(options);
        QemLog::Capture capture;
        std::unique_ptr<OmekIo> clip(std::string(options).find("=137") != std::string::npos
                                         ? static_cast<OmekIo*>(new OmekFreeMxfWriterXdcamhd())
                                         : new OmekFreeMxfWriterMpeg2());
        ASSERT_TRUE(clip->CreateSequence(dir.File("short.mxf").c_str(), options));
        EXPECT_FALSE(clip->PutFrame(frame.data(), int(frame.size()), 0, int(frame.size())));
        EXPECT_TRUE(capture.HasPart("a frame of 3840000 bytes is shorter than the 4147200 bytes of a 1920 x 1080 "
                                    "picture"))
            << ::testing::PrintToString(capture.OmekTexts());
        clip->EndWriting();
    }
}
