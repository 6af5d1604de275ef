// cms::ContentResolver: the dispatch of peers' results by their type, browse
// answers into content-tree nodes, and the peer-offline and tree-state
// slots.
#include "cms/browser/core/resolver/ContentResolver.h"

#include "cms/browser/core/config/FileNameRules.h"
#include "cms/browser/core/config/NetserviceProvider.h"
#include "cms/browser/core/config/SecurityManager.h"
#include "cms/browser/core/jobs/Jobs.h"
#include "cms/browser/core/meta/Markers.h"
#include "cms/browser/core/peers/ContentProvider.h"
#include "cms/browser/core/peers/CorePort.h"
#include "cms/browser/core/peers/PeerManager.h"
#include "cms/browser/core/previews/Previews.h"
#include "cms/browser/core/tasks/TaskRecords.h"
#include "cms/browser/core/tree/ContentFilter.h"
#include "cms/browser/core/tree/ContentHelper.h"
#include "cms/browser/core/tree/DataRootPool.h"
#include "cms/browser/core/tree/FolderRegistry.h"
#include "cms/browser/core/tree/Log.h"
#include "cms/browser/core/tree/NodePathResolver.h"
#include "cms/browser/core/tree/NodeTypes.h"

#include <atomic>
#include <vector>

namespace cms {

namespace resolving {

const QString kCategory = QStringLiteral("resolv");

void Write(const QString& text, LogLevel level)
{
    Log::Write(text, kCategory, level);
}

// Tells a missing attribute from an empty one: the default replaces just the missing one. With the
// default "\", an element without path gives "\", while path="" gives an empty text.
QString Attribute(const QDomElement& e, const QString& name, const QString& defaultValue)
{
    return e.hasAttribute(name) ? e.attribute(name) : defaultValue;
}

// The key under which an object is looked up among the existing nodes: uid first, then id. An
// object with uid="7" and id="3" has the key 7. The peer's root folder "/" without a uid gets an
// empty key, matching the empty id that the folder methods give its node.
QString ObjectKey(const QDomElement& object)
{
    const QString uid = object.attribute(QStringLiteral("uid"));
    if (!uid.isEmpty())
        return uid;
    return object.attribute(QStringLiteral("name")) == QLatin1String("/") ? QString()
                                                                          : object.attribute(QStringLiteral("id"));
}

// Two words are accepted because the kind can come from either of two places: an object element
// says "folder", while the type of a whole answer says "dir".
bool IsFolderKind(const QString& type)
{
    return type == QLatin1String("folder") || type == QLatin1String("dir");
}

// Collects under one lock what a child takes over from its parent. A peer node is the source
// itself, so its own id and Name are used; a node below it hands on the PeerId and PeerName it was
// given. The facts are returned as a copy, so callers can lock the child after the parent's lock
// is released.
PeerFacts FactsOfParent(const Content& parent)
{
    PeerFacts facts;
    DataNodeLocker lock(parent.GetNode());
    const bool isPeer = CategoryOf(parent->Info().type) == NodeCategory::Peer;
    facts.peerId = isPeer ? parent->Info().id : parent->GetAttribute(QStringLiteral("PeerId"));
    facts.groupId = parent->GetAttribute(QStringLiteral("GroupId"));
    facts.peerName = parent->GetAttribute(isPeer ? QStringLiteral("Name") : QStringLiteral("PeerName"));
    facts.fileSystem = parent->GetAttribute(QStringLiteral("FileSystem"));
    facts.flags = parent->Info().flags;
    return facts;
}

}  // namespace resolving

using namespace resolving;

namespace {

// Sets all bits of the state mask so that no state is ruled out. Nodes in state Deleted therefore
// stay findable, and UpdateNode can bring them back when a peer lists them again.
ContentFilter CategoryFilter(std::uint32_t allOfCategory)
{
    ContentFilter filter;
    filter.AddType(allOfCategory);
    filter.stateMask = 0xFFFFFFFFu;
    return filter;
}

// Returns a copy taken under the node's lock, so the caller can compare it without holding the
// lock.
QString IdOf(const Content& content)
{
    DataNodeLocker lock(content.GetNode());
    return content->Info().id;
}

DataNodeInfo::eState StateOf(const Content& content)
{
    DataNodeLocker lock(content.GetNode());
    return content->Info().state;
}

}  // namespace

// A null sys is tolerated: the root pool is then null too, BrowseRoot returns an empty Content,
// PeerNode finds nothing and browse answers are ignored.
ContentResolver::ContentResolver(SystemParts* sys, QObject* parent)
    : QObject(parent),
      mSys(sys),
      mRootPool(sys ? sys->GetRootPool() : nullptr),
      mFolderFilter(CategoryFilter(0x8FFFFFF)),
      mContentFilter(CategoryFilter(0x10FFFFFF))
{
}

Content ContentResolver::BrowseRoot() const
{
    return mRootPool ? mRootPool->GetBrowseRoot() : Content();
}

// Without a browse root the result is an empty Content, so callers test IsNull before they use it.
Content ContentResolver::PeerNode(const QString& peerId) const
{
    Content peer;
    const Content root = BrowseRoot();
    if (!root.IsNull())
        root.FindChild(peerId, peer);
    return peer;
}

// The peer's counterparts as the peer manager knows them. HandleBrowseResult applies an answer to
// each of them as well, so that they show the same listing as the peer itself.
QList<Content> ContentResolver::MirrorsOf(const Content& peer) const
{
    if (peer.IsNull() || !mSys || !mSys->GetPeerManager())
        return {};
    return mSys->GetPeerManager()->GetVPeersOf(peer);
}

// Decides on the parsed numbers: 1.1.9 is legacy, while 1.10 has the minor part 10 and is not.
bool ContentResolver::IsLegacyPeer(const PeerDescription& peer)
{
    // Version 1.1 is the version whose first two parts are 1 and 1, not any
    // text that begins with "1.1" (1.10 is another version).
    const VersionNumber version = VersionNumber::FromString(peer.getVersion());
    return version.Major() == 1 && version.Minor() == 1;
}

// --- Slots ------------------------------------------------------------------

void ContentResolver::ReceivedResult(const PeerDescription& rPeerDescription, const QDomDocument& rDoc)
{
    if (rDoc.isNull())
        return;
    if (IsLegacyPeer(rPeerDescription)) {
        // QDom documents share their data when copied, so the legacy path gets a deep clone.
        // Changes it makes to the document do not reach the sender's copy.
        HandleLegacyResult(rPeerDescription, rDoc.cloneNode(true).toDocument());
        return;
    }
    const QString peerId = rPeerDescription.getId();
    const QDomElement root = rDoc.documentElement();
    // The root's type attribute selects the handler. A type that matches no branch is dropped
    // without a log entry. Results that belong to other components are handed to them or
    // re-emitted as signals, and the listings that change the content tree end in HandleBrowseTo
    // or HandleBrowseResult.
    const QString type = root.attribute(QStringLiteral("type"));
    if (type == QLatin1String("search")) {
        HandleSearch(peerId, root);
    } else if (type == QLatin1String("markersearch")) {
        HandleMarkerSearch(peerId, root);
    } else if (type == QLatin1String("preview")) {
        if (mSys && mSys->GetNetworkPreviewManager())
            mSys->GetNetworkPreviewManager()->HandleNetworkResult(peerId, rDoc);
    } else if (type == QLatin1String("getlist")) {
        HandleGetList(peerId, root);
    } else if (type == QLatin1String("marker")) {
        HandleMarker(peerId, root);
    } else if (type == QLatin1String("keystore")) {
        if (mSys && mSys->GetKeyStoreDelegate())
            mSys->GetKeyStoreDelegate()->OnKeyStoreResult(peerId, rDoc);
    } else if (type == QLatin1String("eventlist")) {
        emit NewEventList(peerId, root);
    } else if (type == QLatin1String("segment")) {
        HandleSegment(peerId, root);
    } else if (type == QLatin1String("testresult")) {
        emit NewTestResult(peerId, root);
    } else if (type == QLatin1String("joblist")) {
        HandleJobList(rPeerDescription, root);
    } else if (type == QLatin1String("header")) {
        emit ReceivedHeader(root);
    } else if (type == QLatin1String("headerview")) {
        emit ReceivedHeaderView(root);
    } else if (type == QLatin1String("proxy")) {
        emit ReceivedProxyResult(root);
    } else if (type == QLatin1String("omek")) {
        emit SigOmekServerServiceStatus(ReadOmekServiceStatus(rDoc, rPeerDescription));
    } else if (type == QLatin1String("browseto") || type == QLatin1String("checkdir")) {
        // UpdateNodesFromDom reads the version from this member to choose how the browse target is
        // found. It is set for this one answer and reset afterwards, so that it does not carry
        // over to an answer of another peer.
        mPeerVersion = VersionNumber::FromString(rPeerDescription.getVersion());
        HandleBrowseTo(peerId, root);
        mPeerVersion = VersionNumber();
    } else if (type == QLatin1String("media") || type == QLatin1String("dir") || type == QLatin1String("content")) {
        HandleBrowseResult(peerId, root);
    }
}

// Passes the task on unchanged; without a system or a task handler it is dropped silently.
void ContentResolver::ReceivedTask(const PeerDescription& rPeerDescription, const QDomDocument& rDoc)
{
    if (mSys && mSys->GetTaskHandler())
        mSys->GetTaskHandler()->ReceivedTask(rPeerDescription, rDoc);
}

void ContentResolver::ReceivedNetserviceResult(const PeerDescription&, const QDomDocument& rDoc)
{
    if (mSys && mSys->GetNetserviceProvider())
        mSys->GetNetserviceProvider()->OnResultArrived(rDoc);
}

// Accepts a peer or the browse root, which stands for all peers below it. For any other node the
// list stays empty and nothing happens.
void ContentResolver::DeclarePeerOffline(const MutableContent& rPeer)
{
    if (rPeer.IsNull())
        return;
    std::uint32_t category;
    {
        // The lock covers just the reading of the type; it is released before the tree is searched
        // and states are changed.
        DataNodeLocker lock(rPeer.GetNode());
        category = CategoryOf(rPeer->Info().type);
    }
    QList<Content> peers;
    if (category == NodeCategory::Peer) {
        peers << rPeer;
    } else if (rPeer == BrowseRoot()) {
        // The peers are gathered into a list first, so the search is over before the loop below
        // changes states and emits signals.
        for (const DataNodeShell& shell :
             collectFilteredNodes(rPeer.GetNode(), CategoryFilter(0x2FFFFFF), ContentFilter::AcceptNone))
            peers << Content(shell);
    }
    for (const Content& peer : peers) {
        // The state goes down the peer's whole subtree, but one signal per peer is emitted, not
        // one per node.
        peer->SetStateRecursive(DataNodeInfo::NotAccessible, 0, NodeFlag::Offline, false, false);
        emit PeerChangedOffline(peer);
    }
}

// The receiving end of the provider's DeclareState signal. The whole subtree gets the state, yet
// Updated is emitted once, for its top node.
void ContentResolver::AlterTreeState(const MutableContent& rToDeclare, DataNodeInfo::eState state)
{
    if (rToDeclare.IsNull())
        return;
    rToDeclare->SetStateRecursive(state, 0, 0, false, false);
    emit Updated(rToDeclare);
}

// --- Browse answers -----------------------------------------------------------

void ContentResolver::HandleBrowseTo(const QString& peerId, const QDomElement& answer)
{
    // The list and target of an earlier answer are dropped first. While mBrowseFlag is set,
    // UpdateNodesFromDom collects the nodes it meets and HandleBrowseResult reports them through
    // Report; plain listings run through the same code with the flag off and report nothing.
    mBrowseList.clear();
    mBrowseTarget = MutableContent();
    mBrowseFlag = true;
    HandleBrowseResult(peerId, answer);
    mBrowseFlag = false;
}

// Finds the node of the listed path and merges the listing below it. If the path is not in the
// tree, placeholder folders are built when that is enabled, except for browseto. The result says
// whether the path was found, not whether the listing held any objects.
bool ContentResolver::ApplyListing(NodePathResolver& resolver, const QDomElement& answer, const QString& type,
                                   const QString& parentPath, bool complete, bool logMissing)
{
    bool resolved = resolver.Resolve();
    if (!resolved && DummyNodesEnabled() && type != QLatin1String("browseto"))
        resolved = BuildDummyNodes(resolver, parentPath);
    if (resolved) {
        ResolveChildren(resolver.GetResolved(), answer, 0, complete);
    } else if (logMissing && !DummyNodesEnabled() && type != QLatin1String("browseto")) {
        Write(QStringLiteral("Could not resolve browsing result because the object branch is not present until "
                             "'path'. Consider to call CMSystem::EnableDummyNodes() at startup?!, path=\"%1\"")
                  .arg(parentPath),
              LogLevel::Hint);
    }
    return resolved;
}

// Merges an answer first into the peer's own branch and then into each mirror. A peer that is not
// in the tree ends the method early, so a browseto or checkdir answer from it emits no result
// signal either.
void ContentResolver::HandleBrowseResult(const QString& peerId, const QDomElement& answer)
{
    const Content peer = PeerNode(peerId);
    if (peer.IsNull()) {
        Write(QStringLiteral("ContentResolver - HandleBrowseResult: answer of peer %1, which is not in the tree; "
                             "ignored")
                  .arg(peerId),
              LogLevel::Debug);
        return;
    }
    const QDomElement errorElement = answer.firstChildElement(QStringLiteral("error"));
    const bool error = !errorElement.isNull();
    const QString errorText = errorElement.attribute(QStringLiteral("text"));
    const QString key = answer.attribute(QStringLiteral("key"));
    const QString type = answer.attribute(QStringLiteral("type"));
    // An answer without a parent element, or one whose parent has no path, is taken to list the
    // peer's top level, "\".
    const QString parentPath =
        Attribute(answer.firstChildElement(QStringLiteral("parent")), QStringLiteral("path"), QStringLiteral("\\"));
    // Decides whether children absent from the answer count as gone. A dir answer without objpos
    // is complete: if three folders are known and it lists two, the third is marked Deleted. With
    // objpos the same answer is a part of a longer listing, and the third stays as it is.
    const bool complete = type != QLatin1String("media") && type != QLatin1String("browseto") &&
                          type != QLatin1String("checkdir") && !answer.hasAttribute(QStringLiteral("objpos"));

    NodePathResolver own(BrowseRoot(), peerId, parentPath, QString());
    ApplyListing(own, answer, type, parentPath, complete, true);
    if (mBrowseFlag)
        Report(type, peerId, key, key, error, errorText, peer);

    for (const Content& mirror : MirrorsOf(peer)) {
        // The search starts at the mirror itself, so no peer id is needed, whereas the peer's own
        // search starts at the browse root and needs one. A path that is absent in a mirror is
        // skipped without a hint in the log.
        NodePathResolver resolver(mirror, QString(), parentPath, QString());
        if (ApplyListing(resolver, answer, type, parentPath, complete, false) && mBrowseFlag) {
            Content host;
            {
                // The parent is fetched under the lock, which is released before Report emits its
                // signal.
                DataNodeLocker lock(mirror.GetNode());
                host = Content(mirror->GetParentNode());
            }
            Report(type, peerId, key, parentPath, error, errorText, host);
        }
    }
}

// Emits the one result signal for a branch. The key and the checkdir text are separate because a
// mirror reports the parent path for checkdir, while the peer itself reports the key.
void ContentResolver::Report(const QString& type, const QString& peerId, const QString& key,
                             const QString& checkDirText, bool error, const QString& errorText,
                             const Content& fallbackTarget)
{
    if (type == QLatin1String("checkdir")) {
        // A checkdir counts as failed when the peer sent an error or when no target node was
        // found, even if the answer itself carried no error.
        emit CheckDirResolved(mBrowseTarget, peerId, checkDirText, error || mBrowseTarget.IsNull(), errorText);
    } else {
        // The fallback applies after an error or for an answer without a key. A browseto with a
        // key, no error and nothing selected is thus emitted with an empty target, which tells the
        // receiver that the key was not found.
        if ((error || key.isEmpty()) && mBrowseTarget.IsNull())
            mBrowseTarget = fallbackTarget;
        emit BrowseToResolved(mBrowseTarget, mBrowseList, peerId, key, error);
    }
    // Reset so that the next mirror's pass does not start with this branch's target.
    mBrowseTarget = MutableContent();
}

// An empty partial listing says nothing and is ignored. An empty complete one is still worked
// through, because it means that the parent has no children of that kind.
bool ContentResolver::ResolveChildren(const Content& parent, const QDomElement& listing, int depth, bool complete)
{
    const QDomElement first = listing.firstChildElement(QStringLiteral("object"));
    if (first.isNull() && !complete)
        return false;
    // The first object decides the kind for the whole listing; without objects the answer's own
    // type does. An empty "dir" answer therefore clears the folders and leaves the contents alone.
    const QString kind = first.isNull() ? listing.attribute(QStringLiteral("type"))
                                        : first.attribute(QStringLiteral("type"));
    RecursiveResolving(parent, first, IsFolderKind(kind), depth, complete);
    return true;
}

// Indexes the children of one kind by id, so that each listed object is found without a search
// through all siblings. The optional list receives every child, also those whose id is already in
// the hash, which MarkMissingAsDeleted needs to reach duplicates too.
QHash<QString, Content> ContentResolver::ExistingChildren(const Content& parent, bool folders,
                                                          QList<Content>* inOrder) const
{
    QHash<QString, Content> byKey;
    for (const DataNodeShell& shell :
         collectFilteredNodes(parent.GetNode(), folders ? mFolderFilter : mContentFilter, ContentFilter::AcceptNone)) {
        const Content child(shell);
        const QString key = IdOf(child);
        if (!byKey.contains(key))
            byKey.insert(key, child);  // the first one of a key, as a search from the front finds it
        if (inOrder)
            *inOrder << child;
    }
    return byKey;
}

// Merges one listing into a parent. The existing children are captured before the update, so nodes
// created by this very listing are not among the candidates for deletion. A partial listing ends
// after the update: it changes neither the count nor the missing children.
void ContentResolver::RecursiveResolving(const Content& parent, const QDomElement& first, bool folderListing,
                                         int depth, bool complete)
{
    QList<Content> existingInOrder;
    const QHash<QString, Content> existing = ExistingChildren(parent, folderListing, &existingInOrder);
    const int count = UpdateNodesFromDom(existing, parent, first, folderListing, depth);
    if (!complete)
        return;
    DataNodeInfo::eState state;
    {
        // The count is written and the state read under one lock; the signal follows after its
        // release. For a parent that is not Accessible the count is stored all the same, and just
        // the signal is held back.
        DataNodeLocker lock(parent.GetNode());
        parent->Attributes().insert(folderListing ? QStringLiteral("FolderCount") : QStringLiteral("ContentCount"),
                                    QString::number(count));
        state = parent->Info().state;
    }
    if (state == DataNodeInfo::Accessible)
        emit Updated(parent);
    else
        Write(QStringLiteral("ContentResolver - RecursiveResolving: suppress update of invalid object, internal "
                             "path=\"%1\"")
                  .arg(parent.GetIdPath()),
              LogLevel::Debug);
    MarkMissingAsDeleted(existingInOrder, first, folderListing);
}

// Updates or creates a node for each object and returns the number of objects of the expected kind
// on the top level. If folder A holds B and C and is followed by D, the result is 2: B and C are
// read while two levels are open and are not counted.
int ContentResolver::UpdateNodesFromDom(const QHash<QString, Content>& existing, const Content& parent,
                                        const QDomElement& first, bool folderListing, int depth)
{
    // The nesting is walked in document order with a list of open levels
    // instead of recursion, so that a deep answer cannot exhaust the stack.
    struct Level {
        QHash<QString, Content> existing;
        Content parent;
        QDomElement object;  // the next element of the level
        bool folders;
        int depth;
        Content selectOnExit;  // a selected object whose children this level lists
    };
    const bool oldPeer = mPeerVersion < VersionNumber(1, 4, 4, 12);
    std::vector<Level> levels;
    levels.push_back({existing, parent, first, folderListing, depth, Content()});
    int count = 0;
    while (!levels.empty()) {
        Level& level = levels.back();
        // A level without further objects is finished. If selected folder A contains selected B, B
        // becomes the target first and A replaces it here, when the level of A's children closes.
        if (level.object.isNull()) {
            // The object's own selection counts after its children's.
            if (!level.selectOnExit.IsNull())
                mBrowseTarget = level.selectOnExit;
            levels.pop_back();
            continue;
        }
        const QDomElement object = level.object;
        // The level moves on before the object is handled, so every continue below, and the return
        // from a nested level, goes on with the next sibling instead of repeating this one.
        level.object = object.nextSiblingElement(QStringLiteral("object"));
        // A level holds one kind, fixed by its first object. A content object in a folder level is
        // skipped together with everything nested in it.
        const QString expected = level.folders ? QStringLiteral("folder") : QStringLiteral("content");
        const QString type = object.attribute(QStringLiteral("type"));
        if (type != expected) {
            Write(QStringLiteral("ContentResolver - RecursiveUpdateNodesFromDom: type mismatch -> skipping node! "
                                 "--> expected=\"%1\" ,found=\"%2\" depth=%3")
                      .arg(expected, type)
                      .arg(level.depth),
                  LogLevel::Warning);
            continue;
        }
        if (levels.size() == 1)
            ++count;
        Content node;
        // Looking for an existing node comes first; creating without it would give a second node
        // for the same key each time a listing is repeated.
        if (!UpdateNode(level.existing, level.parent, object, level.folders, node)) {
            const bool made = level.folders ? NewFolderNode(level.parent, object, node)
                                            : NewContentNode(level.parent, object, node);
            if (!made || node.IsNull()) {
                Write(QStringLiteral("ContentResolver - NewNode failed!!! id=\"%1\"")
                          .arg(object.attribute(QStringLiteral("id"))),
                      LogLevel::Critical);
                continue;
            }
            {
                // The block ends the lock before NewResolved is emitted, so directly connected
                // receivers do not run under it.
                DataNodeLocker lock(node.GetNode());
                node->SetState(DataNodeInfo::Accessible);
            }
            emit NewResolved(node);
        }
        const bool selected =
            mBrowseFlag && !oldPeer && object.attribute(QStringLiteral("selected")) == QLatin1String("1");
        const QDomElement child = object.firstChildElement(QStringLiteral("object"));
        if (!child.isNull()) {
            const bool folders = IsFolderKind(child.attribute(QStringLiteral("type")));
            // Nested levels pass no ordered list, since missing nodes are marked as deleted just
            // for the top level of a listing.
            const int childDepth = level.depth + 1;
            // level is not used after this: the push may move it.
            levels.push_back({ExistingChildren(node, folders, nullptr), node, child, folders, childDepth,
                              selected ? node : Content()});
            continue;
        }
        // Reached just by nodes without nested objects, so the browse list holds the ends of the
        // branches and not the folders on the way to them.
        if (mBrowseFlag) {
            if (oldPeer)
                mBrowseTarget = node;
            else
                mBrowseList << node;
        }
        if (selected)
            mBrowseTarget = node;
    }
    return count;
}

// A direct child of an archaic peer is a device whatever its subtype says. Elsewhere the subtype
// decides, and an object without one is a plain folder.
std::uint32_t ContentResolver::FolderType(const Content& parent, const QDomElement& object)
{
    {
        DataNodeLocker lock(parent.GetNode());
        if (CategoryOf(parent->Info().type) == NodeCategory::Peer && (parent->Info().flags & NodeFlag::Archaic))
            return NodeType::Device;
    }
    const QString subtype = object.attribute(QStringLiteral("subtype"));
    return subtype.isEmpty() ? NodeType::Folder : folderTypeFromSubtype(subtype);
}

// Returns whether a node with the object's key exists, not whether updating it went well. A failed
// update is logged and still gives true, because false would make the caller create a second node.
bool ContentResolver::UpdateNode(const QHash<QString, Content>& existing, const Content& parent,
                                 const QDomElement& object, bool folder, Content& node)
{
    const QString key = ObjectKey(object);
    const auto found = existing.constFind(key);
    if (found == existing.constEnd())
        return false;
    node = found.value();
    const std::uint32_t type =
        folder ? FolderType(parent, object) : contentTypeFromMediaType(object.attribute(QStringLiteral("mediatype")));
    {
        // Type and state are set in one locked step, which also makes a formerly deleted node
        // Accessible again. The lock ends here because the methods called next lock the parent and
        // the node themselves.
        DataNodeLocker lock(node.GetNode());
        SetNodeType(node, type);
        node->SetState(DataNodeInfo::Accessible);
    }
    bool ok = true;
    if (folder) {
        ok = UpdateFolderFromObject(parent, object, node);
    } else {
        InheritPeerAttributes(parent, object, node);
        SetContentAttributes(parent, object, node);
    }
    if (!ok)
        Write(QStringLiteral("ContentResolver - UpdateNode failed!!! id=\"%1\"").arg(key), LogLevel::Critical);
    emit Updated(node);
    return true;
}

// Creates the folder with the flags that it takes from its parent and leaves names, attributes and
// state to UpdateFolderFromObject, which existing folders go through too. On false the caller logs
// the failure and skips the object with its children.
bool ContentResolver::NewFolderNode(const Content& parent, const QDomElement& object, Content& node)
{
    const std::uint32_t type = FolderType(parent, object);
    const PeerFacts facts = FactsOfParent(parent);
    const std::uint32_t inherited = facts.flags & 0x6C60D;
    const bool idAddressing = facts.flags & NodeFlag::Archaic;
    const QString name = object.attribute(QStringLiteral("name"));
    const QString id = name == QLatin1String("/") ? QString() : object.attribute(QStringLiteral("id"));
    node = parent->CreateChild(DataNodeInfo(type, id, name.toLower(), DisplayName(name)));
    if (node.IsNull())
        return false;
    {
        DataNodeLocker lock(node.GetNode());
        if (idAddressing)
            node->Attributes().insert(QStringLiteral("FolderId"),
                                      Attribute(object, QStringLiteral("folder_id"), QStringLiteral("<invalid id>")));
        // The bits of the mask are cleared before the parent's are put in, so the node ends up
        // with exactly the parent's values there and keeps its other flags.
        node->SetFlags((node->Info().flags & ~0x6C60Du) | inherited);
    }
    return UpdateFolderFromObject(parent, object, node);
}

// The node is created under ObjectKey, the same key by which UpdateNode looks it up, so the next
// listing finds it again. Its Accessible state is set by UpdateNodesFromDom.
bool ContentResolver::NewContentNode(const Content& parent, const QDomElement& object, Content& node)
{
    const QString name = object.attribute(QStringLiteral("name"));
    node = parent->CreateChild(DataNodeInfo(contentTypeFromMediaType(object.attribute(QStringLiteral("mediatype"))),
                                            ObjectKey(object), name.toLower(), DisplayName(name)));
    if (node.IsNull())
        return false;
    InheritPeerAttributes(parent, object, node);
    SetContentAttributes(parent, object, node);
    return true;
}

QString ContentResolver::DisplayName(const QString& name)
{
    // The peer's root folder "/" adds no component of its own to file paths.
    return name == QLatin1String("/") ? QString() : name;
}

void ContentResolver::SetNodeType(const Content& node, std::uint32_t type)
{
    // Under the node's lock: the node information is replaced with the type.
    DataNodeInfo info = node->Info();
    if (info.type == type)
        return;
    node->SetType(type);
}

// Brings a folder in line with its object, for new and existing nodes alike. The facts of the
// parent are read before the node is locked, so the two locks are not held together.
bool ContentResolver::UpdateFolderFromObject(const Content& parent, const QDomElement& object, const Content& node)
{
    if (node.IsNull())
        return false;
    const PeerFacts facts = FactsOfParent(parent);
    const QString name = object.attribute(QStringLiteral("name"));
    const QString id = name == QLatin1String("/") ? QString() : object.attribute(QStringLiteral("id"));
    node->SetNames(id, name.toLower(), DisplayName(name));
    if (facts.flags & NodeFlag::Archaic) {
        QString old;
        const QString folderId = Attribute(object, QStringLiteral("folder_id"), QStringLiteral("-1"));
        {
            // The old id is read and the new one written under one lock, so no other holder of the
            // lock can change it in between.
            DataNodeLocker lock(node.GetNode());
            old = node->GetAttribute(QStringLiteral("FolderId"));
            node->Attributes().insert(QStringLiteral("FolderId"), folderId);
        }
        if (old != folderId && mSys && mSys->GetFolderRegistry()) {
            PeerFolderMap& folders = mSys->GetFolderRegistry()->Get(facts.peerId);
            folders.Remove(old);
            folders.Register(node);
        }
    }
    // Asked before the node is locked, so the peer manager is not called while the lock is held.
    const bool foreign = mSys && mSys->GetPeerManager() && mSys->GetPeerManager()->IsInVirtualPeer(node);
    DataNodeLocker lock(node.GetNode());
    QHash<QString, QString>& attributes = node->Attributes();
    attributes.insert(QStringLiteral("Name"), name);
    attributes.insert(QStringLiteral("FileName"), name);
    attributes.insert(QStringLiteral("PeerId"), facts.peerId);
    attributes.insert(QStringLiteral("GroupId"), facts.groupId);
    attributes.insert(QStringLiteral("PeerName"), facts.peerName);
    // A folder takes its file system from its own object, unlike content nodes, which get the
    // parent's value in InheritPeerAttributes.
    attributes.insert(QStringLiteral("FileSystem"), object.attribute(QStringLiteral("fs")));
    attributes.insert(QStringLiteral("Owner"), object.attribute(QStringLiteral("owner")));
    const QString folders = object.attribute(QStringLiteral("subfolder"));
    const QString contents = object.attribute(QStringLiteral("content"));
    // "-1" marks a count that the peer did not give, to be told from a real 0. A complete listing
    // of the folder later replaces it with the number of listed objects.
    attributes.insert(QStringLiteral("FolderCount"), folders.isEmpty() ? QStringLiteral("-1") : folders);
    attributes.insert(QStringLiteral("ContentCount"), contents.isEmpty() ? QStringLiteral("-1") : contents);
    // Bit 0x10 is cleared and then decided anew from the status: "watched" leaves it clear,
    // "internal" sets the Internal flag instead, and any other value, also a missing status, sets
    // 0x10.
    std::uint32_t flags = node->Info().flags & ~0x110u;
    const QString status = object.attribute(QStringLiteral("status"));
    if (status == QLatin1String("internal"))
        flags |= NodeFlag::Internal;
    else if (status != QLatin1String("watched"))
        flags |= 0x10;
    const QString fs = object.attribute(QStringLiteral("fs"));
    if (fs == InterplayFileSystemName())
        flags |= 0x4;
    else if (fs == AvidFosFileSystemName())
        flags |= 0x8;
    if (foreign)
        flags |= 0x40000000;
    // Done last, so that within kFlagWordMask the object's flags attribute overrides whatever the
    // steps above have set; bits outside the mask are kept.
    flags = (flags & ~kFlagWordMask) | parseNodeFlagWords(object.attribute(QStringLiteral("flags")));
    node->SetFlags(flags);
    node->SetState(DataNodeInfo::Accessible);
    return true;
}

// Content nodes carry the peer's identity themselves, copied from the parent, so it can be read
// from them without walking up the tree.
void ContentResolver::InheritPeerAttributes(const Content& parent, const QDomElement& object, const Content& node)
{
    const PeerFacts facts = FactsOfParent(parent);
    DataNodeLocker lock(node.GetNode());
    QHash<QString, QString>& attributes = node->Attributes();
    attributes.insert(QStringLiteral("PeerId"), facts.peerId);
    attributes.insert(QStringLiteral("GroupId"), facts.groupId);
    attributes.insert(QStringLiteral("PeerName"), facts.peerName);
    attributes.insert(QStringLiteral("FileSystem"), facts.fileSystem);
    // This mask has bit 0x10 in addition to the folder mask 0x6C60D: a content node takes that bit
    // from its parent, while a folder derives it from its own status.
    std::uint32_t flags = (node->Info().flags & ~0x6C61Du) | (facts.flags & 0x6C61Du);
    flags = (flags & ~kFlagWordMask) | parseNodeFlagWords(object.attribute(QStringLiteral("flags")));
    node->SetFlags(flags);
}

// Marks the captured children that a complete listing no longer names. They stay in the tree in
// state Deleted, so a later listing can revive them under the same node.
void ContentResolver::MarkMissingAsDeleted(const QList<Content>& existing, const QDomElement& first,
                                           bool folderListing)
{
    // The keys the listing names, as the nodes were made under them (uid,
    // else id).
    const QString expected = folderListing ? QStringLiteral("folder") : QStringLiteral("content");
    QSet<QString> listed;
    for (QDomElement object = first; !object.isNull(); object = object.nextSiblingElement(QStringLiteral("object")))
        if (object.attribute(QStringLiteral("type")) == expected)
            listed.insert(ObjectKey(object));
    for (const Content& node : existing) {
        // Nodes already Deleted are passed over, so repeating a listing does not emit Deleted for
        // them again.
        if (listed.contains(IdOf(node)) || StateOf(node) == DataNodeInfo::Deleted)
            continue;
        node->SetStateRecursive(DataNodeInfo::Deleted, 0, 0, false, false);
        emit Deleted(node);
    }
}

namespace {
// One switch for all resolvers in the process, off at the start. It is atomic because the thread
// that sets it need not be the one that resolves.
std::atomic<bool> sDummyNodes{false};
}  // namespace

void ContentResolver::EnableDummyNodes(bool enabled)
{
    sDummyNodes = enabled;
}

bool ContentResolver::DummyNodesEnabled()
{
    return sDummyNodes;
}

// Creates the missing folders between the deepest node that was found and the wanted path, then
// resolves again. It returns true just when the whole path can then be found.
bool ContentResolver::BuildDummyNodes(NodePathResolver& resolver, const QString& path)
{
    const Content deepest = resolver.GetDeepest();
    const Content root = BrowseRoot();
    // The start must lie below the browse root: the root itself will not do, since the path's
    // components belong under a peer.
    if (deepest.IsNull() || deepest == root || !deepest.IsDescendantOf(root)) {
        Write(QStringLiteral("Cannot build dummy content. At least it must be a peer object of the browsing tree. "
                             "path=") +
                  path,
              LogLevel::Hint);
        return false;
    }
    const QString base = deepest.GetFilePath();
    // The rest of the path is cut off by the length of base, which works out just when path begins
    // with it. A node with an empty file path, such as one that adds no component, fits any path.
    if (!base.isEmpty() && !path.startsWith(base)) {
        Write(QStringLiteral("Cannot build dummy content. path mismatch, path1=\"%1\", path2=").arg(path) + base +
                  QStringLiteral("\""),
              LogLevel::Hint);
        return false;
    }
    const PeerFacts facts = FactsOfParent(deepest);
    Content current = deepest;
    // With base "C:\Media" and path "C:\Media\Clips\Old", the part "\Clips\Old" is split, and each
    // component becomes the parent of the next. Id and display name are both the component's text,
    // as the peer's own id is not known here; a later listing meets the same node when the
    // object's key equals that text.
    for (const QString& component : splitPath(path.mid(base.size()))) {
        current = current->CreateChild(DataNodeInfo(NodeType::Folder, component, component.toLower(), component));
        DataNodeLocker lock(current.GetNode());
        current->Attributes().insert(QStringLiteral("PeerId"), facts.peerId);
        current->Attributes().insert(QStringLiteral("GroupId"), facts.groupId);
        current->Attributes().insert(QStringLiteral("PeerName"), facts.peerName);
    }
    // Resolving again makes the resolver's result point at the last folder created, which
    // ApplyListing then reads through GetResolved.
    if (resolver.Resolve())
        return true;
    Write(QStringLiteral("Still not resolve to target even after build dummy objects! path=\"%1\"").arg(path),
          LogLevel::Warning);
    return false;
}

}  // namespace cms
