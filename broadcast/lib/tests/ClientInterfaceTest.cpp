// The channel client against the test engine on loopback: admission, the
// start of its thread and worker, the busy protocol, connect and disconnect
// loops, the preview stream's restarts and the defaults without a worker.
#include "broadcast/lib/ClientInterface.h"

#include "broadcast/lib/ClientCore.h"
#include "broadcast/lib/tests/ClientCoreTestSupport.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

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
        QemCore::ServerInfo info;
        info.mIp = "127.0.0.1";
        info.mPort = static_cast<std::uint16_t>(channel.engine.Port());
        info.mChannel = 1;
        client = std::make_unique<ClientInterface>(info);
        client->SetReleasePause(0);
    }
};

TEST(ClientInterfaceConnect, StartsWorkerConnectsAndRefusesSecondConnect)
{
    Fixture f;
    QemLog::Capture log;
    QSignalSpy connected(f.client.get(), &ClientInterface::SigConnected);
    QSignalSpy state(f.client.get(), &ClientInterface::SigState);
    ASSERT_TRUE(f.client->Connect(false, true));
    // A free channel is let in with the code of the check left as it was.
    EXPECT_EQ(f.client->GetConnectResult(), ClientInterface::ConnectOther);
    ASSERT_TRUE(f.client->GetCore());
    EXPECT_EQ(f.client->GetDecoder(), nullptr);
    EXPECT_TRUE(log.Has("Connect( tcp:127.0.0.1:" + std::to_string(f.channel.engine.Port()) + " )"));
    ASSERT_TRUE(connected.count() > 0 || connected.wait(10000));
    EXPECT_TRUE(f.client->IsConnected());
    // The worker's idle notice clears the busy bit set by the connect.
    ASSERT_TRUE(qemtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return !f.client->IsBusy();
    }));
    EXPECT_GE(state.count(), 2);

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
        EXPECT_EQ(f.client->Connect(false, true, c.ignoreInit), c.allowed);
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
    EXPECT_FALSE(f.client->Connect(false, true));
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
    EXPECT_TRUE(f.client->Connect(false, true));
    EXPECT_TRUE(f.client->GetCore());
}

TEST(ClientInterfaceConnect, ConnectDisconnectLoop)
{
    Fixture f;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        QSignalSpy connected(f.client.get(), &ClientInterface::SigConnected);
        ASSERT_TRUE(f.client->Connect(false, true));
        ASSERT_TRUE(connected.count() > 0 || connected.wait(10000));
        f.client->Disconnect();
        EXPECT_FALSE(f.client->GetCore());
        EXPECT_FALSE(f.client->IsBusy());
    }
}

TEST(ClientInterfacePreview, TenRestartsThenTheMessage)
{
    Fixture f;
    f.client->SetStreamRetryDelay(60000);
    ASSERT_TRUE(f.client->Connect());
    ASSERT_NE(f.client->GetDecoder(), nullptr);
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
}

TEST(ClientInterfaceAccessors, DefaultsWithoutWorker)
{
    Fixture f;
    EXPECT_DOUBLE_EQ(f.client->GetAspectRatio(), 1.7777777777777777);
    EXPECT_EQ(f.client->GetMode(), 0u);
    EXPECT_FALSE(f.client->IsConnected());
    EXPECT_FALSE(f.client->IsPlayOut());
    EXPECT_FALSE(f.client->HasCore());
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
