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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        std::string why;
        const std::vector<std::uint8_t> area = Write({c.picture}, c.mode, c.expected.size(), 2, 1, &ok, &why);
        EXPECT_TRUE(ok) << why;
        EXPECT_EQ(area, c.expected);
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
        {"10-bit RGB", 0x4b0b0000u, Rgb12(), 64, 2, "video mode 0x4b0b0000 is not a layout of the board"},
        {"raw Bayer", 0x491c0000u, Rgb12(), 64, 2, "is not a layout of the board"},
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
