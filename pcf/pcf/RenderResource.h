// ProcessingCoreFramework::RenderResource: a device handle and a device
// context of the same device, the unit that the render resource manager
// hands to buffer allocations and render operations.
#pragma once

#include "pcf/pcf/DeviceHandle.h"

#include <memory>

namespace ProcessingCoreFramework {

class RenderResource {
public:
    virtual ~RenderResource() = default;
    virtual const DeviceHandle& GetDeviceHandle() const = 0;
    virtual const DeviceContext& GetDeviceContext() const = 0;
    virtual std::unique_ptr<RenderResource> Clone() const = 0;

    // Handle and context both valid and of the same device type.
    bool IsConsistent() const;
    // The device type of a consistent resource, else Resource::DeviceUnknown.
    std::int32_t GetDeviceType() const;
    // Makes the device current for the calling thread; false for a resource
    // that is not consistent.
    bool SetDeviceActive() const;
    // Both consistent, equal handles and equal contexts.
    bool operator==(const RenderResource& other) const;
    bool operator!=(const RenderResource& other) const { return !(*this == other); }
};

class RenderResourceCPU final : public RenderResource {
public:
    RenderResourceCPU(const DeviceHandleCPU& rHandle, const DeviceContextCPU& rContext)
        : mDeviceHandle(rHandle), mDeviceContext(rContext)
    {
    }
    const DeviceHandle& GetDeviceHandle() const override { return mDeviceHandle; }
    const DeviceContext& GetDeviceContext() const override { return mDeviceContext; }
    std::unique_ptr<RenderResource> Clone() const override;

private:
    DeviceHandleCPU mDeviceHandle;
    DeviceContextCPU mDeviceContext;
};

// The context's stream is not ended here: the render resource manager ends
// it.
class RenderResourceGPU final : public RenderResource {
public:
    RenderResourceGPU(const DeviceHandleGPU& rHandle, const DeviceContextGPU& rContext)
        : mDeviceHandle(rHandle), mDeviceContext(rContext)
    {
    }
    const DeviceHandle& GetDeviceHandle() const override { return mDeviceHandle; }
    const DeviceContext& GetDeviceContext() const override { return mDeviceContext; }
    const DeviceContextGPU& GetDeviceContextGPU() const { return mDeviceContext; }
    const DeviceHandleGPU& GetDeviceHandleGPU() const { return mDeviceHandle; }
    std::unique_ptr<RenderResource> Clone() const override;

private:
    DeviceHandleGPU mDeviceHandle;
    DeviceContextGPU mDeviceContext;
};

// The board's render event context is not destroyed here: the render
// resource manager, which created it, destroys it.
class RenderResourceQEMHW final : public RenderResource {
public:
    RenderResourceQEMHW(const DeviceHandleQEMHW& rHandle, const DeviceContextQEMHW& rContext)
        : mDeviceHandle(rHandle), mDeviceContext(rContext)
    {
    }
    const DeviceHandle& GetDeviceHandle() const override { return mDeviceHandle; }
    const DeviceContext& GetDeviceContext() const override { return mDeviceContext; }
    const DeviceHandleQEMHW& GetDeviceHandleQEMHW() const { return mDeviceHandle; }
    const DeviceContextQEMHW& GetDeviceContextQEMHW() const { return mDeviceContext; }
    std::unique_ptr<RenderResource> Clone() const override;

private:
    DeviceHandleQEMHW mDeviceHandle;
    DeviceContextQEMHW mDeviceContext;
};

}  // namespace ProcessingCoreFramework
