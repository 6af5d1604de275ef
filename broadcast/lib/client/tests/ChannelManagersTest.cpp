// The client and connection managers and the connection interface: channels
// discovered from the content provider's status answers, the creation and
// refresh workers, the relays, shutdown with workers that do not end, the
// lookups, the display names and the connect limit. Channels live on
// 127.0.0.1; the ones that must answer are test engines.
#include "broadcast/lib/client/ClientManager.h"
#include "broadcast/lib/client/ConnectionManager.h"

#include "testing/channel/ChannelClientSupport.h"
#include "testing/channel/ClientCoreTestSupport.h"
#include "cms/browser/core/peers/ContentProvider.h"
#include "omek/client/OmekClient.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/LinkRelay.h"
#include "testing/common/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// A client's state notices are refreshed in the channel's worker, one at a
// time: notices that come while a refresh waits on the engine start no
// second worker, and the refresh runs once more when it is done, so that
// the status published last is the engine's latest answer.
TEST(ClientManager, StateNoticesRefreshInOneWorkerAndTheLastStateIsPublished)
{
    Managers m;
    // What the engine's handler reads, made before the engine and gone after it.
    std::mutex answerLock;
    std::string answer = "server.whois found=0,zombie=0,state=0,record=0,slave=0,speed=0,"
                         "ident.ip=\"\",ident.system=\"\",ident.user=\"\"";
    std::atomic<bool> hold{false};
    std::atomic<int> queries{0};
    auto gate = std::make_shared<Gate>();
    omektest::Channel channel;
    channel.engine.SetCommand("#COMMAND=server whois=-1",
                              [&, gate](qemtest::EngineSession& session, const std::string&) {
                                  ++queries;
                                  std::string line;
                                  {
                                      std::lock_guard<std::mutex> guard(answerLock);
                                      line = answer;
                                  }
                                  if (hold)
                                      gate->Pass();
                                  session.Reply({line});
                              });
    m.clients->AddCustomDefined(Info("127.0.0.1", channel.engine.Port(), 1));
    ASSERT_TRUE(WaitProcessingEvents(
        [&] { return m.clients->GetClients().size() == 1 && m.clients->CountWorkers() == 0; }));
    const ClientInterface::Ptr client = m.clients->GetClients().front();
    std::vector<QemCore::ServerInfo> published;
    QObject receiver;
    QObject::connect(m.clients, &ClientManager::SigModified, &receiver,
                     [&published](ClientInterface::Ptr modified) { published.push_back(modified->GetServerInfo()); });

    hold = true;
    queries = 0;
    QElapsedTimer took;
    took.start();
    emit client->SigState();
    ASSERT_TRUE(WaitProcessingEvents([&] { return gate->entered == 1; }));
    {
        std::lock_guard<std::mutex> guard(answerLock);
        answer = "server.whois found=1,zombie=0,state=1,record=0,slave=0,speed=0,"
                 "ident.ip=\"192.0.2.7\",ident.system=\"edit-3\",ident.user=\"operator\"";
    }
    emit client->SigState();
    emit client->SigState();
    // The notices returned at once, the engine still holding the answer.
    EXPECT_LT(took.elapsed(), qemtest::Stretched(std::chrono::milliseconds(500)).count());
    EXPECT_EQ(m.clients->CountWorkers(), 1u);
    EXPECT_TRUE(published.empty());
    hold = false;
    gate->Open();
    ASSERT_TRUE(WaitProcessingEvents([&] { return published.size() == 2 && m.clients->CountWorkers() == 0; }));
    // One refresh for the first notice, one for the two behind it.
    EXPECT_EQ(queries.load(), 2);
    EXPECT_EQ(published[1].mState, QemCore::ServerInfo::StateFound);
    EXPECT_EQ(published[1].mIdentSystem, "edit-3");
    EXPECT_EQ(client->GetServerInfo().mIdentSystem, "edit-3");
    // Nothing more follows.
    WaitProcessingEvents([] { return false; }, 200);
    EXPECT_EQ(published.size(), 2u);
    EXPECT_EQ(queries.load(), 2);
}

// Runs its call when it goes: what a test must undo on every way out,
// a failed assertion's too.
class AtScopeExit {
public:
    explicit AtScopeExit(std::function<void()> call) : mCall(std::move(call)) {}
    ~AtScopeExit() { mCall(); }
    AtScopeExit(const AtScopeExit&) = delete;
    AtScopeExit& operator=(const AtScopeExit&) = delete;

private:
    std::function<void()> mCall;
};

// Starts a relay's outage from the engine's side: when the engine takes the
// request it answers through Take, once armed, and before it answers, so
// that this request is the first to get no answer. Shared with the
// engine's handler, which may run until the engine goes: Release (before
// the relay goes) leaves the relay alone. Whether and when the outage
// began is read without the lock (the relay's start of an outage takes up
// to 100 ms, which the reader's event loop does not wait for).
struct OutageOnRequest {
    std::mutex lock;  // held while the relay is in use
    qemtest::LinkRelay* relay = nullptr;  // set while armed
    std::atomic<bool> began{false};
    std::chrono::steady_clock::time_point at;  // written before began
    void Arm(qemtest::LinkRelay& on)
    {
        std::lock_guard<std::mutex> guard(lock);
        relay = &on;
    }
    void Take()
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!relay)
            return;
        at = std::chrono::steady_clock::now();
        relay->SetOutage(true);
        relay = nullptr;
        began = true;
    }
    void Release()
    {
        std::lock_guard<std::mutex> guard(lock);
        relay = nullptr;
    }
};

// A channel of the manager on a link that goes dead for 15 s (nothing
// passes, no new connection is answered) while connected: its worker sees
// the engine lost once a poll gets no answer, and the manager refreshes the
// channel's status on every state notice and after the disconnect. None of
// that holds the user: the thread the channel's slots run on (the
// manager's, which is the user's here) turns its events all along, a user
// thread that reads the channel every 50 ms is never held, a Disconnect
// 1 s after the lost notice and a command after it return within the
// Disconnect bound, and a Connect once the link is back, a refresh of the
// manager's still on its way over it, connects within the reconnect bound
// (the one status query it waits for, its own, the worker's connect). The
// status the refreshes give is published as it comes: a failed query
// during the outage, the connected channel at the end. The measured
// stretches run beside busy threads. The link goes dead in the middle of
// a poll (at its reference-lock query, which the rest of the poll
// follows): the lost notice comes once, one receive time-out after it, as
// nothing more waits on the dead link.
TEST(ClientManager, ADeadLinkHoldsNoUserCallOfItsChannel)
{
    using Clock = std::chrono::steady_clock;
    const auto since = [](Clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    };
    Managers m;
    omektest::Channel channel;
    channel.engine.SetWhoisAnswer("server.whois found=0,zombie=0,state=0,record=0,slave=0,speed=0,"
                                  "ident.ip=\"\",ident.system=\"\",ident.user=\"\"");
    const auto outageOn = std::make_shared<OutageOnRequest>();
    channel.engine.SetCommand("#COMMAND=query videosynclocked",
                              [outageOn](qemtest::EngineSession& session, const std::string&) {
                                  outageOn->Take();
                                  session.Reply({"locked 1"});
                              });
    qemtest::LinkRelay relay(channel.engine.Port());
    const AtScopeExit releaseRelay([outageOn] { outageOn->Release(); });
    ASSERT_TRUE(relay.Start());
    m.clients->AddCustomDefined(Info("127.0.0.1", relay.Port(), 1));
    ASSERT_TRUE(WaitProcessingEvents([&] { return m.clients->GetClients().size() == 1; }));
    const ClientInterface::Ptr client = m.clients->GetClients().front();
    EXPECT_EQ(client->GetServerInfo().mState, QemCore::ServerInfo::StateNotFound);

    // What the manager publishes, read on this thread as it arrives.
    std::vector<int> published;
    QObject receiver;
    QObject::connect(m.clients, &ClientManager::SigModified, &receiver, [&published](ClientInterface::Ptr modified) {
        published.push_back(modified->GetServerInfo().mState);
    });
    QSignalSpy connected(m.clients, &ClientManager::SigConnected);
    QSignalSpy lost(m.clients, &ClientManager::SigLostConnection);
    ASSERT_TRUE(client->Connect(false, true));
    ASSERT_TRUE(WaitProcessingEvents([&] { return connected.count() == 1 && client->IsConnected(); }));

    // The user thread: reads the channel and the manager every 50 ms; the
    // longest a round of reads took.
    std::atomic<bool> stopProbe{false};
    std::atomic<long long> longestProbeMs{0};
    std::thread probe;
    // Stopped and joined on every way out.
    const AtScopeExit endProbe([&] {
        stopProbe = true;
        if (probe.joinable())
            probe.join();
    });
    probe = std::thread([&] {
        const QemCore::ServerInfo info = client->GetServerInfo();
        while (!stopProbe) {
            const Clock::time_point start = Clock::now();
            (void)client->GetServerInfo();
            (void)client->IsConnected();
            (void)client->GetMode();
            (void)client->IsBusy();
            (void)client->GetCoreSettings();
            (void)client->GetPlayoutClip();
            (void)m.clients->FindClient(info);
            (void)m.clients->GetClients();
            const long long took = since(start);
            if (took > longestProbeMs)
                longestProbeMs = took;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // This thread's event loop: the longest time between two turns of a
    // 10 ms timer, outside the user's own Disconnect and Connect calls.
    Clock::time_point lastTurn = Clock::now();
    long long longestGapMs = 0;
    bool inCall = false;
    QTimer turn;
    turn.setInterval(10);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        if (!inCall)
            longestGapMs = std::max<long long>(longestGapMs, since(lastTurn));
        lastTurn = Clock::now();
    });
    turn.start();
    const auto userCall = [&](const std::function<void()>& call) {
        inCall = true;
        const Clock::time_point start = Clock::now();
        call();
        const long long took = since(start);
        lastTurn = Clock::now();
        inCall = false;
        return took;
    };

    const auto stretchedMs = [](int ms) {
        return static_cast<int>(qemtest::Stretched(std::chrono::milliseconds(ms)).count());
    };
    // The poll asks for the reference lock every 500 ms.
    outageOn->Arm(relay);
    ASSERT_TRUE(WaitProcessingEvents([&] { return outageOn->began.load(); }, stretchedMs(5000)));
    const Clock::time_point outage = outageOn->at;
    // The query gets no answer within the worker's engine client's receive
    // time-out (10 s), and the rest of the poll sends nothing more.
    ASSERT_TRUE(WaitProcessingEvents([&] { return lost.count() > 0; }, stretchedMs(20000)));
    const long long lostMs = since(outage);
    EXPECT_EQ(lost.count(), 1);
    EXPECT_LT(lostMs, OmekClient::DefaultReceiveTimeout * 3 / 2)
        << "the lost notice waited on the dead link after the receive time-out";
    long long disconnectMs = 0;
    long long commandMs = 0;
    {
        const qemtest::SpinningThreads busy(2);
        const Clock::time_point notice = Clock::now();
        WaitProcessingEvents([&] { return since(notice) >= 1000; }, 5000);
        disconnectMs = userCall([&] { client->Disconnect(); });
        // The refreshes the disconnect's notices start run on beside; a
        // command of the user on the disconnected channel changes its state
        // (busy), which the manager refreshes too.
        const Clock::time_point after = Clock::now();
        WaitProcessingEvents([&] { return since(after) >= 500; }, 5000);
        commandMs = userCall([&] { client->Stop(); });
        WaitProcessingEvents([&] { return since(after) >= 1500; }, 5000);
    }
    EXPECT_FALSE(client->GetCore());
    // A query over the dead link fails within the status client's connect
    // time-out, and its status is published.
    const auto wasPublished = [&published](int state) {
        return std::find(published.begin(), published.end(), state) != published.end();
    };
    EXPECT_TRUE(WaitProcessingEvents([&] { return wasPublished(QemCore::ServerInfo::StateQueryFailed); },
                                     stretchedMs(5000)));
    // A refresh of the manager's is on its way over the dead link when the
    // link comes back, and the user's Connect follows at once.
    WaitProcessingEvents([&] { return since(outage) >= 14800; }, 20000);
    m.clients->Update(false);
    ASSERT_EQ(m.clients->CountWorkers(), 1u);
    WaitProcessingEvents([&] { return since(outage) >= 15000; }, 1000);

    relay.SetOutage(false);
    long long connectMs = 0;
    long long connectedMs = 0;
    bool accepted = false;
    {
        const qemtest::SpinningThreads busy(2);
        const Clock::time_point back = Clock::now();
        connectMs = userCall([&] { accepted = client->Connect(false, true); });
        EXPECT_TRUE(accepted) << "connect result " << client->GetConnectResult();
        EXPECT_TRUE(WaitProcessingEvents([&] { return connected.count() == 2 && client->IsConnected(); },
                                         stretchedMs(10000)));
        connectedMs = since(back);
    }
    // The connected channel's status is the last one published.
    EXPECT_TRUE(WaitProcessingEvents([&] {
        return !published.empty() && published.back() == QemCore::ServerInfo::StateConnected && !client->IsBusy() &&
               m.clients->CountWorkers() == 0;
    }));
    stopProbe = true;
    probe.join();
    turn.stop();
    EXPECT_EQ(lost.count(), 1);

    std::printf("lost notice %lld ms into the outage; Disconnect %lld ms, a command after it %lld ms; Connect "
                "%lld ms, connected %lld ms after the link was back; longest probe %lld ms, longest event-loop gap "
                "%lld ms\n",
                lostMs, disconnectMs, commandMs, connectMs, connectedMs, longestProbeMs.load(), longestGapMs);
    RecordProperty("disconnect_ms", std::to_string(disconnectMs));
    RecordProperty("longest_probe_ms", std::to_string(longestProbeMs.load()));
    RecordProperty("longest_loop_gap_ms", std::to_string(longestGapMs));
    RecordProperty("connected_ms", std::to_string(connectedMs));
    const long long bound = stretchedMs(1000);
    EXPECT_LE(disconnectMs, bound);
    EXPECT_LE(commandMs, bound);
    EXPECT_LE(longestProbeMs.load(), bound);
    EXPECT_LE(longestGapMs, bound);
    // Connect asks the engine's status and starts the worker, which
    // connects: at most one status query it waits for that the outage left
    // (its connect time-out), then its own, then the worker's connect.
    EXPECT_LE(connectedMs, stretchedMs(ClientInterface::kStatusConnectMs + 1500));
    client->Disconnect();
}

// The engine's timeline report runs on: its position moves a frame every
// 40 ms, so that the channel's worker has a new position at every poll and
// tells it (SigPosition).
void RunTimeline(qemtest::TestEngine& engine)
{
    const auto start = std::chrono::steady_clock::now();
    engine.SetCommandWord("#COMMAND=gettl", [start](qemtest::EngineSession& session, const std::string&) {
        const long long frame =
            100 + std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                          .count() /
                      40;
        const std::string f = std::to_string(frame);
        session.Reply({"position flatframe=" + f + ",field=1,clipid=7,frameid=" + f +
                           ",stalled=0,depth=3,chunk=2,timecodeframe=" + std::to_string(900000 + frame) +
                           ",fuid=42,fpos=" + f + ".0,tod=10203040,gst=FFFFFFFF",
                       "dropinfo displayvideo=0,recordvideo=0,displayaudio=0,recordaudio=0,fnf=0,ooo=0,recordafd0=0,"
                       "recordafd1=0",
                       "audiopeaklevels=[-12.5,-14]",
                       "vtrstatus timecode=10:00:00:00,userdata=00000000,infobits=[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]",
                       "vdcpinfo loopcount=0,speed=0,clipid=[0]"});
    });
}

// Eight channels of the manager on eight test engines, the last behind a
// link that is dead (nothing passes, no new connection is answered). The
// user connects to the dead channel again and again, each Connect 100 ms
// after the last one ended, while the seven others play and the user
// clicks commands on them: every position notice of a healthy channel
// comes within 1 s of its last, every command reaches its engine within
// 1 s of the click, a thread that reads every channel is never held, and
// the Connect call itself returns at once. Each Connect to the dead channel
// ends, through the manager's disconnected notice, with the reason a check
// that cannot reach the engine gives (the status is not known). Once the
// link is back the channel connects. Measured beside busy threads.
TEST(ClientManager, ConnectsToADeadChannelHoldNoOtherChannel)
{
    using Clock = std::chrono::steady_clock;
    const auto since = [](Clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    };
    const auto stretchedMs = [](int ms) {
        return static_cast<long long>(qemtest::Stretched(std::chrono::milliseconds(ms)).count());
    };
    constexpr int kChannels = 8;
    constexpr int kDead = kChannels - 1;
    constexpr int kRounds = 4;
    Managers m;
    std::vector<std::unique_ptr<omektest::Channel>> channels;
    for (int i = 0; i < kChannels; ++i) {
        channels.push_back(std::make_unique<omektest::Channel>());
        channels.back()->engine.SetWhoisAnswer("server.whois found=0,zombie=0,state=0,record=0,slave=0,speed=0,"
                                               "ident.ip=\"\",ident.system=\"\",ident.user=\"\"");
        RunTimeline(channels.back()->engine);
    }
    qemtest::LinkRelay relay(channels[kDead]->engine.Port());
    ASSERT_TRUE(relay.Start());
    const auto infoOf = [&](int i) {
        return Info("127.0.0.1", i == kDead ? relay.Port() : channels[static_cast<size_t>(i)]->engine.Port(), i + 1);
    };
    for (int i = 0; i < kChannels; ++i)
        m.clients->AddCustomDefined(infoOf(i));
    ASSERT_TRUE(WaitProcessingEvents(
        [&] { return m.clients->GetClients().size() == kChannels && m.clients->CountWorkers() == 0; }));
    std::vector<ClientInterface::Ptr> clients;
    for (int i = 0; i < kChannels; ++i) {
        clients.push_back(m.clients->FindClient(infoOf(i)));
        ASSERT_TRUE(clients.back());
    }
    const ClientInterface::Ptr dead = clients[kDead];
    const AtScopeExit disconnectAll([&] {
        for (const ClientInterface::Ptr& client : clients)
            client->Disconnect();
    });
    for (int i = 0; i < kDead; ++i)
        ASSERT_TRUE(clients[static_cast<size_t>(i)]->Connect(false, true)) << i;
    ASSERT_TRUE(WaitProcessingEvents([&] {
        for (int i = 0; i < kDead; ++i)
            if (!clients[static_cast<size_t>(i)]->IsConnected() || clients[static_cast<size_t>(i)]->IsBusy())
                return false;
        return true;
    }));
    relay.SetOutage(true);

    // The healthy channels' position notices, on this thread: the longest
    // time between two of one channel while measuring.
    bool measuring = false;
    std::vector<Clock::time_point> lastNotice(kDead, Clock::now());
    std::vector<long long> longestNotice(kDead, 0);
    std::vector<int> notices(kDead, 0);
    QObject receiver;
    for (int i = 0; i < kDead; ++i)
        QObject::connect(clients[static_cast<size_t>(i)].get(), &ClientInterface::SigPosition, &receiver, [&, i](int) {
            const size_t c = static_cast<size_t>(i);
            if (measuring) {
                longestNotice[c] = std::max<long long>(longestNotice[c], since(lastNotice[c]));
                ++notices[c];
            }
            lastNotice[c] = Clock::now();
        });
    // The user's clicks on the healthy channels, one every 250 ms in turn,
    // each due at its planned time: a channel name that the channel's
    // engine receives. A watcher thread notes when each arrived.
    struct Click {
        size_t channel;
        std::string name;
        Clock::time_point due;
        long long tookMs = -1;
    };
    std::mutex clicksLock;
    std::vector<Click> clicks;
    std::atomic<bool> stopWatch{false};
    std::thread watch;
    // Stopped and joined on every way out.
    const AtScopeExit endWatch([&] {
        stopWatch = true;
        if (watch.joinable())
            watch.join();
    });
    watch = std::thread([&] {
        while (!stopWatch) {
            std::vector<Click> open;
            {
                std::lock_guard<std::mutex> guard(clicksLock);
                for (const Click& click : clicks)
                    if (click.tookMs < 0)
                        open.push_back(click);
            }
            for (const Click& click : open)
                if (!clientcoretest::RequestsHolding(channels[click.channel]->engine, click.name).empty()) {
                    const long long took = since(click.due);
                    std::lock_guard<std::mutex> guard(clicksLock);
                    for (Click& c : clicks)
                        if (c.name == click.name)
                            c.tookMs = took;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    int clicked = 0;
    Clock::time_point nextClick = Clock::now();
    QTimer clickTimer;
    clickTimer.setInterval(10);
    QObject::connect(&clickTimer, &QTimer::timeout, [&] {
        if (Clock::now() < nextClick)
            return;
        const size_t channel = static_cast<size_t>(clicked % kDead);
        const std::string name = "Click " + std::to_string(clicked++);
        {
            std::lock_guard<std::mutex> guard(clicksLock);
            clicks.push_back(Click{channel, name, nextClick});
        }
        clients[channel]->SetChannelName(QString::fromStdString(name));
        nextClick += std::chrono::milliseconds(250);
    });
    // A user thread that reads every channel and the manager every 50 ms.
    std::atomic<bool> stopProbe{false};
    std::atomic<long long> longestProbeMs{0};
    std::thread probe;
    const AtScopeExit endProbe([&] {
        stopProbe = true;
        if (probe.joinable())
            probe.join();
    });

    QSignalSpy disconnected(m.clients, &ClientManager::SigDisconnected);
    const auto deadEnded = [&] {
        for (const QList<QVariant>& notice : disconnected)
            if (notice.at(0).value<ClientInterface::Ptr>() == dead)
                return true;
        return false;
    };
    std::vector<long long> connectCallMs, connectEndMs;
    std::vector<int> results;
    {
        const qemtest::SpinningThreads busy(2);
        probe = std::thread([&] {
            while (!stopProbe) {
                const Clock::time_point start = Clock::now();
                for (const ClientInterface::Ptr& client : clients) {
                    (void)client->GetServerInfo();
                    (void)client->IsConnected();
                    (void)client->GetMode();
                    (void)client->GetConnectResult();
                    (void)client->GetPlayoutClip();
                }
                (void)m.clients->FindClient(infoOf(kDead));
                (void)m.clients->GetClients();
                const long long took = since(start);
                if (took > longestProbeMs)
                    longestProbeMs = took;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        measuring = true;
        for (size_t c = 0; c < lastNotice.size(); ++c)
            lastNotice[c] = Clock::now();
        nextClick = Clock::now();
        clickTimer.start();
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(testing::Message() << "round " << round);
            disconnected.clear();
            const Clock::time_point start = Clock::now();
            const bool accepted = dead->Connect(false, true);
            connectCallMs.push_back(since(start));
            // The check's answer completes the Connect through the manager.
            EXPECT_TRUE(!accepted ||
                        WaitProcessingEvents([&] { return deadEnded(); }, static_cast<int>(stretchedMs(25000))));
            connectEndMs.push_back(since(start));
            results.push_back(dead->GetConnectResult());
            EXPECT_EQ(dead->GetConnectResult(), ClientInterface::ConnectStatusUnknown);
            EXPECT_FALSE(dead->GetCore());
            // The user's next click.
            WaitProcessingEvents([] { return false; }, 100);
        }
        // The clicks made last arrive.
        WaitProcessingEvents([&] { return false; }, 300);
        clickTimer.stop();
        WaitProcessingEvents(
            [&] {
                std::lock_guard<std::mutex> guard(clicksLock);
                return std::all_of(clicks.begin(), clicks.end(), [](const Click& c) { return c.tookMs >= 0; });
            },
            static_cast<int>(stretchedMs(3000)));
        measuring = false;
        stopProbe = true;
        probe.join();
    }
    stopWatch = true;
    watch.join();

    long long longestNoticeMs = 0, longestClickMs = 0;
    int unanswered = 0;
    for (int i = 0; i < kDead; ++i) {
        longestNoticeMs = std::max(longestNoticeMs, longestNotice[static_cast<size_t>(i)]);
        EXPECT_GT(notices[static_cast<size_t>(i)], kRounds) << "channel " << i;
    }
    for (const Click& click : clicks) {
        if (click.tookMs < 0)
            ++unanswered;
        longestClickMs = std::max(longestClickMs, click.tookMs);
    }
    std::string calls, ends;
    for (size_t r = 0; r < connectCallMs.size(); ++r) {
        calls += (r ? ", " : "") + std::to_string(connectCallMs[r]);
        ends += (r ? ", " : "") + std::to_string(connectEndMs[r]);
    }
    std::printf("dead channel: Connect calls %s ms, ended %s ms after the call; healthy channels: longest gap between "
                "two position notices %lld ms, longest click to engine %lld ms (%zu clicks, %d unanswered); longest "
                "probe %lld ms\n",
                calls.c_str(), ends.c_str(), longestNoticeMs, longestClickMs, clicks.size(), unanswered,
                longestProbeMs.load());
    RecordProperty("longest_notice_gap_ms", std::to_string(longestNoticeMs));
    RecordProperty("longest_click_ms", std::to_string(longestClickMs));
    const long long bound = stretchedMs(1000);
    EXPECT_LE(longestNoticeMs, bound);
    EXPECT_LE(longestClickMs, bound);
    EXPECT_EQ(unanswered, 0);
    EXPECT_LE(longestProbeMs.load(), bound);
    for (const long long ms : connectCallMs)
        EXPECT_LE(ms, stretchedMs(200));

    // The link is back: the channel connects.
    relay.SetOutage(false);
    QSignalSpy connected(m.clients, &ClientManager::SigConnected);
    ASSERT_TRUE(dead->Connect(false, true)) << dead->GetConnectResult();
    EXPECT_TRUE(WaitProcessingEvents([&] { return connected.count() > 0 && dead->IsConnected(); },
                                     static_cast<int>(stretchedMs(10000))));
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
    // has no engine, so its status is what refuses, once asked).
    auto next = std::make_shared<ClientInterface>(Info("127.0.0.1", 7100, 1));
    EXPECT_FALSE(clientcoretest::ConnectStarted(*next, false, true));
    EXPECT_NE(next->GetConnectResult(), ClientInterface::ConnectLimit);
    clients.push_back(std::make_shared<ClientInterface>(Info("127.0.0.1", 7011, 12)));
    emit m.clients->SigConnected(clients.back(), QDomElement());
    ASSERT_EQ(m.connections->CountConnections(false), 12);
    // Refused at once, before the engine is asked.
    EXPECT_FALSE(next->Connect(false, true));
    EXPECT_FALSE(next->IsConnecting());
    EXPECT_EQ(next->GetConnectResult(), ClientInterface::ConnectLimit);
}

}  // namespace
