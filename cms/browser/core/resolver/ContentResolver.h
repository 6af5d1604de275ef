// The content resolution's entry objects: cms::ContentResolver turns the
// peers' answers into content-tree nodes, and cms::ContentResolverThread is
// the thread it lives in, with the relay signals that start-up connects the
// network facade to.
#pragma once

#include "cms/P2P/PeerDescription.h"
#include "cms/browser/core/jobs/ContentMetaTypes.h"
#include "cms/browser/core/tree/ContentFilter.h"
#include "cms/browser/core/tree/DataNode.h"
#include "cms/browser/core/tree/EssenceEntry.h"
#include "cms/browser/core/tree/SuspendableThread.h"
#include "cms/browser/core/tree/VersionNumber.h"

#include <QDomDocument>
#include <QDomElement>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QHash>
#include <QList>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace cms {

using P2P::PeerDescription;

class ConfigResolver;
class DataRootPool;
class NodePathResolver;
class PeerResolver;
class SystemParts;

// Helpers of the resolver's answer handlers.
namespace resolving {
// What a node takes over from its parent: the peer's id, group and name,
// the file system and the parent's flags.
struct PeerFacts {
    QString peerId;
    QString groupId;
    QString peerName;
    QString fileSystem;
    std::uint32_t flags = 0;
};
PeerFacts FactsOfParent(const Content& parent);
// The attribute, or the default when the element has none.
QString Attribute(const QDomElement& e, const QString& name, const QString& defaultValue);
// The key a listed object's node is made under: its uid, else its id (empty
// for the peer's root folder "/").
QString ObjectKey(const QDomElement& object);
bool IsFolderKind(const QString& type);
// A line of the resolver's log category.
void Write(const QString& text, LogLevel level);
}  // namespace resolving

// The status of a peer's media-engine service from its "omek" answer.
OmekServerServiceStatus ReadOmekServiceStatus(const QDomDocument& answer, const PeerDescription& sender);

// One "essence" or "link" element of a listed content, and the metadata
// table of its "meta" elements.
QList<EssenceEntry*> ParseEssences(const QDomElement& object, bool& anyMissing);
QHash<QString, QString> ParseMetaValues(const QDomElement& object);
// Replaces the content node's attributes with the listed metadata and
// derives the display forms (sizes, times, screen size, range, timecodes).
void SetContentAttributes(const Content& parent, const QDomElement& object, const Content& node);

class ContentResolver : public QObject {
    Q_OBJECT

public:
    explicit ContentResolver(SystemParts* sys, QObject* parent = nullptr);
    SystemParts* System() const { return mSys; }

    // Version 1.1 peers (first two version parts 1 and 1): their messages
    // are converted before they are read.
    static bool IsLegacyPeer(const PeerDescription& peer);

    // Whether unresolved browse paths are completed with dummy folder nodes
    // (CMSystem::EnableDummyNodes); off unless enabled.
    static void EnableDummyNodes(bool enabled);
    static bool DummyNodesEnabled();

signals:
    void PeerChangedOffline(const MutableContent&);
    void NewResolved(const MutableContent& rNew);
    void Updated(const MutableContent& rUpdated);
    void Deleted(const MutableContent& rDeleted);
    void SearchUpdated(const MutableContent& rUpdated);
    void SearchUpdated(const MutableContent& rPeer, uint objpos, uint objcount, const MutableContent& rSearchRoot);
    void SearchFinished(const MutableContent& rPeer, const MutableContent& rSearchRoot);
    void ContentMetaEdit(const QString& rPath, const QString& rPeerId, bool rLocked);
    void ReceivedHeader(const QDomElement& rElem);
    void ReceivedHeaderView(const QDomElement& rElem);
    void ReceivedProxyResult(const QDomElement& rElem);
    void BrowseToResolved(const MutableContent& rResult, const ContentList& rTreeLeaves, const QString& rPeerId,
                          const QString& rPath, bool rError);
    void CheckDirResolved(const MutableContent& rResult, const QString& rPeerId, const QString& rPath, bool error,
                          const QString& rErrorText);
    void SigOmekServerServiceStatus(const cms::OmekServerServiceStatus& rResult);
    void SigResultList(const cms::Content& rPeer, const QString& rWhat, const QStringList& rList,
                       const QString& rKey);
    void NewEventList(const QString&, const QDomElement&);
    void NewUpdateList(const QString&, const QDomElement&);
    void NewTestResult(const QString&, const QDomElement&);

public slots:
    void ReceivedUpdate(const PeerDescription& rPeerDescription, const QDomDocument& rDoc);
    void ReceivedResult(const PeerDescription& rPeerDescription, const QDomDocument& rDoc);
    void ReceivedMetaEdit(const PeerDescription& rPeerDescription, const QDomDocument& rDoc);
    void ReceivedTask(const PeerDescription& rPeerDescription, const QDomDocument& rDoc);
    void ReceivedNetserviceResult(const PeerDescription& rPeerDescription, const QDomDocument& rDoc);
    void DeclarePeerOffline(const MutableContent& rPeer);
    void AlterTreeState(const MutableContent& rToDeclare, DataNodeInfo::eState state);

private:
    Content BrowseRoot() const;
    Content PeerNode(const QString& peerId) const;
    QList<Content> MirrorsOf(const Content& peer) const;
    void HandleLegacyResult(const PeerDescription& peer, const QDomDocument& document);
    // An update or a metadata-edit answer of a version 1.1 peer in the
    // current form.
    void ConvertLegacyUpdate(const QString& peerId, QDomDocument& document);
    void ConvertLegacyMetaEdit(const QString& peerId, QDomDocument& document);

    // Browse answers.
    void HandleBrowseTo(const QString& peerId, const QDomElement& answer);
    void HandleBrowseResult(const QString& peerId, const QDomElement& answer);
    bool ApplyListing(NodePathResolver& resolver, const QDomElement& answer, const QString& type,
                      const QString& parentPath, bool complete, bool logMissing);
    void Report(const QString& type, const QString& peerId, const QString& key, const QString& checkDirText,
                bool error, const QString& errorText, const Content& fallbackTarget);
    bool ResolveChildren(const Content& parent, const QDomElement& listing, int depth, bool complete);
    void RecursiveResolving(const Content& parent, const QDomElement& first, bool folderListing, int depth,
                            bool complete);
    int UpdateNodesFromDom(const QHash<QString, Content>& existing, const Content& parent, const QDomElement& first,
                           bool folderListing, int depth);
    // The parent's folder or content children by key (the first of a key);
    // in order too when asked.
    QHash<QString, Content> ExistingChildren(const Content& parent, bool folders, QList<Content>* inOrder) const;
    bool UpdateNode(const QHash<QString, Content>& existing, const Content& parent, const QDomElement& object,
                    bool folder, Content& node);
    bool NewFolderNode(const Content& parent, const QDomElement& object, Content& node);
    bool NewContentNode(const Content& parent, const QDomElement& object, Content& node);
    bool UpdateFolderFromObject(const Content& parent, const QDomElement& object, const Content& node);
    static void InheritPeerAttributes(const Content& parent, const QDomElement& object, const Content& node);
    void MarkMissingAsDeleted(const QList<Content>& existing, const QDomElement& first, bool folderListing);
    bool BuildDummyNodes(NodePathResolver& resolver, const QString& path);
    static std::uint32_t FolderType(const Content& parent, const QDomElement& object);
    static QString DisplayName(const QString& name);
    static void SetNodeType(const Content& node, std::uint32_t type);

    // Updates and metadata-edit answers.
    void HandleUpdateMessage(const QString& peerId, const QDomElement& root);
    void HandleUpdate(NodePathResolver& resolver, const QDomElement& root);
    void HandleUpdateDeleted(const Content& folder, const QDomElement& root);
    void HandleUpdateWritten(const Content& folder, const QDomElement& root);
    void HandleUpdateChanged(const Content& folder, const QDomElement& root);
    void HandleUpdateRenamed(const Content& folder, const QDomElement& root);
    void HandleUpdateProgress(const Content& folder, const QDomElement& root);
    void HandleMetaEditResult(const QString& peerId, const QDomElement& root);

    // Search, marker, segment, list and job-list answers.
    void HandleSearch(const QString& peerId, const QDomElement& root);
    void HandleMarkerSearch(const QString& peerId, const QDomElement& root);
    bool NewSearchNode(const Content& searchRoot, const QString& peerKey, const QString& peerName, bool local,
                       const QDomElement& object, Content& node, bool archaic, bool below13);
    // The search root and whether the answer belongs to its current search
    // (a root in state 8 becomes resolved); null when it does not.
    Content MatchSearchRoot(const char* operation, const QString& key, QString* database, QStringList* parts);
    void ReportSearchProgress(const Content& peer, const Content& searchRoot, const QDomElement& root);
    void HandleMarker(const QString& peerId, const QDomElement& root);
    void HandleSegment(const QString& peerId, const QDomElement& root);
    NodePathResolver MakeTargetResolver(const QString& rootKey, const QString& peerId, const QString& parentPath,
                                        const QString& objectId) const;
    void HandleGetList(const QString& peerId, const QDomElement& root);
    void HandleJobList(const PeerDescription& peer, const QDomElement& root);

    SystemParts* const mSys;
    DataRootPool* const mRootPool;
    const ContentFilter mFolderFilter;
    const ContentFilter mContentFilter;
    bool mBrowseFlag = false;
    MutableContent mBrowseTarget;
    ContentList mBrowseList;
    VersionNumber mPeerVersion;
};

class ContentResolverThread : public SuspendableThread {
    Q_OBJECT

public:
    explicit ContentResolverThread(SystemParts* sys);
    ~ContentResolverThread() override;

    // Waits until the thread has made its resolvers and connections (false
    // when the time ran out first).
    bool WaitUntilReady(int milliseconds);
    // The resolvers, while the thread runs (null otherwise).
    ContentResolver* Resolver() const { return mResolver.load(); }
    PeerResolver* GetPeerResolver() const { return mPeerResolver.load(); }

signals:
    void ReceivedUpdate(const PeerDescription& rPeerDescription, const QDomDocument& rDoc);
    void ReceivedResult(const PeerDescription& rPeerDescription, const QDomDocument& rDoc);
    void ReceivedMetaEdit(const PeerDescription& rPeerDescription, const QDomDocument& rDoc);
    void ReceivedTask(const PeerDescription& rPeerDescription, const QDomDocument& rDoc);
    void ReceivedNetserviceResult(const PeerDescription& rPeerDescription, const QDomDocument& rDoc);
    void NewConfigMessage(const PeerDescription& sender, const QDomDocument& message);
    void PeerInfoUpdate(const PeerDescription& rPeerDescription);
    void DeclarePeerOffline(const MutableContent& rPeer);

protected:
    void ThreadInit() override;
    void ThreadExit() override;

private:
    SystemParts* const mSys;
    std::atomic<ContentResolver*> mResolver{nullptr};
    std::atomic<PeerResolver*> mPeerResolver{nullptr};
    std::atomic<ConfigResolver*> mConfigResolver{nullptr};
    std::mutex mReadyMutex;
    std::condition_variable mReady;
};

}  // namespace cms
