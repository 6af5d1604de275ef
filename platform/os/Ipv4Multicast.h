// The WinSock calls of the WS-Discovery client on BSD sockets: IPv4 name
// resolution and text forms, multicast group membership of a bound socket
// and the port a socket was bound to. Addresses are IPv4 in network byte
// order, as in in_addr.s_addr.
#pragma once

#include <cstdint>
#include <string>

namespace qemos {

// The value of a text that is not a dotted IPv4 address (and of
// 255.255.255.255), as inet_addr gives it.
constexpr std::uint32_t InvalidIpv4 = 0xFFFFFFFFu;

// Resolves host for the IPv4 family only, without service, and gives the
// first result's address: 0 on success, otherwise the resolver's error code
// (address unchanged).
int ResolveIpv4(const char* host, std::uint32_t& address);

// Dotted IPv4 text to an address; InvalidIpv4 for null, empty or other text.
std::uint32_t ParseDottedIpv4(const char* text);

// The dotted form of an address.
std::string FormatIpv4(std::uint32_t address);

// Joins the bound socket to group on the interface with the given address
// (0 = any): 0 on success, otherwise the socket error code (errno).
int JoinIpv4MulticastGroup(int socket, std::uint32_t group, std::uint32_t interfaceAddress);

// The local port (host order) the socket is bound to: 0 on success,
// otherwise the socket error code (errno).
int BoundIpv4Port(int socket, std::uint16_t& port);

}  // namespace qemos
