/*
 * Checks that a manual-reset event lets all its waiters through and stays set until it is reset,
 * and that the usable processor count follows the calling thread's affinity mask. The tests join
 * their threads before reading what those left behind.
 */
#include "platform/os/Event.h"
#include "platform/os/SystemInfo.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(ManualResetEvent, StaysSetForEveryWaiterUntilReset)
{
    qemos::ManualResetEvent event;
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.WaitFor(1ms));

    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            event.Wait();
            ++passed;
        });
    // Waiters that reach Wait only after this call pass too, since the event stays set; no start
    // order is needed.
    event.Set();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(passed.load(), 4);
    EXPECT_TRUE(event.WaitFor(0ms));

    event.Reset();
    EXPECT_FALSE(event.IsSet());
    EXPECT_TRUE(qemos::ManualResetEvent(true).IsSet());
}

TEST(SystemInfo, UsableProcessorsFollowTheAffinityMask)
{
    // Affinity is per thread: a thread limited to two processors counts two,
    // as a process in a two-core container does.
    if (qemos::OnlineProcessorCount() < 2)
        GTEST_SKIP() << "needs two processors";
    long counted = 0;
    // A thread of its own takes the narrowed mask, so the test's own thread keeps its processors.
    std::thread limited([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        sched_getaffinity(0, sizeof(set), &set);
        cpu_set_t two;
        CPU_ZERO(&two);
        int kept = 0;
        // Picks from the processors already allowed: a mask of 3, 5 and 6 gives 3 and 5.
        for (int cpu = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
            if (CPU_ISSET(cpu, &set)) {
                CPU_SET(cpu, &two);
                ++kept;
            }
        }
        if (kept == 2 && sched_setaffinity(0, sizeof(two), &two) == 0)
            counted = qemos::UsableProcessorCount();
    });
    limited.join();
    EXPECT_EQ(counted, 2);
    EXPECT_GE(qemos::UsableProcessorCount(), 1);
}

}  // namespace
