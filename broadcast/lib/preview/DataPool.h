// The pool protocol through which the viewer's threads hand media to each
// other: a fixed set of entries, each a payload and a properties record,
// written by one producer and read by any number of consumers that always
// take the newest published entry. A producer reserves a free entry, fills
// it and publishes it with a rising sequence number; a consumer acquires the
// entry with the greatest sequence and releases it when done. Nothing is
// copied and nothing is allocated per frame.
//
// DataPool is the pool over a properties type, a payload type and a payload
// constructor (an object with bool Construct(Payload&) and
// void Destroy(Payload&)). DataPoolProducer and DataPoolConsumer are the
// handles: each is used by one thread at a time; only the pool is shared.
//
// Every pool operation holds the pool's recursive lock for its whole run; the
// handles hold it across a scan and the reservation or acquisition it leads
// to. No operation logs: refusals are false results.
//
// Free while a consumer still holds an entry (or a producer still writes it)
// keeps that entry's payload until the last holder lets it go: the handles
// remember the pool generation an entry belongs to.
//
// A thread that relays a pool's entries waits for them instead of looking
// again and again: a pool tells its listeners when it publishes an entry and
// when its registered consumers change (DataPoolListener, DataPoolWakeup).
// Each published entry carries the time of its publication on the steady
// clock, so a reader knows when the entry arrived, not only when it looked.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace QemCore {

// Told of a pool's changes. Changed runs on the thread that changed the
// pool, under the pool's lock: it must be quick and take no pool lock.
class DataPoolListener {
public:
    enum : unsigned {
        // An entry was published.
        Published = 1u,
        // The pool's registered consumers changed.
        ConsumersChanged = 2u
    };
    virtual ~DataPoolListener() = default;
    virtual void Changed(unsigned what) = 0;
};

// A listener that a thread waits on: every change it is told of counts,
// and Wait returns once the count has moved past what the caller saw.
class DataPoolWakeup : public DataPoolListener {
public:
    void Changed(unsigned /*what*/) override { Signal(); }
    void Signal()
    {
        std::lock_guard<std::mutex> guard(mLock);
        ++mCount;
        mCondition.notify_all();
    }
    // The count of changes so far.
    std::uint64_t Count() const
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mCount;
    }
    // Waits until the count differs from seen or the time-out passes (a
    // negative time-out waits without end); the count then.
    std::uint64_t Wait(std::uint64_t seen, std::chrono::nanoseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mLock);
        if (timeout.count() < 0)
            mCondition.wait(lock, [&] { return mCount != seen; });
        else
            mCondition.wait_for(lock, timeout, [&] { return mCount != seen; });
        return mCount;
    }

private:
    mutable std::mutex mLock;
    std::condition_variable mCondition;
    std::uint64_t mCount = 0;
};

// The steady clock's time in nanoseconds, as the pools stamp publications.
inline std::int64_t DataPoolClockNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <class Properties, class Payload, class Constructor>
class DataPool {
public:
    using PropertiesType = Properties;
    using PayloadType = Payload;

    explicit DataPool(Constructor constructor = Constructor()) : mConstructor(std::move(constructor)) {}
    ~DataPool()
    {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        for (auto& entry : mEntries)
            Destroy(*entry);
        for (auto& retired : mRetired)
            Destroy(*retired.entry);
    }
    DataPool(const DataPool&) = delete;
    DataPool& operator=(const DataPool&) = delete;

    // Frees the pool, then makes count zeroed entries and builds each payload;
    // the number of entries whose payload was built (0 when count <= 0 or the
    // entries cannot be made).
    int Allocate(int count)
    {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        Free();
        if (count <= 0)
            return 0;
        int built = 0;
        try {
            mEntries.reserve(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i) {
                mEntries.push_back(std::make_unique<Entry>());
                Entry& entry = *mEntries.back();
                entry.allocated = mConstructor.Construct(entry.payload);
                if (entry.allocated)
                    ++built;
            }
        } catch (const std::bad_alloc&) {
            Free();
            return 0;
        }
        return built;
    }

    // Destroys every payload and drops the entries; an entry that is held or
    // reserved keeps its payload until it is let go.
    void Free()
    {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        for (size_t i = 0; i < mEntries.size(); ++i) {
            Entry& entry = *mEntries[i];
            if (entry.allocated && (entry.readers > 0 || entry.reserved)) {
                try {
                    mRetired.push_back(Retired{mGeneration, static_cast<int>(i), std::move(mEntries[i])});
                    continue;
                } catch (const std::bad_alloc&) {
                    // No room to keep it: the holder must not lose its payload,
                    // so the entry is leaked rather than destroyed.
                    mEntries[i].release();
                    continue;
                }
            }
            Destroy(entry);
        }
        mEntries.clear();
        ++mGeneration;
    }

    // The entry becomes reserved when it is allocated, not reserved and not
    // held; its flags are cleared.
    bool Reserve(int index, Payload** payload, Properties** properties)
    {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        Entry* entry = At(index);
        if (!entry || !entry->allocated || entry->reserved || entry->readers > 0)
            return false;
        entry->dataValid = entry->propertiesValid = false;
        entry->reserved = true;
        if (payload)
            *payload = &entry->payload;
        if (properties)
            *properties = &entry->properties;
        return true;
    }

    // Publishes (or with both flags clear, gives back) a reserved entry.
    bool Commit(int index, std::int64_t sequence, bool dataValid, bool propertiesValid)
    {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        return CommitIn(mGeneration, index, sequence, dataValid, propertiesValid);
    }

    // Adds a reader to a readable entry; the payload pointer is null unless
    // its data is valid, the properties pointer null unless they are.
    bool AcquireForRead(int index, Payload** payload, Properties** properties)
    {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        Entry* entry = At(index);
        if (!entry || !entry->allocated || entry->reserved || !(entry->dataValid || entry->propertiesValid))
            return false;
        ++entry->readers;
        if (payload)
            *payload = entry->dataValid ? &entry->payload : nullptr;
        if (properties)
            *properties = entry->propertiesValid ? &entry->properties : nullptr;
        return true;
    }

    bool Release(int index)
    {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        return ReleaseIn(mGeneration, index);
    }

    // The same, for an entry of the given generation (the handles' form): an
    // entry of an earlier generation is one that Free kept for its holder.
    bool CommitIn(std::uint64_t generation, int index, std::int64_t sequence, bool dataValid, bool propertiesValid)
    {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        if (generation != mGeneration) {
            const auto it = FindRetired(generation, index);
            if (it == mRetired.end() || !it->entry->reserved)
                return false;
            it->entry->reserved = false;
            DropIfUnused(it);
            return false;  // the pool no longer has the entry: nothing was published
        }
        Entry* entry = At(index);
        if (!entry || !entry->allocated || !entry->reserved || entry->readers > 0)
            return false;
        entry->dataValid = dataValid;
        entry->propertiesValid = propertiesValid;
        entry->sequence = sequence;
        entry->reserved = false;
        if (dataValid || propertiesValid) {
            entry->publishedNs = DataPoolClockNs();
            Notify(DataPoolListener::Published);
        }
        return true;
    }

    bool ReleaseIn(std::uint64_t generation, int index)
    {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        if (generation != mGeneration) {
            const auto it = FindRetired(generation, index);
            if (it == mRetired.end() || it->entry->readers <= 0)
                return false;
            --it->entry->readers;
            DropIfUnused(it);
            return true;
        }
        Entry* entry = At(index);
        if (!entry || !entry->allocated || entry->readers <= 0)
            return false;
        --entry->readers;
        return true;
    }

    // Under the lock: the entry count N, the allocation generation (changed
    // by every Allocate and Free), an entry's state for the handles' scans.
    int Count() const
    {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        return static_cast<int>(mEntries.size());
    }
    std::uint64_t Generation() const
    {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        return mGeneration;
    }
    // Payloads kept for their holders after Free (for checks).
    int RetiredCount() const
    {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        return static_cast<int>(mRetired.size());
    }
    bool IsFree(int index) const
    {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        const Entry* entry = At(index);
        return entry && entry->allocated && !entry->reserved && entry->readers == 0;
    }
    // The sequence of a readable entry, else 0.
    std::int64_t ReadableSequence(int index) const
    {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        const Entry* entry = At(index);
        if (!entry || !entry->allocated || entry->reserved || !(entry->dataValid || entry->propertiesValid))
            return 0;
        return entry->sequence;
    }
    // The greatest sequence of a readable entry (0 when none is readable):
    // what a consumer's next SelectLatest would take, without taking it; and
    // when that entry was published (DataPoolClockNs).
    std::int64_t LatestSequence(std::int64_t* publishedNs = nullptr) const
    {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        std::int64_t best = 0;
        std::int64_t at = 0;
        for (const auto& entry : mEntries)
            if (entry->allocated && !entry->reserved && (entry->dataValid || entry->propertiesValid) &&
                entry->sequence > best) {
                best = entry->sequence;
                at = entry->publishedNs;
            }
        if (publishedNs)
            *publishedNs = at;
        return best;
    }
    std::int32_t Readers(int index) const
    {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        const Entry* entry = At(index);
        return entry ? entry->readers : 0;
    }

    // Registered consumers alive on this pool. Changed under the lock; relay
    // threads read it without.
    std::int32_t ConsumerCount() const { return mConsumerCount.load(); }
    void AddConsumers(std::int32_t delta)
    {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        mConsumerCount.fetch_add(delta);
        Notify(DataPoolListener::ConsumersChanged);
    }

    // The listener is told of the changes in what (DataPoolListener's bits)
    // while it lives (the pool keeps a weak share); a listener added again
    // gets the new bits. RemoveListener forgets it.
    void AddListener(const std::shared_ptr<DataPoolListener>& listener, unsigned what)
    {
        if (!listener)
            return;
        std::lock_guard<std::recursive_mutex> guard(mLock);
        for (Listening& entry : mListeners) {
            if (!entry.listener.owner_before(listener) && !listener.owner_before(entry.listener)) {
                entry.what = what;
                return;
            }
        }
        mListeners.push_back(Listening{listener, what});
    }
    void RemoveListener(const std::shared_ptr<DataPoolListener>& listener)
    {
        std::lock_guard<std::recursive_mutex> guard(mLock);
        mListeners.erase(std::remove_if(mListeners.begin(), mListeners.end(),
                                        [&](const Listening& entry) {
                                            return entry.listener.expired() ||
                                                   (!entry.listener.owner_before(listener) &&
                                                    !listener.owner_before(entry.listener));
                                        }),
                         mListeners.end());
    }

    // The pool lock, for callers that group several operations.
    std::recursive_mutex& Mutex() const { return mLock; }

protected:
    Constructor mConstructor;

private:
    // The handles scan and reserve under one hold of the lock.
    template <class>
    friend class DataPoolProducer;
    template <class>
    friend class DataPoolConsumer;

    struct Entry {
        Properties properties{};
        Payload payload{};
        bool allocated = false;
        bool reserved = false;
        bool dataValid = false;
        bool propertiesValid = false;
        std::int32_t readers = 0;
        std::int64_t sequence = 0;
        std::int64_t publishedNs = 0;
    };
    struct Retired {
        std::uint64_t generation;
        int index;
        std::unique_ptr<Entry> entry;
    };

    Entry* At(int index) const
    {
        return index >= 0 && index < static_cast<int>(mEntries.size()) ? mEntries[static_cast<size_t>(index)].get()
                                                                         : nullptr;
    }
    typename std::vector<Retired>::iterator FindRetired(std::uint64_t generation, int index)
    {
        auto it = mRetired.begin();
        while (it != mRetired.end() && !(it->generation == generation && it->index == index))
            ++it;
        return it;
    }
    void DropIfUnused(typename std::vector<Retired>::iterator it)
    {
        if (it->entry->readers > 0 || it->entry->reserved)
            return;
        Destroy(*it->entry);
        mRetired.erase(it);
    }
    void Destroy(Entry& entry)
    {
        if (entry.allocated)
            mConstructor.Destroy(entry.payload);
        entry.allocated = false;
    }

    struct Listening {
        std::weak_ptr<DataPoolListener> listener;
        unsigned what;
    };
    // Under the lock: tells the listeners that want to know; forgets those
    // that are gone.
    void Notify(unsigned what)
    {
        bool gone = false;
        for (const Listening& entry : mListeners) {
            if ((entry.what & what) == 0)
                continue;
            if (const std::shared_ptr<DataPoolListener> listener = entry.listener.lock())
                listener->Changed(what);
            else
                gone = true;
        }
        if (gone)
            mListeners.erase(std::remove_if(mListeners.begin(), mListeners.end(),
                                            [](const Listening& entry) { return entry.listener.expired(); }),
                             mListeners.end());
    }

    mutable std::recursive_mutex mLock;
    std::vector<std::unique_ptr<Entry>> mEntries;
    std::vector<Retired> mRetired;
    std::vector<Listening> mListeners;
    std::uint64_t mGeneration = 0;
    std::atomic<std::int32_t> mConsumerCount{0};
};

// The producer handle: the only writer of its pool.
template <class Pool>
class DataPoolProducer {
public:
    using Payload = typename Pool::PayloadType;
    using Properties = typename Pool::PropertiesType;

    // A producer on pool; owner, when given, keeps the pool alive.
    explicit DataPoolProducer(Pool* pool, std::shared_ptr<Pool> owner = nullptr) : mPool(pool), mOwner(std::move(owner))
    {
    }
    explicit DataPoolProducer(std::shared_ptr<Pool> owner) : mPool(owner.get()), mOwner(std::move(owner)) {}
    ~DataPoolProducer() { Commit(0); }
    DataPoolProducer(const DataPoolProducer&) = delete;
    DataPoolProducer& operator=(const DataPoolProducer&) = delete;

    // Reserves the next entry that nobody reads, round robin after the one
    // written last; never waits.
    bool SelectNext(Payload** payload, Properties** properties)
    {
        if (mHolding || !mPool)
            return false;
        std::lock_guard<std::recursive_mutex> guard(mPool->mLock);
        const int count = static_cast<int>(mPool->mEntries.size());
        for (int step = 1; step <= count; ++step) {
            int index = (mLastIndex + step) % count;
            if (index < 0)
                index += count;
            if (mPool->Reserve(index, payload, properties)) {
                mHolding = true;
                mLastIndex = index;
                mGeneration = mPool->mGeneration;
                return true;
            }
        }
        return false;
    }

    // flags bit 0: data valid, bit 1: properties valid; 0 gives the entry
    // back unpublished. True when nothing is held.
    bool Commit(int flags)
    {
        if (!mHolding)
            return true;
        mHolding = false;
        if (flags != 0)
            ++mSequence;
        return mPool->CommitIn(mGeneration, mLastIndex, mSequence, (flags & 1) != 0, (flags & 2) != 0);
    }

    bool IsHolding() const { return mHolding; }
    int LastIndex() const { return mLastIndex; }
    std::int64_t Sequence() const { return mSequence; }
    // The pool written and the share that keeps it alive (empty for a
    // producer made without an owner).
    Pool* GetPool() const { return mPool; }
    const std::shared_ptr<Pool>& GetOwner() const { return mOwner; }

private:
    Pool* mPool;
    std::shared_ptr<Pool> mOwner;
    int mLastIndex = -1;
    std::int64_t mSequence = 0;
    bool mHolding = false;
    std::uint64_t mGeneration = 0;
};

// The consumer handle: a value that is copied freely.
template <class Pool>
class DataPoolConsumer {
public:
    using Payload = typename Pool::PayloadType;
    using Properties = typename Pool::PropertiesType;

    DataPoolConsumer() = default;
    // A consumer on pool; owner, when given, keeps the pool alive; a
    // registered consumer counts in the pool's consumer count while it lives.
    DataPoolConsumer(Pool* pool, std::shared_ptr<Pool> owner, bool registered)
        : mPool(pool), mOwner(std::move(owner))
    {
        if (registered)
            Register();
    }
    DataPoolConsumer(const DataPoolConsumer& other)
        : mPool(other.mPool), mOwner(other.mOwner), mIndex(other.mIndex), mSequence(other.mSequence)
    {
        if (other.mRegistered)
            Register();
    }
    DataPoolConsumer& operator=(const DataPoolConsumer& other)
    {
        if (this == &other)
            return *this;
        Unregister();
        mPool = other.mPool;
        mOwner = other.mOwner;
        mIndex = other.mIndex;
        mSequence = other.mSequence;
        if (other.mRegistered)
            Register();
        return *this;
    }
    ~DataPoolConsumer() { Unregister(); }

    // Acquires the published entry with the greatest sequence (the lower
    // index on a tie) and lets the entry held before go; false, keeping the
    // last sequence, when no entry is readable. The new entry is taken before
    // the old one is let go, in one step under the pool lock: the newest
    // entry, when this consumer held it, cannot be taken for rewriting in
    // between, so a consumer never steps back to an older frame.
    bool SelectLatest(Payload** payload, Properties** properties = nullptr)
    {
        if (!mPool)
            return false;
        std::lock_guard<std::recursive_mutex> guard(mPool->mLock);
        const int count = static_cast<int>(mPool->mEntries.size());
        int best = -1;
        std::int64_t bestSequence = 0;
        for (int i = 0; i < count; ++i) {
            const auto& entry = *mPool->mEntries[static_cast<size_t>(i)];
            if (entry.allocated && !entry.reserved && (entry.dataValid || entry.propertiesValid) &&
                entry.sequence > bestSequence) {
                best = i;
                bestSequence = entry.sequence;
            }
        }
        const bool acquired = best >= 0 && mPool->AcquireForRead(best, payload, properties);
        ReleaseHeld();
        if (acquired) {
            mIndex = best;
            mSequence = bestSequence;
            mGeneration = mPool->mGeneration;
            mHolding = true;
        }
        return mHolding;
    }

    void ReleaseHeld()
    {
        if (!mHolding)
            return;
        mHolding = false;
        mPool->ReleaseIn(mGeneration, mIndex);
    }

    // In-place registration, as relay threads use it.
    void Register()
    {
        if (mRegistered || !mPool)
            return;
        mPool->AddConsumers(1);
        mRegistered = true;
    }
    void Unregister()
    {
        ReleaseHeld();
        if (!mRegistered || !mPool)
            return;
        mPool->AddConsumers(-1);
        mRegistered = false;
    }

    int Index() const { return mIndex; }
    std::int64_t Sequence() const { return mSequence; }
    bool IsHolding() const { return mHolding; }
    bool IsRegistered() const { return mRegistered; }
    // The pool read (null for an empty consumer) and the share that keeps it
    // alive (empty for a consumer made without an owner).
    Pool* GetPool() const { return mPool; }
    const std::shared_ptr<Pool>& GetOwner() const { return mOwner; }

private:
    Pool* mPool = nullptr;
    std::shared_ptr<Pool> mOwner;
    int mIndex = -1;
    std::int64_t mSequence = 0;
    bool mHolding = false;
    bool mRegistered = false;
    std::uint64_t mGeneration = 0;
};

}  // namespace QemCore
