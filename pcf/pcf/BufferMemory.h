// ProcessingCoreFramework::BufferMemory: allocation of buffer memory for a
// device from the host's memory pools. The host's memory manager is handed
// over once, before the first allocation; the framework allocates as pool
// user 3.
#pragma once

#include "pcf/pcf/BufferData.h"
#include "pcf/pcf/BufferImage.h"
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
    // A memory manager for the allocations of the calling thread, in place
    // of the global one while it is set (null: the global one again). A
    // render manager's issue thread allocates through its own manager.
    static void SetThreadMemoryManager(QemMemoryManagement::QemMemoryManager* pManager);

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
    // Lines of the data format's minimum pitch for xSize pixels.
    static ErrorStatus AllocateMemory(BufferDataQemMemory& rBufferData, const DeviceHandle& rDeviceHandle,
                                      const DataFormat& rDataFormat, std::uint64_t xSize, std::uint64_t ySize,
                                      std::uint64_t zSize, std::uint64_t byteOffset);
    // One image of the parameters.
    static ErrorStatus AllocateMemory(BufferDataQemMemory& rBufferData, const DeviceHandle& rDeviceHandle,
                                      const ImageParameters& rImageParameters);
    // Lines of the source image's pitch and line count. The pitch is aligned
    // for the device, except that a CPU copy of a board image keeps the
    // board's pitch and fails when that is not a multiple of the CPU's line
    // alignment.
    static ErrorStatus AllocateMemory(BufferDataQemMemory& rBufferData, const DeviceHandle& rDeviceHandle,
                                      const BufferImage& rSourceImage);
    // A new render image in board memory for the parameters: the SV mode
    // word of the data format with bit 30, and bit 31 for images stored
    // bottom to top; matrix type 1 for full and bypass ranges, else 2;
    // fields marked in the image record's flags.
    static ErrorStatus AllocateMemory(BufferDataQEMHW& rBufferData, const DeviceHandleQEMHW& rDeviceHandle,
                                      const ImageParameters& rImageParameters);
    // A render image of the source image's size, format, line pitch and
    // byte offset. When the board may render from host memory and the source
    // lies in CPU memory, the render image is that memory (layout 4);
    // otherwise it is new board memory (layout 1).
    static ErrorStatus AllocateMemory(BufferDataQEMHW& rBufferData, const DeviceHandleQEMHW& rDeviceHandle,
                                      const BufferImage& rSourceImage);
    // Board devices get board memory, every other device pool memory. The
    // holder releases what it held first; on failure it stays empty.
    static ErrorStatus AllocateMemory(std::unique_ptr<BufferData>& rpBufferData, const DeviceHandle& rDeviceHandle,
                                      const ImageParameters& rImageParameters);
    static ErrorStatus AllocateMemory(std::unique_ptr<BufferData>& rpBufferData, const DeviceHandle& rDeviceHandle,
                                      const BufferImage& rSourceImage);
    // An image of the new data with the requested parameters, or with the
    // source image's parameters.
    static ErrorStatus AllocateMemory(std::unique_ptr<BufferImage>& rpBufferImage, const DeviceHandle& rDeviceHandle,
                                      const ImageParameters& rImageParameters);
    static ErrorStatus AllocateMemory(std::unique_ptr<BufferImage>& rpBufferImage, const DeviceHandle& rDeviceHandle,
                                      const BufferImage& rSourceImage);
    static ErrorStatus AllocateMemory(std::shared_ptr<BufferImage>& rpBufferImage, const DeviceHandle& rDeviceHandle,
                                      const ImageParameters& rImageParameters);
    static ErrorStatus AllocateMemory(std::shared_ptr<BufferImage>& rpBufferImage, const DeviceHandle& rDeviceHandle,
                                      const BufferImage& rSourceImage);
    static ErrorStatus AllocateMemory(std::shared_ptr<BufferContext>& rpBufferContext,
                                      const DeviceHandle& rDeviceHandle, const ImageParameters& rImageParameters);
    static ErrorStatus AllocateMemory(std::shared_ptr<BufferContext>& rpBufferContext,
                                      const DeviceHandle& rDeviceHandle, const BufferImage& rSourceImage);

private:
    // The render image of the board allocations: creation, checks and field
    // flags shared by the image-parameter and source-image forms.
    static ErrorStatus CreateRenderImage(BufferDataQEMHW& rBufferData, const DeviceHandleQEMHW& rDeviceHandle,
                                         const ImageParameters& rImageParameters, std::uint64_t lineOffset,
                                         std::uint64_t dataOffset, const BufferData* pHostSource);
};

}  // namespace ProcessingCoreFramework
