// JPEG 2000 frames other tools wrote load as images (LoadImage, and
// LoadImageRgba8 for thumbnails, previews and poster frames) as ffmpeg
// decodes them, in every module that hands out code streams: ffmpeg's MXF
// (its JPEG 2000 encoders put whole JP2 files into it unless told to write
// bare code streams), digital-cinema track files around OpenJPEG's code
// streams, and j2c and jp2 sequences of OpenJPEG and ffmpeg. A frame is as
// long as its code stream, never as the decoded picture.
#include "omek/formats/OmekFormats.h"
#include "omek/io/OmekErrorList.h"
#include "omek/io/OmekIoFactory.h"
#include "omek/io/omek_io.h"
#include "platform/asdcp/AS_DCP.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Named, so that its file-local names meet no other file's in a unity batch.
namespace codestream_stills {
namespace {

constexpr int kW = 96, kH = 64, kFrames = 4, kFrame = 2;

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// ffmpeg's test picture, kFrames frames of kW x kH, as PNG files
// src0000.png ... in dir.
void SourcePictures(const std::string& dir)
{
    qemtest::CommandOutput("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kW) + "x" +
                           std::to_string(kH) + ":rate=25 -frames:v " + std::to_string(kFrames) +
                           " -start_number 0 " + Quoted(dir + "/src%04d.png") + " 2>&1");
}

// OpenJPEG's code streams of the source pictures: <prefix>0000.<ext> ...
void OpenJpegFiles(const std::string& dir, const std::string& prefix, const std::string& ext)
{
    for (int n = 0; n < kFrames; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "%04d", n);
        qemtest::CommandOutput("opj_compress -i " + Quoted(dir + "/src" + name + ".png") + " -o " +
                               Quoted(dir + "/" + prefix + name + "." + ext) + " 2>&1");
    }
}

// A digital-cinema track file (SMPTE labels, 24 frames a second) of
// OpenJPEG's code streams, its picture descriptor from the first one's
// size marker.
bool DigitalCinemaTrack(const std::string& dir)
{
    OpenJpegFiles(dir, "cs", "j2c");
    std::vector<std::string> frames;
    for (int n = 0; n < kFrames; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/cs%04d.j2c", n);
        frames.push_back(qemtest::ReadFile(dir + name));
        if (frames.back().empty())
            return false;
    }
    ASDCP::JP2K::PictureDescriptor pdesc;
    if (ASDCP_FAILURE(ASDCP::JP2K::ParseCodestreamHeader(reinterpret_cast<const ASDCP::byte_t*>(frames[0].data()),
                                                         static_cast<ASDCP::ui32_t>(frames[0].size()), pdesc)))
        return false;
    pdesc.StoredWidth = pdesc.Xsize;
    pdesc.StoredHeight = pdesc.Ysize;
    pdesc.EditRate = ASDCP::Rational(24, 1);
    ASDCP::WriterInfo info;
    info.LabelSetType = ASDCP::LS_MXF_SMPTE;
    ASDCP::JP2K::MXFWriter writer;
    if (ASDCP_FAILURE(writer.OpenWrite(dir + "/track.mxf", info, pdesc)))
        return false;
    for (const std::string& f : frames) {
        ASDCP::FrameBuffer fb;
        fb.Capacity(static_cast<ASDCP::ui32_t>(f.size()));
        std::copy(f.begin(), f.end(), fb.Data());
        fb.Size(static_cast<ASDCP::ui32_t>(f.size()));
        if (ASDCP_FAILURE(writer.WriteFrame(fb)))
            return false;
    }
    return ASDCP_SUCCESS(writer.Finalize());
}

void Ffmpeg(const std::string& dir, const std::string& options, const std::string& output)
{
    qemtest::CommandOutput("ffmpeg -v error -y -start_number 0 -i " + Quoted(dir + "/src%04d.png") + " " + options +
                           " " + Quoted(dir + "/" + output) + " 2>&1");
}

struct Row {
    const char* name;
    const char* open;  // the clip's file or file-name template in the row's folder
    std::function<bool(const std::string& dir)> make;
    const char* reference;  // ffmpeg's input for the frame's decode; null: frame kFrame of the clip's file
    const char* type;       // the module's type key
    int tolerance;          // 8-bit levels: 1 for RGB code streams, 2 where ffmpeg converts Y'CbCr 4:2:2
};

const Row kRows[] = {
    {"mxf_ffmpeg_jp2_frames", "ffmpeg.mxf",
     [](const std::string& d) {
         Ffmpeg(d, "-c:v libopenjpeg -pix_fmt yuv422p -f mxf", "ffmpeg.mxf");
         return true;
     },
     nullptr, "FREEMXF", 2},
    {"mxf_ffmpeg_bare_code_streams", "bare.mxf",
     [](const std::string& d) {
         Ffmpeg(d, "-c:v libopenjpeg -format j2k -pix_fmt rgb24 -f mxf", "bare.mxf");
         return true;
     },
     nullptr, "FREEMXF", 1},
    {"digital_cinema_openjpeg", "track.mxf", DigitalCinemaTrack, "cs0002.j2c", "MXF", 1},
    {"j2c_sequence_openjpeg", "f%04d.j2c",
     [](const std::string& d) {
         OpenJpegFiles(d, "f", "j2c");
         return true;
     },
     "f0002.j2c", "JPC", 1},
    {"jp2_sequence_ffmpeg", "p%04d.jp2",
     [](const std::string& d) {
         Ffmpeg(d, "-c:v libopenjpeg -pix_fmt rgb24 -start_number 0", "p%04d.jp2");
         return true;
     },
     "p0002.jp2", "JP2", 1},
};

class CodestreamStills : public ::testing::TestWithParam<Row> {
protected:
    CodestreamStills() { OmekFormats::RegisterAll(); }
};

// The largest difference of the RGB components of an image (16 bits a
// component, 4 components a pixel when wide, else 8 bits) from ffmpeg's
// rgb24 picture.
int WorstDifference(const std::string& reference, const std::uint8_t* image, bool wide)
{
    int worst = 0;
    for (std::size_t i = 0; i < std::size_t(kW) * kH; ++i)
        for (int c = 0; c < 3; ++c) {
            const int ours = wide ? reinterpret_cast<const std::uint16_t*>(image)[i * 4 + c] >> 8 : image[i * 4 + c];
            worst = std::max(worst, std::abs(ours - static_cast<unsigned char>(reference[i * 3 + c])));
        }
    return worst;
}

TEST_P(CodestreamStills, AFrameLoadsAsFfmpegDecodesIt)
{
    const Row& row = GetParam();
    qemtest::TempDir dir;
    SourcePictures(dir.Path());
    ASSERT_TRUE(row.make(dir.Path()));
    const std::string opened = dir.File(row.open);
    const std::string source = row.reference ? dir.File(row.reference) : opened;
    const std::string select = row.reference ? "" : " -vf 'select=eq(n\\," + std::to_string(kFrame) + ")'";
    const std::string reference = qemtest::CommandOutput("ffmpeg -v error -i " + Quoted(source) + select +
                                                         " -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    ASSERT_EQ(reference.size(), std::size_t(kW) * kH * 3) << "ffmpeg does not decode " << source;

    QemLog::Capture log;
    OmekErrorList errors;
    std::unique_ptr<OmekIo> clip(OmekIo::AutoOpen(opened.c_str(), "count=-1", OpenWholeContainer, &errors));
    ASSERT_NE(clip, nullptr) << ::testing::PrintToString(log.OmekTexts());
    EXPECT_STREQ(clip->GetTypeKey(), row.type);
    ASSERT_TRUE(OmekIo::IsJpeg2000PixelType(clip->mPixel)) << clip->mPixel;

    QemCore::Blob temp;
    std::vector<std::uint16_t> image(std::size_t(kW) * kH * 4);
    int x = 0, y = 0, extFilled = -1;
    ASSERT_TRUE(clip->LoadImage(nullptr, nullptr, kFrame, nullptr, 0, &extFilled, reinterpret_cast<char*>(image.data()),
                                static_cast<int>(image.size() * 2), &x, &y, temp))
        << ::testing::PrintToString(log.OmekTexts());
    EXPECT_EQ(x, kW);
    EXPECT_EQ(y, kH);
    EXPECT_LE(WorstDifference(reference, reinterpret_cast<const std::uint8_t*>(image.data()), true), row.tolerance);

    // The 8-bit picture at the clip's size, and a thumbnail of half its
    // size (decoded at half the resolution).
    std::vector<std::uint8_t> rgba(std::size_t(kW) * kH * 4);
    int width = -1, height = -1;
    ASSERT_TRUE(clip->LoadImageRgba8(kFrame, nullptr, 0, &extFilled, reinterpret_cast<char*>(rgba.data()),
                                     static_cast<int>(rgba.size()), &width, &height, 0, 1.0, 1.0, temp))
        << ::testing::PrintToString(log.OmekTexts());
    ASSERT_EQ(width, kW);
    ASSERT_EQ(height, kH);
    EXPECT_LE(WorstDifference(reference, rgba.data(), false), row.tolerance);
    width = kW / 2;
    height = kH / 2;
    EXPECT_TRUE(clip->LoadImageRgba8(kFrame, nullptr, 0, &extFilled, reinterpret_cast<char*>(rgba.data()),
                                     static_cast<int>(rgba.size()), &width, &height, 1, 1.0, 1.0, temp))
        << ::testing::PrintToString(log.OmekTexts());
    EXPECT_EQ(width, kW / 2);
    EXPECT_EQ(height, kH / 2);
    EXPECT_FALSE(log.Has("vrel/omek/omek_io: OmekIo::LoadImage - data_filled < mDataSize"));
}

INSTANTIATE_TEST_SUITE_P(Writers, CodestreamStills, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace codestream_stills
