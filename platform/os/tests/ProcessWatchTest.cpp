// A child's end seen through a descriptor an event loop can wait on, with
// its exit status; the precise timer's descriptor readable at the time
// armed, not before.
#include "platform/os/PreciseTimer.h"
#include "platform/os/Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <poll.h>

namespace {

// Whether fd becomes readable within ms.
bool Readable(int fd, int ms)
{
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, ms) == 1 && (entry.revents & POLLIN) != 0;
}

TEST(ProcessWatch, TheDescriptorTellsOfTheEndAndTheStatusFollows)
{
    struct Case {
        const char* script;
        int exitCode;
    };
    const Case cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -9 $$", 128 + 9}};
    for (const Case& c : cases) {
        int pid = -1;
        ASSERT_EQ(qemos::SpawnProcess({"/bin/sh", "-c", c.script}, pid), 0);
        int fd = -1;
        ASSERT_EQ(qemos::WatchProcess(pid, fd), 0);
        ASSERT_TRUE(Readable(fd, 10000)) << c.script;
        bool ended = false;
        int exitCode = -1;
        ASSERT_EQ(qemos::TryWaitProcess(pid, ended, exitCode), 0);
        EXPECT_TRUE(ended) << c.script;
        EXPECT_EQ(exitCode, c.exitCode) << c.script;
        EXPECT_EQ(qemos::ClosePipe(fd), 0);
    }
    // A child still running has not ended; collected once it has. The shell
    // becomes sleep (exec): a sleep forked by it would outlive the kill,
    // holding the test's output open for its 30 s.
    int pid = -1;
    ASSERT_EQ(qemos::SpawnProcess({"/bin/sh", "-c", "exec sleep 30"}, pid), 0);
    bool ended = true;
    int exitCode = -1;
    EXPECT_EQ(qemos::TryWaitProcess(pid, ended, exitCode), 0);
    EXPECT_FALSE(ended);
    EXPECT_EQ(qemos::TerminateProcess(pid, 10000), 0);
}

TEST(PreciseTimer, ReadableAtTheTimeArmedNotBefore)
{
    qemos::PreciseTimer timer;
    ASSERT_TRUE(timer.IsValid()) << timer.Error();
    using Clock = std::chrono::steady_clock;
    for (const auto delay : {std::chrono::microseconds(2500), std::chrono::microseconds(700)}) {
        const auto due = Clock::now() + delay;
        ASSERT_EQ(timer.ArmAt(std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count()),
                  0);
        ASSERT_TRUE(Readable(timer.Descriptor(), 10000));
        EXPECT_GE(Clock::now(), due);
        EXPECT_TRUE(timer.Acknowledge());
        EXPECT_FALSE(Readable(timer.Descriptor(), 0)) << "taken";
    }
    // Disarmed, it stays quiet; a time already past expires at once.
    ASSERT_EQ(timer.ArmAt(std::chrono::duration_cast<std::chrono::nanoseconds>(
                              (Clock::now() + std::chrono::milliseconds(5)).time_since_epoch())
                              .count()),
              0);
    ASSERT_EQ(timer.Disarm(), 0);
    EXPECT_FALSE(Readable(timer.Descriptor(), 20));
    ASSERT_EQ(timer.ArmAt(1), 0);
    EXPECT_TRUE(Readable(timer.Descriptor(), 10000));
}

}  // namespace
