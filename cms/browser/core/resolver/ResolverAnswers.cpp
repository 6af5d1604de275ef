// The content resolver's handling of update notices and metadata-edit
// answers, of search, marker, segment, list and job-list answers, and the
// media-engine status of "omek" answers.
#include "cms/browser/core/jobs/Jobs.h"
#include "cms/browser/core/meta/Markers.h"
#include "cms/browser/core/peers/ContentProvider.h"
#include "cms/browser/core/peers/CorePort.h"
#include "cms/browser/core/peers/PeerManager.h"
#include "cms/browser/core/resolver/ContentResolver.h"
#include "cms/browser/core/tree/DataRootPool.h"
#include "cms/browser/core/tree/NodePathResolver.h"
#include "cms/browser/core/tree/NodeTypes.h"

namespace cms {

using namespace resolving;

namespace {

Content ChildByKey(const Content& folder, const QString& key)
{
    Content child;
    folder.FindChild(key, child);
    return child;
}

int IntAttribute(const Content& node, const char* key)
{
    DataNodeLocker lock(node.GetNode());
    return node->GetAttribute(QLatin1String(key), QStringLiteral("0")).toInt();
}

}  // namespace

// --- Updates --------------------------------------------------------------------

void ContentResolver::ReceivedUpdate(const PeerDescription& rPeerDescription, const QDomDocument& rDoc)
{
    QDomDocument copy = rDoc.cloneNode(true).toDocument();
    if (copy.isNull())
        return;
    if (IsLegacyPeer(rPeerDescription))
        ConvertLegacyUpdate(rPeerDescription.getId(), copy);
    const QDomElement root = copy.documentElement();
    if (root.attribute(QStringLiteral("type")) == QLatin1String("result"))
        emit NewUpdateList(rPeerDescription.getId(), root);
    else
        HandleUpdateMessage(rPeerDescription.getId(), root);
}

void ContentResolver::HandleUpdateMessage(const QString& peerId, const QDomElement& root)
{
    const QString path = Attribute(root, QStringLiteral("path"), QStringLiteral("\\"));
    NodePathResolver own(BrowseRoot(), peerId, path, QString());
    if (!own.Resolve())
        Write(QStringLiteral("ContentResolver - HandleUpdateMessage: update of peer %1 for \"%2\", which is not in "
                             "the tree; ignored")
                  .arg(peerId, path),
              LogLevel::Debug);
    HandleUpdate(own, root);
    const Content peer = PeerNode(peerId);
    for (const Content& mirror : MirrorsOf(peer)) {
        NodePathResolver resolver(mirror, QString(), path, QString());
        HandleUpdate(resolver, root);
    }
}

void ContentResolver::HandleUpdate(NodePathResolver& resolver, const QDomElement& root)
{
    if (!resolver.Resolve())
        return;
    const Content folder = resolver.GetResolved();
    const QString type = root.attribute(QStringLiteral("type"));
    if (type == QLatin1String("deleted"))
        HandleUpdateDeleted(folder, root);
    else if (type == QLatin1String("written"))
        HandleUpdateWritten(folder, root);
    else if (type == QLatin1String("changed"))
        HandleUpdateChanged(folder, root);
    else if (type == QLatin1String("renamed"))
        HandleUpdateRenamed(folder, root);
    else if (type == QLatin1String("progress"))
        HandleUpdateProgress(folder, root);
    else
        Write(QStringLiteral("ContentResolver - HandleUpdate: unknown update type, type=\"%1\"").arg(type),
              LogLevel::Hint);
}

void ContentResolver::HandleUpdateDeleted(const Content& folder, const QDomElement& root)
{
    int folders = IntAttribute(folder, "FolderCount");
    int contents = IntAttribute(folder, "ContentCount");
    for (QDomElement object = root.firstChildElement(QStringLiteral("object")); !object.isNull();
         object = object.nextSiblingElement(QStringLiteral("object"))) {
        const QString type = object.attribute(QStringLiteral("type"));
        if (type == QLatin1String("folder"))
            --folders;
        else if (type == QLatin1String("content"))
            --contents;
        const Content child = ChildByKey(folder, object.attribute(QStringLiteral("id")));
        if (!child.IsNull()) {
            child->SetStateRecursive(DataNodeInfo::Deleted, 0, 0, false, false);
            emit Deleted(child);
        }
    }
    {
        DataNodeLocker lock(folder.GetNode());
        folder->Attributes().insert(QStringLiteral("FolderCount"), QString::number(std::max(folders, 0)));
        folder->Attributes().insert(QStringLiteral("ContentCount"), QString::number(std::max(contents, 0)));
    }
    emit Updated(folder);
}

void ContentResolver::HandleUpdateWritten(const Content& folder, const QDomElement& root)
{
    int folders = IntAttribute(folder, "FolderCount");
    int contents = IntAttribute(folder, "ContentCount");
    bool watched, resolved;
    {
        DataNodeLocker lock(folder.GetNode());
        watched = !(folder->Info().flags & 0x10);
        resolved = folder->Info().state == DataNodeInfo::Accessible;
    }
    ContentProvider& provider = ContentProvider::Instance();
    bool any = false, contentWritten = false, folderWritten = false;
    for (QDomElement object = root.firstChildElement(QStringLiteral("object")); !object.isNull();
         object = object.nextSiblingElement(QStringLiteral("object"))) {
        any = true;
        const QString type = object.attribute(QStringLiteral("type"));
        if (type == QLatin1String("folder")) {
            ++folders;
            folderWritten = true;
        } else if (type == QLatin1String("content")) {
            ++contents;
            contentWritten = true;
            if (watched)
                provider.RequestMediaInfo(folder, object.attribute(QStringLiteral("id")));
        } else {
            Write(QStringLiteral("ContentResolver - HandleUpdateWritten: unknown object type, type=\"%1\"").arg(type),
                  LogLevel::Hint);
        }
    }
    if (any) {
        if (contentWritten && !watched)
            provider.Refresh(folder);
        else if (folderWritten)
            provider.RequestDirList(folder);
    }
    {
        DataNodeLocker lock(folder.GetNode());
        folder->Attributes().insert(QStringLiteral("FolderCount"), QString::number(folders));
        folder->Attributes().insert(QStringLiteral("ContentCount"), QString::number(contents));
    }
    if (resolved)
        emit Updated(folder);
    else
        Write(QStringLiteral("ContentResolver - HandleUpdateWritten: supress update of invalid object, internal "
                             "path=\"%1\"")
                  .arg(folder.GetIdPath()),
              LogLevel::Debug);
}

void ContentResolver::HandleUpdateChanged(const Content& folder, const QDomElement& root)
{
    ContentProvider& provider = ContentProvider::Instance();
    bool folderChanged = false;
    for (QDomElement object = root.firstChildElement(QStringLiteral("object")); !object.isNull();
         object = object.nextSiblingElement(QStringLiteral("object"))) {
        const QString id = object.attribute(QStringLiteral("id"));
        const Content child = ChildByKey(folder, id);
        if (child.IsNull())
            continue;
        const QString type = object.attribute(QStringLiteral("type"));
        if (type == QLatin1String("folder")) {
            provider.RequestDirList(child);
            provider.RequestContentList(child);
            folderChanged = true;
        } else if (type == QLatin1String("content")) {
            provider.RequestMediaInfo(folder, id);
        } else {
            Write(QStringLiteral("ContentResolver - HandleUpdateChanged: unknown object type, type=\"%1\"").arg(type),
                  LogLevel::Hint);
        }
    }
    if (folderChanged)
        provider.RequestDirList(folder);
}

void ContentResolver::HandleUpdateRenamed(const Content& folder, const QDomElement& root)
{
    for (QDomElement object = root.firstChildElement(QStringLiteral("object")); !object.isNull();
         object = object.nextSiblingElement(QStringLiteral("object"))) {
        const Content child = ChildByKey(folder, object.attribute(QStringLiteral("id")));
        if (child.IsNull())
            continue;
        const QString name = object.attribute(QStringLiteral("newname"));
        {
            DataNodeLocker lock(child.GetNode());
            child->SetNames(object.attribute(QStringLiteral("newid")), name.toLower(), name);
            child->Attributes().insert(QStringLiteral("Name"), name);
            child->Attributes().insert(QStringLiteral("FileName"), name);
        }
        emit Updated(child);
    }
}

void ContentResolver::HandleUpdateProgress(const Content& folder, const QDomElement& root)
{
    for (QDomElement object = root.firstChildElement(QStringLiteral("object")); !object.isNull();
         object = object.nextSiblingElement(QStringLiteral("object"))) {
        const Content child = ChildByKey(folder, object.attribute(QStringLiteral("id")));
        if (child.IsNull())
            continue;
        child->SetStateRecursive(DataNodeInfo::Busy, 0, 0, false, false);
        QString time = Attribute(object, QStringLiteral("time"), QStringLiteral("???"));
        bool ok = false;
        const qint64 seconds = time.toLongLong(&ok);
        if (ok)
            time = QStringLiteral("%1:%2:%3")
                       .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                       .arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'))
                       .arg(seconds % 60, 2, 10, QLatin1Char('0'));
        {
            DataNodeLocker lock(child.GetNode());
            child->Attributes().insert(QStringLiteral("Progress"),
                                       Attribute(object, QStringLiteral("progress"), QStringLiteral("0")));
            child->Attributes().insert(QStringLiteral("RemainingTime"), time);
        }
        emit Updated(child);
    }
}

void ContentResolver::ReceivedMetaEdit(const PeerDescription& rPeerDescription, const QDomDocument& rDoc)
{
    if (rDoc.isNull())
        return;
    if (IsLegacyPeer(rPeerDescription)) {
        QDomDocument copy = rDoc.cloneNode(true).toDocument();
        ConvertLegacyMetaEdit(rPeerDescription.getId(), copy);
        HandleMetaEditResult(rPeerDescription.getId(), copy.documentElement());
        return;
    }
    HandleMetaEditResult(rPeerDescription.getId(), rDoc.documentElement());
}

void ContentResolver::HandleMetaEditResult(const QString& peerId, const QDomElement& root)
{
    if (Attribute(root, QStringLiteral("type"), QStringLiteral("<bad_type>")) != QLatin1String("result"))
        return;
    const QDomElement object = root.firstChildElement(QStringLiteral("object"));
    const QString path = Attribute(root.firstChildElement(QStringLiteral("parent")), QStringLiteral("path"),
                                   QStringLiteral("\\")) +
                         Attribute(object, QStringLiteral("id"), QStringLiteral("<bad_uid>"));
    emit ContentMetaEdit(path, peerId, Attribute(object, QStringLiteral("lock"), QStringLiteral("0")) == "1");
}

// --- Searches -------------------------------------------------------------------

Content ContentResolver::MatchSearchRoot(const char* operation, const QString& key, QString* database,
                                         QStringList* parts)
{
    *parts = key.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    const QString prefix = QStringLiteral("ContentResolver - ") + QLatin1String(operation);
    if (parts->size() < 2) {
        Write(prefix + QStringLiteral(": Invalid key sent back from Agent!"), LogLevel::Warning);
        return Content();
    }
    const Content root = mRootPool ? mRootPool->FindSearchRoot(parts->at(0)) : Content();
    if (root.IsNull()) {
        Write(prefix + QStringLiteral(": No matching search root found!"), LogLevel::Hint);
        return Content();
    }
    bool changed = false;
    {
        DataNodeLocker lock(root.GetNode());
        if (database)
            *database = root->GetAttribute(QStringLiteral("Database"));
        if (root->GetAttribute(QStringLiteral("SearchKey"), QStringLiteral("bad_key")) != parts->at(1))
            return Content();  // an answer to an older search
        if (root->Info().state == DataNodeInfo::NotAccessible) {
            root->SetState(DataNodeInfo::Accessible);
            changed = true;
        }
    }
    if (changed)
        emit Updated(root);
    return root;
}

void ContentResolver::ReportSearchProgress(const Content& peer, const Content& searchRoot, const QDomElement& root)
{
    bool ok = false;
    const uint position = Attribute(root, QStringLiteral("objpos"), QStringLiteral("x")).toUInt(&ok);
    if (!ok)
        return;
    const uint total = Attribute(root, QStringLiteral("objsum"), QStringLiteral("x")).toUInt(&ok);
    if (!ok)
        return;
    emit SearchUpdated(peer, position, total, searchRoot);
    if (position == total)
        emit SearchFinished(peer, searchRoot);
}

void ContentResolver::HandleSearch(const QString& peerId, const QDomElement& root)
{
    QString database;
    QStringList parts;
    const Content searchRoot =
        MatchSearchRoot("HandleSearch", Attribute(root, QStringLiteral("key"), QStringLiteral("bad_key")), &database,
                        &parts);
    if (searchRoot.IsNull())
        return;
    const Content peer = PeerNode(peerId);
    if (peer.IsNull())
        return;
    QString peerKey, peerName;
    std::uint32_t flags;
    VersionNumber version;
    {
        DataNodeLocker lock(peer.GetNode());
        peerKey = peer->Info().id;
        peerName = peer->GetAttribute(QStringLiteral("Name"));
        flags = peer->Info().flags;
        version = VersionNumber::FromString(peer->GetAttribute(QStringLiteral("Version")));
    }
    if (!database.isEmpty() && version < VersionNumber(3, 0, 0, 0))
        return;
    for (QDomElement object = root.firstChildElement(QStringLiteral("object")); !object.isNull();
         object = object.nextSiblingElement(QStringLiteral("object"))) {
        Content node;
        if (!NewSearchNode(searchRoot, peerKey, peerName, flags & NodeFlag::Local, object, node,
                           flags & NodeFlag::Archaic, flags & 0x8000))
            break;
        emit SearchUpdated(node);
    }
    ReportSearchProgress(peer, searchRoot, root);
}

bool ContentResolver::NewSearchNode(const Content& searchRoot, const QString& peerKey, const QString& peerName,
                                    bool local, const QDomElement& object, Content& node, bool archaic, bool below13)
{
    if (searchRoot.IsNull() || !NewContentNode(searchRoot, object, node) || node.IsNull())
        return false;
    const QString id = object.attribute(QStringLiteral("id"));
    const QString uid = object.attribute(QStringLiteral("uid"));
    DataNodeLocker rootLock(searchRoot.GetNode());
    const bool resolved = searchRoot->Info().state == DataNodeInfo::Accessible;
    DataNodeLocker lock(node.GetNode());
    std::uint32_t flags = node->Info().flags | NodeFlag::Search;
    if (local)
        flags |= NodeFlag::Local;
    if (archaic)
        flags |= NodeFlag::Archaic;
    if (below13)
        flags |= 0x8000;
    node->SetFlags(flags);
    QHash<QString, QString>& attributes = node->Attributes();
    attributes.insert(QStringLiteral("PeerId"), peerKey);
    attributes.insert(QStringLiteral("GroupId"), peerKey);
    attributes.insert(QStringLiteral("PeerName"), peerName);
    if (attributes.value(QStringLiteral("FilePath")).isEmpty()) {
        const int slash = id.lastIndexOf(QLatin1Char('/'));
        attributes.insert(QStringLiteral("FilePath"), slash < 0 ? id : id.left(slash + 1));
    }
    node->SetNames(uid.isEmpty() ? peerKey + QLatin1Char('/') + id : uid, node->Info().name,
                   node->Info().displayName);
    if (!resolved) {
        node->SetState(DataNodeInfo::NotAccessible);
        return false;
    }
    return true;
}

void ContentResolver::HandleMarkerSearch(const QString& peerId, const QDomElement& root)
{
    QStringList parts;
    const Content searchRoot = MatchSearchRoot("HandleMarkerSearch", root.attribute(QStringLiteral("key")), nullptr,
                                               &parts);
    if (searchRoot.IsNull())
        return;
    const QString extra = parts.size() > 2 ? parts.at(2) : QString();
    const Content peer = PeerNode(peerId);
    if (peer.IsNull())
        return;
    QString peerKey, peerName;
    std::uint32_t flags;
    {
        DataNodeLocker lock(peer.GetNode());
        peerKey = peer->Info().id;
        peerName = peer->GetAttribute(QStringLiteral("Name"));
        flags = peer->Info().flags;
    }
    const bool editable = root.attribute(QStringLiteral("editable")) == QLatin1String("1");
    MarkerContentPairList hits;
    for (QDomElement object = root.firstChildElement(QStringLiteral("object")); !object.isNull();
         object = object.nextSiblingElement(QStringLiteral("object"))) {
        Content node;
        if (!NewSearchNode(searchRoot, peerKey, peerName, flags & NodeFlag::Local, object, node,
                           flags & NodeFlag::Archaic, flags & 0x8000))
            continue;
        for (QDomElement m = object.firstChildElement(QStringLiteral("marker")); !m.isNull();
             m = m.nextSiblingElement(QStringLiteral("marker")))
            if (std::shared_ptr<Marker> marker = BuildMarker(m, editable))
                hits.append({node, marker});
    }
    if (!hits.isEmpty() && mSys && mSys->GetMarkerDelegate())
        emit mSys->GetMarkerDelegate()->SigReceivedSearch(peer, searchRoot, hits, extra);
    ReportSearchProgress(peer, searchRoot, root);
}

NodePathResolver ContentResolver::MakeTargetResolver(const QString& rootKey, const QString& peerId,
                                                     const QString& parentPath, const QString& objectId) const
{
    Content start = BrowseRoot();
    if (!rootKey.isEmpty() && rootKey.toLower() != QLatin1String("b"))
        start = mRootPool ? mRootPool->FindSearchRoot(rootKey) : Content();
    bool search = false;
    if (!start.IsNull()) {
        DataNodeLocker lock(start.GetNode());
        search = start->Info().flags & NodeFlag::Search;
    }
    if (search)
        return NodePathResolver(start, QStringList{peerId + QLatin1Char('/') + parentPath + objectId}, QString());
    return NodePathResolver(start, peerId, parentPath, objectId);
}

void ContentResolver::HandleMarker(const QString& peerId, const QDomElement& root)
{
    static const QString separator = QStringLiteral(" --///-- ");
    const QString key = root.attribute(QStringLiteral("key"));
    const int at = key.indexOf(separator);
    const QString rootKey = at > 0 ? key.left(at) : QString();
    const QString handedOn = at >= 0 ? key.mid(at + separator.size()) : key;
    const QString parentPath =
        Attribute(root.firstChildElement(QStringLiteral("parent")), QStringLiteral("path"), QStringLiteral("\\"));
    const QString objectId =
        Attribute(root.firstChildElement(QStringLiteral("object")), QStringLiteral("id"), QStringLiteral("\\"));
    Content target;
    if (!rootKey.isEmpty()) {
        NodePathResolver resolver = MakeTargetResolver(rootKey, peerId, parentPath, objectId);
        if (resolver.Resolve())
            target = resolver.GetResolved();
        else
            Write(QStringLiteral("ContentResolver - HandleMarker: Could not resolve target! key=\"%1\", path=\"%2\"id=\"%3\"")
                      .arg(key, parentPath, objectId),
                  LogLevel::Warning);
    }
    if (mSys && mSys->GetMarkerDelegate())
        emit mSys->GetMarkerDelegate()->SigReceived(peerId, parentPath + objectId, handedOn, target, root);
}

void ContentResolver::HandleSegment(const QString& peerId, const QDomElement& root)
{
    const QString key = root.attribute(QStringLiteral("key"));
    const QString parentPath =
        Attribute(root.firstChildElement(QStringLiteral("parent")), QStringLiteral("path"), QStringLiteral("\\"));
    const QDomElement object = root.firstChildElement(QStringLiteral("object"));
    const QString objectId = Attribute(object, QStringLiteral("id"), QStringLiteral("\\"));
    NodePathResolver resolver = MakeTargetResolver(key, peerId, parentPath, objectId);
    Content target;
    if (resolver.Resolve())
        target = resolver.GetResolved();
    else
        Write(QStringLiteral("ContentResolver - HandleSegment: Could not resolve target! key=\"%1\", path=\"%2\"id=\"%3\"")
                  .arg(key, parentPath, objectId),
              LogLevel::Warning);
    if (mSys && mSys->GetSegmentHandler())
        mSys->GetSegmentHandler()->OnSegmentAnswer(peerId, object.firstChildElement(QStringLiteral("segment")), target);
}

void ContentResolver::HandleGetList(const QString& peerId, const QDomElement& root)
{
    const Content peer = mSys && mSys->GetPeerManager() ? mSys->GetPeerManager()->FindById(peerId) : Content();
    QStringList values;
    for (QDomElement meta = root.firstChildElement(QStringLiteral("meta")); !meta.isNull();
         meta = meta.nextSiblingElement(QStringLiteral("meta")))
        values << meta.attribute(QStringLiteral("value"));
    emit SigResultList(peer, root.attribute(QStringLiteral("what")), values, root.attribute(QStringLiteral("key")));
}

void ContentResolver::HandleJobList(const PeerDescription& peer, const QDomElement& root)
{
    const Content node = PeerNode(peer.getGroupId());
    if (node.IsNull() || !mSys || !mSys->GetJobListProcessor())
        return;
    mSys->GetJobListProcessor()->OnJobList(node, peer, root);
}

// --- Media-engine status ----------------------------------------------------------

OmekServerServiceStatus ReadOmekServiceStatus(const QDomDocument& answer, const PeerDescription& sender)
{
    const QDomElement root = answer.documentElement();
    const QDomElement config = root.firstChildElement(QStringLiteral("config"));
    const QDomElement state = root.firstChildElement(QStringLiteral("state"));
    OmekServerServiceStatus status;
    status.mKey = root.attribute(QStringLiteral("key")).toStdString();
    status.mPeerId = sender.getId().toStdString();
    status.mPeerName = sender.getName().toStdString();
    status.mIp = config.attribute(QStringLiteral("IP")).toStdString();
    status.mUsername = config.attribute(QStringLiteral("Username")).toStdString();
    status.mNoError = Attribute(state, QStringLiteral("error"), QStringLiteral("1")) == QLatin1String("0");
    status.mInstalled = Attribute(state, QStringLiteral("installed"), QStringLiteral("0")) != QLatin1String("0");
    status.mEnabled = Attribute(config, QStringLiteral("Enable"), QStringLiteral("0")) != QLatin1String("0");
    status.mNumberOfCards = config.attribute(QStringLiteral("NumberOfCards")).toInt();
    status.mStartPort = config.attribute(QStringLiteral("StartPort")).toInt();
    return status;
}

}  // namespace cms
