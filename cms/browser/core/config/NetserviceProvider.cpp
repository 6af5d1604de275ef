/*
 * Pairs incoming result documents with the threads blocked on them, using a set of waiting ids and
 * a table of answers under one mutex. An id must be registered before its query goes out, since an
 * answer to an unregistered id is dropped. Arrival moves the id from the set to the table and
 * wakes the waiters; the requester then takes the document out with a separate call.
 */
#include "cms/browser/core/config/NetserviceProvider.h"

#include "cms/browser/core/tree/Log.h"

#include <QDomElement>

namespace cms {
namespace netservice {

Provider::Provider(QObject* parent) : QObject(parent) {}

Provider::~Provider()
{
    std::lock_guard<std::mutex> requests(mRequestMutex);
    std::unique_lock<std::mutex> table(mTableMutex);
    mShuttingDown = true;
    mWaiting.clear();
    mChanged.notify_all();
    // The waiters sleep on this provider's mutex and condition: they must
    // have left before these are destroyed.
    mChanged.wait(table, [this] { return mWaitersInside == 0; });
}

void Provider::AddWaitingRequest(std::uint32_t id)
{
    std::lock_guard<std::mutex> locker(mTableMutex);
    if (!mShuttingDown)
        mWaiting.insert(id);
}

bool Provider::WaitForAnswer(std::uint32_t id, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> locker(mTableMutex);
    ++mWaitersInside;
    // The condition is tested before the first sleep, so an answer that came before this call, or
    // an id never registered, returns at once.
    mChanged.wait_for(locker, timeout, [this, id] { return mShuttingDown || !mWaiting.contains(id); });
    const bool answered = mAnswers.contains(id);
    if (--mWaitersInside == 0 && mShuttingDown)
        mChanged.notify_all();
    return answered;
}

void Provider::RemoveWaitingRequest(std::uint32_t id)
{
    std::lock_guard<std::mutex> locker(mTableMutex);
    if (mWaiting.remove(id))
        mChanged.notify_all();
}

bool Provider::TakeAnswer(std::uint32_t id, QDomDocument& answer)
{
    std::lock_guard<std::mutex> locker(mTableMutex);
    const auto it = mAnswers.find(id);
    if (it == mAnswers.end())
        return false;
    answer = it.value();
    mAnswers.erase(it);
    return true;
}

bool Provider::IsWaiting(std::uint32_t id) const
{
    std::lock_guard<std::mutex> locker(mTableMutex);
    return mWaiting.contains(id);
}

bool Provider::IsShuttingDown() const
{
    std::lock_guard<std::mutex> locker(mTableMutex);
    return mShuttingDown;
}

int Provider::WaiterCount() const
{
    std::lock_guard<std::mutex> locker(mTableMutex);
    return mWaitersInside;
}

void Provider::OnResultArrived(const QDomDocument& rDoc)
{
    bool ok = false;
    // A missing attribute reads as "xx", which fails the conversion just as a malformed id does.
    const std::uint32_t id =
        rDoc.documentElement().attribute(QStringLiteral("id"), QStringLiteral("xx")).toUInt(&ok, 10);
    if (!ok) {
        Log::Write(QStringLiteral("NetserviceProvider - OnResultArrived: no id!!!"), QStringLiteral("netservice"),
                   LogLevel::Critical);
        return;
    }
    std::lock_guard<std::mutex> locker(mTableMutex);
    // Removing the id first makes a second answer to the same request fall out here.
    if (!mWaiting.remove(id))
        return;
    mAnswers.insert(id, rDoc);
    mChanged.notify_all();
}

}  // namespace netservice
}  // namespace cms
