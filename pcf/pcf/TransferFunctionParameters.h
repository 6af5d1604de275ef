// ProcessingCoreFramework::CEC::TransferFunctionParameters: one direction of
// one component's transfer function, as a mode and the mode's parameters in
// double precision; a plain value (copies share a mode-7 LUT). Converted
// once per call into DataTypes::TransferFunctionRenderParameters.
//
// Every record starts with gamma, linear slope and scale 1, every other
// number 0 and no LUT; the default record has mode 0 and is not valid.
#pragma once

#include "pcf/pcf/TransferFunctionRenderParameters.h"

#include <cstdint>
#include <memory>

namespace ProcessingCoreFramework {
namespace Color {
class Lut1d;
}

namespace CEC {

class TransferFunctionParameters {
public:
    TransferFunctionParameters() = default;
    // Mode 7: the curve that the LUT holds.
    explicit TransferFunctionParameters(std::shared_ptr<const Color::Lut1d> pLut1d);

    static TransferFunctionParameters CreateLinear();
    static TransferFunctionParameters CreatePlainGamma(double gamma);
    static TransferFunctionParameters CreateScaledGamma(double gamma, double scale);
    static TransferFunctionParameters CreateGammaLinearSegment(double gamma, double linSlope, double scale,
                                                               double offset, double threshold);
    static TransferFunctionParameters CreatePQ();
    // An ARRI LogC curve: fw 1 (SUP 2) or 2 (SUP 3); mode 1 (normalised
    // sensor signal) or 2 (scene linear); asa one of 160, 200, 250, 320, 400,
    // 500, 640, 800, 1000, 1280, 1600. Other values are logged and leave the
    // LogC values zero, which no validity test accepts.
    static TransferFunctionParameters CreateLogC(std::int32_t fw, std::int32_t mode, std::int32_t asa);

    // The record of the opposite direction of rIn (isEncode: rIn is the
    // encode record). False (logged, rOut reset to mode 0) for a LUT curve or
    // an unknown mode.
    static bool CalcOtherParameters(bool isEncode, const TransferFunctionParameters& rIn,
                                    TransferFunctionParameters& rOut);

    // The mode's rules; the first failing check is logged.
    bool IsValid() const;

    // The render form; the default render record (identity) after logging
    // when the record is not valid.
    operator DataTypes::TransferFunctionRenderParameters() const;

    std::int32_t GetTransferFunctionMode() const { return mTransferFunctionMode; }
    double GetGamma() const { return mGamma; }

    std::int32_t mTransferFunctionMode = ColorFormats::TransferFunctionModeUnknown;
    double mGamma = 1.0;
    double mLinSlope = 1.0;
    double mScale = 1.0;
    double mOffset = 0.0;
    // Where mode 4 leaves its linear segment, in the input domain of the
    // record's own direction.
    double mThreshold = 0.0;
    // cut, a, b, c, d, e, f, e * cut + f
    double mLogC[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    std::shared_ptr<const Color::Lut1d> mpLut1d;
};

}  // namespace CEC
}  // namespace ProcessingCoreFramework
