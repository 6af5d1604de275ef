// A monotonic clock in microseconds for measuring how long an operation took.
#pragma once

#include <chrono>
#include <cstdint>

namespace QemCore {

// Microseconds of a monotonic clock with an arbitrary origin: only the
// difference of two readings means something.
inline std::int64_t GetMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace QemCore
