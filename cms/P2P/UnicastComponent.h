// The TCP side of the peer network: listens on one port of a range of the
// local address, reads the frames that other peers deliver on the
// connections they open and hands each body to the receive function, and
// sends messages to one peer through one sender per peer. Its handlers run
// in its strand, on the network's I/O threads.
#pragma once

#include "cms/P2P/FrameReader.h"
#include "cms/P2P/ReceiveFunction.h"
#include "cms/P2P/UnicastConnection.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

namespace cms {
namespace P2P {

class UnicastMessageSender;

class UnicastComponent {
public:
    // Binds the first free port from firstPort to lastPort (only firstPort
    // when lastPort is lower), listens and starts accepting; throws
    // boost::system::system_error (address in use when no port is free, or
    // with the probe when something already listens on firstPort). In local
    // mode only connections from 127.0.0.1 are taken, otherwise only those
    // from any other address. peerLock guards the state changes that the
    // senders make (the peer table's lock; may be null). headCheck is the
    // frame readers' (none: every frame is read whole). At most
    // unkeyedLimit taken connections (at least 1) may wait without having
    // sent a frame whose head passed the check; a new one beyond that closes
    // the one that has waited longest.
    UnicastComponent(boost::asio::io_context& io, ReceiveFunction receive, PeerFunction peerFunction, bool probe,
                     const std::string& localAddress, std::uint16_t firstPort, std::uint16_t lastPort, bool localMode,
                     std::shared_mutex* peerLock = nullptr, FrameReader::HeadCheck headCheck = FrameReader::HeadCheck(),
                     std::size_t unkeyedLimit = 64);
    // Called after stop and after the I/O threads have ended.
    ~UnicastComponent();
    UnicastComponent(const UnicastComponent&) = delete;
    UnicastComponent& operator=(const UnicastComponent&) = delete;

    // The bound port; throws ("local_endpoint") when it cannot be read.
    std::uint16_t getPort() const;
    // From any thread: deliver one enciphered envelope to the peer's ip and
    // port.
    void sendMessage(const std::shared_ptr<Peer>& peer, std::string message);
    // From any thread: stop accepting, close every connection, stop every
    // sender and drop later messages.
    void stop();

    // "UnicastComponent (@address)".
    std::string printForm() const;

private:
    using ConnectionPtr = std::shared_ptr<UnicastConnection>;

    void startAccept();
    void handleAccept(const ConnectionPtr& connection, const boost::system::error_code& error);
    void receive(const ConnectionPtr& connection);
    void handleMessage(const ConnectionPtr& connection, const std::vector<char>& message);
    void removeConnection(const ConnectionPtr& connection);
    // Closes the connections that have waited longest without the key until
    // fewer than the bound are left.
    void boundUnkeyed();
    void doSendMessage(const std::shared_ptr<Peer>& peer, std::string& message);
    std::shared_ptr<UnicastMessageSender> getSender(const std::shared_ptr<Peer>& peer);
    void doStop();

    boost::asio::io_context& mIo;
    ReceiveFunction mReceive;
    PeerFunction mPeerFunction;
    std::shared_mutex* mPeerLock;
    FrameReader::HeadCheck mHeadCheck;
    std::size_t mUnkeyedLimit;
    std::uint64_t mNextSerial = 0;
    TcpStrand mStrand;
    boost::asio::ip::tcp::acceptor mAcceptor;
    std::set<ConnectionPtr> mConnections;
    std::map<std::string, std::weak_ptr<UnicastMessageSender>> mSenders;
    bool mLocalMode;
    bool mStopping = false;
};

}  // namespace P2P
}  // namespace cms
