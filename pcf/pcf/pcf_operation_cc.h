// The operation templates shared by the colour-correction kinds (primary
// grade, custom curves, 3D LUT grade), instantiated per kind over its
// InputParameters (operation parameters) and over its operation parameters
// and analyser (render operation).
//
// The operation parameters run on the CPU or on the board (never the GPU),
// need one source whose image area, pixel aspect ratio, field dominance and
// orientation the sink keeps, and compare equal only with parameters of the
// same kind whose InputParameters are equal (LUTs by their memory). On the
// board they become a one-operation board process. The render operation
// checks that source and destination are working-format images of one
// geometry on the resource's device, analyses the kind for the CPU and
// creates one CPU algorithm.
#pragma once

#include "pcf/pcf/PCFUtilsMath.h"
#include "pcf/pcf/PcfLog.h"
#include "pcf/pcf/pcf_operation_basic.h"
#include "pcf/pcf/pcf_operation_cc_tools.h"

#include <memory>
#include <new>
#include <typeinfo>
#include <vector>

namespace ProcessingCoreFramework {

namespace CCDetail {

// Ratios are floating-point values, so an exact comparison could refuse two that differ by
// rounding alone. The negotiation and the image check both come through here, which holds them to
// one tolerance.
inline bool SameAspect(double a, double b) { return PCFUtilsMath::IsEqualDecimalDigits(a, b, 6u, 5e-10); }

// True only for a real conflict: both formats are in field mode and their orders differ. If either
// one is in another mode the result is false, whatever its mFieldOrder holds, so the callers let
// such a pair through.
inline bool FieldDominanceDiffers(const ImageFormat& rA, const ImageFormat& rB)
{
    return rA.GetFieldType().mFieldMode == ImageFormats::ModeFields &&
           rB.GetFieldType().mFieldMode == ImageFormats::ModeFields &&
           rA.GetFieldType().mFieldOrder != rB.GetFieldType().mFieldOrder;
}

// Answers false, not an error, when the image has no memory buffer or the buffer has no device
// handle; CheckImages then reports the image as incompatible with the resource.
inline bool SameDevice(const BufferImage& rImage, const RenderResource& rResource)
{
    const BufferData* p_buffer = rImage.GetMemoryBuffer();
    const DeviceHandle* p_handle = p_buffer ? p_buffer->GetDeviceHandle() : nullptr;
    // The null test has to lead, and device types are compared before IsEqual so that handles of
    // different types are rejected without calling it.
    return p_handle && p_handle->GetDeviceType() == rResource.GetDeviceHandle().GetDeviceType() &&
           p_handle->IsEqual(rResource.GetDeviceHandle());
}

// Checks 7 to 15 of the image-parameter negotiation (what the base derived).
bool CheckImageParametersResult(bool board, std::uint32_t requiredSources,
                                const std::vector<ImageParameters>& rSrcParametersResultList,
                                const ImageParameters& rSinkParametersResult);

// The render operation's checks of its two images (IsValidInternal 7 to 17).
bool CheckImages(const std::shared_ptr<BufferImage>& rpSrc, const std::shared_ptr<BufferImage>& rpDst,
                 const RenderResource& rResource);

}  // namespace CCDetail

// Common part of a kind's parameters. GetImageParameters settles the formats for the selected
// device type, and CreateRenderOperation later branches on that same type. A concrete kind
// supplies the two creation functions for host and board; validity, equality and negotiation are
// handled here through InputParameters, which must offer IsValid and IsEqual.
template <typename InputParameters>
class OperationParametersCC : public OperationParameters {
public:
    explicit OperationParametersCC(const InputParameters& rInputParams) : mInputParams(rInputParams) {}
    OperationParametersCC(const OperationParametersCC&) = default;
    OperationParametersCC& operator=(const OperationParametersCC&) = default;
    ~OperationParametersCC() override = default;

    bool IsValid() const override
    {
        if (!mInputParams.IsValid()) {
            PCF_FAILED("!mInputParams.IsValid()");
            return false;
        }
        return true;
    }

    std::unique_ptr<RenderOperation> CreateRenderOperation(const RenderResource& rRenderResource,
                                                           std::vector<std::shared_ptr<BufferContext>> sourceContexts,
                                                           std::shared_ptr<BufferContext> destContext,
                                                           const boost::shared_ptr<DataSetCEC const>& rpDataSet,
                                                           const ImageParameters& rWorkingFormat) const override
    {
        // Any type other than the board takes the host path. The type is not validated here,
        // whereas GetImageParameters refuses DeviceUnknown.
        if (mDeviceType == Resource::DeviceQEMHW)
            return CreateRenderOperationQemHw(rRenderResource, sourceContexts, destContext, rpDataSet,
                                              rWorkingFormat);
        return CreateRenderOperationQemSw(rRenderResource, sourceContexts, destContext, rpDataSet, rWorkingFormat);
    }

    // Tests the inputs first, lets the base derive the result for the board or the host, then
    // checks what was derived. The outputs are meaningful only when this returns true.
    bool GetImageParameters(const std::vector<ImageParameters>& rSrcParametersList,
                            const std::optional<ImageParameters>& rSinkParameters,
                            const ImageParameters& rWorkingFormat,
                            std::vector<ImageParameters>& rSrcParametersResultList,
                            ImageParameters& rSinkParametersResult) const override
    {
        // Every failing exit goes through this helper, so a caller never sees a half-filled
        // result: the list is emptied, the sink is reset to a default ImageParameters, and the
        // false it returns can be passed straight on.
        const auto fail = [&](const char* text) {
            if (text)
                PCF_FAILED(text);
            rSrcParametersResultList.clear();
            rSinkParametersResult = ImageParameters();
            return false;
        };
        if (rSrcParametersList.empty())
            return fail("rSrcParametersList.empty( )");
        // The empty list was caught above with its own message; this one reports a surplus, such
        // as two sources where one is required.
        if (rSrcParametersList.size() != GetNumberOfRequiredSources())
            return fail("rSrcParametersList.size() != GetNumberOfRequiredSources( )");
        if (!rSrcParametersList.front().IsValid())
            return fail("!rSrcParametersList.front().IsValid( )");
        if (!rWorkingFormat.IsValid())
            return fail("!rWorkingFormat.IsValid( )");
        // The device type decides which base setup runs below, so it has to be chosen before
        // negotiation.
        if (mDeviceType == Resource::DeviceUnknown)
            return fail(
                "Currently selected device is invalid for ImageParameters Creation - call SetDeviceType( ) first");
        if (mOutputSettingAvailable)
            return fail("External output buffer settings are not allowed for this RenderOperation");
        const bool board = mDeviceType == Resource::DeviceQEMHW;
        if (board) {
            if (!SetupImageParametersQemHw(rSrcParametersList, rSinkParameters, rWorkingFormat,
                                           rSrcParametersResultList, rSinkParametersResult))
                return fail("OperationParameters::SetupImageParametersQemHw( ... ) call failed");
        } else if (!SetupImageParametersQemSw(rSrcParametersList, rSinkParameters, rWorkingFormat,
                                              rSrcParametersResultList, rSinkParametersResult)) {
            return fail("OperationParameters::SetupImageParametersQemSw( ... ) call failed");
        }
        // A null text is passed on failure because CheckImageParametersResult has already logged
        // the exact reason; the outputs still need resetting.
        if (!CCDetail::CheckImageParametersResult(board, GetNumberOfRequiredSources(), rSrcParametersResultList,
                                                  rSinkParametersResult))
            return fail(nullptr);
        return true;
    }

    // Both the input test and the result test in GetImageParameters use this count, and both then
    // read front(), so it must not drop to zero.
    std::uint32_t GetNumberOfRequiredSources() const override { return 1; }

    // Fills a list that the caller must hand over empty; a non-empty one is refused and left as it
    // was.
    bool GetSupportedDevices(std::vector<int>& rDeviceTypeVector) const override
    {
        if (!rDeviceTypeVector.empty()) {
            PCF_FAILED("!rDeviceTypeVector.empty()");
            return false;
        }
        // push_back can throw when memory runs out. Clearing in the handler makes the answer all
        // or nothing, so the CPU is not reported alone if adding the board fails.
        try {
            rDeviceTypeVector.push_back(Resource::DeviceCPU);
            rDeviceTypeVector.push_back(Resource::DeviceQEMHW);
        } catch (...) {
            rDeviceTypeVector.clear();
            PCF_FAILED("rDeviceTypeVector.push_back(Resource::DeviceCPU);");
            return false;
        }
        return true;
    }

    // Invalid parameters equal nothing, not even themselves, since both sides must pass IsValid
    // before their contents are compared.
    bool IsEqual(const OperationParameters& rRhs) const override
    {
        if (!IsValid()) {
            PCF_FAILED("!IsValid()");
            return false;
        }
        if (!rRhs.IsValid()) {
            PCF_FAILED("!rRhs.IsValid()");
            return false;
        }
        // The pointer form of dynamic_cast yields null for another kind instead of throwing. Each
        // InputParameters type makes a distinct class, so custom curves compared with a 3D LUT
        // grade end here as unequal, with a log entry.
        const auto* p_rhs = dynamic_cast<const OperationParametersCC*>(&rRhs);
        if (!p_rhs) {
            PCF_FAILED("OperationParametersCC const & r_rhs = dynamic_cast<OperationParametersCC const &>(rRhs)");
            return false;
        }
        return mInputParams.IsEqual(p_rhs->mInputParams);
    }

    const InputParameters& GetInputParameters() const { return mInputParams; }

    // The kind's host render operation, or null when memory is exhausted.
    virtual std::unique_ptr<RenderOperation> CreateRenderOperationQemSw(
        const RenderResource& rRenderResource, const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
        const std::shared_ptr<BufferContext>& rDestContext, const boost::shared_ptr<DataSetCEC const>& rpDataSet,
        const ImageParameters& rWorkingFormat) const = 0;

protected:
    // The board process of this one operation, on the kind's side.
    virtual std::unique_ptr<RenderOperation> CreateRenderOperationQemHw(
        const RenderResource& rRenderResource, const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
        const std::shared_ptr<BufferContext>& rDestContext, const boost::shared_ptr<DataSetCEC const>& rpDataSet,
        const ImageParameters& rWorkingFormat) const = 0;

    // Held by value from construction; IsValid, IsEqual and the kind's analyser all work from this
    // copy.
    InputParameters mInputParams;
};

// Common part of a kind's host render operation. The constructor picks the two images out of the
// contexts, IsValidInternal checks them, and SetupRenderAlgorithmsCPUWith calls the kind's
// SetupOperation to fill mAnalyzer before building the algorithm from it. OperationParametersT
// must offer IsValid, and Analyzer must be default-constructible and offer GetParametersQemSw.
template <typename OperationParametersT, typename Analyzer>
class RenderOperationCC : public RenderOperation {
public:
    ~RenderOperationCC() override = default;

    // Until SetupOperation has succeeded this refers to an analyser that is not valid, so its
    // parameters should not be used before then.
    const Analyzer& GetAnalyzer() const { return mAnalyzer; }
    const std::shared_ptr<BufferImage>& GetBufferImageSrc() const { return mpBufferImageSrc; }

protected:
    // Does not fail on bad contexts: an image that cannot be fetched stays null, and
    // IsValidInternal reports the cause later.
    RenderOperationCC(const RenderResource& rRenderResource,
                      const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
                      const std::shared_ptr<BufferContext>& rDestContext,
                      const boost::shared_ptr<DataSetCEC const>& rpDataSet,
                      const OperationParametersT& rOperationParameters)
        : RenderOperation(rRenderResource, rSourceContexts, rDestContext), mpDataSet(rpDataSet),
          mOperationParameters(rOperationParameters)
    {
        // With zero or two sources, or one null context, the source image is left null instead of
        // being taken from a wrong context.
        if (mSourceContexts.size() == 1u && mSourceContexts.front())
            mpBufferImageSrc = mSourceContexts.front()->GetBufferImage(0);
        if (mDestContext)
            mpBufferImageDst = mDestContext->GetBufferImage(0);
    }

    // Works from the outside in: resource, contexts, data set, parameters, then images. A missing
    // context is therefore reported as such and not as the null image it leads to.
    bool IsValidInternal() const override
    {
        if (!(mpRenderResource && mpRenderResource->IsConsistent())) {
            PCF_FAILED("!(mpRenderResource && mpRenderResource->IsValid())");
            return false;
        }
        if (mSourceContexts.size() != 1u) {
            PCF_FAILED("mSourceContexts.size() != 1u");
            return false;
        }
        if (!mSourceContexts.front()) {
            PCF_FAILED("!mSourceContexts.front()");
            return false;
        }
        if (!mDestContext) {
            PCF_FAILED("!mDestContext");
            return false;
        }
        if (!(mpDataSet && mpDataSet->IsValid())) {
            PCF_FAILED("!(mpDataSet && mpDataSet->IsValid())");
            return false;
        }
        if (!mOperationParameters.IsValid()) {
            PCF_FAILED("!mOperationParameters.IsValid()");
            return false;
        }
        // Dereferencing the resource relies on the first test of this function.
        return CCDetail::CheckImages(mpBufferImageSrc, mpBufferImageDst, *mpRenderResource);
    }

    // Builds the kind's analyser for the resource and keeps it; true when it
    // is valid.
    virtual bool SetupOperation(const RenderResource& rRenderResource) = 0;

    // The checks before the analysis; the resource is the operation's own.
    bool CheckSetupResource(const RenderResource& rRenderResource) const
    {
        if (!rRenderResource.IsConsistent()) {
            PCF_FAILED("!rRenderResource.IsValid()");
            return false;
        }
        // Guards against analysing for one device and rendering on another, because the analyser
        // takes its device handle from the resource passed in. The null test also protects the
        // dereference after it.
        if (!mpRenderResource || rRenderResource != *mpRenderResource) {
            PCF_FAILED("rRenderResource != *mpRenderResource");
            return false;
        }
        return true;
    }

    // Analyses for the CPU and creates the kind's one CPU algorithm.
    template <typename Algorithm>
    ErrorStatus SetupRenderAlgorithmsCPUWith(const RenderResourceCPU& rRenderResourceCPU,
                                             std::vector<std::shared_ptr<RenderAlgorithm>>& rRenderAlgorithms)
    {
        if (!rRenderResourceCPU.IsConsistent()) {
            PCF_FAILED("!rRenderResourceCPU.IsValid()");
            return StatusError;
        }
        if (!mpRenderResource || rRenderResourceCPU != *mpRenderResource) {
            PCF_FAILED("rRenderResourceCPU != *mpRenderResource");
            return StatusError;
        }
        // The list must arrive empty, so after success it holds exactly one algorithm. Failures
        // before the push_back leave it empty.
        if (!rRenderAlgorithms.empty()) {
            PCF_FAILED("!rRenderAlgorithms.empty()");
            return StatusError;
        }
        // Has to precede the construction below: mAnalyzer starts out default-built, and this call
        // is what gives it the software parameters the algorithm receives.
        if (!SetupOperation(static_cast<const RenderResource&>(rRenderResourceCPU))) {
            PCF_FAILED("!SetupOperation(static_cast<RenderResource const &>(rRenderResourceCPU))");
            return StatusError;
        }
        // From here both images are dereferenced without a null test, so the checks in
        // IsValidInternal must have held for this operation.
        const ImageFormat& dst = mpBufferImageDst->GetImageParameters().GetImageFormat();
        const DataTypes::Area area = dst.GetImageArea();
        // The nothrow form turns a failed allocation of the algorithm object into a null pointer,
        // which is handled as StatusError just below.
        std::shared_ptr<Algorithm> p_algorithm(new (std::nothrow) Algorithm(
            area, rRenderResourceCPU, *mpBufferImageSrc->GetMemoryBuffer(), *mpBufferImageDst->GetMemoryBuffer(),
            mAnalyzer.GetParametersQemSw()));
        if (!p_algorithm) {
            PCF_FAILED("!p_algorithm");
            return StatusError;
        }
        // The constructor cannot return a result, so the algorithm keeps its own status. A buffer
        // allocation failure is passed to the caller unlogged, so it can be told apart from other
        // errors; any other failure is logged and returned unchanged.
        const ErrorStatus status = p_algorithm->GetErrorStatus();
        if (status == StatusErrorBufferAllocation)
            return status;
        if (status != StatusSuccess) {
            PCF_FAILED("!p_algorithm->IsValid()");
            return status;
        }
        // Growing the vector can throw; the exception is turned into StatusError so that this
        // function reports failure by status. The algorithm is then released with its last shared
        // pointer.
        try {
            rRenderAlgorithms.push_back(p_algorithm);
        } catch (...) {
            PCF_FAILED("rRenderAlgorithms.push_back(p_algorithm)");
            return StatusError;
        }
        return StatusSuccess;
    }

    // Shared and read-only; holding the pointer keeps the data set alive for as long as the
    // operation exists.
    boost::shared_ptr<DataSetCEC const> mpDataSet;
    // A copy, so the operation does not depend on the lifetime of the parameters object that
    // created it.
    OperationParametersT mOperationParameters;
    // Null when the constructor found no usable context; CheckImages rejects that case.
    std::shared_ptr<BufferImage> mpBufferImageSrc;
    std::shared_ptr<BufferImage> mpBufferImageDst;
    // Replaced as a whole by SetupOperation, and not valid before that.
    Analyzer mAnalyzer;
};

}  // namespace ProcessingCoreFramework
