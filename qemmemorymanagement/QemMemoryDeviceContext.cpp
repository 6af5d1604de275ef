/*
 * Implements copying, validity and matching for the device contexts. CPU contexts take a negative
 * node as a match for any other node, while GPU and board contexts need the exact id. The equality
 * operator builds on these matching rules, and memory pools use it to decide whether a request is
 * meant for their device.
 */
#include "qemmemorymanagement/QemMemoryDeviceContext.h"

#include <unistd.h>

namespace QemMemoryManagement {

std::uint64_t QemMemoryDeviceContextCPU::GetMemoryAlignment() const
{
    // The static local runs the query once. sysconf returns -1 on failure, which the signed test
    // catches before the cast to unsigned.
    static const std::uint64_t pageSize = [] {
        const long size = ::sysconf(_SC_PAGESIZE);
        return size > 0 ? static_cast<std::uint64_t>(size) : std::uint64_t{4096};
    }();
    return pageSize;
}

std::unique_ptr<QemMemoryDeviceContext> QemMemoryDeviceContextCPU::Clone() const
{
    // Yields null when memory runs out, so callers have to test the result.
    return std::unique_ptr<QemMemoryDeviceContext>(new (std::nothrow) QemMemoryDeviceContextCPU(*this));
}

bool QemMemoryDeviceContextCPU::IsValid() const { return mDeviceType == MemoryDeviceCPU; }

bool QemMemoryDeviceContextCPU::IsCompatible(const QemMemoryDeviceContext& other) const
{
    if (other.GetDeviceType() != MemoryDeviceCPU)
        return false;
    return mDeviceId == other.GetDeviceId() || mDeviceId < 0 || other.GetDeviceId() < 0;
}

std::unique_ptr<QemMemoryDeviceContext> QemMemoryDeviceContextGPU::Clone() const
{
    return std::unique_ptr<QemMemoryDeviceContext>(new (std::nothrow) QemMemoryDeviceContextGPU(*this));
}

bool QemMemoryDeviceContextGPU::IsValid() const { return mDeviceType == MemoryDeviceGPU && mDeviceId >= 0; }

bool QemMemoryDeviceContextGPU::IsCompatible(const QemMemoryDeviceContext& other) const
{
    return other.GetDeviceType() == MemoryDeviceGPU && other.GetDeviceId() == mDeviceId;
}

std::unique_ptr<QemMemoryDeviceContext> QemMemoryDeviceContextQEMHW::Clone() const
{
    return std::unique_ptr<QemMemoryDeviceContext>(new (std::nothrow) QemMemoryDeviceContextQEMHW(*this));
}

bool QemMemoryDeviceContextQEMHW::IsValid() const { return mDeviceType == MemoryDeviceQEMHW && mDeviceId >= 0; }

bool QemMemoryDeviceContextQEMHW::IsCompatible(const QemMemoryDeviceContext& other) const
{
    return other.GetDeviceType() == MemoryDeviceQEMHW && other.GetDeviceId() == mDeviceId;
}

bool operator==(const QemMemoryDeviceContext& a, const QemMemoryDeviceContext& b)
{
    // Not transitive for CPU contexts: nodes 0 and 1 both equal a context of node -1, yet differ
    // from each other, so this cannot serve as a key comparison.
    return a.GetDeviceType() == b.GetDeviceType() && a.GetMemoryAlignment() == b.GetMemoryAlignment() &&
           a.IsCompatible(b);
}

}  // namespace QemMemoryManagement
