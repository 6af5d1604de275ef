// Task records and the task handler: "result" messages of peers become task
// records delivered to the objects that wait for them, "update" messages ask
// the peer again about every open request.
#include "cms/browser/core/tasks/TaskRecords.h"

#include "cms/browser/core/jobs/TaskTypes.h"
#include "cms/browser/core/peers/ContentProvider.h"
#include "cms/browser/core/peers/CorePort.h"
#include "cms/browser/core/tree/Log.h"

#include <QCoreApplication>

namespace cms {

// The group is the network identity, asked for on every call and not cached here.
QString LocalGroupId()
{
    return CorePort::Get().NetworkIdentity();
}

namespace {

// The id of the local peer's node; empty when there is none.
QString LocalPeerId()
{
    const Content local = ContentProvider::Instance().GetLocalPeer();
    if (local.IsNull())
        return QString();
    // The node's description is read only between lock and unlock; the id is held in a local, so
    // it can be returned after the unlock.
    local.LockNode();
    const QString id = local->Info().id;
    local->Unlock();
    return id;
}

}  // namespace

// Members are initialised in the order of their declaration, not of this list. The group id falls
// back to the creator's peer id, so that member must stay declared before it. A missing job or
// event child leaves the pointer null.
TaskBrowserEdition::TaskBrowserEdition(const QDomElement& task)
    : id(task.attribute(QStringLiteral("id"))),
      creatorPeerId(task.attribute(QStringLiteral("creatorpeerid"))),
      creatorGroupId(task.attribute(QStringLiteral("creatorgroupid"), creatorPeerId)),
      creatorPeerName(task.attribute(QStringLiteral("creatorpeername"))),
      job(TaskJobType::Create(task.firstChildElement(QStringLiteral("job")))),
      event(TaskEventType::Create(task.firstChildElement(QStringLiteral("event"))))
{
    // The first "extension" is the start, or the first "duration" when there is none. From there
    // every following sibling is taken whatever its name, so an unknown element adds a null entry:
    // extension, note gives two entries, the second null.
    QDomElement extension = task.firstChildElement(QStringLiteral("extension"));
    if (extension.isNull())
        extension = task.firstChildElement(QStringLiteral("duration"));
    for (; !extension.isNull(); extension = extension.nextSiblingElement())
        extensions << TaskExtension::Create(extension);
    // Has to come last, because it reads the ids and the job set above.
    own = IsOwn();
}

// The creator and the job's peers are compared with the local peer's id:
// peers name themselves by id in these fields.
bool TaskBrowserEdition::IsOwn() const
{
    // Empty when there is no local peer. The checks for empty below keep a task without a creator
    // from matching a missing local id.
    const QString local = LocalPeerId();
    if (!local.isEmpty() && creatorPeerId == local)
        return true;
    const QString group = LocalGroupId();
    if (!group.isEmpty() && creatorGroupId == group)
        return true;
    // Either end of the job is enough: a copy from a foreign peer to the local one counts as own.
    if (job && !local.isEmpty())
        return job->GetTargetPeerId() == local || job->GetSourcePeerId() == local;
    return false;
}

void TaskQuery(QDomNode& node, const QString& keys)
{
    // A document node has no owner document, so it is used itself; for any other node the new
    // element is made by the document the node belongs to.
    QDomDocument document = node.isDocument() ? node.toDocument() : node.ownerDocument();
    QDomElement query = document.createElement(QStringLiteral("task"));
    query.setAttribute(QStringLiteral("type"), QStringLiteral("query"));
    query.setAttribute(QStringLiteral("key"), keys);
    node.appendChild(query);
}

TaskHandler::TaskHandler(int value, QObject* parent) : QObject(parent), mValue(value) {}

// Reads the tables without locking, so the caller must hold the mutex. Requests bound to another
// peer, without a key, closed or without a state are left out; open keys k1 and k2 give ";k1;k2",
// none gives an empty text.
QString TaskHandler::CollectOpenKeys(const QString& peerId) const
{
    QString keys;
    for (const std::shared_ptr<TaskRequest>& request : requests) {
        if (!request || (!request->peerId.isEmpty() && request->peerId != peerId) || request->key.isEmpty())
            continue;
        const std::shared_ptr<TaskRequestState> state = statesByNumber.value(request->number);
        if (state && !state->closed)
            keys += QLatin1Char(';') + request->key;
    }
    return keys;
}

void TaskHandler::ReceivedTask(const P2P::PeerDescription& peer, const QDomDocument& document)
{
    const QDomElement root = document.documentElement();
    if (root.isNull() || root.tagName() != QLatin1String("task")) {
        Log::Write(QStringLiteral("TaskHandler - ReceivedTask: unreadable task message of peer %1 ignored")
                       .arg(peer.getId()),
                   QStringLiteral("system"), LogLevel::Warning);
        return;
    }
    const QString type = root.attribute(QStringLiteral("type"));
    if (type == QLatin1String("update")) {
        // Held to the end of this branch, so a slot connected directly to the signal runs with the
        // mutex locked.
        QMutexLocker guard(&mMutex);
        const QString keys = CollectOpenKeys(peer.getId());
        if (keys.isEmpty())
            return;
        // The constructor with a name creates the document node at once. A default-constructed
        // document is a null node, and TaskQuery could append nothing to it. The braces keep the
        // line from being read as a function declaration.
        QDomDocument query{QString()};
        TaskQuery(query, keys);
        emit ContentProvider::Instance().SendQuery(peer.getId(), query);
    } else if (type == QLatin1String("result")) {
        HandleResult(peer, root);
    }
}

void TaskHandler::HandleResult(const P2P::PeerDescription& peer, const QDomElement& root)
{
    // Key lists may begin with a semicolon, as those of CollectOpenKeys do; skipping empty parts
    // keeps that from becoming an empty key.
    const QStringList keys = root.attribute(QStringLiteral("key")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (keys.isEmpty())
        return;
    // Built once and before the mutex is taken, because making the records locks the local peer's
    // node. The requests named in the message then share the same task records.
    TaskResult result;
    result.peerId = peer.getId();
    for (QDomElement task = root.firstChildElement(QStringLiteral("task")); !task.isNull();
         task = task.nextSiblingElement(QStringLiteral("task")))
        result.tasks << std::make_shared<TaskBrowserEdition>(task);

    for (const QString& key : keys) {
        // Locked anew for each key, so other threads can get in between two deliveries.
        QMutexLocker guard(&mMutex);
        // An unknown key gives an empty id, for which no state is found, and is skipped like a
        // closed request.
        const QString requestId = requestByKey.value(key);
        const std::shared_ptr<TaskRequestState> state = statesById.value(requestId);
        if (!state || state->closed)
            continue;
        // The lookup adds a null pointer when the request has no list yet, which is filled next.
        // The reference is used only while the lock is held.
        std::shared_ptr<TaskResultList>& list = results[requestId];
        if (!list)
            list = std::make_shared<TaskResultList>();
        // Stored before the event is posted, so the result is there when the receiver, possibly in
        // another thread, handles it. The event carries just the request id, and Qt deletes it
        // after delivery.
        list->append(result);
        // A receiver destroyed before delivery gets nothing.
        if (QObject* receiver = state->receiver.data())
            QCoreApplication::postEvent(receiver, new TaskResultEvent(requestId));
    }
}

}  // namespace cms
