/*
 * Cuts a processing area into bands of lines, hands them out as jobs and tracks them until the
 * CPU, CUDA or board work behind them has ended. A render thread takes a job with GetRenderJob,
 * issues it, which calls back into the step's Render without the step's lock, and returns it
 * through ReturnRenderJob. The step's lock guards three counters (prepared, requested, returned)
 * that together add up to the number of jobs in a valid step. mErrorStatus is written during
 * construction only, so IsValid reads it without the lock. The device steps add their own
 * completion signal, which means something only once the job is back.
 */
#include "pcf/pcf/pcf_step.h"

#include "pcf/pcf/PcfLog.h"

#include <algorithm>
#include <mutex>
#include <new>

namespace ProcessingCoreFramework {
namespace {

// Bounds are compared inclusively, so an area counts as inside itself; a step with a single job
// relies on this, as its band is the whole area.
bool Inside(const DataTypes::Area& rInner, const DataTypes::Area& rOuter)
{
    return rInner.xStart >= rOuter.xStart && rInner.yStart >= rOuter.yStart && rInner.xEnd <= rOuter.xEnd &&
           rInner.yEnd <= rOuter.yEnd;
}

// The area of a step without an algorithm: every bound unset.
DataTypes::Area AreaOf(const RenderAlgorithm* pAlgorithm)
{
    // The base class is constructed before the derived constructor can test for a null algorithm,
    // so a null must give a value here instead of being dereferenced.
    return pAlgorithm ? pAlgorithm->GetTotalProcessingArea() : DataTypes::Area();
}

// A request within 1 to the limit is taken as it is, even without an algorithm. Any other value,
// such as 0, falls back to the thread count of the algorithm's device context; without an
// algorithm the result is 0, which the base constructor turns into StatusError.
std::uint32_t CpuJobCount(const RenderAlgorithmCPU* pAlgorithm, std::uint32_t requested)
{
    if (requested >= 1 && requested <= Resource::DeviceLimitMaxConcurrency)
        return requested;
    if (!pAlgorithm)
        return 0;
    // The downcast relies on a CPU resource carrying a CPU device context.
    const auto& context = static_cast<const DeviceContextCPU&>(pAlgorithm->GetRenderResourceCPU().GetDeviceContext());
    return context.GetThreadCount();
}

// The resource of a step without an algorithm: a default one of the device
// kind, which is not valid.
RenderResourceCPU ResourceOf(const RenderAlgorithmCPU* p)
{
    return p ? p->GetRenderResourceCPU() : RenderResourceCPU(DeviceHandleCPU(-2), DeviceContextCPU(0));
}
RenderResourceGPU ResourceOf(const RenderAlgorithmGPU* p)
{
    return p ? p->GetRenderResourceGPU() : RenderResourceGPU(DeviceHandleGPU(-1), DeviceContextGPU());
}
RenderResourceQEMHW ResourceOf(const RenderAlgorithmQEMHW* p)
{
    return p ? p->GetRenderResourceQEMHW() : RenderResourceQEMHW(DeviceHandleQEMHW(), DeviceContextQEMHW());
}

}  // namespace

// ---------------------------------------------------------------------------
RenderJob::RenderJob(RenderStep* pRenderStep, const DataTypes::Area& rProcessingArea)
    : mpRenderStep(pRenderStep), mProcessingArea(rProcessingArea)
{
}

// The null test must come first, as the later tests go through the step. No lock is taken here, so
// the step can call this while it holds its own lock.
bool RenderJob::IsValid() const
{
    return mpRenderStep && mpRenderStep->IsValid() && mProcessingArea.IsValid() &&
           Inside(mProcessingArea, mpRenderStep->GetTotalProcessingArea()) &&
           mExecutionStatus != ExecutionStatusNone;
}

// mIsFailed starts out true, so a job that was never issued, for example one withdrawn by
// Shutdown, counts as failed.
bool RenderJob::IsFailed() const { return !IsValid() || mIsFailed; }

// Runs outside the step's lock, so several jobs of one step can render at once. mIsFailed is
// written by the thread that has the job; the steps' IsFailed methods read it after the job has
// been returned, and the lock taken by PutRenderJob makes the write visible to them.
bool RenderJob::IssueRenderJob()
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        // mIsFailed is cleared by the first success and not set again, so this is false until a
        // render of the job has succeeded.
        return !mIsFailed;
    }
    if (mpRenderStep->Render(mProcessingArea)) {
        mIsFailed = false;
        return true;
    }
    PCF_FAILED("RenderJob Issue Failed");
    return !mIsFailed;
}

// The job must not be touched after this call: dropping the last reference destroys the step, and
// the step deletes its jobs.
bool RenderJob::ReturnRenderJob(RenderJob* pRenderJob)
{
    if (!pRenderJob || !pRenderJob->mpRenderStep)
        return false;
    // The step may go with the last reference, which the job held: only
    // after the step has let go of its lock.
    std::shared_ptr<RenderStep> keep;
    return pRenderJob->mpRenderStep->PutRenderJob(pRenderJob, keep);
}

// ---------------------------------------------------------------------------
RenderStep::RenderStep(const DataTypes::Area& rTotalProcessingArea, std::uint32_t requestedJobCount)
    : mTotalProcessingArea(rTotalProcessingArea)
{
    const bool area_valid = mTotalProcessingArea.IsValid();
    // A job needs at least one line, so a request for 8 jobs on 5 lines gives 5. The end line is
    // inclusive, hence the + 1. With an invalid area or a request out of range the count stays 0
    // and is rejected below.
    if (area_valid && requestedJobCount >= 1 && requestedJobCount <= Resource::DeviceLimitMaxConcurrency)
        mNumberOfRenderJobs = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(requestedJobCount, mTotalProcessingArea.yEnd - mTotalProcessingArea.yStart + 1));
    // Set before the checks so that each early return leaves the step invalid.
    mErrorStatus = StatusError;
    if (!area_valid) {
        PCF_FAILED("!mTotalProcessingArea.IsValid( )");
        return;
    }
    if (mTotalProcessingArea.yEnd < mTotalProcessingArea.yStart) {
        PCF_FAILED("mTotalProcessingArea.yEnd < mTotalProcessingArea.yStart");
        return;
    }
    if (mNumberOfRenderJobs == 0) {
        PCF_FAILED("mNumberOfRenderJobs == 0");
        return;
    }
    if (mNumberOfRenderJobs > Resource::DeviceLimitMaxConcurrency) {
        PCF_FAILED("mNumberOfRenderJobs > Resource::DeviceLimitMaxConcurrency");
        return;
    }
    const std::uint64_t lines = mTotalProcessingArea.yEnd - mTotalProcessingArea.yStart + 1;
    const std::uint64_t count = mNumberOfRenderJobs;
    bool complete = true;
    // A failed reservation is turned into an error status, like the other setup failures, instead
    // of leaving the constructor as an exception.
    try {
        mRenderJobs.reserve(count);
    } catch (...) {
        complete = false;
    }
    for (std::uint64_t i = 0; complete && i < count; ++i) {
        DataTypes::Area band = mTotalProcessingArea;
        band.yStart = mTotalProcessingArea.yStart + i * lines / count;
        band.yEnd = mTotalProcessingArea.yStart + (i + 1) * lines / count - 1;
        RenderJob* job = new (std::nothrow) RenderJob(this, band);
        if (!job) {
            PCF_FAILED("!p_render_job");
            complete = false;
            break;
        }
        mRenderJobs.push_back(job);  // room reserved above
        ++mPreparedJobCount;
        // Must be set before the validity check below, because a job with status None is not
        // valid.
        job->mExecutionStatus = RenderJob::ExecutionStatusPrepared;
    }
    if (complete && mRenderJobs.size() == count && mPreparedJobCount == count) {
        // The status has to be success before the jobs are checked, since RenderJob::IsValid also
        // asks the step whether it is valid. If a job fails the check, the cleanup below sets the
        // status back to StatusError.
        mErrorStatus = StatusSuccess;
        for (const RenderJob* job : mRenderJobs) {
            if (!job || !job->IsValid()) {
                PCF_FAILED("!p_render_job || !p_render_job->IsValid( )");
                complete = false;
                break;
            }
        }
    } else {
        complete = false;
    }
    // Every failure after the reservation ends here: the jobs made so far are deleted and the
    // prepared count is cleared, so none can be handed out.
    if (!complete) {
        mPreparedJobCount = 0;
        PCF_FAILED("RenderStep setup failed!");
        for (RenderJob* job : mRenderJobs)
            delete job;
        mRenderJobs.clear();
        mErrorStatus = StatusError;
    }
}

// The step owns its jobs. A job that is out holds a reference to a step owned by a shared pointer,
// so such a step cannot get here early; a step owned in another way must be kept by its owner
// until its jobs are back.
RenderStep::~RenderStep()
{
    for (RenderJob* job : mRenderJobs)
        delete job;
}

RenderJob* RenderStep::GetRenderJob()
{
    std::unique_lock<std::shared_mutex> hold(mLock);
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return nullptr;
    }
    // Not logged, as running out of jobs is the normal end of handing out, and a step that was
    // shut down gives out no more.
    if (mbShutdown || mPreparedJobCount == 0 || mPreparedJobCount > mNumberOfRenderJobs)
        return nullptr;
    if (mRenderJobs.size() < mPreparedJobCount) {
        PCF_FAILED("mRenderJobs.size( ) < mPreparedJobCount");
        return nullptr;
    }
    // Prepared jobs form the tail of the vector, so the next one lies at size minus prepared
    // count: with 4 jobs the index is 4 - 4 = 0 first, then 4 - 3 = 1.
    RenderJob* job = mRenderJobs[mRenderJobs.size() - mPreparedJobCount];
    if (!job) {
        PCF_FAILED("!p_render_job");
        return nullptr;
    }
    if (job->mExecutionStatus != RenderJob::ExecutionStatusPrepared) {
        PCF_FAILED("p_render_job->mExecutionStatus != RenderJob::ExecutionStatusPrepared");
        return nullptr;
    }
    --mPreparedJobCount;
    ++mRequestedJobCount;
    job->mExecutionStatus = RenderJob::ExecutionStatusRequested;
    // Makes a temporary cycle from step to job to step, which PutRenderJob breaks. For a step
    // without a shared owner, lock() gives an empty pointer and the job holds nothing.
    job->mpKeepStep = weak_from_this().lock();
    return job;
}

bool RenderStep::PutRenderJob(RenderJob* pRenderJob)
{
    // Declared outside the call that takes the lock, so a last reference is dropped after the lock
    // has been released.
    std::shared_ptr<RenderStep> keep;
    return PutRenderJob(pRenderJob, keep);
}

// Passes the job's reference to the step out through rpKeepStep. Dropping it in here could destroy
// the step, and with it the mutex, while the lock is still held.
bool RenderStep::PutRenderJob(RenderJob* pRenderJob, std::shared_ptr<RenderStep>& rpKeepStep)
{
    std::unique_lock<std::shared_mutex> hold(mLock);
    if (!IsValid() || !pRenderJob) {
        PCF_FAILED("!IsValid( ) || !pRenderJob");
        return false;
    }
    if (mRequestedJobCount == 0) {
        PCF_FAILED("Job return failed - No jobs were requested");
        return false;
    }
    // Only the pointer value is compared, and the job is not read before this test, so a job of
    // another step is refused without being changed.
    if (std::find(mRenderJobs.begin(), mRenderJobs.end(), pRenderJob) == mRenderJobs.end()) {
        PCF_FAILED("Job return failed - Returned RenderJob is not a RenderJob of this RenderStep");
        return false;
    }
    if (pRenderJob->mExecutionStatus != RenderJob::ExecutionStatusRequested)
        PCF_FAILED("pRenderJob->mExecutionStatus != RenderJob::ExecutionStatusRequested");
    --mRequestedJobCount;
    ++mReturnedJobCount;
    pRenderJob->mExecutionStatus = RenderJob::ExecutionStatusReturned;
    rpKeepStep = std::move(pRenderJob->mpKeepStep);
    // Waiters need all jobs, so only the return that completes the set wakes them.
    if (AllJobsBackLocked())
        mCondition.notify_all();
    return true;
}

// Jobs already handed out are left alone; they still render and must still be returned, which
// PutRenderJob accepts after a shutdown.
void RenderStep::Shutdown()
{
    std::unique_lock<std::shared_mutex> hold(mLock);
    mbShutdown = true;
    const std::size_t count = mRenderJobs.size();
    // Walks back over the prepared tail. With 4 jobs and 1 handed out, the prepared count is 3 and
    // jobs 3, 2 and 1 are withdrawn, while job 0 stays requested.
    for (std::uint64_t i = 0; i < mPreparedJobCount && i < count; ++i) {
        RenderJob* job = mRenderJobs[count - 1 - i];
        if (job)
            job->mExecutionStatus = RenderJob::ExecutionStatusReturned;
    }
    // Moving the count over keeps the sum of the counters intact, so AllJobsBackLocked can still
    // become true when the last job that is out returns.
    mReturnedJobCount += mPreparedJobCount;
    mPreparedJobCount = 0;
    mCondition.notify_all();
}

bool RenderStep::IsShutdown() const
{
    std::shared_lock<std::shared_mutex> hold(mLock);
    return mbShutdown;
}

// The caller must hold mLock, shared or exclusive, so that the three counters are read as one
// consistent state.
bool RenderStep::AllJobsBackLocked() const
{
    return mPreparedJobCount == 0 && mRequestedJobCount == 0 && mReturnedJobCount == mNumberOfRenderJobs;
}

bool RenderStep::AnyJobFailedLocked() const
{
    for (const RenderJob* job : mRenderJobs) {
        if (!job || job->IsFailed()) {
            PCF_FAILED("p_render_job->IsFailed( )");
            return true;
        }
    }
    return false;
}

// The condition variable releases the shared lock while waiting, which lets PutRenderJob and
// Shutdown take it exclusively. The result is false once the step is shut down, even if every job
// has come back, and it says nothing about whether the renders succeeded.
bool RenderStep::WaitForJobs() const
{
    std::shared_lock<std::shared_mutex> hold(mLock);
    mCondition.wait(hold, [this] { return AllJobsBackLocked() || mbShutdown; });
    return AllJobsBackLocked() && !mbShutdown;
}

// ---------------------------------------------------------------------------
RenderStepCPU::RenderStepCPU(const std::shared_ptr<RenderAlgorithmCPU>& rpAlgorithm, std::uint32_t requestedJobCount)
    : RenderStep(AreaOf(rpAlgorithm.get()), CpuJobCount(rpAlgorithm.get(), requestedJobCount)),
      mpAlgorithm(rpAlgorithm), mRenderResource(ResourceOf(rpAlgorithm.get()))
{
    // An error from the base class is kept as it is; the checks below can only turn a success into
    // an error. The null test comes first because the others use the algorithm.
    if (mErrorStatus != StatusSuccess) {
        PCF_FAILED("mErrorStatus != StatusSuccess");
        return;
    }
    if (!mpAlgorithm) {
        PCF_FAILED("!mpAlgorithm");
        mErrorStatus = StatusError;
    } else if (mpAlgorithm->GetErrorStatus() != StatusSuccess) {
        PCF_FAILED("mpAlgorithm->GetErrorStatus( ) != StatusSuccess");
        mErrorStatus = mpAlgorithm->GetErrorStatus();
    } else if (!mRenderResource.IsConsistent()) {
        PCF_FAILED("!mRenderResource.IsValid( )");
        mErrorStatus = StatusError;
    } else if (mpAlgorithm->GetTotalProcessingArea() != mTotalProcessingArea) {
        PCF_FAILED("mpAlgorithm->GetTotalProcessingArea( ) != mTotalProcessingArea");
        mErrorStatus = StatusError;
    } else if (!(mpAlgorithm->GetRenderResource() == mRenderResource)) {
        PCF_FAILED("mpAlgorithm->GetRenderResource( ) != mRenderResource");
        mErrorStatus = StatusError;
    }
}

bool RenderStepCPU::IsIssued() const
{
    std::shared_lock<std::shared_mutex> hold(mLock);
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return false;
    }
    return AllJobsBackLocked();
}

// Takes no lock of its own: IsIssued does, and one thread must not lock a std::shared_mutex twice.
bool RenderStepCPU::IsReady() const { return IsIssued(); }

// False while jobs are still out, even if one has already failed; the verdict comes once all are
// back.
bool RenderStepCPU::IsFailed() const
{
    std::shared_lock<std::shared_mutex> hold(mLock);
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return true;
    }
    return AllJobsBackLocked() && AnyJobFailedLocked();
}

// The callback runs on failure and shutdown too, and after the lock has been released, so it may
// query the step. A true result means that the jobs came back; IsFailed tells whether they
// rendered.
bool RenderStepCPU::WaitForReady(const NotifyCallback& rNotifyCallback)
{
    bool result = false;
    if (!IsValid())
        PCF_FAILED("!IsValid( )");
    else
        result = WaitForJobs();
    if (rNotifyCallback)
        rNotifyCallback();
    return result;
}

// Can run on several threads at once, each with its own band, so the algorithm's Render must allow
// concurrent calls.
bool RenderStepCPU::Render(const DataTypes::Area& rProcessingArea)
{
    if (!IsValid() || !mpAlgorithm || mpAlgorithm->GetErrorStatus() != StatusSuccess) {
        PCF_FAILED("!IsValid( ) || !mpAlgorithm || !mpAlgorithm->IsValid( )");
        return false;
    }
    if (!mTotalProcessingArea.IsValid() || !rProcessingArea.IsValid() ||
        !Inside(rProcessingArea, mTotalProcessingArea)) {
        PCF_FAILED("processing area not inside mTotalProcessingArea");
        return false;
    }
    return mpAlgorithm->Render(rProcessingArea);
}

// ---------------------------------------------------------------------------
RenderStepGPU::RenderStepGPU(const std::shared_ptr<RenderAlgorithmGPU>& rpAlgorithm)
    : RenderStep(AreaOf(rpAlgorithm.get()), 1), mpAlgorithm(rpAlgorithm),
      mRenderResource(ResourceOf(rpAlgorithm.get()))
{
    if (mErrorStatus != StatusSuccess) {
        PCF_FAILED("mErrorStatus != StatusSuccess");
        return;
    }
    if (!mpAlgorithm) {
        PCF_FAILED("!mpAlgorithm");
        mErrorStatus = StatusError;
    } else if (mpAlgorithm->GetErrorStatus() != StatusSuccess) {
        PCF_FAILED("mpAlgorithm->GetErrorStatus( ) != StatusSuccess");
        mErrorStatus = mpAlgorithm->GetErrorStatus();
    } else if (!mRenderResource.IsConsistent()) {
        PCF_FAILED("!mRenderResource.IsValid( )");
        mErrorStatus = StatusError;
    } else if (!(mpAlgorithm->GetRenderResource() == mRenderResource)) {
        PCF_FAILED("mpAlgorithm->GetRenderResource( ) != mRenderResource");
        mErrorStatus = StatusError;
    } else if (mpAlgorithm->GetTotalProcessingArea() != mTotalProcessingArea) {
        PCF_FAILED("mpAlgorithm->GetTotalProcessingArea( ) != mTotalProcessingArea");
        mErrorStatus = StatusError;
    } else if (!mRenderResource.SetDeviceActive()) {
        PCF_FAILED("!mRenderResource.SetDeviceActive( )");
        mErrorStatus = StatusError;
    } else if (cudaEventCreateWithFlags(&mCudaEvent, cudaEventDisableTiming) != cudaSuccess) {
        PCF_FAILED("cudaEventCreateWithFlags( &mCudaEvent , cudaEventDisableTiming )  failed");
        // A null event tells the destructor that there is nothing to destroy.
        mCudaEvent = nullptr;
        mErrorStatus = StatusError;
    }
}

RenderStepGPU::~RenderStepGPU()
{
    if (!mCudaEvent)
        return;
    // CUDA keeps the current device per host thread, and the last reference may be dropped on
    // another thread than the one that made the step. A failure is logged and the event is still
    // destroyed.
    if (!mRenderResource.SetDeviceActive())
        PCF_FAILED("!mRenderResource.SetDeviceActive( )");
    if (cudaEventDestroy(mCudaEvent) != cudaSuccess)
        PCF_FAILED("cudaEventDestroy( mCudaEvent ) failed");
}

// True once the launching job is back; the GPU may still be working at that point, which is what
// IsReady tests.
bool RenderStepGPU::IsIssued() const
{
    std::shared_lock<std::shared_mutex> hold(mLock);
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return false;
    }
    return AllJobsBackLocked();
}

bool RenderStepGPU::IsReady() const
{
    std::shared_lock<std::shared_mutex> hold(mLock);
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return false;
    }
    if (!mRenderResource.SetDeviceActive()) {
        PCF_FAILED("!mRenderResource.SetDeviceActive( )");
        return false;
    }
    // Must come before the query: CUDA reports an event that was never recorded as complete, so a
    // step whose job has not run would look ready.
    if (!AllJobsBackLocked())
        return false;
    const cudaError_t result = cudaEventQuery(mCudaEvent);
    if (result == cudaSuccess)
        return true;
    // Not ready is the normal answer while the GPU works; any other result is logged and also
    // counts as not ready.
    if (result != cudaErrorNotReady)
        PCF_FAILED("cudaEventQuery( mCudaEvent ) failed");
    return false;
}

bool RenderStepGPU::IsFailed() const
{
    std::shared_lock<std::shared_mutex> hold(mLock);
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return true;
    }
    if (!mRenderResource.SetDeviceActive()) {
        PCF_FAILED("!mRenderResource.SetDeviceActive( )");
        return true;
    }
    if (!AllJobsBackLocked())
        return false;
    const cudaError_t result = cudaEventQuery(mCudaEvent);
    // Work still running on the GPU is not a failure yet.
    if (result == cudaErrorNotReady)
        return false;
    if (result != cudaSuccess) {
        PCF_FAILED("cudaEventQuery( mCudaEvent ) failed");
        return true;
    }
    // Also reached when the render failed before the event was recorded, since such an event
    // counts as complete; the job's own flag then reports the failure.
    return AnyJobFailedLocked();
}

bool RenderStepGPU::WaitForReady(const NotifyCallback& rNotifyCallback)
{
    bool result = false;
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
    } else if (!mRenderResource.SetDeviceActive()) {
        PCF_FAILED("!mRenderResource.SetDeviceActive( )");
    } else if (WaitForJobs()) {
        // Synchronizing only makes sense after the job is back, because CUDA returns at once for
        // an event that has not been recorded.
        if (cudaEventSynchronize(mCudaEvent) != cudaSuccess)
            PCF_FAILED("cudaEventSynchronize( mCudaEvent ) failed");
        else
            result = true;
    }
    if (rNotifyCallback)
        rNotifyCallback();
    return result;
}

bool RenderStepGPU::Render(const DataTypes::Area& rProcessingArea)
{
    if (!IsValid() || !mpAlgorithm) {
        PCF_FAILED("!IsValid( ) || !mpAlgorithm");
        return false;
    }
    if (!mRenderResource.SetDeviceActive() || !mRenderResource.GetDeviceContext().IsValid()) {
        PCF_FAILED("!mRenderResource.SetDeviceActive( ) || !mRenderResource.GetDeviceContext( ).IsValid( )");
        return false;
    }
    if (!mTotalProcessingArea.IsValid() || !rProcessingArea.IsValid() ||
        !Inside(rProcessingArea, mTotalProcessingArea)) {
        PCF_FAILED("processing area not inside mTotalProcessingArea");
        return false;
    }
    if (!mpAlgorithm->Render(rProcessingArea))
        return false;
    // Recorded after the algorithm has queued its work, so the event completes when the work ahead
    // of it in this stream is done. The constructor has checked that the algorithm uses the same
    // resource. The call does not wait for the GPU.
    if (cudaEventRecord(mCudaEvent, mRenderResource.GetDeviceContextGPU().GetStream()) != cudaSuccess) {
        PCF_FAILED("cudaEventRecord( mCudaEvent , mRenderResource.GetDeviceContext( ).GetCUDAStream( ) ) failed");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
RenderStepQEMHW::RenderStepQEMHW(const std::shared_ptr<RenderAlgorithmQEMHW>& rpAlgorithm)
    : RenderStep(AreaOf(rpAlgorithm.get()), 1), mpAlgorithm(rpAlgorithm),
      mRenderResource(ResourceOf(rpAlgorithm.get()))
{
    // A null algorithm counts as the unknown type, so the branches that dereference mpAlgorithm
    // are not entered without one.
    const std::int32_t type = mpAlgorithm ? mpAlgorithm->GetProcessingType() : Resource::QEMHWProcessingUnknown;
    if (type == Resource::QEMHWProcessingRender)
        mpRenderEventMessage.reset(new (std::nothrow) QEMHWRenderEventMessage(
            std::shared_ptr<const QEMHWRenderContext>(mpAlgorithm->GetRenderContext())));
    else if (type == Resource::QEMHWProcessingDMA)
        mpRenderEventMessage.reset(new (std::nothrow) QEMHWRenderEventMessage(
            std::shared_ptr<const QEMHWRenderDMA>(mpAlgorithm->GetRenderDMA())));
    else
        mpRenderEventMessage.reset(new (std::nothrow) QEMHWRenderEventMessage());

    if (mErrorStatus != StatusSuccess) {
        PCF_FAILED("mErrorStatus != StatusSuccess");
        return;
    }
    if (!mpAlgorithm) {
        PCF_FAILED("!mpAlgorithm");
        mErrorStatus = StatusError;
    } else if (mpAlgorithm->GetErrorStatus() != StatusSuccess) {
        PCF_FAILED("mpAlgorithm->GetErrorStatus( ) != StatusSuccess");
        mErrorStatus = mpAlgorithm->GetErrorStatus();
    } else if (!mRenderResource.IsConsistent()) {
        PCF_FAILED("!mRenderResource.IsValid( )");
        mErrorStatus = StatusError;
    } else if (!(mpAlgorithm->GetRenderResource() == mRenderResource)) {
        PCF_FAILED("mpAlgorithm->GetRenderResource( ) != mRenderResource");
        mErrorStatus = StatusError;
    } else if (mpAlgorithm->GetTotalProcessingArea() != mTotalProcessingArea) {
        PCF_FAILED("mpAlgorithm->GetTotalProcessingArea( ) != mTotalProcessingArea");
        // Also catches a failed allocation, as the non-throwing new above leaves the pointer null.
        mErrorStatus = StatusError;
    } else if (!mpRenderEventMessage || !mpRenderEventMessage->IsValid()) {
        PCF_FAILED("!mpRenderEventMessage || !mpRenderEventMessage->IsValid( )");
        mErrorStatus = StatusError;
    }
}

// Unlike the GPU step, this also needs the board message to be ready, so issued and ready mean the
// same here.
bool RenderStepQEMHW::IsIssued() const
{
    std::shared_lock<std::shared_mutex> hold(mLock);
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return false;
    }
    return mpRenderEventMessage && mpRenderEventMessage->IsValid() && AllJobsBackLocked() &&
           mpRenderEventMessage->IsReady();
}

bool RenderStepQEMHW::IsReady() const { return IsIssued(); }

bool RenderStepQEMHW::IsFailed() const
{
    std::shared_lock<std::shared_mutex> hold(mLock);
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return true;
    }
    if (!mpRenderEventMessage || !mpRenderEventMessage->IsValid()) {
        PCF_FAILED("!mpRenderEventMessage || !mpRenderEventMessage->IsValid( )");
        return true;
    }
    // Both conditions are needed before there is a verdict; then a failure reported by the board
    // or by the job itself is enough.
    if (AllJobsBackLocked() && mpRenderEventMessage->IsReady())
        return mpRenderEventMessage->IsFailed() || AnyJobFailedLocked();
    return false;
}

bool RenderStepQEMHW::WaitForReady(const NotifyCallback& rNotifyCallback)
{
    bool result = false;
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
    } else if (!mpRenderEventMessage || !mpRenderEventMessage->IsValid()) {
        // The jobs are waited for first, because the message goes to the board only in the job's
        // render. After a shutdown WaitForJobs gives false and the message is not waited for.
        PCF_FAILED("!mpRenderEventMessage || !mpRenderEventMessage->IsValid( )");
    } else if (WaitForJobs()) {
        result = mpRenderEventMessage->WaitForReady();
    }
    if (rNotifyCallback)
        rNotifyCallback();
    return result;
}

// Any failure on the way to the board marks the message failed, since a message that was not
// accepted would otherwise leave its waiters without an end.
bool RenderStepQEMHW::Render(const DataTypes::Area& rProcessingArea)
{
    const bool result = RenderOnBoard(rProcessingArea);
    if (!result && mpRenderEventMessage)
        mpRenderEventMessage->SetFailed();
    return result;
}

bool RenderStepQEMHW::RenderOnBoard(const DataTypes::Area& rProcessingArea)
{
    if (!IsValid() || !mpAlgorithm) {
        PCF_FAILED("!IsValid( ) || !mpAlgorithm");
        return false;
    }
    if (!mpRenderEventMessage || !mpRenderEventMessage->IsValid()) {
        PCF_FAILED("!mpRenderEventMessage || !mpRenderEventMessage->IsValid( )");
        return false;
    }
    const DeviceContextQEMHW& context = mRenderResource.GetDeviceContextQEMHW();
    if (!context.IsValid() || !context.GetRenderEventContext()) {
        PCF_FAILED("!mRenderResource.GetDeviceContext( ).IsValid( ) || !GetRenderEventContext( )");
        return false;
    }
    if (!mTotalProcessingArea.IsValid() || !rProcessingArea.IsValid() ||
        !Inside(rProcessingArea, mTotalProcessingArea)) {
        PCF_FAILED("processing area not inside mTotalProcessingArea");
        return false;
    }
    if (!mpAlgorithm->Render(rProcessingArea))
        return false;
    // Sent only after the algorithm's render has succeeded; on failure the caller, Render, marks
    // the message failed.
    if (!context.GetRenderEventContext()->ProcessRenderEventMessage(mpRenderEventMessage)) {
        PCF_FAILED("ProcessRenderEventMessage( mpRenderEventMessage ) failed");
        return false;
    }
    return true;
}

// The base call comes first and has released the step's lock when the message is handled. A
// message that is already ready keeps its result.
void RenderStepQEMHW::Shutdown()
{
    RenderStep::Shutdown();
    if (mpRenderEventMessage && !mpRenderEventMessage->IsReady())
        mpRenderEventMessage->SetFailed();
}

}  // namespace ProcessingCoreFramework
