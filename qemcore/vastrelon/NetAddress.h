// vastrelon::NetAddress: a small copyable address value that carries an IPv4
// or IPv6 address with a port, or a VMCI context (a vsock context id here).
#pragma once

#include <cstdint>
#include <string>

struct sockaddr;

namespace vastrelon {

class NetAddress {
public:
    // A cleared address: 0.0.0.0, port 0, not VMCI.
    NetAddress() = default;

    // A VMCI address when vmciContextId is not 0 (the text is not read);
    // otherwise the dotted IPv4 text. A text with ':' (IPv6) is not parsed
    // and leaves 0.0.0.0. With fewer than three dots only the parts before
    // the dots found are set ("10.0.1" gives 10.0.0.0). A part outside 0 to
    // 255 makes the text invalid: the address stays 0.0.0.0, which no socket
    // connects to.
    NetAddress(const std::string& text, std::uint16_t port, std::uint32_t vmciContextId = 0);

    // Takes the family, address bytes and port of a system socket address:
    // AF_INET needs a length of 16 or more, AF_INET6 28 or more. False for
    // other families, a null address or a length of 0 or less.
    bool fromSockaddr(const sockaddr* address, int length);

    // The dotted text of an IPv4 (or VMCI) address; empty for IPv6.
    std::string ToString() const;

    void clear() { *this = NetAddress(); }

    bool IsIPv6() const { return mIsIPv6; }
    // The socket address family of VMCI sockets, 0xFFFF when the machine has
    // no VMCI device; only set for a VMCI address.
    std::uint16_t VmciAddressFamily() const { return mVmciAddressFamily; }
    bool IsVmci() const { return mIsVmci; }
    std::uint32_t VmciContextId() const { return mVmciContextId; }
    // Host byte order.
    std::uint16_t Port() const { return mPort; }
    // IPv4: the four octets in text order, then zeros; IPv6: network order.
    const std::uint8_t* Address() const { return mAddress; }

private:
    bool mIsIPv6 = false;
    std::uint16_t mVmciAddressFamily = 0;
    bool mIsVmci = false;
    std::uint32_t mVmciContextId = 0;
    std::uint16_t mPort = 0;
    std::uint8_t mAddress[16] = {};
};

// The address family of VMCI sockets on this machine; -1 when the VMCI
// device is missing, so that VMCI sockets cannot be created.
int queryVmciAddressFamily();

}  // namespace vastrelon
