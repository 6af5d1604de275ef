#include "pcf/pcf/RenderResource.h"

#include <new>

namespace ProcessingCoreFramework {

bool RenderResource::IsConsistent() const
{
    return GetDeviceHandle().IsValid() && GetDeviceContext().IsValid() &&
           GetDeviceHandle().GetDeviceType() == GetDeviceContext().GetDeviceType();
}

bool RenderResource::operator==(const RenderResource& other) const
{
    return IsConsistent() && other.IsConsistent() &&
           GetDeviceHandle().GetDeviceType() == other.GetDeviceHandle().GetDeviceType() &&
           GetDeviceHandle().IsEqual(other.GetDeviceHandle()) &&
           GetDeviceContext().GetDeviceType() == other.GetDeviceContext().GetDeviceType() &&
           GetDeviceContext().IsEqual(other.GetDeviceContext());
}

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
