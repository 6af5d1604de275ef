// The slot pool: takeover of the least recently used suspended slot, the
// re-claim of the client that lost it, a pool with every slot locked, nested
// lockers, free slots first, releases after a takeover, and many threads
// sharing one pool.
#include "qemcore/Stash2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The pooled object remembers who set it up last and counts the users
// working with it at this moment (never more than one).
struct Movie {
    const void* owner = nullptr;
    std::atomic<int> users{0};
};

using Pool = QemCore::Stash2<Movie>;

std::unique_ptr<Pool> MakePool(int slots)
{
    return std::make_unique<Pool>(slots, "vrel/test: QemCore::Stash2<class QTReader>",
                                  [] { return std::make_unique<Movie>(); });
}

// A client: after a claim that did not find its own slot it sets the object
// up again, as a reader re-opens its movie.
class Client : public Pool::Token2 {
public:
    explicit Client(Pool& pool) : Pool::Token2(pool) {}
    bool UpdateStashToken(bool reclaimed) override
    {
        lastReclaimed = reclaimed;
        ++updates;
        if (!reclaimed) {
            ++rebuilds;
            GetStuff()->owner = this;
        }
        return GetStuff()->owner == this;
    }
    // One operation: lock, check the object is ours, unlock.
    bool Operate()
    {
        Locker locker(*this);
        return locker.Get() && locker.Get()->owner == this;
    }
    bool lastReclaimed = false;
    int updates = 0;
    int rebuilds = 0;
};

TEST(Stash2, EleventhClientTakesTheLeastRecentlyUsedSlotAndTheLoserReclaims)
{
    auto pool = MakePool(10);
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 10; ++i) {
        clients.push_back(std::make_unique<Client>(*pool));
        ASSERT_TRUE(clients.back()->Operate());
        EXPECT_FALSE(clients.back()->lastReclaimed);
    }
    // Every client but the fourth works again, so the fourth's slot is oldest.
    for (int i = 0; i < 10; ++i)
        if (i != 3) {
            ASSERT_TRUE(clients[static_cast<std::size_t>(i)]->Operate());
            EXPECT_TRUE(clients[static_cast<std::size_t>(i)]->lastReclaimed);
        }
    const int oldIndex = clients[3]->Held().index;

    Client eleventh(*pool);
    ASSERT_TRUE(eleventh.Operate());
    EXPECT_EQ(eleventh.Held().index, oldIndex);
    EXPECT_FALSE(eleventh.lastReclaimed);

    // The loser's next operation finds its slot gone, claims the now oldest
    // one and rebuilds its state there.
    ASSERT_TRUE(clients[3]->Operate());
    EXPECT_FALSE(clients[3]->lastReclaimed);
    EXPECT_EQ(clients[3]->rebuilds, 2);
    EXPECT_NE(clients[3]->Held().index, oldIndex);
    // The eleventh client still finds its own state.
    ASSERT_TRUE(eleventh.Operate());
    EXPECT_TRUE(eleventh.lastReclaimed);
}

TEST(Stash2, EveryUnusableSlotMakesTheRequestFail)
{
    struct Case {
        const char* name;
        int slots;
        bool allLocked;
    };
    const Case cases[] = {{"all ten locked", 10, true}, {"empty pool", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pool = MakePool(c.slots);
        std::vector<std::unique_ptr<Client>> clients;
        std::vector<std::unique_ptr<Client::Locker>> lockers;
        for (int i = 0; c.allLocked && i < c.slots; ++i) {
            clients.push_back(std::make_unique<Client>(*pool));
            lockers.push_back(std::make_unique<Client::Locker>(*clients.back()));
            ASSERT_NE(lockers.back()->Get(), nullptr);
        }
        Client late(*pool);
        {
            Client::Locker locker(late);
            EXPECT_EQ(locker.Get(), nullptr);
            EXPECT_EQ(late.Held().index, -1);
        }
        EXPECT_EQ(late.updates, 0);
        lockers.clear();
        // Once the others are suspended the late client gets a slot.
        if (c.allLocked)
            EXPECT_TRUE(late.Operate());
    }
}

TEST(Stash2, NestedLockersLockOnceAndUnlockAtTheOutermost)
{
    auto pool = MakePool(2);
    Client client(*pool);
    {
        Client::Locker outer(client);
        ASSERT_NE(outer.Get(), nullptr);
        const int index = client.Held().index;
        {
            Client::Locker inner(client);
            EXPECT_EQ(inner.Get(), outer.Get());
            EXPECT_EQ(client.ReferenceCount(), 2);
        }
        EXPECT_TRUE(pool->At(index).locked);
        EXPECT_EQ(client.updates, 1);
    }
    EXPECT_FALSE(pool->At(client.Held().index).locked);
    EXPECT_TRUE(pool->At(client.Held().index).owned);
}

TEST(Stash2, FreeSlotComesBeforeAnySuspendedOne)
{
    auto pool = MakePool(3);
    Client first(*pool);
    ASSERT_TRUE(first.Operate());
    {
        // A client that goes away frees its slot.
        Client gone(*pool);
        ASSERT_TRUE(gone.Operate());
        EXPECT_EQ(gone.Held().index, 1);
    }
    EXPECT_FALSE(pool->At(1).owned);
    Client second(*pool);
    ASSERT_TRUE(second.Operate());
    EXPECT_EQ(second.Held().index, 1);
    Client third(*pool);
    ASSERT_TRUE(third.Operate());
    EXPECT_EQ(third.Held().index, 2);
    ASSERT_TRUE(first.Operate());
    EXPECT_TRUE(first.lastReclaimed);
}

TEST(Stash2, ReleaseAfterATakeoverLeavesTheNewHolderAlone)
{
    auto pool = MakePool(1);
    Client loser(*pool);
    ASSERT_TRUE(loser.Operate());
    Pool::Slot stale = loser.Held();
    Client winner(*pool);
    ASSERT_TRUE(winner.Operate());
    EXPECT_FALSE(pool->Release(stale));
    EXPECT_FALSE(pool->Lock(stale));
    EXPECT_FALSE(pool->Suspend(stale));
    EXPECT_TRUE(pool->At(0).owned);
    EXPECT_EQ(pool->At(0).identity, winner.Held().identity);
    Pool::Slot outOfRange = stale;
    outOfRange.index = 5;
    EXPECT_FALSE(pool->Lock(outOfRange));
    ASSERT_TRUE(winner.Operate());
    EXPECT_TRUE(winner.lastReclaimed);
}

TEST(Stash2, ManyThreadsNeverShareALockedSlot)
{
    auto pool = MakePool(4);
    std::atomic<int> shared{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            Client client(*pool);
            for (int n = 0; n < 300; ++n) {
                Client::Locker locker(client);
                Movie* movie = locker.Get();
                if (!movie) {
                    ++failed;  // all four locked by others right now
                    continue;
                }
                if (movie->users.fetch_add(1) != 0)
                    ++shared;
                if (movie->owner != &client)
                    ++shared;
                std::this_thread::yield();
                movie->users.fetch_sub(1);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(shared.load(), 0);
    for (int i = 0; i < pool->Count(); ++i)
        EXPECT_FALSE(pool->At(i).locked);
}

}  // namespace
