// Configuration requests to peers: the configuration manager keeps the
// pending requests, and files every configuration answer of a peer with the
// requests of that peer whose category the answer holds. The configuration
// resolver carries the traffic in the content resolver thread; callers use
// the configuration-manager handle.
#pragma once

#include "cms/P2P/PeerDescription.h"
#include "qemconfig/libqemconfig/ConfigBase.h"

#include <QDomDocument>
#include <QList>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>

#include <memory>
#include <vector>

namespace cms {

using P2P::PeerDescription;

class SecurityManager;

// What the configuration resolver needs of the peer network facade: whether
// a network object is attached, and that network's direct send to one peer.
class ConfigNetworkAccess {
public:
    virtual ~ConfigNetworkAccess();
    virtual bool HasNetwork() const = 0;
    virtual void SendMessageTo(const QString& peerId, const QDomDocument& document) = 0;
};

// One configuration request to a peer. The configuration object, a default
// object of the requested class, is the filter for answers; copies share it.
struct PendingConfigRequest {
    QString requestId;
    QString peerId;
    std::shared_ptr<QemConfig::ConfigQuildo> configuration;
    QList<QDomDocument> answers;
};

class ConfigManager : public QObject {
    Q_OBJECT

public:
    // Neither pointer is owned; network may be null (queries are dropped).
    ConfigManager(SecurityManager* securityManager, ConfigNetworkAccess* network, QObject* parent = nullptr);
    ~ConfigManager() override;

    // Registers a request for the peer's AMT (or scan) settings; returns the
    // new request id (a GUID in registry form).
    QString RegisterAmtRequest(const QString& peerId);
    QString RegisterScanRequest(const QString& peerId);

    // Files an answer document with every pending request of the answering
    // peer whose category it holds. Answers of peers that are not valid or
    // are neither "Manager" nor "Agent" are dropped.
    void HandlePeerConfig(const P2P::PeerDescription& description, const QDomDocument& document);

    // A copy of the answers of the first request of that id; empty when none.
    QList<QDomDocument> GetAnswers(const QString& requestId) const;
    // Removes the first request of that id; false when there is none.
    bool RemoveRequest(const QString& requestId);

    ConfigNetworkAccess* Network() const { return mNetwork; }

signals:
    void SendConfigQuery(const QString& rPeerId, const QDomDocument& rDoc);

private:
    QString Register(const QString& peerId, std::shared_ptr<QemConfig::ConfigQuildo> configuration);

    ConfigNetworkAccess* mNetwork;
    SecurityManager* mSecurityManager;
    mutable QRecursiveMutex mMutex;
    std::vector<std::unique_ptr<PendingConfigRequest>> mPending;
};

// Carries configuration traffic in the content resolver thread.
class ConfigResolver : public QObject {
    Q_OBJECT

public:
    explicit ConfigResolver(ConfigManager* manager, QObject* parent = nullptr);

public slots:
    // Hands the document directly to the network's send, when the facade has
    // a network object; otherwise the query is dropped.
    void OnPeerConfig(const PeerDescription& rPeerDescription, const QDomDocument& rMessage);
    void OnSendConfigRequest(const QString& rPeerId, const QDomDocument& rMessage);

private:
    ConfigManager* mManager;
};

// The handle that CMSystem::GetConfigManager returns: forwards to the manager.
class ConfigManagerHandle {
public:
    explicit ConfigManagerHandle(ConfigManager* manager = nullptr) : mManager(manager) {}

    QString RegisterAmtRequest(const QString& peerId) const { return mManager->RegisterAmtRequest(peerId); }
    QString RegisterScanRequest(const QString& peerId) const { return mManager->RegisterScanRequest(peerId); }
    void SendConfigQuery(const QString& peerId, const QDomDocument& document) const
    {
        emit mManager->SendConfigQuery(peerId, document);
    }
    QList<QDomDocument> GetAnswers(const QString& requestId) const { return mManager->GetAnswers(requestId); }
    ConfigManager* Manager() const { return mManager; }

private:
    ConfigManager* mManager;
};

}  // namespace cms
