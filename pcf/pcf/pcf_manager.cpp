#include "pcf/pcf/pcf_manager.h"

#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/DataItemsCEC.h"
#include "pcf/pcf/PcfLog.h"
#include "pcf/pcf/pcf_manager_utils.h"

#include <chrono>
#include <memory>
#include <new>

namespace ProcessingCoreFramework {

RenderManager::RenderManager(const RenderConfig& rConfig, QemMemoryManagement::QemMemoryManager* pGlobalMemoryManager)
    : mConfig(rConfig), mEngine(rConfig), mResourceManager(rConfig),
      mpDataSetCEC(new (std::nothrow) DataSetCEC(DataItemsCEC::IDGeneralDataSetCECRenderManager)),
      mTaskQueue(rConfig.GetTaskLimit()), mpMemoryManager(pGlobalMemoryManager)
{
    if (!pGlobalMemoryManager)
        PCF_FAILED("pGlobalMemoryManager is NULL but must be set for the RenderManager to work");
    else if (!mpDataSetCEC)
        PCF_FAILED("mpDataSetCEC is NULL");
    else
        mIsValid = true;
    mIssueThread = std::thread([this] { IssueRenderThread(); });
}

RenderManager::~RenderManager()
{
    if (!ShutDown())
        PCF_FAILED("!ShutDown( )");
    pcfLogMessage("Waiting for issue thread to finish");
    if (mIssueThread.joinable())
        mIssueThread.join();
    pcfLogMessage("Issue thread finished");
}

bool RenderManager::IsValid() const
{
    return mIsValid && mConfig.IsValid() && mResourceManager.IsValid() && mEngine.IsValid();
}

bool RenderManager::IssueRenderMessage(const RenderMessage& rMessage)
{
    std::uint64_t task_id = 0;
    {
        std::lock_guard<std::mutex> hold(mTaskIdMutex);
        if (mNextTaskId == 0)
            mNextTaskId = 1;
        task_id = mNextTaskId++;
    }
    std::shared_ptr<RenderTask> task;
    try {
        task = std::make_shared<RenderTask>(task_id, rMessage);
    } catch (...) {
        PCF_FAILED("!p_render_task");
        return false;
    }
    if (!mTaskQueue.PushWait(task)) {
        PCF_FAILED("!mTaskQueue.PushWait( p_render_task )");
        return false;
    }
    return true;
}

bool RenderManager::QueryRenderMessage(RenderMessage& rMessage)
{
    std::shared_ptr<RenderTask> task;
    bool found = false;
    if (!mEngineDrained.load()) {
        found = mEngine.QueryRenderTask(task) && task;
        // The engine has none left (it is shut down, or never ran): the
        // tasks it did not take follow, in issue order.
        if (!found)
            mEngineDrained = true;
    }
    if (!found)
        found = mUnrenderedQueue.PopWait(task) && task;
    if (!found) {
        PCF_FAILED("!mEngine.QueryRenderTask( p_render_task ) || !p_render_task");
    } else {
        rMessage = task->GetRenderMessage();
        if (rMessage.IsValid()) {
            const RenderOperationList& list = task->GetRenderOperationList();
            rMessage.SetStatus(list.IsValid() && !list.IsFailed() ? StatusSuccess : StatusErrorRender);
        }
    }
    // The finished task may have released buffer memory: a task waiting to
    // retry tries again now.
    WakeRetry();
    return found;
}

bool RenderManager::Flush()
{
    {
        std::lock_guard<std::mutex> hold(mTaskIdMutex);
        mFlushTaskId = mNextTaskId;
    }
    if (!mTaskQueue.Flush())
        PCF_FAILED("!mTaskQueue.Flush( )");
    // A task waiting for memory sees the mark at once.
    WakeRetry();
    return mEngine.Flush();
}

bool RenderManager::ShutDown()
{
    mShutDown = true;
    if (!mTaskQueue.DisablePush())
        PCF_FAILED("!mTaskQueue.DisablePush( )");
    // The queued tasks stay queued, flushed: the issue thread hands them
    // back in order instead of dropping them.
    if (!mTaskQueue.Flush())
        PCF_FAILED("!mTaskQueue.Flush( )");
    std::lock_guard<std::mutex> hold(mIssueRetryMutex);
    mRetryRequested = true;
    mIssueRetryCond.notify_all();
    return mEngine.ShutDown();
}

void RenderManager::WakeRetry()
{
    std::lock_guard<std::mutex> hold(mIssueRetryMutex);
    mRetryRequested = true;
    mIssueRetryCond.notify_all();
}

void RenderManager::ReturnUnrendered(const std::shared_ptr<RenderTask>& rpRenderTask)
{
    rpRenderTask->Flush();
    if (!mUnrenderedQueue.PushWait(rpRenderTask))
        PCF_FAILED("!mUnrenderedQueue.PushWait( p_render_task )");
}

void RenderManager::IssueRenderThread()
{
    // Every allocation of this thread (buffers, render operations) goes to
    // this manager's memory manager.
    BufferMemory::SetThreadMemoryManager(mpMemoryManager);
    std::unique_ptr<RenderTaskIssuer> pending;
    for (;;) {
        if (!pending) {
            std::shared_ptr<RenderTask> task;
            if (!mTaskQueue.PopWait(task)) {
                pcfLogMessage("Issue thread shutting down");
                break;
            }
            if (!task) {
                PCF_FAILED("!p_render_task");
                continue;
            }
            pending.reset(new (std::nothrow) RenderTaskIssuer(task, mResourceManager, mpDataSetCEC, mTreeOptimizer));
            if (!pending) {
                PCF_FAILED("Out of memory trying to create RenderTaskIssuer");
                // The task still goes on, failed, so that its message comes
                // back in its place.
                task->GetRenderOperationList().Clear();
                task->GetRenderMessage().SetStatus(StatusErrorSetup);
                if (!mEngine.IssueRenderTask(task))
                    ReturnUnrendered(task);
                continue;
            }
        }
        const std::shared_ptr<RenderTask> task = pending->GetRenderTask();
        if (!task) {
            PCF_FAILED("Pending RenderTaskIssuer without a valid RenderTask");
            pending.reset();
            continue;
        }
        bool flush = task->GetRenderMessage().IsFlushed() || mShutDown.load();
        if (!flush) {
            std::lock_guard<std::mutex> hold(mTaskIdMutex);
            flush = mFlushTaskId != 0 && task->GetTaskId() <= mFlushTaskId;
        }
        if (flush) {
            // A task that waited for memory says so.
            if (pending->GetErrorStatus() == StatusErrorBufferAllocation)
                task->GetRenderMessage().SetStatus(StatusErrorBufferAllocation);
            task->Flush();
        } else {
            if (!TrySetupRenderTask(*pending))
                PCF_FAILED("!TrySetupRenderTask( *p_render_task_issuer )");
            if (pending->GetErrorStatus() == StatusErrorBufferAllocation) {
                if (!WaitToRetry())
                    PCF_FAILED("!WaitToRetry( )");
                continue;
            }
        }
        if (!TryIssueRenderTask(*pending)) {
            PCF_FAILED("!TryIssueRenderTask( *p_render_task_issuer )");
            ReturnUnrendered(task);
        }
        pending.reset();
    }
    mUnrenderedQueue.DisablePush();
    BufferMemory::SetThreadMemoryManager(nullptr);
}

bool RenderManager::TrySetupRenderTask(RenderTaskIssuer& rIssuer)
{
    const std::shared_ptr<RenderTask>& task = rIssuer.GetRenderTask();
    if (!task) {
        PCF_FAILED("!rRenderTaskIssuer.GetRenderTask( )");
        return false;
    }
    if (!rIssuer.Setup()) {
        if (rIssuer.GetErrorStatus() == StatusErrorBufferAllocation)
            return true;
        PCF_FAILED("!rRenderTaskIssuer.Setup( )");
        task->GetRenderMessage().SetStatus(rIssuer.GetErrorStatus());
        return false;
    }
    if (!rIssuer.GetIssueTree().VisitByRenderOrder(
            [this, &rIssuer](std::uint32_t path, std::uint32_t priority, RenderNodeId id, const RenderNode& rNode) {
                return AppendRenderOperationToTask(rIssuer, path, priority, id, rNode);
            })) {
        PCF_FAILED("Error setting up RenderOperationList.");
        task->GetRenderOperationList().Clear();
        task->GetRenderMessage().SetStatus(StatusErrorSetup);
        return false;
    }
    return true;
}

bool RenderManager::AppendRenderOperationToTask(RenderTaskIssuer& rIssuer, std::uint32_t pathId,
                                                std::uint32_t priority, RenderNodeId nodeId, const RenderNode&) const
{
    const std::shared_ptr<RenderOperation> operation = rIssuer.GetRenderOperation(nodeId);
    if (!operation) {
        PCF_FAILED("!p_render_operation");
        return false;
    }
    if (!operation->IsValid()) {
        PCF_FAILED("!p_render_operation->IsValid( )");
        return false;
    }
    if (operation->GetErrorStatus() == StatusErrorBufferAllocation) {
        PCF_FAILED("Not enough memory - ErrorStatus::StatusErrorBufferAllocation");
        return false;
    }
    if (!rIssuer.GetRenderTask()) {
        PCF_FAILED("!rRenderTaskIssuer.GetRenderTask( )");
        return false;
    }
    if (!rIssuer.GetRenderTask()->GetRenderOperationList().AppendRenderOperation(
            static_cast<int>(priority), operation, static_cast<int>(pathId))) {
        PCF_FAILED("Appending the RenderOperation to the RenderOperationList failed");
        return false;
    }
    return true;
}

bool RenderManager::TryIssueRenderTask(RenderTaskIssuer& rIssuer)
{
    if (!mEngine.IssueRenderTask(rIssuer.GetRenderTask())) {
        PCF_FAILED("!mEngine.IssueRenderTask( rRenderTaskIssuer.GetRenderTask( ) )");
        return false;
    }
    return true;
}

bool RenderManager::WaitToRetry()
{
    try {
        // A wake-up that came while the task was being set up counts too.
        std::unique_lock<std::mutex> hold(mIssueRetryMutex);
        mIssueRetryCond.wait_for(hold, std::chrono::milliseconds(100), [this] { return mRetryRequested; });
        mRetryRequested = false;
    } catch (...) {
        PCF_FAILED("Exception occurred in mIssueRetryCond.timed_wait");
        return false;
    }
    return true;
}

}  // namespace ProcessingCoreFramework
