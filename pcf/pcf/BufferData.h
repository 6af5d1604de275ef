// ProcessingCoreFramework::BufferData: a block of device memory with its
// geometry (line pitch, lines, depth, byte offset) and the device that owns
// it. BufferDataQemMemory holds memory from the host's memory pools;
// BufferDataSimple describes memory that a caller hands in; BufferDataQEMHW
// holds a render image in the memory of a video board.
#pragma once

#include "pcf/pcf/DeviceHandle.h"
#include "qemmemorymanagement/QemMemoryManager.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace ProcessingCoreFramework {

class BufferData {
public:
    virtual ~BufferData() = default;
    // A new copy that shares the same memory.
    virtual std::unique_ptr<BufferData> Clone() const = 0;
    // A valid device handle, memory that holds depth x lines x line pitch
    // bytes after the byte offset, at an address of the memory's alignment.
    virtual bool IsValid() const;
    virtual std::uint64_t GetInternalMemoryAlignment() const = 0;
    virtual void* GetInternalMemoryPointer() const = 0;
    virtual std::uint64_t GetInternalMemorySize() const = 0;

    const DeviceHandle* GetDeviceHandle() const { return mpDeviceHandle.get(); }
    // Each 0 (or null) when the data is not valid.
    std::uint64_t GetBufferLinePitch() const;
    std::uint64_t GetBufferLines() const;
    std::uint64_t GetBufferDepth() const;
    std::uint64_t GetBufferSize() const;
    std::uint64_t GetBufferByteOffset() const;
    void* GetBufferPointer() const;
    // The first byte of the data (memory plus byte offset); null when not
    // valid.
    void* GetDataAddress() const { return GetBufferPointer(); }

protected:
    BufferData() = default;
    BufferData(const DeviceHandle* pDeviceHandle, std::uint64_t linePitch, std::uint64_t lines, std::uint64_t depth,
               std::uint64_t byteOffset);
    BufferData(const BufferData& other);
    // Copies the geometry and replaces the device handle by a clone.
    BufferData& operator=(const BufferData& other);

    std::unique_ptr<DeviceHandle> mpDeviceHandle;
    std::uint64_t mLinePitch = 0;
    std::uint64_t mLines = 0;
    std::uint64_t mDepth = 0;
    std::uint64_t mByteOffset = 0;
};

// Memory of the caller, not owned.
class BufferDataSimple final : public BufferData {
public:
    BufferDataSimple(const DeviceHandle& rDeviceHandle, void* pMemory, std::uint64_t memorySize, std::uint64_t linePitch,
                     std::uint64_t lines, std::uint64_t depth, std::uint64_t byteOffset);

    std::unique_ptr<BufferData> Clone() const override;
    std::uint64_t GetInternalMemoryAlignment() const override;
    void* GetInternalMemoryPointer() const override { return mpMemory; }
    std::uint64_t GetInternalMemorySize() const override { return mMemorySize; }

private:
    void* mpMemory;
    std::uint64_t mMemorySize;
};

// Memory of a pool of the host's memory manager; copies share it.
class BufferDataQemMemory final : public BufferData {
public:
    // Empty and not valid; filled by BufferMemory::AllocateMemory.
    BufferDataQemMemory() = default;
    // Takes the device handle only when the memory is valid and the handle
    // names the memory's device.
    BufferDataQemMemory(const QemMemoryManagement::QemMemoryBuffer& rMemoryBuffer, const DeviceHandle& rDeviceHandle,
                        std::uint64_t linePitch, std::uint64_t lines, std::uint64_t depth, std::uint64_t byteOffset);
    BufferDataQemMemory(const BufferDataQemMemory& other) = default;
    BufferDataQemMemory& operator=(const BufferDataQemMemory& other);

    std::unique_ptr<BufferData> Clone() const override;
    bool IsValid() const override;
    std::uint64_t GetInternalMemoryAlignment() const override;
    void* GetInternalMemoryPointer() const override { return mMemoryBuffer.GetPointer(); }
    std::uint64_t GetInternalMemorySize() const override { return mMemoryBuffer.GetSize(); }

private:
    QemMemoryManagement::QemMemoryBuffer mMemoryBuffer;
};

// A board render image and the board render context that rendered into it
// last (not kept alive by the buffer).
class QEMHWRenderBuffer {
public:
    explicit QEMHWRenderBuffer(const std::shared_ptr<QEMHWRenderImage>& rpRenderImage)
        : mpRenderImage(rpRenderImage)
    {
    }
    // The image is valid and, while the last context lives, that context is
    // valid and works on the image's board render handle.
    bool IsValid() const;
    const std::shared_ptr<QEMHWRenderImage>& GetQEMHWRenderImage() const { return mpRenderImage; }
    std::shared_ptr<const QEMHWRenderContext> GetLastRenderContext() const;
    bool SetLastRenderContext(const std::shared_ptr<const QEMHWRenderContext>& rpContext);

private:
    std::shared_ptr<QEMHWRenderImage> mpRenderImage;
    // A render thread sets the last context while the render engine's
    // scheduler tests the buffer's validity on another thread.
    mutable std::mutex mLastRenderContextLock;
    std::weak_ptr<const QEMHWRenderContext> mpLastRenderContext;
};

// A render image in board memory; copies share it. The pointer is the
// image's board address, the alignment that of board memory.
class BufferDataQEMHW final : public BufferData {
public:
    // Empty and not valid.
    BufferDataQEMHW() = default;
    // The geometry of the image's driver record and a board device handle
    // over its render handle (all zero for an image that is not valid).
    explicit BufferDataQEMHW(const std::shared_ptr<QEMHWRenderImage>& rpRenderImage);
    BufferDataQEMHW(const BufferDataQEMHW& other) = default;
    BufferDataQEMHW& operator=(const BufferDataQEMHW& other);

    std::unique_ptr<BufferData> Clone() const override;
    bool IsValid() const override;
    std::uint64_t GetInternalMemoryAlignment() const override { return 4096; }
    void* GetInternalMemoryPointer() const override;
    std::uint64_t GetInternalMemorySize() const override;

    std::shared_ptr<QEMHWRenderImage> GetQEMHWRenderImage() const;
    const std::shared_ptr<QEMHWRenderBuffer>& GetQemHwRenderBuffer() const { return mpRenderBuffer; }

private:
    std::shared_ptr<QEMHWRenderBuffer> mpRenderBuffer;
};

}  // namespace ProcessingCoreFramework
