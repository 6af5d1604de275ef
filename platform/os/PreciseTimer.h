// A one-shot timer of the steady clock, precise to well below a
// millisecond (where Windows code sets a waitable timer): its expiry makes
// a descriptor readable, so an event loop that waits on descriptors wakes
// at the time asked for instead of at the next whole millisecond.
//
// Functions that can fail return 0 on success and an errno value otherwise.
#pragma once

#include <cstdint>

namespace qemos {

class PreciseTimer {
public:
    PreciseTimer();
    ~PreciseTimer();
    PreciseTimer(const PreciseTimer&) = delete;
    PreciseTimer& operator=(const PreciseTimer&) = delete;

    // Whether the timer could be made (its descriptor is valid), and the
    // error when it could not.
    bool IsValid() const { return mFd >= 0; }
    int Error() const { return mError; }
    // Readable once the timer has expired, until Acknowledge.
    int Descriptor() const { return mFd; }
    // Expires at steadyNs, a time of std::chrono::steady_clock in
    // nanoseconds (a time already past expires at once); replaces what was
    // armed before.
    int ArmAt(std::int64_t steadyNs);
    int Disarm();
    // Takes the expiry, so the descriptor is no longer readable; true when
    // the timer had expired.
    bool Acknowledge();

private:
    int mFd = -1;
    int mError = 0;
};

}  // namespace qemos
