// Works and jobs. A work is one operation on one frame; its constructor
// stores the parameters and ends by cutting the work into jobs (line bands
// or slices), which the context's worker threads run.
//
// Owner's side: build the work (test Result() right away), then either
// Execute() it, or Queue() it, poll IsFinished() and Execute() to collect
// the result; delete it after that. Without worker threads the constructor
// has already rendered the work and Execute returns at once.
#pragma once

#include "render/QemRenderList.h"
#include "render/qemrender.h"

#include <atomic>
#include <cstdint>
#include <mutex>

struct QemRenderContext;
class QemRenderJob;

class QemRenderWork : public QemRenderListElement {
public:
    explicit QemRenderWork(QemRenderContext* context);
    // A work still pending (never queued) is unlinked; one still running is
    // waited for. Jobs not run are freed.
    ~QemRenderWork() override;

    // Releases a pending work to the threads, waits for it and collects it;
    // returns the result.
    virtual int Execute();
    virtual bool IsFinished();
    // True when no job of the work runs and the next one (if any) waits for
    // the others to be done.
    virtual bool JobsDone();

    // Keeps the first non-zero code, also when jobs fail at once.
    void SetResult(int code);
    int Result() const { return mResult.load(std::memory_order_acquire); }

    // Releases a pending work to the threads; priority 0 is the lowest,
    // otherwise smaller numbers first, equal ones in queue order.
    void Queue(std::int32_t priority);

    // The event is reset now and set when the work has finished (at once
    // when it already has).
    void SetCompletionEvent(qemrender_event* event);

    QemRenderContext* Context() const { return mContext; }
    std::int32_t DeviceType() const { return mDeviceType; }
    bool IsQueued() const { return mQueued.load(std::memory_order_acquire); }

protected:
    QemRenderContext* const mContext;
    QemRenderList mPendingJobs;
    QemRenderList mRunningJobs;
    std::int32_t mDeviceType = 0;
    std::mutex mWorkLock;  // guards the two job lists as a pair

private:
    friend struct QemRenderContext;
    std::atomic<bool> mQueued{false};
    std::atomic<int> mResult{0};
    // Guarded by the context lock.
    qemrender_event* mCompletionEvent = nullptr;
    bool mSignalling = false;  // finished, its event not yet set
};

// The base of every work of this library (device type 1, the CPU workers').
class QemRenderWorkCPU : public QemRenderWork {
public:
    explicit QemRenderWorkCPU(QemRenderContext* context);

    // For works that build their own job chains: enters the pending list.
    // Call only when the context has threads, before adding the jobs.
    void Enqueue();
    // Appends a job to the pending jobs; the work owns it from here.
    void AddJob(QemRenderJob* job);

    // The next startable job, moved to the running jobs, or null: a barrier
    // waits while a job runs, a wait-for-done job until JobsDone; nothing
    // behind them is taken either.
    QemRenderJob* NextJob();
    // Deletes a job that has run. Returns true when a barrier has become
    // startable. When it was the last job the work moves to the finished
    // list, and *signal tells whether the caller must call
    // QemRenderContext::SignalFinished after leaving its locks.
    bool JobDone(QemRenderJob* job, bool* signal);
};

// A work cut into line bands, one per thread.
class QemRenderWorkByLines : public QemRenderWorkCPU {
public:
    using QemRenderWorkCPU::QemRenderWorkCPU;
    // Renders lines [first, end); bands of one work run concurrently.
    virtual void RenderLines(int first, int end) = 0;

protected:
    // Called at the end of each constructor. Without threads renders all
    // lines at once; otherwise queues min(threads, lines) bands (at least
    // one). Negative lines record QEMRENDER_PARAMETER_ERROR.
    void Split(int lines);
};

// A work cut into numbered slices.
class QemRenderWorkSlice : public QemRenderWorkCPU {
public:
    QemRenderWorkSlice(QemRenderContext* context, int sliceCount);
    virtual void RenderSlice(int index, int count) = 0;
    int SliceCount() const { return mSliceCount; }

protected:
    // Called at the end of each constructor. Without threads renders slice
    // 0 of 1; otherwise queues one job per slice, at least one.
    void Split();

private:
    int mSliceCount;
};

class QemRenderJob : public QemRenderListElement {
public:
    QemRenderJob(QemRenderContext* context, QemRenderWork* work, bool barrier = false,
                 bool waitForDone = false)
        : mContext(context), mWork(work), mBarrier(barrier), mWaitForDone(waitForDone)
    {
    }
    virtual void Run() = 0;

    QemRenderContext* Context() const { return mContext; }
    QemRenderWork* Work() const { return mWork; }
    // Taken only while no other job of its work runs.
    bool IsBarrier() const { return mBarrier; }
    // Taken only when its work's JobsDone is true.
    bool WaitsForDone() const { return mWaitForDone; }

private:
    QemRenderContext* mContext;
    QemRenderWork* mWork;
    bool mBarrier;
    bool mWaitForDone;
};

class QemRenderJobByLines : public QemRenderJob {
public:
    QemRenderJobByLines(QemRenderContext* context, QemRenderWorkByLines* work, int first, int end)
        : QemRenderJob(context, work), mFirst(first), mEnd(end)
    {
    }
    void Run() override;
    int First() const { return mFirst; }
    int End() const { return mEnd; }

private:
    int mFirst;
    int mEnd;
};

class QemRenderJobSlice : public QemRenderJob {
public:
    QemRenderJobSlice(QemRenderContext* context, QemRenderWorkSlice* work, int index, int count)
        : QemRenderJob(context, work), mIndex(index), mCount(count)
    {
    }
    void Run() override;

private:
    int mIndex;
    int mCount;
};

// Does nothing; between two groups of jobs of one work it keeps the second
// group from starting before the first has finished.
class QemRenderJobBarrierJobs : public QemRenderJob {
public:
    QemRenderJobBarrierJobs(QemRenderContext* context, QemRenderWork* work)
        : QemRenderJob(context, work, true, false)
    {
    }
    void Run() override {}
};
