// The facade: inert without a network; once a network is attached, the
// content side's signals drive it and its signals come back out, between
// two facades in the private network namespace.
#include "cms/P2P/Network.h"
#include "cms/P2P/NetworkThread.h"
#include "cms/P2P/tests/NetTestSupport.h"
#include "cms/P2P/tests/P2PTestSupport.h"
#include "testing/wsdd/PrivateNetwork.h"

#include <QCoreApplication>
#include <QDomDocument>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

using cms::P2P::Configuration;
using cms::P2P::Network;
using cms::P2P::NetworkThread;
using cms::P2P::PeerDescription;

Configuration config(const std::string& role)
{
    Configuration c;
    c.name = role;
    c.type = role;
    c.peerId = role + "-id";
    c.interfaceIp = "127.0.0.1";
    return c;
}

QDomDocument document(const QString& text)
{
    QDomDocument doc;
    doc.setContent(text);
    return doc;
}

void handler(const std::string&, const std::string&, const std::string&, int, const std::string&) {}

bool processEventsUntil(const std::function<bool()>& condition)
{
    return p2ptest::waitFor([&] {
        QCoreApplication::processEvents();
        return condition();
    });
}

TEST(Facade, InertWithoutNetwork)
{
    p2ptest::LogCapture log;
    NetworkThread facade;
    EXPECT_EQ(facade.metaObject()->className(), std::string("cms::P2P::NetworkThread"));
    EXPECT_EQ(facade.parent(), nullptr);
    std::atomic<int> fired{0};
    QObject::connect(&facade, &NetworkThread::NetworkPrepared, [&] { ++fired; });
    QObject::connect(&facade, &NetworkThread::NetworkConnected, [&] { ++fired; });
    QObject::connect(&facade, &NetworkThread::NetworkFailedConnect, [&] { ++fired; });
    QObject::connect(&facade, &NetworkThread::PeerInfoUpdate, [&] { ++fired; });
    emit facade.NetworkConnect(config("Browser"));
    emit facade.SendMessageTo("x", document("<query type=\"browse\"/>"));
    emit facade.BroadcastMessage(document("<query type=\"browse\"/>"));
    emit facade.SetPeerState("Busy");
    facade.setNetGroup("a", "n");
    emit facade.NetworkDisconnect();
    QCoreApplication::processEvents();
    EXPECT_EQ(fired, 0);
    const PeerDescription none = facade.getPeerDescriptionFromPeerID("x");
    EXPECT_TRUE(none.getType().isEmpty());
    EXPECT_TRUE(none.getState().isOnline());
    EXPECT_FALSE(none.isSelf() || none.isSameMachine());
    EXPECT_TRUE(log.empty());
    for (const char* name : {"QDomDocument", "QDomElement", "PeerDescription", "Configuration", "QStringList"})
        EXPECT_NE(QMetaType::type(name), QMetaType::UnknownType) << name;

    NetworkThread::setLogHandler(&handler);
    EXPECT_EQ(cms::P2P::NetworkLog::instance().handler(), &handler);
    NetworkThread::setLogHandler(nullptr);
}

TEST(Facade, RelaysBothWaysOnceAttached)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    p2ptest::KeyFolder key;
    p2ptest::LogCapture log;
    std::mutex mutex;
    QStringList prepared;
    std::vector<std::string> events;
    std::vector<PeerDescription> agentSaw;
    std::vector<QString> agentResults;
    std::vector<std::pair<QString, QString>> streamRequests;
    // After what they report to: the facades go first, their networks
    // disconnect and no I/O thread reports any more.
    NetworkThread agent;
    NetworkThread browser;
    ASSERT_TRUE(agent.attachNetwork(std::make_unique<Network>()));
    ASSERT_TRUE(browser.attachNetwork(std::make_unique<Network>()));
    EXPECT_FALSE(browser.attachNetwork(std::make_unique<Network>()));
    EXPECT_EQ(log.find("a network is attached already").size(), 1u);

    QObject::connect(&browser, &NetworkThread::NetworkPrepared, [&](const QStringList& addresses) {
        std::lock_guard<std::mutex> lock(mutex);
        prepared = addresses;
    });
    for (NetworkThread* facade : {&agent, &browser}) {
        const std::string who = facade == &agent ? "agent " : "browser ";
        QObject::connect(facade, &NetworkThread::NetworkConnected, [&, who] {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(who + "connected");
        });
        QObject::connect(facade, &NetworkThread::NetworkDisconnected, [&, who] {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(who + "disconnected");
        });
    }
    QObject::connect(&agent, &NetworkThread::PeerInfoUpdate, [&](const PeerDescription& peer) {
        std::lock_guard<std::mutex> lock(mutex);
        agentSaw.push_back(peer);
    });
    QObject::connect(&agent, &NetworkThread::NewResultMessage, [&](const PeerDescription& peer, const QDomDocument&) {
        std::lock_guard<std::mutex> lock(mutex);
        agentResults.push_back(peer.getId());
    });
    QObject::connect(
        &agent, &NetworkThread::NewStreamRequestMessage,
        [&](const QString& sender, const QString& request, const PeerDescription&, const QDomElement& job) {
            std::lock_guard<std::mutex> lock(mutex);
            streamRequests.emplace_back(sender + " " + request, job.attribute("kind"));
        });
    auto locked = [&](const std::function<bool()>& condition) {
        return [&mutex, condition] {
            std::lock_guard<std::mutex> lock(mutex);
            return condition();
        };
    };

    // The network reports its addresses once the event loop runs.
    ASSERT_TRUE(processEventsUntil(locked([&] { return !prepared.isEmpty(); })));
    EXPECT_TRUE(prepared.contains("127.0.0.1"));

    emit agent.NetworkConnect(config("Agent"));
    emit browser.NetworkConnect(config("Browser"));
    const QString browserId = browser.network()->ownId();
    ASSERT_TRUE(p2ptest::waitFor(locked([&] { return !agentSaw.empty(); })));
    EXPECT_EQ(agent.getPeerDescriptionFromPeerID(browserId).getType(), "Browser");
    ASSERT_TRUE(
        p2ptest::waitFor([&] { return !browser.getPeerDescriptionFromPeerID("Agent-id").getType().isEmpty(); }));

    emit browser.SendMessageTo("Agent-id", document("<result type=\"browse\"/>"));
    ASSERT_TRUE(p2ptest::waitFor(locked([&] { return agentResults.size() == 1; })));
    EXPECT_EQ(agentResults[0], browserId);

    emit browser.SendMessageTo("Agent-id", document("<network type=\"stream-request\"><request-id>r1</request-id>"
                                                    "<initiator>" +
                                                    browserId + "</initiator><job kind=\"copy\"/></network>"));
    ASSERT_TRUE(p2ptest::waitFor(locked([&] { return streamRequests.size() == 1; })));
    EXPECT_EQ(streamRequests[0].first, browserId + " r1");
    EXPECT_EQ(streamRequests[0].second, "copy");

    emit browser.SetPeerState("Busy");
    ASSERT_TRUE(p2ptest::waitFor(locked([&] { return agentSaw.back().getState().isBusy(); })));
    agent.setNetGroup("admins", "net");
    EXPECT_EQ(agent.getPeerDescriptionFromPeerID("Agent-id").getNetGroup(), "net");

    emit browser.NetworkDisconnect();
    ASSERT_TRUE(p2ptest::waitFor(locked([&] { return agentSaw.back().getState().isOffline(); })));
    emit agent.NetworkDisconnect();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(events, (std::vector<std::string>{"agent connected", "browser connected", "browser disconnected",
                                                "agent disconnected"}));
}

}  // namespace
