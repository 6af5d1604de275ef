/*
 * Turns the controls of the primary grade into one colour matrix followed by a gamma curve for
 * each of R, G and B. The Analyzer picks a Y'CbCr representation for the working colour space,
 * reads its matrices from the data set and has InputParameters build first the colour matrix and
 * then the curves. That order matters, because normalised curves take their black and white from
 * the matrix. The host result keeps the curve matrices apart until it is converted to render
 * parameters; the board analysis runs the host analysis first and bakes curves and curve matrices
 * into a 1D LUT.
 */
#include "pcf/pcf/pcf_operation_cc_primary_analyzer.h"

#include "pcf/pcf/PCFUtilsMath.h"
#include "pcf/pcf/pcf_operation_qemhw_matrix.h"

#include <array>
#include <cmath>

namespace ProcessingCoreFramework {
namespace ColorCorrection {
namespace CCPrimary {

namespace {

// Slack at both ends of each range, so that rounding does not reject a limit value: with an upper
// limit of 1.0, 1.000005 passes and 1.00002 fails. Accepted values are not clamped and keep their
// excess.
constexpr double kRangeTolerance = 0.00001;
constexpr double kGrayStrengthMin = 0.00001;

double Radians(double degrees)
{
    return degrees * 3.141592653589793 / 180.0;
}

// A matrix in the Y'CbCr representation applied to RGB.
Color::Matrix InRgb(const Color::Matrix& rYuvMatrix, const Color::Matrix& rRgb2Yuv, const Color::Matrix& rYuv2Rgb)
{
    // Products apply from right to left: RGB goes to Y'CbCr, is adjusted there and comes back. An
    // offset in the Y'CbCr matrix is carried into RGB the same way.
    return rYuv2Rgb * rYuvMatrix * rRgb2Yuv;
}

// Scales each component and adds its offset, without mixing components. Alpha passes through with
// scale 1 and offset 0.
Color::Matrix Diagonal(double d0, double d1, double d2, double o0 = 0.0, double o1 = 0.0, double o2 = 0.0)
{
    return Color::Matrix(d0, 0.0, 0.0, 0.0, d1, 0.0, 0.0, 0.0, d2, o0, o1, o2, 1.0, 0.0);
}

// Element by element: the nine coefficients, the offsets and both alpha
// values.
Color::Matrix Add(const Color::Matrix& rA, const Color::Matrix& rB)
{
    const Color::MatrixData& a = rA.GetMatrixData();
    const Color::MatrixData& b = rB.GetMatrixData();
    Color::MatrixData r;
    for (unsigned i = 0; i < Color::MatrixData::Count; ++i)
        r[i] = a[i] + b[i];
    return Color::Matrix(r.m00, r.m01, r.m02, r.m10, r.m11, r.m12, r.m20, r.m21, r.m22, r.off0, r.off1, r.off2,
                         r.alpha_scale, r.alpha_offset);
}

bool AllInRange(const double (&values)[3], double lo, double hi)
{
    bool in_range = true;
    for (double v : values)
        in_range = IsInRange(v, lo, hi) && in_range;
    return in_range;
}

} // namespace

// A NaN fails both comparisons and is therefore out of range.
bool IsInRange(double v, double lo, double hi)
{
    return lo - kRangeTolerance <= v && v <= hi + kRangeTolerance;
}

Contrast::Contrast(const double (&value)[3], const double (&pivot)[3], double max) : mMax(max)
{
    for (unsigned i = 0; i < 3; ++i) {
        mValue[i] = value[i];
        mPivot[i] = pivot[i];
    }
}

bool Contrast::IsValid() const
{
    static const char* const value_texts[3] = {"!IsInRange(mValue[0], -1.0, 1.0)", "!IsInRange(mValue[1], -1.0, 1.0)",
                                               "!IsInRange(mValue[2], -1.0, 1.0)"};
    static const char* const pivot_texts[3] = {"!IsInRange(mPivot[0], 0.0, 1.0)", "!IsInRange(mPivot[1], 0.0, 1.0)",
                                               "!IsInRange(mPivot[2], 0.0, 1.0)"};
    for (unsigned i = 0; i < 3; ++i)
        if (!IsInRange(mValue[i], -1.0, 1.0)) {
            PCF_FAILED(value_texts[i]);
            return false;
        }
    for (unsigned i = 0; i < 3; ++i)
        if (!IsInRange(mPivot[i], 0.0, 1.0)) {
            PCF_FAILED(pivot_texts[i]);
            return false;
        }
    // A NaN fails as well.
    if (!(mMax >= 2.0)) {
        PCF_FAILED("mMax < 2.0");
        return false;
    }
    return true;
}

Color::Matrix Contrast::GetMatrix() const
{
    double k[3];
    for (unsigned i = 0; i < 3; ++i) {
        // The slope runs in two straight pieces that meet at 1: values from -1 to 0 give 0 to 1,
        // values from 0 to 1 give 1 to mMax. With mMax = 4 and a value of 0.5, t is 1.5 and the
        // slope is -2 + 3 x 1.5 = 2.5.
        const double t = mValue[i] + 1.0;
        k[i] = t <= 1.0 ? t : (2.0 - mMax) + (mMax - 1.0) * t;
    }
    // The offset keeps the pivot in place, because k x pivot + (1 - k) x pivot = pivot. With slope
    // 2.5 and pivot 0.5 the offset is -0.75: 0.5 stays 0.5 and 0.6 becomes 0.75.
    return Diagonal(k[0], k[1], k[2], (1.0 - k[0]) * mPivot[0], (1.0 - k[1]) * mPivot[1], (1.0 - k[2]) * mPivot[2]);
}

bool LumaAdjust::IsValid() const
{
    if (!IsInRange(mLift, -1.0, 1.0)) {
        PCF_FAILED("!IsInRange(mLift, -1.0, 1.0)");
        return false;
    }
    if (!IsInRange(mGain, -1.0, 1.0)) {
        PCF_FAILED("!IsInRange(mGain, -1.0, 1.0)");
        return false;
    }
    return true;
}

Color::Matrix LumaAdjust::GetMatrix(const Color::Matrix& rRgb2Yuv, const Color::Matrix& rYuv2Rgb) const
{
    // Luma black moves to the lift and luma white to 1 + gain, while chroma is kept. A lift of 0.1
    // and a gain of 0.2 give scale 1.1 and offset 0.1, so 0 becomes 0.1 and 1 becomes 1.2.
    return InRgb(Diagonal(1.0 - mLift + mGain, 1.0, 1.0, mLift), rRgb2Yuv, rYuv2Rgb);
}

ColorWheel::Point::Point(double strength, double angle) : mStrength(strength), mAngle(NormalizeAngle(angle, true)) {}

// Only the strength is tested; the constructor has already put the angle through NormalizeAngle.
// The limit is about 0.70711, so 0.7072 fails even with the tolerance.
bool ColorWheel::Point::IsValid() const
{
    const double strength_max = std::sqrt(0.5);
    if (!IsInRange(mStrength, 0.0, strength_max)) {
        PCF_FAILED("!IsInRange(mStrength, 0.0, strength_max)");
        pcfLogMessage("mStrength: %f; strength_max: %f", mStrength, strength_max);
        return false;
    }
    return true;
}

ColorWheel::ColorWheel(const Point& rBlack, const Point& rGray, const Point& rWhite, double graySensitivity,
                       double grayLumaReference)
    : mBlack(rBlack), mGray(rGray), mWhite(rWhite), mGraySensitivity(graySensitivity),
      mGrayLumaReference(grayLumaReference)
{
}

bool ColorWheel::IsValid() const
{
    if (!mBlack.IsValid()) {
        PCF_FAILED("!mBlack.IsValid()");
        return false;
    }
    if (!mGray.IsValid()) {
        PCF_FAILED("!mGray.IsValid()");
        return false;
    }
    if (!mWhite.IsValid()) {
        PCF_FAILED("!mWhite.IsValid()");
        return false;
    }
    if (!IsInRange(mGraySensitivity, 0.1, 0.3)) {
        PCF_FAILED("!IsInRange(mGraySensitivity, 0.1, 0.3)");
        return false;
    }
    // The reference must stay between 0 and 1, both excluded, because GetGrayExponents divides by
    // its logarithm. The lower limit also leaves room for the tint: the largest chroma is 0.3 x
    // 0.7071 = 0.2121, which at a blue factor of 1.8814, as in Rec. 2020, takes 0.399 off a
    // reference of at least 0.4, so the logarithm's argument stays positive.
    if (!IsInRange(mGrayLumaReference, 0.4, 0.55)) {
        PCF_FAILED("!IsInRange(mGrayLumaReference, 0.4, 0.55)");
        return false;
    }
    return true;
}

// Tints by adding chroma in proportion to luma: the sine of the angle goes to Cb and the cosine to
// Cr, so 0 degrees points along Cr and 90 along Cb. The white tint is strength x Y', nothing at
// black and full at white.
Color::Matrix ColorWheel::GetMatrix(const Color::Matrix& rRgb2Yuv, const Color::Matrix& rYuv2Rgb) const
{
    const double sw = mWhite.mStrength;
    const double aw = Radians(mWhite.mAngle);
    const double sb = mBlack.mStrength;
    const double ab = Radians(mBlack.mAngle);
    // The tints' own matrices carry no alpha scale: the sum keeps the
    // identity's.
    const Color::Matrix white(0.0, 0.0, 0.0, sw * std::sin(aw), 0.0, 0.0, sw * std::cos(aw), 0.0, 0.0, 0.0, 0.0, 0.0,
                              0.0, 0.0);
    // The negative luma factor and the equal positive offset add up to strength x (1 - Y'), full
    // at black and gone at white. For strength 0.1 at 90 degrees, Cb gains 0.1 at Y' = 0 and 0.075
    // at Y' = 0.25.
    const Color::Matrix black(0.0, 0.0, 0.0, -sb * std::sin(ab), 0.0, 0.0, -sb * std::cos(ab), 0.0, 0.0, 0.0,
                              sb * std::sin(ab), sb * std::cos(ab), 0.0, 0.0);
    return InRgb(Add(Add(Color::Matrix(), white), black), rRgb2Yuv, rYuv2Rgb);
}

// Finds for each channel the exponent that takes the neutral reference gray to the tinted gray.
// The tint is laid out in Y'CbCr with the same angle convention as GetMatrix and then converted to
// RGB.
void ColorWheel::GetGrayExponents(const Color::Matrix& rYuv2Rgb, double (&exponents)[3]) const
{
    exponents[0] = exponents[1] = exponents[2] = 1.0;
    // A strength this close to zero gives exponents of exactly 1.0, free of the rounding that the
    // logarithms would bring in.
    if (mGray.mStrength < kGrayStrengthMin)
        return;
    const double sg = mGray.mStrength;
    const double ag = Radians(mGray.mAngle);
    const std::array<double, 4> yuv = {mGrayLumaReference, std::sin(ag) * mGraySensitivity * sg,
                                       std::cos(ag) * mGraySensitivity * sg, 1.0};
    const std::array<double, 4> rgb = rYuv2Rgb * yuv;
    // Solves reference ^ exponent = rgb[i]. With a reference of 0.5 and a channel at 0.55 the
    // exponent is -0.598 / -0.693, about 0.863.
    for (unsigned i = 0; i < 3; ++i)
        exponents[i] = std::log(rgb[i]) / std::log(mGrayLumaReference);
}

InputParameters::InputParameters(const Contrast& rContrast, const LumaAdjust& rLumaAdjust, double hue,
                                 double saturation, double offsetR, double offsetG, double offsetB, double liftR,
                                 double liftG, double liftB, double gammaR, double gammaG, double gammaB, double gainR,
                                 double gainG, double gainB, const ColorWheel& rWheel, bool normalizeCurves,
                                 const DataIDs::DataIDInteger& rColorSpaceWrk)
    : mContrast(rContrast), mLumaAdjust(rLumaAdjust), mHue(hue),
      mSaturation(saturation), mColorOffset{offsetR, offsetG, offsetB}, mColorLift{liftR, liftG, liftB},
      mColorGamma{gammaR, gammaG, gammaB}, mColorGain{gainR, gainG, gainB}, mWheel(rWheel),
      mNormalizeCurves(normalizeCurves), mColorSpaceWrk(rColorSpaceWrk)
{
}

bool InputParameters::IsValid() const
{
    if (!mContrast.IsValid()) {
        PCF_FAILED("!mContrast.IsValid()");
        return false;
    }
    if (!mLumaAdjust.IsValid()) {
        PCF_FAILED("!mLumaAdjust.IsValid()");
        return false;
    }
    if (!IsInRange(mHue, -180.0, 180.0)) {
        PCF_FAILED("!IsInRange(mHue, -180.0, 180.0)");
        return false;
    }
    if (!IsInRange(mSaturation, -1.0, 1.0)) {
        PCF_FAILED("!IsInRange(mSaturation,-1.0, 1.0)");
        return false;
    }
    if (!mWheel.IsValid()) {
        PCF_FAILED("!mWheel.IsValid()");
        return false;
    }
    if (!mColorSpaceWrk.IsValid()) {
        PCF_FAILED("!mColorSpaceWrk.IsValid()");
        return false;
    }
    // All four arrays are checked before the first bad one is reported.
    const bool is_in_range_offset = AllInRange(mColorOffset, -1.0, 1.0);
    const bool is_in_range_lift = AllInRange(mColorLift, -1.0, 1.0);
    // Gamma is a divisor in GetPrimaryColorCorrectionCurves, so its range stays clear of zero; the
    // other three controls are neutral at 0 and may be negative.
    const bool is_in_range_gamma = AllInRange(mColorGamma, 0.1, 3.0);
    const bool is_in_range_gain = AllInRange(mColorGain, -1.0, 1.0);
    if (!is_in_range_offset) {
        PCF_FAILED("!is_in_range_offset");
        return false;
    }
    if (!is_in_range_lift) {
        PCF_FAILED("!is_in_range_lift");
        return false;
    }
    if (!is_in_range_gamma) {
        PCF_FAILED("!is_in_range_gamma");
        return false;
    }
    if (!is_in_range_gain) {
        PCF_FAILED("!is_in_range_gain");
        return false;
    }
    return true;
}

// Compares the stored values exactly, without the range tolerance, so a tiny change of a control
// counts as a difference. A new control has to be added here too, or two grades that differ only
// in it compare equal.
bool InputParameters::IsEqual(const InputParameters& rOther) const
{
    const auto same3 = [](const double(&a)[3], const double(&b)[3]) {
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    };
    const auto same_point = [](const ColorWheel::Point& a, const ColorWheel::Point& b) {
        return a.mStrength == b.mStrength && a.mAngle == b.mAngle;
    };
    return same3(mContrast.mValue, rOther.mContrast.mValue) && same3(mContrast.mPivot, rOther.mContrast.mPivot) &&
           mContrast.mMax == rOther.mContrast.mMax && mLumaAdjust.mLift == rOther.mLumaAdjust.mLift &&
           mLumaAdjust.mGain == rOther.mLumaAdjust.mGain && mHue == rOther.mHue && mSaturation == rOther.mSaturation &&
           same3(mColorOffset, rOther.mColorOffset) && same3(mColorLift, rOther.mColorLift) &&
           same3(mColorGamma, rOther.mColorGamma) && same3(mColorGain, rOther.mColorGain) &&
           same_point(mWheel.mBlack, rOther.mWheel.mBlack) && same_point(mWheel.mGray, rOther.mWheel.mGray) &&
           same_point(mWheel.mWhite, rOther.mWheel.mWhite) &&
           mWheel.mGraySensitivity == rOther.mWheel.mGraySensitivity &&
           mWheel.mGrayLumaReference == rOther.mWheel.mGrayLumaReference &&
           mNormalizeCurves == rOther.mNormalizeCurves && mColorSpaceWrk == rOther.mColorSpaceWrk;
}

Color::Matrix InputParameters::GetLiftMatrix() const
{
    // White stays at 1 while black rises to the lift: with 0.2, an input of 0 becomes 0.2, 0.5
    // becomes 0.6 and 1 stays 1.
    return Diagonal(1.0 - mColorLift[0], 1.0 - mColorLift[1], 1.0 - mColorLift[2], mColorLift[0], mColorLift[1],
                    mColorLift[2]);
}

Color::Matrix InputParameters::GetHueMatrix(const Color::Matrix& rRgb2Yuv, const Color::Matrix& rYuv2Rgb) const
{
    const double h = Radians(mHue);
    const double c = std::cos(h);
    const double s = std::sin(h);
    // Rotates chroma and leaves luma alone. The direction agrees with the colour wheel: a chroma
    // at wheel angle a moves to a + hue, so at 90 degrees the old Cr becomes Cb and the old Cb
    // becomes -Cr.
    return InRgb(Color::Matrix(1.0, 0.0, 0.0, 0.0, c, s, 0.0, -s, c, 0.0, 0.0, 0.0, 1.0, 0.0), rRgb2Yuv, rYuv2Rgb);
}

Color::Matrix InputParameters::GetSaturationMatrix(const Color::Matrix& rRgb2Yuv, const Color::Matrix& rYuv2Rgb) const
{
    // Scales both chroma components alike, which keeps the hue: -1 leaves gray, 0 changes nothing
    // and 1 doubles the chroma.
    return InRgb(Diagonal(1.0, 1.0 + mSaturation, 1.0 + mSaturation), rRgb2Yuv, rYuv2Rgb);
}

bool InputParameters::GetPrimaryColorCorrectionMatrix(const Color::Matrix& rRgb2Yuv, const Color::Matrix& rYuv2Rgb,
                                                      Color::Matrix& rResult) const
{
    // Set before the check, so a caller that gets false holds an identity matrix and not an old
    // result.
    rResult = Color::Matrix();
    if (!IsValid()) {
        PCF_FAILED("!IsValid()");
        return false;
    }
    const Color::Matrix contrast = mContrast.GetMatrix();
    const Color::Matrix luma = mLumaAdjust.GetMatrix(rRgb2Yuv, rYuv2Rgb);
    const Color::Matrix wheel = mWheel.GetMatrix(rRgb2Yuv, rYuv2Rgb);
    const Color::Matrix offset = Diagonal(1.0, 1.0, 1.0, mColorOffset[0], mColorOffset[1], mColorOffset[2]);
    const Color::Matrix gain = Diagonal(1.0 + mColorGain[0], 1.0 + mColorGain[1], 1.0 + mColorGain[2]);
    const Color::Matrix lift = GetLiftMatrix();
    const Color::Matrix hue = GetHueMatrix(rRgb2Yuv, rYuv2Rgb);
    const Color::Matrix saturation = GetSaturationMatrix(rRgb2Yuv, rYuv2Rgb);
    // Read from right to left: contrast acts first and saturation last. The order is part of the
    // look, as these steps do not commute: with an offset of 0.1 and a gain of 1, 0.5 becomes (0.5
    // + 0.1) x 2 = 1.2, while gain before offset would give 1.1.
    rResult = saturation * hue * lift * gain * offset * wheel * luma * contrast;
    return true;
}

void InputParameters::GetPrimaryColorCorrectionCurves(const Color::Matrix& rYuv2Rgb, const Color::Matrix& rMatColor,
                                                      Color::Matrix& rMatCurvesPre, Color::Matrix& rMatCurvesPost,
                                                      CEC::TransferFunctionParametersContainer& rCurves) const
{
    // The outputs are reset before rMatColor is read, so neither matrix output may be the same
    // object as rMatColor.
    rCurves = CEC::TransferFunctionParametersContainer();
    rMatCurvesPre = Color::Matrix();
    rMatCurvesPost = Color::Matrix();
    double exponents[3];
    mWheel.GetGrayExponents(rYuv2Rgb, exponents);
    // Gray tint and colour gamma share one curve: an exponent of 1.0 and a gamma of 2.0 give a
    // plain gamma of 0.5.
    for (unsigned i = 0; i < 3; ++i)
        rCurves.mTransferFunctions[i] =
            CEC::TransferFunctionParameters::CreatePlainGamma(exponents[i] / mColorGamma[i]);
    if (mNormalizeCurves) {
        const Color::MatrixData& m = rMatColor.GetMatrixData();
        for (unsigned r = 0; r < 3; ++r) {
            // Elements 9 to 11 are the offsets, so a is where the colour matrix puts black and a +
            // s where it puts white. The pre matrix maps that span to 0 to 1 and the post matrix
            // maps it back, so the gamma cannot move either end. With a = 0.1 and s = 0.8, 0.1
            // enters the curve as 0 and 0.9 as 1, and both return to where they were.
            const double a = m[9 + r];
            const double s = m[r * 3 + 0] + m[r * 3 + 1] + m[r * 3 + 2];
            // The span between input black and white, in this order of
            // operations.
            const double b = (a + s) - a;
            if (b != 0.0) {
                rMatCurvesPre.SetColorScale(r, r, 1.0 / b);
                rMatCurvesPre.SetColorOffset(r, -a / b);
                rMatCurvesPost.SetColorScale(r, r, b);
                rMatCurvesPost.SetColorOffset(r, a);
            } else {
                // The matrix has flattened this channel to a constant, as a contrast of -1 on all
                // channels does, and 1 / b would divide by zero. Both curve matrices stay identity
                // for the channel and its curve becomes neutral.
                rCurves.mTransferFunctions[r] = CEC::TransferFunctionParameters::CreatePlainGamma(1.0);
            }
        }
    }
    // Alpha gets no gamma; ParametersQemSw::IsValid insists on a linear fourth curve.
    rCurves.mTransferFunctions[3] = CEC::TransferFunctionParameters::CreateLinear();
}

ParametersQemSw::ParametersQemSw() = default;

bool ParametersQemSw::IsValid() const
{
    if (!mActiveAreaSrc.IsValid()) {
        PCF_FAILED("!mActiveAreaSrc.IsValid()");
        return false;
    }
    if (!mActiveAreaDst.IsValid()) {
        PCF_FAILED("!mActiveAreaDst.IsValid()");
        return false;
    }
    if (!mCurves.IsValid()) {
        PCF_FAILED("!mCurves.IsValid()");
        return false;
    }
    const CEC::TransferFunctionParameters* curves = mCurves.mTransferFunctions;
    if (curves[0].GetTransferFunctionMode() != ColorFormats::TransferFunctionModePlainGamma ||
        curves[1].GetTransferFunctionMode() != ColorFormats::TransferFunctionModePlainGamma ||
        curves[2].GetTransferFunctionMode() != ColorFormats::TransferFunctionModePlainGamma ||
        curves[3].GetTransferFunctionMode() != ColorFormats::TransferFunctionModeLinear) {
        PCF_FAILED("All color transfer function modes must be set to plain gamma (and alpha to linear).");
        return false;
    }
    static const char* const gamma_texts[3] = {"mCurves.mTransferFunctions[0].GetGamma() <= 0.0",
                                               "mCurves.mTransferFunctions[1].GetGamma() <= 0.0",
                                               "mCurves.mTransferFunctions[2].GetGamma() <= 0.0"};
    // The negated comparison also rejects a NaN gamma, which a test for <= 0 would let through.
    for (unsigned i = 0; i < 3; ++i)
        if (!(curves[i].GetGamma() > 0.0)) {
            PCF_FAILED(gamma_texts[i]);
            return false;
        }
    return true;
}

ParametersQemSw::operator DataTypes::CCPrimaryRenderParametersQemSw() const
{
    DataTypes::CCPrimaryRenderParametersQemSw result;
    if (!IsValid()) {
        PCF_FAILED("!IsValid()");
        return result;
    }
    result.mDefaultPixelDst = mDefaultPixelDst;
    result.mActiveAreaSrc = DataTypes::AreaInt32(mActiveAreaSrc);
    result.mActiveAreaDst = DataTypes::AreaInt32(mActiveAreaDst);
    // The pre matrix directly follows the colour matrix, so both merge into one and the renderer
    // needs a single matrix ahead of the curves. The product is formed before the conversion to
    // float, which keeps the rounding to one step.
    result.mMatColor = (mMatCurvesPre * mMatColor).ConvertToMatrixFloat();
    result.mMatCurvesPost = mMatCurvesPost.ConvertToMatrixFloat();
    result.mCurves = mCurves;
    // Set even if the post matrix is identity, so curves without normalisation take the same path.
    result.mApplyMatCurvesPost = true;
    return result;
}

bool RenderParametersQemHw::IsValid() const
{
    if (!mLut.IsValid()) {
        PCF_FAILED("!mLut.IsValid()");
        return false;
    }
    return true;
}

bool ParametersQemHw::IsValid() const
{
    if (!mLut.IsValidQemHw()) {
        PCF_FAILED("!mLut.IsValidQemHw()");
        return false;
    }
    return true;
}

ParametersQemHw::operator RenderParametersQemHw() const
{
    RenderParametersQemHw result;
    if (!IsValid()) {
        PCF_FAILED("!IsValid()");
        return result;
    }
    result.mLut = mLut;
    // The colour matrix goes over without the pre matrix, unlike on the host, because AnalyzeQemHw
    // has already baked the pre and post matrices into mLut. Merging it here would apply it twice.
    result.mMatColor = ConvertMatrixQemHw(mMatColor, true, false, false).ConvertToMatrixFloat();
    return result;
}

// Works on a copy, so the caller's parameters keep their own colour space. It is a function
// because the base constructor needs the finished record in the initialiser list, before the body
// can run.
InputParameters Analyzer::WithColorSpace(const InputParameters& rInputParams,
                                         const DataIDs::DataIDInteger& rColorSpaceWrk)
{
    InputParameters params = rInputParams;
    params.mColorSpaceWrk = rColorSpaceWrk;
    return params;
}

Analyzer::Analyzer(const DataIDs::DataIDInteger& rColorSpaceWrk, const InputParameters& rInputParams,
                   const DeviceHandle& rDeviceHandle, const boost::shared_ptr<DataSetCEC const>& rpDataSet,
                   const DataTypes::PixelFloat& rDefaultPixelDst, const DataTypes::Area& rActiveAreaSrc,
                   const DataTypes::Area& rActiveAreaDst)
    : AnalyzerBase(WithColorSpace(rInputParams, rColorSpaceWrk), rDeviceHandle, rpDataSet, rDefaultPixelDst,
                   rActiveAreaSrc, rActiveAreaDst)
{
    if (!(mIsSuccessAnalyze = this->Analyze()))
        PCF_FAILED("!(mIsSuccessAnalyze = this->Analyze())");
}

bool Analyzer::GetColorRepresentationFromColorSpace(const DataIDs::DataIDInteger& rColorSpaceId,
                                                    DataIDs::DataIDInteger& rColorRepresentationId)
{
    rColorRepresentationId = DataIDs::DataIDInteger();
    if (!rColorSpaceId.IsValid()) {
        PCF_FAILED("!rColorSpaceId.IsValid()");
        return false;
    }
    // Four colour spaces use the 601 matrices and Rec2020 has its own. Each other valid ID falls
    // through to 709 without a log entry, so a new colour space that needs different matrices must
    // be added here.
    if (rColorSpaceId == DataItemsCEC::IDColorSpaceNTSC1953 || rColorSpaceId == DataItemsCEC::IDColorSpaceEBU ||
        rColorSpaceId == DataItemsCEC::IDColorSpaceSMPTEC || rColorSpaceId == DataItemsCEC::IDColorSpaceRec601)
        rColorRepresentationId = DataItemsCEC::IDColorRepresentationYPbPr601;
    else if (rColorSpaceId == DataItemsCEC::IDColorSpaceRec2020)
        rColorRepresentationId = DataItemsCEC::IDColorRepresentationYPbPr2020;
    else
        rColorRepresentationId = DataItemsCEC::IDColorRepresentationYPbPr709;
    return true;
}

bool Analyzer::GetColorRepresentationMatrices(const DataIDs::DataIDInteger& rColorRepresentationId,
                                              Color::Matrix& rRgb2Yuv, Color::Matrix& rYuv2Rgb) const
{
    rRgb2Yuv = Color::Matrix();
    rYuv2Rgb = Color::Matrix();
    if (!rColorRepresentationId.IsValid()) {
        PCF_FAILED("!rColorRepresentationId.IsValid()");
        return false;
    }
    // Bypass and RGB are valid IDs but name no luma and chroma form, which the hue, saturation,
    // luma and wheel steps need. On each failure the two outputs are left as identity matrices.
    if (rColorRepresentationId == DataIDs::DataIDInteger::Bypass()) {
        PCF_FAILED("rColorRepresentationId == data_item_id_t::Bypass()");
        return false;
    }
    if (rColorRepresentationId == DataItemsCEC::IDColorRepresentationRGB) {
        PCF_FAILED("rColorRepresentationId == DataItemsCEC::IDColorRepresentationRGB");
        return false;
    }
    if (!(mpDataSet && mpDataSet->IsValid())) {
        PCF_FAILED("!(mpDataSet && mpDataSet->IsValid())");
        return false;
    }
    const boost::shared_ptr<DataItemColorRepresentation const> p_item =
        mpDataSet->GetColorRepresentation(rColorRepresentationId);
    if (!p_item) {
        PCF_FAILED("!(p_item = rpDataSetCEC->GetColorRepresentation(rColorRepresentationId))");
        return false;
    }
    if (!p_item->IsValid()) {
        PCF_FAILED("!p_item->IsValid()");
        return false;
    }
    rRgb2Yuv = p_item->mFromRGB;
    rYuv2Rgb = p_item->mToRGB;
    return true;
}

bool Analyzer::AnalyzeQemSw()
{
    mErrorStatus = StatusError;
    mParametersQemSw = ParametersQemSw();
    mParametersQemSw.mDefaultPixelDst = mDefaultPixelDst;
    mParametersQemSw.mActiveAreaSrc = mActiveAreaSrc;
    mParametersQemSw.mActiveAreaDst = mActiveAreaDst;
    DataIDs::DataIDInteger color_representation;
    if (!GetColorRepresentationFromColorSpace(mInputParams.GetColorSpaceWrk(), color_representation)) {
        PCF_FAILED("!GetColorRepresentationFromColorSpace(mInputParams.GetColorSpaceWrk(), color_representation)");
        return false;
    }
    Color::Matrix rgb2yuv;
    Color::Matrix yuv2rgb;
    if (!GetColorRepresentationMatrices(color_representation, rgb2yuv, yuv2rgb)) {
        PCF_FAILED("!GetColorRepresentationMatrices(color_representation, rgb2yuv, yuv2rgb)");
        return false;
    }
    // Also validates the input parameters, so an out-of-range control ends the analysis here,
    // before the curves divide by gamma.
    if (!mInputParams.GetPrimaryColorCorrectionMatrix(rgb2yuv, yuv2rgb, mParametersQemSw.mMatColor)) {
        PCF_FAILED("!mInputParams.GetPrimaryColorCorrectionMatrix(rgb2yuv, yuv2rgb, mParametersQemSw.mMatColor)");
        return false;
    }
    // Needs the finished mMatColor from the call above, whose rows give the black and white for
    // normalised curves.
    mInputParams.GetPrimaryColorCorrectionCurves(yuv2rgb, mParametersQemSw.mMatColor, mParametersQemSw.mMatCurvesPre,
                                                 mParametersQemSw.mMatCurvesPost, mParametersQemSw.mCurves);
    if (!mParametersQemSw.IsValid()) {
        PCF_FAILED("!mParametersQemSw.IsValid()");
        return false;
    }
    mErrorStatus = StatusSuccess;
    return true;
}

bool Analyzer::AnalyzeQemHw()
{
    mErrorStatus = StatusError;
    mParametersQemHw = ParametersQemHw();
    // Fills mParametersQemSw, which the steps below read. It also sets mErrorStatus to
    // StatusSuccess; that value stands at the end of this method, so each later failure has to
    // overwrite it.
    if (!AnalyzeQemSw()) {
        PCF_FAILED("!AnalyzeQemSw()");
        return false;
    }
    ErrorStatus error_status_tmp = StatusUnknown;
    // Bakes the pre matrix, the gamma curves and the post matrix into one 1D LUT, so the board
    // record has no curve matrices.
    if (StatusSuccess != (error_status_tmp = mParametersQemSw.mCurves.CreateLut1dQemHw<true, true>(
                              mParametersQemHw.mLut, Color::LutParameters1d::CreateQemHwParameters(),
                              mParametersQemSw.mMatCurvesPre, mParametersQemSw.mMatCurvesPost))) {
        mErrorStatus = error_status_tmp;
        if (error_status_tmp != StatusErrorBufferAllocation)
            PCF_FAILED("ErrorStatus::StatusSuccess != (error_status_tmp = "
                       "mParametersQemSw.mCurves.CreateLut1dQemHw<true, true>(mParametersQemHw.mLut, "
                       "Color::LutParameters1d::CreateQemHwParameters(), mParametersQemSw.mMatCurvesPre, "
                       "mParametersQemSw.mMatCurvesPost))");
        return false;
    }
    mParametersQemHw.mMatColor = mParametersQemSw.mMatColor;
    if (!mParametersQemHw.IsValid()) {
        // A failed board record leaves a failure status, never the software
        // step's success.
        mErrorStatus = StatusError;
        PCF_FAILED("!mParametersQemHw.IsValid()");
        return false;
    }
    return true;
}

} // namespace CCPrimary
} // namespace ColorCorrection
} // namespace ProcessingCoreFramework
