// How File::Open turns its mode flags into a request to the system; kept
// apart so that the table can be checked on its own.
#pragma once

#include "platform/os/FileHandle.h"

#include <cstdint>

namespace vastrelon {
namespace detail {

// The flags after the unbuffered-by-volume choice: with a suitable volume
// unbuffered and sequential are set, otherwise unbuffered is cleared.
std::uint32_t AdjustUnbufferedMode(std::uint32_t mode, bool volumeSuitsUnbuffered);

// Access, creation, direct I/O and access hint of mode flags.
qemos::FileOpenRequest OpenRequestForMode(std::uint32_t mode);

} // namespace detail
} // namespace vastrelon
