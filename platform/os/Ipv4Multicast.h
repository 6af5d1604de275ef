// The WinSock calls of the WS-Discovery client on BSD sockets: IPv4 name
// resolution and text forms, multicast group membership of a bound socket
// and the port a socket was bound to. Addresses are IPv4 in network byte
// order, as in in_addr.s_addr.
#pragma once

#include <cstddef>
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

// The interface (0 = the system's choice) that multicast datagrams sent
// through the socket leave by: 0 on success, otherwise errno.
int SetIpv4MulticastInterface(int socket, std::uint32_t interfaceAddress);

// A second descriptor of the same socket (closed on exec): 0 on success,
// otherwise errno. Sending through it sends from the socket's own address
// and port.
int DuplicateSocket(int socket, int& copy);

// The largest datagram ReceiveDatagram keeps.
constexpr std::size_t MaxDatagramSize = 65535;

// Waits up to timeoutMicroseconds (0: not at all; negative: without limit)
// for one datagram and takes
// it whole: data holds its bytes, truncated tells that it was longer than
// MaxDatagramSize (its bytes are then dropped). 0 when one was taken,
// ETIMEDOUT when none came, otherwise errno.
int ReceiveDatagram(int socket, long timeoutMicroseconds, std::string& data, bool& truncated);

// Fills an IPv4 socket address (address in network order, port in host
// order) into storage of size bytes; its length, or 0 when storage is too
// small.
std::size_t MakeIpv4SocketAddress(void* storage, std::size_t size, std::uint32_t address, std::uint16_t port);

}  // namespace qemos
