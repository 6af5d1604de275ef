#include "cms/P2P/Network.h"

#include "cms/P2P/Cipher.h"
#include "cms/P2P/Envelope.h"
#include "cms/P2P/MessageBlocks.h"
#include "cms/P2P/MessageDispatcher.h"
#include "cms/P2P/MessageParser.h"
#include "cms/P2P/NetworkLog.h"
#include "cms/P2P/PeerTable.h"
#include "cms/P2P/StreamRequestTable.h"
#include "cms/P2P/UDPComponent.h"
#include "cms/P2P/UnicastComponent.h"

#include "qemcore/vastrelon/NetworkInterface.h"
#include "qemcore/vastrelon/Utilities.h"

#include <boost/asio/io_context.hpp>
#include <boost/system/system_error.hpp>

#include <exception>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace cms {
namespace P2P {

namespace {

const char* const kNetworkSource = "vrel/cms/P2P/Network";
const char* const kOwnVersion = "3.3.0.0";
const char* const kLocalAddress = "127.0.0.1";

QStringList toQStringList(const std::vector<std::string>& texts)
{
    QStringList list;
    for (const std::string& text : texts)
        list << QString::fromStdString(text);
    return list;
}

void logAt(const char* severity, const std::string& message, int line, const char* function)
{
    writeLogAt(severity, message, kNetworkSource, line, std::string("cms::P2P::Network::") + function);
}

}  // namespace

// The I/O service and what runs on it. A fresh service per connect: what a
// failed start or a connect without I/O threads left queued is destroyed
// with the old one and never runs into the next connection.
struct Network::Transports {
    boost::asio::io_context io;
    std::vector<std::shared_ptr<std::thread>> threads;
    std::unique_ptr<UnicastComponent> unicast;
    std::unique_ptr<UDPComponent> udp;
};

Network::Network(QObject* parent) : QObject(parent) {}

Network::~Network()
{
    if (mConnected)
        OnNetworkDisconnect();
}

PeerDescription Network::getPeerDescriptionFromPeerID(const QString& peerId) const
{
    if (!mPeerTable) {
        logAt(kLogError, "Network: getPeerDescriptionFromPeerID() - Warning: Network is disconnected.", __LINE__,
              "getPeerDescriptionFromPeerID");
        return PeerDescription();
    }
    return mPeerTable->describePeer(mPeerTable->findPeer(peerId));
}

MessageParserResult Network::handleReceivedData(const std::vector<char>& received, const std::string& sourceAddress)
{
    if (!mParser || !mDispatcher)
        return MessageParserResult();
    MessageParserResult result = mParser->parse(received, sourceAddress);
    if (!result.hasAnyPiece())
        return result;
    // Whether a described peer can be on this machine depends on where its
    // description came from, not only on the ip it claims.
    const bool fromOwnAddress = mOwnAddresses.count(sourceAddress) > 0;
    for (const std::shared_ptr<MessagePiece>& piece : result.pieces()) {
        if (auto info = std::dynamic_pointer_cast<PeerInfoMessagePiece>(piece))
            for (const std::shared_ptr<Peer>& peer : info->getPeers())
                peer->setFromOwnAddress(fromOwnAddress);
    }
    mDispatcher->dispatch(result);
    return result;
}

void Network::handleInternalMessage(const std::shared_ptr<Peer>& peer, const std::shared_ptr<MessagePiece>& piece)
{
    const QString type = piece ? piece->getType() : QString();
    if (type == QLatin1String("description")) {
        if (auto info = std::dynamic_pointer_cast<PeerInfoMessagePiece>(piece))
            info->forEachPeer([this](const std::shared_ptr<Peer>& described) { handlePeerInfo(described); });
    } else if (type == QLatin1String("discovery")) {
        handleDiscovery(peer);
    } else if (type == QLatin1String("disconnect")) {
        handleDisconnect(peer);
    } else if (type == QLatin1String("stream-request")) {
        if (auto block = std::dynamic_pointer_cast<XmlDocumentMessagePiece>(piece))
            handleStreamRequest(peer ? peer->getId() : QString(), block->getDocument());
    } else if (type == QLatin1String("stream-response")) {
        auto block = std::dynamic_pointer_cast<XmlDocumentMessagePiece>(piece);
        if (block && mStreamRequests)
            mStreamRequests->handleResponse(block->getDocument());
    } else {
        writeLog(kLogInfo, "Network cannot handle internal message with missing type.");
    }
}

void Network::handlePeerInfo(const std::shared_ptr<Peer>& peer)
{
    if (!peer || !mPeerTable) {
        logAt(kLogCriticalError, "Network: handlePeerInfo() - Internal error", __LINE__, "handlePeerInfo");
        return;
    }
    if (peer->getId() == mOwnId) {
        // Another peer that claims our id would take our place in the table.
        writeLog(kLogInfo, "Network: Ignored peer with our own id. " + peerText(peer));
        return;
    }
    if (peer->getIp().empty()) {
        writeLog(kLogInfo, "Network: Ignored peer without ip. " + peerText(peer));
        return;
    }
    if (peer->getIp() == kLocalAddress && !mLocalMode) {
        writeLog(kLogInfo,
                 "Network: Ignored peer with a local ip, because we are not in local mode. " + peerText(peer));
        return;
    }
    const bool added = mPeerTable->addOrUpdatePeer(peer);
    if (added)
        writeLog(kLogInfo, "Network: Connecting peer added. " + peerText(peer));
    // The content system hears of the peer before it is answered: the answer's
    // sender may change the peer's state on another I/O thread at once, and
    // that change must not be overtaken by the news of the peer itself.
    emit PeerInfoUpdate(mPeerTable->describePeer(peer));
    if (added)
        handleDiscovery(peer);
    mDispatcher->peerAppeared(peer);
}

void Network::handleDiscovery(const std::shared_ptr<Peer>& peer)
{
    if (!peer || !mPeerTable) {
        logAt(kLogCriticalError, "Network: handleDiscovery() - Internal error", __LINE__, "handleDiscovery");
        return;
    }
    OnSendMessageTo(peer->getId(), ownDescription(false));
}

std::string Network::peerText(const std::shared_ptr<Peer>& peer) const
{
    // Other I/O threads change a known peer's state at the same time.
    std::shared_lock<std::shared_mutex> locker(mPeerTable->lock());
    return peer->toString();
}

std::shared_ptr<Peer> Network::storedPeer(const std::shared_ptr<Peer>& peer) const
{
    // The table's own object of that id: a message's peer may be a fresh
    // copy read from its description block.
    std::shared_ptr<Peer> stored = mPeerTable->findPeer(peer->getId());
    return stored ? stored : peer;
}

void Network::handleDisconnect(const std::shared_ptr<Peer>& peer)
{
    if (!peer || !mPeerTable) {
        logAt(kLogCriticalError, "Network: handleDisconnect() - Internal error", __LINE__, "handleDisconnect");
        return;
    }
    const std::shared_ptr<Peer> stored = storedPeer(peer);
    if (stored == mPeerTable->getSelfPeer())
        return;  // we never leave our own table
    {
        std::unique_lock<std::shared_mutex> locker(mPeerTable->lock());
        stored->setState(PeerState::Offline);
    }
    emit PeerInfoUpdate(mPeerTable->describePeer(stored));
    writeLog(kLogInfo, "Network: Disconnecting peer removed. " + peerText(stored));
    mPeerTable->removePeer(stored);
}

void Network::onPeerStateChange(const std::shared_ptr<Peer>& peer)
{
    if (!peer || !mPeerTable) {
        logAt(kLogCriticalError, "Network: onPeerStateChange() - Internal error", __LINE__, "onPeerStateChange");
        return;
    }
    bool offline;
    {
        std::shared_lock<std::shared_mutex> locker(mPeerTable->lock());
        offline = peer->getState().isOffline();
    }
    if (offline)
        handleDisconnect(peer);
    else
        emit PeerInfoUpdate(mPeerTable->describePeer(peer));
}

void Network::handleStreamRequest(const QString& senderId, const QDomDocument& block)
{
    if (!mPeerTable)
        return;
    const QDomElement root = block.documentElement();
    const QDomElement requestId = root.firstChildElement(QStringLiteral("request-id"));
    if (requestId.isNull())
        return;
    const QDomElement initiator = root.firstChildElement(QStringLiteral("initiator"));
    if (initiator.isNull())
        return;
    const std::shared_ptr<Peer> initiatorPeer = mPeerTable->findPeer(initiator.text());
    if (!initiatorPeer) {
        logAt(kLogError, "Network: Unknown initiator of remote job " + initiator.text().toStdString(), __LINE__,
              "handleStreamRequest");
        return;
    }
    const PeerDescription description = mPeerTable->describePeer(initiatorPeer);
    const QDomElement job = root.firstChildElement(QStringLiteral("job"));
    if (!job.isNull())
        emit NewStreamRequestMessage(senderId, requestId.text(), description, job);
}

bool Network::buildEnvelope(const QString& messageText, std::vector<char>& wire) const
{
    return cms::P2P::buildEnvelope(mOwnId, messageText, wire);
}

QDomDocument Network::ownDescription(bool withDiscovery) const
{
    // The own peer's fields change under the lock on the owner's thread
    // while I/O threads describe it.
    std::shared_lock<std::shared_mutex> locker(mPeerTable->lock());
    const std::shared_ptr<Peer> self = mPeerTable->getSelfPeer();
    return withDiscovery ? buildDiscoveryBlock(self) : buildDescriptionBlock(self);
}

void Network::OnBroadcastMessage(const QDomDocument& document)
{
    if (!mTransports || !mTransports->udp || !mPeerTable)
        return;
    std::vector<char> wire;
    if (!buildEnvelope(document.toString(0), wire))
        return;  // the cipher logged why
    mTransports->udp->send(std::string(wire.begin(), wire.end()));
}

void Network::OnSendMessageTo(const QString& peerId, const QDomDocument& document)
{
    if (!mPeerTable)
        return;
    const std::shared_ptr<Peer> peer = mPeerTable->findPeer(peerId);
    if (!peer) {
        // The block's tag and type only: its attributes may carry passwords.
        const QDomElement block = document.documentElement();
        std::string shown = "<" + block.tagName().toStdString();
        if (block.hasAttribute(QStringLiteral("type")))
            shown += " type=\"" + block.attribute(QStringLiteral("type")).toStdString() + "\"";
        shown += "/>";
        logAt(kLogError,
              "Network: Cannot send message to unknown peer \"" + peerId.toStdString() +
                  "\". Message following:" + shown,
              __LINE__, "OnSendMessageTo");
        return;
    }
    if (!mTransports || !mTransports->unicast)
        return;
    std::vector<char> wire;
    if (!buildEnvelope(document.toString(0), wire))
        return;
    mTransports->unicast->sendMessage(peer, std::string(wire.begin(), wire.end()));
}

std::shared_ptr<Peer> Network::ownPeerFor(const char* operation, int line) const
{
    const std::string name = std::string("Network: ") + operation + "() - ";
    if (!mPeerTable) {
        logAt(kLogError, name + "Warning: Network is disconnected.", line, operation);
        return nullptr;
    }
    std::shared_ptr<Peer> self = mPeerTable->getSelfPeer();
    if (!self)
        logAt(kLogCriticalError, name + "selfPeer invalid.", line, operation);
    return self;
}

void Network::OnSetPeerState(const QString& stateText)
{
    const std::shared_ptr<Peer> self = ownPeerFor("OnSetPeerState", __LINE__);
    if (!self)
        return;
    const PeerState state = PeerState::fromString(stateText);
    {
        std::unique_lock<std::shared_mutex> locker(mPeerTable->lock());
        if (self->getState() == state)
            return;
        self->setState(state);
    }
    OnBroadcastMessage(ownDescription(false));
}

void Network::OnSetNetGroup(const QString& adminGroup, const QString& netGroup)
{
    const std::shared_ptr<Peer> self = ownPeerFor("OnSetNetGroup", __LINE__);
    if (!self)
        return;
    {
        std::unique_lock<std::shared_mutex> locker(mPeerTable->lock());
        if (self->getAdminGroup() == adminGroup && self->getNetGroup() == netGroup)
            return;
        self->setAdminGroup(adminGroup);
        self->setNetGroup(netGroup);
    }
    OnBroadcastMessage(ownDescription(false));
}

void Network::OnReceiveOwnIP()
{
    const std::vector<vastrelon::NetworkInterface> interfaces = vastrelon::GetNetworkInterfaces();
    QStringList addresses;
    std::string line = "Multiple local ips detected: ";
    for (const vastrelon::NetworkInterface& record : interfaces) {
        addresses << QString::fromStdString(record.Address().Text());
        line += record.Address().Text() + ", ";
    }
    if (interfaces.size() > 1)
        writeLog(kLogInfo, line);
    emit NetworkPrepared(addresses);
}

void Network::OnNetworkConnect(const Configuration& configuration)
{
    const char* const function = "OnNetworkConnect";
    if (mConnected) {
        writeLog(kLogInfo, "Network: Tried to connect while currently being connected.");
        return;
    }
    // Every message is enciphered: without a key there is nothing to send.
    if (!loadCipherKey()) {
        logAt(kLogError, "Network could not connect: no valid cipher key in " + cipherKeyFilePath().toStdString() + ".",
              __LINE__, function);
        emit NetworkFailedConnect();
        return;
    }
    mConfiguration = configuration;
    const std::vector<vastrelon::NetworkInterface> interfaces = vastrelon::GetNetworkInterfaces();

    std::string address = mConfiguration.interfaceIp;
    if (!vastrelon::Utilities::CheckInterfaceAddress(interfaces, address, mConfiguration.interfaceMac)) {
        writeLog(kLogInfo, "Network: Configured ip address " + mConfiguration.interfaceIp +
                               " is invalid. Using default address 127.0.0.1.");
        mConfiguration.interfaceIp = kLocalAddress;
        emit NetworkConfigError();
    } else if (address != mConfiguration.interfaceIp) {
        mConfiguration.interfaceIp = address;
        emit NetworkConfigModified(mConfiguration);
    }
    const std::string broadcastAddress =
        vastrelon::Utilities::FindNetworkInterface(interfaces, vastrelon::IpAddressText(mConfiguration.interfaceIp))
            .Broadcast()
            .Text();
    mLocalMode = mConfiguration.interfaceIp == kLocalAddress;
    mOwnAddresses.clear();
    mOwnAddresses.insert(kLocalAddress);
    for (const vastrelon::NetworkInterface& record : interfaces)
        mOwnAddresses.insert(record.Address().Text());

    const bool serverRole = isServerRole(mConfiguration.type);
    mOwnIdUtf8 = mConfiguration.forceBackwardsCompatibility || serverRole
                     ? mConfiguration.peerId
                     : vastrelon::Utilities::CreateGuidStringUtf8();
    mOwnId = QString::fromStdString(mOwnIdUtf8);

    auto self = std::make_shared<Peer>(
        QString::fromStdString(mConfiguration.type), QString::fromStdString(mConfiguration.name), mOwnId,
        QString::fromStdString(mConfiguration.peerId), QString::fromStdString(mConfiguration.machineId),
        mConfiguration.interfaceIp, 0, PeerState::Online, QString::fromLatin1(kOwnVersion), true,
        QString::fromStdString(mConfiguration.adminGroup), QString::fromStdString(mConfiguration.netGroup),
        toQStringList(mConfiguration.virtualAgentMounts));

    mConnected = true;
    mPeerTable.reset(new PeerTable(self));
    mSignalHub.setPeerTable(mPeerTable.get());
    mParser.reset(new MessageParser(mOwnId, mPeerTable.get()));
    mDispatcher.reset(new MessageDispatcher(
        [this](const std::shared_ptr<Peer>& peer, const std::shared_ptr<MessagePiece>& piece) {
            handleInternalMessage(peer, piece);
        },
        [this](const std::shared_ptr<Peer>& peer, const std::shared_ptr<MessagePiece>& piece) {
            mSignalHub.handleMessage(peer, piece);
        }));
    mStreamRequests.reset(new StreamRequestTable(this));

    if (mConfiguration.forceBackwardsCompatibility) {
        const std::uint16_t fixedPort = serverRole ? 9961 : 9971;
        mConfiguration.portStart = fixedPort;
        mConfiguration.portEnd = fixedPort;
    }

    mTransports.reset(new Transports);
    const ReceiveFunction receive = [this](const std::vector<char>& bytes, const std::string& source) {
        return handleReceivedData(bytes, source);
    };
    try {
        mTransports->unicast.reset(new UnicastComponent(
            mTransports->io, receive, [this](const std::shared_ptr<Peer>& peer) { onPeerStateChange(peer); },
            mConfiguration.forceBackwardsCompatibility, mConfiguration.interfaceIp, mConfiguration.portStart,
            mConfiguration.portEnd, mLocalMode, &mPeerTable->lock(),
            [](const char* head, std::size_t size) { return beginsWithEnvelope(head, size); },
            mConfiguration.unkeyedConnections));
        self->setPort(mTransports->unicast->getPort());
    } catch (const boost::system::system_error& e) {
        if (e.code() == boost::asio::error::address_in_use)
            logAt(kLogError, "Network could not find an open unicast port.", __LINE__, function);
        else
            logAt(kLogError, std::string("Network could not initialize UnicastComponent! (") + e.what() + ")", __LINE__,
                  function);
        tearDown();
        emit NetworkFailedConnect();
        return;
    }

    const std::uint16_t udpPort = serverRole ? 9960 : 9970;
    try {
        if (mLocalMode)
            mTransports->udp.reset(
                new UDPComponent(mTransports->io, receive, LocalMode(mConfiguration.interfaceIp, udpPort)));
        else if (mConfiguration.forceBackwardsCompatibility)
            mTransports->udp.reset(new UDPComponent(
                mTransports->io, receive, BroadcastMode(broadcastAddress, mConfiguration.interfaceIp, udpPort)));
        else
            mTransports->udp.reset(new UDPComponent(mTransports->io, receive,
                                                    MulticastMode(mConfiguration.interfaceIp, mConfiguration.groupIp,
                                                                  mConfiguration.port, mConfiguration.multicastTtl)));
    } catch (const boost::system::system_error& e) {
        logAt(kLogError, std::string("Network could not initialize UDPComponent! (") + e.what() + ")", __LINE__,
              function);
        tearDown();
        emit NetworkFailedConnect();
        return;
    }

    OnBroadcastMessage(ownDescription(true));

    for (int i = 0; i < mConfiguration.ioThreads; ++i)
        mTransports->threads.push_back(std::make_shared<std::thread>([this]() { runIoService(); }));

    writeLog(kLogInfo, "Network successfully connected.");
    emit NetworkConnected();
}

void Network::tearDown()
{
    mConnected = false;
    // The dispatcher, then the parser, then the transports (which no thread
    // runs any more), the table the others read last.
    mDispatcher.reset();
    mParser.reset();
    if (mTransports) {
        mTransports->unicast.reset();
        mTransports->udp.reset();
        // Completions still queued (a failed start, or no I/O threads) are
        // destroyed here without running.
        mTransports.reset();
    }
    mSignalHub.setPeerTable(nullptr);
    mPeerTable.reset();
    mStreamRequests.reset();
}

void Network::OnNetworkDisconnect()
{
    if (!mConnected) {
        writeLog(kLogInfo, "Network: Disconnect attempt, but not connected.");
        return;
    }
    mConnected = false;
    mTransports->unicast->stop();
    std::vector<char> wire;
    if (buildEnvelope(buildDisconnectBlock().toString(0), wire))
        mTransports->udp->send_final(std::string(wire.begin(), wire.end()));
    else
        mTransports->udp->send_final(std::string());  // closes the socket without a message
    for (const std::shared_ptr<std::thread>& thread : mTransports->threads)
        thread->join();
    mTransports->threads.clear();
    tearDown();
    emit NetworkDisconnected();
}

void Network::runIoService()
{
    for (;;) {
        try {
            mTransports->io.run();
            return;
        } catch (const boost::system::system_error& e) {
            logAt(kLogCriticalError,
                  std::string("Uncaught asio exception in IO service thread: \"") + e.what() +
                      "\"! Trying to continue anyway...",
                  __LINE__, "runIoService");
        } catch (const std::exception& e) {
            logAt(kLogCriticalError,
                  std::string("Uncaught exception in IO service thread: \"") + e.what() +
                      "\"! Trying to continue anyway...",
                  __LINE__, "runIoService");
        } catch (...) {
            logAt(kLogCriticalError,
                  "Uncaught exception in IO service thread! No further information known! Trying to continue "
                  "anyway...",
                  __LINE__, "runIoService");
        }
    }
}

}  // namespace P2P
}  // namespace cms
