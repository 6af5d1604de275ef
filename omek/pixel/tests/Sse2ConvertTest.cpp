// The SSE2 frame converters against their plain twins: BGR import and BGRA
// export against the bytes they are defined by, the fixed-point Y'CbCr
// imports against their plain loops, over widths 1-33 and 1920, padded
// pitches, bottom-up rows and every matrix and range; the values the
// fixed-point tables give at black and white; what each routine refuses;
// the zero fill; and the frame converters that hand aligned frames to them.

#include "omek/pixel/OmekPixelConvert.h"
#include "omek/pixel/OmekSse2Convert.h"
#include "omek/pixel/OmekYuvConvert.h"
#include "omek/pixel/tests/ConverterContract.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace P = OmekPixelConvert;
const std::string kLog = "vrel/omek/omek_convert: ";

// size bytes starting offset bytes past a 64-byte boundary, filled with fill.
struct Buffer {
    // The 128 spare bytes cover the shift to the boundary, at most 63, plus the offset, which may
    // therefore be up to 65. data points into storage, so a Buffer must not be copied: the copy's
    // data would still point into the first one's storage.
    Buffer(std::size_t size, int offset, unsigned char fill = 0xCD) : storage(size + 128, static_cast<char>(fill))
    {
        const auto base = reinterpret_cast<std::uintptr_t>(storage.data());
        // The outer % 64 matters when the base is already aligned: 64 - 0 would otherwise skip a
        // whole 64 bytes. A base 16 past a boundary moves on by 48.
        data = storage.data() + (64 - base % 64) % 64 + offset;
        bytes = size;
    }
    std::vector<char> Contents() const { return std::vector<char>(data, data + bytes); }
    std::vector<char> storage;
    char* data;
    std::size_t bytes;
};

using contract::Random;

// Reads component c of a pixel in a packed image of 8 bytes per pixel. memcpy is used because the
// address may be unaligned and the storage is declared as char. With a padded image, pass the
// start of the row and count pixels from there.
std::uint16_t Component(const char* image, int pixel, int c)
{
    std::uint16_t v;
    std::memcpy(&v, image + 8 * pixel + 2 * c, 2);
    return v;
}

int StoredRow(int row, int height, bool bottomUp)
{
    return bottomUp ? height - 1 - row : row;
}

// The run from 1 to 33 meets every remainder modulo 8 and 16, both with and without whole blocks
// before it, so the code for the end of a row is tried at each length.
const int kWidths[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                       18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 1920};

TEST(Sse2Convert, Bgr8ImportEqualsTheShiftedBytes)
{
    QemLog::Capture log;
    for (int width : kWidths)
        for (int pad : {0, 5, 19})
            for (bool bottomUp : {false, true}) {
                SCOPED_TRACE(testing::Message() << "width " << width << " pad " << pad << " bottomUp " << bottomUp);
                const int height = width == 1920 ? 2 : 3, pitch = 3 * width + pad;
                const std::vector<char> stored = Random(static_cast<std::size_t>(pitch) * height, width + pad);
                Buffer image(8u * width * height, 0);
                // Snapshot for the odd widths: a refused call must leave every byte of the image
                // as it was, not merely return false.
                const std::vector<char> before = image.Contents();
                const bool ok = P::Sse2ImportBgr8(image.data, stored.data(), pitch, width, height, bottomUp);
                if (width % 2) {
                    EXPECT_FALSE(ok);
                    EXPECT_EQ(image.Contents(), before);
                    continue;
                }
                ASSERT_TRUE(ok);
                for (int row = 0; row < height; ++row) {
                    const auto* s = reinterpret_cast<const unsigned char*>(stored.data()) +
                                    static_cast<std::size_t>(StoredRow(row, height, bottomUp)) * pitch;
                    for (int x = 0; x < width; ++x) {
                        const int pixel = row * width + x;
                        // The stored order is blue, green, red, so red comes from byte 3 * x + 2.
                        // The byte becomes the high half and the low half stays zero: 0xFF gives
                        // 0xFF00, not 0xFFFF. Only alpha, which the stored frame does not have, is
                        // set to 0xFFFF.
                        ASSERT_EQ(Component(image.data, pixel, 0), s[3 * x + 2] << 8) << row << " " << x;
                        ASSERT_EQ(Component(image.data, pixel, 1), s[3 * x + 1] << 8) << row << " " << x;
                        ASSERT_EQ(Component(image.data, pixel, 2), s[3 * x] << 8) << row << " " << x;
                        ASSERT_EQ(Component(image.data, pixel, 3), 0xFFFF) << row << " " << x;
                    }
                }
            }
    // The odd widths in the loop above are what put this message in the log.
    EXPECT_TRUE(log.Has(kLog + "OmekIo::Sse2ImportBgr8 - invalid parameters"));
}

TEST(Sse2Convert, Bgra8ExportEqualsTheHighBytes)
{
    for (int width : kWidths)
        for (int extra : {0, 16})
            for (bool bottomUp : {false, true}) {
                SCOPED_TRACE(testing::Message() << "width " << width << " extra " << extra << " bottomUp " << bottomUp);
                const int height = width == 1920 ? 2 : 3;
                // The stored pitch is rounded up to a multiple of 16: width 5 needs 20 bytes and
                // gets 32. With extra 16 the image pitch grows by one pixel, so width 2 gives 24,
                // and the image rows cannot all start on a 16-byte boundary. The export has to
                // accept that, and odd widths as well, unlike the import.
                const int pitch = (4 * width + 15) / 16 * 16 + extra, imagePitch = 8 * width + 8 * (extra / 16);
                const std::vector<char> image = Random(static_cast<std::size_t>(imagePitch) * height, width + extra);
                Buffer stored(static_cast<std::size_t>(pitch) * height, 0);
                ASSERT_TRUE(P::Sse2ExportBgra8(stored.data, pitch, image.data(), width, height, bottomUp, imagePitch));
                for (int row = 0; row < height; ++row) {
                    const char* in = image.data() + static_cast<std::size_t>(row) * imagePitch;
                    const auto* s = reinterpret_cast<const unsigned char*>(stored.data) +
                                    static_cast<std::size_t>(StoredRow(row, height, bottomUp)) * pitch;
                    for (int x = 0; x < width; ++x)
                        for (int b = 0; b < 4; ++b) {
                            // b runs in stored order: 0 gives component 2 (blue), 1 green, 2
                            // component 0 (red), and 3 stays alpha.
                            const int component = b == 3 ? 3 : 2 - b; // B G R A
                            // The low byte is dropped without rounding, so 0x12FF is stored as
                            // 0x12.
                            ASSERT_EQ(s[4 * x + b], Component(in, x, component) >> 8) << row << " " << x << " " << b;
                        }
                    // The padding after each stored line is not written.
                    for (int i = 4 * width; i < pitch; ++i)
                        ASSERT_EQ(s[i], 0xCD) << row << " " << i;
                }
            }
}

// The fixed-point imports against their plain loops, frame for frame.
TEST(Sse2Convert, YuvImportsEqualTheirPlainLoops)
{
    using Routine = bool (*)(char*, const char*, int, int, int, bool, int, int);
    // Both routines of a layout share one signature, so the loops below can pass identical
    // arguments to each and compare the results.
    struct Layout {
        const char* name;
        Routine vector, plain;
        // Bytes that two neighbouring pixels take together, as they share one Cb and one Cr: four
        // samples of one or two bytes each.
        int pairBytes;
    } layouts[] = {{"8-bit", P::Sse2ImportYuv8, P::PlainImportYuv8, 4},
                   {"16-bit", P::Sse2ImportYuv16Be, P::PlainImportYuv16Be, 8}};
    QemLog::Capture log;
    for (const Layout& l : layouts)
        for (int matrix : {601, 125, 240, 709, 274})
            for (int range : {1, 2})
                for (int width : kWidths)
                    for (int pad : {0, 6})
                        for (bool bottomUp : {false, true}) {
                            SCOPED_TRACE(testing::Message() << l.name << " matrix " << matrix << " range " << range
                                                            << " width " << width << " pad " << pad << " bottomUp "
                                                            << bottomUp);
                            // An odd width still gets a whole last pair: width 5 in 8 bits has 3
                            // pairs, or 12 bytes. The pitch is therefore long enough, and the
                            // refusal expected below comes from the width alone.
                            const int height = width == 1920 ? 2 : 3, pitch = l.pairBytes * ((width + 1) / 2) + pad;
                            const std::vector<char> stored =
                                Random(static_cast<std::size_t>(pitch) * height, width * 7 + matrix + range);
                            // The plain loop writes to an image 8 bytes past a boundary, a
                            // position the vector routine refuses, so it must not depend on
                            // alignment.
                            Buffer vector(8u * width * height, 0), plain(8u * width * height, 8);
                            const std::vector<char> before = vector.Contents();
                            const bool ok =
                                l.vector(vector.data, stored.data(), pitch, width, height, bottomUp, matrix, range);
                            // The return values must match too: the plain loop refuses the same
                            // odd widths instead of converting what it could.
                            EXPECT_EQ(l.plain(plain.data, stored.data(), pitch, width, height, bottomUp, matrix,
                                              range),
                                      ok);
                            if (width % 2) {
                                EXPECT_FALSE(ok);
                                EXPECT_EQ(vector.Contents(), before);
                                continue;
                            }
                            ASSERT_TRUE(ok);
                            // Equality is byte for byte with no tolerance, so a change to rounding
                            // or saturation in one routine has to be made in its twin as well.
                            ASSERT_EQ(vector.Contents(), plain.Contents());
                        }
    EXPECT_TRUE(log.Has(kLog + "OmekIo::Sse2ImportYuv8 - invalid parameters"));
    EXPECT_TRUE(log.Has(kLog + "OmekIo::Sse2ImportYuv16Be - invalid parameters"));
}

// One row of pairs (Cb, Y0, Cr, Y1) through Sse2ImportYuv8 into an aligned
// image.
std::vector<std::uint16_t> Yuv8Row(const std::vector<int>& samples, int matrix, int range)
{
    // Each pixel takes two samples, its own Y and half of a shared Cb and Cr pair. The number of
    // samples must be a multiple of four, as an odd width is refused.
    const int width = static_cast<int>(samples.size() / 2);
    // Narrowing to char keeps the byte pattern, so 200 is stored as 0xC8 even where char is
    // signed.
    std::vector<char> stored(samples.begin(), samples.end());
    Buffer image(8u * width, 0);
    EXPECT_TRUE(P::Sse2ImportYuv8(image.data, stored.data(), 2 * width, width, 1, false, matrix, range));
    std::vector<std::uint16_t> out(4u * width);
    std::memcpy(out.data(), image.data, 8u * width);
    return out;
}

// Builds a flat row: both Y samples of each pair are equal, so all 2 * pairs pixels have the same
// colour.
std::vector<int> Pairs(int cb, int y, int cr, int pairs)
{
    std::vector<int> s;
    for (int i = 0; i < pairs; ++i)
        s.insert(s.end(), {cb, y, cr, y});
    return s;
}

TEST(Sse2Convert, FixedPointBlackAndWhite)
{
    struct Case {
        int y, range, expected;
    } cases[] = {
        {16, 2, 0},       // legal black
        {235, 2, 65535},  // legal white saturates
        {255, 1, 65520},  // full white: 4095 x 16
        {0, 1, 0},
    };
    for (const Case& c : cases)
        for (int matrix : {601, 240, 709}) {
            SCOPED_TRACE(testing::Message() << "Y " << c.y << " range " << c.range << " matrix " << matrix);
            // Cb and Cr of 128 are neutral, so the matrix adds nothing and red, green and blue
            // come out equal for every matrix. Four pairs make eight pixels, which the fixed-point
            // path handles without leaving a tail.
            const std::vector<std::uint16_t> row = Yuv8Row(Pairs(128, c.y, 128, 4), matrix, c.range);
            for (int pixel = 0; pixel < 8; ++pixel) {
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_EQ(row[4 * pixel + ch], c.expected) << pixel << " " << ch;
                EXPECT_EQ(row[4 * pixel + 3], 0xFFFF);
            }
        }
    // 125 is 601 and 274 is 709; the 16-bit routine agrees.
    const std::vector<int> colour = {40, 90, 200, 170, 230, 60, 30, 120, 128, 16, 128, 235, 90, 200, 240, 100};
    // The samples are strongly coloured on purpose: with neutral chroma any two matrices would
    // agree, and neither the equalities nor the inequality below would say anything.
    EXPECT_EQ(Yuv8Row(colour, 125, 2), Yuv8Row(colour, 601, 2));
    EXPECT_EQ(Yuv8Row(colour, 274, 1), Yuv8Row(colour, 709, 1));
    EXPECT_NE(Yuv8Row(colour, 240, 1), Yuv8Row(colour, 709, 1));
}

TEST(Sse2Convert, TheTailOfARowGoesThroughTheRowConverter)
{
    // Width 10: eight pixels in fixed point, the last two through
    // CppImportYuv8, which maps legal white to 65280.
    const std::vector<int> samples = Pairs(128, 235, 128, 5);
    const std::vector<std::uint16_t> row = Yuv8Row(samples, 601, 2);
    // The last four samples are the fifth pair, pixels 8 and 9, which are converted here on their
    // own for comparison.
    std::vector<char> tail(samples.end() - 4, samples.end());
    std::vector<std::uint16_t> expected(8);
    ASSERT_TRUE(P::CppImportYuv8(reinterpret_cast<char*>(expected.data()), tail.data(), 2, 601, 2));
    // Pixel 7 is the last one in fixed point. The same legal white is 65535 here and 65280 in the
    // next pixel, so this pins where the row changes from one path to the other.
    EXPECT_EQ(row[4 * 7], 65535);
    // Component 32 is the start of pixel 8, at four components per pixel.
    EXPECT_EQ(std::vector<std::uint16_t>(row.begin() + 32, row.end()), expected);
    EXPECT_EQ(expected[0], 65280);
}

TEST(Sse2Convert, RefusalsAreLogged)
{
    // Sixteen-byte alignment is the condition under test, so the second buffer sits 8 bytes past a
    // boundary.
    Buffer image(8 * 64, 0), misaligned(8 * 64, 8);
    const std::vector<char> stored(256, 0x40);
    // The calls run while the array below is being initialised, so the capture must be declared
    // before it. The entries of a braced list are evaluated in order, which lets message i be
    // matched with case i.
    QemLog::Capture log;
    // Each entry breaks one condition and keeps the others. For the export, pitch 72 is long
    // enough for 16 pixels (64 bytes) but no multiple of 16, while 48 is a multiple but too short.
    // The other pitches miss their minimum narrowly, such as 31 for 32 or 47 for 48.
    struct Case {
        const char* what;
        bool result;
        std::string text;
    } cases[] = {
        {"matrix 1931", P::Sse2ImportYuv8(image.data, stored.data(), 32, 16, 1, false, 1931, 2),
         "OmekIo::Sse2ImportYuv8 - unsupported matrix"},
        {"range 3", P::Sse2ImportYuv8(image.data, stored.data(), 32, 16, 1, false, 601, 3),
         "OmekIo::Sse2ImportYuv8 - unsupported range"},
        {"16-bit matrix 2020", P::Sse2ImportYuv16Be(image.data, stored.data(), 64, 16, 1, false, 2020, 1),
         "OmekIo::Sse2ImportYuv16Be - unsupported matrix"},
        {"16-bit range 0", P::Sse2ImportYuv16Be(image.data, stored.data(), 64, 16, 1, false, 709, 0),
         "OmekIo::Sse2ImportYuv16Be - unsupported range"},
        {"pitch below 2 x width", P::Sse2ImportYuv8(image.data, stored.data(), 31, 16, 1, false, 601, 2),
         "OmekIo::Sse2ImportYuv8 - invalid parameters"},
        {"16-bit pitch below 4 x width", P::Sse2ImportYuv16Be(image.data, stored.data(), 63, 16, 1, false, 601, 2),
         "OmekIo::Sse2ImportYuv16Be - invalid parameters"},
        {"misaligned image", P::Sse2ImportYuv8(misaligned.data, stored.data(), 32, 16, 1, false, 601, 2),
         "OmekIo::Sse2ImportYuv8 - invalid parameters"},
        {"BGR pitch below 3 x width", P::Sse2ImportBgr8(image.data, stored.data(), 47, 16, 1, false),
         "OmekIo::Sse2ImportBgr8 - invalid parameters"},
        {"BGR misaligned image", P::Sse2ImportBgr8(misaligned.data, stored.data(), 48, 16, 1, false),
         "OmekIo::Sse2ImportBgr8 - invalid parameters"},
        {"export pitch no multiple of 16", P::Sse2ExportBgra8(image.data, 72, stored.data(), 16, 1, false, 128),
         "OmekIo::Sse2ExportBgra8 - invalid parameters"},
        {"export pitch below 4 x width", P::Sse2ExportBgra8(image.data, 48, stored.data(), 16, 1, false, 128),
         "OmekIo::Sse2ExportBgra8 - invalid parameters"},
        {"export misaligned", P::Sse2ExportBgra8(misaligned.data, 64, stored.data(), 16, 1, false, 128),
         "OmekIo::Sse2ExportBgra8 - invalid parameters"},
        {"export image pitch below 8 x width", P::Sse2ExportBgra8(image.data, 64, stored.data(), 16, 1, false, 120),
         "OmekIo::Sse2ExportBgra8 - invalid parameters"},
        {"fill null", P::Sse2FillZero(nullptr, 10), "OmekIo::Sse2FillZero - !pOut"},
    };
    const std::vector<std::string> texts = log.OmekTexts();
    // Each refusal must log exactly one message. The check is fatal because the loop below indexes
    // texts by case number.
    ASSERT_EQ(texts.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_FALSE(cases[i].result) << cases[i].what;
        EXPECT_EQ(texts[i], kLog + cases[i].text) << cases[i].what;
    }
    // A null pointer is refused only when there is something to write; length 0 succeeds.
    EXPECT_TRUE(P::Sse2FillZero(nullptr, 0));
}

TEST(Sse2Convert, ExportOfOnePixel)
{
    // One pixel needs 4 bytes, but the pitch must be a multiple of 16, so the smallest stored line
    // is 16 bytes.
    Buffer stored(16, 0);
    const std::uint16_t pixel[4] = {0x12FF, 0x3400, 0x56AB, 0xFFFF};
    ASSERT_TRUE(P::Sse2ExportBgra8(stored.data, 16, reinterpret_cast<const char*>(pixel), 1, 1, false, 8));
    EXPECT_EQ(std::vector<char>(stored.data, stored.data + 4), (std::vector<char>{0x56, 0x34, 0x12, '\xFF'}));
}

TEST(Sse2Convert, FillZeroClearsExactlyItsBytes)
{
    // The offset is the distance of the first byte from a 16-byte boundary. The cases cover a
    // start on and off the boundary, lengths that end on and off one, a single byte between two
    // boundaries, and length 0, which must write nothing.
    struct Case {
        int offset, length;
    } cases[] = {{4, 1000}, {0, 1000}, {0, 128}, {15, 143}, {15, 144}, {1, 129}, {8, 1}, {0, 4096}, {3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " length " << c.length);
        // The 64 extra bytes leave 32 guard bytes before an unshifted start and 32 after the end.
        // An offset moves some from back to front: with 15, 17 remain behind the range.
        Buffer guard(static_cast<std::size_t>(c.length) + 64, 0, 0xEE);
        char* p = guard.data + 32 + c.offset;
        ASSERT_TRUE(P::Sse2FillZero(p, c.length));
        for (std::size_t i = 0; i < guard.bytes; ++i) {
            const char* at = guard.data + i;
            const bool inside = at >= p && at < p + c.length;
            ASSERT_EQ(*at, inside ? 0 : '\xEE') << i;
        }
    }
}

// The frame converters give the same bytes whether or not they can hand
// the frame to the SSE2 routines.
TEST(Sse2Convert, FrameConvertersAgreeWhateverTheAlignment)
{
    // Width 17 matters because the SSE2 import refuses odd widths, so ImportBgr8 has to succeed
    // some other way even with an aligned image.
    for (int width : {6, 17, 32, 1920}) {
        SCOPED_TRACE(width);
        const int height = 3, pitch = 3 * width + 4;
        const std::vector<char> stored = Random(static_cast<std::size_t>(pitch) * height, width);
        const int imageSize = 8 * width * height;
        // An offset of 10 keeps the two-byte components aligned but not the pixels, let alone a
        // 16-byte boundary.
        Buffer aligned(imageSize, 0), misaligned(imageSize, 8 + 2);
        ASSERT_TRUE(P::ImportBgr8(aligned.data, imageSize, stored.data(), static_cast<int>(stored.size()), pitch,
                                  width, height, true));
        ASSERT_TRUE(P::ImportBgr8(misaligned.data, imageSize, stored.data(), static_cast<int>(stored.size()), pitch,
                                  width, height, true));
        ASSERT_EQ(aligned.Contents(), misaligned.Contents());

        const int outPitch = (4 * width + 15) / 16 * 16;
        // The two destinations differ only in alignment, and both exports read the same aligned
        // image, so a difference can only come from the path taken for the destination.
        Buffer out16(static_cast<std::size_t>(outPitch) * height, 0), out4(static_cast<std::size_t>(outPitch) * height, 4);
        int written16 = 0, written4 = 0;
        ASSERT_TRUE(P::ExportBgra8(out16.data, &written16, outPitch * height, outPitch, aligned.data, imageSize, width,
                                   height, true, 8 * width));
        ASSERT_TRUE(P::ExportBgra8(out4.data, &written4, outPitch * height, outPitch, aligned.data, imageSize, width,
                                   height, true, 8 * width));
        // The count covers whole stored lines with their padding: width 6 has 24 bytes of pixels
        // per line but a pitch of 32, so three rows report 96, not 72.
        EXPECT_EQ(written16, outPitch * height);
        EXPECT_EQ(written4, written16);
        // The comparison takes in the padding after each line. Both buffers start out filled with
        // 0xCD, so a path that wrote other bytes there would show up as well.
        ASSERT_EQ(out16.Contents(), out4.Contents());
    }
}

} // namespace
