// The picture layouts of the simulated board's JPEG 2000 unit, checked
// against bytes written out by hand from each layout's definition.
#include "platform/board/SimBoardCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace qemboard::sim;

namespace {

PictureComponent Component(std::uint32_t width, std::uint32_t height, int precision, std::vector<std::int32_t> samples,
                           std::uint32_t dx = 1)
{
    PictureComponent c;
    c.width = width;
    c.height = height;
    c.dx = dx;
    c.precision = precision;
    c.samples = std::move(samples);
    return c;
}

// Two 12-bit RGB pixels on one line.
Picture Rgb12()
{
    return {Component(2, 1, 12, {0x123, 0x456}), Component(2, 1, 12, {0x789, 0xabc}),
            Component(2, 1, 12, {0xdef, 0x001})};
}

// Two lines of one 8-bit pixel whose three samples equal first, first + 1.
Picture Lines8(std::int32_t first)
{
    return {Component(1, 2, 8, {first, first + 1}), Component(1, 2, 8, {first, first + 1}),
            Component(1, 2, 8, {first, first + 1})};
}

std::vector<std::uint8_t> Write(const std::vector<Picture>& fields, std::uint32_t mode, std::size_t bytes,
                                std::uint32_t width, std::uint32_t height, bool* ok, std::string* why = nullptr)
{
    std::vector<std::uint8_t> area(bytes, 0xee);
    PictureArea a;
    a.data = area.data();
    a.bytes = area.size();
    a.width = width;
    a.height = height;
    a.mode = mode;
    std::string reason;
    *ok = WritePictures(fields, a, reason);
    if (why)
        *why = reason;
    return area;
}

TEST(BoardPictureLayout, SamplesGoWhereEachLayoutPutsThem)
{
    const Picture yuv = {Component(2, 1, 12, {0x100, 0x200}), Component(1, 1, 12, {0x300}, 2),
                         Component(1, 1, 12, {0x400}, 2)};
    const struct {
        const char* name;
        std::uint32_t mode;
        Picture picture;
        std::vector<std::uint8_t> expected;
    } cases[] = {
        {"16-bit little-endian RGB",
         0x490b0000u,
         Rgb12(),
         {0x30, 0x12, 0x90, 0x78, 0xf0, 0xde, 0x60, 0x45, 0xc0, 0xab, 0x10, 0x00}},
        {"16-bit big-endian RGB",
         0x4a0b0000u,
         Rgb12(),
         {0x12, 0x30, 0x78, 0x90, 0xde, 0xf0, 0x45, 0x60, 0xab, 0xc0, 0x00, 0x10}},
        // Samples 2j and 2j + 1 in bytes 3j to 3j + 2, most significant bit
        // first; the line's padding to 4 bytes is left as it was.
        {"12-bit RGB", 0x480b0000u, Rgb12(), {0x12, 0x37, 0x89, 0xde, 0xf4, 0x56, 0xab, 0xc0, 0x01, 0xee, 0xee, 0xee}},
        {"8-bit BGR", 0x40040000u, Rgb12(), {0xde, 0x78, 0x12, 0x00, 0xab, 0x45, 0xee, 0xee}},
        {"16-bit 4:2:2", 0x49000000u, yuv, {0x00, 0x30, 0x00, 0x10, 0x00, 0x40, 0x00, 0x20}},
        // 10 bits: the samples (0x048, 0x1e2, 0x37b), (0x115, 0x2af, 0x000)
        // three to a 32-bit word.
        {"10-bit, first sample low, little-endian",
         0x420b0000u,
         Rgb12(),
         {0x48, 0x88, 0xb7, 0x37, 0x15, 0xbd, 0x0a, 0x00}},
        {"10-bit, first sample low, big-endian",
         0x600b0000u,
         Rgb12(),
         {0x37, 0xb7, 0x88, 0x48, 0x00, 0x0a, 0xbd, 0x15}},
        {"10-bit, first sample at bit 2, little-endian",
         0x690b0000u,
         Rgb12(),
         {0x20, 0x21, 0xde, 0xde, 0x54, 0xf4, 0x2a, 0x00}},
        {"10-bit, first sample on top, big-endian (10_10_10_2)",
         0x430b0000u,
         Rgb12(),
         {0x12, 0x1e, 0x2d, 0xec, 0x45, 0x6a, 0xf0, 0x00}},
        {"10-bit, first sample on top, little-endian",
         0x4b0b0000u,
         Rgb12(),
         {0xec, 0x2d, 0x1e, 0x12, 0x00, 0xf0, 0x6a, 0x45}},
        {"10-bit, first sample at bit 20, big-endian",
         0x6a0b0000u,
         Rgb12(),
         {0x04, 0x87, 0x8b, 0x7b, 0x11, 0x5a, 0xbc, 0x00}},
        {"10-bit, upper bits in bytes 0-2, low bits in byte 3",
         0x410b0000u,
         Rgb12(),
         {0x12, 0x78, 0xde, 0x38, 0x45, 0xab, 0x00, 0x0d}},
        // Cb Y Cr Y = 0x0c0, 0x040, 0x100, 0x080: the second word holds one.
        {"10-bit 4:2:2", 0x42000000u, yuv, {0xc0, 0x00, 0x01, 0x10, 0x80, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        std::string why;
        const std::vector<std::uint8_t> area = Write({c.picture}, c.mode, c.expected.size(), 2, 1, &ok, &why);
        EXPECT_TRUE(ok) << why;
        EXPECT_EQ(area, c.expected);
        // Read back: the samples at the layout's bits.
        std::vector<std::uint8_t> bytes = c.expected;
        PictureArea a;
        a.data = bytes.data();
        a.bytes = bytes.size();
        a.width = 2;
        a.height = 1;
        a.mode = c.mode;
        Picture back;
        ASSERT_TRUE(ReadPicture(a, back, why)) << why;
        ASSERT_EQ(back.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k) {
            std::vector<std::int32_t> expected = c.picture[k].samples;
            for (std::int32_t& v : expected)
                v = back[k].precision >= 12 ? v << (back[k].precision - 12) : v >> (12 - back[k].precision);
            EXPECT_EQ(back[k].samples, expected) << k;
        }
        EXPECT_EQ(LineBytes(
                      [&] {
                          PictureLayout l;
                          LayoutOf(c.mode, l);
                          return l;
                      }(),
                      2),
                  c.expected.size());
    }
}

TEST(BoardPictureLayout, FieldsFramesAndBottomUpLines)
{
    const std::vector<Picture> fields = {Lines8(1), Lines8(3)};
    const struct {
        const char* name;
        std::uint32_t mode;
        std::vector<std::uint8_t> order; // the first sample of each line
    } cases[] = {
        {"one field after the other", 0x000b0000u, {1, 2, 3, 4}},
        {"fields line by line in one frame", 0x400b0000u, {1, 3, 2, 4}},
        {"frame, bottom to top", 0xc00b0000u, {4, 2, 3, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        const std::vector<std::uint8_t> area = Write(fields, c.mode, 16, 1, 4, &ok);
        ASSERT_TRUE(ok);
        std::vector<std::uint8_t> expected;
        for (std::uint8_t v : c.order)
            expected.insert(expected.end(), {v, v, v, 0xee});
        EXPECT_EQ(area, expected);
    }
}

TEST(BoardPictureLayout, RefusedPicturesLeaveTheAreaAsItWas)
{
    const Picture yuv = {Component(2, 1, 12, {0x100, 0x200}), Component(1, 1, 12, {0x300}, 2),
                         Component(1, 1, 12, {0x400}, 2)};
    const struct {
        const char* name;
        std::uint32_t mode;
        Picture picture;
        std::size_t bytes;
        std::uint32_t width;
        const char* why;
    } cases[] = {
        {"16-bit float RGB", 0x700b0000u, Rgb12(), 64, 2, "video mode 0x700b0000 is not a layout of the board"},
        {"RGBA", 0x49010000u, Rgb12(), 64, 2, "is not a layout of the board"},
        {"RGB into a raw Bayer layout", 0x491c0000u, Rgb12(), 64, 2, "a picture of 3 components for a mosaic layout"},
        {"area of one byte too few", 0x490b0000u, Rgb12(), 11, 2, "do not fit 11 bytes"},
        {"4:4:4 picture into 4:2:2", 0x49000000u, Rgb12(), 64, 2, "do not fit 4:2:2"},
        {"4:2:2 picture into RGB", 0x490b0000u, yuv, 64, 2, "do not fit 4:4:4"},
        {"wider than the image", 0x490b0000u, Rgb12(), 64, 1, "a picture of 2x1 for an image of 1x1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = true;
        std::string why;
        const std::vector<std::uint8_t> area = Write({c.picture}, c.mode, c.bytes, c.width, 1, &ok, &why);
        EXPECT_FALSE(ok);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_EQ(area, std::vector<std::uint8_t>(c.bytes, 0xee));
    }
}

TEST(BoardPictureLayout, ReadBackGivesTheSamplesAtTheLayoutsBits)
{
    std::vector<std::uint8_t> bytes = {0x12, 0x37, 0x89, 0xde, 0xf4, 0x56, 0xab, 0xc0, 0x01, 0xee, 0xee, 0xee};
    PictureArea a;
    a.data = bytes.data();
    a.bytes = bytes.size();
    a.width = 2;
    a.height = 1;
    a.mode = 0x480b0000u;
    Picture p;
    std::string why;
    ASSERT_TRUE(ReadPicture(a, p, why)) << why;
    ASSERT_EQ(p.size(), 3u);
    const Picture expected = Rgb12();
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(p[static_cast<std::size_t>(c)].precision, 12);
        EXPECT_EQ(p[static_cast<std::size_t>(c)].samples, expected[static_cast<std::size_t>(c)].samples) << c;
    }
    // An odd width has no 4:2:2 layout; a pitch below a line is refused.
    a.mode = 0x49000000u;
    a.width = 3;
    EXPECT_FALSE(ReadPicture(a, p, why));
    a.mode = 0x490b0000u;
    a.width = 2;
    a.pitch = 8;
    EXPECT_FALSE(ReadPicture(a, p, why));
    EXPECT_NE(why.find("below the 12 bytes of a line"), std::string::npos) << why;
}

// A Bayer codestream's four components as a mosaic, the host's green
// restore and square over it, and the mosaic in a raw layout.
TEST(BoardBayer, MosaicGreenRestoreSquareAndRawLayout)
{
    const Picture four = {Component(1, 1, 12, {1000 >> 4}), Component(1, 1, 12, {33000 >> 4}),
                          Component(1, 1, 12, {40000 >> 4}), Component(1, 1, 12, {3000 >> 4})};
    PictureComponent m;
    std::string why;
    ASSERT_TRUE(BayerMosaic(four, m, why)) << why;
    EXPECT_EQ(m.width, 2u);
    EXPECT_EQ(m.height, 2u);
    // Component 0 top left, 2 top right, 1 bottom left, 3 bottom right.
    EXPECT_EQ(m.samples, (std::vector<std::int32_t>{992, 40000, 32992, 2992}));
    m.samples = {1000, 40000, 33000, 3000};
    RestoreGreen(m);
    // Each green site's neighbours (mirrored) average (2 x 1000 + 2 x 3000) / 4.
    EXPECT_EQ(m.samples, (std::vector<std::int32_t>{1000, 2 * 40000 + 2000 - 65536, 2 * 33000 + 2000 - 65536, 3000}));
    // Above 65535 it stays there; below 0 the low 16 bits stand.
    m.samples = {1000, 65535, 1000, 3000};
    RestoreGreen(m);
    EXPECT_EQ(m.samples[1], 65535);
    EXPECT_EQ(m.samples[2], 4000);
    Square(m);
    EXPECT_EQ(m.samples, (std::vector<std::int32_t>{15, 65534, 244, 137}));

    std::vector<std::uint8_t> area(8, 0xee);
    PictureArea a;
    a.data = area.data();
    a.bytes = area.size();
    a.width = 2;
    a.height = 2;
    a.mode = 0x491c0000u;
    ASSERT_TRUE(WritePictures({{m}}, a, why)) << why;
    EXPECT_EQ(area, (std::vector<std::uint8_t>{15, 0, 0xfe, 0xff, 244, 0, 137, 0}));

    EXPECT_FALSE(BayerMosaic(Rgb12(), m, why));
    Picture unequal = four;
    unequal[3].width = 2;
    unequal[3].samples.push_back(0);
    EXPECT_FALSE(BayerMosaic(unequal, m, why));
}

// The demosaic keeps each site's own sample and takes the missing colours
// from the nearest sites of that colour.
TEST(BoardBayer, DemosaicKeepsEverySitesOwnSample)
{
    PictureComponent m;
    m.width = 4;
    m.height = 2;
    m.precision = 16;
    // R G R G / G B G B
    m.samples = {100, 200, 300, 400, 500, 600, 700, 800};
    Picture rgb;
    std::string why;
    ASSERT_TRUE(Demosaic(m, rgb, why)) << why;
    ASSERT_EQ(rgb.size(), 3u);
    // Red sites.
    EXPECT_EQ(rgb[0].samples[0], 100);
    EXPECT_EQ(rgb[0].samples[2], 300);
    // Blue sites.
    EXPECT_EQ(rgb[2].samples[5], 600);
    EXPECT_EQ(rgb[2].samples[7], 800);
    // Green sites.
    for (int i : {1, 3, 4, 6})
        EXPECT_EQ(rgb[1].samples[static_cast<std::size_t>(i)], m.samples[static_cast<std::size_t>(i)]) << i;
    // Red at the green site 1: its left and right neighbours.
    EXPECT_EQ(rgb[0].samples[1], 200);
    // Green at the red site 2: its four neighbours, the lower one mirrored.
    EXPECT_EQ(rgb[1].samples[2], (200 + 400 + 700 + 700 + 2) / 4);
    m.height = 1;
    m.samples.resize(4);
    EXPECT_FALSE(Demosaic(m, rgb, why));
}

TEST(BoardPictureLayout, BytesThatAreNoCodestreamAreNotDecoded)
{
    const std::vector<std::uint8_t> bytes = {0xff, 0x4f, 0xff, 0x51, 0x00, 0x02, 0x00};
    Picture p;
    std::string why;
    EXPECT_FALSE(DecodePicture(bytes.data(), bytes.size(), 0, p, why));
    EXPECT_FALSE(why.empty());
    EXPECT_TRUE(p.empty());
}

} // namespace
