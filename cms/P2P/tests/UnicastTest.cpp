// The unicast receiver, sender and component against raw loopback sockets:
// frame lengths at the limit, the retry rule towards a closed port with the
// peer's states, persistent and fresh connections, the queue line, taken
// ports, the probe, the local-mode filter, persistence and stopping.
#include "cms/P2P/FrameReader.h"
#include "cms/P2P/UnicastComponent.h"
#include "cms/P2P/UnicastMessageSender.h"
#include "cms/P2P/tests/NetTestSupport.h"
#include "cms/P2P/tests/P2PTestSupport.h"
#include "testing/wsdd/PrivateNetwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace {

using cms::P2P::MessageParserResult;
using cms::P2P::Peer;
using cms::P2P::PeerState;
using cms::P2P::UnicastComponent;
using cms::P2P::UnicastMessageSender;
using p2ptest::Fd;

std::shared_ptr<Peer> makePeer(std::uint16_t port, bool persistent, const std::string& ip = "127.0.0.1")
{
    return std::make_shared<Peer>("Agent", "agent", "A", "A", "m", ip, port, PeerState::Online, "1.3", persistent, "",
                                  "", QStringList{});
}

class Unicast : public ::testing::Test {
protected:
    // Keeps every body; the result names a peer with the persistent flag
    // when persistentSender is set.
    cms::P2P::ReceiveFunction receiver()
    {
        return [this](const std::vector<char>& body, const std::string& source) {
            MessageParserResult result;
            std::lock_guard<std::mutex> lock(mutex);
            bodies.push_back(body);
            sources.push_back(source);
            if (persistentSender)
                result.setPeer(makePeer(1, true));
            return result;
        };
    }
    std::size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return bodies.size();
    }
    std::vector<char> body(std::size_t i)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return bodies.at(i);
    }
    std::unique_ptr<UnicastComponent> component(bool localMode = true, std::uint16_t first = 0, std::uint16_t last = 0,
                                                bool probe = false)
    {
        return std::make_unique<UnicastComponent>(runner.io(), receiver(), cms::P2P::PeerFunction(), probe, "127.0.0.1",
                                                  first, last, localMode);
    }
    static std::vector<char> frame(const std::string& text)
    {
        std::vector<char> bytes = p2ptest::lengthHeader(static_cast<std::uint32_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return bytes;
    }
    std::vector<PeerState::Value> states()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return stateChanges;
    }
    cms::P2P::PeerStateNotifier notifier(const std::shared_ptr<Peer>& peer)
    {
        return cms::P2P::PeerStateNotifier(
            [this](const std::shared_ptr<Peer>& changed) {
                std::lock_guard<std::mutex> lock(mutex);
                stateChanges.push_back(static_cast<PeerState::Value>(changed->getState().value()));
            },
            peer);
    }

    p2ptest::LogCapture log;
    std::mutex mutex;
    std::vector<std::vector<char>> bodies;
    std::vector<std::string> sources;
    std::vector<PeerState::Value> stateChanges;
    bool persistentSender = true;
    // Last: its thread ends before anything it reports to goes.
    p2ptest::IoRunner runner;
};

// Length 0 gives an empty body; 67,108,863 bytes are taken, 67,108,864 close
// the connection with a logged line naming the source, and the component
// goes on with the next connection. A peer that closes after a complete
// frame leaves no error line.
TEST_F(Unicast, FrameLengthsAtTheLimit)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    auto unicast = component();
    runner.start();
    const std::uint16_t port = unicast->getPort();

    Fd a = p2ptest::connectTcp("127.0.0.1", port);
    ASSERT_TRUE(p2ptest::writeAll(a, p2ptest::lengthHeader(0)));
    ASSERT_TRUE(p2ptest::waitFor([&] { return count() == 1; }));
    EXPECT_TRUE(body(0).empty());
    EXPECT_EQ(sources.at(0), "127.0.0.1");

    const std::uint32_t largest = 67108863;
    std::vector<char> big = p2ptest::lengthHeader(largest);
    big.resize(4 + largest, 'b');
    ASSERT_TRUE(p2ptest::writeAll(a, big));
    ASSERT_TRUE(p2ptest::waitFor([&] { return count() == 2; }, std::chrono::seconds(20)));
    EXPECT_EQ(body(1).size(), largest);
    a.reset();

    Fd b = p2ptest::connectTcp("127.0.0.1", port);
    ASSERT_TRUE(p2ptest::writeAll(b, p2ptest::lengthHeader(largest + 1)));
    EXPECT_TRUE(p2ptest::closedByPeer(b));
    const auto refused = log.find("received header, but a message length of 67108864 bytes exceeds the limit.");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].message.find(" Source: 127.0.0.1:"), std::string::npos);
    EXPECT_EQ(refused[0].function, "cms::P2P::UnicastMessageReceiver::handleReceiveHeader");

    Fd c = p2ptest::connectTcp("127.0.0.1", port);
    ASSERT_TRUE(p2ptest::writeAll(c, frame("after")));
    ASSERT_TRUE(p2ptest::waitFor([&] { return count() == 3; }));
    EXPECT_EQ(body(2), std::vector<char>({'a', 'f', 't', 'e', 'r'}));
    c.reset();
    unicast->stop();
    runner.finish();
    EXPECT_TRUE(log.find("failed while waiting").empty());
}

// An unreachable peer with k queued messages: k + 3 attempts, the retry
// numbers 0, 1, 2 and then 2 again for every dropped message, the give-up
// line, and the states NotResponding then Offline.
TEST_F(Unicast, SenderRetryRuleTowardsAClosedPort)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    struct Case {
        int messages;
        std::vector<std::string> retries;
    };
    const Case cases[] = {
        {1, {"#0", "#1", "#2", "#2"}},
        {3, {"#0", "#1", "#2", "#2", "#2", "#2"}},
    };
    for (const Case& c : cases) {
        log.clear();
        {
            std::lock_guard<std::mutex> lock(mutex);
            stateChanges.clear();
        }
        const std::uint16_t port = p2ptest::closedTcpPort();
        auto peer = makePeer(port, false);
        p2ptest::IoRunner io;
        auto sender = std::make_shared<UnicastMessageSender>(
            io.io(), boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port), false,
            notifier(peer));
        for (int i = 0; i < c.messages; ++i)
            sender->send("message " + std::to_string(i));
        sender.reset();
        io.start();
        io.finish();  // gives up, then has no work left
        std::vector<std::string> retries;
        for (const auto& line : log.find("failed connection attempt retry "))
            retries.push_back(line.message.substr(line.message.find('#'), 2));
        EXPECT_EQ(retries, c.retries) << c.messages;
        EXPECT_EQ(log.find("stopped connection attempts! Exceeded retry limit with 3 retries.").size(), 1u);
        EXPECT_EQ(states(), (std::vector<PeerState::Value>{PeerState::NotResponding, PeerState::Offline}));
        EXPECT_TRUE(peer->getState().isOffline());
    }
}

// Without persistence every message gets a connection of its own, and none
// waits for a later send: the close watch of the connection just closed
// never touches the next one. With persistence all go over one connection.
TEST_F(Unicast, SenderConnectionsPerMessageOrOne)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    for (const bool persistent : {false, true}) {
        Fd listener = p2ptest::listenTcp("127.0.0.1", 0);
        const std::uint16_t port = p2ptest::localPort(listener);
        auto peer = makePeer(port, persistent);
        auto sender = std::make_shared<UnicastMessageSender>(
            runner.io(), boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port), persistent,
            notifier(peer));
        for (int i = 0; i < 5; ++i)
            sender->send("m" + std::to_string(i));
        runner.start();
        std::vector<std::string> got;
        int connections = 0;
        while (got.size() < 5) {
            Fd connection = p2ptest::acceptWithin(listener);
            ASSERT_TRUE(connection.valid()) << persistent << " after " << got.size();
            ++connections;
            std::vector<char> body;
            while (got.size() < 5 &&
                   p2ptest::readFrame(connection, body, std::chrono::milliseconds(persistent ? 10000 : 2000))) {
                got.emplace_back(body.begin(), body.end());
                if (!persistent)
                    break;
            }
            if (!persistent)
                EXPECT_TRUE(p2ptest::closedByPeer(connection));
        }
        EXPECT_EQ(got, (std::vector<std::string>{"m0", "m1", "m2", "m3", "m4"}));
        EXPECT_EQ(connections, persistent ? 1 : 5);
        sender->stop();
    }
    EXPECT_TRUE(log.find("failed").empty());
}

// While the connection is set up, the 51st and 52nd message log the queue
// line; none is dropped. An empty message is refused.
TEST_F(Unicast, SenderQueueLine)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    Fd listener = p2ptest::listenTcp("127.0.0.1", 0);
    const std::uint16_t port = p2ptest::localPort(listener);
    auto sender = std::make_shared<UnicastMessageSender>(
        runner.io(), boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port), true,
        notifier(makePeer(port, true)));
    sender->send("");
    for (int i = 0; i < 52; ++i)
        sender->send("m" + std::to_string(i));
    runner.start();
    Fd connection = p2ptest::acceptWithin(listener);
    ASSERT_TRUE(connection.valid());
    std::vector<char> body;
    int frames = 0;
    while (frames < 52 && p2ptest::readFrame(connection, body))
        ++frames;
    EXPECT_EQ(frames, 52);
    EXPECT_EQ(log.find(" udp queue size > 50!\r\n").size(), 2u);
    EXPECT_EQ(log.find("refused to send an empty message.").size(), 1u);
    EXPECT_EQ(states(), std::vector<PeerState::Value>{});  // Online stays Online
    sender->stop();
}

// The first free port of the range; a range with every port taken logs and
// throws address-in-use; a last port below the first tries the first only;
// the probe finds a listener before any bind.
TEST_F(Unicast, PortRangeAndProbe)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    std::vector<Fd> taken;
    taken.push_back(p2ptest::listenTcp("127.0.0.1", 30001));
    EXPECT_EQ(component(true, 30001, 30010)->getPort(), 30002);
    for (std::uint16_t port = 30002; port <= 30010; ++port)
        taken.push_back(p2ptest::listenTcp("127.0.0.1", port));
    try {
        component(true, 30001, 30010);
        ADD_FAILURE() << "no port was free";
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(e.code(), boost::asio::error::address_in_use);
    }
    EXPECT_EQ(log.find(" could not find an open port in given range.").size(), 1u);

    EXPECT_EQ(component(true, 30020, 30011)->getPort(), 30020);
    Fd at30020 = p2ptest::listenTcp("127.0.0.1", 30020);
    EXPECT_THROW(component(true, 30020, 30011), boost::system::system_error);

    Fd at9961 = p2ptest::listenTcp("127.0.0.1", 9961);
    try {
        component(true, 9961, 9961, true);
        ADD_FAILURE() << "the probe did not find the listener";
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(e.code(), boost::asio::error::address_in_use);
    }
    at9961.reset();
    EXPECT_EQ(component(true, 9961, 9961, true)->getPort(), 9961);
    EXPECT_THROW(std::make_unique<UnicastComponent>(runner.io(), receiver(), cms::P2P::PeerFunction(), false,
                                                    "no address", 1, 1, true),
                 boost::system::system_error);
}

// A restarted component binds its port again at once, while the connection
// it closed there still waits out TIME_WAIT; a port that another socket
// listens on stays refused (PortRangeAndProbe).
TEST_F(Unicast, APortIsBoundAgainWhileItsClosedConnectionWaitsOutTimeWait)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    const std::uint16_t port = 30030;
    persistentSender = false;  // the component closes after one message
    {
        p2ptest::IoRunner io;
        auto unicast = std::make_unique<UnicastComponent>(io.io(), receiver(), cms::P2P::PeerFunction(), false,
                                                          "127.0.0.1", port, port, true);
        io.start();
        Fd single = p2ptest::connectTcp("127.0.0.1", port);
        ASSERT_TRUE(p2ptest::writeAll(single, frame("one")));
        ASSERT_TRUE(p2ptest::closedByPeer(single));
        unicast->stop();
        io.finish();
    }
    // The component's side of that connection (the side that closed first)
    // is in TIME_WAIT (state 06) on the port.
    auto timeWaitOnPort = [port] {
        char local[32];
        std::snprintf(local, sizeof local, "0100007F:%04X", port);
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line);  // the heading
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, address, remote, state;
            fields >> slot >> address >> remote >> state;
            if (address == local && state == "06")
                return true;
        }
        return false;
    };
    ASSERT_TRUE(p2ptest::waitFor(timeWaitOnPort));
    std::unique_ptr<UnicastComponent> again;
    ASSERT_NO_THROW(again = component(true, port, port));
    EXPECT_EQ(again->getPort(), port);
    EXPECT_TRUE(log.find(" could not find an open port in given range.").empty());
}

// Local mode takes connections from 127.0.0.1 only, otherwise only from
// any other address (127.0.0.2 here); a refused one is closed silently.
TEST_F(Unicast, LocalModeFilter)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    for (const bool localMode : {true, false}) {
        bodies.clear();
        p2ptest::IoRunner io;
        auto unicast = std::make_unique<UnicastComponent>(io.io(), receiver(), cms::P2P::PeerFunction(), false,
                                                          "127.0.0.1", 0, 0, localMode);
        io.start();
        Fd fromLocal = p2ptest::connectTcp("127.0.0.1", unicast->getPort(), "127.0.0.1");
        Fd fromOther = p2ptest::connectTcp("127.0.0.1", unicast->getPort(), "127.0.0.2");
        ASSERT_TRUE(fromLocal.valid() && fromOther.valid());
        Fd& refused = localMode ? fromOther : fromLocal;
        Fd& taken = localMode ? fromLocal : fromOther;
        EXPECT_TRUE(p2ptest::closedByPeer(refused)) << localMode;
        ASSERT_TRUE(p2ptest::writeAll(taken, frame("ok")));
        ASSERT_TRUE(p2ptest::waitFor([&] { return count() == 1; })) << localMode;
        unicast->stop();
        io.finish();
    }
    EXPECT_TRUE(log.empty()) << log.lines().front().message;
}

// A sender without the persistent flag and nothing waiting: one message per
// connection. A second frame already waiting makes it persistent.
TEST_F(Unicast, PersistenceByFlagOrWaitingFrame)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    persistentSender = false;
    auto unicast = component();
    runner.start();
    Fd single = p2ptest::connectTcp("127.0.0.1", unicast->getPort());
    ASSERT_TRUE(p2ptest::writeAll(single, frame("one")));
    EXPECT_TRUE(p2ptest::closedByPeer(single));

    std::vector<char> two = frame("two");
    const std::vector<char> three = frame("three");
    two.insert(two.end(), three.begin(), three.end());
    Fd both = p2ptest::connectTcp("127.0.0.1", unicast->getPort());
    ASSERT_TRUE(p2ptest::writeAll(both, two));
    ASSERT_TRUE(p2ptest::waitFor([&] { return count() == 3; }));
    // Persistent from now on: a later frame on the same connection arrives.
    ASSERT_TRUE(p2ptest::writeAll(both, frame("four")));
    ASSERT_TRUE(p2ptest::waitFor([&] { return count() == 4; }));

    persistentSender = true;
    Fd flagged = p2ptest::connectTcp("127.0.0.1", unicast->getPort());
    ASSERT_TRUE(p2ptest::writeAll(flagged, frame("five")));
    ASSERT_TRUE(p2ptest::waitFor([&] { return count() == 5; }));
    ASSERT_TRUE(p2ptest::writeAll(flagged, frame("six")));
    ASSERT_TRUE(p2ptest::waitFor([&] { return count() == 6; }));
    unicast->stop();
    EXPECT_TRUE(p2ptest::closedByPeer(flagged));
    runner.finish();
}

// Two messages to one peer go through one sender (one connection, since the
// peer keeps connections); after stop a message is dropped without a line
// and no connection is accepted any more.
TEST_F(Unicast, SendingAndStopping)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    Fd listener = p2ptest::listenTcp("127.0.0.1", 0);
    auto peer = makePeer(p2ptest::localPort(listener), true);
    auto unicast = component();
    const std::uint16_t port = unicast->getPort();
    unicast->sendMessage(peer, "first");
    unicast->sendMessage(peer, "second");
    runner.start();
    Fd connection = p2ptest::acceptWithin(listener);
    ASSERT_TRUE(connection.valid());
    std::vector<char> body;
    ASSERT_TRUE(p2ptest::readFrame(connection, body));
    ASSERT_TRUE(p2ptest::readFrame(connection, body));
    EXPECT_EQ(std::string(body.begin(), body.end()), "second");

    unicast->stop();
    EXPECT_TRUE(p2ptest::closedByPeer(connection));  // the sender was stopped
    auto other = makePeer(p2ptest::localPort(listener), true);
    unicast->sendMessage(other, "dropped");
    runner.finish();  // everything has run
    EXPECT_FALSE(p2ptest::acceptWithin(listener, std::chrono::milliseconds(50)).valid());
    EXPECT_FALSE(p2ptest::connectTcp("127.0.0.1", port).valid());
    EXPECT_TRUE(log.empty()) << log.lines().front().message;
}

// A peer record whose ip is no address (the network takes no such
// description) loses its message with a line; nothing throws out of the
// strand, and the next peer is served.
TEST_F(Unicast, APeerWhoseIpIsNoAddressIsNotSentTo)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    Fd listener = p2ptest::listenTcp("127.0.0.1", 0);
    auto unicast = component();
    runner.start();
    unicast->sendMessage(makePeer(p2ptest::localPort(listener), true, "not-an-ip"), "lost");
    unicast->sendMessage(makePeer(p2ptest::localPort(listener), true), "kept");
    Fd connection = p2ptest::acceptWithin(listener);
    ASSERT_TRUE(connection.valid());
    std::vector<char> body;
    ASSERT_TRUE(p2ptest::readFrame(connection, body));
    EXPECT_EQ(std::string(body.begin(), body.end()), "kept");
    const auto lines = log.find(" did not send to peer \"A\": its ip \"not-an-ip\" is no address.");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].function, "cms::P2P::UnicastComponent::getSender");
    unicast->stop();
    runner.finish();
}

// The announced length takes no memory: the body grows in steps behind the
// bytes that arrived (at most about twice as much, and the first step), and
// a failing head check refuses the frame at its first 32 bytes. Bodies too
// short to hold a message are read without the check.
TEST(FrameReader, BodiesGrowWithTheirBytesBehindTheHeadCheck)
{
    using cms::P2P::FrameReader;
    const auto headIsOk = [](const char* head, std::size_t size) {
        return size == FrameReader::kHeadSize && std::string(head, 2) == "ok";
    };
    struct Case {
        std::uint32_t length;
        char first;  // the body's bytes: 'o', 'k', then this one repeated
        std::size_t fed;
        FrameReader::State state;
    };
    const std::uint32_t largest = FrameReader::kLengthLimit - 1;
    const Case cases[] = {
        {largest, 'x', 0, FrameReader::State::Head},
        {largest, 'x', 31, FrameReader::State::Head},
        {largest, 'x', 1000000, FrameReader::State::Body},
        {largest, 'x', largest, FrameReader::State::Complete},
        {40, 'x', 40, FrameReader::State::Complete},
        {31, 'x', 31, FrameReader::State::Complete},
        {largest, 'n', 32, FrameReader::State::NotKeyed},
        {31, 'n', 31, FrameReader::State::Complete},
        {FrameReader::kLengthLimit, 'x', 0, FrameReader::State::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " " + c.first + " " + std::to_string(c.fed));
        FrameReader reader(headIsOk);
        const std::vector<char> header = p2ptest::lengthHeader(c.length);
        std::memcpy(reader.data(), header.data(), 4);
        reader.advance(4);
        std::size_t fed = 0;
        while (fed < c.fed && reader.size() > 0) {
            const std::size_t n = std::min(reader.size(), c.fed - fed);
            char* at = reader.data();
            for (std::size_t i = 0; i < n; ++i)
                at[i] = fed + i == 0 ? (c.first == 'n' ? 'n' : 'o') : fed + i == 1 ? 'k' : c.first;
            fed += n;
            reader.advance(n);
            EXPECT_LE(reader.bodyCapacity(), 2 * fed + FrameReader::kFirstStep);
        }
        EXPECT_EQ(reader.state(), c.state);
        if (c.state == FrameReader::State::Complete) {
            const std::vector<char> body = reader.takeBody();
            EXPECT_EQ(body.size(), c.length);
            EXPECT_EQ(body[0], c.first == 'n' ? 'n' : 'o');
            EXPECT_EQ(reader.state(), FrameReader::State::Header);
        }
    }
}

// A peer that cannot be reached costs only its own messages: those queued
// for another peer all go out while the first one's sender retries.
TEST_F(Unicast, UnreachablePeerLeavesOthersServed)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    Fd listener = p2ptest::listenTcp("127.0.0.1", 0);
    auto reachable = makePeer(p2ptest::localPort(listener), true);
    auto unreachable = std::make_shared<Peer>("Agent", "gone", "G", "G", "m", "127.0.0.1", p2ptest::closedTcpPort(),
                                              PeerState::Online, "1.3", true, "", "", QStringList{});
    auto unicast = component();
    for (int i = 0; i < 3; ++i) {
        unicast->sendMessage(unreachable, "lost " + std::to_string(i));
        unicast->sendMessage(reachable, "kept " + std::to_string(i));
    }
    runner.start();
    Fd connection = p2ptest::acceptWithin(listener);
    ASSERT_TRUE(connection.valid());
    std::vector<char> body;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(p2ptest::readFrame(connection, body)) << i;
        EXPECT_EQ(std::string(body.begin(), body.end()), "kept " + std::to_string(i));
    }
    ASSERT_TRUE(p2ptest::waitFor([&] { return !log.find("stopped connection attempts!").empty(); }));
    EXPECT_EQ(log.find("failed connection attempt retry #").size(), 6u);
    unicast->stop();
    runner.finish();
    EXPECT_TRUE(unreachable->getState().isOffline());
}

}  // namespace
