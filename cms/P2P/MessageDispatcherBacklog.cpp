#include "cms/P2P/MessageDispatcherBacklog.h"

#include "cms/P2P/NetworkLog.h"

#include <sstream>

namespace cms {
namespace P2P {

namespace {

std::string line(const char* what, const MessageDelivery& delivery)
{
    std::ostringstream out;
    out << "MessageDispatcherBacklog " << what << " ";
    delivery.print(out);
    out << ".";
    return out.str();
}

}  // namespace

MessageDispatcherBacklog::MessageDispatcherBacklog(Now now) : mNow(std::move(now)) {}

MessageDispatcherBacklog::Clock::time_point MessageDispatcherBacklog::now() const
{
    if (mNow)
        return mNow();
    return std::chrono::time_point_cast<std::chrono::seconds>(Clock::now());
}

void MessageDispatcherBacklog::store(const MessageDelivery& delivery)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // The lines print whole messages: they are built only when logged.
    if (mEntries.size() >= kCapacity) {
        if (logging())
            writeLog(kLogInfo, line("discards the oldest", mEntries.front().delivery));
        mEntries.pop_front();
    }
    mEntries.push_back(Entry{now() + kLifetime, delivery});
    if (logging())
        writeLog(kLogInfo, line("memorized", delivery));
}

void MessageDispatcherBacklog::release(const std::shared_ptr<Peer>& peer)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (mEntries.empty())
        return;
    const Clock::time_point current = now();
    while (!mEntries.empty() && mEntries.front().expiry < current) {
        if (logging())
            writeLog(kLogInfo, line("discards the expired", mEntries.front().delivery));
        mEntries.pop_front();
    }
    for (auto entry = mEntries.begin(); entry != mEntries.end();) {
        if (!entry->delivery.result.isFrom(peer)) {
            ++entry;
            continue;
        }
        // Out of the list before the handler runs: a handler that throws
        // leaves no half-delivered entry behind.
        MessageDelivery delivery = entry->delivery;
        entry = mEntries.erase(entry);
        delivery.result.setPeer(peer);
        delivery.result.deliver(*delivery.handler);
    }
}

std::size_t MessageDispatcherBacklog::size() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mEntries.size();
}

}  // namespace P2P
}  // namespace cms
