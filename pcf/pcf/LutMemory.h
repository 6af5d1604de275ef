// ProcessingCoreFramework::Color::LutMemory: the memory that holds the nodes
// of a LUT: either buffer data of the framework (kind 1; its clone is owned,
// the memory behind it shared) or a pointer to memory held elsewhere with its
// geometry (kind 2, LutDataPointer; the nodes are not owned, but a pointer
// may carry a shared reference to whatever owns them, which every copy
// keeps alive). Copies are deep. LUT memory is host memory whose address is
// a multiple of 4.
#pragma once

#include "pcf/pcf/BufferData.h"
#include "pcf/pcf/DeviceHandle.h"

#include <cstddef>
#include <memory>

namespace ProcessingCoreFramework {
namespace Color {

class LutDataPointer {
public:
    LutDataPointer() = default;
    LutDataPointer(void* pData, const DeviceHandle& rDeviceHandle, std::size_t linePitch, std::size_t lines,
                   std::size_t depth);
    // The same, holding pOwner (the owner of the memory at pData) for as
    // long as this pointer or a copy of it exists.
    LutDataPointer(void* pData, const DeviceHandle& rDeviceHandle, std::size_t linePitch, std::size_t lines,
                   std::size_t depth, std::shared_ptr<const void> pOwner);
    LutDataPointer(const LutDataPointer& other);
    LutDataPointer& operator=(const LutDataPointer& other);

    // Data, a valid device handle, non-zero pitch, lines and depth (logged).
    bool IsValid() const;

    void* mpData = nullptr;
    std::unique_ptr<DeviceHandle> mpDeviceHandle;
    std::size_t mLinePitch = 0;
    std::size_t mLines = 0;
    std::size_t mDepth = 0;
    // Keeps the memory at mpData alive; empty when the caller guarantees it.
    std::shared_ptr<const void> mpOwner;
};

enum LutMemoryType : std::int32_t {
    LutMemoryTypeNone = 0,
    LutMemoryTypeBufferData = 1,
    LutMemoryTypeDataPointer = 2,
};

class LutMemory {
public:
    LutMemory() = default;
    explicit LutMemory(const BufferData& rBufferData);
    explicit LutMemory(const LutDataPointer& rDataPointer);
    LutMemory(const LutMemory& other);
    LutMemory& operator=(const LutMemory& other);

    bool IsValid() const;
    // Null, or 0, when the storage is not valid.
    void* GetBufferPointer() const;
    std::size_t GetBufferLinePitch() const;
    std::size_t GetBufferLines() const;
    std::size_t GetBufferDepth() const;
    std::size_t GetBufferSize() const;
    const DeviceHandle* GetDeviceHandle() const;

    // The same memory (kind, pointer, geometry, device), never the node
    // values.
    bool operator==(const LutMemory& other) const;
    bool operator!=(const LutMemory& other) const { return !(*this == other); }

    LutMemoryType GetMemoryType() const { return mMemoryType; }

private:
    LutMemoryType mMemoryType = LutMemoryTypeNone;
    std::unique_ptr<BufferData> mpBufferData;
    LutDataPointer mBufferDataPointer;
};

}  // namespace Color
}  // namespace ProcessingCoreFramework
