#include "platform/os/PreciseTimer.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace qemos {

PreciseTimer::PreciseTimer()
{
    // CLOCK_MONOTONIC is the clock of std::chrono::steady_clock here.
    mFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (mFd < 0)
        mError = errno;
}

PreciseTimer::~PreciseTimer()
{
    if (mFd >= 0)
        close(mFd);
}

int PreciseTimer::ArmAt(std::int64_t steadyNs)
{
    if (mFd < 0)
        return mError != 0 ? mError : EBADF;
    // 0 would disarm: a time at or before the clock's start expires at its
    // first nanosecond.
    if (steadyNs < 1)
        steadyNs = 1;
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(steadyNs / 1000000000);
    spec.it_value.tv_nsec = static_cast<long>(steadyNs % 1000000000);
    return timerfd_settime(mFd, TFD_TIMER_ABSTIME, &spec, nullptr) == 0 ? 0 : errno;
}

int PreciseTimer::Disarm()
{
    if (mFd < 0)
        return mError != 0 ? mError : EBADF;
    itimerspec spec{};
    return timerfd_settime(mFd, 0, &spec, nullptr) == 0 ? 0 : errno;
}

bool PreciseTimer::Acknowledge()
{
    if (mFd < 0)
        return false;
    std::uint64_t expiries = 0;
    for (;;) {
        const ssize_t n = read(mFd, &expiries, sizeof expiries);
        if (n == static_cast<ssize_t>(sizeof expiries))
            return expiries > 0;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

}  // namespace qemos
