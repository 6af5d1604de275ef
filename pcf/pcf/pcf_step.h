// ProcessingCoreFramework::RenderStep: one render algorithm cut into render
// jobs for the render service threads. A step hands its jobs out one by one
// in line order, counts them back in and reports whether it is issued, ready
// or failed, using the device's own completion signal: nothing more on the
// CPU, a CUDA event on the GPU, a board render event message on the board.
//
// A CPU step has one job per render thread of its device context (at most
// one per line); GPU and board steps have one job that launches the work.
//
// A job handed out keeps its step alive until it is returned, so the owner of
// an operation may drop it while jobs are still out. Shutdown withdraws the
// jobs not yet handed out and ends every wait for the step.
#pragma once

#include "pcf/pcf/pcf_algorithm_basic.h"
#include "pcf/pcf/pcf_device_qemhw_utils.h"
#include "platform/sdk/cuda/QemCudaRuntime.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <vector>

namespace ProcessingCoreFramework {

class RenderStep;

// One band of lines of a step's total processing area.
class RenderJob {
public:
    enum ExecutionStatus : std::int32_t {
        ExecutionStatusNone = 0,
        ExecutionStatusPrepared = 1,
        ExecutionStatusRequested = 2,
        ExecutionStatusReturned = 3,
    };

    RenderJob(const RenderJob&) = delete;
    RenderJob& operator=(const RenderJob&) = delete;

    // The step exists and is valid, the area is valid and inside the step's,
    // and the job has been prepared.
    bool IsValid() const;
    // Not valid, or no render of the job has succeeded.
    bool IsFailed() const;
    std::int32_t GetExecutionStatus() const { return mExecutionStatus; }
    const DataTypes::Area& GetProcessingArea() const { return mProcessingArea; }
    RenderStep* GetRenderStep() const { return mpRenderStep; }

    // Renders the job's band through its step.
    bool IssueRenderJob();
    // Gives a job back to its step; the render service calls it after every
    // issue, and for a job it took but could not queue.
    static bool ReturnRenderJob(RenderJob* pRenderJob);

    // Ordering keys of the render job queue: order key, path of the
    // operation in its list, then priority (the task ID once the engine has
    // written it).
    std::uint64_t mOrderKey = 0;
    std::uint64_t mPathId = 0;
    std::uint64_t mPriority = 0;

private:
    friend class RenderStep;
    RenderJob(RenderStep* pRenderStep, const DataTypes::Area& rProcessingArea);

    std::int32_t mExecutionStatus = ExecutionStatusNone;
    bool mIsFailed = true;
    RenderStep* mpRenderStep;
    DataTypes::Area mProcessingArea;
    // The step, held while the job is out (empty for a step that is not
    // owned by a shared pointer).
    std::shared_ptr<RenderStep> mpKeepStep;
};

class RenderStep : public std::enable_shared_from_this<RenderStep> {
public:
    using NotifyCallback = std::function<void()>;

    virtual ~RenderStep();
    RenderStep(const RenderStep&) = delete;
    RenderStep& operator=(const RenderStep&) = delete;

    virtual bool IsFailed() const = 0;
    virtual bool IsIssued() const = 0;
    virtual bool IsReady() const = 0;
    // Waits until every job is back (and the device has finished), or until
    // the step is shut down; rNotifyCallback, when set, runs once at the end.
    virtual bool WaitForReady(const NotifyCallback& rNotifyCallback) = 0;
    virtual bool Render(const DataTypes::Area& rProcessingArea) = 0;
    virtual const RenderResource& GetRenderResource() const = 0;

    bool IsValid() const { return mErrorStatus == StatusSuccess; }
    ErrorStatus GetErrorStatus() const { return mErrorStatus; }
    const DataTypes::Area& GetTotalProcessingArea() const { return mTotalProcessingArea; }
    std::uint32_t GetNumberOfRenderJobs() const { return mNumberOfRenderJobs; }

    // The next prepared job in line order, or null.
    RenderJob* GetRenderJob();
    // Takes a requested job back; refused (false, counters unchanged) for a
    // job of another step or when no job is out.
    bool PutRenderJob(RenderJob* pRenderJob);
    // Withdraws the jobs not handed out yet (they count as returned and
    // failed) and wakes every waiter; waits end at once from then on.
    virtual void Shutdown();
    bool IsShutdown() const;

protected:
    // Cuts the area into min(requested, lines) bands when the requested
    // count lies in 1..4096; the step is StatusSuccess when every job could
    // be made, else StatusError.
    RenderStep(const DataTypes::Area& rTotalProcessingArea, std::uint32_t requestedJobCount);

    // Under the lock: every job back.
    bool AllJobsBackLocked() const;
    // Under the lock: some job (or a missing one) failed; the first is logged.
    bool AnyJobFailedLocked() const;
    // Waits under the shared lock until every job is back or the step is
    // shut down; true when every job is back.
    bool WaitForJobs() const;

    ErrorStatus mErrorStatus = StatusUnknown;
    DataTypes::Area mTotalProcessingArea;
    std::uint32_t mNumberOfRenderJobs = 0;
    mutable std::shared_mutex mLock;
    mutable std::condition_variable_any mCondition;

private:
    friend class RenderJob;
    bool PutRenderJob(RenderJob* pRenderJob, std::shared_ptr<RenderStep>& rpKeepStep);

    std::vector<RenderJob*> mRenderJobs;
    std::uint64_t mPreparedJobCount = 0;
    std::uint64_t mRequestedJobCount = 0;
    std::uint64_t mReturnedJobCount = 0;
    bool mbShutdown = false;
};

class RenderStepCPU final : public RenderStep {
public:
    // A job count of 0 or outside 1..4096 means one job per render thread
    // of the algorithm's CPU device context.
    RenderStepCPU(const std::shared_ptr<RenderAlgorithmCPU>& rpAlgorithm, std::uint32_t requestedJobCount);

    bool IsFailed() const override;
    bool IsIssued() const override;
    bool IsReady() const override;
    bool WaitForReady(const NotifyCallback& rNotifyCallback) override;
    bool Render(const DataTypes::Area& rProcessingArea) override;
    const RenderResource& GetRenderResource() const override { return mRenderResource; }

private:
    std::shared_ptr<RenderAlgorithmCPU> mpAlgorithm;
    RenderResourceCPU mRenderResource;
};

class RenderStepGPU final : public RenderStep {
public:
    explicit RenderStepGPU(const std::shared_ptr<RenderAlgorithmGPU>& rpAlgorithm);
    ~RenderStepGPU() override;

    bool IsFailed() const override;
    bool IsIssued() const override;
    bool IsReady() const override;
    bool WaitForReady(const NotifyCallback& rNotifyCallback) override;
    bool Render(const DataTypes::Area& rProcessingArea) override;
    const RenderResource& GetRenderResource() const override { return mRenderResource; }

private:
    std::shared_ptr<RenderAlgorithmGPU> mpAlgorithm;
    RenderResourceGPU mRenderResource;
    cudaEvent_t mCudaEvent = nullptr;
};

class RenderStepQEMHW final : public RenderStep {
public:
    explicit RenderStepQEMHW(const std::shared_ptr<RenderAlgorithmQEMHW>& rpAlgorithm);

    bool IsFailed() const override;
    bool IsIssued() const override;
    bool IsReady() const override;
    bool WaitForReady(const NotifyCallback& rNotifyCallback) override;
    bool Render(const DataTypes::Area& rProcessingArea) override;
    const RenderResource& GetRenderResource() const override { return mRenderResource; }
    // Also marks the board message failed, which wakes its waiters.
    void Shutdown() override;

private:
    bool RenderOnBoard(const DataTypes::Area& rProcessingArea);

    std::shared_ptr<RenderAlgorithmQEMHW> mpAlgorithm;
    RenderResourceQEMHW mRenderResource;
    std::shared_ptr<QEMHWRenderEventMessage> mpRenderEventMessage;
};

}  // namespace ProcessingCoreFramework
