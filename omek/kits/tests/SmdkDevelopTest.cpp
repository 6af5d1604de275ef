// Sony RAW development, RAW subformat naming and the audio edit-unit
// sequence of the Sony MXF reader.

#include "omek/kits/OmekMxfSmdk.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<unsigned short> Picture(std::initializer_list<unsigned short> components)
{
    return std::vector<unsigned short>(components);
}

}  // namespace

TEST(SmdkDevelop, GammaCurveEdgesAndAlphaKept)
{
    // Codes 601 and 602 lie either side of the linear part's end
    // ((v - 512) / 4960 = 0.018 at 601.28).
    auto px = Picture({ 511, 512, 601, 1, 602, 5471, 5472, 2, 65535, 0, 0, 3 });
    ASSERT_TRUE(OmekMxfSmdk::GammaCorrect(px.data(), 3, 1));
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], static_cast<int>(4.5 * (89.0 / 4960.0) * 65535.0));
    EXPECT_EQ(px[4], static_cast<int>((1.099 * std::pow(90.0 / 4960.0, 0.45) - 0.099) * 65535.0));
    EXPECT_LT(px[5], 65535);
    EXPECT_EQ(px[6], 65535);
    EXPECT_EQ(px[8], 65535);
    EXPECT_EQ(px[3], 1);  // alpha kept
    EXPECT_EQ(px[7], 2);
    EXPECT_EQ(px[11], 3);

    // Through the whole development: grey stays grey under the matrix (its
    // rows sum to 1) and alpha survives both steps.
    auto grey = Picture({ 400, 400, 400, 1234, 6000, 6000, 6000, 77 });
    ASSERT_TRUE(OmekMxfSmdk::CookImage(reinterpret_cast<char*>(grey.data()), 16, 2, 1, true));
    EXPECT_EQ(grey, Picture({ 0, 0, 0, 1234, 65535, 65535, 65535, 77 }));
}

TEST(SmdkDevelop, ColourMatrixAndRefusals)
{
    auto px = Picture({ 10000, 0, 0, 5 });
    ASSERT_TRUE(OmekMxfSmdk::CookImage(reinterpret_cast<char*>(px.data()), 8, 1, 1, true));
    EXPECT_GT(px[0], 0);
    EXPECT_EQ(px[1], 0);  // negative matrix result limited to 0
    EXPECT_EQ(px[3], 5);

    auto sr = Picture({ 1, 2, 3, 4, 5, 6, 7, 8 });
    const auto before = sr;
    ASSERT_TRUE(OmekMxfSmdk::CookImage(reinterpret_cast<char*>(sr.data()), 16, 2, 1, false));
    EXPECT_EQ(sr, before);  // HDCAM SR pictures are not developed

    struct Case {
        bool image;
        int filled, width, height;
        const char* text;
    };
    const Case cases[] = {
        { false, 16, 2, 1, "OmekMxfSmdk::CookImage - !pRgba" },
        { true, 16, 0, 1, "OmekMxfSmdk::CookImage - width <= 0 || height <= 0" },
        { true, 15, 2, 1, "OmekMxfSmdk::CookImage - filled < width * 4 * 2 * height" },
    };
    for (const Case& c : cases) {
        auto img = before;
        QemLog::Capture capture;
        EXPECT_FALSE(OmekMxfSmdk::CookImage(c.image ? reinterpret_cast<char*>(img.data()) : nullptr, c.filled, c.width,
                                            c.height, true));
        EXPECT_TRUE(capture.Has(std::string("vrel/omek/omek_mxf_smdk: ") + c.text)) << c.text;
        EXPECT_EQ(img, before);
    }
}

TEST(SmdkDevelop, RawCodesNameTheSubformat)
{
    struct Case {
        int code, type;
        const char* text;
    };
    const Case cases[] = {
        { 0x311, 0, "Sony F65RAW HQ NFR" },     { 0x332, 1, "Sony F65RAW Lite HFR" },
        { 0x431, 0x21, "Sony F5RAW Lite NFR" }, { 0x431, 0x22, "Sony F55RAW Lite NFR" },
        { 0x441, 0x20, "Sony F5RAW NC NFR" },   { 0x551, 0, "Sony RAW NFR" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(OmekMxfSmdk::RawSubformat(c.code, c.type), c.text) << std::hex << c.code;
    EXPECT_EQ(OmekMxfSmdk::RawBitstreamType(0x341), 0);
    EXPECT_EQ(OmekMxfSmdk::RawBitstreamType(0x322), 1);
    EXPECT_EQ(OmekMxfSmdk::RawBitstreamType(0x431), -1);  // the decoder reads it from the first picture
    EXPECT_EQ(OmekMxfSmdk::RawBitstreamType(0x421), -1);
}

TEST(SmdkDevelop, FakedFiveFrameSequence)
{
    int s[5];
    OmekMxfSmdk::FakedFiveFrameSequence(48000, 30000.0 / 1001, s);
    EXPECT_EQ(std::vector<int>(s, s + 5), (std::vector<int>{ 1602, 1601, 1602, 1601, 1602 }));
    OmekMxfSmdk::FakedFiveFrameSequence(48000, 25, s);
    EXPECT_EQ(std::vector<int>(s, s + 5), std::vector<int>(5, 0));
    OmekMxfSmdk::FakedFiveFrameSequence(48000, 0, s);
    EXPECT_EQ(std::vector<int>(s, s + 5), std::vector<int>(5, 0));
}
