/*
 * Hands out memory from a list of pools and ties the life of each block to the buffers that share
 * it. An allocation walks the pools in order, wraps the first block obtained in an image and puts
 * that image in the caller's buffer. When the last buffer lets go, the image's destructor returns
 * the block to its pool, without going through the manager. A pool therefore has to outlive the
 * buffers filled from it, even after it is removed from the list.
 */
#include "qemmemorymanagement/QemMemoryManager.h"

#include "qemmemorymanagement/QemMemoryLog.h"

#include <algorithm>
#include <mutex>

namespace QemMemoryManagement {

// ---------------------------------------------------------------------------
QemMemoryImage::QemMemoryImage(std::unique_ptr<QemMemoryBlock> block, QemMemoryPool* pPool, std::int32_t user)
    : mValid(false), mpBlock(std::move(block)), mpMemoryPool(pPool), mUser(user)
{
    if (!mpBlock) {
        QEMMEM_FAILED("!mpBlock");
        return;
    }
    if (!mpMemoryPool) {
        QEMMEM_FAILED("!mpMemoryPool");
        mpBlock.reset();
        return;
    }
    const QemMemoryDescriptor* main = mpMemoryPool->GetPoolInfo().GetMainDescriptor();
    if (!main || !main->IsValid()) {
        QEMMEM_FAILED("!p_main_descriptor || !p_main_descriptor->IsValid( )");
    } else {
        mpSubDescriptor = main->CreateSubDescriptor(mpBlock->mSize, mpBlock->mOffset);
        // Length and offset are read back from the sub-descriptor, so an image counts as valid
        // only if it describes exactly the block it holds. A block of size 0 is refused.
        mValid = mpSubDescriptor && mpSubDescriptor->IsValid() && mpSubDescriptor->GetLength() == mpBlock->mSize &&
                 mpBlock->mSize != 0 && mpSubDescriptor->GetOffset() == mpBlock->mOffset;
    }
    if (!mValid) {
        QEMMEM_FAILED("MemoryImage is invalid");
        mpMemoryPool->FreeMemoryBlock(mpBlock.get(), mUser);
        // With mpBlock empty the destructor skips its own free, so the block is not returned
        // twice.
        mpBlock.reset();
        mpSubDescriptor.reset();
    }
}

QemMemoryImage::~QemMemoryImage()
{
    mValid = false;
    if (mpBlock) {
        if (!mpMemoryPool)
            QEMMEM_FAILED("mpBlock free failed - mpMemoryPool is invalid");
        else if (!mpMemoryPool->FreeMemoryBlock(mpBlock.get(), mUser))
            QEMMEM_FAILED("FreeMemoryBlock( mpBlock ) failed");
    }
}

// ---------------------------------------------------------------------------
void* QemMemoryBuffer::GetPointer() const
{
    if (!IsValid())
        return nullptr;
    const QemMemoryDescriptor* sub = mpImage->GetSubDescriptor();
    void* base = sub ? sub->GetBaseAddress() : nullptr;
    if (!base)
        return nullptr;
    // The offset counts from the base of the whole region: base 0x10000 and offset 8192 give
    // 0x12000.
    return static_cast<unsigned char*>(base) + sub->GetOffset();
}

std::uint64_t QemMemoryBuffer::GetSize() const
{
    if (!IsValid() || !mpImage->GetSubDescriptor())
        return 0;
    return mpImage->GetSubDescriptor()->GetLength();
}

const QemMemoryDeviceContext* QemMemoryBuffer::GetDeviceContext() const
{
    if (!IsValid() || !mpImage->GetSubDescriptor())
        return nullptr;
    return mpImage->GetSubDescriptor()->GetDeviceContext();
}

// ---------------------------------------------------------------------------
void QemMemoryManager::AddPool(QemMemoryPool* pPool)
{
    // The exclusive lock waits for running allocations, which hold the lock shared while they walk
    // the list.
    std::unique_lock<std::shared_mutex> lock(mLock);
    mPools.push_back(pPool);
}

void QemMemoryManager::RemovePool(QemMemoryPool* pPool)
{
    std::unique_lock<std::shared_mutex> lock(mLock);
    // Removes every entry equal to pPool, so a pool added twice disappears completely; an unknown
    // pointer changes nothing.
    mPools.erase(std::remove(mPools.begin(), mPools.end(), pPool), mPools.end());
}

bool QemMemoryManager::IsValid() const
{
    std::shared_lock<std::shared_mutex> lock(mLock);
    return !mPools.empty();
}

std::uint64_t QemMemoryManager::GetAssuredBufferSize(const QemMemoryAllocationInfo& rAllocationInfo) const
{
    std::shared_lock<std::shared_mutex> lock(mLock);
    if (mPools.empty()) {
        QEMMEM_FAILED("QemMemoryManager is NOT initialized!");
        return 0;
    }
    if (!rAllocationInfo.IsValid()) {
        QEMMEM_FAILED("AllocationInfo is invalid");
        return 0;
    }
    std::uint64_t largest = 0;
    for (const QemMemoryPool* pool : mPools) {
        if (!pool) {
            QEMMEM_FAILED("QemMemoryManager pool list issue - p_pool == 0");
            continue;
        }
        if (!pool->IsValid()) {
            QEMMEM_FAILED("QemMemoryManager pool list issue - !p_pool->IsValid( )");
            continue;
        }
        // The maximum is taken, not the sum, because a buffer comes from one block of one pool:
        // pools assuring 4096 and 65536 give 65536. Pools that do not match the request contribute
        // 0. Memory already allocated is not subtracted.
        largest = std::max(largest, pool->GetPoolInfo().GetAssuredMemorySize(rAllocationInfo));
    }
    if (largest == 0)
        QEMMEM_FAILED("No valid memory available");
    return largest;
}

bool QemMemoryManager::AllocateMemoryBuffer(QemMemoryBuffer& rBuffer, const QemMemoryAllocationInfo& rAllocationInfo) const
{
    // Dropping the old image first returns its block, so that memory can serve this very request,
    // and it leaves the buffer empty on each failure path.
    rBuffer.Reset();
    std::shared_lock<std::shared_mutex> lock(mLock);
    if (mPools.empty()) {
        QEMMEM_FAILED("QemMemoryManager is NOT initialized!");
        return false;
    }
    if (!rAllocationInfo.IsValid()) {
        QEMMEM_FAILED("AllocationInfo is invalid");
        return false;
    }
    for (QemMemoryPool* pool : mPools) {
        if (!pool) {
            QEMMEM_FAILED("QemMemoryManager pool list issue - p_pool == 0");
            continue;
        }
        if (!pool->IsValid()) {
            QEMMEM_FAILED("QemMemoryManager pool list issue - !p_pool->IsValid( )");
            continue;
        }
        std::unique_ptr<QemMemoryBlock> block = pool->AllocateMemoryBlock(rAllocationInfo);
        // A pool that has no block for this request is passed over and the next one is tried.
        if (!block)
            continue;
        // The image takes over the block, so this copy keeps the size and offset needed to return
        // it if no image can be created.
        const QemMemoryBlock copy = *block;
        QemMemoryImage* image = new (std::nothrow) QemMemoryImage(std::move(block), pool, rAllocationInfo.GetUser());
        if (!image) {
            QEMMEM_FAILED("p_image == 0");
            if (!pool->FreeMemoryBlock(&copy, rAllocationInfo.GetUser()))
                QEMMEM_FAILED("Free MemoryBlock failed");
            continue;
        }
        if (!image->IsValid()) {
            QEMMEM_FAILED("p_image is invalid");
            // The image's constructor has already given the block back; only the object itself is
            // left to delete.
            delete image;
            continue;
        }
        try {
            rBuffer = QemMemoryBuffer(std::shared_ptr<const QemMemoryImage>(image));
        } catch (...) {
            // shared_ptr deletes the image when it cannot make its count.
            QEMMEM_FAILED("std::shared_ptr<const QemMemoryImage>(p_image)");
            continue;
        }
        return true;
    }
    return false;
}

}  // namespace QemMemoryManagement
