/*
 * Runs render jobs through one scheduler thread and a set of render threads. The scheduler fetches
 * jobs from the callback and pushes them into an ordered queue; render threads pop, issue and
 * return them, then wake the scheduler for more. Each pool has a gate, opened by Unblock and
 * closed by Block, at which its threads sleep when there is nothing to do. The queue has no lock
 * of its own, so the service's mMutex guards it together with the stop flags. Shutdown must stop
 * the scheduler before the render threads.
 */
#include "pcf/pcf/pcf_service.h"

#include "pcf/pcf/PcfLog.h"

namespace ProcessingCoreFramework {

// ---------------------------------------------------------------------------
RenderThreadPool::~RenderThreadPool() { Join(); }

// New threads that reach the gate wait for mMutex until this call ends. If creating a thread
// throws, those already started stay in the pool and are still joined later; the service notices
// the shortfall by comparing thread counts.
bool RenderThreadPool::AddThreads(const std::function<void()>& rThreadFunction, std::uint32_t count)
{
    std::lock_guard<std::mutex> hold(mMutex);
    if (!rThreadFunction) {
        PCF_FAILED("Invalid thread function");
        return false;
    }
    if (count == 0 || count > Resource::DeviceLimitMaxConcurrency) {
        PCF_FAILED("Invalid count");
        return false;
    }
    std::unique_lock<std::shared_mutex> group(mThreadLock);
    const std::size_t before = mThreadPool.size();
    try {
        for (std::uint32_t i = 0; i < count; ++i)
            mThreadPool.emplace_back(rThreadFunction);
    } catch (...) {
        PCF_FAILED("mThreadPool.create_thread( threadFunction ) failed");
        return false;
    }
    if (mThreadPool.size() != before + count) {
        PCF_FAILED("mThreadPool.size( ) != thread_count + count");
        return false;
    }
    return true;
}

std::uint32_t RenderThreadPool::GetThreadCount() const
{
    std::lock_guard<std::mutex> hold(mMutex);
    std::shared_lock<std::shared_mutex> group(mThreadLock);
    return static_cast<std::uint32_t>(mThreadPool.size());
}

// Opens the gate for good measure of every sleeper, but does not itself tell a thread function to
// end: the owner must set its stop condition first, or the joins below wait forever. A second call
// finds an empty list and returns at once.
bool RenderThreadPool::Join()
{
    std::list<std::thread> threads;
    {
        std::lock_guard<std::mutex> hold(mMutex);
        mIsBlocked = false;
        mCondition.notify_all();
        std::unique_lock<std::shared_mutex> group(mThreadLock);
        threads.swap(mThreadPool);
    }
    // Joined outside the lock, because threads on their way out still take mMutex in Block,
    // Unblock and WaitWhileBlocked; holding it here would deadlock.
    for (std::thread& thread : threads) {
        if (thread.joinable())
            thread.join();
    }
    return true;
}

bool RenderThreadPool::Block()
{
    std::lock_guard<std::mutex> hold(mMutex);
    mIsBlocked = true;
    return true;
}

// Wakes a single sleeper. Others stay asleep although the gate is open, until a further
// notification reaches them.
bool RenderThreadPool::Unblock()
{
    std::lock_guard<std::mutex> hold(mMutex);
    mIsBlocked = false;
    mCondition.notify_one();
    return true;
}

bool RenderThreadPool::WaitWhileBlocked()
{
    std::unique_lock<std::mutex> hold(mMutex);
    // The predicate covers spurious wake-ups and lets a thread straight through when the gate was
    // opened before it arrived.
    mCondition.wait(hold, [this] { return !mIsBlocked; });
    return true;
}

// ---------------------------------------------------------------------------
RenderJobQueue::RenderJobQueue(std::uint64_t capacity) : mCapacity(capacity)
{
    try {
        mQueue.reserve(capacity);
    } catch (...) {
        PCF_FAILED("mQueue.resize() call failed");
        // With a capacity of 0 every Push is refused and the scheduler fetches no jobs.
        mCapacity = 0;
    }
}

bool RenderJobQueue::Push(RenderJob* pRenderJob)
{
    if (!pRenderJob) {
        PCF_FAILED("!pRenderJob");
        return false;
    }
    if (mQueue.size() >= mCapacity)
        return false;
    // Entries run from the highest key at the front to the lowest at the back, where TryPop takes
    // them; ties go to the lower path id, then the lower priority value. The last comparison
    // includes equality, so a new job lands in front of its equals and the older one pops first:
    // pushing 5 into 9, 5, 2 gives 9, new 5, old 5, 2.
    auto below = [pRenderJob](const RenderJob* entry) {
        if (!entry)
            return true;
        if (entry->mOrderKey != pRenderJob->mOrderKey)
            return entry->mOrderKey < pRenderJob->mOrderKey;
        if (entry->mPathId != pRenderJob->mPathId)
            return entry->mPathId < pRenderJob->mPathId;
        return entry->mPriority <= pRenderJob->mPriority;
    };
    auto it = mQueue.begin();
    while (it != mQueue.end() && !below(*it))
        ++it;
    try {
        mQueue.insert(it, pRenderJob);
    } catch (...) {
        PCF_FAILED("mQueue.insert() call failed");
        return false;
    }
    return true;
}

bool RenderJobQueue::TryPop(RenderJob*& rpRenderJob)
{
    rpRenderJob = nullptr;
    if (mQueue.empty())
        return false;
    rpRenderJob = mQueue.back();
    mQueue.pop_back();
    return true;
}

// ---------------------------------------------------------------------------
RenderService::RenderService(const JobRequestCallback& rJobRequestCallback, const RenderConfigSet& rRenderConfigSet)
    : mRenderConfigSet(rRenderConfigSet), mQueue(rRenderConfigSet.GetJobQueueSize()),
      mJobRequestCallback(rJobRequestCallback)
{
    // Each early return leaves the pools without threads, so IsValid reports false.
    if (!mRenderConfigSet.IsValid()) {
        PCF_FAILED("!mRenderConfigSet.IsValid( )");
        return;
    }
    if (mRenderConfigSet.GetRenderThreadCount() < 1 ||
        mRenderConfigSet.GetRenderThreadCount() > Resource::DeviceLimitMaxConcurrency) {
        PCF_FAILED("mRenderConfigSet.GetRenderThreadCount( ) is invalid");
        return;
    }
    if (!mRenderConfigSet.GetDeviceHandle() || !mRenderConfigSet.GetDeviceHandle()->IsValid() ||
        !mJobRequestCallback) {
        PCF_FAILED("!mRenderConfigSet.GetDeviceHandle( )->IsValid( ) || !mJobRequestCallback");
        return;
    }
    // The threads use this object's members at once, possibly before the constructor returns, so
    // they are started last.
    mThreadPoolScheduler.AddThreads([this] { ServiceSchedule(); }, 1);
    mThreadPoolRender.AddThreads([this] { ServiceRender(); }, mRenderConfigSet.GetRenderThreadCount());
}

RenderService::~RenderService() { Join(); }

// Thread counts drop to zero in Join, so a joined service is no longer valid.
bool RenderService::IsValid() const
{
    return mJobRequestCallback && mRenderConfigSet.IsValid() && mThreadPoolScheduler.GetThreadCount() == 1 &&
           mThreadPoolRender.GetThreadCount() == mRenderConfigSet.GetRenderThreadCount();
}

// Needed when the callback had no job to give: the scheduler then sleeps until this call or until
// a render thread finishes a job.
bool RenderService::WakeScheduler() { return mThreadPoolScheduler.Unblock(); }

void RenderService::ServiceSchedule()
{
    RenderJob* pending = nullptr;
    bool running = true;
    while (running) {
        mThreadPoolScheduler.WaitWhileBlocked();
        // Closed before the state is examined, so a wake-up that arrives during this pass reopens
        // the gate and causes another pass instead of being lost.
        mThreadPoolScheduler.Block();
        bool queued = false;
        std::unique_lock<std::mutex> hold(mMutex);
        RenderJob* job = pending;
        pending = nullptr;
        // Once the service stops, no new job is fetched: a pending job still
        // goes to the render threads, which drain the queue.
        if (!job && !mStopScheduler && mQueue.GetSize() < mQueue.GetCapacity()) {
            // The callback runs without the lock, so render threads can keep popping meanwhile.
            hold.unlock();
            if (mJobRequestCallback && mRenderConfigSet.GetDeviceHandle())
                job = mJobRequestCallback(*mRenderConfigSet.GetDeviceHandle());
            hold.lock();
        }
        if (job) {
            if (mQueue.Push(job)) {
                // Reopens the scheduler's own gate, so it goes on fetching until the queue is full
                // or the callback returns null.
                mThreadPoolScheduler.Unblock();
                queued = true;
            } else if (mQueue.GetSize() < mQueue.GetCapacity()) {
                // Push failed although there was room, so the job is handed back here and the loop
                // goes on with the next one.
                mThreadPoolScheduler.Unblock();
                PCF_FAILED("mQueue.push( p_render_job ) failed");
                if (!RenderJob::ReturnRenderJob(job))
                    PCF_FAILED("RenderJob::ReturnRenderJob( p_render_job ) failed");
            } else {
                pending = job;
            }
        } else if (mStopScheduler) {
            mThreadPoolScheduler.Unblock();
            running = false;
        }
        hold.unlock();
        if (queued)
            mThreadPoolRender.Unblock();
    }
}

void RenderService::ServiceRender()
{
    const DeviceHandle* handle = mRenderConfigSet.GetDeviceHandle();
    if (!handle || !handle->SetDeviceActive())
        PCF_FAILED("!mRenderConfigSet.GetDeviceHandle( )->SetDeviceActive( )");
    for (;;) {
        mThreadPoolRender.WaitWhileBlocked();
        RenderJob* job = nullptr;
        {
            std::lock_guard<std::mutex> hold(mMutex);
            if (!mQueue.TryPop(job)) {
                if (mStopRender)
                    return;
                // Closed while mMutex is still held: a push or a stop can only follow, and its
                // Unblock or Join then reopens the gate. Closing it after the release could shut
                // out a job that was just queued.
                mThreadPoolRender.Block();
                continue;
            }
        }
        // Another thread may find work too: the gate stays open for it.
        mThreadPoolRender.Unblock();
        if (!job) {
            PCF_FAILED("!p_render_job");
        } else {
            if (!job->IssueRenderJob())
                PCF_FAILED("p_render_job->IssueRenderJob() failed");
            // Returned even when issuing failed, so a popped job always goes back.
            if (!RenderJob::ReturnRenderJob(job))
                PCF_FAILED("RenderJob::ReturnRenderJob( p_render_job ) failed");
        }
        mThreadPoolScheduler.Unblock();
    }
}

// The scheduler is joined while the render threads still run, so nothing is pushed after
// mStopRender is set. An empty queue then stays empty, and a render thread that finds it so can
// leave.
bool RenderService::Join()
{
    bool result = true;
    {
        std::lock_guard<std::mutex> hold(mMutex);
        mStopScheduler = true;
    }
    if (!mThreadPoolScheduler.Join()) {
        PCF_FAILED("!mThreadPoolScheduler.Join( )");
        result = false;
    }
    {
        std::lock_guard<std::mutex> hold(mMutex);
        mStopRender = true;
    }
    // Wake the render threads so that they see the stop.
    if (!mThreadPoolRender.Join()) {
        PCF_FAILED("!mThreadPoolRender.Join( )");
        result = false;
    }
    return result;
}

}  // namespace ProcessingCoreFramework
