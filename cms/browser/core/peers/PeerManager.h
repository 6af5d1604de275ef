// cms::PeerManager: the peers of the peer network as nodes of the content
// tree, the local peer, and the virtual peers (mirrors of mounted Agents
// below the peers that mount them). cms::PeerResolver hands the peer
// descriptions of the network to the manager in the resolver thread.
#pragma once

#include "cms/P2P/PeerDescription.h"
#include "cms/browser/core/tree/DataNode.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QReadWriteLock>
#include <QSet>
#include <QString>

#include <functional>

namespace cms {

namespace P2P {
class NetworkThread;
}
using P2P::PeerDescription;

class DataRootPool;
class FolderRegistry;
class SecurityManager;

class PeerManager : public QObject {
    Q_OBJECT

public:
    // The network's current description of a peer id (empty type when the
    // network does not know it).
    using DescriptionLookup = std::function<PeerDescription(const QString& peerId)>;

    PeerManager(DataRootPool* pool, SecurityManager* security, P2P::NetworkThread* network, FolderRegistry* folders,
                QObject* parent = nullptr);
    PeerManager(DataRootPool* pool, SecurityManager* security, DescriptionLookup network, FolderRegistry* folders,
                QObject* parent = nullptr);
    ~PeerManager() override;

    // The peer manager of the started content system; before start-up a
    // manager that knows no peer (callers that must not start the content
    // system themselves use it).
    static PeerManager& Instance();
    // FindByIp; logs first when the content system has not started.
    Content FindPeerByIp(const QString& address) const;

    Content FindById(const QString& peerId) const;
    Content GetLocalPeer() const;
    Content FindByIp(const QString& address) const;
    // Null, after a warning, when two or more peers carry the name.
    Content FindByPeerName(const QString& name) const;
    Content FindPeerOfContent(const Content& content) const;
    bool IsInVirtualPeer(const Content& content) const;

    void UpdatePeer(const PeerDescription& description);

    // Virtual peers.
    QSet<QString> GetMountedOnlineAgents(const QString& hostId) const;
    QHash<QString, Content> GetVPeers(const Content& peer) const;
    QHash<QString, Content> GetHostsMounting(const Content& agent) const;
    QList<Content> GetVPeersOf(const Content& agent) const;

    // The network's current description of the peer.
    PeerDescription NetworkDescription(const QString& peerId) const;
    // A snapshot of the peer nodes.
    QList<Content> PeerNodes() const;

signals:
    void LocalPeerChanged();
    void PeerChangedOnline(const MutableContent& rPeer);
    void PeerChangedOffline(const MutableContent& rPeer);
    void PeerUpdated(const MutableContent& rPeer);

private:
    enum Outcome { Nothing = 0, Online = 1, Offline = 2, Updated = 3 };
    enum class Side { Host, Agent };

    Outcome AddPeer(const PeerDescription& description, Content& node);
    Outcome UpdatePeerNode(const PeerDescription& description, const Content& node);
    Outcome UpdateLocalPeer(const PeerDescription& description, Content& node);
    bool CreatePeerNode(const Content& parent, const PeerDescription& description, Content& node);
    bool ApplyPeerDescription(const PeerDescription& description, const Content& node);

    void UpdateVirtualMountedPeerMap(const PeerDescription& host);
    void DoMountVPeers(const PeerDescription& description, const Content& node, Side side);
    bool CreateVPeer(const Content& host, const Content& agent, Content& vpeer);
    void PutVPeerIntoStorage(const Content& host, const Content& vpeer);
    void TakeVPeersOffline(const PeerDescription& description, const Content& node);
    void DropVPeerStorage(const PeerDescription& description);
    // The child of the host with the Agent's id when it is of the peer
    // category.
    static bool FindPeerChild(const Content& host, const QString& agentId, Content& child);
    void RequestDirList(const Content& content) const;

    DataRootPool* const mPool;
    SecurityManager* const mSecurity;
    const DescriptionLookup mNetwork;
    FolderRegistry* const mFolders;
    mutable QReadWriteLock mPeersLock;
    mutable QReadWriteLock mVPeerLock;  // taken before mPeersLock, never while holding it
    QHash<QString, Content> mPeers;
    Content mLocalPeer;
    QHash<QString, QSet<QString>> mMountMap;    // host id -> Agent ids ("vpeermap")
    QHash<QString, QSet<QString>> mMountedMap;  // Agent id -> host ids
    QHash<QString, QHash<QString, Content>> mVPeerStorage;
};

class PeerResolver : public QObject {
    Q_OBJECT

public:
    explicit PeerResolver(PeerManager* manager, QObject* parent = nullptr);

public slots:
    void OnPeerUpdate(const PeerDescription& rPeerDescription);
    void OnAllPeersUpdate();

private:
    PeerManager* const mManager;
};

// The value that CMSystem::GetPeerManager returns: forwards to the manager.
class PeerManagerHandle {
public:
    explicit PeerManagerHandle(PeerManager* manager = nullptr) : mManager(manager) {}
    Content GetLocalPeer() const { return mManager->GetLocalPeer(); }
    Content FindById(const QString& peerId) const { return mManager->FindById(peerId); }
    Content FindByIp(const QString& address) const { return mManager->FindByIp(address); }
    Content FindByPeerName(const QString& name) const { return mManager->FindByPeerName(name); }
    bool IsInVirtualPeer(const Content& content) const { return mManager->IsInVirtualPeer(content); }
    QSet<QString> GetMountedOnlineAgents(const QString& hostId) const
    {
        return mManager->GetMountedOnlineAgents(hostId);
    }
    PeerManager* Manager() const { return mManager; }

private:
    PeerManager* mManager;
};

}  // namespace cms
