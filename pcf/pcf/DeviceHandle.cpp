#include "pcf/pcf/DeviceHandle.h"

#include "pcf/pcf/PcfLog.h"

#include <cmath>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace ProcessingCoreFramework {
namespace {

// The processors this process may run on; 0 when the query fails.
std::uint32_t ProcessCoreCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(::getpid(), sizeof set, &set) != 0)
        return 0;
    return static_cast<std::uint32_t>(CPU_COUNT(&set));
}

}  // namespace

DeviceHandleCPU::DeviceHandleCPU(std::int32_t numaNode)
    : DeviceHandle(Resource::DeviceCPU), mMemoryContext(numaNode), mCpuCoreCount(0)
{
    if (numaNode >= 0) {
        // The processors of a single NUMA node are not read yet.
        PCF_FAILED("CPU device of a single NUMA node: not implemented yet");
        return;
    }
    mCpuCoreCount = ProcessCoreCount();
    if (mCpuCoreCount == 0 || mCpuCoreCount > Resource::DeviceLimitMaxConcurrency) {
        PCF_FAILED("GetProcessAffinityMask() call failed");
        mCpuCoreCount = 0;
    }
}

DeviceHandleCPU::DeviceHandleCPU(const DeviceHandleCPU& other) = default;
DeviceHandleCPU& DeviceHandleCPU::operator=(const DeviceHandleCPU& other) = default;

std::unique_ptr<DeviceHandle> DeviceHandleCPU::Clone() const
{
    return std::unique_ptr<DeviceHandle>(new (std::nothrow) DeviceHandleCPU(*this));
}

bool DeviceHandleCPU::IsValid() const
{
    return mMemoryContext.IsValid() && mDeviceType == Resource::DeviceCPU && mCpuCoreCount >= 1 &&
           mCpuCoreCount <= Resource::DeviceLimitMaxConcurrency;
}

bool DeviceHandleCPU::SetDeviceActive() const
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return false;
    }
    // All processors of the process: the calling thread may run on each.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(::getpid(), sizeof set, &set) != 0 ||
        ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set) != 0) {
        PCF_FAILED("Set Thread Affinity Mask failed");
        return false;
    }
    return true;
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
    const double threads = std::ceil(static_cast<double>(mCpuCoreCount) * deviceUsage);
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

}  // namespace ProcessingCoreFramework
