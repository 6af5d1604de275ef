// ProcessingCoreFramework::RenderResourceManager: the render resources of a
// render configuration, by device type. Every CPU device gives one resource
// running its render threads, every GPU three resources with a stream each
// (listed GPU 1, GPU 2, ..., then again twice), every board one resource
// whose context is the board's render event context (owned by the
// manager); a task takes the resource at its task ID modulo the list length.
#pragma once

#include "pcf/pcf/RenderResource.h"
#include "pcf/pcf/pcf_config.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace ProcessingCoreFramework {

class RenderResourceManager {
public:
    explicit RenderResourceManager(const RenderConfig& rConfig);
    ~RenderResourceManager();
    RenderResourceManager(const RenderResourceManager&) = delete;
    RenderResourceManager& operator=(const RenderResourceManager&) = delete;

    // Every resource of the configuration was created.
    bool IsValid() const;
    // The resource for a task; null (logged) when there is none. The manager
    // keeps ownership.
    RenderResource* RequestRenderResource(std::int32_t deviceType, std::uint64_t index);
    bool IsDeviceTypeSupported(std::int32_t deviceType) const;

private:
    struct CpuEntry {
        const DeviceHandleCPU* handle;
        std::uint32_t threads;
    };
    bool CreateResourcesCPU(const std::vector<CpuEntry>& rConfigs);
    bool CreateResourcesGPU(const std::vector<const DeviceHandleGPU*>& rConfigs);
    bool CreateResourcesQEMHW(const std::vector<const DeviceHandleQEMHW*>& rConfigs);

    mutable std::mutex mLock;
    std::map<std::int32_t, std::vector<RenderResource*>> mResourceMap;
    bool mIsValid = false;
};

}  // namespace ProcessingCoreFramework
