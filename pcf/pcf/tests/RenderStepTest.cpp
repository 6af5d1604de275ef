// Render algorithms, render steps and their jobs on the CPU, the emulated GPU
// and the simulated board; the render service with its thread pools and job
// queue running them.
#include "pcf/pcf/pcf_service.h"
#include "pcf/pcf/pcf_step.h"
#include "pcf/pcf/tests/BoardRenderTest.h"
#include "platform/board/SimBoard.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/board/BoardFixture.h"
#include "pcf/pcf/tests/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using rendertest::Latch;
using rendertest::WaitFor;

// The thread count doubles as the default number of bands of a CPU step. A count of 0 gives an
// invalid resource, which the refusal cases below rely on.
RenderResourceCPU CpuResource(std::uint32_t threads) { return RenderResourceCPU(DeviceHandleCPU(), DeviceContextCPU(threads)); }

// Counts every line it renders; fails the band holding failLine, and waits
// behind the latch when one is given.
class CountingAlgorithm final : public RenderAlgorithmCPU {
public:
    CountingAlgorithm(const DataTypes::Area& rArea, const RenderResourceCPU& rResource, std::uint64_t failLine = ~0ull,
                      Latch* pLatch = nullptr, ErrorStatus status = StatusSuccess)
        : RenderAlgorithmCPU(rArea, rResource), mLines(rArea.IsValid() ? rArea.yEnd + 1 : 0), mFailLine(failLine),
          mpLatch(pLatch)
    {
        // The base constructor may already have recorded an error for a bad area or resource. The
        // given status is set only when it has not, so that error stays visible to the step.
        if (GetErrorStatus() == StatusUnknown)
            SetErrorStatus(status);
    }
    // Render threads call this at the same time for different bands of one algorithm. It is const,
    // so the counters are mutable, and they are atomic because the threads share them.
    bool Render(const DataTypes::Area& rArea) const override
    {
        // Counted before the latch, while mCalls is counted after it. The difference between the
        // two is the number of jobs held inside Render.
        mEntered.fetch_add(1);
        if (mpLatch)
            mpLatch->Wait();
        mCalls.fetch_add(1);
        // The lines of a failing band are counted too; the failure shows in the return value
        // alone.
        for (std::uint64_t y = rArea.yStart; y <= rArea.yEnd; ++y)
            mLines[y].fetch_add(1);
        // Both ends of the band are inclusive. With failLine 3 and bands 0 to 1 and 2 to 3, the
        // second band fails.
        return !(mFailLine >= rArea.yStart && mFailLine <= rArea.yEnd);
    }
    // Lets a test try to overwrite a recorded status; the result tells whether the new status was
    // taken.
    bool Recorded(ErrorStatus status) { return SetErrorStatus(status); }

    // A vector of atomics can be neither copied nor resized, so its length is fixed in the
    // constructor.
    mutable std::vector<std::atomic<int>> mLines;
    mutable std::atomic<int> mCalls{0};
    mutable std::atomic<int> mEntered{0};

private:
    std::uint64_t mFailLine;
    // Not owned. The latch has to outlive every render that may still wait on it.
    Latch* mpLatch;
};

// The last line is inclusive: Lines(100, 50) spans 100 to 149. The count must be at least 1,
// because Lines(0, 0) would wrap the unsigned end to the largest value.
DataTypes::Area Lines(std::uint64_t first, std::uint64_t count) { return DataTypes::Area(0, 1919, first, first + count - 1); }

// Drains the step until it hands out no more. The pointers do not pass ownership: each job has to
// go back through ReturnRenderJob before the step can become issued.
std::vector<RenderJob*> TakeAll(RenderStep& rStep)
{
    std::vector<RenderJob*> jobs;
    while (RenderJob* job = rStep.GetRenderJob())
        jobs.push_back(job);
    return jobs;
}

// Checks the split of an area into jobs: contiguous bands in line order, heights that differ by
// one line at most, and each line rendered exactly once.
TEST(RenderSteps, BandsCoverEveryLineOnce)
{
    struct Case {
        const char* name;
        DataTypes::Area area;
        std::uint32_t threads;
        std::uint32_t requested;
        std::uint32_t jobs;
    };
    // 1080 lines in 7 bands make 154 lines each with 2 left over, so heights are 154 or 155. Three
    // lines cannot fill eight bands, which leaves three jobs. A requested count of 0 or 5000 gives
    // way to the six threads.
    const Case cases[] = {
        {"1080 lines in 8", Lines(0, 1080), 8, 0, 8},
        {"1080 lines in 7", Lines(0, 1080), 7, 0, 7},
        {"3 lines in 8", Lines(0, 3), 8, 0, 3},
        {"from line 100", Lines(100, 50), 4, 0, 4},
        {"requested 5", Lines(0, 1080), 8, 5, 5},
        {"requested 0 takes the threads", Lines(0, 1080), 6, 0, 6},
        {"requested 5000 takes the threads", Lines(0, 1080), 6, 5000, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto algorithm = std::make_shared<CountingAlgorithm>(c.area, CpuResource(c.threads));
        RenderStepCPU step(algorithm, c.requested);
        ASSERT_TRUE(step.IsValid());
        ASSERT_EQ(step.GetNumberOfRenderJobs(), c.jobs);
        const std::vector<RenderJob*> jobs = TakeAll(step);
        ASSERT_EQ(jobs.size(), c.jobs);
        const std::uint64_t lines = c.area.GetSizeY();
        // The line at which the next band has to start; a gap or an overlap between two bands
        // shows up as a mismatch here.
        std::uint64_t next = c.area.yStart;
        for (RenderJob* job : jobs) {
            EXPECT_TRUE(job->IsValid());
            EXPECT_EQ(job->GetProcessingArea().yStart, next) << "jobs go out in line order";
            const std::uint64_t height = job->GetProcessingArea().GetSizeY();
            EXPECT_TRUE(height == lines / c.jobs || height == lines / c.jobs + 1) << height;
            next = job->GetProcessingArea().yEnd + 1;
            EXPECT_TRUE(job->IssueRenderJob());
            // Returning needs only the job, which finds its own step. The step counts as issued
            // once all its jobs are back.
            EXPECT_TRUE(RenderJob::ReturnRenderJob(job));
        }
        // The last band has to end on the last line of the area, which the comparison of
        // neighbouring bands cannot show.
        EXPECT_EQ(next, c.area.yEnd + 1);
        for (std::uint64_t y = 0; y < algorithm->mLines.size(); ++y)
            ASSERT_EQ(algorithm->mLines[y].load(), y >= c.area.yStart ? 1 : 0) << y;
        EXPECT_TRUE(step.IsIssued());
        EXPECT_TRUE(step.IsReady());
        EXPECT_FALSE(step.IsFailed());
    }
}

// Follows two steps of two jobs each, to see which jobs a step accepts back and when its state
// changes.
TEST(RenderSteps, HandingOutAndTakingBack)
{
    auto algorithm = std::make_shared<CountingAlgorithm>(Lines(0, 8), CpuResource(2));
    RenderStepCPU step(algorithm, 0);
    RenderStepCPU other(std::make_shared<CountingAlgorithm>(Lines(0, 8), CpuResource(2)), 0);
    QemLog::Capture capture;
    // This step has handed out nothing yet, so the refusal names that reason before the question
    // of whose job it is comes up.
    EXPECT_FALSE(step.PutRenderJob(other.GetRenderJob()));
    EXPECT_TRUE(capture.Has("Job return failed - No jobs were requested"));

    RenderJob* first = step.GetRenderJob();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetExecutionStatus(), RenderJob::ExecutionStatusRequested);
    RenderJob* foreign = other.GetRenderJob();
    // Now one job of this step is out, so the same kind of return gets as far as the ownership
    // check and fails there.
    EXPECT_FALSE(step.PutRenderJob(foreign));
    EXPECT_TRUE(capture.Has("Job return failed - Returned RenderJob is not a RenderJob of this RenderStep"));
    EXPECT_FALSE(step.IsIssued());

    RenderJob* second = step.GetRenderJob();
    // Two threads give two bands, so a third request finds nothing.
    EXPECT_EQ(step.GetRenderJob(), nullptr);
    // The second band fails: the step is issued and ready, and failed, once
    // both jobs are back.
    EXPECT_TRUE(first->IssueRenderJob());
    EXPECT_TRUE(RenderJob::ReturnRenderJob(first));
    EXPECT_FALSE(step.IsFailed()) << "not every job is back";
    second->mPriority = 7;
    // The second job comes back without having been issued. The step still completes, but it
    // counts as failed because one band was not rendered.
    EXPECT_TRUE(RenderJob::ReturnRenderJob(second)) << "a job never issued goes back too";
    EXPECT_TRUE(step.IsIssued());
    EXPECT_TRUE(step.IsReady());
    EXPECT_TRUE(step.IsFailed());
    EXPECT_EQ(step.GetRenderJob(), nullptr) << "a step renders once";
    // The job refused above goes back to the step it came from without that step being named.
    EXPECT_TRUE(RenderJob::ReturnRenderJob(foreign));
}

// Separates two kinds of failure: a band that fails while rendering leaves the step ready and
// failed, while a bad algorithm makes the step invalid from the start.
TEST(RenderSteps, AlgorithmStatusAndFailures)
{
    QemLog::Capture capture;
    auto failing = std::make_shared<CountingAlgorithm>(Lines(0, 4), CpuResource(2), 3);
    RenderStepCPU step(failing, 0);
    for (RenderJob* job : TakeAll(step)) {
        job->IssueRenderJob();
        RenderJob::ReturnRenderJob(job);
    }
    EXPECT_TRUE(step.IsReady());
    EXPECT_TRUE(step.IsFailed());
    EXPECT_TRUE(capture.Has("RenderJob Issue Failed"));

    // The first error of an algorithm stays.
    EXPECT_FALSE(failing->Recorded(StatusError) && failing->Recorded(StatusSuccess));
    // The algorithm was built with StatusSuccess. The error may replace that success, but the
    // success tried after it may not replace the error.
    EXPECT_EQ(failing->GetErrorStatus(), StatusError);

    struct Case {
        const char* name;
        std::shared_ptr<CountingAlgorithm> algorithm;
        ErrorStatus status;
    };
    const Case cases[] = {
        {"algorithm in error", std::make_shared<CountingAlgorithm>(Lines(0, 4), CpuResource(2), ~0ull, nullptr,
                                                                    StatusErrorRender),
         StatusErrorRender},
        {"no algorithm", nullptr, StatusError},
        {"invalid area", std::make_shared<CountingAlgorithm>(DataTypes::Area(0, 10, 5, 4), CpuResource(2)),
         StatusError},
        {"invalid resource", std::make_shared<CountingAlgorithm>(Lines(0, 4), CpuResource(0)), StatusError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderStepCPU refused(c.algorithm, 0);
        EXPECT_FALSE(refused.IsValid());
        EXPECT_EQ(refused.GetErrorStatus(), c.status);
        EXPECT_EQ(refused.GetRenderJob(), nullptr);
        EXPECT_TRUE(refused.IsFailed());
        int calls = 0;
        // The wait returns false at once, as no job will ever come back, yet the callback still
        // runs once. A caller may count on that one call whatever the outcome.
        EXPECT_FALSE(refused.WaitForReady([&] { ++calls; }));
        EXPECT_EQ(calls, 1);
    }
}

// A wait has two ways to end: the last job comes back, or the step is shut down. The return value
// tells them apart.
TEST(RenderSteps, WaitsEndWithTheLastJobOrAtShutdown)
{
    auto algorithm = std::make_shared<CountingAlgorithm>(Lines(0, 8), CpuResource(4));
    RenderStepCPU step(algorithm, 0);
    std::vector<RenderJob*> jobs = TakeAll(step);
    int calls = 0;
    // The jobs come back on a second thread while this one waits. The vector is left alone here
    // until the join.
    std::thread returner([&] {
        for (RenderJob* job : jobs) {
            job->IssueRenderJob();
            RenderJob::ReturnRenderJob(job);
        }
    });
    EXPECT_TRUE(step.WaitForReady([&] { ++calls; }));
    returner.join();
    EXPECT_EQ(calls, 1);

    // A step whose jobs never all come back: shutting it down ends the wait.
    auto stuck = std::make_shared<RenderStepCPU>(std::make_shared<CountingAlgorithm>(Lines(0, 8), CpuResource(4)), 0);
    // One job of four is taken and kept, so the step can never become issued by itself.
    RenderJob* out = stuck->GetRenderJob();
    std::atomic<bool> waited{false};
    // The shutdown may come before the wait begins or while it blocks. Both orders have to end it
    // without success, so no synchronisation is needed between the two.
    std::thread waiter([&] { waited = !stuck->WaitForReady({}); });
    stuck->Shutdown();
    waiter.join();
    EXPECT_TRUE(waited.load()) << "the wait ended without success";
    // Three bands were never handed out, and after the shutdown they stay that way.
    EXPECT_EQ(stuck->GetRenderJob(), nullptr);
    // The job still out keeps the step alive after its owner let go.
    std::weak_ptr<RenderStepCPU> alive = stuck;
    stuck.reset();
    EXPECT_FALSE(alive.expired());
    // A job already out can still be rendered after the shutdown; returning it then drops the last
    // reference to the step.
    EXPECT_TRUE(out->IssueRenderJob());
    EXPECT_TRUE(RenderJob::ReturnRenderJob(out));
    EXPECT_TRUE(alive.expired());
}

// ---------------------------------------------------------------------------
// One emulated CUDA device of capability 8.6.
class GpuSteps : public ::testing::Test {
protected:
    // The process ID in the file name keeps test processes that run side by side from overwriting
    // each other's profile.
    GpuSteps() : mPath(::testing::TempDir() + "gpu_step_profile_" + std::to_string(::getpid()) + ".txt")
    {
        FILE* f = std::fopen(mPath.c_str(), "w");
        std::fputs("8 6\n", f);
        std::fclose(f);
        ::setenv("QEM_CUDA_PROFILE", mPath.c_str(), 1);
        // The variable has to point to the finished file before this call, which makes the
        // emulation read the profile again.
        QemCuda::ReloadProfile();
    }
    ~GpuSteps() override
    {
        ::unsetenv("QEM_CUDA_PROFILE");
        std::remove(mPath.c_str());
        // Comes after the variable is unset and the file removed, so that later tests do not go on
        // with this profile.
        QemCuda::ReloadProfile();
    }

private:
    std::string mPath;
};

// Queues work that waits behind a latch on the resource's stream.
class BlockedGpuAlgorithm final : public RenderAlgorithmGPU {
public:
    // The latch is kept by reference and is used by the stream long after Render has returned, so
    // it has to outlive the queued work.
    BlockedGpuAlgorithm(const DataTypes::Area& rArea, const RenderResourceGPU& rResource, Latch& rLatch)
        : RenderAlgorithmGPU(rArea, rResource), mrLatch(rLatch)
    {
        if (GetErrorStatus() == StatusUnknown)
            SetErrorStatus(StatusSuccess);
    }
    // Success means only that the work was queued. The stream stays blocked until the latch opens,
    // whatever the band.
    bool Render(const DataTypes::Area&) const override
    {
        // A host function runs in stream order, and work queued behind it waits until it returns.
        // An event recorded after this call therefore stays pending while the latch is closed.
        return cudaLaunchHostFunc(
                   GetRenderResourceGPU().GetDeviceContextGPU().GetStream(),
                   [](void* latch) { static_cast<Latch*>(latch)->Wait(); }, &mrLatch) == cudaSuccess;
    }

private:
    Latch& mrLatch;
};

// For a GPU step, issued and ready are two separate moments: the job's return gives the first, the
// passing of the event the second.
TEST_F(GpuSteps, ReadyWhenTheEventHasPassed)
{
    const DeviceHandleGPU gpu(0);
    DeviceContextGPU context;
    ASSERT_TRUE(DeviceContextGPU::CreateContextWithStream(gpu, context));
    {
        // Declared before the step, so it is destroyed after it. The whole block ends before the
        // stream is destroyed below.
        Latch latch;
        auto step = std::make_shared<RenderStepGPU>(
            std::make_shared<BlockedGpuAlgorithm>(Lines(0, 1080), RenderResourceGPU(gpu, context), latch));
        ASSERT_TRUE(step->IsValid());
        // The GPU takes the 1080 lines as one job, unlike the bands of a CPU step.
        EXPECT_EQ(step->GetNumberOfRenderJobs(), 1u);
        RenderJob* job = step->GetRenderJob();
        ASSERT_NE(job, nullptr);
        EXPECT_TRUE(job->IssueRenderJob());
        EXPECT_TRUE(RenderJob::ReturnRenderJob(job));
        EXPECT_TRUE(step->IsIssued());
        EXPECT_FALSE(step->IsReady()) << "the event is pending";
        EXPECT_FALSE(step->IsFailed());
        // Has to be opened before the wait. The wait blocks this thread, so nobody else would be
        // left to open it.
        latch.Open();
        int calls = 0;
        EXPECT_TRUE(step->WaitForReady([&] { ++calls; }));
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(step->IsReady());
        EXPECT_FALSE(step->IsFailed());
    }
    EXPECT_TRUE(DeviceContextGPU::DestroyContextWithStream(gpu, context));
}

// ---------------------------------------------------------------------------
class BoardSteps : public pcftest::BoardRenderTest {
protected:
    // The raw string begins with a line break, so the added device section starts on a line of its
    // own behind the standard profile.
    BoardSteps()
        : BoardRenderTest(qemtest::StandardBoardProfile() + R"(
[device QEMDriver2]
boardtype = 20
devicetype = 10
memory = 0x1000000
clock = manual
render = 1
)")
    {
    }
};

class BoardAlgorithm final : public RenderAlgorithmQEMHW {
public:
    BoardAlgorithm(const RenderResourceQEMHW& rResource, std::int32_t type, bool succeed)
        : RenderAlgorithmQEMHW(Lines(0, 16), rResource, type), mSucceed(succeed)
    {
        if (GetErrorStatus() == StatusUnknown)
            SetErrorStatus(StatusSuccess);
    }
    // Starts no work on the board: the return value alone decides how the job ends.
    bool Render(const DataTypes::Area&) const override { return mSucceed; }

private:
    bool mSucceed;
};

// Runs a dummy job that succeeds and a render job that fails, then two steps that must be refused.
TEST_F(BoardSteps, DummyWorkIsReadyWithItsJobAndFailuresMarkTheMessage)
{
    const QEMHWRenderHandle handle(mSv, mRender);
    // The resource holds only a pointer to this context, so the context has to live longer than
    // the steps made from it.
    QEMHWRenderEventContext events(handle, true);
    const RenderResourceQEMHW resource{DeviceHandleQEMHW(handle), DeviceContextQEMHW(&events)};
    struct Case {
        const char* name;
        std::int32_t type;
        bool succeed;
        bool failed;
    };
    QemLog::Capture capture;
    for (const Case& c : {Case{"dummy", Resource::QEMHWProcessingDummy, true, false},
                          Case{"failed render", Resource::QEMHWProcessingRender, false, true}}) {
        SCOPED_TRACE(c.name);
        RenderStepQEMHW step(std::make_shared<BoardAlgorithm>(resource, c.type, c.succeed));
        ASSERT_TRUE(step.IsValid());
        RenderJob* job = step.GetRenderJob();
        ASSERT_NE(job, nullptr);
        EXPECT_FALSE(step.IsReady());
        EXPECT_EQ(job->IssueRenderJob(), c.succeed);
        EXPECT_TRUE(RenderJob::ReturnRenderJob(job));
        // True for the failed render as well: the wait reports that the step has finished, and
        // IsFailed reports how. Only a refused or shut down step makes it return false.
        EXPECT_TRUE(step.WaitForReady({}));
        EXPECT_TRUE(step.IsReady());
        EXPECT_EQ(step.IsFailed(), c.failed);
    }
    RenderStepQEMHW none(nullptr);
    EXPECT_EQ(none.GetErrorStatus(), StatusError);
    RenderStepQEMHW unknown(std::make_shared<BoardAlgorithm>(resource, Resource::QEMHWProcessingUnknown, true));
    EXPECT_FALSE(unknown.IsValid());
}

// Copies one board picture to another through the algorithm's render
// context; the board finishes the issue later.
class BoardCopyAlgorithm final : public RenderAlgorithmQEMHW {
public:
    // Both images are kept by reference and have to outlive the step. The area handed to the base
    // is not used by Render.
    BoardCopyAlgorithm(const RenderResourceQEMHW& rResource, QEMHWRenderImage& rIn, QEMHWRenderImage& rOut)
        : RenderAlgorithmQEMHW(Lines(0, 16), rResource, Resource::QEMHWProcessingRender), mrIn(rIn), mrOut(rOut)
    {
        if (GetErrorStatus() == StatusUnknown)
            SetErrorStatus(StatusSuccess);
    }
    bool Render(const DataTypes::Area&) const override
    {
        const QEMHWRenderHandle& handle = GetRenderContext()->GetRenderHandle();
        sv_render_context* context = GetRenderContext()->GetSvContextHandle();
        // The source goes in before the target. If either push fails, nothing is issued and the
        // job fails.
        if (sv_render_push_image(handle.GetSvHandle(), handle.GetSvRenderHandle(), context,
                                 mrIn.GetSvImageHandle()) != SV_OK ||
            sv_render_push_render(handle.GetSvHandle(), handle.GetSvRenderHandle(), context,
                                  mrOut.GetSvImageHandle()) != SV_OK)
            return false;
        // The overlapped object passed here lets the step learn later that the board is done.
        const int issued = sv_render_issue(handle.GetSvHandle(), handle.GetSvRenderHandle(), context,
                                           GetRenderContext()->GetRenderOverlaped().GetSvOverlapedHandle());
        // SV_ACTIVE means that the board has accepted the work and is still busy with it, so it
        // counts as issued.
        return issued == SV_OK || issued == SV_ACTIVE;
    }

private:
    QEMHWRenderImage& mrIn;
    QEMHWRenderImage& mrOut;
};

// Unlike the dummy case, the job starts real board work here, so the wait has to end through the
// event context.
TEST_F(BoardSteps, RenderCompletesThroughTheEventContext)
{
    const QEMHWRenderHandle handle(mSv, mRender);
    QEMHWRenderEventContext events(handle, true);
    const RenderResourceQEMHW resource{DeviceHandleQEMHW(handle), DeviceContextQEMHW(&events)};
    QEMHWRenderImageParameters picture;
    picture.width = 64;
    picture.height = 8;
    // 256 bytes leave 4 bytes for each of the 64 pixels of a line.
    picture.lineOffset = 256;
    picture.matrixType = 1;
    QEMHWRenderImage in(handle, picture, 1);
    QEMHWRenderImage out(handle, picture, 1);
    ASSERT_TRUE(in.IsValid() && out.IsValid());
    RenderStepQEMHW step(std::make_shared<BoardCopyAlgorithm>(resource, in, out));
    ASSERT_TRUE(step.IsValid());
    RenderJob* job = step.GetRenderJob();
    ASSERT_NE(job, nullptr);
    EXPECT_TRUE(job->IssueRenderJob());
    EXPECT_TRUE(RenderJob::ReturnRenderJob(job));
    int calls = 0;
    EXPECT_TRUE(step.WaitForReady([&] { ++calls; }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(step.IsIssued());
    EXPECT_TRUE(step.IsReady());
    EXPECT_FALSE(step.IsFailed());
}

// ---------------------------------------------------------------------------
// Jobs of one step with the given keys, handed out.
struct KeyedJobs {
    // As many lines as threads give one job a line, so the count is also the number of jobs. The
    // step is declared before the vector because the vector is filled from it.
    explicit KeyedJobs(std::uint32_t count)
        : step(std::make_shared<CountingAlgorithm>(Lines(0, count), CpuResource(count)), 0), jobs(TakeAll(step))
    {
    }
    // Returns the jobs without issuing them, while the step is still alive. A queue that holds
    // these pointers must not use them afterwards.
    ~KeyedJobs()
    {
        for (RenderJob* job : jobs)
            RenderJob::ReturnRenderJob(job);
    }
    RenderStepCPU step;
    std::vector<RenderJob*> jobs;
};

// The keys are compared in turn, smaller first, and jobs with equal keys leave in the order they
// were pushed.
TEST(RenderJobQueues, KeysThenArrival)
{
    KeyedJobs keyed(6);
    // order key, path, priority (task ID)
    const std::uint64_t keys[6][3] = {{0, 1, 5}, {0, 0, 9}, {0, 1, 3}, {0, 1, 3}, {1, 0, 0}, {0, 0, 9}};
    RenderJobQueue queue(5);
    for (int i = 0; i < 6; ++i) {
        // All keys are set before the first push, since they decide the place of a job in the
        // queue.
        keyed.jobs[i]->mOrderKey = keys[i][0];
        keyed.jobs[i]->mPathId = keys[i][1];
        keyed.jobs[i]->mPriority = keys[i][2];
    }
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(queue.Push(keyed.jobs[i]));
    // This job has the same keys as job 1, the first to leave, and is refused all the same: a full
    // queue pushes nothing out.
    EXPECT_FALSE(queue.Push(keyed.jobs[5])) << "full";
    EXPECT_EQ(queue.GetSize(), 5u);
    QemLog::Capture capture;
    EXPECT_FALSE(queue.Push(nullptr));
    // Job 1 leads with path 0. Of the jobs on path 1, jobs 2 and 3 share priority 3 and keep their
    // arrival order, and job 0 follows with 5. Job 4 comes last because its order key is 1,
    // although its other keys are 0.
    const int expected[] = {1, 2, 3, 0, 4};
    for (int index : expected) {
        RenderJob* job = nullptr;
        ASSERT_TRUE(queue.TryPop(job));
        EXPECT_EQ(job, keyed.jobs[index]) << index;
    }
    // Starts out as a real pointer, so that the check below shows the failed pop clearing it.
    RenderJob* none = keyed.jobs[0];
    EXPECT_FALSE(queue.TryPop(none));
    EXPECT_EQ(none, nullptr);
}

TEST(RenderThreadPools, CountsAndGates)
{
    RenderThreadPool pool;
    QemLog::Capture capture;
    EXPECT_FALSE(pool.AddThreads([] {}, 0));
    EXPECT_FALSE(pool.AddThreads([] {}, 4097));
    EXPECT_TRUE(capture.Has("Invalid count"));
    EXPECT_FALSE(pool.AddThreads({}, 1));
    EXPECT_TRUE(capture.Has("Invalid thread function"));
    std::atomic<int> passed{0};
    // The gate is closed before the threads exist. Otherwise one of them could get through before
    // the zero count is checked.
    pool.Block();
    ASSERT_TRUE(pool.AddThreads(
        [&] {
            pool.WaitWhileBlocked();
            passed.fetch_add(1);
        },
        3));
    EXPECT_EQ(pool.GetThreadCount(), 3u);
    EXPECT_EQ(passed.load(), 0);
    // Each opening wakes one waiting thread; the gate stays open for the
    // threads that come later.
    for (int i = 0; i < 3; ++i)
        pool.Unblock();
    EXPECT_TRUE(WaitFor([&] { return passed.load() == 3; }));
    // The threads use passed by reference, and it is destroyed before the pool, so they have to be
    // joined here.
    EXPECT_TRUE(pool.Join());
    EXPECT_EQ(pool.GetThreadCount(), 0u);
}

// A job source over the steps given: the next job of the first step that
// has one.
class JobSource {
public:
    // Called from the service's side while the test may be adding steps, hence the lock. The call
    // is counted even when no job is found, so mCalls equals the jobs handed out only while a step
    // still has some.
    RenderJob* Next(const DeviceHandle&)
    {
        mCalls.fetch_add(1);
        std::lock_guard<std::mutex> hold(mMutex);
        for (const auto& step : mSteps) {
            if (RenderJob* job = step->GetRenderJob())
                return job;
        }
        return nullptr;
    }
    // Adding a step does not wake a service. The caller has to do that afterwards, or a sleeping
    // scheduler may not notice it.
    void Add(const std::shared_ptr<RenderStep>& rpStep)
    {
        std::lock_guard<std::mutex> hold(mMutex);
        mSteps.push_back(rpStep);
    }
    std::atomic<int> mCalls{0};

private:
    std::mutex mMutex;
    std::vector<std::shared_ptr<RenderStep>> mSteps;
};

TEST(RenderServices, RunEveryJobOnTheirThreads)
{
    QemLog::Capture capture;
    JobSource source;
    const RenderService::JobRequestCallback callback = [&](const DeviceHandle& rHandle) { return source.Next(rHandle); };
    // Four threads with a queue of three are refused; with eight places the same configuration is
    // accepted further down.
    EXPECT_FALSE(RenderService(callback, RenderConfigSet(DeviceHandleCPU(), 4, 3)).IsValid());
    EXPECT_FALSE(RenderService({}, RenderConfigSet(DeviceHandleCPU(), 4, 8)).IsValid());

    // Declared after the source its callback refers to, so the service is destroyed first.
    RenderService service(callback, RenderConfigSet(DeviceHandleCPU(), 4, 8));
    ASSERT_TRUE(service.IsValid());
    // Seven bands for four threads, so some thread has to take more than one.
    auto algorithm = std::make_shared<CountingAlgorithm>(Lines(0, 1080), CpuResource(7));
    auto step = std::make_shared<RenderStepCPU>(algorithm, 0);
    source.Add(step);
    service.WakeScheduler();
    EXPECT_TRUE(step->WaitForReady({}));
    EXPECT_FALSE(step->IsFailed());
    for (std::size_t y = 0; y < algorithm->mLines.size(); ++y)
        ASSERT_EQ(algorithm->mLines[y].load(), 1) << y;
    EXPECT_TRUE(service.Join());
    EXPECT_TRUE(service.Join()) << "a second join finds nothing to wait for";
}

TEST(RenderServices, FullQueueFetchesNothing)
{
    Latch latch;
    JobSource source;
    // Six lines on six threads make six jobs, and each one stops at the closed latch.
    auto algorithm = std::make_shared<CountingAlgorithm>(Lines(0, 6), CpuResource(6), ~0ull, &latch);
    auto step = std::make_shared<RenderStepCPU>(algorithm, 0);
    source.Add(step);
    RenderService service([&](const DeviceHandle& rHandle) { return source.Next(rHandle); },
                          RenderConfigSet(DeviceHandleCPU(), 1, 2));
    ASSERT_TRUE(service.IsValid());
    service.WakeScheduler();
    // One job in the render thread and two queued: the scheduler sleeps
    // until a job finishes, also when woken.
    EXPECT_TRUE(WaitFor([&] { return algorithm->mEntered.load() == 1; }));
    // Once the render thread has taken its job, a place in the queue is free; this wake lets the
    // scheduler fill it, which makes three fetches.
    service.WakeScheduler();
    EXPECT_TRUE(WaitFor([&] { return source.mCalls.load() == 3; }));
    service.WakeScheduler();
    // Gives a wrong fetch time to show itself. A slow machine can hide one here, but cannot make
    // the test fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(source.mCalls.load(), 3) << "nothing more is fetched while the queue is full";
    EXPECT_EQ(algorithm->mCalls.load(), 0);
    latch.Open();
    EXPECT_TRUE(step->WaitForReady({}));
    EXPECT_EQ(algorithm->mCalls.load(), 6);
    EXPECT_TRUE(service.Join());
}

TEST(RenderServices, JoinDrainsTheQueueAndFetchesNoMore)
{
    Latch latch;
    JobSource source;
    // Far more jobs than the two threads and four queue places can hold, so the join comes while
    // most of them are still with the step.
    auto algorithm = std::make_shared<CountingAlgorithm>(Lines(0, 4000), CpuResource(4000), ~0ull, &latch);
    auto step = std::make_shared<RenderStepCPU>(algorithm, 4000);
    source.Add(step);
    auto service = std::make_unique<RenderService>([&](const DeviceHandle& rHandle) { return source.Next(rHandle); },
                                                   RenderConfigSet(DeviceHandleCPU(), 2, 4));
    service->WakeScheduler();
    EXPECT_TRUE(WaitFor([&] { return source.mCalls.load() >= 4; }));
    // The join has to wait for jobs that are held by the latch, so it runs on a thread of its own
    // while this one opens the latch.
    std::thread joiner([&] { EXPECT_TRUE(service->Join()); });
    latch.Open();
    joiner.join();
    // Every job fetched was rendered and returned; the rest never went out.
    const int fetched = source.mCalls.load();
    // How many jobs go out between the opening and the join depends on timing, so only the upper
    // limit is checked.
    EXPECT_LT(fetched, 4000);
    // The step never ran out of jobs, so each call of the source gave exactly one and the two
    // counts can be compared.
    EXPECT_EQ(algorithm->mCalls.load(), fetched);
    EXPECT_FALSE(step->IsIssued());
    // Has to come before the wait: with jobs that never went out, the step would not become ready.
    step->Shutdown();
    EXPECT_FALSE(step->WaitForReady({})) << "the wait ends once the step is shut down";
    service.reset();
}

}  // namespace
