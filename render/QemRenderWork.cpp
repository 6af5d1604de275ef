/*
 * Carries a work from its splitting into jobs to its collection. Split enters the work in the
 * context's pending list and fills mPendingJobs; once the work is released, NextJob moves a job to
 * mRunningJobs and JobDone deletes it after its run. The work is finished when both lists are
 * empty. mWorkLock guards the lists, while the result is an atomic that keeps the first error.
 */
#include "render/QemRenderWork.h"

#include "render/QemRenderContext.h"

#include <algorithm>
#include <cstdint>
#include <new>

QemRenderWork::QemRenderWork(QemRenderContext* context) : mContext(context) {}

QemRenderWork::~QemRenderWork()
{
    // Owners delete a work after Execute. One that was split but never
    // queued (its constructor recorded an error) leaves the pending list
    // here, so that the context never holds a freed work.
    if (IsQueued() && !mContext->DropPending(this))
        QemRenderWork::Execute();

    std::lock_guard<std::mutex> lock(mWorkLock);
    // Each job is unlinked before it is deleted, because the list runs through the jobs
    // themselves.
    for (QemRenderList* list : {&mPendingJobs, &mRunningJobs}) {
        while (QemRenderListElement* job = list->Head()) {
            list->Remove(job);
            delete job;
        }
    }
}

int QemRenderWork::Execute()
{
    // A work that never entered the context, such as one rendered inside its constructor, has
    // nothing to wait for.
    if (!IsQueued())
        return Result();
    if (mContext->IsPending(this))
        mContext->QueueWork(this, 0);
    mContext->WaitAndCollect(this);
    return Result();
}

bool QemRenderWork::IsFinished()
{
    if (!IsQueued())
        return true;
    return mContext->IsFinished(this);
}

bool QemRenderWork::JobsDone()
{
    if (!IsQueued())
        return true;
    std::lock_guard<std::mutex> lock(mWorkLock);
    if (!mRunningJobs.Empty())
        return false;
    const auto* head = static_cast<const QemRenderJob*>(mPendingJobs.Head());
    return !head || head->WaitsForDone();
}

void QemRenderWork::SetResult(int code)
{
    // The exchange succeeds only while the result is still 0, so of two jobs failing together
    // exactly one code stays.
    int expected = 0;
    if (code != 0)
        mResult.compare_exchange_strong(expected, code, std::memory_order_acq_rel);
}

void QemRenderWork::Queue(std::int32_t priority)
{
    mContext->QueueWork(this, priority);
}

void QemRenderWork::SetCompletionEvent(qemrender_event* event)
{
    // Reset before the event becomes visible to the worker that finishes
    // the work, so that a reset can never undo its set.
    if (event)
        mContext->ClearEvent(event);
    // When the work is already done, the event is set here instead of by a worker.
    const bool done = mContext->AttachEvent(this, event);
    if (event && done)
        mContext->SignalEvent(event);
}

QemRenderWorkCPU::QemRenderWorkCPU(QemRenderContext* context) : QemRenderWork(context)
{
    mDeviceType = 1;
}

void QemRenderWorkCPU::Enqueue()
{
    mContext->AddPending(this);
}

void QemRenderWorkCPU::AddJob(QemRenderJob* job)
{
    std::lock_guard<std::mutex> lock(mWorkLock);
    mPendingJobs.Append(job);
}

QemRenderJob* QemRenderWorkCPU::NextJob()
{
    // JobsDone locks mWorkLock itself, and a std::mutex must not be locked twice by one thread, so
    // it is called before the lock is taken.
    const bool ready = JobsDone();
    std::lock_guard<std::mutex> lock(mWorkLock);
    // Only the head is considered, which is what makes a barrier hold back the jobs behind it.
    auto* job = static_cast<QemRenderJob*>(mPendingJobs.Head());
    if (!job)
        return nullptr;
    if (job->IsBarrier() && !mRunningJobs.Empty())
        return nullptr;
    if (job->WaitsForDone() && !ready)
        return nullptr;
    // Both moves happen under one lock; otherwise another thread's JobDone could find both lists
    // empty and finish the work too early.
    mPendingJobs.Remove(job);
    mRunningJobs.Append(job);
    return job;
}

bool QemRenderWorkCPU::JobDone(QemRenderJob* job, bool* signal)
{
    *signal = false;
    bool barrierReady = false;
    bool finished = false;
    {
        std::lock_guard<std::mutex> lock(mWorkLock);
        mRunningJobs.Remove(job);
        delete job;
        if (mRunningJobs.Empty()) {
            const auto* head = static_cast<const QemRenderJob*>(mPendingJobs.Head());
            if (!head)
                finished = true;
            else if (head->IsBarrier())
                barrierReady = true;
        }
    }
    // Once finished the owner may collect and delete the work: nothing of
    // it is touched after FinishWork.
    if (finished)
        *signal = mContext->FinishWork(this);
    return barrierReady;
}

void QemRenderWorkByLines::Split(int lines)
{
    if (lines < 0) {
        SetResult(QEMRENDER_PARAMETER_ERROR);
        qemrender_message(mContext, "QemRenderWorkByLines::Split - negative line count %d\n", lines);
        return;
    }
    int n = mContext->ThreadCount();
    if (n == 0) {
        RenderLines(0, lines);
        return;
    }
    // At least one band, even for zero lines, so that the work has a job whose end finishes it.
    n = std::max(1, std::min(n, lines));
    mContext->AddPending(this);
    bool allocated = true;
    {
        std::lock_guard<std::mutex> lock(mWorkLock);
        for (int i = 0; i < n && allocated; ++i) {
            // 64-bit products: i * lines overflows 32 bits for tall works.
            const int first = static_cast<int>(static_cast<std::int64_t>(i) * lines / n);
            const int end = static_cast<int>(static_cast<std::int64_t>(i + 1) * lines / n);
            auto* job = new (std::nothrow) QemRenderJobByLines(mContext, this, first, end);
            if (job)
                mPendingJobs.Append(job);
            else
                allocated = false;
        }
    }
    if (!allocated) {
        SetResult(QEMRENDER_MALLOC_ERROR);
        qemrender_message(mContext, "QemRenderWorkByLines::Split - job not allocated\n");
    }
}

QemRenderWorkSlice::QemRenderWorkSlice(QemRenderContext* context, int sliceCount)
    : QemRenderWorkCPU(context), mSliceCount(sliceCount)
{
}

void QemRenderWorkSlice::Split()
{
    if (mContext->ThreadCount() == 0) {
        // An implementation must treat slice 0 of 1 as the whole work, since no other call
        // follows.
        RenderSlice(0, 1);
        return;
    }
    mContext->AddPending(this);
    const int jobs = std::max(1, mSliceCount);
    bool allocated = true;
    {
        std::lock_guard<std::mutex> lock(mWorkLock);
        for (int i = 0; i < jobs && allocated; ++i) {
            auto* job = new (std::nothrow) QemRenderJobSlice(mContext, this, i, mSliceCount);
            if (job)
                mPendingJobs.Append(job);
            else
                allocated = false;
        }
    }
    if (!allocated) {
        SetResult(QEMRENDER_MALLOC_ERROR);
        qemrender_message(mContext, "QemRenderWorkSlice::Split - job not allocated\n");
    }
}

void QemRenderJobByLines::Run()
{
    // The cast is valid because the job's constructor accepts only a QemRenderWorkByLines.
    static_cast<QemRenderWorkByLines*>(Work())->RenderLines(mFirst, mEnd);
}

void QemRenderJobSlice::Run()
{
    static_cast<QemRenderWorkSlice*>(Work())->RenderSlice(mIndex, mCount);
}
