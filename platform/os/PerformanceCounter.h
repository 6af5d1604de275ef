// The high-resolution counter where the Windows code uses
// QueryPerformanceCounter and QueryPerformanceFrequency: CLOCK_MONOTONIC in
// nanoseconds, so the frequency is always 10^9 ticks per second. Every
// process of the machine reads the same counter, which is what lets one
// process time-stamp entries that another process reads.
#pragma once

#include <cstdint>

namespace qemos {

// The counter now, in ticks.
std::uint64_t PerformanceCounter();

// Ticks per second.
std::uint64_t PerformanceFrequency();

}  // namespace qemos
