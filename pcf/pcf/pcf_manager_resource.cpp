/*
 * Builds a pool of render resources from a render configuration and lends them out by device type
 * and index. The constructor sorts the configured device handles into one list per device type and
 * passes each list to a creation method, which appends owned resources to the shared map. Requests
 * then pick an entry from that map, and the destructor releases the device contexts and the
 * resources. One mutex guards the map and the validity flag; the creation methods do not take it
 * themselves but rely on the constructor already holding it.
 */
#include "pcf/pcf/pcf_manager_resource.h"

#include "pcf/pcf/PcfLog.h"
#include "pcf/pcf/pcf_device_qemhw_utils.h"

#include <new>

namespace ProcessingCoreFramework {

// A failed step is logged and ends construction early with mIsValid still false. Resources created
// before the failure stay in the map, so the destructor still frees them, while
// RequestRenderResource refuses to hand them out.
RenderResourceManager::RenderResourceManager(const RenderConfig& rConfig)
{
    std::lock_guard<std::mutex> hold(mLock);
    std::vector<CpuEntry> cpu;
    std::vector<const DeviceHandleGPU*> gpu;
    std::vector<const DeviceHandleQEMHW*> qemhw;
    bool sorted = true;
    for (const RenderConfigSet& set : rConfig.GetRenderSetup()) {
        const DeviceHandle* handle = set.GetDeviceHandle();
        if (!handle || !handle->IsValid()) {
            PCF_FAILED("!p_device_handle || !p_device_handle->IsValid()");
            sorted = false;
            break;
        }
        try {
            // The reported device type chooses the branch, and the dynamic_cast then confirms that
            // the object has the matching class. A null result means the two disagree, which
            // rejects the whole configuration.
            if (handle->GetDeviceType() == Resource::DeviceCPU) {
                const auto* h = dynamic_cast<const DeviceHandleCPU*>(handle);
                if (!h) {
                    PCF_FAILED("Device type does not fit object pointed to - !p_device_handle_cpu");
                    sorted = false;
                    break;
                }
                cpu.push_back(CpuEntry{h, set.GetRenderThreadCount()});
            } else if (handle->GetDeviceType() == Resource::DeviceGPU) {
                const auto* h = dynamic_cast<const DeviceHandleGPU*>(handle);
                if (!h) {
                    PCF_FAILED("Device type does not fit object pointed to - !p_device_handle_gpu");
                    sorted = false;
                    break;
                }
                gpu.push_back(h);
            } else if (handle->GetDeviceType() == Resource::DeviceQEMHW) {
                const auto* h = dynamic_cast<const DeviceHandleQEMHW*>(handle);
                if (!h) {
                    PCF_FAILED("Device type does not fit object pointed to - !p_device_handle_qemhw");
                    sorted = false;
                    break;
                }
                qemhw.push_back(h);
            } else {
                PCF_FAILED("Unhandled device type in RenderConfig");
                sorted = false;
                break;
            }
        } catch (...) {
            PCF_FAILED("device_configs.push_back( ) call failed");
            sorted = false;
            break;
        }
    }
    if (!sorted || (cpu.empty() && gpu.empty() && qemhw.empty())) {
        PCF_FAILED("RenderConfig filtering failed");
        return;
    }
    if (!CreateResourcesCPU(cpu)) {
        PCF_FAILED("!CreateResourcesCPU(cpu_device_configs)");
        return;
    }
    if (!CreateResourcesGPU(gpu)) {
        PCF_FAILED("!CreateResourcesGPU(gpu_device_configs)");
        return;
    }
    if (!CreateResourcesQEMHW(qemhw)) {
        PCF_FAILED("!CreateResourcesQEMHW(qemhw_device_configs)");
        return;
    }
    mIsValid = true;
}

bool RenderResourceManager::CreateResourcesCPU(const std::vector<CpuEntry>& rConfigs)
{
    for (const CpuEntry& entry : rConfigs) {
        const DeviceContextCPU context(entry.threads);
        if (!entry.handle || !entry.handle->IsValid() || !context.IsValid()) {
            PCF_FAILED("!p_device_handle_cpu || !p_device_handle_cpu->IsValid() || !device_context_cpu.IsValid()");
            return false;
        }
        RenderResource* resource = new (std::nothrow) RenderResourceCPU(*entry.handle, context);
        if (!resource) {
            PCF_FAILED("Error creating new CPU RenderResource");
            return false;
        }
        if (!resource->IsConsistent()) {
            PCF_FAILED("!p_render_resource->IsConsistent()");
            delete resource;
            return false;
        }
        try {
            // operator[] creates the list on first use, so it can throw just as push_back can. The
            // map does not own the resource until this line succeeds, which is why the handler
            // deletes it.
            mResourceMap[Resource::DeviceCPU].push_back(resource);
        } catch (...) {
            PCF_FAILED("mResourceMap[ Resource::DeviceCPU ].push_back( ) call failed");
            delete resource;
            return false;
        }
    }
    return true;
}

bool RenderResourceManager::CreateResourcesGPU(const std::vector<const DeviceHandleGPU*>& rConfigs)
{
    // Sweeping over the whole device list three times, instead of creating three streams per
    // device in a row, puts neighbouring indices on different GPUs. With GPUs A and B the list
    // becomes A, B, A, B, A, B, so index 3 gets B's second stream and index 6 wraps round to A's
    // first.
    for (int sweep = 0; sweep < 3; ++sweep) {
        for (const DeviceHandleGPU* handle : rConfigs) {
            if (!handle || !handle->IsValid()) {
                PCF_FAILED("!p_device_handle_gpu || !p_device_handle_gpu->IsValid()");
                return false;
            }
            DeviceContextGPU context;
            if (!DeviceContextGPU::CreateContextWithStream(*handle, context) || !context.IsValid()) {
                PCF_FAILED("!DeviceContextGPU::CreateContextWithStream(*p_device_handle_gpu, device_context_gpu)");
                return false;
            }
            // From here on a failure has to give back the stream context explicitly; deleting the
            // resource is a separate step, as in the destructor.
            RenderResource* resource = new (std::nothrow) RenderResourceGPU(*handle, context);
            if (!resource) {
                PCF_FAILED("Error creating new GPU RenderResource");
                DeviceContextGPU::DestroyContextWithStream(*handle, context);
                return false;
            }
            if (!resource->IsConsistent()) {
                PCF_FAILED("!p_render_resource->IsConsistent()");
                DeviceContextGPU::DestroyContextWithStream(*handle, context);
                delete resource;
                return false;
            }
            try {
                mResourceMap[Resource::DeviceGPU].push_back(resource);
            } catch (...) {
                PCF_FAILED("mResourceMap[ Resource::DeviceGPU ].push_back( ) call failed");
                DeviceContextGPU::DestroyContextWithStream(*handle, context);
                delete resource;
                return false;
            }
        }
    }
    return true;
}

bool RenderResourceManager::CreateResourcesQEMHW(const std::vector<const DeviceHandleQEMHW*>& rConfigs)
{
    for (const DeviceHandleQEMHW* handle : rConfigs) {
        if (!handle || !handle->IsValid() || !handle->GetQemHwHandle()) {
            PCF_FAILED("!p_device_handle_qemhw || !p_device_handle_qemhw->IsValid()");
            return false;
        }
        auto* event_context = new (std::nothrow) QEMHWRenderEventContext(*handle->GetQemHwHandle(), true);
        if (!event_context || !event_context->IsValid()) {
            PCF_FAILED("!p_render_event_context || !p_render_event_context->IsValid()");
            // The pointer is null when the allocation itself failed, and deleting null does
            // nothing.
            delete event_context;
            return false;
        }
        // Wrapping the raw pointer does not hand over its ownership: the failure paths below still
        // delete event_context themselves, and after success the destructor does.
        const DeviceContextQEMHW context(event_context);
        if (!context.IsValid()) {
            PCF_FAILED("!device_context_qemhw.IsValid()");
            delete event_context;
            return false;
        }
        RenderResource* resource = new (std::nothrow) RenderResourceQEMHW(*handle, context);
        if (!resource) {
            PCF_FAILED("Error creating new QEMHW RenderResource");
            delete event_context;
            return false;
        }
        if (!resource->IsConsistent()) {
            PCF_FAILED("!p_render_resource->IsConsistent()");
            delete resource;
            delete event_context;
            return false;
        }
        try {
            mResourceMap[Resource::DeviceQEMHW].push_back(resource);
        } catch (...) {
            PCF_FAILED("mResourceMap[ Resource::DeviceQEMHW ].push_back( ) call failed");
            delete resource;
            delete event_context;
            return false;
        }
    }
    return true;
}

RenderResourceManager::~RenderResourceManager()
{
    std::lock_guard<std::mutex> hold(mLock);
    for (auto& entry : mResourceMap) {
        for (RenderResource*& resource : entry.second) {
            if (!resource)
                continue;
            // The context is reached through the resource, so it has to be released before the
            // resource is deleted. The static_cast holds because CreateResourcesGPU alone fills
            // the list under this key, and it adds RenderResourceGPU objects.
            if (entry.first == Resource::DeviceGPU && resource->IsConsistent()) {
                auto* gpu = static_cast<RenderResourceGPU*>(resource);
                DeviceContextGPU context(gpu->GetDeviceContextGPU());
                DeviceContextGPU::DestroyContextWithStream(gpu->GetDeviceHandleGPU(), context);
            }
            if (entry.first == Resource::DeviceQEMHW && resource->IsConsistent())
                delete static_cast<RenderResourceQEMHW*>(resource)->GetDeviceContextQEMHW().GetRenderEventContext();
            delete resource;
            resource = nullptr;
        }
        entry.second.clear();
    }
    mResourceMap.clear();
}

bool RenderResourceManager::IsValid() const
{
    std::lock_guard<std::mutex> hold(mLock);
    return mIsValid;
}

RenderResource* RenderResourceManager::RequestRenderResource(std::int32_t deviceType, std::uint64_t index)
{
    std::lock_guard<std::mutex> hold(mLock);
    if (!mIsValid) {
        PCF_FAILED("!mIsValid");
        return nullptr;
    }
    const auto it = mResourceMap.find(deviceType);
    if (it == mResourceMap.end()) {
        PCF_FAILED("No RenderResource instances for requested deviceType found");
        return nullptr;
    }
    // Besides giving a log entry, this check keeps the modulo below from dividing by zero.
    if (it->second.empty()) {
        PCF_FAILED("RenderResource list has a list for requested deviceType but it is empty!");
        return nullptr;
    }
    RenderResource* result = it->second[index % it->second.size()];
    if (!result)
        PCF_FAILED("Empty RenderResource in internal list - !p_result");
    return result;
}

bool RenderResourceManager::IsDeviceTypeSupported(std::int32_t deviceType) const
{
    std::lock_guard<std::mutex> hold(mLock);
    // Looks at the key alone and does not consult mIsValid. A list is created when the first
    // resource of its type is added, so a type that the configuration does not name has no key.
    return mResourceMap.count(deviceType) != 0;
}

}  // namespace ProcessingCoreFramework
