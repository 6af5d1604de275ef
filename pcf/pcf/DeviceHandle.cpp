#include "pcf/pcf/DeviceHandle.h"

#include "pcf/pcf/PcfLog.h"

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

}  // namespace ProcessingCoreFramework
