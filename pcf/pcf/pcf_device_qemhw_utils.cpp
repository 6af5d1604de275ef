/*
 * Follows render and DMA requests until the driver reports them finished, and wakes the threads
 * waiting for them. A message wraps one request with ready and failed flags under its own mutex.
 * The context completes a message on the caller's thread or puts it in an external queue, from
 * which a worker moves it to an internal queue that it uses without a lock. The worker waits on
 * the request events plus a wake event, asks the driver for the result and sets the flags.
 * Shutdown joins the worker before draining both queues.
 */
#include "pcf/pcf/pcf_device_qemhw_utils.h"

#include "pcf/pcf/PcfLog.h"

#include <algorithm>
#include <string>
#include <vector>

// The line is built in a local string so that the pointer from c_str() stays valid during the log
// call.
#define PCF_FAILED_SV(text, code)                                                       \
    do {                                                                                \
        const std::string failed_line = std::string(text) + QEMHWErrorText(code) + ")"; \
        PCF_FAILED(failed_line.c_str());                                                \
    } while (0)

namespace ProcessingCoreFramework {
namespace {

// The most request events the worker waits on at once.
constexpr std::size_t kMaxWaitEvents = 16;
// Serves as the worker's wait time-out, its pause after a failed wait and the longest single step
// of the shutdown wait. The time-out also makes the worker look again at requests that finished
// without signalling their event.
constexpr int kWaitTimeoutMs = 100;

}  // namespace

// A dummy stands for no request and is born ready, so waiting for it returns at once.
QEMHWRenderEventMessage::QEMHWRenderEventMessage() : mMessageType(Resource::QEMHWProcessingDummy), mbReady(true) {}

// The shared pointer keeps the render context alive as long as the message, so the driver's
// overlapped data stays valid while the request is pending.
QEMHWRenderEventMessage::QEMHWRenderEventMessage(const std::shared_ptr<const QEMHWRenderContext>& rpRenderContext)
    : mMessageType(Resource::QEMHWProcessingRender), mpQemHwRenderContext(rpRenderContext), mbReady(false)
{
}

QEMHWRenderEventMessage::QEMHWRenderEventMessage(const std::shared_ptr<const QEMHWRenderDMA>& rpRenderDMA)
    : mMessageType(Resource::QEMHWProcessingDMA), mpQemHwRenderDMA(rpRenderDMA), mbReady(false)
{
}

// Takes no lock: it reads only the type and the request pointers, not the flags, so the other
// methods can call it before they lock mMutex. A dummy passes although it holds neither pointer.
bool QEMHWRenderEventMessage::IsValid() const
{
    if (mMessageType == Resource::QEMHWProcessingUnknown) {
        PCF_FAILED("mMessageType == MessageTypeUnknown");
        return false;
    }
    if (mMessageType == Resource::QEMHWProcessingRender && (!mpQemHwRenderContext || !mpQemHwRenderContext->IsValid())) {
        PCF_FAILED("Invalid mpQemHwRenderContext");
        return false;
    }
    if (mMessageType == Resource::QEMHWProcessingDMA && (!mpQemHwRenderDMA || !mpQemHwRenderDMA->IsValid())) {
        PCF_FAILED("Invalid mpQemHwRenderDMA");
        return false;
    }
    return true;
}

// Null has two meanings: the message is invalid, which is logged, or it is of another type, which
// is not.
const QEMHWRenderContext* QEMHWRenderEventMessage::GetRenderContext() const
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return nullptr;
    }
    return mMessageType == Resource::QEMHWProcessingRender ? mpQemHwRenderContext.get() : nullptr;
}

const QEMHWRenderDMA* QEMHWRenderEventMessage::GetRenderContextDMA() const
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return nullptr;
    }
    return mMessageType == Resource::QEMHWProcessingDMA ? mpQemHwRenderDMA.get() : nullptr;
}

// The pointer refers into the context or DMA object that the message holds, so it must not outlive
// the message. A dummy gives null.
const QEMHWRenderHandle* QEMHWRenderEventMessage::GetRenderHandle() const
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return nullptr;
    }
    if (mMessageType == Resource::QEMHWProcessingRender)
        return &mpQemHwRenderContext->GetRenderHandle();
    if (mMessageType == Resource::QEMHWProcessingDMA)
        return &mpQemHwRenderDMA->GetRenderHandle();
    return nullptr;
}

const QEMHWRenderOverlaped* QEMHWRenderEventMessage::GetRenderOverlaped() const
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return nullptr;
    }
    if (mMessageType == Resource::QEMHWProcessingRender)
        return &mpQemHwRenderContext->GetRenderOverlaped();
    if (mMessageType == Resource::QEMHWProcessingDMA)
        return &mpQemHwRenderDMA->GetRenderOverlaped();
    return nullptr;
}

// A failure sets mbReady as well, since the request is over either way. An invalid message is left
// unchanged.
bool QEMHWRenderEventMessage::SetFlags(bool failed)
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return false;
    }
    {
        std::lock_guard<std::mutex> hold(mMutex);
        mbReady = true;
        mbFailed = failed;
    }
    // Several threads may wait on one message, so all are woken. The lock is released first, so
    // that they need not block on it again.
    mCondition.notify_all();
    return true;
}

bool QEMHWRenderEventMessage::SetReady() { return SetFlags(false); }
bool QEMHWRenderEventMessage::SetFailed() { return SetFlags(true); }

// True after a failure too; IsFailed tells the two outcomes apart.
bool QEMHWRenderEventMessage::IsReady() const
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return false;
    }
    std::lock_guard<std::mutex> hold(mMutex);
    return mbReady;
}

bool QEMHWRenderEventMessage::IsFailed() const
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        // An invalid message counts as failed, so a caller that checks only this method does not
        // take it for a success.
        return true;
    }
    std::lock_guard<std::mutex> hold(mMutex);
    return mbFailed;
}

// Blocks without a time limit until the flags are set. True means only that the request is over,
// so check IsFailed afterwards; false means that the message was invalid and nothing was awaited.
bool QEMHWRenderEventMessage::WaitForReady() const
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return false;
    }
    std::unique_lock<std::mutex> hold(mMutex);
    mCondition.wait(hold, [this] { return mbReady || mbFailed; });
    return true;
}

// ---------------------------------------------------------------------------
QEMHWRenderEventContext::QEMHWRenderEventContext(const QEMHWRenderHandle& rRenderHandle, bool asyncProcessing)
    : mpQemHwHandle(new (std::nothrow) QEMHWRenderHandle(rRenderHandle)), mbAsyncProcessing(asyncProcessing)
{
    if (!mpQemHwHandle || !mpQemHwHandle->IsValid()) {
        PCF_FAILED("!mpQemHwHandle.get( ) || !mpQemHwHandle->IsValid( )");
        return;
    }
    // The worker needs the wake event to be interrupted while it waits on requests. Without it the
    // context falls back to completing messages on the caller's thread.
    if (mbAsyncProcessing && !mWakeEvent.Create()) {
        PCF_FAILED("!mWakeEvent.Create( )");
        mbAsyncProcessing = false;
    }
    if (mbAsyncProcessing) {
        try {
            // Started last, because the worker uses the wake event as soon as it runs. If the
            // start fails, messages are completed synchronously instead.
            mThread = std::thread(&QEMHWRenderEventContext::ProcessAsyncExtended, this);
        } catch (...) {
            PCF_FAILED("Starting the QEMHWRenderEventContext thread failed");
            mbAsyncProcessing = false;
        }
    }
}

QEMHWRenderEventContext::~QEMHWRenderEventContext() { ShutdownAsyncProcessing(); }

bool QEMHWRenderEventContext::IsValid() const { return mpQemHwHandle && mpQemHwHandle->IsValid(); }

// Asks the driver for the outcome of one request and sets the message's flags from it. Runs on the
// worker, on the caller's thread in synchronous mode, or during shutdown. The driver call can
// block until the board is done, so the worker calls it only once the request is signalled.
bool QEMHWRenderEventContext::ReadyRenderEventMessage(const std::shared_ptr<QEMHWRenderEventMessage>& rpEventMessage)
{
    bool success = false;
    if (!rpEventMessage || !rpEventMessage->IsValid()) {
        PCF_FAILED("!rpEventMessage.get( ) || !rpEventMessage->IsValid( )");
    } else if (rpEventMessage->GetMessageType() == Resource::QEMHWProcessingDummy) {
        success = true;
    } else if (rpEventMessage->GetMessageType() == Resource::QEMHWProcessingDMA) {
        const QEMHWRenderDMA* p_render_dma = rpEventMessage->GetRenderContextDMA();
        if (!p_render_dma || !p_render_dma->IsValid()) {
            PCF_FAILED("!p_render_dma || !p_render_dma->IsValid( )");
        } else {
            const int result = sv_memory_dma_ready(p_render_dma->GetRenderHandle().GetSvHandle(),
                                                   p_render_dma->GetRenderOverlaped().GetSvOverlapedDma(), SV_ACTIVE);
            if (result != SV_OK)
                PCF_FAILED_SV("sv_memory_dma_ready() call failed(", result);
            success = result == SV_OK;
        }
    } else if (rpEventMessage->GetMessageType() == Resource::QEMHWProcessingRender) {
        const QEMHWRenderContext* p_render_context = rpEventMessage->GetRenderContext();
        if (!p_render_context || !p_render_context->IsValid()) {
            PCF_FAILED("!p_render_context || !p_render_context->IsValid( )");
        } else {
            const QEMHWRenderHandle& handle = p_render_context->GetRenderHandle();
            const int result =
                sv_render_ready(handle.GetSvHandle(), handle.GetSvRenderHandle(), p_render_context->GetSvContextHandle(),
                                0, p_render_context->GetRenderOverlaped().GetSvOverlapedHandle());
            if (result != SV_OK)
                PCF_FAILED_SV("sv_render_ready() call failed(", result);
            success = result == SV_OK;
        }
    } else {
        PCF_FAILED("Unsupported QEMHW Processing Type");
    }
    // Reached from each branch above, so that a failed check also releases the threads waiting on
    // the message. Only a null message has no flags to set.
    if (rpEventMessage) {
        if (success)
            rpEventMessage->SetReady();
        else
            rpEventMessage->SetFailed();
    }
    return success;
}

// The return value says whether the message was accepted, not how the request ended. In
// synchronous mode it is true even if the driver call then fails; that outcome is found through
// IsFailed on the message.
bool QEMHWRenderEventContext::ProcessRenderEventMessage(const std::shared_ptr<QEMHWRenderEventMessage>& rpEventMessage)
{
    bool result = false;
    if (!IsValid()) {
        PCF_FAILED("QEMHWRenderEventContext is NOT valid - queuing of the given QEMHWRenderEventMessage is not possible");
    } else if (!rpEventMessage) {
        PCF_FAILED("!rpEventMessage.get( )");
    } else if (!rpEventMessage->IsValid()) {
        PCF_FAILED("!rpEventMessage->IsValid( )");
    } else if (rpEventMessage->GetMessageType() == Resource::QEMHWProcessingDummy) {
        result = true;
    } else if (rpEventMessage->GetMessageType() != Resource::QEMHWProcessingDMA &&
               rpEventMessage->GetMessageType() != Resource::QEMHWProcessingRender) {
        // Nothing could ever complete it: refused now rather than failing
        // later as if it had been awaited.
        PCF_FAILED("Unsupported QEMHW Processing Type - the QEMHWRenderEventMessage is refused");
    } else {
        const QEMHWRenderOverlaped* overlapped = rpEventMessage->GetRenderOverlaped();
        const QEMHWRenderHandle* handle = rpEventMessage->GetRenderHandle();
        // The worker later dereferences GetOverlapped() to reach the event, so a message without
        // one must not get into the queue.
        if (!overlapped || !overlapped->IsValid() || !overlapped->GetOverlapped()) {
            PCF_FAILED("!rpEventMessage->GetRenderOverlaped( ) || !rpEventMessage->GetRenderOverlaped( )->IsValid( ) || "
                       "!rpEventMessage->GetRenderOverlaped( )->GetSvOverlapedHandle( )");
        } else if (!handle || !handle->IsValid() || !handle->GetSvHandle() || !handle->GetSvRenderHandle()) {
            PCF_FAILED("!rpEventMessage->GetRenderHandle( ) || !rpEventMessage->GetRenderHandle( )->IsValid( ) || "
                       "!rpEventMessage->GetRenderOverlaped( )->GetSvHandle( ) || "
                       "!rpEventMessage->GetRenderHandle( )->GetSvRenderHandle( )");
        } else if (*mpQemHwHandle != *handle) {
            // A context serves one render handle only; a request made on another handle is
            // refused.
            PCF_FAILED("*mpQemHwHandle != *rpEventMessage->GetRenderHandle( )");
        } else {
            bool queued = false;
            {
                // Shutdown clears mbAsyncProcessing under this same lock, so no message can enter
                // the queue after the flag is down.
                std::lock_guard<std::mutex> hold(mMutex);
                result = true;
                if (mbAsyncProcessing) {
                    try {
                        mMessageQueueExternal.push_back(rpEventMessage);
                        queued = true;
                    } catch (...) {
                        PCF_FAILED("mMessageQueueExternal.push_back() call failed");
                        result = false;
                    }
                    mCondition.notify_all();
                    // Ends a wait on the pending requests' events at once.
                    mWakeEvent.Set();
                }
            }
            if (queued)
                return true;
        }
    }
    // Everything that was not queued is completed on the caller's thread: dummies, refused
    // messages, synchronous mode and a failed push_back. This sets the flags, so nobody waits on a
    // message that no worker will see.
    if (!ReadyRenderEventMessage(rpEventMessage))
        PCF_FAILED("ReadyRenderEventMessage call failed");
    return result;
}

// Each round waits on the pending requests, completes those that are signalled, then takes in
// newly queued messages. mMessageQueueInternal needs no lock, as only this thread touches it until
// shutdown has joined it.
void QEMHWRenderEventContext::ProcessAsyncExtended()
{
    std::vector<const qemboard::Event*> events;
    for (;;) {
        bool wait_failed = false;
        if (!mMessageQueueInternal.empty()) {
            // Only the oldest requests are waited on. With 20 pending, count is 16 and events has
            // 17 entries; the other 4 move up as earlier ones are erased.
            const std::size_t count = std::min(mMessageQueueInternal.size(), kMaxWaitEvents);
            try {
                // The request events, then the wake event.
                events.resize(count + 1);
            } catch (...) {
                PCF_FAILED("event_handles.resize() call failed");
                events.clear();
            }
            int first = -1;
            if (!events.empty()) {
                for (std::size_t i = 0; i < count; ++i) {
                    const QEMHWRenderOverlaped* overlapped = mMessageQueueInternal[i]->GetRenderOverlaped();
                    events[i] = overlapped ? &overlapped->GetOverlapped()->event : nullptr;
                    // A request that the driver finished at once did not signal.
                    if (first < 0 && overlapped && overlapped->IsSignalled())
                        first = static_cast<int>(i);
                }
                // The wake event comes last, so indices 0 to count - 1 match the positions in the
                // internal queue.
                events[count] = &mWakeEvent;
                // Skipped when a request is already finished, since waiting for an event that was
                // never signalled would only cost the time-out.
                if (first < 0)
                    first = qemboard::Event::WaitAny(events.data(), static_cast<int>(events.size()), kWaitTimeoutMs);
                if (first == -2) {
                    PCF_FAILED("WaitForMultipleObjects() call failed");
                    wait_failed = true;
                }
                // Drop the wake event: only request events are walked.
                events.pop_back();
            } else {
                wait_failed = true;
            }
            // With the wake event popped, its index equals events.size() and fails this test, so a
            // wake-up alone completes nothing. Negative results are excluded as well.
            if (first >= 0 && static_cast<std::size_t>(first) < events.size()) {
                const std::size_t pending = mMessageQueueInternal.size();
                // Starts at the first finished request and also takes later ones finished by now.
                // A request before it that finishes meanwhile is found in the next round.
                std::size_t p = static_cast<std::size_t>(first);
                while (p < events.size()) {
                    const std::shared_ptr<QEMHWRenderEventMessage> message = mMessageQueueInternal[p];
                    const QEMHWRenderOverlaped* overlapped = message->GetRenderOverlaped();
                    if (!overlapped || !overlapped->IsSignalled()) {
                        ++p;
                        continue;
                    }
                    overlapped->GetOverlapped()->event.Reset();
                    if (!ReadyRenderEventMessage(message))
                        PCF_FAILED("ReadyRenderEventMessage() call failed");
                    // Both containers lose the same position so that their indices stay matched. p
                    // is not advanced, because the next request has moved into its place.
                    mMessageQueueInternal.erase(mMessageQueueInternal.begin() + static_cast<std::ptrdiff_t>(p));
                    events.erase(events.begin() + static_cast<std::ptrdiff_t>(p));
                }
                // An event set a moment before its request is marked
                // finished: let the board finish instead of spinning.
                if (mMessageQueueInternal.size() == pending)
                    std::this_thread::yield();
            }
            events.clear();
        }
        // Taken before the queue is emptied: a message queued after this
        // point sets it again.
        mWakeEvent.Reset();
        std::unique_lock<std::mutex> hold(mMutex);
        if (wait_failed) {
            // A wait that cannot work is retried after a pause, never in a
            // tight loop.
            mCondition.wait_for(hold, std::chrono::milliseconds(kWaitTimeoutMs),
                                [this] { return !mbAsyncProcessing || !mMessageQueueExternal.empty(); });
        } else {
            // With requests pending this returns at once, and the real waiting is done on their
            // events above. With none, the worker sleeps here until a message arrives or shutdown
            // begins.
            mCondition.wait(hold, [this] {
                return !mbAsyncProcessing || !mMessageQueueExternal.empty() || !mMessageQueueInternal.empty();
            });
        }
        // Leaves without completing anything; what is still in either queue is finished by
        // ShutdownAsyncProcessing after the join.
        if (!mbAsyncProcessing)
            return;
        while (!mMessageQueueExternal.empty()) {
            std::shared_ptr<QEMHWRenderEventMessage> message = mMessageQueueExternal.front();
            try {
                mMessageQueueInternal.push_back(message);
            } catch (...) {
                PCF_FAILED("mMessageQueueInternal.push_back() call failed");
                // The message could not join the internal queue, so it is completed here;
                // otherwise it would be dropped with its waiters still asleep.
                ReadyRenderEventMessage(message);
            }
            mMessageQueueExternal.pop_front();
        }
    }
}

// Completes one leftover message, waiting for the board no later than the deadline. A request that
// is still unfinished then is marked failed without the driver's ready call.
void QEMHWRenderEventContext::CompleteAtShutdown(const std::shared_ptr<QEMHWRenderEventMessage>& rpEventMessage,
                                                 std::chrono::steady_clock::time_point deadline)
{
    const QEMHWRenderOverlaped* overlapped =
        rpEventMessage && rpEventMessage->IsValid() ? rpEventMessage->GetRenderOverlaped() : nullptr;
    if (overlapped && overlapped->GetOverlapped()) {
        // The driver's ready call would wait without limit: wait here for
        // the request's event, as long as the shutdown allows.
        while (!overlapped->IsSignalled()) {
            // Truncated to whole milliseconds, so less than 1 ms left ends the wait. With 250 ms
            // left the waits are at most 100, 100 and 50 ms, and IsSignalled is read again after
            // each.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            overlapped->GetOverlapped()->event.Wait(static_cast<int>(std::min<long long>(left.count(), kWaitTimeoutMs)));
        }
        if (!overlapped->IsSignalled()) {
            PCF_FAILED("The board did not finish the request before the QEMHWRenderEventContext shutdown time-out");
            // Wakes the waiters with a failure, so that none of them hangs on a request the
            // context has given up.
            rpEventMessage->SetFailed();
            return;
        }
    }
    if (!ReadyRenderEventMessage(rpEventMessage))
        PCF_FAILED("ReadyRenderEventMessage( ) call failed");
}

void QEMHWRenderEventContext::ShutdownAsyncProcessing()
{
    {
        // Changed under the lock so that the worker cannot test the flag, miss the notification
        // and then go to sleep.
        std::lock_guard<std::mutex> hold(mMutex);
        mbAsyncProcessing = false;
        mCondition.notify_all();
    }
    // The notification reaches a worker asleep on the condition; this event reaches one waiting on
    // request events. Both are needed, as it may be in either place.
    if (mWakeEvent.Valid())
        mWakeEvent.Set();
    // From here on no other thread works on the internal queue, so the draining below can use it
    // without a lock.
    if (mThread.joinable())
        mThread.join();
    // One deadline covers all leftover messages together, so the wait does not grow with their
    // number. Once it has passed, requests already signalled are still completed and the others
    // fail at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShutdownWaitMs);
    if (!mMessageQueueExternal.empty()) {
        PCF_FAILED("!mMessageQueueExternal.empty( ) after QEMHWRenderEventContext shutdown");
        while (!mMessageQueueExternal.empty()) {
            CompleteAtShutdown(mMessageQueueExternal.front(), deadline);
            mMessageQueueExternal.pop_front();
        }
    }
    // These were already taken over by the worker. They come second and get only the time that the
    // external queue left.
    if (!mMessageQueueInternal.empty()) {
        PCF_FAILED("!mMessageQueueInternal.empty( ) after QEMHWRenderEventContext shutdown");
        while (!mMessageQueueInternal.empty()) {
            CompleteAtShutdown(mMessageQueueInternal.front(), deadline);
            mMessageQueueInternal.pop_front();
        }
    }
}

}  // namespace ProcessingCoreFramework
