// Messages whose sender is not in the peer table yet wait here for the
// sender's description, for at most 15 seconds and at most 50 of them; when
// the sender appears they are delivered with its peer as if they had just
// arrived. Overflow and expiry discard messages with a log line.
#pragma once

#include "cms/P2P/MessageParserResult.h"

#include <chrono>
#include <functional>
#include <iosfwd>
#include <list>
#include <memory>
#include <mutex>

namespace cms {
namespace P2P {

// One parsed message bound to the dispatcher handler chosen for it (the
// handler is the dispatcher's own member, which outlives the backlog).
struct MessageDelivery {
    MessageDelivery(const MessageParserResult& result, const MessageHandler& handler)
        : result(result), handler(&handler)
    {
    }
    // The result's print form.
    void print(std::ostream& out) const { result.print(out); }

    MessageParserResult result;
    const MessageHandler* handler;
};

class MessageDispatcherBacklog {
public:
    using Clock = std::chrono::system_clock;
    // The current time; the default reads the wall clock in whole seconds.
    using Now = std::function<Clock::time_point()>;

    static constexpr std::size_t kCapacity = 50;
    static constexpr std::chrono::microseconds kLifetime{15000000};

    explicit MessageDispatcherBacklog(Now now = Now());

    // Keeps the message; the 51st evicts the oldest.
    void store(const MessageDelivery& delivery);
    // Discards the expired messages, then delivers and forgets those of the
    // peer, in the order they were stored. The deliveries run under the
    // backlog's lock: a handler must not store into or release from it.
    void release(const std::shared_ptr<Peer>& peer);

    std::size_t size() const;

private:
    struct Entry {
        Clock::time_point expiry;
        MessageDelivery delivery;
    };

    Clock::time_point now() const;

    mutable std::mutex mMutex;
    std::list<Entry> mEntries;
    Now mNow;
};

}  // namespace P2P
}  // namespace cms
