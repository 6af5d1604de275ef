/*
 * Moves render tasks from a prepared queue through an active list to a finished queue. Pushing a
 * task emits the update signal; the services it wakes are expected to call GetRenderJob, which
 * activates tasks and hands out their jobs. The mover thread waits for the front active task and
 * passes it on. mMutex guards the active list, mIsRunning and mShutdownTasks, while the two queues
 * lock themselves. The finished queue is unbounded, so pushing to it under mMutex does not wait
 * for a consumer.
 */
#include "pcf/pcf/pcf_container_engine.h"

#include "pcf/pcf/PcfLog.h"

#include <algorithm>

namespace ProcessingCoreFramework {

RenderEngineTasks::RenderEngineTasks(std::uint64_t maxTaskCount)
    : mMaxTaskCount(maxTaskCount), mPreparedTaskQueue(maxTaskCount), mFinishedTaskQueue(0)
{
    mActiveRenderTasks.reserve(maxTaskCount);
    // Started last, because the thread at once uses the mutex, the queues and the list.
    mMoveThread = std::thread([this] { MoveReadyRenderTasks(); });
}

RenderEngineTasks::~RenderEngineTasks() { ShutDown(); }

bool RenderEngineTasks::PushPreparedRenderTask(const std::shared_ptr<RenderTask>& rpRenderTask)
{
    if (!rpRenderTask) {
        PCF_FAILED("!pRenderTask");
        return false;
    }
    // Waits without mMutex; holding it would keep GetRenderJob from taking out the task that makes
    // room.
    if (!mPreparedTaskQueue.PushWait(rpRenderTask)) {
        PCF_FAILED("!mPreparedTaskQueue.PushWait( pRenderTask )");
        return false;
    }
    EmitUpdate();
    return true;
}

bool RenderEngineTasks::PopFinishedRenderTask(std::shared_ptr<RenderTask>& rpRenderTask)
{
    rpRenderTask.reset();
    if (!mFinishedTaskQueue.PopWait(rpRenderTask)) {
        PCF_FAILED("!mFinishedTaskQueue.PopWait( pRenderTask )");
        return false;
    }
    EmitUpdate();
    if (!rpRenderTask) {
        PCF_FAILED("!pRenderTask");
        return false;
    }
    return true;
}

// Walks the active tasks under a shared lock, so that several services can search at once, and
// takes the exclusive lock only to activate one more task. With a limit of 3 and two active tasks
// that have no job for this device, it activates a third and walks again.
RenderJob* RenderEngineTasks::GetRenderJob(const DeviceHandle& rDeviceHandle)
{
    if (!rDeviceHandle.IsValid()) {
        PCF_FAILED("!rDeviceHandle.IsValid( )");
        return nullptr;
    }
    for (;;) {
        std::size_t active_count = 0;
        {
            std::shared_lock<std::shared_mutex> hold(mMutex);
            active_count = mActiveRenderTasks.size();
            for (const std::shared_ptr<RenderTask>& task : mActiveRenderTasks) {
                if (!task) {
                    PCF_FAILED("!p_render_task");
                    continue;
                }
                // An unusable list (a flushed task's is empty) is logged by
                // the first walk that meets it only.
                if (task->mInvalidListLogged.load())
                    continue;
                if (!task->GetRenderOperationList().IsValid()) {
                    if (!task->mInvalidListLogged.exchange(true))
                        PCF_FAILED("!p_render_task->GetRenderOperationList( ).IsValid( )");
                    continue;
                }
                if (RenderJob* job = task->GetRenderOperationList().GetRenderJob(rDeviceHandle)) {
                    // Replaces the operation priority written by the list with the task number.
                    job->mPriority = task->GetTaskId();
                    return job;
                }
            }
        }
        std::unique_lock<std::shared_mutex> hold(mMutex);
        // The list changed between the two locks, so the walk is repeated before another task is
        // activated.
        if (mActiveRenderTasks.size() != active_count)
            continue;
        if (!mIsRunning || mActiveRenderTasks.size() >= mMaxTaskCount)
            return nullptr;
        std::shared_ptr<RenderTask> task;
        if (!mPreparedTaskQueue.TryPop(task))
            return nullptr;
        if (!task) {
            PCF_FAILED("!p_render_task");
            return nullptr;
        }
        mActiveRenderTasks.push_back(std::move(task));
        mActiveCondition.notify_all();
        // The slots run while mMutex is held exclusively; a slot must not call back into a method
        // that locks it on this thread.
        EmitUpdate();
    }
}

void RenderEngineTasks::MoveReadyRenderTasks()
{
    std::unique_lock<std::shared_mutex> hold(mMutex);
    for (;;) {
        while (mActiveRenderTasks.empty()) {
            if (!mIsRunning) {
                // Behind the last active task: the prepared tasks that the
                // shutdown took out, flushed, so that they come back too.
                for (std::shared_ptr<RenderTask>& task : mShutdownTasks)
                    mFinishedTaskQueue.PushWait(task);
                mShutdownTasks.clear();
                mFinishedTaskQueue.DisablePush();
                hold.unlock();
                EmitUpdate();
                return;
            }
            mActiveCondition.wait(hold);
        }
        std::shared_ptr<RenderTask> task = mActiveRenderTasks.front();
        if (!task) {
            PCF_FAILED("!p_render_task");
            mActiveRenderTasks.erase(mActiveRenderTasks.begin());
            continue;
        }
        RenderOperationList& list = task->GetRenderOperationList();
        // IsFailed is also true for an empty list, so a flushed task passes through here and still
        // reaches the finished queue in its turn.
        if (task->mInvalidListLogged.load() || list.IsFailed()) {
            PCF_FAILED("Render Task finished with failure - p_render_task->GetRenderOperationList().IsFailed( )");
        } else if (!list.IsReady()) {
            // The lock is released for the wait, since GetRenderJob needs it to hand out the very
            // jobs being waited for.
            hold.unlock();
            const bool ready = list.WaitForReady([this] { EmitUpdate(); });
            hold.lock();
            if (!ready)
                PCF_FAILED("Render Task finished with failure - "
                           "!p_render_task->GetRenderOperationList().WaitForReady( boost::bind( boost::ref( "
                           "mUpdateSignal ) ) ) )");
        }
        // The list may have grown during the wait, so the task is looked up again.
        const auto it = std::find(mActiveRenderTasks.begin(), mActiveRenderTasks.end(), task);
        if (it != mActiveRenderTasks.end())
            mActiveRenderTasks.erase(it);
        if (!mFinishedTaskQueue.PushWait(task))
            PCF_FAILED("!mFinishedTaskQueue.PushWait( p_render_task )");
        EmitUpdate();
    }
}

bool RenderEngineTasks::Flush()
{
    std::unique_lock<std::shared_mutex> hold(mMutex);
    if (!mPreparedTaskQueue.Flush()) {
        PCF_FAILED("!mPreparedTaskQueue.Flush( )");
        return false;
    }
    return true;
}

bool RenderEngineTasks::ShutDown()
{
    bool result = true;
    {
        std::unique_lock<std::shared_mutex> hold(mMutex);
        mIsRunning = false;
        // Pushing is disabled before the queue is cleared; otherwise a task accepted in between
        // would stay behind.
        mPreparedTaskQueue.DisablePush();
        if (!mPreparedTaskQueue.Clear(mShutdownTasks)) {
            PCF_FAILED("!mPreparedTaskQueue.Clear( )");
            result = false;
        }
        mActiveCondition.notify_all();
        EmitUpdate();
    }
    // Joined after mMutex is released, because the mover needs it to finish. A second call, such
    // as the destructor's, finds nothing to join.
    std::lock_guard<std::mutex> join(mJoinMutex);
    if (mMoveThread.joinable())
        mMoveThread.join();
    return result;
}

bool RenderEngineTasks::ConnectRenderService(const std::shared_ptr<RenderService>& rpService)
{
    if (!rpService)
        return true;
    RenderService* service = rpService.get();
    // The slot holds a plain pointer and tracks the service weakly, so the connection neither
    // keeps the service alive nor calls it once it is gone.
    mUpdateSignal.connect(UpdateSignal::slot_type([service] { return service->WakeScheduler(); })
                              .track_foreign(rpService),
                          boost::signals2::at_back);
    return true;
}

}  // namespace ProcessingCoreFramework
