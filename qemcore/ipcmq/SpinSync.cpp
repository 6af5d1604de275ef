/*
 * Implements a lock and a wake-up on plain 32-bit words by atomic compare-and-exchange. SpinLock
 * turns 0 into 1 and backs off between attempts; NotifyOne builds on it, taking the entry lock
 * first and only then looking at the waiters and the command. The entry lock is given back on each
 * path of NotifyOne except success.
 */
#include "qemcore/ipcmq/SpinSync.h"

#include <thread>

namespace ipcmq {
namespace detail {

namespace {

// The back-off of a spin wait: a few busy rounds, then yielding, then short
// sleeps.
class Backoff {
public:
    void Wait()
    {
        if (mRound < 16) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        } else if (mRound < 64) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        ++mRound;
    }

private:
    unsigned mRound = 0;
};

bool CompareExchange(std::uint32_t* word, std::uint32_t expected, std::uint32_t desired)
{
    // A failed exchange writes the value found into expected, a by-value parameter, so the
    // caller's loop starts from the same value again.
    return __atomic_compare_exchange_n(word, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

}  // namespace

bool SpinLock(std::uint32_t* word, Deadline deadline)
{
    Backoff backoff;
    while (!CompareExchange(word, 0, 1)) {
        // Tested only after a failed attempt, so a free lock is taken even past the deadline.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        backoff.Wait();
    }
    return true;
}

void SpinUnlock(std::uint32_t* word)
{
    CompareExchange(word, 1, 0);
}

NotifyResult NotifyOne(const Ring& ring, Deadline deadline)
{
    std::uint32_t* entry = ring.Word(kRingEntryLock);
    if (!SpinLock(entry, deadline))
        return NotifyResult::Skipped;
    if (__atomic_load_n(ring.Word(kRingWaiters), __ATOMIC_ACQUIRE) == 0) {
        SpinUnlock(entry);
        return NotifyResult::Nobody;
    }
    Backoff backoff;
    while (!CompareExchange(ring.Word(kRingCommand), 0, 1)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            SpinUnlock(entry);
            return NotifyResult::Skipped;
        }
        backoff.Wait();
    }
    // The entry lock stays taken: the woken receiver releases it.
    return NotifyResult::Notified;
}

}  // namespace detail
}  // namespace ipcmq
