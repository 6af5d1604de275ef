// The colour-encoding conversion operation.
#include "pcf/pcf/pcf_operation_cec.h"

#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/PcfLog.h"

#include <new>

namespace ProcessingCoreFramework {

// The working format comes from the factory and is the only state that IsEqual compares.
// SetupOperation later builds the colour encoding of the internal buffers from it, so a change
// here changes the format of each buffer between source and destination.
OperationParametersCEC::OperationParametersCEC() : mDataFormatWrk(DataFormat::CreateDataFormatWorkingFloat()) {}

bool OperationParametersCEC::IsValid() const
{
    return mDataFormatWrk.GetBitFormat().IsValid() && mDataFormatWrk.GetComponentFormat().IsValid();
}

// The nothrow form of new gives a null pointer when the memory for the object can't be had, so the
// caller has to test the result before using it.
std::unique_ptr<OperationParameters> OperationParametersCEC::Clone() const
{
    return std::unique_ptr<OperationParameters>(new (std::nothrow) OperationParametersCEC(*this));
}

// The image parameters argument is ignored; the operation takes its image formats from the buffers
// in the contexts. A null result means that the allocation failed. A non-null one only means that
// the object was built: its validity is not tested here.
std::unique_ptr<RenderOperation> OperationParametersCEC::CreateRenderOperation(
    const RenderResource& rRenderResource, std::vector<std::shared_ptr<BufferContext>> sourceContexts,
    std::shared_ptr<BufferContext> destContext, const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC,
    const ImageParameters&) const
{
    return std::unique_ptr<RenderOperation>(
        new (std::nothrow) RenderOperationCEC(rRenderResource, sourceContexts, destContext, rpDataSetCEC, *this));
}

// Always refuses and leaves both output arguments untouched, so a caller can't derive missing
// image parameters from this operation and has to supply them itself.
bool OperationParametersCEC::GetImageParameters(const std::vector<ImageParameters>&,
                                                const std::optional<ImageParameters>&, const ImageParameters&,
                                                std::vector<ImageParameters>&, ImageParameters&) const
{
    return false;
}

// The vector must come in empty; a filled one is refused and left unchanged. On success it holds
// exactly one entry, the CPU device.
bool OperationParametersCEC::GetSupportedDevices(std::vector<int>& rDeviceTypeVector) const
{
    if (!rDeviceTypeVector.empty()) {
        PCF_FAILED("!rDeviceTypeVector.empty()");
        return false;
    }
    // push_back may have to allocate and can throw; the exception is turned into a logged false so
    // that none leaves this method.
    try {
        rDeviceTypeVector.push_back(Resource::DeviceCPU);
    } catch (...) {
        PCF_FAILED("rDeviceTypeVector.push_back(Resource::DeviceCPU);");
        return false;
    }
    return true;
}

// Equality is defined for valid objects only: if either side is invalid the answer is false, even
// when an invalid object is compared with itself.
bool OperationParametersCEC::IsEqual(const OperationParameters& rRhs) const
{
    if (!(IsValid() && rRhs.IsValid())) {
        PCF_FAILED("!(IsValid() && rRhs.IsValid())");
        return false;
    }
    // Casting the pointer instead of a reference gives null for another parameter kind rather than
    // throwing std::bad_cast, so a kind mismatch ends as a logged false.
    const OperationParametersCEC* p_rhs = dynamic_cast<const OperationParametersCEC*>(&rRhs);
    if (!p_rhs) {
        PCF_FAILED("OperationParametersCEC &r_rhs = dynamic_cast<OperationParametersCEC const &>(rRhs);");
        return false;
    }
    return mDataFormatWrk == p_rhs->mDataFormatWrk;
}

// ---------------------------------------------------------------------------
RenderOperationCEC::RenderOperationCEC(const RenderResource& rRenderResource,
                                       const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
                                       const std::shared_ptr<BufferContext>& rDestContext,
                                       const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC,
                                       const OperationParametersCEC& rParams)
    : RenderOperation(rRenderResource, rSourceContexts, rDestContext),
      mpDataSetCEC(rpDataSetCEC),
      mOperationParameters(rParams)
{
    // The source image is taken only from a single, non-null context. With zero or two contexts,
    // for example, the pointer stays null and construction still completes; IsValidInternal is
    // where the wrong count gets reported.
    if (mSourceContexts.size() == 1u && mSourceContexts.front())
        mpBufferImageSrc = mSourceContexts.front()->GetBufferImage(0);
    if (mDestContext)
        mpBufferImageDst = mDestContext->GetBufferImage(0);
    // Must stay last: by now both image pointers, the data set and the parameters are set, so the
    // base class setup finds the object complete.
    SetupRenderOperationBase();
}

RenderOperationCEC::~RenderOperationCEC() = default;

// The order of the tests matters. Each pointer is tested before a later step dereferences it, and
// the first failure is logged and ends the check, so the log names one cause only.
bool RenderOperationCEC::IsValidInternal() const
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
    if (!(mpDataSetCEC && mpDataSetCEC->IsValid())) {
        PCF_FAILED("!(mpDataSetCEC && mpDataSetCEC->IsValid())");
        return false;
    }
    if (!mOperationParameters.IsValid()) {
        PCF_FAILED("!mOperationParameters.IsValid()");
        return false;
    }
    if (!(mpBufferImageSrc && mpBufferImageSrc->IsValid())) {
        PCF_FAILED("!(mpBufferImageSrc && mpBufferImageSrc->IsValid())");
        return false;
    }
    // Source and destination must both live on the device of the render resource. The comparison
    // goes through the image's memory buffer and the resource, which is why it follows the checks
    // of both.
    if (!mpBufferImageSrc->GetMemoryBuffer()->GetDeviceHandle()->IsEqual(mpRenderResource->GetDeviceHandle())) {
        PCF_FAILED("mpBufferImageSrc is incompatible to used RenderResource: "
                   "*mpBufferImageSrc->GetMemoryBuffer()->GetDeviceHandle() != mpRenderResource->GetDeviceHandle()");
        return false;
    }
    if (!(mpBufferImageDst && mpBufferImageDst->IsValid())) {
        PCF_FAILED("!(mpBufferImageDst && mpBufferImageDst->IsValid())");
        return false;
    }
    if (!mpBufferImageDst->GetMemoryBuffer()->GetDeviceHandle()->IsEqual(mpRenderResource->GetDeviceHandle())) {
        PCF_FAILED("mpBufferImageDst is incompatible to used RenderResource: "
                   "*mpBufferImageDst->GetMemoryBuffer()->GetDeviceHandle() != mpRenderResource->GetDeviceHandle()");
        return false;
    }
    return true;
}

// Maps a buffer number from the analyzer's step assignments to the image that holds it. A working
// buffer that was not allocated comes back as null without a log entry; only an unknown number is
// logged here. AddAlgorithm treats both cases as an error.
std::shared_ptr<BufferImage> RenderOperationCEC::GetBuffer(std::uint32_t buf) const
{
    switch (buf) {
    case CEC::BufferSrc:
        return mpBufferImageSrc;
    case CEC::BufferWrkDecode:
        return mpBufferImageWrkDecode;
    case CEC::BufferWrk:
        return mpBufferImageWrk;
    case CEC::BufferWrk2:
        return mpBufferImageWrk2;
    case CEC::BufferWrkEncode:
        return mpBufferImageWrkEncode;
    case CEC::BufferDst:
        return mpBufferImageDst;
    default:
        PCF_FAILED("switch(buf)");
        return nullptr;
    }
}

// Fills the list with the steps that the analyzer found necessary, in processing order: copy,
// import, chroma decode, colour, chroma encode, export. The list order has to match the data flow,
// because a step may read a buffer that an earlier one wrote. After a failure the list can still
// hold the steps added before it, so the status decides whether it may be used.
ErrorStatus RenderOperationCEC::SetupRenderAlgorithmsCPU(
    const RenderResourceCPU& rRenderResourceCPU, std::vector<std::shared_ptr<RenderAlgorithm>>& rRenderAlgorithms)
{
    if (!rRenderResourceCPU.IsConsistent()) {
        PCF_FAILED("!rRenderResourceCPU.IsValid()");
        return StatusError;
    }
    if (!mpRenderResource || rRenderResourceCPU != *mpRenderResource) {
        PCF_FAILED("rRenderResourceCPU != *mpRenderResource");
        return StatusError;
    }
    // Steps are only appended below, so starting from an empty list guarantees that it ends up
    // with the steps of this setup alone.
    if (!rRenderAlgorithms.empty()) {
        PCF_FAILED("!rRenderAlgorithms.empty()");
        return StatusError;
    }
    ErrorStatus error_status_tmp = StatusUnknown;
    // Has to run before any step is added: it replaces mAnalyzer, whose result is read below, and
    // allocates the working buffers that GetBuffer hands out. An allocation failure is passed up
    // without a log entry here, unlike other errors.
    if (StatusSuccess != (error_status_tmp = SetupOperation(static_cast<RenderResource const&>(rRenderResourceCPU)))) {
        if (error_status_tmp != StatusErrorBufferAllocation)
            PCF_FAILED("ErrorStatus::StatusSuccess != (error_status_tmp = SetupOperation(static_cast<RenderResource "
                       "const &>(rRenderResourceCPU)))");
        return error_status_tmp;
    }
    const CEC::CecParametersQemSw& r = mAnalyzer.GetResultQemSw();
    const CEC::BufferAssignments& a = r.mBufferAssignments;
    // AddAlgorithm logs the detailed cause; this adds the name of the failing stage, which the
    // detail alone doesn't show since one template serves all stages. Buffer allocation failures
    // stay silent here too.
    auto finish = [](ErrorStatus status, const char* pText) {
        if (status != StatusSuccess && status != StatusErrorBufferAllocation)
            PCF_FAILED(pText);
        return status;
    };
    // The plain copy is added only when the result carries no flags at all. The other five steps
    // each depend on their own bypass test: if flags are set and just the colour step can't be
    // bypassed, the list ends with one algorithm.
    ErrorStatus s = AddAlgorithm<CEC::RenderAlgorithmCPUDataCopy>(
        r.GetFlags() == 0, r.mAreaDataCopy, rRenderResourceCPU, a[CEC::StepDataCopy].first,
        a[CEC::StepDataCopy].second, r.mDataCopyParameters, rRenderAlgorithms);
    if (s != StatusSuccess)
        return finish(s, "copy: AddAlgorithm(...)");
    s = AddAlgorithm<CEC::RenderAlgorithmCPUDataFormatConversionImport>(
        !r.mDataFormatConversionParametersImport.mIsBypassable, r.mAreaDataFormatConversionImport, rRenderResourceCPU,
        a[CEC::StepImport].first, a[CEC::StepImport].second, r.mDataFormatConversionParametersImport,
        rRenderAlgorithms);
    if (s != StatusSuccess)
        return finish(s, "data decode: AddAlgorithm(...)");
    // The same algorithm class serves both chroma directions. This call uses the decode area,
    // buffers and parameters, the later one the encode set, so the two sets must not be mixed.
    s = AddAlgorithm<CEC::RenderAlgorithmCPUChromaSamplingConversion>(
        !r.mChromaSamplingConversionParametersDecode.mFiltertaps.IsBypassable(),
        r.mAreaChromaSamplingConversionDecode, rRenderResourceCPU, a[CEC::StepChromaDecode].first,
        a[CEC::StepChromaDecode].second, r.mChromaSamplingConversionParametersDecode, rRenderAlgorithms);
    if (s != StatusSuccess)
        return finish(s, "chroma decode: AddAlgorithm(...)");
    s = AddAlgorithm<CEC::RenderAlgorithmCPUColorFormatConversion>(
        !r.mColorFormatConversionParameters.IsBypassable(), r.mAreaColorFormatConversion, rRenderResourceCPU,
        a[CEC::StepColor].first, a[CEC::StepColor].second, r.mColorFormatConversionParameters, rRenderAlgorithms);
    if (s != StatusSuccess)
        return finish(s, "color: AddAlgorithm(...)");
    s = AddAlgorithm<CEC::RenderAlgorithmCPUChromaSamplingConversion>(
        !r.mChromaSamplingConversionParametersEncode.mFiltertaps.IsBypassable(),
        r.mAreaChromaSamplingConversionEncode, rRenderResourceCPU, a[CEC::StepChromaEncode].first,
        a[CEC::StepChromaEncode].second, r.mChromaSamplingConversionParametersEncode, rRenderAlgorithms);
    if (s != StatusSuccess)
        return finish(s, "chroma encode: AddAlgorithm(...)");
    s = AddAlgorithm<CEC::RenderAlgorithmCPUDataFormatConversionExport>(
        !r.mDataFormatConversionParametersExport.mIsBypassable, r.mAreaDataFormatConversionExport, rRenderResourceCPU,
        a[CEC::StepExport].first, a[CEC::StepExport].second, r.mDataFormatConversionParametersExport,
        rRenderAlgorithms);
    if (s != StatusSuccess)
        return finish(s, "data encode: AddAlgorithm(...)");
    return StatusSuccess;
}

// Builds one step and appends it if it is usable. The class is chosen by the explicit template
// argument at the call, while the parameter type is deduced from rParams; the algorithm needs a
// constructor taking area, resource, both memory buffers and parameters.
template <typename Algorithm, typename Parameters>
ErrorStatus RenderOperationCEC::AddAlgorithm(bool isActive, const DataTypes::Area& rArea,
                                             const RenderResourceCPU& rRenderResource, std::uint32_t bufferSrc,
                                             std::uint32_t bufferDst, const Parameters& rParams,
                                             std::vector<std::shared_ptr<RenderAlgorithm>>& rRenderAlgorithms)
{
    // An inactive step counts as success and leaves before its area, buffers or parameters are
    // checked, so these may be invalid or unassigned for a bypassed step.
    if (!isActive)
        return StatusSuccess;
    if (!rArea.IsValid()) {
        PCF_FAILED("!rArea.IsValid()");
        return StatusError;
    }
    if (!rRenderResource.IsConsistent()) {
        PCF_FAILED("!rRenderResource.IsValid()");
        return StatusError;
    }
    std::shared_ptr<BufferImage> p_src;
    if (!(p_src = GetBuffer(bufferSrc))) {
        PCF_FAILED("!(p_src = GetBuffer(bufferSrc))");
        return StatusError;
    }
    if (!p_src->IsValid()) {
        PCF_FAILED("!p_src->IsValid()");
        return StatusError;
    }
    std::shared_ptr<BufferImage> p_dst;
    if (!(p_dst = GetBuffer(bufferDst))) {
        PCF_FAILED("!(p_dst = GetBuffer(bufferDst))");
        return StatusError;
    }
    if (!p_dst->IsValid()) {
        PCF_FAILED("!p_dst->IsValid()");
        return StatusError;
    }
    if (!rParams.IsValid(false)) {
        PCF_FAILED("!rParams.IsValid()");
        return StatusError;
    }
    std::shared_ptr<Algorithm> p_algorithm;
    // Any exception from allocation or from the constructor is folded into the null case, so both
    // end at the single test below and are reported as StatusError.
    try {
        p_algorithm = std::make_shared<Algorithm>(rArea, rRenderResource, *p_src->GetMemoryBuffer(),
                                                  *p_dst->GetMemoryBuffer(), rParams);
    } catch (...) {
        p_algorithm.reset();
    }
    if (!p_algorithm) {
        PCF_FAILED("!p_algorithm");
        return StatusError;
    }
    // A constructed algorithm may still be unusable, as it reports the outcome of its own checks
    // through its status. Only one with StatusSuccess enters the list; any other status goes back
    // to the caller unchanged.
    const ErrorStatus status = p_algorithm->GetErrorStatus();
    if (status == StatusSuccess) {
        try {
            rRenderAlgorithms.push_back(p_algorithm);
        } catch (...) {
            PCF_FAILED("rRenderAlgorithms.push_back(p_algorithm)");
            return StatusError;
        }
        return StatusSuccess;
    }
    if (status == StatusErrorBufferAllocation)
        return status;
    PCF_FAILED("!p_algorithm->IsValid()");
    return status;
}

// Prepares everything the steps depend on: the analysis of the conversion, the check of the outer
// buffers, then the working buffers. Source and destination images must already be set, since they
// are dereferenced without a test.
ErrorStatus RenderOperationCEC::SetupOperation(const RenderResource& rRenderResource)
{
    if (!rRenderResource.IsConsistent()) {
        PCF_FAILED("!rRenderResource.IsValid()");
        return StatusError;
    }
    if (!mpRenderResource || rRenderResource != *mpRenderResource) {
        PCF_FAILED("rRenderResource != *mpRenderResource");
        return StatusError;
    }
    // The assignment happens inside the condition, so the previous analysis is replaced even when
    // the new one turns out invalid. It must come before the buffer calls below, which ask
    // mAnalyzer for its requirements.
    if (!(mAnalyzer = CEC::Analyzer(mpBufferImageSrc->GetImageParameters(), mpBufferImageDst->GetImageParameters(),
                                    rRenderResource.GetDeviceHandle(), mpDataSetCEC))
             .IsValid()) {
        PCF_FAILED("!(mAnalyzer = CEC::Analyzer(...)).IsValid()");
        return StatusError;
    }
    const BufferData* src = mpBufferImageSrc->GetMemoryBuffer();
    const BufferData* dst = mpBufferImageDst->GetMemoryBuffer();
    // The analyzer judges the real pitch and line count of both outer buffers, not just their
    // image parameters. Failing here avoids allocating working buffers for a setup that can't
    // render.
    if (!mAnalyzer.IsValidIOBuffers(src->GetBufferLinePitch(), src->GetBufferLines(), dst->GetBufferLinePitch(),
                                    dst->GetBufferLines())) {
        PCF_FAILED("!mAnalyzer.IsValidIOBuffers(...)");
        return StatusError;
    }
    ErrorStatus error_status_tmp = StatusUnknown;
    if (StatusSuccess !=
        (error_status_tmp = AllocateInternalBuffers(
             rRenderResource.GetDeviceHandle(),
             ImageParameters(mpBufferImageDst->GetImageParameters().GetImageFormat(),
                             ColorEncoding(mOperationParameters.mDataFormatWrk, ColorFormat::CreateColorFormatWorkingRGBA()))))) {
        if (error_status_tmp != StatusErrorBufferAllocation)
            PCF_FAILED("ErrorStatus::StatusSuccess != (error_status_tmp = AllocateInternalBuffers(rRenderResource."
                       "GetDeviceHandle(), ImageParameters (mpBufferImageDst->GetImageParameters().GetImageFormat(), "
                       "ColorEncoding(mOperationParameters.mDataFormatWrk, ColorFormat::CreateColorFormatWorkingRGBA()))))");
        return error_status_tmp;
    }
    return StatusSuccess;
}

// Goes through the four possible working buffers and stops at the first failure. Buffers stored
// before that stay in their members: if the third allocation fails, the first two keep what they
// received.
ErrorStatus RenderOperationCEC::AllocateInternalBuffers(const DeviceHandle& rDeviceHandle,
                                                        const ImageParameters& rImageParameters)
{
    const CEC::NeededBuffers& n = mAnalyzer.GetResultQemSw().mNeededBuffers;
    struct Entry {
        bool isNeeded;
        std::shared_ptr<BufferImage>* pTarget;
        const char* text;
    };
    // Each row ties the analyzer's need flag to the member that receives the buffer and to its log
    // text. The three must be kept in step, or a buffer lands in a member that GetBuffer returns
    // for a different number.
    const Entry entries[4] = {
        {n.mBufWrkDecode, &mpBufferImageWrkDecode,
         "ErrorStatus::StatusSuccess != (error_status_tmp = AllocateInternalBuffer(mAnalyzer.GetResultQemSw()."
         "mNeededBuffers.mBufWrkDecode, mpBufferImageWrkDecode,  rDeviceHandle, rImageParameters))"},
        {n.mBufWrk, &mpBufferImageWrk,
         "ErrorStatus::StatusSuccess != (error_status_tmp = AllocateInternalBuffer(mAnalyzer.GetResultQemSw()."
         "mNeededBuffers.mBufWrk,       mpBufferImageWrk,        rDeviceHandle, rImageParameters))"},
        {n.mBufWrk2, &mpBufferImageWrk2,
         "ErrorStatus::StatusSuccess != (error_status_tmp = AllocateInternalBuffer(mAnalyzer.GetResultQemSw()."
         "mNeededBuffers.mBufWrk2,      mpBufferImageWrk2,       rDeviceHandle, rImageParameters))"},
        {n.mBufWrkEncode, &mpBufferImageWrkEncode,
         "ErrorStatus::StatusSuccess != (error_status_tmp = AllocateInternalBuffer(mAnalyzer.GetResultQemSw()."
         "mNeededBuffers.mBufWrkEncode, mpBufferImageWrkEncode,  rDeviceHandle, rImageParameters))"},
    };
    for (const Entry& e : entries) {
        ErrorStatus error_status_tmp = StatusUnknown;
        if (StatusSuccess !=
            (error_status_tmp = AllocateInternalBuffer(e.isNeeded, *e.pTarget, rDeviceHandle, rImageParameters))) {
            if (error_status_tmp != StatusErrorBufferAllocation)
                PCF_FAILED(e.text);
            return error_status_tmp;
        }
    }
    return StatusSuccess;
}

ErrorStatus RenderOperationCEC::AllocateInternalBuffer(bool isNeeded, std::shared_ptr<BufferImage>& rpBufferImage,
                                                       const DeviceHandle& rDeviceHandle,
                                                       const ImageParameters& rImageParameters)
{
    // A buffer that isn't needed is a success, and the member is left as it was rather than
    // cleared.
    if (!isNeeded)
        return StatusSuccess;
    // The new buffer is held in a local pointer until all checks have passed, so a failed
    // allocation or an unsuitable buffer never replaces what the member holds.
    std::shared_ptr<BufferImage> p_tmp;
    ErrorStatus error_status_tmp = StatusUnknown;
    if (StatusSuccess != (error_status_tmp = BufferMemory::AllocateMemory(p_tmp, rDeviceHandle, rImageParameters))) {
        if (error_status_tmp != StatusErrorBufferAllocation)
            PCF_FAILED("ErrorStatus::StatusSuccess != (error_status_tmp = BufferMemory::AllocateMemory(p_tmp, "
                       "rDeviceHandle, rImageParameters))");
        return error_status_tmp;
    }
    if (!(p_tmp && p_tmp->IsValid())) {
        PCF_FAILED("!(p_tmp && p_tmp->IsValid())");
        return StatusError;
    }
    // The allocation decides the actual pitch and number of lines, so these are checked against
    // the analyzer afterwards instead of being assumed from the requested image parameters.
    if (!mAnalyzer.IsValidWorkingBuffer(p_tmp->GetMemoryBuffer()->GetBufferLinePitch(),
                                        p_tmp->GetMemoryBuffer()->GetBufferLines())) {
        PCF_FAILED("!mAnalyzer.IsValidWorkingBuffer(...)");
        return StatusError;
    }
    rpBufferImage = p_tmp;
    return StatusSuccess;
}

}  // namespace ProcessingCoreFramework
