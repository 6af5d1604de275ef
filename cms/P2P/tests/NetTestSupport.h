// Helpers of the transport and network tests: an I/O service run by one
// thread, waiting for a condition with a deadline, raw POSIX sockets as the
// peers at the other end (crafted frames and datagrams, a closed port as
// the unreachable peer) and a second loopback address in the private
// network namespace.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace p2ptest {

// Runs the I/O service on one thread from start() until the object goes.
class IoRunner {
public:
    IoRunner() : mGuard(mIo.get_executor()) {}
    ~IoRunner() { stop(); }
    boost::asio::io_context& io() { return mIo; }
    void start();
    // Lets the service run out of work, then joins.
    void finish();
    void stop();

private:
    boost::asio::io_context mIo;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> mGuard;
    std::thread mThread;
};

// Polls the condition until it holds or the time is up.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A socket file descriptor closed when the object goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : mFd(fd) {}
    ~Fd();
    Fd(Fd&& other) noexcept : mFd(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return mFd; }
    bool valid() const { return mFd >= 0; }
    int release()
    {
        const int fd = mFd;
        mFd = -1;
        return fd;
    }
    void reset();

private:
    int mFd = -1;
};

// A TCP listener on the address and port (0: any free one).
Fd listenTcp(const std::string& address, std::uint16_t port);
std::uint16_t localPort(const Fd& socket);
// A port on which nothing listens (bound once, then closed).
std::uint16_t closedTcpPort();
// Accepts one connection within the time; invalid when none came.
Fd acceptWithin(const Fd& listener, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// A connected TCP socket, bound first to the source address when one is given.
Fd connectTcp(const std::string& address, std::uint16_t port, const std::string& source = std::string());
bool writeAll(const Fd& socket, const void* data, std::size_t size);
bool writeAll(const Fd& socket, const std::vector<char>& bytes);
// Exactly size bytes within the time.
bool readExact(const Fd& socket, void* data, std::size_t size,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
// One frame (4 bytes little-endian length, body) within the time; false
// when the connection ended or the time ran out first.
bool readFrame(const Fd& socket, std::vector<char>& body, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// The other side closed the connection within the time (end of file or
// reset).
bool closedByPeer(const Fd& socket, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// The 4-byte little-endian length header.
std::vector<char> lengthHeader(std::uint32_t length);

// A UDP socket bound to the address and port (reuse-address set).
Fd bindUdp(const std::string& address, std::uint16_t port);
bool sendDatagram(const Fd& socket, const std::string& address, std::uint16_t port, const std::vector<char>& bytes);
// One datagram within the time; false when none came.
bool receiveDatagram(const Fd& socket, std::vector<char>& bytes,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A second interface of the machine, only inside the private network
// namespace: a veth pair "qv0"/"qv1", both up, with the address and netmask
// 255.0.0.0 on "qv0" (made with the ip program of iproute2). The loopback
// interface is no adapter of the interface list.
bool addInterfaceAddress(const std::string& address);

}  // namespace p2ptest
