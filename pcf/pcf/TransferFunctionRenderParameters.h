// ProcessingCoreFramework::DataTypes::TransferFunctionRenderParameters: the
// single-precision form of one transfer-function record, which the CPU
// kernels and the LUT sampling read, and the evaluators that compute one
// value of a curve from it (namespace CEC). Decode goes from the encoded
// value to linear light, encode the opposite.
//
// Everything here is single precision with separately rounded products and
// sums; a value "with the sign of x" is a magnitude with x's sign bit, so -0
// stays -0. No result is clamped. The evaluators never fail: a mode outside
// 1 to 7 gives 0.
#pragma once

#include "pcf/pcf/LutRenderParameters.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace ProcessingCoreFramework {

namespace ColorFormats {
enum TransferFunctionMode : std::int32_t {
    TransferFunctionModeUnknown = 0,
    TransferFunctionModeLinear = 1,
    TransferFunctionModePlainGamma = 2,
    TransferFunctionModeScaledGamma = 3,
    TransferFunctionModeGammaLinearSegment = 4,
    TransferFunctionModePQ = 5,    // SMPTE ST 2084
    TransferFunctionModeLogC = 6,  // ARRI LogC
    TransferFunctionModeLut1d = 7,
};

enum TransferFunctionIndex : std::int32_t {
    TransferFunctionIndex0 = 0,
    TransferFunctionIndex1 = 1,
    TransferFunctionIndex2 = 2,
    TransferFunctionIndex3 = 3,  // alpha
};
}  // namespace ColorFormats

namespace DataTypes {

struct TransferFunctionRenderParameters {
    std::int32_t mTransferFunctionMode = ColorFormats::TransferFunctionModeLinear;
    float mGamma = 1.0f;
    float mLinSlope = 1.0f;
    float mScale = 1.0f;
    float mOffset = 0.0f;
    float mThreshold = 0.0f;
    // cut, a, b, c, d, e, f, e * cut + f
    float mLogC[8] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    // All zero unless the mode is 7.
    Lut1dRenderParametersQemSw mLut1d;

    // Usable by the kernels; nothing is logged. A NaN passes the tests for
    // values above 0.
    bool IsValid() const
    {
        switch (mTransferFunctionMode) {
        case ColorFormats::TransferFunctionModeLinear:
        case ColorFormats::TransferFunctionModePQ:
            return true;
        case ColorFormats::TransferFunctionModePlainGamma:
            return !(mGamma <= 0.0f);
        case ColorFormats::TransferFunctionModeScaledGamma:
            return !(mGamma <= 0.0f) && !(mScale <= 0.0f);
        case ColorFormats::TransferFunctionModeGammaLinearSegment:
            return !(mGamma <= 0.0f) && !(mLinSlope <= 0.0f) && !(mScale <= 0.0f) && !(mThreshold <= 0.0f);
        case ColorFormats::TransferFunctionModeLogC:
            for (const float value : mLogC) {
                if (value != 0.0f)
                    return true;
            }
            return false;
        case ColorFormats::TransferFunctionModeLut1d:
            return mLut1d.IsValid();
        default:
            return false;
        }
    }
};

// One record per component, component 3 alpha: the render form of a
// CEC::TransferFunctionParametersContainer. mIsLinear[k] is set when
// component k's mode is 1.
struct TransferFunctionRenderParametersContainer {
    std::uint8_t mIsLinear[4] = {1, 1, 1, 1};
    TransferFunctionRenderParameters mParameters[4];

    // All four records are valid; nothing is logged.
    bool IsValid() const
    {
        return mParameters[0].IsValid() && mParameters[1].IsValid() && mParameters[2].IsValid() &&
               mParameters[3].IsValid();
    }
};

}  // namespace DataTypes

namespace CEC {

// |magnitude| with the sign bit of x.
inline float TransferFunctionWithSignOf(float magnitude, float x) { return std::copysign(std::fabs(magnitude), x); }

// |x| >= threshold: ((|x| + offset) * scale)^gamma, else x * linSlope; with
// the sign of x.
inline float TransferFunctionGammaDecode(const float& x, const DataTypes::TransferFunctionRenderParameters& p)
{
    const float a = std::fabs(x);
    const float y = a >= p.mThreshold ? std::pow((a + p.mOffset) * p.mScale, p.mGamma) : x * p.mLinSlope;
    return TransferFunctionWithSignOf(y, x);
}

// |x| >= threshold: |x|^gamma * scale + offset, else x * linSlope; with the
// sign of x.
inline float TransferFunctionGammaEncode(const float& x, const DataTypes::TransferFunctionRenderParameters& p)
{
    const float a = std::fabs(x);
    const float y = a >= p.mThreshold ? std::pow(a, p.mGamma) * p.mScale + p.mOffset : x * p.mLinSlope;
    return TransferFunctionWithSignOf(y, x);
}

namespace PQConstants {
constexpr float m1 = 0.1593017578125f;
constexpr float m2 = 78.84375f;
constexpr float c1 = 0.8359375f;
constexpr float c2 = 18.8515625f;
constexpr float c3 = 18.6875f;
constexpr float inverseM1 = 6.2773948f;
constexpr float inverseM2 = 0.012683313f;
}  // namespace PQConstants

// ST 2084 EOTF on values normalised to 0..1; negative input counts as 0.
inline float TransferFunctionPQDecode(const float& x, const DataTypes::TransferFunctionRenderParameters&)
{
    const float v = x < 0.0f ? 0.0f : x;
    const float p = std::pow(v, PQConstants::inverseM2);
    float n = p - PQConstants::c1;
    if (n < 0.0f)
        n = 0.0f;
    return std::pow(n / (PQConstants::c2 - PQConstants::c3 * p), PQConstants::inverseM1);
}

// ST 2084 inverse EOTF.
inline float TransferFunctionPQEncode(const float& x, const DataTypes::TransferFunctionRenderParameters&)
{
    const float v = x < 0.0f ? 0.0f : x;
    const float p = std::pow(v, PQConstants::m1);
    return std::pow((PQConstants::c1 + PQConstants::c2 * p) / (1.0f + PQConstants::c3 * p), PQConstants::m2);
}

// x > encoded cut: (10^((x - d) / c) - b) / a, else (x - f) / e.
inline float TransferFunctionLogCDecode(const float& x, const DataTypes::TransferFunctionRenderParameters& p)
{
    const float* l = p.mLogC;
    return x > l[7] ? (std::pow(10.0f, (x - l[4]) / l[3]) - l[2]) / l[1] : (x - l[6]) / l[5];
}

// x > cut: c * log10(a * x + b) + d, else e * x + f.
inline float TransferFunctionLogCEncode(const float& x, const DataTypes::TransferFunctionRenderParameters& p)
{
    const float* l = p.mLogC;
    return x > l[0] ? l[3] * std::log10(l[1] * x + l[2]) + l[4] : l[5] * x + l[6];
}

// The LUT's curve, linear between nodes; beyond either end (and for a NaN,
// the last node) the end node.
inline float TransferFunctionLutEvaluate(const float& x, const DataTypes::TransferFunctionRenderParameters& p)
{
    const DataTypes::Lut1dRenderParametersQemSw& lut = p.mLut1d;
    float i = lut.mScale * x + lut.mOffset;
    if (!(lut.mMaxIndex > i))
        i = lut.mMaxIndex;
    if (!(i > 0.0f))
        i = 0.0f;
    const float f = std::floor(i);
    const float c = std::ceil(i);
    const float tf = lut.mpLut[static_cast<std::size_t>(f)];
    const float tc = lut.mpLut[static_cast<std::size_t>(c)];
    return (tc - tf) * (i - f) + tf;
}

inline float TransferFunctionDecode(const float& x, const DataTypes::TransferFunctionRenderParameters& p)
{
    switch (p.mTransferFunctionMode) {
    case ColorFormats::TransferFunctionModeLinear:
        return x;
    // A power of |x| has no sign of its own to clear.
    case ColorFormats::TransferFunctionModePlainGamma:
        return std::copysign(std::pow(std::fabs(x), p.mGamma), x);
    case ColorFormats::TransferFunctionModeScaledGamma:
        return std::copysign(std::pow(std::fabs(x), p.mGamma) * p.mScale, x);
    case ColorFormats::TransferFunctionModeGammaLinearSegment:
        return TransferFunctionGammaDecode(x, p);
    case ColorFormats::TransferFunctionModePQ:
        return TransferFunctionPQDecode(x, p);
    case ColorFormats::TransferFunctionModeLogC:
        return TransferFunctionLogCDecode(x, p);
    case ColorFormats::TransferFunctionModeLut1d:
        return TransferFunctionLutEvaluate(x, p);
    default:
        return 0.0f;
    }
}

inline float TransferFunctionEncode(const float& x, const DataTypes::TransferFunctionRenderParameters& p)
{
    switch (p.mTransferFunctionMode) {
    case ColorFormats::TransferFunctionModeLinear:
        return x;
    case ColorFormats::TransferFunctionModePlainGamma:
        return std::copysign(std::pow(std::fabs(x), p.mGamma), x);
    case ColorFormats::TransferFunctionModeScaledGamma:
        return std::copysign(std::pow(std::fabs(x) * p.mScale, p.mGamma), x);
    case ColorFormats::TransferFunctionModeGammaLinearSegment:
        return TransferFunctionGammaEncode(x, p);
    case ColorFormats::TransferFunctionModePQ:
        return TransferFunctionPQEncode(x, p);
    case ColorFormats::TransferFunctionModeLogC:
        return TransferFunctionLogCEncode(x, p);
    case ColorFormats::TransferFunctionModeLut1d:
        return TransferFunctionLutEvaluate(x, p);
    default:
        return 0.0f;
    }
}

}  // namespace CEC
}  // namespace ProcessingCoreFramework
