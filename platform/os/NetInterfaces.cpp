#include "platform/os/NetInterfaces.h"

#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace qemos {

namespace {

// An alias label such as "eth0:1" belongs to the adapter "eth0".
std::string AdapterName(const char* label)
{
    std::string name = label ? label : "";
    const auto colon = name.find(':');
    if (colon != std::string::npos)
        name.erase(colon);
    return name;
}

NetworkAdapter& AdapterFor(std::vector<NetworkAdapter>& adapters, const std::string& name)
{
    for (auto& adapter : adapters) {
        if (adapter.name == name)
            return adapter;
    }
    adapters.push_back(NetworkAdapter());
    adapters.back().name = name;
    return adapters.back();
}

std::array<std::uint8_t, 4> Octets(const sockaddr* address)
{
    std::array<std::uint8_t, 4> octets{};
    if (address && address->sa_family == AF_INET)
        std::memcpy(octets.data(), &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
    return octets;
}

// "/sys/class/net/<name>/address" holds "aa:bb:cc:dd:ee:ff".
bool MacFromSysfs(const std::string& name, std::array<std::uint8_t, 6>& mac)
{
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return false;
    const std::string path = "/sys/class/net/" + name + "/address";
    FILE* file = std::fopen(path.c_str(), "re");
    if (!file)
        return false;
    unsigned v[6];
    const int n = std::fscanf(file, "%2x:%2x:%2x:%2x:%2x:%2x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    std::fclose(file);
    if (n != 6)
        return false;
    for (int i = 0; i < 6; ++i)
        mac[i] = static_cast<std::uint8_t>(v[i]);
    return true;
}

}  // namespace

bool ListNetworkAdapters(std::vector<NetworkAdapter>& adapters)
{
    adapters.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    std::vector<std::string> withMac;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        const std::string name = AdapterName(entry->ifa_name);
        if (entry->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            NetworkAdapter& adapter = AdapterFor(adapters, name);
            if (link->sll_halen >= 6) {
                std::memcpy(adapter.mac.data(), link->sll_addr, 6);
                withMac.push_back(name);
            }
        } else if (entry->ifa_addr->sa_family == AF_INET) {
            NetworkAdapter::Ipv4 ip;
            ip.address = Octets(entry->ifa_addr);
            ip.netmask = Octets(entry->ifa_netmask);
            AdapterFor(adapters, name).addresses.push_back(ip);
        }
    }
    freeifaddrs(list);
    for (auto& adapter : adapters) {
        bool known = false;
        for (const auto& name : withMac)
            known = known || name == adapter.name;
        if (!known)
            MacFromSysfs(adapter.name, adapter.mac);
    }
    return true;
}

}  // namespace qemos
