// Works, jobs and the context's lists. Most cases run on a context that has
// a thread count but no started workers: the test takes the jobs itself,
// through the same FindJob the workers use, so every scheduling rule is
// checked step by step.
#include "render/QemRenderContext.h"
#include "render/QemRenderWork.h"
#include "render/qemrender.h"

#include "platform/os/Event.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Band = std::pair<int, int>;

class LinesWork : public QemRenderWorkByLines {
public:
    // Split belongs in this constructor body and not in the base class: without threads it renders
    // at once, and by now RenderLines is the override and the mutex and vector below are built.
    LinesWork(QemRenderContext* context, int lines) : QemRenderWorkByLines(context) { Split(lines); }
    void RenderLines(int first, int end) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mBands.emplace_back(first, end);
    }
    std::vector<Band> Bands()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mBands;
    }

private:
    std::mutex mMutex;
    std::vector<Band> mBands;
};

// Records pairs of index and count without a lock, because the tests here run slices on their own
// thread. With started workers the vector would need a mutex.
class SliceWork : public QemRenderWorkSlice {
public:
    SliceWork(QemRenderContext* context, int count) : QemRenderWorkSlice(context, count) { Split(); }
    void RenderSlice(int index, int count) override { mSlices.emplace_back(index, count); }
    std::vector<Band> mSlices;
};

// A job that records its name when it runs.
class NamedJob : public QemRenderJob {
public:
    // The jobs of a ChainWork share its log, so the order of the names in it is the order in which
    // the jobs ran.
    NamedJob(QemRenderContext* context, QemRenderWork* work, std::vector<int>* log, int name)
        : QemRenderJob(context, work), mLog(log), mName(name)
    {
    }
    void Run() override { mLog->push_back(mName); }

private:
    std::vector<int>* mLog;
    int mName;
};

// A work that builds its own chain of jobs.
class ChainWork : public QemRenderWorkCPU {
public:
    // Enqueue makes the work pending before it has a job. Jobs can then be added until Queue or
    // Execute releases it.
    explicit ChainWork(QemRenderContext* context) : QemRenderWorkCPU(context) { Enqueue(); }
    void Add(int name) { AddJob(new NamedJob(Context(), this, &mLog, name)); }
    void Barrier() { AddJob(new QemRenderJobBarrierJobs(Context(), this)); }
    std::vector<int> mLog;
};

// A context with a thread count whose workers are never started.
struct ManualContext {
    // Built directly and not through qemrender_init, so no worker competes with the test for jobs.
    explicit ManualContext(int threads) : context(new QemRenderContext(threads)) {}
    // Tests declare the ManualContext before their works, so on the stack the works are destroyed
    // first and the context is closed last.
    ~ManualContext() { qemrender_close(context); }

    // Null means that no job can start now, not that none is left: a barrier or a running job may
    // be holding others back.
    QemRenderJob* Take()
    {
        bool found = false;
        return context->FindJob(found, 1);
    }
    // Runs and reports a job as a worker does.
    void Finish(QemRenderJob* job)
    {
        // The cast is unchecked, so works given to this helper must derive from QemRenderWorkCPU.
        auto* work = static_cast<QemRenderWorkCPU*>(job->Work());
        job->Run();
        bool signal = false;
        // JobDone must follow Run, since it may make jobs startable that rely on this one.
        // Announcing the finish is a separate step, taken when signal comes back true.
        work->JobDone(job, &signal);
        if (signal)
            context->SignalFinished(work);
    }
    // Runs one job at a time, so a barrier never meets a running job of this loop. A job that the
    // test itself still holds can end the loop early.
    void RunAll()
    {
        while (QemRenderJob* job = Take())
            Finish(job);
    }
    QemRenderContext* context;
};

std::vector<Band> BandsOf(int threads, int lines)
{
    ManualContext m(threads);
    LinesWork work(m.context, lines);
    work.Queue(0);
    std::vector<Band> bands;
    std::vector<QemRenderJob*> taken;
    // Bands are read from the jobs before one of them runs. Finishing the jobs in the same order
    // afterwards lets the comparison below check that RenderLines received exactly these limits.
    while (QemRenderJob* job = m.Take()) {
        auto* lines = static_cast<QemRenderJobByLines*>(job);
        bands.emplace_back(lines->First(), lines->End());
        taken.push_back(job);
    }
    for (QemRenderJob* job : taken)
        m.Finish(job);
    EXPECT_TRUE(work.IsFinished());
    EXPECT_EQ(work.Execute(), 0);
    EXPECT_EQ(work.Bands(), bands);
    return bands;
}

TEST(RenderWork, LineBands)
{
    EXPECT_EQ(BandsOf(4, 1080), (std::vector<Band>{{0, 270}, {270, 540}, {540, 810}, {810, 1080}}));
    // The limits are i * 10 / 3 rounded down, 0, 3, 6 and 10, so the last band takes the extra
    // line.
    EXPECT_EQ(BandsOf(3, 10), (std::vector<Band>{{0, 3}, {3, 6}, {6, 10}}));
    EXPECT_EQ(BandsOf(4, 3), (std::vector<Band>{{0, 1}, {1, 2}, {2, 3}}));
    // Even an empty picture yields one job, and the work finishes by the usual path.
    EXPECT_EQ(BandsOf(4, 0), (std::vector<Band>{{0, 0}}));
    // Band limits are computed in 64 bits: i * lines passes 2^31 here.
    const std::vector<Band> tall = BandsOf(64, 2000000000);
    ASSERT_EQ(tall.size(), 64u);
    // The last band starts at 63 * 2000000000 / 64 = 1968750000. The work only records its limits,
    // so the huge height costs no memory.
    EXPECT_EQ(tall[63], Band(1968750000, 2000000000));
}

TEST(RenderWork, NegativeLinesAreAParameterError)
{
    ManualContext m(4);
    LinesWork work(m.context, -5);
    EXPECT_EQ(work.Result(), QEMRENDER_PARAMETER_ERROR);
    EXPECT_FALSE(work.IsQueued());
    // Nothing runs jobs here, so Execute has to return the stored error without waiting.
    EXPECT_EQ(work.Execute(), QEMRENDER_PARAMETER_ERROR);
    EXPECT_TRUE(work.Bands().empty());
}

TEST(RenderWork, Slices)
{
    struct Case {
        int count;
        std::vector<Band> expected;
    } cases[] = {
        {3, {{0, 3}, {1, 3}, {2, 3}}},
        {1, {{0, 1}}},
        {0, {{0, 0}}},     // one job even without slices, carrying the count
        {-2, {{0, -2}}},
    };
    for (const Case& c : cases) {
        ManualContext m(4);
        SliceWork work(m.context, c.count);
        work.Queue(0);
        m.RunAll();
        EXPECT_EQ(work.Execute(), 0);
        // The order can be compared because RunAll runs the slices one by one on this thread.
        EXPECT_EQ(work.mSlices, c.expected) << c.count;
    }
}

TEST(RenderWork, WithoutThreadsTheConstructorRenders)
{
    QemRenderConfig config{0, 0.0f, 0, nullptr};
    QemRenderContext* context = qemrender_init(3, &config);
    ASSERT_NE(context, nullptr);
    LinesWork lines(context, 1080);
    EXPECT_EQ(lines.Bands(), (std::vector<Band>{{0, 1080}}));
    EXPECT_TRUE(lines.IsFinished());
    // Queueing an inline work leaves its result alone.
    lines.Queue(3);
    EXPECT_EQ(lines.Execute(), 0);

    SliceWork slices(context, 3);
    // Three slices were asked for, but the inline run is a single slice 0 of 1. RenderSlice must
    // therefore divide by the count it is given and not by the one from the constructor.
    EXPECT_EQ(slices.mSlices, (std::vector<Band>{{0, 1}}));
    EXPECT_EQ(slices.Execute(), 0);

    // A chain built with Enqueue runs on the caller's thread too.
    ChainWork chain(context);
    chain.Add(1);
    chain.Barrier();
    chain.Add(2);
    EXPECT_EQ(chain.Execute(), 0);
    EXPECT_EQ(chain.mLog, (std::vector<int>{1, 2}));

    // An attached event is set at once.
    qemos::ManualResetEvent event(false);
    lines.SetCompletionEvent(&event);
    // The work finished in its constructor, so no later finish could set the event.
    EXPECT_TRUE(event.IsSet());
    qemrender_close(context);
}

TEST(RenderWork, BarrierHoldsBackLaterJobs)
{
    ManualContext m(4);
    ChainWork work(m.context);
    work.Add(1);
    work.Add(2);
    work.Barrier();
    work.Add(3);
    work.Add(4);
    work.Queue(0);

    QemRenderJob* a = m.Take();
    QemRenderJob* b = m.Take();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(m.Take(), nullptr) << "the barrier waits while jobs run, and nothing behind it is taken";
    m.Finish(a);
    EXPECT_EQ(m.Take(), nullptr);

    // Done by hand instead of through Finish, to see what JobDone returns. The signal can be
    // ignored, as the barrier and two jobs are still to come.
    auto* work1 = static_cast<QemRenderWorkCPU*>(b->Work());
    b->Run();
    bool signal = false;
    EXPECT_TRUE(work1->JobDone(b, &signal)) << "the barrier became startable";
    QemRenderJob* barrier = m.Take();
    ASSERT_NE(barrier, nullptr);
    EXPECT_TRUE(barrier->IsBarrier());
    // The barrier is a job like the others: jobs 3 and 4 stay blocked until it has been reported
    // done.
    m.Finish(barrier);
    m.RunAll();
    EXPECT_EQ(work.Execute(), 0);
    EXPECT_EQ(work.mLog, (std::vector<int>{1, 2, 3, 4}));
}

TEST(RenderWork, WaitForDoneJob)
{
    class WaitingJob : public QemRenderJob {
    public:
        WaitingJob(QemRenderContext* c, QemRenderWork* w) : QemRenderJob(c, w, false, true) {}
        void Run() override {}
    };
    ManualContext m(4);
    ChainWork work(m.context);
    work.Add(1);
    work.AddJob(new WaitingJob(m.context, &work));
    work.Queue(0);
    QemRenderJob* first = m.Take();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(work.JobsDone());
    EXPECT_EQ(m.Take(), nullptr);
    m.Finish(first);
    // True although the waiting job has not run: JobsDone leaves it out, or it could never start.
    // IsFinished does count it and turns true further down.
    EXPECT_TRUE(work.JobsDone());
    QemRenderJob* waiting = m.Take();
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(waiting->WaitsForDone());
    m.Finish(waiting);
    EXPECT_TRUE(work.IsFinished());
    EXPECT_EQ(work.Execute(), 0);
}

TEST(RenderWork, SmallerPriorityFirstZeroLast)
{
    ManualContext m(2);
    LinesWork lowest(m.context, 2);   // priority 0: behind all others
    LinesWork second(m.context, 2);
    LinesWork first(m.context, 2);
    // Queued in the order 0, 2, 1, so that plain arrival order could not produce the expected
    // result.
    lowest.Queue(0);
    second.Queue(2);
    first.Queue(1);

    std::vector<QemRenderWork*> order;
    std::vector<QemRenderJob*> taken;
    // Six jobs, two per work, are taken before one finishes: a running work does not hold back
    // works of another priority, unlike works with equal keys.
    while (QemRenderJob* job = m.Take()) {
        order.push_back(job->Work());
        taken.push_back(job);
    }
    // Priority 2 is asked only once priority 1 has no startable job.
    EXPECT_EQ(order, (std::vector<QemRenderWork*>{&first, &first, &second, &second, &lowest, &lowest}));
    for (QemRenderJob* job : taken)
        m.Finish(job);
    for (LinesWork* w : {&lowest, &second, &first})
        EXPECT_EQ(w->Execute(), 0);
}

TEST(RenderWork, EqualKeysRunOneWorkAfterAnother)
{
    ManualContext m(2);
    LinesWork a(m.context, 4);
    LinesWork b(m.context, 4);
    a.Queue(7);
    b.Queue(7);
    QemRenderJob* a1 = m.Take();
    QemRenderJob* a2 = m.Take();
    ASSERT_TRUE(a1 && a2);
    EXPECT_EQ(a1->Work(), &a);
    EXPECT_EQ(a2->Work(), &a);
    bool found = false;
    EXPECT_EQ(m.context->FindJob(found, 1), nullptr) << "no job of b before a has finished";
    // found tells "nothing can start now" from "no active work at all", which the null pointer
    // alone cannot.
    EXPECT_TRUE(found);
    m.Finish(a1);
    EXPECT_EQ(m.Take(), nullptr);
    m.Finish(a2);
    EXPECT_TRUE(a.IsFinished());
    // A worker of another device type finds nothing, but sees the active work.
    EXPECT_EQ(m.context->FindJob(found, 2), nullptr);
    EXPECT_TRUE(found);
    QemRenderJob* b1 = m.Take();
    ASSERT_NE(b1, nullptr);
    EXPECT_EQ(b1->Work(), &b);
    m.Finish(b1);
    m.RunAll();
    EXPECT_EQ(a.Execute(), 0);
    EXPECT_EQ(b.Execute(), 0);
    EXPECT_EQ(m.context->FindJob(found, 1), nullptr);
    EXPECT_FALSE(found) << "nothing is active once both are collected";
}

TEST(RenderWork, QueueTwiceIsAnInternalError)
{
    ManualContext m(2);
    std::vector<std::string> errors;
    // The unary plus turns the lambda into a plain function pointer, which reinterpret_cast needs.
    // This works only as long as the lambda captures nothing.
    qemrender_set_callback(
        m.context, "error",
        reinterpret_cast<qemrender_function>(+[](void* user, const char* text) {
            static_cast<std::vector<std::string>*>(user)->push_back(text);
            return 0;
        }),
        &errors);
    LinesWork work(m.context, 10);
    work.Queue(1);
    EXPECT_EQ(work.Result(), 0);
    work.Queue(1);
    EXPECT_EQ(work.Result(), QEMRENDER_INTERNAL_ERROR);
    EXPECT_EQ(errors, (std::vector<std::string>{"QemRenderContext::QueueWork - work is not pending\n"}));
    // The second Queue set the error but did not withdraw the work. Its jobs still have to run, or
    // Execute would wait for them.
    m.RunAll();
    EXPECT_EQ(work.Execute(), QEMRENDER_INTERNAL_ERROR);
}

TEST(RenderWork, FirstErrorWins)
{
    ManualContext m(2);
    LinesWork work(m.context, 2);
    // 0 does not count as a result, so the 3 that follows is the first error and the later 1 is
    // ignored.
    work.SetResult(0);
    work.SetResult(3);
    work.SetResult(1);
    EXPECT_EQ(work.Result(), 3);
    work.Queue(0);
    m.RunAll();
    // Jobs that succeed afterwards do not clear the error.
    EXPECT_EQ(work.Execute(), 3);
}

TEST(RenderWork, ExecuteReleasesAPendingWorkAndAWorkWithoutJobsFinishesAtOnce)
{
    ManualContext m(2);
    ChainWork empty(m.context);
    qemos::ManualResetEvent event(true);
    empty.SetCompletionEvent(&event);
    EXPECT_FALSE(event.IsSet()) << "attaching resets the event";
    EXPECT_TRUE(m.context->IsPending(&empty));
    // There is no job whose end could finish this work, so releasing it has to do so and set the
    // event, or Execute would never return.
    EXPECT_EQ(empty.Execute(), 0);
    EXPECT_TRUE(event.IsSet());
    EXPECT_FALSE(empty.IsQueued());
}

TEST(RenderWork, DestroyingAPendingWorkUnlinksIt)
{
    ManualContext m(2);
    {
        LinesWork dropped(m.context, 100);  // split, never queued
        // The context holds a pointer to the work here. Were it not unlinked on destruction, the
        // lists used for the next work would lead to a dead stack object.
        EXPECT_TRUE(m.context->IsPending(&dropped));
    }
    LinesWork kept(m.context, 4);
    kept.Queue(0);
    m.RunAll();
    EXPECT_EQ(kept.Execute(), 0);
}

TEST(RenderWork, CloseFailsQueuedWorksAndWakesTheirWaiters)
{
    // On the heap so that the test can close the context while the works are still alive. They
    // cover three states: waited for, pending and finished.
    auto* m = new ManualContext(2);  // nothing ever runs its jobs
    auto waiting = std::make_unique<LinesWork>(m->context, 8);
    auto pending = std::make_unique<LinesWork>(m->context, 8);
    auto done = std::make_unique<ChainWork>(m->context);
    qemos::ManualResetEvent event(false);
    pending->SetCompletionEvent(&event);
    done->Queue(0);  // no jobs: finished at once, not yet collected
    EXPECT_TRUE(done->IsFinished());

    auto execute = std::async(std::launch::async, [&] { return waiting->Execute(); });
    // Closing must wait until the other thread is inside Execute, otherwise waking a waiter would
    // not be tested.
    ASSERT_TRUE(qemtest::WaitUntil([&] { return m->context->WaiterCount() == 1; }));
    delete m;  // qemrender_close

    ASSERT_EQ(execute.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(execute.get(), QEMRENDER_INTERNAL_ERROR);
    EXPECT_TRUE(event.IsSet());
    EXPECT_EQ(pending->Result(), QEMRENDER_INTERNAL_ERROR);
    EXPECT_TRUE(pending->IsFinished());
    // The context is gone by now, so Execute has to answer from the result stored in the work.
    EXPECT_EQ(pending->Execute(), QEMRENDER_INTERNAL_ERROR);
    EXPECT_EQ(done->Execute(), 0) << "a finished work keeps its result";
    // The works outlive their context and are deleted as usual.
}

}  // namespace
