/*
 * Creates and sets up the render operations of the 3D LUT grade. The parameter object either makes
 * a host operation directly or wraps itself in a board process and lets that make the operation.
 * The host operation starts its setup from its own constructor, analyses the LUT against the
 * source and destination images, and supplies the CPU algorithm.
 */
#include "pcf/pcf/pcf_operation_cc_lut3d.h"

#include "pcf/pcf/pcf_operation_qemhw_process.h"

#include <new>

namespace ProcessingCoreFramework {

std::unique_ptr<OperationParameters> OperationParametersCCLut3d::Clone() const
{
    // The nothrow form gives a null pointer when the object's memory cannot be allocated, so
    // callers must test the result. It does not stop an exception thrown while the members are
    // copied.
    return std::unique_ptr<OperationParameters>(new (std::nothrow) OperationParametersCCLut3d(*this));
}

// The working format has no name because the host operation does not need it; only the board path
// passes it on. The result is null when the allocation fails.
std::unique_ptr<RenderOperation> OperationParametersCCLut3d::CreateRenderOperationQemSw(
    const RenderResource& rRenderResource, const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
    const std::shared_ptr<BufferContext>& rDestContext, const boost::shared_ptr<DataSetCEC const>& rpDataSet,
    const ImageParameters&) const
{
    return std::unique_ptr<RenderOperation>(
        new (std::nothrow) RenderOperationCCLut3d(rRenderResource, rSourceContexts, rDestContext, rpDataSet, *this));
}

std::unique_ptr<RenderOperation> OperationParametersCCLut3d::CreateRenderOperationQemHw(
    const RenderResource& rRenderResource, const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
    const std::shared_ptr<BufferContext>& rDestContext, const boost::shared_ptr<DataSetCEC const>& rpDataSet,
    const ImageParameters& rWorkingFormat) const
{
    // The board applies the 3D LUT on the output side of its process.
    OperationParametersQEMHWProcess qemhw_parameters;
    // The process starts out empty, so the grade is appended before the process is checked and
    // asked for an operation. Either failure returns null.
    if (!qemhw_parameters.AppendOperationParametersOutput(*this)) {
        PCF_FAILED("is3DLut && !qemhw_parameters.AppendOperationParametersOutput( *this )");
        return nullptr;
    }
    if (!qemhw_parameters.IsValid()) {
        PCF_FAILED("!qemhw_parameters.IsValid( )");
        return nullptr;
    }
    // The process object is local and ends with this call, so what the new operation needs from it
    // has to be carried over while it is being created.
    return qemhw_parameters.CreateRenderOperation(rRenderResource, rSourceContexts, rDestContext, rpDataSet,
                                                  rWorkingFormat);
}

RenderOperationCCLut3d::RenderOperationCCLut3d(const RenderResource& rRenderResource,
                                               const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
                                               const std::shared_ptr<BufferContext>& rDestContext,
                                               const boost::shared_ptr<DataSetCEC const>& rpDataSet,
                                               const OperationParametersCCLut3d& rOperationParameters)
    : RenderOperationCC(rRenderResource, rSourceContexts, rDestContext, rpDataSet, rOperationParameters)
{
    // Runs in this body, not in a base constructor, because the overrides below take effect only
    // once the base classes are complete.
    SetupRenderOperationBase();
}

RenderOperationCCLut3d::~RenderOperationCCLut3d() = default;

bool RenderOperationCCLut3d::SetupOperation(const RenderResource& rRenderResource)
{
    // A failed resource check returns before the image buffers below are read.
    if (!CheckSetupResource(rRenderResource))
        return false;
    const ImageParameters& src = mpBufferImageSrc->GetImageParameters();
    const ImageParameters& dst = mpBufferImageDst->GetImageParameters();
    // The destination image supplies the default pixel and its own active area, the source image
    // only its active area. Assigning a new analyser replaces the earlier result as a whole, so a
    // repeated setup starts clean.
    mAnalyzer = ColorCorrection::CCLut3d::Analyzer(
        mOperationParameters.GetInputParameters(), rRenderResource.GetDeviceHandle(), mpDataSet,
        dst.GetColorEncoding().GetDefaultPixel(), src.GetImageFormat().GetActiveArea(),
        dst.GetImageFormat().GetActiveArea());
    // The analyser does its work while it is constructed and returns nothing, so its state has to
    // be asked for here.
    if (!mAnalyzer.IsValid()) {
        PCF_FAILED("!mAnalyzer.IsValid()");
        return false;
    }
    return true;
}

ErrorStatus RenderOperationCCLut3d::SetupRenderAlgorithmsCPU(
    const RenderResourceCPU& rRenderResourceCPU, std::vector<std::shared_ptr<RenderAlgorithm>>& rRenderAlgorithms)
{
    // The template argument is the only part specific to this grade: it names the algorithm class
    // that is set up for the CPU.
    return SetupRenderAlgorithmsCPUWith<ColorCorrection::CCLut3d::RenderAlgorithmCPUCCLut3d>(rRenderResourceCPU,
                                                                                            rRenderAlgorithms);
}

}  // namespace ProcessingCoreFramework
