/*
 * Creates memory for images in layers: a context wraps a shared image, a shared image takes over
 * an owned one, an owned image clones owned data, and owned data comes from the memory pools or,
 * for a board device, from a render image. Templates pass the request, either image parameters or
 * a source image, down through the AllocateMemory overloads, and the layers that build a new
 * object test it before handing it out. An output is cleared at the start and stays empty on
 * failure. Pool memory needs a manager set for the thread or globally beforehand; board images are
 * made without one.
 */
#include "pcf/pcf/BufferMemory.h"

#include "pcf/pcf/DataItemsCEC.h"
#include "pcf/pcf/PcfLog.h"

#include <atomic>

namespace ProcessingCoreFramework {
namespace {

// Atomic because one thread may set the manager while others allocate. The pointer is not owned,
// so the manager must outlive its use here.
std::atomic<QemMemoryManagement::QemMemoryManager*> mpGlobalPCFMemoryManager{nullptr};
// Each thread starts with null, which means that it uses the global manager.
thread_local QemMemoryManagement::QemMemoryManager* tpThreadPCFMemoryManager = nullptr;

// a * b, false on overflow.
bool Multiply(std::uint64_t a, std::uint64_t b, std::uint64_t& rOut)
{
    // Dividing the limit finds the overflow before it happens, and a zero a is let through without
    // the division. For a = 3 the largest b accepted is 6148914691236517205. On false rOut is left
    // as it was.
    if (a != 0 && b > UINT64_MAX / a)
        return false;
    rOut = a * b;
    return true;
}

}  // namespace

void BufferMemory::SetGlobalMemoryManager(QemMemoryManagement::QemMemoryManager* pManager)
{
    mpGlobalPCFMemoryManager.store(pManager);
}

// Gives the global manager even when the calling thread has set one of its own.
QemMemoryManagement::QemMemoryManager* BufferMemory::GetGlobalMemoryManager() { return mpGlobalPCFMemoryManager.load(); }

// Affects the calling thread only; null sends it back to the global manager.
void BufferMemory::SetThreadMemoryManager(QemMemoryManagement::QemMemoryManager* pManager)
{
    tpThreadPCFMemoryManager = pManager;
}

// The result is the multiple to which line pitches are rounded up. Only an invalid handle gives 0,
// which the caller takes as a failure.
std::uint64_t BufferMemory::GetLineMemoryAlignment(const DeviceHandle& rDeviceHandle)
{
    if (!rDeviceHandle.IsValid()) {
        PCF_FAILED("!rDeviceHandle.IsValid( )");
        return 0;
    }
    switch (rDeviceHandle.GetDeviceType()) {
    case Resource::DeviceCPU:
        return 64;
    case Resource::DeviceGPU: {
        int alignment = 0;
        const cudaError_t error = cudaDeviceGetAttribute(
            &alignment, cudaDevAttrTextureAlignment, rDeviceHandle.GetMemoryDeviceContext().GetGPUDeviceId());
        // A failed query does not stop the allocation: it is logged and 512 is used. The test for
        // a positive value also keeps a zero out of the division in the pitch rounding.
        if (error != cudaSuccess || alignment <= 0) {
            PCF_FAILED("GPU linesize alignment query failed - set to default");
            return 512;
        }
        return static_cast<std::uint64_t>(alignment);
    }
    default:
        return 16;
    }
}

ErrorStatus BufferMemory::AllocateMemory(QemMemoryManagement::QemMemoryBuffer& rMemoryBuffer,
                                         const QemMemoryManagement::QemMemoryDeviceContext& rDeviceContext,
                                         std::uint64_t allocationSize)
{
    rMemoryBuffer.Reset();
    // The thread's manager wins over the global one. The choice is made once, so a global manager
    // set during the call does not affect this allocation.
    QemMemoryManagement::QemMemoryManager* manager =
        tpThreadPCFMemoryManager ? tpThreadPCFMemoryManager : mpGlobalPCFMemoryManager.load();
    if (!manager) {
        PCF_FAILED("!mpGlobalPCFMemoryManager");
        return StatusErrorBufferCreation;
    }
    if (!manager->IsValid()) {
        PCF_FAILED("!mpGlobalPCFMemoryManager->IsValid( )");
        return StatusErrorBufferCreation;
    }
    if (!rDeviceContext.IsValid()) {
        PCF_FAILED("!rDeviceContext.IsValid( )");
        return StatusErrorBufferCreation;
    }
    if (allocationSize == 0) {
        PCF_FAILED("allocationSize == 0");
        return StatusErrorBufferCreation;
    }
    const QemMemoryManagement::QemMemoryAllocationInfo allocation_info(allocationSize, rDeviceContext, PoolUser, 0.0);
    if (!allocation_info.IsValid()) {
        PCF_FAILED("!allocation_info.IsValid( )");
        return StatusErrorBufferCreation;
    }
    // Asking for the assured size first reports a request that is too large as a creation error,
    // before the manager is asked to allocate.
    if (manager->GetAssuredBufferSize(allocation_info) < allocation_info.GetSize()) {
        PCF_FAILED("mpGlobalPCFMemoryManager->GetAssuredBufferSize( allocation_info ) < allocation_info.GetSize( )");
        return StatusErrorBufferCreation;
    }
    // This is the one place in this function that gives StatusErrorBufferAllocation, so callers
    // can tell a refused allocation from a bad request or a missing manager.
    if (!manager->AllocateMemoryBuffer(rMemoryBuffer, allocation_info)) {
        rMemoryBuffer.Reset();
        return StatusErrorBufferAllocation;
    }
    if (!rMemoryBuffer.IsValid()) {
        PCF_FAILED("Allocation succeeded but memory buffer is invalid");
        rMemoryBuffer.Reset();
        return StatusErrorBufferCreation;
    }
    return StatusSuccess;
}

ErrorStatus BufferMemory::AllocateMemory(BufferDataQemMemory& rBufferData, const DeviceHandle& rDeviceHandle,
                                         std::uint64_t xBytes, std::uint64_t ySize, std::uint64_t zSize,
                                         std::uint64_t byteOffset, bool alignLines)
{
    // Cleared before the tests, so that a caller who ignores the status does not go on with the
    // old buffer.
    rBufferData = BufferDataQemMemory();
    if (!rDeviceHandle.IsValid()) {
        PCF_FAILED("!rDeviceHandle.IsValid( )");
        return StatusErrorBufferCreation;
    }
    if (xBytes == 0 || ySize == 0 || zSize == 0) {
        PCF_FAILED("( xBytes == 0 ) || ( ySize == 0 ) || ( zSize == 0 )");
        return StatusErrorBufferCreation;
    }
    const std::uint64_t alignment = GetLineMemoryAlignment(rDeviceHandle);
    // The second test keeps the sum in the rounding below from wrapping.
    if (alignment == 0 || xBytes > UINT64_MAX - alignment) {
        PCF_FAILED("linepitch alignment failed");
        return StatusErrorBufferCreation;
    }
    // Rounds up to the next multiple of the alignment: 100 bytes with alignment 64 give 163 / 64 =
    // 2, so 128. A length of 128 stays 128.
    const std::uint64_t linePitch = (xBytes + alignment - 1) / alignment * alignment;
    std::uint64_t lines = 0;
    std::uint64_t bytes = 0;
    // The tests run in order, each on a result that the one before has proved, so byteOffset +
    // bytes cannot wrap below. With aligned lines, a pitch of 128, 10 lines, depth 1 and offset 64
    // ask for 1344 bytes.
    if (!Multiply(ySize, zSize, lines) || !Multiply(lines, alignLines ? linePitch : xBytes, bytes) ||
        bytes > UINT64_MAX - byteOffset) {
        PCF_FAILED("memory size overflow");
        return StatusErrorBufferCreation;
    }
    QemMemoryManagement::QemMemoryBuffer memory;
    // The local memory object is only a carrier: the buffer data keeps its own copy, which shares
    // the memory.
    const ErrorStatus status = AllocateMemory(memory, rDeviceHandle.GetMemoryDeviceContext(), byteOffset + bytes);
    if (status != StatusSuccess)
        return status;
    rBufferData = BufferDataQemMemory(memory, rDeviceHandle, linePitch, ySize, zSize, byteOffset);
    // Also catches memory on another device than the handle names, since the constructor then
    // leaves the device handle empty.
    if (!rBufferData.IsValid()) {
        PCF_FAILED("!rBufferData.IsValid( )");
        rBufferData = BufferDataQemMemory();
        return StatusErrorBufferCreation;
    }
    return StatusSuccess;
}

ErrorStatus BufferMemory::AllocateMemory(BufferDataQemMemory& rBufferData, const DeviceHandle& rDeviceHandle,
                                         std::uint64_t xBytes, std::uint64_t ySize, std::uint64_t zSize,
                                         std::uint64_t byteOffset)
{
    return AllocateMemory(rBufferData, rDeviceHandle, xBytes, ySize, zSize, byteOffset, true);
}

ErrorStatus BufferMemory::AllocateMemory(BufferDataQemMemory& rBufferData, const DeviceHandle& rDeviceHandle,
                                         const DataFormat& rDataFormat, std::uint64_t xSize, std::uint64_t ySize,
                                         std::uint64_t zSize, std::uint64_t byteOffset)
{
    rBufferData = BufferDataQemMemory();
    // The format turns a width in pixels into bytes per line; 0 means that it has no pitch for
    // this width.
    const std::uint64_t xBytes = rDataFormat.GetMinLinepitch(xSize);
    if (xBytes == 0) {
        PCF_FAILED("rDataFormat.GetMinLinepitch( xSize ) == 0");
        return StatusErrorBufferCreation;
    }
    return AllocateMemory(rBufferData, rDeviceHandle, xBytes, ySize, zSize, byteOffset, true);
}

// Depth 1 and as many lines as the image are what BufferImage::IsValid later demands. The
// parameters are not tested as a whole here; a zero line length or height is refused further down.
ErrorStatus BufferMemory::AllocateMemory(BufferDataQemMemory& rBufferData, const DeviceHandle& rDeviceHandle,
                                         const ImageParameters& rImageParameters)
{
    const ImageFormat& format = rImageParameters.GetImageFormat();
    return AllocateMemory(rBufferData, rDeviceHandle, rImageParameters.GetColorEncoding().GetDataFormat(),
                          format.GetXSize(), format.GetYSize(), 1, 0);
}

ErrorStatus BufferMemory::AllocateMemory(BufferDataQemMemory& rBufferData, const DeviceHandle& rDeviceHandle,
                                         const BufferImage& rSourceImage)
{
    rBufferData = BufferDataQemMemory();
    const BufferData* source = rSourceImage.GetMemoryBuffer();
    // The image test covers the buffer as well, so the getters used below give real values and not
    // the 0 of an invalid buffer.
    if (!rSourceImage.IsValid() || !source) {
        PCF_FAILED("!rSourceImage.IsValid( )");
        return StatusErrorBufferCreation;
    }
    if (!rDeviceHandle.IsValid()) {
        PCF_FAILED("!rDeviceHandle.IsValid( )");
        return StatusErrorBufferCreation;
    }
    // The source's pitch serves as the line length, so padding in the source lines is kept. The
    // copy starts at offset 0 whatever the source's byte offset is, and no pixels are moved here.
    const std::uint64_t source_pitch = source->GetBufferLinePitch();
    // A CPU copy of a board image keeps the board's pitch so that the lines
    // move with one transfer.
    const bool keep_pitch = rDeviceHandle.GetDeviceType() == Resource::DeviceCPU && source->GetDeviceHandle() &&
                            source->GetDeviceHandle()->GetDeviceType() == Resource::DeviceQEMHW;
    const ErrorStatus status =
        AllocateMemory(rBufferData, rDeviceHandle, source_pitch, source->GetBufferLines(), 1, 0, !keep_pitch);
    if (status != StatusSuccess)
        return status;
    if (keep_pitch && rBufferData.GetBufferLinePitch() != source_pitch) {
        PCF_FAILED("rBufferData.GetBufferLinePitch( ) != p_source_buffer->GetBufferLinePitch( )");
        rBufferData = BufferDataQemMemory();
        return StatusErrorBufferCreation;
    }
    return StatusSuccess;
}

// Converts the image parameters to the driver's, makes the render image and reads the geometry
// back from its record. The board handle is dereferenced without a test, so a caller must have
// checked it, as both AllocateMemory forms below do.
ErrorStatus BufferMemory::CreateRenderImage(BufferDataQEMHW& rBufferData, const DeviceHandleQEMHW& rDeviceHandle,
                                            const ImageParameters& rImageParameters, std::uint64_t lineOffset,
                                            std::uint64_t dataOffset, const BufferData* pHostSource)
{
    rBufferData = BufferDataQEMHW();
    const ImageFormat& format = rImageParameters.GetImageFormat();
    const DataFormat& data_format = rImageParameters.GetColorEncoding().GetDataFormat();
    const std::int32_t sv_format = data_format.GetSvMode();
    // A negative format is refused further down, before this value is used.
    std::uint32_t sv_mode = static_cast<std::uint32_t>(sv_format) | 0x40000000u;
    if (format.GetOrientation().GetVerticalOrientation() == ImageFormats::OrientationMirrored)
        sv_mode |= 0x80000000u;
    const DataIDs::DataIDInteger& range = rImageParameters.GetColorEncoding().GetColorFormat().GetEncodingRangeID();
    // Full range and bypass give matrix type 1, any other range 2.
    const std::uint32_t matrix_type =
        (range == DataItemsCEC::IDEncodingRangeFull || range == DataIDs::DataIDInteger::Bypass()) ? 1u : 2u;
    const auto width = static_cast<std::int32_t>(format.GetXSize());
    const auto height = static_cast<std::int32_t>(format.GetYSize());
    // The sizes are compared before narrowing as well, because the cast can hide a large value: a
    // 64-bit width of 4294967297 would become 1 and pass the first test.
    if (width < 1 || height < 1 || format.GetXSize() > INT32_MAX || format.GetYSize() > INT32_MAX) {
        PCF_FAILED("Invalid image dimensions");
        return StatusErrorBufferCreation;
    }
    if (sv_format < 0) {
        PCF_FAILED("Invalid SV data format");
        return StatusErrorBufferCreation;
    }
    const std::uint64_t min_pitch = data_format.GetMinLinepitch(format.GetXSize());
    const std::uint64_t pattern = data_format.GetPixelPatternSize();
    if (min_pitch < 1 || pattern < 1) {
        PCF_FAILED("( min_linepitch < 1 ) || ( pixel_pattern_size < 1 )");
        return StatusErrorBufferCreation;
    }
    // A line offset of 0 asks for a computed one: the minimum pitch rounded up to whole pixel
    // patterns. A minimum of 1000 with a pattern of 16 gives 1015 / 16 = 63, so 1008. Other values
    // are taken as they are.
    if (lineOffset == 0)
        lineOffset = (min_pitch + pattern - 1) / pattern * pattern;
    // Both values are narrowed to 32 bits below, so a larger one has to be refused here, including
    // a computed line offset.
    if (lineOffset > UINT32_MAX || dataOffset > UINT32_MAX) {
        PCF_FAILED("Invalid image dimensions");
        return StatusErrorBufferCreation;
    }
    QEMHWRenderImageParameters parameters;
    parameters.width = static_cast<std::uint32_t>(width);
    parameters.height = static_cast<std::uint32_t>(height);
    parameters.lineOffset = static_cast<std::uint32_t>(lineOffset);
    parameters.dataOffset = static_cast<std::uint32_t>(dataOffset);
    parameters.svMode = sv_mode;
    parameters.matrixType = matrix_type;
    std::int32_t layout = 1;
    if (pHostSource) {
        // The size is passed on in 32 bits and would otherwise be cut.
        if (pHostSource->GetInternalMemorySize() > UINT32_MAX) {
            PCF_FAILED("Host memory too large for a board render image");
            return StatusErrorBufferCreation;
        }
        layout = 4;
        // This is the start of the source's memory and not its first data byte, because dataOffset
        // already carries the byte offset and would count twice. Only a raw pointer is passed, so
        // the source's memory must outlive the render image.
        parameters.pHostMemory = pHostSource->GetInternalMemoryPointer();
        parameters.hostMemorySize = static_cast<std::uint32_t>(pHostSource->GetInternalMemorySize());
    }
    std::shared_ptr<QEMHWRenderImage> image(
        new (std::nothrow) QEMHWRenderImage(*rDeviceHandle.GetQemHwHandle(), parameters, layout));
    if (!image) {
        PCF_FAILED("!p_render_image");
        return StatusErrorBufferCreation;
    }
    if (!image->IsValid()) {
        const ErrorStatus status = image->GetErrorStatus();
        // A lack of memory goes back without a log entry, so the caller can decide how to treat
        // it.
        if (status == StatusErrorBufferAllocation)
            return status;
        PCF_FAILED("!p_render_image->IsValid( )");
        // An image that is not valid must not be reported as a success, even if its own status
        // says so.
        return status == StatusSuccess ? StatusErrorBufferCreation : status;
    }
    // Takes pitch, lines and offset from the driver's record, so the validity test runs on what
    // the driver granted and not on what was requested.
    BufferDataQEMHW data(image);
    if (!data.IsValid() || data.GetQEMHWRenderImage() != image) {
        PCF_FAILED("!buffer_data.IsValid( )");
        return StatusErrorBufferCreation;
    }
    const ImageFormats::ImageFieldType& fields = format.GetFieldType();
    // Images stored as fields get flag 2, plus 4 when the first field leads or 8 when the second
    // does, so 6 or 10 are set in all. Another order sets only 2. The data object shares the
    // image, so the flags reach the caller's buffer too.
    if (fields.mFieldMode == ImageFormats::ModeFields) {
        sv_render_image* record = image->GetSvImageHandle();
        record->flags |= 2;
        if (fields.mFieldOrder == ImageFormats::FieldOrderFirst)
            record->flags |= 4;
        else if (fields.mFieldOrder == ImageFormats::FieldOrderSecond)
            record->flags |= 8;
    }
    // Assigned last, so every earlier return leaves the caller's buffer empty.
    rBufferData = data;
    return StatusSuccess;
}

ErrorStatus BufferMemory::AllocateMemory(BufferDataQEMHW& rBufferData, const DeviceHandleQEMHW& rDeviceHandle,
                                         const ImageParameters& rImageParameters)
{
    rBufferData = BufferDataQEMHW();
    // The pointer is tested before it is followed, and CreateRenderImage depends on this test.
    if (!rDeviceHandle.IsValid() || !rDeviceHandle.GetQemHwHandle() || !rDeviceHandle.GetQemHwHandle()->IsValid()) {
        PCF_FAILED("!rDeviceHandle.IsValid( ) || !rDeviceHandle.GetQemHwHandle( )->IsValid( )");
        return StatusErrorBufferCreation;
    }
    if (!rImageParameters.IsValid()) {
        PCF_FAILED("!rImageParameters.IsValid( )");
        return StatusErrorBufferCreation;
    }
    // Offset 0 for the lines lets the pitch be computed from the format, and no host source means
    // a layout 1 image.
    return CreateRenderImage(rBufferData, rDeviceHandle, rImageParameters, 0, 0, nullptr);
}

ErrorStatus BufferMemory::AllocateMemory(BufferDataQEMHW& rBufferData, const DeviceHandleQEMHW& rDeviceHandle,
                                         const BufferImage& rSourceImage)
{
    rBufferData = BufferDataQEMHW();
    if (!rDeviceHandle.IsValid() || !rDeviceHandle.GetQemHwHandle() || !rDeviceHandle.GetQemHwHandle()->IsValid()) {
        PCF_FAILED("!rDeviceHandle.IsValid( ) || !rDeviceHandle.GetQemHwHandle( )->IsValid( )");
        return StatusErrorBufferCreation;
    }
    const BufferData* source = rSourceImage.GetMemoryBuffer();
    if (!rSourceImage.IsValid() || !source || !source->IsValid() || !source->GetDeviceHandle() ||
        !source->GetDeviceHandle()->IsValid()) {
        PCF_FAILED("!rSourceImage.IsValid( )");
        return StatusErrorBufferCreation;
    }
    const std::uint64_t line_offset = source->GetBufferLinePitch();
    // A 0 must not go on, because CreateRenderImage would take it as a request to compute the
    // pitch and the layout would no longer follow the source.
    if (line_offset < 1) {
        PCF_FAILED("p_source_buffer->GetBufferLinePitch( ) < 1");
        return StatusErrorBufferCreation;
    }
    // The image is laid over the source's own memory only if the board handle has host memory
    // rendering on and the source is in CPU memory. Otherwise a separate image with the same pitch
    // and byte offset is made, and its pixels are not filled here.
    const bool host_memory = rDeviceHandle.GetQemHwHandle()->GetHostMemoryRendering() &&
                             source->GetDeviceHandle()->GetDeviceType() == Resource::DeviceCPU;
    return CreateRenderImage(rBufferData, rDeviceHandle, rSourceImage.GetImageParameters(), line_offset,
                             source->GetBufferByteOffset(), host_memory ? source : nullptr);
}

namespace {

// The device split of the owned-data forms: board memory for board devices,
// pool memory for the others.
template <typename Request>
ErrorStatus AllocateOwnedData(std::unique_ptr<BufferData>& rpBufferData, const DeviceHandle& rDeviceHandle,
                              const Request& rRequest)
{
    rpBufferData.reset();
    ErrorStatus status = StatusErrorBufferCreation;
    if (rDeviceHandle.GetDeviceType() == Resource::DeviceQEMHW) {
        // The cast gives null if a handle reports the board type but is of another class, which is
        // then an error and not a wrong access.
        const auto* board = dynamic_cast<const DeviceHandleQEMHW*>(&rDeviceHandle);
        if (!board) {
            PCF_FAILED("!p_device_handle_qemhw");
            return StatusErrorBufferCreation;
        }
        BufferDataQEMHW data;
        // The type of data selects the board overload and the type of the request selects
        // parameters or source image.
        status = BufferMemory::AllocateMemory(data, *board, rRequest);
        // The clone shares the image or pool memory, so that memory lives on when the local object
        // goes out of scope.
        if (status == StatusSuccess)
            rpBufferData = data.Clone();
    } else {
        BufferDataQemMemory data;
        status = BufferMemory::AllocateMemory(data, rDeviceHandle, rRequest);
        if (status == StatusSuccess)
            rpBufferData = data.Clone();
    }
    if (status != StatusSuccess)
        return status;
    // Clone gives null when the object cannot be allocated, so success so far does not prove that
    // there is a buffer.
    if (!rpBufferData || !rpBufferData->IsValid()) {
        PCF_FAILED("!rpBufferData || !rpBufferData->IsValid( )");
        rpBufferData.reset();
        return StatusErrorBufferCreation;
    }
    return StatusSuccess;
}

// This pair of overloads lets AllocateOwnedImage take its parameters from either kind of request.
const ImageParameters& RequestedParameters(const ImageParameters& rImageParameters) { return rImageParameters; }
const ImageParameters& RequestedParameters(const BufferImage& rSourceImage)
{
    return rSourceImage.GetImageParameters();
}

template <typename Request>
ErrorStatus AllocateOwnedImage(std::unique_ptr<BufferImage>& rpBufferImage, const DeviceHandle& rDeviceHandle,
                               const Request& rRequest)
{
    // This destroys the old image before the request is read, so rRequest must not be that image
    // or refer to parameters inside it.
    rpBufferImage.reset();
    std::unique_ptr<BufferData> data;
    const ErrorStatus status = BufferMemory::AllocateMemory(data, rDeviceHandle, rRequest);
    if (status != StatusSuccess)
        return status;
    // The image keeps a clone of the data, and the local object is dropped at the end. Its
    // validity test then compares the pitch and line count obtained with the parameters requested.
    rpBufferImage.reset(new (std::nothrow) BufferImage(*data, RequestedParameters(rRequest)));
    if (!rpBufferImage || !rpBufferImage->IsValid()) {
        PCF_FAILED("!rpBufferImage || !rpBufferImage->IsValid( )");
        rpBufferImage.reset();
        return StatusErrorBufferCreation;
    }
    return StatusSuccess;
}

template <typename Request>
ErrorStatus AllocateSharedImage(std::shared_ptr<BufferImage>& rpBufferImage, const DeviceHandle& rDeviceHandle,
                                const Request& rRequest)
{
    rpBufferImage.reset();
    std::unique_ptr<BufferImage> image;
    const ErrorStatus status = BufferMemory::AllocateMemory(image, rDeviceHandle, rRequest);
    if (status != StatusSuccess)
        return status;
    // Ownership moves from the unique to the shared pointer, so the image is neither copied nor
    // tested again; the owned form has already done that.
    rpBufferImage = std::move(image);
    return StatusSuccess;
}

template <typename Request>
ErrorStatus AllocateContext(std::shared_ptr<BufferContext>& rpBufferContext, const DeviceHandle& rDeviceHandle,
                            const Request& rRequest)
{
    rpBufferContext.reset();
    std::shared_ptr<BufferImage> image;
    const ErrorStatus status = BufferMemory::AllocateMemory(image, rDeviceHandle, rRequest);
    if (status != StatusSuccess)
        return status;
    std::shared_ptr<BufferContextSimple> context(new (std::nothrow) BufferContextSimple(image));
    // The output is set only after this test, so a caller does not see a context without a valid
    // image.
    if (!context || !context->IsValid()) {
        PCF_FAILED("!p_buffer_context->IsValid( )");
        return StatusErrorBufferCreation;
    }
    rpBufferContext = context;
    return StatusSuccess;
}

}  // namespace

// The request type picks the template instance, and the device type is looked at only inside it.
ErrorStatus BufferMemory::AllocateMemory(std::unique_ptr<BufferData>& rpBufferData, const DeviceHandle& rDeviceHandle,
                                         const ImageParameters& rImageParameters)
{
    return AllocateOwnedData(rpBufferData, rDeviceHandle, rImageParameters);
}

ErrorStatus BufferMemory::AllocateMemory(std::unique_ptr<BufferData>& rpBufferData, const DeviceHandle& rDeviceHandle,
                                         const BufferImage& rSourceImage)
{
    return AllocateOwnedData(rpBufferData, rDeviceHandle, rSourceImage);
}

// Goes through the owned-data form above, so board and pool devices need no separate handling from
// here on up.
ErrorStatus BufferMemory::AllocateMemory(std::unique_ptr<BufferImage>& rpBufferImage,
                                         const DeviceHandle& rDeviceHandle, const ImageParameters& rImageParameters)
{
    return AllocateOwnedImage(rpBufferImage, rDeviceHandle, rImageParameters);
}

ErrorStatus BufferMemory::AllocateMemory(std::unique_ptr<BufferImage>& rpBufferImage,
                                         const DeviceHandle& rDeviceHandle, const BufferImage& rSourceImage)
{
    return AllocateOwnedImage(rpBufferImage, rDeviceHandle, rSourceImage);
}

// Adds shared ownership to the owned image; an error status from the lower layers comes through
// unchanged.
ErrorStatus BufferMemory::AllocateMemory(std::shared_ptr<BufferImage>& rpBufferImage,
                                         const DeviceHandle& rDeviceHandle, const ImageParameters& rImageParameters)
{
    return AllocateSharedImage(rpBufferImage, rDeviceHandle, rImageParameters);
}

ErrorStatus BufferMemory::AllocateMemory(std::shared_ptr<BufferImage>& rpBufferImage,
                                         const DeviceHandle& rDeviceHandle, const BufferImage& rSourceImage)
{
    return AllocateSharedImage(rpBufferImage, rDeviceHandle, rSourceImage);
}

ErrorStatus BufferMemory::AllocateMemory(std::shared_ptr<BufferContext>& rpBufferContext,
                                         const DeviceHandle& rDeviceHandle, const ImageParameters& rImageParameters)
{
    return AllocateContext(rpBufferContext, rDeviceHandle, rImageParameters);
}

// The new context holds a new image with the source's parameters. With host memory rendering on a
// board device, that image can lie over the source's memory, so the source's memory has to stay
// alive as long as the context's image is used.
ErrorStatus BufferMemory::AllocateMemory(std::shared_ptr<BufferContext>& rpBufferContext,
                                         const DeviceHandle& rDeviceHandle, const BufferImage& rSourceImage)
{
    return AllocateContext(rpBufferContext, rDeviceHandle, rSourceImage);
}

}  // namespace ProcessingCoreFramework
