#include "platform/os/Event.h"

namespace qemos {

void ManualResetEvent::Set()
{
    // Notified under the lock: a waiter that owns the event may destroy it as
    // soon as its wait returns.
    std::lock_guard<std::mutex> lock(mMutex);
    mSet = true;
    mChanged.notify_all();
}

void ManualResetEvent::Reset()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mSet = false;
}

bool ManualResetEvent::IsSet() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mSet;
}

void ManualResetEvent::Wait() const
{
    std::unique_lock<std::mutex> lock(mMutex);
    mChanged.wait(lock, [this] { return mSet; });
}

bool ManualResetEvent::WaitFor(std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, timeout, [this] { return mSet; });
}

}  // namespace qemos
