#include "platform/os/Ipv4Multicast.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <netdb.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

namespace qemos {

int ResolveIpv4(const char* host, std::uint32_t& address)
{
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    addrinfo* result = nullptr;
    const int error = getaddrinfo(host, nullptr, &hints, &result);
    if (error != 0)
        return error;
    if (!result || !result->ai_addr) {
        if (result)
            freeaddrinfo(result);
        return EAI_NONAME;
    }
    address = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(result);
    return 0;
}

std::uint32_t ParseDottedIpv4(const char* text)
{
    if (!text || !*text)
        return InvalidIpv4;
    in_addr address;
    if (inet_aton(text, &address) == 0)
        return InvalidIpv4;
    return address.s_addr;
}

std::string FormatIpv4(std::uint32_t address)
{
    in_addr value;
    value.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &value, text, sizeof text))
        return std::string();
    return text;
}

int JoinIpv4MulticastGroup(int socket, std::uint32_t group, std::uint32_t interfaceAddress)
{
    ip_mreq request;
    std::memset(&request, 0, sizeof request);
    request.imr_multiaddr.s_addr = group;
    request.imr_interface.s_addr = interfaceAddress;
    if (setsockopt(socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0)
        return errno ? errno : EINVAL;
    return 0;
}

int BoundIpv4Port(int socket, std::uint16_t& port)
{
    sockaddr_storage address;
    socklen_t length = sizeof address;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return errno ? errno : EINVAL;
    if (address.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    else if (address.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    else
        return EAFNOSUPPORT;
    return 0;
}

int SetIpv4MulticastInterface(int socket, std::uint32_t interfaceAddress)
{
    in_addr value;
    value.s_addr = interfaceAddress;
    if (setsockopt(socket, IPPROTO_IP, IP_MULTICAST_IF, &value, sizeof value) != 0)
        return errno ? errno : EINVAL;
    return 0;
}

int DuplicateSocket(int socket, int& copy)
{
    copy = fcntl(socket, F_DUPFD_CLOEXEC, 0);
    return copy < 0 ? (errno ? errno : EBADF) : 0;
}

int ReceiveDatagram(int socket, long timeoutMicroseconds, std::string& data, bool& truncated)
{
    data.clear();
    truncated = false;
    pollfd waiting{socket, POLLIN, 0};
    const long milliseconds = timeoutMicroseconds < 0 ? -1 : (timeoutMicroseconds + 999) / 1000;
    const int ready = poll(&waiting, 1, milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds));
    if (ready < 0)
        return errno == EINTR ? ETIMEDOUT : errno;
    if (ready == 0)
        return ETIMEDOUT;
    std::vector<char> buffer(MaxDatagramSize);
    // MSG_TRUNC gives the datagram's real length, so that an oversize one is
    // known and dropped instead of read in part.
    const ssize_t length = recv(socket, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT);
    if (length < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? ETIMEDOUT : errno;
    if (static_cast<std::size_t>(length) > buffer.size()) {
        truncated = true;
        return 0;
    }
    data.assign(buffer.data(), static_cast<std::size_t>(length));
    return 0;
}

std::size_t MakeIpv4SocketAddress(void* storage, std::size_t size, std::uint32_t address, std::uint16_t port)
{
    if (!storage || size < sizeof(sockaddr_in))
        return 0;
    sockaddr_in value;
    std::memset(&value, 0, sizeof value);
    value.sin_family = AF_INET;
    value.sin_addr.s_addr = address;
    value.sin_port = htons(port);
    std::memset(storage, 0, size);
    std::memcpy(storage, &value, sizeof value);
    return sizeof value;
}

}  // namespace qemos
