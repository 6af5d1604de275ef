/*
 * Gives LUT nodes one interface over two kinds of storage, a cloned buffer object or a raw pointer
 * with its geometry. The memory type picks the branch in each accessor, and each branch checks its
 * storage before reading from it, so invalid storage yields null or 0. Validity, total size and
 * equality are built on those accessors. Copying clones the polymorphic buffer and device handle
 * objects and shares the optional owner of a raw pointer.
 */
#include "pcf/pcf/LutMemory.h"

#include "pcf/pcf/PcfLog.h"

#include <cstdint>

namespace ProcessingCoreFramework {
namespace Color {

// Clones the handle, so the caller's handle need not outlive this object. The memory at pData gets
// no such protection: without an owner the caller must keep it alive.
LutDataPointer::LutDataPointer(void* pData, const DeviceHandle& rDeviceHandle, std::size_t linePitch,
                               std::size_t lines, std::size_t depth)
    : mpData(pData), mpDeviceHandle(rDeviceHandle.Clone()), mLinePitch(linePitch), mLines(lines), mDepth(depth)
{
}

// The shared owner is stored beside the pointer, so the nodes live at least as long as the last
// copy that holds it.
LutDataPointer::LutDataPointer(void* pData, const DeviceHandle& rDeviceHandle, std::size_t linePitch,
                               std::size_t lines, std::size_t depth, std::shared_ptr<const void> pOwner)
    : mpData(pData),
      mpDeviceHandle(rDeviceHandle.Clone()),
      mLinePitch(linePitch),
      mLines(lines),
      mDepth(depth),
      mpOwner(std::move(pOwner))
{
}

// Written out because a unique_ptr cannot be copied. The clone gives each copy its own handle, and
// an absent handle stays absent.
LutDataPointer::LutDataPointer(const LutDataPointer& other)
    : mpData(other.mpData),
      mpDeviceHandle(other.mpDeviceHandle ? other.mpDeviceHandle->Clone() : nullptr),
      mLinePitch(other.mLinePitch),
      mLines(other.mLines),
      mDepth(other.mDepth),
      mpOwner(other.mpOwner)
{
}

LutDataPointer& LutDataPointer::operator=(const LutDataPointer& other)
{
    // Self-assignment is skipped; otherwise it would merely replace the handle with a clone of
    // itself.
    if (this != &other) {
        mpData = other.mpData;
        mpDeviceHandle = other.mpDeviceHandle ? other.mpDeviceHandle->Clone() : nullptr;
        mLinePitch = other.mLinePitch;
        mLines = other.mLines;
        mDepth = other.mDepth;
        mpOwner = other.mpOwner;
    }
    return *this;
}

bool LutDataPointer::IsValid() const
{
    // Tests run from pointer to geometry, and the handle must exist before its own IsValid can be
    // called.
    if (!mpData) {
        PCF_FAILED("!mpData");
        return false;
    }
    if (!mpDeviceHandle.get()) {
        PCF_FAILED("!mpDeviceHandle.get()");
        return false;
    }
    if (!mpDeviceHandle->IsValid()) {
        PCF_FAILED("!mpDeviceHandle->IsValid()");
        return false;
    }
    if (!mLinePitch) {
        PCF_FAILED("!mLinePitch");
        return false;
    }
    if (!mLines) {
        PCF_FAILED("!mLines");
        return false;
    }
    if (!mDepth) {
        PCF_FAILED("!mDepth");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
LutMemory::LutMemory(const BufferData& rBufferData)
    : mMemoryType(LutMemoryTypeBufferData), mpBufferData(rBufferData.Clone())
{
}

// Leaves mpBufferData null; the memory type keeps the accessors on the data pointer branch.
LutMemory::LutMemory(const LutDataPointer& rDataPointer)
    : mMemoryType(LutMemoryTypeDataPointer), mBufferDataPointer(rDataPointer)
{
}

// Both storages are copied whatever the type, the unused one being empty. A user-declared copy
// also means there is no implicit move, so a temporary is cloned too.
LutMemory::LutMemory(const LutMemory& other)
    : mMemoryType(other.mMemoryType),
      mpBufferData(other.mpBufferData ? other.mpBufferData->Clone() : nullptr),
      mBufferDataPointer(other.mBufferDataPointer)
{
}

LutMemory& LutMemory::operator=(const LutMemory& other)
{
    if (this != &other) {
        mMemoryType = other.mMemoryType;
        mpBufferData = other.mpBufferData ? other.mpBufferData->Clone() : nullptr;
        mBufferDataPointer = other.mBufferDataPointer;
    }
    return *this;
}

void* LutMemory::GetBufferPointer() const
{
    // The storage is validated on each call, and a data pointer that fails logs its reason.
    // Callers can therefore treat null as "no usable memory" for either kind.
    switch (mMemoryType) {
    case LutMemoryTypeBufferData:
        return mpBufferData && mpBufferData->IsValid() ? mpBufferData->GetBufferPointer() : nullptr;
    case LutMemoryTypeDataPointer:
        return mBufferDataPointer.IsValid() ? mBufferDataPointer.mpData : nullptr;
    default:
        return nullptr;
    }
}

bool LutMemory::IsValid() const
{
    // GetBufferPointer gives null for a missing type, missing buffer data or an incomplete data
    // pointer, so this one test covers them together.
    void* const pointer = GetBufferPointer();
    if (!pointer) {
        PCF_FAILED("!GetBufferPointer()");
        return false;
    }
    // Nodes are read and written through float pointers, which need a 4-byte aligned address:
    // 0x1004 passes, 0x1002 does not.
    if (reinterpret_cast<std::uintptr_t>(pointer) % 4u != 0u) {
        PCF_FAILED("reinterpret_cast<size_t>(GetBufferPointer()) % 4u != 0u");
        return false;
    }
    switch (mMemoryType) {
    case LutMemoryTypeBufferData:
        if (!mpBufferData.get()) {
            PCF_FAILED("!mpBufferData.get()");
            return false;
        }
        if (!mpBufferData->IsValid()) {
            PCF_FAILED("!mpBufferData->IsValid()");
            return false;
        }
        return true;
    case LutMemoryTypeDataPointer:
        if (!mBufferDataPointer.IsValid()) {
            PCF_FAILED("!mBufferDataPointer.IsValid()");
            return false;
        }
        return true;
    default:
        PCF_FAILED("switch(mMemoryType)");
        return false;
    }
}

std::size_t LutMemory::GetBufferLinePitch() const
{
    // The pitch is in bytes and may exceed what the nodes need; 0 stands for invalid storage and
    // then fails any non-zero minimum.
    switch (mMemoryType) {
    case LutMemoryTypeBufferData:
        return mpBufferData && mpBufferData->IsValid() ? mpBufferData->GetBufferLinePitch() : 0;
    case LutMemoryTypeDataPointer:
        return mBufferDataPointer.IsValid() ? mBufferDataPointer.mLinePitch : 0;
    default:
        return 0;
    }
}

std::size_t LutMemory::GetBufferLines() const
{
    switch (mMemoryType) {
    case LutMemoryTypeBufferData:
        return mpBufferData && mpBufferData->IsValid() ? mpBufferData->GetBufferLines() : 0;
    case LutMemoryTypeDataPointer:
        return mBufferDataPointer.IsValid() ? mBufferDataPointer.mLines : 0;
    default:
        return 0;
    }
}

std::size_t LutMemory::GetBufferDepth() const
{
    switch (mMemoryType) {
    case LutMemoryTypeBufferData:
        return mpBufferData && mpBufferData->IsValid() ? mpBufferData->GetBufferDepth() : 0;
    case LutMemoryTypeDataPointer:
        return mBufferDataPointer.IsValid() ? mBufferDataPointer.mDepth : 0;
    default:
        return 0;
    }
}

std::size_t LutMemory::GetBufferSize() const
{
    const std::size_t pitch = GetBufferLinePitch();
    const std::size_t lines = GetBufferLines();
    const std::size_t depth = GetBufferDepth();
    // The order matters: pitch * lines is known to fit before it is used as a divisor. A total
    // that would overflow is reported as 0, not as a wrapped small number.
    if (pitch == 0 || lines == 0 || depth == 0 || lines > SIZE_MAX / pitch || depth > SIZE_MAX / (pitch * lines))
        return 0;
    return pitch * lines * depth;
}

const DeviceHandle* LutMemory::GetDeviceHandle() const
{
    // The returned handle stays owned by this object, so the pointer must not be kept past its
    // destruction or reassignment.
    switch (mMemoryType) {
    case LutMemoryTypeBufferData:
        return mpBufferData && mpBufferData->IsValid() ? mpBufferData->GetDeviceHandle() : nullptr;
    case LutMemoryTypeDataPointer:
        return mBufferDataPointer.IsValid() ? mBufferDataPointer.mpDeviceHandle.get() : nullptr;
    default:
        return nullptr;
    }
}

bool LutMemory::operator==(const LutMemory& other) const
{
    // Two views of the same address through different kinds of storage are unequal.
    if (mMemoryType != other.mMemoryType)
        return false;
    void* const pointer = GetBufferPointer();
    const std::size_t pitch = GetBufferLinePitch();
    const std::size_t lines = GetBufferLines();
    const std::size_t depth = GetBufferDepth();
    const std::size_t size = GetBufferSize();
    // Memory without usable storage equals nothing, itself included, which makes LutBase
    // comparison false for empty LUTs.
    if (!pointer || !pitch || !lines || !depth || !size)
        return false;
    // Geometry counts as well as address: the same pointer described with a pitch of 36 and of 48
    // is two different layouts.
    if (pointer != other.GetBufferPointer() || pitch != other.GetBufferLinePitch() ||
        lines != other.GetBufferLines() || depth != other.GetBufferDepth() || size != other.GetBufferSize())
        return false;
    // The device types are compared before IsEqual, so handles of different types are not passed
    // to it.
    const DeviceHandle* handle = GetDeviceHandle();
    const DeviceHandle* otherHandle = other.GetDeviceHandle();
    return handle && otherHandle && handle->GetDeviceType() == otherHandle->GetDeviceType() &&
           handle->IsEqual(*otherHandle);
}

}  // namespace Color
}  // namespace ProcessingCoreFramework
