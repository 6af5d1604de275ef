// The machine's IPv4 interfaces, from which programs pick the local address
// they announce and bind to, with the address and MAC text values used to
// choose among them.
#pragma once

#include "platform/os/NetInterfaces.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vastrelon {

// An address held as text; IPv4 when the text has no ':'.
class IpAddressText {
public:
    IpAddressText() = default;
    explicit IpAddressText(const std::string& text) : mText(text), mIsIPv4(text.find(':') == std::string::npos) {}

    const std::string& Text() const { return mText; }
    bool IsIPv4() const { return mIsIPv4; }

    bool operator==(const IpAddressText& other) const { return mIsIPv4 == other.mIsIPv4 && mText == other.mText; }
    bool operator!=(const IpAddressText& other) const { return !(*this == other); }

private:
    std::string mText;
    bool mIsIPv4 = true;
};

// A MAC address: six octets in a 64-bit value, the first octet in the least
// significant byte. Two values are equal when their octets are; the valid
// flag is not compared.
class MacAddress {
public:
    MacAddress() = default;
    MacAddress(bool valid, std::uint64_t value) : mValid(valid), mValue(value) {}
    // Reads every pair of hexadecimal digits in the text, left to right;
    // exactly six pairs make a valid address (separators do not matter),
    // anything else an invalid one with value 0.
    explicit MacAddress(const std::string& text);
    // The six octets of a hardware address, first octet first (valid).
    static MacAddress FromOctets(const std::uint8_t* octets);

    bool IsValid() const { return mValid; }
    std::uint64_t Value() const { return mValue; }
    // "00:11:22:33:44:55", first octet first; upper-case hexadecimal.
    std::string ToString() const;

    bool operator==(const MacAddress& other) const { return mValue == other.mValue; }
    bool operator!=(const MacAddress& other) const { return !(*this == other); }

private:
    bool mValid = false;
    std::uint64_t mValue = 0;
};

class NetworkInterface {
public:
    NetworkInterface(const std::string& name, const IpAddressText& address, const IpAddressText& netmask,
                     const IpAddressText& broadcast, const MacAddress& mac, std::uint32_t data = 0)
        : mName(name), mAddress(address), mNetmask(netmask), mBroadcast(broadcast), mMac(mac), mData(data)
    {
    }

    const std::string& Name() const { return mName; }
    const IpAddressText& Address() const { return mAddress; }
    const IpAddressText& Netmask() const { return mNetmask; }
    const IpAddressText& Broadcast() const { return mBroadcast; }
    const MacAddress& Mac() const { return mMac; }
    // The value given at construction; 0 for every record of this library.
    std::uint32_t Data() const { return mData; }

private:
    std::string mName;
    IpAddressText mAddress;
    IpAddressText mNetmask;
    IpAddressText mBroadcast;
    MacAddress mMac;
    std::uint32_t mData;
};

// The record that stands for the machine itself: "local", 127.0.0.1,
// 255.0.0.0, 127.255.255.255, a valid MAC of value 0.
NetworkInterface LocalInterface();

// One record "eth<n>" per IPv4 address that is not 0.0.0.0, in adapter and
// address order, with the adapter's MAC and the broadcast address; the local
// record is appended when no record has 127.0.0.1.
std::vector<NetworkInterface> MakeNetworkInterfaces(const std::vector<qemos::NetworkAdapter>& adapters);

// The records of this machine; empty (not even the local record) when the
// adapter list cannot be read.
std::vector<NetworkInterface> GetNetworkInterfaces();

class NetworkInterfaceList {
public:
    // The records of GetNetworkInterfaces, read once.
    NetworkInterfaceList();
    explicit NetworkInterfaceList(std::vector<NetworkInterface> interfaces) : mInterfaces(std::move(interfaces)) {}

    std::vector<NetworkInterface> GetInterfaces() const { return mInterfaces; }
    // The first record with that address; the local record when none has it.
    NetworkInterface FindByAddress(const IpAddressText& address) const;
    // The records with that MAC value, in list order.
    std::vector<NetworkInterface> FilterByMac(const MacAddress& mac) const;
    // Chooses the interface for a configured address and MAC text: with a
    // MAC text the records of that MAC, else the record of the address. The
    // address text is kept when it is a candidate's, else becomes the first
    // candidate's; without a candidate it becomes "127.0.0.1" and the result
    // is false.
    bool SelectAddress(std::string& address, const std::string& macText) const;

private:
    std::vector<NetworkInterface> mInterfaces;
};

}  // namespace vastrelon
