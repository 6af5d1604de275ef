// The worker pool of a render context, with real threads.
#include "render/QemRenderContext.h"
#include "render/QemRenderWork.h"
#include "render/qemrender.h"

#include "platform/os/Event.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

QemRenderContext* Init(int threads)
{
    QemRenderConfig config{threads, 0.0f, 0, nullptr};
    return qemrender_init(QEMRENDER_CONFIG_VERSION, &config);
}

// Holds every caller until count have arrived, or the deadline passes.
class Gate {
public:
    explicit Gate(int count) : mCount(count) {}
    bool ArriveAndWait()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        if (++mArrived >= mCount)
            mAll.notify_all();
        return mAll.wait_for(lock, 10s, [this] { return mArrived >= mCount; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mAll;
    int mCount;
    int mArrived = 0;
};

// Records which thread rendered which band.
class BandWork : public QemRenderWorkByLines {
public:
    BandWork(QemRenderContext* context, int lines) : QemRenderWorkByLines(context) { Split(lines); }
    void RenderLines(int first, int end) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mBands.push_back({first, end, std::this_thread::get_id()});
    }
    struct Band {
        int first, end;
        std::thread::id thread;
    };
    std::mutex mMutex;
    std::vector<Band> mBands;
};

TEST(RenderPool, FullHdWorkRunsInEightBandsOnTheWorkers)
{
    QemRenderContext* context = Init(8);
    ASSERT_NE(context, nullptr);
    BandWork work(context, 1080);
    work.Queue(5);
    EXPECT_EQ(work.Execute(), 0);
    ASSERT_EQ(work.mBands.size(), 8u);
    std::sort(work.mBands.begin(), work.mBands.end(),
              [](const BandWork::Band& a, const BandWork::Band& b) { return a.first < b.first; });
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(work.mBands[i].first, i * 135);
        EXPECT_EQ(work.mBands[i].end, (i + 1) * 135);
        EXPECT_NE(work.mBands[i].thread, std::this_thread::get_id());
    }
    qemrender_close(context);
}

// Every slice waits for all others, so each runs on its own worker; each
// records its worker's CPU clock.
class ClockWork : public QemRenderWorkSlice {
public:
    ClockWork(QemRenderContext* context, int slices, Gate* gate)
        : QemRenderWorkSlice(context, slices), mGate(gate), mClocks(slices)
    {
        Split();
    }
    void RenderSlice(int index, int) override
    {
        if (!mGate->ArriveAndWait())
            SetResult(QEMRENDER_INTERNAL_ERROR);
        pthread_getcpuclockid(pthread_self(), &mClocks[index]);
    }
    Gate* mGate;
    std::vector<clockid_t> mClocks;
};

double CpuMilliseconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

TEST(RenderPool, IdleWorkersUseNoProcessorTime)
{
    QemRenderContext* context = Init(8);
    ASSERT_NE(context, nullptr);
    Gate gate(8);
    ClockWork work(context, 8, &gate);
    ASSERT_EQ(work.Execute(), 0) << "all eight slices ran at once";

    // On a loaded machine a worker may still be on its way into its wait
    // when Execute returns: the window opens once the workers' clocks have
    // stood still for 50 ms (a polling worker never does; then it opens
    // after 10 s), so that only time used while idle counts.
    auto total = [&work] {
        double sum = 0;
        for (clockid_t clock : work.mClocks)
            sum += CpuMilliseconds(clock);
        return sum;
    };
    double last = total();
    auto stillSince = std::chrono::steady_clock::now();
    qemtest::WaitUntil([&] {
        const double now = total();
        if (now != last) {
            last = now;
            stillSince = std::chrono::steady_clock::now();
            return false;
        }
        return std::chrono::steady_clock::now() - stillSince >= 50ms;
    });

    // Workers blocked in their wait accrue no time; a worker polling every
    // 2 ms would accrue some on each of 200 wake-ups.
    std::vector<double> before;
    for (clockid_t clock : work.mClocks)
        before.push_back(CpuMilliseconds(clock));
    std::this_thread::sleep_for(400ms);  // the measuring window
    double used = 0;
    for (std::size_t i = 0; i < work.mClocks.size(); ++i)
        used += CpuMilliseconds(work.mClocks[i]) - before[i];
    EXPECT_LT(used, 2.0) << "milliseconds of processor time used by 8 idle workers in 400 ms";
    qemrender_close(context);
}

TEST(RenderPool, CloseJoinsEveryWorker)
{
    // A sanitizer starts a helper thread with the first thread of the
    // process: let that happen before counting.
    std::thread([] {}).join();
    const int before = qemtest::LiveThreadCount();
    QemRenderContext* context = Init(8);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(qemtest::LiveThreadCount(), before + 8);
    BandWork work(context, 64);
    EXPECT_EQ(work.Execute(), 0);
    qemrender_close(context);
    EXPECT_EQ(qemtest::LiveThreadCount(), before);
}

// Two groups of jobs split by a barrier: every job of the second group
// must see the whole first group done.
class GroupJob : public QemRenderJob {
public:
    GroupJob(QemRenderContext* c, QemRenderWork* w, std::atomic<int>* done, std::atomic<int>* early, int group)
        : QemRenderJob(c, w), mDone(done), mEarly(early), mGroup(group)
    {
    }
    void Run() override
    {
        if (mGroup == 1) {
            std::this_thread::sleep_for(1ms);  // stragglers in the first group
            ++*mDone;
        } else if (mDone->load() != 8) {
            ++*mEarly;
        }
    }

private:
    std::atomic<int>* mDone;
    std::atomic<int>* mEarly;
    int mGroup;
};

class GroupWork : public QemRenderWorkCPU {
public:
    explicit GroupWork(QemRenderContext* context) : QemRenderWorkCPU(context)
    {
        Enqueue();
        for (int i = 0; i < 8; ++i)
            AddJob(new GroupJob(context, this, &mDone, &mEarly, 1));
        AddJob(new QemRenderJobBarrierJobs(context, this));
        for (int i = 0; i < 8; ++i)
            AddJob(new GroupJob(context, this, &mDone, &mEarly, 2));
    }
    std::atomic<int> mDone{0};
    std::atomic<int> mEarly{0};
};

TEST(RenderPool, BarrierHoldsBackTheSecondGroup)
{
    QemRenderContext* context = Init(8);
    ASSERT_NE(context, nullptr);
    for (int round = 0; round < 20; ++round) {
        GroupWork work(context);
        ASSERT_EQ(work.Execute(), 0);
        EXPECT_EQ(work.mDone.load(), 8);
        EXPECT_EQ(work.mEarly.load(), 0) << "round " << round;
    }
    qemrender_close(context);
}

// Every band fails at the same moment with its own code.
class FailingWork : public QemRenderWorkByLines {
public:
    FailingWork(QemRenderContext* context, Gate* gate) : QemRenderWorkByLines(context), mGate(gate)
    {
        Split(8);
    }
    void RenderLines(int first, int) override
    {
        mGate->ArriveAndWait();
        SetResult(first + 1);
        mSeen[first] = Result();
    }
    Gate* mGate;
    int mSeen[8] = {};
};

TEST(RenderPool, FirstErrorWinsWhenJobsFailAtOnce)
{
    QemRenderContext* context = Init(8);
    ASSERT_NE(context, nullptr);
    for (int round = 0; round < 20; ++round) {
        Gate gate(8);
        FailingWork work(context, &gate);
        const int result = work.Execute();
        EXPECT_GE(result, 1);
        EXPECT_LE(result, 8);
        for (int seen : work.mSeen)
            EXPECT_EQ(seen, result) << "no job overwrote the first error";
    }
    qemrender_close(context);
}

// A small work: each band writes its lines.
class FillWork : public QemRenderWorkByLines {
public:
    FillWork(QemRenderContext* context, int* lines, int count, int value)
        : QemRenderWorkByLines(context), mLines(lines), mValue(value)
    {
        Split(count);
    }
    void RenderLines(int first, int end) override
    {
        for (int i = first; i < end; ++i)
            mLines[i] = mValue;
    }
    int* mLines;
    int mValue;
};

TEST(RenderPool, FourCallersEachRunAThousandWorks)
{
    QemRenderContext* context = Init(8);
    ASSERT_NE(context, nullptr);
    auto caller = [context](int id) {
        int lines[16];
        int failures = 0;
        for (int i = 0; i < 1000; ++i) {
            const int value = id * 100000 + i;
            FillWork work(context, lines, 16, value);
            // Half poll and collect, half execute at once.
            if (i % 2) {
                work.Queue(id + 1);
                while (!work.IsFinished()) {
                    context->Kick();
                    std::this_thread::yield();
                }
            }
            if (work.Execute() != 0)
                ++failures;
            for (int line : lines)
                failures += line != value;
        }
        return failures;
    };
    std::vector<std::future<int>> callers;
    for (int id = 0; id < 4; ++id)
        callers.push_back(std::async(std::launch::async, caller, id));
    for (auto& f : callers) {
        ASSERT_EQ(f.wait_for(30s), std::future_status::ready);
        EXPECT_EQ(f.get(), 0);
    }
    qemrender_close(context);
}

// A "setevent" callback that calls back into the library must not
// deadlock: it runs with no library lock held.
struct CallingBack {
    QemRenderContext* context;
    QemRenderWork* work;
    std::atomic<int> calls{0};
    std::atomic<bool> sawFinished{false};
};

void SetEventCallingBack(void* user, qemrender_event* event)
{
    auto* c = static_cast<CallingBack*>(user);
    c->sawFinished = c->work->IsFinished();
    c->context->Kick();
    qemrender_message(c->context, "work finished\n");
    ++c->calls;
    event->Set();
}

int ErrorCallingBack(void* user, const char*)
{
    auto* c = static_cast<CallingBack*>(user);
    c->context->Kick();
    return 0;
}

TEST(RenderPool, CallbacksMayCallBackIn)
{
    QemRenderContext* context = Init(4);
    ASSERT_NE(context, nullptr);
    CallingBack c{context, nullptr};
    qemrender_set_callback(context, "setevent", reinterpret_cast<qemrender_function>(&SetEventCallingBack), &c);
    qemrender_set_callback(context, "error", reinterpret_cast<qemrender_function>(&ErrorCallingBack), &c);

    auto run = std::async(std::launch::async, [&] {
        qemos::ManualResetEvent event(true);
        BandWork work(context, 32);
        c.work = &work;
        work.SetCompletionEvent(&event);
        work.Queue(1);
        event.WaitFor(10s);
        return work.Execute() == 0 && event.IsSet();
    });
    ASSERT_EQ(run.wait_for(20s), std::future_status::ready) << "deadlock in a callback";
    EXPECT_TRUE(run.get());
    EXPECT_EQ(c.calls.load(), 1);
    EXPECT_TRUE(c.sawFinished.load());
    qemrender_close(context);
}

// Several works queued with events on one context: each event is set when
// its own work finishes, and each Execute returns for its own work while
// others stay uncollected.
TEST(RenderPool, ExecuteWaitsForItsOwnWork)
{
    QemRenderContext* context = Init(2);
    ASSERT_NE(context, nullptr);
    int lines[4][64];
    std::vector<std::unique_ptr<FillWork>> works;
    std::vector<std::unique_ptr<qemos::ManualResetEvent>> events;
    for (int i = 0; i < 4; ++i) {
        works.emplace_back(new FillWork(context, lines[i], 64, i));
        events.emplace_back(new qemos::ManualResetEvent(true));
        works[i]->SetCompletionEvent(events[i].get());
        EXPECT_FALSE(events[i]->IsSet());
        works[i]->Queue(0);
    }
    // Collected in reverse order while the others stay finished and
    // uncollected.
    for (int i = 3; i >= 0; --i) {
        EXPECT_TRUE(events[i]->WaitFor(10s));
        if (i == 3) {
            // With finished works left uncollected, a caller waiting for a
            // running work sleeps instead of spinning.
            qemos::ManualResetEvent release(false);
            Gate held(2);
            class HeldWork : public QemRenderWorkSlice {
            public:
                HeldWork(QemRenderContext* c, Gate* started, qemos::ManualResetEvent* release)
                    : QemRenderWorkSlice(c, 1), mStarted(started), mRelease(release)
                {
                    Split();
                }
                void RenderSlice(int, int) override
                {
                    mStarted->ArriveAndWait();
                    mRelease->WaitFor(10s);
                }
                Gate* mStarted;
                qemos::ManualResetEvent* mRelease;
            } held_work(context, &held, &release);
            held_work.Queue(0);
            ASSERT_TRUE(held.ArriveAndWait());
            auto waiter = std::async(std::launch::async, [&] {
                const double start = CpuMilliseconds(CLOCK_THREAD_CPUTIME_ID);
                held_work.Execute();
                return CpuMilliseconds(CLOCK_THREAD_CPUTIME_ID) - start;
            });
            ASSERT_TRUE(qemtest::WaitUntil([&] { return context->WaiterCount() == 1; }));
            std::this_thread::sleep_for(300ms);  // the measuring window
            release.Set();
            ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
            EXPECT_LT(waiter.get(), 20.0) << "milliseconds of processor time spent waiting 300 ms";
        }
        EXPECT_EQ(works[i]->Execute(), 0);
        EXPECT_EQ(lines[i][63], i);
    }
    qemrender_close(context);
}

}  // namespace
