// The three-component transfer steps of the colour-format kernels
// (namespace CEC): each takes a pixel and one transfer set (one render record
// per component, alpha last), transforms colour component k with record k and
// copies alpha unchanged. pResult may be pIn; each returns pResult.
//
// Per component every step gives exactly what TransferFunctionDecode or
// TransferFunctionEncode (TransferFunctionRenderParameters.h) gives for that
// component's record: the power steps spell out the same expression, the
// others call the per-value evaluators. Nothing is clamped.
#pragma once

#include "pcf/pcf/DataFormat.h"
#include "pcf/pcf/TransferFunctionRenderParameters.h"

#include <cmath>

namespace ProcessingCoreFramework {
namespace CEC {

// Mode 2, both directions: |x|^gamma with the sign of x.
inline DataTypes::PixelFloat* ApplyPowerTransfer3(DataTypes::PixelFloat* pResult, const DataTypes::PixelFloat* pIn,
                                                  const DataTypes::TransferFunctionRenderParametersContainer* pSet)
{
    for (unsigned k = 0; k < 3; ++k) {
        const float x = pIn->mComponents[k];
        pResult->mComponents[k] = std::copysign(std::pow(std::fabs(x), pSet->mParameters[k].mGamma), x);
    }
    pResult->mComponents[3] = pIn->mComponents[3];
    return pResult;
}

// Mode 3, decode: |x|^gamma * scale with the sign of x.
inline DataTypes::PixelFloat* ApplyScaledPowerTransfer3(DataTypes::PixelFloat* pResult,
                                                        const DataTypes::PixelFloat* pIn,
                                                        const DataTypes::TransferFunctionRenderParametersContainer* pSet)
{
    for (unsigned k = 0; k < 3; ++k) {
        const float x = pIn->mComponents[k];
        const DataTypes::TransferFunctionRenderParameters& p = pSet->mParameters[k];
        pResult->mComponents[k] = std::copysign(std::pow(std::fabs(x), p.mGamma) * p.mScale, x);
    }
    pResult->mComponents[3] = pIn->mComponents[3];
    return pResult;
}

// Mode 3, encode: (|x| * scale)^gamma with the sign of x.
inline DataTypes::PixelFloat* ApplyPrescaledPowerTransfer3(
    DataTypes::PixelFloat* pResult, const DataTypes::PixelFloat* pIn,
    const DataTypes::TransferFunctionRenderParametersContainer* pSet)
{
    for (unsigned k = 0; k < 3; ++k) {
        const float x = pIn->mComponents[k];
        const DataTypes::TransferFunctionRenderParameters& p = pSet->mParameters[k];
        pResult->mComponents[k] = std::copysign(std::pow(std::fabs(x) * p.mScale, p.mGamma), x);
    }
    pResult->mComponents[3] = pIn->mComponents[3];
    return pResult;
}

// Mode 5, encode: the ST 2084 inverse EOTF of max(x, 0); the records are not
// read.
inline DataTypes::PixelFloat* ApplyPQEncodeTransfer3(DataTypes::PixelFloat* pResult, const DataTypes::PixelFloat* pIn,
                                                     const DataTypes::TransferFunctionRenderParametersContainer* pSet)
{
    for (unsigned k = 0; k < 3; ++k)
        pResult->mComponents[k] = TransferFunctionPQEncode(pIn->mComponents[k], pSet->mParameters[k]);
    pResult->mComponents[3] = pIn->mComponents[3];
    return pResult;
}

// Mode 6, encode: LogC with the values of record k.
inline DataTypes::PixelFloat* ApplyLogCEncodeTransfer3(DataTypes::PixelFloat* pResult,
                                                       const DataTypes::PixelFloat* pIn,
                                                       const DataTypes::TransferFunctionRenderParametersContainer* pSet)
{
    for (unsigned k = 0; k < 3; ++k)
        pResult->mComponents[k] = TransferFunctionLogCEncode(pIn->mComponents[k], pSet->mParameters[k]);
    pResult->mComponents[3] = pIn->mComponents[3];
    return pResult;
}

// Mode 6, decode.
inline DataTypes::PixelFloat* ApplyLogCDecodeTransfer3(DataTypes::PixelFloat* pResult,
                                                       const DataTypes::PixelFloat* pIn,
                                                       const DataTypes::TransferFunctionRenderParametersContainer* pSet)
{
    for (unsigned k = 0; k < 3; ++k)
        pResult->mComponents[k] = TransferFunctionLogCDecode(pIn->mComponents[k], pSet->mParameters[k]);
    pResult->mComponents[3] = pIn->mComponents[3];
    return pResult;
}

// The decode stage and the encode stage of one transfer mode, applied to the
// colour components of a pixel in place. Mode 1 has no step; a mode outside
// 1 to 7 has none either (the dispatch never selects one).
template <int kMode>
inline void ApplyDecodeStage(DataTypes::PixelFloat& rPixel,
                             const DataTypes::TransferFunctionRenderParametersContainer& rSet)
{
    if constexpr (kMode == ColorFormats::TransferFunctionModePlainGamma) {
        ApplyPowerTransfer3(&rPixel, &rPixel, &rSet);
    } else if constexpr (kMode == ColorFormats::TransferFunctionModeScaledGamma) {
        ApplyScaledPowerTransfer3(&rPixel, &rPixel, &rSet);
    } else if constexpr (kMode == ColorFormats::TransferFunctionModeGammaLinearSegment) {
        for (unsigned k = 0; k < 3; ++k)
            rPixel.mComponents[k] = TransferFunctionGammaDecode(rPixel.mComponents[k], rSet.mParameters[k]);
    } else if constexpr (kMode == ColorFormats::TransferFunctionModePQ) {
        for (unsigned k = 0; k < 3; ++k)
            rPixel.mComponents[k] = TransferFunctionPQDecode(rPixel.mComponents[k], rSet.mParameters[k]);
    } else if constexpr (kMode == ColorFormats::TransferFunctionModeLogC) {
        ApplyLogCDecodeTransfer3(&rPixel, &rPixel, &rSet);
    } else if constexpr (kMode == ColorFormats::TransferFunctionModeLut1d) {
        for (unsigned k = 0; k < 3; ++k)
            rPixel.mComponents[k] = TransferFunctionLutEvaluate(rPixel.mComponents[k], rSet.mParameters[k]);
    }
}

template <int kMode>
inline void ApplyEncodeStage(DataTypes::PixelFloat& rPixel,
                             const DataTypes::TransferFunctionRenderParametersContainer& rSet)
{
    if constexpr (kMode == ColorFormats::TransferFunctionModePlainGamma) {
        ApplyPowerTransfer3(&rPixel, &rPixel, &rSet);
    } else if constexpr (kMode == ColorFormats::TransferFunctionModeScaledGamma) {
        ApplyPrescaledPowerTransfer3(&rPixel, &rPixel, &rSet);
    } else if constexpr (kMode == ColorFormats::TransferFunctionModeGammaLinearSegment) {
        for (unsigned k = 0; k < 3; ++k)
            rPixel.mComponents[k] = TransferFunctionGammaEncode(rPixel.mComponents[k], rSet.mParameters[k]);
    } else if constexpr (kMode == ColorFormats::TransferFunctionModePQ) {
        ApplyPQEncodeTransfer3(&rPixel, &rPixel, &rSet);
    } else if constexpr (kMode == ColorFormats::TransferFunctionModeLogC) {
        ApplyLogCEncodeTransfer3(&rPixel, &rPixel, &rSet);
    } else if constexpr (kMode == ColorFormats::TransferFunctionModeLut1d) {
        for (unsigned k = 0; k < 3; ++k)
            rPixel.mComponents[k] = TransferFunctionLutEvaluate(rPixel.mComponents[k], rSet.mParameters[k]);
    }
}

}  // namespace CEC
}  // namespace ProcessingCoreFramework
