// The board render interface wrappers: small classes that hold the driver's
// board render handles with ordinary ownership. Each copies the handle it
// works on, makes its driver calls in its constructor and destructor, logs
// every failure and answers IsValid (or an ErrorStatus) instead of throwing.
//
// The driver signals an asynchronous request on an eventfd-backed event of
// the board transport; a request that the driver finished at once leaves its
// record marked finished without signalling (BoardTransport.h), which the
// waiters here treat as signalled.
#pragma once

#include "pcf/pcf/ErrorStatus.h"
#include "platform/sv/sv.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ProcessingCoreFramework {

namespace Resource {
// What a board event message awaits.
enum QEMHWProcessingType : std::int32_t {
    QEMHWProcessingUnknown = 0,
    QEMHWProcessingDummy = 1,
    QEMHWProcessingDMA = 2,
    QEMHWProcessingRender = 3,
};
}  // namespace Resource

// One board render interface: the driver handle, the render handle opened on
// it and the board's device type. Neither handle is owned.
class QEMHWRenderHandle {
public:
    QEMHWRenderHandle() = default;
    // Asks the board's device type when the driver handle is open.
    QEMHWRenderHandle(sv_handle* pSvHandle, sv_render_handle* pSvRenderHandle);

    // Both handles present, the driver handle open, a positive device type.
    bool IsValid() const;
    sv_handle* GetSvHandle() const { return mpSvHandle; }
    sv_render_handle* GetSvRenderHandle() const { return mpSvRenderHandle; }
    std::int32_t GetDevType() const { return mDevType; }
    // The card number of the driver handle; -1 when it is not open.
    std::int32_t GetCardNumber() const;
    // The board may render directly from and into host memory.
    bool GetHostMemoryRendering() const { return mbHostMemoryRendering; }
    void SetHostMemoryRendering(bool allowed) { mbHostMemoryRendering = allowed; }

    // Same driver handle, render handle and device type.
    bool operator==(const QEMHWRenderHandle& other) const;
    bool operator!=(const QEMHWRenderHandle& other) const { return !(*this == other); }

private:
    sv_handle* mpSvHandle = nullptr;
    sv_render_handle* mpSvRenderHandle = nullptr;
    std::int32_t mDevType = 0;
    bool mbHostMemoryRendering = false;
    bool mbReserved = false;
};

// The request record of one asynchronous board request with its event
// (manual reset, not signalled at creation). A render context issues with
// the render form, a DMA object starts transfers with the DMA form.
class QEMHWRenderOverlaped {
public:
    explicit QEMHWRenderOverlaped(std::int32_t processingType);
    QEMHWRenderOverlaped(const QEMHWRenderOverlaped&) = delete;
    QEMHWRenderOverlaped& operator=(const QEMHWRenderOverlaped&) = delete;

    bool IsValid() const;
    sv_render_issue_record* GetSvOverlapedHandle() const { return mpRenderRecord.get(); }
    sv_overlapped_dma* GetSvOverlapedDma() const { return mpDmaRecord.get(); }
    // The transport record of either form; null when there is none.
    qemboard::Overlapped* GetOverlapped() const;
    // The request finished (also when the driver finished it at once
    // without going pending and without setting the event); its event may
    // be set a moment before.
    bool IsSignalled() const;

private:
    std::unique_ptr<sv_render_issue_record> mpRenderRecord;
    std::unique_ptr<sv_overlapped_dma> mpDmaRecord;
};

// One render context of the board's render engine, begun at construction
// and ended at destruction.
class QEMHWRenderContext {
public:
    explicit QEMHWRenderContext(const QEMHWRenderHandle& rRenderHandle);
    ~QEMHWRenderContext();
    QEMHWRenderContext(const QEMHWRenderContext&) = delete;
    QEMHWRenderContext& operator=(const QEMHWRenderContext&) = delete;

    bool IsValid() const;
    const QEMHWRenderHandle& GetRenderHandle() const { return mRenderHandle; }
    const QEMHWRenderOverlaped& GetRenderOverlaped() const { return mOverlapped; }
    sv_render_context* GetSvContextHandle() const { return mpContextHandle; }
    // Board resources the issued list reads (cached LUTs): held until the
    // context has ended, whoever lets go of the context last; replaces
    // what an earlier issue handed over.
    void KeepUntilEnded(std::vector<std::shared_ptr<const void>> resources) { mKeepUntilEnded = std::move(resources); }

private:
    QEMHWRenderHandle mRenderHandle;
    QEMHWRenderOverlaped mOverlapped;
    sv_render_context* mpContextHandle = nullptr;
    std::vector<std::shared_ptr<const void>> mKeepUntilEnded;
};

// The record of one DMA between host and board memory; the transfer is
// started elsewhere with its overlapped record.
class QEMHWRenderDMA {
public:
    explicit QEMHWRenderDMA(const QEMHWRenderHandle& rRenderHandle);
    QEMHWRenderDMA(const QEMHWRenderDMA&) = delete;
    QEMHWRenderDMA& operator=(const QEMHWRenderDMA&) = delete;

    bool IsValid() const;
    const QEMHWRenderHandle& GetRenderHandle() const { return mRenderHandle; }
    const QEMHWRenderOverlaped& GetRenderOverlaped() const { return mOverlapped; }

private:
    QEMHWRenderHandle mRenderHandle;
    QEMHWRenderOverlaped mOverlapped;
};

// The 40-byte image description of sv_render_malloc: type 1 (board memory)
// and type 4 (host memory at a caller's address).
struct QEMHWRenderImageParameters {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t lineOffset = 0;
    std::uint32_t dataOffset = 0;
    std::uint32_t svMode = 0;
    std::uint32_t matrixType = 0;
    void* pHostMemory = nullptr;     // type 4
    std::uint32_t hostMemorySize = 0;  // type 4
};

// One image buffer in board memory, allocated at construction and freed at
// destruction. Status 6 (StatusErrorBufferCreation) until the allocation
// succeeded, 5 (StatusErrorBufferAllocation) when the board had no room.
class QEMHWRenderImage {
public:
    QEMHWRenderImage(const QEMHWRenderHandle& rRenderHandle, const QEMHWRenderImageParameters& rParameters,
                     std::int32_t layout);
    ~QEMHWRenderImage();
    QEMHWRenderImage(const QEMHWRenderImage&) = delete;
    QEMHWRenderImage& operator=(const QEMHWRenderImage&) = delete;

    bool IsValid() const;
    const QEMHWRenderHandle& GetRenderHandle() const { return mRenderHandle; }
    sv_render_image* GetSvImageHandle() const { return mpImage; }
    ErrorStatus GetErrorStatus() const { return mStatus; }
    bool IsHostMemory() const { return mbHostMemory; }
    // Allocated with layout 7 or 8.
    bool IsSecondMemory() const { return mbSecondMemory; }
    // The size of the host memory of layouts 4 and 5 (0 for board memory).
    std::uint32_t GetHostMemorySize() const { return mHostMemorySize; }

private:
    QEMHWRenderHandle mRenderHandle;
    sv_render_image* mpImage = nullptr;
    bool mbHostMemory = false;
    bool mbSecondMemory = false;
    std::uint32_t mHostMemorySize = 0;
    ErrorStatus mStatus = StatusErrorBufferCreation;
};

// The text of a driver result code, for log lines.
const char* QEMHWErrorText(int code);

}  // namespace ProcessingCoreFramework
