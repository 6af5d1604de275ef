// MPEG-2 with low_delay set (D-10 and IMX, whose pictures leave the decoder
// as soon as they are decoded, and low-delay long GOP) in the MXF and GXF
// files ffmpeg writes, played as a user plays them: one open clip read in
// order, from the middle, backwards, by jumps, at random and each frame
// twice gives every frame the picture a fresh clip gives it, and that is
// ffmpeg's picture of the frame rather than of a neighbour.
#include "omek/formats/OmekFormats.h"
#include "omek/io/OmekConfig.h"
#include "omek/io/omek_io.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"
#include "testing/mediaio/ClipPlaying.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>

namespace {

struct LowDelayCase {
    const char* name;       // with the file's extension
    const char* arguments;  // ffmpeg's, after the picture source
    int storedLines;        // lines of ffmpeg's decode
    int firstLine;          // line of ffmpeg's decode that is the clip's line 0
};

void PrintTo(const LowDelayCase& c, std::ostream* os) { *os << c.name; }

const int kPlayedFrames = 24;

const LowDelayCase kCases[] = {
    {"d10.mxf",
     "-vf scale=720:608,setfield=tff -c:v mpeg2video -g 1 -bf 0 -flags +ildct+ilme+low_delay -pix_fmt yuv422p "
     "-minrate 50M -maxrate 50M -b:v 50M -bufsize 2000000 -rc_init_occupancy 2000000 -intra_vlc 1 "
     "-non_linear_quant 1 -dc 10 -qmin 1 -qmax 12 -ps 1 -top 1 -f mxf_d10",
     608, 32},
    {"low_delay_long_gop.mxf", "-c:v mpeg2video -g 8 -bf 0 -flags +cgop+low_delay -sc_threshold 1000000000 -b:v 8M -f mxf",
     576, 0},
    {"imx.gxf",
     "-c:v mpeg2video -g 1 -bf 0 -flags +ildct+ilme+low_delay -pix_fmt yuv422p -b:v 30M -intra_vlc 1 -dc 10 "
     "-top 1 -f gxf",
     576, 0},
    {"low_delay_long_gop.gxf",
     "-c:v mpeg2video -g 8 -bf 0 -flags +cgop+low_delay -sc_threshold 1000000000 -b:v 8M -pix_fmt yuv420p -f gxf",
     576, 0},
};

class LowDelayMpeg : public ::testing::TestWithParam<LowDelayCase> {
protected:
    LowDelayMpeg() { OmekFormats::RegisterAll(); }
    ~LowDelayMpeg() override
    {
        if (HasFailure())
            for (const std::string& text : log.OmekTexts(OmekLogError))
                std::printf("log: %s\n", text.c_str());
        OmekConfigResetSettings();
    }

    qemtest::TempDir dir;
    QemLog::Capture log;
};

TEST_P(LowDelayMpeg, EveryFrameIsItsOwnPictureInEveryOrder)
{
    const LowDelayCase& c = GetParam();
    const std::string path = dir.File(c.name);
    qemtest::CommandOutput("ffmpeg -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v " +
                           std::to_string(kPlayedFrames) + " " + c.arguments + " '" + path + "' 2>&1");
    const std::string decoded = qemtest::CommandOutput("ffmpeg -v error -i '" + path +
                                                       "' -map 0:v -f rawvideo -pix_fmt uyvy422 - 2>/dev/null");
    const std::size_t line = 720 * 2, picture = line * 576, stored = line * std::size_t(c.storedLines);
    ASSERT_EQ(decoded.size(), stored * kPlayedFrames) << "ffmpeg made no file or decoded it otherwise";
    // ffmpeg's pictures cut to the lines the clip shows.
    std::string reference;
    for (int k = 0; k < kPlayedFrames; ++k)
        reference += decoded.substr(stored * std::size_t(k) + line * std::size_t(c.firstLine), picture);
    const qemtest::ClipOpener open = [&path] {
        return std::unique_ptr<OmekIo>(OmekIo::AutoOpen(path.c_str(), "", 0, nullptr));
    };
    {
        std::unique_ptr<OmekIo> clip = open();
        ASSERT_TRUE(clip);
        ASSERT_EQ(clip->mY, 576);
        ASSERT_EQ(clip->mLinePitch, int(line));
        ASSERT_EQ(clip->mVideo.mTotalFrames, kPlayedFrames);
    }
    qemtest::ExpectPicturesPlayAsFreshReads(open, kPlayedFrames, [&](const std::string& ours, int k) {
        return ours.size() == picture &&
               qemtest::NearestToItsOwnFrame(reinterpret_cast<const std::uint8_t*>(ours.data()), picture, reference, k);
    });
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, LowDelayMpeg, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LowDelayCase>& info) { return qemtest::CaseName(info.param.name); });

}  // namespace
