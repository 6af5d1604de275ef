// The content resolution's entry objects: cms::ContentResolver turns the
// peers' answers into content-tree nodes, and cms::ContentResolverThread is
// the thread it lives in, with the relay signals that start-up connects the
// network facade to.
#pragma once

#include "cms/P2P/PeerDescription.h"
#include "cms/browser/core/ContentMetaTypes.h"
#include "cms/browser/core/DataNode.h"
#include "cms/browser/core/SuspendableThread.h"

#include <QDomDocument>
#include <QDomElement>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace cms {

using P2P::PeerDescription;

class ConfigResolver;
class PeerResolver;
class SysInternal;

class ContentResolver : public QObject {
    Q_OBJECT

public:
    explicit ContentResolver(SysInternal* sys, QObject* parent = nullptr);
    SysInternal* System() const { return mSys; }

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
    SysInternal* const mSys;
};

class ContentResolverThread : public SuspendableThread {
    Q_OBJECT

public:
    explicit ContentResolverThread(SysInternal* sys);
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
    SysInternal* const mSys;
    std::atomic<ContentResolver*> mResolver{nullptr};
    std::atomic<PeerResolver*> mPeerResolver{nullptr};
    std::atomic<ConfigResolver*> mConfigResolver{nullptr};
    std::mutex mReadyMutex;
    std::condition_variable mReady;
};

}  // namespace cms
