/*
 * Judges a peer by its two group names against this machine's, and turns the verdict into flag
 * bits and an access state on the peer's node and its subtree. The flags already on the node serve
 * as the memory of the last verdict, from which the change bits are derived. A local description
 * can replace the own net group, which then asks for all peers to be judged again. A separate
 * delegate matches one awaited key-store answer by its key.
 */
#include "cms/browser/core/config/SecurityManager.h"

#include "cms/browser/core/tree/Log.h"
#include "qemconfig/libqemconfig/ConfigFiles.h"
#include "qemconfig/libqemconfig/ConfigHandlerBase.h"
#include "qemconfig/libqemconfig/ConfigRecords.h"

#include <QDomDocument>
#include <QMutexLocker>

namespace cms {

namespace {

using namespace Security;

// The tests run from weakest to strongest relation, and a peer without a net group is open even in
// a foreign administration group. Change bits appear only on a node judged before: one marked
// SecRestricted whose net group now matches gives ResultSameAdminGroup, ResultSameNetGroup and
// ChangedToSameNetGroup.
std::uint32_t Evaluate(const PeerSecurityContext& peer, const QString& adminGroup, const QString& netGroup,
                       std::uint32_t flagsBefore)
{
    // SecurityBits sets open, restricted or same-net for every verdict, so none of these bits
    // means the node was never judged.
    const bool first = (flagsBefore & (SecOpen | SecRestricted | SecSameAdminGroup | SecSameNetGroup)) == 0;
    const bool wasOpen = flagsBefore & SecOpen;
    const bool wasSameNet = flagsBefore & SecSameNetGroup;
    const bool wasRestricted = flagsBefore & SecRestricted;
    const std::uint32_t toOpen = (first || wasOpen) ? 0u : static_cast<std::uint32_t>(ChangedToOpen);
    const std::uint32_t toRestricted = (first || wasRestricted) ? 0u : static_cast<std::uint32_t>(ChangedToRestricted);
    const std::uint32_t toSameNet = (first || wasSameNet) ? 0u : static_cast<std::uint32_t>(ChangedToSameNetGroup);

    if (peer.adminGroup.isEmpty())
        return ResultOpen | toOpen;
    if (peer.adminGroup != adminGroup) {
        if (peer.netGroup.isEmpty())
            return ResultOpen | ResultForeignAdminGroup | toOpen;
        // The net groups are not compared here: an equal net group name under another
        // administration group gives no access.
        return ResultForeignAdminGroup | toRestricted;
    }
    if (peer.netGroup.isEmpty())
        return ResultOpen | ResultSameAdminGroup | toOpen;
    if (peer.netGroup == netGroup)
        return ResultSameAdminGroup | ResultSameNetGroup | toSameNet;
    return ResultSameAdminGroup | toRestricted;
}

// Change bits are ignored. ResultSameAdminGroup alone gives SecRestricted, SecSameAdminGroup and
// SecAdminGroup, that is 0x820400.
std::uint32_t SecurityBits(std::uint32_t result)
{
    std::uint32_t bits = 0;
    if (result & ResultOpen)
        bits |= SecOpen;
    if (!(result & (ResultOpen | ResultSameNetGroup)))
        bits |= SecRestricted;
    if (result & ResultSameAdminGroup)
        bits |= SecSameAdminGroup;
    if (result & ResultSameNetGroup)
        bits |= SecSameNetGroup;
    if (result & (ResultForeignAdminGroup | ResultSameAdminGroup))
        bits |= SecAdminGroup;
    return bits;
}

}  // namespace

SecurityManager::SecurityManager()
{
    ReadSettings(QemConfig::GetConfigFilePath(5, 1));
}

SecurityManager::SecurityManager(const QString& netGroupFile)
{
    ReadSettings(netGroupFile);
}

SecurityManager::~SecurityManager() = default;

void SecurityManager::SetNetGroupSink(NetGroupSink sink)
{
    QMutexLocker locker(&mMutex);
    mNetGroupSink = std::move(sink);
}

void SecurityManager::ReadSettings(const QString& netGroupFile)
{
    QemConfig::ConfigHandlerBase handler(netGroupFile, 1.1, 0);
    const auto settings = std::make_shared<QemConfig::ConfigNetGroup>();
    handler.loadSettings(settings);
    // The file is loaded before the lock is taken, so readers of the groups do not wait for it.
    QMutexLocker locker(&mMutex);
    mAdminGroup = settings->id();
    mNetGroup = settings->name();
}

Security::Result SecurityManager::EvaluatePeer(const PeerSecurityContext& peer, const MutableContent& node)
{
    DataNode* const dataNode = node.GetNode();
    QString adminGroup, netGroup;
    {
        QMutexLocker locker(&mMutex);
        adminGroup = mAdminGroup;
        netGroup = mNetGroup;
    }
    std::uint32_t result = 0;
    if (node.IsNull()) {
        // The shared null node is never marked: the peer counts as new.
        Log::Write(QStringLiteral("SecurityManager - EvaluatePeer: no node for the peer; no node marked"),
                   QStringLiteral("system"), LogLevel::Warning);
        result = Evaluate(peer, adminGroup, netGroup, 0);
    } else {
        // Held from reading the old flags to writing the new ones, so no other verdict slips in
        // between. ApplyResultToNode locks the same node again, which relies on the node lock
        // being re-entrant.
        DataNodeLocker locker(dataNode);
        result = Evaluate(peer, adminGroup, netGroup, dataNode->Info().flags);
        ApplyResultToNode(node, static_cast<Security::Result>(result));
        if (result & ResultSameAdminGroup)
            dataNode->Attributes().insert(QStringLiteral("NetGroup"), peer.netGroup);
        dataNode->SetState(IsAccessible(result) ? DataNodeInfo::Accessible : DataNodeInfo::NotAccessible);
    }

    // This machine's own description with another net group: take it over.
    // The signals go out after the node is released.
    bool changed = false;
    if (peer.isLocal) {
        QMutexLocker locker(&mMutex);
        // Comparing and replacing under one lock lets only one of two threads with the same new
        // group report the change.
        if (peer.netGroup != mNetGroup) {
            mNetGroup = peer.netGroup;
            adminGroup = mAdminGroup;
            netGroup = mNetGroup;
            changed = true;
        }
    }
    if (changed) {
        // The sink is copied and called without the lock, so it may itself call adminGroup() or
        // netGroup(), which take the same non-recursive mutex.
        NetGroupSink sink;
        {
            QMutexLocker locker(&mMutex);
            sink = mNetGroupSink;
        }
        if (sink)
            sink(adminGroup, netGroup);
        emit ScheduleEvaluationForAllPeers();
    }
    // Still the verdict against the old net group; after a takeover the scheduled evaluation
    // brings the new one.
    return static_cast<Security::Result>(result);
}

void SecurityManager::ApplyResultToNode(const MutableContent& node, Security::Result result)
{
    if (node.IsNull())
        return;  // the shared null node is never marked
    DataNode* const dataNode = node.GetNode();
    const std::uint32_t bits = SecurityBits(result);
    DataNodeLocker locker(dataNode);
    // Only the security bits are replaced; the node's other flags survive.
    dataNode->SetFlags((dataNode->Info().flags & ~SecMask) | bits);
    dataNode->SetStateRecursive(IsAccessible(result) ? DataNodeInfo::Accessible : DataNodeInfo::NotAccessible, SecMask,
                                bits, true, true);
}

QString SecurityManager::adminGroup() const
{
    QMutexLocker locker(&mMutex);
    return mAdminGroup;
}

QString SecurityManager::netGroup() const
{
    QMutexLocker locker(&mMutex);
    return mNetGroup;
}

struct KeyStoreDelegate::Members {
    QDomDocument request;  // kept for the requester
    QDomDocument answer;   // the payload of the last accepted answer
    QString requestText;   // kept for the requester
    QString awaitedKey;
    mutable QMutex mutex;  // the flags, the key and the answer
    bool waiting = false;
    bool expectOk = false;
};

KeyStoreDelegate::KeyStoreDelegate() : mMembers(new Members) {}

KeyStoreDelegate::~KeyStoreDelegate()
{
    delete mMembers;
}

// A new expectation replaces the previous one, but the previous answer stays readable until
// another is accepted, so check IsWaiting before using Answer.
void KeyStoreDelegate::ExpectAnswer(const QString& key, bool expectOk)
{
    QMutexLocker locker(&mMembers->mutex);
    mMembers->awaitedKey = key;
    mMembers->expectOk = expectOk;
    mMembers->waiting = true;
}

bool KeyStoreDelegate::IsWaiting() const
{
    QMutexLocker locker(&mMembers->mutex);
    return mMembers->waiting;
}

QDomDocument KeyStoreDelegate::Answer() const
{
    QMutexLocker locker(&mMembers->mutex);
    return mMembers->answer;
}

void KeyStoreDelegate::OnKeyStoreResult(const QString&, const QDomDocument& answer)
{
    QString key;
    bool expectOk;
    {
        QMutexLocker locker(&mMembers->mutex);
        if (!mMembers->waiting)
            return;
        key = mMembers->awaitedKey;
        expectOk = mMembers->expectOk;
    }
    const QDomElement result = answer.firstChildElement();
    // An answer with another key does not end the wait; the request stays open for the right one.
    if (result.isNull() || result.attribute(QStringLiteral("key")) != key)
        return;
    // A refusal is not stored either: the request goes on waiting.
    if (expectOk && !result.text().startsWith(QLatin1String("ok")))
        return;
    QDomDocument payload;
    const QDomElement first = result.firstChildElement();
    // Nodes belong to their document, so the element is imported before it becomes the payload's
    // root. An answer without a child element gives an empty payload and still ends the wait.
    if (!first.isNull())
        payload.appendChild(payload.importNode(first, true));
    QMutexLocker locker(&mMembers->mutex);
    // Answer and flag change under one lock, so whoever sees the wait ended also finds the
    // payload.
    mMembers->answer = payload;
    mMembers->waiting = false;
    mMembers->expectOk = false;
}

}  // namespace cms
