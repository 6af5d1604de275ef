// Integer arithmetic of the clip rules on values that may come from any
// document: conversions from floating point saturate at the limits of
// int64 (NaN gives 0), and sums of stored 64-bit values wrap instead of
// overflowing.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace bc {
namespace clipmath {

// Truncation toward zero.
inline std::int64_t Trunc(double x)
{
    if (std::isnan(x))
        return 0;
    if (x >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (x <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

// Add 0.5, then truncate toward zero.
inline std::int64_t Nearest(double x)
{
    return Trunc(x + 0.5);
}

inline std::int64_t Add(std::int64_t a, std::int64_t b)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

inline std::int64_t Sub(std::int64_t a, std::int64_t b)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

// The low 32 bits, as the stored 32-bit indexes combine.
inline std::int32_t Wrap32(std::int64_t value)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

}  // namespace clipmath
}  // namespace bc
