/*
 * Checks transfer functions from the double-precision parameter records, through their conversion
 * to float render records, to the evaluators that compute a curve for one value. A record is
 * validated with a logged reason, converted, and then handed to an evaluator or to the encode and
 * decode dispatchers, which pick the formula by mode. The opposite direction of a curve is derived
 * from a record, and a transfer function holds the pair. Many tests read the log as well as the
 * result, so a capture has to be open before the call that is expected to log.
 */
#include "pcf/pcf/TransferFunction.h"

#include "pcf/pcf/Lut.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using CEC::TransferFunction;
using CEC::TransferFunctionParameters;
using CEC::TransferFunctionParametersContainer;
using DataTypes::TransferFunctionRenderParameters;
using Point = Color::LutSectionParameters::Point;

// A float mono LUT over test memory: nodes at inputs 0 .. 1.
struct TestLut {
    // The given values fill the first component. For RGBA the vector grows to four times its
    // length with zeros, and as the packing is planar, three values become one plane of three
    // followed by three planes of zeros.
    explicit TestLut(std::vector<float> values, Color::LutComponentOrder order = Color::LutComponentOrderMono)
        : nodes(std::move(values))
    {
        // The resize has to come before nodes.data() is taken below, because it may move the
        // storage. Dividing the new size by the components gives back the number of nodes per
        // plane.
        const std::size_t components = order == Color::LutComponentOrderMono ? 1 : 4;
        nodes.resize(nodes.size() * components, 0.0f);
        const std::size_t count = nodes.size() / components;
        const Color::LutParameters1d params(1, count, Color::LutNodeTypeFloat32, order, Color::LutComponentPackingPlanar,
                                            Color::LutMemoryAlignNormal, Color::LutSectionRangeNormalized,
                                            Color::LutSectionParameters(Point(0, 0), Point(1, 1)));
        // The pitch is the bytes of one plane, count * 4, and the height is the number of
        // components.
        lut = std::make_shared<const Color::Lut1d>(
            params, Color::LutMemory(Color::LutDataPointer(nodes.data(), DeviceHandleCPU(), count * 4, components, 1)));
    }
    // Backs the LUT, which is built on a pointer into this vector. It is declared before lut so
    // that it is initialized first, and its size must not change afterwards. The TestLut has to
    // outlive the use of any record made from its LUT.
    std::vector<float> nodes;
    std::shared_ptr<const Color::Lut1d> lut;
};

// Sets the mode alone and leaves the other fields at their defaults. This reaches combinations the
// Create functions don't build, such as an unknown mode or a LUT mode without a LUT.
TransferFunctionParameters WithMode(std::int32_t mode)
{
    TransferFunctionParameters p;
    p.mTransferFunctionMode = mode;
    return p;
}

// Runs each record through IsValid and, for a refused one, looks for the text of the condition
// that refused it. The order of the checks shows in these texts: gamma 0 is reported as not
// normal, while -2 is a normal number and gets as far as the sign check.
TEST(TransferFunctions, ParameterRecordValidity)
{
    TestLut lut({0.0f, 0.25f, 1.0f});
    TestLut rgbaLut({0.0f, 0.25f, 1.0f}, Color::LutComponentOrderRGBA);
    TransferFunctionParameters linearWithLut = TransferFunctionParameters::CreateLinear();
    linearWithLut.mpLut1d = lut.lut;
    // The LogC check refuses a set in which everything is zero. One nonzero entry is enough to
    // pass, and a NaN passes too.
    TransferFunctionParameters onlyE = WithMode(ColorFormats::TransferFunctionModeLogC);
    onlyE.mLogC[5] = 1.0;
    TransferFunctionParameters nanLogC = WithMode(ColorFormats::TransferFunctionModeLogC);
    nanLogC.mLogC[2] = std::nan("");
    // The smallest positive double is neither normal nor equal to zero, so it fails the offset
    // check, which lets 0 and -0 through.
    const double subnormal = std::numeric_limits<double>::denorm_min();

    struct Case {
        const char* name;
        TransferFunctionParameters record;
        const char* text;  // null: valid
    } cases[] = {
        {"linear", TransferFunctionParameters::CreateLinear(), nullptr},
        {"PQ", TransferFunctionParameters::CreatePQ(), nullptr},
        {"default record", TransferFunctionParameters(), "switch(mTransferFunctionMode)"},
        {"mode 8", WithMode(8), "switch(mTransferFunctionMode)"},
        {"linear with a LUT", linearWithLut, "mTransferFunctionMode != ColorFormats::TransferFunctionModeLut1d && mpLut1d"},
        {"gamma 2.4", TransferFunctionParameters::CreatePlainGamma(2.4), nullptr},
        {"gamma 0", TransferFunctionParameters::CreatePlainGamma(0.0), "!boost::math::isnormal(mGamma)"},
        {"gamma -2", TransferFunctionParameters::CreatePlainGamma(-2.0), "mGamma <= 0.0"},
        {"gamma NaN", TransferFunctionParameters::CreatePlainGamma(std::nan("")), "!boost::math::isnormal(mGamma)"},
        {"scaled gamma, scale 0", TransferFunctionParameters::CreateScaledGamma(2.0, 0.0), "!boost::math::isnormal(mScale)"},
        {"segment, offset 0", TransferFunctionParameters::CreateGammaLinearSegment(0.45, 4.5, 1.099, 0.0, 0.018), nullptr},
        {"segment, offset -0", TransferFunctionParameters::CreateGammaLinearSegment(0.45, 4.5, 1.099, -0.0, 0.018), nullptr},
        {"segment, offset -0.099", TransferFunctionParameters::CreateGammaLinearSegment(0.45, 4.5, 1.099, -0.099, 0.018), nullptr},
        {"segment, subnormal offset",
         TransferFunctionParameters::CreateGammaLinearSegment(0.45, 4.5, 1.099, subnormal, 0.018),
         "!(boost::math::isnormal(mOffset) || mOffset == 0.0)"},
        {"segment, slope -1", TransferFunctionParameters::CreateGammaLinearSegment(0.45, -1.0, 1.099, 0.0, 0.018), "mLinSlope <= 0.0"},
        {"segment, threshold 0", TransferFunctionParameters::CreateGammaLinearSegment(0.45, 4.5, 1.099, 0.0, 0.0),
         "!boost::math::isnormal(mThreshold)"},
        {"LogC all zero", WithMode(ColorFormats::TransferFunctionModeLogC), "mLogC parameters aren't valid."},
        {"LogC only e", onlyE, nullptr},
        {"LogC with a NaN", nanLogC, nullptr},
        {"LUT", TransferFunctionParameters(lut.lut), nullptr},
        {"LUT missing", WithMode(ColorFormats::TransferFunctionModeLut1d), "!mpLut1d"},
        {"RGBA LUT", TransferFunctionParameters(rgbaLut.lut), "!mpLut1d->IsValidQemSw()"},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so that a message from an earlier case can't satisfy a
        // later one. Valid records must leave the core log empty.
        QemLog::Capture capture;
        EXPECT_EQ(c.record.IsValid(), c.text == nullptr) << c.name;
        if (c.text)
            EXPECT_TRUE(capture.Has(c.text)) << c.name;
        else
            EXPECT_TRUE(capture.CoreTexts().empty()) << c.name;
    }
}

// The float record has its own, more lenient validity check, and it logs nothing whether the
// record passes or fails. Each case changes one thing in a record that would otherwise pass, or
// sets a mode over default fields.
TEST(TransferFunctions, RenderRecordValidity)
{
    TestLut lut({0.0f, 0.25f, 1.0f});
    const auto lutRecord = static_cast<TransferFunctionRenderParameters>(TransferFunctionParameters(lut.lut));
    // The largest index is the node count less one, so three nodes give 2. The cases below start
    // from this valid record.
    ASSERT_EQ(lutRecord.mLut1d.mMaxIndex, 2.0f);
    TransferFunctionRenderParameters largestIndexOne = lutRecord;
    // Stands for a table of two nodes, which the check refuses along with NaN and infinity.
    largestIndexOne.mLut1d.mMaxIndex = 1.0f;
    TransferFunctionRenderParameters largestIndexNaN = lutRecord;
    largestIndexNaN.mLut1d.mMaxIndex = std::nanf("");
    TransferFunctionRenderParameters largestIndexInf = lutRecord;
    largestIndexInf.mLut1d.mMaxIndex = std::numeric_limits<float>::infinity();
    TransferFunctionRenderParameters scaleZero = lutRecord;
    scaleZero.mLut1d.mScale = 0.0f;
    TransferFunctionRenderParameters noTable = lutRecord;
    noTable.mLut1d.mpLut = nullptr;
    TransferFunctionRenderParameters segment;
    segment.mTransferFunctionMode = ColorFormats::TransferFunctionModeGammaLinearSegment;
    segment.mThreshold = 0.1f;
    // The offset has no part in this check, so even a huge negative one is accepted as long as the
    // threshold and the rest are valid.
    segment.mOffset = -1e30f;
    TransferFunctionRenderParameters gammaNaN;
    gammaNaN.mTransferFunctionMode = ColorFormats::TransferFunctionModePlainGamma;
    // A NaN gamma passes here although the double record refuses it, so NaN has to be caught
    // before the conversion. Zero is refused by both.
    gammaNaN.mGamma = std::nanf("");
    TransferFunctionRenderParameters gammaZero = gammaNaN;
    gammaZero.mGamma = 0.0f;
    TransferFunctionRenderParameters segmentNoThreshold = segment;
    segmentNoThreshold.mThreshold = 0.0f;
    TransferFunctionRenderParameters logCZero;
    logCZero.mTransferFunctionMode = ColorFormats::TransferFunctionModeLogC;
    TransferFunctionRenderParameters modeZero;
    // A default render record is linear and valid, unlike a default parameter record, so the
    // invalid mode has to be set by hand.
    modeZero.mTransferFunctionMode = 0;

    struct Case {
        const char* name;
        TransferFunctionRenderParameters record;
        bool valid;
    } cases[] = {
        {"default (linear)", TransferFunctionRenderParameters(), true},
        {"LUT", lutRecord, true},
        {"LUT of largest index 1", largestIndexOne, false},
        {"LUT of largest index NaN", largestIndexNaN, false},
        {"LUT of infinite largest index", largestIndexInf, false},
        {"LUT with scale 0", scaleZero, false},
        {"LUT without a table", noTable, false},
        {"segment, any offset", segment, true},
        {"segment, threshold 0", segmentNoThreshold, false},
        {"gamma NaN passes", gammaNaN, true},
        {"gamma 0", gammaZero, false},
        {"LogC all zero", logCZero, false},
        {"mode 0", modeZero, false},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        EXPECT_EQ(c.record.IsValid(), c.valid) << c.name;
        // Checks all entries and not just the core texts, so neither outcome may log at any level.
        EXPECT_TRUE(capture.Entries().empty()) << c.name;
    }
}

// Every field of a mode 4 record must arrive as the nearest float, which is why the exact
// comparison with literals such as 0.45f holds. A curve without a LUT must also leave the table
// pointer null.
TEST(TransferFunctions, RenderConversion)
{
    const auto segment = static_cast<TransferFunctionRenderParameters>(
        TransferFunctionParameters::CreateGammaLinearSegment(0.45, 4.5, 1.099, -0.099, 0.018));
    EXPECT_EQ(segment.mTransferFunctionMode, ColorFormats::TransferFunctionModeGammaLinearSegment);
    EXPECT_EQ(segment.mGamma, 0.45f);
    EXPECT_EQ(segment.mLinSlope, 4.5f);
    EXPECT_EQ(segment.mScale, 1.099f);
    EXPECT_EQ(segment.mOffset, -0.099f);
    EXPECT_EQ(segment.mThreshold, 0.018f);
    EXPECT_EQ(segment.mLut1d.mpLut, nullptr);

    const auto logC = static_cast<TransferFunctionRenderParameters>(TransferFunctionParameters::CreateLogC(2, 2, 800));
    EXPECT_EQ(logC.mLogC[0], 0.010591f);
    EXPECT_EQ(logC.mLogC[7], 0.149658f);

    QemLog::Capture capture;
    // Converting an invalid record doesn't fail. It logs the failed check and yields a linear
    // record with gamma and scale 1, so a caller that ignores the log gets an unchanged picture
    // instead of a zero exponent.
    const auto fallback = static_cast<TransferFunctionRenderParameters>(TransferFunctionParameters::CreatePlainGamma(0.0));
    EXPECT_EQ(fallback.mTransferFunctionMode, ColorFormats::TransferFunctionModeLinear);
    EXPECT_EQ(fallback.mGamma, 1.0f);
    EXPECT_EQ(fallback.mScale, 1.0f);
    EXPECT_TRUE(capture.Has("!IsValid()"));
}

// The first argument of CalcOtherParameters tells whether the given record is the encode side.
// Mode 4 needs it, because encode applies the offset after the power and decode before it, and so
// the threshold has to be carried over by a different formula each way.
TEST(TransferFunctions, DerivingTheOppositeDirection)
{
    const TransferFunctionParameters encode =
        TransferFunctionParameters::CreateGammaLinearSegment(0.45, 4.5, 1.099, -0.099, 0.018);
    TransferFunctionParameters decode;
    ASSERT_TRUE(TransferFunctionParameters::CalcOtherParameters(true, encode, decode));
    EXPECT_EQ(decode.mTransferFunctionMode, ColorFormats::TransferFunctionModeGammaLinearSegment);
    // Gamma, slope and scale become reciprocals and the offset changes its sign. The derivation is
    // done in double, so these match exactly.
    EXPECT_EQ(decode.mGamma, 1.0 / 0.45);
    EXPECT_EQ(decode.mLinSlope, 1.0 / 4.5);
    EXPECT_EQ(decode.mScale, 1.0 / 1.099);
    EXPECT_EQ(decode.mOffset, 0.099);
    // The threshold moves to the other axis: it is the encoded value at the old one. 0.018^0.45 is
    // about 0.1640, times 1.099 less 0.099 gives about 0.0812.
    EXPECT_EQ(decode.mThreshold, std::pow(0.018, 0.45) * 1.099 - 0.099);
    EXPECT_NEAR(decode.mThreshold, 0.0812, 5e-5);

    // And back through the decode curve: the original threshold.
    TransferFunctionParameters again;
    // With false, the threshold goes through the decode power segment: ((0.0812 + 0.099) /
    // 1.099)^(1 / 0.45) is about 0.018. Rounding in both directions calls for a tolerance here.
    ASSERT_TRUE(TransferFunctionParameters::CalcOtherParameters(false, decode, again));
    EXPECT_NEAR(again.mThreshold, 0.018, 1e-15);
    EXPECT_NEAR(again.mGamma, 0.45, 1e-15);

    // Mode 3 inverts gamma and scale, so 2 and 4 become 0.5 and 0.25. PQ and LogC keep their
    // fields, since one set of constants serves both directions.
    struct Case {
        TransferFunctionParameters in;
        std::int32_t mode;
        double gamma, scale;
    } cases[] = {
        {TransferFunctionParameters::CreateLinear(), 1, 1.0, 1.0},
        {TransferFunctionParameters::CreatePlainGamma(2.5), 2, 1.0 / 2.5, 1.0},
        {TransferFunctionParameters::CreateScaledGamma(2.0, 4.0), 3, 0.5, 0.25},
        {TransferFunctionParameters::CreatePQ(), 5, 1.0, 1.0},
        {TransferFunctionParameters::CreateLogC(1, 1, 400), 6, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        TransferFunctionParameters out;
        ASSERT_TRUE(TransferFunctionParameters::CalcOtherParameters(false, c.in, out)) << c.mode;
        EXPECT_EQ(out.mTransferFunctionMode, c.mode);
        EXPECT_EQ(out.mGamma, c.gamma) << c.mode;
        EXPECT_EQ(out.mScale, c.scale) << c.mode;
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(out.mLogC[i], c.in.mLogC[i]) << c.mode;
    }

    TestLut lut({0.0f, 0.25f, 1.0f});
    QemLog::Capture capture;
    // Starts as a valid mode 4 record, so that mode 0 afterwards shows the output was reset on
    // failure and not merely left alone.
    TransferFunctionParameters out = encode;
    EXPECT_FALSE(TransferFunctionParameters::CalcOtherParameters(true, TransferFunctionParameters(lut.lut), out));
    EXPECT_EQ(out.mTransferFunctionMode, 0) << "left reset";
    EXPECT_TRUE(capture.Has("1D-LUT inversion not supported."));
}

// Covers both ways to build the pair: from one record, whose opposite is derived, and from two
// given records, which must both be valid and share a mode.
TEST(TransferFunctions, TransferFunctionConstruction)
{
    TestLut lut({0.0f, 0.25f, 1.0f});
    const TransferFunctionParameters segment =
        TransferFunctionParameters::CreateGammaLinearSegment(0.45, 4.5, 1.099, -0.099, 0.018);
    // Opened before the table because some messages come from the constructors, which run while
    // the array is initialized. IsValid in the loop adds the others. The one capture collects the
    // messages of all cases.
    QemLog::Capture capture;
    struct Case {
        const char* name;
        TransferFunction function;
        const char* text;  // null: valid
    } cases[] = {
        {"default", TransferFunction(), nullptr},
        {"derived from an encode record", TransferFunction(true, segment), nullptr},
        {"derived from a decode record", TransferFunction(false, TransferFunctionParameters::CreatePlainGamma(2.4)), nullptr},
        {"from a LUT record",
         TransferFunction(true, TransferFunctionParameters(lut.lut)),
         "Use the Lut1d constructor! (rTransferFunctionParameters.GetTransferFunctionMode() == "
         "ColorFormats::TransferFunctionModeLut1d)"},
        {"from an invalid record", TransferFunction(true, TransferFunctionParameters::CreatePlainGamma(-1.0)),
         "!rTransferFunctionParameters.IsValid()"},
        {"two LUT records", TransferFunction(TransferFunctionParameters(lut.lut), TransferFunctionParameters(lut.lut)),
         nullptr},
        {"modes 2 and 3",
         TransferFunction(TransferFunctionParameters::CreatePlainGamma(0.5), TransferFunctionParameters::CreateScaledGamma(2.0, 1.0)),
         "mTransferFunctionParametersEncode.GetTransferFunctionMode() != "
         "mTransferFunctionParametersDecode.GetTransferFunctionMode()"},
        {"invalid decode record",
         TransferFunction(TransferFunctionParameters::CreatePlainGamma(0.5), TransferFunctionParameters::CreatePlainGamma(0.0)),
         "!mTransferFunctionParametersDecode.IsValid()"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.function.IsValid(), c.text == nullptr) << c.name;
        if (c.text) {
            EXPECT_TRUE(capture.Has(c.text)) << c.name;
        }
    }
    // With true the given record is stored as the encode side and the decode side is derived,
    // which shows in the sign of its offset. A LUT record is refused on this path, as its inverse
    // can't be derived, but two LUT records form a valid pair.
    const TransferFunction derived(true, segment);
    EXPECT_EQ(derived.GetTransferFunctionParametersDecode().mOffset, 0.099);
    EXPECT_EQ(derived.GetTransferFunctionParametersEncode().mOffset, -0.099);
}

// The arguments select a table and then a row by exposure index, and the eight numbers land in
// mLogC in the order the evaluators read them: 0 and 7 are the cuts on the linear and the encoded
// side, 1 to 4 belong to the log segment, 5 and 6 to the straight line.
TEST(TransferFunctions, LogCParameterSets)
{
    const TransferFunctionParameters logC = TransferFunctionParameters::CreateLogC(2, 2, 800);
    const double expected[8] = {0.010591, 5.555556, 0.052272, 0.24719, 0.385537, 5.367655, 0.092809, 0.149658};
    EXPECT_EQ(logC.mTransferFunctionMode, ColorFormats::TransferFunctionModeLogC);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(logC.mLogC[i], expected[i]) << i;
    EXPECT_EQ(logC.mGamma, 1.0);
    EXPECT_TRUE(logC.IsValid());
    // Spot checks of the other tables' first and last rows.
    EXPECT_EQ(TransferFunctionParameters::CreateLogC(1, 1, 160).mLogC[1], 36.439829);
    EXPECT_EQ(TransferFunctionParameters::CreateLogC(1, 2, 1600).mLogC[5], 4.070466);
    EXPECT_EQ(TransferFunctionParameters::CreateLogC(2, 1, 1600).mLogC[7], 0.160192);

    // Each case has one argument outside its switch. The record still comes back in LogC mode, but
    // its validity check then reports the parameters, so a caller learns of the failure through
    // IsValid and not through the mode.
    struct Case {
        std::int32_t fw, mode, asa;
        const char* text;
    } cases[] = {{3, 1, 800, "switch(fw)"}, {1, 3, 800, "switch(mode)"}, {1, 1, 100, "switch(asa)"}};
    for (const Case& c : cases) {
        QemLog::Capture capture;
        const TransferFunctionParameters bad = TransferFunctionParameters::CreateLogC(c.fw, c.mode, c.asa);
        EXPECT_EQ(bad.mTransferFunctionMode, ColorFormats::TransferFunctionModeLogC);
        EXPECT_TRUE(capture.Has(c.text)) << c.text;
        EXPECT_FALSE(bad.IsValid()) << c.text;
        EXPECT_TRUE(capture.Has("mLogC parameters aren't valid.")) << c.text;
    }
}

// Calls the evaluators at the inputs where a branch changes or a plain formula would break down:
// negative values, signed zero, the exact thresholds, and table positions outside the nodes.
TEST(TransferFunctions, EvaluatorEdges)
{
    // A default linear record will do for PQ, whose evaluators don't take their constants from it.
    const TransferFunctionRenderParameters none;
    EXPECT_EQ(CEC::TransferFunctionPQDecode(-0.5f, none), 0.0f);
    // The tolerance allows a few float steps at 1, where neighbours are about 6e-8 apart below and
    // 1.2e-7 above. Negative input is clamped to 0 before the power, so the result there is exact.
    EXPECT_NEAR(CEC::TransferFunctionPQDecode(1.0f, none), 1.0f, 4e-7f);
    EXPECT_NEAR(CEC::TransferFunctionPQEncode(1.0f, none), 1.0f, 4e-7f);
    EXPECT_EQ(CEC::TransferFunctionPQDecode(0.0f, none), 0.0f);

    // Mode 4 is odd and keeps -0; below the threshold it is linear even where
    // the power segment is undefined.
    auto decode = static_cast<TransferFunctionRenderParameters>(
        TransferFunctionParameters::CreateGammaLinearSegment(1.0 / 0.45, 1.0 / 4.5, 1.0 / 1.099, 0.099, 0.0812));
    auto encode = static_cast<TransferFunctionRenderParameters>(
        TransferFunctionParameters::CreateGammaLinearSegment(0.45, 4.5, 1.099, -0.099, 0.018));
    // 0.0812 is the decode threshold itself, with values on both sides of it, so both segments are
    // mirrored. Exact equality requires that the sign is handled apart from the magnitude.
    for (float x : {0.001f, 0.05f, 0.0812f, 0.3f, 1.0f, 3.0f}) {
        EXPECT_EQ(CEC::TransferFunctionGammaDecode(-x, decode), -CEC::TransferFunctionGammaDecode(x, decode)) << x;
        EXPECT_EQ(CEC::TransferFunctionGammaEncode(-x, encode), -CEC::TransferFunctionGammaEncode(x, encode)) << x;
    }
    // -0 compares equal to 0, so only the sign bit shows that it was kept.
    EXPECT_TRUE(std::signbit(CEC::TransferFunctionGammaDecode(-0.0f, decode)));
    EXPECT_TRUE(std::signbit(CEC::TransferFunctionGammaEncode(-0.0f, encode)));
    EXPECT_TRUE(std::signbit(CEC::TransferFunctionDecode(-0.0f, decode)));
    TransferFunctionRenderParameters negativeBase = decode;
    // For 0.01 the base is (0.01 - 0.5) / 1.099, which is negative, and powf returns NaN for that
    // with a fractional exponent. The result must come from the linear segment alone, with no
    // trace of the NaN.
    negativeBase.mOffset = -0.5f;  // (|x| + offset) * scale < 0 below the threshold
    EXPECT_EQ(CEC::TransferFunctionGammaDecode(0.01f, negativeBase), 0.01f * negativeBase.mLinSlope);
    EXPECT_EQ(CEC::TransferFunctionGammaDecode(-0.01f, negativeBase), -0.01f * negativeBase.mLinSlope);

    // LogC: exactly at the cuts the linear segment.
    const auto logC = static_cast<TransferFunctionRenderParameters>(TransferFunctionParameters::CreateLogC(2, 2, 800));
    const float* l = logC.mLogC;
    // The log segment needs an input strictly above the cut, so equality takes the straight line.
    // The two segments don't meet exactly in float, which makes the choice visible.
    EXPECT_EQ(CEC::TransferFunctionLogCDecode(l[7], logC), (l[7] - l[6]) / l[5]);
    EXPECT_EQ(CEC::TransferFunctionLogCEncode(l[0], logC), l[5] * l[0] + l[6]);
    // The next float after the cut is the smallest input that must use the log segment.
    const float above = std::nextafter(l[0], 1.0f);
    EXPECT_EQ(CEC::TransferFunctionLogCEncode(above, logC), l[3] * std::log10(l[1] * above + l[2]) + l[4]);

    // LUT: the end nodes beyond the range, the last node for a NaN.
    const float table[5] = {0.1f, 0.2f, 0.4f, 0.8f, 1.6f};
    TransferFunctionRenderParameters lut;
    lut.mTransferFunctionMode = ColorFormats::TransferFunctionModeLut1d;
    lut.mLut1d.mpLut = table;
    // The index of the last of the five nodes. Positions are limited to 0 through this value, so
    // infinities end at the first or the last node and a NaN at the last.
    lut.mLut1d.mMaxIndex = 4.0f;
    lut.mLut1d.mScale = 4.0f;
    lut.mLut1d.mOffset = 0.0f;
    struct LutCase {
        float x, y;
    } lutCases[] = {{-3.0f, 0.1f}, {0.0f, 0.1f}, {0.125f, 0.15f}, {0.5f, 0.4f}, {1.0f, 1.6f}, {7.0f, 1.6f},
                    {std::nanf(""), 1.6f}, {std::numeric_limits<float>::infinity(), 1.6f},
                    {-std::numeric_limits<float>::infinity(), 0.1f}};
    for (const LutCase& c : lutCases) {
        EXPECT_FLOAT_EQ(CEC::TransferFunctionLutEvaluate(c.x, lut), c.y) << c.x;
        // Both dispatchers read the same table in the same way, so an encode and a decode curve
        // need a LUT each.
        EXPECT_FLOAT_EQ(CEC::TransferFunctionDecode(c.x, lut), c.y) << c.x;
        EXPECT_FLOAT_EQ(CEC::TransferFunctionEncode(c.x, lut), c.y) << c.x;
    }

    TransferFunctionRenderParameters modeZero;
    modeZero.mTransferFunctionMode = 0;
    // An unknown mode yields 0 from both dispatchers, and not the input.
    EXPECT_EQ(CEC::TransferFunctionDecode(0.5f, modeZero), 0.0f);
    EXPECT_EQ(CEC::TransferFunctionEncode(0.5f, modeZero), 0.0f);
}

// The dispatchers compute each mode in single precision, bit for bit as the
// formulas with the single-precision library functions.
TEST(TransferFunctions, DispatchersAreSinglePrecisionFormulas)
{
    // Encode and decode both raise to the 2.4 of the record. The dispatchers never invert a gamma,
    // so each direction must be given its own record.
    const auto gamma = static_cast<TransferFunctionRenderParameters>(TransferFunctionParameters::CreatePlainGamma(2.4));
    const auto scaled =
        static_cast<TransferFunctionRenderParameters>(TransferFunctionParameters::CreateScaledGamma(2.6, 0.9));
    const auto segment = static_cast<TransferFunctionRenderParameters>(
        TransferFunctionParameters::CreateGammaLinearSegment(0.45, 4.5, 1.099, -0.099, 0.018));
    const auto pq = static_cast<TransferFunctionRenderParameters>(TransferFunctionParameters::CreatePQ());
    const auto logC = static_cast<TransferFunctionRenderParameters>(TransferFunctionParameters::CreateLogC(2, 1, 800));
    // The inputs fall on both sides of the segment threshold 0.018 and include negative values,
    // zero and values beyond 1. Comparing for equality means that the order of operations in the
    // expected formulas matters, and a change to double precision in an evaluator could fail here.
    for (float x : {-0.7f, -0.01f, 0.0f, 0.004f, 0.02f, 0.18f, 0.5f, 0.9f, 1.0f, 2.5f}) {
        const float a = std::fabs(x);
        EXPECT_EQ(CEC::TransferFunctionDecode(x, gamma), std::copysign(powf(a, 2.4f), x)) << x;
        EXPECT_EQ(CEC::TransferFunctionEncode(x, gamma), std::copysign(powf(a, 2.4f), x)) << x;
        // Decode scales after the power and encode before it, which makes the two undo each other
        // once gamma and scale are reciprocal. At 1.0 this record decodes to 0.9 but encodes to
        // 0.9^2.6, about 0.76.
        EXPECT_EQ(CEC::TransferFunctionDecode(x, scaled), std::copysign(powf(a, 2.6f) * 0.9f, x)) << x;
        EXPECT_EQ(CEC::TransferFunctionEncode(x, scaled), std::copysign(powf(a * 0.9f, 2.6f), x)) << x;
        // The threshold is compared with the magnitude, and the sign is put back at the end: -0.01
        // takes the linear segment and gives -0.045, the mirror of 0.01.
        const float enc = a >= 0.018f ? powf(a, 0.45f) * 1.099f + -0.099f : x * 4.5f;
        EXPECT_EQ(CEC::TransferFunctionEncode(x, segment), std::copysign(std::fabs(enc), x)) << x;
        // PQ clamps negative input to 0 instead of mirroring it. The encoded value of 0 is still
        // slightly positive, as 0.8359375 remains in the numerator and is raised to 78.84375,
        // about 7e-7.
        const float v = x < 0.0f ? 0.0f : x;
        const float p = powf(v, 0.1593017578125f);
        EXPECT_EQ(CEC::TransferFunctionEncode(x, pq),
                  powf((0.8359375f + 18.8515625f * p) / (1.0f + 18.6875f * p), 78.84375f))
            << x;
        const float* l = logC.mLogC;
        // LogC neither clamps nor mirrors: a negative input is below the cut and simply continues
        // along the straight line.
        const float logEncoded = x > l[0] ? l[3] * log10f(l[1] * x + l[2]) + l[4] : l[5] * x + l[6];
        EXPECT_EQ(CEC::TransferFunctionEncode(x, logC), logEncoded) << x;
        const float logDecoded = x > l[7] ? (powf(10.0f, (x - l[4]) / l[3]) - l[2]) / l[1] : (x - l[6]) / l[5];
        EXPECT_EQ(CEC::TransferFunctionDecode(x, logC), logDecoded) << x;
    }
}

// A container holds one record per channel, with alpha at index 3. The default is linear
// throughout, and a single record given to the constructor reaches the alpha channel too.
TEST(TransferFunctions, Containers)
{
    const TransferFunctionParametersContainer linear;
    EXPECT_TRUE(linear.IsLinear());
    EXPECT_TRUE(linear.IsValid());
    const TransferFunctionParametersContainer gamma(TransferFunctionParameters::CreatePlainGamma(2.2));
    EXPECT_FALSE(gamma.IsLinear());
    EXPECT_EQ(gamma.mTransferFunctions[3].GetGamma(), 2.2);

    QemLog::Capture capture;
    // Only alpha is invalid, which is enough to refuse the container. The message must carry the
    // index of the failing channel, and the valid channel 0 must not be reported.
    const TransferFunctionParametersContainer badAlpha(
        TransferFunctionParameters::CreateLinear(), TransferFunctionParameters::CreateLinear(),
        TransferFunctionParameters::CreateLinear(), TransferFunctionParameters::CreatePlainGamma(0.0));
    EXPECT_FALSE(badAlpha.IsValid());
    EXPECT_TRUE(capture.Has("!mTransferFunctions[3].IsValid()"));
    EXPECT_FALSE(capture.Has("!mTransferFunctions[0].IsValid()"));
}

}  // namespace
