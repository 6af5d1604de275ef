// What the MOS device and its transport keep waiting, bounded by count and
// by bytes, with what becomes of an item that does not fit as a named
// policy.
//
// A MOSQueueBound names a queue (by its item and what the items wait for),
// gives its bounds and its policy, decides whether an item fits and makes
// the queue's log lines. MOSBoundedQueue<T> holds items under such a bound.
// A queue that someone else holds (the bytes a socket has still to send)
// is bounded with the MOSQueueBound alone, given what it holds.
//
// Losses come in runs: the first item a queue drops or refuses in a run is
// logged with what it was, the others are counted, and the owner ends the
// run (EndRun: one line with the count) when the queue is served again.
// Everything runs in the owner's thread; nothing is locked.
#pragma once

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <utility>

namespace bc {

// What a bounded queue does with an item that would take it past a bound.
enum class MOSWhenFull {
    // The new item is refused; what waits stays. The owner deals with the
    // refused item (answers it at once, for example).
    RefuseNew,
    // The oldest waiting items go, never those under way, until the new one
    // fits; the others keep their order.
    DropOldest,
    // What waits goes, and the new item with it: the owner closes the
    // connection the queue feeds (its peer does not take what it is sent).
    Close,
};

// What a queue holds, or what its bound counts beside what it holds.
struct MOSQueueLoad {
    int count = 0;
    std::int64_t bytes = 0;
};

struct MOSQueueBound {
    // One item, singular ("status report"): the queue's name in its log
    // lines, which add an "s" for more than one.
    const char* item;
    // What the items wait for, as it follows "wait": "for an earlier
    // answer".
    const char* waitsFor;
    // At most this many items and bytes; 0: no bound of that kind.
    int maxCount;
    std::int64_t maxBytes;
    MOSWhenFull whenFull;
    // What follows for the refused or dropped items, or the connection,
    // added to the log line of a loss ("" for nothing).
    const char* aftermath = "";

    // An item of bytes fits a queue that holds nothing; otherwise when the
    // queue then holds at most maxCount items and maxBytes bytes.
    bool Fits(const MOSQueueLoad& held, std::int64_t bytes) const;
    // The log line of the first loss of a run (logged as a warning and
    // returned): held is what the queue held, bytes the new item's size,
    // what the lost item (RefuseNew, DropOldest) or, for Close, what closes
    // (empty: the queue).
    QString LogLoss(const MOSQueueLoad& held, std::int64_t bytes, const QString& what) const;
    // The line that ends a run of count losses (logged as a warning and
    // returned); nothing for Close, whose every loss is logged.
    QString LogRunEnd(int count) const;
    // "1000 status reports", "8388608 bytes of messages", "64 MOS requests
    // or 33554432 bytes of them".
    QString LimitText() const;
    // "3 status reports", "120 bytes", "3 MOS requests (120 bytes)".
    QString HeldText(const MOSQueueLoad& held) const;
};

template <class T> class MOSBoundedQueue {
public:
    enum class Pushed {
        Queued,  // also when older items were dropped for it
        Refused, // the new item is not queued (RefuseNew, or DropOldest with nothing it may drop)
        Closed,  // Close: the queue was emptied, the owner closes what it feeds
    };
    // What the log says of an item.
    using Describe = std::function<QString(const T&)>;

    MOSBoundedQueue(const MOSQueueBound& bound, Describe describe) : mBound(bound), mDescribe(std::move(describe)) {}

    // Queues item (bytes: its size) under the bound's policy. alsoHeld: what
    // the bound counts beside the queued items (the places of items that
    // left after the new one came, when what waited then decides);
    // underWay: the first items are being served, DropOldest keeps them.
    Pushed Push(T item, std::int64_t bytes = 0, const MOSQueueLoad& alsoHeld = {}, int underWay = 0)
    {
        const auto held = [&] { return MOSQueueLoad{Count() + alsoHeld.count, mBytes + alsoHeld.bytes}; };
        if (!mBound.Fits(held(), bytes)) {
            switch (mBound.whenFull) {
            case MOSWhenFull::RefuseNew:
                Lose(held(), bytes, item);
                return Pushed::Refused;
            case MOSWhenFull::DropOldest:
                while (Count() > underWay && !mBound.Fits(held(), bytes)) {
                    const auto oldest = mEntries.begin() + underWay;
                    const Entry dropped = std::move(*oldest);
                    mEntries.erase(oldest);
                    mBytes -= dropped.bytes;
                    Lose(held(), bytes, dropped.item);
                }
                if (!mBound.Fits(held(), bytes)) {
                    Lose(held(), bytes, item);
                    return Pushed::Refused;
                }
                break;
            case MOSWhenFull::Close:
                mBound.LogLoss(held(), bytes, QString());
                Clear();
                return Pushed::Closed;
            }
        }
        mBytes += bytes;
        mEntries.push_back(Entry{std::move(item), bytes});
        return Pushed::Queued;
    }

    bool IsEmpty() const { return mEntries.empty(); }
    int Count() const { return static_cast<int>(mEntries.size()); }
    std::int64_t Bytes() const { return mBytes; }
    T& First() { return mEntries.front().item; }
    const T& First() const { return mEntries.front().item; }
    // The first item; bytes (when given) gets its size.
    T TakeFirst(std::int64_t* bytes = nullptr)
    {
        Entry first = std::move(mEntries.front());
        mEntries.pop_front();
        mBytes -= first.bytes;
        if (bytes)
            *bytes = first.bytes;
        return std::move(first.item);
    }
    void RemoveFirst() { TakeFirst(); }
    // Empties the queue; a run of losses goes on.
    void Clear()
    {
        mEntries.clear();
        mBytes = 0;
    }

    // Items lost in the run so far.
    int RunLosses() const { return mRunLosses; }
    // Ends the run of losses, with its log line when there was one.
    void EndRun()
    {
        if (mRunLosses > 0)
            mBound.LogRunEnd(mRunLosses);
        mRunLosses = 0;
    }
    // Ends the run without a log line (what was lost is no news any more).
    void ForgetRun() { mRunLosses = 0; }

    const MOSQueueBound& Bound() const { return mBound; }

private:
    struct Entry {
        T item;
        std::int64_t bytes;
    };

    // Only the first loss of a run is described.
    void Lose(const MOSQueueLoad& held, std::int64_t bytes, const T& lost)
    {
        if (mRunLosses++ == 0)
            mBound.LogLoss(held, bytes, mDescribe(lost));
    }

    const MOSQueueBound mBound;
    const Describe mDescribe;
    std::deque<Entry> mEntries;
    std::int64_t mBytes = 0;
    int mRunLosses = 0;
};

// The places of a queue's items freed while later items were on their way
// to it: the transport reads a burst in turns, so the queue may be served
// between an item's arrival and the turn that hands the item up, and a
// place freed then counts no more for it. Each place keeps its connection,
// the bytes that connection had received when it was freed, and the size
// of its item; places come in the order they were freed.
class MOSFreedPlaces {
public:
    void Free(std::uint64_t connection, std::int64_t receivedAt, std::int64_t bytes)
    {
        mPlaces.push_back(Place{connection, receivedAt, bytes});
    }
    // What the places freed on connection since position (of its received
    // bytes) hold: what the queue held beyond its items when an item that
    // came at position arrived. Places freed before it, or on another
    // connection, are let go for good.
    MOSQueueLoad Since(std::uint64_t connection, std::int64_t position)
    {
        while (!mPlaces.empty() && (mPlaces.front().connection != connection || mPlaces.front().received < position))
            mPlaces.pop_front();
        MOSQueueLoad freed;
        for (const Place& place : mPlaces) {
            ++freed.count;
            freed.bytes += place.size;
        }
        return freed;
    }
    void Clear() { mPlaces.clear(); }

private:
    struct Place {
        std::uint64_t connection = 0;
        std::int64_t received = 0;
        std::int64_t size = 0;
    };
    std::deque<Place> mPlaces;
};

// The messages a socket has still to send, by their sizes, oldest first:
// the first is the one being written, and what waits behind it is what a
// bound of the socket's queue counts (a peer that reads takes the one being
// written, however large; one that does not lets what comes behind it
// pile up). The socket tells how many bytes it holds, which ends the
// messages it has sent.
class MOSUnsentMessages {
public:
    // The socket holds unsent bytes now: what it sent of the oldest
    // messages is gone. More than the messages held (what the socket held
    // before they were counted) is taken for one message.
    void Sync(std::int64_t unsent)
    {
        if (unsent > mBytes) {
            Clear();
            Add(unsent);
            return;
        }
        std::int64_t sent = mBytes - unsent;
        while (sent > 0) {
            std::int64_t& first = mSizes.front();
            const std::int64_t gone = first < sent ? first : sent;
            first -= gone;
            mBytes -= gone;
            sent -= gone;
            if (first == 0)
                mSizes.pop_front();
        }
    }
    // What waits behind the message being written.
    MOSQueueLoad Behind() const
    {
        if (mSizes.empty())
            return {};
        return MOSQueueLoad{static_cast<int>(mSizes.size()) - 1, mBytes - mSizes.front()};
    }
    void Add(std::int64_t bytes)
    {
        if (bytes <= 0)
            return;
        mSizes.push_back(bytes);
        mBytes += bytes;
    }
    void Clear()
    {
        mSizes.clear();
        mBytes = 0;
    }

private:
    std::deque<std::int64_t> mSizes; // the first: what is left of it
    std::int64_t mBytes = 0;
};

} // namespace bc
