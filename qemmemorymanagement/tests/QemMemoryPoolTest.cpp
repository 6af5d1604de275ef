/*
 * Exercises how pools share out, charge and take back memory, using stand-alone pools over a
 * region whose bytes are never touched. A request made by the helper goes to a manager, which asks
 * its pools in turn; the pool checks the user's limit and then calls the block allocator defined
 * here. The resulting buffer keeps its block charged to the user until the buffer is reset or
 * destroyed, so the tests steer the accounts by how long they hold buffers. Pools are handed to
 * the manager by address and therefore have to outlive both the manager and the buffers.
 */
#include "qemmemorymanagement/QemMemoryManager.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace QemMemoryManagement;

constexpr std::uint64_t MB = 1u << 20;

// A region that is never touched: the accounting is all that is tested.
class FakeRegion final : public QemMemoryDescriptor {
public:
    // A descriptor counts as valid only when its region is shared or owned by this process. The
    // region is not shared, so the current process id is what makes it pass.
    explicit FakeRegion(std::uint64_t size)
        : QemMemoryDescriptor(size, size, 0, static_cast<std::int32_t>(::getpid()), false, QemMemoryDeviceContextCPU())
    {
    }
    // Any non-null address will do, because validity asks for a base address and nothing here
    // reads or writes through it.
    void* GetBaseAddress() const override { return reinterpret_cast<void*>(0x10000); }
    std::unique_ptr<QemMemoryDescriptor> CreateDescriptor() const override
    {
        // Plain new is needed because the copy constructor is private and std::make_unique could
        // not reach it.
        return std::unique_ptr<QemMemoryDescriptor>(new FakeRegion(*this));
    }

private:
    FakeRegion(const FakeRegion&) = default;
};

// Hands out consecutive blocks.
class BumpPool final : public QemMemoryPool {
public:
    BumpPool(std::uint64_t size, const QemMemoryUsageInfo& usage)
        : QemMemoryPool(std::make_unique<FakeRegion>(size), usage), mSize(size)
    {
    }
    std::unique_ptr<QemMemoryBlock> AllocateBlock(std::uint64_t size) override
    {
        // A request that ends exactly at the region's end still fits: with 75 of 100 MB handed
        // out, a 25 MB request succeeds and the next one gets null.
        if (mNext + size > mSize)
            return nullptr;
        auto block = std::make_unique<QemMemoryBlock>();
        block->mOffset = mNext;
        block->mSize = size;
        mNext += size;
        return block;
    }
    // Reports success without moving mNext back, so freed space is not handed out again. A test
    // that needs blocks to be reused has to take SlotPool.
    bool FreeBlock(const QemMemoryBlock&) override { return true; }

private:
    std::uint64_t mSize;
    std::uint64_t mNext = 0;
};

QemMemoryUsageInfo Shares(std::map<std::int32_t, double> shares)
{
    QemMemoryUsageInfo usage;
    // With the default minimum of 0.0 this accepts range keys around Request's default of 0.0,
    // while 2.0 falls outside.
    usage.mRangeMax = 1.0;
    usage.mUserShares = std::move(shares);
    return usage;
}

QemMemoryAllocationInfo Request(std::uint64_t size, std::int32_t user, double rangeKey = 0.0)
{
    return QemMemoryAllocationInfo(size, QemMemoryDeviceContextCPU(), user, rangeKey);
}

TEST(QemMemoryPool, UsersFillTheirShareAndTheUnassuredRest)
{
    BumpPool pool(100 * MB, Shares({{1, 0.5}, {2, 0.25}}));
    QemMemoryManager manager;
    manager.AddPool(&pool);
    EXPECT_EQ(manager.GetAssuredBufferSize(Request(MB, 1)), 50 * MB);
    EXPECT_EQ(manager.GetAssuredBufferSize(Request(MB, 2)), 25 * MB);

    std::vector<QemMemoryBuffer> held;
    auto allocate = [&](std::int32_t user) {
        QemMemoryBuffer buffer;
        const bool ok = manager.AllocateMemoryBuffer(buffer, Request(25 * MB, user));
        // The copy in held keeps the block charged after the local buffer goes out of scope;
        // without it each round would start from an empty account.
        if (ok)
            held.push_back(buffer);
        return ok;
    };
    // 100 - 50 - 25 leaves 25 MB assured to nobody, so user 1 may reach 50 + 25 = 75 MB, which is
    // three requests. User 2's 25 MB then bring the pool to 100.
    EXPECT_TRUE(allocate(1));
    EXPECT_TRUE(allocate(1));
    EXPECT_TRUE(allocate(1));
    EXPECT_FALSE(allocate(1)) << "50 assured plus 25 assured to nobody";
    EXPECT_TRUE(allocate(2)) << "the assured share stays free";
    EXPECT_FALSE(allocate(2)) << "the pool is full";
    EXPECT_EQ(pool.GetPoolAllocations().GetUserAllocatedMemorySize(1), 75 * MB);
    EXPECT_EQ(pool.GetPoolAllocations().GetTotalAllocatedMemorySize(), 100 * MB);
    ASSERT_TRUE(held.front().IsValid());
    EXPECT_EQ(held.front().GetSize(), 25 * MB);

    held.clear();
    EXPECT_EQ(pool.GetPoolAllocations().GetTotalAllocatedMemorySize(), 0u) << "images give their blocks back";
}

TEST(QemMemoryPool, RequestsAreRoundedAndMatchedToTheirPool)
{
    EXPECT_EQ(Request(1, 3).GetSize(), QemMemoryDeviceContextCPU().GetMemoryAlignment());
    EXPECT_EQ(QemMemoryAllocationInfo(1, QemMemoryDeviceContextGPU(0), 3, 0.0).GetSize(), 65536u);

    BumpPool pool(8 * MB, Shares({{3, 1.0}}));
    // Each of the three refused requests differs from the accepted one further down in a single
    // property, so a failure points at one check.
    EXPECT_EQ(pool.GetPoolInfo().GetAssuredMemorySize(Request(MB, 4)), 0u) << "a user without a share";
    EXPECT_EQ(pool.GetPoolInfo().GetAssuredMemorySize(Request(MB, 3, 2.0)), 0u) << "a range key outside";
    EXPECT_EQ(pool.GetPoolInfo().GetAssuredMemorySize(QemMemoryAllocationInfo(MB, QemMemoryDeviceContextGPU(0), 3, 0.0)),
              0u)
        << "another device";
    EXPECT_EQ(pool.GetPoolInfo().GetAssuredMemorySize(Request(MB, 3)), 8 * MB);
    // CPU contexts compare equal even with different constructor arguments, whereas GPU contexts
    // are told apart by theirs.
    EXPECT_TRUE(QemMemoryDeviceContextCPU(-1) == QemMemoryDeviceContextCPU(1));
    EXPECT_FALSE(QemMemoryDeviceContextGPU(0) == QemMemoryDeviceContextGPU(1));
}

TEST(QemMemoryPool, FirstPoolFullNextPoolServes)
{
    // One 4 MB request fills this pool exactly, so the second request can only be met by the pool
    // added after it.
    BumpPool first(4 * MB, Shares({{3, 1.0}}));
    BumpPool second(8 * MB, Shares({{3, 1.0}}));
    QemMemoryManager manager;
    manager.AddPool(&first);
    manager.AddPool(&second);
    QemMemoryBuffer a, b;
    ASSERT_TRUE(manager.AllocateMemoryBuffer(a, Request(4 * MB, 3)));
    ASSERT_TRUE(manager.AllocateMemoryBuffer(b, Request(4 * MB, 3)));
    EXPECT_EQ(first.GetPoolAllocations().GetTotalAllocatedMemorySize(), 4 * MB);
    EXPECT_EQ(second.GetPoolAllocations().GetTotalAllocatedMemorySize(), 4 * MB);
}

TEST(QemMemoryPool, OverFreeIsRefusedAndChangesNothing)
{
    QemMemoryPoolAllocations allocations(10 * MB, {{3, 1.0}});
    ASSERT_TRUE(allocations.AllocatedMemory(2 * MB, 3));
    // The capture has to exist before the refused calls, or their messages would be missed.
    QemLog::Capture capture;
    EXPECT_FALSE(allocations.FreedMemory(3 * MB, 3));
    EXPECT_TRUE(capture.Has("Freed size invalid"));
    EXPECT_FALSE(allocations.AllocatedMemory(MB, 9));
    EXPECT_TRUE(capture.Has("User not found"));
    EXPECT_EQ(allocations.GetUserAllocatedMemorySize(3), 2 * MB);
    EXPECT_EQ(allocations.GetTotalAllocatedMemorySize(), 2 * MB);
}

// Fixed slots of one size, reused after they are freed. The pool's own lock
// serialises both calls.
class SlotPool final : public QemMemoryPool {
public:
    SlotPool(std::uint64_t slotSize, std::size_t slots, const QemMemoryUsageInfo& usage)
        : QemMemoryPool(std::make_unique<FakeRegion>(slotSize * slots), usage), mSlotSize(slotSize), mUsed(slots, false)
    {
    }
    std::unique_ptr<QemMemoryBlock> AllocateBlock(std::uint64_t size) override
    {
        // A smaller request still receives a whole slot, and the block reports the slot's size,
        // not the requested one.
        if (size > mSlotSize)
            return nullptr;
        for (std::size_t i = 0; i < mUsed.size(); ++i) {
            if (!mUsed[i]) {
                mUsed[i] = true;
                auto block = std::make_unique<QemMemoryBlock>();
                block->mOffset = i * mSlotSize;
                block->mSize = mSlotSize;
                return block;
            }
        }
        return nullptr;
    }
    bool FreeBlock(const QemMemoryBlock& block) override
    {
        // Integer division maps an offset back to its slot: 3 MB with 1 MB slots gives slot 3. The
        // slot size must not be 0. A slot that is already free is refused, which exposes a block
        // given back twice.
        const std::size_t i = block.mOffset / mSlotSize;
        if (i >= mUsed.size() || !mUsed[i])
            return false;
        mUsed[i] = false;
        return true;
    }

private:
    std::uint64_t mSlotSize;
    std::vector<bool> mUsed;
};

TEST(QemMemoryPool, TotalsStayBoundedUnderEightThreads)
{
    SlotPool pool(MB, 16, Shares({{1, 0.5}, {2, 0.25}}));
    QemMemoryManager manager;
    manager.AddPool(&pool);
    QemLog::Capture refusals;
    std::atomic<bool> overrun{false};
    // Indexed directly by user id 1 or 2; element 0 stays unused.
    std::atomic<int> served[3] = {{0}, {0}, {0}};
    std::vector<std::thread> threads;
    // Four threads per user holding up to three 1 MB buffers ask for as much as 24 MB from a 16 MB
    // pool, so the limits really come under pressure.
    for (int t = 0; t < 8; ++t) {
        const std::int32_t user = t % 2 == 0 ? 1 : 2;
        threads.emplace_back([&, user] {
            std::vector<QemMemoryBuffer> held(3);
            for (int i = 0; i < 3000; ++i) {
                QemMemoryBuffer& slot = held[i % held.size()];
                // Gives back the block taken three rounds earlier before asking for a new one, so
                // a thread never holds more than three.
                slot.Reset();
                if (manager.AllocateMemoryBuffer(slot, Request(MB, user)))
                    ++served[user];
                const auto& accounts = pool.GetPoolAllocations();
                // The unassured rest is 16 - 8 - 4 = 4 MB, which limits user 1 to 12 MB and user 2
                // to 8 MB. The sizes come from separate calls while other threads work, so they
                // form no common snapshot; each is compared only with its own bound.
                if (accounts.GetUserAllocatedMemorySize(1) > 12 * MB || accounts.GetUserAllocatedMemorySize(2) > 8 * MB ||
                    accounts.GetTotalAllocatedMemorySize() > 16 * MB)
                    overrun = true;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(overrun) << "a user above its share plus the unassured rest, or the pool above its size";
    // Without these two checks the test would also pass if every request were refused.
    EXPECT_GT(served[1].load(), 0);
    EXPECT_GT(served[2].load(), 0);
    // Each thread's buffers died with its lambda, so after the joins nothing may remain charged.
    EXPECT_EQ(pool.GetPoolAllocations().GetTotalAllocatedMemorySize(), 0u);
    EXPECT_EQ(pool.GetPoolAllocations().GetUserAllocatedMemorySize(1), 0u);
}

TEST(QemMemoryPool, ManagerWithoutPools)
{
    QemLog::Capture capture;
    QemMemoryManager manager;
    EXPECT_FALSE(manager.IsValid());
    EXPECT_EQ(manager.GetAssuredBufferSize(Request(MB, 3)), 0u);
    QemMemoryBuffer buffer;
    EXPECT_FALSE(manager.AllocateMemoryBuffer(buffer, Request(MB, 3)));
    EXPECT_FALSE(buffer.IsValid());
    EXPECT_TRUE(capture.Has("QemMemoryManager is NOT initialized!"));
}

}  // namespace
