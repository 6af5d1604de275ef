/*
 * Derives the image parameters an operation needs at its sources and sink, and sets up, polls and
 * shuts down executable operations. Both derivations reset their outputs, check the request
 * through CheckCommon, then build one result per source and finally the sink. On the execution
 * side, a derived constructor calls SetupRenderOperationBase, which has a device-specific virtual
 * method fill a list of algorithms and wraps each one in a step. The outcome is stored in
 * mErrorStatus, and the state queries, the waiting and the handing out of jobs depend on it
 * through IsValid. The order of the algorithms becomes the order of the steps, and so the order in
 * which jobs are given out.
 */
#include "pcf/pcf/pcf_operation_basic.h"

#include "pcf/pcf/DataItemsCEC.h"
#include "pcf/pcf/PCFUtilsMath.h"
#include "pcf/pcf/PcfLog.h"

#include <algorithm>
#include <new>

namespace ProcessingCoreFramework {
namespace {

using namespace DataFormats;

// Used for host rendering, when PatchedWorkingFormat is called with board false: 32-bit floating
// point for each component.
const BitFormat kHostBitFormat(NumeralFLOAT, 32, BitTypeNormal, AlignmentNone, EndiannessLittle);
// The bit format of the board's 16-bit storage (SV mode 0x09000000).
const BitFormat kBoardBitFormat(NumeralINT, 16, BitTypeNormal, AlignmentNone, EndiannessLittle);

// The working format with the default orientation, and a colour encoding
// of the device's working data format in full-range RGB of the working
// colour space and transfer function.
ImageParameters PatchedWorkingFormat(const ImageParameters& rWorkingFormat, bool board)
{
    // Size, field type, pixel aspect ratio and active area carry over from the working format;
    // only the orientation is replaced by a default-constructed one.
    const ImageFormat& format = rWorkingFormat.GetImageFormat();
    const ImageFormat patched_format(format.GetXSize(), format.GetYSize(), format.GetFieldType(),
                                     ImageFormats::ImageOrientation(), format.GetPixelAspectRatio(),
                                     format.GetActiveArea());
    // The colour format is changed on a copy. Only representation and range are overwritten, which
    // is how the colour space and transfer function of the working format survive.
    ColorFormat colour = rWorkingFormat.GetColorEncoding().GetColorFormat();
    colour.mColorRepresentationID = DataItemsCEC::IDColorRepresentationRGB;
    colour.mEncodingRangeID = DataItemsCEC::IDEncodingRangeFull;
    const DataFormat data_format(board ? kBoardBitFormat : kHostBitFormat, ComponentFormat(OrderRGBA));
    return ImageParameters(patched_format, ColorEncoding(data_format, colour, DataSetCEC::GetInstance()));
}

// The format with the field type and orientation of another.
ImageFormat WithFieldsOf(const ImageFormat& rFormat, const ImageFormat& rOther)
{
    // Size, pixel aspect ratio and active area come from the first format, so nothing is scaled
    // here. The callers pass the patched working format as the second one, which therefore also
    // brings in the default orientation.
    return ImageFormat(rFormat.GetXSize(), rFormat.GetYSize(), rOther.GetFieldType(), rOther.GetOrientation(),
                       rFormat.GetPixelAspectRatio(), rFormat.GetActiveArea());
}

// A colour encoding the board stores: floating-point formats become 16-bit
// integers of the same component order.
ColorEncoding BoardEncoding(const ColorEncoding& rEncoding)
{
    // Integer encodings pass unchanged whatever their bit depth. A 32-bit float RGBA encoding, for
    // example, becomes 16-bit integer RGBA, with its colour format, including the encoding range,
    // left as it was.
    if (rEncoding.GetDataFormat().GetBitFormat().GetNumeralSystem() == NumeralINT)
        return rEncoding;
    return ColorEncoding(DataFormat(kBoardBitFormat, rEncoding.GetDataFormat().GetComponentFormat()),
                         rEncoding.GetColorFormat(), DataSetCEC::GetInstance());
}

// Turns an exception from growing the list into a false result, so that the derivations can report
// a memory shortage the same way as their other failures. The list is emptied first, so the
// entries already added are not mistaken for a complete result.
bool Append(std::vector<ImageParameters>& rList, const ImageParameters& rParameters)
{
    try {
        rList.push_back(rParameters);
    } catch (...) {
        PCF_FAILED("rSrcParametersResultList.push_back() call failed");
        rList.clear();
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
bool OperationParameters::SetDeviceType(int deviceType)
{
    // DeviceUnknown is refused outright and does not lead to the fallback.
    if (deviceType == Resource::DeviceUnknown) {
        PCF_FAILED("deviceType == Resource::DeviceUnknown");
        return false;
    }
    std::vector<int> supported;
    if (!GetSupportedDevices(supported)) {
        PCF_FAILED("!GetSupportedDevices( supported_devices )");
        return false;
    }
    if (supported.empty()) {
        PCF_FAILED("supported_devices.empty( )");
        return false;
    }
    // The return value does not tell whether the requested device was taken. With CPU and GPU
    // supported, a request for QEMHW stores the CPU and still returns true, so a caller that cares
    // must read GetDeviceType afterwards.
    if (std::find(supported.begin(), supported.end(), deviceType) != supported.end()) {
        mDeviceType = deviceType;
        return true;
    }
    if (std::find(supported.begin(), supported.end(), mFallbackDeviceType) != supported.end()) {
        mDeviceType = mFallbackDeviceType;
        return true;
    }
    PCF_FAILED("Fallback DeviceCPU not present in supported device list");
    return false;
}

// Runs before either derivation builds a result. The wanted sink is checked first, then the output
// setting alone and against that sink, then the working format. The board flag only selects the
// bit format of the patched working format, which is usable only when the result is true.
bool OperationParameters::CheckCommon(const std::optional<ImageParameters>& rSinkParameters,
                                      const ImageParameters& rWorkingFormat, bool board,
                                      ImageParameters& rPatchedWorkingFormat) const
{
    if (rSinkParameters && !rSinkParameters->IsValid()) {
        PCF_FAILED("rSinkParameters && !rSinkParameters->IsValid( )");
        return false;
    }
    if (mOutputSettingAvailable) {
        const DataTypes::Area& image = mOutputImageArea;
        const DataTypes::Area& active = mOutputActiveArea;
        // The active area may touch the edges of the image area but not cross them: with an image
        // from 0 to 100, an active area from 10 to 100 passes and one from 10 to 101 fails. The
        // negated comparison also rejects a NaN aspect ratio, which a test for <= 0.0 would let
        // through.
        if (!image.IsValid() || !active.IsValid() || active.xStart < image.xStart || active.xEnd > image.xEnd ||
            active.yStart < image.yStart || active.yEnd > image.yEnd || !(mOutputPixelAspectRatio > 0.0)) {
            PCF_FAILED("Invalid output setting");
            return false;
        }
        // ImposeOutputSetting hands only the sizes of this area to the new image format, so an
        // offset of the origin would be lost without notice.
        if (image.xStart != 0 || image.yStart != 0) {
            PCF_FAILED("( mOutputImageArea.xStart != 0 ) || ( mOutputImageArea.yStart != 0 )");
            return false;
        }
        // A wanted sink must already have the image area and pixel aspect ratio of the output
        // setting. Its active area is not compared, because ImposeOutputSetting replaces it with
        // the one from the setting.
        if (rSinkParameters) {
            const ImageFormat& sink = rSinkParameters->GetImageFormat();
            if (sink.GetImageArea() != image) {
                PCF_FAILED("rSinkParameters->GetImageFormat( ).GetImageArea( ) != mOutputImageArea");
                return false;
            }
            if (!PCFUtilsMath::IsEqualDecimalDigits(sink.GetPixelAspectRatio(), mOutputPixelAspectRatio, 6)) {
                PCF_FAILED("sink pixel aspect ratio != mOutputPixelAspectRatio");
                return false;
            }
        }
    }
    if (!rWorkingFormat.IsValid()) {
        PCF_FAILED("!rWorkingFormat.IsValid( )");
        return false;
    }
    // The working format is checked before patching and the patched one again afterwards, since
    // its new orientation and encoding have not been checked yet.
    rPatchedWorkingFormat = PatchedWorkingFormat(rWorkingFormat, board);
    if (!rPatchedWorkingFormat.IsValid()) {
        PCF_FAILED("!working_format_patched.IsValid( )");
        return false;
    }
    return true;
}

void OperationParameters::ImposeOutputSetting(ImageFormat& rFormat) const
{
    // Without an output setting the format stays as the caller prepared it. With one, only the
    // geometry is replaced, while field type and orientation are kept.
    if (!mOutputSettingAvailable)
        return;
    rFormat = ImageFormat(mOutputImageArea.GetSizeX(), mOutputImageArea.GetSizeY(), rFormat.GetFieldType(),
                          rFormat.GetOrientation(), mOutputPixelAspectRatio, mOutputActiveArea);
}

bool OperationParameters::SetupImageParametersQemSw(const std::vector<ImageParameters>& rSrcParametersList,
                                                    const std::optional<ImageParameters>& rSinkParameters,
                                                    const ImageParameters& rWorkingFormat,
                                                    std::vector<ImageParameters>& rSrcParametersResultList,
                                                    ImageParameters& rSinkParametersResult) const
{
    // Both outputs are cleared before the first check so that no values of an earlier call survive
    // a failure. They count only when the result is true: a bad second source leaves the entry of
    // the first one in the list.
    rSrcParametersResultList.clear();
    rSinkParametersResult = ImageParameters();
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return false;
    }
    if (mDeviceType == Resource::DeviceUnknown || mDeviceType == Resource::DeviceQEMHW) {
        PCF_FAILED("( mDeviceType == Resource::DeviceUnknown ) || ( mDeviceType == Resource::DeviceQEMHW )");
        return false;
    }
    // The first source is checked ahead of the loop because its image format also serves as the
    // sink format when no sink is wanted.
    if (rSrcParametersList.empty() || !rSrcParametersList.front().IsValid()) {
        PCF_FAILED("rSrcParametersList.empty( ) || !rSrcParametersList[0].IsValid( )");
        return false;
    }
    ImageParameters working;
    if (!CheckCommon(rSinkParameters, rWorkingFormat, false, working))
        return false;
    for (const ImageParameters& source : rSrcParametersList) {
        // Each source keeps its own geometry and takes everything else from the working format.
        // With a working format of 1920x1080, a source of 720x576 is still requested at 720x576,
        // but as float RGBA with the working field type.
        const ImageParameters result(WithFieldsOf(source.GetImageFormat(), working.GetImageFormat()),
                                     working.GetColorEncoding());
        if (!source.IsValid() || !result.IsValid()) {
            PCF_FAILED("!source.IsValid( ) || !source_result.IsValid( )");
            return false;
        }
        if (!Append(rSrcParametersResultList, result))
            return false;
    }
    // Only the image format of a wanted sink is used here. Its colour encoding is ignored, as the
    // host sink always gets the working encoding.
    ImageFormat sink_format =
        rSinkParameters ? rSinkParameters->GetImageFormat() : rSrcParametersList.front().GetImageFormat();
    ImposeOutputSetting(sink_format);
    const ImageParameters sink(WithFieldsOf(sink_format, working.GetImageFormat()), working.GetColorEncoding());
    if (!sink.IsValid()) {
        PCF_FAILED("!sink_result.IsValid( )");
        return false;
    }
    rSinkParametersResult = sink;
    return true;
}

bool OperationParameters::SetupImageParametersQemHw(const std::vector<ImageParameters>& rSrcParametersList,
                                                    const std::optional<ImageParameters>& rSinkParameters,
                                                    const ImageParameters& rWorkingFormat,
                                                    std::vector<ImageParameters>& rSrcParametersResultList,
                                                    ImageParameters& rSinkParametersResult) const
{
    rSrcParametersResultList.clear();
    rSinkParametersResult = ImageParameters();
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return false;
    }
    if (mDeviceType != Resource::DeviceQEMHW) {
        PCF_FAILED("mDeviceType != Resource::DeviceQEMHW");
        return false;
    }
    // The limit is tested before any result is built, so a fourth source fails the whole request
    // instead of being dropped.
    if (rSrcParametersList.size() > 3) {
        PCF_FAILED("rSrcParametersList.size( ) > 3");
        return false;
    }
    if (rSrcParametersList.empty() || !rSrcParametersList.front().IsValid()) {
        PCF_FAILED("rSrcParametersList.empty( ) || !rSrcParametersList[0].IsValid( )");
        return false;
    }
    ImageParameters working;
    if (!CheckCommon(rSinkParameters, rWorkingFormat, true, working))
        return false;
    for (const ImageParameters& source : rSrcParametersList) {
        // Unlike on the host, each source keeps its complete image format, including field type
        // and orientation, and only its encoding is adapted for the board.
        const ImageParameters result(source.GetImageFormat(), BoardEncoding(source.GetColorEncoding()));
        if (!source.IsValid() || !result.IsValid()) {
            PCF_FAILED("!source.IsValid( ) || !source_result.IsValid( )");
            return false;
        }
        if (!Append(rSrcParametersResultList, result))
            return false;
    }
    // A wanted sink keeps its own format and, if integer, its own encoding. Without one, the sink
    // takes the geometry of the first source, the field type and default orientation of the
    // patched working format, and its 16-bit integer RGBA encoding.
    ImageFormat sink_format;
    ColorEncoding sink_encoding;
    if (rSinkParameters) {
        sink_format = rSinkParameters->GetImageFormat();
        sink_encoding = BoardEncoding(rSinkParameters->GetColorEncoding());
    } else {
        sink_format = WithFieldsOf(rSrcParametersList.front().GetImageFormat(), working.GetImageFormat());
        sink_encoding = working.GetColorEncoding();
    }
    // Applied last so that a client's output setting overrides the geometry from either branch.
    ImposeOutputSetting(sink_format);
    const ImageParameters sink(sink_format, sink_encoding);
    if (!sink.IsValid()) {
        PCF_FAILED("!sink_result.IsValid( )");
        return false;
    }
    rSinkParametersResult = sink;
    return true;
}

// ---------------------------------------------------------------------------
RenderOperation::RenderOperation(const RenderResource& rRenderResource,
                                 const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
                                 const std::shared_ptr<BufferContext>& rDestContext)
    : mpRenderResource(rRenderResource.Clone()), mSourceContexts(rSourceContexts), mDestContext(rDestContext)
{
    // A constructor cannot return a failure, so it is recorded as StatusError, which makes
    // SetupRenderOperationBase refuse to run. With good arguments the status stays StatusUnknown,
    // the one state in which set-up may start. The chain stops at the first problem, so only that
    // one is logged.
    bool valid = true;
    if (!mpRenderResource || !mpRenderResource->IsConsistent()) {
        PCF_FAILED("!mpRenderResource || !mpRenderResource->IsValid( )");
        valid = false;
    } else if (mSourceContexts.empty()) {
        PCF_FAILED("mSourceContexts.empty( )");
        valid = false;
    } else if (std::any_of(mSourceContexts.begin(), mSourceContexts.end(),
                           [](const std::shared_ptr<BufferContext>& c) { return !c || !c->IsValid(); })) {
        PCF_FAILED("!p_source_context || !p_source_context->IsValid( )");
        valid = false;
    } else if (!mDestContext || !mDestContext->IsValid()) {
        PCF_FAILED("!mDestContext || !mDestContext->IsValid( )");
        valid = false;
    }
    if (!valid)
        mErrorStatus = StatusError;
}

RenderOperation::~RenderOperation()
{
    // Steps (with their jobs and algorithms) first, then the resource copy,
    // then the contexts.
    mSteps.clear();
    // Members are destroyed in reverse order of declaration, so without this reset the resource
    // copy, which is declared first, would outlive the buffer contexts.
    mpRenderResource.reset();
}

// This default and its GPU and QEMHW counterparts answer for devices a derived class does not
// implement. Their StatusError ends the set-up, so a derived class must override the method for
// each device it is to run on.
ErrorStatus RenderOperation::SetupRenderAlgorithmsCPU(const RenderResourceCPU&,
                                                      std::vector<std::shared_ptr<RenderAlgorithm>>&)
{
    PCF_FAILED("Not implemented");
    return StatusError;
}

ErrorStatus RenderOperation::SetupRenderAlgorithmsGPU(const RenderResourceGPU&,
                                                      std::vector<std::shared_ptr<RenderAlgorithm>>&)
{
    PCF_FAILED("Not implemented");
    return StatusError;
}

ErrorStatus RenderOperation::SetupRenderAlgorithmsQEMHW(const RenderResourceQEMHW&,
                                                        std::vector<std::shared_ptr<RenderAlgorithm>>&)
{
    PCF_FAILED("Not implemented");
    return StatusError;
}

// This has to be called from the derived constructor: during the base constructor the virtual
// calls would still reach the defaults above and fail. It works once only, as a later call finds
// the status set and returns it without building anything.
ErrorStatus RenderOperation::SetupRenderOperationBase()
{
    if (mErrorStatus != StatusUnknown) {
        PCF_FAILED("Setup ErrorStatus is already set - SetupRenderOperationBase() no possible");
        return mErrorStatus;
    }
    ErrorStatus result = StatusSuccess;
    std::vector<std::shared_ptr<RenderAlgorithm>> algorithms;
    if (!IsValidInternal()) {
        PCF_FAILED("!IsValidInternal( )");
        result = StatusError;
    }
    if (result == StatusSuccess)
        result = SetupRenderAlgorithms(algorithms);
    if (result == StatusSuccess)
        result = SetupRenderSteps(algorithms);
    // Each algorithm must have produced exactly one step, and there must be at least one. The
    // queries below rely on this: a valid operation never has an empty step list, so their loops
    // cannot report success for nothing.
    if (result == StatusSuccess && (mSteps.empty() || mSteps.size() != algorithms.size())) {
        PCF_FAILED("mSteps.empty( ) || ( mSteps.size( ) != algorithms.size( ) )");
        result = StatusError;
    }
    // The status is stored only now, so IsValid stays false while algorithms and steps are being
    // built. After a failure, steps that were already appended remain in mSteps but are not handed
    // out.
    mErrorStatus = result;
    return result;
}

ErrorStatus RenderOperation::SetupRenderAlgorithms(std::vector<std::shared_ptr<RenderAlgorithm>>& rAlgorithms)
{
    rAlgorithms.clear();
    if (!mpRenderResource || !mpRenderResource->IsConsistent()) {
        PCF_FAILED("!mpRenderResource || !mpRenderResource->IsValid( )");
        return StatusError;
    }
    ErrorStatus result = StatusError;
    // The device type picks the branch and the cast then confirms that the resource really is of
    // the matching class. A mismatch leaves the result at StatusError.
    switch (mpRenderResource->GetDeviceType()) {
    case Resource::DeviceCPU: {
        const auto* resource = dynamic_cast<const RenderResourceCPU*>(mpRenderResource.get());
        if (resource)
            result = SetupRenderAlgorithmsCPU(*resource, rAlgorithms);
        else
            PCF_FAILED("!p_render_resource_cpu");
        break;
    }
    case Resource::DeviceGPU: {
        const auto* resource = dynamic_cast<const RenderResourceGPU*>(mpRenderResource.get());
        // The GPU device is made active before the derived class builds its algorithms, and they
        // are not built at all if that fails.
        if (resource && resource->SetDeviceActive())
            result = SetupRenderAlgorithmsGPU(*resource, rAlgorithms);
        else
            PCF_FAILED("!p_render_resource_gpu || !p_render_resource_gpu->SetDeviceActive( )");
        break;
    }
    case Resource::DeviceQEMHW: {
        const auto* resource = dynamic_cast<const RenderResourceQEMHW*>(mpRenderResource.get());
        if (resource)
            result = SetupRenderAlgorithmsQEMHW(*resource, rAlgorithms);
        else
            PCF_FAILED("!p_render_resource_qemhw");
        break;
    }
    default:
        PCF_FAILED("SetupRenderAlgorithms() not implemented for this DeviceType!");
        break;
    }
    // The list is emptied so that a derived class that fails halfway leaves no partial set behind.
    // The status itself is passed on unchanged and need not be StatusError.
    if (result != StatusSuccess) {
        PCF_FAILED("SetupRenderAlgorithms() failed");
        rAlgorithms.clear();
    }
    return result;
}

ErrorStatus RenderOperation::SetupRenderSteps(const std::vector<std::shared_ptr<RenderAlgorithm>>& rAlgorithms)
{
    for (const std::shared_ptr<RenderAlgorithm>& algorithm : rAlgorithms) {
        if (!algorithm) {
            PCF_FAILED("!p_render_algorithm");
            return StatusError;
        }
        // The algorithms were created by derived code, so their resource is compared with that of
        // the operation. Otherwise a step could run on another device than the one the operation
        // was made for.
        if (!(algorithm->GetRenderResource() == *mpRenderResource)) {
            PCF_FAILED("p_render_algorithm->GetRenderResource( ) != *mpRenderResource");
            return StatusError;
        }
        std::shared_ptr<RenderStep> step;
        // A failed cast yields a null algorithm and a failed allocation a null step. Neither is
        // handled in the cases; the check after the switch covers both, through the step's own
        // IsValid for the null algorithm.
        switch (algorithm->GetRenderResource().GetDeviceType()) {
        case Resource::DeviceCPU:
            step.reset(new (std::nothrow)
                           RenderStepCPU(std::dynamic_pointer_cast<RenderAlgorithmCPU>(algorithm), 0));
            break;
        case Resource::DeviceGPU:
            step.reset(new (std::nothrow) RenderStepGPU(std::dynamic_pointer_cast<RenderAlgorithmGPU>(algorithm)));
            break;
        case Resource::DeviceQEMHW:
            step.reset(new (std::nothrow)
                           RenderStepQEMHW(std::dynamic_pointer_cast<RenderAlgorithmQEMHW>(algorithm)));
            break;
        default:
            PCF_FAILED("RenderStep not implemented for this DeviceType!");
            return StatusError;
        }
        if (!step || !step->IsValid() || !(step->GetRenderResource() == *mpRenderResource)) {
            PCF_FAILED("!p_render_step || !p_render_step->IsValid( )");
            return StatusError;
        }
        try {
            mSteps.push_back(step);
        } catch (...) {
            PCF_FAILED("Failed to append RenderStep to RenderStep list");
            return StatusError;
        }
    }
    return StatusSuccess;
}

// The virtual check runs again on each call, so a derived class can make an operation invalid even
// after a successful set-up.
bool RenderOperation::IsValid() const { return mErrorStatus == StatusSuccess && IsValidInternal(); }

ErrorStatus RenderOperation::GetErrorStatus() const
{
    // The stored success is not altered: callers see StatusUnknown only as long as the derived
    // class reports itself invalid.
    if (mErrorStatus == StatusSuccess && !IsValidInternal()) {
        PCF_FAILED("( mErrorStatus == StatusSuccess ) && !IsValidInternal( )");
        return StatusUnknown;
    }
    return mErrorStatus;
}

bool RenderOperation::IsIssued() const
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return false;
    }
    for (const std::shared_ptr<RenderStep>& step : mSteps) {
        if (!step) {
            PCF_FAILED("!p_render_step");
            return false;
        }
        if (!step->IsIssued())
            return false;
    }
    return true;
}

// An invalid operation is never ready, while IsFailed reports it as failed. A caller that polls
// for the end must therefore ask both, or it could wait forever.
bool RenderOperation::IsReady() const
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return false;
    }
    for (const std::shared_ptr<RenderStep>& step : mSteps) {
        if (!step) {
            PCF_FAILED("!p_render_step");
            return false;
        }
        if (!step->IsReady())
            return false;
    }
    return true;
}

// A failure is held back until no step is pending. With three steps of which the second has failed
// and the third is still running, the answer is false, and it turns true once the third is ready.
bool RenderOperation::IsFailed() const
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return true;
    }
    bool all_ready = true;
    bool failed = false;
    for (const std::shared_ptr<RenderStep>& step : mSteps) {
        if (!step)
            continue;
        // Readiness is read before failure. In the opposite order, a step that failed and became
        // ready between the two reads would count as ready without its failure being noticed.
        const bool ready = step->IsReady();
        failed = failed || step->IsFailed();
        if (!ready) {
            all_ready = false;
            break;
        }
    }
    if (all_ready && failed) {
        PCF_FAILED("RenderOperation failed");
        return true;
    }
    return false;
}

bool RenderOperation::WaitForReady(const NotifyCallback& rNotifyCallback)
{
    bool result = true;
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        result = false;
    } else {
        // The loop goes on after a failing step, so the remaining steps are still waited for and
        // one failure only changes the result.
        for (const std::shared_ptr<RenderStep>& step : mSteps) {
            if (!step || !step->WaitForReady(rNotifyCallback)) {
                PCF_FAILED("!p_render_step || !p_render_step->WaitForReady( rNotifyCallback )");
                result = false;
            }
        }
    }
    // This last call is made for an invalid operation too, so a caller relying on the callback is
    // notified in either case. The test is needed because calling an empty std::function throws.
    if (rNotifyCallback)
        rNotifyCallback();
    return result;
}

// Null has two meanings: every usable step is issued, or the operation is invalid. IsIssued tells
// them apart, being true only in the first case when all steps are sound.
RenderJob* RenderOperation::GetRenderJob()
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return nullptr;
    }
    for (const std::shared_ptr<RenderStep>& step : mSteps) {
        if (!step || !step->IsValid()) {
            PCF_FAILED("!p_render_step || !p_render_step->IsValid( )");
            continue;
        }
        // Later steps are not reached until this one is fully issued: with the first of three
        // steps issued, jobs come from the second. The move to the next step depends on issued,
        // not on ready, so this method does not wait for earlier results.
        if (!step->IsIssued())
            return step->GetRenderJob();
    }
    return nullptr;
}

// Validity is deliberately not required here, so steps left over from a set-up that failed halfway
// are shut down as well. The steps stay in the list and the stored status does not change.
void RenderOperation::Shutdown()
{
    for (const std::shared_ptr<RenderStep>& step : mSteps) {
        if (step)
            step->Shutdown();
    }
}

}  // namespace ProcessingCoreFramework
