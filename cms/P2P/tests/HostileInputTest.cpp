// A network object against a hostile or broken peer on loopback: deeply
// nested documents on every way in (a known peer's unknown block, the job of
// a sender never described, a query, a listing, a datagram), TCP frames that
// announce 64 MiB with and without the key, and descriptions whose ip is no
// address. After each the network must still answer the next message.
#include "cms/P2P/Envelope.h"
#include "cms/P2P/FrameReader.h"
#include "cms/P2P/Network.h"
#include "cms/P2P/PeerTable.h"
#include "cms/P2P/tests/NetTestSupport.h"
#include "cms/P2P/tests/NetworkRecorder.h"
#include "cms/P2P/tests/P2PTestSupport.h"
#include "testing/wsdd/PrivateNetwork.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>

namespace {

using cms::P2P::Network;
using p2ptest::Fd;

std::string nested(const std::string& open, const std::string& close, int depth)
{
    std::string text;
    text.reserve((open.size() + close.size()) * static_cast<std::size_t>(depth));
    for (int i = 0; i < depth; ++i)
        text += open;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

// The resident memory of this process (the network runs in it).
std::size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// A Browser network on 127.0.0.1 and a raw peer "A" that it knows: A's
// datagrams come from 127.0.0.1:9960, its TCP listener takes the network's
// answers, and its TCP connection to the network carries A's frames.
class HostilePeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        QEM_REQUIRE_PRIVATE_NETWORK();
        browser.OnNetworkConnect(p2ptest::config("Browser"));
        ASSERT_TRUE(browser.isConnected());
        port = browser.peerTable()->getSelfPeer()->getPort();
        listener = p2ptest::listenTcp("127.0.0.1", 0);
        udp = p2ptest::bindUdp("127.0.0.1", 9960);
        datagram("A", p2ptest::description("A", "127.0.0.1", p2ptest::localPort(listener)));
        answers = p2ptest::acceptWithin(listener);
        ASSERT_TRUE(answers.valid());
        std::vector<char> frame;
        ASSERT_TRUE(p2ptest::readFrame(answers, frame)); // the answer to A's description
        toBrowser = p2ptest::connectTcp("127.0.0.1", port);
        ASSERT_TRUE(toBrowser.valid());
        // A's connection has shown the key before any test starts.
        ASSERT_TRUE(answersTheNextMessage());
    }

    void datagram(const std::string& sender, const std::string& blocks)
    {
        ASSERT_TRUE(p2ptest::sendDatagram(udp, "127.0.0.1", 9970, p2ptest::envelope(sender, blocks)));
    }
    static std::vector<char> frame(const std::string& sender, const std::string& blocks)
    {
        return cms::P2P::frameMessage(p2ptest::envelope(sender, blocks));
    }
    // A sends a discovery over its connection; the network answers with its
    // description on A's listener.
    bool answersTheNextMessage()
    {
        if (!p2ptest::writeAll(toBrowser, frame("A", "<network type=\"discovery\"/>")))
            return false;
        std::vector<char> body;
        if (!p2ptest::readFrame(answers, body))
            return false;
        return p2ptest::opened(body).documentElement().firstChildElement("network").attribute("type") == "description";
    }
    std::size_t refusals() const { return log.find("refused a message: elements nested deeper than 256").size(); }

    p2ptest::LogCapture log;
    p2ptest::KeyFolder key;
    Network browser;
    p2ptest::Recorder seen{browser};
    std::uint16_t port = 0;
    Fd listener;
    Fd udp;
    Fd answers;
    Fd toBrowser;
};

// Nesting 10,000 and 100,000 deep is refused on every way in before a tree
// is built, with the sender and the source; the network goes on answering.
// A listing nested as deep as real folders go is taken.
TEST_F(HostilePeer, DeepDocumentsAreRefusedOnEveryWayIn)
{
    struct Case {
        const char* name;
        std::string sender;
        std::string open;
        std::string close;
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"an unknown block of a known peer", "A", "<deep>", "</deep>", "", ""},
        {"the job of a sender never described", "U", "<a>", "</a>", "<job type=\"scan\">", "</job>"},
        {"a query", "A", "<object folder=\"/\">", "</object>", "<query type=\"browse\">", "</query>"},
        {"a listing", "A", "<object type=\"folder\" id=\"f\" name=\"f\">", "</object>",
         "<result type=\"dir\" key=\"k\"><parent path=\"/\"/>", "</result>"},
    };
    for (const Case& c : cases) {
        for (const int depth : {10000, 100000}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(depth));
            const std::size_t before = refusals();
            ASSERT_TRUE(
                p2ptest::writeAll(toBrowser, frame(c.sender, c.before + nested(c.open, c.close, depth) + c.after)));
            ASSERT_TRUE(p2ptest::waitFor([&] { return refusals() == before + 1; }));
            const p2ptest::LogLine line = log.find("refused a message: elements nested deeper than 256").back();
            EXPECT_NE(line.message.find("Sender: \"" + c.sender + "\". Source: 127.0.0.1."), std::string::npos)
                << line.message;
            EXPECT_EQ(line.severity, "Error");
            EXPECT_TRUE(answersTheNextMessage());
        }
    }
    // U's description releases nothing: its job never reached the backlog.
    datagram("U", p2ptest::description("U", "127.0.0.1", p2ptest::closedTcpPort()));
    ASSERT_TRUE(p2ptest::waitFor([&] { return !seen.updatesOf("U").empty(); }));
    // A datagram holds at most 8 KiB: 2,600 levels that never close.
    const std::size_t before = refusals();
    std::string open;
    for (int i = 0; i < 2600; ++i)
        open += "<a>";
    datagram("A", open);
    ASSERT_TRUE(p2ptest::waitFor([&] { return refusals() == before + 1; }));
    EXPECT_TRUE(answersTheNextMessage());

    const std::string listing = "<result type=\"dir\" key=\"k\"><parent path=\"/\"/>" +
                                nested("<object type=\"folder\" id=\"f\" name=\"f\">", "</object>", 200) + "</result>";
    ASSERT_TRUE(p2ptest::writeAll(toBrowser, frame("A", listing)));
    ASSERT_TRUE(p2ptest::waitFor([&] {
        const auto got = seen.messages();
        return std::count(got.begin(), got.end(), "result A") == 1;
    }));
    const auto got = seen.messages();
    EXPECT_EQ(std::count(got.begin(), got.end(), "job U"), 0);
    EXPECT_EQ(refusals(), before + 1);
    EXPECT_TRUE(log.find("Uncaught").empty());
}

// A frame's announced length costs nothing until its bytes arrive: a frame
// without the key is refused at its first cipher blocks, and a keyed one
// grows with what was sent.
TEST_F(HostilePeer, AnnouncedLengthsTakeNoMemoryBeforeTheirBytes)
{
    const std::uint32_t largest = cms::P2P::FrameReader::kLengthLimit - 1;
    const std::size_t start = residentBytes();
    // The first 32 bytes of an enciphered envelope, then nothing.
    const std::vector<char> envelope = p2ptest::envelope("A", "<result type=\"dir\"/>");
    std::vector<Fd> keyed;
    for (int i = 0; i < 10; ++i) {
        keyed.push_back(p2ptest::connectTcp("127.0.0.1", port));
        std::vector<char> bytes = p2ptest::lengthHeader(largest);
        bytes.insert(bytes.end(), envelope.begin(), envelope.begin() + 32);
        ASSERT_TRUE(p2ptest::writeAll(keyed.back(), bytes));
    }
    std::mt19937 random(7);
    std::vector<char> noise = p2ptest::lengthHeader(largest);
    for (int i = 0; i < 4096; ++i)
        noise.push_back(static_cast<char>(random()));
    Fd keyless = p2ptest::connectTcp("127.0.0.1", port);
    ASSERT_TRUE(p2ptest::writeAll(keyless, noise));
    EXPECT_TRUE(p2ptest::closedByPeer(keyless));
    const auto refused = log.find("received a frame of 67108863 bytes that does not begin with an envelope of this "
                                  "installation's key. Source: 127.0.0.1:");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].function, "cms::P2P::UnicastMessageReceiver::handleReceiveBody");

    EXPECT_TRUE(answersTheNextMessage());
    for (const Fd& connection : keyed)
        EXPECT_FALSE(p2ptest::closedByPeer(connection, std::chrono::milliseconds(0)));
    // Ten announced bodies of 64 MiB took 640 MiB at their headers before.
    EXPECT_LT(residentBytes(), start + 32u * 1024 * 1024) << residentBytes() - start;
}

// 100 connections that send a 64 MiB header and no body: each holds the
// header, and beyond the bound of 64 the longest waiting are closed.
TEST_F(HostilePeer, HeadersWithoutBodiesAreBoundedTogether)
{
    const std::size_t start = residentBytes();
    std::vector<Fd> headers;
    for (int i = 0; i < 100; ++i) {
        headers.push_back(p2ptest::connectTcp("127.0.0.1", port));
        ASSERT_TRUE(p2ptest::writeAll(headers.back(), p2ptest::lengthHeader(cms::P2P::FrameReader::kLengthLimit - 1)));
    }
    const std::string closed = "that have not sent a frame of this installation's key (the bound).";
    ASSERT_TRUE(p2ptest::waitFor([&] { return log.find(closed).size() == 36; }));
    for (int i = 0; i < 36; ++i)
        EXPECT_TRUE(p2ptest::closedByPeer(headers[i])) << i;
    for (int i = 36; i < 100; ++i)
        EXPECT_FALSE(p2ptest::closedByPeer(headers[i], std::chrono::milliseconds(0))) << i;
    EXPECT_TRUE(answersTheNextMessage());
    EXPECT_EQ(log.find(closed).size(), 36u);
    // 100 announced bodies of 64 MiB took 6.4 GiB at their headers before.
    EXPECT_LT(residentBytes(), start + 32u * 1024 * 1024) << residentBytes() - start;
}

// A description whose ip is no address is dropped with the reason: the peer
// is never announced, answered or sent to, and nothing throws on an I/O
// thread.
TEST_F(HostilePeer, DescriptionsWhoseIpIsNoAddressAreDropped)
{
    for (const char* ip : {"not-an-ip", "10.0.0.256", "127.0.0.1 ", "host.example"}) {
        SCOPED_TRACE(ip);
        log.clear();
        datagram("N", p2ptest::description("N", ip, p2ptest::localPort(listener)));
        ASSERT_TRUE(p2ptest::waitFor([&] {
            return log.find(std::string("dropped the description of peer \"N\" sent by \"N\": ip \"") + ip +
                            "\" is no address.")
                       .size() == 1;
        }));
        EXPECT_TRUE(answersTheNextMessage());
        EXPECT_TRUE(seen.updatesOf("N").empty());
        browser.OnSendMessageTo("N", p2ptest::document("<query type=\"browse\"/>"));
        EXPECT_EQ(log.find("Network: Cannot send message to unknown peer \"N\".").size(), 1u);
    }
    EXPECT_TRUE(log.find("Uncaught").empty());
}

} // namespace
