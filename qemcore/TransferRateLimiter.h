// QemCore::TransferRateLimiter slows a sequence of transfers down to a byte
// rate: after each block the writer reports its bytes, and the limiter puts
// the writer's thread to sleep while the bytes so far are ahead of the rate.
#pragma once

#include <cstdint>

namespace QemCore {

// The time source of a rate limiter: a monotonic microsecond clock and a
// sleep of the calling thread. The system clock serves unless a test hands in
// its own.
class RateLimiterClock {
public:
    virtual ~RateLimiterClock() = default;
    virtual std::int64_t NowMicroseconds() = 0;
    virtual void SleepMilliseconds(std::int64_t milliseconds) = 0;

    // steady_clock and std::this_thread::sleep_for.
    static RateLimiterClock& System();
};

class TransferRateLimiter {
public:
    // bytesPerSecond <= 0 means unlimited. The start time is taken now.
    explicit TransferRateLimiter(int bytesPerSecond, RateLimiterClock& clock = RateLimiterClock::System());

    // Adds bytes to the running total; with a positive rate, sleeps until
    // (total * 1000 + 500) / rate milliseconds have passed since the start.
    // Always true.
    bool Add(std::int64_t bytes);
    // The same, under the name the pixel conversion layer uses.
    bool Account(std::int64_t bytes) { return Add(bytes); }

    std::int64_t Total() const { return mTotal; }

private:
    RateLimiterClock& mClock;
    int mRate;
    std::int64_t mStart;
    std::int64_t mTotal = 0;
};

// The write-rate limiter under the name of the pixel conversion layer.
using RateLimiter = TransferRateLimiter;

}  // namespace QemCore
