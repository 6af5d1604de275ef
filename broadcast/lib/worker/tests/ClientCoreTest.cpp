// The channel worker against the test engine on loopback: connect and
// disconnect with their refusals, the mode word, helpers, transport, VTR,
// settings changes and playlist order.
// A test whose subject is one area's logic runs that area (with the areas
// it is built on) on a context of its own, without a worker.
#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/channel/ChannelAreasSupport.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace clientcoretest;
using bc::ClientCore;

// ---- Connection

TEST(ClientCoreConnect, ConnectsInItsOwnThreadAndDisconnects)
{
    Fixture f;
    QThread thread;
    f.core->moveToThread(&thread);
    thread.start();
    QSignalSpy connected(f.core.get(), &ClientCore::SigConnected);
    QSignalSpy disconnected(f.core.get(), &ClientCore::SigDisconnected);
    // The calls are function objects, so that the spies' appends in the
    // worker's thread are seen to come before the reads that follow (the
    // thread sanitizer's view of a blocking call of a method named by text
    // ends when the event is posted).
    const QString address = f.Address();
    QMetaObject::invokeMethod(
        f.core.get(), [&] { f.core->OnConnect(address, false, false, QDomElement()); }, Qt::BlockingQueuedConnection);
    ASSERT_EQ(connected.count(), 1);
    EXPECT_TRUE(connected.at(0).at(1).toBool());
    EXPECT_TRUE(f.core->GetSnapshot()->connected);
    EXPECT_TRUE(f.Has("keepalive=1"));
    EXPECT_TRUE(f.Has("scrubbing_abs_speed=0"));
    // The engine's version as read at connect: in the worker's thread from
    // its connection, in another from the published snapshot.
    QString inWorker;
    QMetaObject::invokeMethod(
        f.core.get(), [&] { inWorker = f.core->GetEngineVersionText(); }, Qt::BlockingQueuedConnection);
    EXPECT_EQ(inWorker, QStringLiteral("4.2.0.17"));
    EXPECT_EQ(f.core->GetSnapshot()->engineVersion, QStringLiteral("4.2.0.17"));
    QMetaObject::invokeMethod(f.core.get(), [&] { f.core->OnDisconnect(); }, Qt::BlockingQueuedConnection);
    EXPECT_EQ(f.core->GetSnapshot()->engineVersion, QStringLiteral("n/a"));
    ASSERT_EQ(disconnected.count(), 1);
    EXPECT_EQ(disconnected.at(0).at(0).toString(),
              QStringLiteral("tcp:127.0.0.1:%1").arg(f.channel.engine.Port()));
    EXPECT_FALSE(f.core->GetSnapshot()->connected);
    // The worker goes back to this thread to be destroyed here.
    QMetaObject::invokeMethod(
        f.core.get(), [&] { f.core->moveToThread(QCoreApplication::instance()->thread()); },
        Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

// The worker's thread owns the channel: a slot called straight from another
// thread is caught at its entry, named after the slot; the same slots
// queued through the worker's handle, and the snapshot read from any
// thread, are not.
TEST(ClientCoreThreadRule, ASlotCalledFromAnotherThreadIsCaught)
{
    Fixture f;
    QThread thread;
    f.core->moveToThread(&thread);
    thread.start();
    std::vector<std::string> caught;
    std::mutex caughtLock;
    const bc::ChannelThreadRule::Handler previous = bc::ChannelThreadRule::SetHandler([&](const char* where) {
        std::lock_guard<std::mutex> guard(caughtLock);
        caught.push_back(where);
    });
    const struct {
        const char* slot;
        std::function<void()> call;
    } calls[] = {
        {"OnPause", [&] { f.core->OnPause(); }},
        {"OnGoto", [&] { f.core->OnGoto(10); }},
        {"OnSetChannelName", [&] { f.core->OnSetChannelName(QStringLiteral("Studio")); }},
        {"OnSetPlaylist",
         [&] { f.core->OnSetPlaylist(bc::Playlist(bc::Playlist::DefaultReserve, QStringLiteral("l"))); }},
        {"OnChangeMode", [&] { f.core->OnChangeMode(f.core->GetSnapshot()->mode); }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.slot);
        {
            std::lock_guard<std::mutex> guard(caughtLock);
            caught.clear();
        }
        // Queued through the handle: the rule holds.
        std::promise<void> ran;
        ASSERT_TRUE(f.core->Handle()->Post([&](ClientCore&) {
            call.call();
            ran.set_value();
        }));
        ran.get_future().wait();
        (void)f.core->Handle()->GetSnapshot();
        // Called from this thread and from a thread of its own: caught at
        // the slot's entry. Meanwhile the worker's thread waits in a call of
        // its own, so that the calls that break the rule on purpose do not
        // run beside it; it waits on a future taken here, since a worker
        // that got there late would take one from the next round's promise,
        // or from none.
        std::promise<void> parked;
        std::promise<void> release;
        ASSERT_TRUE(f.core->Handle()->Post([&parked, released = release.get_future().share()](ClientCore&) {
            parked.set_value();
            released.wait();
        }));
        parked.get_future().wait();
        {
            std::lock_guard<std::mutex> guard(caughtLock);
            EXPECT_TRUE(caught.empty()) << caught.front();
        }
        call.call();
        std::thread other(call.call);
        other.join();
        release.set_value();
        std::lock_guard<std::mutex> guard(caughtLock);
        ASSERT_GE(caught.size(), 2u);
        EXPECT_EQ(caught.front(), call.slot);
    }
    bc::ChannelThreadRule::SetHandler(previous);
    QMetaObject::invokeMethod(
        f.core.get(), [&] { f.core->moveToThread(QCoreApplication::instance()->thread()); },
        Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

TEST(ClientCoreConnect, KickOutOfAConnectedClientWaits250ms)
{
    Fixture f;
    f.core->OnConnect(f.Address());
    ASSERT_TRUE(f.core->IsConnected());
    EXPECT_EQ(f.Count("#COMMAND=server kickout=-1"), 0u);
    // Every connect waits for the reference lock after its settings push;
    // the kick-out adds one wait of its own in front.
    std::vector<int> expected = f.sleeps;
    expected.insert(expected.begin(), 250);
    f.sleeps.clear();
    f.core->OnConnect(f.Address(), true);
    EXPECT_EQ(f.Count("#COMMAND=server kickout=-1"), 1u);
    EXPECT_EQ(f.sleeps, expected);
    EXPECT_TRUE(f.core->IsConnected());
}

// The engine does not start the channel for us (it stays stopped): the
// holder named by the engine decides what follows.
TEST(ClientCoreConnect, ChannelHeldByAnotherClient)
{
    struct Case {
        const char* name;
        std::string whois;
        bool kickOut, headless, refuseKick;
        int zombies, disconnects, reconnects;
        const char* text;  // the one message, or null
    };
    const std::string live = "server.whois found=1,zombie=0,state=1,record=0,slave=0,speed=0,"
                             "ident.ip=\"192.0.2.7\",ident.system=\"edit-3\",ident.user=\"operator\"";
    const std::string zombie = "server.whois found=1,zombie=1,state=1,record=0,slave=0,speed=0,"
                               "ident.ip=\"192.0.2.7\",ident.system=\"edit-3\",ident.user=\"operator\"";
    const std::string nobody = "server.whois found=0,zombie=0,state=0,record=0,slave=0,speed=0,"
                               "ident.ip=\"\",ident.system=\"\",ident.user=\"\"";
    const char* inUse = "Cannot connect to I/O channel.\nThe channel is currently in use by the following client:\n\n"
                        "User name:\t    operator\nComputer name:\t    edit-3\nIP address:\t    192.0.2.7";
    const char* busy = "Cannot connect to video channel.\nThe device might be in use by another application.";
    const std::vector<Case> cases = {
        {"in use", live, false, false, false, 0, 1, 0, inUse},
        {"zombie", zombie, false, false, false, 1, 0, 0, nullptr},
        {"no holder", nobody, false, false, false, 0, 1, 0, busy},
        {"refused take-over", live, true, true, true, 0, 1, 0, busy},
        // Taken back at once every time: bounded, then given up.
        {"take-over that never holds", live, true, true, false, 0, 1, ClientCore::kMaxTakeOvers, busy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.channel.Pin(1);
        f.channel.engine.SetWhoisAnswer(c.whois);
        if (c.refuseKick)
            f.channel.engine.SetError("#COMMAND=server kickout=-1", "refused");
        QSignalSpy messages(f.core.get(), &ClientCore::SigMessage);
        QSignalSpy zombies(f.core.get(), &ClientCore::SigZombie);
        QSignalSpy disconnected(f.core.get(), &ClientCore::SigDisconnected);
        QSignalSpy reconnects(f.core.get(), &ClientCore::SigReconnect);
        QSignalSpy connected(f.core.get(), &ClientCore::SigConnected);
        f.core->OnConnect(f.Address(), c.kickOut, c.headless);
        EXPECT_EQ(connected.count(), 0);
        EXPECT_EQ(zombies.count(), c.zombies);
        EXPECT_EQ(disconnected.count(), c.disconnects);
        EXPECT_EQ(reconnects.count(), c.reconnects);
        ASSERT_EQ(messages.count(), c.text ? 1 : 0);
        if (c.text) {
            EXPECT_EQ(MessageText(messages, 0).toStdString(), c.text);
        }
    }
}

TEST(ClientCoreConnect, UnreadableListsLeaveTheChannelConnected)
{
    const std::vector<std::pair<std::string, QString>> cases = {
        {"#COMMAND=getrasterlist", QStringLiteral("Cannot retrieve raster list from server \"%1\".")},
        {"#COMMAND=getfileformatlist caps=1,ext_meta=1",
         QStringLiteral("Cannot retrieve file format list from server \"%1\".")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Fixture f;
        f.channel.engine.SetError(c.first, "not now");
        QSignalSpy messages(f.core.get(), &ClientCore::SigMessage);
        QSignalSpy connected(f.core.get(), &ClientCore::SigConnected);
        f.core->OnConnect(f.Address());
        EXPECT_EQ(connected.count(), 1);
        EXPECT_TRUE(f.core->IsConnected());
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(MessageText(messages, 0), c.second.arg(f.Address()));
    }
}

TEST(ClientCoreConnect, IdleDisconnectEmitsOnlyDisconnected)
{
    EnsureApp();
    ClientCore core;
    QSignalSpy disconnected(&core, &ClientCore::SigDisconnected);
    QSignalSpy state(&core, &ClientCore::SigState);
    QSignalSpy clip(&core, &ClientCore::SigClipChanged);
    QSignalSpy position(&core, &ClientCore::SigPosition);
    QSignalSpy sync(&core, &ClientCore::SigSyncLocked);
    core.OnDisconnect();
    EXPECT_EQ(disconnected.count(), 1);
    EXPECT_EQ(state.count() + clip.count() + position.count() + sync.count(), 0);
}

TEST(ClientCoreConnect, ConnectedDisconnectReportsTheIdleChannelUnlessHeadless)
{
    for (bool headless : {false, true}) {
        SCOPED_TRACE(headless);
        Fixture f;
        f.core->OnConnect(f.Address(), false, headless);
        ASSERT_TRUE(f.core->IsConnected());
        QSignalSpy position(f.core.get(), &ClientCore::SigPosition);
        QSignalSpy resets(f.core.get(), &ClientCore::SigResetDrops);
        QSignalSpy peaks(f.core.get(), &ClientCore::SigAudioPeaks);
        f.core->OnDisconnect();
        EXPECT_EQ(position.count(), headless ? 0 : 1);
        ASSERT_EQ(peaks.count(), headless ? 0 : 1);
        if (!headless) {
            EXPECT_TRUE(peaks.at(0).at(0).value<QVector<double>>().isEmpty());
        }
        EXPECT_EQ(resets.count(), 1);
    }
}

// ---- Mode word and state queries

TEST(ClientCoreMode, EffectiveMode)
{
    const std::vector<std::pair<bc::Mode_t, bc::Mode_t>> cases = {
        {0x0, 0x1011111},
        {0x3, 0x1011112},                     // ingest wins over playout
        {0x6, 0x1011112},                     // ingest clears transcode
        {0x30, 0x1011121},                    // slave wins
        {0x300, 0x1011211},                   // VTR control wins
        {0x3000, 0x1012111},                  // auto edit wins
        {0x30000, 0x1021111},                 // assemble wins
        {0x3000000, 0x2011111},               // list wins
        {0x10000000, 0x11011111},             // other bits pass
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClientCore::EffectiveMode(c.first), c.second) << std::hex << c.first;
}

TEST(ClientCoreMode, PredicatesAndModeChangeLog)
{
    EnsureApp();
    ClientCore core;
    core.OnChangeMode(0xC0);
    EXPECT_FALSE(core.IsSonyMode());
    EXPECT_FALSE(core.IsVdcpMode());
    core.OnChangeMode(0x40);
    EXPECT_TRUE(core.IsSonyMode());
    EXPECT_EQ(core.GetFrameRate(0x0), 0.0);
    EXPECT_EQ(core.GetTimecodeSource(0x0), 0);

    core.OnChangeMode(0x2);
    QemLog::Capture log;
    QSignalSpy changed(&core, &ClientCore::SigModeChanged);
    core.OnChangeMode(0x1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(log.Has("Mode changed: 0x01011112 -> 0x01011111"));
    EXPECT_EQ(core.GetOperation(), 1);
}

TEST(ClientCoreMode, StorageThresholds)
{
    struct Case {
        int mode;
        double percent, gib;
        std::int64_t used, free;
        double expected;
    };
    const std::int64_t gib = 1024LL * 1024 * 1024;
    const std::vector<Case> cases = {
        {0, 90.0, 0.0, 100 * gib, 0, 0.1},     // percent: disk size does not matter
        {1, 0.0, 50.0, 60 * gib, 40 * gib, 0.5},
        {1, 0.0, 500.0, 60 * gib, 40 * gib, 0.0},
        {1, 0.0, 50.0, -1, -1, 1.0},            // no figures yet
        {1, 0.0, 50.0, 0, 0, 1.0},              // a volume without size
        {1, 0.0, 0.0, 60 * gib, 40 * gib, 1.0},
    };
    for (const Case& c : cases) {
        channelareastest::Areas a;
        bc::StorageCapacitySettings s = a.context.settings.mStorageCapacity;
        s.mStorageCapacityMode = s.mWarningLevelMode = c.mode;
        s.mStorageCapacityPercent = s.mWarningLevelPercent = c.percent;
        s.mStorageCapacityGib = s.mWarningLevelGib = c.gib;
        a.setup.Store(&bc::CoreSettings::mStorageCapacity, s);
        a.publisher.SetDiskCapacity(c.used, c.free);
        EXPECT_DOUBLE_EQ(a.publisher.GetCapacityThreshold(), c.expected) << c.gib << " " << c.used;
        EXPECT_DOUBLE_EQ(a.publisher.GetWarningThreshold(), c.expected);
    }
}

}  // namespace
