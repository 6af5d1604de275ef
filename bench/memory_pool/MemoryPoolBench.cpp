// Allocate plus free of one image-sized block, 8 threads at once:
// - Ours: QemMemoryManager::AllocateMemoryBuffer from a host pool of fixed
//   slots (the admission check, the accounting and the memory image), then
//   the buffer's release.
// - Peer: glibc malloc and free of the same size, with one byte written so
//   that the block is used.
// Run with --benchmark_enable_random_interleaving; the ratios print last.

#include "bench/common/RatioReporter.h"
#include "qemmemorymanagement/QemMemoryManager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

using namespace QemMemoryManagement;

constexpr std::uint64_t kBlock = 1u << 20;
constexpr std::size_t kSlots = 64;

class Region final : public QemMemoryDescriptor {
public:
    Region(std::uint64_t size, void* base)
        : QemMemoryDescriptor(size, size, 0, static_cast<std::int32_t>(::getpid()), false, QemMemoryDeviceContextCPU()),
          mBase(base)
    {
    }
    void* GetBaseAddress() const override { return mBase; }
    std::unique_ptr<QemMemoryDescriptor> CreateDescriptor() const override
    {
        return std::unique_ptr<QemMemoryDescriptor>(new Region(*this));
    }

private:
    Region(const Region&) = default;
    void* mBase;
};

// Fixed slots with a stack of free ones; the pool's lock guards both calls.
class SlotPool final : public QemMemoryPool {
public:
    SlotPool(void* base, const QemMemoryUsageInfo& usage)
        : QemMemoryPool(std::make_unique<Region>(kBlock * kSlots, base), usage)
    {
        for (std::size_t i = 0; i < kSlots; ++i)
            mFree.push_back(i);
    }
    std::unique_ptr<QemMemoryBlock> AllocateBlock(std::uint64_t size) override
    {
        if (size > kBlock || mFree.empty())
            return nullptr;
        auto block = std::make_unique<QemMemoryBlock>();
        block->mOffset = mFree.back() * kBlock;
        block->mSize = kBlock;
        mFree.pop_back();
        return block;
    }
    bool FreeBlock(const QemMemoryBlock& block) override
    {
        mFree.push_back(block.mOffset / kBlock);
        return true;
    }

private:
    std::vector<std::size_t> mFree;
};

QemMemoryManager& Manager()
{
    static QemMemoryManager* manager = [] {
        static std::vector<char> memory(kBlock * kSlots);
        QemMemoryUsageInfo usage;
        usage.mRangeMax = 1.0;
        usage.mUserShares = {{3, 1.0}};
        static SlotPool pool(memory.data(), usage);
        auto* m = new QemMemoryManager;
        m->AddPool(&pool);
        return m;
    }();
    return *manager;
}

void AllocateFreeOurs(benchmark::State& state)
{
    QemMemoryManager& manager = Manager();
    const QemMemoryAllocationInfo request(kBlock, QemMemoryDeviceContextCPU(), 3, 0.0);
    for (auto _ : state) {
        QemMemoryBuffer buffer;
        if (!manager.AllocateMemoryBuffer(buffer, request)) {
            state.SkipWithError("pool exhausted");
            break;
        }
        static_cast<char*>(buffer.GetPointer())[0] = 1;
        benchmark::DoNotOptimize(buffer.GetPointer());
    }
}

void AllocateFreePeer(benchmark::State& state)
{
    for (auto _ : state) {
        char* p = static_cast<char*>(std::malloc(kBlock));
        p[0] = 1;
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

BENCHMARK(AllocateFreeOurs)->Threads(8)->UseRealTime();
BENCHMARK(AllocateFreePeer)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv);
}
