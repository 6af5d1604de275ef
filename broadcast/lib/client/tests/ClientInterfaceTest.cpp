// The channel client against the test engine on loopback: admission, the
// start of its thread and worker, the busy protocol, connect and disconnect
// loops, the preview stream's restarts and the defaults without a worker.
#include "broadcast/lib/client/ClientInterface.h"

#include "broadcast/lib/client/ClientInterfaceMOS.h"
#include "broadcast/lib/preview/DecoderThread.h"

#include "broadcast/lib/worker/ClientCore.h"
#include "broadcast/lib/mos/MOSInterface.h"
#include "omek/client/OmekClient.h"
#include "testing/channel/ChannelClientSupport.h"
#include "testing/channel/ClientCoreTestSupport.h"
#include "cms/browser/core/peers/ContentProvider.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/LinkRelay.h"
#include "testing/common/TestSupport.h"

#include <QElapsedTimer>
#include <QMetaMethod>
#include <QMutex>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using bc::ClientInterface;

const std::string kNobody = "server.whois found=0,zombie=0,state=0,record=0,slave=0,speed=0,"
                            "ident.ip=\"\",ident.system=\"\",ident.user=\"\"";

// Qt's warning for a queued argument of an unregistered type fails the test.
std::atomic<int> gQueueWarnings{0};
QtMessageHandler gPreviousHandler = nullptr;
void CatchQueueWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (text.contains(QLatin1String("Cannot queue arguments")))
        ++gQueueWarnings;
    if (gPreviousHandler)
        gPreviousHandler(type, context, text);
}

// Counts the emissions of a signal in the test's thread. A signal of the
// client may be emitted in the test's thread or in the channel thread; an
// emission in the channel thread is queued to the test's thread, so the
// count is written and read in one thread only (a QSignalSpy appends in
// whichever thread emits, while the test reads it). Queued emissions are
// counted as the test's thread runs its events.
class EmissionCount : public QObject {
public:
    template <typename Signal>
    EmissionCount(const ClientInterface* sender, Signal signal)
    {
        connect(sender, signal, this, [this] { ++mCount; });
    }
    int count() const { return mCount; }
    // Runs the test thread's events until at least count emissions arrived.
    bool WaitFor(int count)
    {
        return qemtest::WaitUntil([&] {
            QCoreApplication::processEvents();
            return mCount >= count;
        });
    }

private:
    int mCount = 0;
};

struct Fixture {
    omektest::Channel channel;
    std::unique_ptr<ClientInterface> client;

    ~Fixture()
    {
        client.reset();
        EXPECT_EQ(gQueueWarnings.exchange(0), 0);
    }
    Fixture()
    {
        clientcoretest::EnsureApp();
        static const bool installed = [] {
            gPreviousHandler = qInstallMessageHandler(&CatchQueueWarnings);
            return true;
        }();
        (void)installed;
        channel.engine.SetWhoisAnswer(kNobody);
        client = std::make_unique<ClientInterface>(clientcoretest::LoopbackChannel(channel.engine));
    }
    // Connects without preview and waits for the worker's engine connection.
    bool Connected()
    {
        QSignalSpy connected(client.get(), &ClientInterface::SigConnected);
        return client->Connect(false, true) && (connected.count() > 0 || connected.wait(10000));
    }
};

TEST(ClientInterfaceConnect, StartsWorkerConnectsAndRefusesSecondConnect)
{
    Fixture f;
    QemLog::Capture log;
    EmissionCount connected(f.client.get(), &ClientInterface::SigConnected);
    EmissionCount state(f.client.get(), &ClientInterface::SigState);
    EmissionCount settings(f.client.get(), &ClientInterface::SigCoreChangeCoreSettings);
    EmissionCount presets(f.client.get(), &ClientInterface::SigPresetsChanged);
    ASSERT_TRUE(clientcoretest::ConnectStarted(*f.client, false, true));
    // The started worker gets the default preset's settings first.
    EXPECT_EQ(settings.count(), 1);
    EXPECT_EQ(presets.count(), 1);
    // A free channel is let in with the code of the check left as it was.
    EXPECT_EQ(f.client->GetConnectResult(), ClientInterface::ConnectOther);
    ASSERT_TRUE(f.client->GetCore());
    EXPECT_EQ(f.client->GetDecoder(), nullptr);
    EXPECT_EQ(f.client->GetMosDevice(), nullptr);
    EXPECT_TRUE(log.Has("Connect( tcp:127.0.0.1:" + std::to_string(f.channel.engine.Port()) + " )"));
    ASSERT_TRUE(connected.WaitFor(1));
    EXPECT_TRUE(f.client->IsConnected());
    // The worker's idle notice clears the busy bit set by the connect.
    ASSERT_TRUE(qemtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return !f.client->IsBusy();
    }));
    EXPECT_TRUE(state.WaitFor(2));

    // The channel is now held by this program: refused without force.
    EXPECT_FALSE(f.client->Connect());
    EXPECT_EQ(f.client->GetConnectResult(), ClientInterface::ConnectInUse);
    EXPECT_EQ(f.client->GetServerInfo().mState, QemCore::ServerInfo::StateConnected);
    EXPECT_EQ(f.client->GetServerInfo().mStateText, "STOP (master)");
    EXPECT_TRUE(f.client->Connect(true, true));

    f.client->Disconnect();
    EXPECT_FALSE(f.client->GetCore());
    EXPECT_FALSE(f.client->IsConnected());
    EXPECT_FALSE(f.client->IsBusy());
}

TEST(ClientInterfaceConnect, AdmissionByServiceAndChannelStatus)
{
    struct Case {
        const char* name;
        std::string whois;
        const char* channelState;
        bool ignoreInit;
        bool allowed;
        int result;
    };
    const std::string held = "server.whois found=1,zombie=0,state=1,record=0,slave=0,speed=0,"
                             "ident.ip=\"192.0.2.7\",ident.system=\"edit-3\",ident.user=\"operator\"";
    const std::string zombie = "server.whois found=1,zombie=1,state=1,record=0,slave=0,speed=0,"
                               "ident.ip=\"192.0.2.7\",ident.system=\"edit-3\",ident.user=\"operator\"";
    const Case cases[] = {
        {"free", kNobody, "state=Free", false, true, ClientInterface::ConnectOther},
        {"held by another client", held, "state=InUse", false, false, ClientInterface::ConnectInUse},
        {"zombie", zombie, "state=Zombie", false, true, ClientInterface::ConnectOther},
        {"init", kNobody, "state=Init", false, false, ClientInterface::ConnectInit},
        {"init ignored, even when held", held, "state=Init", true, true, ClientInterface::ConnectOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.channel.engine.SetWhoisAnswer(c.whois);
        f.channel.engine.SetChannelState({c.channelState});
        EXPECT_EQ(clientcoretest::ConnectStarted(*f.client, false, true, c.ignoreInit), c.allowed);
        EXPECT_EQ(f.client->GetConnectResult(), c.result);
        EXPECT_EQ(static_cast<bool>(f.client->GetCore()), c.allowed);
    }
}

// The channel thread makes its worker after the connect gave up: no worker
// is left behind, and the next connect starts a fresh run.
TEST(ClientInterfaceConnect, LateWorkerIsNotKeptAndNextConnectWorks)
{
    Fixture f;
    QemLog::Capture log;
    std::mutex mutex;
    std::condition_variable wake;
    bool hold = true;
    bool entered = false;
    f.client->SetThreadInitHook([&] {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        wake.notify_all();
        wake.wait(lock, [&] { return !hold; });
    });
    f.client->SetStartTimeout(100);
    EXPECT_FALSE(clientcoretest::ConnectStarted(*f.client, false, true));
    EXPECT_EQ(f.client->GetConnectResult(), ClientInterface::ConnectStartTimeout);
    EXPECT_TRUE(log.Has("ClientInterface() - Could not start ClientCore thread within 10 secs."));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_TRUE(entered);
        hold = false;
        wake.notify_all();
    }
    EXPECT_FALSE(f.client->GetCore());
    EXPECT_TRUE(log.HasPart("started after its connect gave up") ||
                qemtest::WaitUntil([&] { return log.HasPart("started after its connect gave up"); }));
    f.client->SetThreadInitHook(nullptr);
    f.client->SetStartTimeout(10000);
    EXPECT_TRUE(clientcoretest::ConnectStarted(*f.client, false, true));
    EXPECT_TRUE(f.client->GetCore());
}

TEST(ClientInterfaceConnect, ConnectDisconnectLoop)
{
    Fixture f;
    // Every other run with the preview decoder and the MOS device.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        QSignalSpy connected(f.client.get(), &ClientInterface::SigConnected);
        ASSERT_TRUE(f.client->Connect(false, i % 2 == 0));
        ASSERT_TRUE(connected.count() > 0 || connected.wait(10000));
        f.client->Disconnect();
        EXPECT_FALSE(f.client->GetCore());
        EXPECT_FALSE(f.client->IsBusy());
    }
}

// Disconnect returns within its bound however much the worker has still to
// do against an engine that answers every request 400 ms late: what was
// queued and not begun is dropped, never sent, and the worker, still in
// its engine's round trip after the grace, has its engine connection
// closed, so that it ends its call and its thread at once; the next
// Connect connects again.
TEST(ClientInterfaceConnect, DisconnectReturnsInTimeWhateverTheWorkerHasQueued)
{
    Fixture f;
    ASSERT_TRUE(f.Connected());
    ASSERT_TRUE(clientcoretest::ClientIdle(*f.client, [] { return true; }));
    const auto named = [&] { return clientcoretest::RequestsHolding(f.channel.engine, "Queued ").size(); };
    f.channel.engine.SetReplyDelay(std::chrono::milliseconds(400));
    for (int i = 0; i < 50; ++i)
        f.client->SetChannelName(QStringLiteral("Queued %1").arg(i));
    ASSERT_TRUE(qemtest::WaitUntil([&] { return named() > 0; }));
    QElapsedTimer took;
    took.start();
    f.client->Disconnect();
    const qint64 ms = took.elapsed();
    RecordProperty("disconnect_ms", std::to_string(ms));
    EXPECT_LT(ms, ClientInterface::kDisconnectWaitMs + 500);
    EXPECT_FALSE(f.client->GetCore());
    EXPECT_FALSE(f.client->IsConnected());
    EXPECT_FALSE(f.client->IsBusy());
    // The names sent are the one on its way when the disconnect came, and
    // at most the one the worker had begun besides.
    f.channel.engine.SetReplyDelay(std::chrono::milliseconds(0));
    ASSERT_TRUE(f.Connected());
    EXPECT_LE(named(), 2u);
    EXPECT_TRUE(f.client->IsConnected() || qemtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return f.client->IsConnected();
    }));
    f.client->Disconnect();
}

// Disconnect, then Connect at once, against an engine that takes each
// request 100 ms late and frees a channel 400 ms after it has seen its
// holder leave: the worker is in the middle of a reopen when the
// disconnect comes; its engine connection is closed after the grace, so
// Disconnect returns within its bound, and Connect neither waits for the
// old thread nor reports "in use" while the engine still names the old
// connection as the holder: it waits until the engine sees the channel
// free, and is back within about a second, round after round.
TEST(ClientInterfaceConnect, ConnectRightAfterDisconnectAgainstAnEngineThatTakesItsRequestsLate)
{
    Fixture f;
    qemtest::TestEngine& e = f.channel.engine;
    e.TrackChannelHolder(true);
    e.SetLeaveDelay(std::chrono::milliseconds(400));
    QemLog::Capture log;
    qint64 slowestConnect = 0;
    ASSERT_TRUE(f.Connected());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        ASSERT_TRUE(clientcoretest::ClientIdle(*f.client, [] { return true; }));
        const std::string name = "Round " + std::to_string(round);
        e.SetRequestDelay(std::chrono::milliseconds(100));
        f.client->SetChannelName(QString::fromStdString(name));
        ASSERT_TRUE(qemtest::WaitUntil([&] { return !clientcoretest::RequestsHolding(e, name).empty(); }));

        QElapsedTimer took;
        took.start();
        f.client->Disconnect();
        const qint64 disconnectMs = took.restart();
        EXPECT_LT(disconnectMs, ClientInterface::kDisconnectWaitMs + 300);
        const bool connected = clientcoretest::ConnectStarted(*f.client, false, true);
        const qint64 connectMs = took.elapsed();
        slowestConnect = std::max(slowestConnect, connectMs);
        EXPECT_TRUE(connected);
        EXPECT_NE(f.client->GetConnectResult(), ClientInterface::ConnectInUse);
        EXPECT_LT(connectMs, 1500);
        ASSERT_TRUE(connected);
        e.SetRequestDelay(std::chrono::milliseconds(0));
        ASSERT_TRUE(clientcoretest::WaitProcessingEvents([&] { return f.client->IsConnected(); }));
    }
    RecordProperty("slowest_connect_ms", std::to_string(slowestConnect));
    // The engine named the old connection when it was asked first.
    EXPECT_TRUE(log.HasPart("waiting for it to see the channel free"));
    EXPECT_FALSE(log.HasPart("did not see the channel free in time"));
    f.client->Disconnect();
}

// Disconnect, then Connect at once, while the worker waits on its engine:
// in a change to ingest or of the output raster, which ends in a wait for
// the reference lock (this engine answers each request 400 ms late and
// never reports the lock), or for the answer to its poll (the engine holds
// it). The Disconnect ends the worker's engine connection after its grace,
// and with it every wait of the worker: the Connect connects, in about the
// time a first Connect takes. The connection the user ended is never
// reported lost, and nothing the old worker sent reaches the interface
// once the new worker is there.
TEST(ClientInterfaceConnect, ConnectRightAfterDisconnectWhileTheWorkerWaitsOnItsEngine)
{
    enum class Wait { SyncLock, Poll };
    struct Case {
        const char* name;
        Wait wait;
        std::function<void(ClientInterface&)> command;
    };
    const Case cases[] = {
        {"ingest mode", Wait::SyncLock, [](ClientInterface& c) { c.SetIngestMode(); }},
        {"output raster",
         Wait::SyncLock,
         [](ClientInterface& c) {
             bc::ChannelSettings output = c.GetOutputSettings();
             const auto& rasters = output.GetRasterList().rasters;
             for (const auto& raster : rasters)
                 if (QString::fromStdString(raster.second.name) != output.GetRaster()) {
                     output.SetRaster(QString::fromStdString(raster.second.name));
                     break;
                 }
             c.ChangeOutputSettings(output);
         }},
        {"poll in flight", Wait::Poll, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        qemtest::TestEngine& e = f.channel.engine;
        // How long a Connect takes to start its worker while nothing is
        // left of a worker before.
        QSignalSpy first(f.client.get(), &ClientInterface::SigConnected);
        QElapsedTimer quiet;
        quiet.start();
        ASSERT_TRUE(clientcoretest::ConnectStarted(*f.client, false, true));
        const qint64 quietConnectMs = quiet.elapsed();
        ASSERT_TRUE(first.count() > 0 || first.wait(10000));
        ASSERT_TRUE(clientcoretest::ClientIdle(*f.client, [] { return true; }));
        EmissionCount lost(f.client.get(), &ClientInterface::SigLostServerConnection);
        if (c.wait == Wait::SyncLock) {
            // The worker has begun the command (the engine has its first
            // request besides the polls): the Disconnect comes while it
            // waits for the engine's answers, and the wait for the lock
            // follows once its connection is ended.
            const auto commandRequests = [&] {
                const std::vector<std::string> all = e.Requests();
                return std::count_if(all.begin(), all.end(),
                                     [](const std::string& r) { return r.find("gettl") == std::string::npos; });
            };
            e.SetReplyDelay(std::chrono::milliseconds(400));
            const auto before = commandRequests();
            c.command(*f.client);
            ASSERT_TRUE(qemtest::WaitUntil([&] { return commandRequests() > before; }));
        } else {
            // A poll whose answer the engine holds: the next one after the
            // stall, or one the engine had just taken when it began to stall
            // (then no other comes while the worker waits for its answer).
            e.StallReplies(true);
            const size_t polled = clientcoretest::RequestsHolding(e, "gettl").size();
            qemtest::WaitUntil([&] { return clientcoretest::RequestsHolding(e, "gettl").size() > polled; },
                               qemtest::Stretched(std::chrono::seconds(2)));
        }
        QElapsedTimer took;
        took.start();
        f.client->Disconnect();
        const qint64 disconnectMs = took.restart();
        e.StallReplies(false);
        e.SetReplyDelay(std::chrono::milliseconds(0));
        QSignalSpy connected(f.client.get(), &ClientInterface::SigConnected);
        // What the old worker sent before it ended is delivered before the
        // Connect, if anywhere: not one disconnect reaches the interface
        // once the Connect began.
        EmissionCount disconnected(f.client.get(), &ClientInterface::SigDisconnected);
        const bool started = clientcoretest::ConnectStarted(*f.client, false, true);
        const qint64 connectMs = took.elapsed();
        RecordProperty(std::string(c.name) + " disconnect_ms", std::to_string(disconnectMs));
        RecordProperty(std::string(c.name) + " connect_ms", std::to_string(connectMs));
        EXPECT_TRUE(started) << f.client->GetConnectResult();
        EXPECT_NE(f.client->GetConnectResult(), ClientInterface::ConnectStartTimeout);
        EXPECT_LT(disconnectMs, ClientInterface::kDisconnectWaitMs + 300);
        // The old worker's thread had ended: nothing was waited for.
        EXPECT_LE(connectMs, 4 * quietConnectMs + 300) << "quiet: " << quietConnectMs << " ms";
        ASSERT_TRUE(started);
        ASSERT_TRUE(connected.count() > 0 || connected.wait(10000));
        ASSERT_TRUE(clientcoretest::ClientIdle(*f.client, [&] { return f.client->IsConnected(); }));
        const size_t polled = clientcoretest::RequestsHolding(e, "gettl").size();
        ASSERT_TRUE(clientcoretest::WaitProcessingEvents(
            [&] { return clientcoretest::RequestsHolding(e, "gettl").size() > polled + 2; }));
        EXPECT_EQ(disconnected.count(), 0);
        EXPECT_EQ(lost.count(), 0);
        EXPECT_TRUE(f.client->IsConnected());
        f.client->Disconnect();
    }
}

// A dead link (a relay that forwards nothing and answers no new connection,
// as a link that went down does): the user's Disconnect returns within its
// bound, and so does the handling of the lost connection (the relay cuts
// the worker's connection besides). The status client made then connects
// only at its first query, so nothing waits on the link, and the caller's
// event loop goes round at least every 100 ms outside the Disconnect call.
// With preview: the decoder whose stream open hangs on the link ends off
// the caller's thread. Once the link is back, Connect works again.
TEST(ClientInterfaceConnect, OnADeadLinkDisconnectAndTheLostConnectionReturnWithinTheBound)
{
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "the link cut the worker's connection" : "the link holds the worker's connection");
        Fixture f;
        qemtest::LinkRelay relay(f.channel.engine.Port());
        ASSERT_TRUE(relay.Start());
        QemCore::ServerInfo info = clientcoretest::LoopbackChannel(f.channel.engine);
        info.mPort = relay.Port();
        f.client = std::make_unique<ClientInterface>(info);
        f.client->SetStreamRetryDelay(100);
        QSignalSpy connected(f.client.get(), &ClientInterface::SigConnected);
        ASSERT_TRUE(f.client->Connect(false, false));
        ASSERT_TRUE(connected.count() > 0 || connected.wait(10000));
        ASSERT_NE(f.client->GetDecoder(), nullptr);
        ASSERT_TRUE(clientcoretest::ClientIdle(*f.client, [&] { return f.client->IsConnected(); }));

        // The caller's event loop: the longest time between two turns of a
        // 5 ms timer, outside the Disconnect call.
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.elapsed(), longest = 0;
        bool unmeasured = false;
        QTimer turn;
        turn.setInterval(5);
        QObject::connect(&turn, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            if (!unmeasured)
                longest = std::max(longest, now - last);
            last = now;
        });
        turn.start();

        EmissionCount disconnected(f.client.get(), &ClientInterface::SigDisconnected);
        // (The relay's own set-up of the outage, on this thread, is not
        // measured.)
        unmeasured = true;
        relay.SetOutage(true);
        last = clock.elapsed();
        unmeasured = false;
        if (cut) {
            relay.CutConnections();
            ASSERT_TRUE(clientcoretest::WaitProcessingEvents([&] { return disconnected.count() > 0; }))
                << "the worker saw its connection end";
        }
        // The loop runs on a while (the handling of the lost connection,
        // the decoder's stream lost and opened again on the dead link).
        const qint64 dead = clock.elapsed();
        clientcoretest::WaitProcessingEvents([&] { return clock.elapsed() > dead + 1500; }, 3000);
        QElapsedTimer took;
        took.start();
        unmeasured = true;
        f.client->Disconnect();
        const qint64 disconnectMs = took.elapsed();
        last = clock.elapsed();
        unmeasured = false;
        // After the Disconnect the loop turns on, the link still dead.
        clientcoretest::WaitProcessingEvents([&] { return took.elapsed() > disconnectMs + 500; }, 2000);
        RecordProperty(cut ? "cut disconnect_ms" : "held disconnect_ms", std::to_string(disconnectMs));
        std::printf("%s: Disconnect %lld ms, the event loop's longest gap outside it %lld ms\n",
                    cut ? "cut" : "held", static_cast<long long>(disconnectMs), static_cast<long long>(longest));
        EXPECT_LE(disconnectMs, ClientInterface::kDisconnectWaitMs + qemtest::Stretched(std::chrono::milliseconds(100)).count());
        if (!qemtest::kUnderThreadSanitizer)
            EXPECT_LE(longest, qemtest::Stretched(std::chrono::milliseconds(100)).count());
        EXPECT_FALSE(f.client->GetCore());
        EXPECT_EQ(f.client->GetDecoder(), nullptr);

        relay.SetOutage(false);
        EXPECT_TRUE(f.Connected());
        f.client->Disconnect();
        f.client.reset();
        EXPECT_TRUE(bc::DecoderThread::WaitForRetirements(5000));
    }
}

// The status queries of a channel without a worker run one at a time and
// hold nothing the user's calls take: threads that refresh the channel all
// at once, beside busy threads, against an engine that takes 200 ms over
// each request, never have two queries at the engine together and each
// gets the engine's answer, while this thread reads the channel and
// disconnects it (which replaces the status client) at once.
TEST(ClientInterfaceStatus, QueriesRunOneAtATimeAndHoldNoUserCall)
{
    Fixture f;
    qemtest::TestEngine& e = f.channel.engine;
    std::atomic<int> inFlight{0}, most{0}, whois{0};
    const auto slowly = [&](const std::string& line, bool counted) {
        return [&, line, counted](qemtest::EngineSession& session, const std::string&) {
            const int now = ++inFlight;
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            --inFlight;
            if (counted)
                ++whois;
            session.Reply({line});
        };
    };
    e.SetCommand("#COMMAND=state", slowly("1 0 25 -1", false));
    e.SetCommand("#COMMAND=server whois=-1", slowly(kNobody, true));

    const qemtest::SpinningThreads busy(2);
    constexpr int kThreads = 3, kRounds = 2;
    std::atomic<int> answered{0}, started{0}, finished{0};
    std::vector<std::thread> refreshers;
    for (int t = 0; t < kThreads; ++t)
        refreshers.emplace_back([&] {
            ++started;
            for (int round = 0; round < kRounds; ++round)
                if (f.client->RefreshServerInfo().mState == QemCore::ServerInfo::StateNotFound)
                    ++answered;
            ++finished;
        });
    ASSERT_TRUE(qemtest::WaitUntil([&] { return started == kThreads && inFlight > 0; }));
    qint64 slowestUs = 0;
    bool disconnected = false;
    while (finished < kThreads) {
        QElapsedTimer took;
        took.start();
        (void)f.client->GetServerInfo();
        (void)f.client->IsConnected();
        (void)f.client->GetCore();
        if (!disconnected && whois >= 2) {
            f.client->Disconnect();
            disconnected = true;
        }
        slowestUs = std::max(slowestUs, took.nsecsElapsed() / 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (std::thread& thread : refreshers)
        thread.join();
    EXPECT_TRUE(disconnected);
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(answered.load(), kThreads * kRounds);
    EXPECT_EQ(whois.load(), kThreads * kRounds);
    EXPECT_LT(slowestUs, qemtest::Stretched(std::chrono::milliseconds(100)).count() * 1000);
}

// Over a link that answers no new connection the status client gives up
// within its own connect time-out, not the engine client's receive time-out
// (10 s), and the failed query is the channel's status; once the link is
// back the next refresh asks through a new client.
TEST(ClientInterfaceStatus, AQueryOverALinkThatAnswersNoConnectionFailsWithinTheStatusConnectTimeout)
{
    Fixture f;
    qemtest::LinkRelay relay(f.channel.engine.Port());
    ASSERT_TRUE(relay.Start());
    QemCore::ServerInfo info = clientcoretest::LoopbackChannel(f.channel.engine);
    info.mPort = relay.Port();
    f.client = std::make_unique<ClientInterface>(info);
    relay.SetOutage(true);
    QemLog::Capture log;
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(f.client->RefreshServerInfo().mState, QemCore::ServerInfo::StateQueryFailed);
    const qint64 ms = took.elapsed();
    EXPECT_GE(ms, ClientInterface::kStatusConnectMs - 100);
    EXPECT_LE(ms, ClientInterface::kStatusConnectMs + qemtest::Stretched(std::chrono::milliseconds(1000)).count());
    EXPECT_TRUE(log.HasPart("within the time-out (" + std::to_string(ClientInterface::kStatusConnectMs) + " ms)"));
    relay.SetOutage(false);
    EXPECT_EQ(f.client->RefreshServerInfo().mState, QemCore::ServerInfo::StateNotFound);
}

// The wait for the engine to see the channel free is for this client's own
// last connection only, and bounded: a channel another client holds is
// refused at once, also right after a disconnect of this client; one the
// engine goes on naming this client's old connection for (its answer to
// that connection held) is refused once kLeaveWaitMs have passed since the
// disconnect, with the reason logged.
TEST(ClientInterfaceConnect, AChannelInUseIsWaitedForOnlyWhileTheEngineNamesOurLastConnection)
{
    enum class Before { Nothing, OwnDisconnect, OwnDisconnectNeverSeen };
    struct Case {
        const char* name;
        Before before;
        bool otherHolds;
    };
    const Case cases[] = {
        {"another client holds it", Before::Nothing, true},
        {"another client took it after our disconnect", Before::OwnDisconnect, true},
        {"the engine never sees our last connection leave", Before::OwnDisconnectNeverSeen, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        qemtest::TestEngine& e = f.channel.engine;
        e.TrackChannelHolder(true);
        int held = -1;
        if (c.before != Before::Nothing) {
            ASSERT_TRUE(f.Connected());
            ASSERT_TRUE(clientcoretest::ClientIdle(*f.client, [] { return true; }));
            if (c.before == Before::OwnDisconnectNeverSeen) {
                // The worker's connection holds the channel and gets no
                // answer any more: the worker's stop on the disconnect
                // waits for one, and the engine, still answering it, never
                // sees the connection close.
                held = e.HolderConnection();
                ASSERT_GE(held, 0);
                e.StallConnection(held, true);
            }
            f.client->Disconnect();
        }
        std::unique_ptr<OmekClient> other;
        if (c.otherHolds) {
            other = std::make_unique<OmekClient>(e.TcpAddress().c_str());
            ASSERT_TRUE(other->Identify("192.0.2.7", "edit-3", "operator"));
        }
        QemLog::Capture log;
        QElapsedTimer took;
        took.start();
        EXPECT_FALSE(clientcoretest::ConnectStarted(*f.client, false, true));
        const qint64 ms = took.elapsed();
        EXPECT_EQ(f.client->GetConnectResult(), ClientInterface::ConnectInUse);
        EXPECT_FALSE(f.client->GetCore());
        if (c.otherHolds) {
            // Right after the disconnect the engine may name the old
            // connection first; the other client's is not waited for.
            EXPECT_EQ(f.client->GetServerInfo().mIdentSystem, "edit-3");
            EXPECT_LT(ms, 1000);
            if (c.before == Before::Nothing) {
                EXPECT_FALSE(log.HasPart("waiting for it to see the channel free"));
            }
        } else {
            EXPECT_GE(ms, ClientInterface::kLeaveWaitMs - 300);
            EXPECT_LT(ms, ClientInterface::kLeaveWaitMs + 1500);
            EXPECT_TRUE(log.HasPart("waiting for it to see the channel free"));
            EXPECT_TRUE(log.HasPart("The engine did not see the channel free in time after this client's disconnect."));
            // Once the engine sees the old connection gone, the channel is
            // free again.
            e.StallConnection(held, false);
            ASSERT_TRUE(qemtest::WaitUntil([&] {
                return f.client->RefreshServerInfo().mState == QemCore::ServerInfo::StateNotFound;
            }));
            EXPECT_TRUE(f.Connected());
            f.client->Disconnect();
        }
    }
}

// The client is the worker's one owner: it makes and destroys the worker on
// the worker's thread. A thread that holds the worker's handle, reading and
// queueing through it all along beside busy threads, keeps neither the
// worker alive nor its destruction, which runs on the worker's thread, not
// on the thread that drops the last handle; the handle then answers from
// the worker's last snapshot and queues nothing.
TEST(ClientInterfaceWorker, DestroyedOnItsOwnThreadWhoeverDropsTheLastHandle)
{
    Fixture f;
    ASSERT_TRUE(f.Connected());
    std::shared_ptr<bc::ClientCoreHandle> handle = f.client->GetCore();
    std::mutex lock;
    QThread* workerThread = nullptr;
    QThread* destroyedOn = nullptr;
    ASSERT_TRUE(clientcoretest::OnWorker(handle, [&](bc::ClientCore& worker) {
        workerThread = QThread::currentThread();
        QObject::connect(&worker, &QObject::destroyed, [&] {
            std::lock_guard<std::mutex> guard(lock);
            destroyedOn = QThread::currentThread();
        });
    }));
    std::atomic<bool> release{false};
    std::atomic<int> queued{0};
    bool refusedAtTheEnd = false;
    bool disconnectedAtTheEnd = false;
    std::thread holder([&, held = std::move(handle)]() mutable {
        while (!release) {
            (void)held->GetSnapshot();
            if (held->Post([](bc::ClientCore&) {}))
                ++queued;
            std::this_thread::yield();
        }
        disconnectedAtTheEnd = !held->GetSnapshot()->connected;
        refusedAtTheEnd = !held->Post([](bc::ClientCore&) {});
        held.reset();
    });
    {
        const qemtest::SpinningThreads busy;
        ASSERT_TRUE(qemtest::WaitUntil([&] { return queued.load() > 0; }));
        f.client->Disconnect();
        EXPECT_TRUE(qemtest::WaitUntil([&] {
            std::lock_guard<std::mutex> guard(lock);
            return destroyedOn != nullptr;
        }));
    }
    release = true;
    holder.join();
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(destroyedOn, workerThread);
    EXPECT_NE(destroyedOn, QThread::currentThread());
    EXPECT_TRUE(disconnectedAtTheEnd);
    EXPECT_TRUE(refusedAtTheEnd);
}

TEST(ClientInterfacePreview, TenRestartsThenTheMessage)
{
    Fixture f;
    f.client->SetStreamRetryDelay(60000);
    ASSERT_TRUE(clientcoretest::ConnectStarted(*f.client, false, false));
    ASSERT_NE(f.client->GetDecoder(), nullptr);
    ASSERT_NE(f.client->GetMosDevice(), nullptr);
    QSignalSpy messages(f.client.get(), &ClientInterface::SigMessage);
    for (int i = 0; i < 10; ++i)
        f.client->SlotStreamingError();
    EXPECT_EQ(f.client->GetStreamRetries(), 10);
    EXPECT_EQ(messages.count(), 0);
    f.client->SlotStreamingError();
    ASSERT_EQ(messages.count(), 1);
    const auto message = messages.at(0).at(0).value<QemCore::MessageDialogHelper>();
    EXPECT_EQ(message.GetCaption(), "Streaming error");
    EXPECT_EQ(message.GetText(), "The streaming could not be started!");
    f.client->SlotStreamingEstablished();
    EXPECT_EQ(f.client->GetStreamRetries(), 0);
    f.client->Disconnect();
    EXPECT_EQ(f.client->GetDecoder(), nullptr);
    EXPECT_EQ(f.client->GetMosDevice(), nullptr);
}

TEST(ClientInterfaceAccessors, DefaultsWithoutWorker)
{
    Fixture f;
    EXPECT_DOUBLE_EQ(f.client->GetAspectRatio(), 1.7777777777777777);
    EXPECT_EQ(f.client->GetMode(), 0u);
    EXPECT_FALSE(f.client->IsConnected());
    EXPECT_FALSE(f.client->IsPlayOut());
    EXPECT_FALSE(f.client->HasCore());
    EXPECT_FALSE(f.client->IsShuttling());
    EXPECT_EQ(f.client->GetRecordSettings().mKind, bc::RecordSettings::Record);
    EXPECT_TRUE(f.client->GetRecordClip() == bc::ClipParameter());
    EXPECT_TRUE(f.client->GetIngestSettings() == bc::IngestSettings());
    EXPECT_FALSE(f.client->GatherLogs(QStringLiteral("logs.zip")));
    EXPECT_EQ(f.client->AddImportedPlaylist(nullptr, "Tape", "tape"), -1);
}

}  // namespace

namespace {

// ---- Commands

TEST(ClientInterfaceCommands, ModeSettersWithoutWorker)
{
    struct Case {
        const char* name;
        std::function<void(ClientInterface&)> set;
        bc::Mode_t word;  // 0: nothing is sent
    };
    const Case cases[] = {
        {"play-out", [](ClientInterface& c) { c.SetPlayOutMode(); }, 0x1},
        {"play-out, Ostrel control", [](ClientInterface& c) { c.SetPlayOutMode(true); }, 0x101},
        {"play-out, VTR control", [](ClientInterface& c) { c.SetPlayOutMode(false); }, 0x201},
        {"ingest, VTR control", [](ClientInterface& c) { c.SetIngestMode(true); }, 0x202},
        {"ingest, Ostrel control", [](ClientInterface& c) { c.SetIngestMode(false); }, 0x102},
        {"transcode", [](ClientInterface& c) { c.SetTranscodeMode(); }, 0x5},
        {"play after write", [](ClientInterface& c) { c.SetPaWMode(); }, 0x901},
        {"MOS control", [](ClientInterface& c) { c.SetMOSControlMode(true); }, 0x2000400},
        {"MOS control off", [](ClientInterface& c) { c.SetMOSControlMode(false); }, 0},
        {"VDCP", [](ClientInterface& c) { c.SetVDCPMode(); }, 0x80},
        {"field step", [](ClientInterface& c) { c.SetFieldStepMode(true); }, 0x200000},
        {"set mode without worker", [](ClientInterface& c) { c.SetMode(0x2); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        QSignalSpy mode(f.client.get(), &ClientInterface::SigCoreChangeMode);
        QSignalSpy idle(f.client.get(), &ClientInterface::SigCoreNotifyIdle);
        c.set(*f.client);
        if (c.word == 0) {
            EXPECT_EQ(mode.count(), 0);
            EXPECT_FALSE(f.client->IsBusy());
        } else {
            ASSERT_EQ(mode.count(), 1);
            EXPECT_EQ(mode.at(0).at(0).toUInt(), c.word);
            EXPECT_EQ(idle.count(), 1);
            EXPECT_TRUE(f.client->IsBusy());
        }
    }
    // The pure forms only compute: a fresh channel's word gains only 0x800
    // from play after write's rule, clip mode keeps its bit beside list.
    const bc::Mode_t fresh = 0x1 | 0x10 | 0x100 | 0x1000 | 0x10000 | 0x1000000;
    EXPECT_EQ(ClientInterface::SetMOSControlMode(fresh, true), fresh | 0x2000400);
    EXPECT_EQ(ClientInterface::SetSlaveMode(fresh), (fresh & ~0x10u) | 0x20);
    EXPECT_EQ(ClientInterface::SetListMode(fresh), (fresh & ~0x1000000u) | 0x2000000);
}

TEST(ClientInterfaceCommands, GotosCoalesceAndVtrSpeedsAreShared)
{
    Fixture f;
    QSignalSpy gotos(f.client.get(), &ClientInterface::SigCoreGoto);
    f.client->Goto(10);
    f.client->Goto(20);
    f.client->Goto(30);
    ASSERT_EQ(gotos.count(), 1);
    EXPECT_EQ(gotos.at(0).at(0).toInt(), 10);
    QMetaObject::invokeMethod(f.client.get(), "OnGotoDone", Q_ARG(int, 10));
    ASSERT_EQ(gotos.count(), 2);
    EXPECT_EQ(gotos.at(1).at(0).toInt(), 30);
    QMetaObject::invokeMethod(f.client.get(), "OnGotoDone", Q_ARG(int, 30));
    EXPECT_EQ(gotos.count(), 2);
    f.client->Goto(40);
    EXPECT_EQ(gotos.count(), 3);

    QSignalSpy jog(f.client.get(), &ClientInterface::SigCoreVtrJog);
    QSignalSpy shuttle(f.client.get(), &ClientInterface::SigCoreVtrShuttle);
    f.client->VtrJog(0.0);  // equal to the speed after construction
    f.client->VtrJog(0.5);
    f.client->VtrJog(0.5);
    f.client->VtrShuttle(0.5);
    EXPECT_EQ(jog.count(), 1);
    EXPECT_EQ(shuttle.count(), 0);
    f.client->VtrShuttle(-1.0);
    EXPECT_EQ(shuttle.count(), 1);

    QSignalSpy steps(f.client.get(), &ClientInterface::SigCoreVtrStep);
    f.client->VtrStep(1.0);
    f.client->VtrStep(1.0);
    EXPECT_EQ(steps.count(), 1);
    QMetaObject::invokeMethod(f.client.get(), "OnVtrStepDone");
    f.client->VtrStep(1.0);
    EXPECT_EQ(steps.count(), 2);

    // A record clip made with the channel's own start: timecode -1, type 6.
    QSignalSpy create(f.client.get(), &ClientInterface::SigCoreCreate);
    f.client->Create(bc::ClipParameter(), bc::RecordSettings(bc::RecordSettings::Record));
    f.client->Create(bc::ClipParameter(), bc::RecordSettings(bc::RecordSettings::Record), 900);
    ASSERT_EQ(create.count(), 2);
    EXPECT_EQ(create.at(0).at(2).toInt(), -1);
    ASSERT_STREQ(create.at(0).at(3).typeName(), "OmekTcType");
    EXPECT_EQ(*static_cast<const OmekTcType*>(create.at(0).at(3).constData()), OmekTcType(6));
    EXPECT_EQ(create.at(1).at(2).toInt(), 900);
    EXPECT_TRUE(f.client->IsBusy());
    QMetaObject::invokeMethod(f.client.get(), "OnCoreIdle");

    // The short forms fill in their defaults.
    QSignalSpy sort(f.client.get(), &ClientInterface::SigCoreSortPlaylist);
    QSignalSpy insert(f.client.get(), &ClientInterface::SigCoreInsertClipsToPlaylist);
    QSignalSpy current(f.client.get(), &ClientInterface::SigCoreSetCurrentPlaylistClip);
    f.client->SortPlaylist(bc::Playlist::ReelName);
    f.client->AppendClipsToPlaylist({QStringLiteral("/media/a.mxf")});
    f.client->SetCurrentPlaylistClip(3);
    ASSERT_EQ(sort.count(), 1);
    EXPECT_TRUE(sort.at(0).at(1).toBool());
    ASSERT_EQ(insert.count(), 1);
    EXPECT_EQ(insert.at(0).at(1).toInt(), -1);
    ASSERT_EQ(current.count(), 1);
    EXPECT_EQ(current.at(0).at(0).toInt(), 3);
    EXPECT_EQ(current.at(0).at(1).toInt(), 0);
    QMetaObject::invokeMethod(f.client.get(), "OnCoreIdle");

    QSignalSpy forward(f.client.get(), &ClientInterface::SigCoreFrameForward);
    f.client->StepForwardFast();
    f.client->StepForward();
    ASSERT_EQ(forward.count(), 2);
    EXPECT_EQ(forward.at(0).at(0).toInt(), 5);
    EXPECT_EQ(forward.at(1).at(0).toInt(), 1);
    EXPECT_FALSE(f.client->IsBusy());
}

// Commands reach the worker through the wiring and change its state.
TEST(ClientInterfaceCommands, ReachTheWorker)
{
    Fixture f;
    QSignalSpy connected(f.client.get(), &ClientInterface::SigConnected);
    ASSERT_TRUE(f.client->Connect(false, true));
    ASSERT_TRUE(connected.count() > 0 || connected.wait(10000));
    QSignalSpy modeChanged(f.client.get(), &ClientInterface::SigModeChanged);
    f.client->SetIngestMode();
    ASSERT_TRUE(qemtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return f.client->IsIngestMode() && !f.client->IsBusy();
    }));
    EXPECT_FALSE(f.client->IsPlayOut());
    f.client->SetPlayOutMode();
    ASSERT_TRUE(qemtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return f.client->IsPlayOut();
    }));
    EXPECT_TRUE(f.client->EnforceDestructiveOmekAndDriverAudioQueueReset());
    f.client->Disconnect();
    EXPECT_FALSE(f.client->EnforceDestructiveOmekAndDriverAudioQueueReset());
}

}  // namespace

namespace {

TEST(ClientInterfaceCommands, ProjectViewHeadersAndPlaylistFiles)
{
    Fixture f;
    QSignalSpy settings(f.client.get(), &ClientInterface::SigSettingsChanged);
    f.client->SetViewMode(bc::GuiLayoutSettings::ListView);
    EXPECT_EQ(settings.count(), 1);
    EXPECT_EQ(f.client->Project().mCurrentSettings.mGuiLayout.mPlaylistViewMode, bc::GuiLayoutSettings::ListView);

    bc::Playlist::HeaderConfig config;
    config.mWidth[0] = 77;
    f.client->SetHeaderConfig(config, 0x402);  // only the low byte counts: ingest
    EXPECT_EQ(f.client->Project().mHeaderConfigs[1].mWidth[0], 77);
    EXPECT_NE(f.client->Project().mHeaderConfigs[0].mWidth[0], 77);

    qemtest::TempDir dir;
    ASSERT_TRUE(qemtest::WriteFile(dir.File("broken.xml"), "<playlist"));
    const QStringList before = f.client->GetPlaylistNames();
    EXPECT_EQ(f.client->LoadPlaylistFile(QString::fromStdString(dir.File("missing.xml")), "A"), -1);
    EXPECT_EQ(f.client->LoadPlaylistFile(QString::fromStdString(dir.File("broken.xml")), "A"), -1);
    EXPECT_EQ(f.client->GetPlaylistNames(), before);

    QSignalSpy peaks(f.client.get(), &ClientInterface::SigAudioPeaks);
    f.client->SetAudioPeaks(QemCore::AudioPeaks());
    EXPECT_EQ(peaks.count(), 0);  // relayed from the interface's own thread
    EXPECT_TRUE(peaks.wait(5000));
}

}  // namespace

namespace {

// ---- Wiring

// The worker slot a client signal reaches: On and the rest of the signal's
// name, but for the pairs that name their slot otherwise; empty for the
// signals of the client's users.
QByteArray WorkerSlotFor(const QByteArray& signal)
{
    static const QMap<QByteArray, QByteArray> renamed = {
        {"SigCoreAutoDetect", "OnAutoDetectRaster"},     {"SigCoreOpen", "OnOpenClip"},
        {"SigCoreCreate", "OnCreateClip"},               {"SigCoreClose", "OnCloseClip"},
        {"SigCorePlay", "OnStartPlay"},                  {"SigCorePlayBackwards", "OnStartPlayBackwards"},
        {"SigCoreRecord", "OnStartRecord"},              {"SigCoreTranscode", "OnStartTranscode"},
        {"SigCoreStop", "OnAbortPressed"},               {"Signal_OnConfig", "Slot_OnConfig"},
        {"Signal_OnBrowsedTo", "Slot_OnBrowsedTo"},
    };
    if (renamed.contains(signal))
        return renamed.value(signal);
    if (signal == "SigCoreSettingsChangedDone")  // the users' notice
        return QByteArray();
    if (signal.startsWith("SigCore"))
        return "On" + signal.mid(7);
    if (signal == "SigSetSelectedPlaylistClipsOffline" || signal == "SigAdjustPlaylistClipsTc" ||
        signal == "SigResetPlaylistClipsSpeed")
        return "On" + signal.mid(3);
    return QByteArray();
}

bool HasMethodNamed(const QMetaObject& meta, const QByteArray& name)
{
    for (int i = 0; i < meta.methodCount(); ++i)
        if (meta.method(i).name() == name)
            return true;
    return false;
}

// The signals a class declares itself.
std::vector<QMetaMethod> OwnSignals(const QMetaObject& meta)
{
    std::vector<QMetaMethod> result;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        if (meta.method(i).methodType() == QMetaMethod::Signal)
            result.push_back(meta.method(i));
    return result;
}

// Emits a signal with a default value of each argument type; every type
// must be registered, or a queued connection could not carry it.
// QMetaType::create default-initialises: a bool, number or enumeration
// would hold whatever the heap held, so such a type (one that needs no
// construction) starts from zero bytes.
void EmitWithDefaults(QObject* object, const QMetaMethod& signal)
{
    std::vector<std::pair<int, void*>> values;
    QGenericArgument arguments[10];
    for (int i = 0; i < signal.parameterCount(); ++i) {
        const int type = signal.parameterType(i);
        ASSERT_NE(type, QMetaType::UnknownType) << signal.methodSignature().constData() << " argument " << i;
        void* value = QMetaType::create(type);
        if (!(QMetaType::typeFlags(type) & QMetaType::NeedsConstruction))
            std::memset(value, 0, static_cast<std::size_t>(QMetaType::sizeOf(type)));
        values.emplace_back(type, value);
        arguments[i] = QGenericArgument(QMetaType::typeName(type), value);
    }
    EXPECT_TRUE(signal.invoke(object, Qt::DirectConnection, arguments[0], arguments[1], arguments[2], arguments[3],
                              arguments[4], arguments[5], arguments[6], arguments[7], arguments[8], arguments[9]))
        << signal.methodSignature().constData();
    for (const auto& value : values)
        QMetaType::destroy(value.first, value.second);
}

// Every client signal whose worker slot exists is connected to it, every
// worker signal to the client, and every one carries its arguments across
// the threads (a "Cannot queue arguments" warning fails the fixture).
TEST(ClientInterfaceWiring, EveryCoreSignalReachesItsSlot)
{
    Fixture f;
    QSignalSpy connected(f.client.get(), &ClientInterface::SigConnected);
    ASSERT_TRUE(f.client->Connect(false, true));
    ASSERT_TRUE(connected.count() > 0 || connected.wait(10000));
    const std::shared_ptr<bc::ClientCoreHandle> handle = f.client->GetCore();
    bc::ClientCore* const core = clientcoretest::WorkerObject(handle);
    ASSERT_TRUE(core);
    auto onWorker = [&](const std::function<void()>& run) {
        clientcoretest::OnWorker(handle, [&](bc::ClientCore&) { run(); });
    };
    onWorker([&] { core->SetSleepFunction([](int) {}); });

    const std::vector<QMetaMethod> clientSignals = OwnSignals(ClientInterface::staticMetaObject);
    const std::vector<QMetaMethod> coreSignals = OwnSignals(bc::ChannelNotices::staticMetaObject);
    // Client to worker, queued into the channel thread. Connect and
    // disconnect would end the test's connection: only their types count.
    for (const QMetaMethod& signal : clientSignals) {
        if (WorkerSlotFor(signal.name()).isEmpty())
            continue;
        SCOPED_TRACE(signal.methodSignature().constData());
        if (signal.name() == "SigCoreConnect" || signal.name() == "SigCoreDisconnect") {
            for (int i = 0; i < signal.parameterCount(); ++i)
                EXPECT_NE(signal.parameterType(i), QMetaType::UnknownType);
            continue;
        }
        EmitWithDefaults(f.client.get(), signal);
    }
    onWorker([] {});  // the worker has run everything queued before
    // Worker to client, emitted in the channel thread. Its reconnect stays
    // inside the worker.
    onWorker([&] {
        for (const QMetaMethod& signal : coreSignals)
            if (signal.name() != "SigReconnect")
                EmitWithDefaults(core, signal);
    });
    QCoreApplication::processEvents();

    for (const QMetaMethod& signal : clientSignals) {
        const QByteArray slot = WorkerSlotFor(signal.name());
        if (slot.isEmpty())
            continue;
        // A command the user can give must reach the worker.
        EXPECT_TRUE(HasMethodNamed(bc::ClientCore::staticMetaObject, slot))
            << signal.methodSignature().constData() << ": the worker has no slot " << slot.constData();
        const QByteArray signature = "2" + signal.methodSignature();
        EXPECT_TRUE(QObject::disconnect(f.client.get(), signature.constData(), core, nullptr))
            << signal.methodSignature().constData() << " does not reach " << slot.constData();
    }
    for (const QMetaMethod& signal : coreSignals) {
        if (signal.name() == "SigReconnect")
            continue;
        const QByteArray signature = "2" + signal.methodSignature();
        EXPECT_TRUE(QObject::disconnect(core, signature.constData(), f.client.get(), nullptr))
            << signal.methodSignature().constData() << " is not relayed";
    }
    EXPECT_EQ(gQueueWarnings.load(), 0);
    f.client->Disconnect();
    EXPECT_FALSE(f.client->GetCore());
}

// The normalised signature of name with the parameter types of method.
QByteArray SignatureWith(const char* name, const QMetaMethod& method)
{
    return QByteArray(name) + '(' + method.parameterTypes().join(',') + ')';
}

// The one method of a class named name, invalid when there is none or more.
QMetaMethod MethodNamed(const QMetaObject& meta, const char* name)
{
    QMetaMethod found;
    int count = 0;
    for (int i = 0; i < meta.methodCount(); ++i)
        if (meta.method(i).name() == name) {
            found = meta.method(i);
            ++count;
        }
    return count == 1 ? found : QMetaMethod();
}

// A command row of the lists: the client's command sends its signal (and
// the idle notice after it when the row says busy); the worker's slot is
// the one the signal names (as the wiring test derives it) and takes the
// signal's very types, its further parameters defaulted, so the queued call
// converts nothing.
struct CommandRow {
    const char* command;  // null for a signal of the second list
    const char* signal;
    const char* slot;
    bool busy;
    std::function<QMetaObject::Connection(ClientInterface*, std::function<void()>)> watch;
};

#define TEST_COMMAND_ROW(command, signal, slot, busy, params, args, own) \
    {#command, #signal, #slot, busy,                                     \
     [](ClientInterface* c, std::function<void()> seen) {                \
         return QObject::connect(c, &ClientInterface::signal, c, [seen] { seen(); }, Qt::DirectConnection); \
     }},
#define TEST_WORKER_SIGNAL_ROW(signal, slot, params, args, own) {nullptr, #signal, #slot, false, nullptr},

// A notice row: the client's target is a signal of the same name (the
// dropped-frames notice is the users' SigDropped) or a slot; a direct
// relay reaches the client in the worker's thread, the others in the
// client's.
struct NoticeRow {
    const char* signal;
    const char* target;
    const char* relay;
    std::function<QMetaObject::Connection(ClientInterface*, std::function<void()>)> watch;
};

#define TEST_NOTICE_WATCH_SIGNAL(target)                                 \
    [](ClientInterface* c, std::function<void()> seen) {                 \
        return QObject::connect(c, &ClientInterface::target, c, [seen] { seen(); }, Qt::DirectConnection); \
    }
#define TEST_NOTICE_WATCH_SIGNAL_DIRECT(target) TEST_NOTICE_WATCH_SIGNAL(target)
#define TEST_NOTICE_WATCH_SIGNAL_QUEUED(target) TEST_NOTICE_WATCH_SIGNAL(target)
#define TEST_NOTICE_WATCH_INHERITED(target) TEST_NOTICE_WATCH_SIGNAL(target)
#define TEST_NOTICE_WATCH_SLOT(target) nullptr
#define TEST_NOTICE_WATCH_SLOT_DIRECT(target) nullptr
#define TEST_NOTICE_ROW(signal, params, target, relay) {#signal, #target, #relay, TEST_NOTICE_WATCH_##relay(target)},

TEST(ClientInterfaceWiring, ListedCommandsAndNoticesTakeTheirRoutes)
{
    const std::vector<CommandRow> commands = {BC_CLIENT_COMMANDS(TEST_COMMAND_ROW)
                                                  BC_CLIENT_WORKER_SIGNALS(TEST_WORKER_SIGNAL_ROW)};
    const std::vector<NoticeRow> notices = {BC_CHANNEL_NOTICES(TEST_NOTICE_ROW)};
    // The notices the client takes in the worker's thread, as the worker
    // sends them: the busy count's two, the playlist change and the
    // detected raster.
    const std::set<std::string> directRelays = {"SigIdle", "SigBusy", "SigPlaylistChanged", "SigRasterDetected"};
    const QMetaObject& client = ClientInterface::staticMetaObject;
    const QMetaObject& worker = bc::ClientCore::staticMetaObject;

    Fixture f;
    QSignalSpy connected(f.client.get(), &ClientInterface::SigConnected);
    ASSERT_TRUE(f.client->Connect(false, true));
    ASSERT_TRUE(connected.count() > 0 || connected.wait(10000));
    const std::shared_ptr<bc::ClientCoreHandle> handle = f.client->GetCore();
    bc::ClientCore* const core = clientcoretest::WorkerObject(handle);
    ASSERT_TRUE(core);
    QThread* const workerThread = core->thread();
    ASSERT_NE(workerThread, QThread::currentThread());
    for (const NoticeRow& row : notices) {
        SCOPED_TRACE(row.signal);
        const QMetaMethod signal = MethodNamed(worker, row.signal);
        ASSERT_TRUE(signal.isValid() && signal.methodType() == QMetaMethod::Signal);
        const QByteArray target = SignatureWith(row.target, signal);
        const bool direct = std::string(row.relay).find("_DIRECT") != std::string::npos;
        EXPECT_EQ(direct, directRelays.count(row.signal) == 1);
        if (!row.watch) {
            EXPECT_GE(client.indexOfSlot(target.constData()), 0) << target.constData();
            continue;
        }
        EXPECT_EQ(std::string(row.target), std::strcmp(row.signal, "SigFramesDropped") == 0 ? "SigDropped" : row.signal);
        EXPECT_GE(client.indexOfSignal(target.constData()), 0) << target.constData();
        // Emitted in the worker's thread; the relay runs where the row says.
        std::mutex lock;
        std::vector<QThread*> threads;
        const QMetaObject::Connection watched = row.watch(f.client.get(), [&] {
            std::lock_guard<std::mutex> hold(lock);
            threads.push_back(QThread::currentThread());
        });
        clientcoretest::OnWorker(handle, [&](bc::ClientCore& worker) { EmitWithDefaults(&worker, signal); });
        EXPECT_TRUE(qemtest::WaitUntil([&] {
            QCoreApplication::processEvents();
            std::lock_guard<std::mutex> hold(lock);
            return !threads.empty();
        }));
        QCoreApplication::processEvents();
        QObject::disconnect(watched);
        // The worker's poll may send the same notice meanwhile: every relay
        // of it runs in the same thread.
        std::lock_guard<std::mutex> hold(lock);
        for (QThread* thread : threads)
            EXPECT_EQ(thread, direct ? workerThread : QThread::currentThread());
    }
    f.client->Disconnect();
    EXPECT_FALSE(f.client->GetCore());

    for (const CommandRow& row : commands) {
        SCOPED_TRACE(row.signal);
        EXPECT_EQ(WorkerSlotFor(row.signal).toStdString(), row.slot);
        const QMetaMethod signal = MethodNamed(client, row.signal);
        ASSERT_TRUE(signal.isValid() && signal.methodType() == QMetaMethod::Signal);
        const QByteArray slot = SignatureWith(row.slot, signal);
        EXPECT_GE(worker.indexOfSlot(slot.constData()), 0) << slot.constData();
        if (!row.command)
            continue;
        // The user's call, with a default value of each argument, without a
        // worker: what the client sends counts.
        const QMetaMethod command = client.method(client.indexOfSlot(SignatureWith(row.command, signal).constData()));
        ASSERT_TRUE(command.isValid() && command.access() == QMetaMethod::Public);
        std::vector<std::string> sent;
        const QMetaObject::Connection watched = row.watch(f.client.get(), [&] { sent.push_back(row.signal); });
        const QMetaObject::Connection idle = QObject::connect(
            f.client.get(), &ClientInterface::SigCoreNotifyIdle, f.client.get(),
            [&] { sent.push_back("idle"); }, Qt::DirectConnection);
        EmitWithDefaults(f.client.get(), command);
        QObject::disconnect(watched);
        QObject::disconnect(idle);
        const std::vector<std::string> expected =
            row.busy ? std::vector<std::string>{row.signal, "idle"} : std::vector<std::string>{row.signal};
        EXPECT_EQ(sent, expected);
    }
}

#undef TEST_COMMAND_ROW
#undef TEST_WORKER_SIGNAL_ROW
#undef TEST_NOTICE_ROW

// ---- Worker state through the client

TEST(ClientInterfaceAccessors, ReadTheWorker)
{
    Fixture f;
    f.channel.engine.SetChannelState({"state=InUse"});
    QSignalSpy connected(f.client.get(), &ClientInterface::SigConnected);
    ASSERT_TRUE(f.client->Connect(false, true));
    ASSERT_TRUE(connected.count() > 0 || connected.wait(10000));

    QemCore::ChannelState state;
    ASSERT_TRUE(f.client->GetChannelState(state));
    EXPECT_EQ(state.state, QemCore::ChannelState::InUse);
    const std::string ident = f.client->RefreshServerInfo().mIdentIp;
    EXPECT_FALSE(ident.empty());
    EXPECT_NE(ident, "<disconnected>");

    // Not shuttling: only a request to shuttle goes out.
    QSignalSpy shuttle(f.client.get(), &ClientInterface::SigCoreSetShuttle);
    f.client->SetShuttle(false);
    EXPECT_EQ(shuttle.count(), 0);
    f.client->SetShuttle(true);
    EXPECT_EQ(shuttle.count(), 1);

    // The current settings follow the worker's core settings and the
    // converters' display modes.
    f.client->SetIngestMode();
    ASSERT_TRUE(qemtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return f.client->IsIngestMode() && !f.client->IsBusy();
    }));
    f.client->GetIngestVtrConverter().SetMode(QemCore::TimecodeModeTimecode);
    const bc::ClientSettings current = f.client->UpdateCurrentSettings();
    EXPECT_EQ(current.mCore.mMode & 0x2u, 0x2u);
    EXPECT_EQ(current.mIngestVtrTimecodeMode, QemCore::TimecodeModeTimecode);
    EXPECT_TRUE(f.client->Project().mCurrentSettings.mCore == current.mCore);

    // The record clip has no destination: the worker's record check refuses
    // the imported list, tells the user why, and the rundown stays as it was.
    QSignalSpy messages(f.client.get(), &ClientInterface::SigMessage);
    bc::ClipParameterNode node;
    node.mTimelineStart = 0;
    node.mTimelineEnd = 100;
    node.mVtrInpoint = 10;
    node.mVtrOutpoint = 110;
    const QStringList names = f.client->GetPlaylistNames();
    // The check runs on the worker's thread; the answer comes back here.
    int added = ClientInterface::ImportQueued;
    EXPECT_EQ(f.client->AddImportedPlaylist(&node, "Tape", "tape", [&added](int index) { added = index; }),
              ClientInterface::ImportQueued);
    EXPECT_TRUE(qemtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return added != ClientInterface::ImportQueued;
    }));
    EXPECT_EQ(added, -1);
    EXPECT_EQ(f.client->GetPlaylistNames(), names);
    EXPECT_TRUE(messages.count() > 0 || messages.wait(5000));
    f.client->Disconnect();
}

// Whether the worker's thread is held in an engine round trip: a call queued
// to it has not run within 300 ms (it runs once the engine answers).
bool WorkerHeld(const bc::ClientCoreHandle& worker)
{
    auto ran = std::make_shared<std::atomic<bool>>(false);
    worker.Post([ran](bc::ClientCore&) { ran->store(true); });
    return !qemtest::WaitUntil([&] { return ran->load(); }, std::chrono::milliseconds(300));
}

// Stalls the engine's replies and waits until the worker's next poll waits
// for its reply.
bool StallTheWorkerInAPoll(Fixture& f, const bc::ClientCoreHandle& worker)
{
    f.channel.engine.StallReplies(true);
    return qemtest::WaitUntil([&] { return WorkerHeld(worker); });
}

bool StillHeld(const bc::ClientCoreHandle& worker)
{
    return WorkerHeld(worker);
}

// The worker waits in an engine round trip; while the engine holds a reply
// back, the channel's accessors answer at once from the state
// the worker published last.
TEST(ClientInterfaceAccessors, AnswerAtOnceWhileTheEngineStallsAReply)
{
    Fixture f;
    QSignalSpy connected(f.client.get(), &ClientInterface::SigConnected);
    ASSERT_TRUE(f.client->Connect(false, true));
    ASSERT_TRUE(connected.count() > 0 || connected.wait(10000));
    f.client->SetIngestMode();
    ASSERT_TRUE(qemtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return f.client->IsIngestMode() && !f.client->IsBusy();
    }));
    const std::shared_ptr<bc::ClientCoreHandle> worker = f.client->GetCore();
    ASSERT_TRUE(worker);
    const bc::CoreSettings settings = f.client->GetCoreSettings();
    EXPECT_EQ(settings.mMode & 0x2u, 0x2u);

    // The next poll waits for its reply.
    ASSERT_TRUE(StallTheWorkerInAPoll(f, *worker));

    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_TRUE(f.client->IsConnected());
    EXPECT_TRUE(f.client->IsIngestMode());
    EXPECT_FALSE(f.client->IsPlayOut());
    EXPECT_FALSE(f.client->IsShuttling());
    EXPECT_TRUE(f.client->GetCoreSettings() == settings);
    EXPECT_TRUE(f.client->GetRecordSettings() == settings.mRecord);
    EXPECT_TRUE(f.client->GetInputSettings() == settings.mInput);
    EXPECT_DOUBLE_EQ(f.client->GetCoreFrameRate(0), settings.mInput.GetFrameRate());
    EXPECT_GT(f.client->GetAspectRatio(), 0.0);
    (void)f.client->GetRecordClip();
    (void)f.client->GetCorePlaylist();
    EXPECT_EQ(f.client->RefreshServerInfo().mStateText, "STOP (master)");
    // Far below the engine client's receive time-out the poll waits out.
    EXPECT_LT(elapsed.elapsed(), 2000);
    EXPECT_TRUE(StillHeld(*worker)) << "the worker went on before the accessors were read";

    f.channel.engine.StallReplies(false);
    f.client->Disconnect();
    EXPECT_FALSE(f.client->IsConnected());
}

size_t ChannelStateReads(Fixture& f)
{
    const std::vector<std::string> requests = f.channel.engine.Requests();
    return static_cast<size_t>(std::count_if(requests.begin(), requests.end(), [](const std::string& request) {
        return request.rfind("#OSTREL=channelstate get", 0) == 0;
    }));
}

// The channel's engine status comes from the worker's snapshot: while the
// engine holds a reply back it answers at once with the status read last;
// the calls queue one fresh read, which the worker makes once the engine
// answers again.
TEST(ClientInterfaceAccessors, ChannelStateAnswersAtOnceWhileTheEngineStalls)
{
    Fixture f;
    f.channel.engine.SetChannelState({"state=InUse", "sichannelname=\"Studio A\""});
    QSignalSpy connected(f.client.get(), &ClientInterface::SigConnected);
    ASSERT_TRUE(f.client->Connect(false, true));
    ASSERT_TRUE(connected.count() > 0 || connected.wait(10000));
    const std::shared_ptr<bc::ClientCoreHandle> worker = f.client->GetCore();
    ASSERT_TRUE(worker);
    f.channel.engine.SetChannelState({"state=Free", "sichannelname=\"Studio B\""});
    ASSERT_TRUE(StallTheWorkerInAPoll(f, *worker));

    const size_t reads = ChannelStateReads(f);
    QElapsedTimer elapsed;
    elapsed.start();
    QemCore::ChannelState state;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(f.client->GetChannelState(state));
        EXPECT_EQ(state.state, QemCore::ChannelState::InUse);
        EXPECT_EQ(state.server.channelName, "Studio A");
    }
    EXPECT_LT(elapsed.elapsed(), 2000);
    EXPECT_TRUE(StillHeld(*worker)) << "the worker went on before the state was read";

    f.channel.engine.StallReplies(false);
    clientcoretest::OnWorker(worker, [](bc::ClientCore&) {});
    EXPECT_EQ(ChannelStateReads(f), reads + 1);
    ASSERT_TRUE(f.client->GetChannelState(state));
    EXPECT_EQ(state.state, QemCore::ChannelState::Free);
    EXPECT_EQ(state.server.channelName, "Studio B");
    f.client->Disconnect();
}

namespace clientcallstest {

// The requests the engine got from index from on whose text holds part.
size_t RequestsWith(omektest::Channel& channel, size_t from, const char* part)
{
    const std::vector<std::string> requests = channel.engine.Requests();
    size_t count = 0;
    for (size_t i = from; i < requests.size(); ++i)
        count += requests[i].find(part) != std::string::npos ? 1 : 0;
    return count;
}

// Two cuts of one tape, as an editing system exports them.
const char kTapeEdl[] =
    "TITLE: TAPE\r\n"
    "001  TAPE1    V     C        00:00:10:00 00:00:20:00 01:00:00:00 01:00:10:00\r\n"
    "002  TAPE1    V     C        00:00:30:00 00:00:35:00 01:00:10:00 01:00:15:00\r\n";

}  // namespace clientcallstest

// Every call the user interface and the newsroom device make of a channel
// answers within 50 ms while the engine takes 5 s over every reply and the
// worker waits for one in a slot, round after round with busy
// threads beside: the status from the published snapshot, the commands
// queued, the segment list of an open, the check of an imported edit list,
// the log copy and the audio-queue reset queued (each has its effect once
// the engine answers again).
TEST(ClientInterfaceAccessors, EveryCallAnswersWithin50msWhileTheEngineTakes5sOverEachReply)
{
    Fixture f;
    qemtest::TempDir dir;
    const std::string archive(300000, 'L');
    f.channel.engine.SetLogArchive(archive);
    QSignalSpy connected(f.client.get(), &ClientInterface::SigConnected);
    ASSERT_TRUE(f.client->Connect(false, true));
    ASSERT_TRUE(connected.count() > 0 || connected.wait(10000));
    ASSERT_TRUE(qemtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return f.client->IsConnected() && !f.client->IsBusy();
    }));
    const std::shared_ptr<bc::ClientCoreHandle> worker = f.client->GetCore();
    ASSERT_TRUE(worker);
    // The clips of an imported edit list pass the worker's check.
    clientcoretest::RecordInto(worker, QString::fromStdString(dir.Path()) + QStringLiteral("/takes"));
    ASSERT_TRUE(qemtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return !f.client->IsBusy();
    }));
    auto mos = std::make_unique<bc::ClientInterfaceMOSChannel>(*f.client);
    const QString version = mos->GetServerVersion();
    EXPECT_EQ(version, QStringLiteral("4.2.0.17"));
    const bc::CoreSettings settings = f.client->GetCoreSettings();
    const bc::PlayAfterWrite coupling = f.client->GetPlayAfterWrite();
    const double rate = f.client->GetCoreFrameRate(0);

    // The engine answers every request 5 s late; the worker's next poll
    // waits for its reply.
    f.channel.engine.SetReplyDelay(std::chrono::seconds(5));
    ASSERT_TRUE(qemtest::WaitUntil([&] { return WorkerHeld(*worker); }));

    const std::string logFile = dir.File("engine-logs.zip");
    // A play-out clip of two segments: each open of it makes a list of them.
    ASSERT_TRUE(f.client->IsPlayOut());
    bc::ClipParameter segmented;
    segmented.mVideoNames = QStringList{QStringLiteral("/media/show.mxf")};
    segmented.mFrameCount = 200;
    segmented.mSegments = {QemCore::MarkerRange(QemCore::MarkerRange::Prg, 0, 100),
                           QemCore::MarkerRange(QemCore::MarkerRange::NonPrg, 100, 100)};
    // An edit list of two cuts, whose clips the worker checks.
    const std::string edlFile = dir.File("tape.edl");
    ASSERT_TRUE(qemtest::WriteFile(edlFile, clientcallstest::kTapeEdl));
    std::vector<int> imported;
    const QStringList listsBefore = f.client->GetPlaylistNames();
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"IsConnected", [&] { EXPECT_TRUE(f.client->IsConnected()); }},
        {"GetMode", [&] { EXPECT_EQ(f.client->GetMode(), bc::ClientCore::EffectiveMode(settings.mMode)); }},
        {"IsPlayOut", [&] { (void)f.client->IsPlayOut(); }},
        {"IsIngestMode", [&] { (void)f.client->IsIngestMode(); }},
        {"IsShuttling", [&] { EXPECT_FALSE(f.client->IsShuttling()); }},
        {"GetCoreSettings", [&] { EXPECT_TRUE(f.client->GetCoreSettings() == settings); }},
        {"GetRecordSettings", [&] { EXPECT_TRUE(f.client->GetRecordSettings() == settings.mRecord); }},
        {"GetIngestSettings", [&] { (void)f.client->GetIngestSettings(); }},
        {"GetOutputSettings", [&] { EXPECT_TRUE(f.client->GetOutputSettings() == settings.mOutput); }},
        {"GetCoreFrameRate", [&] { EXPECT_EQ(f.client->GetCoreFrameRate(0), rate); }},
        {"GetAspectRatio", [&] { EXPECT_GT(f.client->GetAspectRatio(), 0.0); }},
        {"GetPlayoutClip", [&] { (void)f.client->GetPlayoutClip(); }},
        {"GetRecordClip", [&] { (void)f.client->GetRecordClip(); }},
        {"GetTranscodeClip", [&] { (void)f.client->GetTranscodeClip(true); }},
        {"GetCorePlaylist", [&] { (void)f.client->GetCorePlaylist(); }},
        {"GetChannelState", [&] {
             QemCore::ChannelState state;
             EXPECT_TRUE(f.client->GetChannelState(state));
         }},
        {"RefreshServerInfo", [&] { EXPECT_EQ(f.client->RefreshServerInfo().mStateText, "STOP (master)"); }},
        {"GetPlayAfterWrite", [&] { EXPECT_TRUE(f.client->GetPlayAfterWrite() == coupling); }},
        {"SetPlayAfterWrite", [&] { f.client->SetPlayAfterWrite(coupling); }},
        {"SetChannelName", [&] { f.client->SetChannelName(QStringLiteral("Studio A")); }},
        {"SetLoopMode", [&] { f.client->SetLoopMode(true); }},
        {"SetAssembleMode", [&] { f.client->SetAssembleMode(); }},
        {"GatherLogs", [&] { EXPECT_TRUE(f.client->GatherLogs(QString::fromStdString(logFile))); }},
        {"Open", [&] { f.client->Open(segmented); }},
        {"PlaylistLoad of an edit list", [&] {
             EXPECT_EQ(f.client->PlaylistLoad({{QString::fromStdString(edlFile), QStringLiteral("Tape")}},
                                              [&imported](int index) { imported.push_back(index); }),
                       ClientInterface::ImportQueued);
         }},
        {"EnforceDestructiveOmekAndDriverAudioQueueReset",
         [&] { EXPECT_TRUE(f.client->EnforceDestructiveOmekAndDriverAudioQueueReset()); }},
        {"MOS GetServerVersion", [&] { EXPECT_EQ(mos->GetServerVersion(), version); }},
        {"MOS IsRunning", [&] { EXPECT_FALSE(mos->IsRunning()); }},
        {"MOS IsTransforming", [&] { EXPECT_FALSE(mos->IsTransforming()); }},
        {"MOS IsPlayingBackwards", [&] { EXPECT_FALSE(mos->IsPlayingBackwards()); }},
        {"MOS IsMOSControlMode", [&] { (void)mos->IsMOSControlMode(); }},
        {"MOS GetChannelPlaylist", [&] { (void)mos->GetChannelPlaylist(); }},
        {"MOS GetCurrentPlaylistIndex", [&] { (void)mos->GetCurrentPlaylistIndex(); }},
        {"MOS GetPlayoutClip", [&] { (void)mos->GetPlayoutClip(); }},
        {"MOS GetMOSSettings", [&] { (void)mos->GetMOSSettings(); }},
    };

    const size_t requestsBefore = f.channel.engine.Requests().size();
    const int rounds = 5;
    const qint64 slowestUs = clientcoretest::TimeCallsBesideBusyThreads(calls, rounds, 50000);
    RecordProperty("slowest_call_us", static_cast<int>(slowestUs));
    EXPECT_TRUE(StillHeld(*worker)) << "the engine answered before the calls were made";

    // The queued log copy arrives once the engine answers again, each open
    // makes the list of the clip's segments, each load adds the checked list
    // of the edit list's cuts, each queued reset sets the engine's audio
    // input, and the second mode command built on the first one's word.
    f.channel.engine.SetReplyDelay(std::chrono::milliseconds(0));
    EXPECT_TRUE(qemtest::WaitUntil([&] { return qemtest::ReadFile(logFile) == archive; }, std::chrono::seconds(25)));
    EXPECT_TRUE(qemtest::WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return f.client->GetPlaylistNames().size() >= listsBefore.size() + 2 * rounds &&
                   imported.size() >= static_cast<size_t>(rounds);
        },
        std::chrono::seconds(25)))
        << f.client->GetPlaylistNames().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(f.client->GetPlaylistNames().contains(QStringLiteral("/media/show.mxf")));
    ASSERT_EQ(imported.size(), static_cast<size_t>(rounds));
    for (const int index : imported) {
        ASSERT_GE(index, 0);
        EXPECT_EQ(f.client->Project().mRundown.GetName(index).left(4), QStringLiteral("Tape"));
        const bc::Playlist list = f.client->Project().mRundown.GetPlaylist(index);
        ASSERT_EQ(list.GetCount(), 2);
        EXPECT_TRUE(list.GetItem(0)->mVtrOffline);
        EXPECT_EQ(list.GetItem(1)->mReel, QStringLiteral("TAPE1"));
    }
    EXPECT_TRUE(qemtest::WaitUntil(
        [&] {
            return clientcallstest::RequestsWith(f.channel, requestsBefore, "audioinput") >=
                   static_cast<size_t>(rounds);
        },
        std::chrono::seconds(25)))
        << clientcallstest::RequestsWith(f.channel, requestsBefore, "audioinput") << " audio-input requests";
    EXPECT_TRUE(qemtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        const bc::Mode_t mode = f.client->GetMode();
        return (mode & 0x100000) && (mode & 0x20000) && !(mode & 0x10000) && !f.client->IsBusy();
    }, std::chrono::seconds(25))) << std::hex << f.client->GetMode();
    mos.reset();
    f.client->Disconnect();
}

namespace clientcallstest {

// The requests since from, from the first whose text holds part on; empty
// when none does.
std::vector<std::string> RequestsFrom(omektest::Channel& channel, size_t from, const char* part)
{
    const std::vector<std::string> requests = channel.engine.Requests();
    for (size_t i = from; i < requests.size(); ++i)
        if (requests[i].find(part) != std::string::npos)
            return std::vector<std::string>(requests.begin() + static_cast<std::ptrdiff_t>(i), requests.end());
    return {};
}

// The engine's restart after the audio input was set: its stop, then its
// start, follow the input among requests.
bool RestartedAfterTheInput(const std::vector<std::string>& requests)
{
    const auto stop = std::find_if(requests.begin(), requests.end(), [](const std::string& request) {
        return request.rfind("#COMMAND=stop clearflow", 0) == 0;
    });
    return stop != requests.end() && std::any_of(stop, requests.end(), [](const std::string& request) {
               return request.rfind("#COMMAND=play", 0) == 0;
           });
}

}  // namespace clientcallstest

// The queued audio-queue reset, round after round: the call answers that
// it was queued, and the worker sets the engine's audio input once, then
// restarts the engine.
TEST(ClientInterfaceCommands, TheQueuedAudioQueueResetSetsTheInputThenRestartsTheEngine)
{
    Fixture f;
    QSignalSpy connected(f.client.get(), &ClientInterface::SigConnected);
    ASSERT_TRUE(f.client->Connect(false, true));
    ASSERT_TRUE(connected.count() > 0 || connected.wait(10000));
    ASSERT_TRUE(qemtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return f.client->IsConnected() && !f.client->IsBusy();
    }));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const size_t before = f.channel.engine.Requests().size();
        ASSERT_TRUE(f.client->EnforceDestructiveOmekAndDriverAudioQueueReset());
        ASSERT_TRUE(qemtest::WaitUntil([&] {
            return clientcallstest::RestartedAfterTheInput(clientcallstest::RequestsFrom(f.channel, before, "audioinput"));
        }));
        EXPECT_EQ(clientcallstest::RequestsWith(f.channel, before, "audioinput"), 1u);
    }
    f.client->Disconnect();
}

// Two busy commands in flight: the idle notice of the first leaves the
// channel busy, the second's ends it.
TEST(ClientInterfaceBusy, HoldsUntilTheLastBusyCommandRan)
{
    Fixture f;
    QSignalSpy connected(f.client.get(), &ClientInterface::SigConnected);
    ASSERT_TRUE(f.client->Connect(false, true));
    ASSERT_TRUE(connected.count() > 0 || connected.wait(10000));
    ASSERT_TRUE(qemtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return !f.client->IsBusy();
    }));
    const std::shared_ptr<bc::ClientCoreHandle> worker = f.client->GetCore();
    ASSERT_TRUE(worker);
    // The busy bit at every idle notice the worker answers, read in the
    // worker's thread just after the client's own handler (wired first).
    std::mutex mutex;
    std::vector<bool> busyAtIdle;
    bc::ClientCore* const workerObject = clientcoretest::WorkerObject(worker);
    const QMetaObject::Connection watch = QObject::connect(
        workerObject, &bc::ClientCore::SigIdle, workerObject,
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            busyAtIdle.push_back(f.client->IsBusy());
        },
        Qt::DirectConnection);

    // Both commands wait behind a poll the engine holds back.
    ASSERT_TRUE(StallTheWorkerInAPoll(f, *worker));
    f.client->SetChannelName(QStringLiteral("Studio A"));
    f.client->SetChannelName(QStringLiteral("Studio B"));
    EXPECT_TRUE(f.client->IsBusy());
    f.channel.engine.StallReplies(false);
    ASSERT_TRUE(qemtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        std::lock_guard<std::mutex> lock(mutex);
        return busyAtIdle.size() >= 2;
    }));
    QObject::disconnect(watch);
    EXPECT_EQ(busyAtIdle, (std::vector<bool>{true, false}));
    EXPECT_FALSE(f.client->IsBusy());
    f.client->Disconnect();
}

// The content provider's answers reach the worker only while there is one;
// a configuration the proxy reader refuses is dropped.
TEST(ClientInterfaceContent, ProviderNoticesRelayedWithWorker)
{
    Fixture f;
    cms::ContentProvider& provider = cms::ContentProvider::Instance();
    QSignalSpy browsed(f.client.get(), &ClientInterface::Signal_OnBrowsedTo);
    QSignalSpy configs(f.client.get(), &ClientInterface::Signal_OnConfig);
    QDomDocument proxy;
    ASSERT_TRUE(proxy.setContent(QStringLiteral("<config type=\"result\"><category type=\"job\" subtype=\"proxy\">"
                                                "<autoenabled value=\"1\"/><defaultpath value=\"P:/proxy\"/>"
                                                "</category></config>")));
    QDomDocument other;
    ASSERT_TRUE(other.setContent(QStringLiteral("<config type=\"result\"><category type=\"scan\"/></config>")));

    provider.mBrowsedTo.Emit(cms::Content(), QStringLiteral("server-1"), QStringLiteral("V:/clips"), true);
    provider.mConfigReceived.Emit(proxy.documentElement());
    EXPECT_EQ(browsed.count(), 0);
    EXPECT_EQ(configs.count(), 0);

    ASSERT_TRUE(clientcoretest::ConnectStarted(*f.client, false, true));
    provider.mBrowsedTo.Emit(cms::Content(), QStringLiteral("server-1"), QStringLiteral("V:/clips"), true);
    ASSERT_EQ(browsed.count(), 1);
    EXPECT_EQ(browsed.at(0).at(1).toString(), QStringLiteral("server-1"));
    EXPECT_EQ(browsed.at(0).at(2).toString(), QStringLiteral("V:/clips"));
    EXPECT_TRUE(browsed.at(0).at(3).toBool());
    provider.mConfigReceived.Emit(other.documentElement());
    EXPECT_EQ(configs.count(), 0);
    provider.mConfigReceived.Emit(proxy.documentElement());
    ASSERT_EQ(configs.count(), 1);
    const auto config = configs.at(0).at(0).value<cms::ConfigJobProxy>();
    EXPECT_TRUE(config.AutoEnabled);
    EXPECT_EQ(config.DefaultPath, QStringLiteral("P:/proxy"));
    f.client->Disconnect();
}

}  // namespace
