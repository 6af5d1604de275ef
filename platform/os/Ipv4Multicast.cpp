#include "platform/os/Ipv4Multicast.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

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

}  // namespace qemos
