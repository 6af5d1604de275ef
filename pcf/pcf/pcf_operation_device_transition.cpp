/*
 * Moves an image unchanged between memories: host and GPU through CUDA, or host and board through
 * DMA. The operation parameters create a render operation, which takes the first image of its
 * source and destination contexts and builds one algorithm for the device in use. Each algorithm
 * checks everything in its constructor and records the outcome as its error status; Render refuses
 * to run unless that status is success. The processing area is counted in bytes by lines and must
 * cover the whole destination, so a transition cannot be split into tiles. Both copies are issued
 * through a stream or an overlapped structure, so a true result from Render does not prove that
 * the data has arrived.
 */
#include "pcf/pcf/pcf_operation_device_transition.h"

#include "pcf/pcf/PcfLog.h"

#include <algorithm>
#include <new>
#include <string>

// The text passed in ends with an opening parenthesis; the macro appends the error text and closes
// it. The do/while wrapper makes the expansion a single statement, and the named string keeps the
// characters alive for the log call.
#define PCF_FAILED_SV(text, code)                                                       \
    do {                                                                                \
        const std::string failed_line = std::string(text) + QEMHWErrorText(code) + ")"; \
        PCF_FAILED(failed_line.c_str());                                                \
    } while (0)

namespace ProcessingCoreFramework {
namespace {

// The area of a transition: the destination's line pitch in bytes by its
// lines.
DataTypes::Area TransitionArea(const BufferData& rDest)
{
    // Start and end are both inclusive: a pitch of 7680 bytes and 1080 lines give x 0 to 7679 and
    // y 0 to 1079. The values are unsigned, so without the zero test an empty buffer would wrap to
    // a huge end coordinate instead of giving the default area that the constructors test for
    // validity.
    const std::uint64_t pitch = rDest.GetBufferLinePitch();
    const std::uint64_t lines = rDest.GetBufferLines();
    if (pitch == 0 || lines == 0)
        return DataTypes::Area();
    return DataTypes::Area(0, pitch - 1, 0, lines - 1);
}

// Accepts null, so the result of a Clone can be passed in directly. A true result also guarantees
// a non-null device handle, which later code dereferences without another test.
bool BufferUsable(const BufferData* pBuffer)
{
    return pBuffer && pBuffer->IsValid() && pBuffer->GetDeviceHandle() && pBuffer->GetDeviceHandle()->IsValid();
}

// A buffer without a handle reports DeviceUnknown, which the device type checks of both algorithms
// reject.
std::int32_t DeviceOf(const BufferData& rBuffer)
{
    return rBuffer.GetDeviceHandle() ? rBuffer.GetDeviceHandle()->GetDeviceType()
                                     : static_cast<std::int32_t>(Resource::DeviceUnknown);
}

// Tells two devices of the same type apart, for example two GPUs, which a comparison of the types
// alone could not do.
bool SameHandle(const DeviceHandle& a, const DeviceHandle& b)
{
    return a.GetDeviceType() == b.GetDeviceType() && a.IsEqual(b);
}

// The whole processing area, starting at 0, 0 and as large as the
// destination.
bool AreaFits(const DataTypes::Area& rArea, const DataTypes::Area& rTotal, const BufferData& rDest)
{
    // Size X is compared with the line pitch in bytes, not with a pixel width. Comparing with the
    // buffer as well as with the stored total area ties the request to the destination actually
    // written.
    return rArea.IsValid() && rArea == rTotal && rArea.xStart == 0 && rArea.yStart == 0 &&
           rArea.GetSizeX() == rDest.GetBufferLinePitch() && rArea.GetSizeY() == rDest.GetBufferLines();
}

// Compares format and colour encoding only. Pitch, line count and offset are left to the
// algorithms, which treat them differently.
bool Equal(const ImageParameters& a, const ImageParameters& b)
{
    return a.GetImageFormat() == b.GetImageFormat() && a.GetColorEncoding() == b.GetColorEncoding();
}

}  // namespace

// ---------------------------------------------------------------------------
std::unique_ptr<OperationParameters> OperationParametersDeviceTransition::Clone() const
{
    // A failed allocation gives a null pointer rather than an exception, so callers must test the
    // result.
    return std::unique_ptr<OperationParameters>(new (std::nothrow) OperationParametersDeviceTransition(*this));
}

// The data set and the image parameters are ignored because the image content is not converted.
// The new operation gets its own copy of these parameters, and a failed allocation returns null.
std::unique_ptr<RenderOperation> OperationParametersDeviceTransition::CreateRenderOperation(
    const RenderResource& rRenderResource, std::vector<std::shared_ptr<BufferContext>> sourceContexts,
    std::shared_ptr<BufferContext> destContext, const boost::shared_ptr<DataSetCEC const>&,
    const ImageParameters&) const
{
    return std::unique_ptr<RenderOperation>(
        new (std::nothrow) RenderOperationDeviceTransition(rRenderResource, sourceContexts, destContext, *this));
}

bool OperationParametersDeviceTransition::GetImageParameters(const std::vector<ImageParameters>&,
                                                             const std::optional<ImageParameters>&,
                                                             const ImageParameters&,
                                                             std::vector<ImageParameters>& rSrcParametersResultList,
                                                             ImageParameters& rSinkParametersResult) const
{
    // No image parameters are proposed for this operation: both results are reset, so that no
    // stale values survive, and false is returned.
    rSrcParametersResultList.clear();
    rSinkParametersResult = ImageParameters();
    return false;
}

bool OperationParametersDeviceTransition::GetSupportedDevices(std::vector<int>& rDeviceTypeVector) const
{
    // push_back can throw when memory runs out. The list is then emptied again, so a caller sees
    // either both devices or none.
    rDeviceTypeVector.clear();
    try {
        rDeviceTypeVector.push_back(Resource::DeviceGPU);
        rDeviceTypeVector.push_back(Resource::DeviceQEMHW);
    } catch (...) {
        PCF_FAILED("rDeviceTypeVector.push_back( ) call failed");
        rDeviceTypeVector.clear();
        return false;
    }
    return true;
}

bool OperationParametersDeviceTransition::IsEqual(const OperationParameters& rOther) const
{
    // There are no settings to compare, so two objects are equal as soon as the other one is of
    // this type.
    return dynamic_cast<const OperationParametersDeviceTransition*>(&rOther) != nullptr;
}

// ---------------------------------------------------------------------------
RenderOperationDeviceTransition::RenderOperationDeviceTransition(
    const RenderResource& rRenderResource, const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
    const std::shared_ptr<BufferContext>& rDestContext, const OperationParametersDeviceTransition& rParameters)
    : RenderOperation(rRenderResource, rSourceContexts, rDestContext), mOperationParameters(rParameters)
{
    // A missing context or image leaves the pointer null; the constructor does not report it,
    // IsValidInternal does.
    if (!mSourceContexts.empty() && mSourceContexts.front())
        mpBufferImageSrc = mSourceContexts.front()->GetBufferImage(0);
    if (mDestContext)
        mpBufferImageDst = mDestContext->GetBufferImage(0);
    // Called last because the algorithm setup methods read both image pointers.
    SetupRenderOperationBase();
}

RenderOperationDeviceTransition::~RenderOperationDeviceTransition()
{
    mpBufferImageSrc.reset();
    mpBufferImageDst.reset();
}

// Called by both algorithm setup methods before anything is built. The order matters: pointers are
// tested before they are used, and the image parameters are compared only once both images are
// known to exist.
bool RenderOperationDeviceTransition::IsValidInternal() const
{
    if (!mpRenderResource || !mpRenderResource->IsConsistent()) {
        PCF_FAILED("!mpRenderResource || !mpRenderResource->IsValid( )");
        return false;
    }
    if (!mOperationParameters.IsValid()) {
        PCF_FAILED("!mOperationParameters.IsValid( )");
        return false;
    }
    // The constructor looks at the front context only, so further sources would be dropped
    // silently without this test.
    if (mSourceContexts.size() != 1) {
        PCF_FAILED("mSourceContexts.size( ) != 1");
        return false;
    }
    if (!mpBufferImageSrc || !mpBufferImageSrc->IsValid() || !BufferUsable(mpBufferImageSrc->GetMemoryBuffer())) {
        PCF_FAILED("!mpBufferImageSrc || !mpBufferImageSrc->IsValid( )");
        return false;
    }
    if (!mpBufferImageDst || !mpBufferImageDst->IsValid() || !BufferUsable(mpBufferImageDst->GetMemoryBuffer())) {
        PCF_FAILED("!mpBufferImageDst || !mpBufferImageDst->IsValid( )");
        return false;
    }
    // The bytes are copied as they are. With a different format or colour encoding the destination
    // would be labelled as something it does not contain.
    if (!Equal(mpBufferImageSrc->GetImageParameters(), mpBufferImageDst->GetImageParameters())) {
        PCF_FAILED("mpBufferImageSrc->GetImageParameters( ) != mpBufferImageDst->GetImageParameters( )");
        return false;
    }
    return true;
}

namespace {

// Shared by the GPU and the board setup. On success the list holds exactly one algorithm, on any
// failure it is empty. The template parameter Resource hides the class of the same name, so device
// constants such as Resource::DeviceGPU cannot be reached by that name in here.
template <typename Algorithm, typename Resource>
ErrorStatus SetupTransition(const Resource& rResource, const BufferImage* pSource, const BufferImage* pDest,
                            bool internallyValid, std::vector<std::shared_ptr<RenderAlgorithm>>& rAlgorithms,
                            const char* failure)
{
    // Starts as an error, so a failed precondition or allocation needs no branch of its own.
    ErrorStatus status = StatusError;
    rAlgorithms.clear();
    // The memory buffers are tested here because the constructor below takes them by reference.
    if (internallyValid && rResource.IsConsistent() && pSource && pDest && pSource->GetMemoryBuffer() &&
        pDest->GetMemoryBuffer()) {
        std::shared_ptr<Algorithm> algorithm(
            new (std::nothrow) Algorithm(rResource, *pSource->GetMemoryBuffer(), *pDest->GetMemoryBuffer()));
        if (algorithm) {
            // The constructor reports through its status, and a failing code is handed on to the
            // caller as it is.
            status = algorithm->GetErrorStatus();
            if (status == StatusSuccess) {
                // If the append throws, the local shared pointer still owns the algorithm and
                // releases it on leaving the block.
                try {
                    rAlgorithms.push_back(algorithm);
                } catch (...) {
                    PCF_FAILED("Failed to append RenderAlgorithms");
                    status = StatusError;
                }
            }
        }
    }
    if (status != StatusSuccess) {
        PCF_FAILED(failure);
        rAlgorithms.clear();
    }
    return status;
}

}  // namespace

ErrorStatus RenderOperationDeviceTransition::SetupRenderAlgorithmsGPU(
    const RenderResourceGPU& rRenderResource, std::vector<std::shared_ptr<RenderAlgorithm>>& rAlgorithms)
{
    // IsValidInternal is evaluated before the helper runs, so its specific log message comes ahead
    // of the general failure text.
    return SetupTransition<DeviceTransition::RenderAlgorithmGPUDeviceTransition>(
        rRenderResource, mpBufferImageSrc.get(), mpBufferImageDst.get(), IsValidInternal(), rAlgorithms,
        "SetupRenderAlgorithmsGPU( ) failed");
}

ErrorStatus RenderOperationDeviceTransition::SetupRenderAlgorithmsQEMHW(
    const RenderResourceQEMHW& rRenderResource, std::vector<std::shared_ptr<RenderAlgorithm>>& rAlgorithms)
{
    // Same path as for the GPU, but the board algorithm also demands equal buffer layouts and
    // exactly one buffer on the board.
    return SetupTransition<DeviceTransition::RenderAlgorithmQEMHWDeviceTransition>(
        rRenderResource, mpBufferImageSrc.get(), mpBufferImageDst.get(), IsValidInternal(), rAlgorithms,
        "SetupRenderAlgorithmsQEMHW( ) failed");
}

namespace DeviceTransition {

// ---------------------------------------------------------------------------
RenderAlgorithmGPUDeviceTransition::RenderAlgorithmGPUDeviceTransition(const RenderResourceGPU& rRenderResource,
                                                                       const BufferData& rSourceBuffer,
                                                                       const BufferData& rDestBuffer)
    : RenderAlgorithmGPU(TransitionArea(rDestBuffer), rRenderResource), mpSourceBuffer(rSourceBuffer.Clone()),
      mpDestBuffer(rDestBuffer.Clone())
{
    // The base class is expected to leave the status at unknown. Any other value means it has
    // already been decided, and the checks below must not turn it into success.
    if (GetErrorStatus() != StatusUnknown) {
        PCF_FAILED("GetErrorStatus( ) != StatusUnknown");
        SetErrorStatus(StatusError);
        return;
    }
    // This is where a destination with zero pitch or zero lines is caught, since TransitionArea
    // then yields an empty default area.
    if (!GetTotalProcessingArea().IsValid() || !GetRenderResource().IsConsistent()) {
        PCF_FAILED("!GetTotalProcessingArea( ).IsValid( ) || !mRenderResource.IsValid( )");
        SetErrorStatus(StatusError);
        return;
    }
    // Tests the clones rather than the arguments, so a Clone that returned null is caught before
    // the dereferences below.
    if (!BufferUsable(mpSourceBuffer.get()) || !BufferUsable(mpDestBuffer.get())) {
        PCF_FAILED("!mpSourceBuffer->IsValid( ) || !mpDestBuffer->IsValid( )");
        SetErrorStatus(StatusError);
        return;
    }
    const std::int32_t source = DeviceOf(*mpSourceBuffer);
    const std::int32_t dest = DeviceOf(*mpDestBuffer);
    // After this loop each side is either CPU or GPU, which the choice of the copy kind relies on.
    for (const std::int32_t type : {source, dest}) {
        if (type != Resource::DeviceCPU && type != Resource::DeviceGPU) {
            PCF_FAILED("device type neither DeviceCPU nor DeviceGPU");
            SetErrorStatus(StatusError);
            return;
        }
    }
    // The copy runs on the stream of this resource, so a GPU buffer has to belong to the same GPU.
    // Host buffers are not compared.
    const DeviceHandle& own = GetRenderResource().GetDeviceHandle();
    if ((source == Resource::DeviceGPU && !SameHandle(*mpSourceBuffer->GetDeviceHandle(), own)) ||
        (dest == Resource::DeviceGPU && !SameHandle(*mpDestBuffer->GetDeviceHandle(), own))) {
        PCF_FAILED("buffer on another GPU than mRenderResource");
        SetErrorStatus(StatusError);
        return;
    }
    // With only two types left, anything other than CPU is GPU. A host source and a GPU
    // destination give cudaMemcpyHostToDevice, for example.
    if (source == Resource::DeviceCPU)
        mMemcpyKind = dest == Resource::DeviceCPU ? cudaMemcpyHostToHost : cudaMemcpyHostToDevice;
    else
        mMemcpyKind = dest == Resource::DeviceCPU ? cudaMemcpyDeviceToHost : cudaMemcpyDeviceToDevice;
    // Reached only when every check has passed; this is what allows Render to run.
    SetErrorStatus(StatusSuccess);
}

bool RenderAlgorithmGPUDeviceTransition::Render(const DataTypes::Area& rProcessingArea) const
{
    if (GetErrorStatus() != StatusSuccess) {
        PCF_FAILED("!IsValid( )");
        return false;
    }
    if (!AreaFits(rProcessingArea, GetTotalProcessingArea(), *mpDestBuffer)) {
        PCF_FAILED("rProcessingArea is not the whole destination");
        return false;
    }
    // Pitches may differ here, because CUDA copies line by line and steps each side by its own
    // pitch. The width must not exceed either pitch: a source of 2048 and a destination of 1920
    // bytes per line copy 1920 bytes. Destination bytes beyond the smaller width or height keep
    // their old content.
    const std::uint64_t width = std::min(mpSourceBuffer->GetBufferLinePitch(), mpDestBuffer->GetBufferLinePitch());
    const std::uint64_t height = std::min(mpSourceBuffer->GetBufferLines(), mpDestBuffer->GetBufferLines());
    // The copy is queued on the stream, so both buffers must stay alive and unchanged until the
    // stream has executed it. An error that shows up later is not seen by the test below.
    const cudaError_t result =
        cudaMemcpy2DAsync(mpDestBuffer->GetBufferPointer(), mpDestBuffer->GetBufferLinePitch(),
                          mpSourceBuffer->GetBufferPointer(), mpSourceBuffer->GetBufferLinePitch(), width, height,
                          mMemcpyKind, GetRenderResourceGPU().GetDeviceContextGPU().GetStream());
    if (result != cudaSuccess) {
        PCF_FAILED("mpSourceBuffer copy to mpDestBuffer failed");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
std::int32_t RenderAlgorithmQEMHWDeviceTransition::GetProcessingType(const BufferData& rSourceBuffer,
                                                                     const BufferData& rDestBuffer)
{
    // The constructor calls this while initialising its base class, before any member exists, so
    // the result may depend on the arguments only. Every refusal returns QEMHWProcessingUnknown,
    // which the constructor turns into an error.
    if (!rSourceBuffer.IsValid() || !rDestBuffer.IsValid()) {
        PCF_FAILED("!rSourceBuffer.IsValid( ) || !rDestBuffer.IsValid( )");
        return Resource::QEMHWProcessingUnknown;
    }
    if (!BufferUsable(&rSourceBuffer) || !BufferUsable(&rDestBuffer)) {
        PCF_FAILED("!GetDeviceHandle( ) || !GetDeviceHandle( )->IsValid( )");
        return Resource::QEMHWProcessingUnknown;
    }
    // Unlike the GPU algorithm, this one needs one side in host memory and the other on the board.
    // GPU buffers are refused, and so are two buffers of the same type.
    const std::int32_t source = DeviceOf(rSourceBuffer);
    const std::int32_t dest = DeviceOf(rDestBuffer);
    for (const std::int32_t type : {source, dest}) {
        if (type != Resource::DeviceCPU && type != Resource::DeviceQEMHW) {
            PCF_FAILED("device type neither DeviceCPU nor DeviceQEMHW");
            return Resource::QEMHWProcessingUnknown;
        }
    }
    if (source == dest) {
        PCF_FAILED("no transition between host memory and the board");
        return Resource::QEMHWProcessingUnknown;
    }
    // Exactly one side is the board at this point, so when the source is not, the destination is.
    const auto* board =
        dynamic_cast<const BufferDataQEMHW*>(source == Resource::DeviceQEMHW ? &rSourceBuffer : &rDestBuffer);
    if (!board || !board->IsValid()) {
        PCF_FAILED("!p_buffer_data_qemhw || !p_buffer_data_qemhw->IsValid( )");
        return Resource::QEMHWProcessingUnknown;
    }
    const std::shared_ptr<QEMHWRenderImage> image = board->GetQEMHWRenderImage();
    if (!image || !image->IsValid())
        return Resource::QEMHWProcessingUnknown;
    // An image held in host memory or second memory needs no DMA. Dummy makes Render succeed
    // without moving anything.
    if (image->IsHostMemory() || image->IsSecondMemory())
        return Resource::QEMHWProcessingDummy;
    return Resource::QEMHWProcessingDMA;
}

RenderAlgorithmQEMHWDeviceTransition::RenderAlgorithmQEMHWDeviceTransition(const RenderResourceQEMHW& rRenderResource,
                                                                           const BufferData& rSourceBuffer,
                                                                           const BufferData& rDestBuffer)
    : RenderAlgorithmQEMHW(TransitionArea(rDestBuffer), rRenderResource,
                           GetProcessingType(rSourceBuffer, rDestBuffer)),
      mpSourceBuffer(rSourceBuffer.Clone()), mpDestBuffer(rDestBuffer.Clone())
{
    if (GetErrorStatus() != StatusUnknown) {
        PCF_FAILED("GetErrorStatus( ) != StatusUnknown");
        SetErrorStatus(StatusError);
        return;
    }
    // The class name is needed because the two-argument GetProcessingType of this class hides the
    // one in the base class. A DMA transition needs a valid DMA object, a dummy transition does
    // without.
    const std::int32_t type = RenderAlgorithmQEMHW::GetProcessingType();
    if ((type != Resource::QEMHWProcessingDMA && type != Resource::QEMHWProcessingDummy) ||
        (type == Resource::QEMHWProcessingDMA && (!GetRenderDMA() || !GetRenderDMA()->IsValid()))) {
        PCF_FAILED("mProcessingType is neither DMA nor Dummy, or no valid DMA object");
        SetErrorStatus(StatusError);
        return;
    }
    if (!GetTotalProcessingArea().IsValid() || !GetRenderResource().IsConsistent()) {
        PCF_FAILED("!GetTotalProcessingArea( ).IsValid( ) || !mRenderResource.IsValid( )");
        SetErrorStatus(StatusError);
        return;
    }
    if (!BufferUsable(mpSourceBuffer.get()) || !BufferUsable(mpDestBuffer.get())) {
        PCF_FAILED("!mpSourceBuffer->IsValid( ) || !mpDestBuffer->IsValid( )");
        SetErrorStatus(StatusError);
        return;
    }
    // Stricter than the GPU copy: the board transfer moves one continuous block and cannot adjust
    // the pitch per line. With unequal pitches, every line after the first would land in the wrong
    // place; with unequal offsets, the whole image would be shifted.
    if (mpSourceBuffer->GetBufferLinePitch() != mpDestBuffer->GetBufferLinePitch() ||
        mpSourceBuffer->GetBufferLines() != mpDestBuffer->GetBufferLines() ||
        mpSourceBuffer->GetBufferByteOffset() != mpDestBuffer->GetBufferByteOffset()) {
        PCF_FAILED("line pitch, line count or image offset of source and destination differ");
        SetErrorStatus(StatusError);
        return;
    }
    const std::int32_t source = DeviceOf(*mpSourceBuffer);
    const std::int32_t dest = DeviceOf(*mpDestBuffer);
    // The DMA is issued through the handle of this resource, so the board buffer must belong to
    // that same board.
    const DeviceHandle& own = GetRenderResource().GetDeviceHandle();
    if ((source == Resource::DeviceQEMHW && !SameHandle(*mpSourceBuffer->GetDeviceHandle(), own)) ||
        (dest == Resource::DeviceQEMHW && !SameHandle(*mpDestBuffer->GetDeviceHandle(), own))) {
        PCF_FAILED("buffer on another board than mRenderResource");
        SetErrorStatus(StatusError);
        return;
    }
    // GetProcessingType has already ruled out two equal sides, so false means board to host.
    mHostToBoard = source == Resource::DeviceCPU && dest == Resource::DeviceQEMHW;
    const BufferData* board = mHostToBoard ? mpDestBuffer.get() : mpSourceBuffer.get();
    // Points into one of the two clones and owns nothing. It stays valid only as long as that
    // clone is neither replaced nor released.
    mpBufferDataHost = mHostToBoard ? mpSourceBuffer.get() : mpDestBuffer.get();
    const auto* board_data = dynamic_cast<const BufferDataQEMHW*>(board);
    // A failed cast leaves the image null, which the next test reports.
    mpRenderImageDevice = board_data ? board_data->GetQEMHWRenderImage() : nullptr;
    if (!mpBufferDataHost || !mpBufferDataHost->IsValid() || !mpRenderImageDevice ||
        !mpRenderImageDevice->IsValid()) {
        PCF_FAILED("!mpBufferDataHost || !mpRenderImageDevice || !mpRenderImageDevice->IsValid( )");
        SetErrorStatus(StatusError);
        return;
    }
    SetErrorStatus(StatusSuccess);
}

bool RenderAlgorithmQEMHWDeviceTransition::Render(const DataTypes::Area& rProcessingArea) const
{
    if (GetErrorStatus() != StatusSuccess) {
        PCF_FAILED("!IsValid( )");
        return false;
    }
    // Comes before the dummy shortcut, so a wrong area is refused even when nothing would be
    // moved.
    if (!AreaFits(rProcessingArea, GetTotalProcessingArea(), *mpDestBuffer)) {
        PCF_FAILED("rProcessingArea is not the whole destination");
        return false;
    }
    // Must precede the DMA test, since a dummy transition may have no DMA object.
    if (RenderAlgorithmQEMHW::GetProcessingType() == Resource::QEMHWProcessingDummy)
        return true;
    const std::shared_ptr<QEMHWRenderDMA>& dma = GetRenderDMA();
    if (!dma || !dma->IsValid()) {
        PCF_FAILED("!mpRenderDMA || !mpRenderDMA->IsValid( )");
        return false;
    }
    // The whole allocation moves: pitch, lines and image offset are equal on
    // both sides. Both must hold the image, or part of it would be lost.
    const std::uint64_t host_size = mpBufferDataHost->GetInternalMemorySize();
    // Sizes here are those of the allocations, which may be larger than the image because of the
    // offset in front of it or padding behind it.
    const std::uint64_t board_size = mpRenderImageDevice->GetSvImageHandle()->size;
    // An offset of 4096 and an image of 8294400 bytes need 8298496 bytes on both sides.
    const std::uint64_t image_bytes = mpBufferDataHost->GetBufferByteOffset() + mpBufferDataHost->GetBufferSize();
    if (host_size < image_bytes || board_size < image_bytes) {
        PCF_FAILED("host allocation or board buffer smaller than the image");
        return false;
    }
    // The smaller allocation limits the transfer, so neither side is overrun. After the test
    // above, it still covers the complete image.
    const std::uint64_t length = std::min(host_size, board_size);
    // The length is passed as a 32-bit value. Without this test, 4294967296 bytes would be cut
    // down to 0 by the cast below.
    if (length > UINT32_MAX) {
        PCF_FAILED("DMA length above 32 bits");
        return false;
    }
    const QEMHWRenderHandle* handle = GetRenderResourceQEMHW().GetDeviceHandleQEMHW().GetQemHwHandle();
    // The direction flag is 1 from host to board and 0 from board to host; the image handle and
    // the host pointer keep their places in both cases. The overlapped structure belongs to the
    // DMA object, so that object has to outlive the transfer.
    const int result = sv_render_dma(handle->GetSvHandle(), handle->GetSvRenderHandle(), mHostToBoard ? 1 : 0,
                                     mpRenderImageDevice->GetSvImageHandle(),
                                     mpBufferDataHost->GetInternalMemoryPointer(), 0,
                                     static_cast<std::uint32_t>(length),
                                     dma->GetRenderOverlaped().GetSvOverlapedDma());
    // SV_OK is not the only result accepted, so a caller must not take true as proof that the
    // bytes are already in place.
    if (result == SV_OK || result == SV_ACTIVE || result == SV_ERROR_NOTIMPLEMENTED)
        return true;
    PCF_FAILED_SV("sv_render_dma() call failed (", result);
    return false;
}

}  // namespace DeviceTransition
}  // namespace ProcessingCoreFramework
