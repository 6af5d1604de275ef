// The worker threads of a render context. Workers sleep on the work event
// while no work is active; while works are active but none has a startable
// job they look again every 2 ms, or as soon as a work is queued or a job
// completes.
#pragma once

#include "platform/os/Event.h"
#include "render/QemRenderList.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

struct QemRenderContext;
class QemRenderJob;
class QemRenderThreadPool;

class QemRenderThread : public QemRenderListElement {
public:
    QemRenderThread(QemRenderThreadPool* pool, std::int32_t deviceType);
    // The main loop; returns 0.
    virtual int Run();
    // Called once when the thread starts.
    virtual void OnStart() {}

    std::int32_t DeviceType() const { return mDeviceType; }

private:
    friend class QemRenderThreadPool;
    std::thread mThread;
    std::atomic<bool> mStop{false};
    bool mStarted = false;  // an operating-system thread exists
    QemRenderThreadPool* mPool;
    std::int32_t mDeviceType;
};

class QemRenderCPUThread : public QemRenderThread {
public:
    explicit QemRenderCPUThread(QemRenderThreadPool* pool) : QemRenderThread(pool, 1) {}
};

class QemRenderGPUThread : public QemRenderThread {
public:
    explicit QemRenderGPUThread(QemRenderThreadPool* pool) : QemRenderThread(pool, 2) {}
};

class QemRenderThreadPool {
public:
    // Starts the workers; when a thread cannot be made (logged) the pool
    // runs with those it has, so StartedCount may be lower than asked.
    QemRenderThreadPool(QemRenderContext* context, int cpuWorkers, int gpuWorkers);
    // Stops every worker after the job it runs and joins it; jobs still
    // queued are not run.
    ~QemRenderThreadPool();
    QemRenderThreadPool(const QemRenderThreadPool&) = delete;
    QemRenderThreadPool& operator=(const QemRenderThreadPool&) = delete;

    int StartedCount() const { return mStartedCount; }

    // A work was queued or the owner kicks: the workers look for jobs.
    void Wake();
    // The next job for a worker of the device type, or null. generation
    // (optional) receives the pool's change count for Idle.
    QemRenderJob* FetchJob(std::int32_t deviceType, std::uint64_t* generation = nullptr);
    // Reports a job that has run.
    void JobReady(QemRenderJob* job);
    // Waits up to 2 ms, or until the pool changes after generation.
    void Idle(std::uint64_t generation);

private:
    friend class QemRenderThread;
    void Changed();  // under mLock

    QemRenderContext* mContext;
    std::mutex mLock;  // the pool lock
    qemos::ManualResetEvent mStartEvent;
    qemos::ManualResetEvent mWorkEvent;
    int mStartedCount = 0;
    QemRenderList mThreads;
    bool mWorkSignalled = false;
    bool mShuttingDown = false;
    // Idle polling: bumped when a work is queued or a job completes.
    std::condition_variable mPollChanged;
    std::uint64_t mGeneration = 0;
    int mPollers = 0;
};
