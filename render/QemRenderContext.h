// The render context behind qemrender_init: the worker pool, the pending,
// active and finished lists every queued work passes through, and the
// callbacks through which the library reports and obtains image memory.
//
// Locks, in the order they are taken: pool lock, context lock, work lock,
// one list lock. No callback is called while the library holds any of them.
#pragma once

#include "render/QemRenderList.h"
#include "render/qemrender.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class QemRenderJob;
class QemRenderThreadPool;
class QemRenderWork;

// The thread count of qemrender_init for a configuration on a machine with
// the given number of usable processors.
int QemRenderThreadCount(int threads, float fraction, int processors);

// The processors qemrender_init counts with: the usable processors of the
// process unless a test has set a number (0 goes back to the machine's).
int QemRenderProcessorCount();
void QemRenderSetProcessorCount(int processors);

struct QemRenderContext {
public:
    enum Callback {
        CallbackError,
        CallbackTrace,
        CallbackMalloc,
        CallbackFree,
        CallbackMallocGpu,
        CallbackFreeGpu,
        CallbackSetEvent,
        CallbackResetEvent,
        CallbackCount
    };
    struct CallbackPair {
        qemrender_function function = nullptr;
        void* user = nullptr;
    };

    explicit QemRenderContext(int threadCount);
    // Stops and joins the workers, fails and wakes works still queued and
    // waits until no caller waits in Execute any more.
    ~QemRenderContext();
    QemRenderContext(const QemRenderContext&) = delete;
    QemRenderContext& operator=(const QemRenderContext&) = delete;

    // Starts the worker pool; false when no worker thread could be started.
    bool Start();

    // Worker threads running jobs; 0 renders works on the building thread.
    int ThreadCount() const { return mThreadCount; }

    bool SetCallback(const char* name, qemrender_function function, void* user);
    CallbackPair GetCallback(Callback which) const;

    // Sets or resets a work's completion event, through "setevent" or
    // "resetevent" when registered.
    void SignalEvent(qemrender_event* event);
    void ClearEvent(qemrender_event* event);

    // --- list moves of the works

    // A split work enters the pending list.
    void AddPending(QemRenderWork* work);
    // Pending to active with the priority and wakes the pool; a work without
    // jobs goes straight to finished. Without threads the jobs run here.
    // A work that is not pending records QEMRENDER_INTERNAL_ERROR.
    void QueueWork(QemRenderWork* work, std::int32_t priority);
    // Active to finished, called when the last job is done. True when the
    // work has a completion event: the caller then calls SignalFinished once
    // it holds no lock, and until then Execute keeps waiting.
    bool FinishWork(QemRenderWork* work);
    void SignalFinished(QemRenderWork* work);
    // Wakes the pool while some work is active.
    void Kick();
    // The next startable job for a worker of the device type: of each
    // priority only the first work is asked. found tells whether any work
    // was active at all.
    QemRenderJob* FindJob(bool& found, std::int32_t deviceType);

    // --- what the works ask

    bool IsPending(const QemRenderWork* work) const;
    bool IsFinished(const QemRenderWork* work) const;
    // Blocks until the work is finished and signalled (or failed by the
    // context's close), then takes it out of the finished list.
    void WaitAndCollect(QemRenderWork* work);
    // Stores the work's completion event; true when the work is already
    // done, so the event must be set at once.
    bool AttachEvent(QemRenderWork* work, qemrender_event* event);
    // Callers blocked in WaitAndCollect (for diagnostics and tests).
    int WaiterCount() const;
    // Unlinks a pending work that its owner destroys without queueing it;
    // false when it was not pending.
    bool DropPending(QemRenderWork* work);

private:
    void RunInline(QemRenderWork* work);

    int mThreadCount;
    std::unique_ptr<QemRenderThreadPool> mPool;

    mutable std::mutex mLock;  // the context lock
    std::condition_variable mChanged;  // a work finished, or a waiter left
    int mWaiters = 0;  // callers blocked in WaitAndCollect
    QemRenderList mPending;
    QemRenderList mActive;
    QemRenderList mFinished;

    mutable std::mutex mCallbackLock;  // a leaf lock: never held while calling out
    CallbackPair mCallbacks[CallbackCount];
};
