// The datagram side of the peer network: every broadcast message (one
// enciphered envelope) goes to a fixed list of targets, one datagram at a
// time and in order, and every received datagram goes to the receive
// function. Where the socket is bound and where messages go is decided by
// one of three mode values. All work runs on the network's I/O threads; the
// send side is serialised through a strand.
#pragma once

#include "cms/P2P/ReceiveFunction.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/strand.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace cms {
namespace P2P {

// First in, first out. The front is the message in flight: it stays until
// its sending has finished, so the queue is non-empty exactly while a send
// is outstanding.
class SendQueue {
public:
    using FrontCallback = std::function<void(const std::string&)>;
    explicit SendQueue(FrontCallback onFront) : mOnFront(std::move(onFront)) {}

    // Appends; when the queue was empty the callback gets the new front.
    void push(const std::string& message);
    // Removes the front; the callback gets the next one, if any.
    void pop();
    // Removes every message behind the front.
    void keepFrontOnly();
    // Removes everything without calling the callback.
    void clear() { mMessages.clear(); }
    std::size_t size() const { return mMessages.size(); }
    const std::string& front() const { return mMessages.front(); }

private:
    std::deque<std::string> mMessages;
    FrontCallback mOnFront;
};

using UdpSocket = boost::asio::ip::udp::socket;
using UdpEndpoint = boost::asio::ip::udp::endpoint;
// Whether a datagram from this address is taken (broadcast mode).
using SourceFilter = std::function<bool(const boost::asio::ip::address&)>;

// Sends to the broadcast address, ports 9970 then 9960. The socket binds
// 0.0.0.0 and the listen port, since Linux hands no broadcast to a socket
// bound to an interface's address; datagrams from outside the listen
// address's network are dropped instead.
class BroadcastMode {
public:
    BroadcastMode(const std::string& broadcastAddress, const std::string& listenAddress, std::uint16_t listenPort);
    void configure(UdpSocket& socket, std::vector<UdpEndpoint>& targets) const;
    SourceFilter sourceFilter() const;

private:
    boost::asio::ip::address mBroadcast;
    boost::asio::ip::address mListenAddress;
    std::uint16_t mListenPort;
    UdpEndpoint mListenEndpoint;
};

// Joins the group on the listen interface and sends to the group.
class MulticastMode {
public:
    MulticastMode(const std::string& interfaceAddress, const std::string& groupAddress, std::uint16_t port,
                  std::uint8_t ttl);
    void configure(UdpSocket& socket, std::vector<UdpEndpoint>& targets) const;

private:
    boost::asio::ip::address mInterface;
    boost::asio::ip::address mGroup;
    std::uint16_t mPort;
    std::uint8_t mTtl;
};

// Two peers on one address: 9960 sends to 9970 and every other port to 9970
// sends to 9960.
class LocalMode {
public:
    LocalMode(const std::string& address, std::uint16_t ownPort);
    void configure(UdpSocket& socket, std::vector<UdpEndpoint>& targets) const;

private:
    boost::asio::ip::address mAddress;
    std::uint16_t mOwnPort;
};

class UDPComponent {
public:
    // A largest datagram of 8192 bytes; a longer one is dropped whole, never
    // handed on cut.
    static constexpr std::size_t kMaxDatagram = 8192;

    // Configure the socket by the mode and start receiving; a failing socket
    // operation throws boost::system::system_error ("open", "set_option",
    // "bind").
    UDPComponent(boost::asio::io_context& io, ReceiveFunction receive, const BroadcastMode& mode);
    UDPComponent(boost::asio::io_context& io, ReceiveFunction receive, const MulticastMode& mode);
    UDPComponent(boost::asio::io_context& io, ReceiveFunction receive, const LocalMode& mode);
    // Logs the largest queue length seen. Deleted only when no I/O thread
    // runs.
    ~UDPComponent();
    UDPComponent(const UDPComponent&) = delete;
    UDPComponent& operator=(const UDPComponent&) = delete;

    // From any thread: queue the message for every target.
    void send(const std::string& message);
    // From any thread: the message goes out right after the one in flight,
    // in place of every other pending one; then the socket closes.
    void send_final(const std::string& message);

    // "UDPComponent (@address)".
    std::string printForm() const;
    const std::vector<UdpEndpoint>& targets() const { return mTargets; }
    UdpEndpoint localEndpoint() const;

private:
    void start();
    void start_receive();
    void handle_receive(const boost::system::error_code& error, std::size_t bytes);
    void do_send(const std::string& message);
    void do_send_final(const std::string& message);
    void start_send(const std::string& message);
    void send_to(const UdpEndpoint& target, const std::string& message);
    void handle_send(const boost::system::error_code& error, std::size_t bytes);
    void closeSocket();

    ReceiveFunction mReceive;
    UdpSocket mSocket;
    mutable std::mutex mSocketMutex;
    boost::asio::strand<boost::asio::io_context::executor_type> mStrand;
    std::vector<UdpEndpoint> mTargets;
    SendQueue mQueue;
    std::uint32_t mMaxQueueLength = 0;
    bool mClosing = false;
    UdpEndpoint mSenderEndpoint;
    SourceFilter mSourceFilter;
    // One byte more than the largest datagram, to tell a longer one.
    std::array<char, kMaxDatagram + 1> mReceiveBuffer;
    const std::string* mCurrentMessage = nullptr;
    std::size_t mCurrentTarget = 0;
};

}  // namespace P2P
}  // namespace cms
