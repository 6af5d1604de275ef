// The 3D LUT grade's operation parameters and host render operation. On the
// board the grade runs on the output side of the board process.
#pragma once

#include "pcf/pcf/pcf_operation_cc.h"
#include "pcf/pcf/pcf_operation_cc_lut3d_analyzer.h"
#include "pcf/pcf/pcf_operation_cc_lut3d_tools.h"

namespace ProcessingCoreFramework {

// Holds the 3D LUT grade's input and gives access to its two ways of rendering. The parameter
// object can be cloned and builds the render operation: the host factory makes a
// RenderOperationCCLut3d, while the board factory hands a board process a copy of the task and
// returns the operation which that process creates. On the host, the operation analyses the input
// and then sets up its CPU algorithms.
class OperationParametersCCLut3d final : public OperationParametersCC<ColorCorrection::CCLut3d::InputParameters> {
public:
    // Explicit, so input parameters are not taken for an operation by accident.
    explicit OperationParametersCCLut3d(const ColorCorrection::CCLut3d::InputParameters& rInputParams)
        : OperationParametersCC(rInputParams)
    {
    }
    OperationParametersCCLut3d(const OperationParametersCCLut3d&) = default;
    OperationParametersCCLut3d& operator=(const OperationParametersCCLut3d&) = default;
    ~OperationParametersCCLut3d() override = default;

    // Returns a new object that the caller owns, or null when it cannot be allocated.
    std::unique_ptr<OperationParameters> Clone() const override;
    std::unique_ptr<RenderOperation> CreateRenderOperationQemSw(
        const RenderResource& rRenderResource, const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
        const std::shared_ptr<BufferContext>& rDestContext, const boost::shared_ptr<DataSetCEC const>& rpDataSet,
        const ImageParameters& rWorkingFormat) const override;

protected:
    // May return null: the board process can refuse the grade or turn out not to be valid.
    std::unique_ptr<RenderOperation> CreateRenderOperationQemHw(
        const RenderResource& rRenderResource, const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
        const std::shared_ptr<BufferContext>& rDestContext, const boost::shared_ptr<DataSetCEC const>& rpDataSet,
        const ImageParameters& rWorkingFormat) const override;
};

// Used for the host only. Its analyser and parameter types must fit each other, since the analyser
// is built from the parameters' input.
class RenderOperationCCLut3d final
    : public RenderOperationCC<OperationParametersCCLut3d, ColorCorrection::CCLut3d::Analyzer> {
public:
    // The whole setup is started from here, so constructing the operation already analyses the
    // LUT.
    RenderOperationCCLut3d(const RenderResource& rRenderResource,
                           const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
                           const std::shared_ptr<BufferContext>& rDestContext,
                           const boost::shared_ptr<DataSetCEC const>& rpDataSet,
                           const OperationParametersCCLut3d& rOperationParameters);
    ~RenderOperationCCLut3d() override;

protected:
    // Renews the analyser from the current images; false means that the resource or the analysis
    // was not usable.
    bool SetupOperation(const RenderResource& rRenderResource) override;
    ErrorStatus SetupRenderAlgorithmsCPU(const RenderResourceCPU& rRenderResourceCPU,
                                         std::vector<std::shared_ptr<RenderAlgorithm>>& rRenderAlgorithms) override;
};

}  // namespace ProcessingCoreFramework
