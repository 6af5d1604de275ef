// One accepted TCP connection of the unicast component. Its own strand
// serialises the reads of its receivers and its closing; the two callbacks
// lead back into the component's strand.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace cms {
namespace P2P {

using TcpStrand = boost::asio::strand<boost::asio::io_context::executor_type>;

class UnicastConnection : public std::enable_shared_from_this<UnicastConnection> {
public:
    using Callback = std::function<void(const std::shared_ptr<UnicastConnection>&)>;

    UnicastConnection(boost::asio::io_context& io, Callback onNonPersistent, Callback onPersistent);
    ~UnicastConnection();
    UnicastConnection(const UnicastConnection&) = delete;
    UnicastConnection& operator=(const UnicastConnection&) = delete;

    boost::asio::ip::tcp::socket& socket() { return mSocket; }
    TcpStrand& strand() { return mStrand; }

    bool isOpen() const { return mSocket.is_open(); }
    // Bytes are waiting on the socket. When that cannot be read the answer is
    // no, logged behind the owner's print form (nothing is thrown out of a
    // handler).
    bool hasAvailableData(const std::string& owner) const;
    // 0.0.0.0:0 when it cannot be read.
    boost::asio::ip::tcp::endpoint remoteEndpoint() const;

    // From any thread: shut down and close in the connection's strand.
    void close();
    void do_close();

    // The component's removeConnection and receive, in its strand.
    const Callback onNonPersistent;
    const Callback onPersistent;
    // Set by the component, in its strand; never cleared.
    bool persistent = false;
    // The remote address as text, noted by the component when it takes the
    // connection (for the receive function).
    std::string sourceAddress;
    // Set by a receiver (in the connection's strand) once a frame's head
    // passed the head check: the other end holds the network key. Read by
    // the component, which bounds the connections that have not.
    std::atomic<bool> keyed{false};
    // The order in which the component took its connections.
    std::uint64_t serial = 0;

    // "UnicastConnection (@address) connected persistent to a:p" or
    // "... not connected".
    std::string printForm() const;

private:
    boost::asio::ip::tcp::socket mSocket;
    TcpStrand mStrand;
};

}  // namespace P2P
}  // namespace cms
