#include "pcf/pcf/pcf_device_qemhw_wrapper.h"

#include "pcf/pcf/PcfLog.h"
#include "platform/sv/sv_private.h"

#include <cstring>
#include <new>
#include <string>

// A failed driver call: the text, the driver's error text and ")".
#define PCF_FAILED_SV(text, code)                                                   \
    do {                                                                            \
        const std::string failed_line = std::string(text) + QEMHWErrorText(code) + ")"; \
        PCF_FAILED(failed_line.c_str());                                            \
    } while (0)

namespace ProcessingCoreFramework {
namespace {

constexpr int kQueryDevType = 13;  // SV_QUERY_DEVTYPE
constexpr int kImageDescriptorBytes = 40;


std::int32_t Magic(const sv_handle* pSvHandle)
{
    return static_cast<std::int32_t>(pSvHandle->magic.load());
}

void Put32(std::uint8_t* p, int offset, std::uint32_t value) { std::memcpy(p + offset, &value, 4); }

}  // namespace

const char* QEMHWErrorText(int code) { return sv_errortext(code); }

// ---------------------------------------------------------------------------
QEMHWRenderHandle::QEMHWRenderHandle(sv_handle* pSvHandle, sv_render_handle* pSvRenderHandle)
    : mpSvHandle(pSvHandle), mpSvRenderHandle(pSvRenderHandle)
{
    if (!mpSvHandle || Magic(mpSvHandle) <= 0) {
        PCF_FAILED("!mpSvHandle || ( mpSvHandle->magic <= 0 )");
        return;
    }
    int devtype = 0;
    if (sv_query(mpSvHandle, kQueryDevType, 0, &devtype) != SV_OK) {
        PCF_FAILED("sv_query of SV_QUERY_DEVTYPE failed");
        devtype = 0;
    }
    mDevType = devtype;
}

bool QEMHWRenderHandle::IsValid() const
{
    return mpSvHandle && mpSvRenderHandle && Magic(mpSvHandle) > 0 && mDevType > 0;
}

std::int32_t QEMHWRenderHandle::GetCardNumber() const
{
    if (!mpSvHandle || Magic(mpSvHandle) <= 0)
        return -1;
    return mpSvHandle->card;
}

bool QEMHWRenderHandle::operator==(const QEMHWRenderHandle& other) const
{
    return mpSvHandle == other.mpSvHandle && mpSvRenderHandle == other.mpSvRenderHandle &&
           mDevType == other.mDevType;
}

// ---------------------------------------------------------------------------
QEMHWRenderOverlaped::QEMHWRenderOverlaped(std::int32_t processingType)
{
    qemboard::Overlapped* overlapped = nullptr;
    if (processingType == Resource::QEMHWProcessingDMA) {
        mpDmaRecord.reset(new (std::nothrow) sv_overlapped_dma());
        if (mpDmaRecord)
            overlapped = &mpDmaRecord->overlapped;
    } else {
        mpRenderRecord.reset(new (std::nothrow) sv_render_issue_record());
        if (mpRenderRecord)
            overlapped = &mpRenderRecord->overlapped;
    }
    if (!overlapped) {
        PCF_FAILED("!mpOverlapedHandle.get( )");
        return;
    }
    if (!overlapped->Create()) {
        PCF_FAILED("!mpOverlapedHandle->overlapped.hEvent");
        mpDmaRecord.reset();
        mpRenderRecord.reset();
    }
}

qemboard::Overlapped* QEMHWRenderOverlaped::GetOverlapped() const
{
    if (mpRenderRecord)
        return &mpRenderRecord->overlapped;
    if (mpDmaRecord)
        return &mpDmaRecord->overlapped;
    return nullptr;
}

bool QEMHWRenderOverlaped::IsValid() const
{
    const qemboard::Overlapped* overlapped = GetOverlapped();
    return overlapped && overlapped->event.Valid();
}

bool QEMHWRenderOverlaped::IsSignalled() const
{
    const qemboard::Overlapped* overlapped = GetOverlapped();
    if (!overlapped || !overlapped->event.Valid())
        return false;
    // The transport sets the event a moment before it marks the request
    // finished: only the finished state counts, so that nobody resets the
    // event and then waits for the request on it.
    return overlapped->state.load() != 1;
}

// ---------------------------------------------------------------------------
QEMHWRenderContext::QEMHWRenderContext(const QEMHWRenderHandle& rRenderHandle)
    : mRenderHandle(rRenderHandle), mOverlapped(Resource::QEMHWProcessingRender)
{
    if (!mRenderHandle.IsValid()) {
        PCF_FAILED("!mRenderHandle.IsValid( )");
        return;
    }
    const int result =
        sv_render_begin(mRenderHandle.GetSvHandle(), mRenderHandle.GetSvRenderHandle(), &mpContextHandle);
    if (result != SV_OK) {
        PCF_FAILED_SV("sv_render_begin() call failed (", result);
        mpContextHandle = nullptr;
    }
}

QEMHWRenderContext::~QEMHWRenderContext()
{
    if (!mRenderHandle.IsValid()) {
        PCF_FAILED("!mRenderHandle.IsValid( )");
    } else if (!mpContextHandle) {
        PCF_FAILED("!mpContextHandle");
    } else {
        const int result =
            sv_render_end(mRenderHandle.GetSvHandle(), mRenderHandle.GetSvRenderHandle(), mpContextHandle);
        if (result != SV_OK)
            PCF_FAILED_SV("sv_render_end() call failed (", result);
    }
}

bool QEMHWRenderContext::IsValid() const
{
    return mRenderHandle.IsValid() && mOverlapped.IsValid() && mpContextHandle != nullptr;
}

// ---------------------------------------------------------------------------
QEMHWRenderDMA::QEMHWRenderDMA(const QEMHWRenderHandle& rRenderHandle)
    : mRenderHandle(rRenderHandle), mOverlapped(Resource::QEMHWProcessingDMA)
{
}

bool QEMHWRenderDMA::IsValid() const { return mRenderHandle.IsValid() && mOverlapped.IsValid(); }

// ---------------------------------------------------------------------------
QEMHWRenderImage::QEMHWRenderImage(const QEMHWRenderHandle& rRenderHandle,
                                   const QEMHWRenderImageParameters& rParameters, std::int32_t layout)
    : mRenderHandle(rRenderHandle), mbHostMemory(layout == 4 || layout == 5), mbSecondMemory(layout == 7 || layout == 8)
{
    if (!mRenderHandle.IsValid()) {
        PCF_FAILED("!mRenderHandle.IsValid( )");
        return;
    }
    alignas(8) std::uint8_t descriptor[kImageDescriptorBytes] = {};
    if (layout == 4 || layout == 5) {
        mHostMemorySize = rParameters.hostMemorySize;
        const std::uint64_t address = reinterpret_cast<std::uintptr_t>(rParameters.pHostMemory);
        std::memcpy(descriptor, &address, 8);
        Put32(descriptor, 8, rParameters.hostMemorySize);
        Put32(descriptor, 12, rParameters.width);
        Put32(descriptor, 16, rParameters.height);
        Put32(descriptor, 20, rParameters.svMode);
        Put32(descriptor, 24, rParameters.lineOffset);
        Put32(descriptor, 28, rParameters.matrixType);
        Put32(descriptor, 32, rParameters.dataOffset);
    } else {
        Put32(descriptor, 0, rParameters.width);
        Put32(descriptor, 4, rParameters.height);
        Put32(descriptor, 8, rParameters.svMode);
        Put32(descriptor, 12, rParameters.lineOffset);
        Put32(descriptor, 16, rParameters.matrixType);
        Put32(descriptor, 20, rParameters.dataOffset);
    }
    const int result = sv_render_malloc(mRenderHandle.GetSvHandle(), mRenderHandle.GetSvRenderHandle(), &mpImage,
                                        layout, kImageDescriptorBytes, descriptor);
    if (result == SV_OK) {
        mStatus = StatusSuccess;
    } else if (result == SV_ERROR_MALLOC) {
        mStatus = StatusErrorBufferAllocation;
        mpImage = nullptr;
    } else {
        PCF_FAILED_SV("sv_render_malloc() call failed with fatal errror(", result);
        mpImage = nullptr;
    }
}

QEMHWRenderImage::~QEMHWRenderImage()
{
    if (!mRenderHandle.IsValid()) {
        PCF_FAILED("!mRenderHandle.IsValid( )");
        return;
    }
    if (!mpImage)
        return;
    const int result = sv_render_free(mRenderHandle.GetSvHandle(), mRenderHandle.GetSvRenderHandle(), mpImage);
    if (result != SV_OK)
        PCF_FAILED_SV("sv_render_free() call failed (", result);
}

bool QEMHWRenderImage::IsValid() const
{
    return mRenderHandle.IsValid() && mpImage && static_cast<std::int32_t>(mpImage->handle) > 0 &&
           mStatus == StatusSuccess;
}

}  // namespace ProcessingCoreFramework
