/*
 * Paces a writer against its average rate since construction, not block by block, so a slow
 * stretch earns credit that later blocks use up without sleeping.
 */
#include "qemcore/TransferRateLimiter.h"

#include <chrono>
#include <thread>

namespace QemCore {

namespace {

class SystemClock final : public RateLimiterClock {
public:
    std::int64_t NowMicroseconds() override
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void SleepMilliseconds(std::int64_t milliseconds) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

}  // namespace

RateLimiterClock& RateLimiterClock::System()
{
    static SystemClock clock;
    return clock;
}

TransferRateLimiter::TransferRateLimiter(int bytesPerSecond, RateLimiterClock& clock)
    : mClock(clock), mRate(bytesPerSecond), mStart(clock.NowMicroseconds())
{
}

bool TransferRateLimiter::Add(std::int64_t bytes)
{
    mTotal += bytes;
    if (mRate <= 0)
        return true;
    const std::int64_t elapsed = (mClock.NowMicroseconds() - mStart) / 1000;
    // At 1000000 bytes per second a total of 500000 is due at 500000500 / 1000000 = 500 ms; with
    // 200 ms elapsed the thread sleeps for 300 ms.
    const std::int64_t due = (mTotal * 1000 + 500) / mRate;
    if (due > elapsed)
        mClock.SleepMilliseconds(due - elapsed);
    return true;
}

}  // namespace QemCore
