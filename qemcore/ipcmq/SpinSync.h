// The spin lock and the notifying side of the spin condition that live in a
// queue segment, shared with the receiving program. Every wait is bounded:
// a peer holds these locks for a few instructions, so a lock held past the
// deadline belongs to a peer that died, and the caller gives up instead of
// hanging.
#pragma once

#include "qemcore/ipcmq/Segment.h"

#include <chrono>
#include <cstdint>

namespace ipcmq {
namespace detail {

using Deadline = std::chrono::steady_clock::time_point;

// How long an operation waits for a ring or slot lock.
constexpr std::chrono::milliseconds kLockPatience{2000};
// How long a send waits to hand a wake-up to a waiting receiver.
constexpr std::chrono::milliseconds kNotifyPatience{200};

inline Deadline DeadlineIn(std::chrono::milliseconds patience)
{
    return std::chrono::steady_clock::now() + patience;
}

// Compare-and-exchange 0 -> 1, with back-off, until the deadline.
bool SpinLock(std::uint32_t* word, Deadline deadline);
// Compare-and-exchange 1 -> 0.
void SpinUnlock(std::uint32_t* word);

enum class NotifyResult { Nobody, Notified, Skipped };

// Wakes one receiver waiting on the ring's condition: takes the entry lock;
// without waiters releases it; otherwise sets the command from 0 to 1 and
// leaves the entry lock to the woken receiver. Skipped when the entry lock
// or the command cannot be had before the deadline.
NotifyResult NotifyOne(const Ring& ring, Deadline deadline);

}  // namespace detail
}  // namespace ipcmq
