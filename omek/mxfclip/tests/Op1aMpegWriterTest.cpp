// The OP1a flavours with MPEG-2 pictures: their parameter checks and
// format facts, and D10 (IMX) and MPEG-2 422 Intra files recorded through
// them that ffprobe, mediainfo, ffmpeg and our reader read back.
#include "MxfClipFixture.h"

#include "libqemmxf/MxfHelpers.h"
#include "omek/io/OmekType.h"
#include "omek/mxfclip/OmekFreeMxfWriterOp1aMpeg.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace mxfclip;

namespace {

// Creates writers of one of the two MPEG-2 flavours and feeds them synthetic pictures, then
// compares what outside tools and the clip reader see in the finished file. Parameter checks stop
// after creation and look at the captured log. The recording tests go through create, one PutFrame
// per picture with its time code set before, EndWriting and destruction, and open the file only
// after that.
template <class W>
std::unique_ptr<W> Writer(const std::string& path, const std::string& options, bool* created)
{
    std::unique_ptr<W> w(new W());
    *created = w->CreateSequence(path.c_str(), options.c_str());
    // Handed back also when CreateSequence failed, so `created` tells the outcome and the caller
    // may still read the writer's fields.
    return w;
}

// Looks for a part of a line, so the expected text need not carry the prefix the log puts in
// front.
bool HasError(QemLog::Capture& log, const std::string& text)
{
    for (const std::string& line : log.OmekTexts(OmekLogError))
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// 8-bit 4:2:2 (UYVY) with a luma of its own per frame.
std::vector<char> UyvyFrame(int width, int height, int k)
{
    // Two bytes per pixel: 720x576 gives 829440 bytes. Even bytes are chroma, held at the neutral
    // 128, odd bytes are luma.
    std::vector<char> frame(static_cast<std::size_t>(width) * height * 2);
    // Frames 0, 1 and 2 get luma 60, 100 and 140. The values rise only up to k = 4 (220); k = 5
    // would be 260 and wrap to 4, which breaks a check for rising greys.
    const char luma = static_cast<char>(60 + 40 * k);
    for (std::size_t i = 0; i < frame.size(); i += 2) {
        frame[i] = static_cast<char>(128);
        frame[i + 1] = luma;
    }
    return frame;
}

// Gives each test its own temporary directory and the reader's format registration from the base
// class. Its helpers use ASSERT macros, which leave only the helper itself, so a test that must
// stop after a failed recording wraps the call in ASSERT_NO_FATAL_FAILURE.
class Op1aMpegFlavour : public FreeMxfClipTest {
protected:
    // A failed load is fatal here, and gtest then skips the test body.
    void SetUp() override { ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary()); }

    // Records count frames with stereo (or channels) audio; the writer's
    // error lines of the MXF modules fail the test.
    template <class W>
    void Record(const std::string& path, const std::string& options, int width, int height, int channels, int count)
    {
        // Capturing starts before the writer exists, so errors from its creation are seen too.
        QemLog::Capture log;
        bool ok = false;
        auto w = Writer<W>(path, options, &ok);
        ASSERT_TRUE(ok);
        // 1920 samples per channel are one picture's share at 48000 Hz and 25 frames per second,
        // so Record fits only clips of that rate. Four channels make 7680 ints, or 30720 bytes per
        // call.
        std::vector<int> audio(1920 * static_cast<std::size_t>(channels));
        for (int k = 0; k < count; ++k) {
            std::vector<char> frame = UyvyFrame(width, height, k);
            // The hex digits read as hh:mm:ss:ff, so frame 0 is 10:00:00:00, the start time code
            // the tests look for in ffprobe's output.
            w->mTimeCode = 0x10000000 + k;
            ASSERT_TRUE(w->PutFrame(frame.data(), static_cast<int>(frame.size()), 0, static_cast<int>(frame.size())))
                << k;
            // A ramp that differs per frame, with the 16-bit value in the upper half of each int:
            // for k = 0, sample 1 is 977 << 16.
            for (std::size_t i = 0; i < audio.size(); ++i)
                audio[i] = static_cast<int>((i * 977 + static_cast<std::size_t>(k)) % 65536) << 16;
            ASSERT_TRUE(w->SaveAudioFrames(0, 1920, channels, 0, audio.data(), static_cast<int>(audio.size() * 4)));
        }
        ASSERT_TRUE(w->EndWriting());
        // Destroyed before the log is read, so that errors logged while the writer is torn down
        // count as well.
        w.reset();
        for (const std::string& line : log.OmekTexts(OmekLogError))
            if (line.find("omek_freemxf") != std::string::npos || line.find("omek_mxf_essence") != std::string::npos)
                ADD_FAILURE() << line;
    }

    // Every stored frame through our reader equals the packet ffmpeg reads.
    void ExpectFramesReadBack(const std::string& path, int count, int pixel)
    {
        const std::vector<unsigned> packets = FfmpegVideoPackets(path);
        // Fatal, because the loop below indexes `packets` up to `count`.
        ASSERT_EQ(packets.size(), static_cast<std::size_t>(count));
        std::unique_ptr<OmekFreeMxf> clip = Open(path);
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->mVideo.mTotalFrames, count);
        EXPECT_EQ(clip->GetPixel(), pixel);
        // The checksums are of coded packets, so the reader has to hand out the stored bytes and
        // not decoded pixels. Set before the first frame is fetched.
        clip->mVideo.mBypassCodec = true;
        for (int k = 0; k < count; ++k) {
            std::vector<std::uint8_t> f = Frame(*clip, k);
            ASSERT_FALSE(f.empty()) << k;
            EXPECT_EQ(Adler32(f.data(), f.size()), packets[static_cast<std::size_t>(k)]) << k;
        }
    }

    // The luma ffmpeg decodes at the picture's centre rises frame by frame.
    void ExpectDecodedGreysRise(const std::string& path, int count, int x, int y)
    {
        // Each picture is cropped to 16x16 and scaled to a single grey pixel, so the output is one
        // byte per frame. Passthrough keeps ffmpeg from repeating or dropping frames to hold a
        // rate, which would change the byte count.
        const std::string luma =
            Shell("ffmpeg -v error -i '" + path + "' -map 0:v -fps_mode passthrough -vf crop=16:16:" + std::to_string(x) + ":" +
                  std::to_string(y) + ",scale=1:1 -f rawvideo -pix_fmt gray - 2>/dev/null");
        ASSERT_EQ(luma.size(), static_cast<std::size_t>(count));
        // Only the order is checked, since lossy coding may shift the exact values. The casts
        // matter where char is signed: 140 would otherwise compare as negative.
        for (int k = 1; k < count; ++k)
            EXPECT_GT(static_cast<unsigned char>(luma[k]), static_cast<unsigned char>(luma[k - 1])) << k;
    }

    qemtest::TempDir dir;
};

} // namespace

TEST_F(Op1aMpegFlavour, CreateHeaderChecksTheMpegFlavours)
{
    // `message` is a part of the error line a refused row must log. `channels` and `bits` are the
    // writer's values after the check, which can differ from the options: the video-only MPEG-2
    // row names neither and ends with 2 and 16.
    const struct {
        bool imx;
        const char* options;
        bool ok;
        const char* message;
        int channels, bits; // after the check, -1 not looked at
    } cases[] = {
        {true, "x=720,y=576,pixel=122,fps=25,channels=4,bits=24", true, "", 4, 24},
        {true, "x=720,y=486,pixel=124,fps=29.97,channels=8,bits=16", true, "", 8, 16},
        // IMX needs audio: a clip without it is refused.
        {true, "x=720,y=576,pixel=122,fps=25,essence=1", false, "unsupported mAudio.mChannels (must be 2, 4, 6, 8))",
         -1, -1},
        {true, "x=720,y=576,pixel=122,fps=25,fields=1,channels=2,bits=16", false, "mFields != OmekFieldsInterlaced",
         -1, -1},
        {true, "x=1920,y=1080,pixel=122,fps=25,channels=2,bits=16", false, "(mY != 576 && mY != 486) || mX != 720", -1,
         -1},
        {true, "x=720,y=576,pixel=122,fps=50,channels=2,bits=16", false,
         "mFrameRate != 25.0 && !( mFrameRate > 29.9 && mFrameRate < 30.0 )", -1, -1},
        {true, "x=720,y=576,pixel=122,fps=25,channels=2,bits=16,frequency=44100", false, "IMX supports only 48000 Hz",
         -1, -1},
        {false, "x=1920,y=1080,pixel=204,fps=25,channels=2,bits=24", true, "", 2, 24},
        // Video only: two channels of 16-bit silence.
        {false, "x=1920,y=1080,pixel=204,fps=25,essence=1", true, "", 2, 16},
        {false, "x=1920,y=1080,pixel=126,fps=25,channels=2,bits=24", false, "mPixel != OmekTypeMpeg422_Intra100", -1,
         -1},
        {false, "x=1280,y=720,pixel=204,fps=50,channels=2,bits=24", false, "mX != 1920 || mY != 1080", -1, -1},
        {false, "x=1920,y=1080,pixel=204,fps=25,channels=3,bits=24", false, "Must be stereo audio", -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        // A fresh capture per row, so a message from an earlier row cannot satisfy a later one.
        QemLog::Capture log;
        bool ok = false;
        // Both flavours fit this base pointer. Declared after the log, the writer is destroyed
        // first, and before the next row creates the same file name again.
        std::unique_ptr<OmekFreeMxfWriterOp1aGeneric> w;
        if (c.imx)
            w = Writer<OmekFreeMxfWriterOp1aImx>(dir.File("h.mxf"), c.options, &ok);
        else
            w = Writer<OmekFreeMxfWriterMpeg2>(dir.File("h.mxf"), c.options, &ok);
        EXPECT_EQ(ok, c.ok);
        if (*c.message) {
            EXPECT_TRUE(HasError(log, c.message));
        }
        if (c.channels >= 0) {
            EXPECT_EQ(w->mAudio.mChannels, c.channels);
            EXPECT_EQ(w->mAudio.mBits, c.bits);
        }
    }
}

TEST_F(Op1aMpegFlavour, FormatFactsOfTheMpegFlavours)
{
    // Nothing is created on disk: these facts must be available from a writer that has only been
    // constructed.
    OmekFreeMxfWriterOp1aImx imx;
    OmekFreeMxfWriterMpeg2 mpeg2;
    EXPECT_STREQ(imx.GetTypeKey(), "OP1AIMXFREEMXF");
    EXPECT_STREQ(mpeg2.GetTypeKey(), "OP1AMPEG2FREEMXF");
    const int* list = nullptr;
    int count = 0;
    ASSERT_TRUE(imx.SupportedPixelTypes(&list, &count));
    EXPECT_EQ(std::vector<int>(list, list + count), (std::vector<int>{122, 123, 124}));
    ASSERT_TRUE(mpeg2.SupportedPixelTypes(&list, &count));
    EXPECT_EQ(std::vector<int>(list, list + count), std::vector<int>{204});
    ASSERT_TRUE(mpeg2.SupportedAudioBits(&list, &count));
    EXPECT_EQ(std::vector<int>(list, list + count), (std::vector<int>{16, 24}));
    const char* line = nullptr;
    ASSERT_TRUE(imx.GetCapability(3, &line));
    EXPECT_STREQ(line, "cap pixel=122,x=720,y=486,fps=29.97,audio8=0x0,audio16=0xaa,audio20=0x0,audio24=0xaa,audio32=0x0\n");
    // `line` still points to the text of index 3 here, so the null check after it proves that a
    // refused index clears the pointer.
    EXPECT_FALSE(imx.GetCapability(6, &line));
    EXPECT_EQ(line, nullptr);
    ASSERT_TRUE(mpeg2.GetCapability(0, &line));
    EXPECT_STREQ(line,
                 "cap pixel=204,x=1920,y=1080,fps=25.0,audio8=0x0,audio16=0xaaaa,audio20=0x0,audio24=0xaaaa,audio32=0x0\n");
    EXPECT_FALSE(mpeg2.GetCapability(1, &line));
    EXPECT_EQ(OmekFreeMxfWriterOp1aImxFormat().typeName, std::string("op1aimxfreemxf"));
    EXPECT_EQ(OmekFreeMxfWriterMpeg2Format().typeName, std::string("op1ampeg2freemxf"));
}

TEST_F(Op1aMpegFlavour, Mpeg2IntraFileIsReadBackByFfprobeMediainfoAndOurReader)
{
    const std::string path = dir.File("mpeg2.mxf");
    ASSERT_NO_FATAL_FAILURE(Record<OmekFreeMxfWriterMpeg2>(
        path, "x=1920,y=1080,pixel=204,fps=25,fields=2,channels=2,bits=24,count=3", 1920, 1080, 2, 3));
    // Standard error is merged into the output, so a failed run shows its reason in the messages
    // of the checks below.
    const std::string probe =
        Shell("ffprobe -v error -count_packets -show_entries stream=codec_type,codec_name,profile,width,height,"
              "r_frame_rate,nb_read_packets,channels,sample_rate:format_tags=timecode:stream_tags=timecode -of compact '" +
              path + "' 2>&1");
    // The compact form prints the fields in ffprobe's own order, not in the order asked for.
    EXPECT_NE(probe.find("codec_name=mpeg2video|profile=4:2:2|codec_type=video|width=1920|height=1080"),
              std::string::npos)
        << probe;
    EXPECT_NE(probe.find("r_frame_rate=25/1"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_packets=3"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_name=pcm_s24le"), std::string::npos) << probe;
    EXPECT_NE(probe.find("timecode=10:00:00:00"), std::string::npos) << probe;
    const std::string info = Shell("mediainfo --Inform='Video;%Format%|%Format_Profile%|%Width%x%Height%|%FrameCount%' '" +
                                   path + "' 2>&1");
    EXPECT_NE(info.find("MPEG Video|4:2:2@High|1920x1080|3"), std::string::npos) << info;
    // The crop's corner for a centred 16x16 block: (1920 - 16) / 2 = 952 and (1080 - 16) / 2 =
    // 532.
    ExpectDecodedGreysRise(path, 3, 952, 532);
    ExpectFramesReadBack(path, 3, 204);
}

TEST_F(Op1aMpegFlavour, ImxFileIsReadBackByFfprobeMediainfoAndOurReader)
{
    const std::string path = dir.File("imx.mxf");
    ASSERT_NO_FATAL_FAILURE(Record<OmekFreeMxfWriterOp1aImx>(
        path, "x=720,y=576,pixel=122,fps=25,channels=4,bits=24,count=3", 720, 576, 4, 3));
    const std::string probe =
        Shell("ffprobe -v error -count_packets -show_entries stream=codec_type,codec_name,profile,width,height,"
              "r_frame_rate,nb_read_packets,channels,sample_rate:format_tags=timecode:stream_tags=timecode -of compact '" +
              path + "' 2>&1");
    // D-10 stores 32 extra lines above the 576 picture lines, so ffprobe reports the coded height
    // of 608, while mediainfo below gives 576.
    EXPECT_NE(probe.find("codec_name=mpeg2video|profile=4:2:2|codec_type=video|width=720|height=608"),
              std::string::npos)
        << probe;
    EXPECT_NE(probe.find("r_frame_rate=25/1"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_packets=3"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_type=audio"), std::string::npos) << probe;
    EXPECT_NE(probe.find("timecode=10:00:00:00"), std::string::npos) << probe;
    // D-10 at 50 Mbit/s.
    const std::string info = Shell(
        "mediainfo --Inform='Video;%Format%|%Format_Profile%|%Format_Settings_Wrapping%|%BitRate_Maximum%|%Width%x%Height%|"
        "%FrameCount%' '" + path + "' 2>&1");
    EXPECT_NE(info.find("MPEG Video|4:2:2@Main|Frame (D-10)|50000000|720x576|3"), std::string::npos) << info;
    // Centred in the 608 lines ffmpeg decodes: (720 - 16) / 2 = 352 and (608 - 16) / 2 = 296.
    ExpectDecodedGreysRise(path, 3, 352, 296);
    ExpectFramesReadBack(path, 3, 122);
}

// MPEG-2 422 Intra 100 of a detailed moving picture: every frame stays
// within the constant edit-unit size the index declares (500000 bytes at
// 25 frames per second), so ffmpeg and our reader read every frame.
TEST_F(Op1aMpegFlavour, Mpeg2IntraFramesOfARealPictureFitTheConstantSize)
{
    const int count = 16;
    const std::size_t frameBytes = 1920 * 1080 * 2;
    // Moving noise over the test pattern is hard to compress and pushes the encoder towards its
    // size limit, which the flat greys of Record would not.
    const std::string raw = Shell("ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=25 -vf noise=alls=24:allf=t "
                                  "-frames:v " + std::to_string(count) + " -pix_fmt uyvy422 -f rawvideo - 2>/dev/null");
    // 4147200 bytes per picture, 66355200 for all 16. Fatal, since the recording loop takes
    // pointers into `raw` by frame number.
    ASSERT_EQ(raw.size(), frameBytes * count);
    const std::string path = dir.File("intra100.mxf");
    {
        // Capture and writer live in this block, so both are gone before ffprobe opens the file.
        // Record is not used because it paints its own pictures and sends audio.
        QemLog::Capture log;
        bool ok = false;
        auto w = Writer<OmekFreeMxfWriterMpeg2>(path, "x=1920,y=1080,pixel=204,fps=25,fields=2,channels=0,count=" +
                                                          std::to_string(count), &ok);
        ASSERT_TRUE(ok);
        for (int k = 0; k < count; ++k) {
            w->mTimeCode = 0x10000000 + k;
            ASSERT_TRUE(w->PutFrame(raw.data() + frameBytes * k, static_cast<int>(frameBytes), 0,
                                    static_cast<int>(frameBytes)))
                << k;
        }
        ASSERT_TRUE(w->EndWriting());
        w.reset();
        for (const std::string& line : log.OmekTexts(OmekLogError))
            if (line.find("omek_freemxf") != std::string::npos || line.find("omek_mxf_essence") != std::string::npos)
                ADD_FAILURE() << line;
    }
    std::istringstream sizes(Shell("ffprobe -v error -select_streams v -show_entries packet=size -of csv=p=0 '" + path +
                                   "' 2>&1"));
    int packets = 0;
    // 500000 bytes x 8 bits x 25 frames are 100 Mbit/s. The output has one bare size per line.
    for (std::string line; std::getline(sizes, line); ++packets)
        EXPECT_LE(std::atoi(line.c_str()), 500000) << "packet " << packets;
    // Also catches a failed ffprobe run: with no output the loop checks nothing, and an error text
    // would pass the size check as 0.
    EXPECT_EQ(packets, count);
    ExpectFramesReadBack(path, count, 204);
}
