// A host application's memory pool for tests: one page-aligned heap region
// with a first-fit block allocator, and a switch that makes every allocation
// fail (memory exhausted). HostMemory sets up a manager with one such pool
// for the processing framework (user 3) and hands it to BufferMemory for its
// lifetime.
#pragma once

#include "qemmemorymanagement/QemMemoryManager.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace qemtest {

class HostMemoryPool final : public QemMemoryManagement::QemMemoryPool {
public:
    HostMemoryPool(std::uint64_t size, const QemMemoryManagement::QemMemoryUsageInfo& usage);
    // A pool that stands for another device's memory (a GPU's, say), held in
    // host memory at that device's alignment.
    HostMemoryPool(std::uint64_t size, const QemMemoryManagement::QemMemoryUsageInfo& usage,
                   const QemMemoryManagement::QemMemoryDeviceContext& rDevice);
    // A pool for the memory of an emulated CUDA device.
    void AddGpuPool(std::int32_t cudaDevice, std::uint64_t size = 16u << 20);

    std::unique_ptr<QemMemoryManagement::QemMemoryBlock> AllocateBlock(std::uint64_t size) override;
    bool FreeBlock(const QemMemoryManagement::QemMemoryBlock& block) override;

    // While set, AllocateBlock finds no room.
    void SetExhausted(bool exhausted) { mExhausted = exhausted; }
    std::size_t BlocksInUse() const;

private:
    mutable std::mutex mBlocksLock;
    std::map<std::uint64_t, std::uint64_t> mBlocks;  // offset -> size
    std::atomic<bool> mExhausted{false};
};

class HostMemory {
public:
    explicit HostMemory(std::uint64_t size = 64u << 20);
    ~HostMemory();
    HostMemory(const HostMemory&) = delete;
    HostMemory& operator=(const HostMemory&) = delete;

    HostMemoryPool& Pool() { return *mPool; }
    QemMemoryManagement::QemMemoryManager& Manager() { return mManager; }
    // A further pool for the device (for example an emulated GPU's memory),
    // removed again with the others.
    HostMemoryPool& AddDevicePool(const QemMemoryManagement::QemMemoryDeviceContext& rDevice,
                                  std::uint64_t size = 64u << 20);
    // A pool for the memory of an emulated CUDA device.
    void AddGpuPool(std::int32_t cudaDevice, std::uint64_t size = 16u << 20);

private:
    std::unique_ptr<HostMemoryPool> mPool;
    QemMemoryManagement::QemMemoryManager mManager;
    std::vector<std::unique_ptr<HostMemoryPool>> mDevicePools;
};

}  // namespace qemtest
