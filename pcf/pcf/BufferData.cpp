/*
 * Keeps a buffer as a cloned device handle plus its geometry, while the derived classes supply the
 * memory through virtual calls for its pointer, size and alignment. The geometry getters and
 * GetBufferPointer first run the virtual IsValid, so the extra tests of a derived class guard them
 * too. IsValid itself has to read the members directly, since calling a getter from there would
 * recurse without end. Copies clone the device handle but refer to the same memory. For board
 * images the geometry is taken from the driver's record at construction and compared with it again
 * in the validity test.
 */
#include "pcf/pcf/BufferData.h"

#include "pcf/pcf/PcfLog.h"

namespace ProcessingCoreFramework {

// A null handle is accepted and leaves a buffer that fails IsValid; BufferDataQemMemory relies on
// this and fills in the handle later.
BufferData::BufferData(const DeviceHandle* pDeviceHandle, std::uint64_t linePitch, std::uint64_t lines,
                       std::uint64_t depth, std::uint64_t byteOffset)
    : mpDeviceHandle(pDeviceHandle ? pDeviceHandle->Clone() : nullptr),
      mLinePitch(linePitch),
      mLines(lines),
      mDepth(depth),
      mByteOffset(byteOffset)
{
}

BufferData::BufferData(const BufferData& other)
    : mpDeviceHandle(other.mpDeviceHandle ? other.mpDeviceHandle->Clone() : nullptr),
      mLinePitch(other.mLinePitch),
      mLines(other.mLines),
      mDepth(other.mDepth),
      mByteOffset(other.mByteOffset)
{
}

BufferData& BufferData::operator=(const BufferData& other)
{
    if (this != &other) {
        // A unique pointer holds the handle, so each buffer needs a clone of its own; an empty
        // handle stays empty.
        mpDeviceHandle = other.mpDeviceHandle ? other.mpDeviceHandle->Clone() : nullptr;
        mLinePitch = other.mLinePitch;
        mLines = other.mLines;
        mDepth = other.mDepth;
        mByteOffset = other.mByteOffset;
    }
    return *this;
}

bool BufferData::IsValid() const
{
    if (!mpDeviceHandle || !mpDeviceHandle->IsValid()) {
        PCF_FAILED("!mpDeviceHandle || !mpDeviceHandle->IsValid()");
        return false;
    }
    void* const pointer = GetInternalMemoryPointer();
    if (!pointer) {
        PCF_FAILED("!GetInternalMemoryPointer()");
        return false;
    }
    // depth x lines x line pitch + byte offset, without overflow.
    const std::uint64_t size = GetInternalMemorySize();
    // Dividing the room left after the offset avoids the product of depth, lines and pitch, which
    // could wrap and look small. With size 4096, offset 96, depth 1 and 10 lines, room goes from
    // 4000 to 4000 to 400, so a pitch of 400 fits and 401 does not. The offset is compared with
    // the size first, or the subtraction would wrap.
    bool fits = size != 0 && mByteOffset <= size;
    std::uint64_t room = fits ? size - mByteOffset : 0;
    for (const std::uint64_t factor : {mDepth, mLines}) {
        if (fits && factor != 0)
            room /= factor;
    }
    // With no depth or no lines no bytes are needed, so any pitch passes.
    fits = fits && (mDepth == 0 || mLines == 0 || mLinePitch <= room);
    if (!fits) {
        PCF_FAILED("Invalid internal memory size");
        return false;
    }
    const std::uint64_t alignment = GetInternalMemoryAlignment();
    // The zero test must come before the modulo. It is the start of the memory that has to be
    // aligned, not the first data byte after mByteOffset.
    if (alignment == 0 || reinterpret_cast<std::uintptr_t>(pointer) % alignment != 0) {
        PCF_FAILED("Invalid internal memory alignment");
        return false;
    }
    return true;
}

std::uint64_t BufferData::GetBufferLinePitch() const { return IsValid() ? mLinePitch : 0; }
std::uint64_t BufferData::GetBufferLines() const { return IsValid() ? mLines : 0; }
std::uint64_t BufferData::GetBufferDepth() const { return IsValid() ? mDepth : 0; }
std::uint64_t BufferData::GetBufferByteOffset() const { return IsValid() ? mByteOffset : 0; }
// The product cannot wrap, because IsValid has already bounded it by the memory size.
std::uint64_t BufferData::GetBufferSize() const { return IsValid() ? mDepth * mLines * mLinePitch : 0; }

void* BufferData::GetBufferPointer() const
{
    if (!IsValid())
        return nullptr;
    return static_cast<unsigned char*>(GetInternalMemoryPointer()) + mByteOffset;
}

// ---------------------------------------------------------------------------
BufferDataSimple::BufferDataSimple(const DeviceHandle& rDeviceHandle, void* pMemory, std::uint64_t memorySize,
                                   std::uint64_t linePitch, std::uint64_t lines, std::uint64_t depth,
                                   std::uint64_t byteOffset)
    : BufferData(&rDeviceHandle, linePitch, lines, depth, byteOffset), mpMemory(pMemory), mMemorySize(memorySize)
{
}

std::unique_ptr<BufferData> BufferDataSimple::Clone() const
{
    // The clone points at the same caller memory, which must outlive both. The result is null if
    // the object cannot be allocated, so callers have to test it.
    return std::unique_ptr<BufferData>(new (std::nothrow) BufferDataSimple(*this));
}

std::uint64_t BufferDataSimple::GetInternalMemoryAlignment() const
{
    return mpDeviceHandle ? mpDeviceHandle->GetMemoryDeviceContext().GetMemoryAlignment() : 0;
}

// ---------------------------------------------------------------------------
BufferDataQemMemory::BufferDataQemMemory(const QemMemoryManagement::QemMemoryBuffer& rMemoryBuffer,
                                         const DeviceHandle& rDeviceHandle, std::uint64_t linePitch,
                                         std::uint64_t lines, std::uint64_t depth, std::uint64_t byteOffset)
    : BufferData(nullptr, linePitch, lines, depth, byteOffset), mMemoryBuffer(rMemoryBuffer)
{
    // The base was given a null handle, so a failed test here leaves the geometry and memory in
    // place but the buffer not valid. The context pointer is tested before the comparison
    // dereferences it.
    const QemMemoryManagement::QemMemoryDeviceContext* context = mMemoryBuffer.GetDeviceContext();
    if (!mMemoryBuffer.IsValid() || !context || !rDeviceHandle.IsValid() ||
        !(rDeviceHandle.GetMemoryDeviceContext() == *context)) {
        PCF_FAILED("!CreateDeviceHandle(rDeviceHandle)");
        return;
    }
    mpDeviceHandle = rDeviceHandle.Clone();
}

BufferDataQemMemory& BufferDataQemMemory::operator=(const BufferDataQemMemory& other)
{
    if (this != &other) {
        BufferData::operator=(other);
        mMemoryBuffer = other.mMemoryBuffer;
    }
    return *this;
}

std::unique_ptr<BufferData> BufferDataQemMemory::Clone() const
{
    return std::unique_ptr<BufferData>(new (std::nothrow) BufferDataQemMemory(*this));
}

bool BufferDataQemMemory::IsValid() const
{
    if (!BufferData::IsValid())
        return false;
    if (!mMemoryBuffer.IsValid()) {
        PCF_FAILED("!mMemoryBuffer.IsValid()");
        return false;
    }
    return true;
}

std::uint64_t BufferDataQemMemory::GetInternalMemoryAlignment() const
{
    // An alignment of 0 makes the base validity test fail; 4096 is used only when valid memory
    // reports no device context.
    if (!mMemoryBuffer.IsValid())
        return 0;
    const QemMemoryManagement::QemMemoryDeviceContext* context = mMemoryBuffer.GetDeviceContext();
    return context ? context->GetMemoryAlignment() : 4096;
}

// ---------------------------------------------------------------------------
bool QEMHWRenderBuffer::IsValid() const
{
    if (!mpRenderImage || !mpRenderImage->IsValid())
        return false;
    // The strong pointer keeps the context alive through both tests below, even if its last other
    // owner lets go meanwhile.
    const std::shared_ptr<const QEMHWRenderContext> context = GetLastRenderContext();
    if (!context)
        return true;
    return context->IsValid() && context->GetRenderHandle() == mpRenderImage->GetRenderHandle();
}

std::shared_ptr<const QEMHWRenderContext> QEMHWRenderBuffer::GetLastRenderContext() const
{
    std::lock_guard<std::mutex> hold(mLastRenderContextLock);
    return mpLastRenderContext.lock();
}

bool QEMHWRenderBuffer::SetLastRenderContext(const std::shared_ptr<const QEMHWRenderContext>& rpContext)
{
    std::lock_guard<std::mutex> hold(mLastRenderContextLock);
    mpLastRenderContext = rpContext;
    // An empty rpContext clears the last context and gives false.
    return !mpLastRenderContext.expired();
}

BufferDataQEMHW::BufferDataQEMHW(const std::shared_ptr<QEMHWRenderImage>& rpRenderImage)
    : mpRenderBuffer(std::make_shared<QEMHWRenderBuffer>(rpRenderImage))
{
    // Without an image the device handle is made over an empty render
    // handle (whose constructor logs the missing board handle); the buffer
    // data then fails its validity test.
    mpDeviceHandle.reset(new (std::nothrow)
                             DeviceHandleQEMHW(rpRenderImage ? rpRenderImage->GetRenderHandle()
                                                             : QEMHWRenderHandle(nullptr, nullptr)));
    if (!rpRenderImage)
        return;
    if (!rpRenderImage->IsValid())
        return;
    // IsValid compares these same three words with the stored geometry, so both places must use
    // the same indexes.
    const sv_render_image* record = rpRenderImage->GetSvImageHandle();
    mLinePitch = record->words[2];
    mLines = record->words[1];
    mDepth = 1;
    mByteOffset = record->words[5];
}

BufferDataQEMHW& BufferDataQEMHW::operator=(const BufferDataQEMHW& other)
{
    if (this != &other) {
        BufferData::operator=(other);
        // The whole render buffer is shared, so a last render context set through one copy is seen
        // through the other.
        mpRenderBuffer = other.mpRenderBuffer;
    }
    return *this;
}

std::unique_ptr<BufferData> BufferDataQEMHW::Clone() const
{
    return std::unique_ptr<BufferData>(new (std::nothrow) BufferDataQEMHW(*this));
}

std::shared_ptr<QEMHWRenderImage> BufferDataQEMHW::GetQEMHWRenderImage() const
{
    return mpRenderBuffer ? mpRenderBuffer->GetQEMHWRenderImage() : nullptr;
}

void* BufferDataQEMHW::GetInternalMemoryPointer() const
{
    const std::shared_ptr<QEMHWRenderImage> image = GetQEMHWRenderImage();
    if (!image || !image->IsValid())
        return nullptr;
    const sv_render_image* record = image->GetSvImageHandle();
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. High 1 and low 0x2000 give 0x100002000.
    const std::uint64_t address =
        (static_cast<std::uint64_t>(record->offsethigh) << 32) | static_cast<std::uint64_t>(record->offsetlow);
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
}

std::uint64_t BufferDataQEMHW::GetInternalMemorySize() const
{
    const std::shared_ptr<QEMHWRenderImage> image = GetQEMHWRenderImage();
    if (!image || !image->IsValid())
        return 0;
    // The driver grants a render image in host memory (layout 4) without a
    // size of its own: the memory is the host memory it was made over.
    const std::uint64_t size = image->GetSvImageHandle()->size;
    return size == 0 && image->IsHostMemory() ? image->GetHostMemorySize() : size;
}

bool BufferDataQEMHW::IsValid() const
{
    if (!BufferData::IsValid())
        return false;
    if (!mpRenderBuffer || !mpRenderBuffer->IsValid() || !mpRenderBuffer->GetQEMHWRenderImage()->GetSvImageHandle()) {
        PCF_FAILED("!mpRenderBuffer || !mpRenderBuffer->IsValid( )");
        return false;
    }
    const sv_render_image* record = mpRenderBuffer->GetQEMHWRenderImage()->GetSvImageHandle();
    // A later change to these words of the driver's record makes the buffer not valid, as the
    // stored geometry no longer describes the image.
    if (mByteOffset != record->words[5] || mLinePitch != record->words[2] || mLines != record->words[1]) {
        PCF_FAILED("Buffer geometry does not match the board render image");
        return false;
    }
    return true;
}

}  // namespace ProcessingCoreFramework
