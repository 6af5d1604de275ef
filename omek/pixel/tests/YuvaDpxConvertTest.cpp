// Y'CbCr with alpha, Cineon RGBA, the unfiltered 16-bit export and the
// second-generation DPX converters: alpha coded like luma, the six-digit
// export coefficients, word layouts bit by bit, big-endian words as the
// file-order words reversed, and the members' refusals.

#include "omek/pixel/Csc.h"
#include "omek/pixel/OmekDpxV2Convert.h"
#include "omek/pixel/OmekYuvaConvert.h"
#include "omek/pixel/tests/ConverterContract.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace C = OmekCsc;
using contract::Bytes;
using contract::Member;

// Expected log texts start with this prefix, and the member tables build their names from it, so a
// change to the logged prefix is made here once.
const std::string kLog = "vrel/omek/omek_csc: ";

using ImportMR = bool (*)(char*, int, const char*, int, int, int, int, bool, int, int);
using ExportMR = bool (*)(char*, int*, int, int, const char*, int, int, int, bool, int, int);

// Fixes matrix and range inside a closure, so a Y'CbCr importer gets the same nine-argument shape
// as the RGB importers, which go into the tables unwrapped. The overload is chosen by the
// function's type: an importer has an int as its second parameter, an exporter an int pointer.
// Unless told otherwise a member runs as 709 with range 2, the limited one.
contract::ImportFn Bind(ImportMR f, int matrix = 709, int range = 2)
{
    // Captured by value, because the closure is called long after Bind's parameters are gone.
    return [=](char* o, int os, const char* i, int is, int p, int w, int h, bool up) {
        return f(o, os, i, is, p, w, h, up, matrix, range);
    };
}

contract::ExportFn Bind(ExportMR f, int matrix = 709, int range = 2)
{
    return [=](char* o, int* wr, int os, int p, const char* i, int is, int w, int h, bool up) {
        return f(o, wr, os, p, i, is, w, h, up, matrix, range);
    };
}

// Reads one component of the working image: 8 bytes a pixel, four 16-bit values in the order R, G,
// B, A. Component 2 of pixel 1 lies at byte 12. The pixel index counts from the start of the
// buffer and knows nothing of rows.
std::uint16_t At(const Bytes& image, int pixel, int component)
{
    // Copied instead of read through a cast pointer, as a char buffer promises no 16-bit
    // alignment.
    std::uint16_t v;
    std::memcpy(&v, image.data() + 8 * pixel + 2 * component, 2);
    return v;
}

// Builds a buffer from 16-bit values in the host's byte order, the form At reads back. Working
// images are passed as four values a pixel.
Bytes Image(const std::vector<std::uint16_t>& components)
{
    Bytes image(components.size() * 2);
    std::memcpy(image.data(), components.data(), image.size());
    return image;
}

// Reads a word the same way on any host, so the expected constants do not depend on its byte
// order.
std::uint32_t Be32(const unsigned char* p)
{
    // The top byte is widened first: as a promoted int, a value of 128 or more shifted by 24 would
    // reach the sign bit.
    return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

std::uint32_t Le32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
}

// Every four bytes reversed.
Bytes Swapped(Bytes bytes)
{
    // Testing i + 3 against the size leaves a tail of one to three bytes as it is and does nothing
    // for an empty buffer; size - 3 would wrap round for short ones.
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
        std::swap(bytes[i], bytes[i + 3]);
        std::swap(bytes[i + 1], bytes[i + 2]);
    }
    return bytes;
}

// Rounds a byte count up to a multiple of four: 15 gives 18 / 4 = 4 words, so 16, while 16 stays
// 16 and 0 stays 0.
std::int64_t WholeWords(std::int64_t bytes)
{
    return (bytes + 3) / 4 * 4;
}

// Runs the members through the shared contract checks. A table row gives the name used in log
// texts, the import or export function with the other slot null, and a function from width to the
// bytes of one row.
TEST(YuvaConvert, EveryMemberKeepsTheContract)
{
    // Makes a row-size function for formats with a fixed number of bytes a pixel. The inner lambda
    // copies the count, since the outer parameter ends with the call, and widens it before
    // multiplying.
    auto per = [](int bytes) { return [bytes](int w) { return static_cast<std::int64_t>(bytes) * w; }; };
    // Four samples a pixel, three to a word, rounded up: width 2 has 8 samples, (8 + 2) / 3 = 3
    // words, 12 bytes.
    auto rgbaWords = [](int w) { return 4 * ((4LL * w + 2) / 3); };
    const std::string m = kLog + "OmekIo::";
    // The formats that share chroma between two pixels are given 6, an even number; the RGBA one
    // is given 7, whose 28 samples leave the tenth word partly filled.
    const std::vector<Member> imports = {
        {m + "ImportYuv16Be", Bind(C::ImportYuv16Be), nullptr, per(4), 6},
        {m + "ImportYuva8", Bind(C::ImportYuva8), nullptr, per(3), 6},
        {m + "ImportYuva16", Bind(C::ImportYuva16, 601, 1), nullptr, per(6), 6},
        {m + "ImportYuva16", Bind(C::ImportYuva16Swap), nullptr, per(6), 6},
        {m + "ImportCineonYuva10Swap", Bind(C::ImportCineonYuva10Swap, 240, 2), nullptr, per(4), 6},
        {m + "ImportCineonRgba10Swap", C::ImportCineonRgba10Swap, nullptr, rgbaWords, 7},
    };
    for (const Member& member : imports)
        contract::CheckImport(member);
    // The trailing false belongs to ExportYuv16Be alone, the exporter that refuses vertical
    // mirroring in the coefficient test below.
    const std::vector<Member> exports = {
        {m + "ExportYuv16Be", nullptr, Bind(C::ExportYuv16Be), per(4), 6, false},
        {m + "ExportYuva8", nullptr, Bind(C::ExportYuva8), per(3), 6},
        {m + "ExportYuva16", nullptr, Bind(C::ExportYuva16, 601, 1), per(6), 6},
        {m + "ExportYuva16Swap", nullptr, Bind(C::ExportYuva16Swap), per(6), 6},
        {m + "ExportCineonYuva10Swap", nullptr, Bind(C::ExportCineonYuva10Swap, 125, 2), per(4), 6},
        {m + "ExportCineonRgba10Swap", nullptr, C::ExportCineonRgba10Swap, rgbaWords, 7},
    };
    for (const Member& member : exports)
        contract::CheckExport(member);
}

TEST(YuvaConvert, AlphaIsCodedLikeLuma)
{
    // Limited range: stored alpha 16..235 spans 0..65280 (235 gives
    // 65279.99.. + 0.5), 255 clamps.
    const unsigned char yuva[12] = {128, 16, 235, 128, 16, 16, 128, 16, 255, 128, 16, 128};
    // The stored bytes run Cb, Y', A, Cr, Y', A, so the four alphas are 235, 16, 255 and 128, all
    // over black luma and neutral chroma.
    Bytes image(8 * 4);
    ASSERT_TRUE(C::ImportYuva8(image.data(), 32, reinterpret_cast<const char*>(yuva), 12, 12, 4, 1, false, 601, 2));
    EXPECT_EQ(At(image, 0, 3), 65280);
    EXPECT_EQ(At(image, 1, 3), 0);
    // (255 - 16) x 256 x 255 / 219 is about 71242, beyond what 16 bits hold, so without the clamp
    // it would wrap to a small alpha.
    EXPECT_EQ(At(image, 2, 3), 65535);
    EXPECT_EQ(At(image, 0, 0), 0);

    // And back: 65535 is stored as 4096 + 65535 x 0.858823529, rounded.
    const Bytes in = Image({0, 0, 0, 65535, 0, 0, 0, 0});
    std::uint16_t out[6];
    int written = 0;
    ASSERT_TRUE(C::ExportYuva16(reinterpret_cast<char*>(out), &written, 12, 12, in.data(), 16, 2, 1, false, 601, 2));
    // 65535 x 219 / 255 is exactly 56283, and the offset of 4096 makes it 60379. Index 2 is the
    // even pixel's alpha, index 5 the odd pixel's.
    EXPECT_EQ(out[2], 60379);
    EXPECT_EQ(out[5], 4096);
    EXPECT_EQ(out[1], 4096);  // black luma
    EXPECT_EQ(out[0], 32768); // no chroma
    EXPECT_EQ(written, 12);
}

TEST(YuvaConvert, BothPixelsOfAPairTakeItsChroma)
{
    // Cb, Y'0, A0, Cr, Y'1, A1 big-endian; the same luma gives the same RGB.
    const std::uint16_t be[6] = {0x0090, 0x0080, 0xFFFF, 0x0040, 0x0080, 0xFFFF}; // bytes swapped on load
    // After the swap the values are Cb 0x9000, Y' 0x8000 and Cr 0x4000. Both chroma values lie off
    // the neutral 0x8000, so a second pixel converted without them would come out in another
    // colour.
    Bytes image(16);
    ASSERT_TRUE(C::ImportYuva16Swap(image.data(), 16, reinterpret_cast<const char*>(be), 12, 12, 2, 1, false, 709, 2));
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(At(image, 0, c), At(image, 1, c)) << c;

    // The export takes the even pixel's chroma: the odd pixel's colour does
    // not reach Cb and Cr.
    const Bytes a = Image({60000, 1000, 20000, 65535, 0, 0, 0, 65535});
    // Differs from the first image only in the odd pixel's red and green.
    const Bytes b = Image({60000, 1000, 20000, 65535, 65535, 65535, 0, 65535});
    std::uint16_t outA[6], outB[6];
    int written = 0;
    ASSERT_TRUE(C::ExportYuva16(reinterpret_cast<char*>(outA), &written, 12, 12, a.data(), 16, 2, 1, false, 709, 2));
    ASSERT_TRUE(C::ExportYuva16(reinterpret_cast<char*>(outB), &written, 12, 12, b.data(), 16, 2, 1, false, 709, 2));
    EXPECT_EQ(outA[0], outB[0]);
    EXPECT_EQ(outA[3], outB[3]);
    // The odd pixel's luma must still change; otherwise the equal chroma above could merely mean
    // that the pixel is not read at all.
    EXPECT_NE(outA[4], outB[4]);
}

// Compares the importer with a reference worked out in double from the same coefficient record,
// then checks the refusals for a matrix without coefficients and for an odd width.
TEST(YuvaConvert, ImportUsesTheWholeMatrix)
{
    // Standard 1931 fills every entry of the matrix; the 16-bit and the
    // Cineon 10-bit importers weigh all nine.
    const QemCore::Csc::Coeffs* c = QemCore::Csc::GetCoeffs(1931, 1, 0);
    // Asserted, not just expected, because the reference below dereferences the pointer.
    ASSERT_NE(c, nullptr);
    const std::uint16_t s[3] = {40000, 30000, 20000}; // Cb, Y', Cr
    // Range 1 has no luma offset; chroma is centred on 32768, which gives y = 30000, u = 7232 and
    // v = -12768.
    const double y = s[1], u = s[0] - 32768.0, v = s[2] - 32768.0;
    // One output channel: a matrix row times (y, u, v). Clamping comes before the cast, since
    // adding 0.5 and truncating rounds to nearest only for values that are not negative.
    auto ref = [&](int row) {
        const double x = c->matrix[row][0] * y + c->matrix[row][1] * u + c->matrix[row][2] * v;
        return x <= 0 ? 0 : x >= 65535 ? 65535 : static_cast<int>(x + 0.5);
    };
    // Both pixels have the same luma and share the chroma, so checking pixel 0 is enough here.
    const std::uint16_t le[6] = {s[0], s[1], 65535, s[2], s[1], 65535};
    Bytes image(16);
    ASSERT_TRUE(C::ImportYuva16(image.data(), 16, reinterpret_cast<const char*>(le), 12, 12, 2, 1, false, 1931, 1));
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(At(image, 0, k), ref(k)) << k;
    EXPECT_EQ(At(image, 0, 3), 65535);

    // Set up before the refused calls so that their texts are caught.
    QemLog::Capture capture;
    EXPECT_FALSE(C::ImportYuva16(image.data(), 16, reinterpret_cast<const char*>(le), 12, 12, 2, 1, false, 2020, 2));
    EXPECT_TRUE(capture.Has(kLog + "OmekIo::ImportYuva16 - QemCore::Csc::GetCoeffs() failed"));
    // Three pixels cannot be split into pairs. This refusal leaves two texts, one naming the
    // member and one giving the image size.
    EXPECT_FALSE(
        C::ImportCineonYuva10Swap(image.data(), 16, reinterpret_cast<const char*>(le), 12, 12, 3, 1, false, 709, 2));
    EXPECT_TRUE(capture.Has(kLog + "OmekIo::ImportCineonYuva10Swap - odd line length"));
    EXPECT_TRUE(capture.Has(kLog + "CINEON YUVA4224 10 bit image is 3 * 1??"));
}

TEST(YuvaConvert, CineonRgbaPacksSamplesAcrossPixels)
{
    // Two pixels: three words R0 G0 B0, A0 R1 G1, B1 A1 and a zero sample.
    std::vector<std::uint16_t> c;
    // The samples are the 10-bit codes 1 to 8 moved up by 6 bits. All differ, so a misplaced one
    // shows, and their low 6 bits are zero, so the round trip can be exact.
    for (int i = 1; i <= 8; ++i)
        c.push_back(static_cast<std::uint16_t>(i << 6));
    const Bytes in = Image(c);
    unsigned char words[12];
    int written = 0;
    ASSERT_TRUE(
        C::ExportCineonRgba10Swap(reinterpret_cast<char*>(words), &written, 12, 12, in.data(), 16, 2, 1, false));
    // The first sample takes the top ten bits, 22-31, the next 12-21, the last 2-11, and the two
    // lowest bits stay zero: word(1, 2, 3) is 0x0040200C. The second-generation DPX words below
    // fill from the low end instead.
    auto word = [](std::uint32_t a, std::uint32_t b, std::uint32_t d) { return a << 22 | b << 12 | d << 2; };
    EXPECT_EQ(Be32(words), word(1, 2, 3));
    EXPECT_EQ(Be32(words + 4), word(4, 5, 6));
    EXPECT_EQ(Be32(words + 8), word(7, 8, 0));
    Bytes back(16);
    ASSERT_TRUE(C::ImportCineonRgba10Swap(back.data(), 16, reinterpret_cast<const char*>(words), 12, 12, 2, 1, false));
    EXPECT_EQ(back, in);
    // Two pixels need 12 bytes; a row one byte short is refused.
    EXPECT_FALSE(C::ImportCineonRgba10Swap(back.data(), 16, reinterpret_cast<const char*>(words), 11, 11, 2, 1, false));
}

// Checks stored values against the weights written out here, then the row spacing, then the
// refusals.
TEST(YuvaConvert, UnfilteredExportUsesTheSixDigitCoefficients)
{
    const std::vector<std::uint16_t> px = {50000, 20000, 10000, 0, 1000, 64000, 30000, 0};
    const Bytes in = Image(px);
    struct Expected {
        int standard, range;
        double y[3], cb[3], cr[3]; // weights of R, G, B
        double black;
    };
    const Expected table[] = {
        {601,
         2,
         {0.256788, 0.504129, 0.097906},
         {-0.148223, -0.290993, 0.439216},
         {0.439216, -0.367788, -0.071427},
         4096},
        {709, 1, {0.2126, 0.7152, 0.0722}, {-0.117188, -0.394228, 0.511416}, {0.511416, -0.464522, -0.046894}, 0},
        {240,
         2,
         {0.182071, 0.602035, 0.074718},
         {-0.101987, -0.337229, 0.439216},
         {0.439216, -0.390724, -0.048492},
         4096},
    };
    // The first three values of px are the even pixel's R, G, B and the only ones used for chroma;
    // the odd pixel's, from index 4, enter its luma alone. The alphas at 3 and 7 are not used in
    // the expected values.
    for (const Expected& e : table) {
        unsigned char out[8];
        int written = 0;
        ASSERT_TRUE(C::ExportYuv16Be(reinterpret_cast<char*>(out), &written, 8, 8, in.data(), 16, 2, 1, false,
                                     e.standard, e.range));
        // Rounding to nearest is off by at most half a step; the extra 1e-6 absorbs floating-point
        // error.
        auto near = [](int stored, double value) { EXPECT_NEAR(stored, value, 0.5 + 1e-6); };
        // Joins two big-endian bytes. The four stored values are Cb, Y'0, Cr, Y'1.
        auto at = [&](int k) { return out[2 * k] << 8 | out[2 * k + 1]; };
        // For 601 in range 2: -7411.15 - 5819.86 + 4392.16 + 32768 = 23929.15, so 23929 is stored.
        near(at(0), e.cb[0] * px[0] + e.cb[1] * px[1] + e.cb[2] * px[2] + 32768);
        near(at(1), e.y[0] * px[0] + e.y[1] * px[1] + e.y[2] * px[2] + e.black);
        near(at(2), e.cr[0] * px[0] + e.cr[1] * px[1] + e.cr[2] * px[2] + 32768);
        near(at(3), e.y[0] * px[4] + e.y[1] * px[5] + e.y[2] * px[6] + e.black);
    }

    // Rows one after another at 4 x width bytes; written counts only them.
    Bytes frame(40, 0x66), two = Image({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    // Two rows of 8 bytes take 16 in all. The pitch of 20 does not space them, so the second row
    // ends at byte 15 and byte 16 keeps its fill.
    int written = 0;
    ASSERT_TRUE(C::ExportYuv16Be(frame.data(), &written, 40, 20, two.data(), 32, 2, 2, false, 709, 2));
    EXPECT_EQ(written, 16);
    EXPECT_EQ(frame[16], 0x66);

    QemLog::Capture capture;
    // Four bytes are also too few for two pixels, yet the mirroring text is the only one logged:
    // that refusal comes before a size check could speak.
    Bytes small(4);
    EXPECT_FALSE(C::ExportYuv16Be(small.data(), &written, 4, 4, in.data(), 16, 2, 1, true, 709, 2));
    EXPECT_EQ(capture.OmekTexts(),
              std::vector<std::string>{kLog + "OmekIo::ExportYuv16Be - unsupported vertical mirroring"});
    EXPECT_FALSE(C::ExportYuv16Be(frame.data(), &written, 8, 8, in.data(), 16, 2, 1, false, 709, 3));
    EXPECT_TRUE(capture.Has(kLog + "OmekIo::ExportYuv16Be - unsupported range"));
    EXPECT_FALSE(C::ExportYuv16Be(frame.data(), &written, 8, 8, in.data(), 16, 2, 1, false, 2020, 2));
    EXPECT_TRUE(capture.Has(kLog + "OmekIo::ExportYuv16Be - unsupported mMatrix"));
    // The last successful export left 16 here, so a refusal must clear the count and not leave the
    // old one.
    EXPECT_EQ(written, 0);
}

// ---------------------------------------------------------------------------
// Second-generation DPX

TEST(DpxV2Convert, EveryMemberKeepsTheContract)
{
    auto per = [](int bytes) { return [bytes](int w) { return static_cast<std::int64_t>(bytes) * w; }; };
    // Two samples a pixel, three to a word: width 6 has 12 samples, 14 / 3 = 4 words, 16 bytes.
    auto words = [](int w) { return 4 * ((2LL * w + 2) / 3); };
    auto whole = [](int w) { return WholeWords(3LL * w); };
    // A pixel takes 36 bits and the row is rounded up to whole words: width 7 has 252 bits, 283 /
    // 32 = 8 words, 32 bytes.
    auto rgb12 = [](int w) { return 4 * ((36LL * w + 31) / 32); };
    const std::string m = kLog + "OmekIo::";
    // The 8-bit three-sample importers differ in the row they need. In file order 7 pixels end
    // after 21 bytes. With words reversed, the last sample moves from byte 20 to byte 23, so the
    // Be members need all 24.
    const std::vector<Member> imports = {
        {m + "ImportDpxV2Yuv8Be", Bind(C::ImportDpxV2Yuv8Be), nullptr, per(2), 12},
        {m + "ImportDpxV2Yuv8Le", Bind(C::ImportDpxV2Yuv8Le), nullptr, per(2), 12},
        {m + "ImportDpxV2Yuv10Be", Bind(C::ImportDpxV2Yuv10Be), nullptr, words, 6},
        {m + "ImportDpxV2Yuv10Le", Bind(C::ImportDpxV2Yuv10Le, 601, 1), nullptr, words, 6},
        {m + "ImportDpxV2Yuv444_8Be", Bind(C::ImportDpxV2Yuv444_8Be), nullptr, whole, 7},
        {m + "ImportDpxV2Yuv444_8Le", Bind(C::ImportDpxV2Yuv444_8Le), nullptr, per(3), 7},
        {m + "ImportDpxV2Yuv444_10Be", Bind(C::ImportDpxV2Yuv444_10Be), nullptr, per(4), 7},
        {m + "ImportDpxV2Yuv444_10Le", Bind(C::ImportDpxV2Yuv444_10Le, 240, 1), nullptr, per(4), 7},
        {m + "ImportDpxV2Rgb8Be", C::ImportDpxV2Rgb8Be, nullptr, whole, 7},
        {m + "ImportDpxV2Rgb8Le", C::ImportDpxV2Rgb8Le, nullptr, per(3), 7},
        {m + "ImportDpxV2Rgb12Be", C::ImportDpxV2Rgb12Be, nullptr, rgb12, 7},
        {m + "ImportDpxV2Rgb12Le", C::ImportDpxV2Rgb12Le, nullptr, rgb12, 7},
    };
    for (const Member& member : imports)
        contract::CheckImport(member);
    // The exporters write whole words in both byte orders, so here the Le members too have the
    // rounded-up row size.
    const std::vector<Member> exports = {
        {m + "ExportDpxV2Yuv8Be", nullptr, Bind(C::ExportDpxV2Yuv8Be), per(2), 6},
        {m + "ExportDpxV2Yuv8Le", nullptr, Bind(C::ExportDpxV2Yuv8Le), per(2), 6},
        {m + "ExportDpxV2Yuv10Be", nullptr, Bind(C::ExportDpxV2Yuv10Be), words, 6},
        {m + "ExportDpxV2Yuv10Le", nullptr, Bind(C::ExportDpxV2Yuv10Le, 601, 1), words, 6},
        {m + "ExportDpxV2Yuv444_8Be", nullptr, Bind(C::ExportDpxV2Yuv444_8Be), whole, 7},
        {m + "ExportDpxV2Yuv444_8Le", nullptr, Bind(C::ExportDpxV2Yuv444_8Le), whole, 7},
        {m + "ExportDpxV2Yuv444_10Be", nullptr, Bind(C::ExportDpxV2Yuv444_10Be), per(4), 7},
        {m + "ExportDpxV2Yuv444_10Le", nullptr, Bind(C::ExportDpxV2Yuv444_10Le, 240, 1), per(4), 7},
        {m + "ExportDpxV2Rgb8Be", nullptr, C::ExportDpxV2Rgb8Be, whole, 7},
        {m + "ExportDpxV2Rgb8Le", nullptr, C::ExportDpxV2Rgb8Le, whole, 7},
        {m + "ExportDpxV2Rgb12Be", nullptr, C::ExportDpxV2Rgb12Be, rgb12, 7},
        {m + "ExportDpxV2Rgb12Le", nullptr, C::ExportDpxV2Rgb12Le, rgb12, 7},
    };
    for (const Member& member : exports)
        contract::CheckExport(member);
}

// Feeds both importers of a format the same words in the two byte orders and expects one image,
// then exports that image both ways and expects the files to differ only by the reversal.
TEST(DpxV2Convert, BigEndianWordsAreFileOrderWordsReversed)
{
    struct Pair {
        const char* name;
        contract::ImportFn importBe, importLe;
        contract::ExportFn exportBe, exportLe;
        int width;
        // Bytes of one row without padding, for instance 28 for ten pixels of 10-bit 4:2:2: 20
        // samples in 7 words.
        std::int64_t pitch;
    };
    const std::vector<Pair> pairs = {
        {"Yuv8", Bind(C::ImportDpxV2Yuv8Be), Bind(C::ImportDpxV2Yuv8Le), Bind(C::ExportDpxV2Yuv8Be),
         Bind(C::ExportDpxV2Yuv8Le), 18, 36},
        {"Yuv10", Bind(C::ImportDpxV2Yuv10Be), Bind(C::ImportDpxV2Yuv10Le), Bind(C::ExportDpxV2Yuv10Be),
         Bind(C::ExportDpxV2Yuv10Le), 10, 28},
        {"Yuv444_8", Bind(C::ImportDpxV2Yuv444_8Be), Bind(C::ImportDpxV2Yuv444_8Le), Bind(C::ExportDpxV2Yuv444_8Be),
         Bind(C::ExportDpxV2Yuv444_8Le), 5, 16},
        {"Yuv444_10", Bind(C::ImportDpxV2Yuv444_10Be), Bind(C::ImportDpxV2Yuv444_10Le), Bind(C::ExportDpxV2Yuv444_10Be),
         Bind(C::ExportDpxV2Yuv444_10Le), 5, 20},
        {"Rgb8", C::ImportDpxV2Rgb8Be, C::ImportDpxV2Rgb8Le, C::ExportDpxV2Rgb8Be, C::ExportDpxV2Rgb8Le, 5, 16},
        {"Rgb12", C::ImportDpxV2Rgb12Be, C::ImportDpxV2Rgb12Le, C::ExportDpxV2Rgb12Be, C::ExportDpxV2Rgb12Le, 5, 24},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        // Every pitch in the table is a multiple of four, so reversing the whole buffer word by
        // word never mixes two rows.
        const int height = 3, pitch = static_cast<int>(p.pitch), size = pitch * height, image = 8 * p.width * height;
        // Random bytes also fill the bits that hold no sample, so the two importers must agree on
        // ignoring them.
        const Bytes le = contract::Random(static_cast<std::size_t>(size), 31);
        Bytes fromLe(image), fromBe(image);
        ASSERT_TRUE(p.importLe(fromLe.data(), image, le.data(), size, pitch, p.width, height, true));
        const Bytes be = Swapped(le);
        ASSERT_TRUE(p.importBe(fromBe.data(), image, be.data(), size, pitch, p.width, height, true));
        EXPECT_EQ(fromBe, fromLe);

        // Both outputs start with the same fill, so a byte that one exporter writes and the other
        // leaves tends to show as a difference.
        Bytes outLe(size, 0x55), outBe(size, 0x55);
        int written = 0;
        // Both exporters read the same image, so this comparison does not depend on the big-endian
        // importer.
        ASSERT_TRUE(p.exportLe(outLe.data(), &written, size, pitch, fromLe.data(), image, p.width, height, false));
        ASSERT_TRUE(p.exportBe(outBe.data(), &written, size, pitch, fromLe.data(), image, p.width, height, false));
        EXPECT_EQ(outBe, Swapped(outLe));
    }
}

TEST(DpxV2Convert, WordLayoutsBitByBit)
{
    // A big-endian 4:2:2 word 10 80 EB 80 holds Y'1 16, Cr 128, Y'0 235, Cb 128.
    const unsigned char word[4] = {0x10, 0x80, 0xEB, 0x80};
    Bytes image(16);
    // Reversed, the word reads 80 EB 80 10, which is Cb, Y'0, Cr, Y'1. With neutral chroma pixel 0
    // is white at 65280 and pixel 1 black.
    ASSERT_TRUE(C::ImportDpxV2Yuv8Be(image.data(), 16, reinterpret_cast<const char*>(word), 4, 4, 2, 1, false, 601, 2));
    EXPECT_EQ(At(image, 0, 0), 65280);
    EXPECT_EQ(At(image, 0, 2), 65280);
    EXPECT_EQ(At(image, 1, 1), 0);

    // 4:2:2 10-bit of width 2: two words; the second holds Y'1 in bits 2-11
    // and zeros above.
    const Bytes grey = Image({30000, 30000, 30000, 65535, 40000, 40000, 40000, 65535});
    unsigned char words[8];
    int written = 0;
    ASSERT_TRUE(
        C::ExportDpxV2Yuv10Le(reinterpret_cast<char*>(words), &written, 8, 8, grey.data(), 16, 2, 1, false, 601, 1));
    const std::uint32_t second = Le32(words + 4);
    EXPECT_EQ(second & 3, 0u);
    EXPECT_EQ(second >> 12, 0u);
    // Grey keeps its value as luma in range 1: 40000 / 64 = 625. The tolerance of 1 matters for
    // 30000, where the division cuts 468.75 to 468 while rounding gives 469.
    EXPECT_NEAR((second >> 2) & 0x3FF, 40000 / 64, 1);
    EXPECT_NEAR((Le32(words) >> 12) & 0x3FF, 30000 / 64, 1); // Y'0, the second sample of the first word

    // RGB 12-bit of width 1: B in bits 0-11, G 12-23, the low 8 bits of R in
    // 24-31, its high 4 bits in bits 0-3 of the second word.
    const Bytes rgb = Image({0xABC0, 0xDEF0, 0x1230, 65535});
    // The samples shrink to 0xABC, 0xDEF and 0x123. Red's low byte 0xBC tops the first word and
    // its high digit 0xA is left for the second.
    ASSERT_TRUE(C::ExportDpxV2Rgb12Be(reinterpret_cast<char*>(words), &written, 8, 8, rgb.data(), 8, 1, 1, false));
    EXPECT_EQ(Be32(words), 0xBCDEF123u);
    EXPECT_EQ(Be32(words + 4), 0x0000000Au);
    Bytes back(8);
    ASSERT_TRUE(C::ImportDpxV2Rgb12Be(back.data(), 8, reinterpret_cast<const char*>(words), 8, 8, 1, 1, false));
    // Exact, because the low 4 bits of each colour were zero. The words hold no alpha, so the
    // importer supplies 65535.
    EXPECT_EQ(back, rgb);

    // 4:4:4 10-bit: Cb in bits 2-11, Y' 12-21, Cr 22-31; 65471 and above
    // give 1023.
    for (int value : {65472, 65471}) {
        // 65472 is 1023 x 64, whereas 65471 >> 6 is 1022; the second value therefore shows that
        // the low bits are not simply cut off.
        const Bytes white = Image({static_cast<std::uint16_t>(value), static_cast<std::uint16_t>(value),
                                   static_cast<std::uint16_t>(value), 65535});
        ASSERT_TRUE(C::ExportDpxV2Yuv444_10Be(reinterpret_cast<char*>(words), &written, 4, 4, white.data(), 8, 1, 1,
                                              false, 601, 1));
        EXPECT_EQ((Be32(words) >> 12) & 0x3FF, 1023u) << value;
        // Equal R, G and B give neutral chroma, 32768 / 64 = 512.
        EXPECT_EQ((Be32(words) >> 2) & 0x3FF, 512u) << value;
    }
}

TEST(DpxV2Convert, TenBitRowsImportAsTheirSamples)
{
    // Three samples a word, the first in bits 2-11: the row imports as the
    // unfiltered 16-bit import of its samples shifted left by 6.
    const int width = 8, words = (2 * width + 2) / 3;
    std::vector<std::uint32_t> samples(3 * words);
    Bytes stored(4 * words), sixteen(4 * width);
    // Starts 77, 466, 855, 220. As 389 is odd, no value repeats within 1024 steps, so exchanged
    // samples show. The last two fill the final word beyond the row and are absent from the 16-bit
    // copy, so the importer must ignore them.
    for (int i = 0; i < 3 * words; ++i)
        samples[i] = static_cast<std::uint32_t>((i * 389 + 77) % 1024);
    for (int k = 0; k < words; ++k) {
        const std::uint32_t w = samples[3 * k] << 2 | samples[3 * k + 1] << 12 | samples[3 * k + 2] << 22;
        std::memcpy(&stored[4 * k], &w, 4);
    }
    // Stores each sample x 64 as a big-endian pair: 466 becomes 0x7480, with high byte 466 >> 2 =
    // 0x74 and low byte 0x80.
    for (int i = 0; i < 2 * width; ++i) {
        sixteen[2 * i] = static_cast<char>(samples[i] >> 2);
        sixteen[2 * i + 1] = static_cast<char>(samples[i] << 6);
    }
    Bytes image(8 * width), expected(8 * width);
    ASSERT_TRUE(C::ImportDpxV2Yuv10Le(image.data(), image.size(), stored.data(), stored.size(), stored.size(), width, 1,
                                      false, 709, 2));
    ASSERT_TRUE(C::ImportYuv16Be(expected.data(), expected.size(), sixteen.data(), sixteen.size(), sixteen.size(),
                                 width, 1, false, 709, 2));
    EXPECT_EQ(image, expected);

    // 4:4:4: one pixel a word, Cb in bits 2-11, Y' 12-21, Cr 22-31.
    const std::uint32_t word = 300u << 2 | 700u << 12 | 900u << 22;
    Bytes one(4);
    std::memcpy(one.data(), &word, 4);
    ASSERT_TRUE(C::ImportDpxV2Yuv444_10Le(image.data(), 8, one.data(), 4, 4, 1, 1, false, 709, 1));
    const QemCore::Csc::Coeffs* c = QemCore::Csc::GetCoeffs(709, 1, 0);
    // Range 1 again, so luma has no offset: y = 44800, u = 19200 - 32768 = -13568, v = 57600 -
    // 32768 = 24832. The coefficients must be fetched for the matrix and range the import used.
    const double y = 700 << 6, u = (300 << 6) - 32768.0, v = (900 << 6) - 32768.0;
    for (int k = 0; k < 3; ++k) {
        const double x = c->matrix[k][0] * y + c->matrix[k][1] * u + c->matrix[k][2] * v;
        EXPECT_EQ(At(image, 0, k), x <= 0 ? 0 : x >= 65535 ? 65535 : static_cast<int>(x + 0.5)) << k;
    }
}

TEST(DpxV2Convert, YuvFourFourFourFollowsTheRecord)
{
    const QemCore::Csc::Coeffs* c = QemCore::Csc::GetCoeffs(709, 2, 0);
    ASSERT_NE(c, nullptr);
    const unsigned char stream[6] = {0x60, 0xB0, 0xA0, 0x80, 0x10, 0x80}; // Cb Y' Cr of two pixels
    Bytes image(16);
    ASSERT_TRUE(
        C::ImportDpxV2Yuv444_8Le(image.data(), 16, reinterpret_cast<const char*>(stream), 6, 6, 2, 1, false, 709, 2));
    // Limited range takes 4096 off the luma: y = 45056 - 4096 = 40960, u = -8192, v = 8192.
    const double y = (0xB0 << 8) - 4096.0, u = (0x60 << 8) - 32768.0, v = (0xA0 << 8) - 32768.0;
    for (int k = 0; k < 3; ++k) {
        const double x = c->matrix[k][0] * y + c->matrix[k][1] * u + c->matrix[k][2] * v;
        EXPECT_EQ(At(image, 0, k), x <= 0 ? 0 : x >= 65535 ? 65535 : static_cast<int>(x + 0.5)) << k;
        // The second pixel is 16 with neutral chroma, limited-range black, hence zero in all three
        // channels.
        EXPECT_EQ(At(image, 1, k), 0) << k;
    }
    // The bytes of the last word that hold no sample are zero on export.
    Bytes out(8, 0x77);
    int written = 0;
    // Two pixels fill six of the eight bytes. The 0x77 fill shows that the last two are actively
    // cleared, and byte 4 is the black pixel's luma.
    ASSERT_TRUE(C::ExportDpxV2Yuv444_8Le(out.data(), &written, 8, 8, image.data(), 16, 2, 1, false, 709, 2));
    EXPECT_EQ(out[6], 0);
    EXPECT_EQ(out[7], 0);
    EXPECT_EQ(static_cast<unsigned char>(out[4]), 16);

    QemLog::Capture capture;
    EXPECT_FALSE(
        C::ImportDpxV2Yuv444_8Be(image.data(), 16, reinterpret_cast<const char*>(stream), 8, 8, 2, 1, false, 2020, 2));
    EXPECT_TRUE(capture.Has(kLog + "OmekIo::ImportDpxV2Yuv444_8Be - QemCore::Csc::GetCoeffs() failed"));
    EXPECT_FALSE(
        C::ImportDpxV2Yuv8Be(image.data(), 16, reinterpret_cast<const char*>(stream), 4, 4, 2, 1, false, 2020, 2));
    // Here the failure is logged twice, by the filter that looks up the coefficients and by the
    // member that called it; the 4:4:4 member reports the lookup under its own name.
    EXPECT_TRUE(capture.Has(kLog + "OmekIo::CppImportDpxV2Yuv8BeFilter - QemCore::Csc::GetCoeffs() failed"));
    EXPECT_TRUE(capture.Has(kLog + "OmekIo::ImportDpxV2Yuv8Be - CppImportDpxV2Yuv8BeFilter() failed"));
}

// Covers both forms: a count of consecutive words, and rows given by pitch in bytes, words a row
// and number of rows.
TEST(DpxV2Convert, Swap32ReversesWords)
{
    unsigned char words[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_TRUE(C::Swap32(words, 3));
    EXPECT_EQ(words[0], 4);
    EXPECT_EQ(words[11], 9);
    // Two rows of one word, 6 bytes apart: the gap stays.
    unsigned char rows[10] = {1, 2, 3, 4, 0xEE, 0xEE, 5, 6, 7, 8};
    // The buffer ends right after the second word, at 6 + 4 = 10 bytes, so no gap may be expected
    // after the last row.
    ASSERT_TRUE(C::Swap32(rows, 6, 1, 2));
    EXPECT_EQ(rows[0], 4);
    EXPECT_EQ(rows[4], 0xEE);
    EXPECT_EQ(rows[6], 8);

    QemLog::Capture capture;
    EXPECT_FALSE(C::Swap32(words, 0));
    EXPECT_FALSE(C::Swap32(nullptr, 3));
    // A pitch of 3 is less than the 4 bytes of a one-word row, so the rows would overlap.
    EXPECT_FALSE(C::Swap32(rows, 3, 1, 2));
    // Comparing the full list also proves that each of the three refusals logs exactly one text.
    EXPECT_EQ(capture.OmekTexts(), std::vector<std::string>(3, kLog + "OmekIo::Swap32 - invalid parameters"));
}

} // namespace
