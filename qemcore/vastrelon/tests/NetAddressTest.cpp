#include "qemcore/vastrelon/NetAddress.h"
#include "qemcore/vastrelon/Socket.h"
#include "qemcore/vastrelon/Utilities.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::array<int, 4> Octets(const vastrelon::NetAddress& a)
{
    return {a.Address()[0], a.Address()[1], a.Address()[2], a.Address()[3]};
}

TEST(NetAddress, DottedTextForms)
{
    struct Case {
        const char* text;
        std::array<int, 4> octets;
        const char* shown;
    };
    const Case cases[] = {
        {"192.168.1.10", {192, 168, 1, 10}, "192.168.1.10"},
        {"10.0.1", {10, 0, 0, 0}, "10.0.0.0"},  // only two dots: the third part is not stored
        {"10", {0, 0, 0, 0}, "0.0.0.0"},
        {"::1", {0, 0, 0, 0}, "0.0.0.0"},       // IPv6 text is not parsed
        {"1.2.3.4.5", {1, 2, 3, 4}, "1.2.3.4"},  // the fourth part stops at a further dot
        {" 7.8.9.10x", {7, 8, 9, 10}, "7.8.9.10"},
        {"a.b.c.d", {0, 0, 0, 0}, "0.0.0.0"},
        {"0.0.0.255", {0, 0, 0, 255}, "0.0.0.255"},
    };
    for (const auto& c : cases) {
        const vastrelon::NetAddress address(c.text, 4711);
        EXPECT_EQ(Octets(address), c.octets) << c.text;
        EXPECT_EQ(address.ToString(), c.shown) << c.text;
        EXPECT_EQ(address.Port(), 4711) << c.text;
        EXPECT_FALSE(address.IsVmci());
        EXPECT_FALSE(address.IsIPv6());
    }
}

TEST(NetAddress, PartsOutOfRangeLeaveNoAddress)
{
    for (const char* text : {"300.1.2.3", "1.2.3.256", "10.256.1", "-1.2.3.4", "1.2.3.99999999999999999999"}) {
        QemLog::Capture capture;
        const vastrelon::NetAddress address(text, 80);
        EXPECT_EQ(address.ToString(), "0.0.0.0") << text;
        EXPECT_TRUE(capture.HasPart("NetAddress: part out of range")) << text;
        vastrelon::Socket socket;  // 0.0.0.0 names no peer
        EXPECT_FALSE(socket.connect(address, vastrelon::TransportTcp));
    }
}

TEST(NetAddress, FromSockaddr)
{
    vastrelon::NetAddress address;
    sockaddr_in in = {};
    in.sin_family = AF_INET;
    in.sin_port = htons(4712);
    const std::uint8_t ip[4] = {10, 1, 2, 3};
    std::memcpy(&in.sin_addr, ip, 4);
    EXPECT_FALSE(address.fromSockaddr(nullptr, sizeof in));
    EXPECT_FALSE(address.fromSockaddr(reinterpret_cast<sockaddr*>(&in), 0));
    EXPECT_FALSE(address.fromSockaddr(reinterpret_cast<sockaddr*>(&in), 15));
    ASSERT_TRUE(address.fromSockaddr(reinterpret_cast<sockaddr*>(&in), sizeof in));
    EXPECT_EQ(address.ToString(), "10.1.2.3");
    EXPECT_EQ(address.Port(), 4712);

    sockaddr_in6 in6 = {};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(9);
    in6.sin6_addr = in6addr_loopback;
    EXPECT_FALSE(address.fromSockaddr(reinterpret_cast<sockaddr*>(&in6), 27));
    ASSERT_TRUE(address.fromSockaddr(reinterpret_cast<sockaddr*>(&in6), sizeof in6));
    EXPECT_TRUE(address.IsIPv6());
    EXPECT_EQ(address.ToString(), "");
    EXPECT_EQ(address.Address()[15], 1);

    sockaddr_storage other = {};
    other.ss_family = AF_UNIX;
    EXPECT_FALSE(address.fromSockaddr(reinterpret_cast<sockaddr*>(&other), sizeof other));

    address.clear();
    EXPECT_FALSE(address.IsIPv6());
    EXPECT_EQ(address.ToString(), "0.0.0.0");
    EXPECT_EQ(address.Port(), 0);
}

TEST(NetAddress, VmciAddressIgnoresText)
{
    const vastrelon::NetAddress address("192.168.1.10", 12345, 3);
    EXPECT_TRUE(address.IsVmci());
    EXPECT_EQ(address.VmciContextId(), 3u);
    EXPECT_EQ(address.Port(), 12345);
    EXPECT_EQ(address.ToString(), "0.0.0.0");
    EXPECT_EQ(address.VmciAddressFamily(), static_cast<std::uint16_t>(vastrelon::queryVmciAddressFamily()));
}

// Runs the check where the vsock device is missing: directly when this
// machine has none, else in a child whose private mount namespace hides
// /dev. Exit code 77 means the namespace could not be made.
TEST(NetAddress, NoVsockDeviceGivesAnInvalidVmciAddress)
{
    auto check = [] {
        const vastrelon::NetAddress address("", 12345, 2);
        vastrelon::Socket socket;
        return address.VmciAddressFamily() == 0xFFFF && vastrelon::queryVmciAddressFamily() == -1 &&
               !socket.connect(address, vastrelon::TransportVmci) && !socket.isConnected();
    };
    if (access("/dev/vsock", F_OK) != 0) {
        EXPECT_TRUE(check());
        return;
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            _exit(77);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(77);  // never mount anything that could reach the machine's namespace
        if (mount("none", "/dev", "tmpfs", 0, nullptr) != 0)
            _exit(77);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no private mount namespace to hide the vsock device";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Utilities, HostName)
{
    char expected[1024] = {};
    ASSERT_EQ(gethostname(expected, sizeof expected - 1), 0);
    EXPECT_EQ(vastrelon::Utilities::GetHostName(), expected);
    EXPECT_FALSE(vastrelon::Utilities::GetHostName().empty());
}

}  // namespace
