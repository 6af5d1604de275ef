// Play after write: the start delays of the record formats, what the slave
// is sent, and a slave channel started, stopped and disconnected through
// its channel client, with master and slave on two test engines.
#include "broadcast/lib/worker/PlayAfterWrite.h"

#include "broadcast/lib/worker/ClientCore.h"
#include "broadcast/lib/client/ClientManager.h"
#include "broadcast/lib/client/ConnectionManager.h"
#include "testing/channel/ClientCoreTestSupport.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/LinkRelay.h"
#include "testing/common/TestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace {

using bc::ClientInterface;
using bc::ClientManager;
using bc::PlayAfterWrite;

const std::string kNobody = "server.whois found=0,zombie=0,state=0,record=0,slave=0,speed=0,"
                            "ident.ip=\"\",ident.system=\"\",ident.user=\"\"";

using clientcoretest::WaitProcessingEvents;

bc::RecordSettings Record(const char* format, int pixelType)
{
    bc::RecordSettings settings;
    settings.mVideoFormat = QString::fromLatin1(format);
    settings.mVideoType = pixelType;
    return settings;
}

TEST(PlayAfterWrite, StartDelayByFileFormatAndPixelType)
{
    struct Case {
        const char* format;
        int pixelType;
        int delay;
    };
    const std::vector<Case> cases = {
        {"TIFF", 6, -1},           {"TIFF", 7, -1},           {"TIFF", 8, 10000},
        {"P2VIVEV", 127, 20000},   {"P2VIVEV", 142, 20000},   {"P2VIVEV", 143, 20000},
        {"P2VIVEV", 128, -1},      {"OP1ADNXHDMXFTK", 1, 15000}, {"OP1ADVCPROMXFTK", 1, 15000},
        {"OP1AMPEG2VIVEV", 1, 15000}, {"XDCAMHDMXFTK", 1, 15000}, {"OP1AJP2KMXFTK", 1, -1},
        {"OP1AAVCINTRAMXFTK", 142, 15000}, {"OP1AAVCINTRAMXFTK", 127, -1},
        {"OPENCUBEMXFTK", 96, 15000}, {"OPENCUBEMXFTK", 99, -1}, {"DPX", 1, 10000},
        {"YUV10", 1, 10000},       {"TGA", 1, 10000},         {"AMTMXF", 127, -1},
        {"MOV", 1, -1},            {"exr", 1, -1},
    };
    for (const Case& c : cases) {
        const bc::RecordSettings settings = Record(c.format, c.pixelType);
        EXPECT_EQ(PlayAfterWrite::GetStartDelay(settings), c.delay) << c.format << " " << c.pixelType;
        EXPECT_EQ(PlayAfterWrite::IsFormatAllowed(settings), c.delay >= 0) << c.format;
    }
}

TEST(PlayAfterWrite, SlavePlaysGenericTimecodeWithDefaultRouting)
{
    bc::ChannelSettings output;
    output.mLock = true;
    output.mTimecodeType = 6;
    bc::RecordSettings record = Record("P2VIVEV", 127);
    record.mAspect = 4.0 / 3.0;
    record.mRange = 1;
    const bc::ChannelSettings settings = PlayAfterWrite::SlaveOutputSettings(output, record);
    EXPECT_FALSE(settings.mLock);
    EXPECT_EQ(settings.mTimecodeType, 2);
    EXPECT_DOUBLE_EQ(settings.mAspect, 4.0 / 3.0);
    EXPECT_EQ(settings.mRange, 1);

    bc::ClipParameter clip;
    clip.mVideoNames = QStringList{QStringLiteral("/media/rec/clip.mxf"), QStringLiteral("/media/rec/b.mxf")};
    clip.SetActiveAudioOutputs(0x3);
    clip.mAudioRouting.AddRouting(0, 1, -6.0);
    const bc::ClipParameter slave = PlayAfterWrite::SlaveClip(clip);
    ASSERT_EQ(slave.mVideoNames.size(), 1);
    EXPECT_EQ(slave.mVideoNames.front(), clip.GetEngineVideoFileName(0, false, false));
    const std::int32_t n = clip.GetActiveAudioChannelCount();
    QemCore::AudioRoutingConfig expected(n, n);
    expected.SetDefault();
    EXPECT_EQ(slave.mAudioRouting, expected);
}

// Master and slave channels on their own test engines, their clients made by
// the client manager.
struct Coupled {
    omektest::Channel masterChannel;
    omektest::Channel slaveChannel;
    ClientInterface::Ptr master;
    ClientInterface::Ptr slave;
    QemCore::ServerInfo masterInfo;
    QemCore::ServerInfo slaveInfo;

    static QemCore::ServerInfo Info(const omektest::Channel& channel, int number)
    {
        QemCore::ServerInfo info = clientcoretest::LoopbackChannel(channel.engine, number);
        info.mName = "srv1";
        return info;
    }
    Coupled()
    {
        clientcoretest::EnsureApp();
        ClientManager::ResetInstance();
        masterChannel.engine.SetWhoisAnswer(kNobody);
        slaveChannel.engine.SetWhoisAnswer(kNobody);
        masterInfo = Info(masterChannel, 1);
        slaveInfo = Info(slaveChannel, 2);
        ClientManager* manager = ClientManager::Instance();
        manager->AddCustomDefined(masterInfo);
        manager->AddCustomDefined(slaveInfo);
        EXPECT_TRUE(WaitProcessingEvents([&] { return manager->GetClients().size() == 2; }));
        master = manager->FindClient(masterInfo);
        slave = manager->FindClient(slaveInfo);
    }
    ~Coupled()
    {
        for (const ClientInterface::Ptr& client : {master, slave})
            if (client) {
                client->Disconnect();
            }
        master.reset();
        slave.reset();
        ClientManager::ResetInstance();
    }
    // Whether a request from index from on (in arrival order) contains part.
    bool SlaveSaw(const std::string& part, size_t from = 0)
    {
        const std::vector<std::string> requests = slaveChannel.engine.Requests();
        for (size_t i = from; i < requests.size(); ++i)
            if (requests[i].find(part) != std::string::npos)
                return true;
        return false;
    }
    size_t SlaveRequests() { return slaveChannel.engine.Requests().size(); }
};

TEST(PlayAfterWrite, SlaveStartedStoppedAndDisconnectedThroughItsClient)
{
    Coupled c;
    ASSERT_TRUE(c.master && c.slave);
    for (const ClientInterface::Ptr& client : {c.master, c.slave}) {
        ASSERT_TRUE(client->Connect(false, true));
        ASSERT_TRUE(WaitProcessingEvents([&] { return client->IsConnected() && !client->IsBusy(); }));
    }
    c.master->SetPlayAfterWrite(PlayAfterWrite(PlayAfterWrite::Master, c.slaveInfo));
    // Not yet: the slave is not in play-after-write mode.
    EXPECT_FALSE(c.master->GetPlayAfterWrite().IsMaster());
    c.slave->SetPaWMode();
    ASSERT_TRUE(WaitProcessingEvents([&] { return (c.slave->GetMode() & bc::ClientCore::ModePaW) != 0; }));
    const PlayAfterWrite record = c.master->GetPlayAfterWrite();
    ASSERT_TRUE(record.IsMaster());

    bc::ClipParameter clip;
    clip.mVideoNames = QStringList{QStringLiteral("/media/rec/clip.mxf")};
    clip.mVideoEnabled = clip.mVideoPresent = true;
    ASSERT_EQ(clip.GetEngineVideoFileName(0, false, false), QStringLiteral("/media/rec/clip.mxf"));
    // The slave's client gets the commands in this order; each goes on to
    // its worker.
    std::vector<std::string> commands;
    QObject::connect(c.slave.get(), &ClientInterface::SigCoreChangeOutputSettings,
                     [&commands](bc::ChannelSettings s) { commands.push_back("output tc=" + std::to_string(s.mTimecodeType)); });
    QObject::connect(c.slave.get(), &ClientInterface::SigCoreOpen, [&commands](bc::ClipParameter clip) {
        commands.push_back("open " + clip.mVideoNames.join(QLatin1Char('|')).toStdString());
    });
    QObject::connect(c.slave.get(), &ClientInterface::SigCorePlay, [&commands] { commands.push_back("play"); });
    QObject::connect(c.slave.get(), &ClientInterface::SigCoreStop, [&commands] { commands.push_back("stop"); });
    QObject::connect(c.slave.get(), &ClientInterface::SigProjectNameChanged,
                     [&commands](QString name) { commands.push_back(name.isEmpty() ? "new project" : "project"); });
    ASSERT_TRUE(WaitProcessingEvents([&] { return !c.slave->IsBusy(); }));
    const size_t before = c.SlaveRequests();
    record.StartSlave(clip, c.master->GetOutputSettings(), c.master->GetRecordSettings());
    EXPECT_EQ(commands, (std::vector<std::string>{"output tc=2", "open /media/rec/clip.mxf", "play"}));
    // The slave's engine opens the recorded file.
    ASSERT_TRUE(WaitProcessingEvents([&] { return c.SlaveSaw("\"/media/rec/clip.mxf\"", before); }))
        << "the slave did not open the file";
    ASSERT_TRUE(WaitProcessingEvents([&] { return !c.slave->IsBusy(); }));
    EXPECT_EQ(c.slave->GetOutputSettings().mTimecodeType, 2);

    commands.clear();
    record.StopSlave();
    ASSERT_GE(commands.size(), 1u);
    EXPECT_EQ(commands.front(), "stop");
    EXPECT_NE(std::find(commands.begin(), commands.end(), "new project"), commands.end());

    // Switching play after write off disconnects the slave and resets the
    // master's record.
    c.master->SlotPlayAfterWriteOff();
    ASSERT_TRUE(WaitProcessingEvents([&] { return !c.slave->IsConnected(); }));
    EXPECT_EQ(c.master->GetPlayAfterWrite().GetRole(), PlayAfterWrite::Off);
    // A slave record only needs its partner to be known.
    EXPECT_TRUE(PlayAfterWrite(PlayAfterWrite::Slave, c.masterInfo).CheckConnection());
    EXPECT_FALSE(PlayAfterWrite(PlayAfterWrite::Slave, QemCore::ServerInfo()).CheckConnection());
}

TEST(PlayAfterWrite, MasterCouplesItsSlaveOnceAndStartsRecording)
{
    Coupled c;
    ASSERT_TRUE(c.master && c.slave);
    ASSERT_TRUE(c.master->Connect(false, true));
    ASSERT_TRUE(WaitProcessingEvents([&] { return c.master->IsConnected() && !c.master->IsBusy(); }));
    bc::ConnectionManager::Instance();  // relays the clients' connections

    {
        QemLog::Capture log;
        c.master->SlotPaWConnectToSlave(ClientInterface::Ptr());
        EXPECT_TRUE(log.HasPart("!pSlaveClientInterface"));
    }

    QSignalSpy coupled(c.master.get(), &ClientInterface::SignalPaWSlaveConnected);
    QSignalSpy created(c.master.get(), &ClientInterface::SigCoreCreate);
    c.master->SlotPaWConnectToSlave(c.slave);
    EXPECT_TRUE(c.slave->IsConnected());
    ASSERT_EQ(coupled.count(), 1);
    // The old coupling's end prepares a record clip, the coupling records.
    ASSERT_EQ(created.count(), 2);
    EXPECT_EQ(created.at(1).at(2).toInt(), -1);
    EXPECT_EQ(static_cast<int>(*static_cast<const OmekTcType*>(created.at(1).at(3).constData())), 6);
    const PlayAfterWrite masterRecord = c.master->GetPlayAfterWrite();
    EXPECT_EQ(masterRecord.GetRole(), PlayAfterWrite::Master);
    EXPECT_EQ(masterRecord.GetPartner().mChannel, 2);
    EXPECT_EQ(masterRecord.GetPartner().mIp, "127.0.0.1");
    ASSERT_TRUE(WaitProcessingEvents([&] { return (c.slave->GetMode() & bc::ClientCore::ModePaW) != 0 && !c.slave->IsBusy(); }));
    const PlayAfterWrite slaveRecord = c.slave->GetPlayAfterWrite();
    EXPECT_EQ(slaveRecord.GetRole(), PlayAfterWrite::Slave);
    EXPECT_EQ(slaveRecord.GetPartner().mChannel, 1);

    // The slave already coupled: nothing happens, it stays connected.
    c.master->SlotPaWConnectToSlave(c.slave);
    EXPECT_EQ(coupled.count(), 1);
    EXPECT_EQ(created.count(), 2);
    EXPECT_TRUE(c.slave->IsConnected());
}

}  // namespace

namespace {

// The wait for the slave is bounded by time: the try made when the time is
// up counts (a slave already connected couples with no time to wait), and a
// slave that does not connect in time is reported to the user.
TEST(PlayAfterWrite, SlaveWaitIsBoundedByTimeAndTold)
{
    struct Case {
        const char* name;
        bool slaveUp;
        bool coupled;
    };
    const Case cases[] = {{"slave connected on the last try", true, true}, {"slave never connects", false, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Coupled c;
        ASSERT_TRUE(c.master && c.slave);
        bc::ConnectionManager::Instance();  // relays the clients' connections
        ASSERT_TRUE(c.master->Connect(false, true));
        ASSERT_TRUE(WaitProcessingEvents([&] { return c.master->IsConnected() && !c.master->IsBusy(); }));
        if (k.slaveUp) {
            ASSERT_TRUE(c.slave->Connect(false, true));
            ASSERT_TRUE(WaitProcessingEvents(
                [&] { return bc::ConnectionManager::Instance()->FindConnection(c.slave) != nullptr; }));
            c.master->SetSlaveConnectTimeout(0);
        } else {
            c.slaveChannel.engine.Stop();
            c.master->SetSlaveConnectTimeout(200);
        }
        QemLog::Capture log;
        QSignalSpy coupled(c.master.get(), &ClientInterface::SignalPaWSlaveConnected);
        QSignalSpy messages(c.master.get(), &ClientInterface::SigMessage);
        c.master->SlotPaWConnectToSlave(c.slave);
        EXPECT_EQ(coupled.count(), k.coupled ? 1 : 0);
        EXPECT_EQ(log.HasPart("Connect to slave failed!"), !k.coupled);
        EXPECT_EQ(c.master->GetPlayAfterWrite().GetRole(), k.coupled ? PlayAfterWrite::Master : PlayAfterWrite::Off);
        bool told = false;
        for (const QList<QVariant>& message : messages)
            told = told || message.at(0).value<QemCore::MessageDialogHelper>().GetCaption() == "Play after write";
        EXPECT_EQ(told, !k.coupled);
    }
}

}  // namespace

namespace {

// A slave behind a dead link (nothing passes, no new connection is
// answered): its Connect's checks wait on the link off the thread the
// channels' slots run on, so the master's wait for the slave keeps that
// thread's events turning. The slave's Connect ends refused with the
// reason of an engine that is not reached, and the wait ends then, within
// its bound, with the message.
TEST(PlayAfterWrite, ASlaveBehindADeadLinkHoldsNoEventsWhileTheMasterWaits)
{
    clientcoretest::EnsureApp();
    ClientManager::ResetInstance();
    omektest::Channel masterChannel;
    omektest::Channel slaveChannel;
    masterChannel.engine.SetWhoisAnswer(kNobody);
    slaveChannel.engine.SetWhoisAnswer(kNobody);
    qemtest::LinkRelay relay(slaveChannel.engine.Port());
    ASSERT_TRUE(relay.Start());
    QemCore::ServerInfo masterInfo = Coupled::Info(masterChannel, 1);
    QemCore::ServerInfo slaveInfo = Coupled::Info(slaveChannel, 2);
    slaveInfo.mPort = relay.Port();
    ClientManager* manager = ClientManager::Instance();
    bc::ConnectionManager::Instance();  // relays the clients' connections
    manager->AddCustomDefined(masterInfo);
    manager->AddCustomDefined(slaveInfo);
    ASSERT_TRUE(WaitProcessingEvents([&] { return manager->GetClients().size() == 2 && manager->CountWorkers() == 0; }));
    ClientInterface::Ptr master = manager->FindClient(masterInfo);
    ClientInterface::Ptr slave = manager->FindClient(slaveInfo);
    ASSERT_TRUE(master && slave);
    ASSERT_TRUE(master->Connect(false, true));
    ASSERT_TRUE(WaitProcessingEvents([&] { return master->IsConnected() && !master->IsBusy(); }));
    // The link's connections end with it: the slave's status queries each
    // wait out their connect time-out.
    relay.SetOutage(true);
    relay.CutConnections();
    const int timeoutMs = 5000;
    master->SetSlaveConnectTimeout(timeoutMs);

    // This thread's event loop: the longest time between two turns of a
    // 10 ms timer while the master waits.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTurn = clock.elapsed(), longestGap = 0;
    QTimer turn;
    turn.setInterval(10);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - lastTurn);
        lastTurn = now;
    });
    QSignalSpy coupled(master.get(), &ClientInterface::SignalPaWSlaveConnected);
    QSignalSpy messages(master.get(), &ClientInterface::SigMessage);
    QemLog::Capture log;
    long long tookMs = 0;
    {
        const qemtest::SpinningThreads busy(2);
        turn.start();
        lastTurn = clock.elapsed();
        const qint64 start = clock.elapsed();
        master->SlotPaWConnectToSlave(slave);
        tookMs = clock.elapsed() - start;
        turn.stop();
    }
    std::printf("the master's wait for the slave behind a dead link: %lld ms, this thread's longest gap between two "
                "event-loop turns %lld ms\n",
                tookMs, static_cast<long long>(longestGap));
    EXPECT_EQ(coupled.count(), 0);
    EXPECT_TRUE(log.HasPart("Connect to slave failed!"));
    bool told = false;
    for (const QList<QVariant>& message : messages)
        told = told || message.at(0).value<QemCore::MessageDialogHelper>().GetCaption() == "Play after write";
    EXPECT_TRUE(told);
    EXPECT_LE(tookMs, timeoutMs + qemtest::Stretched(std::chrono::milliseconds(1000)).count());
    EXPECT_LE(longestGap, qemtest::Stretched(std::chrono::milliseconds(1000)).count());
    EXPECT_FALSE(slave->IsConnecting());
    EXPECT_EQ(slave->GetConnectResult(), ClientInterface::ConnectStatusUnknown);
    EXPECT_FALSE(slave->GetCore());
    master->Disconnect();
    master.reset();
    slave.reset();
    ClientManager::ResetInstance();
}

}  // namespace
