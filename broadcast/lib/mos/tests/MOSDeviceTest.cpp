// The MOS device: its replies to requests without a MOS envelope, and the
// status reports with their acknowledgement chain against the newsroom peer.
#include "broadcast/lib/mos/tests/MOSTestSupport.h"
#include "platform/qemlog/LogCapture.h"

#include <malloc.h>

#include <functional>
#include <map>

namespace {

using mostest::DeviceFixture;
using qemtest::MosNcs;

class MOSDeviceTest : public DeviceFixture {
protected:
    // The running order RO1 on air with S1/I1 as the playout clip.
    void OnAir()
    {
        channel->channelPlaylist = mostest::RunningOrder("RO1", "Show", {{"S1", "I1"}, {"S2", "I2"}});
        channel->playout = mostest::MosClip("S1", "I1");
        emit channel->SigPlaylistChanged();
    }
    void SetRunning(bool running, bool backwards = false)
    {
        channel->running = running;
        channel->backwards = backwards;
        emit channel->SigState();
    }
    bool WaitReports(int count)
    {
        return qemtest::WaitWithEvents([&] { return ncs->ReceivedCount(Link::Reports) >= count; });
    }
    // The NCS answers the device: wait until the device has read count.
    bool WaitAcks(int count)
    {
        return qemtest::WaitWithEvents([&] { return LogText().count(QStringLiteral("CLIUPIN")) >= count; });
    }
    // The storyID of each report message.
    QStringList Stories() const
    {
        QStringList stories;
        for (const MosNcs::Message& m : ncs->Received(Link::Reports))
            stories << m.Text("storyID");
        return stories;
    }
    // "STORY PLAY 2": element, status and messageID of each report.
    QStringList Reports() const
    {
        QStringList reports;
        for (const MosNcs::Message& m : ncs->Received(Link::Reports))
            reports << m.document.documentElement()
                               .firstChildElement(QStringLiteral("roElementStat"))
                               .attribute(QStringLiteral("element")) +
                           QLatin1Char(' ') + m.Text("status") + QLatin1Char(' ') + m.Text("messageID");
        return reports;
    }
};

TEST_F(MOSDeviceTest, RequestWithoutEnvelopeIsNotAMosMessage)
{
    StartAndConnect();
    const char* requests[] = {
        "<mos><mosID>M</mosID><ncsID>N</ncsID><heartbeat/></mos>",
        "<mos><mosID>M</mosID><ncsID>N</ncsID><heartbeat/><messageID>4</messageID></mos>",
        "<mos><mosID></mosID><ncsID>N</ncsID><messageID>4</messageID><heartbeat/></mos>",
    };
    for (const char* request : requests) {
        SCOPED_TRACE(request);
        const int before = ncs->ReceivedCount(Link::Upper);
        ncs->Write(Link::Upper, MosNcs::Encode(request, Encoding::Utf16Be));
        ASSERT_TRUE(qemtest::WaitWithEvents([&] { return ncs->ReceivedCount(Link::Upper) > before; }));
        EXPECT_EQ(ncs->Received(Link::Upper).last().text, QStringLiteral("Not a MOS-compatible message!"));
    }
    // Commands the device does not support are refused in so many words.
    const MosNcs::Message replace = Request("<roReplace><roID>RO1</roID><roSlug>S</roSlug></roReplace>");
    EXPECT_EQ(replace.Command(), QStringLiteral("roAck"));
    EXPECT_EQ(replace.Text("roID"), QStringLiteral("RO1"));
    EXPECT_EQ(replace.Text("roStatus"), QStringLiteral("Unsupported command."));
}

TEST_F(MOSDeviceTest, ReportsWaitForTheAcknowledgementOfTheFirstMessage)
{
    struct Case {
        const char* name;
        MosNcs::AckMode mode;
        std::function<QString(const QString&)> ackId;
        // The channel stops once the first report was acknowledged.
        bool stopAfterAck;
        QStringList expected;
    };
    const Case cases[] = {
        {"PLAY: story first", MosNcs::AckMode::Ok, nullptr, false, {"STORY PLAY 2", "ITEM PLAY 3"}},
        {"split acknowledgement", MosNcs::AckMode::Split, nullptr, false, {"STORY PLAY 2", "ITEM PLAY 3"}},
        // "02" is not the key 2: the device is free, the item stays unsent.
        {"acknowledged as 02",
         MosNcs::AckMode::Ok,
         [](const QString& id) { return "0" + id; },
         true,
         {"STORY PLAY 2", "ITEM STOP 3"}},
        // A refusal ends the chain; the next report starts a new one.
        {"not OK", MosNcs::AckMode::NotOk, nullptr, true, {"STORY PLAY 2", "ITEM STOP 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        ncs->SetAckMode(c.mode, c.ackId);
        StartAndConnect();
        OnAir();
        SetRunning(true);
        ASSERT_TRUE(WaitReports(1));
        ASSERT_TRUE(WaitAcks(1));
        if (c.stopAfterAck)
            SetRunning(false);
        ASSERT_TRUE(WaitReports(2));
        ASSERT_TRUE(WaitAcks(2));
        EXPECT_EQ(Reports(), c.expected);
    }
}

TEST_F(MOSDeviceTest, StopReportsTheItemFirstAndBackwardsIsStop)
{
    StartAndConnect();
    OnAir();
    SetRunning(true, true);
    ASSERT_TRUE(WaitReports(2));
    EXPECT_EQ(Reports(), (QStringList{"ITEM STOP 2", "STORY STOP 3"}));
    const MosNcs::Message item = ncs->Received(Link::Reports).first();
    EXPECT_EQ(item.Text("roID"), QStringLiteral("RO1"));
    EXPECT_EQ(item.Text("storyID"), QStringLiteral("S1"));
    EXPECT_EQ(item.Text("itemID"), QStringLiteral("I1"));
    EXPECT_EQ(item.Text("objID"), QStringLiteral("OBJ-I1"));
    EXPECT_EQ(item.Text("itemChannel"), QStringLiteral("CH2"));
    EXPECT_EQ(item.Text("mosID"), QStringLiteral("OSTREL1"));

    // Transforming is no playout either; a new clip of the same story is no
    // news; PLAY reached on the clip's last frame is not told.
    channel->transforming = true;
    SetRunning(true);
    channel->transforming = false;
    channel->playout = mostest::MosClip("S1", "I9");
    emit channel->SigPlayoutClipChanged();
    channel->playout.mVideoOutpoint = 50;
    channel->playout.mFrameStart = 0;
    channel->playout.mFrame = 49;
    SetRunning(true);
    EXPECT_EQ(Request("<heartbeat/>").Command(), QStringLiteral("heartbeat"));
    EXPECT_EQ(ncs->ReceivedCount(Link::Reports), 2);
}

TEST_F(MOSDeviceTest, ReportWhileWaitingIsQueuedAndLogged)
{
    ncs->SetAckMode(MosNcs::AckMode::Late);
    StartAndConnect();
    OnAir();
    SetRunning(true);
    ASSERT_TRUE(WaitReports(1));
    SetRunning(false);
    ASSERT_TRUE(qemtest::WaitWithEvents([this] {
        return LogText().contains(
            QStringLiteral("roElementStat 'STOP' for S1 failed because of missing ACK from NCS."));
    }));
    EXPECT_EQ(ncs->ReceivedCount(Link::Reports), 1);
    // The acknowledgement of message 2 sends the PLAY report's second
    // message; the STOP report follows whole, each message numbered after
    // the acknowledgement of the one before it.
    ncs->SetAckMode(MosNcs::AckMode::Ok);
    ncs->ReleaseAcks();
    ASSERT_TRUE(WaitReports(4));
    ASSERT_TRUE(WaitAcks(4));
    EXPECT_EQ(Reports(), (QStringList{"STORY PLAY 2", "ITEM PLAY 3", "ITEM STOP 4", "STORY STOP 5"}));
    EXPECT_EQ(Stories(), (QStringList{"S1", "S1", "S1", "S1"}));
    // Nothing more is owed.
    EXPECT_EQ(Request("<heartbeat/>").Command(), QStringLiteral("heartbeat"));
    EXPECT_EQ(ncs->ReceivedCount(Link::Reports), 4);
}

// Reports made while acknowledgements come late, some of them while the
// queue is half sent: every message reaches the NCS once, in the order the
// reports were made, and only after the one before it was acknowledged.
TEST_F(MOSDeviceTest, ReportsMadeWhileAcknowledgementsAreLateAllArriveInOrder)
{
    ncs->SetAckMode(MosNcs::AckMode::Late);
    StartAndConnect();
    OnAir();
    SetRunning(true);
    ASSERT_TRUE(WaitReports(1));
    SetRunning(false);
    channel->playout = mostest::MosClip("S2", "I2");
    SetRunning(true);
    // What the channel does once that many messages were acknowledged and
    // the next one arrived.
    const std::map<int, std::function<void()>> changes = {
        {1, [this] { SetRunning(false); }},
        {4,
         [this] {
             channel->playout = mostest::MosClip("S1", "I1");
             SetRunning(true);
         }},
    };
    const QStringList expected = {"STORY PLAY 2", "ITEM PLAY 3", "ITEM STOP 4",  "STORY STOP 5",  "STORY PLAY 6",
                                  "ITEM PLAY 7",  "ITEM STOP 8", "STORY STOP 9", "STORY PLAY 10", "ITEM PLAY 11"};
    const QStringList stories = {"S1", "S1", "S1", "S1", "S2", "S2", "S2", "S2", "S1", "S1"};
    for (int sent = 1; sent < expected.size(); ++sent) {
        SCOPED_TRACE(sent);
        // One message waits at a time: none goes out before its
        // predecessor's acknowledgement (the heartbeat's round trip lets
        // the device handle what it has).
        EXPECT_EQ(Request("<heartbeat/>").Command(), QStringLiteral("heartbeat"));
        ASSERT_EQ(ncs->ReceivedCount(Link::Reports), sent) << Reports().join(", ").toStdString();
        ncs->ReleaseAcks();
        ASSERT_TRUE(WaitReports(sent + 1)) << Reports().join(", ").toStdString();
        const auto change = changes.find(sent);
        if (change != changes.end())
            change->second();
    }
    ncs->ReleaseAcks();
    ASSERT_TRUE(WaitAcks(expected.size()));
    EXPECT_EQ(Request("<heartbeat/>").Command(), QStringLiteral("heartbeat"));
    EXPECT_EQ(Reports(), expected);
    EXPECT_EQ(Stories(), stories);
    const QList<MosNcs::Message> reports = ncs->Received(Link::Reports);
    EXPECT_EQ(reports[5].Text("itemID"), QStringLiteral("I2"));
    EXPECT_EQ(reports[9].Text("itemID"), QStringLiteral("I1"));
    EXPECT_EQ(reports.last().Text("ncsID"), QStringLiteral("NCS1"));
    // Five reports, four of them made while a message waited.
    EXPECT_EQ(LogText().count(QStringLiteral("failed because of missing ACK from NCS.")), 4);
}

// A refused report ends alone: the two made while it waited reach the NCS
// whole, in order, in the next chain.
TEST_F(MOSDeviceTest, ReportsQueuedBehindARefusedOneAreSentInTheNextChain)
{
    ncs->SetAckMode(MosNcs::AckMode::Late);
    StartAndConnect();
    OnAir();
    SetRunning(true);
    ASSERT_TRUE(WaitReports(1));
    SetRunning(false);
    channel->playout = mostest::MosClip("S2", "I2");
    SetRunning(true);
    ASSERT_TRUE(qemtest::WaitWithEvents([&] {
        return LogText().count(QStringLiteral("failed because of missing ACK from NCS.")) == 2;
    }));
    EXPECT_EQ(ncs->ReceivedCount(Link::Reports), 1);

    ncs->SetAckMode(MosNcs::AckMode::Ok);
    ncs->ReleaseAcks(false);
    ASSERT_TRUE(WaitReports(5));
    ASSERT_TRUE(WaitAcks(5));
    EXPECT_EQ(Reports(), (QStringList{"STORY PLAY 2", "ITEM STOP 3", "STORY STOP 4", "STORY PLAY 5", "ITEM PLAY 6"}));
    const QList<MosNcs::Message> reports = ncs->Received(Link::Reports);
    EXPECT_EQ(reports[1].Text("storyID"), QStringLiteral("S1"));
    EXPECT_EQ(reports[3].Text("storyID"), QStringLiteral("S2"));
    EXPECT_EQ(reports[4].Text("itemID"), QStringLiteral("I2"));
    // Nothing more is owed.
    EXPECT_EQ(Request("<heartbeat/>").Command(), QStringLiteral("heartbeat"));
    EXPECT_EQ(ncs->ReceivedCount(Link::Reports), 5);
}

TEST_F(MOSDeviceTest, AnotherRunningOrderStartsANewChain)
{
    ncs->SetAckMode(MosNcs::AckMode::None);
    StartAndConnect();
    OnAir();
    SetRunning(true);
    ASSERT_TRUE(WaitReports(1));
    channel->channelPlaylist = mostest::RunningOrder("RO2", "Late show", {{"T1", "J1"}});
    channel->playout = mostest::MosClip("T1", "J1");
    emit channel->SigPlaylistChanged();
    SetRunning(false);
    ASSERT_TRUE(WaitReports(2));
    EXPECT_EQ(Reports().last(), QStringLiteral("ITEM STOP 2"));
    EXPECT_EQ(ncs->Received(Link::Reports).last().Text("roID"), QStringLiteral("RO2"));
}

TEST_F(MOSDeviceTest, ReportNumbersFollowTheLastMessageIdAcrossAReconnect)
{
    StartAndConnect();
    messageId = 39;
    EXPECT_EQ(Request("<heartbeat/>").Text("messageID"), QStringLiteral("40"));

    // Another encoding restarts the transport at the next mode change.
    channel->settings.mEncoding = QStringLiteral("UTF-16LE");
    ncs->SetExpectedEncoding(Encoding::Utf16Le);
    emit channel->SigModeChanged();
    ASSERT_TRUE(device->GetTransport() && device->GetTransport()->IsListening());
    ASSERT_TRUE(ncs->Connect(Link::Upper, channel->settings.mUpperPort));
    ASSERT_TRUE(qemtest::WaitWithEvents(
        [this] { return ncs->ReportConnectionCount() > 1 && device->GetTransport()->IsConnected(); }));
    OnAir();
    SetRunning(true);
    ASSERT_TRUE(WaitReports(1));
    EXPECT_EQ(Reports().first(), QStringLiteral("STORY PLAY 41"));
    EXPECT_TRUE(ncs->Received(Link::Reports)
                    .first()
                    .text.startsWith(QStringLiteral("<?xml version=\"1.0\" "
                                                    "encoding=\"UTF-16LE\"?>")));
}

// Following the channel (its playlist, clip and state notices, each a
// report) reads the running order on air without copying a playlist.
TEST_F(MOSDeviceTest, FollowingTheChannelCopiesNoPlaylist)
{
    StartAndConnect();
    OnAir();
    channel->playlistCopies = 0;
    for (int round = 0; round < 20; ++round) {
        channel->playout = mostest::MosClip(round % 2 ? "S2" : "S1", round % 2 ? "I2" : "I1");
        emit channel->SigPlayoutClipChanged();
        SetRunning(round % 3 != 0);
        emit channel->SigPlaylistChanged();
    }
    ASSERT_TRUE(WaitReports(2));
    EXPECT_EQ(channel->playlistCopies, 0);
}

// The heap the process has in use, in KiB (what it allocated and did not
// give back, whatever the allocator keeps for later).
long HeapInUseKiB()
{
    return static_cast<long>(mallinfo2().uordblks / 1024);
}

// A flood of status reports while the NCS stops acknowledging: at most
// kMaxQueuedReports wait and the memory stays within a few MiB, the drop is
// logged, and once the NCS acknowledges again the reports kept (the one
// that waited, then the newest) arrive whole and in order.
TEST_F(MOSDeviceTest, AReportFloodIsBoundedAndTheKeptReportsArriveWholeInOrder)
{
    ncs->SetAckMode(MosNcs::AckMode::Late);
    StartAndConnect();
    OnAir();
    SetRunning(true);
    ASSERT_TRUE(WaitReports(1));
    QemLog::Capture capture;
    const int bound = bc::MOSInterface::kMaxQueuedReports;
    const int flood = 10 * bound;
    const long before = HeapInUseKiB();
    for (int i = 0; i < flood; ++i) {
        channel->playout = mostest::MosClip(QStringLiteral("F%1").arg(i), QStringLiteral("J%1").arg(i));
        emit channel->SigPlayoutClipChanged();
        ASSERT_LE(device->GetQueuedReportCount(), bound);
    }
    // 10,000 reports took 98 MB when each was kept as two documents.
    EXPECT_LT(HeapInUseKiB() - before, 8 * 1024);
    EXPECT_TRUE(capture.HasPart("status reports wait for the NCS's acknowledgement: the oldest are dropped"));
    EXPECT_EQ(ncs->ReceivedCount(Link::Reports), 1);

    ncs->SetAckMode(MosNcs::AckMode::Ok);
    ncs->ReleaseAcks();
    const int messages = 2 * bound;
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return ncs->ReceivedCount(Link::Reports) >= messages; }, 20000))
        << ncs->ReceivedCount(Link::Reports);
    ASSERT_TRUE(WaitAcks(messages));
    EXPECT_EQ(Request("<heartbeat/>").Command(), QStringLiteral("heartbeat"));
    const QList<MosNcs::Message> reports = ncs->Received(Link::Reports);
    ASSERT_EQ(reports.size(), messages);
    QStringList expected{"S1", "S1"};
    for (int i = flood - bound + 1; i < flood; ++i)
        expected << QStringLiteral("F%1").arg(i) << QStringLiteral("F%1").arg(i);
    EXPECT_EQ(Stories(), expected);
    for (int i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(i);
        // Each report whole: its STORY, then its ITEM status, numbered in turn.
        const QString element =
            reports[i].document.documentElement().firstChildElement("roElementStat").attribute("element");
        EXPECT_EQ(element, i % 2 == 0 ? QStringLiteral("STORY") : QStringLiteral("ITEM"));
        EXPECT_EQ(reports[i].Text("messageID").toInt(), reports[0].Text("messageID").toInt() + i);
        if (i % 2 == 1) {
            EXPECT_EQ(reports[i].Text("itemID"), i == 1 ? QStringLiteral("I1") : "J" + reports[i].Text("storyID").mid(1));
        }
    }
    EXPECT_TRUE(capture.HasPart(QStringLiteral("%1 status report(s) were dropped").arg(flood - bound + 1).toStdString()));
}

// The NCS drops its connection while a report waits for its roAck, then
// connects again: the report that waited is dropped (a report is never sent
// again), with a log line, the new connection is told the story on air, and
// the reports made afterwards reach it, in order.
TEST_F(MOSDeviceTest, ReportsGoOnOnTheNewConnectionAfterTheNcsConnectsAgain)
{
    QemLog::Capture capture;
    ncs->SetAckMode(MosNcs::AckMode::None);
    StartAndConnect();
    OnAir();
    SetRunning(true);
    ASSERT_TRUE(WaitReports(1));
    ncs->Close(Link::Upper);
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return !device->GetTransport()->IsConnected(); }));

    ncs->SetAckMode(MosNcs::AckMode::Ok);
    ASSERT_TRUE(ncs->Connect(Link::Upper, channel->settings.mUpperPort));
    ASSERT_TRUE(qemtest::WaitWithEvents(
        [&] { return ncs->ReportConnectionCount() == 2 && device->GetTransport()->IsConnected(); }));
    // S1 on air, then the reports made on the new connection: S1 stops, S2
    // plays. Their numbers follow the last messageID the NCS sent, as
    // before the drop.
    SetRunning(false);
    channel->playout = mostest::MosClip("S2", "I2");
    SetRunning(true);
    ASSERT_TRUE(WaitReports(1 + 6)) << Reports().join(", ").toStdString();
    ASSERT_TRUE(WaitAcks(6));
    EXPECT_EQ(Request("<heartbeat/>").Command(), QStringLiteral("heartbeat"));
    const QStringList after = Reports().mid(1);
    EXPECT_EQ(after, (QStringList{"STORY PLAY 2", "ITEM PLAY 3", "ITEM STOP 4", "STORY STOP 5", "STORY PLAY 6",
                                  "ITEM PLAY 7"}))
        << after.join(", ").toStdString();
    EXPECT_EQ(Stories().mid(1), (QStringList{"S1", "S1", "S1", "S1", "S2", "S2"}));
    EXPECT_TRUE(capture.HasPart("waited for its acknowledgement: that report is dropped"));
}

// The NCS restarts while the channel plays its stories: S0's report waits
// for its acknowledgement when the NCS goes; S1 and S2 play while it is
// away, and nothing is sent; when it is back it is told S2, on air, once,
// and S0 played again afterwards is reported.
TEST_F(MOSDeviceTest, AnNcsThatRestartsIsToldTheStoryOnAirAndTheChangesAfter)
{
    ncs->SetAckMode(MosNcs::AckMode::None);
    StartAndConnect();
    channel->channelPlaylist = mostest::RunningOrder("RO1", "Show", {{"S0", "I0"}, {"S1", "I1"}, {"S2", "I2"}});
    channel->playout = mostest::MosClip("S0", "I0");
    emit channel->SigPlaylistChanged();
    SetRunning(true);
    ASSERT_TRUE(WaitReports(1));

    // The NCS goes away: its connections close.
    ncs->Close(Link::Upper);
    ncs->Close(Link::Reports);
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return !device->GetTransport()->IsConnected(); }));
    for (const char* story : {"S1", "S2"}) {
        channel->playout = mostest::MosClip(story, QStringLiteral("I") + story[1]);
        emit channel->SigPlayoutClipChanged();
        SetRunning(true);
    }
    SetRunning(false);
    SetRunning(true);

    // Back: one report of what is on air.
    ncs->SetAckMode(MosNcs::AckMode::Ok);
    ASSERT_TRUE(ncs->Connect(Link::Upper, channel->settings.mUpperPort));
    ASSERT_TRUE(WaitReports(1 + 2)) << Reports().join(", ").toStdString();
    ASSERT_TRUE(WaitAcks(2));
    messageId = 9;
    EXPECT_EQ(Request("<heartbeat/>").Command(), QStringLiteral("heartbeat"));
    EXPECT_EQ(ncs->ReceivedCount(Link::Reports), 1 + 2);
    // S0 again, after the outage (numbered after the heartbeat's 10).
    channel->playout = mostest::MosClip("S0", "I0");
    emit channel->SigPlayoutClipChanged();
    ASSERT_TRUE(WaitReports(1 + 4)) << Reports().join(", ").toStdString();
    ASSERT_TRUE(WaitAcks(4));
    EXPECT_EQ(Request("<heartbeat/>").Command(), QStringLiteral("heartbeat"));
    EXPECT_EQ(Reports().mid(1), (QStringList{"STORY PLAY 2", "ITEM PLAY 3", "STORY PLAY 11", "ITEM PLAY 12"}));
    EXPECT_EQ(Stories().mid(1), (QStringList{"S2", "S2", "S0", "S0"}));
    EXPECT_EQ(ncs->Received(Link::Reports)[2].Text("itemID"), QStringLiteral("I2"));
}

} // namespace
