// Requests whose answer waits for the channel (an edit of the running order
// on air, a running order's load): the device does not wait for it, keeps
// what arrives behind on the upper port and answers everything in the
// order it came, also when the channel refuses.
#include "broadcast/lib/mos/tests/MOSTestSupport.h"

#include <QElapsedTimer>

#include <algorithm>
#include <map>

namespace {

using mostest::DeviceFixture;
using mostest::Layout;
using qemtest::MosNcs;

namespace answerorder {

QString Story(const QString& id)
{
    return "<story><storyID>" + id + "</storyID><storySlug>" + id + " slug</storySlug><item><itemID>" + id +
           "-1</itemID><itemSlug>" + id + "</itemSlug><objID>O" + id +
           "</objID><mosID>video.mos</mosID><objPaths><objPath techDescription=\"MXF\">V:\\" + id +
           ".mxf</objPath></objPaths><itemEdStart>0</itemEdStart><itemEdDur>100</itemEdDur></item></story>";
}

QString Insert(const QString& story)
{
    return "<roElementAction operation=\"INSERT\"><roID>RO1</roID><element_target></element_target>"
           "<element_source>" +
           Story(story) + "</element_source></roElementAction>";
}

// "command messageID roStatus" of every answer on the upper port.
QStringList Answers(const QList<MosNcs::Message>& messages)
{
    QStringList answers;
    for (const MosNcs::Message& message : messages)
        answers << message.Command() + QLatin1Char(' ') + message.Text(QStringLiteral("messageID")) +
                       QLatin1Char(' ') + message.Text(QStringLiteral("roStatus"));
    return answers;
}

class MOSAnswerOrderTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        StartAndConnect();
        // RO1 (S1, S2) stored, loaded and taken whole by the engine.
        const bc::Playlist show = mostest::RunningOrder("RO1", "Show", {{"S1", "S1-1"}, {"S2", "S2-1"}});
        channel->list << mostest::TestChannel::Entry{"Show", show};
        channel->channelPlaylist = show;
        channel->holdAnswers = true;
    }

    // Writes the requests at once, in one piece, numbered from the next
    // message ID on; a command that starts with "<mos>" goes as it is. The
    // bytes written.
    qint64 WriteAll(const QStringList& commands)
    {
        QByteArray bytes;
        for (const QString& command : commands)
            bytes += MosNcs::Encode(command.startsWith(QLatin1String("<mos>"))
                                        ? command
                                        : MosNcs::Envelope(QString::number(++messageId), command),
                                    Encoding::Utf16Be);
        ncs->Write(Link::Upper, bytes);
        return bytes.size();
    }
    // The device read count documents from the upper port (its log has an
    // entry for each), and a bad one when given.
    bool DeviceRead(int count, bool refused = false)
    {
        return qemtest::WaitWithEvents([&] {
            const QString log = LogText();
            return log.count(QStringLiteral("SRVUPIN")) >= count && (!refused || log.contains(QStringLiteral("SRVUPERR")));
        });
    }
    // Releases the channel's answers until count answers came.
    bool AnswersCome(int count)
    {
        return qemtest::WaitWithEvents([&] {
            channel->ReleaseAnswers();
            return ncs->ReceivedCount(Link::Upper) >= count;
        });
    }
};

TEST_F(MOSAnswerOrderTest, RequestsBehindAnEditOnAirAreAnsweredAfterItInTheirOrder)
{
    // A message that cannot be read keeps its place too.
    WriteAll({Insert("S3"), QStringLiteral("<heartbeat><time>2026-01-01T00:00:00</time></heartbeat>"),
              QStringLiteral("<mos><messageID>9</messageID><roCreate a=1></roCreate></mos>"),
              QStringLiteral("<roReq><roID>RO1</roID></roReq>"), Insert("S4")});
    ASSERT_TRUE(DeviceRead(4, true)) << LogText().toStdString();
    // The edit waits for the channel; nothing behind it is answered yet.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(ncs->ReceivedCount(Link::Upper), 0);
    EXPECT_EQ(channel->heldAnswers.size(), 1) << "the device asked for the load's refusal";

    ASSERT_TRUE(AnswersCome(5)) << Answers(ncs->Received(Link::Upper)).join('\n').toStdString();
    const QList<MosNcs::Message> answers = ncs->Received(Link::Upper);
    const QStringList seen = Answers(answers);
    ASSERT_EQ(seen.size(), 5);
    EXPECT_EQ(seen[0], QStringLiteral("roAck 1 OK"));
    EXPECT_EQ(seen[1], QStringLiteral("heartbeat 2 "));
    EXPECT_TRUE(seen[2].startsWith(QStringLiteral("roAck  Message could not be read: "))) << seen[2].toStdString();
    EXPECT_EQ(seen[3], QStringLiteral("roList 3 "));
    EXPECT_EQ(seen[4], QStringLiteral("roAck 4 OK"));
    // roReq read the running order as the first edit left it.
    EXPECT_EQ(answers[3].document.toString().count(QStringLiteral("<storyID>")), 3);
    EXPECT_EQ(Layout(channel->channelPlaylist), QStringLiteral("S1/S1-1 S2/S2-1 S3/S3-1 S4/S4-1"));
    EXPECT_EQ(Layout(channel->list[0].playlist), Layout(channel->channelPlaylist));
    EXPECT_EQ(channel->flowUpdates.size(), 2);
}

// Refusals keep their texts and their order: an edit the engine refuses on
// air and a load it does not take whole, each followed by a heartbeat.
TEST_F(MOSAnswerOrderTest, RefusedEditAndLoadAnswerWithTheirReasonsInOrder)
{
    channel->flowAccepted = false;
    channel->flowRefusal = QStringLiteral("the engine refused the flow update");
    const QString heartbeat = QStringLiteral("<heartbeat><time>2026-01-01T00:00:00</time></heartbeat>");
    WriteAll({Insert("S3"), heartbeat});
    ASSERT_TRUE(AnswersCome(2));
    QStringList seen = Answers(ncs->Received(Link::Upper));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("roAck 1 Running order could not be changed on air: the engine "
                                                "refused the flow update"),
                                 QStringLiteral("heartbeat 2 ")}));
    EXPECT_EQ(Layout(channel->list[0].playlist), QStringLiteral("S1/S1-1 S2/S2-1")) << "the stored order is kept";

    // The running order, alone in the list, made ready: the engine does not
    // take it whole.
    channel->channelPlaylist = bc::Playlist(bc::Playlist::DefaultReserve, QString());
    channel->loadRefusal = QStringLiteral("the server does not hold Video: V:\\S2.mxf");
    WriteAll({QStringLiteral("<roReadyToAir><roID>RO1</roID><roAir>READY</roAir></roReadyToAir>"), heartbeat});
    ASSERT_TRUE(AnswersCome(4));
    seen = Answers(ncs->Received(Link::Upper));
    EXPECT_EQ(seen.mid(2), (QStringList{QStringLiteral("roAck 3 Running order could not be loaded: the server does "
                                                       "not hold Video: V:\\S2.mxf"),
                                        QStringLiteral("heartbeat 4 ")}));
    EXPECT_FALSE(channel->list[0].playlist.mReadyToAir);
    EXPECT_EQ(channel->current, -1);
}

// The NCS connection that sent a request closes while its answer waits: the
// answer is not sent on the next connection, the channel still takes the
// edit, and the next connection's requests are answered, without waiting
// for that answer.
TEST_F(MOSAnswerOrderTest, AnswerOfAClosedConnectionIsNotSentOnTheNextOne)
{
    WriteAll({Insert("S3")});
    ASSERT_TRUE(DeviceRead(1));
    // A newer connection replaces the served one.
    const quint64 first = device->GetTransport()->GetUpperConnectionId();
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(ncs->Connect(Link::Upper, channel->settings.mUpperPort));
    ASSERT_TRUE(qemtest::WaitWithEvents([&] {
        return device->GetTransport()->IsConnected() && device->GetTransport()->GetUpperConnectionId() != first;
    }));
    WriteAll({QStringLiteral("<heartbeat><time>2026-01-01T00:00:00</time></heartbeat>")});
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return ncs->ReceivedCount(Link::Upper) == 1; }));
    EXPECT_EQ(channel->heldAnswers.size(), 1) << "the channel still holds the edit's answer";
    ASSERT_TRUE(qemtest::WaitWithEvents([&] {
        channel->ReleaseAnswers();
        return Layout(channel->list[0].playlist) == QStringLiteral("S1/S1-1 S2/S2-1 S3/S3-1");
    }));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(Answers(ncs->Received(Link::Upper)), QStringList{QStringLiteral("heartbeat 2 ")});
}

// An edit on air the NCS sends again, right behind it and on a new
// connection while its answer waits (its library's time-out over a link
// that was down): each copy is answered as the first one, after it, and
// the channel takes the edit once.
TEST_F(MOSAnswerOrderTest, AnEditSentAgainWaitsForTheFirstAndGetsItsAnswer)
{
    const QString again = MosNcs::Envelope(QString::number(messageId + 1), Insert("S3"));
    WriteAll({Insert("S3"), again});
    ASSERT_TRUE(DeviceRead(2));
    ASSERT_TRUE(AnswersCome(2));
    EXPECT_EQ(Answers(ncs->Received(Link::Upper)), (QStringList{"roAck 1 OK", "roAck 1 OK"}));
    EXPECT_EQ(channel->flowUpdates.size(), 1);

    // The next edit's answer waits; the NCS connects again and sends it
    // again, a heartbeat behind it.
    WriteAll({Insert("S4")});
    ASSERT_TRUE(DeviceRead(3));
    const quint64 first = device->GetTransport()->GetUpperConnectionId();
    ASSERT_TRUE(ncs->Connect(Link::Upper, channel->settings.mUpperPort));
    ASSERT_TRUE(qemtest::WaitWithEvents([&] {
        return device->GetTransport()->IsConnected() && device->GetTransport()->GetUpperConnectionId() != first;
    }));
    WriteAll({MosNcs::Envelope(QString::number(messageId), Insert("S4")),
              QStringLiteral("<heartbeat><time>2026-01-01T00:00:00</time></heartbeat>")});
    ASSERT_TRUE(DeviceRead(5));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(ncs->ReceivedCount(Link::Upper), 2) << "the copy did not wait for the first one";
    ASSERT_TRUE(AnswersCome(4));
    EXPECT_EQ(Answers(ncs->Received(Link::Upper)).mid(2), (QStringList{"roAck 2 OK", "heartbeat 3 "}));
    EXPECT_EQ(channel->flowUpdates.size(), 2);
    EXPECT_EQ(Layout(channel->channelPlaylist), QStringLiteral("S1/S1-1 S2/S2-1 S3/S3-1 S4/S4-1"));
    EXPECT_EQ(Layout(channel->list[0].playlist), Layout(channel->channelPlaylist));
}

// A burst of edits on air, 1,000 a second for a second, while the channel
// takes 5 ms over each: at most kMaxWaitingRequests requests wait, each
// heartbeat among them is answered within the time of those ahead of it,
// the requests that come while the bound is reached are answered at once
// (heartbeats with their reply, edits refused busy), every request gets one
// answer, and those that waited get theirs in their order.
TEST_F(MOSAnswerOrderTest, ABurstOfEditsLeavesHeartbeatsAnsweredWithinTheBound)
{
    channel->holdAnswers = false;
    channel->answerDelayMs = 5;
    const QString heartbeat = QStringLiteral("<heartbeat><time>2026-01-01T00:00:00</time></heartbeat>");
    QElapsedTimer clock;
    clock.start();
    std::map<QString, qint64> sentAt;     // heartbeat messageID -> ms
    std::map<QString, qint64> answeredAt; // the same, when its answer came
    const auto watch = [&] {
        for (const MosNcs::Message& m : ncs->Received(Link::Upper)) {
            const QString id = m.Text(QStringLiteral("messageID"));
            if (m.Command() == QLatin1String("heartbeat") && !answeredAt.count(id))
                answeredAt[id] = clock.elapsed();
        }
    };
    int edits = 0;
    for (int batch = 0; batch < 20; ++batch) {
        QStringList commands;
        for (int i = 0; i < 50; ++i)
            commands << Insert(QStringLiteral("B%1").arg(++edits));
        commands.insert(25, heartbeat);
        const int heartbeatId = messageId + 26;
        WriteAll(commands);
        sentAt[QString::number(heartbeatId)] = clock.elapsed();
        const qint64 until = clock.elapsed() + 50;
        // The next batch 50 ms later, once the device has taken every
        // request sent (answered it, keeps it waiting, or carries it out):
        // a device that reads slower than the burst (under a sanitizer)
        // gets it at its pace, so that a heartbeat waits for the requests
        // the device took ahead of it, not for the ones it has not read.
        qemtest::WaitWithEvents([&] {
            watch();
            EXPECT_LE(device->GetWaitingRequestCount(), bc::MOSInterface::kMaxWaitingRequests);
            return clock.elapsed() >= until &&
                   ncs->ReceivedCount(Link::Upper) + device->GetWaitingRequestCount() + 1 >= messageId;
        }, 20000);
    }
    const int requests = messageId;
    ASSERT_TRUE(qemtest::WaitWithEvents([&] {
        watch();
        return ncs->ReceivedCount(Link::Upper) >= requests;
    }, 20000)) << ncs->ReceivedCount(Link::Upper) << " of " << requests;

    // The bound: the requests that wait ahead of a heartbeat, each the
    // channel's 5 ms, and some room for a loaded machine.
    const qint64 bound = bc::MOSInterface::kMaxWaitingRequests * channel->answerDelayMs + 500;
    qint64 slowest = 0;
    for (const auto& sent : sentAt) {
        ASSERT_TRUE(answeredAt.count(sent.first)) << "heartbeat " << sent.first.toStdString() << " not answered";
        EXPECT_LE(answeredAt[sent.first] - sent.second, bound) << "heartbeat " << sent.first.toStdString();
        slowest = std::max(slowest, answeredAt[sent.first] - sent.second);
    }
    RecordProperty("slowest_heartbeat_ms", static_cast<int>(slowest));
    // One answer each; busy refusals or OK.
    const QList<MosNcs::Message> answers = ncs->Received(Link::Upper);
    EXPECT_EQ(answers.size(), requests);
    std::map<int, int> answered;
    int busy = 0;
    int previousOk = 0;
    for (const MosNcs::Message& m : answers) {
        const int id = m.Text(QStringLiteral("messageID")).toInt();
        ++answered[id];
        if (m.Command() != QLatin1String("roAck"))
            continue;
        const QString status = m.Text(QStringLiteral("roStatus"));
        if (status == bc::MOSInterface::kStatusBusy) {
            ++busy;
            EXPECT_EQ(m.Text(QStringLiteral("roID")), QStringLiteral("RO1"));
            continue;
        }
        EXPECT_EQ(status, QStringLiteral("OK"));
        EXPECT_GT(id, previousOk) << "the edits that waited are answered in their order";
        previousOk = id;
    }
    EXPECT_EQ(static_cast<int>(answered.size()), requests);
    EXPECT_GT(busy, 0) << "the burst never reached the bound";
    // The edits taken are in the stored running order, which is the
    // channel's.
    EXPECT_EQ(channel->list[0].playlist.GetCount(), 2 + edits - busy);
    EXPECT_EQ(Layout(channel->list[0].playlist), Layout(channel->channelPlaylist));
}

// The channel answers while the device still reads a burst of heartbeats
// that came, all of it, while kMaxWaitingRequests requests waited: the place
// the answer frees goes to requests that come after the burst, so every
// heartbeat of it is answered at once, none waits behind the edits.
TEST_F(MOSAnswerOrderTest, APlaceFreedWhileABurstIsReadGoesToTheRequestsAfterIt)
{
    const int waiting = bc::MOSInterface::kMaxWaitingRequests;
    const QString heartbeat = QStringLiteral("<heartbeat><time>2026-01-01T00:00:00</time></heartbeat>");
    QStringList edits;
    for (int i = 0; i <= waiting; ++i)
        edits << Insert(QStringLiteral("W%1").arg(i));
    qint64 written = WriteAll(edits);
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return device->GetWaitingRequestCount() == waiting; }));
    const int firstHeartbeat = messageId + 1;
    const int heartbeats = 1000;
    QStringList burst;
    for (int i = 0; i < heartbeats; ++i)
        burst << heartbeat;
    written += WriteAll(burst);
    const MOSConnectionSocket* transport = device->GetTransport();
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return transport->GetUpperReceived() == written; }))
        << transport->GetUpperReceived() << " of " << written;

    // The first edit's answer: the channel's load refusal, then the engine's
    // result. The next edit is then owed, and one place is free.
    ASSERT_EQ(channel->ReleaseAnswers(), 1);
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return !channel->heldAnswers.isEmpty(); }));
    ASSERT_EQ(channel->ReleaseAnswers(), 1);
    // Every heartbeat and the edit's roAck.
    EXPECT_TRUE(qemtest::WaitWithEvents([&] { return ncs->ReceivedCount(Link::Upper) == heartbeats + 1; }, 5000))
        << ncs->ReceivedCount(Link::Upper) << " answers of " << heartbeats + 1;
    EXPECT_EQ(device->GetWaitingRequestCount(), waiting - 1);
    const QStringList seen = Answers(ncs->Received(Link::Upper));
    EXPECT_EQ(seen.filter(QStringLiteral("heartbeat ")).size(), heartbeats);
    EXPECT_EQ(seen.last(), QStringLiteral("heartbeat %1 ").arg(firstHeartbeat + heartbeats - 1));
    // The roAck came while the device read the burst: heartbeats were
    // answered before and after it.
    const int ack = seen.indexOf(QStringLiteral("roAck 1 OK"));
    EXPECT_GT(ack, 0);
    EXPECT_LT(ack, seen.size() - 1) << "the burst was read whole before the channel answered";

    // A request that comes now takes the place.
    WriteAll({heartbeat});
    ASSERT_TRUE(qemtest::WaitWithEvents([&] { return device->GetWaitingRequestCount() == waiting; }));
    EXPECT_EQ(ncs->ReceivedCount(Link::Upper), heartbeats + 1);
}

} // namespace answerorder

} // namespace
