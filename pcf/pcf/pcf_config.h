// ProcessingCoreFramework::RenderConfig: the devices that may render, with
// the render threads of each, and the number of render tasks in flight.
#pragma once

#include "pcf/pcf/DeviceHandle.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ProcessingCoreFramework {

class RenderConfigSet {
public:
    RenderConfigSet(const DeviceHandle& rHandle, std::uint32_t renderThreadCount, std::uint32_t jobQueueSize);
    RenderConfigSet(const RenderConfigSet& other);
    RenderConfigSet& operator=(const RenderConfigSet& other);

    // Null when the handle could not be copied.
    const DeviceHandle* GetDeviceHandle() const { return mpDeviceHandle.get(); }
    std::uint32_t GetRenderThreadCount() const { return mRenderThreadCount; }
    std::uint32_t GetJobQueueSize() const { return mJobQueueSize; }
    // A valid handle, 1..4096 render threads and a job queue at least as
    // long; nothing is logged.
    bool IsValid() const;

private:
    std::unique_ptr<DeviceHandle> mpDeviceHandle;
    std::uint32_t mRenderThreadCount;
    std::uint32_t mJobQueueSize;
};

class RenderConfig {
public:
    explicit RenderConfig(std::uint64_t taskLimit) : mTaskLimit(taskLimit) {}

    std::uint64_t GetTaskLimit() const { return mTaskLimit; }
    const std::vector<RenderConfigSet>& GetRenderSetup() const { return mRenderSetup; }

    // Adds a valid device with its render threads for the usage factor
    // (0..1; a factor above 1 is refused by the device), 1..4096 threads,
    // and a job queue of twice as many entries. A refusal is logged and
    // leaves the configuration unchanged.
    bool AppendDevice(const DeviceHandle& rHandle, double concurrencyFactor);

    // Task limit not 0, at least one device, each with a valid handle,
    // 1..4096 threads and a job queue at least as long.
    bool IsValid() const;

private:
    std::uint64_t mTaskLimit;
    std::vector<RenderConfigSet> mRenderSetup;
};

}  // namespace ProcessingCoreFramework
