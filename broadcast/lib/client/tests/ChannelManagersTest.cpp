// The client and connection managers and the connection interface: channels
// discovered from the content provider's status answers, the creation and
// refresh workers, the relays, shutdown with workers that do not end, the
// lookups, the display names and the connect limit. Channels live on
// 127.0.0.1; the ones that must answer are test engines.
#include "broadcast/lib/client/ClientManager.h"
#include "broadcast/lib/client/ConnectionManager.h"

#include "testing/channel/ClientCoreTestSupport.h"
#include "cms/browser/core/peers/ContentProvider.h"
#include "platform/qemlog/LogCapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace bc {
struct ConnectionManagerTestAccess {
    static void Append(ConnectionManager& manager, ConnectionInterface::Ptr connection)
    {
        std::lock_guard<std::mutex> guard(manager.mConnectionsLock);
        manager.mConnections.push_back(std::move(connection));
    }
};
}  // namespace bc

namespace {

using bc::ClientInterface;
using bc::ClientManager;
using bc::ConnectionInterface;
using bc::ConnectionManager;

// Runs the event loop until pred holds or the deadline passes.
using clientcoretest::WaitProcessingEvents;

// A gate that stalls creation workers until it is opened.
struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> entered{0};
    void Pass()
    {
        ++entered;
        std::unique_lock<std::mutex> guard(lock);
        opened.wait(guard, [this] { return open; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> guard(lock);
        open = true;
        opened.notify_all();
    }
};

QemCore::ServerInfo Info(const char* ip, int port, int channel, const char* name = "srv1")
{
    QemCore::ServerInfo info;
    info.mName = name;
    info.mIp = ip;
    info.mPort = static_cast<std::uint16_t>(port);
    info.mChannel = channel;
    return info;
}

cms::OmekServerServiceStatus Status(int cards, int startPort, bool enabled = true)
{
    cms::OmekServerServiceStatus status;
    status.mPeerName = "srv1";
    status.mIp = "127.0.0.1";
    status.mNoError = true;
    status.mInstalled = true;
    status.mEnabled = enabled;
    status.mNumberOfCards = cards;
    status.mStartPort = startPort;
    return status;
}

// Fresh process-wide managers for every test, torn down behind it.
struct Managers {
    Managers()
    {
        clientcoretest::EnsureApp();
        ClientManager::ResetInstance();
        connections = ConnectionManager::Instance();
        clients = ClientManager::Instance();
    }
    ~Managers() { ClientManager::ResetInstance(); }
    void Answer(const cms::OmekServerServiceStatus& status)
    {
        emit cms::ContentProvider::Instance().SigOmekServerServiceStatus(status);
    }
    ConnectionManager* connections = nullptr;
    ClientManager* clients = nullptr;
};

TEST(ServerInfoMatch, SameHostTextAndPortOrChannel)
{
    struct Case {
        QemCore::ServerInfo a, b;
        bool match;
    };
    const std::vector<Case> cases = {
        {Info("10.0.0.5", 5000, 1), Info("10.0.0.5", 5000, 2), true},   // same port
        {Info("10.0.0.5", 5000, 1), Info("10.0.0.5", 5001, 1), true},   // same channel
        {Info("10.0.0.5", 5000, 1), Info("10.0.0.5", 5001, 2), false},  // neither
        {Info("10.0.0.5", 5000, 1), Info("10.0.0.05", 5000, 1), false}, // other host text
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.a.Matches(c.b), c.match) << c.a.mIp << ":" << c.a.mPort << " " << c.b.mIp << ":" << c.b.mPort;
}

TEST(ClientManager, TwoCardsMakeTwoClientsOnceWhileWorkersRunAndAfter)
{
    Managers m;
    Gate gate;
    m.clients->SetCreateHook([&gate](const QemCore::ServerInfo&) { gate.Pass(); });
    QSignalSpy created(m.clients, &ClientManager::SigCreated);
    m.Answer(Status(2, 5000));
    EXPECT_EQ(m.clients->CountWorkers(), 2u);
    // The same answer while the workers run: their pending entries match.
    m.Answer(Status(2, 5000));
    EXPECT_EQ(m.clients->CountWorkers(), 2u);
    gate.Open();
    ASSERT_TRUE(WaitProcessingEvents([&] { return m.clients->GetClients().size() == 2 && m.clients->CountWorkers() == 0; }));
    ASSERT_TRUE(WaitProcessingEvents([&] { return created.count() == 2; }));
    std::vector<std::pair<int, int>> channels;
    for (const ClientInterface::Ptr& client : m.clients->GetClients()) {
        const QemCore::ServerInfo info = client->GetServerInfo();
        EXPECT_EQ(info.mName, "srv1");
        EXPECT_EQ(client->thread(), m.clients->thread());
        channels.emplace_back(info.mPort, info.mChannel);
    }
    std::sort(channels.begin(), channels.end());
    EXPECT_EQ(channels, (std::vector<std::pair<int, int>>{{5000, 1}, {5001, 2}}));
    // And after they finished: the clients match.
    m.Answer(Status(2, 5000));
    EXPECT_EQ(m.clients->CountWorkers(), 0u);
    EXPECT_EQ(m.clients->GetClients().size(), 2u);
    EXPECT_TRUE(m.clients->FindClient(Info("127.0.0.1", 5001, 9)));
    EXPECT_FALSE(m.clients->FindClient(Info("127.0.0.01", 5001, 2)));
}

TEST(ClientManager, AnswersThatMakeNothing)
{
    struct Case {
        const char* name;
        cms::OmekServerServiceStatus status;
        bool logged;
    };
    cms::OmekServerServiceStatus notInstalled = Status(2, 5000);
    notInstalled.mInstalled = false;
    cms::OmekServerServiceStatus failing = Status(2, 5000);
    failing.mNoError = false;
    const std::vector<Case> cases = {
        {"disabled", Status(2, 5000, false), false},
        {"not installed", notInstalled, false},
        {"in error", failing, false},
        {"no cards", Status(0, 5000), false},
        {"more cards than the bound", Status(65, 5000), true},
        {"ports past 65535", Status(2, 65535), true},
        {"no start port", Status(2, 0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Managers m;
        QemLog::Capture log;
        m.Answer(c.status);
        EXPECT_EQ(m.clients->CountWorkers(), 0u);
        EXPECT_TRUE(m.clients->GetClients().empty());
        EXPECT_EQ(log.HasPart("no channel clients made"), c.logged);
    }
}

TEST(ClientManager, DisconnectRelaysAtOnceAndUpdatesAfter200ms)
{
    Managers m;
    m.clients->AddCustomDefined(Info("127.0.0.1", 5000, 1));
    ASSERT_TRUE(WaitProcessingEvents([&] { return m.clients->GetClients().size() == 1; }));
    const ClientInterface::Ptr client = m.clients->GetClients().front();
    QSignalSpy disconnected(m.clients, &ClientManager::SigDisconnected);
    QStringList queries;
    const QMetaObject::Connection watch =
        QObject::connect(&cms::ContentProvider::Instance(), &cms::ContentProvider::SendBroadcastQuery,
                         [&queries](const QDomDocument& document) { queries.append(document.toString(-1)); });
    QElapsedTimer timer;
    timer.start();
    emit client->SigDisconnected(QStringLiteral("tcp:127.0.0.1:5000"));
    ASSERT_EQ(disconnected.count(), 1);
    EXPECT_EQ(disconnected.at(0).at(0).value<ClientInterface::Ptr>(), client);
    EXPECT_EQ(queries.count(), 0);
    ASSERT_TRUE(WaitProcessingEvents([&] { return queries.count() == 1; }, 3000));
    EXPECT_GE(timer.elapsed(), 190);
    EXPECT_TRUE(queries.front().contains(QStringLiteral("type=\"omek\""))) << queries.front().toStdString();
    QObject::disconnect(watch);

    // The connected relay passes only the project element.
    std::vector<std::pair<ClientInterface::Ptr, QString>> connected;
    QObject::connect(m.clients, &ClientManager::SigConnected, [&connected](ClientInterface::Ptr c, QDomElement e) {
        connected.emplace_back(c, e.tagName());
    });
    QDomDocument project;
    project.appendChild(project.createElement(QStringLiteral("ostrelproject")));
    emit client->SigConnected(QStringLiteral("tcp:127.0.0.1:5000"), true, project.documentElement());
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_EQ(connected[0].first, client);
    EXPECT_EQ(connected[0].second, QStringLiteral("ostrelproject"));
}

TEST(ClientManager, ShutdownWithStuckWorkersReturnsAfterAboutOneSecond)
{
    Managers m;
    auto gate = std::make_shared<Gate>();
    m.clients->SetCreateHook([gate](const QemCore::ServerInfo&) { gate->Pass(); });
    m.clients->AddCustomDefined(Info("127.0.0.1", 5000, 1));
    m.clients->AddCustomDefined(Info("127.0.0.1", 5001, 2));
    ASSERT_TRUE(WaitProcessingEvents([&] { return gate->entered == 2; }));
    QElapsedTimer timer;
    timer.start();
    m.clients->Shutdown();
    EXPECT_GE(timer.elapsed(), 900);
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_TRUE(m.clients->GetClients().empty());
    // The workers end afterwards and add nothing.
    gate->Open();
    ASSERT_TRUE(WaitProcessingEvents([&] { return m.clients->CountWorkers() == 0; }));
    EXPECT_TRUE(m.clients->GetClients().empty());
    // Each worker holds the gate through its hook until its thread ends.
    m.clients->SetCreateHook({});
    ASSERT_TRUE(WaitProcessingEvents([&] { return gate.use_count() == 1; }));
    gate.reset();
}

TEST(ClientManager, WorkerThatOutlivesTheManagerTouchesNothing)
{
    auto gate = std::make_shared<Gate>();
    {
        Managers m;
        m.clients->SetCreateHook([gate](const QemCore::ServerInfo&) { gate->Pass(); });
        m.clients->AddCustomDefined(Info("127.0.0.1", 5002, 3));
        ASSERT_TRUE(WaitProcessingEvents([&] { return gate->entered == 1; }));
    }  // the managers are destroyed while the worker waits
    gate->Open();
    // A new manager is not disturbed by the old worker.
    Managers fresh;
    EXPECT_TRUE(fresh.clients->GetClients().empty());
    EXPECT_EQ(fresh.clients->CountWorkers(), 0u);
    // The old worker holds the gate through its hook until its thread ends;
    // the test ends after it, not beside the program's exit.
    ASSERT_TRUE(WaitProcessingEvents([&] { return gate.use_count() == 1; }));
    gate.reset();
}

TEST(ClientManager, UpdateAddAndFindAtOnce)
{
    Managers m;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&m, t] {
            for (int i = 0; i < 8; ++i)
                m.clients->AddCustomDefined(Info("127.0.0.1", 6000 + t * 8 + i, t * 8 + i + 1));
        });
    threads.emplace_back([&m, &stop] {
        while (!stop)
            m.clients->Update(false);
    });
    threads.emplace_back([&m, &stop] {
        while (!stop)
            m.clients->FindClient(Info("127.0.0.1", 6005, 6));
    });
    for (int t = 0; t < 3; ++t)
        threads[static_cast<size_t>(t)].join();
    ASSERT_TRUE(WaitProcessingEvents([&] { return m.clients->GetClients().size() == 24; }, 20000));
    stop = true;
    for (size_t t = 3; t < threads.size(); ++t)
        threads[t].join();
    ASSERT_TRUE(WaitProcessingEvents([&] { return m.clients->CountWorkers() == 0; }, 20000));
    EXPECT_TRUE(m.clients->FindClient(Info("127.0.0.1", 6005, 6)));
}

TEST(ConnectionManager, ConnectionsNamesAndLookups)
{
    Managers m;
    omektest::Channel named;
    named.engine.SetChannelState({"sichannelname=\"Studio A\""});
    omektest::Channel plain;
    auto a = std::make_shared<ClientInterface>(Info("127.0.0.1", named.engine.Port(), 1));
    auto b = std::make_shared<ClientInterface>(Info("127.0.0.1", plain.engine.Port(), 2));
    QSignalSpy created(m.connections, QOverload<ConnectionInterface::Ptr, QDomElement>::of(&ConnectionManager::SigCreated));
    QSignalSpy connected(m.connections, &ConnectionManager::SigConnected);
    emit m.clients->SigConnected(a, QDomElement());
    emit m.clients->SigConnected(b, QDomElement());
    ASSERT_EQ(created.count(), 2);
    EXPECT_EQ(connected.count(), 2);
    // A known client: connected again, nothing created.
    emit m.clients->SigConnected(a, QDomElement());
    EXPECT_EQ(created.count(), 2);
    EXPECT_EQ(connected.count(), 3);

    const ConnectionInterface::Ptr ca = m.connections->FindConnection(a);
    const ConnectionInterface::Ptr cb = m.connections->FindConnection(b);
    ASSERT_TRUE(ca && cb);
    EXPECT_EQ(ca->GetName(), QStringLiteral("Studio A"));
    EXPECT_EQ(cb->GetName(), QStringLiteral("srv1[2]"));
    const QString address = QStringLiteral("tcp:127.0.0.1:%1").arg(plain.engine.Port());
    EXPECT_EQ(m.connections->FindByAddress(address), cb);
    EXPECT_FALSE(m.connections->FindByAddress(address + QLatin1Char('0')));
    EXPECT_FALSE(m.connections->FindByAddress(QStringLiteral("tcp:127.0.0.01:%1").arg(plain.engine.Port())));
    // The workers' name lookup of a channel address.
    EXPECT_EQ(ConnectionManager::NameOfAddress(address), QStringLiteral("srv1[2]"));

    // A group has no own client, is named "Group" and is never found for a
    // client.
    auto group = std::make_shared<ConnectionInterface>(nullptr, a, nullptr);
    EXPECT_TRUE(group->IsGroup());
    EXPECT_EQ(group->GetName(), QStringLiteral("Group"));
    EXPECT_EQ(group->GetClient(), a);
    bc::ConnectionManagerTestAccess::Append(*m.connections, group);
    EXPECT_EQ(m.connections->FindConnection(a), ca);
    EXPECT_EQ(m.connections->CountConnections(false), 2);
    EXPECT_EQ(m.connections->CountConnections(true), 3);
}

TEST(ConnectionManager, TwelveSingleConnectionsRefuseTheNextConnectGroupsNotCounted)
{
    Managers m;
    std::vector<ClientInterface::Ptr> clients;
    for (int i = 0; i < 11; ++i) {
        clients.push_back(std::make_shared<ClientInterface>(Info("127.0.0.1", 7000 + i, i + 1)));
        emit m.clients->SigConnected(clients.back(), QDomElement());
    }
    bc::ConnectionManagerTestAccess::Append(
        *m.connections, std::make_shared<ConnectionInterface>(nullptr, clients.front(), nullptr));
    // Eleven single channels and a group: let through the limit (the channel
    // has no engine, so its status is what refuses).
    auto next = std::make_shared<ClientInterface>(Info("127.0.0.1", 7100, 1));
    EXPECT_FALSE(next->Connect(false, true));
    EXPECT_NE(next->GetConnectResult(), ClientInterface::ConnectLimit);
    clients.push_back(std::make_shared<ClientInterface>(Info("127.0.0.1", 7011, 12)));
    emit m.clients->SigConnected(clients.back(), QDomElement());
    ASSERT_EQ(m.connections->CountConnections(false), 12);
    EXPECT_FALSE(next->Connect(false, true));
    EXPECT_EQ(next->GetConnectResult(), ClientInterface::ConnectLimit);
}

}  // namespace
