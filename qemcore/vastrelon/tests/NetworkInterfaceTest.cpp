#include "qemcore/vastrelon/NetworkInterface.h"
#include "qemcore/vastrelon/Utilities.h"

#include <gtest/gtest.h>

namespace {

using vastrelon::IpAddressText;
using vastrelon::MacAddress;

qemos::NetworkAdapter Adapter(std::array<std::uint8_t, 6> mac,
                              std::vector<std::pair<std::array<std::uint8_t, 4>, std::array<std::uint8_t, 4>>> ips)
{
    qemos::NetworkAdapter adapter;
    adapter.name = "adapter";
    adapter.mac = mac;
    for (const auto& ip : ips)
        adapter.addresses.push_back({ip.first, ip.second});
    return adapter;
}

TEST(MacAddress, TextForms)
{
    struct Case {
        const char* text;
        bool valid;
        std::uint64_t value;
        const char* shown;
    };
    const Case cases[] = {
        {"00:11:22:33:44:55", true, 0x554433221100ull, "00:11:22:33:44:55"},
        {"00-11-22-33-44-55", true, 0x554433221100ull, "00:11:22:33:44:55"},
        {"AABBCCDDEEFF", true, 0xFFEEDDCCBBAAull, "AA:BB:CC:DD:EE:FF"},
        {"aa:bb:cc:dd:ee:0f", true, 0x0FEEDDCCBBAAull, "AA:BB:CC:DD:EE:0F"},
        {"00:11:22:33:44:55:66", false, 0, "00:00:00:00:00:00"},
        {"00:11:22:33:44", false, 0, "00:00:00:00:00:00"},
        {"0:1:2:3:4:5", false, 0, "00:00:00:00:00:00"},
        {"", false, 0, "00:00:00:00:00:00"},
    };
    for (const auto& c : cases) {
        const MacAddress mac(c.text);
        EXPECT_EQ(mac.IsValid(), c.valid) << c.text;
        EXPECT_EQ(mac.Value(), c.value) << c.text;
        EXPECT_EQ(mac.ToString(), c.shown) << c.text;
    }
    // The valid flag is not compared.
    EXPECT_EQ(MacAddress("zz"), MacAddress(true, 0));
    const std::uint8_t octets[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(MacAddress::FromOctets(octets), MacAddress("00:11:22:33:44:55"));
}

TEST(IpAddressText, FlagAndEquality)
{
    EXPECT_TRUE(IpAddressText("10.0.0.1").IsIPv4());
    EXPECT_FALSE(IpAddressText("fe80::1").IsIPv4());
    EXPECT_EQ(IpAddressText("10.0.0.1"), IpAddressText("10.0.0.1"));
    EXPECT_NE(IpAddressText("10.0.0.1"), IpAddressText("10.0.0.2"));
}

TEST(NetworkInterfaces, RecordsFromAdapters)
{
    const auto records = vastrelon::MakeNetworkInterfaces({
        Adapter({0, 0x11, 0x22, 0x33, 0x44, 0x55}, {{{10, 0, 0, 5}, {255, 255, 255, 0}}, {{0, 0, 0, 0}, {0, 0, 0, 0}}}),
        Adapter({2, 0, 0, 0, 0, 9}, {{{192, 168, 7, 200}, {255, 255, 248, 0}}, {{172, 16, 1, 1}, {255, 0, 0, 0}}}),
    });
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].Name(), "eth0");
    EXPECT_EQ(records[0].Address().Text(), "10.0.0.5");
    EXPECT_EQ(records[0].Netmask().Text(), "255.255.255.0");
    EXPECT_EQ(records[0].Broadcast().Text(), "10.0.0.255");
    EXPECT_EQ(records[0].Mac().ToString(), "00:11:22:33:44:55");
    EXPECT_EQ(records[1].Name(), "eth1");
    EXPECT_EQ(records[1].Broadcast().Text(), "192.168.7.255");
    EXPECT_EQ(records[1].Mac().ToString(), "02:00:00:00:00:09");
    EXPECT_EQ(records[2].Name(), "eth2");
    EXPECT_EQ(records[2].Broadcast().Text(), "172.255.255.255");
    EXPECT_EQ(records[3].Name(), "local");
    EXPECT_EQ(records[3].Address().Text(), "127.0.0.1");
    EXPECT_EQ(records[3].Netmask().Text(), "255.0.0.0");
    EXPECT_EQ(records[3].Broadcast().Text(), "127.255.255.255");
    EXPECT_TRUE(records[3].Mac().IsValid());
    EXPECT_EQ(records[3].Data(), 0u);

    // Only 0.0.0.0: just the local record. An adapter with 127.0.0.1: none added.
    const auto onlyAny = vastrelon::MakeNetworkInterfaces({Adapter({1, 2, 3, 4, 5, 6}, {{{0, 0, 0, 0}, {255, 0, 0, 0}}})});
    ASSERT_EQ(onlyAny.size(), 1u);
    EXPECT_EQ(onlyAny[0].Name(), "local");
    const auto withLoopback = vastrelon::MakeNetworkInterfaces({Adapter({}, {{{127, 0, 0, 1}, {255, 0, 0, 0}}})});
    ASSERT_EQ(withLoopback.size(), 1u);
    EXPECT_EQ(withLoopback[0].Name(), "eth0");
}

TEST(NetworkInterfaces, SelectAddress)
{
    const vastrelon::NetworkInterfaceList list(vastrelon::MakeNetworkInterfaces({
        Adapter({0, 0x11, 0x22, 0x33, 0x44, 0x55}, {{{10, 0, 0, 5}, {255, 0, 0, 0}}, {{192, 168, 1, 7}, {255, 255, 255, 0}}}),
        Adapter({0, 0x11, 0x22, 0x33, 0x44, 0x66}, {{{10, 9, 9, 9}, {255, 0, 0, 0}}}),
    }));
    struct Case {
        const char* address;
        const char* mac;
        bool result;
        const char* chosen;
    };
    const Case cases[] = {
        {"192.168.1.7", "00:11:22:33:44:55", true, "192.168.1.7"},  // configured address is one of the adapter's
        {"10.9.9.9", "00:11:22:33:44:55", true, "10.0.0.5"},        // else the adapter's first
        {"10.0.0.5", "00:11:22:33:44:77", false, "127.0.0.1"},      // no adapter with that MAC
        {"10.0.0.5", "not a mac", true, "127.0.0.1"},               // reads as MAC 0: the local record
        {"10.9.9.9", "", true, "10.9.9.9"},
        {"10.1.1.1", "", true, "127.0.0.1"},                        // unknown address: the local record
    };
    for (const auto& c : cases) {
        std::string address = c.address;
        EXPECT_EQ(list.SelectAddress(address, c.mac), c.result) << c.address << " " << c.mac;
        EXPECT_EQ(address, c.chosen) << c.address << " " << c.mac;
    }
    EXPECT_EQ(list.FilterByMac(MacAddress("00:11:22:33:44:55")).size(), 2u);
    EXPECT_EQ(list.FindByAddress(IpAddressText("10.9.9.9")).Name(), "eth2");
    EXPECT_EQ(list.FindByAddress(IpAddressText("1.1.1.1")).Name(), "local");
}

// The utility forms over a plain list: an address and the hardware address of
// an adapter with two addresses, the fallback to the record "local", and an
// empty list (the adapter query failed).
TEST(NetworkInterfaces, FindAndCheckOverAList)
{
    using vastrelon::Utilities;
    const auto records = vastrelon::MakeNetworkInterfaces({
        Adapter({0x02, 0, 0, 0, 0, 0x01}, {{{10, 1, 0, 5}, {255, 255, 0, 0}}, {{10, 2, 0, 5}, {255, 255, 255, 0}}}),
    });
    const vastrelon::NetworkInterface second = Utilities::FindNetworkInterface(records, IpAddressText("10.2.0.5"));
    EXPECT_EQ(second.Name(), "eth1");
    EXPECT_EQ(second.Broadcast().Text(), "10.2.0.255");
    const vastrelon::NetworkInterface fallback = Utilities::FindNetworkInterface(records, IpAddressText("10.3.0.5"));
    EXPECT_EQ(fallback.Name(), "local");
    EXPECT_EQ(fallback.Broadcast().Text(), "127.255.255.255");
    EXPECT_EQ(Utilities::FindNetworkInterface({}, IpAddressText("10.1.0.5")).Name(), "local");

    struct Case {
        std::vector<vastrelon::NetworkInterface> list;
        const char* address;
        const char* mac;
        bool result;
        const char* chosen;
    };
    const Case cases[] = {
        {records, "10.2.0.5", "02:00:00:00:00:01", true, "10.2.0.5"},
        {records, "10.9.0.5", "02-00-00-00-00-01", true, "10.1.0.5"},
        {records, "10.2.0.5", "02:00:00:00:00:02", false, "127.0.0.1"},
        {records, "10.2.0.5", "", true, "10.2.0.5"},
        {records, "192.0.2.1", "", true, "127.0.0.1"},
        {{}, "10.2.0.5", "02:00:00:00:00:01", false, "127.0.0.1"},
    };
    for (const auto& c : cases) {
        std::string address = c.address;
        EXPECT_EQ(Utilities::CheckInterfaceAddress(c.list, address, c.mac), c.result) << c.address << " " << c.mac;
        EXPECT_EQ(address, c.chosen) << c.address << " " << c.mac;
    }
}

TEST(NetworkInterfaces, ThisMachine)
{
    const vastrelon::NetworkInterfaceList list;
    const auto records = list.GetInterfaces();
    ASSERT_FALSE(records.empty());
    int loopbacks = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& record = records[i];
        EXPECT_NE(record.Address().Text(), "0.0.0.0");
        if (record.Address().Text() == "127.0.0.1")
            ++loopbacks;
        if (record.Name() != "local") {
            EXPECT_EQ(record.Name(), "eth" + std::to_string(i));
        }
    }
    EXPECT_EQ(loopbacks, 1);
    EXPECT_EQ(list.FindByAddress(IpAddressText("127.0.0.1")).Address().Text(), "127.0.0.1");
}

}  // namespace
