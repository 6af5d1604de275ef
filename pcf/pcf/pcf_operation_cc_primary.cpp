/*
 * Creates the render operations of the primary grade and prepares the one for the host. The host
 * path hands the working format's colour space to RenderOperationCCPrimary, whose SetupOperation
 * analyses the grade for that space and for the buffers' active areas; its CPU algorithms come
 * from the shared base helper. The board path wraps the parameters in a board process and lets
 * that process build the operation.
 */
#include "pcf/pcf/pcf_operation_cc_primary.h"

#include "pcf/pcf/pcf_operation_qemhw_process.h"

#include <new>

namespace ProcessingCoreFramework {

std::unique_ptr<OperationParameters> OperationParametersCCPrimary::Clone() const
{
    // The nothrow form gives an empty pointer instead of an exception when memory runs out, so
    // callers have to test the result.
    return std::unique_ptr<OperationParameters>(new (std::nothrow) OperationParametersCCPrimary(*this));
}

std::unique_ptr<RenderOperation> OperationParametersCCPrimary::CreateRenderOperationQemSw(
    const RenderResource& rRenderResource, const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
    const std::shared_ptr<BufferContext>& rDestContext, const boost::shared_ptr<DataSetCEC const>& rpDataSet,
    const ImageParameters& rWorkingFormat) const
{
    return std::unique_ptr<RenderOperation>(new (std::nothrow) RenderOperationCCPrimary(
        rRenderResource, rSourceContexts, rDestContext, rpDataSet, *this,
        rWorkingFormat.GetColorEncoding().GetColorFormat().GetColorSpaceID()));
}

std::unique_ptr<RenderOperation> OperationParametersCCPrimary::CreateRenderOperationQemHw(
    const RenderResource& rRenderResource, const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
    const std::shared_ptr<BufferContext>& rDestContext, const boost::shared_ptr<DataSetCEC const>& rpDataSet,
    const ImageParameters& rWorkingFormat) const
{
    // The board grades on the input side of its process, for source 0.
    OperationParametersQEMHWProcess qemhw_parameters;
    // The append must precede the validity check, since the process is judged with the grade in
    // it. Either failure returns an empty pointer.
    if (!qemhw_parameters.AppendOperationParametersInput(*this, 0)) {
        PCF_FAILED("!is3DLut && !qemhw_parameters.AppendOperationParametersInput( *this )");
        return nullptr;
    }
    if (!qemhw_parameters.IsValid()) {
        PCF_FAILED("!qemhw_parameters.IsValid( )");
        return nullptr;
    }
    return qemhw_parameters.CreateRenderOperation(rRenderResource, rSourceContexts, rDestContext, rpDataSet,
                                                  rWorkingFormat);
}

RenderOperationCCPrimary::RenderOperationCCPrimary(const RenderResource& rRenderResource,
                                                   const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
                                                   const std::shared_ptr<BufferContext>& rDestContext,
                                                   const boost::shared_ptr<DataSetCEC const>& rpDataSet,
                                                   const OperationParametersCCPrimary& rOperationParameters,
                                                   const DataIDs::DataIDInteger& rColorSpaceWrk)
    : RenderOperationCC(rRenderResource, rSourceContexts, rDestContext, rpDataSet, rOperationParameters),
      mColorSpaceWrk(rColorSpaceWrk)
{
    // Called in this body and not left to the base constructor: by now mColorSpaceWrk is set and
    // this class's overrides are in force, neither of which holds while the base is being built.
    SetupRenderOperationBase();
}

RenderOperationCCPrimary::~RenderOperationCCPrimary() = default;

bool RenderOperationCCPrimary::IsValidInternal() const
{
    if (!RenderOperationCC::IsValidInternal()) {
        PCF_FAILED("this->RenderOperationCC<OperationParametersCCPrimary, "
                   "ColorCorrection::CCPrimary::Analyzer>::IsValidInternal()");
        return false;
    }
    if (!mColorSpaceWrk.IsValid()) {
        PCF_FAILED("!mColorSpaceWrk.IsValid()");
        return false;
    }
    return true;
}

bool RenderOperationCCPrimary::SetupOperation(const RenderResource& rRenderResource)
{
    if (!CheckSetupResource(rRenderResource))
        return false;
    const ImageParameters& src = mpBufferImageSrc->GetImageParameters();
    const ImageParameters& dst = mpBufferImageDst->GetImageParameters();
    // The operation's own colour space replaces the one stored in the input parameters. Each setup
    // assigns a fresh analyser, whose constructor runs the whole analysis, so no result of an
    // earlier setup survives; the outcome is read through IsValid below.
    mAnalyzer = ColorCorrection::CCPrimary::Analyzer(
        mColorSpaceWrk, mOperationParameters.GetInputParameters(), rRenderResource.GetDeviceHandle(), mpDataSet,
        dst.GetColorEncoding().GetDefaultPixel(), src.GetImageFormat().GetActiveArea(),
        dst.GetImageFormat().GetActiveArea());
    if (!mAnalyzer.IsValid()) {
        PCF_FAILED("!mAnalyzer.IsValid()");
        return false;
    }
    return true;
}

ErrorStatus
RenderOperationCCPrimary::SetupRenderAlgorithmsCPU(const RenderResourceCPU& rRenderResourceCPU,
                                                   std::vector<std::shared_ptr<RenderAlgorithm>>& rRenderAlgorithms)
{
    return SetupRenderAlgorithmsCPUWith<ColorCorrection::CCPrimary::RenderAlgorithmCPUCCPrimary>(rRenderResourceCPU,
                                                                                                 rRenderAlgorithms);
}

} // namespace ProcessingCoreFramework
