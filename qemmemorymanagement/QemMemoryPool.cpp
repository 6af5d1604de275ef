/*
 * Decides whether a pool may serve a request and keeps count of what each user holds. A request
 * carries a size already rounded to its device's alignment; the pool matches user, range key and
 * device, weighs the size against the user's share and the free space, then calls AllocateBlock
 * and records the result. Freeing calls FreeBlock first and lowers the counters afterwards. The
 * pool's lock covers each of these sequences as a whole, and the counters have a lock of their own
 * that is taken inside it.
 */
#include "qemmemorymanagement/QemMemoryPool.h"

#include "qemmemorymanagement/QemMemoryLog.h"

#include <cmath>
#include <unistd.h>

namespace QemMemoryManagement {
namespace {

// Rounds to the nearest whole number, halves upwards, so 2.5 becomes 3. Results outside the range
// of uint64 are clamped first, because converting such a double to an integer is undefined.
std::uint64_t RoundedSize(double value)
{
    const double rounded = std::floor(value + 0.5);
    // The negated comparison also sends NaN to 0.
    if (!(rounded > 0.0))
        return 0;
    if (rounded >= 18446744073709551616.0)
        return UINT64_MAX;
    return static_cast<std::uint64_t>(rounded);
}

}  // namespace

// ---------------------------------------------------------------------------
QemMemoryAllocationInfo::QemMemoryAllocationInfo(std::uint64_t size, const QemMemoryDeviceContext& deviceContext,
                                                 std::int32_t user, double rangeKey, std::int32_t reserved)
    : mSize(0), mpDeviceContext(deviceContext.Clone()), mUser(user), mRangeKey(rangeKey), mReserved(reserved)
{
    // mSize stays 0 when rounding up could overflow, and IsValid then rejects the request.
    // Otherwise 5000 bytes at alignment 4096 become (5000 + 4095) & ~4095 = 8192. A size of 0
    // stays 0 and is rejected as well.
    const std::uint64_t alignment = deviceContext.GetMemoryAlignment();
    if (alignment != 0 && size <= UINT64_MAX - alignment)
        mSize = QemMemoryUtils::AlignedSize(size, alignment);
}

QemMemoryAllocationInfo::QemMemoryAllocationInfo(const QemMemoryAllocationInfo& other)
    : mSize(other.mSize),
      mpDeviceContext(other.mpDeviceContext ? other.mpDeviceContext->Clone() : nullptr),
      mUser(other.mUser),
      mRangeKey(other.mRangeKey),
      mReserved(other.mReserved)
{
}

QemMemoryAllocationInfo& QemMemoryAllocationInfo::operator=(const QemMemoryAllocationInfo& other)
{
    if (this != &other) {
        mSize = other.mSize;
        // The context is cloned so that each request owns its own; a failed clone leaves null
        // here, which IsValid reports.
        mpDeviceContext = other.mpDeviceContext ? other.mpDeviceContext->Clone() : nullptr;
        mUser = other.mUser;
        mRangeKey = other.mRangeKey;
        mReserved = other.mReserved;
    }
    return *this;
}

bool QemMemoryAllocationInfo::IsValid() const
{
    // A NaN range key fails the >= test, and user 0 is reserved as invalid.
    return mSize != 0 && mRangeKey >= 0.0 && mUser != 0 && mpDeviceContext;
}

// ---------------------------------------------------------------------------
QemMemoryDescriptor::QemMemoryDescriptor(std::uint64_t totalSize, std::uint64_t length, std::uint64_t offset,
                                         std::int32_t ownerProcessId, bool isShared,
                                         const QemMemoryDeviceContext& deviceContext)
    : mTotalSize(totalSize),
      mLength(length),
      mOffset(offset),
      mOwnerProcessId(ownerProcessId),
      mIsShared(isShared),
      mpDeviceContext(deviceContext.Clone())
{
}

QemMemoryDescriptor::QemMemoryDescriptor(const QemMemoryDescriptor& other)
    : mTotalSize(other.mTotalSize),
      mLength(other.mLength),
      mOffset(other.mOffset),
      mOwnerProcessId(other.mOwnerProcessId),
      mIsShared(other.mIsShared),
      mpDeviceContext(other.mpDeviceContext ? other.mpDeviceContext->Clone() : nullptr)
{
}

bool QemMemoryDescriptor::IsValid() const
{
    // Subtracting the offset only after checking it avoids the wrap that mOffset + mLength could
    // cause. With a total of 8192 and offset 4096, a length of 8192 fails because only 4096 bytes
    // remain.
    if (mTotalSize == 0 || mOffset > mTotalSize || mLength > mTotalSize - mOffset)
        return false;
    // A region that is not shared is usable only in its owner's process. The process id is asked
    // for on each call, so a forked child sees its parent's private descriptor as invalid.
    if (mOwnerProcessId != static_cast<std::int32_t>(::getpid()) && !mIsShared)
        return false;
    return mpDeviceContext && GetBaseAddress() != nullptr;
}

std::unique_ptr<QemMemoryDescriptor> QemMemoryDescriptor::CreateSubDescriptor(std::uint64_t size,
                                                                              std::uint64_t offset) const
{
    std::unique_ptr<QemMemoryDescriptor> sub = CreateDescriptor();
    if (!sub) {
        QEMMEM_FAILED("Pointer to sub memory descriptor == 0");
        return nullptr;
    }
    // The offset is measured from the start of the whole region and is not added to this
    // descriptor's own mOffset.
    if (size == 0 || offset > mTotalSize || size > mTotalSize - offset) {
        QEMMEM_FAILED("Failed to create sub memory descriptor - parameters are invalid");
        return nullptr;
    }
    sub->mLength = size;
    sub->mOffset = offset;
    return sub;
}

// ---------------------------------------------------------------------------
QemMemoryPoolInfo::QemMemoryPoolInfo(std::unique_ptr<QemMemoryUsageInfo> usage,
                                     std::unique_ptr<QemMemoryDescriptor> mainDescriptor)
    : mpUsage(std::move(usage)), mpMainDescriptor(std::move(mainDescriptor)), mIsValid(true)
{
}

bool QemMemoryPoolInfo::IsValid() const
{
    // mpUsage can be null when its copy could not be allocated, so both pointers are tested before
    // use.
    return mpUsage && mpUsage->mIsValid && mpMainDescriptor && mpMainDescriptor->IsValid() && mIsValid;
}

std::uint64_t QemMemoryPoolInfo::GetPoolSize() const { return mpMainDescriptor ? mpMainDescriptor->GetLength() : 0; }

// Logs only broken input, meaning an invalid pool, an invalid request or a misaligned size. A
// mismatch of user, range or device returns false silently, since the manager asks pools in turn
// and most requests may belong elsewhere.
bool QemMemoryPoolInfo::CheckAllocationCompatibility(const QemMemoryAllocationInfo& rAllocationInfo) const
{
    if (!IsValid()) {
        QEMMEM_FAILED("Poolinfo/Pool is invalid");
        return false;
    }
    if (!rAllocationInfo.IsValid() || !rAllocationInfo.GetDeviceContext()) {
        QEMMEM_FAILED("AllocationInfo is invalid");
        return false;
    }
    // A pool of another user, range or device is simply not the one asked.
    const auto share = mpUsage->mUserShares.find(rAllocationInfo.GetUser());
    if (share == mpUsage->mUserShares.end())
        return false;
    const double key = rAllocationInfo.GetRangeKey();
    // Both bounds are inclusive, and writing the test in negated form makes a NaN key or bound
    // fail.
    if (!(key >= mpUsage->mRangeMin && key <= mpUsage->mRangeMax))
        return false;
    const QemMemoryDeviceContext* poolContext = mpMainDescriptor->GetDeviceContext();
    if (!poolContext || !(*poolContext == *rAllocationInfo.GetDeviceContext()))
        return false;
    const std::uint64_t alignment = poolContext->GetMemoryAlignment();
    if (alignment == 0 || rAllocationInfo.GetSize() % alignment != 0) {
        QEMMEM_FAILED("rAllocationInfo.GetSize() is not correct aligned");
        return false;
    }
    return true;
}

std::uint64_t QemMemoryPoolInfo::GetAssuredMemorySize(const QemMemoryAllocationInfo& rAllocationInfo) const
{
    if (!CheckAllocationCompatibility(rAllocationInfo))
        return 0;
    const auto share = mpUsage->mUserShares.find(rAllocationInfo.GetUser());
    const double fraction = share == mpUsage->mUserShares.end() ? 0.0 : share->second;
    // A share of 0.25 in a pool of 1048576 bytes assures 262144 bytes. This depends on the share
    // alone, not on what the user already holds.
    return RoundedSize(fraction * static_cast<double>(GetPoolSize()));
}

std::uint64_t QemMemoryPoolInfo::GetTotalAssuredMemorySize() const
{
    if (!mpUsage)
        return 0;
    double sum = 0.0;
    for (const auto& entry : mpUsage->mUserShares)
        sum += entry.second;
    // The shares are added before the single rounding, so rounding errors of separate users do not
    // pile up: three shares of one third in a pool of 100 give 100, whereas 33 three times would
    // give 99.
    return RoundedSize(sum * static_cast<double>(GetPoolSize()));
}

// ---------------------------------------------------------------------------
QemMemoryPoolAllocations::QemMemoryPoolAllocations(std::uint64_t capacity, const std::map<std::int32_t, double>& users)
    : mIsValid(true), mCapacity(capacity), mTotal(0)
{
    // The set of users is fixed here; allocations and frees for a user not listed are refused
    // later.
    for (const auto& entry : users)
        mUserSizes.emplace(entry.first, 0);
}

std::uint64_t QemMemoryPoolAllocations::GetUserAllocatedMemorySize(std::int32_t user) const
{
    std::lock_guard<std::mutex> lock(mLock);
    if (!mIsValid) {
        QEMMEM_FAILED("!IsValid( )");
        return 0;
    }
    const auto it = mUserSizes.find(user);
    return it == mUserSizes.end() ? 0 : it->second;
}

std::uint64_t QemMemoryPoolAllocations::GetTotalAllocatedMemorySize() const
{
    std::lock_guard<std::mutex> lock(mLock);
    if (!mIsValid) {
        QEMMEM_FAILED("!IsValid( )");
        return 0;
    }
    std::uint64_t sum = 0;
    // Allocating and freeing change a user's counter and mTotal together under the lock, so the
    // sum is expected to equal mTotal; a mismatch is answered with 0.
    for (const auto& entry : mUserSizes)
        sum += entry.second;
    return sum == mTotal ? sum : 0;
}

bool QemMemoryPoolAllocations::AllocatedMemory(std::uint64_t size, std::int32_t user)
{
    std::lock_guard<std::mutex> lock(mLock);
    if (!mIsValid) {
        QEMMEM_FAILED("!IsValid( )");
        return false;
    }
    const auto it = mUserSizes.find(user);
    if (it == mUserSizes.end()) {
        QEMMEM_FAILED("User not found");
        return false;
    }
    // Comparing with the remaining capacity avoids overflow in mTotal + size. All checks come
    // before the first change, so a refusal leaves both counters as they were.
    if (mTotal > mCapacity || size > mCapacity - mTotal) {
        QEMMEM_FAILED("Allocated size invalid");
        return false;
    }
    it->second += size;
    mTotal += size;
    return true;
}

bool QemMemoryPoolAllocations::FreedMemory(std::uint64_t size, std::int32_t user)
{
    std::lock_guard<std::mutex> lock(mLock);
    if (!mIsValid) {
        QEMMEM_FAILED("!IsValid( )");
        return false;
    }
    const auto it = mUserSizes.find(user);
    if (it == mUserSizes.end()) {
        QEMMEM_FAILED("User not found");
        return false;
    }
    if (mTotal < size) {
        QEMMEM_FAILED("Freed size invalid");
        return false;
    }
    // The total alone is not enough: with 12288 bytes in use, 4096 of them by this user, freeing
    // 8192 passes the test above but would wrap the user's counter.
    if (it->second < size) {
        QEMMEM_FAILED("Freed size for current user invalid");
        return false;
    }
    it->second -= size;
    mTotal -= size;
    return true;
}

// ---------------------------------------------------------------------------
namespace {

std::uint64_t PoolSizeOf(const QemMemoryDescriptor* descriptor) { return descriptor ? descriptor->GetLength() : 0; }

}  // namespace

// Members are initialised in the order of their declaration, so mAllocations must be declared
// before mPoolInfo: it reads the length of the descriptor that mPoolInfo then takes by move. A
// null descriptor gives capacity 0 and an invalid pool.
QemMemoryPool::QemMemoryPool(std::unique_ptr<QemMemoryDescriptor> mainDescriptor, const QemMemoryUsageInfo& usage)
    : mAllocations(PoolSizeOf(mainDescriptor.get()), usage.mUserShares),
      mPoolInfo(std::unique_ptr<QemMemoryUsageInfo>(new (std::nothrow) QemMemoryUsageInfo(usage)),
                std::move(mainDescriptor))
{
}

bool QemMemoryPool::IsValid() const { return mPoolInfo.IsValid() && mAllocations.IsValid(); }

// Reads several counters in separate calls, so it relies on the caller holding mLock to keep
// allocations and frees from changing them in between.
bool QemMemoryPool::CheckAllocationParameters(const QemMemoryAllocationInfo& rAllocationInfo) const
{
    if (!IsValid()) {
        QEMMEM_FAILED("Pool is invalid");
        return false;
    }
    if (!rAllocationInfo.IsValid() || !mPoolInfo.CheckAllocationCompatibility(rAllocationInfo))
        return false;
    const std::uint64_t pool = mPoolInfo.GetPoolSize();
    const std::uint64_t assured = mPoolInfo.GetAssuredMemorySize(rAllocationInfo);
    const std::uint64_t totalAssured = mPoolInfo.GetTotalAssuredMemorySize();
    const std::uint64_t userAlloc = mAllocations.GetUserAllocatedMemorySize(rAllocationInfo.GetUser());
    const std::uint64_t totalAlloc = mAllocations.GetTotalAllocatedMemorySize();
    const std::uint64_t size = rAllocationInfo.GetSize();
    // These consistency checks also protect the unsigned subtractions further down: pool -
    // totalAlloc and pool - totalAssured would wrap to huge values if the pool were the smaller
    // side.
    if (totalAlloc > pool) {
        QEMMEM_FAILED("Pool total allocated size invalid");
        return false;
    }
    if (userAlloc > pool) {
        QEMMEM_FAILED("Pool user allocated size invalid - user_allocated_size > total_pool_size");
        return false;
    }
    if (userAlloc > totalAlloc) {
        QEMMEM_FAILED("Pool user allocated size invalid - user_allocated_size > total_allocated_size");
        return false;
    }
    if (totalAssured > pool) {
        QEMMEM_FAILED("Pool total assured size invalid");
        return false;
    }
    if (assured > totalAssured) {
        QEMMEM_FAILED("Pool user assured size invalid");
        return false;
    }
    // Full, or beyond the user's share plus the unassured rest: no block, and
    // nothing to log; the caller reports the shortage.
    if (size > pool - totalAlloc)
        return false;
    // For a pool of 1000 with shares 0.5 and 0.3, 800 are assured and 200 are free for anyone, so
    // the first user may hold up to 500 + 200 = 700. Holding 600, that user can get at most 100
    // more, provided the pool still has it.
    const std::uint64_t userLimit = assured + (pool - totalAssured);
    return userAlloc <= userLimit && size <= userLimit - userAlloc;
}

std::unique_ptr<QemMemoryBlock> QemMemoryPool::AllocateMemoryBlock(const QemMemoryAllocationInfo& rAllocationInfo)
{
    // Held from the check to the bookkeeping, so two threads cannot both pass on the same free
    // space. The mutex is not recursive: AllocateBlock and FreeBlock must not call back into the
    // methods that lock it.
    std::lock_guard<std::mutex> lock(mLock);
    if (!IsValid()) {
        QEMMEM_FAILED("MemoryPool not valid");
        return nullptr;
    }
    if (!rAllocationInfo.IsValid()) {
        QEMMEM_FAILED("AllocationInfo not valid");
        return nullptr;
    }
    if (!CheckAllocationParameters(rAllocationInfo))
        return nullptr;
    std::unique_ptr<QemMemoryBlock> block = AllocateBlock(rAllocationInfo.GetSize());
    if (!block)
        return nullptr;
    // Counts the size of the block itself, which is also what freeing subtracts, so both sides
    // match. If the counters refuse it, the block goes back at once.
    if (!mAllocations.AllocatedMemory(block->mSize, rAllocationInfo.GetUser())) {
        FreeBlock(*block);
        QEMMEM_FAILED("Allocation tracking issue at allocation");
        return nullptr;
    }
    return block;
}

bool QemMemoryPool::FreeMemoryBlock(const QemMemoryBlock* pBlock, std::int32_t user)
{
    std::lock_guard<std::mutex> lock(mLock);
    if (!pBlock) {
        QEMMEM_FAILED("!pBlock");
        return false;
    }
    if (!IsValid()) {
        QEMMEM_FAILED("MemoryPool not valid");
        return false;
    }
    // The counters are lowered only once the block is really released; a refused free leaves it
    // counted as in use. The block object has to stay alive through this call, because its size is
    // read again below.
    if (!FreeBlock(*pBlock)) {
        QEMMEM_FAILED("Deallocation failed");
        return false;
    }
    if (!mAllocations.FreedMemory(pBlock->mSize, user)) {
        QEMMEM_FAILED("Allocation tracking issue at deallocation");
        return false;
    }
    return true;
}

}  // namespace QemMemoryManagement
