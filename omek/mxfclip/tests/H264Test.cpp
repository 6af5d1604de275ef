// H.264 essence: AVC-Intra frames decoded one by one, long-GOP H.264 decoded
// from its key frame only when the reader jumps, pictures equal to ffmpeg's
// decode.
#include "MxfClipFixture.h"

#include "omek/codec/AvDecoder.h"
#include "omek/mxfclip/FreeMxfImp.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <cstring>

using namespace mxfclip;

namespace {

std::string ReadAll(const std::string& path)
{
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

// ffmpeg's decode of every frame in a raw pixel format.
std::string FfmpegDecode(const std::string& path, const char* format, const std::string& out)
{
    Shell("ffmpeg -v error -y -i '" + path + "' -map 0:v:0 -fps_mode passthrough -f rawvideo " + format + " '" + out + "' 2>&1");
    return ReadAll(out);
}

class H264Mxf : public FreeMxfClipTest {
protected:
    qemtest::TempDir dir;
};

}  // namespace

TEST_F(H264Mxf, LongGopDecodesForwardOnceAndRestartsAtTheKeyFrameAfterAJump)
{
    const std::string path = dir.File("h264.mxf");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=640x360:rate=25 -t 1 -c:v libx264 -profile:v baseline -g 8 "
          "-bf 0 -pix_fmt yuv420p -f mxf '" + path + "' 2>&1");
    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->mPixel, 190);
    EXPECT_EQ(clip->mX, 640);
    EXPECT_EQ(clip->mY, 360);
    EXPECT_EQ(clip->mVideo.mTotalFrames, 25);
    FreeMxfImp* imp = clip->Imp();
    ASSERT_TRUE(imp);

    const std::string want = FfmpegDecode(path, "-pix_fmt uyvy422", dir.File("h264.uyvy"));
    const std::size_t frameBytes = 640 * 360 * 2;
    ASSERT_EQ(want.size(), 25 * frameBytes);
    ASSERT_EQ(clip->mDataSize, static_cast<int>(frameBytes));
    auto expectFrame = [&](int k) {
        const std::vector<std::uint8_t> got = Frame(*clip, k);
        ASSERT_EQ(got.size(), frameBytes) << k;
        // Luma exactly; chroma conversions from 4:2:0 may round apart.
        int lumaDiffs = 0;
        for (std::size_t i = 1; i < frameBytes; i += 2)
            lumaDiffs += got[i] != static_cast<std::uint8_t>(want[k * frameBytes + i]);
        EXPECT_EQ(lumaDiffs, 0) << "frame " << k;
    };

    expectFrame(10);  // key frame 8: 8, 9 and 10 decoded
    int before = imp->mH264FramesDecoded;
    expectFrame(11);
    EXPECT_EQ(imp->mH264FramesDecoded - before, 1);
    before = imp->mH264FramesDecoded;
    expectFrame(9);
    EXPECT_EQ(imp->mH264FramesDecoded - before, 2);
    before = imp->mH264FramesDecoded;
    expectFrame(17);  // the next group: 16 and 17
    EXPECT_EQ(imp->mH264FramesDecoded - before, 2);

    // A failed decode (the decoder stopped) leaves no state behind: the
    // next read starts again at its key frame.
    expectFrame(10);
    imp->mpH264JumpDecoder->Quit();
    EXPECT_TRUE(Frame(*clip, 11).empty());
    before = imp->mH264FramesDecoded;
    expectFrame(12);
    EXPECT_EQ(imp->mH264FramesDecoded - before, 5);

    // Suspending releases the decoder; the next read makes it again.
    EXPECT_TRUE(clip->Suspend(true, false));
    EXPECT_FALSE(imp->HasH264Decoder());
    expectFrame(0);
    EXPECT_TRUE(imp->HasH264Decoder());

    // Stored delivery of the same frames.
    clip->mVideo.mBypassCodec = true;
    const std::vector<unsigned> packets = FfmpegVideoPackets(path);
    ASSERT_EQ(packets.size(), 25u);
    const std::vector<std::uint8_t> stored = Frame(*clip, 11);
    EXPECT_EQ(Adler32(stored.data(), stored.size()), packets[11]);
}

TEST_F(H264Mxf, AvcIntraFramesDecodeAsFfmpegDecodesThem)
{
    const std::string path = dir.File("avci.mxf");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.2 -c:v libx264 -pix_fmt yuv422p10le "
          "-x264-params avcintra-class=100 -f mxf_opatom '" + path + "' 2>&1");
    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->mPixel, 143);
    const std::string want = FfmpegDecode(path, "-c:v v210", dir.File("avci.v210"));
    const std::size_t frameBytes = static_cast<std::size_t>(clip->mDataSize);
    ASSERT_EQ(want.size(), 5 * frameBytes);
    for (int k : { 3, 0, 4 }) {
        const std::vector<std::uint8_t> got = Frame(*clip, k);
        ASSERT_EQ(got.size(), frameBytes) << k;
        EXPECT_EQ(std::memcmp(got.data(), want.data() + k * frameBytes, frameBytes), 0) << "frame " << k;
    }
}

// ffmpeg's H.264 MXF files of the profiles beyond constrained baseline
// (its default High with B-pictures, High 10 intra, High 4:2:2 intra) open
// through the H.264 path: stored frames are ffmpeg's packets, decoded 8-bit
// 4:2:0 ones its pictures in display order, after a jump and frame by frame
// from there.
TEST_F(H264Mxf, HighProfileLabelsReadThroughTheH264Path)
{
    const struct {
        const char* name;
        const char* args;
        bool exactLuma;
    } cases[] = {
        {"high", "-pix_fmt yuv420p -bf 0 -g 5", true},
        {"high_default", "-pix_fmt yuv420p", true},
        {"high10intra", "-pix_fmt yuv420p10le -profile:v high10 -x264-params keyint=1", false},
        {"high422intra", "-pix_fmt yuv422p10le -x264-params keyint=1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string(c.name) + ".mxf");
        Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=640x360:rate=25 -t 0.4 -c:v libx264 " + std::string(c.args) +
              " -f mxf '" + path + "' 2>&1");
        std::unique_ptr<OmekFreeMxf> clip = Open(path);
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->mPixel, 190);
        EXPECT_EQ(clip->mX, 640);
        EXPECT_EQ(clip->mY, 360);
        EXPECT_EQ(clip->mVideo.mTotalFrames, 10);
        const std::size_t frameBytes = 640 * 360 * 2;
        const std::string want = FfmpegDecode(path, "-pix_fmt uyvy422", dir.File(std::string(c.name) + ".uyvy"));
        ASSERT_EQ(want.size(), 10 * frameBytes);
        for (int k : {7, 0, 1, 2, 3, 9, 8}) {
            const std::vector<std::uint8_t> got = Frame(*clip, k);
            ASSERT_EQ(got.size(), frameBytes) << k;
            if (!c.exactLuma)
                continue;
            int lumaDiffs = 0;
            for (std::size_t i = 1; i < frameBytes; i += 2)
                lumaDiffs += got[i] != static_cast<std::uint8_t>(want[k * frameBytes + i]);
            EXPECT_EQ(lumaDiffs, 0) << "frame " << k;
        }
        std::unique_ptr<OmekFreeMxf> stored = Open(path);
        ASSERT_TRUE(stored);
        stored->mVideo.mBypassCodec = true;
        const std::vector<unsigned> packets = FfmpegVideoPackets(path);
        ASSERT_EQ(packets.size(), 10u);
        for (int k : {9, 0, 4}) {
            const std::vector<std::uint8_t> frame = Frame(*stored, k);
            EXPECT_EQ(Adler32(frame.data(), frame.size()), packets[static_cast<std::size_t>(k)]) << k;
        }
    }
}
