// ProcessingCoreFramework::ColorCorrection::CCLut3d: the 3D LUT grade. Its
// only parameter is the LUT. The analyser prepares it for the host (float
// R, G, B nodes, always-linear pre and post curves) or for the board (the
// board's 17-node 16-bit G, B, R layout and two identity board curves).
// A LUT already in the wanted layout is shared; otherwise its nodes are
// copied into a new LUT of that layout, reordered and converted but never
// resampled.
#pragma once

#include "pcf/pcf/Lut.h"
#include "pcf/pcf/TransferFunction.h"
#include "pcf/pcf/pcf_operation_cc_analyzerbase.h"
#include "pcf/pcf/pcf_operation_cc_tools.h"

#include <cstddef>

namespace ProcessingCoreFramework {
namespace ColorCorrection {
namespace CCLut3d {

struct InputParameters {
    // The identity LUT (Color::Lut3d::CreateDefault).
    InputParameters();
    explicit InputParameters(const Color::Lut3d& rLut3d) : mLut3d(rLut3d) {}
    // Logs "!mLut3d.IsValid()" when false.
    bool IsValid() const;
    // The same LUT memory and layout (never a comparison of node values).
    bool IsEqual(const InputParameters& rOther) const { return mLut3d == rOther.mLut3d; }

    Color::Lut3d mLut3d;
};

// The host's result.
struct ParametersQemSw {
    // Both areas, both curve sets and the LUT for the CPU; the first failure
    // is logged.
    bool IsValid() const;
    operator DataTypes::CCLut3dRenderParametersQemSw() const;

    DataTypes::PixelFloat mDefaultPixelDst;
    DataTypes::Area mActiveAreaSrc;
    DataTypes::Area mActiveAreaDst;
    CEC::TransferFunctionParametersContainer mCurvesPre;
    CEC::TransferFunctionParametersContainer mCurvesPost;
    Color::Lut3d mLut3d;
};

// What the board process renders from.
struct RenderParametersQemHw {
    bool IsValid() const;

    Color::Lut1dRenderParametersQemHw mCurvesPre;
    Color::Lut1dRenderParametersQemHw mCurvesPost;
    Color::Lut3dRenderParametersQemHw mLut3d;
};

// The board's result.
struct ParametersQemHw {
    bool IsValid() const;
    operator RenderParametersQemHw() const;

    Color::Lut1d mCurvesPre;
    Color::Lut1d mCurvesPost;
    Color::Lut3d mLut3d;
};

class Analyzer : public AnalyzerBase<InputParameters, ParametersQemSw, ParametersQemHw> {
public:
    Analyzer() = default;
    // Analyses at once, for the handle's device.
    Analyzer(const InputParameters& rInputParams, const DeviceHandle& rDeviceHandle,
             const boost::shared_ptr<DataSetCEC const>& rpDataSet, const DataTypes::PixelFloat& rDefaultPixelDst,
             const DataTypes::Area& rActiveAreaSrc, const DataTypes::Area& rActiveAreaDst);
    ~Analyzer() override = default;
    Analyzer(const Analyzer&) = default;
    Analyzer& operator=(const Analyzer&) = default;

    // Copies every node of a numNodes^3 LUT: destination component j takes
    // the converted source component componentIndexes[j] of the node at the
    // same place; node n of line l of plane p lies at p x planeSize +
    // l x linePitch + n x node size (sizes in bytes, three components a
    // node). Instances: float or uint16_t into float (v / 65535) or uint16_t
    // (a float v becomes trunc(clamp(v x 65535 + 0.5, 0, 65535))). False
    // (logged) for a null buffer, a zero size or fewer than 3 nodes.
    template <typename TSrc, typename TDst>
    static bool ConvertLut3dSimple(const void* pBufSrc, std::size_t linePitchSrc, std::size_t planeSizeSrc,
                                   void* pBufDst, std::size_t linePitchDst, std::size_t planeSizeDst,
                                   const std::size_t (&componentIndexes)[3], std::size_t numNodes);

protected:
    bool AnalyzeQemSw() override;
    bool AnalyzeQemHw() override;
};

}  // namespace CCLut3d
}  // namespace ColorCorrection
}  // namespace ProcessingCoreFramework
