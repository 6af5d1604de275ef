// The converter contract on the 8-bit RGB and monochrome members: widening
// and narrowing, row order, the parameter checks and what they leave alone.

#include "omek/pixel/OmekPixelConvert.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using ImportFn = std::function<bool(char*, int, const char*, int, int, int, int, bool)>;
using ExportFn = std::function<bool(char*, int*, int, int, const char*, int, int, int, bool)>;

// A stored 8-bit layout: the byte that holds R, G, B and A (-1: none).
struct Layout {
    // Doubles as the tail of the member's name in the log: the tests build "OmekIo::Import" + name
    // and "OmekIo::Export" + name from it, so a new row must spell it as the converter logs it.
    const char* name;
    int bytes;
    // Mono8 puts 0 in r, g and b, so its single byte is expected in all three colour components.
    // With a = -1 an import must give 65535 for alpha, and no test indexes a stored alpha byte.
    int r, g, b, a;
    ImportFn import;
    ExportFn exportRows;
};

// The table that most tests loop over, so one more row puts a layout through all of those loops.
// Members whose signature has further parameters are wrapped in a lambda that fixes them.
const std::vector<Layout>& Layouts()
{
    static const std::vector<Layout> layouts = {
        { "Bgr8", 3, 2, 1, 0, -1, OmekPixelConvert::ImportBgr8, OmekPixelConvert::ExportBgr8 },
        { "Rgb8", 3, 0, 1, 2, -1, OmekPixelConvert::ImportRgb8, OmekPixelConvert::ExportRgb8 },
        { "Rgba8", 4, 0, 1, 2, 3, OmekPixelConvert::ImportRgba8, OmekPixelConvert::ExportRgba8 },
        { "Argb8", 4, 1, 2, 3, 0, OmekPixelConvert::ImportArgb8, OmekPixelConvert::ExportArgb8 },
        { "Bgra8", 4, 2, 1, 0, 3, OmekPixelConvert::ImportBgra8,
          [](char* out, int* written, int outSize, int pitch, const char* in, int inSize, int w, int h, bool up) {
              // The last argument is the distance between rows of the internal image. 8 * w means
              // rows without a gap, which is what the other members of the table are given.
              return OmekPixelConvert::ExportBgra8(out, written, outSize, pitch, in, inSize, w, h, up, 8 * w);
          } },
        { "Mono8", 1, 0, 0, 0, -1, OmekPixelConvert::ImportMono8,
          [](char* out, int* written, int outSize, int pitch, const char* in, int inSize, int w, int h, bool up) {
              // Range 1 is needed for the round trip to return the same byte. In range 2 a stored
              // 255 would widen to 65280 and come back as 235, as the luma test at the end shows.
              return OmekPixelConvert::ExportMono8(out, written, outSize, pitch, in, inSize, w, h, up, 601, 1);
          } },
    };
    return layouts;
}

std::vector<char> RandomBytes(std::size_t n, unsigned seed)
{
    // The generator's sequence is fixed by the standard, so a seed gives the same bytes on each
    // run and a failure can be repeated.
    std::mt19937 random(seed);
    std::vector<char> bytes(n);
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// Reads one 16-bit component of an image without row gaps: 8 bytes per pixel, 2 per component, so
// component 3 of pixel 2 lies at byte 22. It copies through memcpy because the char buffer need
// not be aligned for a 16-bit read.
std::uint16_t Component(const char* image, int pixel, int component)
{
    std::uint16_t v;
    std::memcpy(&v, image + 8 * pixel + 2 * component, 2);
    return v;
}

// The internal pixel a stored pixel must give.
void ExpectPixel(const Layout& l, const unsigned char* stored, const char* image, int pixel)
{
    // Widening is a plain shift, so a stored 255 becomes 65280 and not 65535.
    EXPECT_EQ(Component(image, pixel, 0), stored[l.r] << 8);
    EXPECT_EQ(Component(image, pixel, 1), stored[l.g] << 8);
    EXPECT_EQ(Component(image, pixel, 2), stored[l.b] << 8);
    // A layout without alpha must give full 65535, while a stored alpha of 255 gives only 65280.
    // The two opaque values differ, so the cases can't be merged.
    EXPECT_EQ(Component(image, pixel, 3), l.a < 0 ? 65535 : stored[l.a] << 8);
}

TEST(PixelConvert, ImportWidensAndExportGivesTheSameBytes)
{
    // Odd widths and misaligned buffers take both the vector and the plain
    // paths; the results must not depend on which one ran.
    for (const Layout& l : Layouts()) {
        for (int width : { 1, 3, 4, 7, 37, 64 }) {
            for (int misalign : { 0, 1, 2 }) {
                SCOPED_TRACE(testing::Message() << l.name << " width " << width << " misalign " << misalign);
                // Five spare bytes follow each line: Bgr8 at width 7 has 21 bytes of pixels and a
                // pitch of 26.
                const int height = 3, pitch = l.bytes * width + 5;
                std::vector<char> storedBuffer = RandomBytes(pitch * height + misalign, width * 7 + misalign);
                char* stored = storedBuffer.data() + misalign;
                std::memset(stored, 0xFF, static_cast<std::size_t>(l.bytes));  // pixel 0 all 255
                // The image holds 16-bit samples, so it is shifted by whole samples (0, 2 or 4
                // bytes), while the stored side is shifted by single bytes.
                std::vector<char> imageBuffer(8 * width * height + 2 * misalign);
                char* image = imageBuffer.data() + 2 * misalign;
                ASSERT_TRUE(l.import(image, 8 * width * height, stored, pitch * height, pitch, width, height, false));
                // The component comes from one of the first pixel's bytes in each layout, all set
                // to 255 above, so the widened maximum is checked once as a literal number, apart
                // from the shift in ExpectPixel.
                EXPECT_EQ(Component(image, 0, 0), 65280);
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        ExpectPixel(l, reinterpret_cast<unsigned char*>(stored + y * pitch + x * l.bytes), image,
                                    y * width + x);

                // The fill value makes a write into the bytes behind a line visible in the loop
                // below.
                std::vector<char> back(pitch * height + misalign, 0x55);
                int written = -1;
                ASSERT_TRUE(l.exportRows(back.data() + misalign, &written, pitch * height, pitch, image,
                                         8 * width * height, width, height, false));
                // The count covers whole rows, the spare bytes of the last one included: Bgr8 at
                // width 7 reports 26 * 3 = 78.
                EXPECT_EQ(written, pitch * height);
                for (int y = 0; y < height; ++y) {
                    EXPECT_EQ(0, std::memcmp(back.data() + misalign + y * pitch, stored + y * pitch,
                                             static_cast<std::size_t>(l.bytes * width)));
                    // Bytes behind the line are not written.
                    for (int p = l.bytes * width; p < pitch; ++p)
                        EXPECT_EQ(back[misalign + y * pitch + p], 0x55);
                }
            }
        }
    }
}

// Pins truncation rather than rounding for the colour layouts. Values that are a byte shifted up,
// as an import makes them, can't tell the two apart, so the numbers here sit just beside the
// steps.
TEST(PixelConvert, ExportTakesTheHighByte)
{
    for (const Layout& l : Layouts()) {
        if (l.bytes == 1)
            continue;  // luma, below
        std::vector<char> image(8 * 2);
        // Two pixels in R, G, B, A order. 65279 is 0xFEFF and must give 254, where rounding would
        // give 255; likewise 255 must give 0 and 511 must give 1.
        const std::uint16_t values[8] = { 65535, 65280, 65279, 0, 255, 256, 511, 32768 };
        std::memcpy(image.data(), values, sizeof values);
        std::vector<unsigned char> out(l.bytes * 2);
        int written = 0;
        ASSERT_TRUE(l.exportRows(reinterpret_cast<char*>(out.data()), &written, l.bytes * 2, l.bytes * 2,
                                 image.data(), 16, 2, 1, false));
        EXPECT_EQ(out[l.r], 255) << l.name;
        EXPECT_EQ(out[l.g], 255) << l.name;
        EXPECT_EQ(out[l.b], 254) << l.name;
        EXPECT_EQ(out[l.bytes + l.r], 0) << l.name;
        EXPECT_EQ(out[l.bytes + l.g], 1) << l.name;
        EXPECT_EQ(out[l.bytes + l.b], 1) << l.name;
        if (l.a >= 0) {
            EXPECT_EQ(out[l.a], 0) << l.name;
            EXPECT_EQ(out[l.bytes + l.a], 128) << l.name;
        }
    }
}

TEST(PixelConvert, BottomUpEqualsTopDownOfReversedRows)
{
    for (const Layout& l : Layouts()) {
        SCOPED_TRACE(l.name);
        // The pitch has no spare bytes here, so whole buffers can be compared. Five rows also
        // leave a middle row that must stay where it is.
        const int width = 33, height = 5, pitch = l.bytes * width;
        const std::vector<char> stored = RandomBytes(pitch * height, 99);
        std::vector<char> reversed(stored.size());
        for (int y = 0; y < height; ++y)
            std::memcpy(&reversed[y * pitch], &stored[(height - 1 - y) * pitch], static_cast<std::size_t>(pitch));
        std::vector<char> a(8 * width * height), b(8 * width * height);
        ASSERT_TRUE(l.import(a.data(), a.size(), stored.data(), pitch * height, pitch, width, height, true));
        ASSERT_TRUE(l.import(b.data(), b.size(), reversed.data(), pitch * height, pitch, width, height, false));
        EXPECT_EQ(a, b);

        // Both exports read the same image, so the direction flag is the only thing that can make
        // the two results differ.
        std::vector<char> up(pitch * height), down(pitch * height);
        int written = 0;
        ASSERT_TRUE(l.exportRows(up.data(), &written, pitch * height, pitch, a.data(), a.size(), width, height, true));
        ASSERT_TRUE(
            l.exportRows(down.data(), &written, pitch * height, pitch, a.data(), a.size(), width, height, false));
        for (int y = 0; y < height; ++y)
            EXPECT_EQ(0, std::memcmp(&up[y * pitch], &down[(height - 1 - y) * pitch], static_cast<std::size_t>(pitch)));
    }
}

TEST(PixelConvert, OneByteShortFailsAndLeavesTheOutputAlone)
{
    for (const Layout& l : Layouts()) {
        SCOPED_TRACE(l.name);
        // These are exactly the minimum sizes, for Bgr8 a pitch of 18, 72 stored bytes and 192
        // image bytes, so taking one from any of them must be refused.
        const int width = 6, height = 4, pitch = l.bytes * width, inSize = pitch * height, image = 8 * width * height;
        const std::vector<char> stored = RandomBytes(inSize, 5);
        const std::string importLine = std::string("vrel/omek/omek_convert: OmekIo::Import") + l.name +
                                       " - invalid parameters";
        const std::string exportLine = std::string("vrel/omek/omek_convert: OmekIo::Export") + l.name +
                                       " - invalid parameters";
        const struct {
            int pitch, inSize, outSize;
        } imports[] = { { pitch - 1, inSize, image }, { pitch, inSize - 1, image }, { pitch, inSize, image - 1 } };
        // Each case shortens one value and leaves the others exact. With the pitch one short the
        // stored size is still ample (17 * 4 = 68 of 72 bytes for Bgr8), so only the check on the
        // pitch itself can refuse it.
        for (const auto& c : imports) {
            QemLog::Capture capture;
            // The buffer has its full length even where the size passed in is one less, so the
            // whole of it can be compared with the fill.
            std::vector<char> out(image, 0x33);
            EXPECT_FALSE(l.import(out.data(), c.outSize, stored.data(), c.inSize, c.pitch, width, height, false));
            EXPECT_TRUE(capture.Has(importLine));
            EXPECT_EQ(out, std::vector<char>(image, 0x33));
        }
        // The unshortened sizes must succeed, which shows that the refusals above came from the
        // missing byte. The image made here is also the input of the export cases.
        std::vector<char> out(image);
        EXPECT_TRUE(l.import(out.data(), image, stored.data(), inSize, pitch, width, height, false));

        // The roles are swapped for the export: inSize, the stored size, fills the outSize field,
        // and image fills inSize.
        const struct {
            int pitch, outSize, inSize;
        } exports[] = { { pitch - 1, inSize, image }, { pitch, inSize - 1, image }, { pitch, inSize, image - 1 } };
        for (const auto& c : exports) {
            QemLog::Capture capture;
            std::vector<char> back(inSize, 0x33);
            // Starts at a value no failed call may leave behind, so the reset to 0 can be seen.
            int written = 77;
            EXPECT_FALSE(l.exportRows(back.data(), &written, c.outSize, c.pitch, out.data(), c.inSize, width, height,
                                      false));
            EXPECT_EQ(written, 0);
            EXPECT_TRUE(capture.Has(exportLine));
            EXPECT_EQ(back, std::vector<char>(inSize, 0x33));
        }
    }
}

TEST(PixelConvert, ImportReadsOnlyTheLine)
{
    for (const Layout& l : Layouts()) {
        const int width = 9, height = 3, pitch = l.bytes * width + 11;
        // b starts as a copy of a and then gets each byte behind the lines inverted. Such a byte
        // differs in every bit, so a converter that let one into its result would give different
        // images.
        std::vector<char> a = RandomBytes(pitch * height, 1), b = a;
        for (int y = 0; y < height; ++y)
            for (int p = l.bytes * width; p < pitch; ++p)
                b[y * pitch + p] = static_cast<char>(~a[y * pitch + p]);
        std::vector<char> imageA(8 * width * height), imageB(8 * width * height);
        ASSERT_TRUE(l.import(imageA.data(), imageA.size(), a.data(), a.size(), pitch, width, height, false));
        ASSERT_TRUE(l.import(imageB.data(), imageB.size(), b.data(), b.size(), pitch, width, height, false));
        EXPECT_EQ(imageA, imageB) << l.name;
    }
}

TEST(PixelConvert, ExportBgra8ReadsRowsAtItsOwnPitch)
{
    // Rows lie 32 bytes apart, 24 of pixels and 8 of gap.
    const int width = 3, height = 2, inPitch = 8 * width + 8;
    std::vector<char> image(inPitch * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Red encodes the position as 10 + x + 10 * y in the high byte, so a value read back
            // tells which pixel it came from.
            const std::uint16_t px[4] = { static_cast<std::uint16_t>((10 + x + 10 * y) << 8), 0, 0, 0xFF00 };
            std::memcpy(&image[y * inPitch + 8 * x], px, 8);
        }
    std::vector<unsigned char> out(4 * width * height);
    int written = 0;
    ASSERT_TRUE(OmekPixelConvert::ExportBgra8(reinterpret_cast<char*>(out.data()), &written, out.size(), 4 * width,
                                    image.data(), image.size(), width, height, false, inPitch));
    EXPECT_EQ(out[2], 10);
    // Byte 18 is the red of pixel 1 in row 1. Rows read without the gap would take it from byte 32
    // of the image, which is pixel 0 of that row, and give 20 instead of 21.
    EXPECT_EQ(out[4 * width + 2 + 4], 21);
    EXPECT_EQ(out[3], 255);

    QemLog::Capture capture;
    // A pitch of 31 still covers the 24 bytes of a row and fits the buffer, but is no whole number
    // of 16-bit samples. The second call passes 22, which is even but shorter than a row.
    EXPECT_FALSE(OmekPixelConvert::ExportBgra8(reinterpret_cast<char*>(out.data()), &written, out.size(), 4 * width,
                                     image.data(), image.size(), width, height, false, inPitch - 1));
    EXPECT_FALSE(OmekPixelConvert::ExportBgra8(reinterpret_cast<char*>(out.data()), &written, out.size(), 4 * width,
                                     image.data(), image.size(), width, height, false, 8 * width - 2));
    EXPECT_EQ(capture.OmekTexts().size(), 2u);
}

TEST(PixelConvert, Mono8ExportsLumaOfItsStandard)
{
    const std::uint16_t pixels[3][4] = { { 65535, 65535, 65535, 0 }, { 65280, 65280, 65280, 0 }, { 0, 0, 0, 0 } };
    unsigned char out[3];
    int written = 0;
    ASSERT_TRUE(OmekPixelConvert::ExportMono8(reinterpret_cast<char*>(out), &written, 3, 3,
                                    reinterpret_cast<const char*>(pixels), sizeof pixels, 3, 1, false, 601, 2));
    // The luma export rounds, unlike the colour layouts: 65535 lies at 16 + 219 * 65535 / 65280 =
    // 235.86 and gives 236, while 65280 gives exactly 235.
    EXPECT_EQ(out[0], 236);
    EXPECT_EQ(out[1], 235);
    EXPECT_EQ(out[2], 16);
    EXPECT_EQ(written, 3);

    QemLog::Capture capture;
    std::memset(out, 0x7E, sizeof out);
    // Sizes and pitch are those that succeeded above, so only the unknown standard 0 is left to
    // fail. The line logged is the one about the coefficients, not the one about parameters.
    EXPECT_FALSE(OmekPixelConvert::ExportMono8(reinterpret_cast<char*>(out), &written, 3, 3,
                                     reinterpret_cast<const char*>(pixels), sizeof pixels, 3, 1, false, 0, 2));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_convert: OmekIo::ExportMono8 - GetCscCoeffs() failed"));
    EXPECT_EQ(written, 0);
    EXPECT_EQ(out[0], 0x7E);
}

}  // namespace
