// The frame buffer pool protocol: round robin writing, newest-first reading,
// held and reserved entries, registration counts, ownership, the page-sized
// raw buffers, Free while an entry is held, and one producer with three
// consumers at full speed.

#include "broadcast/lib/preview/RawBufferPool.h"

#include "qemcore/Blob.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using QemCore::DataPoolConsumer;
using QemCore::DataPoolProducer;
using QemCore::DataPoolVideoProperties;
using QemCore::RawBuffer;
using Pool = QemCore::VideoBufferPool;
using Producer = DataPoolProducer<Pool>;
using Consumer = DataPoolConsumer<Pool>;

std::shared_ptr<Pool> MakePool(int entries = 3, std::uint32_t size = 4096)
{
    auto pool = std::make_shared<Pool>();
    EXPECT_EQ(pool->Allocate(entries, size), entries);
    return pool;
}

// Publishes one entry holding value in its first bytes; the index written.
int Publish(Producer& producer, std::uint32_t value, int flags = 3)
{
    RawBuffer* buffer = nullptr;
    DataPoolVideoProperties* properties = nullptr;
    if (!producer.SelectNext(&buffer, &properties))
        return -1;
    std::memcpy(buffer->data, &value, sizeof value);
    *properties = DataPoolVideoProperties{static_cast<std::int32_t>(value), 1, 6};
    const int index = producer.LastIndex();
    EXPECT_TRUE(producer.Commit(flags));
    return index;
}

TEST(DataPool, RoundRobinAndNewestFirst)
{
    auto pool = MakePool();
    Producer producer(pool);
    Consumer consumer(pool.get(), nullptr, false);
    RawBuffer* buffer = nullptr;
    DataPoolVideoProperties* properties = nullptr;
    EXPECT_FALSE(consumer.SelectLatest(&buffer, &properties)) << "a new pool has nothing to read";

    EXPECT_EQ(Publish(producer, 1), 0);
    ASSERT_TRUE(consumer.SelectLatest(&buffer, &properties));
    EXPECT_EQ(consumer.Sequence(), 1);
    ASSERT_TRUE(consumer.SelectLatest(&buffer, &properties)) << "the newest entry again";
    EXPECT_EQ(consumer.Sequence(), 1);
    consumer.ReleaseHeld();

    EXPECT_EQ(Publish(producer, 2), 1);
    EXPECT_EQ(Publish(producer, 3), 2);
    EXPECT_EQ(Publish(producer, 4), 0);
    EXPECT_EQ(producer.Sequence(), 4);
    ASSERT_TRUE(consumer.SelectLatest(&buffer, &properties));
    EXPECT_EQ(consumer.Index(), 0);
    EXPECT_EQ(consumer.Sequence(), 4);
    std::uint32_t value = 0;
    std::memcpy(&value, buffer->data, sizeof value);
    EXPECT_EQ(value, 4u);
    EXPECT_EQ(properties->width, 4);
}

TEST(DataPool, HeldAndReservedEntriesAreSkipped)
{
    auto pool = MakePool();
    Producer producer(pool);
    Consumer reader(pool.get(), nullptr, false);
    for (std::uint32_t v = 1; v <= 3; ++v)
        Publish(producer, v);  // entries 0, 1, 2
    RawBuffer* buffer = nullptr;
    ASSERT_TRUE(reader.SelectLatest(&buffer));
    EXPECT_EQ(reader.Index(), 2);
    // The next round starts at 0, then 1; 2 is held and skipped.
    EXPECT_EQ(Publish(producer, 4), 0);
    EXPECT_EQ(Publish(producer, 5), 1);
    EXPECT_EQ(Publish(producer, 6), 0);

    // Every entry held or reserved: no entry for the producer.
    Consumer second(pool.get(), nullptr, false), third(pool.get(), nullptr, false);
    ASSERT_TRUE(second.SelectLatest(&buffer));  // entry 0 (sequence 6)
    EXPECT_EQ(Publish(producer, 7), 1);
    ASSERT_TRUE(third.SelectLatest(&buffer));  // entry 1 (sequence 7)
    EXPECT_EQ(Publish(producer, 8), -1);

    // A holding producer fails at once.
    reader.ReleaseHeld();
    DataPoolVideoProperties* properties = nullptr;
    ASSERT_TRUE(producer.SelectNext(&buffer, &properties));
    EXPECT_FALSE(producer.SelectNext(&buffer, &properties));
    EXPECT_TRUE(producer.Commit(3));
}

TEST(DataPool, UnpublishedEntriesAreNeverRead)
{
    auto pool = MakePool(2);
    RawBuffer* buffer = nullptr;
    DataPoolVideoProperties* properties = nullptr;
    Consumer consumer(pool.get(), nullptr, false);
    {
        Producer producer(pool);
        Publish(producer, 1, 0);  // given back: no sequence, no flags
        EXPECT_EQ(producer.Sequence(), 0);
        EXPECT_FALSE(consumer.SelectLatest(&buffer));
        ASSERT_TRUE(producer.SelectNext(&buffer, &properties));
        EXPECT_TRUE(producer.IsHolding());
        // Destroyed while holding: the entry goes back unpublished.
    }
    EXPECT_FALSE(consumer.SelectLatest(&buffer));
    EXPECT_TRUE(pool->IsFree(0));
    EXPECT_TRUE(pool->IsFree(1));

    // Properties only: readable, with a null payload pointer.
    Producer producer(pool);
    Publish(producer, 5, 2);
    buffer = reinterpret_cast<RawBuffer*>(1);
    ASSERT_TRUE(consumer.SelectLatest(&buffer, &properties));
    EXPECT_EQ(buffer, nullptr);
    ASSERT_NE(properties, nullptr);
    EXPECT_EQ(properties->width, 5);
}

TEST(DataPool, PoolOperationsRefuseWhatTheyCannotDo)
{
    auto pool = MakePool(2);
    RawBuffer* buffer = nullptr;
    DataPoolVideoProperties* properties = nullptr;
    EXPECT_FALSE(pool->Release(0)) << "no readers";
    EXPECT_FALSE(pool->Reserve(2, &buffer, &properties)) << "index out of range";
    EXPECT_FALSE(pool->Reserve(-1, &buffer, &properties));
    EXPECT_FALSE(pool->AcquireForRead(0, &buffer, &properties)) << "nothing valid";
    EXPECT_FALSE(pool->Commit(0, 1, true, true)) << "not reserved";
    ASSERT_TRUE(pool->Reserve(0, &buffer, &properties));
    EXPECT_FALSE(pool->Reserve(0, &buffer, &properties)) << "already reserved";
    EXPECT_FALSE(pool->AcquireForRead(0, &buffer, &properties)) << "reserved";
    ASSERT_TRUE(pool->Commit(0, 9, true, false));
    ASSERT_TRUE(pool->AcquireForRead(0, &buffer, &properties));
    EXPECT_EQ(properties, nullptr);
    EXPECT_FALSE(pool->Reserve(0, &buffer, &properties)) << "held";
    EXPECT_TRUE(pool->Release(0));
    EXPECT_FALSE(pool->Release(0));

    // After Free every selection fails.
    pool->Free();
    EXPECT_EQ(pool->Count(), 0);
    Producer producer(pool);
    Consumer consumer(pool.get(), nullptr, false);
    EXPECT_FALSE(producer.SelectNext(&buffer, &properties));
    EXPECT_FALSE(consumer.SelectLatest(&buffer));
    EXPECT_EQ(pool->Allocate(0, 4096), 0);
}

TEST(DataPool, RegisteredConsumersCountOncePerLiveCopy)
{
    auto pool = MakePool();
    Consumer unregistered(pool.get(), pool, false);
    EXPECT_EQ(pool->ConsumerCount(), 0);
    {
        Consumer registered(pool.get(), pool, true);
        EXPECT_EQ(pool->ConsumerCount(), 1);
        std::vector<Consumer> copies(2, registered);
        EXPECT_EQ(pool->ConsumerCount(), 3);
        Consumer assigned = unregistered;
        assigned = registered;
        EXPECT_EQ(pool->ConsumerCount(), 4);
        assigned = unregistered;
        EXPECT_EQ(pool->ConsumerCount(), 3);
    }
    EXPECT_EQ(pool->ConsumerCount(), 0);

    // Registration in place, as relay threads do it; unregistering lets the
    // held entry go.
    Producer producer(pool);
    Publish(producer, 1);
    unregistered.Register();
    unregistered.Register();
    EXPECT_EQ(pool->ConsumerCount(), 1);
    RawBuffer* buffer = nullptr;
    ASSERT_TRUE(unregistered.SelectLatest(&buffer));
    EXPECT_EQ(pool->Readers(0), 1);
    unregistered.Unregister();
    EXPECT_EQ(pool->ConsumerCount(), 0);
    EXPECT_EQ(pool->Readers(0), 0);
}

TEST(DataPool, AnOwnerKeepsThePoolAlive)
{
    auto pool = MakePool();
    std::weak_ptr<Pool> watch = pool;
    Consumer borrowing(pool.get(), nullptr, false);
    Consumer owning(pool.get(), pool, true);
    Producer producer(pool.get());
    pool.reset();
    EXPECT_FALSE(watch.expired()) << "the owning consumer keeps it";
    {
        Consumer copy = owning;
        owning = Consumer();
        EXPECT_FALSE(watch.expired()) << "so does its copy";
        EXPECT_EQ(watch.lock()->ConsumerCount(), 1);
    }
    EXPECT_TRUE(watch.expired()) << "a consumer without owner does not";
}

TEST(DataPool, RawBuffersArePageAlignedWholePages)
{
    const std::uint32_t page = static_cast<std::uint32_t>(QemCore::Blob::PageSize());
    struct Case {
        std::uint32_t request, expected;
    };
    const Case cases[] = {{1228800, 1228800}, {1000, page}, {page + 1, 2 * page}, {1245184, 1245184}};
    for (const Case& c : cases) {
        Pool pool;
        ASSERT_EQ(pool.Allocate(3, c.request), 3) << c.request;
        Producer producer(&pool);
        RawBuffer* buffer = nullptr;
        DataPoolVideoProperties* properties = nullptr;
        ASSERT_TRUE(producer.SelectNext(&buffer, &properties));
        EXPECT_EQ(buffer->size, c.expected) << c.request;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer->data) % page, 0u);
        std::memset(buffer->data, 0xAB, buffer->size);  // the whole block is there
        producer.Commit(0);
    }
    // Size 0: no entry is allocated and none is ever selected.
    Pool empty;
    EXPECT_EQ(empty.Allocate(3, 0), 0);
    EXPECT_EQ(empty.Count(), 3);
    Producer producer(&empty);
    RawBuffer* buffer = nullptr;
    DataPoolVideoProperties* properties = nullptr;
    EXPECT_FALSE(producer.SelectNext(&buffer, &properties));
    // Rounded past 32 bits: refused too.
    EXPECT_EQ(empty.Allocate(1, 0xFFFFFFFFu), 0);
}

// Free (or a new Allocate) while a consumer reads an entry keeps that
// entry's memory until the consumer lets it go; a producer that was writing
// finds its entry gone.
TEST(DataPool, FreeWaitsForTheHoldersOfItsEntries)
{
    auto pool = MakePool(3, 8192);
    Producer producer(pool);
    Consumer consumer(pool.get(), pool, true);
    Publish(producer, 77);
    RawBuffer* held = nullptr;
    ASSERT_TRUE(consumer.SelectLatest(&held));
    RawBuffer* writing = nullptr;
    DataPoolVideoProperties* properties = nullptr;
    ASSERT_TRUE(producer.SelectNext(&writing, &properties));

    ASSERT_EQ(pool->Allocate(3, 16384), 3);
    EXPECT_EQ(pool->RetiredCount(), 2);
    // Both old payloads are still there (AddressSanitizer would see a freed one).
    std::uint32_t value = 0;
    std::memcpy(&value, held->data, sizeof value);
    EXPECT_EQ(value, 77u);
    std::memset(writing->data, 1, writing->size);
    EXPECT_FALSE(producer.Commit(3)) << "the entry written into is gone";
    EXPECT_EQ(pool->RetiredCount(), 1);
    consumer.ReleaseHeld();
    EXPECT_EQ(pool->RetiredCount(), 0);

    // The new entries work, with the new size; round robin and sequence go
    // on (the failed publication counted).
    EXPECT_EQ(Publish(producer, 78), 2);
    RawBuffer* latest = nullptr;
    ASSERT_TRUE(consumer.SelectLatest(&latest));
    EXPECT_EQ(latest->size, 16384u);
    EXPECT_EQ(consumer.Sequence(), 3);
    // Releasing an entry of the new generation does not touch old ones.
    EXPECT_EQ(pool->Readers(2), 1);
    consumer.ReleaseHeld();
    EXPECT_EQ(pool->Readers(2), 0);
}

// One producer writes as fast as it can; three consumers read at their own
// pace, each holding its entry until its next selection. No consumer ever
// steps back to an older sequence, new frames come in strictly rising
// order, and every payload holds what was written with its sequence (a
// reader and the writer never share an entry).
TEST(DataPool, OneProducerThreeConsumersStress)
{
    const std::int64_t frames = 20000;
    auto pool = MakePool(3, 4096);
    std::atomic<bool> failed{false};
    std::atomic<bool> producerDone{false};
    std::vector<std::thread> consumers;
    std::atomic<int> finished{0};
    for (int c = 0; c < 3; ++c) {
        consumers.emplace_back([&, c] {
            Consumer consumer(pool.get(), pool, true);
            std::int64_t last = 0;
            std::int64_t seen = 0;
            while (last < frames && !failed) {
                RawBuffer* buffer = nullptr;
                DataPoolVideoProperties* properties = nullptr;
                if (!consumer.SelectLatest(&buffer, &properties)) {
                    if (producerDone && last == 0)
                        break;
                    std::this_thread::yield();
                    continue;
                }
                const std::int64_t sequence = consumer.Sequence();
                std::int64_t stored = 0;
                std::memcpy(&stored, buffer->data, sizeof stored);
                std::int64_t tail = 0;
                std::memcpy(&tail, buffer->data + buffer->size - sizeof tail, sizeof tail);
                if (stored != sequence || tail != sequence || properties->width != static_cast<int>(sequence % 1000) ||
                    sequence < last) {
                    failed = true;
                    break;
                }
                if (sequence > last) {
                    last = sequence;
                    ++seen;
                }
                if (c == 1 && seen % 64 == 0)
                    std::this_thread::yield();  // a slower consumer
            }
            consumer.ReleaseHeld();
            ++finished;
        });
    }
    Producer producer(pool);
    std::int64_t written = 0;
    while (written < frames && !failed) {
        RawBuffer* buffer = nullptr;
        DataPoolVideoProperties* properties = nullptr;
        if (!producer.SelectNext(&buffer, &properties)) {
            std::this_thread::yield();
            continue;
        }
        const std::int64_t sequence = producer.Sequence() + 1;
        std::memcpy(buffer->data, &sequence, sizeof sequence);
        std::memcpy(buffer->data + buffer->size - sizeof sequence, &sequence, sizeof sequence);
        properties->width = static_cast<int>(sequence % 1000);
        ASSERT_TRUE(producer.Commit(3));
        ++written;
    }
    producerDone = true;
    for (auto& t : consumers)
        t.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(finished, 3);
    EXPECT_EQ(pool->ConsumerCount(), 0);
}

}  // namespace
