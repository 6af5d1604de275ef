#include "pcf/pcf/DeviceHandle.h"

#include "pcf/pcf/PcfLog.h"
#include "pcf/pcf/pcf_device_qemhw_utils.h"

#include <cmath>

namespace ProcessingCoreFramework {

DeviceHandleCPU::DeviceHandleCPU(std::int32_t numaNode)
    : DeviceHandle(Resource::DeviceCPU), mMemoryContext(numaNode), mCpuCoreMask(numaNode)
{
}

DeviceHandleCPU::DeviceHandleCPU(const DeviceHandleCPU& other) = default;
DeviceHandleCPU& DeviceHandleCPU::operator=(const DeviceHandleCPU& other) = default;

std::unique_ptr<DeviceHandle> DeviceHandleCPU::Clone() const
{
    return std::unique_ptr<DeviceHandle>(new (std::nothrow) DeviceHandleCPU(*this));
}

bool DeviceHandleCPU::IsValid() const
{
    return mMemoryContext.IsValid() && mDeviceType == Resource::DeviceCPU && mCpuCoreMask.IsValid();
}

bool DeviceHandleCPU::SetDeviceActive() const
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return false;
    }
    return mCpuCoreMask.SetCoresActive();
}

std::uint32_t DeviceHandleCPU::GetRenderDeviceConcurrency(double deviceUsage) const
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid()");
        PCF_FAILED("Invalid RenderDevice concurrency");
        return 0;
    }
    if (!(deviceUsage >= 0.0 && deviceUsage <= 1.0)) {
        PCF_FAILED("Invalid deviceUsage value");
        PCF_FAILED("Invalid RenderDevice concurrency");
        return 0;
    }
    const double threads = std::ceil(static_cast<double>(mCpuCoreMask.GetCpuCoreCount()) * deviceUsage);
    const std::uint32_t count = threads < 1.0 ? 1u : static_cast<std::uint32_t>(threads);
    if (count > Resource::DeviceLimitMaxConcurrency) {
        PCF_FAILED("Invalid RenderDevice concurrency");
        return 0;
    }
    return count;
}

bool DeviceHandleCPU::IsEqual(const DeviceHandle& other) const
{
    const auto* cpu = dynamic_cast<const DeviceHandleCPU*>(&other);
    return cpu && mMemoryContext == cpu->mMemoryContext;
}

namespace {

std::uint32_t FailConcurrency(const char* reason)
{
    PCF_FAILED(reason);
    PCF_FAILED("Invalid RenderDevice concurrency");
    return 0;
}

}  // namespace

DeviceHandleGPU::DeviceHandleGPU(std::int32_t cudaDevice)
    : DeviceHandle(Resource::DeviceGPU), mMemoryContext(cudaDevice)
{
    if (!mMemoryContext.IsValid())
        return;
    cudaError_t error = cudaSetDevice(cudaDevice);
    if (error != cudaSuccess) {
        pcfLogMessage("cudaSetDevice(%d) failed: %s", cudaDevice, cudaGetErrorString(error));
        PCF_FAILED("cudaSetDevice() call failed");
        mMemoryContext = QemMemoryManagement::QemMemoryDeviceContextGPU(-1);
        return;
    }
    int value = -1;
    error = cudaDeviceGetAttribute(&value, cudaDevAttrComputeCapabilityMajor, cudaDevice);
    if (error != cudaSuccess) {
        PCF_FAILED("cudaDeviceGetAttribute(cudaDevAttrComputeCapabilityMajor) call failed");
        return;
    }
    mCudaComputeCapabilityMajor = value;
    error = cudaDeviceGetAttribute(&value, cudaDevAttrComputeCapabilityMinor, cudaDevice);
    if (error != cudaSuccess) {
        PCF_FAILED("cudaDeviceGetAttribute(cudaDevAttrComputeCapabilityMinor) call failed");
        mCudaComputeCapabilityMajor = -1;
        return;
    }
    mCudaComputeCapabilityMinor = value;
}

std::unique_ptr<DeviceHandle> DeviceHandleGPU::Clone() const
{
    return std::unique_ptr<DeviceHandle>(new (std::nothrow) DeviceHandleGPU(*this));
}

bool DeviceHandleGPU::IsValid() const
{
    if (!mMemoryContext.IsValid() || mDeviceType != Resource::DeviceGPU || mMemoryContext.GetGPUDeviceId() < 0) {
        PCF_FAILED("Invalid CUDA Device");
        return false;
    }
    if (mCudaComputeCapabilityMajor < 3 || mCudaComputeCapabilityMinor < 0) {
        PCF_FAILED("Unsupported CUDA Device");
        return false;
    }
    return true;
}

bool DeviceHandleGPU::SetDeviceActive() const
{
    if (!IsValid())
        return false;
    const cudaError_t error = cudaSetDevice(mMemoryContext.GetGPUDeviceId());
    if (error != cudaSuccess) {
        PCF_FAILED("cudaSetDevice() call failed");
        return false;
    }
    return true;
}

std::uint32_t DeviceHandleGPU::GetRenderDeviceConcurrency(double deviceUsage) const
{
    if (!IsValid())
        return FailConcurrency("!IsValid()");
    if (!(deviceUsage >= 0.0 && deviceUsage <= 1.0))
        return FailConcurrency("Invalid deviceUsage value");
    return 1;
}

bool DeviceHandleGPU::IsEqual(const DeviceHandle& other) const
{
    const auto* gpu = dynamic_cast<const DeviceHandleGPU*>(&other);
    return gpu && mMemoryContext == gpu->mMemoryContext &&
           mCudaComputeCapabilityMajor == gpu->mCudaComputeCapabilityMajor &&
           mCudaComputeCapabilityMinor == gpu->mCudaComputeCapabilityMinor;
}

DeviceContextGPU::DeviceContextGPU(cudaStream_t stream) : DeviceContext(Resource::DeviceGPU), mStream(stream) {}

std::unique_ptr<DeviceContext> DeviceContextGPU::Clone() const
{
    return std::unique_ptr<DeviceContext>(new (std::nothrow) DeviceContextGPU(*this));
}

bool DeviceContextGPU::IsValid() const
{
    return mDeviceType == Resource::DeviceGPU && mStream != nullptr;
}

bool DeviceContextGPU::IsEqual(const DeviceContext& other) const
{
    const auto* gpu = dynamic_cast<const DeviceContextGPU*>(&other);
    return gpu && gpu->mStream == mStream;
}

bool DeviceContextGPU::CreateContextWithStream(const DeviceHandle& rDeviceHandle, DeviceContextGPU& rContext)
{
    rContext = DeviceContextGPU();
    if (!rDeviceHandle.IsValid()) {
        PCF_FAILED("!rDeviceHandle.IsValid()");
        return false;
    }
    if (!rDeviceHandle.SetDeviceActive()) {
        PCF_FAILED("!rDeviceHandle.SetDeviceActive()");
        return false;
    }
    cudaStream_t stream = nullptr;
    const cudaError_t error = cudaStreamCreate(&stream);
    if (error != cudaSuccess) {
        pcfLogMessage("cudaStreamCreate failed: %s", cudaGetErrorString(error));
        PCF_FAILED("cudaStreamCreate() call failed");
        return false;
    }
    rContext = DeviceContextGPU(stream);
    if (!rContext.IsValid()) {
        PCF_FAILED("!rContext.IsValid()");
        cudaStreamDestroy(stream);
        rContext = DeviceContextGPU();
        return false;
    }
    return true;
}

bool DeviceContextGPU::DestroyContextWithStream(const DeviceHandle& rDeviceHandle, DeviceContextGPU& rContext)
{
    bool ok = true;
    if (!rDeviceHandle.IsValid()) {
        PCF_FAILED("!rDeviceHandle.IsValid()");
        ok = false;
    } else if (!rDeviceHandle.SetDeviceActive()) {
        PCF_FAILED("!rDeviceHandle.SetDeviceActive()");
        ok = false;
    } else if (cudaStreamDestroy(rContext.mStream) != cudaSuccess) {
        PCF_FAILED("cudaStreamDestroy() call failed");
        ok = false;
    }
    rContext = DeviceContextGPU();
    return ok;
}

DeviceContextCPU::DeviceContextCPU(std::uint32_t threadCount)
    : DeviceContext(Resource::DeviceCPU),
      mThreadCount(threadCount >= 1 && threadCount <= Resource::DeviceLimitMaxConcurrency ? threadCount : 0)
{
}

std::unique_ptr<DeviceContext> DeviceContextCPU::Clone() const
{
    return std::unique_ptr<DeviceContext>(new (std::nothrow) DeviceContextCPU(*this));
}

bool DeviceContextCPU::IsValid() const
{
    return mDeviceType == Resource::DeviceCPU && mThreadCount >= 1 &&
           mThreadCount <= Resource::DeviceLimitMaxConcurrency;
}

bool DeviceContextCPU::IsEqual(const DeviceContext& other) const
{
    const auto* cpu = dynamic_cast<const DeviceContextCPU*>(&other);
    return cpu && cpu->mThreadCount == mThreadCount;
}

// ---------------------------------------------------------------------------
DeviceHandleQEMHW::DeviceHandleQEMHW() : DeviceHandle(Resource::DeviceUnknown), mMemoryContext(-1) {}

DeviceHandleQEMHW::DeviceHandleQEMHW(const QEMHWRenderHandle& rRenderHandle)
    : DeviceHandle(Resource::DeviceQEMHW),
      mMemoryContext(rRenderHandle.GetCardNumber()),
      mpRenderHandle(new (std::nothrow) QEMHWRenderHandle(rRenderHandle))
{
}

DeviceHandleQEMHW::DeviceHandleQEMHW(const DeviceHandleQEMHW& other)
    : DeviceHandle(other),
      mMemoryContext(other.mMemoryContext),
      mpRenderHandle(other.mpRenderHandle ? new (std::nothrow) QEMHWRenderHandle(*other.mpRenderHandle) : nullptr)
{
}

DeviceHandleQEMHW& DeviceHandleQEMHW::operator=(const DeviceHandleQEMHW& other)
{
    if (this != &other) {
        DeviceHandle::operator=(other);
        mMemoryContext = other.mMemoryContext;
        mpRenderHandle.reset(other.mpRenderHandle ? new (std::nothrow) QEMHWRenderHandle(*other.mpRenderHandle)
                                                  : nullptr);
    }
    return *this;
}

std::unique_ptr<DeviceHandle> DeviceHandleQEMHW::Clone() const
{
    return std::unique_ptr<DeviceHandle>(new (std::nothrow) DeviceHandleQEMHW(*this));
}

bool DeviceHandleQEMHW::IsValid() const
{
    if (!mMemoryContext.IsValid() || mDeviceType != Resource::DeviceQEMHW || !mpRenderHandle ||
        !mpRenderHandle->IsValid()) {
        PCF_FAILED("Invalid QEMHW Device");
        return false;
    }
    return true;
}

bool DeviceHandleQEMHW::SetDeviceActive() const { return true; }

std::uint32_t DeviceHandleQEMHW::GetRenderDeviceConcurrency(double deviceUsage) const
{
    if (!IsValid())
        return FailConcurrency("!IsValid()");
    if (!(deviceUsage >= 0.0 && deviceUsage <= 1.0))
        return FailConcurrency("Invalid deviceUsage value");
    return 1;
}

bool DeviceHandleQEMHW::IsEqual(const DeviceHandle& other) const
{
    const auto* board = dynamic_cast<const DeviceHandleQEMHW*>(&other);
    if (!board || !(mMemoryContext == board->mMemoryContext))
        return false;
    if (!mpRenderHandle || !board->mpRenderHandle)
        return !mpRenderHandle && !board->mpRenderHandle;
    return *mpRenderHandle == *board->mpRenderHandle;
}

DeviceContextQEMHW::DeviceContextQEMHW(QEMHWRenderEventContext* pEventContext)
    : DeviceContext(Resource::DeviceQEMHW), mpEventContext(pEventContext)
{
}

std::unique_ptr<DeviceContext> DeviceContextQEMHW::Clone() const
{
    return std::unique_ptr<DeviceContext>(new (std::nothrow) DeviceContextQEMHW(*this));
}

bool DeviceContextQEMHW::IsValid() const
{
    return mpEventContext && mpEventContext->IsValid() && mDeviceType == Resource::DeviceQEMHW;
}

bool DeviceContextQEMHW::IsEqual(const DeviceContext& other) const
{
    const auto* board = dynamic_cast<const DeviceContextQEMHW*>(&other);
    return board && board->mpEventContext == mpEventContext;
}

}  // namespace ProcessingCoreFramework
