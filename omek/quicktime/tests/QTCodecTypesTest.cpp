// The codec vocabulary: codec for a pixel type, pixel type of a
// description, compressor names and the 'pasp', 'clap' and 'tmcd' values.
#include "omek/quicktime/QTCodecTypes.h"
#include "omek/quicktime/QTNativeWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace QemQuickTime;

namespace {

std::string Text(std::uint32_t c)
{
    if (c < 256)
        return std::to_string(c);
    return {char(c >> 24), char(c >> 16), char(c >> 8), char(c)};
}

TEST(QTCodecTypes, CodecForPixelType)
{
    const struct {
        int pixel, width, height;
        double rate;
        int scan;
        const char* codec;  // "" for none, "24"/"32" for RGB depths
    } rows[] = {
        {3, 1920, 1080, 25, 1, "2vuy"},     {12, 64, 64, 25, 1, "32"},         {10, 64, 64, 25, 1, "24"},
        {43, 1920, 1080, 25, 2, "v210"},    {100, 1920, 1080, 25, 2, "AVdn"},  {185, 1920, 1080, 25, 1, "AVdn"},
        {148, 1920, 1080, 25, 1, "apch"},   {206, 1920, 1080, 25, 1, "ap4x"},  {172, 64, 64, 25, 1, "rle "},
        {122, 720, 486, 29.97, 2, "mx5n"},  {124, 720, 576, 25, 2, "mx3p"},    {122, 720, 512, 25, 2, ""},
        {129, 720, 576, 25, 2, "dvpp"},     {133, 720, 576, 25, 2, "dvcp"},    {133, 720, 480, 29.97, 2, "dvc "},
        {187, 720, 576, 25, 2, "AVdv"},     {189, 720, 486, 29.97, 2, "AVmp"}, {137, 1440, 1080, 25, 2, "hdv3"},
        {138, 1920, 1080, 23.976, 1, "xdv6"}, {166, 1920, 1080, 29.97, 2, "xdvb"},
        {126, 1920, 1080, 29.97, 2, "xd5b"}, {126, 1280, 720, 29.97, 1, ""},  {126, 1280, 720, 50, 1, "xd5a"},
        {166, 1280, 720, 59.94, 1, "xdv9"}, {127, 960, 720, 23.976, 1, "dvhp"}, {127, 960, 720, 50, 1, "dvhq"},
        {127, 1920, 1080, 29.97, 2, "dvh6"}, {143, 1280, 720, 59.94, 2, ""},   {143, 1280, 720, 59.94, 1, "ai1p"},
        {142, 1280, 720, 50, 1, "ai5q"},    {143, 1920, 1080, 25, 2, "ai15"},  {142, 1920, 1080, 23.976, 1, "ai53"},
        {142, 1920, 1080, 29.97, 2, "ai56"}, {1, 1920, 1080, 25, 1, ""},
    };
    for (const auto& r : rows) {
        const std::uint32_t codec = OmekPixelTypeToMediaSubType(r.pixel, r.width, r.height, r.rate, r.scan);
        EXPECT_EQ(codec ? Text(codec) : std::string(), r.codec) << r.pixel << " " << r.width << "x" << r.height;
    }
}

TEST(QTCodecTypes, PixelTypeOfDescription)
{
    const struct {
        const char* codec;
        int ares;
        int pixel;
    } rows[] = {{"v210", 0, 43},    {"2Vuy", 0, 3},     {"yuvs", 0, 158},   {"AVdn", 1237, 97}, {"AVdn", 1256, 185},
                {"AVdn", 7, 96},    {"AVdv", 141, 187}, {"AVdv", 142, 188}, {"AVdv", 150, 129}, {"dvh5", 0, 127},
                {"mx4p", 0, 123},   {"ai1q", 0, 143},   {"ai5q", 0, 142},   {"apco", 0, 150},   {"hdva", 0, 137},
                {"xd5f", 0, 126},   {"xdvf", 0, 166},   {"xdv2", 0, 138},   {"avc1", 0, 0}};
    for (const auto& r : rows) {
        Native::SampleDescription d;
        std::memcpy(&d.mSubType, r.codec, 4);
        d.mSubType = __builtin_bswap32(d.mSubType);
        d.mAres.mValues[0] = r.ares;
        EXPECT_EQ(SampleDescriptionToPixelType(d), r.pixel) << r.codec << " " << r.ares;
    }
    EXPECT_EQ(UncompressedCodecPixelType(32), 51);
    EXPECT_EQ(UncompressedCodecPixelType(FourCC("apch")), 0);
}

TEST(QTCodecTypes, FamiliesNamesAndCaptions)
{
    EXPECT_FALSE(IsDv(FourCC("dvh4")));
    EXPECT_TRUE(IsDv(FourCC("dvhq")));
    EXPECT_TRUE(IsMpeg2Family(FourCC("mpeg")));
    EXPECT_TRUE(IsTemporalCodec(FourCC("rle ")));
    EXPECT_FALSE(IsLongGopCodec(FourCC("rle ")));
    EXPECT_TRUE(IsNativeWriterFormat(FourCC("c608")));
    EXPECT_FALSE(IsNativeWriterFormat(FourCC("c708")));
    EXPECT_FALSE(IsNativeWriterFormat(FourCC("xdv2")));
    EXPECT_TRUE(IsCodecAdapterFormat(FourCC("xdv2")));
    EXPECT_STREQ(GetCompressorName(FourCC("hdv2")), "HDV 1080i60 (25 Mb/s CBR");
    EXPECT_STREQ(GetCompressorName(FourCC("2vuy")), "QEM YUV422 8Bit(2vuy)");
    EXPECT_STREQ(GetCompressorName(FourCC("avc1")), "UNKNOWN");
    EXPECT_EQ(GetClosedCaptionDataType(FourCC("c608")), FourCC("cdat"));
    EXPECT_EQ(GetClosedCaptionDataType(FourCC("c708")), FourCC("ccdp"));
    EXPECT_EQ(GetClosedCaptionDataType(FourCC("tmcd")), 0u);
}

TEST(QTCodecTypes, MatchFrameRate)
{
    const struct {
        double in, out;
        bool snapped;
    } rows[] = {{23.97, 24000.0 / 1001.0, true}, {23.985, 23.985, false}, {60.01, 60, true},
                {29.96, 30000.0 / 1001.0, true}, {49.99, 50, true},       {12.5, 12.5, false}};
    for (const auto& r : rows) {
        double out = 0;
        EXPECT_EQ(MatchFrameRate(&out, r.in), r.snapped) << r.in;
        EXPECT_DOUBLE_EQ(out, r.out) << r.in;
    }
}

TEST(QTCodecTypes, PaspClapAndTmcd)
{
    const struct {
        int x, y, w, h;
        bool wide;
        std::uint32_t hs, vs;
    } pasps[] = {{640, 720, 720, 480, false, 10, 11},  {648, 720, 720, 480, false, 9, 10},
                 {1024, 720, 720, 576, true, 10000, 7031}, {0, 0, 720, 512, false, 1, 1},
                 {0, 0, 720, 576, false, 59, 54},     {16, 9, 1000, 500, false, 16, 9},
                 {0, 0, 1920, 1035, false, 509, 531}};
    for (const auto& r : pasps) {
        PaspValues pasp;
        EXPECT_EQ(GetPaspValues(&pasp, r.x, r.y, r.w, r.h, r.wide), 0);
        EXPECT_TRUE(pasp.valid);
        EXPECT_EQ(pasp.hSpacing, r.hs) << r.x << ":" << r.y << " " << r.w << "x" << r.h;
        EXPECT_EQ(pasp.vSpacing, r.vs) << r.x << ":" << r.y << " " << r.w << "x" << r.h;
    }
    PaspValues pasp;
    EXPECT_EQ(GetPaspValues(&pasp, 4, 3, 0, 480, false), 2);
    EXPECT_EQ(GetPaspValues(&pasp, -1, 3, 720, 480, false), 2);
    EXPECT_FALSE(pasp.valid);

    const struct {
        bool valid;
        std::uint32_t hs, vs;
        int x, w, h;
        std::uint32_t wn, wd, hn;
    } claps[] = {{false, 0, 0, 0, 720, 480, 704, 1, 480},       {false, 0, 0, 0, 720, 576, 41472, 59, 576},
                 {false, 0, 0, 853, 720, 480, 9383, 10, 480},   {true, 1, 1, 0, 1280, 720, 1248, 1, 702},
                 {true, 1, 1, 0, 1920, 1080, 1888, 1, 1062},    {true, 4, 3, 16, 1440, 1080, 1416, 1, 1062},
                 {true, 1, 1, 0, 1000, 500, 1000, 1, 500}};
    for (const auto& r : claps) {
        ClapValues clap;
        EXPECT_EQ(GetClapValues(&clap, r.valid, r.hs, r.vs, r.x, 0, r.w, r.h), 0);
        EXPECT_TRUE(clap.valid);
        EXPECT_EQ(clap.widthN, r.wn) << r.w << "x" << r.h;
        EXPECT_EQ(clap.widthD, r.wd) << r.w << "x" << r.h;
        EXPECT_EQ(clap.heightN, r.hn) << r.w << "x" << r.h;
        EXPECT_EQ(clap.hOffsetN, 0u);
        EXPECT_EQ(clap.hOffsetD, 1u);
    }

    const struct {
        std::uint32_t scale;
        std::int32_t duration;
        ReturnCode rc;
        std::int32_t ts, fd;
        int frames;
    } tmcds[] = {{60000, 1001, 0, 30000, 1001, 30}, {48, 1, 0, 24, 1, 24},      {2997, 100, 13, 0, 0, 0},
                 {24000, 1001, 0, 24000, 1001, 24}, {25000, 1001, 0, 25000, 1001, 25}, {50, 1, 0, 25, 1, 25},
                 {0, 1, 2, 0, 0, 0},                {60000, 1000, 13, 0, 0, 0}, {49, 1, 13, 0, 0, 0}};
    for (const auto& r : tmcds) {
        std::int32_t ts = -1, fd = -1;
        std::uint8_t frames = 99;
        EXPECT_EQ(GetTmcdValues(&ts, &fd, &frames, r.scale, r.duration), r.rc) << r.scale << "/" << r.duration;
        EXPECT_EQ(ts, r.ts);
        EXPECT_EQ(fd, r.fd);
        EXPECT_EQ(frames, r.frames);
    }
}

}  // namespace
