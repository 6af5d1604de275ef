// ProcessingCoreFramework::ColorCorrection::CCPrimary: the primary grade.
// Contrast around a pivot, a luma lift and gain, a colour wheel (black,
// gray and white tints), per-channel offset, gain, lift and gamma, a hue
// rotation and a saturation change. The analyser folds every linear part
// into one colour matrix with offsets (in double precision), the gammas
// and the gray tint into one plain gamma curve per channel, and, when the
// curves are normalised, two diagonal matrices around the curves. For the
// board the curves and the diagonal matrices become one 1D LUT.
//
// Luma and chroma steps work in the Y'CbCr representation of the working
// colour space, taken from the colour-encoding data set.
#pragma once

#include "pcf/pcf/DataItemsCEC.h"
#include "pcf/pcf/Lut.h"
#include "pcf/pcf/Matrix.h"
#include "pcf/pcf/TransferFunction.h"
#include "pcf/pcf/pcf_operation_cc_analyzerbase.h"
#include "pcf/pcf/pcf_operation_cc_tools.h"

namespace ProcessingCoreFramework {
namespace ColorCorrection {
namespace CCPrimary {

// a - 0.00001 <= v <= b + 0.00001.
bool IsInRange(double v, double lo, double hi);

struct Contrast {
    Contrast() = default;
    Contrast(const double (&value)[3], const double (&pivot)[3], double max);
    // Values -1..1, pivots 0..1, mMax at least 2 (no tolerance).
    bool IsValid() const;
    // Diagonal k, offset (1 - k) x pivot per channel.
    Color::Matrix GetMatrix() const;

    double mValue[3] = {0.0, 0.0, 0.0};
    double mPivot[3] = {0.5, 0.5, 0.5};
    double mMax = 7.9;
};

struct LumaAdjust {
    LumaAdjust() = default;
    LumaAdjust(double lift, double gain) : mLift(lift), mGain(gain) {}
    bool IsValid() const;
    // Y' = (1 - lift + gain) Y + lift, bracketed by the two matrices.
    Color::Matrix GetMatrix(const Color::Matrix& rRgb2Yuv, const Color::Matrix& rYuv2Rgb) const;

    double mLift = 0.0;
    double mGain = 0.0;
};

struct ColorWheel {
    struct Point {
        Point() = default;
        // The angle is normalised into -180..180.
        Point(double strength, double angle);
        bool IsValid() const;

        double mStrength = 0.0;
        double mAngle = 0.0;
    };

    ColorWheel() = default;
    ColorWheel(const Point& rBlack, const Point& rGray, const Point& rWhite, double graySensitivity,
               double grayLumaReference);
    bool IsValid() const;
    // The black and white tints, bracketed by the two matrices.
    Color::Matrix GetMatrix(const Color::Matrix& rRgb2Yuv, const Color::Matrix& rYuv2Rgb) const;
    // The three channel exponents that put the gray reference on the gray
    // tint; all 1 below a strength of 0.00001.
    void GetGrayExponents(const Color::Matrix& rYuv2Rgb, double (&exponents)[3]) const;

    Point mBlack;
    Point mGray;
    Point mWhite;
    double mGraySensitivity = 0.3;
    double mGrayLumaReference = 0.5;
};

class InputParameters {
public:
    // The identity grade in Rec. 709.
    InputParameters() = default;
    InputParameters(const Contrast& rContrast, const LumaAdjust& rLumaAdjust, double hue, double saturation,
                    double offsetR, double offsetG, double offsetB, double liftR, double liftG, double liftB,
                    double gammaR, double gammaG, double gammaB, double gainR, double gainG, double gainB,
                    const ColorWheel& rWheel, bool normalizeCurves, const DataIDs::DataIDInteger& rColorSpaceWrk);

    // The first failing check is logged.
    bool IsValid() const;
    // Every value exactly equal (a NaN never is), the flag, and the colour
    // space by number.
    bool IsEqual(const InputParameters& rOther) const;

    const DataIDs::DataIDInteger& GetColorSpaceWrk() const { return mColorSpaceWrk; }

    // The grade's linear part: saturation, hue, lift, gain, offset, colour
    // wheel, luma adjust and contrast, the last applied first. Identity and
    // false (logged) when the parameters are not valid.
    bool GetPrimaryColorCorrectionMatrix(const Color::Matrix& rRgb2Yuv, const Color::Matrix& rYuv2Rgb,
                                         Color::Matrix& rResult) const;
    // The per-channel gamma curves (gray tint and channel gamma) and, when
    // the curves are normalised, the diagonal matrices around them.
    void GetPrimaryColorCorrectionCurves(const Color::Matrix& rYuv2Rgb, const Color::Matrix& rMatColor,
                                         Color::Matrix& rMatCurvesPre, Color::Matrix& rMatCurvesPost,
                                         CEC::TransferFunctionParametersContainer& rCurves) const;

    Color::Matrix GetLiftMatrix() const;
    Color::Matrix GetHueMatrix(const Color::Matrix& rRgb2Yuv, const Color::Matrix& rYuv2Rgb) const;
    Color::Matrix GetSaturationMatrix(const Color::Matrix& rRgb2Yuv, const Color::Matrix& rYuv2Rgb) const;

    Contrast mContrast;
    LumaAdjust mLumaAdjust;
    double mHue = 0.0;
    double mSaturation = 0.0;
    double mColorOffset[3] = {0.0, 0.0, 0.0};
    double mColorLift[3] = {0.0, 0.0, 0.0};
    double mColorGamma[3] = {1.0, 1.0, 1.0};
    double mColorGain[3] = {0.0, 0.0, 0.0};
    ColorWheel mWheel;
    bool mNormalizeCurves = false;
    DataIDs::DataIDInteger mColorSpaceWrk = DataItemsCEC::IDColorSpaceRec709;
};

// The host's result.
struct ParametersQemSw {
    ParametersQemSw();
    // Both areas, the curves, plain gamma colour curves with linear alpha,
    // gammas above 0; the first failure is logged.
    bool IsValid() const;
    // The render record: mMatCurvesPre folded into the colour matrix, the
    // post diagonal applied after the curves.
    operator DataTypes::CCPrimaryRenderParametersQemSw() const;

    DataTypes::PixelFloat mDefaultPixelDst;
    DataTypes::Area mActiveAreaSrc;
    DataTypes::Area mActiveAreaDst;
    Color::Matrix mMatColor;
    Color::Matrix mMatCurvesPre;
    Color::Matrix mMatCurvesPost;
    CEC::TransferFunctionParametersContainer mCurves;
};

// What the board process renders from: the colour matrix in the board's
// component order and single precision, and the board LUT.
struct RenderParametersQemHw {
    bool IsValid() const;

    DataTypes::MatrixFloat mMatColor;
    Color::Lut1dRenderParametersQemHw mLut;
};

// The board's result (also that of the custom curves).
struct ParametersQemHw {
    // The LUT is a valid board LUT.
    bool IsValid() const;
    operator RenderParametersQemHw() const;

    Color::Matrix mMatColor;
    Color::Lut1d mLut;
};

class Analyzer : public AnalyzerBase<InputParameters, ParametersQemSw, ParametersQemHw> {
public:
    Analyzer() = default;
    // The parameters take the working colour space given first; analyses at
    // once, for the handle's device.
    Analyzer(const DataIDs::DataIDInteger& rColorSpaceWrk, const InputParameters& rInputParams,
             const DeviceHandle& rDeviceHandle, const boost::shared_ptr<DataSetCEC const>& rpDataSet,
             const DataTypes::PixelFloat& rDefaultPixelDst, const DataTypes::Area& rActiveAreaSrc,
             const DataTypes::Area& rActiveAreaDst);
    ~Analyzer() override = default;
    Analyzer(const Analyzer&) = default;
    Analyzer& operator=(const Analyzer&) = default;

    // The Y'CbCr representation of a colour space (601 for NTSC 1953, EBU,
    // SMPTE C and Rec. 601, 2020 for Rec. 2020, 709 otherwise).
    static bool GetColorRepresentationFromColorSpace(const DataIDs::DataIDInteger& rColorSpaceId,
                                                     DataIDs::DataIDInteger& rColorRepresentationId);
    // The representation's matrices from the analyser's data set.
    bool GetColorRepresentationMatrices(const DataIDs::DataIDInteger& rColorRepresentationId, Color::Matrix& rRgb2Yuv,
                                        Color::Matrix& rYuv2Rgb) const;

protected:
    bool AnalyzeQemSw() override;
    bool AnalyzeQemHw() override;

private:
    static InputParameters WithColorSpace(const InputParameters& rInputParams,
                                          const DataIDs::DataIDInteger& rColorSpaceWrk);
};

} // namespace CCPrimary
} // namespace ColorCorrection
} // namespace ProcessingCoreFramework
