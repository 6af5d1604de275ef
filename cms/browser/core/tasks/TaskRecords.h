// The task records of the content system: the tasks that peers describe,
// the requests for them and their results, and the task handler that the
// content system's internal object owns, which receives the task messages of
// peers and delivers their results to the waiting objects.
#pragma once

#include "cms/P2P/PeerDescription.h"
#include "cms/browser/core/jobs/ContentMetaTypes.h"

#include <QDomDocument>
#include <QDomElement>

#include <QEvent>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>

namespace cms {

class TaskJobType;
class TaskExtension;

// The content system's group id; empty before the start.
QString LocalGroupId();

// One task as a peer describes it: its job, its trigger and its extensions.
class TaskBrowserEdition {
public:
    explicit TaskBrowserEdition(const QDomElement& task);
    // Whether the task concerns the local peer.
    bool IsOwn() const;

    QString id;
    QString creatorPeerId;
    QString creatorGroupId;
    QString creatorPeerName;
    std::shared_ptr<TaskJobType> job;
    std::shared_ptr<TaskEventType> event;
    QList<std::shared_ptr<TaskExtension>> extensions;
    bool own = false;
};

struct TaskRequest {
    std::int32_t number = 0;
    QString peerId;  // empty: asked of every peer
    QString key;
};

struct TaskRequestState {
    bool closed = false;
    QPointer<QObject> receiver;
};

struct TaskResult {
    QList<std::shared_ptr<TaskBrowserEdition>> tasks;
    QString peerId;
};

using TaskResultList = QList<TaskResult>;

// Posted to the receiver of a request when a result for it arrived.
class TaskResultEvent : public QEvent {
public:
    static constexpr QEvent::Type EventType = QEvent::User;
    explicit TaskResultEvent(const QString& requestId) : QEvent(EventType), requestId(requestId) {}
    QString requestId;
};

// Appends a task query ("task" of type "query" with the keys) to node.
void TaskQuery(QDomNode& node, const QString& keys);

class TaskHandler : public QObject {
    Q_OBJECT

public:
    explicit TaskHandler(int value, QObject* parent = nullptr);
    int Value() const { return mValue; }
    // A task message of a peer.
    void ReceivedTask(const P2P::PeerDescription& peer, const QDomDocument& document);
    // The ';'-led keys of the open requests for a peer; the caller holds Mutex().
    QString CollectOpenKeys(const QString& peerId) const;

    // The tables, for the code that registers requests; guarded by Mutex().
    QMutex& Mutex() { return mMutex; }
    QHash<QString, std::shared_ptr<TaskResultList>> results;
    QHash<QString, QString> requestByKey;
    QMap<QString, std::shared_ptr<TaskRequest>> requests;
    QHash<std::int32_t, std::shared_ptr<TaskRequestState>> statesByNumber;
    QHash<QString, std::shared_ptr<TaskRequestState>> statesById;

signals:
    void ResultArrived();

private:
    void HandleResult(const P2P::PeerDescription& peer, const QDomElement& root);

    const int mValue;
    mutable QMutex mMutex;
};

}  // namespace cms
