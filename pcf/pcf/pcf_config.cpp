#include "pcf/pcf/pcf_config.h"

#include "pcf/pcf/PcfLog.h"

#include <algorithm>

namespace ProcessingCoreFramework {

RenderConfigSet::RenderConfigSet(const DeviceHandle& rHandle, std::uint32_t renderThreadCount,
                                 std::uint32_t jobQueueSize)
    : mpDeviceHandle(rHandle.Clone()), mRenderThreadCount(renderThreadCount), mJobQueueSize(jobQueueSize)
{
}

RenderConfigSet::RenderConfigSet(const RenderConfigSet& other)
    : mpDeviceHandle(other.mpDeviceHandle ? other.mpDeviceHandle->Clone() : nullptr),
      mRenderThreadCount(other.mRenderThreadCount),
      mJobQueueSize(other.mJobQueueSize)
{
}

RenderConfigSet& RenderConfigSet::operator=(const RenderConfigSet& other)
{
    if (this != &other) {
        mpDeviceHandle = other.mpDeviceHandle ? other.mpDeviceHandle->Clone() : nullptr;
        mRenderThreadCount = other.mRenderThreadCount;
        mJobQueueSize = other.mJobQueueSize;
    }
    return *this;
}

bool RenderConfig::AppendDevice(const DeviceHandle& rHandle, double concurrencyFactor)
{
    if (!rHandle.IsValid()) {
        PCF_FAILED("!rHandle.IsValid()");
        return false;
    }
    const std::uint32_t threads = rHandle.GetRenderDeviceConcurrency(concurrencyFactor);
    if (threads == 0 || threads > Resource::DeviceLimitMaxConcurrency) {
        PCF_FAILED("(render_thread_count == 0) || (render_thread_count > Resource::DeviceLimitMaxConcurrency)");
        return false;
    }
    const std::uint32_t full = rHandle.GetRenderDeviceConcurrency(1.0);
    const std::uint32_t count = full > 0 ? std::min(threads, full) : threads;
    try {
        mRenderSetup.push_back(RenderConfigSet(rHandle, count, 2 * count));
    } catch (...) {
        PCF_FAILED("mRenderSetup.push_back() call failed");
        return false;
    }
    return true;
}

bool RenderConfigSet::IsValid() const
{
    return mpDeviceHandle && mpDeviceHandle->IsValid() && mRenderThreadCount >= 1 &&
           mRenderThreadCount <= Resource::DeviceLimitMaxConcurrency && mJobQueueSize >= mRenderThreadCount;
}

bool RenderConfig::IsValid() const
{
    if (mTaskLimit == 0) {
        PCF_FAILED("mTaskLimit == 0");
        return false;
    }
    if (mRenderSetup.empty()) {
        PCF_FAILED("mRenderSetup.empty()");
        return false;
    }
    for (const RenderConfigSet& set : mRenderSetup) {
        if (!set.GetDeviceHandle() || !set.GetDeviceHandle()->IsValid()) {
            PCF_FAILED("!set.GetDeviceHandle() || !set.GetDeviceHandle()->IsValid()");
            return false;
        }
        if (set.GetRenderThreadCount() < 1 || set.GetRenderThreadCount() > Resource::DeviceLimitMaxConcurrency) {
            PCF_FAILED("render thread count invalid");
            return false;
        }
        if (set.GetJobQueueSize() < set.GetRenderThreadCount()) {
            PCF_FAILED("set.GetJobQueueSize() < set.GetRenderThreadCount()");
            return false;
        }
    }
    return true;
}

}  // namespace ProcessingCoreFramework
