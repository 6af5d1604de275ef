/*
 * Checks how a data format and a line width are turned into the parameters for packing
 * working-float components into bytes (export) and for putting them together again (import). Small
 * builders create the formats, and most tests walk a table of cases through the analyzer and
 * compare the byte pattern, the shifts and masks or the line sizes. Export patterns are compared
 * as text, which the two Describe overloads must produce in the same form. Log captures show that
 * accepted formats stay silent and that refused ones report the expected checks in order.
 */
#include "pcf/pcf/pcf_operation_cec_analyzer.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;
using CEC::Analyzer;
using CEC::BytePatternParametersExport;
using CEC::DataFormatConversionParametersExport;
using CEC::DataFormatConversionParametersImport;

DataFormat Format(BitFormat bits, std::int32_t order = OrderRGB) { return DataFormat(bits, ComponentFormat(order)); }
// The defaults suit 8, 12 and 16 bits. A 10-bit format must be given an alignment, since its three
// components leave 2 padding bits in 32 and AlignmentNone is refused.
BitFormat Int(std::int32_t depth, std::int32_t type = BitTypeNormal, std::int32_t alignment = AlignmentNone,
              std::int32_t endianness = EndiannessLittle)
{
    return BitFormat(NumeralINT, depth, type, alignment, endianness);
}
// The working side of every conversion here: the source of an export and the destination of an
// import. It holds four components for each pixel, whatever the stored order.
const DataFormat kWork = DataFormat::CreateDataFormatWorkingFloat();

// An entry of an export byte: component, left or right, shift, mask.
struct Piece {
    unsigned component;
    // Direction in which the component moves on export. A left shift places its low bits higher in
    // the byte; a right shift drops bits that earlier bytes already took or that a later byte
    // takes.
    bool left;
    unsigned shift;
    // Applied to the component before the shift. In the 10-bit board form, mask 3 with a left
    // shift of 4 takes the two low bits of component 2 to bits 4 and 5; masking after the shift
    // would give 0.
    std::uint32_t mask;
};
// For pieces that need no mask, because the shift and the width of the byte already select the
// bits.
constexpr std::uint32_t kAll = 0xFFFFFFFFu;

// Writes one bracket for each byte and one entry for each piece in it. The 16-bit form gives "[
// c0<<0&4294967295 ][ c0>>8&4294967295 ]". Text makes a mismatch readable as a whole pattern.
std::string Describe(const BytePatternParametersExport& p)
{
    std::string text;
    for (std::uint8_t b = 0; b < p.mNumBytesInBytePattern; ++b) {
        text += "[";
        for (std::uint8_t c = 0; c < p.GetNumComponentsInByte(b); ++c)
            text += " c" + std::to_string(p.GetSortedComponentIndex(b, c)) + (p.GetIsShiftLeft(b, c) ? "<<" : ">>") +
                    std::to_string(p.GetShiftValue(b, c)) + "&" + std::to_string(p.GetMask(b, c));
        text += " ]";
    }
    return text;
}

// Has to match the other overload character for character, including the spaces, or equal patterns
// would compare as different.
std::string Describe(const std::vector<std::vector<Piece>>& bytes)
{
    std::string text;
    for (const auto& byte : bytes) {
        text += "[";
        for (const Piece& p : byte)
            text += " c" + std::to_string(p.component) + (p.left ? "<<" : ">>") + std::to_string(p.shift) + "&" +
                    std::to_string(p.mask);
        text += " ]";
    }
    return text;
}

TEST(DataFormatAnalyzer, ExportPatternsOfEveryStoredForm)
{
    struct Case {
        const char* name;
        BitFormat bits;
        // One inner list for each stored byte, lowest first. For 10-bit type 1 right, component 0
        // fills bits 0 to 9, so byte 1 holds c0 >> 8 in its low 2 bits and c1 << 2 in the other 6.
        // Left alignment puts the 2 padding bits at the bottom, which makes the first shift 2.
        // Type 2 stores the components in reverse.
        std::vector<std::vector<Piece>> bytes;
    } cases[] = {
        {"8-bit", Int(8), {{{0, true, 0, kAll}}}},
        {"10-bit type 1 right", Int(10, BitTypeNormal, AlignmentRight),
         {{{0, true, 0, kAll}}, {{0, false, 8, kAll}, {1, true, 2, kAll}}, {{1, false, 6, kAll}, {2, true, 4, kAll}},
          {{2, false, 4, kAll}}}},
        {"10-bit type 1 left", Int(10, BitTypeNormal, AlignmentLeft),
         {{{0, true, 2, kAll}}, {{0, false, 6, kAll}, {1, true, 4, kAll}}, {{1, false, 4, kAll}, {2, true, 6, kAll}},
          {{2, false, 2, kAll}}}},
        {"10-bit type 2 right", Int(10, BitTypeReversed, AlignmentRight),
         {{{2, true, 0, kAll}}, {{2, false, 8, kAll}, {1, true, 2, kAll}}, {{1, false, 6, kAll}, {0, true, 4, kAll}},
          {{0, false, 4, kAll}}}},
        {"10-bit type 2 left", Int(10, BitTypeReversed, AlignmentLeft),
         {{{2, true, 2, kAll}}, {{2, false, 6, kAll}, {1, true, 4, kAll}}, {{1, false, 4, kAll}, {0, true, 6, kAll}},
          {{0, false, 2, kAll}}}},
        {"10-bit board", Int(10, BitTypeQem, AlignmentRight),
         {{{0, false, 2, kAll}}, {{1, false, 2, kAll}}, {{2, false, 2, kAll}},
          {{0, true, 0, 3}, {1, true, 2, 3}, {2, true, 4, 3}}}},
        {"12-bit type 1", Int(12), {{{0, true, 0, kAll}}, {{0, false, 8, kAll}, {1, true, 4, kAll}}, {{1, false, 4, kAll}}}},
        {"12-bit type 2", Int(12, BitTypeReversed, AlignmentNone, EndiannessBig),
         {{{1, true, 0, kAll}}, {{1, false, 8, kAll}, {0, true, 4, kAll}}, {{0, false, 4, kAll}}}},
        {"16-bit", Int(16), {{{0, true, 0, kAll}}, {{0, false, 8, kAll}}}},
        {"32-bit float", BitFormat::CreateBitFormatWorkingFloat(),
         {{{0, true, 0, kAll}}, {{0, false, 8, kAll}}, {{0, false, 16, kAll}}, {{0, false, 24, kAll}}}},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        DataFormatConversionParametersExport params;
        // An assertion, because the checks below read a record that a refused call would leave at
        // its defaults.
        ASSERT_TRUE(Analyzer::AnalyzeDataFormatConversionExport(kWork, 7, Format(c.bits), 7, params)) << c.name;
        EXPECT_EQ(Describe(params.mBytePatternParameters), Describe(c.bytes)) << c.name;
        EXPECT_TRUE(capture.CoreTexts().empty()) << c.name;
        std::size_t pieces = 0;
        for (const auto& byte : c.bytes)
            pieces += byte.size();
        // Checks the table itself and not the analyzer: only the 10-bit forms split into six
        // pieces. The 12-bit forms have four, as has the 32-bit float.
        EXPECT_EQ(pieces == 6, c.bits.GetBitDepth() == 10) << c.name;
    }
}

TEST(DataFormatAnalyzer, GeneralParametersOfTheExport)
{
    struct Case {
        const char* name;
        DataFormat format;
        std::int32_t type;
        // The largest integer of the depth, 2^depth - 1, such as 1023 for 10 bits. Float formats
        // have 0 here.
        float integerMax;
        // The unit of the word swap: 16-bit components swap within 2 bytes, the other forms within
        // 4.
        std::uint8_t wordSize;
        // No row sets both swaps. Bypass needs the working bit format and an order that moves no
        // component, so YUVA passes and BGRA, which is just as wide, does not.
        bool wordSwap, patternSwap, bypassable;
        // Worked out for 7 pixels: 8-bit RGB needs 7 * 3 = 21 bytes, but 24 with the word swap,
        // which needs whole 4-byte words. 12-bit 4:2:2 has 14 components of 1.5 bytes, again 21,
        // and the odd width is accepted here.
        std::uint64_t bytesInLine;
    } cases[] = {
        {"8-bit RGB", Format(Int(8)), CEC::DataFormatCastTypeINT, 255.f, 4, false, false, false, 21},
        {"8-bit RGB big endian", Format(Int(8, BitTypeNormal, AlignmentNone, EndiannessBig)),
         CEC::DataFormatCastTypeINT, 255.f, 4, true, false, false, 24},
        {"10-bit type 2 big endian",
         Format(Int(10, BitTypeReversed, AlignmentRight, EndiannessBig)), CEC::DataFormatCastTypeINT, 1023.f, 4,
         false, true, false, 28},
        {"12-bit YUV 4:2:2", Format(Int(12), OrderYUV422), CEC::DataFormatCastTypeINT, 4095.f, 4, false, false, false,
         21},
        {"16-bit RGBA big endian", Format(Int(16, BitTypeNormal, AlignmentNone, EndiannessBig), OrderRGBA),
         CEC::DataFormatCastTypeINT, 65535.f, 2, true, false, false, 56},
        {"working float", kWork, CEC::DataFormatCastTypeFLOAT, 0.f, 4, false, false, true, 112},
        {"working float YUVA", Format(BitFormat::CreateBitFormatWorkingFloat(), OrderYUVA4444B),
         CEC::DataFormatCastTypeFLOAT, 0.f, 4, false, false, true, 112},
        {"float BGRA", Format(BitFormat::CreateBitFormatWorkingFloat(), OrderBGRA), CEC::DataFormatCastTypeFLOAT, 0.f,
         4, false, false, false, 112},
    };
    for (const Case& c : cases) {
        DataFormatConversionParametersExport params;
        ASSERT_TRUE(Analyzer::AnalyzeDataFormatConversionExport(kWork, 7, c.format, 7, params)) << c.name;
        const auto& g = params.mGeneralParameters;
        EXPECT_EQ(g.mDataFormatType, c.type) << c.name;
        EXPECT_EQ(g.mIntegerMax, c.integerMax) << c.name;
        EXPECT_EQ(g.mWordSize, c.wordSize) << c.name;
        EXPECT_EQ(g.mIsWordByteSwap, c.wordSwap) << c.name;
        EXPECT_EQ(g.mIsPatternByteSwap, c.patternSwap) << c.name;
        EXPECT_EQ(params.mIsBypassable, c.bypassable) << c.name;
        EXPECT_EQ(g.mNumBytesInLineDst, c.bytesInLine) << c.name;
        // Always 7 pixels of four working components, even where the stored format has fewer.
        EXPECT_EQ(g.mNumComponentsInLineWrk, 28u) << c.name;
        // The line is covered in steps of 4 bytes, rounded up: 21 bytes take (21 + 3) / 4 = 6
        // steps, so the last one is only partly filled.
        EXPECT_EQ(g.mNumUnrollPatternsInLine, (c.bytesInLine + 3) / 4) << c.name;
    }
}

TEST(DataFormatAnalyzer, TheBoardPatternNeedsTheWideByteTest)
{
    DataFormatConversionParametersExport params;
    ASSERT_TRUE(Analyzer::AnalyzeDataFormatConversionExport(kWork, 4, Format(Int(10, BitTypeQem, AlignmentRight)), 4,
                                                            params));
    // The fourth byte gathers the two low bits of all three components. The other stored forms put
    // at most two pieces in a byte, so this is the one pattern on which the two settings of
    // IsValid differ.
    EXPECT_EQ(params.mBytePatternParameters.GetNumComponentsInByte(3), 3u);
    EXPECT_TRUE(params.mBytePatternParameters.IsValid(false));
    QemLog::Capture capture;
    EXPECT_FALSE(params.mBytePatternParameters.IsValid(true));
    EXPECT_EQ(capture.CoreTexts().size(), 1u);

    // The import puts the eight high bits and the two low bits together.
    DataFormatConversionParametersImport import;
    ASSERT_TRUE(Analyzer::AnalyzeDataFormatConversionImport(Format(Int(10, BitTypeQem, AlignmentRight)), 4, kWork, 4,
                                                            import));
    const auto& d = import.mBytePatternParameters.mData;
    // Component k is (byte k << 2) | ((byte 3 & (3 << 2k)) >> 2k). With k = 2 and the value 0x2A7,
    // byte 2 holds 0xA9 and bits 4 and 5 of byte 3 hold 3; 0xA9 << 2 is 0x2A4, and OR 3 gives
    // 0x2A7 again.
    for (unsigned k = 0; k < 3; ++k) {
        ASSERT_EQ(d.mNumBytesInComponent[k], 2u);
        EXPECT_EQ(d.mByteIndex[k][0], k);
        EXPECT_EQ(d.mMask[k][0], 0xFFu);
        EXPECT_TRUE(d.mIsShiftLeft[k][0]);
        EXPECT_EQ(d.mShiftValue[k][0], 2u);
        EXPECT_EQ(d.mByteIndex[k][1], 3u);
        EXPECT_EQ(d.mMask[k][1], 3u << (2 * k));
        EXPECT_FALSE(d.mIsShiftLeft[k][1]);
        EXPECT_EQ(d.mShiftValue[k][1], 2 * k);
    }
}

TEST(DataFormatAnalyzer, ImportFormulasInvertTheExport)
{
    // Component k = OR of (byte AND mask) shifted back: (byte, mask, left,
    // shift); a piece stored with a left shift of 0 comes back with a right
    // shift of 0.
    struct Entry {
        unsigned byte;
        // Applied to the stored byte before the shift, so it cuts out neighbouring components and
        // padding. The 0x3F for byte 3 of the 10-bit form drops the 2 padding bits at the top.
        unsigned mask;
        bool left;
        unsigned shift;
    };
    struct Case {
        const char* name;
        BitFormat bits;
        // Traced for 12-bit type 1 with components 0xABC and 0x123: the bytes are 0xBC, 0x3A,
        // 0x12. Component 0 is 0xBC | (0x0A << 8) = 0xABC, and component 1 is (0x30 >> 4) | (0x12
        // << 4) = 0x123.
        std::vector<std::vector<Entry>> components;
    } cases[] = {
        {"12-bit type 1", Int(12), {{{0, 0xFF, false, 0}, {1, 0x0F, true, 8}}, {{1, 0xF0, false, 4}, {2, 0xFF, true, 4}}}},
        {"10-bit type 1 right", Int(10, BitTypeNormal, AlignmentRight),
         {{{0, 0xFF, false, 0}, {1, 0x03, true, 8}},
          {{1, 0xFC, false, 2}, {2, 0x0F, true, 6}},
          {{2, 0xF0, false, 4}, {3, 0x3F, true, 4}}}},
        {"16-bit", Int(16), {{{0, 0xFF, false, 0}, {1, 0xFF, true, 8}}}},
    };
    for (const Case& c : cases) {
        DataFormatConversionParametersImport params;
        ASSERT_TRUE(Analyzer::AnalyzeDataFormatConversionImport(Format(c.bits), 5, kWork, 5, params)) << c.name;
        const auto& d = params.mBytePatternParameters.mData;
        // Both size checks are assertions because the loops index the analyzer's arrays with the
        // table's counts.
        ASSERT_EQ(params.mBytePatternParameters.mNumComponentsInBytePattern, c.components.size()) << c.name;
        for (unsigned k = 0; k < c.components.size(); ++k) {
            ASSERT_EQ(d.mNumBytesInComponent[k], c.components[k].size()) << c.name << " component " << k;
            for (unsigned j = 0; j < c.components[k].size(); ++j) {
                const Entry& e = c.components[k][j];
                EXPECT_EQ(d.mByteIndex[k][j], e.byte) << c.name << " " << k << "/" << j;
                EXPECT_EQ(d.mMask[k][j], e.mask) << c.name << " " << k << "/" << j;
                EXPECT_EQ(d.mIsShiftLeft[k][j], e.left) << c.name << " " << k << "/" << j;
                EXPECT_EQ(d.mShiftValue[k][j], e.shift) << c.name << " " << k << "/" << j;
            }
        }
        // On import the unrolled unit is one working pixel of four components, so 5 pixels give 5
        // units for each of these stored forms.
        EXPECT_EQ(params.mGeneralParameters.mNumComponentsInUnrollPattern, 4u);
        EXPECT_EQ(params.mGeneralParameters.mNumUnrollPatternsInLine, 5u);
    }
}

TEST(DataFormatAnalyzer, BigEndianSwapsWordsOrPatterns)
{
    DataFormatConversionParametersExport type2;
    ASSERT_TRUE(Analyzer::AnalyzeDataFormatConversionExport(
        kWork, 3, Format(Int(10, BitTypeReversed, AlignmentRight, EndiannessBig)), 3, type2));
    EXPECT_TRUE(type2.mGeneralParameters.mIsPatternByteSwap);
    EXPECT_FALSE(type2.mGeneralParameters.mIsWordByteSwap);
    // The table still starts with component 2, as in the little-endian form. Big endian is
    // expressed by the swap flag alone and does not reorder the pattern; swapping in both places
    // would undo it.
    EXPECT_EQ(type2.mBytePatternParameters.GetSortedComponentIndex(0, 0), 2u);

    DataFormatConversionParametersExport type1;
    ASSERT_TRUE(Analyzer::AnalyzeDataFormatConversionExport(kWork, 3,
                                                            Format(Int(12, BitTypeNormal, AlignmentNone, EndiannessBig)),
                                                            3, type1));
    EXPECT_TRUE(type1.mGeneralParameters.mIsWordByteSwap);
    EXPECT_FALSE(type1.mGeneralParameters.mIsPatternByteSwap);
    // Type 1 likewise keeps component 0 first and leaves the byte order to the word swap.
    EXPECT_EQ(type1.mBytePatternParameters.GetSortedComponentIndex(0, 0), 0u);
}

TEST(DataFormatAnalyzer, CalcShiftValue)
{
    std::uint8_t shift = 99;
    // A left shift starts a component in a partly filled byte: with 6 bits free the shift is 8 - 6
    // = 2, as for c1 << 2 in the 10-bit pattern.
    EXPECT_TRUE(Analyzer::CalcShiftValue(true, 6, 10, 10, shift));
    EXPECT_EQ(shift, 2u);
    // A right shift continues a component: with 4 of 10 bits left, 6 are already stored, so the
    // shift is 10 - 4 = 6.
    EXPECT_TRUE(Analyzer::CalcShiftValue(false, 8, 10, 4, shift));
    EXPECT_EQ(shift, 6u);
    QemLog::Capture capture;
    // A component that has already been started cannot be shifted left. The refusal also resets
    // the output, which held 6.
    EXPECT_FALSE(Analyzer::CalcShiftValue(true, 8, 10, 4, shift));
    EXPECT_EQ(shift, 0u);
    ASSERT_EQ(capture.CoreTexts().size(), 1u);
    // rfind with position 0 looks only at the start of the text, so the rest of the message may
    // change.
    EXPECT_EQ(capture.CoreTexts()[0].rfind("For left-shifts remainingBitsOfComponent should be equal", 0), 0u);
    // Without this the message of the first refusal would still be at index 0 and be compared
    // again below.
    capture.Clear();
    // The opposite case: all 10 bits are still to be stored, so there is nothing to continue with
    // a right shift.
    EXPECT_FALSE(Analyzer::CalcShiftValue(false, 8, 10, 10, shift));
    EXPECT_EQ(capture.CoreTexts()[0].rfind("For right-shifts remainingBitsOfComponent should be smaller", 0), 0u);
}

TEST(DataFormatAnalyzer, RefusalsLeaveADefaultRecord)
{
    struct Case {
        const char* name;
        DataFormat dst;
        std::uint64_t xWrk, xDst;
        // The whole list is compared, in order. A bad alignment is reported by the innermost check
        // first, then by the bit format and last by the analyzer, so a new check on that path
        // changes the row.
        std::vector<std::string> texts;
    } cases[] = {
        {"width 0", Format(Int(8)), 0, 0, {"xSizeWrk <= 0"}},
        {"unequal widths", Format(Int(8)), 4, 5, {"xSizeWrk != xSizeDst"}},
        {"10-bit without alignment", Format(Int(10, BitTypeNormal, AlignmentNone)), 4, 4,
         {"switch(mAlignment)", "!mBitFormat.IsValid()", "!rDataFormatDst.IsValid()"}},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        DataFormatConversionParametersExport params;
        // A value that no accepted format gives. It must be 0 afterwards, which shows that a
        // refused call resets the record instead of leaving old parameters in it.
        params.mGeneralParameters.mWordSize = 7;
        EXPECT_FALSE(Analyzer::AnalyzeDataFormatConversionExport(kWork, c.xWrk, c.dst, c.xDst, params)) << c.name;
        EXPECT_EQ(capture.CoreTexts(), c.texts) << c.name;
        EXPECT_EQ(params.mGeneralParameters.mWordSize, 0u) << c.name;
    }
    // The simulation itself refuses padding without alignment.
    QemLog::Capture capture;
    BytePatternParametersExport pattern(2);
    DataFormat unaligned = Format(Int(10, BitTypeNormal, AlignmentRight));
    // Set directly on a finished, valid format, so that the missing alignment is its only fault.
    unaligned.mBitFormat.mAlignment = AlignmentNone;
    EXPECT_FALSE(Analyzer::SimulateBytePatternRight2Left(unaligned, pattern));
    // The refusal empties the pattern, so no half-built one can be used.
    EXPECT_EQ(pattern.mNumBytesInBytePattern, 0u);
    // (The format check refuses it first.)
    EXPECT_TRUE(capture.Has("!rDataFormatOut.IsValid()"));

    // A capture of its own, because the exact comparison below would not allow the texts logged by
    // the simulation above.
    QemLog::Capture importCapture;
    DataFormatConversionParametersImport import;
    EXPECT_FALSE(Analyzer::AnalyzeDataFormatConversionImport(Format(Int(8)), 4, kWork, 3, import));
    EXPECT_EQ(importCapture.CoreTexts(), std::vector<std::string>{"xSizeSrc != xSizeWrk"});
}

TEST(DataFormatAnalyzer, EveryValidFormatAndOrderAnalyses)
{
    const BitFormat forms[] = {
        Int(8), Int(8, BitTypeNormal, AlignmentNone, EndiannessBig), Int(10, BitTypeNormal, AlignmentRight),
        Int(10, BitTypeNormal, AlignmentLeft, EndiannessBig), Int(10, BitTypeReversed, AlignmentRight),
        Int(10, BitTypeReversed, AlignmentLeft, EndiannessBig), Int(10, BitTypeQem, AlignmentRight), Int(12),
        Int(12, BitTypeNormal, AlignmentNone, EndiannessBig), Int(12, BitTypeReversed, AlignmentNone, EndiannessBig),
        Int(16), Int(16, BitTypeNormal, AlignmentNone, EndiannessBig), BitFormat::CreateBitFormatWorkingFloat(),
        BitFormat(NumeralFLOAT, 32, BitTypeNormal, AlignmentNone, EndiannessBig)};
    QemLog::Capture capture;
    for (const BitFormat& bits : forms) {
        // Walks the orders as integers, so it counts on their values having no gaps between
        // OrderLuma and OrderYUVA4224. A new order beyond the last one is not covered until the
        // bound is moved.
        for (std::int32_t order = OrderLuma; order <= OrderYUVA4224; ++order) {
            // Widths 1 to 9 include lines shorter than one byte pattern and lines that end in the
            // middle of one.
            for (std::uint64_t width = 1; width <= 9; ++width) {
                DataFormatConversionParametersExport exp;
                DataFormatConversionParametersImport imp;
                EXPECT_TRUE(Analyzer::AnalyzeDataFormatConversionExport(kWork, width, Format(bits, order), width, exp))
                    << bits.GetBitDepth() << " " << order << " " << width;
                EXPECT_TRUE(Analyzer::AnalyzeDataFormatConversionImport(Format(bits, order), width, kWork, width, imp))
                    << bits.GetBitDepth() << " " << order << " " << width;
            }
        }
    }
    // One capture spans all the combinations, so a message logged by a call that still returns
    // true is caught here, though without saying which one it was.
    EXPECT_TRUE(capture.CoreTexts().empty());
}

}  // namespace
