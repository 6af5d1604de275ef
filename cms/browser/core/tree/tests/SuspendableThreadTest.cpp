/*
 * Runs a thread subclass whose hooks count their calls into a Record, and checks from the test's
 * own thread how starting, quitting, stopping and destroying it play out. Start leads to
 * ThreadInit on the new thread; a quit from elsewhere than Stop leaves the thread parked but still
 * running; Stop(true) returns once it has finished, with ThreadExit counted. The atomics in Record
 * are the only state the hooks share with the tests, which poll them through WaitUntil. Every
 * Record is declared before its thread and so outlives it.
 */
#include "cms/browser/core/tree/SuspendableThread.h"

#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// What a test thread did; kept outside the thread object, which may be gone.
struct Record {
    std::atomic<int> inits{0};
    std::atomic<int> exits{0};
    std::atomic<bool> holdInit{false};  // ThreadInit waits while set
    std::atomic<bool> initEntered{false};
    std::atomic<QThread*> ranOn{nullptr};
};

class TestThread : public cms::SuspendableThread {
public:
    explicit TestThread(Record& record, bool stopOnDestruction = true)
        : mRecord(record), mStopOnDestruction(stopOnDestruction)
    {
    }
    ~TestThread() override
    {
        // Must happen here and not be left to the base destructor: by then ThreadExit no longer
        // dispatches to this class, so exits would stay 0.
        if (mStopOnDestruction)
            Stop(true);
    }

protected:
    void ThreadInit() override
    {
        mRecord.ranOn = QThread::currentThread();
        // Set after ranOn, so a test that has seen initEntered can also read ranOn.
        mRecord.initEntered = true;
        qemtest::WaitUntil([&] { return !mRecord.holdInit.load(); });
        // Counted last, so inits == 1 means the hook has passed the hold.
        ++mRecord.inits;
    }
    void ThreadExit() override { ++mRecord.exits; }

private:
    Record& mRecord;
    const bool mStopOnDestruction;
};

class SuspendableThreadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!QCoreApplication::instance()) {
            // Static because QCoreApplication keeps references to argc and argv for as long as it
            // lives.
            static int argc = 1;
            static char name[] = "cms_browser_core_tests";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
    }
    Record record;
};

TEST_F(SuspendableThreadTest, StopRightAfterStartEndsWithoutParking)
{
    TestThread thread(record);
    // Set before Start, or ThreadInit could run through before the hold is seen.
    record.holdInit = true;
    thread.Start();
    ASSERT_TRUE(qemtest::WaitUntil([&] { return record.initEntered.load(); }));
    // ThreadInit still runs; the stop must survive until the loop has run.
    std::thread releaser([&] {
        qemtest::WaitUntil([&] { return thread.isRunning(); });
        record.holdInit = false;
    });
    // Blocks this thread until the end, which is why a second thread has to lift the hold.
    thread.Stop(true);
    releaser.join();
    EXPECT_TRUE(thread.isFinished());
    EXPECT_FALSE(thread.IsParked());
    EXPECT_EQ(record.inits, 1);
    EXPECT_EQ(record.exits, 1);
    EXPECT_NE(record.ranOn.load(), QThread::currentThread());
}

TEST_F(SuspendableThreadTest, StopWithoutAnyDelay)
{
    for (int i = 0; i < 20; ++i) {
        // A fresh record each round keeps the expected counts at exactly 1.
        Record r;
        TestThread thread(r);
        thread.Start();
        thread.Stop(true);
        EXPECT_TRUE(thread.isFinished());
        EXPECT_EQ(r.inits, 1);
        EXPECT_EQ(r.exits, 1);
    }
}

TEST_F(SuspendableThreadTest, AForeignQuitParksAndStopWakes)
{
    TestThread thread(record);
    thread.Start();
    ASSERT_TRUE(qemtest::WaitUntil([&] { return record.inits.load() == 1; }));
    thread.quit();  // from elsewhere than Stop
    ASSERT_TRUE(qemtest::WaitUntil([&] { return thread.IsParked(); }));
    EXPECT_TRUE(thread.isRunning());
    // Parking is not an end: the exit hook waits for the Stop below.
    EXPECT_EQ(record.exits, 0);
    thread.Stop(true);
    EXPECT_TRUE(thread.isFinished());
    EXPECT_FALSE(thread.IsParked());
    EXPECT_EQ(record.exits, 1);
}

TEST_F(SuspendableThreadTest, SecondStopAndRestart)
{
    TestThread thread(record);
    thread.Stop(true);  // not running: nothing
    thread.Start();
    thread.Start();  // running: nothing
    thread.Stop(false);
    thread.Stop(true);  // waits for the end of the first
    EXPECT_TRUE(thread.isFinished());
    thread.Stop(true);  // no longer running: returns at once
    // Three stops around one run still give one exit.
    EXPECT_EQ(record.exits, 1);
    thread.Start();
    ASSERT_TRUE(qemtest::WaitUntil([&] { return record.inits.load() == 2; }));
    thread.Stop(true);
    EXPECT_EQ(record.exits, 2);
}

TEST_F(SuspendableThreadTest, DestroyingARunningThreadStopsIt)
{
    QemLog::Capture capture;
    {
        auto thread = std::make_unique<TestThread>(record, false);
        thread->Start();
        ASSERT_TRUE(qemtest::WaitUntil([&] { return record.inits.load() == 1; }));
    }
    EXPECT_TRUE(capture.Has("SuspendableThread destroyed while running: stopping it."));
    EXPECT_EQ(record.exits, 0);  // the derived part was gone: no hook ran

    // A second record, since inits in the first is already 1 and the wait below would pass at
    // once.
    Record parked;
    {
        auto thread = std::make_unique<TestThread>(parked, false);
        thread->Start();
        ASSERT_TRUE(qemtest::WaitUntil([&] { return parked.inits.load() == 1; }));
        thread->quit();
        ASSERT_TRUE(qemtest::WaitUntil([&] { return thread->IsParked(); }));
    }
    EXPECT_EQ(parked.exits, 0);
}

}  // namespace
