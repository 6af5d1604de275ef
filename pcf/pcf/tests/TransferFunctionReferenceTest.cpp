// The LogC (SUP 3, EI 800, scene linear) and Rec. 709 curves against
// OpenColorIO's own implementation of the same curves, on a grid.
#include "pcf/pcf/TransferFunctionParameters.h"

#include <OpenColorIO/OpenColorIO.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

namespace OCIO = OCIO_NAMESPACE;
using namespace ProcessingCoreFramework;
using DataTypes::TransferFunctionRenderParameters;

float Apply(const OCIO::ConstCPUProcessorRcPtr& processor, float x)
{
    float rgb[3] = {x, x, x};
    processor->applyRGB(rgb);
    return rgb[0];
}

OCIO::ConstCPUProcessorRcPtr Processor(const OCIO::ConstTransformRcPtr& transform, OCIO::TransformDirection direction)
{
    OCIO::ConfigRcPtr config = OCIO::Config::CreateRaw()->createEditableCopy();
    return config->getProcessor(transform, direction)
        ->getOptimizedCPUProcessor(OCIO::BIT_DEPTH_F32, OCIO::BIT_DEPTH_F32, OCIO::OPTIMIZATION_NONE);
}

// |a - b| within 1e-5, relative to the magnitude for values above 1.
void ExpectClose(float ours, float reference, float x, const char* what)
{
    EXPECT_LE(std::fabs(ours - reference), 1e-5f * std::max(1.0f, std::fabs(reference)))
        << what << " at " << x << ": ours " << ours << ", reference " << reference;
}

std::vector<float> Grid(float from, float to, int steps)
{
    std::vector<float> values;
    for (int i = 0; i <= steps; ++i)
        values.push_back(from + (to - from) * static_cast<float>(i) / static_cast<float>(steps));
    return values;
}

TEST(TransferFunctionReference, LogCEi800AgreesWithOpenColorIO)
{
    const CEC::TransferFunctionParameters record = CEC::TransferFunctionParameters::CreateLogC(2, 2, 800);
    const auto p = static_cast<TransferFunctionRenderParameters>(record);
    const double* l = record.mLogC;

    // OpenColorIO's camera log curve with the same parameters: lin-to-log is
    // c * log10(a * x + b) + d above the cut, a line of slope e below it.
    const double cut[3] = {l[0], l[0], l[0]};
    auto transform = OCIO::LogCameraTransform::Create(cut);
    transform->setBase(10.0);
    const double logSlope[3] = {l[3], l[3], l[3]};
    const double logOffset[3] = {l[4], l[4], l[4]};
    const double linSlope[3] = {l[1], l[1], l[1]};
    const double linOffset[3] = {l[2], l[2], l[2]};
    const double linearSlope[3] = {l[5], l[5], l[5]};
    transform->setLogSideSlopeValue(logSlope);
    transform->setLogSideOffsetValue(logOffset);
    transform->setLinSideSlopeValue(linSlope);
    transform->setLinSideOffsetValue(linOffset);
    transform->setLinearSlopeValue(linearSlope);
    const auto toLog = Processor(transform, OCIO::TRANSFORM_DIR_FORWARD);
    const auto toLinear = Processor(transform, OCIO::TRANSFORM_DIR_INVERSE);

    for (float x : Grid(-0.05f, 1.0f, 1050))
        ExpectClose(CEC::TransferFunctionLogCEncode(x, p), Apply(toLog, x), x, "encode");
    for (float x : Grid(1.0f, 55.0f, 540))
        ExpectClose(CEC::TransferFunctionLogCEncode(x, p), Apply(toLog, x), x, "encode");
    for (float y : Grid(0.0f, 1.0f, 1000))
        ExpectClose(CEC::TransferFunctionLogCDecode(y, p), Apply(toLinear, y), y, "decode");
}

TEST(TransferFunctionReference, Rec709CurveAgreesWithOpenColorIO)
{
    // The Rec. 709 curve: encode |x|^0.45 * 1.099 - 0.099 from 0.018 on,
    // 4.5 x below; decode derived from it.
    const CEC::TransferFunctionParameters encodeRecord =
        CEC::TransferFunctionParameters::CreateGammaLinearSegment(0.45, 4.5, 1.099, -0.099, 0.018);
    CEC::TransferFunctionParameters decodeRecord;
    ASSERT_TRUE(CEC::TransferFunctionParameters::CalcOtherParameters(true, encodeRecord, decodeRecord));
    const auto encode = static_cast<TransferFunctionRenderParameters>(encodeRecord);
    const auto decode = static_cast<TransferFunctionRenderParameters>(decodeRecord);

    // OpenColorIO's monitor curve: decode ((x + 0.099) / 1.099)^(1/0.45).
    // Its linear segment is the tangent of the power segment (slope about
    // 1/4.514) where the standard's is 1/4.5, so the two agree on the power
    // segment only: above 0.0812 encoded and 0.018 linear, with a margin for
    // the slightly different joins.
    auto transform = OCIO::ExponentWithLinearTransform::Create();
    const double gamma[4] = {1.0 / 0.45, 1.0 / 0.45, 1.0 / 0.45, 1.0};
    const double offset[4] = {0.099, 0.099, 0.099, 0.0};
    transform->setGamma(gamma);
    transform->setOffset(offset);
    const auto toLinear = Processor(transform, OCIO::TRANSFORM_DIR_FORWARD);
    const auto toEncoded = Processor(transform, OCIO::TRANSFORM_DIR_INVERSE);

    for (float y : Grid(0.082f, 1.0f, 918))
        ExpectClose(CEC::TransferFunctionGammaDecode(y, decode), Apply(toLinear, y), y, "decode");
    for (float x : Grid(0.0185f, 1.0f, 1000))
        ExpectClose(CEC::TransferFunctionGammaEncode(x, encode), Apply(toEncoded, x), x, "encode");
    // Beyond 1 the power segment continues on both sides.
    for (float x : Grid(1.0f, 4.0f, 300))
        ExpectClose(CEC::TransferFunctionGammaEncode(x, encode), Apply(toEncoded, x), x, "encode");
}

}  // namespace
