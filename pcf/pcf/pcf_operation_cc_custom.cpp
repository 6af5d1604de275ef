/*
 * Supplies the custom-curves kind with the parts the shared templates leave open: cloning,
 * creating the host or board operation, and choosing the analyser and CPU algorithm. On the host,
 * the parameters create a RenderOperationCCCustom, whose SetupRenderAlgorithmsCPU enters the
 * shared setup, which calls back into SetupOperation here before the algorithm is built. On the
 * board, the parameters are wrapped in a process that creates the operation instead. Creation
 * reports failure with a null pointer, setup with false or an error status.
 */
#include "pcf/pcf/pcf_operation_cc_custom.h"

#include "pcf/pcf/pcf_operation_qemhw_process.h"

#include <new>

namespace ProcessingCoreFramework {

std::unique_ptr<OperationParameters> OperationParametersCCCustom::Clone() const
{
    // Gives null when the object cannot be allocated, so callers need to test the result.
    return std::unique_ptr<OperationParameters>(new (std::nothrow) OperationParametersCCCustom(*this));
}

// The working format is left unnamed because the host operation does not use it. The new operation
// copies *this, so these parameters may be destroyed afterwards.
std::unique_ptr<RenderOperation> OperationParametersCCCustom::CreateRenderOperationQemSw(
    const RenderResource& rRenderResource, const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
    const std::shared_ptr<BufferContext>& rDestContext, const boost::shared_ptr<DataSetCEC const>& rpDataSet,
    const ImageParameters&) const
{
    return std::unique_ptr<RenderOperation>(
        new (std::nothrow) RenderOperationCCCustom(rRenderResource, rSourceContexts, rDestContext, rpDataSet, *this));
}

std::unique_ptr<RenderOperation> OperationParametersCCCustom::CreateRenderOperationQemHw(
    const RenderResource& rRenderResource, const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
    const std::shared_ptr<BufferContext>& rDestContext, const boost::shared_ptr<DataSetCEC const>& rpDataSet,
    const ImageParameters& rWorkingFormat) const
{
    // The board applies the curves on the input side of its process, for
    // source 0.
    OperationParametersQEMHWProcess qemhw_parameters;
    if (!qemhw_parameters.AppendOperationParametersInput(*this, 0)) {
        PCF_FAILED("!is3DLut && !qemhw_parameters.AppendOperationParametersInput( *this )");
        return nullptr;
    }
    // Appending can succeed and the process as a whole still be unusable, so it is validated again
    // before it creates anything.
    if (!qemhw_parameters.IsValid()) {
        PCF_FAILED("!qemhw_parameters.IsValid( )");
        return nullptr;
    }
    return qemhw_parameters.CreateRenderOperation(rRenderResource, rSourceContexts, rDestContext, rpDataSet,
                                                  rWorkingFormat);
}

RenderOperationCCCustom::RenderOperationCCCustom(const RenderResource& rRenderResource,
                                                 const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
                                                 const std::shared_ptr<BufferContext>& rDestContext,
                                                 const boost::shared_ptr<DataSetCEC const>& rpDataSet,
                                                 const OperationParametersCCCustom& rOperationParameters)
    : RenderOperationCC(rRenderResource, rSourceContexts, rDestContext, rpDataSet, rOperationParameters)
{
    // Called from this constructor's body, when the images and parameters are already set and
    // virtual calls reach this class. From the base template's constructor, SetupOperation would
    // still be pure virtual.
    SetupRenderOperationBase();
}

RenderOperationCCCustom::~RenderOperationCCCustom() = default;

bool RenderOperationCCCustom::SetupOperation(const RenderResource& rRenderResource)
{
    // CheckSetupResource logs its own reason, so nothing is added here.
    if (!CheckSetupResource(rRenderResource))
        return false;
    const ImageParameters& src = mpBufferImageSrc->GetImageParameters();
    const ImageParameters& dst = mpBufferImageDst->GetImageParameters();
    // The analysis runs inside the analyser's constructor, and the finished result is then copied
    // into mAnalyzer, replacing any earlier one even if the new one is invalid. The default pixel
    // comes from the destination, while each image contributes its own active area.
    mAnalyzer = ColorCorrection::CCCustom::Analyzer(
        mOperationParameters.GetInputParameters(), rRenderResource.GetDeviceHandle(), mpDataSet,
        dst.GetColorEncoding().GetDefaultPixel(), src.GetImageFormat().GetActiveArea(),
        dst.GetImageFormat().GetActiveArea());
    if (!mAnalyzer.IsValid()) {
        PCF_FAILED("!mAnalyzer.IsValid()");
        return false;
    }
    return true;
}

ErrorStatus
RenderOperationCCCustom::SetupRenderAlgorithmsCPU(const RenderResourceCPU& rRenderResourceCPU,
                                                  std::vector<std::shared_ptr<RenderAlgorithm>>& rRenderAlgorithms)
{
    // The template argument is the only choice made here; it fixes which algorithm receives the
    // analysed curves.
    return SetupRenderAlgorithmsCPUWith<ColorCorrection::CCCustom::RenderAlgorithmCPUCCCustom>(rRenderResourceCPU,
                                                                                               rRenderAlgorithms);
}

} // namespace ProcessingCoreFramework
