#include "qemcore/vastrelon/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vastrelon {

namespace {

// The socket address of the VMCI family: family, 16 reserved bits, the port
// as a 32-bit field, the context id and four zero bytes.
struct VmciSocketAddress {
    std::uint16_t family;
    std::uint16_t reserved;
    std::uint32_t port;
    std::uint32_t contextId;
    std::uint8_t zero[4];
};
static_assert(sizeof(VmciSocketAddress) == 16, "the VMCI socket address has 16 bytes");

constexpr std::uint16_t kNoVmciFamily = 0xFFFF;

}  // namespace

int GetTransportType(const std::string& name)
{
    if (name == "tcp")
        return TransportTcp;
    if (name == "udp")
        return TransportUdp;
    if (name == "sdp")
        return TransportSdp;
    if (name == "vmci")
        return TransportVmci;
    return TransportNone;
}

// The descriptor and who uses it, both under the socket's lock: the calls
// running on it (users) and whether the socket has let it go (orphaned).
// Whoever sees it orphaned and unused last closes it.
struct Socket::Descriptor {
    explicit Descriptor(qemos::SocketHandle h) : handle(h) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    const qemos::SocketHandle handle;
    int users = 0;
    bool orphaned = false;
};

// A call's use of the descriptor, from Hold to the end of its scope.
class Socket::Use {
public:
    explicit Use(const Socket& socket) : mSocket(socket), mDescriptor(socket.Hold()) {}
    ~Use() { mSocket.Leave(mDescriptor); }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    explicit operator bool() const { return mDescriptor != nullptr; }
    qemos::SocketHandle handle() const { return mDescriptor->handle; }

private:
    const Socket& mSocket;
    std::shared_ptr<Descriptor> mDescriptor;
};

Socket::~Socket()
{
    close();
}

std::shared_ptr<Socket::Descriptor> Socket::Hold() const
{
    std::lock_guard<std::mutex> lock(mLock);
    if (mSocket)
        ++mSocket->users;
    return mSocket;
}

void Socket::Leave(const std::shared_ptr<Descriptor>& descriptor) const
{
    if (!descriptor)
        return;
    bool last;
    {
        std::lock_guard<std::mutex> lock(mLock);
        last = --descriptor->users == 0 && descriptor->orphaned;
    }
    if (last)
        qemos::CloseSocket(descriptor->handle);  // the socket was closed while this call ran
}

bool Socket::connect(const NetAddress& address, int transportType)
{
    close();
    mConnectError = EINVAL;  // until the address and transport are known to be usable
    if (transportType < TransportTcp || transportType > TransportVmci)
        return false;
    mTransportType = transportType;

    int family = AF_INET;
    if (address.IsIPv6())
        family = AF_INET6;
    else if (address.IsVmci())
        family = address.VmciAddressFamily();
    if (address.IsVmci() && address.VmciAddressFamily() == kNoVmciFamily)
        return false;  // no VMCI device on this machine

    sockaddr_storage storage = {};
    std::size_t length = 0;
    if (address.IsIPv6()) {
        sockaddr_in6 in6 = {};
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(address.Port());
        std::memcpy(&in6.sin6_addr, address.Address(), 16);
        std::memcpy(&storage, &in6, sizeof in6);
        length = sizeof in6;
    } else if (address.IsVmci()) {
        VmciSocketAddress vm = {};
        vm.family = static_cast<std::uint16_t>(family);
        vm.port = htons(address.Port());  // the 16-bit port in network order, widened
        vm.contextId = address.VmciContextId();
        std::memcpy(&storage, &vm, sizeof vm);
        length = sizeof vm;
    } else {
        static const std::uint8_t any[4] = {};
        if (std::memcmp(address.Address(), any, 4) == 0)
            return false;  // 0.0.0.0 would reach this machine on Linux; it names no peer
        sockaddr_in in = {};
        in.sin_family = AF_INET;
        in.sin_port = htons(address.Port());
        std::memcpy(&in.sin_addr, address.Address(), 4);
        std::memcpy(&storage, &in, sizeof in);
        length = sizeof in;
    }

    int kind = SOCK_STREAM;
    int protocol = IPPROTO_TCP;
    if (transportType == TransportUdp) {
        kind = SOCK_DGRAM;
        protocol = IPPROTO_UDP;
    } else if (transportType == TransportVmci) {
        protocol = 0;
    }
    const qemos::SocketHandle handle = qemos::OpenSocket(family, kind, protocol);
    if (handle == qemos::InvalidSocket) {
        mConnectError = errno;
        return false;
    }
    if (!qemos::ConnectSocket(handle, &storage, length, mConnectTimeout)) {
        mConnectError = errno != 0 ? errno : ECONNREFUSED;
        qemos::ShutdownSocket(handle);
        qemos::CloseSocket(handle);
        return false;
    }
    mConnectError = 0;
    if (mReceiveTimeout > 0)
        qemos::SetReceiveTimeout(handle, mReceiveTimeout);
    {
        std::lock_guard<std::mutex> lock(mLock);
        mSocket = std::make_shared<Descriptor>(handle);
    }
    mTimedOut = false;
    mConnected = true;
    return true;
}

int Socket::close()
{
    std::shared_ptr<Descriptor> socket;
    bool idle;
    {
        std::lock_guard<std::mutex> lock(mLock);
        socket.swap(mSocket);
        if (!socket)
            return -1;
        // Shut down under the lock: no call can close the descriptor
        // meanwhile, and the shutdown wakes the calls blocked on it.
        if (mConnected.exchange(false))
            qemos::ShutdownSocket(socket->handle);
        socket->orphaned = true;
        idle = socket->users == 0;
    }
    if (!idle)
        return 0;  // the last call still inside it closes it when it leaves
    return qemos::CloseSocket(socket->handle);
}

bool Socket::setDelay(bool delay)
{
    const Use socket(*this);
    if (mTransportType != TransportTcp || !socket)
        return false;
    return qemos::SetNoDelay(socket.handle(), !delay);
}

bool Socket::setReceiveTimeout(int milliseconds)
{
    mReceiveTimeout = milliseconds < 0 ? 0 : milliseconds;
    const Use socket(*this);
    return socket && qemos::SetReceiveTimeout(socket.handle(), mReceiveTimeout);
}

int Socket::receive(void* buffer, int size)
{
    if (!mConnected || !buffer || size <= 0)
        return -1;
    const Use socket(*this);
    if (!socket)
        return -1;
    const long n = qemos::ReceiveSome(socket.handle(), buffer, static_cast<std::size_t>(size));
    mTimedOut = n < 0 && qemos::ReceiveTimedOut(errno);
    return static_cast<int>(n);
}

bool Socket::receiveBlock(void* buffer, int size)
{
    if (size < 0 || (size > 0 && !buffer))
        return false;
    auto* bytes = static_cast<char*>(buffer);
    int done = 0;
    while (done < size) {
        const int n = receive(bytes + done, size - done);
        if (n <= 0) {
            close();
            return false;
        }
        done += n;
    }
    return mConnected;
}

bool Socket::receiveValue(std::uint32_t& value)
{
    std::uint32_t wire = 0;
    if (!receiveBlock(&wire, sizeof wire))
        return false;
    value = ntohl(wire);
    return true;
}

bool Socket::receiveValue(std::int32_t& value)
{
    std::uint32_t unsignedValue = 0;
    if (!receiveValue(unsignedValue))
        return false;
    value = static_cast<std::int32_t>(unsignedValue);
    return true;
}

bool Socket::send(const void* data, int length)
{
    if (!mConnected || !data || length <= 0)
        return false;
    const auto* bytes = static_cast<const char*>(data);
    int done = 0;
    {
        const Use socket(*this);
        if (!socket)
            return false;
        while (done < length) {
            const long n = qemos::SendSome(socket.handle(), bytes + done, static_cast<std::size_t>(length - done));
            if (n <= 0)
                break;
            done += static_cast<int>(n);
        }
    }
    if (done < length) {
        close();
        return false;
    }
    return true;
}

bool Socket::send(std::uint32_t value)
{
    const std::uint32_t wire = htonl(value);
    return send(&wire, sizeof wire);
}

bool Socket::getLocalAddress(NetAddress& address) const
{
    address.clear();
    const Use socket(*this);
    if (!mConnected || !socket)
        return false;
    alignas(sockaddr_storage) unsigned char buffer[128] = {};
    std::size_t length = sizeof buffer;
    if (!qemos::LocalSocketAddress(socket.handle(), buffer, length))
        return false;
    return address.fromSockaddr(reinterpret_cast<const sockaddr*>(buffer), static_cast<int>(length));
}

}  // namespace vastrelon
