#include "cms/browser/core/peers/PeerManager.h"

#include "cms/P2P/NetworkThread.h"
#include "cms/browser/core/config/SecurityManager.h"
#include "cms/browser/core/peers/ContentProvider.h"
#include "cms/browser/core/peers/CorePort.h"
#include "cms/browser/core/tree/ContentFilter.h"
#include "cms/browser/core/tree/DataRootPool.h"
#include "cms/browser/core/tree/FolderRegistry.h"
#include "cms/browser/core/tree/VersionNumber.h"

namespace cms {

namespace {

constexpr std::uint32_t kFlagBusy = 0x20;
constexpr std::uint32_t kFlagBelow13 = 0x8000;
constexpr std::uint32_t kFlag142 = 0x80000;
constexpr std::uint32_t kFlagMaxVersion = 0x100000;
constexpr std::uint32_t kFlagNotResponding = 0x200000;
constexpr std::uint32_t kVersionFlags = NodeFlag::Archaic | kFlagBelow13 | kFlag142 | kFlagMaxVersion;

const QString kPeerCategory = QStringLiteral("peer");
const QString kVPeerCategory = QStringLiteral("vpeer");

bool IsPeerNode(const Content& content)
{
    if (content.IsNull())
        return false;
    DataNodeLocker lock(content.GetNode());
    return CategoryOf(content->Info().type) == NodeCategory::Peer;
}

QString NodeIdOf(const Content& content)
{
    if (content.IsNull())
        return QString();
    DataNodeLocker lock(content.GetNode());
    return content->Info().id;
}

std::uint32_t FlagsOf(const Content& content)
{
    DataNodeLocker lock(content.GetNode());
    return content->Info().flags;
}

const ContentFilter& PeerCategoryFilter()
{
    static const ContentFilter filter = [] {
        ContentFilter f;
        f.AddType(0x2FFFFFF);
        f.stateMask = 0xFFFFFFFFu;
        return f;
    }();
    return filter;
}

}  // namespace

PeerManager::PeerManager(DataRootPool* pool, SecurityManager* security, P2P::NetworkThread* network,
                         FolderRegistry* folders, QObject* parent)
    : PeerManager(
          pool, security,
          [network](const QString& peerId) {
              return network ? network->getPeerDescriptionFromPeerID(peerId) : PeerDescription();
          },
          folders, parent)
{
}

PeerManager::PeerManager(DataRootPool* pool, SecurityManager* security, DescriptionLookup network,
                         FolderRegistry* folders, QObject* parent)
    : QObject(parent), mPool(pool), mSecurity(security), mNetwork(std::move(network)), mFolders(folders)
{
}

PeerManager::~PeerManager()
{
    QList<Content> nodes;
    {
        QReadLocker lock(&mPeersLock);
        nodes = mPeers.values();
    }
    // Peer nodes may now go without the tree's warning.
    for (const Content& node : nodes) {
        DataNodeLocker lock(node.GetNode());
        node->SetFlags(node->Info().flags | NodeFlag::Internal);
    }
}

PeerManager& PeerManager::Instance()
{
    if (SystemParts* sys = CorePort::Get().StartedSystem())
        if (PeerManager* started = sys->GetPeerManager())
            return *started;
    static PeerManager detached(nullptr, nullptr, DescriptionLookup(), nullptr);
    return detached;
}

Content PeerManager::FindPeerByIp(const QString& address) const
{
    if (!mPool) {
        Log::Write(QStringLiteral("PeerManager::FindPeerByIp('%1'): the peer list is not available yet, no peer found")
                       .arg(address),
                   kPeerCategory, LogLevel::Warning);
        return Content();
    }
    return FindByIp(address);
}

PeerDescription PeerManager::NetworkDescription(const QString& peerId) const
{
    return mNetwork ? mNetwork(peerId) : PeerDescription();
}

QList<Content> PeerManager::PeerNodes() const
{
    QReadLocker lock(&mPeersLock);
    return mPeers.values();
}

Content PeerManager::FindById(const QString& peerId) const
{
    QReadLocker lock(&mPeersLock);
    return mPeers.value(peerId);
}

Content PeerManager::GetLocalPeer() const
{
    QReadLocker lock(&mPeersLock);
    return mLocalPeer;
}

Content PeerManager::FindByIp(const QString& address) const
{
    QReadLocker lock(&mPeersLock);
    for (auto it = mPeers.constBegin(); it != mPeers.constEnd(); ++it) {
        DataNodeLocker nodeLock(it.value().GetNode());
        if (it.value()->GetAttribute(QStringLiteral("Ip")) == address)
            return it.value();
    }
    return Content();
}

Content PeerManager::FindByPeerName(const QString& name) const
{
    QList<Content> found;
    {
        QReadLocker lock(&mPeersLock);
        for (auto it = mPeers.constBegin(); it != mPeers.constEnd(); ++it) {
            DataNodeLocker nodeLock(it.value().GetNode());
            if (it.value()->GetAttribute(QStringLiteral("PeerName")) == name && !found.contains(it.value()))
                found << it.value();
        }
    }
    if (found.size() == 1)
        return found.first();
    if (found.size() > 1)
        Log::Write(QStringLiteral("PeerManager - FindByPeerName: peers with same name!"), kPeerCategory,
                   LogLevel::Warning);
    return Content();
}

Content PeerManager::FindPeerOfContent(const Content& content) const
{
    if (content.IsNull())
        return Content();
    QString peerId;
    {
        DataNodeLocker lock(content.GetNode());
        peerId = content->GetAttribute(QStringLiteral("PeerId"));
    }
    return FindById(peerId);
}

bool PeerManager::IsInVirtualPeer(const Content& content) const
{
    const Content host = content.GetParent(PeerCategoryFilter(), ContentFilter::AcceptNone);
    return host != FindPeerOfContent(content);
}

void PeerManager::UpdatePeer(const PeerDescription& description)
{
    if (!SecurityManager::IsValidPeer(description))
        return;
    const QString& type = description.getType();
    if (type != QLatin1String("Manager") && type != QLatin1String("Agent"))
        return;
    // A state outside the four known ones would leave a node behind that no
    // table knows: refuse the description before anything is made.
    const std::int32_t state = description.getState().value();
    if (state < P2P::PeerState::Offline || state > P2P::PeerState::Busy) {
        Log::Write(QStringLiteral("PeerManager - UpdatePeer: description of peer %1 has the invalid state %2; ignored")
                       .arg(description.getId())
                       .arg(state),
                   kPeerCategory, LogLevel::Warning);
        return;
    }

    Content node = FindById(description.getId());
    Outcome outcome;
    if (description.isSameMachine())
        outcome = UpdateLocalPeer(description, node);
    else if (node.IsNull())
        outcome = AddPeer(description, node);
    else
        outcome = UpdatePeerNode(description, node);
    if (node.IsNull())
        return;

    const std::uint32_t result =
        mSecurity ? mSecurity->EvaluatePeer(description, node) : static_cast<std::uint32_t>(Security::ResultOpen);
    if (result & Security::ChangeMask)
        outcome = Updated;
    bool accessible;
    {
        DataNodeLocker lock(node.GetNode());
        accessible = node->Info().state == DataNodeInfo::Accessible;
    }
    if (!Security::IsAccessible(result) && !accessible && !(result & Security::ChangeMask))
        outcome = Nothing;

    switch (outcome) {
    case Online:
        if (!description.getVirtualAgentMounts().isEmpty()) {
            UpdateVirtualMountedPeerMap(description);
            DoMountVPeers(description, node, Side::Host);
        }
        DoMountVPeers(description, node, Side::Agent);
        node->SetFlagsRecursive(NodeFlag::Offline, 0, false);
        emit PeerChangedOnline(node);
        break;
    case Offline:
        TakeVPeersOffline(description, node);
        DropVPeerStorage(description);
        {
            DataNodeLocker lock(node.GetNode());
            node->SetFlags(node->Info().flags | NodeFlag::Offline);
        }
        node->SetStateRecursive(DataNodeInfo::NotAccessible, 0, NodeFlag::Offline, true, false);
        emit PeerChangedOffline(node);
        break;
    case Updated:
        emit PeerUpdated(node);
        break;
    case Nothing:
        break;
    }
}

PeerManager::Outcome PeerManager::AddPeer(const PeerDescription& description, Content& node)
{
    if (!mPool)
        return Nothing;
    if (!CreatePeerNode(mPool->GetBrowseRoot(), description, node))
        return Nothing;
    QWriteLocker lock(&mPeersLock);
    mPeers.insert(description.getId(), node);
    return Online;
}

PeerManager::Outcome PeerManager::UpdatePeerNode(const PeerDescription& description, const Content& node)
{
    const bool wasOffline = FlagsOf(node) & NodeFlag::Offline;
    if (!ApplyPeerDescription(description, node))
        return Nothing;
    const bool isOffline = FlagsOf(node) & NodeFlag::Offline;
    if (isOffline)
        return Offline;
    return wasOffline ? Online : Updated;
}

PeerManager::Outcome PeerManager::UpdateLocalPeer(const PeerDescription& description, Content& node)
{
    if (!node.IsNull())
        return UpdatePeerNode(description, node);
    const Content local = GetLocalPeer();
    if (local.IsNull()) {
        const Outcome outcome = AddPeer(description, node);
        if (node.IsNull())
            return outcome;
        {
            QWriteLocker lock(&mPeersLock);
            mLocalPeer = node;
        }
        emit LocalPeerChanged();
        return outcome;
    }
    // The local peer's id changed: the same node, reached under both ids.
    node = local;
    const Outcome outcome = UpdatePeerNode(description, node);
    QWriteLocker lock(&mPeersLock);
    mPeers.insert(description.getId(), node);
    return outcome;
}

bool PeerManager::CreatePeerNode(const Content& parent, const PeerDescription& description, Content& node)
{
    if (parent.IsNull())
        return false;
    DataNodeInfo info(NodeType::Peer, description.getId(), description.getName().toLower(), description.getName());
    info.flags = 0;
    info.state = DataNodeInfo::NotAccessible;
    node = parent->CreateChild(info);
    if (node.IsNull())
        return false;
    {
        DataNodeLocker lock(node.GetNode());
        if (description.isSameMachine())
            node->SetFlags(node->Info().flags | NodeFlag::Local);
        node->Attributes().insert(QStringLiteral("FolderCount"), QStringLiteral("-1"));
        node->Attributes().insert(QStringLiteral("ContentCount"), QStringLiteral("0"));
    }
    return ApplyPeerDescription(description, node);
}

bool PeerManager::ApplyPeerDescription(const PeerDescription& description, const Content& node)
{
    if (node.IsNull())
        return false;
    const QString& name = description.getName();
    DataNodeLocker lock(node.GetNode());
    node->SetNames(description.getId(), name.toLower(), name);
    QHash<QString, QString>& attributes = node->Attributes();
    attributes.insert(QStringLiteral("Name"), name);
    attributes.insert(QStringLiteral("FileName"), name);
    attributes.insert(QStringLiteral("PeerName"), name);
    attributes.insert(QStringLiteral("PeerId"), description.getId());
    attributes.insert(QStringLiteral("Version"), description.getVersion());
    attributes.insert(QStringLiteral("MachineId"), description.getMachineId());
    attributes.insert(QStringLiteral("GroupId"), description.getGroupId());
    attributes.insert(QStringLiteral("Ip"), description.getIp());

    std::uint32_t flags = node->Info().flags & ~kVersionFlags;
    const VersionNumber version = VersionNumber::FromString(description.getVersion());
    if (version < VersionNumber(1, 2, 0, 0)) {
        flags |= NodeFlag::Archaic;
        attributes.insert(QStringLiteral("FolderId"), QStringLiteral("0"));
        if (mFolders)
            mFolders->Get(description.getId()).Register(node);
    }
    if (version < VersionNumber(1, 3, 0, 0))
        flags |= kFlagBelow13;
    if (version >= VersionNumber(1, 4, 2, 0))
        flags |= kFlag142;
    if (version >= VersionNumber(2147483647, 2147483647, 2147483647, 2147483647))
        flags |= kFlagMaxVersion;

    switch (description.getState().value()) {
    case P2P::PeerState::Online:
        flags &= ~(kFlagBusy | NodeFlag::Offline | kFlagNotResponding);
        break;
    case P2P::PeerState::Offline:
        flags = (flags & ~(kFlagBusy | kFlagNotResponding)) | NodeFlag::Offline;
        break;
    case P2P::PeerState::Busy:
        flags = (flags & ~(NodeFlag::Offline | kFlagNotResponding)) | kFlagBusy;
        break;
    case P2P::PeerState::NotResponding:
        flags = (flags & ~(kFlagBusy | NodeFlag::Offline)) | kFlagNotResponding;
        break;
    default:
        node->SetFlags(flags);
        return false;
    }
    node->SetFlags(flags);
    return true;
}

// --- Virtual peers ----------------------------------------------------------

QSet<QString> PeerManager::GetMountedOnlineAgents(const QString& hostId) const
{
    QSet<QString> online;
    QReadLocker lock(&mVPeerLock);
    for (const QString& agentId : mMountMap.value(hostId)) {
        const Content agent = FindById(agentId);
        if (agent.IsNull())
            continue;
        DataNodeLocker nodeLock(agent.GetNode());
        if (agent->Info().state == DataNodeInfo::Accessible && !(agent->Info().flags & NodeFlag::Offline))
            online.insert(agentId);
    }
    return online;
}

QHash<QString, Content> PeerManager::GetVPeers(const Content& peer) const
{
    const QString id = NodeIdOf(peer);
    QReadLocker lock(&mVPeerLock);
    return mVPeerStorage.value(id);
}

QHash<QString, Content> PeerManager::GetHostsMounting(const Content& agent) const
{
    const QString id = NodeIdOf(agent);
    QHash<QString, Content> hosts;
    QReadLocker lock(&mVPeerLock);
    for (const QString& hostId : mMountedMap.value(id)) {
        const Content host = FindById(hostId);
        if (!host.IsNull())
            hosts.insert(hostId, host);
    }
    return hosts;
}

QList<Content> PeerManager::GetVPeersOf(const Content& agent) const
{
    const QString id = NodeIdOf(agent);
    QList<Content> mirrors;
    for (const Content& host : GetHostsMounting(agent)) {
        Content child;
        if (host.FindChild(id, child))
            mirrors << child;
    }
    return mirrors;
}

void PeerManager::UpdateVirtualMountedPeerMap(const PeerDescription& host)
{
    QWriteLocker lock(&mVPeerLock);
    QSet<QString>& mounts = mMountMap[host.getId()];
    for (const QString& agentId : host.getVirtualAgentMounts()) {
        mounts.insert(agentId);
        mMountedMap[agentId].insert(host.getId());
    }
}

bool PeerManager::FindPeerChild(const Content& host, const QString& agentId, Content& child)
{
    return IsPeerNode(host) && host.FindChild(agentId, child) && IsPeerNode(child);
}

void PeerManager::DoMountVPeers(const PeerDescription& description, const Content& node, Side side)
{
    if (side == Side::Host && description.getVirtualAgentMounts().isEmpty())
        return;
    QSet<QString> partners;
    {
        QReadLocker lock(&mVPeerLock);
        const auto& table = side == Side::Host ? mMountMap : mMountedMap;
        const auto entry = table.constFind(description.getId());
        if (entry != table.constEnd())
            partners = entry.value();
        else if (side == Side::Host)
            Log::Write(QStringLiteral("PeerManager - DoMountVPeers: peer description and vpeermap not consistent!"),
                       kVPeerCategory, LogLevel::Warning);
    }
    for (const QString& partner : partners) {
        const Content host = side == Side::Host ? node : FindById(partner);
        const Content agent = side == Side::Host ? FindById(partner) : node;
        const QString agentId = side == Side::Host ? partner : description.getId();
        Content mirror;
        if (FindPeerChild(host, agentId, mirror)) {
            // The Agent is back: its mirror is no longer offline.
            if (!agent.IsNull() && !(FlagsOf(agent) & NodeFlag::Offline) && (FlagsOf(mirror) & NodeFlag::Offline)) {
                mirror->SetFlagsRecursive(NodeFlag::Offline, 0, false);
                DataNodeLocker lock(mirror.GetNode());
                mirror->SetState(DataNodeInfo::Busy);
            }
            if (!agent.IsNull())
                PutVPeerIntoStorage(host, mirror);
            RequestDirList(mirror);
            continue;
        }
        Content vpeer;
        if (CreateVPeer(host, agent, vpeer)) {
            PutVPeerIntoStorage(host, vpeer);
            RequestDirList(vpeer);
        } else {
            Log::Write(QStringLiteral("PeerManager - DoMountVPeers: creation of vpeer failed!"), kVPeerCategory,
                       LogLevel::Warning);
        }
    }
}

bool PeerManager::CreateVPeer(const Content& host, const Content& agent, Content& vpeer)
{
    if (!IsPeerNode(host) || !IsPeerNode(agent))
        return false;
    const PeerDescription description = NetworkDescription(NodeIdOf(agent));
    if (description.getType().isEmpty())
        return false;
    if (!CreatePeerNode(host, description, vpeer)) {
        if (!vpeer.IsNull()) {
            // A half-made mirror is not left as a peer the tree warns about.
            DataNodeLocker lock(vpeer.GetNode());
            vpeer->SetFlags(vpeer->Info().flags | NodeFlag::Internal);
        }
        return false;
    }
    DataNodeLocker lock(vpeer.GetNode());
    vpeer->SetFlags(vpeer->Info().flags | NodeFlag::Internal);
    vpeer->SetState(DataNodeInfo::Busy);
    return true;
}

void PeerManager::PutVPeerIntoStorage(const Content& host, const Content& vpeer)
{
    const QString hostId = NodeIdOf(host);
    const QString vpeerId = NodeIdOf(vpeer);
    QWriteLocker lock(&mVPeerLock);
    mVPeerStorage[hostId].insert(vpeerId, vpeer);
}

void PeerManager::TakeVPeersOffline(const PeerDescription& description, const Content& node)
{
    for (const Content& host : GetHostsMounting(node)) {
        Content mirror;
        if (!FindPeerChild(host, description.getId(), mirror))
            continue;
        mirror->SetStateRecursive(DataNodeInfo::NotAccessible, 0, NodeFlag::Offline, false, false);
        const DataNodeShellList children =
            collectFilteredNodes(mirror.GetNode(), ContentFilter::AcceptAll, ContentFilter::HiddenFromParent);
        for (const DataNodeShell& shell : children)
            emit ContentProvider::Instance().Signals().PushUpdatedContent(MutableContent(Content(shell)));
        QWriteLocker lock(&mVPeerLock);
        const auto entry = mVPeerStorage.find(NodeIdOf(host));
        if (entry != mVPeerStorage.end() && !entry->isEmpty())
            entry->remove(description.getId());
    }
}

void PeerManager::DropVPeerStorage(const PeerDescription& description)
{
    QWriteLocker lock(&mVPeerLock);
    const auto entry = mVPeerStorage.find(description.getId());
    if (entry != mVPeerStorage.end() && !entry->isEmpty())
        mVPeerStorage.erase(entry);
}

void PeerManager::RequestDirList(const Content& content) const
{
    ContentProvider::Instance().RequestDirList(content);
}

// --- PeerResolver ------------------------------------------------------------

PeerResolver::PeerResolver(PeerManager* manager, QObject* parent) : QObject(parent), mManager(manager) {}

void PeerResolver::OnPeerUpdate(const PeerDescription& rPeerDescription)
{
    mManager->UpdatePeer(rPeerDescription);
}

void PeerResolver::OnAllPeersUpdate()
{
    // Every known peer once more, with the network's current description.
    for (const Content& node : mManager->PeerNodes())
        mManager->UpdatePeer(mManager->NetworkDescription(NodeIdOf(node)));
}

}  // namespace cms
