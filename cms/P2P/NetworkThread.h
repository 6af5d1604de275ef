// The one object through which the content core and the peer network meet:
// a QObject of relay signals (not a thread, whatever its name says). The
// content core creates it and wires its own objects to its signals; a
// network object attached behind it drives the network-side signals and is
// driven by the content-side ones. Without a network it is inert: what is
// emitted into it goes nowhere and peer look-ups give the default
// description.
#pragma once

#include "cms/P2P/Configuration.h"
#include "cms/P2P/NetworkLog.h"
#include "cms/P2P/PeerDescription.h"

#include <QDomDocument>
#include <QDomElement>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

Q_DECLARE_METATYPE(QDomDocument)
Q_DECLARE_METATYPE(QDomElement)

namespace cms {
namespace P2P {

class Network;

class NetworkThread : public QObject {
    Q_OBJECT
public:
    // No parent; registers the metatypes that queued signals carry.
    NetworkThread();
    // Deletes the attached network (which disconnects when connected).
    ~NetworkThread() override;
    NetworkThread(const NetworkThread&) = delete;
    NetworkThread& operator=(const NetworkThread&) = delete;

    // Takes the network over and connects it to the relay signals, then asks
    // it to report the local addresses (NetworkPrepared) once the event loop
    // of its thread runs. At most once: a second network is refused (false,
    // logged) and deleted. The network must live in this object's thread.
    bool attachNetwork(std::unique_ptr<Network> network);
    bool hasNetwork() const { return mNetwork != nullptr; }
    Network* network() const { return mNetwork; }

    // The network's description of the peer, in the caller's thread; a
    // default description without a network.
    PeerDescription getPeerDescriptionFromPeerID(const QString& peerId) const;
    // Emits SetNetGroup.
    void setNetGroup(const QString& adminGroup, const QString& netGroup);
    // Installs the handler of the peer network's log.
    static void setLogHandler(LogHandler handler);

signals:
    void NewQueryMessage(const PeerDescription& peer, const QDomDocument& document);
    void NewResultMessage(const PeerDescription& peer, const QDomDocument& document);
    void NewUpdateMessage(const PeerDescription& peer, const QDomDocument& document);
    void NewJobMessage(const PeerDescription& peer, const QDomDocument& document);
    void NewNotificationMessage(const PeerDescription& peer, const QDomDocument& document);
    void NewMetaEditMessage(const PeerDescription& peer, const QDomDocument& document);
    void NewPropertiesMessage(const PeerDescription& peer, const QDomDocument& document);
    void NewConfigMessage(const PeerDescription& peer, const QDomDocument& document);
    void NewConversionTypesMessage(const PeerDescription& peer, const QDomDocument& document);
    void NewTaskMessage(const PeerDescription& peer, const QDomDocument& document);
    void NewServiceQueryMessage(const PeerDescription& peer, const QDomDocument& document);
    void NewServiceResultMessage(const PeerDescription& peer, const QDomDocument& document);
    void NewCommandControlMessage(const PeerDescription& peer, const QDomDocument& document);
    void NewStreamRequestMessage(const QString& senderId, const QString& requestId, const PeerDescription& initiator,
                                 const QDomElement& job);
    void BroadcastMessage(const QDomDocument& document);
    void SendMessageTo(const QString& peerId, const QDomDocument& document);
    void PeerInfoUpdate(const PeerDescription& peer);
    void NetworkPrepared(const QStringList& addresses);
    void NetworkConnected();
    void NetworkConfigModified(const Configuration& configuration);
    void NetworkFailedConnect();
    void NetworkConfigError();
    void NetworkDisconnected();
    void NetworkConnect(const Configuration& configuration);
    void NetworkDisconnect();
    void SetPeerState(const QString& state);
    void SetNetGroup(const QString& adminGroup, const QString& netGroup);

private:
    Network* mNetwork = nullptr;  // owned
};

}  // namespace P2P
}  // namespace cms
