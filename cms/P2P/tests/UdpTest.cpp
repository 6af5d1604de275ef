// The UDP component against raw datagram sockets, in the private network
// namespace: targets per mode, order, empty and oversized datagrams, the
// final message, send errors and the queue line.
#include "cms/P2P/UDPComponent.h"
#include "cms/P2P/tests/NetTestSupport.h"
#include "cms/P2P/tests/P2PTestSupport.h"
#include "testing/wsdd/PrivateNetwork.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using cms::P2P::BroadcastMode;
using cms::P2P::LocalMode;
using cms::P2P::MessageParserResult;
using cms::P2P::MulticastMode;
using cms::P2P::UDPComponent;
using p2ptest::Fd;

struct Received {
    std::vector<char> bytes;
    std::string source;
};

class Udp : public ::testing::Test {
protected:
    cms::P2P::ReceiveFunction receiver()
    {
        return [this](const std::vector<char>& bytes, const std::string& source) {
            std::lock_guard<std::mutex> lock(mutex);
            received.push_back(Received{bytes, source});
            return MessageParserResult();
        };
    }
    std::size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received.size();
    }
    Received at(std::size_t i)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received.at(i);
    }
    std::string textAt(std::size_t i)
    {
        const Received r = at(i);
        return std::string(r.bytes.begin(), r.bytes.end());
    }
    static std::vector<char> bytes(const std::string& text) { return std::vector<char>(text.begin(), text.end()); }
    // Every datagram the socket gets within a short time after the first.
    static std::vector<std::string> drain(const Fd& socket, std::size_t expected)
    {
        std::vector<std::string> texts;
        std::vector<char> datagram;
        while (texts.size() < expected && p2ptest::receiveDatagram(socket, datagram))
            texts.emplace_back(datagram.begin(), datagram.end());
        return texts;
    }

    p2ptest::LogCapture log;
    std::mutex mutex;
    std::vector<Received> received;
    // Last: its thread ends before anything it reports to goes.
    p2ptest::IoRunner runner;
};

TEST_F(Udp, TargetsPerMode)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    struct Case {
        std::function<std::unique_ptr<UDPComponent>(boost::asio::io_context&, cms::P2P::ReceiveFunction)> make;
        std::vector<std::string> targets;
        std::string line;
    };
    const Case cases[] = {
        {[](boost::asio::io_context& io, cms::P2P::ReceiveFunction f) {
             return std::make_unique<UDPComponent>(io, f, LocalMode("127.0.0.1", 9970));
         },
         {"127.0.0.1:9960"},
         "UDPComponent initializing in local mode on IP 127.0.0.1 with port 9970."},
        {[](boost::asio::io_context& io, cms::P2P::ReceiveFunction f) {
             return std::make_unique<UDPComponent>(io, f, LocalMode("127.0.0.1", 9960));
         },
         {"127.0.0.1:9970"},
         "UDPComponent initializing in local mode on IP 127.0.0.1 with port 9960."},
        {[](boost::asio::io_context& io, cms::P2P::ReceiveFunction f) {
             return std::make_unique<UDPComponent>(io, f, LocalMode("127.0.0.1", 31000));
         },
         {"127.0.0.1:9970"},
         "UDPComponent initializing in local mode on IP 127.0.0.1 with port 31000."},
        {[](boost::asio::io_context& io, cms::P2P::ReceiveFunction f) {
             return std::make_unique<UDPComponent>(io, f, BroadcastMode("127.255.255.255", "127.0.0.1", 9960));
         },
         {"127.255.255.255:9970", "127.255.255.255:9960"},
         "UDPComponent initializing as broadcast to IP 127.255.255.255 with listen endpoint 127.0.0.1:9960."},
        {[](boost::asio::io_context& io, cms::P2P::ReceiveFunction f) {
             return std::make_unique<UDPComponent>(io, f, MulticastMode("127.0.0.1", "239.255.0.1", 30001, 7));
         },
         {"239.255.0.1:30001"},
         "UDPComponent initializing as multicast to IP 239.255.0.1 with listen interface 127.0.0.1, port 30001 and "
         "TTL set to 7."},
    };
    for (const Case& c : cases) {
        log.clear();
        std::unique_ptr<UDPComponent> udp = c.make(runner.io(), receiver());
        std::vector<std::string> targets;
        for (const auto& target : udp->targets()) {
            std::ostringstream out;
            out << target;
            targets.push_back(out.str());
        }
        EXPECT_EQ(targets, c.targets) << c.line;
        EXPECT_EQ(log.find(c.line).size(), 1u) << c.line;
    }
    EXPECT_THROW(LocalMode("not an address", 9960), boost::system::system_error);
    EXPECT_THROW(MulticastMode("127.0.0.1", "239.255.0.300", 9960, 1), boost::system::system_error);
}

// Each message goes to every target in target order before the next one
// starts; broadcast mode also hears its own datagrams.
TEST_F(Udp, BroadcastSendsEveryMessageToBothPortsInOrder)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    Fd port9970 = p2ptest::bindUdp("0.0.0.0", 9970);
    ASSERT_TRUE(port9970.valid());
    UDPComponent udp(runner.io(), receiver(), BroadcastMode("127.255.255.255", "127.0.0.1", 9960));
    runner.start();
    for (const char* text : {"one", "two", "three"})
        udp.send(text);
    EXPECT_EQ(drain(port9970, 3), (std::vector<std::string>{"one", "two", "three"}));
    ASSERT_TRUE(p2ptest::waitFor([&] { return count() == 3; }));
    EXPECT_EQ(textAt(0), "one");
    EXPECT_EQ(textAt(2), "three");
    EXPECT_EQ(at(0).source, "127.0.0.1");
}

TEST_F(Udp, MulticastReachesTheGroup)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    UDPComponent a(runner.io(), receiver(), MulticastMode("127.0.0.1", "239.255.0.1", 30001, 1));
    runner.start();
    a.send("hello group");
    // Multicast loopback is on: the sender hears its own message.
    ASSERT_TRUE(p2ptest::waitFor([&] { return count() == 1; }));
    EXPECT_EQ(textAt(0), "hello group");
}

// An empty datagram arrives as an empty vector; one over 8192 bytes is
// dropped whole and logged with its source, and receiving goes on.
TEST_F(Udp, EmptyAndOversizedDatagrams)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    UDPComponent udp(runner.io(), receiver(), LocalMode("127.0.0.1", 9960));
    runner.start();
    Fd peer = p2ptest::bindUdp("127.0.0.1", 9970);
    ASSERT_TRUE(p2ptest::sendDatagram(peer, "127.0.0.1", 9960, {}));
    ASSERT_TRUE(p2ptest::waitFor([&] { return count() == 1; }));
    EXPECT_TRUE(at(0).bytes.empty());

    ASSERT_TRUE(p2ptest::sendDatagram(peer, "127.0.0.1", 9960, std::vector<char>(8193, 'x')));
    ASSERT_TRUE(p2ptest::sendDatagram(peer, "127.0.0.1", 9960, std::vector<char>(8192, 'y')));
    ASSERT_TRUE(p2ptest::waitFor([&] { return count() == 2; }));
    EXPECT_EQ(at(1).bytes, std::vector<char>(8192, 'y'));
    const auto dropped = log.find("dropped a datagram from 127.0.0.1:9970 longer than 8192 bytes.");
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].severity, "Error");
    EXPECT_EQ(dropped[0].function, "cms::P2P::UDPComponent::handle_receive");
}

// After send_final nothing else goes out; the final message replaces what
// was waiting, goes out, and the socket closes.
TEST_F(Udp, FinalMessage)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    Fd peer = p2ptest::bindUdp("127.0.0.1", 9970);
    UDPComponent udp(runner.io(), receiver(), LocalMode("127.0.0.1", 9960));
    udp.send("first");
    udp.send("pending");
    udp.send_final("final");
    udp.send("after");
    runner.start();
    EXPECT_EQ(drain(peer, 2), (std::vector<std::string>{"first", "final"}));
    ASSERT_TRUE(p2ptest::waitFor([&] { return udp.localEndpoint().port() == 0; }));  // closed
    std::vector<char> more;
    EXPECT_FALSE(p2ptest::receiveDatagram(peer, more, std::chrono::milliseconds(100)));
    EXPECT_TRUE(log.find("udp queue size").empty());
}

// A failed send (a datagram too large for UDP) discards every pending
// message; the next send starts afresh. Nothing empty is ever sent.
TEST_F(Udp, SendErrorClearsTheQueue)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    Fd peer = p2ptest::bindUdp("127.0.0.1", 9970);
    UDPComponent udp(runner.io(), receiver(), LocalMode("127.0.0.1", 9960));
    udp.send(std::string(70000, 'x'));
    udp.send("lost 1");
    udp.send("lost 2");
    udp.send("");
    runner.start();
    ASSERT_TRUE(
        p2ptest::waitFor([&] { return !log.find("failed while sending message to 127.0.0.1:9970error[").empty(); }));
    udp.send("next");
    EXPECT_EQ(drain(peer, 1), (std::vector<std::string>{"next"}));
    std::vector<char> more;
    EXPECT_FALSE(p2ptest::receiveDatagram(peer, more, std::chrono::milliseconds(100)));
    EXPECT_EQ(log.find("refused to send an empty message.").size(), 1u);
}

// Each new maximum above 50 logs the queue line once; growing back to an
// old maximum logs nothing. The destructor reports the maximum.
TEST_F(Udp, QueueLineAboveFifty)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    Fd peer = p2ptest::bindUdp("127.0.0.1", 9970);
    {
        UDPComponent udp(runner.io(), receiver(), LocalMode("127.0.0.1", 9960));
        for (int i = 0; i < 52; ++i)
            udp.send("m" + std::to_string(i));
        runner.start();
        ASSERT_EQ(drain(peer, 52).size(), 52u);
        EXPECT_EQ(log.find(udp.printForm() + " udp queue size > 50!.\r\n").size(), 2u);
        // 51 more: with the last of the first ones perhaps still in flight,
        // the queue reaches 52 at most, no new maximum.
        for (int i = 0; i < 51; ++i)
            udp.send("again" + std::to_string(i));
        ASSERT_EQ(drain(peer, 51).size(), 51u);
        EXPECT_EQ(log.find("udp queue size > 50!.").size(), 2u);
        runner.stop();
    }
    EXPECT_EQ(log.find("Maximal UDP message queue size was 52 messages.").size(), 1u);
}

TEST_F(Udp, MaximumLineSingularAndPlural)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    {
        UDPComponent idle(runner.io(), receiver(), LocalMode("127.0.0.1", 31001));
    }
    EXPECT_EQ(log.find("Maximal UDP message queue size was 0 messages.").size(), 1u);
    Fd peer = p2ptest::bindUdp("127.0.0.1", 9970);
    {
        UDPComponent udp(runner.io(), receiver(), LocalMode("127.0.0.1", 31002));
        runner.start();
        udp.send("one");
        ASSERT_EQ(drain(peer, 1).size(), 1u);
        runner.stop();
    }
    EXPECT_EQ(log.find("Maximal UDP message queue size was 1 message.").size(), 1u);
}

}  // namespace
