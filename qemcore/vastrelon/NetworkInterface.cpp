#include "qemcore/vastrelon/NetworkInterface.h"
#include "qemcore/vastrelon/HexDigit.h"
#include "qemcore/vastrelon/Utilities.h"

#include <cstdio>

namespace vastrelon {

namespace {

std::string Dotted(const std::uint8_t* octets)
{
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "." +
           std::to_string(octets[3]);
}

}  // namespace

MacAddress::MacAddress(const std::string& text)
{
    // Non-overlapping pairs of hexadecimal digits, left to right; the first
    // pair is the first octet and lands in the least significant byte.
    std::uint64_t value = 0;
    int pairs = 0;
    for (std::size_t i = 0; i + 1 < text.size();) {
        const int high = HexDigitValue(text[i]);
        const int low = HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) {
            ++i;
            continue;
        }
        if (pairs < 6)
            value |= static_cast<std::uint64_t>(high * 16 + low) << (8 * pairs);
        ++pairs;
        i += 2;
    }
    if (pairs == 6) {
        mValid = true;
        mValue = value;
    }
}

MacAddress MacAddress::FromOctets(const std::uint8_t* octets)
{
    std::uint64_t value = 0;
    for (int i = 0; i < 6; ++i)
        value |= static_cast<std::uint64_t>(octets[i]) << (8 * i);
    return MacAddress(true, value);
}

std::string MacAddress::ToString() const
{
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", static_cast<unsigned>(mValue & 0xFF),
                  static_cast<unsigned>((mValue >> 8) & 0xFF), static_cast<unsigned>((mValue >> 16) & 0xFF),
                  static_cast<unsigned>((mValue >> 24) & 0xFF), static_cast<unsigned>((mValue >> 32) & 0xFF),
                  static_cast<unsigned>((mValue >> 40) & 0xFF));
    return text;
}

NetworkInterface LocalInterface()
{
    return NetworkInterface("local", IpAddressText("127.0.0.1"), IpAddressText("255.0.0.0"),
                            IpAddressText("127.255.255.255"), MacAddress(true, 0), 0);
}

std::vector<NetworkInterface> MakeNetworkInterfaces(const std::vector<qemos::NetworkAdapter>& adapters)
{
    std::vector<NetworkInterface> records;
    const IpAddressText loopback("127.0.0.1");
    bool hasLoopback = false;
    for (const auto& adapter : adapters) {
        const MacAddress mac = MacAddress::FromOctets(adapter.mac.data());
        for (const auto& ip : adapter.addresses) {
            if (ip.address == std::array<std::uint8_t, 4>{})
                continue;
            std::uint8_t broadcast[4];
            for (int i = 0; i < 4; ++i)
                broadcast[i] = static_cast<std::uint8_t>(ip.address[i] | ~ip.netmask[i]);
            records.emplace_back("eth" + std::to_string(records.size()), IpAddressText(Dotted(ip.address.data())),
                                 IpAddressText(Dotted(ip.netmask.data())), IpAddressText(Dotted(broadcast)), mac, 0);
            hasLoopback = hasLoopback || records.back().Address() == loopback;
        }
    }
    if (!hasLoopback)
        records.push_back(LocalInterface());
    return records;
}

std::vector<NetworkInterface> GetNetworkInterfaces()
{
    std::vector<qemos::NetworkAdapter> adapters;
    if (!qemos::ListNetworkAdapters(adapters))
        return {};
    return MakeNetworkInterfaces(adapters);
}

NetworkInterfaceList::NetworkInterfaceList() : mInterfaces(GetNetworkInterfaces()) {}

NetworkInterface NetworkInterfaceList::FindByAddress(const IpAddressText& address) const
{
    for (const auto& record : mInterfaces) {
        if (record.Address() == address)
            return record;
    }
    return LocalInterface();
}

std::vector<NetworkInterface> NetworkInterfaceList::FilterByMac(const MacAddress& mac) const
{
    std::vector<NetworkInterface> found;
    for (const auto& record : mInterfaces) {
        if (record.Mac() == mac)
            found.push_back(record);
    }
    return found;
}

bool NetworkInterfaceList::SelectAddress(std::string& address, const std::string& macText) const
{
    std::vector<NetworkInterface> candidates;
    if (!macText.empty())
        candidates = FilterByMac(MacAddress(macText));
    else
        candidates.push_back(FindByAddress(IpAddressText(address)));
    if (candidates.empty()) {
        address = "127.0.0.1";
        return false;
    }
    const IpAddressText wanted(address);
    for (const auto& candidate : candidates) {
        if (candidate.Address() == wanted)
            return true;
    }
    address = candidates.front().Address().Text();
    return true;
}

NetworkInterface Utilities::FindNetworkInterface(const std::vector<NetworkInterface>& interfaces,
                                                 const IpAddressText& address)
{
    return NetworkInterfaceList(interfaces).FindByAddress(address);
}

bool Utilities::CheckInterfaceAddress(const std::vector<NetworkInterface>& interfaces, std::string& address,
                                      const std::string& hardwareAddress)
{
    return NetworkInterfaceList(interfaces).SelectAddress(address, hardwareAddress);
}

}  // namespace vastrelon
