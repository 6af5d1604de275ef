#include "pcf/pcf/BufferMemory.h"

#include "pcf/pcf/PcfLog.h"

#include <atomic>

namespace ProcessingCoreFramework {
namespace {

std::atomic<QemMemoryManagement::QemMemoryManager*> mpGlobalPCFMemoryManager{nullptr};

// a * b, false on overflow.
bool Multiply(std::uint64_t a, std::uint64_t b, std::uint64_t& rOut)
{
    if (a != 0 && b > UINT64_MAX / a)
        return false;
    rOut = a * b;
    return true;
}

}  // namespace

void BufferMemory::SetGlobalMemoryManager(QemMemoryManagement::QemMemoryManager* pManager)
{
    mpGlobalPCFMemoryManager.store(pManager);
}

QemMemoryManagement::QemMemoryManager* BufferMemory::GetGlobalMemoryManager() { return mpGlobalPCFMemoryManager.load(); }

std::uint64_t BufferMemory::GetLineMemoryAlignment(const DeviceHandle& rDeviceHandle)
{
    if (!rDeviceHandle.IsValid()) {
        PCF_FAILED("!rDeviceHandle.IsValid( )");
        return 0;
    }
    switch (rDeviceHandle.GetDeviceType()) {
    case Resource::DeviceCPU:
        return 64;
    case Resource::DeviceGPU:
        // No GPU runtime answers the texture alignment query.
        PCF_FAILED("GPU linesize alignment query failed - set to default");
        return 512;
    default:
        return 16;
    }
}

ErrorStatus BufferMemory::AllocateMemory(QemMemoryManagement::QemMemoryBuffer& rMemoryBuffer,
                                         const QemMemoryManagement::QemMemoryDeviceContext& rDeviceContext,
                                         std::uint64_t allocationSize)
{
    rMemoryBuffer.Reset();
    QemMemoryManagement::QemMemoryManager* manager = mpGlobalPCFMemoryManager.load();
    if (!manager) {
        PCF_FAILED("!mpGlobalPCFMemoryManager");
        return StatusErrorBufferCreation;
    }
    if (!manager->IsValid()) {
        PCF_FAILED("!mpGlobalPCFMemoryManager->IsValid( )");
        return StatusErrorBufferCreation;
    }
    if (!rDeviceContext.IsValid()) {
        PCF_FAILED("!rDeviceContext.IsValid( )");
        return StatusErrorBufferCreation;
    }
    if (allocationSize == 0) {
        PCF_FAILED("allocationSize == 0");
        return StatusErrorBufferCreation;
    }
    const QemMemoryManagement::QemMemoryAllocationInfo allocation_info(allocationSize, rDeviceContext, PoolUser, 0.0);
    if (!allocation_info.IsValid()) {
        PCF_FAILED("!allocation_info.IsValid( )");
        return StatusErrorBufferCreation;
    }
    if (manager->GetAssuredBufferSize(allocation_info) < allocation_info.GetSize()) {
        PCF_FAILED("mpGlobalPCFMemoryManager->GetAssuredBufferSize( allocation_info ) < allocation_info.GetSize( )");
        return StatusErrorBufferCreation;
    }
    if (!manager->AllocateMemoryBuffer(rMemoryBuffer, allocation_info)) {
        rMemoryBuffer.Reset();
        return StatusErrorBufferAllocation;
    }
    if (!rMemoryBuffer.IsValid()) {
        PCF_FAILED("Allocation succeeded but memory buffer is invalid");
        rMemoryBuffer.Reset();
        return StatusErrorBufferCreation;
    }
    return StatusSuccess;
}

ErrorStatus BufferMemory::AllocateMemory(BufferDataQemMemory& rBufferData, const DeviceHandle& rDeviceHandle,
                                         std::uint64_t xBytes, std::uint64_t ySize, std::uint64_t zSize,
                                         std::uint64_t byteOffset, bool alignLines)
{
    rBufferData = BufferDataQemMemory();
    if (!rDeviceHandle.IsValid()) {
        PCF_FAILED("!rDeviceHandle.IsValid( )");
        return StatusErrorBufferCreation;
    }
    if (xBytes == 0 || ySize == 0 || zSize == 0) {
        PCF_FAILED("( xBytes == 0 ) || ( ySize == 0 ) || ( zSize == 0 )");
        return StatusErrorBufferCreation;
    }
    const std::uint64_t alignment = GetLineMemoryAlignment(rDeviceHandle);
    if (alignment == 0 || xBytes > UINT64_MAX - alignment) {
        PCF_FAILED("linepitch alignment failed");
        return StatusErrorBufferCreation;
    }
    const std::uint64_t linePitch = (xBytes + alignment - 1) / alignment * alignment;
    std::uint64_t lines = 0;
    std::uint64_t bytes = 0;
    if (!Multiply(ySize, zSize, lines) || !Multiply(lines, alignLines ? linePitch : xBytes, bytes) ||
        bytes > UINT64_MAX - byteOffset) {
        PCF_FAILED("memory size overflow");
        return StatusErrorBufferCreation;
    }
    QemMemoryManagement::QemMemoryBuffer memory;
    const ErrorStatus status = AllocateMemory(memory, rDeviceHandle.GetMemoryDeviceContext(), byteOffset + bytes);
    if (status != StatusSuccess)
        return status;
    rBufferData = BufferDataQemMemory(memory, rDeviceHandle, linePitch, ySize, zSize, byteOffset);
    if (!rBufferData.IsValid()) {
        PCF_FAILED("!rBufferData.IsValid( )");
        rBufferData = BufferDataQemMemory();
        return StatusErrorBufferCreation;
    }
    return StatusSuccess;
}

ErrorStatus BufferMemory::AllocateMemory(BufferDataQemMemory& rBufferData, const DeviceHandle& rDeviceHandle,
                                         std::uint64_t xBytes, std::uint64_t ySize, std::uint64_t zSize,
                                         std::uint64_t byteOffset)
{
    return AllocateMemory(rBufferData, rDeviceHandle, xBytes, ySize, zSize, byteOffset, true);
}

}  // namespace ProcessingCoreFramework
