// The network object with its connect and disconnect, against a second
// network and raw sockets in the private network namespace: two peers find
// each other in local and in multicast mode and exchange documents; the
// description, disconnect and state edge cases; the connect corrections and
// failures.
#include "cms/P2P/Network.h"
#include "cms/P2P/Cipher.h"
#include "cms/P2P/PeerTable.h"
#include "cms/P2P/tests/NetTestSupport.h"
#include "cms/P2P/tests/NetworkRecorder.h"
#include "cms/P2P/tests/P2PTestSupport.h"
#include "testing/wsdd/PrivateNetwork.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <mutex>

namespace {

using cms::P2P::Configuration;
using cms::P2P::Network;
using cms::P2P::PeerDescription;
using cms::P2P::PeerState;
using p2ptest::Fd;
using p2ptest::Recorder;
using p2ptest::config;
using p2ptest::description;
using p2ptest::document;
using p2ptest::envelope;
using p2ptest::opened;

class NetworkFixture : public ::testing::Test {
protected:
    p2ptest::LogCapture log;
    p2ptest::KeyFolder key;
};

using NetworkPeers = NetworkFixture;

// An Agent and a Browser find each other by UDP (local mode on 127.0.0.1,
// multicast on a second address of the machine), exchange documents by TCP
// both ways and see each other leave.
TEST_F(NetworkPeers, FindEachOtherExchangeAndLeave)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(p2ptest::addInterfaceAddress("10.0.0.1"));
    for (const std::string ip : {"127.0.0.1", "10.0.0.1"}) {
        SCOPED_TRACE(ip);
        Network agent;
        Network browser;
        Recorder agentSeen(agent);
        Recorder browserSeen(browser);
        agent.OnNetworkConnect(config("Agent", ip));
        browser.OnNetworkConnect(config("Browser", ip));
        ASSERT_TRUE(agent.isConnected() && browser.isConnected());
        EXPECT_EQ(agent.isLocalMode(), ip == "127.0.0.1");
        EXPECT_EQ(agent.ownId(), "Agent-id");
        ASSERT_TRUE(p2ptest::waitFor([&] { return !browserSeen.updatesOf("Agent-id").empty(); }));
        ASSERT_TRUE(p2ptest::waitFor([&] { return !agentSeen.updatesOf(browser.ownId()).empty(); }));
        const PeerDescription seen = browser.getPeerDescriptionFromPeerID("Agent-id");
        EXPECT_EQ(seen.getType(), "Agent");
        EXPECT_EQ(seen.getIp().toStdString(), ip);
        EXPECT_TRUE(seen.isSameMachine());  // same ip, sent from one of our addresses
        EXPECT_FALSE(seen.isSelf());

        browser.OnSendMessageTo("Agent-id", document("<result type=\"browse\"><folder id=\"7\"/></result>"));
        ASSERT_TRUE(p2ptest::waitFor([&] { return agentSeen.results().size() == 1; }));
        EXPECT_EQ(agentSeen.results()[0].first, browser.ownId());
        agent.OnSendMessageTo(browser.ownId(), document("<result type=\"answer\"/>"));
        ASSERT_TRUE(p2ptest::waitFor([&] { return browserSeen.results().size() == 1; }));
        EXPECT_EQ(browserSeen.results()[0].first, "Agent-id");
        EXPECT_EQ(browserSeen.results()[0].second, "<result type=\"answer\"/>");

        agent.OnNetworkDisconnect();
        EXPECT_FALSE(agent.isConnected());
        // Reported Offline first, then removed from the table.
        ASSERT_TRUE(p2ptest::waitFor([&] {
            const auto states = browserSeen.statesOf("Agent-id");
            return !states.empty() && states.back() == PeerState::Offline &&
                   browser.getPeerDescriptionFromPeerID("Agent-id").getType().isEmpty();
        }));
        browser.OnNetworkDisconnect();
        EXPECT_EQ(browserSeen.events(), (std::vector<std::string>{"connected", "disconnected"}));
    }
}

// A peer whose TCP port is closed: the answer to its description fails, the
// peer goes NotResponding, then Offline, and leaves the table.
TEST_F(NetworkPeers, UnreachablePeerGoesNotRespondingThenOffline)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    Network browser;
    Recorder seen(browser);
    browser.OnNetworkConnect(config("Browser"));
    Fd udp = p2ptest::bindUdp("127.0.0.1", 9960);
    ASSERT_TRUE(p2ptest::sendDatagram(udp, "127.0.0.1", 9970,
                                      envelope("X", description("X", "127.0.0.1", p2ptest::closedTcpPort()))));
    ASSERT_TRUE(p2ptest::waitFor([&] { return seen.statesOf("X").size() == 3; }));
    EXPECT_EQ(seen.statesOf("X"),
              (std::vector<PeerState::Value>{PeerState::Online, PeerState::NotResponding, PeerState::Offline}));
    ASSERT_TRUE(p2ptest::waitFor([&] { return browser.getPeerDescriptionFromPeerID("X").getType().isEmpty(); }));
    EXPECT_EQ(log.find("Network: Disconnecting peer removed. ").size(), 1u);
    browser.OnNetworkDisconnect();
}

// What a peer's blocks do, sent by a raw peer P whose TCP side is a raw
// listener: it is added and answered once, updated in place without an
// answer, answered again for a discovery; ignored without ip or with our own
// id; counted on the same machine only when it writes from our address; and
// gone after its disconnect block.
TEST_F(NetworkPeers, DescriptionsAndDisconnect)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    Network browser;
    Recorder seen(browser);
    browser.OnNetworkConnect(config("Browser"));
    const QString ownId = browser.ownId();
    Fd listener = p2ptest::listenTcp("127.0.0.1", 0);
    const std::uint16_t pPort = p2ptest::localPort(listener);
    Fd udp = p2ptest::bindUdp("127.0.0.1", 9960);
    auto datagram = [&](const std::string& sender, const std::string& blocks) {
        ASSERT_TRUE(p2ptest::sendDatagram(udp, "127.0.0.1", 9970, envelope(sender, blocks)));
    };

    datagram("P", description("P", "127.0.0.1", pPort, "first"));
    Fd connection = p2ptest::acceptWithin(listener);
    ASSERT_TRUE(connection.valid());
    std::vector<char> frame;
    ASSERT_TRUE(p2ptest::readFrame(connection, frame));
    QDomDocument answer = opened(frame);
    EXPECT_EQ(answer.documentElement().firstChildElement("sender").text(), ownId);
    EXPECT_EQ(answer.documentElement().firstChildElement("network").attribute("type"), "description");
    EXPECT_EQ(log.find("Network: Connecting peer added. ").size(), 1u);

    datagram("P", description("P", "127.0.0.1", pPort, "second"));
    ASSERT_TRUE(p2ptest::waitFor([&] { return seen.updatesOf("P").size() == 2; }));
    EXPECT_EQ(seen.updatesOf("P").back().getName(), "second");
    datagram("P", "<network type=\"discovery\"/>");
    ASSERT_TRUE(p2ptest::readFrame(connection, frame));  // the discovery's answer, not the update's
    EXPECT_EQ(opened(frame).documentElement().firstChildElement("network").attribute("type"), "description");
    EXPECT_FALSE(p2ptest::readFrame(connection, frame, std::chrono::milliseconds(200)));

    struct Ignored {
        std::string blocks;
        std::string line;
    };
    const Ignored ignored[] = {
        {description("Q", "", 1), "Network: Ignored peer without ip. "},
        {description(ownId.toStdString(), "127.0.0.1", 1), "Network: Ignored peer with our own id. "},
    };
    for (const Ignored& c : ignored) {
        datagram("Q", c.blocks);
        ASSERT_TRUE(p2ptest::waitFor([&] { return log.find(c.line).size() == 1; })) << c.line;
    }
    EXPECT_TRUE(seen.updatesOf("Q").empty());
    EXPECT_TRUE(seen.updatesOf(ownId).empty());
    const PeerDescription own = browser.getPeerDescriptionFromPeerID(ownId);
    EXPECT_TRUE(own.isSelf() && own.isSameMachine());
    EXPECT_EQ(own.getType(), "Browser");

    // Claiming our ip is not enough to be on our machine.
    Fd foreign = p2ptest::bindUdp("127.0.0.2", 9960);
    // Bytes that do not decipher are logged with their source and dropped;
    // the socket goes on.
    ASSERT_TRUE(p2ptest::sendDatagram(foreign, "127.0.0.1", 9970, std::vector<char>(24, 'x')));
    ASSERT_TRUE(p2ptest::waitFor([&] { return !log.find("encountered malformed message: No header.").empty(); }));
    EXPECT_NE(log.find("encountered malformed message: No header.")[0].message.find(" Source: 127.0.0.2."),
              std::string::npos);
    ASSERT_TRUE(p2ptest::sendDatagram(foreign, "127.0.0.1", 9970, envelope("F", description("F", "127.0.0.1", 1))));
    ASSERT_TRUE(p2ptest::waitFor([&] { return !seen.updatesOf("F").empty(); }));
    EXPECT_FALSE(seen.updatesOf("F").front().isSameMachine());
    EXPECT_TRUE(seen.updatesOf("P").front().isSameMachine());

    datagram("P", "<network type=\"surprise\"/>");
    ASSERT_TRUE(p2ptest::waitFor(
        [&] { return log.find("Network cannot handle internal message with missing type.").size() == 1; }));

    datagram("P", "<network type=\"disconnect\"/>");
    ASSERT_TRUE(p2ptest::waitFor([&] { return seen.updatesOf("P").size() == 3; }));
    EXPECT_TRUE(seen.updatesOf("P").back().getState().isOffline());
    ASSERT_TRUE(p2ptest::waitFor([&] { return browser.getPeerDescriptionFromPeerID("P").getType().isEmpty(); }));
    browser.OnSendMessageTo("P", document("<metaedit type=\"lock\" runaspass=\"secret\"><item/></metaedit>"));
    const auto unknown =
        log.find("Network: Cannot send message to unknown peer \"P\". Message following:<metaedit type=\"lock\"/>");
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0].function, "cms::P2P::Network::OnSendMessageTo");
    EXPECT_TRUE(log.find("secret").empty());

    browser.OnNetworkDisconnect();
}

// The own state and groups: "Busy" twice broadcasts once, "busy" means
// Offline; a changed net group broadcasts one description with both groups.
TEST_F(NetworkPeers, OwnStateAndGroups)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    Fd udp = p2ptest::bindUdp("127.0.0.1", 9960);
    Network browser;
    browser.OnNetworkConnect(config("Browser"));
    std::vector<char> datagram;
    ASSERT_TRUE(p2ptest::receiveDatagram(udp, datagram));  // the discovery
    EXPECT_EQ(opened(datagram).documentElement().elementsByTagName("network").count(), 2);

    auto nextPeer = [&]() {
        std::vector<char> bytes;
        if (!p2ptest::receiveDatagram(udp, bytes, std::chrono::milliseconds(500)))
            return QDomElement();
        return opened(bytes).documentElement().firstChildElement("network").firstChildElement("peer");
    };
    browser.OnSetPeerState("Busy");
    EXPECT_EQ(nextPeer().firstChildElement("state").text(), "Busy");
    browser.OnSetPeerState("Busy");
    browser.OnSetPeerState("busy");
    EXPECT_EQ(nextPeer().firstChildElement("state").text(), "Offline");
    browser.OnSetNetGroup("", "net");
    const QDomElement groups = nextPeer();
    EXPECT_EQ(groups.firstChildElement("netgroup").text(), "net");
    EXPECT_EQ(groups.firstChildElement("admingroup").text(), "");
    browser.OnSetNetGroup("", "net");
    EXPECT_TRUE(nextPeer().isNull());
    browser.OnNetworkDisconnect();
    EXPECT_EQ(opened([&] {
                  std::vector<char> bytes;
                  p2ptest::receiveDatagram(udp, bytes);
                  return bytes;
              }())
                  .documentElement()
                  .firstChildElement("network")
                  .attribute("type"),
              "disconnect");

    for (const char* text : {"Busy", "Online"}) {
        browser.OnSetPeerState(text);
        browser.OnSetNetGroup("a", "b");
    }
    EXPECT_EQ(log.find("Network: OnSetPeerState() - Warning: Network is disconnected.").size(), 2u);
    EXPECT_EQ(log.find("Network: OnSetNetGroup() - Warning: Network is disconnected.").size(), 2u);
}

using NetworkConnect = NetworkFixture;

// The configured address against the interfaces, the identity per role,
// the fixed ports of backwards compatibility, no I/O threads, a second
// connect and a disconnect without connect.
TEST_F(NetworkConnect, Corrections)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(p2ptest::addInterfaceAddress("10.0.0.1"));
    struct Case {
        Configuration configuration;
        std::vector<std::string> events;
        std::string ip;
        bool localMode;
    };
    Configuration foreignIp = config("Agent", "192.0.2.7");
    Configuration unknownMac = config("Agent", "10.0.0.1");
    unknownMac.interfaceMac = "02:00:00:00:00:99";
    Configuration ownMac = config("Agent", "10.9.9.9");
    ownMac.interfaceMac = "00:00:00:00:00:00";  // the loopback's
    const Case cases[] = {
        {config("Agent"), {"connected"}, "127.0.0.1", true},
        {config("Agent", "10.0.0.1"), {"connected"}, "10.0.0.1", false},
        {foreignIp, {"modified 127.0.0.1", "connected"}, "127.0.0.1", true},
        {unknownMac, {"config error", "connected"}, "127.0.0.1", true},
        {ownMac, {"modified 127.0.0.1", "connected"}, "127.0.0.1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configuration.interfaceIp + " " + c.configuration.interfaceMac);
        Network network;
        Recorder seen(network);
        network.OnNetworkConnect(c.configuration);
        EXPECT_EQ(seen.events(), c.events);
        EXPECT_EQ(network.configuration().interfaceIp, c.ip);
        EXPECT_EQ(network.isLocalMode(), c.localMode);
        network.OnNetworkConnect(config("Browser"));
        EXPECT_EQ(network.ownId(), "Agent-id");
        network.OnNetworkDisconnect();
    }
    EXPECT_EQ(log.find("Network: Tried to connect while currently being connected.").size(), 5u);
    EXPECT_EQ(log.find("Network: Configured ip address 10.0.0.1 is invalid. Using default address 127.0.0.1.").size(),
              1u);

    // A Browser gets a new identity at every connect; its group stays.
    Network browser;
    std::vector<QString> ids;
    for (int i = 0; i < 2; ++i) {
        browser.OnNetworkConnect(config("Browser"));
        ids.push_back(browser.ownId());
        EXPECT_EQ(browser.getPeerDescriptionFromPeerID(browser.ownId()).getGroupId(), "Browser-id");
        browser.OnNetworkDisconnect();
    }
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_EQ(ids[0].size(), 38);

    log.clear();
    browser.OnNetworkDisconnect();
    EXPECT_EQ(log.find("Network: Disconnect attempt, but not connected.").size(), 1u);
    EXPECT_EQ(log.find("Network: getPeerDescriptionFromPeerID() - Warning: Network is disconnected.").size(), 0u);
    EXPECT_TRUE(browser.getPeerDescriptionFromPeerID("x").getType().isEmpty());
    EXPECT_EQ(log.find("Network: getPeerDescriptionFromPeerID() - Warning: Network is disconnected.").size(), 1u);
}

// Backwards compatibility as a Manager: the configured id, TCP port 9961
// only, broadcast from port 9960 to both ports of the interface's
// broadcast address.
TEST_F(NetworkConnect, BackwardsCompatibility)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(p2ptest::addInterfaceAddress("10.0.0.1"));
    Fd at9970 = p2ptest::bindUdp("0.0.0.0", 9970);
    Configuration c = config("Manager", "10.0.0.1");
    c.forceBackwardsCompatibility = true;
    Network manager;
    manager.OnNetworkConnect(c);
    ASSERT_TRUE(manager.isConnected());
    EXPECT_EQ(manager.ownId(), "Manager-id");
    EXPECT_EQ(manager.configuration().portStart, 9961);
    EXPECT_EQ(manager.configuration().portEnd, 9961);
    EXPECT_EQ(manager.peerTable()->getSelfPeer()->getPort(), 9961);
    std::vector<char> datagram;
    ASSERT_TRUE(p2ptest::receiveDatagram(at9970, datagram));
    EXPECT_EQ(opened(datagram).documentElement().firstChildElement("sender").text(), "Manager-id");
    EXPECT_EQ(log.find("UDPComponent initializing as broadcast to IP 10.255.255.255 with listen endpoint "
                       "10.0.0.1:9960.")
                  .size(),
              1u);
    manager.OnNetworkDisconnect();
}

// Without I/O threads the network connects but nothing goes out.
TEST_F(NetworkConnect, NoIoThreads)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    Fd udp = p2ptest::bindUdp("127.0.0.1", 9960);
    Configuration c = config("Browser");
    c.ioThreads = 0;
    Network browser;
    Recorder seen(browser);
    browser.OnNetworkConnect(c);
    EXPECT_TRUE(browser.isConnected());
    std::vector<char> datagram;
    EXPECT_FALSE(p2ptest::receiveDatagram(udp, datagram, std::chrono::milliseconds(200)));
    browser.OnNetworkDisconnect();
    EXPECT_EQ(seen.events(), (std::vector<std::string>{"connected", "disconnected"}));
}

// Failed connects: no cipher key, no free TCP port, a UDP start that fails
// after the TCP side has started. Each leaves the network disconnected and
// a later connect works.
TEST_F(NetworkConnect, Failures)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    ASSERT_TRUE(p2ptest::addInterfaceAddress("10.0.0.1"));
    Network network;
    Recorder seen(network);

    key.removeKeyFile();
    network.OnNetworkConnect(config("Agent"));
    EXPECT_FALSE(network.isConnected());
    EXPECT_EQ(log.find("Network could not connect: no valid cipher key in ").size(), 1u);
    ASSERT_TRUE(key.writeKeyFile("key=" + key.keyHex() + "\niv=" + key.ivHex() + "\n"));

    std::vector<Fd> taken;
    for (std::uint16_t port = 30001; port <= 30010; ++port)
        taken.push_back(p2ptest::listenTcp("127.0.0.1", port));
    network.OnNetworkConnect(config("Agent"));
    EXPECT_FALSE(network.isConnected());
    EXPECT_EQ(log.find("Network could not find an open unicast port.").size(), 1u);
    taken.clear();

    Configuration badGroup = config("Agent", "10.0.0.1");
    badGroup.groupIp = "no group";
    network.OnNetworkConnect(badGroup);
    EXPECT_FALSE(network.isConnected());
    EXPECT_EQ(log.find("Network could not initialize UDPComponent! (").size(), 1u);
    EXPECT_EQ(network.peerTable(), nullptr);

    network.OnNetworkConnect(config("Agent"));
    EXPECT_TRUE(network.isConnected());
    network.OnNetworkDisconnect();
    EXPECT_EQ(seen.events(), (std::vector<std::string>{"failed", "failed", "failed", "connected", "disconnected"}));
}

}  // namespace
