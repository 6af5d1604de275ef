// ProcessingCoreFramework::ColorCorrection::CCCustom: the custom curves. A
// colour matrix followed by one free-form curve per component, given as a
// 1D LUT (one curve for R, G and B, or one each for R, G, B and alpha). The
// analyser turns the LUT into float LUT curves for the host and into the
// board's 4097-node LUT (with the matrix, the primary grade's board
// record). A LUT already in the wanted layout is shared, never copied;
// otherwise it is resampled with ConvertLut1d.
#pragma once

#include "pcf/pcf/Lut.h"
#include "pcf/pcf/LutParameters.h"
#include "pcf/pcf/Matrix.h"
#include "pcf/pcf/TransferFunction.h"
#include "pcf/pcf/pcf_operation_cc_analyzerbase.h"
#include "pcf/pcf/pcf_operation_cc_primary_analyzer.h"
#include "pcf/pcf/pcf_operation_cc_tools.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ProcessingCoreFramework {
namespace ColorCorrection {
namespace CCCustom {

class InputParameters {
public:
    // Identity matrix and the identity LUT (Color::Lut1d::CreateDefault).
    InputParameters();
    InputParameters(const Color::Matrix& rMatColor, const Color::Lut1d& rLut1d) : mMatColor(rMatColor), mLut1d(rLut1d)
    {
    }
    // The LUT is valid (logged when not); the matrix is not checked.
    bool IsValid() const;
    // The matrix value by value, the LUT by its memory (never by node
    // values).
    bool IsEqual(const InputParameters& rOther) const;
    const Color::Lut1d& GetLut1d() const { return mLut1d; }

    Color::Matrix mMatColor;
    Color::Lut1d mLut1d;
};

// The host's result.
struct ParametersQemSw {
    // Both areas, the curves, LUT curves for R, G and B, a LUT or linear
    // alpha; the first failure is logged.
    bool IsValid() const;
    // The render record: the matrix, the LUT curves, no post diagonal.
    operator DataTypes::CCPrimaryRenderParametersQemSw() const;

    DataTypes::PixelFloat mDefaultPixelDst;
    DataTypes::Area mActiveAreaSrc;
    DataTypes::Area mActiveAreaDst;
    Color::Matrix mMatColor;
    CEC::TransferFunctionParametersContainer mCurves;
};

class Analyzer : public AnalyzerBase<InputParameters, ParametersQemSw, CCPrimary::ParametersQemHw> {
public:
    Analyzer() = default;
    // Analyses at once, for the handle's device.
    Analyzer(const InputParameters& rInputParams, const DeviceHandle& rDeviceHandle,
             const boost::shared_ptr<DataSetCEC const>& rpDataSet, const DataTypes::PixelFloat& rDefaultPixelDst,
             const DataTypes::Area& rActiveAreaSrc, const DataTypes::Area& rActiveAreaDst);
    ~Analyzer() override = default;
    Analyzer(const Analyzer&) = default;
    Analyzer& operator=(const Analyzer&) = default;

    // Resamples each source plane onto the destination plane of the same
    // index. Node j of a plane of N nodes stands for the input
    // lo.x + j / (N - 1) x (hi.x - lo.x) of its section (both sections are
    // normalized and span the whole node range); a destination node takes
    // the source curve, linearly interpolated, at its input, clamped to the
    // source's ends. With isAlphaIdentity plane 3 becomes the identity ramp
    // instead. Nodes are read as float, or 16/32-bit codes / 65535; written as
    // float, or as round(v x 65535) clamped to 0..65535 in 32 bits.
    // Instances: source float, uint16_t or uint32_t; destination float or
    // uint32_t. False (logged) before any plane is written when the planes,
    // node counts or sections are not usable.
    template <typename TSrc, typename TDst>
    static bool ConvertLut1d(std::vector<const TSrc*> memPointersSrc, std::vector<TDst*> memPointersDst,
                             std::size_t numNodesSrc, std::size_t numNodesDst, bool isAlphaIdentity,
                             const Color::LutSectionParameters& rSectionSrc,
                             const Color::LutSectionParameters& rSectionDst);

protected:
    bool AnalyzeQemSw() override;
    bool AnalyzeQemHw() override;
};

} // namespace CCCustom
} // namespace ColorCorrection
} // namespace ProcessingCoreFramework
