/*
 * Moves each queued work from the pending list through the active one to the finished one under
 * mLock, hands its jobs to pool workers, and releases the callers that wait for it. AddPending,
 * QueueWork, FinishWork and WaitAndCollect are the steps in that order, though a work without jobs
 * skips the active list. Waiters sleep on mChanged, and a work with a completion event can be
 * collected only after SignalFinished clears mSignalling. With a thread count of 0, QueueWork runs
 * the jobs itself. Events and messages go out after mLock is released, because they can run
 * callbacks.
 */
#include "render/QemRenderContext.h"

#include "platform/os/Event.h"
#include "platform/os/SystemInfo.h"
#include "render/QemRenderThreadPool.h"
#include "render/QemRenderWork.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Zero means no override, so QemRenderProcessorCount asks the system.
std::atomic<int> gProcessorOverride{0};

// Indexed by the Callback enum, so both must keep the same order: "setevent" at index 6 is
// CallbackSetEvent.
const char* const kCallbackNames[QemRenderContext::CallbackCount] = {
    "error", "trace", "malloc", "free", "mallocgpu", "freegpu", "setevent", "resetevent",
};

}  // namespace

// A count of 0 or more is taken as it stands. A negative one counts back from the processors, and
// only then does a positive fraction scale it: with 8 processors, -1 gives 8 and -2 gives 7, and
// -2 with a fraction of 0.5 gives 3.5, rounded to 4.
int QemRenderThreadCount(int threads, float fraction, int processors)
{
    if (threads >= 0)
        return threads;
    int n = processors + 1 + threads;
    if (n < 2)
        n = 1;
    if (fraction > 0.0f) {
        const float f = fraction > 1.0f ? 1.0f : fraction;
        n = static_cast<int>(static_cast<float>(n) * f + 0.5f);
        // A small fraction can round to 0 (1 * 0.3 + 0.5 truncates to 0), and 0 would mean no
        // workers at all.
        if (n < 1)
            n = 1;
    }
    return n;
}

int QemRenderProcessorCount()
{
    const int injected = gProcessorOverride.load();
    if (injected > 0)
        return injected;
    const long n = qemos::UsableProcessorCount();
    return n > 0 ? static_cast<int>(n) : 1;
}

void QemRenderSetProcessorCount(int processors)
{
    gProcessorOverride.store(processors > 0 ? processors : 0);
}

QemRenderContext::QemRenderContext(int threadCount) : mThreadCount(threadCount) {}

bool QemRenderContext::Start()
{
    if (mThreadCount <= 0)
        return true;
    mPool.reset(new (std::nothrow) QemRenderThreadPool(this, mThreadCount, 0));
    if (!mPool)
        return false;
    // Works are cut into as many bands as there are workers to run them.
    mThreadCount = mPool->StartedCount();
    return mThreadCount > 0;
}

QemRenderContext::~QemRenderContext()
{
    // No job runs once the pool is gone.
    mPool.reset();

    // Works still queued can never run now: they fail, and callers waiting
    // in Execute or on their events are released before the context goes.
    std::vector<qemrender_event*> events;
    int failed = 0;
    {
        std::lock_guard<std::mutex> lock(mLock);
        for (QemRenderList* list : {&mPending, &mActive, &mFinished}) {
            while (QemRenderListElement* head = list->Head()) {
                auto* work = static_cast<QemRenderWork*>(head);
                list->Remove(work);
                // Works already finished are only unlinked: their result stands and their event is
                // not set again here.
                if (list != &mFinished) {
                    work->SetResult(QEMRENDER_INTERNAL_ERROR);
                    ++failed;
                    if (work->mCompletionEvent)
                        events.push_back(work->mCompletionEvent);
                }
                work->mSignalling = false;
                // Clearing mQueued ends the wait in WaitAndCollect, whose caller then finds
                // nothing left to collect.
                work->mQueued.store(false, std::memory_order_release);
            }
        }
        mChanged.notify_all();
    }
    if (failed > 0)
        qemrender_message(this, "qemrender_close - %d works still queued failed\n", failed);
    for (qemrender_event* event : events)
        SignalEvent(event);

    // Woken waiters still need mLock and mWaiters on their way out, so the members must outlive
    // the last of them.
    std::unique_lock<std::mutex> lock(mLock);
    mChanged.wait(lock, [this] { return mWaiters == 0; });
}

// An unknown or null name changes nothing and returns false. A null function takes the callback
// out again, after which SignalEvent and ClearEvent act on the event directly.
bool QemRenderContext::SetCallback(const char* name, qemrender_function function, void* user)
{
    if (!name)
        return false;
    for (int i = 0; i < CallbackCount; ++i) {
        if (std::strcmp(name, kCallbackNames[i]) == 0) {
            std::lock_guard<std::mutex> lock(mCallbackLock);
            mCallbacks[i].function = function;
            mCallbacks[i].user = user;
            return true;
        }
    }
    return false;
}

// Returns a copy of the pair, so the caller can invoke the function after mCallbackLock is
// released.
QemRenderContext::CallbackPair QemRenderContext::GetCallback(Callback which) const
{
    std::lock_guard<std::mutex> lock(mCallbackLock);
    return mCallbacks[which];
}

void QemRenderContext::SignalEvent(qemrender_event* event)
{
    const CallbackPair cb = GetCallback(CallbackSetEvent);
    if (cb.function)
        reinterpret_cast<qemrender_setevent_function>(cb.function)(cb.user, event);
    else
        event->Set();
}

void QemRenderContext::ClearEvent(qemrender_event* event)
{
    const CallbackPair cb = GetCallback(CallbackResetEvent);
    if (cb.function)
        reinterpret_cast<qemrender_resetevent_function>(cb.function)(cb.user, event);
    else
        event->Reset();
}

void QemRenderContext::AddPending(QemRenderWork* work)
{
    std::lock_guard<std::mutex> lock(mLock);
    mPending.Append(work);
    work->mQueued.store(true, std::memory_order_release);
}

void QemRenderContext::QueueWork(QemRenderWork* work, std::int32_t priority)
{
    enum { NotPending, RenderedInline, Released, FinishedAtOnce } outcome = NotPending;
    bool signal = false;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mPending.Remove(work)) {
            bool noJobs = false;
            if (work->DeviceType() == 1) {
                auto* cpu = static_cast<QemRenderWorkCPU*>(work);
                std::lock_guard<std::mutex> workLock(cpu->mWorkLock);
                noJobs = cpu->mPendingJobs.Empty() && cpu->mRunningJobs.Empty();
            }
            if (noJobs) {
                // Nothing to run: finished as soon as it is released.
                mFinished.Append(work);
                // mSignalling is raised in the same locked step as the move to mFinished.
                // Otherwise a waiter could collect the work, and its owner destroy it, before
                // SignalFinished is through with it.
                signal = work->mSignalling = work->mCompletionEvent != nullptr;
                mChanged.notify_all();
                outcome = FinishedAtOnce;
            } else {
                mActive.Insert(work, priority);
                outcome = Released;
            }
        } else if (!work->IsQueued()) {
            // Rendered inline by its constructor (a context without
            // threads) or already collected: there is nothing to release,
            // and its result stands.
            outcome = RenderedInline;
        } else {
            // Still queued but no longer pending, for example released a second time.
            work->SetResult(QEMRENDER_INTERNAL_ERROR);
        }
        // Read under the lock, but acted on after it: the pool lock comes before the context lock,
        // so Wake must not be called while mLock is held.
        wake = !mActive.Empty();
    }
    switch (outcome) {
    case NotPending:
        qemrender_message(this, "QemRenderContext::QueueWork - work is not pending\n");
        break;
    case RenderedInline:
        break;
    case FinishedAtOnce:
        if (signal)
            SignalFinished(work);
        break;
    case Released:
        if (mThreadCount == 0)
            RunInline(work);
        else if (wake && mPool)
            mPool->Wake();
        break;
    }
}

void QemRenderContext::RunInline(QemRenderWork* work)
{
    // A work that built its own job chain on a context without threads: its
    // jobs run here, in order, so that Execute cannot wait for ever. The
    // caller owns the work, so it stays alive after its last job.
    if (work->DeviceType() != 1)
        return;
    auto* cpu = static_cast<QemRenderWorkCPU*>(work);
    while (QemRenderJob* job = cpu->NextJob()) {
        job->Run();
        bool signal = false;
        cpu->JobDone(job, &signal);
        if (signal)
            SignalFinished(work);
    }
}

bool QemRenderContext::FinishWork(QemRenderWork* work)
{
    std::lock_guard<std::mutex> lock(mLock);
    // A work that is not active is neither moved nor signalled; it only gets the error result.
    if (!mActive.Remove(work)) {
        work->SetResult(QEMRENDER_INTERNAL_ERROR);
        return false;
    }
    mFinished.Append(work);
    work->mSignalling = work->mCompletionEvent != nullptr;
    // With an event, waiters would find mSignalling set and go back to sleep, so SignalFinished
    // wakes them instead.
    if (!work->mSignalling)
        mChanged.notify_all();
    return work->mSignalling;
}

void QemRenderContext::SignalFinished(QemRenderWork* work)
{
    qemrender_event* event = nullptr;
    {
        // Read under the lock because AttachEvent can replace the event after FinishWork has
        // returned.
        std::lock_guard<std::mutex> lock(mLock);
        event = work->mCompletionEvent;
    }
    if (event)
        SignalEvent(event);
    std::lock_guard<std::mutex> lock(mLock);
    // From here a waiter can collect the work and destroy it once the lock is free, so nothing
    // below may touch it.
    work->mSignalling = false;
    mChanged.notify_all();
}

void QemRenderContext::Kick()
{
    bool active = false;
    {
        std::lock_guard<std::mutex> lock(mLock);
        active = !mActive.Empty();
    }
    if (active && mThreadCount != 0 && mPool)
        mPool->Wake();
}

// Null with found set means that works are active but none of those asked had a job to start.
// Skipping relies on equal priorities being adjacent in mActive: with 5, 5, 3 the first 5 is
// asked, the second skipped, then 3 is asked.
QemRenderJob* QemRenderContext::FindJob(bool& found, std::int32_t deviceType)
{
    found = false;
    std::lock_guard<std::mutex> lock(mLock);
    QemRenderListElement* element = mActive.Head();
    while (element) {
        found = true;
        auto* work = static_cast<QemRenderWork*>(element);
        if (work->DeviceType() == deviceType && deviceType == 1) {
            if (QemRenderJob* job = static_cast<QemRenderWorkCPU*>(work)->NextJob())
                return job;
        }
        // Only the first work of each priority is asked.
        const std::int32_t priority = element->Priority();
        do {
            element = element->Next();
        } while (element && element->Priority() == priority);
    }
    return nullptr;
}

bool QemRenderContext::IsPending(const QemRenderWork* work) const
{
    std::lock_guard<std::mutex> lock(mLock);
    return work->OwnerList() == &mPending;
}

bool QemRenderContext::IsFinished(const QemRenderWork* work) const
{
    std::lock_guard<std::mutex> lock(mLock);
    return work->OwnerList() == &mFinished;
}

void QemRenderContext::WaitAndCollect(QemRenderWork* work)
{
    std::unique_lock<std::mutex> lock(mLock);
    if (!work->IsQueued())
        return;
    ++mWaiters;
    // Waits for this work alone; a work that sits in no list can never
    // finish and is not waited for.
    mChanged.wait(lock, [&] {
        return !work->IsQueued() || work->OwnerList() == nullptr ||
               (work->OwnerList() == &mFinished && !work->mSignalling);
    });
    --mWaiters;
    if (work->IsQueued()) {
        // Still queued but not in mFinished means the wait ended because the work sat in no list.
        if (!mFinished.Remove(work))
            work->SetResult(QEMRENDER_INTERNAL_ERROR);
        work->mQueued.store(false, std::memory_order_release);
    }
    // The closing thread waits until no caller is left in here.
    if (mWaiters == 0)
        mChanged.notify_all();
}

int QemRenderContext::WaiterCount() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mWaiters;
}

// Storing the event and testing the list share one lock with FinishWork, so a finish cannot slip
// between them: either FinishWork sees the event or this returns true.
bool QemRenderContext::AttachEvent(QemRenderWork* work, qemrender_event* event)
{
    std::lock_guard<std::mutex> lock(mLock);
    work->mCompletionEvent = event;
    return !work->IsQueued() || work->OwnerList() == &mFinished;
}

// The test and the unlinking are one step under the lock. After false for a queued work, its jobs
// may be running, so the owner has to wait for it before freeing anything they use.
bool QemRenderContext::DropPending(QemRenderWork* work)
{
    std::lock_guard<std::mutex> lock(mLock);
    if (!mPending.Remove(work))
        return false;
    work->mQueued.store(false, std::memory_order_release);
    return true;
}
