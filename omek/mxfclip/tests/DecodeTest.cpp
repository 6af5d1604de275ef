// Decoded pictures of DNxHD, DV, D-10 and MPEG-2 MXF files that ffmpeg
// writes match ffmpeg's own decode of the same files; the MPEG-2 path
// decodes only key frames while scrubbing and keeps a paused picture.
#include "MxfClipFixture.h"

#include "libqemmxf/MxfDataHandlers.h"
#include "omek/io/OmekIoSettings.h"
#include "omek/mxfclip/FreeMxfImp.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"

#include <cmath>
#include <set>
#include <fstream>
#include <iterator>

using namespace mxfclip;

namespace {

// ffmpeg's decode of a file as packed 8-bit 4:2:2 (U Y V Y) pictures.
std::vector<std::uint8_t> FfmpegUyvy(const std::string& path, const std::string& raw)
{
    Shell("ffmpeg -v error -y -i '" + path + "' -map 0:v:0 -f rawvideo -pix_fmt uyvy422 '" + raw + "' 2>&1");
    std::ifstream in(raw, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// PSNR of lines of two UYVY pictures of one pitch: lines [0, count) of a
// against lines [offset, offset + count) of b.
double Psnr(const std::uint8_t* a, const std::uint8_t* b, int pitch, int count)
{
    double sum = 0;
    const std::size_t n = static_cast<std::size_t>(pitch) * count;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    if (sum == 0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sum);
}

struct DecodeCase {
    const char* name;
    const char* args;
    int pixel;
    int width, height;
    int storedHeight;  // lines of ffmpeg's decode
    int firstLine;     // line of ffmpeg's decode that is our line 0
    int lines;         // lines compared
};

const std::string kInputs = "-f lavfi -i testsrc=size=720x576:rate=25 -t 0.4 ";

const DecodeCase kDecodeCases[] = {
    { "dnxhd", "-vf scale=1920:1080 -c:v dnxhd -b:v 36M -pix_fmt yuv422p -f mxf", 106, 1920, 1080, 1080, 0, 1080 },
    { "dnxhd_atom", "-vf scale=1920:1080 -c:v dnxhd -b:v 36M -pix_fmt yuv422p -f mxf_opatom", 106, 1920, 1080, 1080,
      0, 1080 },
    // DV of 576 lines comes back one line up, its last line black.
    { "dv", "-c:v dvvideo -pix_fmt yuv420p -f mxf", 133, 720, 576, 576, 1, 575 },
    // D-10 of 608 stored lines shows lines 32 to 607.
    { "d10",
      "-vf scale=720:608 -c:v mpeg2video -g 1 -flags +ildct+ilme -pix_fmt yuv422p -minrate 50M -maxrate 50M -b:v 50M "
      "-bufsize 2000000 -rc_init_occupancy 2000000 -intra_vlc 1 -non_linear_quant 1 -dc 10 -qmin 1 -qmax 12 -ps 1 "
      "-top 1 -f mxf_d10",
      122, 720, 576, 608, 32, 576 },
    { "mpeg2_gop", "-c:v mpeg2video -b:v 8M -g 4 -f mxf", 107, 720, 576, 576, 0, 576 },
    // OP-Atom: one element holds every edit unit.
    { "dv_atom", "-c:v dvvideo -pix_fmt yuv420p -f mxf_opatom", 133, 720, 576, 576, 1, 575 },
    { "mpeg2_atom", "-c:v mpeg2video -b:v 8M -g 4 -f mxf_opatom", 107, 720, 576, 576, 0, 576 },
    { "d10_atom",
      "-vf scale=720:608 -c:v mpeg2video -g 1 -flags +ildct+ilme -pix_fmt yuv422p -minrate 50M -maxrate 50M -b:v 50M "
      "-bufsize 2000000 -rc_init_occupancy 2000000 -intra_vlc 1 -non_linear_quant 1 -dc 10 -qmin 1 -qmax 12 -ps 1 "
      "-top 1 -f mxf_opatom",
      122, 720, 576, 608, 32, 576 },
};

class FfmpegDecode : public FreeMxfClipTest, public ::testing::WithParamInterface<DecodeCase> {};

}  // namespace

TEST_P(FfmpegDecode, FramesMatchFfmpegsDecode)
{
    const DecodeCase& c = GetParam();
    QemLog::Capture log;
    qemtest::TempDir dir;
    const std::string path = dir.File(std::string(c.name) + ".mxf");
    Shell("ffmpeg -v error -y " + kInputs + c.args + " '" + path + "' 2>&1");
    const std::vector<std::uint8_t> reference = FfmpegUyvy(path, dir.File("ref.uyvy"));
    const std::size_t refFrame = static_cast<std::size_t>(c.width) * 2 * c.storedHeight;
    ASSERT_EQ(reference.size(), refFrame * 10) << "ffmpeg made no file for " << c.name;

    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    ASSERT_EQ(clip->mPixel, c.pixel);
    ASSERT_EQ(clip->mX, c.width);
    ASSERT_EQ(clip->mY, c.height);
    const int pitch = c.width * 2;
    ASSERT_EQ(clip->mLinePitch, pitch);
    // In and out of order: each frame decodes on its own.
    for (int k : { 0, 1, 7, 3, 9, 2 }) {
        const std::vector<std::uint8_t> frame = Frame(*clip, k);
        if (frame.empty())
            for (const std::string& text : log.OmekTexts(OmekLogError))
                ADD_FAILURE() << text;
        ASSERT_EQ(frame.size(), static_cast<std::size_t>(pitch) * c.height) << "frame " << k;
        EXPECT_FALSE(clip->mFrameCompressed);
        const std::uint8_t* ref = reference.data() + refFrame * k + static_cast<std::size_t>(pitch) * c.firstLine;
        EXPECT_GT(Psnr(frame.data(), ref, pitch, c.lines), 40.0) << c.name << " frame " << k;
    }
    // Asked for compressed frames, the same clip hands them out as stored.
    clip->mVideo.mBypassCodec = true;
    const std::vector<unsigned> packets = FfmpegVideoPackets(path);
    ASSERT_EQ(packets.size(), 10u);
    const std::vector<std::uint8_t> stored = Frame(*clip, 5);
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(Adler32(stored.data(), stored.size()), packets[5]);
    EXPECT_TRUE(clip->mFrameCompressed);
}

INSTANTIATE_TEST_SUITE_P(Essences, FfmpegDecode, ::testing::ValuesIn(kDecodeCases),
                         [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// 4:2:2 essences whose decode packed to UYVY is ffmpeg's byte for byte.
struct ExactCase {
    const char* name;
    const char* args;
    int width, height;
    int storedHeight;  // lines of ffmpeg's decode
    int firstLine;     // line of ffmpeg's decode that is our line 0
};

const ExactCase kExactCases[] = {
    {"d10", kDecodeCases[3].args, 720, 576, 608, 32},
    {"mpeg2_422_long_gop", "-c:v mpeg2video -pix_fmt yuv422p -b:v 30M -g 12 -bf 2 -flags +ildct+ilme -f mxf", 720, 576,
     576, 0},
    {"dnxhd", kDecodeCases[0].args, 1920, 1080, 1080, 0},
};

class ExactDecode : public FreeMxfClipTest, public ::testing::WithParamInterface<ExactCase> {};

// Every frame in order, then frames at random positions, equal ffmpeg's
// decode of the file; after the first frames the reads start no threads
// and end none (a random access restarts the decoder on its threads).
TEST_P(ExactDecode, FramesEqualFfmpegsInOrderAndAtRandomOnTheSameThreads)
{
    const ExactCase& c = GetParam();
    QemLog::Capture log;
    qemtest::TempDir dir;
    const std::string path = dir.File(std::string(c.name) + ".mxf");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 1 " + std::string(c.args) + " '" + path +
          "' 2>&1");
    const std::vector<std::uint8_t> reference = FfmpegUyvy(path, dir.File("ref.uyvy"));
    const std::size_t refFrame = static_cast<std::size_t>(c.width) * 2 * c.storedHeight;
    const int frames = 25;
    ASSERT_EQ(reference.size(), refFrame * frames) << "ffmpeg made no file for " << c.name;
    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    const std::size_t pitch = static_cast<std::size_t>(c.width) * 2;
    auto check = [&](int k) {
        const std::vector<std::uint8_t> frame = Frame(*clip, k);
        ASSERT_EQ(frame.size(), pitch * c.height) << "frame " << k;
        const std::uint8_t* ref = reference.data() + refFrame * k + pitch * c.firstLine;
        ASSERT_TRUE(std::equal(frame.begin(), frame.end(), ref)) << c.name << " frame " << k;
    };
    check(0);
    check(13);
    const std::set<int> threads = qemtest::ThreadIds();
    for (int k = 0; k < frames; ++k)
        check(k);
    for (int k : {17, 3, 24, 0, 11, 12, 23, 6, 5, 18})
        check(k);
    EXPECT_EQ(qemtest::ThreadIds(), threads);
    for (const std::string& text : log.OmekTexts(OmekLogError))
        if (text.find("failed") != std::string::npos)
            ADD_FAILURE() << text;
}

INSTANTIATE_TEST_SUITE_P(Essences, ExactDecode, ::testing::ValuesIn(kExactCases),
                         [](const ::testing::TestParamInfo<ExactCase>& info) { return std::string(info.param.name); });

// DNxHR 4:4:4 as ffmpeg writes it into MXF (10-bit 4:4:4, coded as Y'CbCr
// or as R'G'B', OP1a and OP-Atom) opens as the DNx444 type and decodes to
// ffmpeg's own R'G'B'.
TEST_F(FreeMxfClipTest, DnxHr444OpensAndDecodesAsWhatItIs)
{
    qemtest::TempDir dir;
    const std::size_t pixels = 1920 * 1080;
    for (const char* muxer : {"mxf", "mxf_opatom"}) {
        for (const char* format : {"yuv444p10le", "gbrp10le"}) {
            SCOPED_TRACE(std::string(muxer) + " " + format);
            const std::string path = dir.File(std::string(muxer) + "_" + format + ".mxf");
            Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -t 0.12 -c:v dnxhd "
                  "-profile:v dnxhr_444 -pix_fmt " + std::string(format) + " -f " + muxer + " '" + path + "' 2>&1");
            const std::string reference =
                Shell("ffmpeg -v error -i '" + path + "' -map 0:v:0 -f rawvideo -pix_fmt gbrp10le - 2>/dev/null");
            ASSERT_EQ(reference.size(), 3 * pixels * 6);
            std::unique_ptr<OmekFreeMxf> clip = Open(path);
            ASSERT_NE(clip, nullptr);
            EXPECT_EQ(clip->GetPixel(), 185);
            EXPECT_EQ(clip->mX, 1920);
            EXPECT_EQ(clip->mY, 1080);
            EXPECT_EQ(clip->mVideo.mTotalFrames, 3);
            for (int k : {2, 0, 1}) {
                const std::vector<std::uint8_t> frame = Frame(*clip, k);
                ASSERT_EQ(frame.size(), pixels * 8) << k;
                EXPECT_GT(qemtest::Argb16PsnrAgainstGbrp10(std::string(frame.begin(), frame.end()),
                                                           reference.substr(std::size_t(k) * pixels * 6, pixels * 6),
                                                           pixels),
                          50.0)
                    << k;
            }
        }
    }
}

// Destinations one byte short of a picture fail before anything is read or
// decoded, with the reason logged.
TEST_F(FreeMxfClipTest, ShortDestinationsFailBeforeReading)
{
    qemtest::TempDir dir;
    const struct {
        const char* name;
        const char* args;
    } cases[] = { { "dv", kDecodeCases[2].args }, { "d10", kDecodeCases[3].args }, { "mpeg2", kDecodeCases[4].args } };
    for (const auto& c : cases) {
        const std::string path = dir.File(std::string(c.name) + ".mxf");
        Shell("ffmpeg -v error -y " + kInputs + c.args + " '" + path + "' 2>&1");
        std::unique_ptr<OmekFreeMxf> clip = Open(path);
        ASSERT_TRUE(clip) << c.name;
        FreeMxfImp* imp = clip->Imp();
        ASSERT_TRUE(imp);
        const int picture = clip->mLinePitch * clip->mY;
        ASSERT_EQ(Frame(*clip, 2).size(), static_cast<std::size_t>(picture)) << c.name;
        std::vector<char> buffer(static_cast<std::size_t>(picture));
        int ho, hs, dof, ds;
        QemLog::Capture log;
        ASSERT_TRUE(clip->OpenFrame(3));
        imp->mCurrentFrame = 3;
        const int updates = imp->mIndexUpdates;
        bool ok = true;
        if (std::string(c.name) == "dv")
            ok = imp->DecodeImageDV(clip.get(), buffer.data(), picture - 1, &ho, &hs, &dof, &ds);
        else if (std::string(c.name) == "d10")
            ok = imp->DecodeImageD10(clip.get(), buffer.data(), picture - 1, &ho, &hs, &dof, &ds);
        else
            ok = imp->DecodeImageMPEG2(nullptr, clip.get(), buffer.data(), picture - 1, &ho, &hs, &dof, &ds);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(ds, 0);
        EXPECT_EQ(imp->mIndexUpdates, updates);
        EXPECT_TRUE(log.HasPart("ERROR - size for output buffer too small!")) << c.name;
        EXPECT_TRUE(imp->DecodeImageDV(clip.get(), buffer.data(), picture, &ho, &hs, &dof, &ds) ||
                    std::string(c.name) != "dv");
    }
}

// A clip-wrapped DNxHD file whose index gives no edit-unit byte count is read
// with the constant frame size of its pixel type.
TEST_F(FreeMxfClipTest, ClipWrappedDnxhdWithoutByteCountUsesTheConstantSize)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("dnxhd_atom.mxf");
    Shell("ffmpeg -v error -y " + kInputs + kDecodeCases[1].args + " '" + path + "' 2>&1");
    const std::vector<unsigned> packets = FfmpegVideoPackets(path);
    ASSERT_EQ(packets.size(), 10u);
    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    FreeMxfImp* imp = clip->Imp();
    ASSERT_TRUE(imp);
    clip->mVideo.mBypassCodec = true;
    ASSERT_FALSE(Frame(*clip, 0).empty());
    ASSERT_EQ(imp->GetWrappingType(), mxflib::WrappingTypeClip);
    auto* video = dynamic_cast<mxflib::VideoDataHandler*>(imp->mpVideoDataHandler.get());
    ASSERT_TRUE(video);
    imp->mpTable->EditUnitByteCount = 0;
    video->mEditUnitByteCount = -1;
    const std::vector<std::uint8_t> frame = Frame(*clip, 6);
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(imp->mCbrFrameSize, 188416);
    EXPECT_EQ(Adler32(frame.data(), frame.size()), packets[6]);
}

// D-10 of 486 display lines (512 stored) shows lines 26 to 511; with
// bottom-field-first display one line further down and a black last line.
TEST_F(FreeMxfClipTest, D10NtscLinesAndBottomFirstDisplay)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("d10_525.mxf");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x512:rate=30000/1001 -t 0.2 -c:v mpeg2video -g 1 -flags "
          "+ildct+ilme -pix_fmt yuv422p -minrate 30M -maxrate 30M -b:v 30M -bufsize 1001000 -rc_init_occupancy "
          "1001000 -intra_vlc 1 -non_linear_quant 1 -dc 10 -qmin 1 -qmax 12 -ps 1 -top 0 -f mxf_d10 '" +
          path + "' 2>&1");
    const std::vector<std::uint8_t> reference = FfmpegUyvy(path, dir.File("ref.uyvy"));
    const std::size_t refFrame = 1440u * 512u;
    ASSERT_GE(reference.size(), refFrame * 3);
    OmekIoSettings& settings = GlobalOmekIoSettings();
    const bool before = settings.imxBottomFirstDisplay;
    for (bool bottomFirst : { false, true }) {
        settings.imxBottomFirstDisplay = bottomFirst;
        std::unique_ptr<OmekFreeMxf> clip = Open(path);
        ASSERT_TRUE(clip);
        ASSERT_EQ(clip->mY, 486);
        const std::vector<std::uint8_t> frame = Frame(*clip, 2);
        ASSERT_EQ(frame.size(), 1440u * 486u);
        const std::uint8_t* ref = reference.data() + refFrame * 2 + 1440u * (bottomFirst ? 27 : 26);
        EXPECT_GT(Psnr(frame.data(), ref, 1440, bottomFirst ? 485 : 486), 40.0) << bottomFirst;
        if (bottomFirst) {
            const std::uint8_t* last = frame.data() + 1440u * 485u;
            for (int i = 0; i < 1440; i += 4)
                ASSERT_TRUE(last[i] == 0x80 && last[i + 1] == 0x10 && last[i + 2] == 0x80 && last[i + 3] == 0x10);
        }
    }
    settings.imxBottomFirstDisplay = before;
}

// Long-GOP MPEG-2 while scrubbing: only key frames are decoded, each once;
// the cached key frame is kept while the direction does not need another.
// A paused picture asked for again is copied from the cache.
TEST_F(FreeMxfClipTest, Mpeg2ScrubbingDecodesKeyFramesOnce)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("gop15.mxf");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 2.4 -c:v mpeg2video -b:v 8M -g 15 -bf 0 "
          "-f mxf '" + path + "' 2>&1");
    const std::vector<std::uint8_t> reference = FfmpegUyvy(path, dir.File("ref.uyvy"));
    const std::size_t refFrame = 1440u * 576u;
    ASSERT_EQ(reference.size(), refFrame * 60);
    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    FreeMxfImp* imp = clip->Imp();
    ASSERT_TRUE(imp);
    clip->SetScrubSpeed(4.0);
    for (int k = 0; k <= 29; ++k) {
        const std::vector<std::uint8_t> frame = Frame(*clip, k);
        ASSERT_EQ(frame.size(), refFrame) << k;
        EXPECT_FALSE(clip->mExactFrame);
        const int key = k < 15 ? 0 : 15;
        EXPECT_GT(Psnr(frame.data(), reference.data() + refFrame * key, 1440, 576), 40.0) << "frame " << k;
    }
    EXPECT_EQ(imp->mIntraDecodedFrames, (std::vector<int>{ 0, 15 }));
    imp->mIntraDecodedFrames.clear();
    clip->SetScrubSpeed(-4.0);
    for (int k = 44; k >= 16; --k) {
        const std::vector<std::uint8_t> frame = Frame(*clip, k);
        ASSERT_EQ(frame.size(), refFrame) << k;
        const int key = k >= 30 ? 30 : 15;
        EXPECT_GT(Psnr(frame.data(), reference.data() + refFrame * key, 1440, 576), 40.0) << "frame " << k;
    }
    EXPECT_EQ(imp->mIntraDecodedFrames, (std::vector<int>{ 30, 15 }));

    // Paused: the frame is decoded once and then copied.
    clip->SetScrubSpeed(0.0);
    const int before = imp->mMpeg2Decodes;
    for (int i = 0; i < 2; ++i) {
        const std::vector<std::uint8_t> frame = Frame(*clip, 37);
        ASSERT_EQ(frame.size(), refFrame);
        EXPECT_GT(Psnr(frame.data(), reference.data() + refFrame * 37, 1440, 576), 40.0);
        EXPECT_TRUE(clip->mExactFrame);
    }
    EXPECT_EQ(imp->mMpeg2Decodes, before + 1);

    // The play hints of a meta clip rule over the speed: not stepping means
    // key frames in their direction, stepping means every frame.
    clip->SetScrubSpeed(1.0);
    clip->mPlayHints.valid = true;
    clip->mPlayHints.stepping = false;
    clip->mPlayHints.forward = true;
    imp->mIntraDecodedFrames.clear();
    for (int k = 46; k <= 50; ++k) {
        const std::vector<std::uint8_t> frame = Frame(*clip, k);
        ASSERT_EQ(frame.size(), refFrame) << k;
        EXPECT_GT(Psnr(frame.data(), reference.data() + refFrame * 45, 1440, 576), 40.0) << "frame " << k;
    }
    EXPECT_EQ(imp->mIntraDecodedFrames, (std::vector<int>{ 45 }));
    clip->mPlayHints.stepping = true;
    const std::vector<std::uint8_t> stepped = Frame(*clip, 51);
    ASSERT_EQ(stepped.size(), refFrame);
    EXPECT_TRUE(clip->mExactFrame);
    EXPECT_GT(Psnr(stepped.data(), reference.data() + refFrame * 51, 1440, 576), 40.0);
    clip->mPlayHints.valid = false;

    // Normal play delivers every frame exactly.
    for (int k : { 50, 51, 52, 20 }) {
        const std::vector<std::uint8_t> frame = Frame(*clip, k);
        ASSERT_EQ(frame.size(), refFrame) << k;
        EXPECT_TRUE(clip->mExactFrame);
        EXPECT_GT(Psnr(frame.data(), reference.data() + refFrame * k, 1440, 576), 40.0) << "frame " << k;
    }
}

// XDCAM HD stored 1440 wide is shown 1920 wide: the decoded lines are
// scaled up 4:3, close to ffmpeg's linear scaling of its own decode.
TEST_F(FreeMxfClipTest, Xdcam1440IsShown1920Wide)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("xdcam.mxf");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=1440x1080:rate=25 -t 0.2 -c:v mpeg2video -b:v 35M -minrate 35M "
          "-maxrate 35M -bufsize 9M -pix_fmt yuv420p -flags +ildct+ilme -f mxf '" + path + "' 2>&1");
    const std::string raw = dir.File("ref.uyvy");
    Shell("ffmpeg -v error -y -i '" + path + "' -vf scale=1920:1080:flags=bilinear -f rawvideo -pix_fmt uyvy422 '" +
          raw + "' 2>&1");
    std::ifstream in(raw, std::ios::binary);
    const std::vector<std::uint8_t> reference((std::istreambuf_iterator<char>(in)), {});
    const std::size_t refFrame = 3840u * 1080u;
    ASSERT_EQ(reference.size(), refFrame * 5);
    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    ASSERT_EQ(clip->mPixel, 138);
    ASSERT_EQ(clip->mX, 1920);
    for (int k : { 0, 3 }) {
        const std::vector<std::uint8_t> frame = Frame(*clip, k);
        ASSERT_EQ(frame.size(), refFrame) << k;
        EXPECT_GT(Psnr(frame.data(), reference.data() + refFrame * k, 3840, 1080), 30.0) << "frame " << k;
    }
}
