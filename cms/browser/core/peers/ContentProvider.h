// cms::ContentProvider: the one process-wide object through which the
// program asks the peers for content. Its operations build query and job
// documents and emit them (SendQuery for one peer, SendBroadcastQuery for
// all); answers come back through its slots and are re-emitted as Qt signals
// and as synchronous callback signals for direct subscribers.
#pragma once

#include "cms/P2P/Configuration.h"
#include "cms/P2P/PeerDescription.h"
#include "cms/browser/core/config/Notification.h"
#include "cms/browser/core/jobs/ContentMetaTypes.h"
#include "cms/browser/core/tree/DataNode.h"
#include "cms/browser/core/tree/Signals.h"

#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class CMSystem;

namespace cms {

using P2P::Configuration;
using P2P::PeerDescription;

class DataRootPool;
class HeaderRequestListener;
class PeerManager;
class SysInternal;
class SystemParts;

// Queue entry for content changes made in other threads: its signals reach
// the provider's slots in the provider's thread.
class ContentSignals : public QObject {
    Q_OBJECT

public:
    explicit ContentSignals(QObject* parent = nullptr) : QObject(parent) {}

signals:
    void PushNewContent(const MutableContent& rContent);
    void PushDeletedContent(const MutableContent& rContent);
    void PushUpdatedContent(const MutableContent& rContent);
    void PushSearchUpdated(const MutableContent& rContent);
};

class ContentProvider : public QObject {
    Q_OBJECT

public:
    // Built on the first call, in the thread that will own it.
    static ContentProvider& Instance();
    ~ContentProvider() override;

    // Throws std::invalid_argument (after a critical log line) unless sys is
    // the live system object.
    void SetSysInternal(SysInternal* sys);
    bool HasSystem() const { return mpSys != nullptr; }

    Content GetBrowseRoot() const;
    Content GetLocalPeer() const;
    Content FindPeerById(const QString& peerId) const;
    Content GetPeerOf(const Content& content) const;
    ContentSignals& Signals() { return mContentSignals; }

    // Queries and jobs.
    bool BrowseTo(const QString& path, const QString& peerId);
    bool CheckDir(const QString& path, const QString& peerId);
    bool Refresh(const Content& content);
    void RequestContentList(const Content& content);
    void RequestDirList(const Content& content);
    void RequestMediaInfo(const Content& folder, const QString& itemName);
    bool RequestServiceStatus(const Content& content, const QString& key);
    // The server-service status query under its service name: the null
    // content broadcasts it to all peers; answers come as
    // SigOmekServerServiceStatus.
    bool QueryServiceStatus(const Content& content, const QString& key);
    bool RescanContent(const Content& content);
    // The job text; empty for job types that are not built here.
    static QString BuildJobDocument(const QDomElement& contentElement, int jobType, const QString& peerOrName,
                                    const QString& folderOrStart, const QString& groupId, bool idMode,
                                    bool impersonate);

    // What a header answer names: the listener's key, the header text, the
    // path (parent path and object id), the frame and the meta values (with
    // "NAME.options" entries).
    struct HeaderAnswer {
        QString key;
        QString text;
        QString path;
        unsigned frame = 0;
        QHash<QString, QString> meta;
    };
    static HeaderAnswer ReadHeaderAnswer(const QDomElement& answer);

    // Callback signals for direct subscribers, called in the provider's thread.
    Signal_1<const Content&> mPeerOnline;
    Signal_1<const Content&> mPeerOffline;
    Signal_1<const Content&> mPeerUpdated;
    Signal_2<const Content&, const QDomElement&> mPropertiesReceived;
    Signal_1<const QDomElement&> mHeaderViewReceived;
    Signal_2<const P2P::PeerDescription&, const QDomDocument&> mConversionTypesReceived;
    Signal_1<const QDomElement&> mConfigReceived;
    Signal_1<const QDomElement&> mProxyResultReceived;
    Signal_4<const Content&, const QString&, const QString&, const bool&> mBrowsedTo;

signals:
    void LocalPeerChanged();
    void UpdatedContent(const Content& rContent);
    void RemovedContent(const Content& rContent);
    void NewContent(const Content& rContent);
    void NewTestResult(const QString&, const QDomElement&);
    void SigCheckedDir(const cms::Content& rResult, const QString& rPeerId, const QString& rPath, bool error,
                       const QString& rErrorText);
    void SigOmekServerServiceStatus(const cms::OmekServerServiceStatus& rResult);
    void SigResultList(const cms::Content& rPeer, const QString& rWhat, const QStringList& rList,
                       const QString& rKey);
    void SendQuery(const QString& rUID, const QDomDocument& rDoc);
    void SendBroadcastQuery(const QDomDocument& rDoc);
    void Connect(const Configuration& config);
    void DeclarePeerOffline(const MutableContent& rPeer);
    void DeclareState(const MutableContent&, DataNodeInfo::eState);
    void NetworkReady();
    void NetworkStartupError();
    void NetworkConfigError();
    void ReceivedNotification(const Notification& rNotification);
    void SearchGot();
    void SearchInProgress(const Content& rPeer, uint obj_pos, uint obj_sum, const Content& rSearchRoot);
    void SearchFinished(const Content& rPeer, const Content& rSearchRoot);
    void PropertiesArrived(const QString& rPeerId, const QDomElement& rElem);
    void NewEventList(const QString&, const QDomElement&);
    void NewUpdateList(const QString&, const QDomElement&);

private slots:
    void OnNewContent(const MutableContent& rContent);
    void OnDeletedContent(const MutableContent& rContent);
    void OnUpdatedContent(const MutableContent& rContent);
    void OnSearchUpdated(const MutableContent& rContent);
    void OnSearchInProgress(const MutableContent& rPeer, uint obj_pos, uint obj_sum,
                            const MutableContent& rSearchRoot);
    void OnSearchFinished(const MutableContent& rPeer, const MutableContent& rSearchRoot);
    void OnPeerChangedOnline(const MutableContent& rPeer);
    void OnPeerChangedOffline(const MutableContent& rPeer);
    void OnPeerUpdated(const MutableContent& rPeer);
    void OnNotification(const PeerDescription&, const QDomDocument&);
    void OnProperties(const PeerDescription&, const QDomDocument&);
    void OnConversionTypes(const PeerDescription&, const QDomDocument&);
    void OnConfig(const PeerDescription&, const QDomDocument&);
    void OnHeaderReceived(const QDomElement&);
    void OnHeaderViewReceived(const QDomElement&);
    void OnProxyResultReceived(const QDomElement&);
    void OnBrowsedTo(const MutableContent& rResult, const ContentList& rTreeLeaves, const QString& rPeerId,
                     const QString& rPath, bool rError);
    void OnCheckDir(const MutableContent& rResult, const QString& rPeerId, const QString& rPath, bool error,
                    const QString& rErrorText);
    void OnNetworkReady(const QStringList&);
    void OnNetworkDisconnect();
    void OnNetworkStartupError();
    void OnNetworkConfigError();

private:
    friend class ::CMSystem;
    ContentProvider();
    // Forgets a system object whose start-up failed.
    void DetachSystem();
    enum class Notice { New, Updated, Deleted };
    void NotifyContent(const MutableContent& content, Notice notice);
    void NotifyPeer(const MutableContent& peer, Signal_1<const Content&>& callback);
    PeerManager* Peers() const;
    bool SendBrowseQuery(const char* operation, const QString& path, const QString& peerId, bool checkDir);

    SystemParts* mpSys = nullptr;
    DataRootPool* mpRootPool = nullptr;
    HeaderRequestListener* mpHeaderListener = nullptr;
    ContentSignals mContentSignals;
};

}  // namespace cms
