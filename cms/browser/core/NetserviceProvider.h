// The answer side of net-service queries: every service-result document from
// a peer carries the decimal request id in its root's "id" attribute; the
// provider stores it for the request that waits for that id and wakes the
// request's waiters.
#pragma once

#include <QDomDocument>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QWaitCondition>

#include <cstdint>

namespace cms {
namespace netservice {

class Provider : public QObject {
    Q_OBJECT

public:
    explicit Provider(QObject* parent = nullptr);
    // Wakes and releases every waiting request.
    ~Provider() override;

    // The request side: registers a request that waits for its answer on
    // condition (with TableMutex held while it waits), takes its answer.
    // condition is not owned and must outlive the registration.
    void AddWaitingRequest(std::uint32_t id, QWaitCondition* condition);
    // Withdraws a request that gives up waiting.
    void RemoveWaitingRequest(std::uint32_t id);
    bool TakeAnswer(std::uint32_t id, QDomDocument& answer);
    bool IsWaiting(std::uint32_t id) const;
    // The same, for a caller that holds TableMutex.
    bool IsWaitingLocked(std::uint32_t id) const { return mWaiting.contains(id); }
    bool IsShuttingDown() const;
    QMutex& TableMutex() { return mTableMutex; }

signals:
    void SendQuery(const QString& rPeerId, const QDomDocument& rDoc);

public slots:
    // Stores the answer of a waiting request and wakes its waiters; an answer
    // without a usable id is logged and dropped, one nobody waits for is
    // dropped.
    void OnResultArrived(const QDomDocument& rDoc);

private:
    QMutex mRequestMutex;
    mutable QMutex mTableMutex;
    QHash<std::uint32_t, QWaitCondition*> mWaiting;
    QHash<std::uint32_t, QDomDocument> mAnswers;
    bool mShuttingDown = false;
};

}  // namespace netservice
}  // namespace cms
