// The outgoing side towards one remote peer: a queue of enciphered
// messages, connecting with retries, writing frames one after another, and
// either keeping the connection (persistent) or opening a fresh one for
// every message. The peer's state follows: not responding at the first
// failed attempt, reachable again on a connection, offline when the sender
// gives up or the connection ends.
#pragma once

#include "cms/P2P/Peer.h"
#include "cms/P2P/ReceiveFunction.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

namespace cms {
namespace P2P {

// Changes the peer's state, when it differs, under the peer table's lock
// (when given) and then calls the callback with the peer.
class PeerStateNotifier {
public:
    PeerStateNotifier(PeerFunction callback, std::shared_ptr<Peer> peer, std::shared_mutex* lock = nullptr)
        : mCallback(std::move(callback)), mPeer(std::move(peer)), mLock(lock)
    {
    }

    void markNotResponding();
    // Busy stays Busy, anything else becomes Online.
    void markReachable();
    void markOffline();

private:
    void change(PeerState::Value state, bool keepBusy);

    PeerFunction mCallback;
    std::shared_ptr<Peer> mPeer;
    std::shared_mutex* mLock;
};

class UnicastMessageSender : public std::enable_shared_from_this<UnicastMessageSender> {
public:
    // Failed attempts in a row after which a message is dropped.
    static constexpr std::int32_t kRetryLimit = 3;

    UnicastMessageSender(boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& remote, bool persistent,
                         PeerStateNotifier notifier);
    ~UnicastMessageSender();
    UnicastMessageSender(const UnicastMessageSender&) = delete;
    UnicastMessageSender& operator=(const UnicastMessageSender&) = delete;

    // From any thread: queue one enciphered envelope.
    void send(std::string message);
    // From any thread: drop further messages and close the connection.
    void stop();

    const boost::asio::ip::tcp::endpoint& remote() const { return mRemote; }

private:
    void enqueue(std::string& message);
    void connect();
    void handle_connect(const boost::system::error_code& error, std::uint64_t attempt);
    void writeNext();
    void handle_write(const boost::system::error_code& error, std::size_t bytes, std::uint64_t attempt);
    // After a write of bytes of the frame (or its error): true when the next
    // queued frame is to be written on the same connection now.
    bool finishWrite(const boost::system::error_code& error, std::size_t bytes);
    void watchForClose();
    void handleRemoteClose(const boost::system::error_code& error, std::uint64_t attempt);
    void closeSocket();
    void discardOutBuffer();
    bool hasUnsentBytes() const { return mOutPending; }
    std::string prefix() const;

    boost::asio::io_context& mIo;
    boost::asio::strand<boost::asio::io_context::executor_type> mStrand;
    boost::asio::ip::tcp::socket mSocket;
    const boost::asio::ip::tcp::endpoint mRemote;
    std::deque<std::string> mQueue;
    std::int32_t mRetries = 0;
    bool mConnecting = false;
    bool mConnected = false;
    bool mWriting = false;
    bool mStopped = false;
    const bool mPersistent;
    // The frame being written (length header, then the message, gathered in
    // one write without a copy); the first mOutSent bytes of it are out.
    bool mOutPending = false;
    std::array<char, 4> mOutHeader{};
    std::string mOutMessage;
    std::size_t mOutSent = 0;
    std::array<char, 1> mCloseProbe{};
    PeerStateNotifier mNotifier;
    // Counts connection attempts: a completion of an earlier connection
    // (the close watch of a socket closed by ourselves) carries an older
    // number and leaves the current one alone.
    std::uint64_t mAttempt = 0;
};

}  // namespace P2P
}  // namespace cms
