// The custom curves' operation parameters and host render operation. On the
// board the curves run on the input side of the board process, for source 0.
#pragma once

#include "pcf/pcf/pcf_operation_cc.h"
#include "pcf/pcf/pcf_operation_cc_custom_analyzer.h"
#include "pcf/pcf/pcf_operation_cc_custom_tools.h"

namespace ProcessingCoreFramework {

// Pairs a copyable parameter object with the host operation that renders from it. The parameter
// object wraps the colour matrix and the 1D LUT and can build a render operation for the host or
// for the board. The host operation receives the same object, has the custom curves' analyser turn
// it into float curves, and sets up the CPU algorithms that apply them.
class OperationParametersCCCustom final : public OperationParametersCC<ColorCorrection::CCCustom::InputParameters> {
public:
    // Explicit, so a bare InputParameters never turns into an operation by implicit conversion.
    explicit OperationParametersCCCustom(const ColorCorrection::CCCustom::InputParameters& rInputParams)
        : OperationParametersCC(rInputParams)
    {
    }
    OperationParametersCCCustom(const OperationParametersCCCustom&) = default;
    OperationParametersCCCustom& operator=(const OperationParametersCCCustom&) = default;
    ~OperationParametersCCCustom() override = default;

    std::unique_ptr<OperationParameters> Clone() const override;
    std::unique_ptr<RenderOperation> CreateRenderOperationQemSw(
        const RenderResource& rRenderResource, const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
        const std::shared_ptr<BufferContext>& rDestContext, const boost::shared_ptr<DataSetCEC const>& rpDataSet,
        const ImageParameters& rWorkingFormat) const override;

protected:
    // Not callable from outside on this type, unlike the host factory above. It takes the same
    // arguments, so the two stay interchangeable for whoever picks the device.
    std::unique_ptr<RenderOperation> CreateRenderOperationQemHw(
        const RenderResource& rRenderResource, const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
        const std::shared_ptr<BufferContext>& rDestContext, const boost::shared_ptr<DataSetCEC const>& rpDataSet,
        const ImageParameters& rWorkingFormat) const override;
};

// The two template arguments belong together: the analyser reads the input type that the operation
// parameters carry. Its host result, ParametersQemSw, is also the type the custom CPU algorithm is
// built on, so changing one means changing all three.
class RenderOperationCCCustom final
    : public RenderOperationCC<OperationParametersCCCustom, ColorCorrection::CCCustom::Analyzer> {
public:
    RenderOperationCCCustom(const RenderResource& rRenderResource,
                            const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
                            const std::shared_ptr<BufferContext>& rDestContext,
                            const boost::shared_ptr<DataSetCEC const>& rpDataSet,
                            const OperationParametersCCCustom& rOperationParameters);
    ~RenderOperationCCCustom() override;

protected:
    // Reports failure by returning false, whereas the algorithm setup below returns an
    // ErrorStatus.
    bool SetupOperation(const RenderResource& rRenderResource) override;
    ErrorStatus SetupRenderAlgorithmsCPU(const RenderResourceCPU& rRenderResourceCPU,
                                         std::vector<std::shared_ptr<RenderAlgorithm>>& rRenderAlgorithms) override;
};

} // namespace ProcessingCoreFramework
