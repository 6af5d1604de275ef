// The RGB and monochrome converters of more than 8 bits a sample: each
// layout bit by bit (stored bytes, internal values and back), the contract
// on every member, round trips of every exportable layout, and the members'
// own refusals and traces.

#include "omek/pixel/OmekRgbConvert.h"
#include "omek/pixel/tests/ConverterContract.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace P = OmekPixelConvert;
using contract::Bytes;
using contract::ExportFn;
using contract::ImportFn;
using contract::Member;

// Log texts are compared whole, so an expected line is this prefix, the member's name and its
// message, with nothing in between.
const std::string kLog = "vrel/omek/omek_convert: OmekIo::";

// Turns blank-separated hex numbers into bytes, so "0" and "00" read alike. Reading stops at the
// end or at the first token that isn't hex, and the cast keeps just the low eight bits of a larger
// number.
Bytes Hex(const std::string& text)
{
    std::istringstream in(text);
    Bytes out;
    unsigned v;
    while (in >> std::hex >> v)
        out.push_back(static_cast<char>(v));
    return out;
}

// Reads the bytes as 16-bit values in the host's byte order; memcpy avoids alignment trouble. The
// size must be even, because the vector's length is rounded down while the copy takes every byte.
// The callers pass eight bytes a pixel.
std::vector<std::uint16_t> Components(const Bytes& image)
{
    std::vector<std::uint16_t> c(image.size() / 2);
    std::memcpy(c.data(), image.data(), image.size());
    return c;
}

// The inverse of Components, also in host byte order, so a vector of R, G, B, A values can be
// handed to an export as its source frame.
Bytes Image(const std::vector<std::uint16_t>& components)
{
    Bytes image(components.size() * 2);
    std::memcpy(image.data(), components.data(), image.size());
    return image;
}

// A monochrome export with the matrix and range bound.
template <bool (*F)(char*, int*, int, int, const char*, int, int, int, bool, int, int)>
ExportFn Luma(int matrix, int range)
{
    // Matrix and range are captured by value because the returned function outlives this call. The
    // member itself is a template argument, so each instantiation is tied to one converter and
    // fits ExportFn, which has no place for the two extra numbers.
    return [=](char* out, int* written, int outSize, int pitch, const char* in, int inSize, int w, int h, bool up) {
        return F(out, written, outSize, pitch, in, inSize, w, h, up, matrix, range);
    };
}

// Bytes in a row of 10-bit samples packed three to a 32-bit word, rounded up to whole words: 3
// samples give 5 / 3 = 1 word or 4 bytes, 4 samples give 6 / 3 = 2 words or 8 bytes. The 2LL makes
// the sum 64-bit, so a width near the int limit doesn't overflow.
std::int64_t Words10(int w)
{
    return 4 * ((w + 2LL) / 3);
}

TEST(RgbConvert, EveryMemberKeepsTheContract)
{
    // Makes the row-size function for layouts with a fixed number of bytes a pixel. The count is
    // copied into the inner lambda, and the cast comes before the multiplication so that the
    // product is 64-bit.
    auto per = [](int bytes) { return [bytes](int w) { return static_cast<std::int64_t>(bytes) * w; }; };
    // The last function of an entry gives the smallest row in bytes. Packed layouts round up:
    // Mono12Be takes 5 bytes for 3 samples, Rgb12 takes 9 bytes for each started pair of pixels,
    // and DpxRgb12Be takes (36 + 31) / 32 = 2 words, 8 bytes, for one pixel. ImportRgb16Swap and
    // ImportRgba16Swap stand under the names of their unswapped partners, whereas the mono and
    // ARGB swaps have names of their own.
    const std::vector<Member> imports = {
        {kLog + "ImportCineonRgb10Be", P::ImportCineonRgb10Be, nullptr, per(4)},
        {kLog + "ImportCineonRgb10", P::ImportCineonRgb10, nullptr, per(4)},
        {kLog + "ImportCineonBgr10Be", P::ImportCineonBgr10Be, nullptr, per(4)},
        {kLog + "ImportDpxRgb10Be", P::ImportDpxRgb10Be, nullptr, per(4)},
        {kLog + "ImportRgb10QemOld", P::ImportRgb10QemOld, nullptr, per(4)},
        {kLog + "ImportBgr10QemOld", P::ImportBgr10QemOld, nullptr, per(4)},
        {kLog + "ImportCineonMono10Be", P::ImportCineonMono10Be, nullptr, Words10},
        {kLog + "ImportCineonMono10Le", P::ImportCineonMono10Le, nullptr, Words10},
        {kLog + "ImportDpxMono10Be", P::ImportDpxMono10Be, nullptr, Words10},
        {kLog + "ImportDpxMono10Le", P::ImportDpxMono10Le, nullptr, Words10},
        {kLog + "ImportDpxV2Mono10Be", P::ImportDpxV2Mono10Be, nullptr, Words10},
        {kLog + "ImportDpxV2Mono10Le", P::ImportDpxV2Mono10Le, nullptr, Words10},
        {kLog + "ImportMono12Be", P::ImportMono12Be, nullptr, [](int w) { return (3LL * w + 1) / 2; }},
        {kLog + "ImportRgb12", P::ImportRgb12, nullptr, [](int w) { return 9 * ((w + 1LL) / 2); }},
        {kLog + "ImportRgba12", P::ImportRgba12, nullptr, per(6)},
        {kLog + "ImportDpxRgb12Be", P::ImportDpxRgb12Be, nullptr, [](int w) { return 4 * ((36LL * w + 31) / 32); }},
        {kLog + "ImportCineonRgb12P3Be", P::ImportCineonRgb12P3Be, nullptr, per(6)},
        {kLog + "ImportMono16", P::ImportMono16, nullptr, per(2)},
        {kLog + "ImportMono16Swap", P::ImportMono16Swap, nullptr, per(2)},
        {kLog + "ImportRgb16", P::ImportRgb16, nullptr, per(6)},
        {kLog + "ImportRgb16", P::ImportRgb16Swap, nullptr, per(6)},
        {kLog + "ImportRgba16", P::ImportRgba16, nullptr, per(8)},
        {kLog + "ImportRgba16", P::ImportRgba16Swap, nullptr, per(8)},
        {kLog + "ImportArgb16", P::ImportArgb16, nullptr, per(8)},
        {kLog + "ImportArgb16Swap", P::ImportArgb16Swap, nullptr, per(8)},
        {kLog + "ImportRgb16Planar", P::ImportRgb16Planar, nullptr, per(6), 7, false},
        {kLog + "ImportRgb32f", P::ImportRgb32f, nullptr, per(12)},
        {kLog + "ImportRgb32fSwap", P::ImportRgb32fSwap, nullptr, per(12)},
        {kLog + "ImportRgba32f", P::ImportRgba32f, nullptr, per(16)},
        {kLog + "ImportRgba32fSwap", P::ImportRgba32fSwap, nullptr, per(16)},
    };
    for (const Member& m : imports)
        contract::CheckImport(m);

    // The monochrome exports need a matrix and a range bound before they fit the table. Between
    // them the entries use the matrix numbers 125, 240, 274, 601 and 709 and both ranges, 1 and 2,
    // so changing one entry's numbers can drop a matrix from this check.
    const std::vector<Member> exports = {
        {kLog + "ExportCineonRgb10Be", nullptr, P::ExportCineonRgb10Be, per(4)},
        {kLog + "ExportCineonRgb10", nullptr, P::ExportCineonRgb10, per(4)},
        {kLog + "ExportDpxMono10Be", nullptr, Luma<P::ExportDpxMono10Be>(709, 2), Words10},
        {kLog + "ExportDpxMono10Le", nullptr, Luma<P::ExportDpxMono10Le>(601, 1), Words10},
        {kLog + "ExportDpxV2Mono10Be", nullptr, Luma<P::ExportDpxV2Mono10Be>(240, 2), Words10},
        {kLog + "ExportDpxV2Mono10Le", nullptr, Luma<P::ExportDpxV2Mono10Le>(274, 1), Words10},
        {kLog + "ExportMono12Be", nullptr, Luma<P::ExportMono12Be>(709, 2), [](int w) { return (3LL * w + 1) / 2; }},
        {kLog + "ExportMono16", nullptr, Luma<P::ExportMono16>(709, 2), per(2)},
        {kLog + "ExportMono16Swap", nullptr, Luma<P::ExportMono16Swap>(125, 2), per(2)},
        {kLog + "ExportRgb12", nullptr, P::ExportRgb12, [](int w) { return 9 * ((w + 1LL) / 2); }},
        {kLog + "ExportRgba12", nullptr, P::ExportRgba12, per(6)},
        {kLog + "ExportDpxRgb12Be", nullptr, P::ExportDpxRgb12Be, [](int w) { return 4 * ((36LL * w + 31) / 32); }},
        {kLog + "ExportRgb16", nullptr, P::ExportRgb16, per(6)},
        {kLog + "ExportRgb16", nullptr, P::ExportRgb16Swap, per(6)},
        {kLog + "ExportRgba16", nullptr, P::ExportRgba16, per(8)},
        {kLog + "ExportRgba16", nullptr, P::ExportRgba16Swap, per(8)},
        {kLog + "ExportArgb16", nullptr, P::ExportArgb16, per(8)},
        {kLog + "ExportArgb16Swap", nullptr, P::ExportArgb16Swap, per(8)},
        {kLog + "ExportRgb32f", nullptr, P::ExportRgb32f, per(12)},
        {kLog + "ExportRgba32f", nullptr, P::ExportRgba32f, per(16)},
    };
    for (const Member& m : exports)
        contract::CheckExport(m);
}

// One row of stored bytes, the internal components it imports as (R, G, B, A
// per pixel), and the export that gives the bytes back (none: no export).
struct Case {
    // Shown by the scoped trace when a check in the shared loop fails; without it the failing
    // layout couldn't be told from the line number.
    const char* name;
    ImportFn import;
    // Null marks an import-only layout, and the loop then skips the way back.
    ExportFn exportRows;
    // Hex text for Hex(). It is a bare pointer, so text built at run time has to outlive the
    // table.
    const char* stored;
    int width;
    // Four components for each pixel of the row, so its length must be 4 * width or the comparison
    // fails.
    std::vector<std::uint16_t> image;
};

TEST(RgbConvert, LayoutsBitByBit)
{
    // NaN compares false with everything, so a converter's clamp has to be written so that it
    // still ends at 65535.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Writes the bytes of each float as hex text for Hex(). Shifting the bit pattern fixes the
    // byte order whatever the host's is: 1.0f is 0x3F800000, giving "3f 80 0 0" in big-endian
    // order and "0 0 80 3f" otherwise.
    auto floats = [](std::vector<float> values, bool bigEndian) {
        std::ostringstream text;
        for (float f : values) {
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            for (int b = 0; b < 4; ++b)
                text << std::hex << ((bits >> (bigEndian ? 24 - 8 * b : 8 * b)) & 0xFF) << ' ';
        }
        return text.str();
    };
    // These strings are named because the table keeps their c_str() pointers; temporaries would be
    // gone before the loop reads them.
    const std::string rgbaFloatsLe = floats({-0.5f, 0.25f, 1.0f, nan}, false);
    const std::string rgbaFloatsBe = floats({-0.5f, 0.25f, 1.0f, nan}, true);
    const std::string rgbFloats = floats({2.0f, 0.5f, 0.0f}, false);
    // Narrow codes are moved to the top of 16 bits without filling the low ones: a 10-bit 1023
    // becomes 1023 << 6 = 65472 and a 12-bit 0xABC becomes 0xABC0. Layouts without alpha import A
    // as 65535. In the DpxRgb12Be row the first word is 0x23DEFABC: R is its low 12 bits 0xABC, G
    // the next 0xDEF, and B takes the low byte 0x23 from its top and the last digit, 1, from the
    // second word, making 0x123.
    const std::vector<Case> cases = {
        // Cineon words carry R in bits 31-22; the first DPX generation in 29-20.
        {"CineonRgb10Be", P::ImportCineonRgb10Be, P::ExportCineonRgb10Be, "FF C0 00 00", 1, {65472, 0, 0, 65535}},
        {"DpxRgb10Be", P::ImportDpxRgb10Be, nullptr, "FF C0 00 00", 1, {65280, 0, 0, 65535}},
        {"CineonBgr10Be", P::ImportCineonBgr10Be, nullptr, "FF C0 00 00", 1, {0, 0, 65472, 65535}},
        {"CineonRgb10", P::ImportCineonRgb10, P::ExportCineonRgb10, "0C 20 40 00", 1, {64, 128, 192, 65535}},
        {"CineonRgb10Be", P::ImportCineonRgb10Be, P::ExportCineonRgb10Be, "00 40 20 0C", 1, {64, 128, 192, 65535}},
        // Legacy: bits 9-2 in bytes 0-2, bits 1-0 of each in byte 3 (1-0, 3-2, 5-4).
        {"Rgb10QemOld", P::ImportRgb10QemOld, nullptr, "FF 00 80 07", 1, {65472, 64, 32768, 65535}},
        {"Bgr10QemOld", P::ImportBgr10QemOld, nullptr, "FF 00 80 07", 1, {32768, 64, 65472, 65535}},
        // Three monochrome samples a word; a row of 4 takes two words.
        {"CineonMono10Be",
         P::ImportCineonMono10Be,
         nullptr,
         "FF C0 00 04 00 80 00 00",
         4,
         {65472, 65472, 65472, 65535, 0, 0, 0, 65535, 64, 64, 64, 65535, 128, 128, 128, 65535}},
        {"DpxMono10Le",
         P::ImportDpxMono10Le,
         Luma<P::ExportDpxMono10Le>(601, 1),
         "01 08 30 00 04 00 00 00",
         4,
         {64, 64, 64, 65535, 128, 128, 128, 65535, 192, 192, 192, 65535, 256, 256, 256, 65535}},
        {"DpxV2Mono10Be",
         P::ImportDpxV2Mono10Be,
         Luma<P::ExportDpxV2Mono10Be>(601, 1),
         "00 C0 20 04 00 00 00 10",
         4,
         {64, 64, 64, 65535, 128, 128, 128, 65535, 192, 192, 192, 65535, 256, 256, 256, 65535}},
        // 12 bits: two samples in three bytes; an odd last sample in two.
        {"Mono12Be",
         P::ImportMono12Be,
         Luma<P::ExportMono12Be>(601, 1),
         "AB CD EF 12 30",
         3,
         {0xABC0, 0xABC0, 0xABC0, 65535, 0xDEF0, 0xDEF0, 0xDEF0, 65535, 0x1230, 0x1230, 0x1230, 65535}},
        {"Rgb12", P::ImportRgb12, P::ExportRgb12, "AB CD EF 12 30 00 00 00 00", 1, {0xABC0, 0xDEF0, 0x1230, 65535}},
        {"Rgba12", P::ImportRgba12, P::ExportRgba12, "AB CD EF 12 34 56", 1, {0xABC0, 0xDEF0, 0x1230, 0x4560}},
        // DPX 12-bit words: R in stream bits 0-11, G 12-23, B 24-35.
        {"DpxRgb12Be",
         P::ImportDpxRgb12Be,
         P::ExportDpxRgb12Be,
         "23 DE FA BC 00 00 00 01",
         1,
         {0xABC0, 0xDEF0, 0x1230, 65535}},
        {"CineonRgb12P3Be", P::ImportCineonRgb12P3Be, nullptr, "AB CF DE FF 12 3F", 1, {0xABC0, 0xDEF0, 0x1230, 65535}},
        {"Mono16", P::ImportMono16, Luma<P::ExportMono16>(601, 1), "34 12", 1, {0x1234, 0x1234, 0x1234, 65535}},
        {"Mono16Swap",
         P::ImportMono16Swap,
         Luma<P::ExportMono16Swap>(601, 1),
         "12 34",
         1,
         {0x1234, 0x1234, 0x1234, 65535}},
        {"Rgb16", P::ImportRgb16, P::ExportRgb16, "01 02 03 04 05 06", 1, {0x0201, 0x0403, 0x0605, 65535}},
        {"Rgb16Swap", P::ImportRgb16Swap, P::ExportRgb16Swap, "01 02 03 04 05 06", 1, {0x0102, 0x0304, 0x0506, 65535}},
        {"Rgba16", P::ImportRgba16, P::ExportRgba16, "01 02 03 04 05 06 07 08", 1, {0x0201, 0x0403, 0x0605, 0x0807}},
        {"Rgba16Swap",
         P::ImportRgba16Swap,
         P::ExportRgba16Swap,
         "01 02 03 04 05 06 07 08",
         1,
         {0x0102, 0x0304, 0x0506, 0x0708}},
        {"Argb16", P::ImportArgb16, P::ExportArgb16, "01 02 03 04 05 06 07 08", 1, {0x0403, 0x0605, 0x0807, 0x0201}},
        {"Argb16Swap",
         P::ImportArgb16Swap,
         P::ExportArgb16Swap,
         "01 02 03 04 05 06 07 08",
         1,
         {0x0304, 0x0506, 0x0708, 0x0102}},
        // Floats: below 0 gives 0, 1 and above and NaN give 65535.
        {"Rgba32f", P::ImportRgba32f, nullptr, rgbaFloatsLe.c_str(), 1, {0, 16384, 65535, 65535}},
        {"Rgba32fSwap", P::ImportRgba32fSwap, nullptr, rgbaFloatsBe.c_str(), 1, {0, 16384, 65535, 65535}},
        {"Rgb32f", P::ImportRgb32f, nullptr, rgbFloats.c_str(), 1, {65535, 32768, 0, 65535}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stored = Hex(c.stored);
        // The whole text is one row, so this number serves as both the filled size and the pitch.
        const int size = static_cast<int>(stored.size());
        Bytes image(8 * c.width);
        ASSERT_TRUE(c.import(image.data(), 8 * c.width, stored.data(), size, size, c.width, 1, false));
        EXPECT_EQ(Components(image), c.image);
        if (c.exportRows) {
            // The filler shows whether padding is written too. One Rgb12 pixel uses five of its
            // nine bytes, and the other four must come back as zero, not 0x5A.
            Bytes back(stored.size(), 0x5A);
            int written = 0;
            // Exports what the import has just produced. The monochrome rows survive this because
            // their R, G and B are equal and range 1 is used, so the luma is the sample itself.
            ASSERT_TRUE(c.exportRows(back.data(), &written, size, size, image.data(), 8 * c.width, c.width, 1, false));
            EXPECT_EQ(back, stored);
            EXPECT_EQ(written, size);
        }
    }
}

// Varies one size at a time around the exact fit, to show that filled bytes and pitch are checked
// separately.
TEST(RgbConvert, DpxTwelveBitRowsAreWholeWords)
{
    // Eight pixels are nine words; one pixel two.
    Bytes image(8 * 8);
    // 8 pixels of 36 bits are 288 bits, which is exactly nine words or 36 bytes.
    const Bytes stored = contract::Random(36, 3);
    EXPECT_TRUE(P::ImportDpxRgb12Be(image.data(), 64, stored.data(), 36, 36, 8, 1, false));
    // The pitch is right but the data is one byte short of the row.
    EXPECT_FALSE(P::ImportDpxRgb12Be(image.data(), 64, stored.data(), 35, 36, 8, 1, false));
    // All the data is there, but the pitch is one byte less than a row needs.
    EXPECT_FALSE(P::ImportDpxRgb12Be(image.data(), 64, stored.data(), 36, 35, 8, 1, false));
    EXPECT_TRUE(P::ImportDpxRgb12Be(image.data(), 8, stored.data(), 8, 8, 1, 1, false));
    // Seven bytes would hold the pixel's 36 bits, yet the row is refused because it isn't two
    // whole words.
    EXPECT_FALSE(P::ImportDpxRgb12Be(image.data(), 8, stored.data(), 7, 7, 1, 1, false));
}

// Export then import gives the image back for every layout that holds its
// values exactly (components quantised to the layout's depth; A 65535 where
// the layout has none).
TEST(RgbConvert, ExportedFramesImportBack)
{
    // Pairs an export with its import. Monochrome layouts can't take part with random colours,
    // since one luma value can't give back three different components.
    struct Trip {
        const char* name;
        ExportFn exportRows;
        ImportFn import;
        // Significant bits kept for each component. The float layouts use 16, because a
        // single-precision quotient of 65535 is fine enough to round back to the same integer.
        int bits;
        // Whether A is stored. If false, the source must already have A at 65535, the value the
        // import fills in.
        bool alpha;
        std::function<std::int64_t(int)> pitch;
    };
    const std::vector<Trip> trips = {
        {"CineonRgb10Be", P::ExportCineonRgb10Be, P::ImportCineonRgb10Be, 10, false, [](int w) { return 4LL * w; }},
        {"CineonRgb10", P::ExportCineonRgb10, P::ImportCineonRgb10, 10, false, [](int w) { return 4LL * w; }},
        {"Rgb12", P::ExportRgb12, P::ImportRgb12, 12, false, [](int w) { return 9 * ((w + 1LL) / 2); }},
        {"Rgba12", P::ExportRgba12, P::ImportRgba12, 12, true, [](int w) { return 6LL * w; }},
        {"DpxRgb12Be", P::ExportDpxRgb12Be, P::ImportDpxRgb12Be, 12, false,
         [](int w) { return 4 * ((36LL * w + 31) / 32); }},
        {"Rgb16", P::ExportRgb16, P::ImportRgb16, 16, false, [](int w) { return 6LL * w; }},
        {"Rgb16Swap", P::ExportRgb16Swap, P::ImportRgb16Swap, 16, false, [](int w) { return 6LL * w; }},
        {"Rgba16", P::ExportRgba16, P::ImportRgba16, 16, true, [](int w) { return 8LL * w; }},
        {"Rgba16Swap", P::ExportRgba16Swap, P::ImportRgba16Swap, 16, true, [](int w) { return 8LL * w; }},
        {"Argb16", P::ExportArgb16, P::ImportArgb16, 16, true, [](int w) { return 8LL * w; }},
        {"Argb16Swap", P::ExportArgb16Swap, P::ImportArgb16Swap, 16, true, [](int w) { return 8LL * w; }},
        {"Rgb32f", P::ExportRgb32f, P::ImportRgb32f, 16, false, [](int w) { return 12LL * w; }},
        {"Rgba32f", P::ExportRgba32f, P::ImportRgba32f, 16, true, [](int w) { return 16LL * w; }},
    };
    // Odd widths leave the last Rgb12 pair half filled, and all of these but 8 leave the last DPX
    // word partly used. Width 8 ends on a word boundary.
    for (const Trip& t : trips)
        for (int width : {1, 2, 7, 8, 33}) {
            SCOPED_TRACE(testing::Message() << t.name << " width " << width);
            // The pitch is the tightest the layout allows, and the second row shows that rows
            // start where the pitch says. An image pixel takes eight bytes.
            const int height = 2, pitch = static_cast<int>(t.pitch(width)), image = 8 * width * height;
            std::vector<std::uint16_t> c = Components(contract::Random(image, width));
            for (std::size_t i = 0; i < c.size(); ++i) {
                // Shifting down and up clears the bits the layout can't store; for 10 bits 0xFFFF
                // becomes 0xFFC0. Without this the comparison would fail on bits lost by design.
                c[i] = static_cast<std::uint16_t>(c[i] >> (16 - t.bits) << (16 - t.bits));
                if (i % 4 == 3 && !t.alpha)
                    c[i] = 65535;
            }
            // These are R and G of the first pixel, so the alpha set above stays as it is.
            // Narrower layouts are left out because they can't hold 65535.
            if (t.bits == 16 && c.size() >= 8) // the ends of the range
                c[0] = 0, c[1] = 65535;
            const Bytes in = Image(c);
            Bytes stored(static_cast<std::size_t>(pitch) * height), back(image);
            int written = 0;
            ASSERT_TRUE(
                t.exportRows(stored.data(), &written, pitch * height, pitch, in.data(), image, width, height, false));
            ASSERT_TRUE(t.import(back.data(), image, stored.data(), pitch * height, pitch, width, height, false));
            EXPECT_EQ(back, in);
        }
}

TEST(RgbConvert, FloatExportWritesTheQuotient)
{
    const std::vector<std::uint16_t> c = {0, 16384, 65535, 32768};
    float out[4] = {};
    int written = 0;
    // The temporary from Image(c) lives until the whole call expression ends, so its data pointer
    // is good for the export but mustn't be kept.
    ASSERT_TRUE(P::ExportRgba32f(reinterpret_cast<char*>(out), &written, 16, 16, Image(c).data(), 8, 1, 1, false));
    EXPECT_EQ(out[0], 0.0f);
    // Compared exactly, so the export must give the result of this one single-precision division;
    // multiplying by a rounded reciprocal could differ in the last bit.
    EXPECT_EQ(out[1], 16384.0f / 65535.0f);
    EXPECT_EQ(out[2], 1.0f);
    EXPECT_EQ(out[3], 32768.0f / 65535.0f);

    // No big-endian float export: nothing written.
    for (auto f : {P::ExportRgb32fBe, P::ExportRgba32fBe}) {
        QemLog::Capture capture;
        Bytes untouched(16, 0x11);
        // A value other than zero, so that the zero expected below proves the refusing member
        // resets the count.
        written = 5;
        EXPECT_FALSE(f(untouched.data(), &written, 16, 16, Image(c).data(), 8, 1, 1, false));
        EXPECT_EQ(written, 0);
        EXPECT_EQ(untouched, Bytes(16, 0x11));
        // Just the tail is matched, because the loop runs two members and their names differ.
        EXPECT_TRUE(capture.HasPart(" - unsupported byte order for output format"));
    }
}

// Uses a white pixel, whose luma should be the top of the chosen range whatever the matrix weights
// are.
TEST(RgbConvert, MonochromeExportsWriteLumaOfTheirStandard)
{
    // Alpha is 0 here, while range 1 still has to give 65535, so alpha mustn't scale the luma.
    const Bytes white = Image({65535, 65535, 65535, 0});
    std::uint16_t y = 0;
    int written = 0;
    ASSERT_TRUE(P::ExportMono16(reinterpret_cast<char*>(&y), &written, 2, 2, white.data(), 8, 1, 1, false, 709, 2));
    // Range 2 keeps white below the top of the 16-bit scale; the same pixel with range 1 reaches
    // 65535.
    EXPECT_EQ(y, 60379);
    ASSERT_TRUE(P::ExportMono16(reinterpret_cast<char*>(&y), &written, 2, 2, white.data(), 8, 1, 1, false, 709, 1));
    EXPECT_EQ(y, 65535);
    unsigned char word[4];
    ASSERT_TRUE(
        P::ExportDpxMono10Be(reinterpret_cast<char*>(word), &written, 4, 4, white.data(), 8, 1, 1, false, 601, 1));
    EXPECT_EQ(Bytes(word, word + 4), Hex("00 00 03 FF")); // 1023 in bits 9-0, the other samples zero

    QemLog::Capture capture;
    // Marker values: after the refusal the sample must be unchanged while the byte count has gone
    // to zero.
    y = 0x7777;
    written = 3;
    // 2020 isn't a matrix the coefficient lookup accepts. Buffers and sizes are the same as in the
    // calls that succeeded, so the matrix alone causes the failure.
    EXPECT_FALSE(P::ExportMono16(reinterpret_cast<char*>(&y), &written, 2, 2, white.data(), 8, 1, 1, false, 2020, 2));
    EXPECT_TRUE(capture.Has(kLog + "ExportMono16 - GetCscCoeffs() failed"));
    EXPECT_EQ(y, 0x7777);
    EXPECT_EQ(written, 0);
}

// Samples run on across row ends here, so a converter that starts each row on a new word would put
// them in the wrong places.
TEST(RgbConvert, SamplesWithoutRowBreaksFollowTheFrame)
{
    // 15 samples 1..15 of a 5 x 3 frame, three per DPX V2 word; words 1 and 3
    // hold samples of two rows.
    const int width = 5, height = 3;
    // 15 samples fill five words. With row breaks each row of 5 would need two words, 24 bytes in
    // all. The vector starts zeroed, which the OR below relies on.
    Bytes stored(4 * 5);
    for (int k = 0; k < 15; ++k) {
        std::uint32_t w;
        std::memcpy(&w, &stored[4 * (k / 3)], 4);
        // Sample k goes into word k / 3, with two unused bits at the bottom: k = 4 stores 5 in
        // word 1, shifted by 12. The word is copied in and out in host order, which matches the Le
        // layout on a little-endian host.
        w |= static_cast<std::uint32_t>(k + 1) << (2 + 10 * (k % 3));
        std::memcpy(&stored[4 * (k / 3)], &w, 4);
    }
    Bytes image(8 * width * height);
    // The fifth argument, where the other imports take the pitch, is 0 and is accepted, since
    // these rows have no pitch of their own.
    ASSERT_TRUE(P::ImportDpxV2Mono10LeNoLb(image.data(), image.size(), stored.data(), 20, 0, width, height, true));
    const auto c = Components(image);
    for (int k = 0; k < 15; ++k) {
        // The frame is imported bottom-up, so the first samples land in the last row. For k = 7
        // the row is 3 - 1 - 1 = 1 and x is 2, and R there must be 8 << 6 = 512.
        const int row = height - 1 - k / width, x = k % width;
        EXPECT_EQ(c[4 * (row * width + x)], (k + 1) << 6) << k;
    }
    QemLog::Capture capture;
    // One byte short of the stored data; the next call is one byte short of the image instead.
    EXPECT_FALSE(P::ImportDpxV2Mono10LeNoLb(image.data(), image.size(), stored.data(), 19, 0, width, height, true));
    EXPECT_FALSE(P::ImportDpxV2Mono10BeNoLb(image.data(), 8 * 15 - 1, stored.data(), 20, 0, width, height, false));
    EXPECT_TRUE(capture.Has(kLog + "ImportDpxV2Mono10LeNoLb - invalid parameters"));
    EXPECT_TRUE(capture.Has(kLog + "ImportDpxV2Mono10BeNoLb - invalid parameters"));
}

// The pitch covers one row of all three blocks together, so a single block row is a third of it.
TEST(RgbConvert, PlanarBlocksAndTheirPitch)
{
    // Width 2, height 2, block pitch 6 (two bytes of padding per block row).
    const int width = 2, height = 2, pitch = 18;
    Bytes stored(pitch * height, 0);
    for (int plane = 0; plane < 3; ++plane)
        for (int r = 0; r < height; ++r)
            for (int x = 0; x < width; ++x) {
                // Each value spells out its own position: 0x2101 is the second plane, row 1,
                // column 1. A swapped plane, row or column therefore shows directly in the failure
                // output.
                const std::uint16_t v = static_cast<std::uint16_t>(0x1000 * (plane + 1) + 0x100 * r + x);
                // A plane is height * 6 = 12 bytes, padding included. The value 0x2101 lies at 12
                // + 6 + 2 = 20.
                std::memcpy(&stored[plane * height * 6 + r * 6 + 2 * x], &v, 2);
            }
    Bytes image(8 * width * height);
    ASSERT_TRUE(
        P::ImportRgb16Planar(image.data(), image.size(), stored.data(), stored.size(), pitch, width, height, true));
    // Bottom-up, so stored row 1 comes first, with its three planes gathered into pixels and A
    // filled in.
    EXPECT_EQ(Components(image),
              (std::vector<std::uint16_t>{0x1100, 0x2100, 0x3100, 65535, 0x1101, 0x2101, 0x3101, 65535, 0x1000, 0x2000,
                                          0x3000, 65535, 0x1001, 0x2001, 0x3001, 65535}));
    // The interleaved rows are tight: 3 * 2 * width = 12 bytes each.
    Bytes rows(12 * height);
    ASSERT_TRUE(P::Rgb16Planar_To_Rgb16(rows.data(), rows.size(), 12, stored.data(), stored.size(), pitch, width,
                                        height, false));
    std::uint16_t first[3];
    std::memcpy(first, rows.data(), 6);
    EXPECT_EQ(first[0], 0x1000);
    EXPECT_EQ(first[1], 0x2000);
    EXPECT_EQ(first[2], 0x3000);

    QemLog::Capture capture;
    // A pitch of 13 would be wide enough for the 12 bytes needed, and the sizes suffice, so the
    // remainder by 3 is what gets refused.
    EXPECT_FALSE(
        P::ImportRgb16Planar(image.data(), image.size(), stored.data(), 13 * height, 13, width, height, false));
    EXPECT_TRUE(capture.Has(kLog + "ImportRgb16Planar - pitch is not a multiple of 3"));
    EXPECT_FALSE(
        P::Rgb16Planar_To_Rgb16(rows.data(), rows.size(), 12, stored.data(), 13 * height, 13, width, height, false));
    EXPECT_TRUE(capture.Has(kLog + "Rgb16Planar_To_Rgb16 - pitchIn is not a multiple of 3"));
    // Large enough for the wider pitch, so the refusal is about the pitch and not the buffer. A
    // pitch above 12 gets its own message, while 11, being too small, gets the general one.
    Bytes wide(14 * height);
    EXPECT_FALSE(P::Rgb16Planar_To_Rgb16(wide.data(), wide.size(), 14, stored.data(), stored.size(), pitch, width,
                                         height, false));
    EXPECT_TRUE(capture.Has(kLog + "Rgb16Planar_To_Rgb16 - pitchOut != 3 * 2 * width"));
    EXPECT_FALSE(P::Rgb16Planar_To_Rgb16(rows.data(), rows.size(), 11, stored.data(), stored.size(), pitch, width,
                                         height, false));
    EXPECT_TRUE(capture.Has(kLog + "Rgb16Planar_To_Rgb16 - invalid parameters"));
}

// Stored and internal layouts are identical here, so the same buffer can be source and target and
// the bytes must not change, though the export still reports its size.
TEST(RgbConvert, SixteenBitRgbaInPlaceIsLeftAlone)
{
    Bytes frame = contract::Random(8 * 4 * 2, 9);
    const Bytes before = frame;
    ASSERT_TRUE(P::ImportRgba16(frame.data(), frame.size(), frame.data(), frame.size(), 32, 4, 2, false));
    EXPECT_EQ(frame, before);
    int written = 0;
    ASSERT_TRUE(P::ExportRgba16(frame.data(), &written, frame.size(), 32, frame.data(), frame.size(), 4, 2, false));
    EXPECT_EQ(frame, before);
    EXPECT_EQ(written, 64);
    // In place bottom-up swaps the rows.
    ASSERT_TRUE(P::ImportRgba16(frame.data(), frame.size(), before.data(), before.size(), 32, 4, 2, true));
    // The source of this import is the separate copy, so row 0 of the frame must now equal the
    // copy's row 1, which starts 32 bytes in.
    EXPECT_EQ(0, std::memcmp(frame.data(), before.data() + 32, 32));
}

TEST(RgbConvert, RefusalsLogTheirOwnTexts)
{
    QemLog::Capture capture;
    Bytes image(8), stored(4);
    EXPECT_FALSE(P::ImportDpxRgb10Be(nullptr, 8, stored.data(), 4, 4, 1, 1, false));
    // This member says "parameter(s)" where ImportRgb16 says "parameters"; the texts are matched
    // exactly, so they can't be unified without changing the tests.
    EXPECT_TRUE(capture.Has(kLog + "ImportDpxRgb10Be - invalid parameter(s)"));

    // The 16-bit RGB import follows its failure with the figures it checked.
    capture.Clear();
    // Two things are wrong at once: a pitch of 5 for a row of 6 bytes, and 4 bytes filled where
    // pitch * height asks for 5.
    EXPECT_FALSE(P::ImportRgb16(image.data(), 8, stored.data(), 4, 5, 1, 1, false));
    const auto entries = capture.Entries();
    // One failure line and eight figures. After width and height, each measured value is followed
    // by the limit it is held against: 5 and 6, 4 and 5, 8 and 8.
    ASSERT_EQ(entries.size(), 9u);
    EXPECT_EQ(entries[0].text, kLog + "ImportRgb16 - invalid parameters");
    const std::vector<std::pair<std::int64_t, std::string>> figures = {
        {1, "width"},  {1, "height"},         {5, "pitch"},     {6, "3 * 2 * width"},
        {4, "filled"}, {5, "pitch * height"}, {8, "allocated"}, {8, "4 * 2 * width * height"},
    };
    for (std::size_t i = 0; i < figures.size(); ++i) {
        // The offset of one skips the failure line, so the order of the figures is checked as well
        // as their values.
        EXPECT_EQ(entries[i + 1].type, 256u);
        EXPECT_EQ(entries[i + 1].number, figures[i].first);
        EXPECT_EQ(entries[i + 1].text, figures[i].second);
    }
}

TEST(RgbConvert, HostileSizesFailWithoutOverflow)
{
    Bytes image(64), stored(64);
    QemLog::Capture capture;
    // A row needs 6 * 0x40000000 = 6442450944 bytes, more than the pitch, but in 32 bits the
    // product would wrap to a negative number. The image size, 8 * 2^60, is beyond even a signed
    // 64-bit integer.
    EXPECT_FALSE(P::ImportRgb16(image.data(), 64, stored.data(), 64, 0x7FFFFFFF, 0x40000000, 0x40000000, false));
    // Pitch times height is -12, which is below the filled size, so a check of the product alone
    // would let the negative pitch pass.
    EXPECT_FALSE(P::ImportMono12Be(image.data(), 64, stored.data(), 64, -6, 2, 2, false));
    // 0x7FFFFFFF * 3 samples take 8589934588 bytes; cut to a signed 32-bit value that is -4, which
    // would seem to fit in 64.
    EXPECT_FALSE(P::ImportDpxV2Mono10BeNoLb(image.data(), 64, stored.data(), 64, 0, 0x7FFFFFFF, 3, false));
    // A negative allocation has to be compared as signed; converted to unsigned it would look
    // enormous.
    EXPECT_FALSE(P::ImportRgba32f(image.data(), -8, stored.data(), 64, 16, 1, 1, false));
    int written = 0;
    // 36 * 0x38E38E39 is 2^35 + 4, which wraps to 4 in 32 bits and would make the row seem to need
    // one word. In 64 bits it needs 4294967300 bytes, more than the pitch.
    EXPECT_FALSE(P::ExportDpxRgb12Be(stored.data(), &written, 64, 0x7FFFFFFC, image.data(), 64, 0x38E38E39, 1, false));
}

} // namespace
