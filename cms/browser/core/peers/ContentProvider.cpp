#include "cms/browser/core/peers/ContentProvider.h"

#include "cms/P2P/MessageBlocks.h"
#include "cms/browser/core/config/ConfigObjects.h"
#include "cms/browser/core/config/ConfigStore.h"
#include "cms/browser/core/config/SecurityManager.h"
#include "cms/browser/core/peers/CorePort.h"
#include "cms/browser/core/peers/HeaderRequestListener.h"
#include "cms/browser/core/peers/PeerManager.h"
#include "cms/browser/core/tree/ContentDescription.h"
#include "cms/browser/core/tree/ContentFilter.h"
#include "cms/browser/core/tree/DataRootPool.h"
#include "cms/browser/core/tree/NodePathResolver.h"
#include "cms/browser/core/tree/VersionNumber.h"

#include <stdexcept>

namespace cms {

namespace {

const QString kSystem = QStringLiteral("system");
const QString kBrowseTo = QStringLiteral("browseto");

struct NodeFacts {
    QString id;
    QString name;
    std::uint32_t category = 0;
    std::uint32_t flags = 0;
    DataNodeInfo::eState state = DataNodeInfo::NotAccessible;
};

NodeFacts FactsOf(const Content& content)
{
    NodeFacts facts;
    if (content.IsNull())
        return facts;
    DataNodeLocker lock(content.GetNode());
    const DataNodeInfo& info = content->Info();
    facts.id = info.id;
    facts.name = info.name;
    facts.category = CategoryOf(info.type);
    facts.flags = info.flags;
    facts.state = info.state;
    return facts;
}

QString AttributeOf(const Content& content, const QString& key, const QString& defaultValue = QString())
{
    if (content.IsNull())
        return defaultValue;
    DataNodeLocker lock(content.GetNode());
    return content->GetAttribute(key, defaultValue);
}

bool IsInternal(std::uint32_t flags)
{
    return flags & (NodeFlag::Internal | NodeFlag::HiddenFromParent);
}

bool IsFolderOrPeer(std::uint32_t category)
{
    return category == NodeCategory::Folder || category == NodeCategory::Peer;
}

// False, after a warning naming the peer, for an answer without element.
bool HasElement(const char* slot, const PeerDescription& sender, const QDomDocument& document)
{
    if (!document.documentElement().isNull())
        return true;
    Log::Write(QStringLiteral("ContentProvider - %1: answer from peer %2 holds no XML element; ignored")
                   .arg(QLatin1String(slot), sender.getId()),
               kSystem, LogLevel::Warning);
    return false;
}

// A document whose root is `query` with the type, holding one element.
QDomDocument QueryWith(const QString& type, const QString& child, QDomElement* element)
{
    QDomDocument document;
    QDomElement query;
    P2P::buildQueryElement(document, query, type);
    *element = document.createElement(child);
    query.appendChild(*element);
    return document;
}

}  // namespace

ContentProvider& ContentProvider::Instance()
{
    static ContentProvider provider;
    return provider;
}

ContentProvider::ContentProvider() : QObject(nullptr)
{
    connect(&mContentSignals, &ContentSignals::PushNewContent, this, &ContentProvider::OnNewContent);
    connect(&mContentSignals, &ContentSignals::PushDeletedContent, this, &ContentProvider::OnDeletedContent);
    connect(&mContentSignals, &ContentSignals::PushUpdatedContent, this, &ContentProvider::OnUpdatedContent);
    connect(&mContentSignals, &ContentSignals::PushSearchUpdated, this, &ContentProvider::OnSearchUpdated);
}

ContentProvider::~ContentProvider() = default;

void ContentProvider::SetSysInternal(SysInternal* sys)
{
    SystemParts* parts = CorePort::Get().LiveParts(sys);
    if (!parts) {
        Log::Write(QStringLiteral("ContentProvider - SetSysInternal: sys is not valid! -> throwing exception!"),
                   kSystem, LogLevel::Critical);
        throw std::invalid_argument("Invalid argument: Sorry, sys is not valid!");
    }
    mpSys = parts;
    mpRootPool = parts->GetRootPool();
    if (mpRootPool->FindSearchRoot(QStringLiteral("0")).IsNull())
        mpRootPool->CreateSearchRoot();
    mpHeaderListener = parts->GetHeaderListener();
    connect(parts->GetPeerManager(), &PeerManager::LocalPeerChanged, this, &ContentProvider::LocalPeerChanged,
            Qt::UniqueConnection);
}

void ContentProvider::DetachSystem()
{
    mpSys = nullptr;
    mpRootPool = nullptr;
    mpHeaderListener = nullptr;
}

PeerManager* ContentProvider::Peers() const
{
    return mpSys ? mpSys->GetPeerManager() : nullptr;
}

Content ContentProvider::GetBrowseRoot() const
{
    return mpRootPool ? mpRootPool->GetBrowseRoot() : Content();
}

Content ContentProvider::GetLocalPeer() const
{
    return Peers() ? Peers()->GetLocalPeer() : Content();
}

Content ContentProvider::FindPeerById(const QString& peerId) const
{
    return Peers() ? Peers()->FindById(peerId) : Content();
}

Content ContentProvider::GetPeerOf(const Content& content) const
{
    if (content.IsNull())
        return Content();
    if (FactsOf(content).category == NodeCategory::Peer)
        return content;
    return Peers() ? Peers()->FindPeerOfContent(content) : Content();
}

// --- Queries and jobs --------------------------------------------------------

bool ContentProvider::SendBrowseQuery(const char* operation, const QString& path, const QString& peerId,
                                      bool checkDir)
{
    const QString p = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString prefix = QStringLiteral("ContentProvider - ") + QLatin1String(operation);
    QDomElement object;
    QDomDocument document = QueryWith(checkDir ? QStringLiteral("checkdir") : QStringLiteral("browseto"),
                                      QStringLiteral("object"), &object);
    const bool folder = checkDir || p.isEmpty() || p.endsWith(QLatin1Char('/'));
    object.setAttribute(folder ? QStringLiteral("folder") : QStringLiteral("content"), p);
    object.setAttribute(QStringLiteral("key"), p);

    const Content peer = peerId.isEmpty() ? GetLocalPeer() : FindPeerById(peerId);
    if (peer.IsNull()) {
        Log::Write(prefix + QStringLiteral(": peer does not exist. path=\"") + p + QStringLiteral("\", peerid=") +
                       peerId,
                   kBrowseTo, LogLevel::Warning);
        return false;
    }
    const NodeFacts facts = FactsOf(peer);
    if (checkDir) {
        const VersionNumber version = VersionNumber::FromString(AttributeOf(peer, QStringLiteral("Version")));
        if (version < VersionNumber(3, 1, 1, 2)) {
            Log::Write(prefix + QStringLiteral(": peer is too old, checkdir query is not supported yet!"), kBrowseTo,
                       LogLevel::Warning);
            return false;
        }
    }
    Log::Write(prefix + QStringLiteral(": peer=") + facts.name + QStringLiteral(", path=\"") + p +
                   QStringLiteral("\""),
               kBrowseTo, LogLevel::Log);
    emit SendQuery(facts.id, document);
    return true;
}

bool ContentProvider::BrowseTo(const QString& path, const QString& peerId)
{
    return SendBrowseQuery("BrowseTo", path, peerId, false);
}

bool ContentProvider::CheckDir(const QString& path, const QString& peerId)
{
    return SendBrowseQuery("CheckDir", path, peerId, true);
}

bool ContentProvider::Refresh(const Content& content)
{
    const NodeFacts facts = FactsOf(content);
    if (!IsFolderOrPeer(facts.category))
        return false;
    const bool isPeer = facts.category == NodeCategory::Peer;
    const QString peerId = AttributeOf(content, QStringLiteral("PeerId"), QStringLiteral("<invalid>"));

    QDomDocument document;
    if (facts.flags & NodeFlag::Archaic) {
        // Peers of the old protocol name folders by id; the children are
        // unresolved until the answer comes.
        const Content root = GetBrowseRoot();
        QStringList ids;
        const bool below = content.BuildIdListFrom(ids, root);
        NodePathResolver resolver(root, ids, QString());
        if (!below || !resolver.Resolve()) {
            Log::Write(QStringLiteral("ContentProvider - Refresh - 1.1 compatible mode: Target not resolved. Refresh "
                                      "not possible!"),
                       kSystem, LogLevel::Warning);
            return false;
        }
        for (const DataNodeShell& shell :
             collectFilteredNodes(resolver.GetResolved().GetNode(), ContentFilter::AcceptAll, ContentFilter::AcceptNone))
            emit DeclareState(MutableContent(Content(shell)), DataNodeInfo::NotAccessible);
        QDomElement folder;
        document = QueryWith(QStringLiteral("refresh"), QStringLiteral("folder"), &folder);
        folder.setAttribute(QStringLiteral("id"), AttributeOf(content, QStringLiteral("FolderId"), QStringLiteral("-1")));
    } else {
        QDomElement object;
        document = QueryWith(QStringLiteral("refresh"), QStringLiteral("object"), &object);
        object.setAttribute(QStringLiteral("folder"), content.GetFilePath());
    }
    if (!isPeer)
        emit SendQuery(peerId, document);
    RequestDirList(content);
    RequestContentList(content);
    return true;
}

void ContentProvider::RequestContentList(const Content& content)
{
    if (!IsFolderOrPeer(FactsOf(content).category))
        return;
    const Content peer = GetPeerOf(content);
    if (peer.IsNull())
        return;
    const NodeFacts peerFacts = FactsOf(peer);
    QDomDocument document;
    if (peerFacts.flags & NodeFlag::Archaic) {
        document = P2P::buildFolderQuery(AttributeOf(content, QStringLiteral("FolderId")), QStringLiteral("content"));
    } else {
        QString path = content.GetFilePath();
        const VersionNumber version = VersionNumber::FromString(AttributeOf(peer, QStringLiteral("Version")));
        if ((FactsOf(content).flags & NodeFlag::Virtual) && version <= VersionNumber(2, 8, 0, 9))
            path.remove(QLatin1Char('/'));
        document = P2P::buildObjectQuery(path, QStringLiteral("content"), QString(), 1);
    }
    emit SendQuery(peerFacts.id, document);
}

void ContentProvider::RequestDirList(const Content& content)
{
    const NodeFacts facts = FactsOf(content);
    if (!IsFolderOrPeer(facts.category))
        return;
    const Content peer = GetPeerOf(content);
    if (peer.IsNull())
        return;
    const NodeFacts peerFacts = FactsOf(peer);
    const QDomDocument document =
        (peerFacts.flags & NodeFlag::Archaic)
            ? P2P::buildFolderQuery(AttributeOf(content, QStringLiteral("FolderId")), QStringLiteral("dir"))
            : P2P::buildObjectQuery(content.GetFilePath(), QStringLiteral("dir"), QString(), 1);
    emit SendQuery(peerFacts.id, document);
    // A host lists the mirrors of the Agents it mounts with its own.
    if (facts.category == NodeCategory::Peer && !(facts.flags & NodeFlag::Internal) && Peers())
        for (const Content& vpeer : Peers()->GetVPeers(content))
            RequestDirList(vpeer);
}

void ContentProvider::RequestMediaInfo(const Content& folder, const QString& itemName)
{
    if (!IsFolderOrPeer(FactsOf(folder).category))
        return;
    const Content peer = GetPeerOf(folder);
    if (peer.IsNull())
        return;
    const NodeFacts peerFacts = FactsOf(peer);
    const QDomDocument document = (peerFacts.flags & NodeFlag::Archaic)
                                      ? P2P::buildMediaUidQuery(itemName)
                                      : P2P::buildMediaContentQuery(folder.GetFilePath() + itemName, false, QString());
    emit SendQuery(peerFacts.id, document);
}

bool ContentProvider::RequestServiceStatus(const Content& content, const QString& key)
{
    QDomDocument document;
    QDomElement query;
    P2P::buildQueryElement(document, query, QStringLiteral("omek"));
    query.setAttribute(QStringLiteral("key"), key);
    if (content.IsNull() || content == GetBrowseRoot()) {
        emit SendBroadcastQuery(document);
        return true;
    }
    query.setAttribute(QStringLiteral("additional"), QStringLiteral("required=1"));
    const NodeFacts facts = FactsOf(content);
    if (facts.category != NodeCategory::Peer || (facts.flags & NodeFlag::Offline))
        return false;
    emit SendQuery(facts.id, document);
    return true;
}

bool ContentProvider::RescanContent(const Content& content)
{
    if (content.IsNull())
        return false;
    // The description is escaped XML already: parsed as it is.
    QDomDocument description;
    QString error;
    if (!description.setContent(BuildContentDescription(content, GetPeerOf(content)), &error)) {
        Log::Write(QStringLiteral("ContentProvider - RescanContent: the content description does not parse (") +
                       error + QStringLiteral("); no scan job sent"),
                   kSystem, LogLevel::Warning);
        return false;
    }
    const QDomElement element = description.documentElement();
    const QString peerId = element.attribute(QStringLiteral("PEERID"));
    if (peerId.isEmpty()) {
        Log::Write(QStringLiteral("ContentProvider - RescanContent: the content has no peer id; no scan job sent"),
                   kSystem, LogLevel::Warning);
        return false;
    }
    const QString job = BuildJobDocument(element, JobType::Scan, QString(), QString(), QString(),
                                         FactsOf(content).flags & NodeFlag::Archaic, false);
    QDomDocument document;
    if (!document.setContent(job))
        return false;
    emit SendQuery(peerId, document);
    return true;
}

QString ContentProvider::BuildJobDocument(const QDomElement& contentElement, int jobType, const QString& peerOrName,
                                          const QString& folderOrStart, const QString& groupId, bool idMode,
                                          bool impersonate)
{
    const bool copyOrMove = jobType == JobType::Copy || jobType == JobType::Move;
    if (!copyOrMove && jobType != JobType::Rename && jobType != JobType::Delete && jobType != JobType::Scan)
        return QString();
    const QString type = contentElement.attribute(QStringLiteral("TYPE"));
    const QString attr = contentElement.attribute(QStringLiteral("BASE")) == QLatin1String("folder")
                             ? QStringLiteral("folder")
                             : QStringLiteral("content");
    const QString path = contentElement.attribute(QStringLiteral("PATH"));
    const QString folderId = contentElement.firstChildElement(QStringLiteral("FOLDERID")).text();
    const QString uid = contentElement.firstChildElement(QStringLiteral("UID")).text();
    QString start = QStringLiteral("bad_start_value");
    QString length = QStringLiteral("bad_len_value");
    const QDomElement range = contentElement.firstChildElement(QStringLiteral("RANGE"));
    if (!range.isNull()) {
        start = range.attribute(QStringLiteral("START"));
        const qint64 first = start.toLongLong();
        const qint64 last = range.attribute(QStringLiteral("END")).toLongLong();
        length = QString::number(last - first + 1);
    }

    // Built element by element: no value can add an attribute or an element.
    QDomDocument document;
    QDomElement job = document.createElement(QStringLiteral("job"));
    document.appendChild(job);
    job.setAttribute(QStringLiteral("type"), JobType::GetName(jobType));
    if (impersonate) {
        const ConfigImpersonation& runAs = ProcessImpersonation();
        if (!runAs.GetUser().isEmpty()) {
            job.setAttribute(QStringLiteral("runasuser"), runAs.GetUser());
            job.setAttribute(QStringLiteral("runaspass"), runAs.GetPassword());
        }
    }
    QDomElement src = document.createElement(QStringLiteral("src"));
    job.appendChild(src);
    if (!idMode) {
        if (copyOrMove) {
            src.setAttribute(QStringLiteral("peerid"), peerOrName);
            src.setAttribute(QStringLiteral("groupid"), groupId);
        }
        src.setAttribute(attr, path);
    } else if (folderId.isEmpty() && uid.isEmpty()) {
        src.setAttribute(QStringLiteral("folderid"), folderOrStart);
    } else if (folderId.isEmpty()) {
        src.setAttribute(QStringLiteral("uid"), uid);
    } else {
        src.setAttribute(QStringLiteral("folderid"), folderId);
    }
    if (jobType == JobType::Rename) {
        src.setAttribute(idMode ? QStringLiteral("template") : QStringLiteral("newname"), peerOrName);
        if (type != QLatin1String("folder"))
            src.setAttribute(idMode ? QStringLiteral("startframe") : QStringLiteral("start"), folderOrStart);
    } else if (idMode && (type == QLatin1String("video") || type == QLatin1String("still")) &&
               jobType != JobType::Scan) {
        src.setAttribute(QStringLiteral("start"), start);
        src.setAttribute(QStringLiteral("len"), length);
    }
    if (copyOrMove) {
        QString defrag = QStringLiteral("0");
        if (ConfigStore* store = ConfigStore::Find(QStringLiteral("peer"))) {
            if (store->SelectExistingSection(QStringLiteral("jobs"))) {
                const QString key = jobType == JobType::Copy ? QStringLiteral("defrag_copy")
                                                             : QStringLiteral("defrag_move");
                defrag = store->GetString(key, QStringLiteral("0")) == QLatin1String("1") ? QStringLiteral("1")
                                                                                            : QStringLiteral("0");
            }
        }
        QDomElement dest = document.createElement(QStringLiteral("dest"));
        job.appendChild(dest);
        if (idMode) {
            dest.setAttribute(QStringLiteral("peerid"), peerOrName);
            dest.setAttribute(QStringLiteral("folderid"), folderOrStart);
        } else {
            dest.setAttribute(QStringLiteral("folder"), folderOrStart);
        }
        dest.setAttribute(QStringLiteral("defrag"), defrag);
    }
    return document.toString(1);
}

// --- Slots ---------------------------------------------------------------------

void ContentProvider::NotifyContent(const MutableContent& content, Notice notice)
{
    if (content.IsNull() && notice != Notice::New)
        return;
    const NodeFacts facts = FactsOf(content);
    if (IsInternal(facts.flags))
        return;
    const bool finishedSearch = notice == Notice::Updated && facts.category == NodeCategory::Root &&
                                (facts.flags & NodeFlag::Search) && facts.state == DataNodeInfo::Accessible;
    const bool virtualMetaclip = notice != Notice::Deleted && (facts.flags & NodeFlag::Virtual) &&
                                 (facts.flags & NodeFlag::MetaClip);
    if (virtualMetaclip && mpSys)
        mpSys->ForgetDirectPreviews(content);
    switch (notice) {
    case Notice::New:
        emit NewContent(content);
        break;
    case Notice::Updated:
        emit UpdatedContent(content);
        if (finishedSearch)
            emit SearchGot();
        break;
    case Notice::Deleted:
        emit RemovedContent(content);
        break;
    }
}

void ContentProvider::OnNewContent(const MutableContent& rContent)
{
    NotifyContent(rContent, Notice::New);
}

void ContentProvider::OnDeletedContent(const MutableContent& rContent)
{
    NotifyContent(rContent, Notice::Deleted);
}

void ContentProvider::OnUpdatedContent(const MutableContent& rContent)
{
    NotifyContent(rContent, Notice::Updated);
}

void ContentProvider::OnSearchUpdated(const MutableContent& rContent)
{
    NotifyContent(rContent, Notice::New);
}

void ContentProvider::OnSearchInProgress(const MutableContent& rPeer, uint obj_pos, uint obj_sum,
                                         const MutableContent& rSearchRoot)
{
    emit SearchInProgress(rPeer, obj_pos, obj_sum, rSearchRoot);
}

void ContentProvider::OnSearchFinished(const MutableContent& rPeer, const MutableContent& rSearchRoot)
{
    emit SearchFinished(rPeer, rSearchRoot);
}

void ContentProvider::NotifyPeer(const MutableContent& peer, Signal_1<const Content&>& callback)
{
    if (peer.IsNull() || FactsOf(peer).category != NodeCategory::Peer)
        return;
    callback.Emit(peer);
    OnUpdatedContent(peer);
}

void ContentProvider::OnPeerChangedOnline(const MutableContent& rPeer)
{
    NotifyPeer(rPeer, mPeerOnline);
}

void ContentProvider::OnPeerChangedOffline(const MutableContent& rPeer)
{
    NotifyPeer(rPeer, mPeerOffline);
}

void ContentProvider::OnPeerUpdated(const MutableContent& rPeer)
{
    NotifyPeer(rPeer, mPeerUpdated);
}

void ContentProvider::OnNotification(const PeerDescription& description, const QDomDocument& document)
{
    if (!HasElement("OnNotification", description, document))
        return;
    emit ReceivedNotification(Notification(document, description.getId()));
}

void ContentProvider::OnProperties(const PeerDescription& description, const QDomDocument& document)
{
    if (!HasElement("OnProperties", description, document))
        return;
    const QDomElement e = document.documentElement();
    const QString peerId = description.getId();
    const QString path = e.attribute(QStringLiteral("path"), QStringLiteral("//")) + e.attribute(QStringLiteral("id"));
    const Content peer = FindPeerById(peerId);
    emit PropertiesArrived(peerId, e);
    const bool peerProperties = e.attribute(QStringLiteral("type")) == QLatin1String("peer");
    if (peerProperties) {
        if (!peer.IsNull())
            mPropertiesReceived.Emit(peer, e);
        return;
    }
    NodePathResolver own(GetBrowseRoot(), peerId, path, QString());
    if (own.Resolve() && !own.GetResolved().IsNull())
        mPropertiesReceived.Emit(own.GetResolved(), e);
    if (peer.IsNull() || !Peers())
        return;
    for (const Content& mirror : Peers()->GetVPeersOf(peer)) {
        NodePathResolver resolver(mirror, QString(), path, QString());
        if (resolver.Resolve() && !resolver.GetResolved().IsNull())
            mPropertiesReceived.Emit(resolver.GetResolved(), e);
    }
}

void ContentProvider::OnConversionTypes(const PeerDescription& description, const QDomDocument& document)
{
    if (!HasElement("OnConversionTypes", description, document))
        return;
    mConversionTypesReceived.Emit(description, document);
}

void ContentProvider::OnConfig(const PeerDescription& description, const QDomDocument& document)
{
    if (!HasElement("OnConfig", description, document))
        return;
    mConfigReceived.Emit(document.documentElement());
}

ContentProvider::HeaderAnswer ContentProvider::ReadHeaderAnswer(const QDomElement& e)
{
    HeaderAnswer answer;
    answer.path = e.firstChildElement(QStringLiteral("parent")).attribute(QStringLiteral("path")) +
                         e.firstChildElement(QStringLiteral("object")).attribute(QStringLiteral("id"));
    QHash<QString, QString>& meta = answer.meta;
    for (QDomElement m = e.firstChildElement(QStringLiteral("meta")); !m.isNull();
         m = m.nextSiblingElement(QStringLiteral("meta"))) {
        const QString name = m.attribute(QStringLiteral("name"));
        const QString options = m.attribute(QStringLiteral("options"));
        if (!options.isEmpty())
            meta.insert(name + QStringLiteral(".options"), options);
        meta.insert(name, m.attribute(QStringLiteral("value")));
    }
    const QDomElement header = e.firstChildElement(QStringLiteral("header"));
    answer.frame = header.attribute(QStringLiteral("framenr"), QStringLiteral("0")).toUInt();
    answer.key = header.attribute(QStringLiteral("key"));
    answer.text = header.text();
    return answer;
}

void ContentProvider::OnHeaderReceived(const QDomElement& e)
{
    if (!mpHeaderListener)
        return;
    const HeaderAnswer answer = ReadHeaderAnswer(e);
    HeaderRequestListenerController::DispatchHeader(answer.key, answer.text, answer.path, answer.frame, answer.meta);
}

void ContentProvider::OnHeaderViewReceived(const QDomElement& e)
{
    mHeaderViewReceived.Emit(e);
}

void ContentProvider::OnProxyResultReceived(const QDomElement& e)
{
    mProxyResultReceived.Emit(e);
}

void ContentProvider::OnBrowsedTo(const MutableContent& rResult, const ContentList&, const QString& rPeerId,
                                  const QString& rPath, bool rError)
{
    if (!rResult.IsNull() && IsInternal(FactsOf(rResult).flags)) {
        Log::Write(QStringLiteral("ContentProvider - OnBrowsedTo: internal object matched -> forbidden!"), kSystem,
                   LogLevel::Hint);
        mBrowsedTo.Emit(Content(), rPeerId, rPath, true);
        return;
    }
    mBrowsedTo.Emit(rResult, rPeerId, rPath, rError);
}

void ContentProvider::OnCheckDir(const MutableContent& rResult, const QString& rPeerId, const QString& rPath,
                                 bool error, const QString& rErrorText)
{
    emit SigCheckedDir(rResult, rPeerId, rPath, error, rErrorText);
}

void ContentProvider::OnNetworkReady(const QStringList&)
{
    Log::Write(QStringLiteral("Connecting to the quildonet."), kSystem, LogLevel::Log);
    const CorePort& core = CorePort::Get();
    Configuration configuration = core.NetworkConfiguration();
    configuration.type = "Browser";
    configuration.peerId = core.NetworkIdentity().toStdString();
    if (mpSys && mpSys->GetSecurityManager()) {
        configuration.adminGroup = mpSys->GetSecurityManager()->adminGroup().toStdString();
        configuration.netGroup = mpSys->GetSecurityManager()->netGroup().toStdString();
    }
    emit Connect(configuration);
    emit NetworkReady();
}

void ContentProvider::OnNetworkDisconnect()
{
    Log::Write(QStringLiteral("Disconnected from quildonet."), kSystem, LogLevel::Log);
    emit DeclarePeerOffline(GetBrowseRoot());
}

void ContentProvider::OnNetworkStartupError()
{
    Log::Write(QStringLiteral("Can't connect to the quildonet."), kSystem, LogLevel::Critical);
    emit NetworkStartupError();
}

void ContentProvider::OnNetworkConfigError()
{
    Log::Write(QStringLiteral("Network configuration error. Needs to be re-configured."), kSystem, LogLevel::Hint);
    emit NetworkConfigError();
}

}  // namespace cms
