// Matches <network type="stream-response"> answers with the stream requests
// waiting for them. A requester enters its PendingStreamRequest under the
// request's id, waits on it and removes it again; the table never owns the
// pending objects.
#pragma once

#include <QDomDocument>
#include <QHash>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace cms {
namespace P2P {

class Network;

class PendingStreamRequest {
public:
    enum State : int { Waiting = 0, Accepted = 1, Refused = 2 };

    // Records the answer; the first answer decides the state and wakes the
    // waiters, a later one only overwrites the port or the reason.
    void accept(std::int32_t port);
    void refuse(const QString& reason);

    // Waits until an answer has come or the time-out has passed; the state.
    State waitForAnswer(std::chrono::milliseconds timeout);

    State state() const;
    std::int32_t port() const;
    QString reason() const;

private:
    State mState = Waiting;
    mutable std::mutex mMutex;
    std::condition_variable mAnswered;
    std::int32_t mPort = 0;
    QString mReason;
};

class StreamRequestTable {
public:
    explicit StreamRequestTable(Network* network) : mNetwork(network) {}

    // The owning network (not owned).
    Network* network() const { return mNetwork; }

    // The document of a stream-response piece: its <request-id> names the
    // request; <result> "accept" accepts with <port> (0 when no number), any
    // other text refuses with <reason>. An unknown id changes nothing.
    void handleResponse(const QDomDocument& document);

    // Enters and removes a request; the object must outlive its entry. An
    // entry under an id already taken is replaced.
    void add(const QString& requestId, PendingStreamRequest* request);
    void remove(const QString& requestId);

private:
    Network* mNetwork;
    // Held while an answer is recorded, so that a requester cannot remove and
    // destroy its entry half-way.
    std::mutex mMutex;
    QHash<QString, PendingStreamRequest*> mPending;
};

}  // namespace P2P
}  // namespace cms
