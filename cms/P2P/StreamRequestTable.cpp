/*
 * Hands the answer to a stream request from the thread that receives it to the one that waits. The
 * requester must add its request before the answer can arrive, and remove it before destroying it.
 * handleResponse finds the request by id, taking the table's lock first and then the request's.
 */
#include "cms/P2P/StreamRequestTable.h"

#include <QDomElement>

namespace cms {
namespace P2P {

void PendingStreamRequest::accept(std::int32_t port)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mPort = port;
    if (mState == Waiting) {
        mState = Accepted;
        mAnswered.notify_all();
    }
}

void PendingStreamRequest::refuse(const QString& reason)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (mState == Waiting) {
        mState = Refused;
        mAnswered.notify_all();
    }
    // Set after the notify but still under the lock, so a woken waiter cannot return before the
    // reason is stored.
    mReason = reason;
}

PendingStreamRequest::State PendingStreamRequest::waitForAnswer(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mMutex);
    // The predicate makes this return at once if the answer came first, and ignores spurious
    // wake-ups. A result of Waiting means the time ran out.
    mAnswered.wait_for(lock, timeout, [this] { return mState != Waiting; });
    return mState;
}

PendingStreamRequest::State PendingStreamRequest::state() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mState;
}

std::int32_t PendingStreamRequest::port() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mPort;
}

QString PendingStreamRequest::reason() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mReason;
}

void StreamRequestTable::handleResponse(const QDomDocument& document)
{
    const QDomElement root = document.documentElement();
    const QString requestId = root.firstChildElement(QStringLiteral("request-id")).text();
    std::lock_guard<std::mutex> lock(mMutex);
    PendingStreamRequest* request = mPending.value(requestId, nullptr);
    if (!request)
        return;
    if (root.firstChildElement(QStringLiteral("result")).text() == QLatin1String("accept")) {
        bool number = false;
        const int port = root.firstChildElement(QStringLiteral("port")).text().toInt(&number, 10);
        // A port text that is no number still ends the wait as Accepted, with port 0.
        request->accept(number ? port : 0);
    } else {
        request->refuse(root.firstChildElement(QStringLiteral("reason")).text());
    }
}

void StreamRequestTable::add(const QString& requestId, PendingStreamRequest* request)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mPending.insert(requestId, request);
}

void StreamRequestTable::remove(const QString& requestId)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mPending.remove(requestId);
}

}  // namespace P2P
}  // namespace cms
