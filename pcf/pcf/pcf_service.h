// ProcessingCoreFramework::RenderService: runs the render jobs of one
// device. A scheduler pool of one thread fetches jobs for the device through
// the job request callback and sorts them into the service's job queue; a
// render pool of the configured number of threads takes jobs from the queue,
// issues them and returns them to their steps. Idle threads sleep behind
// their pool's gate: the scheduler's gate is opened after every finished job
// and by WakeScheduler, the render gate by every queued job.
//
// Join stops the scheduler first (it fetches no new job from then on), then
// lets the render threads drain the queue and stop.
#pragma once

#include "pcf/pcf/pcf_config.h"
#include "pcf/pcf/pcf_step.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace ProcessingCoreFramework {

// A group of threads with a gate that they wait behind while it is closed.
class RenderThreadPool {
public:
    RenderThreadPool() = default;
    ~RenderThreadPool();
    RenderThreadPool(const RenderThreadPool&) = delete;
    RenderThreadPool& operator=(const RenderThreadPool&) = delete;

    // count (1..4096) threads, each running its own copy of the function.
    bool AddThreads(const std::function<void()>& rThreadFunction, std::uint32_t count);
    std::uint32_t GetThreadCount() const;
    // Opens the gate, wakes every thread and joins them all.
    bool Join();

    bool Block();
    // Opens the gate and wakes one waiting thread.
    bool Unblock();
    bool WaitWhileBlocked();

private:
    mutable std::mutex mMutex;
    std::condition_variable mCondition;
    mutable std::shared_mutex mThreadLock;
    std::list<std::thread> mThreadPool;
    bool mIsBlocked = false;
};

// Jobs sorted by (order key, path, priority), the smallest at the back;
// jobs with equal keys leave in the order they came. Does not own the jobs.
class RenderJobQueue {
public:
    explicit RenderJobQueue(std::uint64_t capacity);

    // False (unlogged) when the queue is full; a null job is logged.
    bool Push(RenderJob* pRenderJob);
    bool TryPop(RenderJob*& rpRenderJob);
    std::size_t GetSize() const { return mQueue.size(); }
    std::uint64_t GetCapacity() const { return mCapacity; }

private:
    std::uint64_t mCapacity;
    std::vector<RenderJob*> mQueue;
};

class RenderService {
public:
    using JobRequestCallback = std::function<RenderJob*(const DeviceHandle&)>;

    RenderService(const JobRequestCallback& rJobRequestCallback, const RenderConfigSet& rRenderConfigSet);
    ~RenderService();
    RenderService(const RenderService&) = delete;
    RenderService& operator=(const RenderService&) = delete;

    // A callback, a valid set, one scheduler thread and the set's number of
    // render threads.
    bool IsValid() const;
    bool Join();
    // Opens the scheduler's gate; always true.
    bool WakeScheduler();

private:
    void ServiceSchedule();
    void ServiceRender();

    std::mutex mMutex;
    RenderThreadPool mThreadPoolScheduler;
    RenderThreadPool mThreadPoolRender;
    bool mStopScheduler = false;
    bool mStopRender = false;
    RenderConfigSet mRenderConfigSet;
    RenderJobQueue mQueue;
    JobRequestCallback mJobRequestCallback;
};

}  // namespace ProcessingCoreFramework
