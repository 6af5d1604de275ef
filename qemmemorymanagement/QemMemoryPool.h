// The pool side of the memory management: a request for memory
// (QemMemoryAllocationInfo), a region of memory (QemMemoryDescriptor, supplied
// by the pool's owner), a pool's usage information and accounting, and the
// pool itself (QemMemoryPool, whose block allocator the host supplies).
//
// A pool assures each of its users a share of its size; a user may fill its
// own share plus the part of the pool assured to nobody, never another
// user's share.
#pragma once

#include "qemmemorymanagement/QemMemoryDeviceContext.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace QemMemoryManagement {

// A block of a pool: an offset into the pool's region and a size.
struct QemMemoryBlock {
    std::uint64_t mOffset = 0;
    std::uint64_t mSize = 0;
};

class QemMemoryAllocationInfo {
public:
    // size is rounded up to the device context's memory alignment.
    QemMemoryAllocationInfo(std::uint64_t size, const QemMemoryDeviceContext& deviceContext, std::int32_t user,
                            double rangeKey, std::int32_t reserved = 0);
    QemMemoryAllocationInfo(const QemMemoryAllocationInfo& other);
    QemMemoryAllocationInfo& operator=(const QemMemoryAllocationInfo& other);
    virtual ~QemMemoryAllocationInfo() = default;

    std::uint64_t GetSize() const { return mSize; }
    const QemMemoryDeviceContext* GetDeviceContext() const { return mpDeviceContext.get(); }
    std::int32_t GetUser() const { return mUser; }
    double GetRangeKey() const { return mRangeKey; }
    // Size not 0, range key >= 0, user not 0, device context present.
    bool IsValid() const;

private:
    std::uint64_t mSize;
    std::unique_ptr<QemMemoryDeviceContext> mpDeviceContext;
    std::int32_t mUser;
    double mRangeKey;
    std::int32_t mReserved;
};

// One region of memory, or a described part [offset, offset + length) of it.
class QemMemoryDescriptor {
public:
    virtual ~QemMemoryDescriptor() = default;
    // Start of the whole region.
    virtual void* GetBaseAddress() const = 0;
    // A new descriptor of the same region (same length and offset).
    virtual std::unique_ptr<QemMemoryDescriptor> CreateDescriptor() const = 0;

    // A descriptor of [offset, offset + size) of this region; null (logged)
    // when it cannot be made or does not fit.
    std::unique_ptr<QemMemoryDescriptor> CreateSubDescriptor(std::uint64_t size, std::uint64_t offset) const;

    // Total size not 0 and at least offset + length, owned by this process or
    // shared, a device context, a base address.
    bool IsValid() const;

    std::uint64_t GetTotalSize() const { return mTotalSize; }
    std::uint64_t GetLength() const { return mLength; }
    std::uint64_t GetOffset() const { return mOffset; }
    const QemMemoryDeviceContext* GetDeviceContext() const { return mpDeviceContext.get(); }

protected:
    QemMemoryDescriptor(std::uint64_t totalSize, std::uint64_t length, std::uint64_t offset, std::int32_t ownerProcessId,
                        bool isShared, const QemMemoryDeviceContext& deviceContext);
    QemMemoryDescriptor(const QemMemoryDescriptor& other);
    QemMemoryDescriptor& operator=(const QemMemoryDescriptor&) = delete;

    std::uint64_t mTotalSize;
    std::uint64_t mLength;
    std::uint64_t mOffset;
    std::int32_t mOwnerProcessId;
    bool mIsShared;
    std::unique_ptr<QemMemoryDeviceContext> mpDeviceContext;
};

// Which range keys a pool accepts and the share (a fraction of the pool) it
// assures each user.
struct QemMemoryUsageInfo {
    bool mIsValid = true;
    double mRangeMin = 0.0;
    double mRangeMax = 0.0;
    std::map<std::int32_t, double> mUserShares;
};

class QemMemoryPoolInfo {
public:
    QemMemoryPoolInfo(std::unique_ptr<QemMemoryUsageInfo> usage, std::unique_ptr<QemMemoryDescriptor> mainDescriptor);

    bool IsValid() const;
    std::uint64_t GetPoolSize() const;
    const QemMemoryDescriptor* GetMainDescriptor() const { return mpMainDescriptor.get(); }
    const QemMemoryUsageInfo* GetUsageInfo() const { return mpUsage.get(); }

    // The request may be served by this pool: known user, range key in range,
    // the same device, a size aligned to the pool's memory alignment.
    bool CheckAllocationCompatibility(const QemMemoryAllocationInfo& rAllocationInfo) const;
    // floor(share(user) * pool size + 0.5) for a compatible request, else 0.
    std::uint64_t GetAssuredMemorySize(const QemMemoryAllocationInfo& rAllocationInfo) const;
    // floor(sum of shares * pool size + 0.5).
    std::uint64_t GetTotalAssuredMemorySize() const;

private:
    std::unique_ptr<QemMemoryUsageInfo> mpUsage;
    std::unique_ptr<QemMemoryDescriptor> mpMainDescriptor;
    bool mIsValid;
};

// What each user of a pool holds; its own lock.
class QemMemoryPoolAllocations {
public:
    // Every user that may allocate is entered with 0 bytes.
    QemMemoryPoolAllocations(std::uint64_t capacity, const std::map<std::int32_t, double>& users);

    bool IsValid() const { return mIsValid; }
    std::uint64_t GetUserAllocatedMemorySize(std::int32_t user) const;
    std::uint64_t GetTotalAllocatedMemorySize() const;
    bool AllocatedMemory(std::uint64_t size, std::int32_t user);
    bool FreedMemory(std::uint64_t size, std::int32_t user);

private:
    mutable std::mutex mLock;
    bool mIsValid;
    std::uint64_t mCapacity;
    std::uint64_t mTotal;
    std::map<std::int32_t, std::uint64_t> mUserSizes;
};

// A pool of the host. The host derives its block allocator from it.
class QemMemoryPool {
public:
    QemMemoryPool(std::unique_ptr<QemMemoryDescriptor> mainDescriptor, const QemMemoryUsageInfo& usage);
    virtual ~QemMemoryPool() = default;
    QemMemoryPool(const QemMemoryPool&) = delete;
    QemMemoryPool& operator=(const QemMemoryPool&) = delete;

    // The host's block allocator: a block of at least size bytes, or null.
    virtual std::unique_ptr<QemMemoryBlock> AllocateBlock(std::uint64_t size) = 0;
    virtual bool FreeBlock(const QemMemoryBlock& block) = 0;
    virtual bool IsValid() const;

    // Admission, allocation and accounting under the pool's lock; null when
    // the pool cannot or may not serve the request.
    std::unique_ptr<QemMemoryBlock> AllocateMemoryBlock(const QemMemoryAllocationInfo& rAllocationInfo);
    bool FreeMemoryBlock(const QemMemoryBlock* pBlock, std::int32_t user);
    bool CheckAllocationParameters(const QemMemoryAllocationInfo& rAllocationInfo) const;

    const QemMemoryPoolInfo& GetPoolInfo() const { return mPoolInfo; }
    const QemMemoryPoolAllocations& GetPoolAllocations() const { return mAllocations; }

private:
    mutable std::mutex mLock;
    QemMemoryPoolAllocations mAllocations;
    QemMemoryPoolInfo mPoolInfo;
};

}  // namespace QemMemoryManagement
