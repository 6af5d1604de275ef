/*
 * Implements the message a client submits, the flushing of a task, and the locked queue that
 * carries tasks between threads. Producers wait on mNotFull and consumers on mNotEmpty, both tied
 * to one mutex. Disabling the push ends both kinds of waiting, after which consumers drain what is
 * left. Flushing empties a task but does not drop it, so its message can still be returned to the
 * client.
 */
#include "pcf/pcf/pcf_container_task.h"

#include "pcf/pcf/PcfLog.h"

namespace ProcessingCoreFramework {

RenderMessage::RenderMessage(const RenderTree& rRenderTree, std::int32_t deviceHint,
                             const ImageParameters& rWorkingFormat, void* pUserData)
    : mRenderTree(rRenderTree), mDeviceHint(deviceHint), mWorkingFormat(rWorkingFormat),
      mWorkingColorEncoding(rWorkingFormat.GetColorEncoding()), mpUserData(pUserData)
{
}

// The status and the flushed mark are copied too, so a finished message stays finished. The user
// data is copied as a bare pointer and both messages then share its target.
RenderMessage& RenderMessage::operator=(const RenderMessage& rOther)
{
    if (this == &rOther)
        return *this;
    mRenderTree = rOther.mRenderTree;
    mDeviceHint = rOther.mDeviceHint;
    mWorkingFormat = rOther.mWorkingFormat;
    mWorkingColorEncoding = rOther.mWorkingColorEncoding;
    mStatus = rOther.mStatus;
    mFlushed = rOther.mFlushed;
    mpUserData = rOther.mpUserData;
    return *this;
}

bool RenderMessage::IsValid() const
{
    if (mFlushed || (mStatus != StatusUnknown && mStatus != StatusSuccess) || mDeviceHint == Resource::DeviceUnknown)
        return false;
    return mRenderTree.IsValid() && mRenderTree.CheckIfComplete() && mWorkingFormat.IsValid();
}

// With its operation list empty the task yields no more jobs, and the engine moves it on as
// failed.
void RenderTask::Flush()
{
    mRenderOperationList.Clear();
    mRenderMessage.SetFlushed(true);
}

bool RenderTaskQueue::PushWait(const std::shared_ptr<RenderTask>& rpRenderTask)
{
    if (!rpRenderTask) {
        PCF_FAILED("!pRenderTask");
        return false;
    }
    std::unique_lock<std::mutex> hold(mMutex);
    // With capacity 2 the third push waits until a pop leaves one task. Disabling also ends the
    // wait, so the flag is tested again below, and it refuses the push even when there is room.
    mNotFull.wait(hold, [this] { return !mPushEnabled || mCapacity == 0 || mQueue.size() < mCapacity; });
    if (!mPushEnabled) {
        PCF_FAILED("mQueue.push( pRenderTask ) disabled");
        return false;
    }
    try {
        mQueue.push_back(rpRenderTask);
    } catch (...) {
        PCF_FAILED("mQueue.push( pRenderTask ) failed");
        return false;
    }
    mNotEmpty.notify_one();
    return true;
}

bool RenderTaskQueue::PopWait(std::shared_ptr<RenderTask>& rpRenderTask)
{
    rpRenderTask.reset();
    std::unique_lock<std::mutex> hold(mMutex);
    mNotEmpty.wait(hold, [this] { return !mPushEnabled || !mQueue.empty(); });
    // Empty here means that pushing was disabled and the last task is gone.
    if (mQueue.empty())
        return false;
    rpRenderTask = std::move(mQueue.front());
    mQueue.pop_front();
    mNotFull.notify_one();
    return true;
}

bool RenderTaskQueue::TryPop(std::shared_ptr<RenderTask>& rpRenderTask)
{
    rpRenderTask.reset();
    std::lock_guard<std::mutex> hold(mMutex);
    if (mQueue.empty())
        return false;
    rpRenderTask = std::move(mQueue.front());
    mQueue.pop_front();
    mNotFull.notify_one();
    return true;
}

bool RenderTaskQueue::Flush()
{
    std::lock_guard<std::mutex> hold(mMutex);
    bool result = true;
    for (auto it = mQueue.begin(); it != mQueue.end();) {
        if (!*it) {
            PCF_FAILED("!p_render_task");
            it = mQueue.erase(it);
            result = false;
            continue;
        }
        (*it)->Flush();
        ++it;
    }
    return result;
}

bool RenderTaskQueue::Clear()
{
    // The removed tasks are released when this local goes out of scope, after the inner call has
    // unlocked the mutex.
    std::deque<std::shared_ptr<RenderTask>> removed;
    return Clear(removed);
}

bool RenderTaskQueue::Clear(std::deque<std::shared_ptr<RenderTask>>& rRemoved)
{
    std::lock_guard<std::mutex> hold(mMutex);
    bool result = true;
    for (auto& task : mQueue) {
        if (!task) {
            PCF_FAILED("!p_render_task");
            result = false;
            continue;
        }
        task->Flush();
        // Appends to the caller's container without emptying it first.
        rRemoved.push_back(std::move(task));
    }
    mQueue.clear();
    return result;
}

bool RenderTaskQueue::DisablePush()
{
    std::lock_guard<std::mutex> hold(mMutex);
    mPushEnabled = false;
    // Wakes all waiters: blocked producers give up, and blocked consumers take the rest or stop.
    mNotFull.notify_all();
    mNotEmpty.notify_all();
    return true;
}

std::size_t RenderTaskQueue::GetSize() const
{
    std::lock_guard<std::mutex> hold(mMutex);
    return mQueue.size();
}

}  // namespace ProcessingCoreFramework
