/*
 * Runs the CPU export, import and data-copy loops on generated lines and checks them by round
 * trip, against the loopref model and against small results worked out by hand. Except in the
 * data-copy test, Analyse first derives a pair of records from a format and width, the test then
 * puts an image head on them, and the loops run on raw buffers. That order matters, because
 * Analyse assigns both records as a whole. Working pitches count floats and byte pitches count
 * bytes, while areas have inclusive ends and count unroll patterns, or bytes for the data copy.
 */
#include "pcf/pcf/pcfalgorithms_cpu_cec.h"
#include "pcf/pcf/pcf_operation_cec_analyzer.h"

#include "testing/pcf/DataFormatLoopReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;
using CEC::Analyzer;
using DataTypes::Area;
using ExportRecord = DataTypes::DataFormatConversionRenderParametersExport;
using ImportRecord = DataTypes::DataFormatConversionRenderParametersImport;

// The defaults describe a plain little-endian integer, so a call spells out just what differs from
// that.
BitFormat Int(std::int32_t depth, std::int32_t type = BitTypeNormal, std::int32_t alignment = AlignmentNone,
              std::int32_t endianness = EndiannessLittle)
{
    return BitFormat(NumeralINT, depth, type, alignment, endianness);
}

// Every bit format the framework stores.
std::vector<BitFormat> StoredForms()
{
    // Both random tests walk this list, so a form added here is run with each component order in
    // their loops.
    return {Int(8),
            Int(8, BitTypeNormal, AlignmentNone, EndiannessBig),
            Int(10, BitTypeNormal, AlignmentRight),
            Int(10, BitTypeNormal, AlignmentRight, EndiannessBig),
            Int(10, BitTypeNormal, AlignmentLeft),
            Int(10, BitTypeNormal, AlignmentLeft, EndiannessBig),
            Int(10, BitTypeReversed, AlignmentRight),
            Int(10, BitTypeReversed, AlignmentRight, EndiannessBig),
            Int(10, BitTypeReversed, AlignmentLeft),
            Int(10, BitTypeReversed, AlignmentLeft, EndiannessBig),
            Int(10, BitTypeQem, AlignmentRight),
            Int(12),
            Int(12, BitTypeNormal, AlignmentNone, EndiannessBig),
            Int(12, BitTypeReversed, AlignmentNone, EndiannessBig),
            Int(16),
            Int(16, BitTypeNormal, AlignmentNone, EndiannessBig),
            BitFormat::CreateBitFormatWorkingFloat(),
            BitFormat(NumeralFLOAT, 32, BitTypeNormal, AlignmentNone, EndiannessBig)};
}

// Builds the label shown on failure. Type, alignment, byte order and component order appear as
// their raw numeric values.
std::string Name(const BitFormat& b, std::int32_t order, std::uint64_t width)
{
    return std::to_string(b.GetBitDepth()) + "-bit type " + std::to_string(b.GetBitType()) + " align " +
           std::to_string(b.GetAlignment()) + " endian " + std::to_string(b.GetEndianness()) + " order " +
           std::to_string(order) + " width " + std::to_string(width);
}

// A plain head: height lines, everything has data.
DataTypes::ImageFormatConversionRenderParameters Head(std::int32_t width, std::int32_t height)
{
    // Source and destination get the same area covering the whole image. Tests that want flips,
    // offsets or lines without data change the returned head.
    DataTypes::ImageFormatConversionRenderParameters h;
    h.mXsize = width;
    h.mYsize = height;
    h.mActiveAreaSrc = {0, width - 1, 0, height - 1};
    h.mActiveAreaDst = h.mActiveAreaSrc;
    return h;
}

// Export and import records for one format and width, kept together so a test can feed one loop's
// output to the other.
struct Records {
    ExportRecord exp;
    ImportRecord imp;
};

// Analyses both directions between the working float format and the given one, at equal widths. On
// failure it returns false and leaves r as it was, because the records are assigned after both
// analyses succeed.
bool Analyse(const DataFormat& format, std::uint64_t width, Records& r)
{
    CEC::DataFormatConversionParametersExport exp;
    CEC::DataFormatConversionParametersImport imp;
    const DataFormat work = DataFormat::CreateDataFormatWorkingFloat();
    if (!Analyzer::AnalyzeDataFormatConversionExport(work, width, format, width, exp) ||
        !Analyzer::AnalyzeDataFormatConversionImport(format, width, work, width, imp))
        return false;
    r.exp = exp;
    r.imp = imp;
    return true;
}

// Whole lines of a record, in unroll patterns.
Area FullArea(std::uint64_t patterns, std::uint64_t lines) { return Area(0, patterns - 1, 0, lines - 1); }

// Draws a value the stored form can hold exactly, so a round trip can be compared bit for bit.
float RandomValue(std::mt19937& rng, bool isFloat, float max)
{
    if (isFloat) {
        // Any 32-bit pattern may come up, including NaNs, infinities and denormals. memcpy moves
        // the bits without a numeric conversion.
        const std::uint32_t bits = rng();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // The upper limit is included: max 255 gives % 256, so 0 to 255.
    return static_cast<float>(rng() % (static_cast<std::uint32_t>(max) + 1u));
}

TEST(DataFormatLoops, CodesComeBackThroughExportAndImport)
{
    std::mt19937 rng(85);
    for (const BitFormat& bits : StoredForms()) {
        // Relies on the order constants being consecutive integers from OrderLuma to
        // OrderYUVA4224.
        for (std::int32_t order = OrderLuma; order <= OrderYUVA4224; ++order) {
            // Widths 1 to 9 include odd ones, where a line can stop partway through a cell of
            // several pixels.
            for (std::uint64_t width = 1; width <= 9; ++width) {
                const DataFormat format(bits, ComponentFormat(order));
                const std::string name = Name(bits, order, width);
                Records r;
                ASSERT_TRUE(Analyse(format, width, r)) << name;
                // A second line makes the pitches count; with one line a wrong step between lines
                // would go unnoticed.
                const std::int32_t lines = 2;
                r.exp.mImageFormatConversionParameters = Head(static_cast<std::int32_t>(width), lines);
                r.imp.mImageFormatConversionParameters = r.exp.mImageFormatConversionParameters;
                const auto& ge = r.exp.mGeneralParameters;
                // Eight spare floats here and eight spare bytes below separate the lines; the
                // spare bytes double as guards.
                const std::int32_t wrkPitch = static_cast<std::int32_t>(ge.mNumComponentsInLineWrk) + 8;
                const std::int32_t bytePitch = static_cast<std::int32_t>(ge.mNumBytesInLineDst) + 8;
                const bool isFloat = bits.GetNumeralSystem() == NumeralFLOAT;
                std::vector<float> wrk(wrkPitch * lines);
                for (float& v : wrk)
                    v = RandomValue(rng, isFloat, ge.mIntegerMax);
                std::vector<std::uint8_t> bytes(bytePitch * lines, 0xA5);
                ASSERT_TRUE(pcfalgorithms_cpu_cec_data_format_conversion_export(
                    wrk.data(), wrkPitch, bytes.data(), bytePitch, FullArea(ge.mNumUnrollPatternsInLine, lines), r.exp))
                    << name;
                // Starts from a value unlike the integer codes, so components the import skips
                // stand out.
                std::vector<float> back(wrk.size(), -1.0f);
                ASSERT_TRUE(pcfalgorithms_cpu_cec_data_format_conversion_import(
                    bytes.data(), bytePitch, back.data(), wrkPitch,
                    FullArea(r.imp.mGeneralParameters.mNumUnrollPatternsInLine, lines), r.imp))
                    << name;
                // Every working component the format stores within the line
                // comes back bit for bit; re-exporting gives the same bytes.
                const auto& gi = r.imp.mGeneralParameters;
                // Number of components that belong to real pixels. A last, partly used cell may
                // have room for more, and those have no defined round trip.
                const std::uint64_t storedInLine = width * format.GetComponentFormat().GetNumComponentsInPixel();
                for (std::int32_t y = 0; y < lines; ++y) {
                    for (std::uint64_t x = 0; x < gi.mNumComponentsInLineWrk; ++x) {
                        // Maps a position in the working cell to its position in the stored cell;
                        // a negative entry means the format does not store it.
                        const std::int32_t o = r.imp.mComponentIndexes[x % gi.mNumComponentsInCellWrk];
                        // With 4 stored components per cell and 2 per pixel, width 3 stores 6.
                        // Cell 1 with o = 1 gives 5 and is compared; o = 2 gives 6, past the line,
                        // and is skipped.
                        if (o < 0 || (x / gi.mNumComponentsInCellWrk) * gi.mNumComponentsInCellSrc + o >= storedInLine)
                            continue;
                        // Compares bits because float equality would reject a NaN that came back
                        // intact and would accept -0 in place of 0.
                        ASSERT_EQ(std::memcmp(&wrk[y * wrkPitch + x], &back[y * wrkPitch + x], 4), 0)
                            << name << " line " << y << " component " << x;
                    }
                    // Bytes between the line's end and the next line must still hold the fill
                    // value.
                    for (std::int32_t x = static_cast<std::int32_t>(ge.mNumBytesInLineDst); x < bytePitch; ++x)
                        ASSERT_EQ(bytes[y * bytePitch + x], 0xA5) << name << " guard byte " << x;
                }
                // Uses the same fill as the first export, so the padding matches as well. back may
                // differ from wrk in components that are not stored, and equal bytes show that
                // those do not leak into the output.
                std::vector<std::uint8_t> again(bytes.size(), 0xA5);
                ASSERT_TRUE(pcfalgorithms_cpu_cec_data_format_conversion_export(
                    back.data(), wrkPitch, again.data(), bytePitch, FullArea(ge.mNumUnrollPatternsInLine, lines),
                    r.exp));
                EXPECT_EQ(again, bytes) << name;
            }
        }
    }
}

// The library's loops against the plain model on random heads, areas and
// bytes: flips, line offsets, active areas that leave lines without data,
// areas that start and end anywhere, values of every kind.
TEST(DataFormatLoops, EqualThePlainModel)
{
    // The fixed seed makes a failing round repeatable. Adding or removing a draw changes all later
    // rounds.
    std::mt19937 rng(1285);
    for (const BitFormat& bits : StoredForms()) {
        for (std::int32_t order = OrderLuma; order <= OrderYUVA4224; ++order) {
            for (int round = 0; round < 6; ++round) {
                const std::uint64_t width = 1 + rng() % 70;
                const DataFormat format(bits, ComponentFormat(order));
                const std::string name = Name(bits, order, width);
                Records r;
                ASSERT_TRUE(Analyse(format, width, r)) << name;
                const std::int32_t lines = 1 + static_cast<std::int32_t>(rng() % 5);
                DataTypes::ImageFormatConversionRenderParameters h = Head(static_cast<std::int32_t>(width), lines);
                h.mIsBottomUpSrc = rng() % 2;
                h.mIsBottomUpDst = rng() % 2;
                // Gives -1, 0 or 1, which is why one spare line on each side of the buffers is
                // enough.
                h.mLineOffset = static_cast<std::int8_t>(static_cast<int>(rng() % 3) - 1);
                // Both draws lie in 0 to lines - 1, so each active area keeps at least one line
                // while others may fall outside it.
                h.mActiveAreaSrc.yStart = static_cast<std::int32_t>(rng() % lines);
                h.mActiveAreaDst.yEnd = static_cast<std::int32_t>(rng() % lines);
                // Runs from -10.5 to 988.5, so for integer forms the default pixel also needs
                // rounding and, for 8 bits, limiting at both ends.
                for (float& v : h.mDefaultPixel)
                    v = static_cast<float>(rng() % 1000) - 10.5f;
                r.exp.mImageFormatConversionParameters = h;
                r.imp.mImageFormatConversionParameters = h;
                // Replaces the cell that the analysis set, so it has to follow Analyse. The
                // quarter keeps these values apart from integer codes.
                for (float& v : r.imp.mGeneralParameters.mDefaultCell)
                    v = static_cast<float>(rng() % 1000) + 0.25f;

                // Lines of the source mapping stay inside the buffers: one
                // spare line above and below.
                const std::int32_t wrkPitch = static_cast<std::int32_t>(r.exp.mGeneralParameters.mNumComponentsInLineWrk) + 4;
                const std::int32_t bytePitch = static_cast<std::int32_t>(r.exp.mGeneralParameters.mNumBytesInLineDst) + 5;
                const std::int64_t bufferLines = lines + 2;
                std::vector<float> wrk(wrkPitch * bufferLines);
                // Covers NaN, a negative value, one above every integer maximum here, one just
                // below the rounding point, infinity and negative zero.
                const float specials[] = {std::numeric_limits<float>::quiet_NaN(), -3.0f, 1e9f, 0.49f,
                                          std::numeric_limits<float>::infinity(), -0.0f};
                // About one value in eight is special. The rest get 0, 0.25 or 0.5 added, so exact
                // halves reach the rounding step too.
                for (float& v : wrk)
                    v = rng() % 8 == 0 ? specials[rng() % 6]
                                       : RandomValue(rng, bits.GetNumeralSystem() == NumeralFLOAT,
                                                     r.exp.mGeneralParameters.mIntegerMax) +
                                             static_cast<float>(rng() % 3) * 0.25f;
                std::vector<std::uint8_t> bytes(bytePitch * bufferLines);
                for (std::uint8_t& b : bytes)
                    b = static_cast<std::uint8_t>(rng());

                const std::uint64_t exportPatterns = r.exp.mGeneralParameters.mNumUnrollPatternsInLine;
                const std::uint64_t importPatterns = r.imp.mGeneralParameters.mNumUnrollPatternsInLine;
                // Starting at a random pattern tests entry into the middle of a line, where a loop
                // working in blocks cannot assume a block boundary.
                const std::uint64_t ex0 = rng() % exportPatterns;
                // The end stays within the line: with 10 patterns and ex0 = 7 the remainder is 0
                // to 2, so the end is 7 to 9. The area has at least one pattern and one line.
                const Area exportArea(ex0, ex0 + rng() % (exportPatterns - ex0), rng() % lines, lines - 1);
                const std::uint64_t ix0 = rng() % importPatterns;
                // The extra draw lets the end reach importPatterns itself, one more than the last
                // index: with 10 patterns and ix0 = 7 it is 7 to 10.
                const Area importArea(ix0, ix0 + rng() % (importPatterns - ix0) + rng() % 2, 0,
                                      rng() % lines);

                // Equal fills mean that a byte written by just one of the two shows up as a
                // difference, also outside the area.
                std::vector<std::uint8_t> ours(bytes.size(), 0x5A), model(bytes.size(), 0x5A);
                const float* wrkLine = wrk.data() + wrkPitch;
                ASSERT_TRUE(pcfalgorithms_cpu_cec_data_format_conversion_export(
                    wrkLine, wrkPitch, ours.data() + bytePitch, bytePitch, exportArea, r.exp));
                // The model gets the same source, pitches, area and record; the destination buffer
                // is the one thing that differs.
                loopref::Export(wrkLine, wrkPitch, model.data() + bytePitch, bytePitch, exportArea, r.exp);
                ASSERT_EQ(ours, model) << "export " << name;

                std::vector<float> oursW(wrk.size(), 7.0f), modelW(wrk.size(), 7.0f);
                ASSERT_TRUE(pcfalgorithms_cpu_cec_data_format_conversion_import(
                    bytes.data() + bytePitch, bytePitch, oursW.data() + wrkPitch, wrkPitch, importArea, r.imp));
                loopref::Import(bytes.data() + bytePitch, bytePitch, modelW.data() + wrkPitch, wrkPitch, importArea,
                                r.imp);
                // Compared as bits, since random bytes read as floats contain NaNs, which are
                // unequal even to themselves.
                ASSERT_EQ(std::memcmp(oursW.data(), modelW.data(), oursW.size() * sizeof(float)), 0)
                    << "import " << name;
            }
        }
    }
}

TEST(DataFormatLoops, ExportRoundsAndLimits)
{
    // Two pixels of right-aligned 10-bit RGB, so the integer maximum is 1023 and each pixel takes
    // one 32-bit word.
    Records r;
    ASSERT_TRUE(Analyse(DataFormat(Int(10, BitTypeNormal, AlignmentRight), ComponentFormat(OrderRGB)), 2, r));
    r.exp.mImageFormatConversionParameters = Head(2, 1);
    r.imp.mImageFormatConversionParameters = r.exp.mImageFormatConversionParameters;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Four floats per pixel, the fourth not stored. 1022.6 rounds to 1023, -3 is limited to 0 and
    // 511.49 goes down to 511. NaN becomes the maximum, 1023.7 stays at 1023 instead of reaching
    // 1024, and 0.5 goes up to 1, where rounding half to even would give 0.
    const float wrk[8] = {1022.6f, -3.0f, 511.49f, 0.0f, nan, 1023.7f, 0.5f, 0.0f};
    std::uint8_t bytes[8] = {};
    ASSERT_TRUE(pcfalgorithms_cpu_cec_data_format_conversion_export(wrk, 8, bytes, 8, FullArea(2, 1), r.exp));
    float back[8] = {};
    ASSERT_TRUE(pcfalgorithms_cpu_cec_data_format_conversion_import(bytes, 8, back, 8, FullArea(2, 1), r.imp));
    // Three values per pixel without alpha, while back has four; hence the offsets 4 + i and 3 + i
    // in the loop.
    const float expected[6] = {1023, 0, 511, 1023, 1023, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i], expected[i]) << i;
        EXPECT_EQ(back[4 + i], expected[3 + i]) << i;
    }
    // A format without alpha: the import writes the default cell there.
    r.imp.mGeneralParameters.mDefaultCell[3] = 77.0f;
    // A different value in entry 7 shows which entry the second pixel uses: 78 in back[7] would
    // mean that the cell spans two pixels.
    r.imp.mGeneralParameters.mDefaultCell[7] = 78.0f;
    ASSERT_TRUE(pcfalgorithms_cpu_cec_data_format_conversion_import(bytes, 8, back, 8, FullArea(2, 1), r.imp));
    EXPECT_EQ(back[3], 77.0f);
    EXPECT_EQ(back[7], 77.0f);  // one pixel per cell: cell component 3
}

TEST(DataFormatLoops, FloatExportCopiesTheBits)
{
    Records r;
    ASSERT_TRUE(Analyse(DataFormat(BitFormat::CreateBitFormatWorkingFloat(), ComponentFormat(OrderRGBA)), 2, r));
    r.exp.mImageFormatConversionParameters = Head(2, 1);
    // A NaN with a payload, negative infinity, negative zero, the smallest denormal, 1.0, a large
    // negative number, zero and another denormal. Rounding, limiting or flushing denormals to zero
    // would change at least one of them.
    const std::uint32_t bits[8] = {0x7FC01234u, 0xFF800000u, 0x80000000u, 1u, 0x3F800000u, 0xDEADBEEFu, 0, 42};
    float wrk[8];
    std::memcpy(wrk, bits, sizeof wrk);
    std::uint8_t bytes[32] = {};
    // Eight patterns for two RGBA pixels: here a pattern is a single float, unlike the integer
    // RGBA tests, which pass one pattern per pixel.
    ASSERT_TRUE(pcfalgorithms_cpu_cec_data_format_conversion_export(wrk, 8, bytes, 32, FullArea(8, 1), r.exp));
    EXPECT_EQ(std::memcmp(bytes, bits, sizeof bytes), 0);
}

TEST(DataFormatLoops, UnknownTypeWritesNothing)
{
    // The records start out valid and just the cast type is replaced, so the refusal can be traced
    // to that field.
    Records r;
    ASSERT_TRUE(Analyse(DataFormat(Int(8), ComponentFormat(OrderRGBA)), 4, r));
    r.exp.mImageFormatConversionParameters = Head(4, 1);
    r.imp.mImageFormatConversionParameters = Head(4, 1);
    r.exp.mGeneralParameters.mDataFormatType = CEC::DataFormatCastTypeUnknown;
    r.imp.mGeneralParameters.mDataFormatType = CEC::DataFormatCastTypeUnknown;
    std::vector<float> wrk(16, 3.0f);
    std::vector<std::uint8_t> bytes(16, 0xA5);
    // The return value is how a caller learns of the unknown type, and the next check shows that
    // the destination kept its fill.
    EXPECT_FALSE(pcfalgorithms_cpu_cec_data_format_conversion_export(wrk.data(), 16, bytes.data(), 16, FullArea(4, 1),
                                                                     r.exp));
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(16, 0xA5));
    // Takes the untouched buffers in the other direction: wrk is now the destination and must
    // still hold 3.0 throughout.
    EXPECT_FALSE(pcfalgorithms_cpu_cec_data_format_conversion_import(bytes.data(), 16, wrk.data(), 16, FullArea(4, 1),
                                                                     r.imp));
    EXPECT_EQ(wrk, std::vector<float>(16, 3.0f));
}

TEST(DataFormatLoops, LinesWithoutDataTakeTheDefault)
{
    Records r;
    ASSERT_TRUE(Analyse(DataFormat(Int(8), ComponentFormat(OrderRGBA)), 2, r));
    DataTypes::ImageFormatConversionRenderParameters h = Head(2, 2);
    h.mLineOffset = 1;  // line 0 reads source line -1, above the active area
    h.mDefaultPixel[0] = 1;
    h.mDefaultPixel[1] = 2;
    h.mDefaultPixel[2] = 3;
    h.mDefaultPixel[3] = 4;
    r.exp.mImageFormatConversionParameters = h;
    r.imp.mImageFormatConversionParameters = h;
    // The second line, 20 to 27, is there to be left out: seeing any of it in the output would
    // mean the offset was ignored or applied the wrong way.
    const float wrk[16] = {10, 11, 12, 13, 14, 15, 16, 17, 20, 21, 22, 23, 24, 25, 26, 27};
    std::uint8_t bytes[16] = {};
    ASSERT_TRUE(pcfalgorithms_cpu_cec_data_format_conversion_export(wrk, 8, bytes, 8, FullArea(2, 2), r.exp));
    const std::uint8_t expected[16] = {1, 2, 3, 4, 1, 2, 3, 4, 10, 11, 12, 13, 14, 15, 16, 17};
    EXPECT_EQ(std::memcmp(bytes, expected, 16), 0);
    float back[16] = {};
    ASSERT_TRUE(pcfalgorithms_cpu_cec_data_format_conversion_import(expected, 8, back, 8, FullArea(2, 2), r.imp));
    const float expectedBack[16] = {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(back, expectedBack, sizeof back), 0);
}

TEST(DataFormatLoops, DataCopyAndItsPatternFill)
{
    // The data copy takes its own parameters and needs no analysis; its area is given in bytes.
    DataTypes::DataCopyRenderParameters params;
    params.mImageFormatConversionParameters = Head(40, 3);
    params.mImageFormatConversionParameters.mActiveAreaSrc.yStart = 1;  // line 0 has no data
    // Flips the destination alone, so line y is written to row 2 - y and the line without data
    // ends up in the bottom row.
    params.mImageFormatConversionParameters.mIsBottomUpDst = 1;
    params.mNumBytesInPixelPattern = 8;
    for (std::uint8_t i = 0; i < 8; ++i)
        params.mDefaultPixelPattern[i] = static_cast<std::uint8_t>(100 + i);
    // 144 bytes numbered from 0 fit into a byte without wrapping, so each source position has its
    // own value.
    std::vector<std::uint8_t> src(48 * 3);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> dst(48 * 3, 0xEE);
    // Bytes 5 to 33 of each line, both included: 29 bytes, which is neither aligned nor a multiple
    // of the 8-byte pattern.
    pcfalgorithms_cpu_cec_data_copy(src.data(), 48, dst.data(), 48, Area(5, 33, 0, 2), params);
    for (int y = 0; y < 3; ++y) {
        const int row = 2 - y;
        for (int x = 0; x < 48; ++x) {
            const std::uint8_t got = dst[row * 48 + x];
            // Outside the area the fill must survive on every line. Inside it, the pattern's phase
            // follows x from the start of the line and not from the area: x = 13 expects 100 + 13
            // % 8 = 105.
            if (x < 5 || x > 33)
                EXPECT_EQ(got, 0xEE) << y << " " << x;
            else if (y == 0)
                EXPECT_EQ(got, 100 + x % 8) << y << " " << x;
            else
                EXPECT_EQ(got, src[y * 48 + x]) << y << " " << x;
        }
    }
    // A fill that starts inside the pattern and ends within it.
    std::vector<std::uint8_t> short_fill(16, 0xEE);
    params.mImageFormatConversionParameters.mIsBottomUpDst = 0;
    pcfalgorithms_cpu_cec_data_copy(src.data(), 16, short_fill.data(), 16, Area(5, 6, 0, 0), params);
    EXPECT_EQ(short_fill[4], 0xEE);
    EXPECT_EQ(short_fill[5], 105);
    EXPECT_EQ(short_fill[6], 106);
    EXPECT_EQ(short_fill[7], 0xEE);
}

}  // namespace
