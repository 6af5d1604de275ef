/*
 * Keeps a task's operations in a map of paths, each a multimap ordered by priority, and picks from
 * it the next job a device may run. Operations are appended first; then GetRenderJob is called
 * repeatedly while another thread may sit in WaitForReady. Readers share mLock, and only appending
 * and clearing take it exclusively. An empty map, as Clear leaves it, counts as invalid, not ready
 * and failed, which is how a flushed task is recognised.
 */
#include "pcf/pcf/pcf_container_operation.h"

#include "pcf/pcf/PcfLog.h"

#include <mutex>

namespace ProcessingCoreFramework {

bool RenderOperationList::AppendRenderOperation(int priority,
                                                const std::shared_ptr<RenderOperation>& rpRenderOperation, int pathId)
{
    std::unique_lock<std::shared_mutex> hold(mLock);
    if (!rpRenderOperation) {
        PCF_FAILED("!rpRenderOperation");
        return false;
    }
    if (!rpRenderOperation->IsValid()) {
        PCF_FAILED("!rpRenderOperation->IsValid( )");
        return false;
    }
    if (priority < 0 || pathId < 0) {
        PCF_FAILED("( priority < 0 ) || ( pathId < 0 )");
        return false;
    }
    try {
        // The multimap puts an equal key behind those already there, which keeps the order of
        // appending.
        mRenderOperationMap[pathId].emplace(priority, rpRenderOperation);
    } catch (...) {
        PCF_FAILED("mRenderOperationMap.insert failed");
        return false;
    }
    return true;
}

bool RenderOperationList::IsValid() const
{
    std::shared_lock<std::shared_mutex> hold(mLock);
    if (mRenderOperationMap.empty()) {
        PCF_FAILED("mRenderOperationMap.empty( )");
        return false;
    }
    for (const auto& path : mRenderOperationMap) {
        for (const auto& entry : path.second) {
            if (!entry.second || entry.first < 0 || !entry.second->IsValid()) {
                PCF_FAILED("!p_render_operation || !p_render_operation->IsValid( )");
                return false;
            }
        }
    }
    return true;
}

// An operation that is still running gives false without a log entry; only an empty list or a null
// entry is logged.
bool RenderOperationList::IsReady() const
{
    std::shared_lock<std::shared_mutex> hold(mLock);
    if (mRenderOperationMap.empty()) {
        PCF_FAILED("mRenderOperationMap.empty( )");
        return false;
    }
    for (const auto& path : mRenderOperationMap) {
        for (const auto& entry : path.second) {
            if (!entry.second) {
                PCF_FAILED("!p_render_operation");
                return false;
            }
            if (!entry.second->IsReady())
                return false;
        }
    }
    return true;
}

// Reports failure only once everything has ended: if the first of three operations failed and the
// third still runs, the result is false for now. Null entries are skipped.
bool RenderOperationList::IsFailed() const
{
    std::shared_lock<std::shared_mutex> hold(mLock);
    if (mRenderOperationMap.empty()) {
        PCF_FAILED("mRenderOperationMap.empty( )");
        return true;
    }
    bool failed = false;
    for (const auto& path : mRenderOperationMap) {
        for (const auto& entry : path.second) {
            if (!entry.second)
                continue;
            // Readiness is read before failure; the other way round, an operation failing between
            // the two calls could be seen as ready and not failed.
            const bool ready = entry.second->IsReady();
            failed = failed || entry.second->IsFailed();
            if (!ready)
                return false;
        }
    }
    if (failed) {
        PCF_FAILED("RenderOperationList failed");
        return true;
    }
    return false;
}

// Waits for the operations one after another and gives up at the first that reports failure,
// leaving later ones unwaited. The shared lock is held throughout, so AppendRenderOperation and
// Clear block until the wait ends.
bool RenderOperationList::WaitForReady(const RenderOperation::NotifyCallback& rNotifyCallback)
{
    std::shared_lock<std::shared_mutex> hold(mLock);
    if (mRenderOperationMap.empty()) {
        PCF_FAILED("mRenderOperationMap.empty( )");
        return false;
    }
    for (const auto& path : mRenderOperationMap) {
        for (const auto& entry : path.second) {
            if (!entry.second || !entry.second->WaitForReady(rNotifyCallback)) {
                PCF_FAILED("!p_render_operation || !p_render_operation->WaitForReady( rNotifyCallback )");
                return false;
            }
        }
    }
    return true;
}

bool RenderOperationList::Clear()
{
    std::unique_lock<std::shared_mutex> hold(mLock);
    mRenderOperationMap.clear();
    return true;
}

void RenderOperationList::Shutdown()
{
    // A shared lock, since an exclusive one would wait for the very WaitForReady call that this
    // shutdown is to end.
    std::shared_lock<std::shared_mutex> hold(mLock);
    for (const auto& path : mRenderOperationMap) {
        for (const auto& entry : path.second) {
            if (entry.second)
                entry.second->Shutdown();
        }
    }
}

// Tries the paths in ascending number and takes the first job found. Say priority 0 is issued on
// one resource and priority 1 is waiting: if 1 uses the same resource its job may go out now,
// otherwise the path is left until 0 is ready. Priority 2 is not reached while 1 still waits.
RenderJob* RenderOperationList::GetRenderJob(const DeviceHandle& rDeviceHandle)
{
    std::shared_lock<std::shared_mutex> hold(mLock);
    if (mRenderOperationMap.empty()) {
        PCF_FAILED("mRenderOperationMap.empty( )");
        return nullptr;
    }
    if (!rDeviceHandle.IsValid()) {
        PCF_FAILED("!rDeviceHandle.IsValid( )");
        return nullptr;
    }
    for (const auto& path : mRenderOperationMap) {
        int waiting_priority = -1;
        int issued_priority = -1;
        const RenderResource* issued_resource = nullptr;
        for (const auto& entry : path.second) {
            const int priority = entry.first;
            RenderOperation* operation = entry.second.get();
            if (!operation || priority < 0 || !operation->IsValid() || !operation->GetRenderResource() ||
                !operation->GetRenderResource()->IsConsistent()) {
                PCF_FAILED("!p_render_operation || !p_render_operation->IsValid( )");
                // A bad entry is skipped and does not hold back the operations behind it.
                continue;
            }
            const RenderResource& resource = *operation->GetRenderResource();
            if (operation->IsReady())
                continue;
            if (operation->IsIssued()) {
                // A higher issued priority brings its own resource. Two resources at the same
                // priority leave the pointer null, and then nothing of higher priority may follow
                // until that work is ready.
                if (priority > issued_priority)
                    issued_resource = &resource;
                else if (issued_resource && !(*issued_resource == resource))
                    issued_resource = nullptr;
                issued_priority = priority;
                continue;
            }
            // Only the lowest waiting priority is open; its equals are still tried, as they may
            // belong to this device.
            if (waiting_priority >= 0 && priority > waiting_priority)
                break;
            if (issued_priority >= 0 && priority > issued_priority &&
                (!issued_resource || !(*issued_resource == resource)))
                break;
            waiting_priority = priority;
            const DeviceHandle& handle = resource.GetDeviceHandle();
            if (handle.GetDeviceType() == rDeviceHandle.GetDeviceType() && rDeviceHandle.IsEqual(handle)) {
                if (RenderJob* job = operation->GetRenderJob()) {
                    // Neither cast can wrap, as AppendRenderOperation refuses negative paths and
                    // priorities.
                    job->mPathId = static_cast<std::uint64_t>(path.first);
                    job->mPriority = static_cast<std::uint64_t>(priority);
                    return job;
                }
            }
        }
    }
    return nullptr;
}

}  // namespace ProcessingCoreFramework
