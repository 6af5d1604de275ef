#include "testing/pcf/HostMemoryPool.h"

#include "pcf/pcf/BufferMemory.h"

#include <cstdlib>
#include <unistd.h>

namespace qemtest {
namespace {

using QemMemoryManagement::QemMemoryDescriptor;

// The pool's region, shared by the main descriptor and its sub-descriptors.
class HeapDescriptor final : public QemMemoryDescriptor {
public:
    HeapDescriptor(std::shared_ptr<void> region, std::uint64_t size,
                   const QemMemoryManagement::QemMemoryDeviceContext& rDevice)
        : QemMemoryDescriptor(size, size, 0, static_cast<std::int32_t>(::getpid()), false, rDevice),
          mRegion(std::move(region))
    {
    }
    void* GetBaseAddress() const override { return mRegion.get(); }
    std::unique_ptr<QemMemoryDescriptor> CreateDescriptor() const override
    {
        return std::unique_ptr<QemMemoryDescriptor>(new HeapDescriptor(*this));
    }

private:
    HeapDescriptor(const HeapDescriptor&) = default;
    std::shared_ptr<void> mRegion;
};

std::unique_ptr<QemMemoryDescriptor> MakeRegion(std::uint64_t size,
                                                const QemMemoryManagement::QemMemoryDeviceContext& rDevice)
{
    const std::uint64_t alignment = rDevice.GetMemoryAlignment() > 4096 ? rDevice.GetMemoryAlignment() : 4096;
    size = (size + alignment - 1) / alignment * alignment;
    void* memory = std::aligned_alloc(alignment, size);
    return std::unique_ptr<QemMemoryDescriptor>(
        new HeapDescriptor(std::shared_ptr<void>(memory, std::free), size, rDevice));
}

}  // namespace

HostMemoryPool::HostMemoryPool(std::uint64_t size, const QemMemoryManagement::QemMemoryUsageInfo& usage)
    : QemMemoryPool(MakeRegion(size, QemMemoryManagement::QemMemoryDeviceContextCPU()), usage)
{
}

HostMemoryPool::HostMemoryPool(std::uint64_t size, const QemMemoryManagement::QemMemoryUsageInfo& usage,
                               const QemMemoryManagement::QemMemoryDeviceContext& rDevice)
    : QemMemoryPool(MakeRegion(size, rDevice), usage)
{
}

std::unique_ptr<QemMemoryManagement::QemMemoryBlock> HostMemoryPool::AllocateBlock(std::uint64_t size)
{
    if (mExhausted || size == 0)
        return nullptr;
    const std::uint64_t total = GetPoolInfo().GetPoolSize();
    std::lock_guard<std::mutex> lock(mBlocksLock);
    std::uint64_t offset = 0;
    for (const auto& block : mBlocks) {
        if (block.first - offset >= size)
            break;
        offset = block.first + block.second;
    }
    if (offset > total || total - offset < size)
        return nullptr;
    mBlocks.emplace(offset, size);
    auto result = std::make_unique<QemMemoryManagement::QemMemoryBlock>();
    result->mOffset = offset;
    result->mSize = size;
    return result;
}

bool HostMemoryPool::FreeBlock(const QemMemoryManagement::QemMemoryBlock& block)
{
    std::lock_guard<std::mutex> lock(mBlocksLock);
    const auto it = mBlocks.find(block.mOffset);
    if (it == mBlocks.end() || it->second != block.mSize)
        return false;
    mBlocks.erase(it);
    return true;
}

std::size_t HostMemoryPool::BlocksInUse() const
{
    std::lock_guard<std::mutex> lock(mBlocksLock);
    return mBlocks.size();
}

HostMemory::HostMemory(std::uint64_t size)
{
    QemMemoryManagement::QemMemoryUsageInfo usage;
    usage.mRangeMin = 0.0;
    usage.mRangeMax = 1.0;
    usage.mUserShares[ProcessingCoreFramework::BufferMemory::PoolUser] = 1.0;
    mPool = std::make_unique<HostMemoryPool>(size, usage);
    mManager.AddPool(mPool.get());
    ProcessingCoreFramework::BufferMemory::SetGlobalMemoryManager(&mManager);
}

HostMemory::~HostMemory()
{
    ProcessingCoreFramework::BufferMemory::SetGlobalMemoryManager(nullptr);
    for (const auto& p_pool : mDevicePools)
        mManager.RemovePool(p_pool.get());
    mManager.RemovePool(mPool.get());
}

void HostMemory::AddGpuPool(std::int32_t cudaDevice, std::uint64_t size)
{
    AddDevicePool(QemMemoryManagement::QemMemoryDeviceContextGPU(cudaDevice), size);
}

HostMemoryPool& HostMemory::AddDevicePool(const QemMemoryManagement::QemMemoryDeviceContext& rDevice,
                                          std::uint64_t size)
{
    QemMemoryManagement::QemMemoryUsageInfo usage;
    usage.mRangeMin = 0.0;
    usage.mRangeMax = 1.0;
    usage.mUserShares[ProcessingCoreFramework::BufferMemory::PoolUser] = 1.0;
    mDevicePools.push_back(std::make_unique<HostMemoryPool>(size, usage, rDevice));
    mManager.AddPool(mDevicePools.back().get());
    return *mDevicePools.back();
}

}  // namespace qemtest
