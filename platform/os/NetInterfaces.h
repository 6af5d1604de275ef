// The machine's network adapters with their IPv4 addresses, where the Windows
// code asks the IP helper (GetAdaptersInfo): getifaddrs, with hardware
// addresses from the AF_PACKET entries (sysfs for adapters without one).
// Loopback adapters are left out, as the Windows adapter list has none.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qemos {

struct NetworkAdapter {
    struct Ipv4 {
        std::array<std::uint8_t, 4> address{};  // in text order a.b.c.d
        std::array<std::uint8_t, 4> netmask{};
    };

    std::string name;
    std::array<std::uint8_t, 6> mac{};  // zero when the adapter has none
    std::vector<Ipv4> addresses;        // in the system's order
};

// The adapters in the system's order (interface index); false when the list
// cannot be read (errno tells why).
bool ListNetworkAdapters(std::vector<NetworkAdapter>& adapters);

}  // namespace qemos
