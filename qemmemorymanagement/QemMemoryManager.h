// QemMemoryManagement::QemMemoryManager: the host's list of memory pools,
// from which the processing framework allocates its memory. The host builds
// the manager and its pools and keeps them alive while the library runs.
//
// QemMemoryImage holds one block of a pool for its user and gives it back
// when destroyed; QemMemoryBuffer shares one image among the buffers that use
// it.
#pragma once

#include "qemmemorymanagement/QemMemoryPool.h"

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <vector>

namespace QemMemoryManagement {

class QemMemoryImage {
public:
    // Takes the block; valid when the pool's region describes exactly the
    // block. An invalid image has given the block back already.
    QemMemoryImage(std::unique_ptr<QemMemoryBlock> block, QemMemoryPool* pPool, std::int32_t user);
    virtual ~QemMemoryImage();
    QemMemoryImage(const QemMemoryImage&) = delete;
    QemMemoryImage& operator=(const QemMemoryImage&) = delete;

    bool IsValid() const { return mValid; }
    const QemMemoryDescriptor* GetSubDescriptor() const { return mpSubDescriptor.get(); }

private:
    bool mValid;
    std::unique_ptr<QemMemoryBlock> mpBlock;
    QemMemoryPool* mpMemoryPool;
    std::unique_ptr<QemMemoryDescriptor> mpSubDescriptor;
    std::int32_t mUser;
};

// A shared reference to one memory image.
class QemMemoryBuffer {
public:
    QemMemoryBuffer() = default;
    explicit QemMemoryBuffer(std::shared_ptr<const QemMemoryImage> image) : mpImage(std::move(image)) {}

    bool IsValid() const { return mpImage && mpImage->IsValid(); }
    // The sub-descriptor's base address plus its offset; null when not valid.
    void* GetPointer() const;
    std::uint64_t GetSize() const;
    const QemMemoryDeviceContext* GetDeviceContext() const;
    void Reset() { mpImage.reset(); }

private:
    std::shared_ptr<const QemMemoryImage> mpImage;
};

class QemMemoryManager {
public:
    QemMemoryManager() = default;
    QemMemoryManager(const QemMemoryManager&) = delete;
    QemMemoryManager& operator=(const QemMemoryManager&) = delete;

    // Host side: the pools are tried in the order they were added. The
    // manager does not own them.
    void AddPool(QemMemoryPool* pPool);
    void RemovePool(QemMemoryPool* pPool);

    // Initialised: at least one pool.
    bool IsValid() const;
    // The largest size that any one pool assures the request's user.
    std::uint64_t GetAssuredBufferSize(const QemMemoryAllocationInfo& rAllocationInfo) const;
    // A block of the first pool that serves the request; false (the output
    // empty) when none does.
    bool AllocateMemoryBuffer(QemMemoryBuffer& rBuffer, const QemMemoryAllocationInfo& rAllocationInfo) const;

private:
    mutable std::shared_mutex mLock;
    std::vector<QemMemoryPool*> mPools;
};

}  // namespace QemMemoryManagement
