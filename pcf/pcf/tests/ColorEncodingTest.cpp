/*
 * Checks that a data format and a colour format combine into an encoding whose default pixel suits
 * the range, and that unfit pairs are refused. The pixel is reached in two ways, through a
 * constructed ColorEncoding and through the static CreateDefaultPixel, which takes range,
 * representation, bit format and data set directly. A refusal leaves a default-constructed
 * PixelFloat and logs the failed condition, so the tests look at result, pixel and log together.
 * The small helpers fix what a case does not vary.
 */
#include "pcf/pcf/pcf_parameters_colorencoding.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;
namespace ID = DataItemsCEC;

// A depth of 10 is built with right alignment, while the other depths used here are built without
// an alignment.
BitFormat Int(std::int32_t depth)
{
    if (depth == 10)
        return BitFormat(NumeralINT, 10, BitTypeNormal, AlignmentRight, EndiannessLittle);
    return BitFormat(NumeralINT, depth, BitTypeNormal, AlignmentNone, EndiannessLittle);
}

BitFormat Float() { return BitFormat::CreateBitFormatWorkingFloat(); }

// Only representation and range vary between the cases; the colour space and the transfer function
// stay fixed and the last two identifiers are Bypass.
ColorFormat Format(const data_item_id_t& representation, const data_item_id_t& range)
{
    return ColorFormat(ID::IDColorSpaceRec709, ID::IDTransferFunctionSMPTE, representation, range,
                       data_item_id_t::Bypass(), data_item_id_t::Bypass());
}

TEST(ColorEncoding, DefaultPixelIsBlackWithNeutralChroma)
{
    struct Case {
        const char* name;
        BitFormat bits;
        std::int32_t order;
        // Null stands for the Bypass representation, which is tested only through
        // CreateDefaultPixel and not through a constructed encoding.
        const data_item_id_t* representation;
        const data_item_id_t* range;
        // The expected values scale with the depth: head range black is 16 at 8 bits, 16 * 4 = 64
        // at 10 bits and 16 * 256 = 4096 at 16 bits. Neutral chroma is 128 for 8-bit full range
        // but 127.5, half of 255, for the render library range. The fourth value is alpha at the
        // bottom of its own range, so full alpha gives 0 beside head range colours of 64.
        float pixel[4];
    } cases[] = {
        {"8-bit YCbCr, head", Int(8), OrderYUV422, &ID::IDColorRepresentationYPbPr709, &ID::IDEncodingRangeHeadAlphaHead,
         {16, 128, 128, 16}},
        {"8-bit YCbCr, full", Int(8), OrderYUV444, &ID::IDColorRepresentationYPbPr601, &ID::IDEncodingRangeFull,
         {0, 128, 128, 0}},
        {"10-bit RGB, head, full alpha", Int(10), OrderRGBA, &ID::IDColorRepresentationRGB,
         &ID::IDEncodingRangeHeadAlphaFull, {64, 64, 64, 0}},
        {"float YCbCr, full", Float(), OrderYUVA4444, &ID::IDColorRepresentationYPbPr2020, &ID::IDEncodingRangeFull,
         {0, 0, 0, 0}},
        {"float YCbCr, normalised float", Float(), OrderYUVA4444, &ID::IDColorRepresentationYPbPr709,
         &ID::IDEncodingRangeFullNormalizedFloat, {0, 0.5f, 0.5f, 0}},
        {"8-bit YCbCr, render library range", Int(8), OrderYUV422, &ID::IDColorRepresentationYPbPr709,
         &ID::IDEncodingRangeFullNormalizedFloatQemrender, {0, 127.5f, 127.5f, 0}},
        {"16-bit RGB, Bypass representation", Int(16), OrderRGB, nullptr, &ID::IDEncodingRangeHeadAlphaHead,
         {4096, 4096, 4096, 4096}},
    };
    for (const Case& c : cases) {
        const data_item_id_t representation = c.representation ? *c.representation : data_item_id_t::Bypass();
        // Created before the encoding, so that the check for an empty log below covers its
        // construction.
        QemLog::Capture capture;
        DataTypes::PixelFloat expected;
        for (unsigned i = 0; i < 4; ++i)
            expected[i] = c.pixel[i];
        if (c.representation) {
            const ColorEncoding encoding(DataFormat(c.bits, ComponentFormat(c.order)),
                                         Format(representation, *c.range));
            EXPECT_TRUE(encoding.IsValid()) << c.name;
            EXPECT_EQ(encoding.GetDefaultPixel(), expected) << c.name;
            EXPECT_TRUE(capture.Entries().empty()) << c.name;
        }
        DataTypes::PixelFloat pixel;
        // The same inputs have to give the same pixel here as through the constructor, so both are
        // measured against one expected value.
        ASSERT_TRUE(ColorEncoding::CreateDefaultPixel(*c.range, representation, c.bits, DataSetCEC::GetInstance(),
                                                      pixel))
            << c.name;
        EXPECT_EQ(pixel, expected) << c.name;
    }

    // Opaque alpha: the range maximum.
    DataTypes::PixelFloat opaque;
    // The last argument, left out in the calls above, changes only alpha: the first row of the
    // table has 16 there for the same inputs.
    ASSERT_TRUE(ColorEncoding::CreateDefaultPixel(ID::IDEncodingRangeHeadAlphaHead, ID::IDColorRepresentationYPbPr709,
                                                  Int(8), DataSetCEC::GetInstance(), opaque, false));
    EXPECT_EQ(opaque[0], 16.0f);
    EXPECT_EQ(opaque[1], 128.0f);
    EXPECT_EQ(opaque[2], 128.0f);
    EXPECT_EQ(opaque[3], 235.0f);
}

TEST(ColorEncoding, RefusalsInUpdateOrder)
{
    const DataFormat rgb(Int(8), ComponentFormat(OrderRGB));
    const DataFormat yuv(Int(8), ComponentFormat(OrderYUV422));
    const DataFormat bayer(Int(16), ComponentFormat(OrderBayer2));
    const data_item_id_t& rgbRep = ID::IDColorRepresentationRGB;
    const data_item_id_t& rep709 = ID::IDColorRepresentationYPbPr709;
    const data_item_id_t& full = ID::IDEncodingRangeFull;
    // The text is the condition expected in the log. A null text marks a pair that is accepted in
    // spite of its odd range.
    struct Case {
        const char* name;
        DataFormat data;
        ColorFormat colour;
        const char* text;
    } cases[] = {
        {"invalid data format", DataFormat(Int(8), ComponentFormat(18)), Format(rgbRep, full), "!mDataFormat.IsValid()"},
        {"invalid colour format", rgb, ColorFormat(), "!mColorFormat.IsValid()"},
        {"RGB order, YCbCr representation", rgb, Format(rep709, full),
         "mDataFormat.GetComponentFormat().IsRGB() && "
         "!mColorFormat.GetColorRepresentationID().IsEqualOrBypass(DataItemsCEC::IDColorRepresentationRGB)"},
        {"YUV order, RGB representation", yuv, Format(rgbRep, full),
         "mDataFormat.GetComponentFormat().IsYUV() && "
         "mColorFormat.GetColorRepresentationID() == DataItemsCEC::IDColorRepresentationRGB"},
        {"Bayer, RGB representation", bayer, Format(rgbRep, full), "mDataFormat.GetComponentFormat().IsBayer()"},
        {"Bayer, YCbCr representation", bayer, Format(rep709, full), "mDataFormat.GetComponentFormat().IsBayer()"},
        {"range names a colour space", rgb, Format(rgbRep, ID::IDColorSpaceRec709),
         "!(p_enc_range && p_enc_range->IsValid())"},
        {"SDI range, no 8-bit item", rgb, Format(rgbRep, ID::IDEncodingRangeFullSDIHDR), nullptr},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        // The constructor has no result to return, so a refusal is visible only through IsValid
        // and the log.
        const ColorEncoding encoding(c.data, c.colour);
        if (!c.text) {
            // The set answers with zeros: a valid encoding whose default pixel is 0.
            EXPECT_TRUE(encoding.IsValid()) << c.name;
            continue;
        }
        EXPECT_FALSE(encoding.IsValid()) << c.name;
        EXPECT_TRUE(capture.Has(c.text)) << c.name;
        // A second text follows from the constructor: besides the condition that failed, it
        // reports that its call of Update failed.
        EXPECT_TRUE(capture.Has("!Update(rpDataSetCEC)")) << c.name;
        EXPECT_EQ(encoding.GetDefaultPixel(), DataTypes::PixelFloat()) << c.name;
    }

    // The swapped pairs are valid.
    EXPECT_TRUE(ColorEncoding(rgb, Format(rgbRep, full)).IsValid());
    EXPECT_TRUE(ColorEncoding(yuv, Format(rep709, full)).IsValid());
}

TEST(ColorEncoding, DefaultPixelRefusals)
{
    const auto set = DataSetCEC::GetInstance();
    // Each case spoils one argument and keeps the others good, so the logged text names the
    // argument under test.
    struct Case {
        const char* name;
        data_item_id_t range;
        data_item_id_t representation;
        BitFormat bits;
        // Held per case, because a null pointer and a set that exists but is not valid must be
        // refused with the same text.
        boost::shared_ptr<DataSetCEC const> set;
        const char* text;
    } cases[] = {
        {"range 0", data_item_id_t(), ID::IDColorRepresentationRGB, Int(8), set, "!rEncodingRangeID.IsValid()"},
        {"range Bypass", data_item_id_t::Bypass(), ID::IDColorRepresentationRGB, Int(8), set,
         "rEncodingRangeID == data_item_id_t::Bypass()"},
        {"representation 2", ID::IDEncodingRangeFull, data_item_id_t(std::uint64_t{2}), Int(8), set,
         "!rColorRepresentationID.IsValid()"},
        {"bit format", ID::IDEncodingRangeFull, ID::IDColorRepresentationRGB, BitFormat(), set,
         "!rBitFormat.IsValid()"},
        {"no data set", ID::IDEncodingRangeFull, ID::IDColorRepresentationRGB, Int(8),
         boost::shared_ptr<DataSetCEC const>(), "!(rpDataSetCEC && rpDataSetCEC->IsValid())"},
        {"invalid data set", ID::IDEncodingRangeFull, ID::IDColorRepresentationRGB, Int(8),
         boost::shared_ptr<DataSetCEC const>(new DataSetCEC(ID::IDGeneralDataSetCECDefault)),
         "!(rpDataSetCEC && rpDataSetCEC->IsValid())"},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        DataTypes::PixelFloat pixel;
        // Values other than the default, so that the comparison below proves that a refused call
        // resets the pixel and does not just leave it alone.
        pixel[0] = pixel[3] = 7.0f;
        EXPECT_FALSE(ColorEncoding::CreateDefaultPixel(c.range, c.representation, c.bits, c.set, pixel)) << c.name;
        EXPECT_EQ(pixel, DataTypes::PixelFloat()) << c.name;
        EXPECT_TRUE(capture.Has(c.text)) << c.name;
    }
}

TEST(ColorEncoding, CopiesUpdatesAndEquality)
{
    const DataFormat yuv(Int(10), ComponentFormat(OrderYUV422));
    ColorEncoding a(yuv, Format(ID::IDColorRepresentationYPbPr709, ID::IDEncodingRangeHeadAlphaHead));
    ASSERT_TRUE(a.IsValid());

    ColorEncoding copy(a);
    EXPECT_EQ(copy, a);
    EXPECT_EQ(copy.GetColorFormat().GetEncodingRangeID().GetName(), "EncodingRangeHeadAlphaHead");
    // Neutral chroma at 10 bits is 128 * 4 = 512, so the copy carries the derived pixel as well as
    // the formats.
    EXPECT_EQ(copy.GetDefaultPixel()[1], 512.0f);

    ColorEncoding assigned;
    // An encoding without formats is not valid and differs from a valid one; the assignment below
    // has to replace its whole state.
    EXPECT_FALSE(assigned.IsValid());
    EXPECT_NE(assigned, a);
    assigned = a;
    EXPECT_EQ(assigned, a);
    // Assigning an object to itself must leave it valid and unchanged.
    assigned = static_cast<const ColorEncoding&>(assigned);
    EXPECT_EQ(assigned, a);

    // Another range: another default pixel, so unequal.
    const ColorEncoding fullRange(yuv, Format(ID::IDColorRepresentationYPbPr709, ID::IDEncodingRangeFull));
    EXPECT_NE(fullRange, a);
    // Another bit format with the same meaning: unequal.
    const ColorEncoding big(DataFormat(BitFormat(NumeralINT, 10, BitTypeNormal, AlignmentRight, EndiannessBig),
                                       ComponentFormat(OrderYUV422)),
                            Format(ID::IDColorRepresentationYPbPr709, ID::IDEncodingRangeHeadAlphaHead));
    EXPECT_NE(big, a);
    // The byte order does not change the pixel, so the inequality above must come from the
    // formats: equality compares more than the derived values.
    EXPECT_EQ(big.GetDefaultPixel(), a.GetDefaultPixel());

    // Update against the render manager's own set, then against none.
    const boost::shared_ptr<DataSetCEC const> own(new DataSetCEC(ID::IDGeneralDataSetCECRenderManager));
    // Another set object than the one from GetInstance gives the same result, so a stays equal to
    // the copy taken before.
    EXPECT_TRUE(a.Update(own));
    EXPECT_EQ(a, copy);
    QemLog::Capture capture;
    // A failed update does not keep the last good state: a becomes invalid and loses its pixel.
    // This has to come last, since a can no longer serve as a reference, while the copy is not
    // affected.
    EXPECT_FALSE(a.Update(boost::shared_ptr<DataSetCEC const>()));
    EXPECT_FALSE(a.IsValid());
    EXPECT_EQ(a.GetDefaultPixel(), DataTypes::PixelFloat());
    EXPECT_TRUE(capture.Has("!(rpDataSetCEC && rpDataSetCEC->IsValid())"));
    EXPECT_NE(a, copy);
}

}  // namespace
