// ProcessingCoreFramework::DeviceHandle: names the device a render operation
// or a piece of memory belongs to (the host processors, a GPU, a board), with
// the memory device context that decides which memory pools serve it.
// Handles are copied with Clone and owned by their users.
#pragma once

#include "pcf/pcf/CPUCoreMask.h"
#include "pcf/pcf/pcf_device_qemhw_wrapper.h"
#include "platform/sdk/cuda/QemCudaRuntime.h"
#include "qemmemorymanagement/QemMemoryDeviceContext.h"

#include <cstdint>
#include <memory>

namespace ProcessingCoreFramework {

namespace Resource {
enum DeviceType : std::int32_t {
    DeviceUnknown = 0,
    DeviceCPU = 1,
    DeviceGPU = 2,
    DeviceQEMHW = 3,
};
// No device and no CPU mask has more render threads or cores.
constexpr std::uint32_t DeviceLimitMaxConcurrency = 4096;
}  // namespace Resource

class DeviceHandle {
public:
    virtual std::unique_ptr<DeviceHandle> Clone() const = 0;
    virtual bool IsValid() const = 0;
    // Makes the device current for the calling thread.
    virtual bool SetDeviceActive() const = 0;
    // Render threads for a fraction 0..1 of the device; 0 (logged) when the
    // handle or the fraction is not valid.
    virtual std::uint32_t GetRenderDeviceConcurrency(double deviceUsage) const = 0;
    virtual const QemMemoryManagement::QemMemoryDeviceContext& GetMemoryDeviceContext() const = 0;
    virtual ~DeviceHandle() = default;
    // The other handle names the same device.
    virtual bool IsEqual(const DeviceHandle& other) const = 0;

    std::int32_t GetDeviceType() const { return mDeviceType; }

protected:
    explicit DeviceHandle(std::int32_t deviceType) : mDeviceType(deviceType) {}
    DeviceHandle(const DeviceHandle&) = default;
    DeviceHandle& operator=(const DeviceHandle&) = default;

    std::int32_t mDeviceType;
};

// The host processors of one NUMA node, or of the whole process for node -1
// (the default, and the handle on which host-memory tables are allocated).
// A handle for node -1 equals every CPU handle.
class DeviceHandleCPU final : public DeviceHandle {
public:
    explicit DeviceHandleCPU(std::int32_t numaNode = -1);
    DeviceHandleCPU(const DeviceHandleCPU& other);
    DeviceHandleCPU& operator=(const DeviceHandleCPU& other);

    std::unique_ptr<DeviceHandle> Clone() const override;
    bool IsValid() const override;
    bool SetDeviceActive() const override;
    std::uint32_t GetRenderDeviceConcurrency(double deviceUsage) const override;
    const QemMemoryManagement::QemMemoryDeviceContext& GetMemoryDeviceContext() const override { return mMemoryContext; }
    bool IsEqual(const DeviceHandle& other) const override;

    std::uint32_t GetCpuCoreCount() const { return mCpuCoreMask.GetCpuCoreCount(); }
    const CPUCoreMask& GetCpuCoreMask() const { return mCpuCoreMask; }

private:
    QemMemoryManagement::QemMemoryDeviceContextCPU mMemoryContext;
    CPUCoreMask mCpuCoreMask;
};

// One CUDA device. Construction selects the device and reads its compute
// capability; a device that cannot be selected leaves an invalid handle
// (device number -1), and capabilities below 3.0 are refused as unsupported.
class DeviceHandleGPU final : public DeviceHandle {
public:
    explicit DeviceHandleGPU(std::int32_t cudaDevice);

    std::unique_ptr<DeviceHandle> Clone() const override;
    bool IsValid() const override;
    // cudaSetDevice for the calling thread.
    bool SetDeviceActive() const override;
    // 1 for a valid handle and a usage of 0..1.
    std::uint32_t GetRenderDeviceConcurrency(double deviceUsage) const override;
    const QemMemoryManagement::QemMemoryDeviceContext& GetMemoryDeviceContext() const override { return mMemoryContext; }
    bool IsEqual(const DeviceHandle& other) const override;

    std::int32_t GetGPUDeviceId() const { return mMemoryContext.GetGPUDeviceId(); }
    std::int32_t GetComputeCapabilityMajor() const { return mCudaComputeCapabilityMajor; }
    std::int32_t GetComputeCapabilityMinor() const { return mCudaComputeCapabilityMinor; }

private:
    QemMemoryManagement::QemMemoryDeviceContextGPU mMemoryContext;
    std::int32_t mCudaComputeCapabilityMajor = -1;
    std::int32_t mCudaComputeCapabilityMinor = -1;
};

// The processing hardware of a video board: a copy of its board render
// handle, and the board's card number as memory device. The default handle
// (no render handle, device type unknown) is not valid.
class DeviceHandleQEMHW final : public DeviceHandle {
public:
    DeviceHandleQEMHW();
    explicit DeviceHandleQEMHW(const QEMHWRenderHandle& rRenderHandle);
    DeviceHandleQEMHW(const DeviceHandleQEMHW& other);
    DeviceHandleQEMHW& operator=(const DeviceHandleQEMHW& other);

    std::unique_ptr<DeviceHandle> Clone() const override;
    bool IsValid() const override;
    // Nothing to make current: always true.
    bool SetDeviceActive() const override;
    // 1 for a valid handle and a usage of 0..1.
    std::uint32_t GetRenderDeviceConcurrency(double deviceUsage) const override;
    const QemMemoryManagement::QemMemoryDeviceContext& GetMemoryDeviceContext() const override { return mMemoryContext; }
    bool IsEqual(const DeviceHandle& other) const override;

    // The board render handle; null for the default handle.
    const QEMHWRenderHandle* GetQemHwHandle() const { return mpRenderHandle.get(); }

private:
    QemMemoryManagement::QemMemoryDeviceContextQEMHW mMemoryContext;
    std::unique_ptr<QEMHWRenderHandle> mpRenderHandle;
};

class QEMHWRenderEventContext;

// The per-thread execution context of a device.
class DeviceContext {
public:
    virtual std::unique_ptr<DeviceContext> Clone() const = 0;
    virtual bool IsValid() const = 0;
    virtual ~DeviceContext() = default;
    virtual bool IsEqual(const DeviceContext& other) const = 0;

    std::int32_t GetDeviceType() const { return mDeviceType; }

protected:
    explicit DeviceContext(std::int32_t deviceType) : mDeviceType(deviceType) {}
    DeviceContext(const DeviceContext&) = default;
    DeviceContext& operator=(const DeviceContext&) = default;

    std::int32_t mDeviceType;
};

// A CPU render context: its number of threads, 1..4096 (another count is
// kept as 0, an invalid context).
class DeviceContextCPU final : public DeviceContext {
public:
    explicit DeviceContextCPU(std::uint32_t threadCount);

    std::unique_ptr<DeviceContext> Clone() const override;
    bool IsValid() const override;
    bool IsEqual(const DeviceContext& other) const override;

    std::uint32_t GetThreadCount() const { return mThreadCount; }

private:
    std::uint32_t mThreadCount;
};

// A GPU render context: the CUDA stream of one render thread.
class DeviceContextGPU final : public DeviceContext {
public:
    explicit DeviceContextGPU(cudaStream_t stream = nullptr);

    std::unique_ptr<DeviceContext> Clone() const override;
    bool IsValid() const override;
    bool IsEqual(const DeviceContext& other) const override;

    cudaStream_t GetStream() const { return mStream; }

    // A new stream on the device; false (logged) leaves a null stream.
    static bool CreateContextWithStream(const DeviceHandle& rDeviceHandle, DeviceContextGPU& rContext);
    // Ends the context's stream; the context always ends with a null stream.
    static bool DestroyContextWithStream(const DeviceHandle& rDeviceHandle, DeviceContextGPU& rContext);

private:
    cudaStream_t mStream;
};

// A board render context: the board's render event context, which completes
// the board's asynchronous work. Not owned: the render resource manager
// creates and destroys it.
class DeviceContextQEMHW final : public DeviceContext {
public:
    explicit DeviceContextQEMHW(QEMHWRenderEventContext* pEventContext = nullptr);

    std::unique_ptr<DeviceContext> Clone() const override;
    bool IsValid() const override;
    bool IsEqual(const DeviceContext& other) const override;

    QEMHWRenderEventContext* GetRenderEventContext() const { return mpEventContext; }

private:
    QEMHWRenderEventContext* mpEventContext;
};

}  // namespace ProcessingCoreFramework
