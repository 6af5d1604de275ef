// The answer side of net-service queries: every service-result document from
// a peer carries the decimal request id in its root's "id" attribute; the
// provider stores it for the request that waits for that id and wakes the
// request's waiters.
//
// The tables are guarded by a std::mutex and waiters sleep on a
// std::condition_variable owned by the provider: the request side never holds
// the provider's lock itself, and the hand-over from the answering thread to
// the waiting one goes through primitives that ThreadSanitizer sees (a
// QWaitCondition releases and re-takes its QMutex inside QtCore).
#pragma once

#include <QDomDocument>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace cms {
namespace netservice {

class Provider : public QObject {
    Q_OBJECT

public:
    explicit Provider(QObject* parent = nullptr);
    // Wakes and releases every waiting request, and returns once no thread
    // waits inside WaitForAnswer any more.
    ~Provider() override;

    // The request side: registers request id as waiting for its answer
    // (ignored while the provider shuts down).
    void AddWaitingRequest(std::uint32_t id);
    // Blocks until request id no longer waits (its answer came, it was
    // withdrawn or the provider shuts down) or timeout passes. True when an
    // answer of id is stored; TakeAnswer takes it.
    bool WaitForAnswer(std::uint32_t id, std::chrono::milliseconds timeout);
    // Withdraws a request that gives up waiting.
    void RemoveWaitingRequest(std::uint32_t id);
    bool TakeAnswer(std::uint32_t id, QDomDocument& answer);
    bool IsWaiting(std::uint32_t id) const;
    bool IsShuttingDown() const;
    // The threads inside WaitForAnswer now.
    int WaiterCount() const;

signals:
    void SendQuery(const QString& rPeerId, const QDomDocument& rDoc);

public slots:
    // Stores the answer of a waiting request and wakes its waiters; an answer
    // without a usable id is logged and dropped, one nobody waits for is
    // dropped.
    void OnResultArrived(const QDomDocument& rDoc);

private:
    std::mutex mRequestMutex;
    // Guards the two tables, the shutdown flag and the waiter count.
    mutable std::mutex mTableMutex;
    // Woken when an answer is stored, a request is withdrawn, the provider
    // shuts down or the last waiter leaves during shutdown.
    std::condition_variable mChanged;
    QSet<std::uint32_t> mWaiting;
    QHash<std::uint32_t, QDomDocument> mAnswers;
    bool mShuttingDown = false;
    int mWaitersInside = 0;
};

}  // namespace netservice
}  // namespace cms
