// Helpers of the render tests: a deadline wait and a latch.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace rendertest {

// Waits for a condition for at most ten seconds.
template <typename Predicate>
bool WaitFor(Predicate predicate)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A gate that a test opens once: work waits behind it.
class Latch {
public:
    void Open()
    {
        std::lock_guard<std::mutex> hold(mMutex);
        mOpen = true;
        mCondition.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> hold(mMutex);
        mCondition.wait(hold, [this] { return mOpen; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    bool mOpen = false;
};

}  // namespace rendertest
