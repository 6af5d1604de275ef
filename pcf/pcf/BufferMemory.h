// ProcessingCoreFramework::BufferMemory: allocation of buffer memory for a
// device from the host's memory pools. The host's memory manager is handed
// over once, before the first allocation; the framework allocates as pool
// user 3.
#pragma once

#include "pcf/pcf/BufferData.h"
#include "pcf/pcf/ErrorStatus.h"
#include "qemmemorymanagement/QemMemoryManager.h"

#include <cstdint>

namespace ProcessingCoreFramework {

class BufferMemory {
public:
    // The pool user number of the processing framework.
    static constexpr std::int32_t PoolUser = 3;

    static void SetGlobalMemoryManager(QemMemoryManagement::QemMemoryManager* pManager);
    static QemMemoryManagement::QemMemoryManager* GetGlobalMemoryManager();

    // Line alignment in bytes: 64 on the CPU, the texture alignment on a GPU
    // (512 when it cannot be queried), 16 on other devices; 0 (logged) for an
    // invalid handle.
    static std::uint64_t GetLineMemoryAlignment(const DeviceHandle& rDeviceHandle);

    // allocationSize bytes of a pool for the device context.
    // StatusErrorBufferCreation (logged) when no manager is set, the request
    // is invalid or larger than any pool assures; StatusErrorBufferAllocation
    // (unlogged) when the pools have no block left.
    static ErrorStatus AllocateMemory(QemMemoryManagement::QemMemoryBuffer& rMemoryBuffer,
                                      const QemMemoryManagement::QemMemoryDeviceContext& rDeviceContext,
                                      std::uint64_t allocationSize);

    // ySize x zSize lines of xBytes bytes after byteOffset bytes on the
    // device. The line pitch becomes xBytes rounded up to the line alignment;
    // the memory holds lines of that pitch when alignLines is set, else of
    // xBytes.
    static ErrorStatus AllocateMemory(BufferDataQemMemory& rBufferData, const DeviceHandle& rDeviceHandle,
                                      std::uint64_t xBytes, std::uint64_t ySize, std::uint64_t zSize,
                                      std::uint64_t byteOffset, bool alignLines);
    // The same with aligned lines.
    static ErrorStatus AllocateMemory(BufferDataQemMemory& rBufferData, const DeviceHandle& rDeviceHandle,
                                      std::uint64_t xBytes, std::uint64_t ySize, std::uint64_t zSize,
                                      std::uint64_t byteOffset = 0);
};

}  // namespace ProcessingCoreFramework
