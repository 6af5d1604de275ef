/*
 * Runs a context's jobs on worker threads that the pool owns. Workers wait at the start event,
 * then loop: wait for the work event, fetch a job under mLock, run it unlocked and report it
 * through JobReady, or pause in Idle when there was none. Wake and JobReady bump a generation
 * count that lets Idle notice changes made since the fetch.
 */
#include "render/QemRenderThreadPool.h"

#include "render/QemRenderContext.h"
#include "render/QemRenderWork.h"
#include "render/RenderLog.h"

#include <chrono>
#include <new>
#include <string>
#include <system_error>

QemRenderThread::QemRenderThread(QemRenderThreadPool* pool, std::int32_t deviceType)
    : mPool(pool), mDeviceType(deviceType)
{
}

int QemRenderThread::Run()
{
    OnStart();
    if (mStop.load())
        return 0;
    // Holds the worker until the constructor has finished filling the thread list and the thread's
    // own fields.
    mPool->mStartEvent.Wait();
    if (mStop.load())
        return 0;
    while (!mStop.load()) {
        mPool->mWorkEvent.Wait();
        if (mStop.load())
            break;
        std::uint64_t generation = 0;
        QemRenderJob* job = mPool->FetchJob(mDeviceType, &generation);
        if (job) {
            job->Run();
            mPool->JobReady(job);
        } else {
            mPool->Idle(generation);
        }
    }
    return 0;
}

QemRenderThreadPool::QemRenderThreadPool(QemRenderContext* context, int cpuWorkers, int gpuWorkers)
    : mContext(context)
{
    // A thread that cannot be made is skipped and the pool runs with fewer;
    // once one fails the rest are not tried (and not logged one by one).
    auto start = [this](QemRenderThread* thread) {
        if (!thread) {
            QEMRENDER_LOG(QemCore::LogError, "QemRenderThreadPool - worker thread object not allocated");
            return false;
        }
        try {
            // The object belongs to the pool from here on: deleted below if the start fails,
            // otherwise by the destructor after the join.
            thread->mThread = std::thread([thread] { thread->Run(); });
        } catch (const std::system_error& e) {
            QEMRENDER_LOG(QemCore::LogError,
                          (std::string("QemRenderThreadPool - worker thread not started: ") + e.what()).c_str());
            delete thread;
            return false;
        }
        thread->mStarted = true;
        mThreads.Append(thread);
        ++mStartedCount;
        return true;
    };
    bool ok = true;
    for (int i = 0; i < cpuWorkers && ok; ++i)
        ok = start(new (std::nothrow) QemRenderCPUThread(this));
    for (int i = 0; i < gpuWorkers && ok; ++i)
        ok = start(new (std::nothrow) QemRenderGPUThread(this));
    mStartEvent.Set();
}

QemRenderThreadPool::~QemRenderThreadPool()
{
    // Every worker is told to stop before the first is joined, so that no
    // worker starts another queued job while the others are being joined.
    {
        std::lock_guard<std::mutex> lock(mLock);
        mShuttingDown = true;
        for (QemRenderListElement* e = mThreads.Head(); e; e = e->Next())
            static_cast<QemRenderThread*>(e)->mStop.store(true);
        mPollChanged.notify_all();
    }
    mStartEvent.Set();
    mWorkEvent.Set();
    // Joined without mLock, because a worker finishing its job needs that lock in JobReady and
    // would otherwise block the join forever.
    while (QemRenderListElement* head = mThreads.Head()) {
        auto* thread = static_cast<QemRenderThread*>(head);
        mThreads.Remove(thread);
        if (thread->mThread.joinable())
            thread->mThread.join();
        thread->mStarted = false;
        delete thread;
    }
}

void QemRenderThreadPool::Changed()
{
    ++mGeneration;
    if (mPollers > 0)
        mPollChanged.notify_all();
}

void QemRenderThreadPool::Wake()
{
    // Sharing the lock with FetchJob keeps its Reset from wiping out a wake that arrives during
    // the search.
    std::lock_guard<std::mutex> lock(mLock);
    mWorkSignalled = true;
    mWorkEvent.Set();
    Changed();
}

QemRenderJob* QemRenderThreadPool::FetchJob(std::int32_t deviceType, std::uint64_t* generation)
{
    std::lock_guard<std::mutex> lock(mLock);
    // Read under the same lock as the search: if a job completes before the worker reaches Idle,
    // the count has moved on, say from 7 to 8, and Idle(7) returns at once.
    if (generation)
        *generation = mGeneration;
    bool found = false;
    QemRenderJob* job = mContext->FindJob(found, deviceType);
    if (job) {
        // Reopens the event for the other workers if an earlier empty search had closed it.
        if (!mWorkSignalled) {
            mWorkEvent.Set();
            mWorkSignalled = true;
        }
    } else if (!found) {
        // Nothing active at all: the workers sleep until Wake.
        mWorkSignalled = false;
        // A reset after the destructor's Set would leave workers asleep and the join waiting.
        if (!mShuttingDown)
            mWorkEvent.Reset();
    }
    return job;
}

void QemRenderThreadPool::JobReady(QemRenderJob* job)
{
    auto* work = static_cast<QemRenderWorkCPU*>(job->Work());
    bool signal = false;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (work) {
            if (work->JobDone(job, &signal)) {
                mWorkEvent.Set();
                mWorkSignalled = true;
            }
            // Done for every finished job with a work, as its completion may make another job
            // startable.
            Changed();
        }
    }
    // Reported and signalled with no library lock held: the callbacks may
    // call back into the library.
    if (!work)
        qemrender_message(mContext, "QemRenderThreadPool::JobReady - no work available\n");
    else if (signal)
        mContext->SignalFinished(work);
}

void QemRenderThreadPool::Idle(std::uint64_t generation)
{
    std::unique_lock<std::mutex> lock(mLock);
    // Counted under mLock, so Changed can skip the notification when nobody is waiting.
    ++mPollers;
    mPollChanged.wait_for(lock, std::chrono::milliseconds(2),
                          [&] { return mGeneration != generation || mShuttingDown; });
    --mPollers;
}
