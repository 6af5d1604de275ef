#include "cms/browser/core/tree/SuspendableThread.h"

#include "cms/browser/core/tree/Log.h"

#include <chrono>
#include <thread>

namespace cms {

SuspendableThread::SuspendableThread() : QThread(nullptr) {}

SuspendableThread::~SuspendableThread()
{
    if (!isRunning())
        return;
    // Qt ends the process when a running QThread is destroyed; this one is
    // stopped and waited for instead.
    Log::Write(QStringLiteral("SuspendableThread destroyed while running: stopping it."), QStringLiteral("system"),
               LogLevel::Warning);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mDestroying = true;
    }
    Stop(true);
}

void SuspendableThread::Start()
{
    if (isRunning())
        return;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopRequested = false;
        mLoopIdle = false;
    }
    start(QThread::InheritPriority);
}

void SuspendableThread::Stop(bool wait)
{
    if (!isRunning())
        return;
    std::unique_lock<std::mutex> lock(mMutex);
    if (mStopRequested && !mParked) {
        lock.unlock();
        if (wait)
            WaitForEnd();
        return;
    }
    mStopRequested = true;
    // A quit asked for before the event loop runs may be lost: ask again
    // until the loop has run and returned.
    while (!mLoopIdle) {
        lock.unlock();
        quit();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lock.lock();
    }
    if (mParked)
        mWake.notify_all();
    lock.unlock();
    if (wait)
        WaitForEnd();
}

bool SuspendableThread::IsParked() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mParked;
}

void SuspendableThread::WaitForEnd()
{
    QThread::wait();
    // Orders what the thread did last before what the caller does next, in
    // a way the thread sanitizer sees (QThread::wait does not show it).
    std::lock_guard<std::mutex> lock(mMutex);
}

void SuspendableThread::run()
{
    std::unique_lock<std::mutex> lock(mMutex);
    if (!mDestroying) {
        lock.unlock();
        ThreadInit();
        lock.lock();
    }
    while (!mStopRequested) {
        mLoopIdle = false;
        lock.unlock();
        exec();
        lock.lock();
        mLoopIdle = true;
        if (mStopRequested)
            break;
        mParked = true;
        mWake.wait(lock);
        mParked = false;
    }
    mLoopIdle = true;
    const bool runExit = !mDestroying;
    lock.unlock();
    if (runExit)
        ThreadExit();
    lock.lock();  // see WaitForEnd
}

}  // namespace cms
