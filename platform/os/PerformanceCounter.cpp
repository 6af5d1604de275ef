#include "platform/os/PerformanceCounter.h"

#include <ctime>

namespace qemos {

std::uint64_t PerformanceCounter()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(now.tv_nsec);
}

std::uint64_t PerformanceFrequency()
{
    return 1000000000ull;
}

}  // namespace qemos
