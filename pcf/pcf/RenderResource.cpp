/*
 * Gives the three kinds of device resource their shared comparisons and their copies. IsConsistent
 * is the gate: GetDeviceType, SetDeviceActive and equality pass through it, so a resource whose
 * handle and context disagree reports an unknown device and cannot be made current. The Clone
 * overrides copy the concrete object behind a base pointer.
 */
#include "pcf/pcf/RenderResource.h"

#include <new>

namespace ProcessingCoreFramework {

bool RenderResource::IsConsistent() const
{
    return GetDeviceHandle().IsValid() && GetDeviceContext().IsValid() &&
           GetDeviceHandle().GetDeviceType() == GetDeviceContext().GetDeviceType();
}

std::int32_t RenderResource::GetDeviceType() const
{
    return IsConsistent() ? GetDeviceHandle().GetDeviceType() : static_cast<std::int32_t>(Resource::DeviceUnknown);
}

bool RenderResource::SetDeviceActive() const { return IsConsistent() && GetDeviceHandle().SetDeviceActive(); }

// An inconsistent resource compares unequal even to itself, so equality cannot serve as an
// identity test.
bool RenderResource::operator==(const RenderResource& other) const
{
    return IsConsistent() && other.IsConsistent() &&
           GetDeviceHandle().GetDeviceType() == other.GetDeviceHandle().GetDeviceType() &&
           GetDeviceHandle().IsEqual(other.GetDeviceHandle()) &&
           GetDeviceContext().GetDeviceType() == other.GetDeviceContext().GetDeviceType() &&
           GetDeviceContext().IsEqual(other.GetDeviceContext());
}

// A failed allocation gives an empty pointer, so the result needs a test before use.
std::unique_ptr<RenderResource> RenderResourceCPU::Clone() const
{
    return std::unique_ptr<RenderResource>(new (std::nothrow) RenderResourceCPU(*this));
}

std::unique_ptr<RenderResource> RenderResourceGPU::Clone() const
{
    return std::unique_ptr<RenderResource>(new (std::nothrow) RenderResourceGPU(*this));
}

std::unique_ptr<RenderResource> RenderResourceQEMHW::Clone() const
{
    return std::unique_ptr<RenderResource>(new (std::nothrow) RenderResourceQEMHW(*this));
}

}  // namespace ProcessingCoreFramework
