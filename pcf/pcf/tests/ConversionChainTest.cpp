/*
 * Checks how a format conversion is broken into steps and which buffers those steps pass through.
 * One test drives the static planning calls with each of the 32 flag values and compares two short
 * texts, one for the buffers and one for the chain of steps, with a table. The other tests build
 * an analyzer from a source and a destination image description, require it to be valid, and only
 * then read the flags, buffers and copy parameters it derived. Refused inputs are judged mainly by
 * the failing result together with text found in a log capture opened before the call.
 */
#include "pcf/pcf/pcf_operation_cec_analyzer.h"

#include "pcf/pcf/DeviceHandle.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/pcf/HostMemoryPool.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;
using CEC::Analyzer;
using CEC::BufferAssignments;
using CEC::NeededBuffers;
namespace ID = DataItemsCEC;

const data_item_id_t kBypass = data_item_id_t::Bypass();

// The order of the add calls fixes the order of the names in the expected texts, so WrkDecode and
// Wrk give "WrkDecode, Wrk". A plan with no flag set gives "none" instead of an empty string.
std::string Buffers(const NeededBuffers& n)
{
    std::string s;
    auto add = [&s](bool on, const char* name) {
        if (!on)
            return;
        if (!s.empty())
            s += ", ";
        s += name;
    };
    add(n.mBufWrkDecode, "WrkDecode");
    add(n.mBufWrk, "Wrk");
    add(n.mBufWrk2, "Wrk2");
    add(n.mBufWrkEncode, "WrkEncode");
    return s.empty() ? "none" : s;
}

// Lists the used slots in slot order, which is also the order in which the data moves. Buffer 1 is
// the source and 6 the destination; 2, 3, 4 and 5 stand for WrkDecode, Wrk, Wrk2 and WrkEncode. A
// pair of zeros marks a step that does not run. With (1, 3) in slot 1 and (3, 6) in slot 5 the
// text is "I 1->3, X 3->6".
std::string Chain(const BufferAssignments& a)
{
    // A label's position is the slot index in the assignments, so reordering the labels would
    // misname the steps.
    static const char* const names[6] = {"copy", "I", "D", "C", "E", "X"};
    std::string s;
    for (unsigned i = 0; i < 6; ++i) {
        if (a[i].first == 0 && a[i].second == 0)
            continue;
        if (!s.empty())
            s += ", ";
        s += std::string(names[i]) + " " + std::to_string(a[i].first) + "->" + std::to_string(a[i].second);
    }
    return s;
}

// Every flag combination, with the colour step allowed in place and without.
TEST(ConversionChain, BufferPlanOfEveryFlagCombination)
{
    struct Row {
        const char* buffersInPlace;
        const char* chainInPlace;
        const char* buffers;
        const char* chain;
    };
    // The row index is the flag value: 1 adds X, 2 adds E, 4 adds C, 8 adds D and 16 adds I; 0
    // leaves the plain copy. Row 13 is 8 + 4 + 1: in place, C reads and writes buffer 3 and Wrk is
    // enough; out of place it moves data from 3 to 4, so Wrk2 is needed too. Where C is the first
    // or the last step, Wrk2 is not needed in either mode.
    static const Row rows[32] = {
        {"none", "copy 1->6", "none", "copy 1->6"},
        {"none", "X 1->6", "none", "X 1->6"},
        {"none", "E 1->6", "none", "E 1->6"},
        {"WrkEncode", "E 1->5, X 5->6", "WrkEncode", "E 1->5, X 5->6"},
        {"none", "C 1->6", "none", "C 1->6"},
        {"Wrk", "C 1->3, X 3->6", "Wrk", "C 1->3, X 3->6"},
        {"Wrk", "C 1->3, E 3->6", "Wrk", "C 1->3, E 3->6"},
        {"Wrk, WrkEncode", "C 1->3, E 3->5, X 5->6", "Wrk, WrkEncode", "C 1->3, E 3->5, X 5->6"},
        {"none", "D 1->6", "none", "D 1->6"},
        {"Wrk", "D 1->3, X 3->6", "Wrk", "D 1->3, X 3->6"},
        {"Wrk", "D 1->3, E 3->6", "Wrk", "D 1->3, E 3->6"},
        {"Wrk, WrkEncode", "D 1->3, E 3->5, X 5->6", "Wrk, WrkEncode", "D 1->3, E 3->5, X 5->6"},
        {"none", "D 1->6, C 6->6", "Wrk", "D 1->3, C 3->6"},
        {"Wrk", "D 1->3, C 3->3, X 3->6", "Wrk, Wrk2", "D 1->3, C 3->4, X 4->6"},
        {"Wrk", "D 1->3, C 3->3, E 3->6", "Wrk, Wrk2", "D 1->3, C 3->4, E 4->6"},
        {"Wrk, WrkEncode", "D 1->3, C 3->3, E 3->5, X 5->6", "Wrk, Wrk2, WrkEncode",
         "D 1->3, C 3->4, E 4->5, X 5->6"},
        {"none", "I 1->6", "none", "I 1->6"},
        {"Wrk", "I 1->3, X 3->6", "Wrk", "I 1->3, X 3->6"},
        {"Wrk", "I 1->3, E 3->6", "Wrk", "I 1->3, E 3->6"},
        {"Wrk, WrkEncode", "I 1->3, E 3->5, X 5->6", "Wrk, WrkEncode", "I 1->3, E 3->5, X 5->6"},
        {"none", "I 1->6, C 6->6", "Wrk", "I 1->3, C 3->6"},
        {"Wrk", "I 1->3, C 3->3, X 3->6", "Wrk, Wrk2", "I 1->3, C 3->4, X 4->6"},
        {"Wrk", "I 1->3, C 3->3, E 3->6", "Wrk, Wrk2", "I 1->3, C 3->4, E 4->6"},
        {"Wrk, WrkEncode", "I 1->3, C 3->3, E 3->5, X 5->6", "Wrk, Wrk2, WrkEncode",
         "I 1->3, C 3->4, E 4->5, X 5->6"},
        {"WrkDecode", "I 1->2, D 2->6", "WrkDecode", "I 1->2, D 2->6"},
        {"WrkDecode, Wrk", "I 1->2, D 2->3, X 3->6", "WrkDecode, Wrk", "I 1->2, D 2->3, X 3->6"},
        {"WrkDecode, Wrk", "I 1->2, D 2->3, E 3->6", "WrkDecode, Wrk", "I 1->2, D 2->3, E 3->6"},
        {"WrkDecode, Wrk, WrkEncode", "I 1->2, D 2->3, E 3->5, X 5->6", "WrkDecode, Wrk, WrkEncode",
         "I 1->2, D 2->3, E 3->5, X 5->6"},
        {"WrkDecode", "I 1->2, D 2->6, C 6->6", "WrkDecode, Wrk", "I 1->2, D 2->3, C 3->6"},
        {"WrkDecode, Wrk", "I 1->2, D 2->3, C 3->3, X 3->6", "WrkDecode, Wrk, Wrk2",
         "I 1->2, D 2->3, C 3->4, X 4->6"},
        {"WrkDecode, Wrk", "I 1->2, D 2->3, C 3->3, E 3->6", "WrkDecode, Wrk, Wrk2",
         "I 1->2, D 2->3, C 3->4, E 4->6"},
        {"WrkDecode, Wrk, WrkEncode", "I 1->2, D 2->3, C 3->3, E 3->5, X 5->6", "WrkDecode, Wrk, Wrk2, WrkEncode",
         "I 1->2, D 2->3, C 3->4, E 4->5, X 5->6"},
    };
    for (std::uint32_t flags = 0; flags < 32; ++flags) {
        for (const bool in_place : {true, false}) {
            SCOPED_TRACE("flags " + std::to_string(flags) + (in_place ? " in place" : " out of place"));
            // Both results are new in each round, so nothing carries over between combinations.
            // The second call takes the buffers found by the first, hence the order, and both are
            // fatal assertions because the texts mean nothing after a refused plan.
            NeededBuffers needed;
            BufferAssignments assignments;
            ASSERT_TRUE(Analyzer::AnalyzeNeededBuffers(flags, in_place, needed));
            ASSERT_TRUE(Analyzer::AnalyzeBufferAssigment(flags, in_place, needed, assignments));
            EXPECT_EQ(Buffers(needed), in_place ? rows[flags].buffersInPlace : rows[flags].buffers);
            EXPECT_EQ(Chain(assignments), in_place ? rows[flags].chainInPlace : rows[flags].chain);
        }
    }
    // The capture is opened after the 64 accepted combinations, so the texts belong to the
    // refusals. 32 is the first value beyond the five step bits.
    QemLog::Capture capture;
    NeededBuffers needed;
    BufferAssignments assignments;
    EXPECT_FALSE(Analyzer::AnalyzeNeededBuffers(32, true, needed));
    EXPECT_FALSE(Analyzer::AnalyzeBufferAssigment(32, true, needed, assignments));
    EXPECT_TRUE(capture.HasPart("flags > 31u"));
    EXPECT_TRUE(capture.HasPart("!basic_needed_buffers_worked"));
}

DataFormat Format(std::int32_t numeral, std::int32_t depth, std::int32_t order,
                  std::int32_t alignment = AlignmentNone)
{
    return DataFormat(BitFormat(numeral, depth, BitTypeNormal, alignment, EndiannessLittle), ComponentFormat(order));
}

// Encodings built here share the transfer function and the encoding range, so two of them can
// differ only in data format, colour space and representation.
ColorEncoding Ycbcr(const DataFormat& data, const data_item_id_t& space = ID::IDColorSpaceRec709,
                    const data_item_id_t& representation = ID::IDColorRepresentationYPbPr709)
{
    return ColorEncoding(data, ColorFormat(space, ID::IDTransferFunctionSMPTE, representation,
                                           ID::IDEncodingRangeHeadAlphaHead, kBypass, kBypass));
}

// With the default area the whole frame counts as active. Areas have inclusive ends, so 2 to 13
// covers twelve pixels.
ImageFormat Frame(std::uint64_t x, std::uint64_t y, const DataTypes::Area& active = DataTypes::Area(),
                  const ImageFormats::ImageFieldType& field = ImageFormats::ImageFieldType(),
                  const ImageFormats::ImageOrientation& orientation = ImageFormats::ImageOrientation())
{
    return ImageFormat(x, y, field, orientation, 1.0, active);
}

// Plans for the CPU device, which is why the scenarios read their results through GetResultQemSw.
Analyzer Plan(const ImageParameters& src, const ImageParameters& dst)
{
    return Analyzer(src, dst, DeviceHandleCPU(), DataSetCEC::GetInstance());
}

TEST(ConversionChain, ScenariosOnTheHost)
{
    const ColorEncoding work = ColorEncoding::CreateColorEncodingWorkingFloatRGBA();
    {
        // Identical float encodings: only the copy, with the default pattern.
        const Analyzer a = Plan(ImageParameters(Frame(16, 4), work), ImageParameters(Frame(16, 4), work));
        ASSERT_TRUE(a.IsValid());
        const CEC::CecParametersQemSw& r = a.GetResultQemSw();
        EXPECT_EQ(r.GetFlags(), 0u);
        EXPECT_EQ(Chain(r.mBufferAssignments), "copy 1->6");
        EXPECT_EQ(Buffers(r.mNeededBuffers), "none");
        // The copy area counts bytes across and lines down, both with inclusive ends. Sixteen
        // pixels of four 4-byte floats take 256 bytes, hence 0 to 255, and four lines give 0 to 3.
        // The 16-byte pattern is one such pixel.
        EXPECT_EQ(r.mAreaDataCopy, DataTypes::Area(0, 16 * 16 - 1, 0, 3));
        EXPECT_EQ(r.mDataCopyParameters.mNumBytesInPixelPattern, 16u);
        EXPECT_TRUE(r.mDataCopyParameters.IsValid());
    }
    {
        // Equal stored encodings: the colour step goes, import and export stay.
        const ColorEncoding e = Ycbcr(Format(NumeralINT, 10, OrderYUV444, AlignmentRight));
        const Analyzer a = Plan(ImageParameters(Frame(12, 2), e), ImageParameters(Frame(12, 2), e));
        ASSERT_TRUE(a.IsValid());
        // 17 is 16 + 1, the import and export bits. Equal encodings do not reduce to a plain copy
        // here as they do for the float working encoding.
        EXPECT_EQ(a.GetResultQemSw().GetFlags(), 17u);
        EXPECT_EQ(Chain(a.GetResultQemSw().mBufferAssignments), "I 1->3, X 3->6");
        // Three 10-bit components make 30 bits, which fit one 4-byte word, so a single pixel
        // completes the pattern.
        EXPECT_EQ(a.GetResultQemSw().mDataCopyParameters.mNumBytesInPixelPattern, 4u);
    }
    {
        // 10-bit to 8-bit 4:2:2 in another colour space: every step; with a
        // narrow active area the colour step may not work in place.
        const ColorEncoding src = Ycbcr(Format(NumeralINT, 10, OrderYUV422, AlignmentRight));
        const ColorEncoding dst = Ycbcr(Format(NumeralINT, 8, OrderYUV422), ID::IDColorSpaceRec2020,
                                        ID::IDColorRepresentationYPbPr2020);
        // With both frames fully active the colour step stays in buffer 3, so Wrk2 is absent
        // although all five bits are set.
        const Analyzer full = Plan(ImageParameters(Frame(16, 2), src), ImageParameters(Frame(16, 2), dst));
        ASSERT_TRUE(full.IsValid());
        EXPECT_EQ(full.GetResultQemSw().GetFlags(), 31u);
        EXPECT_EQ(Buffers(full.GetResultQemSw().mNeededBuffers), "WrkDecode, Wrk, WrkEncode");
        // The area is the same on both sides but leaves out two pixels at each end of the line.
        // That alone moves the colour output to Wrk2, so the next step reads buffer 4. The flags
        // stay 31; the difference shows only in the buffers and the chain.
        const Analyzer narrow = Plan(ImageParameters(Frame(16, 2, DataTypes::Area(2, 13, 0, 1)), src),
                                     ImageParameters(Frame(16, 2, DataTypes::Area(2, 13, 0, 1)), dst));
        ASSERT_TRUE(narrow.IsValid());
        EXPECT_EQ(narrow.GetResultQemSw().GetFlags(), 31u);
        EXPECT_EQ(Buffers(narrow.GetResultQemSw().mNeededBuffers), "WrkDecode, Wrk, Wrk2, WrkEncode");
        EXPECT_EQ(Chain(narrow.GetResultQemSw().mBufferAssignments), "I 1->2, D 2->3, C 3->4, E 4->5, X 5->6");
    }
    {
        // An active-area change alone runs the colour step with identity stages.
        const Analyzer a = Plan(ImageParameters(Frame(16, 4, DataTypes::Area(4, 11, 0, 3)), work),
                                ImageParameters(Frame(16, 4), work));
        ASSERT_TRUE(a.IsValid());
        EXPECT_EQ(a.GetResultQemSw().GetFlags(), 4u);
        EXPECT_EQ(Chain(a.GetResultQemSw().mBufferAssignments), "C 1->6");
    }
    {
        // Field order alone: the copy carries the line offset.
        const Analyzer a = Plan(ImageParameters(Frame(16, 4, DataTypes::Area(), {1, 2}), work),
                                ImageParameters(Frame(16, 4, DataTypes::Area(), {1, 3}), work));
        ASSERT_TRUE(a.IsValid());
        EXPECT_EQ(Chain(a.GetResultQemSw().mBufferAssignments), "copy 1->6");
        EXPECT_NE(a.GetResultQemSw().mDataCopyParameters.mImageFormatConversionParameters.GetLineOffset(), 0);
    }
    {
        // A vertical flip is carried by the first step.
        const Analyzer a = Plan(ImageParameters(Frame(16, 4, DataTypes::Area(), {}, {2, 1}), work),
                                ImageParameters(Frame(16, 4), work));
        ASSERT_TRUE(a.IsValid());
        EXPECT_EQ(Chain(a.GetResultQemSw().mBufferAssignments), "copy 1->6");
    }
}

TEST(ConversionChain, RefusalsAreLogged)
{
    const ColorEncoding work = ColorEncoding::CreateColorEncodingWorkingFloatRGBA();
    // Both sides get the same encoding, so only the image formats can cause the refusal.
    struct Case {
        const char* name;
        ImageFormat src, dst;
        const char* text;
    };
    const Case cases[] = {
        {"resize", Frame(16, 4), Frame(16, 6), "Resize not supported yet"},
        {"horizontal flip", Frame(16, 4, DataTypes::Area(), {}, {1, 2}), Frame(16, 4),
         "Horizontal orientation conversion not supported yet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps the text of one refusal from satisfying the next. Two
        // texts are expected: the cause, and the failed check one level up that passes it on.
        QemLog::Capture capture;
        const Analyzer a = Plan(ImageParameters(c.src, work), ImageParameters(c.dst, work));
        EXPECT_FALSE(a.IsValid());
        EXPECT_TRUE(capture.HasPart(c.text));
        EXPECT_TRUE(capture.HasPart("!AnalyzeImageFormatConversions()"));
    }
    QemLog::Capture capture;
    const Analyzer a = Plan(ImageParameters(Frame(16, 4), work), ImageParameters(Frame(16, 4), work));
    // A working pixel takes 16 bytes, so 16 pixels need a pitch of 256. 264 leaves a remainder of
    // 8 and fails the multiple check; 240 is 15 whole pixels and fails only the minimum.
    EXPECT_TRUE(a.IsValidWorkingBuffer(256, 4));
    EXPECT_FALSE(a.IsValidWorkingBuffer(264, 4));
    EXPECT_TRUE(capture.HasPart("linepitchWrk % (sizeof(DataTypes::PixelFloat)) != 0"));
    EXPECT_FALSE(a.IsValidWorkingBuffer(240, 4));
    EXPECT_TRUE(capture.HasPart("linepitchWrk < mImageParametersWrk.GetMinLinepitch()"));
    EXPECT_FALSE(a.IsValidIOBuffers(0, 4, 256, 4));
    EXPECT_TRUE(capture.HasPart("of I/O buffers can't be zero."));
    const Analyzer none;
    EXPECT_FALSE(none.IsValid());
    EXPECT_TRUE(capture.HasPart("!mIsParametersValid"));
    // Starting from 0 shows that the refused depth still writes a neutral factor of 1. For 10 bits
    // the factor is 2 to the power 16 - 10, which is 64.
    double factor = 0;
    EXPECT_FALSE(Analyzer::GetBitShiftFactorFromBitdepth(14, factor));
    EXPECT_EQ(factor, 1.0);
    ASSERT_TRUE(Analyzer::GetBitShiftFactorFromBitdepth(10, factor));
    EXPECT_EQ(factor, 64.0);
}

TEST(ConversionChain, LongestDefaultPixelPattern)
{
    // 12-bit three-component pixels: 8 pixels in 36 bytes.
    const ColorEncoding rgb12(Format(NumeralINT, 12, OrderRGB),
                              ColorFormat(ID::IDColorSpaceRec709, ID::IDTransferFunctionSMPTE,
                                          ID::IDColorRepresentationRGB, ID::IDEncodingRangeFull, kBypass, kBypass));
    // A pattern holds whole pixels and whole 4-byte words. At 36 bits a pixel, the first common
    // length is 8 pixels: 288 bits, or 36 bytes. That is also the full size of the pattern array,
    // so nothing longer would fit.
    const Analyzer a = Plan(ImageParameters(Frame(16, 2), rgb12), ImageParameters(Frame(16, 2), rgb12));
    ASSERT_TRUE(a.IsValid());
    EXPECT_EQ(a.GetResultQemSw().mDataCopyParameters.mNumBytesInPixelPattern, 36u);
}

TEST(ConversionChain, BoardAnalysis)
{
    qemtest::HostMemory host;  // the LUTs' memory
    const ColorEncoding src = Ycbcr(Format(NumeralINT, 10, OrderYUV422, AlignmentRight));
    const ColorEncoding dst(Format(NumeralINT, 8, OrderRGBA),
                            ColorFormat(ID::IDColorSpaceRec709, ID::IDTransferFunctionSMPTE,
                                        ID::IDColorRepresentationRGB, ID::IDEncodingRangeFull, kBypass, kBypass));
    // Declared after the host memory, so it is destroyed before the memory its LUTs live in.
    CEC::CecParametersQemHw hw;
    ASSERT_EQ(Analyzer::AnalyzeQemHw(src, dst, DataSetCEC::GetInstance(), hw), ErrorStatus::StatusSuccess);
    EXPECT_TRUE(hw.IsValid());
    EXPECT_FALSE(hw.mIsRGBSrc);
    EXPECT_TRUE(hw.mIsRGBDst);
    // Video-range black (64 at 10 bits, 4096 at 16) decodes to 0 on the LUT's
    // 0..65535 input scale.
    const std::array<double, 4> black = hw.mMatDecode * std::array<double, 4>{64.0 * 64, 512.0 * 64, 512.0 * 64, 0};
    // 512 is the chroma midpoint at 10 bits, so the two chroma inputs contribute nothing and luma
    // alone decides the result. The tolerance allows for rounding in the matrix.
    EXPECT_NEAR(black[0], 0.0, 1e-6);
    EXPECT_NEAR(black[1], 0.0, 1e-6);

    QemLog::Capture capture;
    CEC::CecParametersQemHw refused;
    // The destination is the one accepted above, so the float source is what gets refused: the
    // board analysis takes integer data.
    EXPECT_EQ(Analyzer::AnalyzeQemHw(ColorEncoding::CreateColorEncodingWorkingFloatRGBA(), dst,
                                     DataSetCEC::GetInstance(), refused),
              ErrorStatus::StatusError);
    EXPECT_TRUE(capture.HasPart("GetNumeralSystem() != NumeralINT"));
}

}  // namespace
