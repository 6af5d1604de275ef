// ProcessingCoreFramework render messages and tasks. A RenderMessage is what
// a client hands the render manager for one frame: a render tree with the
// device it prefers and the working format, and what it gets back: the
// result status and whether the frame was flushed instead of rendered. A
// RenderTask wraps a copy of the message with its issue number and the
// render operations made for it. RenderTaskQueue is the bounded queue of
// tasks between the manager's caller, its issue thread and the render engine.
#pragma once

#include "pcf/pcf/ErrorStatus.h"
#include "pcf/pcf/ImageParameters.h"
#include "pcf/pcf/pcf_container_operation.h"
#include "pcf/pcf/pcf_parameters_colorencoding.h"
#include "pcf/pcf/pcf_tree.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace ProcessingCoreFramework {

class RenderMessage {
public:
    RenderMessage() = default;
    RenderMessage(const RenderTree& rRenderTree, std::int32_t deviceHint, const ImageParameters& rWorkingFormat,
                  void* pUserData = nullptr);
    RenderMessage(const RenderMessage& rOther) = default;
    RenderMessage& operator=(const RenderMessage& rOther);

    // Not flushed, status unknown or success, a device hint, a valid and
    // complete render tree and a valid working format; nothing is logged.
    bool IsValid() const;

    const RenderTree& GetRenderTree() const { return mRenderTree; }
    RenderTree& GetRenderTree() { return mRenderTree; }
    void SetRenderTree(const RenderTree& rTree) { mRenderTree = rTree; }
    std::int32_t GetDeviceHint() const { return mDeviceHint; }
    void SetDeviceHint(std::int32_t deviceHint) { mDeviceHint = deviceHint; }
    const ImageParameters& GetWorkingFormat() const { return mWorkingFormat; }
    void SetWorkingFormat(const ImageParameters& rFormat)
    {
        mWorkingFormat = rFormat;
        mWorkingColorEncoding = rFormat.GetColorEncoding();
    }
    const ColorEncoding& GetWorkingColorEncoding() const { return mWorkingColorEncoding; }
    ErrorStatus GetStatus() const { return mStatus; }
    void SetStatus(ErrorStatus status) { mStatus = status; }
    bool IsFlushed() const { return mFlushed; }
    void SetFlushed(bool flushed) { mFlushed = flushed; }
    void* GetUserData() const { return mpUserData; }
    void SetUserData(void* pUserData) { mpUserData = pUserData; }

private:
    RenderTree mRenderTree;
    std::int32_t mDeviceHint = Resource::DeviceUnknown;
    ImageParameters mWorkingFormat;
    ColorEncoding mWorkingColorEncoding;
    ErrorStatus mStatus = StatusUnknown;
    bool mFlushed = false;
    void* mpUserData = nullptr;
};

class RenderTask {
public:
    RenderTask(std::uint64_t taskId, const RenderMessage& rMessage) : mTaskId(taskId), mRenderMessage(rMessage) {}
    RenderTask(const RenderTask&) = delete;
    RenderTask& operator=(const RenderTask&) = delete;

    std::uint64_t GetTaskId() const { return mTaskId; }
    RenderMessage& GetRenderMessage() { return mRenderMessage; }
    const RenderMessage& GetRenderMessage() const { return mRenderMessage; }
    RenderOperationList& GetRenderOperationList() { return mRenderOperationList; }
    const RenderOperationList& GetRenderOperationList() const { return mRenderOperationList; }

    // Empties the operation list and marks the message flushed.
    void Flush();

    // Set by the first engine walk that finds the task's operation list
    // unusable, so that the walks log it once.
    std::atomic<bool> mInvalidListLogged{false};

private:
    const std::uint64_t mTaskId;
    RenderMessage mRenderMessage;
    RenderOperationList mRenderOperationList;
};

// Bounded first-in-first-out queue of tasks (capacity 0: unbounded).
class RenderTaskQueue {
public:
    explicit RenderTaskQueue(std::uint64_t capacity) : mCapacity(capacity) {}
    RenderTaskQueue(const RenderTaskQueue&) = delete;
    RenderTaskQueue& operator=(const RenderTaskQueue&) = delete;

    // Waits while the queue is full; false once pushing is disabled.
    bool PushWait(const std::shared_ptr<RenderTask>& rpRenderTask);
    // Waits while the queue is empty and pushing is enabled; tasks still
    // queued after DisablePush are handed out, then false.
    bool PopWait(std::shared_ptr<RenderTask>& rpRenderTask);
    bool TryPop(std::shared_ptr<RenderTask>& rpRenderTask);
    // Every queued task is flushed and stays queued.
    bool Flush();
    // Every queued task is flushed and removed.
    bool Clear();
    // The same, handing the removed tasks over in queue order.
    bool Clear(std::deque<std::shared_ptr<RenderTask>>& rRemoved);
    bool DisablePush();
    std::size_t GetSize() const;

private:
    std::deque<std::shared_ptr<RenderTask>> mQueue;
    const std::uint64_t mCapacity;
    mutable std::mutex mMutex;
    std::condition_variable mNotFull;
    std::condition_variable mNotEmpty;
    bool mPushEnabled = true;
};

}  // namespace ProcessingCoreFramework
