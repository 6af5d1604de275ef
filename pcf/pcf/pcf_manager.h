// ProcessingCoreFramework::RenderManager: the entry point of the processing
// framework. A client issues one render message per frame; the manager
// queues it as a render task, its issue thread sets the task up (devices,
// colour conversions, device transitions, buffers and render operations,
// retrying while memory is short) and hands it to the render engine, and
// QueryRenderMessage returns the messages in issue order with their status.
//
// Every message issued comes back exactly once: rendered, failed, or
// flushed (not rendered) when Flush marked it, when its set-up waited for
// memory at a flush or shutdown, or when ShutDown came before it was handed
// to the engine. The manager allocates through the memory manager it was
// given, also when several managers live in one process.
#pragma once

#include "pcf/pcf/pcf_config.h"
#include "pcf/pcf/pcf_container_task.h"
#include "pcf/pcf/pcf_dataset_cec.h"
#include "pcf/pcf/pcf_engine.h"
#include "pcf/pcf/pcf_manager_resource.h"
#include "pcf/pcf/pcf_tree_optimizer.h"
#include "qemmemorymanagement/QemMemoryManager.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace ProcessingCoreFramework {

class RenderTaskIssuer;

class RenderManager {
public:
    RenderManager(const RenderConfig& rConfig, QemMemoryManagement::QemMemoryManager* pGlobalMemoryManager);
    ~RenderManager();
    RenderManager(const RenderManager&) = delete;
    RenderManager& operator=(const RenderManager&) = delete;

    bool IsValid() const;
    // Queues a task for a copy of the message; blocks while the task limit
    // of tasks is queued. False (logged) after ShutDown.
    bool IssueRenderMessage(const RenderMessage& rMessage);
    // Blocks until the next message in issue order is finished and copies
    // it out with its status. False when none is left after ShutDown.
    bool QueryRenderMessage(RenderMessage& rMessage);
    // Every task issued so far and the next one issued are flushed.
    bool Flush();
    // Refuses further messages, flushes the queued ones and shuts the
    // engine down once the tasks it holds are finished.
    bool ShutDown();

private:
    void IssueRenderThread();
    bool TrySetupRenderTask(RenderTaskIssuer& rIssuer);
    bool TryIssueRenderTask(RenderTaskIssuer& rIssuer);
    bool WaitToRetry();
    bool AppendRenderOperationToTask(RenderTaskIssuer& rIssuer, std::uint32_t pathId, std::uint32_t priority,
                                     RenderNodeId nodeId, const RenderNode& rNode) const;
    // A task the engine did not take goes back to the caller from here.
    void ReturnUnrendered(const std::shared_ptr<RenderTask>& rpRenderTask);
    // Makes a task that waits for memory try again now.
    void WakeRetry();

    RenderConfig mConfig;
    RenderEngine mEngine;
    bool mIsValid = false;
    std::mutex mTaskIdMutex;
    std::uint64_t mNextTaskId = 1;
    std::uint64_t mFlushTaskId = 0;
    RenderResourceManager mResourceManager;
    boost::shared_ptr<DataSetCEC const> mpDataSetCEC;
    RenderTaskQueue mTaskQueue;
    std::mutex mIssueRetryMutex;
    std::condition_variable mIssueRetryCond;
    // Set by every wake-up, so that one that comes while the issue thread is
    // not waiting yet is not lost.
    bool mRetryRequested = false;
    RenderTreeOptimization::RenderTreeOptimizer mTreeOptimizer;
    QemMemoryManagement::QemMemoryManager* mpMemoryManager;
    std::atomic<bool> mShutDown{false};
    // Tasks that were not handed to the engine, in issue order; the issue
    // thread disables pushing when it ends.
    RenderTaskQueue mUnrenderedQueue{0};
    std::atomic<bool> mEngineDrained{false};
    std::thread mIssueThread;
};

}  // namespace ProcessingCoreFramework
