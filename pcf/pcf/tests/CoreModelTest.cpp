// Data IDs, data sets, render node names, the SV mode word of the data
// formats, image parameters and the angle helpers.
#include "pcf/pcf/DataFormat.h"
#include "pcf/pcf/DataIDs.h"
#include "pcf/pcf/DataItemsCEC.h"
#include "pcf/pcf/DataSet.h"
#include "pcf/pcf/ImageParameters.h"
#include "pcf/pcf/PCFUtilsMath.h"
#include "pcf/pcf/RenderNodeType.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;
using DataIDs::DataIDInteger;

TEST(DataIds, NamesOfNumbersAndOfNamedIds)
{
    // Numbers below 20 are reserved. Of these, 0, 1 and 2 have fixed names, while 7 and 19 have
    // none and fall back to "No name".
    const std::pair<std::uint64_t, const char*> reserved[] = {
        {0, "Unknown"}, {1, "Bypass"}, {2, "Any"}, {7, "No name"}, {19, "No name"}};
    for (const auto& r : reserved)
        EXPECT_EQ(DataIDInteger(r.first).GetName(), r.second) << r.first;

    // Two objects built from the same text still get different numbers, so a name does not
    // identify an ID. Only the leading DataItemsCEC::ID is cut off; the second occurrence stays in
    // the name.
    const DataIDInteger a("DataItemsCEC::IDDataItemsCEC::IDTwice");
    const DataIDInteger b("DataItemsCEC::IDDataItemsCEC::IDTwice");
    const DataIDInteger unnamed{std::string()};
    const DataIDInteger plain("PlainName");
    EXPECT_EQ(a.GetName(), "DataItemsCEC::IDTwice") << "only the first prefix goes";
    // Numbers are handed out in order of construction. These sums hold only while a, b and unnamed
    // are declared in this order with no other ID created between them.
    EXPECT_EQ(b.GetID(), a.GetID() + 1);
    EXPECT_EQ(unnamed.GetID(), b.GetID() + 1);
    EXPECT_EQ(unnamed.GetName(), "No name");
    // The unnamed ID uses up a number but gets no map entry, which is why its name falls back to
    // the same text as an unassigned number.
    EXPECT_EQ(DataIDs::GetRegisteredNamesMap().count(unnamed.GetID()), 0u);
    EXPECT_EQ(plain.GetName(), "PlainName");
    // An ID rebuilt from the bare number finds its name through the map, so the name hangs on the
    // number and not on the object that registered it.
    EXPECT_EQ(DataIDInteger(plain.GetID()).GetName(), "PlainName");
    EXPECT_EQ(DataIDs::GetRegisteredNamesMap().at(a.GetID()), "DataItemsCEC::IDTwice");
    // The library's own IDs were all created before any test ran, from 20 on.
    EXPECT_EQ(DataIDs::GetRegisteredNamesMap().begin()->first, 20u);
    EXPECT_EQ(DataIDs::GetRegisteredNamesMap().begin()->second, "GeneralDataSetCECDefault");
}

TEST(DataIds, LookUpByBypassAndAny)
{
    // The test adds no item, so both lookups fail, but at different stages: Any (2) is stopped by
    // the validity check, while Bypass passes it and fails in the search. The message is what
    // tells the two apart.
    DataSet set(DataItemsCEC::IDGeneralDataSetCECTest);
    {
        QemLog::Capture capture;
        EXPECT_FALSE(set.GetItem(DataIDInteger(std::uint64_t{2})));
        EXPECT_TRUE(capture.Has("!rID.IsValid()"));
    }
    {
        QemLog::Capture capture;
        EXPECT_FALSE(set.GetItem(DataIDInteger::MakeBypass()));
        EXPECT_TRUE(capture.Has("it == mItems.end()")) << "Bypass is a valid ID and is looked up";
    }
}

TEST(DataIds, RenderNodeTypeNames)
{
    EXPECT_EQ(ToString(RenderNodeTypeInvalid), "RenderNodeTypeInvalid");
    EXPECT_EQ(ToString(RenderNodeTypeOperation), "RenderNodeTypeOperation");
    EXPECT_EQ(ToString(RenderNodeTypeSourceSink), "RenderNodeTypeSourceSink");
    EXPECT_EQ(ToString(RenderNodeTypeTemporary), "RenderNodeTypeTemporary");
    // The value 4 has no name of its own, so the cast reaches the fallback text.
    EXPECT_EQ(ToString(static_cast<eRenderNodeType>(4)), "<Error: unknown eRenderNodeType>");
}

TEST(SvMode, WordsToFormatsAndBack)
{
    struct Case {
        // The storage code sits in bits 24, 25 and 27 to 29, the colour code in bits 16 to 20. For
        // example 0x01000000 | (20 << 16) holds storage code 1, the 10-bit BitTypeQem form, and
        // colour code 20, OrderBayer1.
        std::uint32_t word;
        BitFormat bits;
        std::int32_t order;
        const char* text;  // null: valid
    } cases[] = {
        {0x00000000u, BitFormat(NumeralINT, 8, BitTypeNormal, AlignmentNone, EndiannessLittle), OrderYUV422, nullptr},
        {0x0a000000u | (1u << 16), BitFormat(NumeralINT, 16, BitTypeNormal, AlignmentNone, EndiannessBig), OrderRGBA,
         nullptr},
        {0x01000000u | (20u << 16), BitFormat(NumeralINT, 10, BitTypeQem, AlignmentRight, EndiannessLittle),
         OrderBayer1, nullptr},
        {0x08000000u | (29u << 16), BitFormat(NumeralINT, 12, BitTypeReversed, AlignmentNone, EndiannessBig),
         OrderBayer4, nullptr},
        {0x32000000u | (13u << 16), BitFormat(NumeralFLOAT, 32, BitTypeNormal, AlignmentNone, EndiannessBig),
         OrderYUV422B, nullptr},
        // Bits 26 and 30 and the bits outside both fields do not matter.
        {0xc4000000u | (11u << 16) | 0x1234u, BitFormat(NumeralINT, 8, BitTypeNormal, AlignmentNone, EndiannessLittle),
         OrderRGB, nullptr},
        {0x30000000u, BitFormat(), OrderYUV422, "Unsupported SV_MODE_NBIT."},
        {0x10000000u, BitFormat(), OrderYUV422, "Unknown SV_MODE_NBIT."},
        {21u << 16, BitFormat(NumeralINT, 8, BitTypeNormal, AlignmentNone, EndiannessLittle), OrderUnknown,
         "Unsupported SV_MODE_COLOR."},
        {8u << 16, BitFormat(NumeralINT, 8, BitTypeNormal, AlignmentNone, EndiannessLittle), OrderUnknown,
         "Unknown SV_MODE_COLOR."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        QemLog::Capture capture;
        // Both objects start with values no row expects, so a setter that leaves a field untouched
        // shows up. A refused word must also overwrite them, with BitFormat() or OrderUnknown.
        BitFormat bits(NumeralFLOAT, 99, 9, 9, 9);
        ComponentFormat order(5);
        // The single & makes both setters run. With && a refused storage code would skip the
        // colour setter, and order would keep its 5 where the row expects OrderYUV422.
        const bool ok = bits.SetSvMode(c.word) & order.SetSvMode(c.word);
        EXPECT_EQ(ok, c.text == nullptr);
        EXPECT_EQ(bits, c.bits);
        EXPECT_EQ(order.mComponentOrder, c.order);
        // A refused word leaves at least one half without a usable format, so the way back to a
        // word is checked for valid rows only.
        if (c.text) {
            EXPECT_TRUE(capture.Has(c.text));
            continue;
        }
        // The mask keeps just the two fields that are decoded. 0xc40b1234 comes back as
        // 0x000b0000, because bits 31, 30, 26 and the low 16 bits are not stored.
        EXPECT_EQ(static_cast<std::uint32_t>(DataFormat(bits, order).GetSvMode()), c.word & 0x3b1f0000u);
    }
}

TEST(SvMode, EveryStorageCodeAndColourCodeRoundTrips)
{
    int storages = 0, colours = 0;
    for (std::uint32_t code = 0; code < 64; ++code) {
        // Bit 2 of the code is the ignored bit 26 of the word, so code 4 would only repeat code 0.
        // Skipping such codes leaves 32 of the 64.
        if (code & ~0x3bu)
            continue;  // each value of the storage field once
        const std::uint32_t word = code << 24;
        BitFormat bits;
        QemLog::Capture capture;
        if (bits.SetSvMode(word)) {
            ++storages;
            EXPECT_EQ(static_cast<std::uint32_t>(bits.GetSvMode()), word);
        }
    }
    for (std::uint32_t code = 0; code < 32; ++code) {
        ComponentFormat order;
        QemLog::Capture capture;
        if (order.SetSvMode(code << 16)) {
            ++colours;
            EXPECT_EQ(static_cast<std::uint32_t>(order.GetSvMode()), code << 16);
        }
    }
    // Of 32 possible codes in each field, 18 storage codes and 16 colour codes are accepted. The
    // counts catch a code that is newly refused or accepted, which the round trip alone would let
    // pass.
    EXPECT_EQ(storages, 18);
    EXPECT_EQ(colours, 16);
    QemLog::Capture capture;
    // A format that no word can express gives -1, hence the signed result and the casts in the
    // comparisons above.
    EXPECT_EQ(ComponentFormat(OrderYUVA4444B).GetSvMode(), -1);
    // RGB has colour code 11, so the -1 comes from the storage half: the reversed 12-bit form has
    // a word for big endian but not for little endian.
    EXPECT_EQ(DataFormat(BitFormat(NumeralINT, 12, BitTypeReversed, AlignmentNone, EndiannessLittle),
                         ComponentFormat(OrderRGB))
                  .GetSvMode(),
              -1);
}

TEST(ImageParameters, WidthPitchAndSubsampling)
{
    const BitFormat tenBitLeftBig(NumeralINT, 10, BitTypeNormal, AlignmentLeft, EndiannessBig);
    const BitFormat eightBit(NumeralINT, 8, BitTypeNormal, AlignmentNone, EndiannessLittle);
    const ColorEncoding rgb10(DataFormat(tenBitLeftBig, ComponentFormat(OrderRGB)), ColorFormat::CreateColorFormatRGB());
    const ColorEncoding yuv8(DataFormat(eightBit, ComponentFormat(OrderYUV422)), ColorFormat::CreateColorFormatYPbPr709());
    const ColorEncoding rgb8(DataFormat(eightBit, ComponentFormat(OrderRGB)), ColorFormat::CreateColorFormatRGB());
    ASSERT_TRUE(rgb10.IsValid() && yuv8.IsValid() && rgb8.IsValid());

    // Three 10-bit components and 2 padding bits fill 4 bytes, so 1920 pixels need 7680. In 8-bit
    // 4:2:2 a pixel averages two components, which gives 1920 * 2 = 3840.
    EXPECT_EQ(ImageParameters(ImageFormat(1920, 1080), rgb10).GetMinLinepitch(), 7680u);
    EXPECT_EQ(ImageParameters(ImageFormat(1920, 1080), yuv8).GetMinLinepitch(), 3840u);
    EXPECT_TRUE(ImageParameters(ImageFormat(1921, 1080), rgb8).IsValid());
    QemLog::Capture capture;
    // Two neighbouring pixels share their chroma in 4:2:2, so 1921 pixels would leave half a pair.
    // The same width is accepted for RGB above.
    EXPECT_FALSE(ImageParameters(ImageFormat(1921, 1080), yuv8).IsValid());
    EXPECT_TRUE(capture.Has("Chroma subsampled images with uneven widths are not supported"));
    // Invalid parameters answer with a pitch of 0, which a caller must not take for a line size.
    EXPECT_EQ(ImageParameters(ImageFormat(1921, 1080), yuv8).GetMinLinepitch(), 0u);
    EXPECT_FALSE(ImageParameters(ImageFormat(), rgb8).IsValid());
}

TEST(ImageParameters, ReadyMadeColourFormats)
{
    EXPECT_TRUE(ColorFormat::CreateColorFormatRec709RGB().IsValid());
    EXPECT_TRUE(ColorFormat::CreateColorFormatYPbPr709().IsValid());
    // The two RGB formats are not simply equal, or both comparisons would hold. They match only
    // where Bypass is let through.
    EXPECT_TRUE(ColorFormat::CreateColorFormatRGB().IsEqualOrBypass(ColorFormat::CreateColorFormatRec709RGB()));
    EXPECT_FALSE(ColorFormat::CreateColorFormatRGB().IsEqualOrAny(ColorFormat::CreateColorFormatRec709RGB()));
}

TEST(PcfMath, AnglesAndDivision)
{
    struct Case {
        double angle;
        // The signed range runs from -180 to 180 and keeps both ends as they are; the unsigned one
        // starts at 0 and leaves out 360. So -190 becomes -190 + 360 = 170, and 720 becomes 0.
        bool signedRange;
        double expected;
    } cases[] = {{-190, true, 170}, {-10, false, 350}, {180, true, 180}, {-180, true, -180},
                 {720, false, 0},   {370, true, 10},   {190, true, -170}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(NormalizeAngle(c.angle, c.signedRange), c.expected) << c.angle;
    EXPECT_DOUBLE_EQ(DegreesToRadians(180.0), 3.14159265358979323846);

    // The start value 9 shows that a zero numerator really writes its result. The division rounds
    // up: 11 / 5 = 2.2 gives 3.
    std::uint64_t out = 9;
    EXPECT_TRUE(div_ceili_template_unsigned(0, 5, out));
    EXPECT_EQ(out, 0u);
    EXPECT_TRUE(div_ceili_template_unsigned(11, 5, out));
    EXPECT_EQ(out, 3u);
    QemLog::Capture capture;
    EXPECT_FALSE(div_ceili_template_unsigned(11, 0, out));
    // Division by zero fails and also clears the output, which still held 3 from the call before.
    EXPECT_EQ(out, 0u);
    EXPECT_TRUE(capture.Has("denominator == 0"));
}

}  // namespace
