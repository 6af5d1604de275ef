// ProcessingCoreFramework::RenderOperationList: the render operations of one
// render task by path and priority. Within a path an operation starts only
// after those of lower priority have handed out every job and are ready,
// except that an operation may follow issued work on the same render
// resource (a GPU stream queues it behind). Paths are independent.
#pragma once

#include "pcf/pcf/pcf_operation_basic.h"

#include <map>
#include <memory>
#include <shared_mutex>

namespace ProcessingCoreFramework {

class RenderOperationList {
public:
    RenderOperationList() = default;
    RenderOperationList(const RenderOperationList&) = delete;
    RenderOperationList& operator=(const RenderOperationList&) = delete;

    // A valid operation at a priority and path not below 0; equal priorities
    // keep the order of appending.
    bool AppendRenderOperation(int priority, const std::shared_ptr<RenderOperation>& rpRenderOperation, int pathId);
    // The next job for the device, with its path and priority written in.
    RenderJob* GetRenderJob(const DeviceHandle& rDeviceHandle);
    bool IsValid() const;
    bool IsReady() const;
    // Every operation ready and one of them failed.
    bool IsFailed() const;
    bool WaitForReady(const RenderOperation::NotifyCallback& rNotifyCallback);
    bool Clear();
    // Shuts every operation down: no more jobs, and waits end.
    void Shutdown();

private:
    mutable std::shared_mutex mLock;
    std::map<int, std::multimap<int, std::shared_ptr<RenderOperation>>> mRenderOperationMap;
};

}  // namespace ProcessingCoreFramework
