// ProcessingCoreFramework::RenderEngineTasks: the render engine's tasks in
// three stages. Prepared tasks wait in a bounded queue; the device services'
// job requests activate them (at most the task limit at a time) and take the
// jobs of the active tasks, oldest task first; the mover thread completes the
// active tasks strictly in activation order into the finished queue. The
// update signal wakes every connected service whenever the stages change.
//
// At ShutDown the prepared tasks are taken out flushed, the mover completes
// the active tasks and then hands the flushed ones over behind them, so that
// every task accepted comes back exactly once, in order.
#pragma once

#include "pcf/pcf/pcf_container_task.h"
#include "pcf/pcf/pcf_service.h"

#include <boost/signals2.hpp>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace ProcessingCoreFramework {

class RenderEngineTasks {
public:
    // Keeps the last slot result.
    struct LastValue {
        using result_type = bool;
        template <typename Iterator>
        bool operator()(Iterator first, Iterator last) const
        {
            bool result = false;
            for (; first != last; ++first)
                result = *first;
            return result;
        }
    };
    using UpdateSignal = boost::signals2::signal<bool(), LastValue>;

    explicit RenderEngineTasks(std::uint64_t maxTaskCount);
    ~RenderEngineTasks();
    RenderEngineTasks(const RenderEngineTasks&) = delete;
    RenderEngineTasks& operator=(const RenderEngineTasks&) = delete;

    // Blocks while the task limit of tasks is prepared.
    bool PushPreparedRenderTask(const std::shared_ptr<RenderTask>& rpRenderTask);
    // Blocks until a task is finished; false once shut down and drained.
    bool PopFinishedRenderTask(std::shared_ptr<RenderTask>& rpRenderTask);
    // The job request callback of every service; never waits for work.
    RenderJob* GetRenderJob(const DeviceHandle& rDeviceHandle);
    // Flushes the prepared tasks.
    bool Flush();
    bool ShutDown();
    bool ConnectRenderService(const std::shared_ptr<RenderService>& rpService);

private:
    void MoveReadyRenderTasks();
    void EmitUpdate() { mUpdateSignal(); }

    std::shared_mutex mMutex;
    std::condition_variable_any mActiveCondition;
    UpdateSignal mUpdateSignal;
    const std::uint64_t mMaxTaskCount;
    RenderTaskQueue mPreparedTaskQueue;
    RenderTaskQueue mFinishedTaskQueue;
    std::vector<std::shared_ptr<RenderTask>> mActiveRenderTasks;
    bool mIsRunning = true;
    // The prepared tasks that ShutDown took out, finished after the active.
    std::deque<std::shared_ptr<RenderTask>> mShutdownTasks;
    std::mutex mJoinMutex;
    std::thread mMoveThread;
};

}  // namespace ProcessingCoreFramework
