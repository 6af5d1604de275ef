// The primary grade and the custom curves: validation, the grade's maths,
// the host and board analyses, the board process's colour-correction
// records, and both kinds through their operations end to end.
#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/pcf_operation_cc_custom.h"
#include "pcf/pcf/pcf_operation_cc_lut3d.h"
#include "pcf/pcf/pcf_operation_cc_primary.h"
#include "pcf/pcf/pcf_operation_qemhw_matrix.h"
#include "pcf/pcf/pcf_operation_qemhw_process.h"
#include "pcf/pcf/tests/BoardRenderTest.h"
#include "platform/board/SimBoard.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/board/BoardFixture.h"
#include "testing/pcf/HostMemoryPool.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::Color;
using namespace ProcessingCoreFramework::ColorCorrection;
using namespace ProcessingCoreFramework::DataFormats;
using Point = LutSectionParameters::Point;

const LutSectionParameters kUnit(Point(0.0, 0.0), Point(1.0, 1.0));
// The bounds are inclusive, so this is the full area of the 16 x 8 images used below.
const DataTypes::Area kArea(0, 15, 0, 7);

// A planar 1D LUT in memory of the test: plane c, node j holds f(c, x) with
// x = j / (n - 1), stored as float or as a 16/32-bit code.
struct TestLut1d {
    // extraPitch adds bytes after each plane and switches the alignment from linear to normal. n
    // has to be at least 2, since the node position divides by n - 1, and f should stay within
    // 0..1 for the integer types.
    TestLut1d(std::size_t n, LutNodeType type, LutComponentOrder order, std::function<double(unsigned, double)> f,
              std::size_t extraPitch = 0, const LutSectionParameters& rSection = kUnit)
        : params(1, n, type, order, LutComponentPackingPlanar, extraPitch ? LutMemoryAlignNormal : LutMemoryAlignLinear,
                 LutSectionRangeNormalized, rSection)
    {
        const std::size_t node = type == LutNodeTypeUInt16 ? 2 : 4;
        // In bytes. With 257 float nodes and 2 extra bytes this is 257 * 4 + 2 = 1030, which is
        // not a multiple of 4.
        pitch = n * node + extraPitch;
        // A mono LUT has a single plane, any other order used here has four.
        const std::size_t planes = order == LutComponentOrderMono ? 1 : 4;
        // The integer division may drop a remainder and the extra word makes up for it: 1030 / 4
        // gives 257, and 258 words hold 1032 bytes.
        words.assign(pitch * planes / 4 + 1, 0u);
        auto* bytes = reinterpret_cast<unsigned char*>(words.data());
        for (unsigned c = 0; c < planes; ++c)
            for (std::size_t j = 0; j < n; ++j) {
                const double v = f(c, static_cast<double>(j) / (n - 1));
                unsigned char* p = bytes + c * pitch + j * node;
                if (type == LutNodeTypeFloat32) {
                    const float x = static_cast<float>(v);
                    // Copied byte by byte, because an odd pitch can put a plane at an address that
                    // is not aligned for its node type.
                    std::memcpy(p, &x, 4);
                } else if (type == LutNodeTypeUInt16) {
                    const std::uint16_t x = static_cast<std::uint16_t>(std::lround(v * 65535.0));
                    std::memcpy(p, &x, 2);
                } else {
                    // The 32-bit codes use the same scale as the 16-bit ones, with 65535 for 1.0,
                    // and not the full range of the type.
                    const std::uint32_t x = static_cast<std::uint32_t>(std::lround(v * 65535.0));
                    std::memcpy(p, &x, 4);
                }
            }
        // Dense LUTs are one line of all planes.
        lut = Lut1d(params, extraPitch
                                ? LutMemory(LutDataPointer(words.data(), DeviceHandleCPU(), pitch, planes, 1))
                                : LutMemory(LutDataPointer(words.data(), DeviceHandleCPU(), pitch * planes, 1, 1)));
    }
    const void* Data() const { return words.data(); }
    LutParameters1d params;
    std::size_t pitch = 0;
    std::vector<std::uint32_t> words;
    Lut1d lut;
};

// The plane number is unused but keeps the signature that TestLut1d expects of a curve.
double Ramp(unsigned, double x)
{
    return x;
}
// A falling curve cannot be confused with an identity that some step filled in by default.
double Invert(unsigned, double x)
{
    return 1.0 - x;
}

// The software render form of a LUT curve: its node pointer and value at x.
const float* CurveNodes(const CEC::TransferFunctionParameters& rCurve)
{
    // The render form is a temporary, but the pointer taken from it leads to the LUT's nodes, so
    // it can be used while the curve's LUT is alive.
    return static_cast<DataTypes::TransferFunctionRenderParameters>(rCurve).mLut1d.mpLut;
}
float CurveAt(const CEC::TransferFunctionParameters& rCurve, float x)
{
    const DataTypes::TransferFunctionRenderParameters form = rCurve;
    return CEC::TransferFunctionLutEvaluate(x, form);
}

// Alpha is fixed at 1, as the callers look at the three colour channels only.
std::array<double, 4> Apply(const Color::Matrix& rM, double r, double g, double b)
{
    return rM * std::array<double, 4>{r, g, b, 1.0};
}

// Common base of the host tests. It holds the memory pool and a log capture, and offers helpers
// that run an analysis with the same data set and areas each time, so that tests differ only in
// parameters, LUT and device.
class ColourGrade : public ::testing::Test {
protected:
    // Prints the captured log only for a failed test, where it usually names the condition that
    // was refused.
    void TearDown() override
    {
        if (HasFailure())
            for (const std::string& text : mCapture.CoreTexts())
                std::printf("log: %s\n", text.c_str());
    }
    // Lives as long as the test. Tests that check single lines create a capture of their own
    // around the step in question.
    QemLog::Capture mCapture;
    // Runs the analysis in the constructor, so the returned object already carries either a result
    // or an error status.
    CCPrimary::Analyzer Primary(const CCPrimary::InputParameters& rParams, const DeviceHandle& rDevice,
                                const DataIDs::DataIDInteger& rSpace = DataItemsCEC::IDColorSpaceRec709)
    {
        return CCPrimary::Analyzer(rSpace, rParams, rDevice, DataSetCEC::GetInstance(), DataTypes::PixelFloat(), kArea,
                                   kArea);
    }
    // The matrix defaults to the identity, which leaves the curves as the only effect.
    CCCustom::Analyzer Custom(const Lut1d& rLut, const DeviceHandle& rDevice, const Color::Matrix& rMatrix = {})
    {
        return CCCustom::Analyzer(CCCustom::InputParameters(rMatrix, rLut), rDevice, DataSetCEC::GetInstance(),
                                  DataTypes::PixelFloat(), kArea, kArea);
    }
    // The representation matrices of Rec. 709.
    void Matrices709(Color::Matrix& rRgb2Yuv, Color::Matrix& rYuv2Rgb)
    {
        // Default parameters are sufficient, because the analyser only serves as access to the
        // matrices. A failing ASSERT leaves this helper but not the calling test.
        const CCPrimary::Analyzer analyser = Primary(CCPrimary::InputParameters(), DeviceHandleCPU());
        ASSERT_TRUE(
            analyser.GetColorRepresentationMatrices(DataItemsCEC::IDColorRepresentationYPbPr709, rRgb2Yuv, rYuv2Rgb));
    }
    qemtest::HostMemory mHost;
};

// Changes one value per case, so each logged text belongs to a known cause. The pairs around a
// limit also show its tolerance: a hue of 180.000005 passes and 180.00002 does not.
TEST_F(ColourGrade, PrimaryValidationBounds)
{
    EXPECT_TRUE(CCPrimary::InputParameters().IsValid());
    struct Case {
        std::function<void(CCPrimary::InputParameters&)> change;
        bool valid;
        const char* text;
    };
    // NaN has to be refused as well, although every ordered comparison with it is false, so a
    // plain check for a value below the limit would let it through.
    const Case cases[] = {
        {[](auto& p) { p.mContrast.mMax = 1.99; }, false, "mMax < 2.0"},
        {[](auto& p) { p.mContrast.mMax = 2.0; }, true, nullptr},
        {[](auto& p) { p.mContrast.mMax = std::nan(""); }, false, "mMax < 2.0"},
        {[](auto& p) { p.mSaturation = std::nan(""); }, false, "!IsInRange(mSaturation,-1.0, 1.0)"},
        {[](auto& p) { p.mContrast.mValue[2] = 1.00002; }, false, "!IsInRange(mValue[2], -1.0, 1.0)"},
        {[](auto& p) { p.mContrast.mPivot[1] = -0.1; }, false, "!IsInRange(mPivot[1], 0.0, 1.0)"},
        {[](auto& p) { p.mHue = 180.000005; }, true, nullptr},
        {[](auto& p) { p.mHue = 180.00002; }, false, "!IsInRange(mHue, -180.0, 180.0)"},
        {[](auto& p) { p.mSaturation = -1.1; }, false, "!IsInRange(mSaturation,-1.0, 1.0)"},
        {[](auto& p) { p.mLumaAdjust.mGain = 1.5; }, false, "!IsInRange(mGain, -1.0, 1.0)"},
        {[](auto& p) { p.mWheel.mWhite = CCPrimary::ColorWheel::Point(0.70711, 30.0); }, true, nullptr},
        {[](auto& p) { p.mWheel.mWhite = CCPrimary::ColorWheel::Point(0.7072, 30.0); }, false, "!mWhite.IsValid()"},
        {[](auto& p) { p.mWheel.mGraySensitivity = 0.09; }, false, "!IsInRange(mGraySensitivity, 0.1, 0.3)"},
        {[](auto& p) { p.mWheel.mGrayLumaReference = 0.6; }, false, "!IsInRange(mGrayLumaReference, 0.4, 0.55)"},
        {[](auto& p) { p.mColorSpaceWrk = DataIDs::DataIDInteger(); }, false, "!mColorSpaceWrk.IsValid()"},
        {[](auto& p) { p.mColorGain[1] = -1.2; }, false, "!is_in_range_gain"},
        {[](auto& p) { p.mColorLift[0] = 1.2; }, false, "!is_in_range_lift"},
    };
    for (const Case& c : cases) {
        // Fresh defaults for each case, since the checks stop at a first fault and a leftover one
        // could hide the fault under test.
        CCPrimary::InputParameters params;
        c.change(params);
        QemLog::Capture capture;
        EXPECT_EQ(params.IsValid(), c.valid) << (c.text ? c.text : "valid");
        // Cases that are expected to be valid have no text, so there is nothing to look for in the
        // log.
        if (c.text) {
            EXPECT_TRUE(capture.Has(c.text)) << c.text;
        }
    }

    // A strength out of range also writes its values.
    QemLog::Capture capture;
    // The limit is about 0.707107. The table above shows 0.70711 still accepted as rounding, while
    // 0.7072 lies clearly beyond it.
    EXPECT_FALSE(CCPrimary::ColorWheel::Point(0.7072, 0.0).IsValid());
    EXPECT_TRUE(capture.Has("!IsInRange(mStrength, 0.0, strength_max)"));
    EXPECT_TRUE(capture.HasPart("mStrength: 0.707200; strength_max: 0.707107"));

    // Two bad arrays: only the offset is reported.
    CCPrimary::InputParameters two;
    // Both arrays are out of range, so the log shows which check comes first. Reordering the
    // checks would change the reported text.
    two.mColorGamma[0] = 0.05;
    two.mColorOffset[2] = 2.0;
    QemLog::Capture capture2;
    EXPECT_FALSE(two.IsValid());
    EXPECT_TRUE(capture2.Has("!is_in_range_offset"));
    EXPECT_FALSE(capture2.Has("!is_in_range_gamma"));

    // Angles are normalised into -180..180.
    EXPECT_DOUBLE_EQ(CCPrimary::ColorWheel::Point(0.1, 270.0).mAngle, -90.0);
    // Adding one turn to -540 gives -180, which stays as it is and is not changed to 180, so both
    // ends of the range can occur.
    EXPECT_DOUBLE_EQ(CCPrimary::ColorWheel::Point(0.1, -540.0).mAngle, -180.0);
}

// Builds the grade's matrix with one control active at a time and applies it to chosen colours, so
// the expected values can be worked out by hand.
TEST_F(ColourGrade, PrimaryMatrixMaths)
{
    // Contrast factors with mMax 7.9.
    struct Factor {
        // Positive values scale up to mMax, negative ones down to 0: 0.5 gives 1 + 0.5 * 6.9 =
        // 4.45 and -0.5 gives 1 - 0.5 = 0.5.
        double value, k;
    };
    for (const Factor& f : {Factor{1.0, 7.9}, Factor{0.5, 4.45}, Factor{-0.5, 0.5}, Factor{-1.0, 0.0}}) {
        CCPrimary::Contrast contrast;
        contrast.mValue[0] = f.value;
        contrast.mPivot[0] = 0.25;
        const Color::MatrixData m = contrast.GetMatrix().GetMatrixData();
        EXPECT_NEAR(m.m00, f.k, 1e-12) << f.value;
        // This offset keeps the pivot in place: k * 0.25 + (1 - k) * 0.25 is 0.25 for any k.
        EXPECT_NEAR(m.off0, (1.0 - f.k) * 0.25, 1e-12) << f.value;
        // Only channel 0 was changed, so green must keep its unit row.
        EXPECT_EQ(m.m11, 1.0);
    }

    Color::Matrix rgb2yuv, yuv2rgb;
    Matrices709(rgb2yuv, yuv2rgb);
    Color::Matrix result;

    // Defaults: the identity to rounding.
    ASSERT_TRUE(CCPrimary::InputParameters().GetPrimaryColorCorrectionMatrix(rgb2yuv, yuv2rgb, result));
    EXPECT_TRUE(result.IsSimilar(Color::Matrix(), 9));

    // Saturation -1: every colour becomes its luma.
    CCPrimary::InputParameters gray;
    gray.mSaturation = -1.0;
    ASSERT_TRUE(gray.GetPrimaryColorCorrectionMatrix(rgb2yuv, yuv2rgb, result));
    const std::array<double, 4> g = Apply(result, 0.9, 0.3, 0.1);
    // Amounts to 0.19134 + 0.21456 + 0.00722 = 0.41312, expected in all three channels.
    const double luma = 0.2126 * 0.9 + 0.7152 * 0.3 + 0.0722 * 0.1;
    for (unsigned c = 0; c < 3; ++c)
        EXPECT_NEAR(g[c], luma, 1e-4);

    // Hue 180 and -180 negate U and V and keep Y.
    for (double hue : {180.0, -180.0}) {
        CCPrimary::InputParameters rotate;
        rotate.mHue = hue;
        ASSERT_TRUE(rotate.GetPrimaryColorCorrectionMatrix(rgb2yuv, yuv2rgb, result));
        // Input and output are compared after conversion to YUV, because the rotation is simple
        // only there: half a turn changes the sign of both colour differences.
        const std::array<double, 4> in = rgb2yuv * std::array<double, 4>{0.8, 0.2, 0.1, 1.0};
        const std::array<double, 4> out = rgb2yuv * Apply(result, 0.8, 0.2, 0.1);
        EXPECT_NEAR(out[0], in[0], 1e-12);
        EXPECT_NEAR(out[1], -in[1], 1e-12);
        EXPECT_NEAR(out[2], -in[2], 1e-12);
    }

    // Luma lift and gain: black to the lift, white to 1 + gain.
    CCPrimary::InputParameters luma_adjust;
    luma_adjust.mLumaAdjust = CCPrimary::LumaAdjust(0.1, 0.2);
    ASSERT_TRUE(luma_adjust.GetPrimaryColorCorrectionMatrix(rgb2yuv, yuv2rgb, result));
    // For neutral input the three channels are alike, so looking at green is enough.
    EXPECT_NEAR(Apply(result, 0.0, 0.0, 0.0)[1], 0.1, 1e-12);
    EXPECT_NEAR(Apply(result, 1.0, 1.0, 1.0)[1], 1.2, 1e-12);

    // Offset, gain and lift in that order: ((x + o) (1 + g)) (1 - l) + l.
    CCPrimary::InputParameters channel;
    // By the numbers: 0.4 + 0.1 = 0.5, times 1.5 is 0.75, times 0.8 plus 0.2 is 0.8. Any other
    // order of the three steps gives another result.
    channel.mColorOffset[0] = 0.1;
    channel.mColorGain[0] = 0.5;
    channel.mColorLift[0] = 0.2;
    ASSERT_TRUE(channel.GetPrimaryColorCorrectionMatrix(rgb2yuv, yuv2rgb, result));
    EXPECT_NEAR(Apply(result, 0.4, 0.0, 0.0)[0], (0.5 * 1.5) * 0.8 + 0.2, 1e-12);

    // Invalid parameters leave the identity.
    CCPrimary::InputParameters bad;
    // The hue is outside -180..180. result still holds the matrix of the previous step, so the
    // identity found afterwards must have been written by the failing call.
    bad.mHue = 200.0;
    QemLog::Capture capture;
    EXPECT_FALSE(bad.GetPrimaryColorCorrectionMatrix(rgb2yuv, yuv2rgb, result));
    EXPECT_TRUE(capture.Has("!IsValid()"));
    EXPECT_TRUE(result.IsIdentity());
}

// Covers the second half of the grade: the exponent of each channel, the optional normalisation
// around the curves, and the choice of luma weights by colour space.
TEST_F(ColourGrade, PrimaryCurvesAndRepresentation)
{
    Color::Matrix rgb2yuv, yuv2rgb;
    Matrices709(rgb2yuv, yuv2rgb);
    Color::Matrix pre, post;
    CEC::TransferFunctionParametersContainer curves;

    // Gray strength just below the threshold: exponents exactly 1.
    CCPrimary::InputParameters faint;
    faint.mWheel.mGray = CCPrimary::ColorWheel::Point(0.000009, 40.0);
    // The exponent is the reciprocal of the gamma, so 2.0 becomes 0.5. Channel 0 stays at its
    // default to show the effect of the tint alone.
    faint.mColorGamma[1] = 2.0;
    faint.GetPrimaryColorCorrectionCurves(yuv2rgb, Color::Matrix(), pre, post, curves);
    EXPECT_EQ(curves.mTransferFunctions[0].GetGamma(), 1.0);
    EXPECT_EQ(curves.mTransferFunctions[1].GetGamma(), 0.5);
    EXPECT_EQ(curves.mTransferFunctions[3].GetTransferFunctionMode(), ColorFormats::TransferFunctionModeLinear);
    // Exactly at the threshold the tint counts, so the comparison has to exclude only smaller
    // strengths.
    faint.mWheel.mGray.mStrength = 0.00001;
    faint.GetPrimaryColorCorrectionCurves(yuv2rgb, Color::Matrix(), pre, post, curves);
    EXPECT_NE(curves.mTransferFunctions[0].GetGamma(), 1.0);

    // A strong gray tint: the gray reference lands on the tinted gray.
    CCPrimary::InputParameters tint;
    // At 90 degrees the tint lies wholly on U. The target gray is therefore Y 0.5, U 0.3 * 0.5 =
    // 0.15 and V 0, converted back to RGB.
    tint.mWheel.mGray = CCPrimary::ColorWheel::Point(0.5, 90.0);
    tint.GetPrimaryColorCorrectionCurves(yuv2rgb, Color::Matrix(), pre, post, curves);
    const std::array<double, 4> target = yuv2rgb * std::array<double, 4>{0.5, 0.3 * 0.5, 0.0, 1.0};
    for (unsigned c = 0; c < 3; ++c)
        EXPECT_NEAR(std::pow(0.5, curves.mTransferFunctions[c].GetGamma()), target[c], 1e-12);

    // Normalised curves: a zero span keeps its row and gets gamma 1.
    CCPrimary::InputParameters normal;
    // Normalisation moves each row's output range onto 0..1 before the curve and back after it, so
    // that the curve acts on the full span.
    normal.mNormalizeCurves = true;
    normal.mColorGamma[0] = 2.0;
    normal.mColorGamma[1] = 2.0;
    // Row 0 always yields 0 and so has no span to divide by. Row 1 maps 0..1 onto 0.25..1.75, a
    // span of 1.5.
    const Color::Matrix matColor(0.0, 0.0, 0.0, 0.0, 1.5, 0.0, 0.0, 0.0, 1.0, 0.0, 0.25, 0.0, 1.0, 0.0);
    normal.GetPrimaryColorCorrectionCurves(yuv2rgb, matColor, pre, post, curves);
    EXPECT_EQ(curves.mTransferFunctions[0].GetGamma(), 1.0) << "span exactly 0";
    EXPECT_EQ(curves.mTransferFunctions[1].GetGamma(), 0.5);
    EXPECT_EQ(pre.GetMatrixData().m00, 1.0);
    EXPECT_EQ(pre.GetMatrixData().off0, 0.0);
    // The pre matrix computes (y - 0.25) / 1.5 and the post matrix undoes it with 1.5x + 0.25.
    EXPECT_DOUBLE_EQ(pre.GetMatrixData().m11, 1.0 / 1.5);
    EXPECT_DOUBLE_EQ(pre.GetMatrixData().off1, -0.25 / 1.5);
    EXPECT_EQ(post.GetMatrixData().m11, 1.5);
    EXPECT_EQ(post.GetMatrixData().off1, 0.25);

    // Representations by colour space.
    struct Space {
        const DataIDs::DataIDInteger& space;
        const DataIDs::DataIDInteger& representation;
    };
    // XYZ has no luma weights of its own here and gets the same representation as Rec. 709.
    for (const Space& s : {Space{DataItemsCEC::IDColorSpaceEBU, DataItemsCEC::IDColorRepresentationYPbPr601},
                           Space{DataItemsCEC::IDColorSpaceNTSC1953, DataItemsCEC::IDColorRepresentationYPbPr601},
                           Space{DataItemsCEC::IDColorSpaceRec2020, DataItemsCEC::IDColorRepresentationYPbPr2020},
                           Space{DataItemsCEC::IDColorSpaceRec709, DataItemsCEC::IDColorRepresentationYPbPr709},
                           Space{DataItemsCEC::IDColorSpaceXYZ, DataItemsCEC::IDColorRepresentationYPbPr709}}) {
        DataIDs::DataIDInteger representation;
        ASSERT_TRUE(CCPrimary::Analyzer::GetColorRepresentationFromColorSpace(s.space, representation));
        EXPECT_EQ(representation, s.representation) << s.space.GetName();
    }
    QemLog::Capture capture;
    // Set to a valid value first, so the number 0 found after the failed call proves that the
    // output was reset.
    DataIDs::DataIDInteger representation = DataItemsCEC::IDColorRepresentationRGB;
    EXPECT_FALSE(CCPrimary::Analyzer::GetColorRepresentationFromColorSpace(DataIDs::DataIDInteger(), representation));
    EXPECT_TRUE(capture.Has("!rColorSpaceId.IsValid()"));
    EXPECT_EQ(representation.GetID(), 0u);
    const CCPrimary::Analyzer analyser = Primary(CCPrimary::InputParameters(), DeviceHandleCPU());
    Color::Matrix a, b;
    // RGB is a valid identifier but has no luma and colour differences to convert to, so it is
    // refused just like bypass.
    EXPECT_FALSE(analyser.GetColorRepresentationMatrices(DataItemsCEC::IDColorRepresentationRGB, a, b));
    EXPECT_TRUE(capture.Has("rColorRepresentationId == DataItemsCEC::IDColorRepresentationRGB"));
    EXPECT_FALSE(analyser.GetColorRepresentationMatrices(DataIDs::DataIDInteger::Bypass(), a, b));
    EXPECT_TRUE(capture.Has("rColorRepresentationId == data_item_id_t::Bypass()"));

    // EBU grades with the 601 weights: saturation -1 gives 601 luma.
    CCPrimary::InputParameters gray;
    gray.mSaturation = -1.0;
    const CCPrimary::Analyzer ebu = Primary(gray, DeviceHandleCPU(), DataItemsCEC::IDColorSpaceEBU);
    ASSERT_TRUE(ebu.IsValid());
    // Pure red goes in, so each output channel equals red's weight. Blue is read because it would
    // be 0 without the desaturation.
    EXPECT_NEAR(Apply(ebu.mParametersQemSw.mMatColor, 1.0, 0.0, 0.0)[2], 0.299, 1e-4);
}

// Follows the host analysis up to the render record, first with neutral parameters, then with
// normalised curves, and at last with a record that was never filled.
TEST_F(ColourGrade, PrimaryHostAnalysisAndRecord)
{
    const CCPrimary::Analyzer identity = Primary(CCPrimary::InputParameters(), DeviceHandleCPU());
    ASSERT_TRUE(identity.IsValid());
    const CCPrimary::ParametersQemSw& sw = identity.mParametersQemSw;
    EXPECT_TRUE(sw.mMatColor.IsSimilar(Color::Matrix(), 9));
    for (unsigned c = 0; c < 3; ++c)
        EXPECT_EQ(sw.mCurves.mTransferFunctions[c].GetGamma(), 1.0);
    // The board's LUT is built only for a board device, so a host analysis must leave it unset.
    EXPECT_FALSE(identity.mParametersQemHw.mLut.IsValid()) << "no board record on the host";

    // The render record folds the normalising pre matrix into the colour
    // matrix and keeps the post diagonal.
    CCPrimary::InputParameters normal;
    // The order offset then gain gives (x + 0.2) * 0.5 = 0.5x + 0.1 for red, which is the row the
    // checks below start from.
    normal.mNormalizeCurves = true;
    normal.mColorGain[0] = -0.5;
    normal.mColorOffset[0] = 0.2;
    normal.mColorGamma[0] = 2.0;
    const CCPrimary::Analyzer analysed = Primary(normal, DeviceHandleCPU());
    ASSERT_TRUE(analysed.IsValid());
    // The conversion multiplies the pre matrix into the colour matrix, so the renderer needs only
    // one matrix before the curves.
    const DataTypes::CCPrimaryRenderParametersQemSw record = analysed.mParametersQemSw;
    ASSERT_TRUE(record.IsValid());
    // Set because normalisation leaves a step to be done after the curves. The custom curves,
    // tested below, leave it unset.
    EXPECT_TRUE(record.mApplyMatCurvesPost);
    // Row 0: 0.5 x + 0.1, span 0.5; pre maps it onto x, post back.
    EXPECT_NEAR(record.mMatColor.m00, 1.0f, 1e-6);
    EXPECT_NEAR(record.mMatColor.off0, 0.0f, 1e-6);
    EXPECT_NEAR(record.mMatCurvesPost.m00, 0.5f, 1e-6);
    EXPECT_NEAR(record.mMatCurvesPost.off0, 0.1f, 1e-6);
    EXPECT_EQ(record.mCurves.mParameters[0].mGamma, 0.5f);

    // A record that is not valid converts to the default after logging.
    QemLog::Capture capture;
    CCPrimary::ParametersQemSw empty;
    // A conversion operator has no status to return, so the caller has to check IsValid on the
    // result.
    const DataTypes::CCPrimaryRenderParametersQemSw fallback = empty;
    EXPECT_TRUE(capture.Has("!mActiveAreaSrc.IsValid()"));
    EXPECT_TRUE(capture.Has("!IsValid()"));
    EXPECT_FALSE(fallback.IsValid());
    // With the areas filled in, validation gets past its first check and reaches the curve modes,
    // which are still at their defaults.
    empty.mActiveAreaSrc = empty.mActiveAreaDst = kArea;
    EXPECT_FALSE(empty.IsValid());
    EXPECT_TRUE(capture.Has("All color transfer function modes must be set to plain gamma (and alpha to linear)."));
}

// Compares the reordered matrices with the plain product, so the test depends on the meaning of
// the flags and not on single coefficients.
TEST(ColourGradeMatrix, BoardComponentOrder)
{
    // The values differ from one another, so a swapped row or column shows up. They are also exact
    // in binary, which allows EXPECT_EQ: y is 140.5, 320.25, 500.125 and 65537.5.
    const Color::Matrix m(1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 0.5, 0.25, 0.125, 0.75, 65536.0);
    const std::array<double, 4> x = {10.0, 20.0, 30.0, 2.0};
    // The board's order is G, B, R on both sides: (x1, x2, x0) in, (y1, y2,
    // y0) out.
    const std::array<double, 4> y = m * x;
    const std::array<double, 4> board_in = {x[1], x[2], x[0], x[3]};
    // With the first flag set both sides use the board's order, so the result reads 320.25,
    // 500.125, 140.5.
    const std::array<double, 4> both = ConvertMatrixQemHw(m, true, false, false) * board_in;
    EXPECT_EQ(both[0], y[1]);
    EXPECT_EQ(both[1], y[2]);
    EXPECT_EQ(both[2], y[0]);
    EXPECT_EQ(both[3], y[3]);
    // The second flag alone reorders the output and takes the input as R, G, B.
    const std::array<double, 4> out_only = ConvertMatrixQemHw(m, false, true, false) * x;
    EXPECT_EQ(out_only[0], y[1]);
    EXPECT_EQ(out_only[2], y[0]);
    // With neither flag only the input is in board order and the output stays R, G, B.
    const std::array<double, 4> in_only = ConvertMatrixQemHw(m, false, false, false) * board_in;
    EXPECT_EQ(in_only[0], y[0]);
    EXPECT_EQ(in_only[1], y[1]);
    // The last flag divides the offsets by 65536 and leaves the scales alone. The offsets are
    // reordered as well: green's 0.25 comes first and red's 0.5 last.
    const Color::MatrixData scaled = ConvertMatrixQemHw(m, true, false, true).GetMatrixData();
    EXPECT_EQ(scaled.off0, 0.25 / 65536.0);
    EXPECT_EQ(scaled.off2, 0.5 / 65536.0);
    EXPECT_EQ(scaled.alpha_offset, 1.0);
    EXPECT_EQ(scaled.alpha_scale, 0.75);
}

// A LUT is used in place when its layout already suits the software curves and converted
// otherwise. The cases tell the two apart by comparing node addresses.
TEST_F(ColourGrade, CustomHostAnalysis)
{
    // Default InputParameters: identity curves.
    const CCCustom::Analyzer identity(CCCustom::InputParameters(), DeviceHandleCPU(), DataSetCEC::GetInstance(),
                                      DataTypes::PixelFloat(), kArea, kArea);
    ASSERT_TRUE(identity.IsValid());
    EXPECT_NEAR(CurveAt(identity.mParametersQemSw.mCurves.mTransferFunctions[1], 0.3f), 0.3f, 1e-6);

    // Float planar RGBA, 4097 nodes, pitch 16388: the curves read the
    // input's own nodes.
    TestLut1d direct(4097, LutNodeTypeFloat32, LutComponentOrderRGBA, Invert);
    ASSERT_EQ(direct.pitch, 16388u);
    const CCCustom::Analyzer shared = Custom(direct.lut, DeviceHandleCPU());
    ASSERT_TRUE(shared.IsValid());
    // Plane c starts c * 16388 bytes into the block, so equal addresses prove that nothing was
    // copied.
    for (unsigned c = 0; c < 4; ++c)
        EXPECT_EQ(CurveNodes(shared.mParametersQemSw.mCurves.mTransferFunctions[c]),
                  reinterpret_cast<const float*>(static_cast<const char*>(direct.Data()) + c * 16388));

    // The same LUT in 16-bit codes: four converted float LUTs of 4097 nodes.
    TestLut1d codes(4097, LutNodeTypeUInt16, LutComponentOrderRGBA,
                    [](unsigned c, double x) { return c == 3 ? x : x * x; });
    const CCCustom::Analyzer converted = Custom(codes.lut, DeviceHandleCPU());
    ASSERT_TRUE(converted.IsValid());
    const CEC::TransferFunctionParameters* curves = converted.mParametersQemSw.mCurves.mTransferFunctions;
    for (unsigned c = 0; c < 4; ++c) {
        ASSERT_TRUE(curves[c].mpLut1d);
        EXPECT_EQ(curves[c].mpLut1d->GetParams().mNumNodes, 4097u);
        EXPECT_EQ(curves[c].mpLut1d->GetParams().mNodeType, LutNodeTypeFloat32);
    }
    // Each plane of a four-channel LUT gets memory of its own, in contrast to the mono case below.
    EXPECT_NE(CurveNodes(curves[0]), CurveNodes(curves[1]));
    // The position 0.5 falls exactly on node 2048, so the tolerance only has to cover the rounding
    // to 16-bit codes.
    EXPECT_NEAR(CurveAt(curves[0], 0.5f), 0.25f, 1e-4);
    EXPECT_NEAR(CurveAt(curves[3], 0.5f), 0.5f, 1e-4);

    // Mono: R, G and B share one converted memory and alpha is linear; a
    // float mono LUT whose pitch is no multiple of 4 is converted too.
    const auto check_mono = [this](const TestLut1d& rMono) {
        const CCCustom::Analyzer analysed = Custom(rMono.lut, DeviceHandleCPU());
        ASSERT_TRUE(analysed.IsValid());
        const CEC::TransferFunctionParameters* m = analysed.mParametersQemSw.mCurves.mTransferFunctions;
        // Different from the source address, which proves the conversion. The addresses of R, G
        // and B are then compared with one another to prove the sharing.
        EXPECT_NE(CurveNodes(m[0]), static_cast<const float*>(rMono.Data()));
        EXPECT_EQ(CurveNodes(m[0]), CurveNodes(m[1]));
        EXPECT_EQ(CurveNodes(m[0]), CurveNodes(m[2]));
        EXPECT_EQ(m[3].GetTransferFunctionMode(), ColorFormats::TransferFunctionModeLinear);
        // The falling curve gives 1 - 0.25 = 0.75, read from blue to show that the shared nodes
        // also serve the last colour channel.
        EXPECT_NEAR(CurveAt(m[2], 0.25f), 0.75f, 1e-4);
        const DataTypes::CCPrimaryRenderParametersQemSw record = analysed.mParametersQemSw;
        EXPECT_TRUE(record.IsValid());
        EXPECT_FALSE(record.mApplyMatCurvesPost);
    };
    check_mono(TestLut1d(257, LutNodeTypeUInt16, LutComponentOrderMono, Invert));
    // Same node type as a LUT used in place, but with a pitch of 1030 bytes, which cannot be
    // expressed as a whole number of floats.
    check_mono(TestLut1d(257, LutNodeTypeFloat32, LutComponentOrderMono, Invert, 2));

    // Out of memory on the conversion path: status 5 without the
    // allocation's log line.
    mHost.Pool().SetExhausted(true);
    QemLog::Capture capture;
    const CCCustom::Analyzer starved = Custom(codes.lut, DeviceHandleCPU());
    // Switched back before the checks, so that no later allocation in this test is affected.
    mHost.Pool().SetExhausted(false);
    EXPECT_EQ(starved.GetErrorStatus(), StatusErrorBufferAllocation);
    EXPECT_FALSE(capture.HasPart("AllocateLutMemory"));
    // The analysis notices the shortage by counting the converted memories, and this is the
    // condition it logs.
    EXPECT_TRUE(capture.Has("lut_memorys_dst.size() != num_components"));
}

// A LUT can be valid in itself and still be refused by the custom curves, which accept only the
// normalised section range.
TEST_F(ColourGrade, CustomRefusesOtherSectionRanges)
{
    TestLut1d nodes(5, LutNodeTypeFloat32, LutComponentOrderRGBA, Ramp);
    LutParameters1d params = nodes.params;
    params.mSectionRange = LutSectionRangeQemSw;
    params.mSections[0] = LutSectionParameters(Point(0.0, 0.0), Point(1.0, 4.0));
    // Reuses the nodes under changed parameters, so the section range is what sets this LUT apart
    // from one that is accepted.
    const Lut1d lut(params, nodes.lut.GetLutFront());
    // Makes sure that the refusal below comes from the analysis and not from a broken LUT.
    ASSERT_TRUE(lut.IsValid());
    QemLog::Capture capture;
    const CCCustom::Analyzer analysed = Custom(lut, DeviceHandleCPU());
    EXPECT_FALSE(analysed.IsValid());
    EXPECT_TRUE(capture.Has("mInputParams.GetLut1d().GetParams().mSectionRange != Color::LutSectionRangeNormalized"));
}

// The simulated board with one render device.
class ColourGradeBoard : public ColourGrade, protected pcftest::BoardRender {
protected:
    // The board base gets the complete profile here, while the board itself is opened later in
    // SetUp.
    ColourGradeBoard()
        : BoardRender(qemtest::StandardBoardProfile() + R"(
[device QEMDriver2]
boardtype = 20
devicetype = 10
memory = 0x1000000
clock = manual
render = 1
)")
    {
    }
    void SetUp() override
    {
        OpenBoardRender();
        // OpenBoardRender reports failures through ASSERT, which only ends that call, so the
        // device handle must not be made from unset values.
        if (HasFatalFailure())
            return;
        mDevice = std::make_unique<DeviceHandleQEMHW>(QEMHWRenderHandle(mSv, mRender));
        ASSERT_TRUE(mDevice->IsValid());
    }
    // The handle goes before the board it refers to is closed.
    void TearDown() override
    {
        mDevice.reset();
        CloseBoardRender();
    }
    // Start of plane c, computed in bytes from the linear pitch. It fits LUTs with 32-bit nodes,
    // as the board's layout has.
    static const std::uint32_t* Plane(const Lut1d& rLut, unsigned c)
    {
        return reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(rLut.GetLutFront().GetBufferPointer()) +
                                                      c * rLut.GetParams().GetLinearLinePitch());
    }
    std::unique_ptr<DeviceHandleQEMHW> mDevice;
};

// Checks the board LUT, the matrix and their render form for one grade, then repeats the analysis
// without memory.
TEST_F(ColourGradeBoard, PrimaryBoardAnalysis)
{
    CCPrimary::InputParameters params;
    params.mColorGamma[0] = 2.0;
    params.mColorGain[1] = 0.5;
    const CCPrimary::Analyzer analysed = Primary(params, *mDevice);
    ASSERT_TRUE(analysed.IsValid());
    const CCPrimary::ParametersQemHw& hw = analysed.mParametersQemHw;
    EXPECT_EQ(hw.mLut.GetParams(), LutParameters1d::CreateQemHwParameters());
    // R follows x^0.5, alpha stays the ramp.
    EXPECT_NEAR(Plane(hw.mLut, 0)[1024], std::sqrt(0.25) * 65535.0, 1.0);
    // Node 1024 of 4096 steps lies at 0.25. Alpha has no grade, so the code there is about 16384,
    // whereas red reaches about 32768 through the square root.
    EXPECT_NEAR(Plane(hw.mLut, 3)[1024], 0.25 * 65535.0, 1.0);
    // The analysis result keeps the matrix in R, G, B order. Reordering happens only in the
    // conversion to the render form.
    EXPECT_EQ(hw.mMatColor, analysed.mParametersQemSw.mMatColor);
    const CCPrimary::RenderParametersQemHw render = hw;
    ASSERT_TRUE(render.IsValid());
    // The gain of G (1.5) lands first in the board's G, B, R order.
    EXPECT_NEAR(render.mMatColor.m00, 1.5f, 1e-6);
    // Red's gain of 1.0 has moved to the last place of the diagonal.
    EXPECT_NEAR(render.mMatColor.m22, 1.0f, 1e-6);

    // No memory for the board LUT: status 5, no log line for the LUT step.
    mHost.Pool().SetExhausted(true);
    QemLog::Capture capture2;
    const CCPrimary::Analyzer starved = Primary(params, *mDevice);
    EXPECT_FALSE(starved.IsValid());
    EXPECT_EQ(starved.GetErrorStatus(), StatusErrorBufferAllocation);
    EXPECT_FALSE(capture2.HasPart("CreateLut1dQemHw"));
    // Ends the shortage, which also covered the checks above because none of them needs the pool.
    mHost.Pool().SetExhausted(false);
}

// Three ways to the board LUT: codes widened from a mono source, a finer LUT resampled, and a
// matching LUT passed on as it is.
TEST_F(ColourGradeBoard, CustomBoardAnalysis)
{
    // Mono: the curve on R, G and B, the alpha line the identity ramp.
    TestLut1d mono(4097, LutNodeTypeUInt16, LutComponentOrderMono, Invert);
    // At node 1024 the ramp rounds 0.25 * 65535 = 16383.75 to 16384, and the falling curve gives
    // 49151, the same as 65535 - 16384.
    const CCCustom::Analyzer analysed = Custom(mono.lut, *mDevice);
    ASSERT_TRUE(analysed.IsValid());
    const Lut1d& hw = analysed.mParametersQemHw.mLut;
    for (unsigned c = 0; c < 3; ++c)
        EXPECT_EQ(Plane(hw, c)[1024], 65535u - 16384u) << c;
    EXPECT_EQ(Plane(hw, 3)[1024], 16384u);
    EXPECT_EQ(Plane(hw, 3)[4096], 65535u);

    // More than 4097 nodes: resampled down to the board's 4097.
    TestLut1d fine(8193, LutNodeTypeFloat32, LutComponentOrderRGBA, [](unsigned, double x) { return x * x; });
    const CCCustom::Analyzer resampled = Custom(fine.lut, *mDevice);
    ASSERT_TRUE(resampled.IsValid());
    EXPECT_EQ(resampled.mParametersQemHw.mLut.GetParams().mNumNodes, 4097u);
    // Node 2048 lies at 0.5, which is node 4096 of the finer LUT. Its value 0.25 becomes the code
    // 16384.
    EXPECT_EQ(Plane(resampled.mParametersQemHw.mLut, 1)[2048], 16384u);

    // Already in the board's layout: shared, nothing allocated (it works
    // with the pool exhausted).
    const LutParameters1d board = LutParameters1d::CreateQemHwParameters();
    TestLut1d layout(4097, LutNodeTypeUInt32, LutComponentOrderRGBA, Ramp, 0, board.mSections.front());
    // Sharing is only possible when the parameters match completely, the section included, so this
    // is a condition for the checks below.
    ASSERT_EQ(layout.params, board);
    // An exhausted pool turns a hidden copy into a failure, which comparing results alone would
    // not show.
    mHost.Pool().SetExhausted(true);
    const CCCustom::Analyzer direct = Custom(layout.lut, *mDevice);
    mHost.Pool().SetExhausted(false);
    ASSERT_TRUE(direct.IsValid());
    EXPECT_EQ(direct.mParametersQemHw.mLut.GetLutFront(), layout.lut.GetLutFront());
}

// Fills a board process by hand to test which grades it accepts and where, then lets the
// operations create one themselves.
TEST_F(ColourGradeBoard, BoardProcessTakesGradesOnItsInputSide)
{
    const OperationParametersCCPrimary primary{CCPrimary::InputParameters()};
    const OperationParametersCCCustom custom{CCCustom::InputParameters()};
    OperationParametersQEMHWProcess process;
    QemLog::Capture capture;
    EXPECT_FALSE(process.AppendOperationParametersOutput(primary));
    EXPECT_TRUE(
        capture.Has("Unsupported OperationParameters! - Can not be added to this OperationParametersQEMHWProcess"));
    ASSERT_TRUE(process.AppendOperationParametersInput(primary, 0));
    // One grade per source: the custom curves exclude the primary grade.
    EXPECT_FALSE(process.AppendOperationParametersInput(custom, 0));
    EXPECT_TRUE(capture.Has("The parameters for the given type are already set"));
    // Cleared because the next refusal logs the same text and would otherwise be found already
    // present.
    capture.Clear();
    EXPECT_FALSE(process.AppendOperationParametersInput(primary, 0));
    EXPECT_TRUE(capture.Has("The parameters for the given type are already set"));
    // The limit of one grade counts per source, so source 1 still accepts the curves.
    ASSERT_TRUE(process.AppendOperationParametersInput(custom, 1));

    // On the board each kind becomes a board process holding it on its input
    // side for source 0.
    OperationParametersCCPrimary board_primary{CCPrimary::InputParameters()};
    OperationParametersCCCustom board_custom{CCCustom::InputParameters()};
    // From here on the operation creates a board process instead of the host renderer.
    ASSERT_TRUE(board_primary.SetDeviceType(Resource::DeviceQEMHW));
    ASSERT_TRUE(board_custom.SetDeviceType(Resource::DeviceQEMHW));
    const RenderResourceCPU cpu{DeviceHandleCPU(), DeviceContextCPU(1)};
    std::shared_ptr<BufferContext> image;
    ASSERT_EQ(BufferMemory::AllocateMemory(image, DeviceHandleCPU(),
                                           ImageParameters(ImageFormat(16, 8, ImageFormats::ImageFieldType()),
                                                           ColorEncoding(DataFormat::CreateDataFormatWorkingFloat(),
                                                                         ColorFormat::CreateColorFormatWorkingRGBA()))),
              StatusSuccess);
    const ImageParameters working = image->GetBufferImage(0)->GetImageParameters();
    // The casts give both list elements one common pointer type, which the loop needs to deduce
    // its list.
    for (const OperationParameters* p : {static_cast<const OperationParameters*>(&board_primary),
                                         static_cast<const OperationParameters*>(&board_custom)}) {
        const auto made = p->CreateRenderOperation(cpu, {image}, image, DataSetCEC::GetInstance(), working);
        ASSERT_NE(made, nullptr);
        EXPECT_NE(dynamic_cast<const RenderOperationQEMHWProcess*>(made.get()), nullptr);
        // Creation still returns an object, so callers have to check the error status and not only
        // for null.
        EXPECT_NE(made->GetErrorStatus(), StatusSuccess) << "a host resource cannot run the board process";
    }
}

// Both kinds through their operations on host images.
class ColourGradeOperation : public ColourGrade {
protected:
    static ImageParameters FloatRgba(std::uint64_t width, std::uint64_t height)
    {
        return ImageParameters(
            ImageFormat(width, height, ImageFormats::ImageFieldType()),
            ColorEncoding(DataFormat::CreateDataFormatWorkingFloat(), ColorFormat::CreateColorFormatWorkingRGBA()));
    }
    // Allocates a single host image. A failure is recorded but does not stop the test, since this
    // function returns a value.
    std::shared_ptr<BufferContext> Image(const ImageParameters& rParams)
    {
        std::shared_ptr<BufferContext> context;
        EXPECT_EQ(BufferMemory::AllocateMemory(context, DeviceHandleCPU(), rParams), StatusSuccess);
        return context;
    }
    static DataTypes::PixelFloat& Pixel(const std::shared_ptr<BufferContext>& rContext, std::uint64_t x,
                                        std::uint64_t y)
    {
        const BufferData* data = rContext->GetBufferImage(0)->GetMemoryBuffer();
        // The line pitch is in bytes and may exceed the width, so the row is found in bytes first
        // and only then indexed as pixels. x and y must lie inside the image.
        auto* line = static_cast<unsigned char*>(data->GetDataAddress()) + y * data->GetBufferLinePitch();
        return reinterpret_cast<DataTypes::PixelFloat*>(line)[x];
    }
    static void RunAll(RenderOperation& rOperation)
    {
        // Runs until no job is left. Each job is handed back after use, and the destination is
        // complete only when the loop has ended.
        while (RenderJob* job = rOperation.GetRenderJob()) {
            job->IssueRenderJob();
            RenderJob::ReturnRenderJob(job);
        }
    }
    // Red rises from 0 to 1 across the columns and green down the rows, while blue and alpha are
    // constant. Every pixel of the 16 x 8 image thus has its own known colour.
    void FillSource(const std::shared_ptr<BufferContext>& rSource)
    {
        for (std::uint64_t y = 0; y < 8; ++y)
            for (std::uint64_t x = 0; x < 16; ++x) {
                DataTypes::PixelFloat& p = Pixel(rSource, x, y);
                p[0] = x / 15.0f;
                p[1] = y / 7.0f;
                p[2] = 0.25f;
                p[3] = 0.75f;
            }
    }
    const RenderResourceCPU mCpu{DeviceHandleCPU(), DeviceContextCPU(4)};
};

// Renders the grade from start to end and compares each pixel, then builds the operation directly
// with bad arguments to reach its own checks.
TEST_F(ColourGradeOperation, SaturationMinusOneTurnsTheImageGray)
{
    CCPrimary::InputParameters params;
    params.mSaturation = -1.0;
    OperationParametersCCPrimary operation{params};
    ASSERT_TRUE(operation.SetDeviceType(Resource::DeviceCPU));
    const auto source = Image(FloatRgba(16, 8));
    const auto dest = Image(FloatRgba(16, 8));
    FillSource(source);
    const auto made =
        operation.CreateRenderOperation(mCpu, {source}, dest, DataSetCEC::GetInstance(), FloatRgba(16, 8));
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->GetErrorStatus(), StatusSuccess);
    const auto* primary = dynamic_cast<const RenderOperationCCPrimary*>(made.get());
    ASSERT_NE(primary, nullptr);
    // No colour space was given to the grade, so the one of the working image is used.
    EXPECT_EQ(primary->GetColorSpaceWrk(), DataItemsCEC::IDColorSpaceXYZ);
    RunAll(*made);
    for (std::uint64_t y = 0; y < 8; ++y)
        for (std::uint64_t x = 0; x < 16; ++x) {
            const DataTypes::PixelFloat& p = Pixel(dest, x, y);
            // The working space has no representation of its own: 709.
            const float luma = 0.2126f * (x / 15.0f) + 0.7152f * (y / 7.0f) + 0.0722f * 0.25f;
            EXPECT_NEAR(p[0], luma, 1e-4);
            EXPECT_NEAR(p[1], luma, 1e-4);
            EXPECT_NEAR(p[2], luma, 1e-4);
            // Alpha is compared exactly, because a colour grade must pass it through without any
            // arithmetic that rounds.
            EXPECT_EQ(p[3], 0.75f);
        }

    // Two sources: not valid and no source image.
    QemLog::Capture capture;
    // Constructed directly, because the constructor sets an error status instead of throwing and
    // can then be questioned.
    const RenderOperationCCPrimary two(mCpu, {source, source}, dest, DataSetCEC::GetInstance(), operation,
                                       DataItemsCEC::IDColorSpaceRec709);
    EXPECT_NE(two.GetErrorStatus(), StatusSuccess);
    EXPECT_FALSE(two.GetBufferImageSrc());
    EXPECT_TRUE(capture.Has("mSourceContexts.size() != 1u"));

    // An invalid working colour space fails the primary's own check.
    const RenderOperationCCPrimary nospace(mCpu, {source}, dest, DataSetCEC::GetInstance(), operation,
                                           DataIDs::DataIDInteger());
    EXPECT_EQ(nospace.GetErrorStatus(), StatusError);
    EXPECT_TRUE(capture.Has("!mColorSpaceWrk.IsValid()"));
}

// Proves the order of matrix and curves, and that alpha has a curve of its own.
TEST_F(ColourGradeOperation, CustomCurvesRenderOnTheCpu)
{
    TestLut1d curves(5, LutNodeTypeUInt16, LutComponentOrderRGBA,
                     [](unsigned c, double x) { return c == 0 ? 1.0 - x : (c == 3 ? 0.5 : x); });
    // Halves red before the falling curve. At red 1 this gives 1 - 0.5 = 0.5, while curve first
    // and matrix second would give 0.
    const Color::Matrix half(0.5, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0);
    OperationParametersCCCustom operation{CCCustom::InputParameters(half, curves.lut)};
    ASSERT_TRUE(operation.SetDeviceType(Resource::DeviceCPU));
    const auto source = Image(FloatRgba(16, 8));
    const auto dest = Image(FloatRgba(16, 8));
    FillSource(source);
    const auto made =
        operation.CreateRenderOperation(mCpu, {source}, dest, DataSetCEC::GetInstance(), FloatRgba(16, 8));
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->GetErrorStatus(), StatusSuccess);
    RunAll(*made);
    // Columns 0, 5, 10 and 15 have red at 0, 1/3, 2/3 and 1. The curves are straight lines, so
    // values between the five nodes are exact apart from code rounding.
    for (std::uint64_t x = 0; x < 16; x += 5) {
        const DataTypes::PixelFloat& p = Pixel(dest, x, 3);
        EXPECT_NEAR(p[0], 1.0f - 0.5f * (x / 15.0f), 1e-4);
        EXPECT_NEAR(p[1], 3 / 7.0f, 1e-4);
        EXPECT_NEAR(p[2], 0.25f, 1e-4);
        // The constant alpha curve replaces the 0.75 of the source.
        EXPECT_NEAR(p[3], 0.5f, 1e-4);
    }
}

// Two rules of equality are tested: a primary grade compares its values exactly, and custom curves
// compare which LUT memory they use.
TEST_F(ColourGradeOperation, EqualityByKind)
{
    const OperationParametersCCPrimary primary{CCPrimary::InputParameters()};
    const auto clone = primary.Clone();
    ASSERT_TRUE(clone);
    EXPECT_TRUE(primary.IsEqual(*clone));
    // Each floating-point value changed by its smallest step.
    const std::function<double&(CCPrimary::InputParameters&)> fields[] = {
        [](auto& p) -> double& { return p.mContrast.mValue[1]; },
        [](auto& p) -> double& { return p.mContrast.mMax; },
        [](auto& p) -> double& { return p.mHue; },
        [](auto& p) -> double& { return p.mColorGamma[2]; },
        [](auto& p) -> double& { return p.mWheel.mWhite.mAngle; },
        [](auto& p) -> double& { return p.mWheel.mGrayLumaReference; },
    };
    for (const auto& field : fields) {
        CCPrimary::InputParameters params;
        double& v = field(params);
        // Moves the value to the next double towards 10, for a field at 0 the smallest positive
        // number. A comparison with any tolerance would miss it.
        v = std::nextafter(v, 10.0);
        EXPECT_FALSE(primary.IsEqual(OperationParametersCCPrimary(params)));
    }
    CCPrimary::InputParameters other_space;
    other_space.mColorSpaceWrk = DataItemsCEC::IDColorSpaceRec2020;
    EXPECT_FALSE(primary.IsEqual(OperationParametersCCPrimary(other_space)));

    // Custom curves: the same memory, not the same values.
    TestLut1d lut(5, LutNodeTypeFloat32, LutComponentOrderRGBA, Ramp);
    // Equal nodes in a separate block. Two operations made from such twins count as different,
    // even though they would render alike.
    TestLut1d same_values(5, LutNodeTypeFloat32, LutComponentOrderRGBA, Ramp);
    const OperationParametersCCCustom custom{CCCustom::InputParameters(Color::Matrix(), lut.lut)};
    const auto custom_clone = custom.Clone();
    EXPECT_TRUE(custom.IsEqual(*custom_clone));
    EXPECT_FALSE(
        custom.IsEqual(OperationParametersCCCustom{CCCustom::InputParameters(Color::Matrix(), same_values.lut)}));
    Color::Matrix nudged;
    // The smallest positive double, so the matrix part is compared exactly too.
    nudged.SetColorOffset(1, std::numeric_limits<double>::denorm_min());
    EXPECT_FALSE(custom.IsEqual(OperationParametersCCCustom{CCCustom::InputParameters(nudged, lut.lut)}));

    // Across kinds: the downcast fails.
    QemLog::Capture capture;
    // A reference cast that fails throws, so the comparison has to catch this and answer false
    // after logging it.
    EXPECT_FALSE(primary.IsEqual(custom));
    EXPECT_TRUE(capture.Has("OperationParametersCC const & r_rhs = dynamic_cast<OperationParametersCC const &>(rRhs)"));
    EXPECT_FALSE(custom.IsEqual(primary));
    CCPrimary::InputParameters bad;
    bad.mHue = 400.0;
    // An invalid right-hand side is never equal, and the reason is logged.
    EXPECT_FALSE(primary.IsEqual(OperationParametersCCPrimary(bad)));
    EXPECT_TRUE(capture.Has("!rRhs.IsValid()"));

    std::vector<int> devices;
    ASSERT_TRUE(custom.GetSupportedDevices(devices));
    // The order is part of the check: the CPU is listed before the board.
    EXPECT_EQ(devices, (std::vector<int>{Resource::DeviceCPU, Resource::DeviceQEMHW}));
}

} // namespace
