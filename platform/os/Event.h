// A manual-reset event in place of the Windows event object: once set it
// stays set, and every waiter passes, until it is reset. Built on a mutex and
// a condition variable; callable from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qemos {

class ManualResetEvent {
public:
    explicit ManualResetEvent(bool initiallySet = false) : mSet(initiallySet) {}
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    // Sets the event and wakes every waiter.
    void Set();
    // Clears the event; later waits block until the next Set.
    void Reset();
    bool IsSet() const;
    // Blocks until the event is set.
    void Wait() const;
    // Blocks until the event is set or the timeout passes; true when set.
    bool WaitFor(std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    bool mSet;
};

}  // namespace qemos
