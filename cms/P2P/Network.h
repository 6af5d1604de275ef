// The core of the peer network: the own peer, the table of the other peers,
// the internal <network> blocks by which peers find and leave each other,
// and the sending of messages to all peers (UDP) or to one peer (TCP).
// Connecting builds the transports and starts the I/O threads; disconnecting
// says goodbye and tears everything down. The content system reaches it
// only through the facade (NetworkThread.h). Boost.Asio stays behind the
// private part.
#pragma once

#include "cms/P2P/Configuration.h"
#include "cms/P2P/MessageParserResult.h"
#include "cms/P2P/MessagePiece.h"
#include "cms/P2P/NetworkSignals.h"
#include "cms/P2P/Peer.h"
#include "cms/P2P/PeerDescription.h"

#include <QDomDocument>
#include <QDomElement>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace cms {
namespace P2P {

class MessageDispatcher;
class MessageParser;
class PeerTable;
class StreamRequestTable;

class Network : public QObject {
    Q_OBJECT
public:
    // Disconnected, with every owned object empty.
    explicit Network(QObject* parent = nullptr);
    // A connected network disconnects first (goodbye, threads joined).
    ~Network() override;
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    // Called directly by the facade on the content system's thread.
    PeerDescription getPeerDescriptionFromPeerID(const QString& peerId) const;

    // The receive function of both transports, on I/O threads.
    MessageParserResult handleReceivedData(const std::vector<char>& received, const std::string& sourceAddress);
    // The dispatcher's handler of <network> blocks.
    void handleInternalMessage(const std::shared_ptr<Peer>& peer, const std::shared_ptr<MessagePiece>& piece);
    void handlePeerInfo(const std::shared_ptr<Peer>& peer);
    void handleDiscovery(const std::shared_ptr<Peer>& peer);
    void handleDisconnect(const std::shared_ptr<Peer>& peer);
    void handleStreamRequest(const QString& senderId, const QDomDocument& block);
    // The unicast senders changed the peer's state.
    void onPeerStateChange(const std::shared_ptr<Peer>& peer);
    // The serialised document in the envelope, with the own id as sender,
    // enciphered. False (nothing to send) when the cipher fails.
    bool buildEnvelope(const QString& messageText, std::vector<char>& wire) const;
    // The body of each I/O thread: runs until the I/O service has no work
    // left, logging and going on after anything a handler throws.
    void runIoService();

    // For the owner and tests.
    bool isConnected() const { return mConnected; }
    bool isLocalMode() const { return mLocalMode; }
    const Configuration& configuration() const { return mConfiguration; }
    const QString& ownId() const { return mOwnId; }
    NetworkSignals& signalHub() { return mSignalHub; }
    PeerTable* peerTable() const { return mPeerTable.get(); }
    StreamRequestTable* streamRequests() const { return mStreamRequests.get(); }

signals:
    void NewStreamRequestMessage(const QString& senderId, const QString& requestId, const PeerDescription& initiator,
                                 const QDomElement& job);
    void PeerInfoUpdate(const PeerDescription& peer);
    void NetworkPrepared(const QStringList& addresses);
    void NetworkConnected();
    void NetworkFailedConnect();
    void NetworkConfigModified(const Configuration& configuration);
    void NetworkConfigError();
    void NetworkDisconnected();

private slots:
    // Reports the local addresses with NetworkPrepared.
    void OnReceiveOwnIP();

public slots:
    void OnNetworkConnect(const Configuration& configuration);
    void OnNetworkDisconnect();
    void OnBroadcastMessage(const QDomDocument& document);
    void OnSendMessageTo(const QString& peerId, const QDomDocument& document);
    void OnSetPeerState(const QString& state);
    void OnSetNetGroup(const QString& adminGroup, const QString& netGroup);

private:
    struct Transports;

    // Destroys what a connect built, in the order the failures need.
    void tearDown();
    QDomDocument ownDescription(bool withDiscovery) const;
    std::shared_ptr<Peer> storedPeer(const std::shared_ptr<Peer>& peer) const;
    // The own peer for a slot that changes it; null, logged as the slot's
    // line, while disconnected.
    std::shared_ptr<Peer> ownPeerFor(const char* operation, int line) const;
    // The peer's text for a log line, under the table's lock.
    std::string peerText(const std::shared_ptr<Peer>& peer) const;

    bool mConnected = false;
    bool mLocalMode = false;
    Configuration mConfiguration;
    NetworkSignals mSignalHub;
    std::unique_ptr<PeerTable> mPeerTable;
    std::unique_ptr<Transports> mTransports;
    std::unique_ptr<MessageParser> mParser;
    std::unique_ptr<MessageDispatcher> mDispatcher;
    std::unique_ptr<StreamRequestTable> mStreamRequests;
    std::string mOwnIdUtf8;
    QString mOwnId;
    // This machine's addresses at the last connect: descriptions from them
    // come from peers on this machine.
    std::set<std::string> mOwnAddresses;
};

}  // namespace P2P
}  // namespace cms
