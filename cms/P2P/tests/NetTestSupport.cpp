/*
 * Plays the far end of a connection with plain blocking POSIX sockets, runs an I/O service on its
 * own thread, and gives the private namespace a second address. Sockets travel as owning Fd
 * objects, so an early return closes whatever was opened, and failures come back as an invalid Fd
 * or false. Whatever receives or accepts first goes through one poll helper, so a silent peer ends
 * in a timeout instead of a hang.
 */
#include "cms/P2P/tests/NetTestSupport.h"

#include "platform/os/Process.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace p2ptest {

namespace {

// Takes dotted IPv4 text, not host names, and a port in host byte order. Port 0 leaves the choice
// to the kernel when the result is bound.
sockaddr_in socketAddress(const std::string& address, std::uint16_t port)
{
    sockaddr_in result;
    std::memset(&result, 0, sizeof result);
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &result.sin_addr);
    return result;
}

// True means that the next recv or accept has something to report, not that data is there: poll
// also wakes for a hang-up or an error. closedByPeer depends on that.
bool readable(int fd, std::chrono::milliseconds timeout)
{
    pollfd entry{fd, POLLIN, 0};
    int result;
    do {
        result = poll(&entry, 1, static_cast<int>(timeout.count()));
    } while (result < 0 && errno == EINTR);
    return result > 0;
}

}  // namespace

void IoRunner::start()
{
    // Assigning to a joinable std::thread ends the process, so a second start() does nothing.
    if (!mThread.joinable())
        mThread = std::thread([this]() { mIo.run(); });
}

void IoRunner::finish()
{
    // The guard has to go before the join: while it exists, run() does not return even with no
    // work left.
    mGuard.reset();
    if (mThread.joinable())
        mThread.join();
}

// Unlike finish(), this does not wait for outstanding work: run() returns once the handler in
// progress is done. The destructor calls it even after finish() or without a start(), which the
// joinable test allows.
void IoRunner::stop()
{
    mGuard.reset();
    mIo.stop();
    if (mThread.joinable())
        mThread.join();
}

// The condition runs on the caller's thread with no lock held, so it has to guard what it reads
// from other threads. It is tested before the clock, hence at least once, and once more after the
// last sleep.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

Fd::~Fd()
{
    reset();
}

Fd& Fd::operator=(Fd&& other) noexcept
{
    // Without this test a self-move would close the descriptor that the object is meant to keep.
    if (this != &other) {
        reset();
        mFd = other.release();
    }
    return *this;
}

void Fd::reset()
{
    if (mFd >= 0)
        ::close(mFd);
    // Marks the descriptor as gone, so that a later reset() or the destructor cannot close a
    // number the system has since given to another socket.
    mFd = -1;
}

Fd listenTcp(const std::string& address, std::uint16_t port)
{
    Fd socket(::socket(AF_INET, SOCK_STREAM, 0));
    const int on = 1;
    // Lets a fixed port be bound again while connections of an earlier test linger in TIME_WAIT.
    setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in where = socketAddress(address, port);
    if (bind(socket.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
        listen(socket.get(), 16) != 0)
        return Fd();
    return socket;
}

// Gives the port the kernel chose after a bind to port 0; a result of 0 means failure.
std::uint16_t localPort(const Fd& socket)
{
    sockaddr_in where;
    socklen_t length = sizeof where;
    if (getsockname(socket.get(), reinterpret_cast<sockaddr*>(&where), &length) != 0)
        return 0;
    return ntohs(where.sin_port);
}

// The socket is bound but never listens. The port is read before the destructor closes the socket.
std::uint16_t closedTcpPort()
{
    Fd socket(::socket(AF_INET, SOCK_STREAM, 0));
    const sockaddr_in where = socketAddress("127.0.0.1", 0);
    bind(socket.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where);
    return localPort(socket);
}

Fd acceptWithin(const Fd& listener, std::chrono::milliseconds timeout)
{
    if (!readable(listener.get(), timeout))
        return Fd();
    return Fd(::accept(listener.get(), nullptr, nullptr));
}

Fd connectTcp(const std::string& address, std::uint16_t port, const std::string& source)
{
    Fd socket(::socket(AF_INET, SOCK_STREAM, 0));
    if (!source.empty()) {
        // Port 0 fixes only the address the peer sees as the source; the kernel still picks the
        // port.
        const sockaddr_in from = socketAddress(source, 0);
        if (bind(socket.get(), reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0)
            return Fd();
    }
    const sockaddr_in where = socketAddress(address, port);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0)
        return Fd();
    return socket;
}

// send may take only part of the bytes, so the loop moves on by what was written. Size 0 succeeds
// without a call.
bool writeAll(const Fd& socket, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns writing to a closed connection into an error return; otherwise
        // SIGPIPE would end the test program.
        const ssize_t written = ::send(socket.get(), bytes, size, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool writeAll(const Fd& socket, const std::vector<char>& bytes)
{
    return writeAll(socket, bytes.data(), bytes.size());
}

// One deadline covers all the pieces: with 10 s allowed and the first bytes after 4 s, 6 s remain
// for the rest. After a failure the bytes already read are gone from the stream.
bool readExact(const Fd& socket, void* data, std::size_t size, std::chrono::milliseconds timeout)
{
    char* bytes = static_cast<char*>(data);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (size > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A negative timeout would make poll wait without end, so spent time has to be caught
        // here.
        if (left.count() <= 0 || !readable(socket.get(), left))
            return false;
        const ssize_t got = ::recv(socket.get(), bytes, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool readFrame(const Fd& socket, std::vector<char>& body, std::chrono::milliseconds timeout)
{
    unsigned char header[4];
    if (!readExact(socket, header, 4, timeout))
        return false;
    // The bytes 05 01 00 00 give 5 + 256 = 261. The top byte is widened to unsigned first, because
    // from 0x80 on its shift would reach the sign bit of an int.
    const std::uint32_t length =
        header[0] | header[1] << 8 | header[2] << 16 | static_cast<std::uint32_t>(header[3]) << 24;
    body.assign(length, 0);
    return length == 0 || readExact(socket, body.data(), length, timeout);
}

// With a timeout of 0 this asks about the present moment. If data is waiting the answer is false
// and one byte of it is consumed, so a frame read afterwards would be out of step.
bool closedByPeer(const Fd& socket, std::chrono::milliseconds timeout)
{
    if (!readable(socket.get(), timeout))
        return false;
    char byte;
    return ::recv(socket.get(), &byte, 1, 0) <= 0;
}

// The inverse of the decoding in readFrame: 67108863 (0x03FFFFFF) becomes FF FF FF 03.
std::vector<char> lengthHeader(std::uint32_t length)
{
    return {static_cast<char>(length & 0xFF), static_cast<char>((length >> 8) & 0xFF),
            static_cast<char>((length >> 16) & 0xFF), static_cast<char>((length >> 24) & 0xFF)};
}

Fd bindUdp(const std::string& address, std::uint16_t port)
{
    Fd socket(::socket(AF_INET, SOCK_DGRAM, 0));
    const int on = 1;
    setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in where = socketAddress(address, port);
    if (bind(socket.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0)
        return Fd();
    return socket;
}

bool sendDatagram(const Fd& socket, const std::string& address, std::uint16_t port, const std::vector<char>& bytes)
{
    const sockaddr_in where = socketAddress(address, port);
    return ::sendto(socket.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&where),
                    sizeof where) == static_cast<ssize_t>(bytes.size());
}

bool receiveDatagram(const Fd& socket, std::vector<char>& bytes, std::chrono::milliseconds timeout)
{
    if (!readable(socket.get(), timeout))
        return false;
    // Larger than the biggest UDP payload over IPv4 (65,507 bytes), so no datagram is cut short.
    // An empty datagram counts as received and leaves bytes empty.
    bytes.assign(70000, 0);
    const ssize_t got = ::recv(socket.get(), bytes.data(), bytes.size(), 0);
    if (got < 0)
        return false;
    bytes.resize(static_cast<std::size_t>(got));
    return true;
}

namespace {

bool hasAddress(const std::string& address)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        // Interfaces without an address have a null pointer here, and the cast below holds for
        // AF_INET entries only.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
        found = address == text;
    }
    freeifaddrs(list);
    return found;
}

}  // namespace

bool addInterfaceAddress(const std::string& address)
{
    // Every test case runs in a namespace of its own under CTest; a whole
    // test program run by hand shares one.
    if (hasAddress(address))
        return true;
    std::string ip;
    for (const char* candidate : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (qemos::IsExecutableFile(candidate)) {
            ip = candidate;
            break;
        }
    if (ip.empty())
        return false;
    // The order matters: the pair must exist before it gets an address, and a veth end has a
    // carrier only when both ends are up.
    const std::vector<std::vector<std::string>> commands = {
        {ip, "link", "add", "qv0", "type", "veth", "peer", "name", "qv1"},
        {ip, "addr", "add", address + "/8", "dev", "qv0"},
        {ip, "link", "set", "qv1", "up"},
        {ip, "link", "set", "qv0", "up"},
    };
    for (const auto& command : commands) {
        int pid = 0;
        // Each command is waited for before the next starts, since it builds on the result; the
        // first failure ends the sequence.
        if (qemos::SpawnProcess(command, pid) != 0 || qemos::WaitProcess(pid) != 0)
            return false;
    }
    return hasAddress(address);
}

}  // namespace p2ptest
