// Completion of asynchronous board work. A QEMHWRenderEventMessage is one
// pending completion (an issued render context, a started DMA, or a dummy
// that is complete from the start); a QEMHWRenderEventContext, one per board
// device, completes the messages handed to it: on its worker thread, which
// waits on the request events of up to 16 pending messages at a time, or at
// once in the caller's thread when it runs without a worker.
#pragma once

#include "pcf/pcf/pcf_device_qemhw_wrapper.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace ProcessingCoreFramework {

class QEMHWRenderEventMessage {
public:
    // A dummy message, ready at once.
    QEMHWRenderEventMessage();
    // Awaits the issued render of the context.
    explicit QEMHWRenderEventMessage(const std::shared_ptr<const QEMHWRenderContext>& rpRenderContext);
    // Awaits the DMA started with the object's record.
    explicit QEMHWRenderEventMessage(const std::shared_ptr<const QEMHWRenderDMA>& rpRenderDMA);
    QEMHWRenderEventMessage(const QEMHWRenderEventMessage&) = delete;
    QEMHWRenderEventMessage& operator=(const QEMHWRenderEventMessage&) = delete;

    bool IsValid() const;
    std::int32_t GetMessageType() const { return mMessageType; }
    const QEMHWRenderContext* GetRenderContext() const;
    const QEMHWRenderDMA* GetRenderContextDMA() const;
    const QEMHWRenderHandle* GetRenderHandle() const;
    const QEMHWRenderOverlaped* GetRenderOverlaped() const;

    bool SetReady();
    bool SetFailed();
    bool IsReady() const;
    bool IsFailed() const;
    // Waits without limit until the message is ready; false at once for a
    // message that is not valid.
    bool WaitForReady() const;

private:
    bool SetFlags(bool failed);

    std::int32_t mMessageType;
    std::shared_ptr<const QEMHWRenderContext> mpQemHwRenderContext;
    std::shared_ptr<const QEMHWRenderDMA> mpQemHwRenderDMA;
    bool mbReady;
    bool mbFailed = false;
    mutable std::mutex mMutex;
    mutable std::condition_variable mCondition;
};

class QEMHWRenderEventContext {
public:
    // Starts the worker when asyncProcessing is set and the handle is valid.
    QEMHWRenderEventContext(const QEMHWRenderHandle& rRenderHandle, bool asyncProcessing);
    // Stops the worker and completes what is still queued.
    ~QEMHWRenderEventContext();
    QEMHWRenderEventContext(const QEMHWRenderEventContext&) = delete;
    QEMHWRenderEventContext& operator=(const QEMHWRenderEventContext&) = delete;

    bool IsValid() const;
    const QEMHWRenderHandle* GetRenderHandle() const { return mpQemHwHandle.get(); }

    // Queues the message for the worker, or completes it at once. A refused
    // message (also one of an unknown type) is completed (or failed) before
    // false is returned.
    bool ProcessRenderEventMessage(const std::shared_ptr<QEMHWRenderEventMessage>& rpEventMessage);
    // Collects the completion of one message now and marks it ready or
    // failed; true on success.
    bool ReadyRenderEventMessage(const std::shared_ptr<QEMHWRenderEventMessage>& rpEventMessage);
    // Stops the worker and completes what is still queued; a request that
    // the board has not finished within kShutdownWaitMs (for all of them
    // together) fails its message instead of holding the shutdown.
    void ShutdownAsyncProcessing();
    static constexpr int kShutdownWaitMs = 1000;

private:
    void ProcessAsyncExtended();
    void CompleteAtShutdown(const std::shared_ptr<QEMHWRenderEventMessage>& rpEventMessage,
                            std::chrono::steady_clock::time_point deadline);

    std::unique_ptr<QEMHWRenderHandle> mpQemHwHandle;
    std::thread mThread;
    std::mutex mMutex;
    std::condition_variable mCondition;
    bool mbAsyncProcessing;
    std::deque<std::shared_ptr<QEMHWRenderEventMessage>> mMessageQueueExternal;
    std::deque<std::shared_ptr<QEMHWRenderEventMessage>> mMessageQueueInternal;
    // Set when a message is queued or at shutdown, so that the worker's
    // wait on the request events ends at once.
    qemboard::Event mWakeEvent;
};

}  // namespace ProcessingCoreFramework
