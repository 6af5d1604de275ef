#include "qemcore/vastrelon/Socket.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A TCP peer on 127.0.0.1 with a port the system chooses; it accepts one
// connection and runs the test's script on it in its own thread.
class LoopbackPeer {
public:
    explicit LoopbackPeer(std::function<void(int)> script, int type = SOCK_STREAM)
    {
        mListener = socket(AF_INET, type, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &size);
        mPort = ntohs(address.sin_port);
        if (type == SOCK_STREAM) {
            listen(mListener, 1);
            mThread = std::thread([this, script] {
                const int connection = accept(mListener, nullptr, nullptr);
                if (connection >= 0) {
                    script(connection);
                    close(connection);
                }
            });
        }
    }
    ~LoopbackPeer()
    {
        Join();
        close(mListener);
    }

    // Waits for the script to end; what it wrote may be read afterwards.
    void Join()
    {
        if (mThread.joinable())
            mThread.join();
    }

    std::uint16_t Port() const { return mPort; }
    int Listener() const { return mListener; }

    static bool ReadAll(int fd, void* buffer, std::size_t size)
    {
        auto* p = static_cast<char*>(buffer);
        while (size > 0) {
            const ssize_t n = recv(fd, p, size, 0);
            if (n <= 0)
                return false;
            p += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    static bool WriteAll(int fd, const void* data, std::size_t size)
    {
        return send(fd, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
    }

private:
    int mListener = -1;
    std::uint16_t mPort = 0;
    std::thread mThread;
};

std::vector<char> Pattern(std::size_t size, int seed)
{
    std::vector<char> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed) & 0xFF);
    return bytes;
}

TEST(Socket, TransportTypesByName)
{
    EXPECT_EQ(vastrelon::GetTransportType("tcp"), 1);
    EXPECT_EQ(vastrelon::GetTransportType("udp"), 2);
    EXPECT_EQ(vastrelon::GetTransportType("sdp"), 3);
    EXPECT_EQ(vastrelon::GetTransportType("vmci"), 4);
    EXPECT_EQ(vastrelon::GetTransportType("TCP"), 0);
    EXPECT_EQ(vastrelon::GetTransportType("pipe"), 0);
    EXPECT_EQ(vastrelon::GetTransportType(""), 0);
}

TEST(Socket, ValuesAndBlocksOverLoopback)
{
    const std::vector<char> toClient = Pattern(300000, 1);
    const std::vector<char> toPeer = Pattern(2000000, 2);
    std::vector<unsigned char> valueBytes(4);
    std::vector<char> received(toPeer.size());
    bool peerOk = false;
    LoopbackPeer peer([&](int fd) {
        peerOk = LoopbackPeer::ReadAll(fd, valueBytes.data(), 4);
        const std::uint32_t value = htonl(0xA1B2C3D4u);
        peerOk = peerOk && LoopbackPeer::WriteAll(fd, &value, 4) && LoopbackPeer::WriteAll(fd, toClient.data(), toClient.size());
        peerOk = peerOk && LoopbackPeer::ReadAll(fd, received.data(), received.size());
    });

    vastrelon::Socket socket;
    EXPECT_EQ(socket.close(), -1);  // no socket yet
    ASSERT_TRUE(socket.connect(vastrelon::NetAddress("127.0.0.1", peer.Port()), vastrelon::TransportTcp));
    EXPECT_TRUE(socket.isConnected());
    EXPECT_TRUE(socket.setDelay(false));

    vastrelon::NetAddress local;
    ASSERT_TRUE(socket.getLocalAddress(local));
    EXPECT_EQ(local.ToString(), "127.0.0.1");
    EXPECT_NE(local.Port(), 0);

    ASSERT_TRUE(socket.send(std::uint32_t{0x12}));
    std::uint32_t value = 0;
    ASSERT_TRUE(socket.receiveValue(value));
    EXPECT_EQ(value, 0xA1B2C3D4u);
    std::vector<char> block(toClient.size());
    ASSERT_TRUE(socket.receiveBlock(block.data(), static_cast<int>(block.size())));
    EXPECT_EQ(block, toClient);
    ASSERT_TRUE(socket.send(toPeer.data(), static_cast<int>(toPeer.size())));

    // Invalid arguments send or read nothing and keep the connection.
    EXPECT_FALSE(socket.send(nullptr, 10));
    EXPECT_FALSE(socket.send(toPeer.data(), 0));
    EXPECT_EQ(socket.receive(nullptr, 10), -1);
    EXPECT_EQ(socket.receive(block.data(), 0), -1);
    EXPECT_TRUE(socket.isConnected());

    EXPECT_EQ(socket.receive(block.data(), 10), 0);  // the peer closes after its script
    EXPECT_EQ(socket.close(), 0);
    EXPECT_FALSE(socket.isConnected());
    EXPECT_EQ(socket.receive(block.data(), 10), -1);
    EXPECT_FALSE(socket.send(toPeer.data(), 1));

    peer.Join();
    EXPECT_TRUE(peerOk);
    EXPECT_EQ(valueBytes, (std::vector<unsigned char>{0x00, 0x00, 0x00, 0x12}));
    EXPECT_EQ(received, toPeer);
}

TEST(Socket, ShortBlockClosesTheSocket)
{
    LoopbackPeer peer([](int fd) { LoopbackPeer::WriteAll(fd, "ab", 2); });
    vastrelon::Socket socket;
    ASSERT_TRUE(socket.connect(vastrelon::NetAddress("127.0.0.1", peer.Port()), vastrelon::TransportTcp));
    std::int32_t value = 0;
    EXPECT_FALSE(socket.receiveValue(value));
    EXPECT_FALSE(socket.isConnected());
    EXPECT_EQ(socket.close(), -1);  // already closed
}

TEST(Socket, SendToAClosedPeerFailsAndCloses)
{
    LoopbackPeer peer([](int) {});  // accepts and closes at once
    vastrelon::Socket socket;
    ASSERT_TRUE(socket.connect(vastrelon::NetAddress("127.0.0.1", peer.Port()), vastrelon::TransportTcp));
    const std::vector<char> data = Pattern(65536, 3);
    // The first sends may still be accepted; once the reset arrives a send
    // fails without a signal and the socket is closed.
    EXPECT_TRUE(qemtest::WaitUntil([&] { return !socket.send(data.data(), static_cast<int>(data.size())); }));
    EXPECT_FALSE(socket.isConnected());
}

TEST(Socket, ConnectFailures)
{
    vastrelon::Socket socket;
    LoopbackPeer unused([](int) {});
    const vastrelon::NetAddress peerAddress("127.0.0.1", unused.Port());
    EXPECT_FALSE(socket.connect(peerAddress, vastrelon::TransportNone));
    EXPECT_FALSE(socket.connect(peerAddress, 7));
    EXPECT_FALSE(socket.connect(vastrelon::NetAddress("0.0.0.0", unused.Port()), vastrelon::TransportTcp));
    EXPECT_FALSE(socket.isConnected());
    // Let the peer's accept end.
    ASSERT_TRUE(socket.connect(peerAddress, vastrelon::TransportTcp));
    socket.close();

    // A port nobody listens on: a socket bound and never listening.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    getsockname(silent, reinterpret_cast<sockaddr*>(&address), &size);
    EXPECT_FALSE(socket.connect(vastrelon::NetAddress("127.0.0.1", ntohs(address.sin_port)), vastrelon::TransportTcp));
    EXPECT_FALSE(socket.isConnected());
    EXPECT_EQ(socket.close(), -1);  // the failed socket was forgotten
    close(silent);
}

TEST(Socket, SdpIsAStreamWithoutDelayOption)
{
    char greeting[5] = {};
    {
        LoopbackPeer peer([&](int fd) { LoopbackPeer::ReadAll(fd, greeting, 4); });
        vastrelon::Socket socket;
        EXPECT_FALSE(socket.setDelay(true));  // no socket
        ASSERT_TRUE(socket.connect(vastrelon::NetAddress("127.0.0.1", peer.Port()), vastrelon::TransportSdp));
        EXPECT_FALSE(socket.setDelay(true));
        EXPECT_TRUE(socket.send("sdp!", 4));
    }
    EXPECT_STREQ(greeting, "sdp!");
}

TEST(Socket, UdpSendsDatagrams)
{
    LoopbackPeer peer(nullptr, SOCK_DGRAM);
    vastrelon::Socket socket;
    ASSERT_TRUE(socket.connect(vastrelon::NetAddress("127.0.0.1", peer.Port()), vastrelon::TransportUdp));
    ASSERT_TRUE(socket.send(std::uint32_t{7}));
    std::uint32_t wire = 0;
    ASSERT_EQ(recv(peer.Listener(), &wire, sizeof wire, 0), 4);
    EXPECT_EQ(ntohl(wire), 7u);
    EXPECT_FALSE(socket.setDelay(false));
}

}  // namespace

namespace {

// Another thread closes the socket while a receive blocks in it: the receive
// wakes with a failure at once, and the socket's descriptor number is not
// released while that thread is still inside.
TEST(Socket, CloseFromAnotherThreadWakesABlockedReceive)
{
    std::atomic<bool> done{false};
    LoopbackPeer peer([&](int) {
        // Never sends: the client's receive blocks until it is closed.
        qemtest::WaitUntil([&] { return done.load(); });
    });
    vastrelon::Socket socket;
    ASSERT_TRUE(socket.connect(vastrelon::NetAddress("127.0.0.1", peer.Port()), vastrelon::TransportTcp));
    std::atomic<int> received{1};
    std::atomic<bool> inside{false};
    std::thread reader([&] {
        std::uint32_t value = 0;
        inside = true;
        received = socket.receiveValue(value) ? 1 : 0;
    });
    ASSERT_TRUE(qemtest::WaitUntil([&] { return inside.load(); }));
    std::this_thread::yield();
    socket.close();
    reader.join();
    done = true;
    EXPECT_EQ(received, 0);
    EXPECT_FALSE(socket.isConnected());
    EXPECT_EQ(socket.close(), -1);
}

}  // namespace
