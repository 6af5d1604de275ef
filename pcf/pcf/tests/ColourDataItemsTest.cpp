/*
 * Builds colour data items directly, without a data set, and checks what they accept, what they
 * compute and what they log. Most tests open a log capture, build or query an item, and compare
 * both its validity and the text of the failed condition. The encoding ranges are tested through
 * their matrices: decoding takes code values to 0..1, encoding goes the other way, and a
 * conversion joins the decoding of one range to the encoding of another. The helpers at the top
 * supply range items and a matching pair of Rec. 709 matrices.
 */
#include "pcf/pcf/pcf_dataset_cec.h"

#include "pcf/pcf/DataFormat.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;
namespace ID = DataItemsCEC;

// The item carries the identifier of the full range whichever set it is given, so in these tests
// the set decides the behaviour and the identifier says nothing about it.
boost::shared_ptr<DataItemEncodingRange const> Range(const CEC::ComponentRangesSet& set)
{
    return boost::shared_ptr<DataItemEncodingRange const>(new DataItemEncodingRange(ID::IDEncodingRangeFull, set));
}

// The three weights add up to 1: 0.2126 + 0.7152 + 0.0722.
CEC::ColorRepresentationCoefficients Rec709Weights()
{
    CEC::ColorRepresentationCoefficients c;
    c.mKr = 0.2126;
    c.mKb = 0.0722;
    c.mKg = 0.7152;
    return c;
}

Color::Matrix Rec709FromRGB() { return Rec709Weights().GetMatrixFromRGB(); }

// The inverse is computed from the forward matrix and not typed in, so the pair agrees closely
// enough to pass the item's check that the two matrices undo each other.
Color::Matrix Rec709ToRGB()
{
    Color::Matrix to;
    Color::Matrix::Invert(Rec709FromRGB(), to);
    return to;
}

TEST(ColourDataItems, TheRGBIdentifierBelongsToTheRGBFormOnly)
{
    // make is a plain function pointer, so the item is not built with the table but inside the
    // loop, after the capture has been opened. Items built in the table would log their complaints
    // too early to be seen.
    struct Case {
        const char* name;
        DataItemColorRepresentation (*make)();
        const char* text;  // null: valid
    } cases[] = {
        {"RGB form", [] { return DataItemColorRepresentation(ID::IDColorRepresentationRGB); }, nullptr},
        {"RGB form, 709 identifier", [] { return DataItemColorRepresentation(ID::IDColorRepresentationYPbPr709); },
         "Only one ID is allowed for RGB: rID != DataItemsCEC::IDColorRepresentationRGB"},
        {"matrix form",
         [] { return DataItemColorRepresentation(ID::IDColorRepresentationYPbPr709, Rec709FromRGB(), Rec709ToRGB()); },
         nullptr},
        {"matrix form, RGB identifier",
         [] { return DataItemColorRepresentation(ID::IDColorRepresentationRGB, Rec709FromRGB(), Rec709ToRGB()); },
         "This ID is reserved for RGB Color Representations: rID == DataItemsCEC::IDColorRepresentationRGB"},
        {"matrices not inverse",
         [] { return DataItemColorRepresentation(ID::IDColorRepresentationYPbPr709, Rec709FromRGB(), Rec709FromRGB()); },
         "These matrices aren't the inverse of each other: !Color::Matrix().IsSimilar(mToRGB * mFromRGB)"},
        {"coefficient form",
         [] { return DataItemColorRepresentation(ID::IDColorRepresentationYPbPr709, Rec709Weights()); }, nullptr},
        {"coefficient form, RGB identifier",
         [] { return DataItemColorRepresentation(ID::IDColorRepresentationRGB, Rec709Weights()); },
         "This ID is reserved for RGB Color Representations: rID == DataItemsCEC::IDColorRepresentationRGB"},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        const DataItemColorRepresentation item = c.make();
        // The expected text doubles as the expected verdict: a null text stands for a valid item,
        // which must also leave the log empty.
        EXPECT_EQ(item.IsValid(), c.text == nullptr) << c.name;
        if (c.text)
            EXPECT_TRUE(capture.Has(c.text)) << c.name;
        else
            EXPECT_TRUE(capture.Entries().empty()) << c.name;
    }

    const DataItemColorRepresentation rgb(ID::IDColorRepresentationRGB);
    EXPECT_TRUE(rgb.mToRGB.IsIdentity());
    EXPECT_TRUE(rgb.mFromRGB.IsIdentity());
    const DataItemColorRepresentation weights(ID::IDColorRepresentationYPbPr709, Rec709Weights());
    // The weights alone are enough for the item to derive both directions. The comparison is
    // exact, so the item has to arrive at the same numbers as the helpers.
    EXPECT_EQ(weights.mFromRGB, Rec709FromRGB());
    EXPECT_EQ(weights.mToRGB, Rec709ToRGB());
}

TEST(ColourDataItems, RangeDecodeThenEncodeIsTheIdentity)
{
    // isRGB chooses between the RGB and the YUV ranges of a set; numeral and depth choose the
    // number format, with 32 going with float.
    struct Case {
        const char* name;
        CEC::ComponentRangesSet (*create)();
        bool isRGB;
        std::int32_t numeral;
        std::int32_t depth;
    } cases[] = {
        {"full YUV 8", &CEC::ComponentRangesSet::CreateFull, false, NumeralINT, 8},
        {"head YUV 10", &CEC::ComponentRangesSet::CreateHeadAlphaHead, false, NumeralINT, 10},
        {"head RGB 12, full alpha", &CEC::ComponentRangesSet::CreateHeadAlphaFull, true, NumeralINT, 12},
        {"SDI RGB 16", &CEC::ComponentRangesSet::CreateFullSDIHDR, true, NumeralINT, 16},
        {"full YUV float", &CEC::ComponentRangesSet::CreateFull, false, NumeralFLOAT, 32},
        {"head YUV float, unsigned", &CEC::ComponentRangesSet::CreateHeadAlphaFullNormalizedFloat, false,
         NumeralFLOAT, 32},
    };
    for (const Case& c : cases) {
        const auto range = Range(c.create());
        Color::Matrix decode;
        Color::Matrix encode;
        ASSERT_TRUE(range->GetDecodeMatrix(c.isRGB, c.numeral, c.depth, decode)) << c.name;
        ASSERT_TRUE(range->GetEncodeMatrix(c.isRGB, c.numeral, c.depth, encode)) << c.name;
        // The right-hand factor acts first, because the matrices are applied to column vectors.
        // The product therefore takes a code to its 0..1 value and back to a code.
        const Color::Matrix roundTrip = encode * decode;
        EXPECT_TRUE(roundTrip.IsIdentity()) << c.name;
        // The same check again with its bounds spelled out, 1e-14 relative or 1e-12 absolute, so
        // it does not depend on the tolerance of IsIdentity.
        EXPECT_TRUE(roundTrip.IsEqualRelativeOrAbsolute(Color::Matrix(), 1e-14, 1e-12)) << c.name;
        Color::Matrix conversion;
        // With the same range and format on both sides the conversion has to cancel out as well.
        ASSERT_TRUE(DataItemEncodingRange::GetConversionMatrix(range, range, c.isRGB, c.numeral, c.depth, c.numeral,
                                                               c.depth, conversion))
            << c.name;
        EXPECT_TRUE(conversion.IsIdentity()) << c.name;
    }
}

TEST(ColourDataItems, RangeMatricesMapTheRangeOntoZeroToOne)
{
    const auto full = Range(CEC::ComponentRangesSet::CreateFull());
    Color::Matrix decode;
    ASSERT_TRUE(full->GetDecodeMatrix(false, NumeralINT, 8, decode));
    // Chroma 0.5 .. 255.5: code 128 sits exactly in the middle.
    const auto mid = decode * std::array<double, 4>{0.0, 128.0, 128.0, 255.0};
    // The results are compared exactly: (128 - 0.5) / 255 is 0.5 without rounding error, and the
    // first and last components run from 0 to 255.
    EXPECT_EQ(mid[0], 0.0);
    EXPECT_EQ(mid[1], 0.5);
    EXPECT_EQ(mid[2], 0.5);
    EXPECT_EQ(mid[3], 1.0);

    const auto head = Range(CEC::ComponentRangesSet::CreateHeadAlphaHead());
    Color::Matrix encode;
    ASSERT_TRUE(head->GetEncodeMatrix(false, NumeralINT, 10, encode));
    // In 10 bits the head range spans 64 to 940 for the first component and for alpha, and 64 to
    // 960 for the two chroma components. So 1.0 gives 64 + 876 = 940 in the first place but 64 +
    // 896 = 960 in the third, and 0.0 gives 64.
    const auto codes = encode * std::array<double, 4>{1.0, 0.0, 1.0, 0.0};
    EXPECT_EQ(codes[0], 940.0);
    EXPECT_EQ(codes[1], 64.0);
    EXPECT_EQ(codes[2], 960.0);
    EXPECT_EQ(codes[3], 64.0);

    // 8-bit head range to 10-bit full range, RGB.
    Color::Matrix conversion;
    ASSERT_TRUE(DataItemEncodingRange::GetConversionMatrix(head, full, true, NumeralINT, 8, NumeralINT, 10, conversion));
    // Code 125.5 is the middle of 16 to 235: (125.5 - 16) / 219 = 0.5, and 0.5 * 1023 = 511.5.
    // Alpha is converted like the colours, since the source range narrows it too. The product of
    // two matrices carries rounding, hence the small tolerances.
    const auto converted = conversion * std::array<double, 4>{16.0, 235.0, 125.5, 235.0};
    EXPECT_NEAR(converted[0], 0.0, 1e-12);
    EXPECT_NEAR(converted[1], 1023.0, 1e-10);
    EXPECT_NEAR(converted[2], 511.5, 1e-10);
    EXPECT_NEAR(converted[3], 1023.0, 1e-10);
}

TEST(ColourDataItems, RangeItemsWithoutExtentHaveNoMatrices)
{
    // For some formats this set holds ranges whose minimum equals their maximum. There is no
    // extent to divide by or to scale to, so the matrix functions have to fail there.
    const auto sdi = Range(CEC::ComponentRangesSet::CreateFullSDIHDR());
    const auto full = Range(CEC::ComponentRangesSet::CreateFull());
    struct Case {
        bool isRGB;
        std::int32_t numeral;
        std::int32_t depth;
    } cases[] = {{true, NumeralINT, 8}, {true, NumeralFLOAT, 32}, {false, NumeralINT, 10}, {false, NumeralFLOAT, 32}};
    for (const Case& c : cases) {
        QemLog::Capture capture;
        // The ranges themselves answer: all zero.
        CEC::ComponentRangesItem item;
        // The look-up of the ranges still succeeds and returns zeros. The failure belongs to the
        // matrix functions, not to the look-up.
        EXPECT_TRUE(sdi->GetComponentRanges(c.isRGB, c.numeral, c.depth, item));
        EXPECT_EQ(item, CEC::ComponentRangesItem());
        EXPECT_TRUE(capture.Entries().empty());

        // m starts as something other than the identity, so the comparison after the call proves
        // that a failing call resets its output and does not leave it alone.
        Color::Matrix m(2, 0, 0, 0, 2, 0, 0, 0, 2, 1, 1, 1, 2, 1);
        EXPECT_FALSE(sdi->GetDecodeMatrix(c.isRGB, c.numeral, c.depth, m)) << c.depth;
        EXPECT_EQ(m, Color::Matrix());
        EXPECT_TRUE(capture.Has(
            "The encoding range has no values for this format: ranges_src.GetMax(c) == ranges_src.GetMin(c)"));
        // The failed decode has just reset m, so it is filled again before encoding is tried.
        m = Color::Matrix(2, 0, 0, 0, 2, 0, 0, 0, 2, 1, 1, 1, 2, 1);
        EXPECT_FALSE(sdi->GetEncodeMatrix(c.isRGB, c.numeral, c.depth, m)) << c.depth;
        EXPECT_EQ(m, Color::Matrix());
        EXPECT_TRUE(capture.Has(
            "The encoding range has no values for this format: ranges_dst.GetMax(c) == ranges_dst.GetMin(c)"));

        capture.Clear();
        // Here the destination is the range without extent, so the conversion fails in its
        // encoding half and the log names that call.
        EXPECT_FALSE(DataItemEncodingRange::GetConversionMatrix(full, sdi, c.isRGB, c.numeral, c.depth, c.numeral,
                                                                c.depth, m));
        EXPECT_EQ(m, Color::Matrix());
        EXPECT_TRUE(capture.Has("!pEncodingRangeDst->GetEncodeMatrix(isRGB, numeralSystemDst, bitDepthDst, "
                                "mat_add_offset_and_scale_dst)"));
    }
    // The 10-bit RGB item of the same set has values.
    Color::Matrix m;
    EXPECT_TRUE(sdi->GetDecodeMatrix(true, NumeralINT, 10, m));
    // This item spans 4 to 1019, so 1019 decodes to (1019 - 4) / 1015 = 1.
    EXPECT_DOUBLE_EQ((m * std::array<double, 4>{4.0, 1019.0, 511.5, 4.0})[1], 1.0);

    QemLog::Capture capture;
    // An integer depth of 32 is another kind of failure: the range look-up itself returns false,
    // where the formats above returned zeros.
    EXPECT_FALSE(full->GetDecodeMatrix(true, NumeralINT, 32, m));
    EXPECT_TRUE(capture.Has("!GetComponentRanges(isRGB, numeralSystem, bitDepth, ranges_src)"));
    // An empty source pointer is an allowed argument. It is caught before use and reported as a
    // failure.
    EXPECT_FALSE(DataItemEncodingRange::GetConversionMatrix(boost::shared_ptr<DataItemEncodingRange const>(), full,
                                                            true, NumeralINT, 8, NumeralINT, 8, m));
    EXPECT_TRUE(capture.Has("!(pEncodingRangeSrc && pEncodingRangeSrc->IsValid())"));
}

TEST(ColourDataItems, TransferFunctionAndFilterItems)
{
    using CEC::TransferFunction;
    using CEC::TransferFunctionParameters;
    {
        QemLog::Capture capture;
        // A single function is given and has to serve the three colour components. It is an
        // encoding gamma of 1 / 2.2, so the decoding side has to come out as 2.2.
        const DataItemTransferFunction item(
            ID::IDTransferFunctionSRGB, boost::shared_ptr<TransferFunction const>(new TransferFunction(
                                            true, TransferFunctionParameters::CreatePlainGamma(1.0 / 2.2))));
        EXPECT_TRUE(item.IsValid());
        EXPECT_TRUE(capture.Entries().empty());
        EXPECT_EQ(item.GetTransferFunction(0), item.GetTransferFunction(2));
        EXPECT_EQ(item.GetTransferFunction(0)->GetTransferFunctionParametersDecode().mGamma, 2.2);
        // The fourth component does not take the curve; it stays linear.
        EXPECT_EQ(item.GetTransferFunction(3)->GetTransferFunctionParametersEncode().GetTransferFunctionMode(),
                  ColorFormats::TransferFunctionModeLinear);
        // Indices run from 0 to 3, and one past the end gives an empty pointer.
        EXPECT_FALSE(item.GetTransferFunction(4));
    }
    {
        QemLog::Capture capture;
        const DataItemTransferFunction invalid(
            ID::IDTransferFunctionSRGB, boost::shared_ptr<TransferFunction const>(new TransferFunction(
                                            true, TransferFunctionParameters::CreatePlainGamma(-1.0))));
        EXPECT_FALSE(invalid.IsValid());
        EXPECT_TRUE(capture.Has("!(GetTransferFunction(ColorFormats::TransferFunctionIndex0) && "
                                "GetTransferFunction(ColorFormats::TransferFunctionIndex0)->IsValid())"));
        capture.Clear();
        // An item without a function can still be built. Its validity check tests the pointer
        // before the function behind it, so a missing and an invalid function log the same
        // condition.
        const DataItemTransferFunction empty(ID::IDTransferFunctionSRGB, boost::shared_ptr<TransferFunction const>());
        EXPECT_FALSE(empty.IsValid());
        EXPECT_TRUE(capture.Has("!(GetTransferFunction(ColorFormats::TransferFunctionIndex0) && "
                                "GetTransferFunction(ColorFormats::TransferFunctionIndex0)->IsValid())"));
    }
    {
        QemLog::Capture capture;
        const double none[] = {1.0};
        // The item is given the encoding taps and derives the decoding taps in its constructor; a
        // single tap of 1.0 stays as it is.
        const DataItemChromaSamplingFilter filter(ID::IDChromaSamplingFiltertaps422_None,
                                                  CEC::ChromaSamplingConversionFilterTaps(1, none));
        EXPECT_TRUE(filter.IsValid());
        EXPECT_EQ(filter.mFiltertapsDecode.mNumTaps, 1);
        EXPECT_EQ(filter.mFiltertapsDecode.mTaps[0], 1.0);
        EXPECT_TRUE(capture.Entries().empty());

        const double wrong[] = {0.5, 0.4};
        const DataItemChromaSamplingFilter bad(ID::IDChromaSamplingFiltertaps422_None,
                                               CEC::ChromaSamplingConversionFilterTaps(2, wrong));
        // Bad taps show up twice: the constructor logs that no decoding taps could be derived, and
        // IsValid later logs the encoding taps themselves. The log is cleared in between to keep
        // the two apart.
        EXPECT_TRUE(capture.Has("!mFiltertapsEncode.GetDecodeFiltertaps(mFiltertapsDecode)"));
        capture.Clear();
        EXPECT_FALSE(bad.IsValid());
        EXPECT_TRUE(capture.Has("!mFiltertapsEncode.IsValid()"));
    }
    {
        QemLog::Capture capture;
        // The values are x, y pairs. Red and green are the same point, so two columns of the
        // primaries matrix are equal and it has no inverse.
        const double primaries[6] = {0.3, 0.3, 0.3, 0.3, 0.15, 0.06};
        const double white[2] = {0.3127, 0.329};
        const DataItemColorSpace singular(ID::IDColorSpaceRec709, primaries, white);
        EXPECT_FALSE(singular.IsValid());
        EXPECT_TRUE(capture.Has("!mNPM.SetPrimaries(mPrimaries, mWhitePoint)"));
    }
}

}  // namespace
