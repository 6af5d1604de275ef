// A newsroom's edits of the running order on air while the engine is slow,
// through the channel client and its MOS device against the test engine and
// the newsroom peer on loopback: the device's thread stays free while the
// engine loads an edit and takes the in and out points that follow it, the
// answers come once the engine took it, and in the order of the requests.
#include "broadcast/lib/client/ClientInterface.h"

#include "broadcast/lib/client/ClientInterfaceMOS.h"
#include "broadcast/lib/mos/MOSConnectionSocket.h"
#include "broadcast/lib/mos/MOSInterface.h"
#include "broadcast/lib/worker/ClientCore.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/channel/ChannelClientSupport.h"
#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/common/TestSupport.h"
#include "testing/engine/ReplyGate.h"
#include "testing/mos/MosNcs.h"
#include "testing/mos/MosNewsroomSupport.h"
#include "testing/mos/MosTestChannel.h"

#include <QDomElement>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace newsroomonair {

using namespace std::chrono_literals;

using bc::ClientInterface;
using clientcoretest::WaitProcessingEvents;
using Link = qemtest::MosNcs::Link;

const std::string kNobody = "server.whois found=0,zombie=0,state=0,record=0,slave=0,speed=0,"
                            "ident.ip=\"\",ident.system=\"\",ident.user=\"\"";

using qemtest::MosAction;
using qemtest::MosStory;

const QString kHeartbeat = QStringLiteral("<heartbeat><time>2026-01-01T00:00:00</time></heartbeat>");

// Whether the worker's thread is busy: a queued call does not run within
// 300 ms.
bool WorkerHeld(const bc::ClientCoreHandle& worker)
{
    auto ran = std::make_shared<std::atomic<bool>>(false);
    worker.Post([ran](bc::ClientCore&) { ran->store(true); });
    return !qemtest::WaitUntil([&] { return ran->load(); }, std::chrono::milliseconds(300));
}

// A channel client under MOS control in flow mode over a test engine that
// holds a few media files, a newsroom connected to its device, and running
// order RO1 (S1 a.mxf, S2 b.mxf, S3 c.mxf) loaded and playing S1.
struct OnAir {
    // The application exists before the newsroom peer is made.
    struct App {
        App() { clientcoretest::EnsureApp(); }
    } app;
    omektest::Channel engine;
    std::unique_ptr<ClientInterface> client;
    qemtest::MosNcs ncs;
    int messageId = 0;
    qemtest::TempDir appData;
    qemtest::ScopedEnv userData{"QEM_USER_APPDATA", appData.Path()};

    OnAir()
    {
        engine.engine.SetWhoisAnswer(kNobody);
        engine.engine.EnableChannelModel(25);
        for (const char* name : {"/media/a.mxf", "/media/b.mxf", "/media/c.mxf", "/media/x.mxf"})
            engine.engine.AddChannelClip(name, qemtest::TestEngine::ChannelClip{});
        client = std::make_unique<ClientInterface>(clientcoretest::LoopbackChannel(engine.engine));
    }
    ~OnAir()
    {
        engine.engine.StallReplies(false);
        engine.engine.SetReplyDelay(std::chrono::milliseconds(0));
        if (client)
            client->Disconnect();
    }
    // Waits until pred holds and the channel is idle, the worker drained.
    bool Idle(const std::function<bool()>& pred = [] { return true; })
    {
        return clientcoretest::ClientIdle(*client, pred);
    }
    std::vector<std::string> EngineNames() { return clientcoretest::TimelineMedia(engine.engine); }
    // Writes the requests on the upper port in one piece.
    void Write(const QStringList& commands)
    {
        QByteArray bytes;
        for (const QString& command : commands)
            bytes += qemtest::MosNcs::Encode(qemtest::MosNcs::Envelope(QString::number(++messageId), command),
                                             qemtest::MosNcs::Encoding::Utf16Be);
        ncs.Write(Link::Upper, bytes);
    }
    QString Status(const QString& command)
    {
        const int before = ncs.ReceivedCount(Link::Upper);
        Write({command});
        if (!Idle([&] { return ncs.ReceivedCount(Link::Upper) > before; }))
            return QStringLiteral("no answer");
        return ncs.Received(Link::Upper).last().Text(QStringLiteral("roStatus"));
    }
    QString DeviceLog()
    {
        const bc::MOSInterface* device = client->GetMosDevice();
        QFile log(device && device->GetTransport() ? device->GetTransport()->GetLogFileName() : QString());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
    // The stories the device reported playing.
    bool Reported(const QString& story)
    {
        for (const qemtest::MosNcs::Message& message : ncs.Received(Link::Reports))
            if (message.Command() == QLatin1String("roElementStat") &&
                message.Text(QStringLiteral("storyID")) == story &&
                message.Text(QStringLiteral("status")) == QLatin1String("PLAY"))
                return true;
        return false;
    }
    ::testing::AssertionResult Start()
    {
        if (!(client->Connect(false, false) && Idle([&] { return client->IsConnected(); })))
            return ::testing::AssertionFailure() << "not connected";
        client->SetFlowMode(true);
        const bc::MOSSettings mos = qemtest::LoopbackMosSettings(client->GetCoreSettings().mMos, ncs.ReportPort());
        client->ChangeMOSSettings(mos);
        client->SetMOSControlMode(true);
        bc::MOSInterface* device = client->GetMosDevice();
        if (!device || !Idle([&] { return device->GetTransport() && device->GetTransport()->IsListening(); }))
            return ::testing::AssertionFailure() << "the device does not listen";
        if (!ncs.Connect(Link::Upper, static_cast<quint16>(mos.mUpperPort)) ||
            !Idle([&] { return ncs.ReportConnectionCount() > 0 && device->GetTransport()->IsConnected(); }))
            return ::testing::AssertionFailure() << "the newsroom is not connected";
        const ::testing::AssertionResult loaded = qemtest::LoadThreeStories(*this);
        if (!loaded)
            return loaded;
        client->Play();
        if (!Idle([&] { return Reported(QStringLiteral("S1")); }))
            return ::testing::AssertionFailure() << "S1 not reported playing";
        return ::testing::AssertionSuccess();
    }
    // The worker's poll stopped (or started again), so that the requests the
    // engine holds back are the edit's.
    bool Polling(bool on)
    {
        bc::ClientCore* const core = clientcoretest::WorkerObject(client->GetCore());
        QTimer* timer = core ? core->findChild<QTimer*>(QStringLiteral("poll")) : nullptr;
        return timer && QMetaObject::invokeMethod(timer, on ? "start" : "stop", Qt::BlockingQueuedConnection);
    }
};

// Whether a request that holds part came to the engine after the first
// count requests.
bool EngineAsked(OnAir& n, size_t count, const std::string& part)
{
    for (const std::string& request : n.engine.Since(count))
        if (request.find(part) != std::string::npos)
            return true;
    return false;
}

// While the engine takes 5 s over each reply of an edit on air, the calls
// the user interface makes of the channel answer within 50 ms from the
// device's thread, round after round with busy threads beside; the
// newsroom's answer waits for the engine, and once it answers the newsroom
// gets "OK" and the engine plays the edited list.
TEST(NewsroomOnAir, ChannelAnswersAtOnceWhileTheEngineTakes5sOverEachReplyOfAnEdit)
{
    OnAir n;
    ASSERT_TRUE(n.Start());
    const std::shared_ptr<bc::ClientCoreHandle> worker = n.client->GetCore();
    ASSERT_TRUE(worker);
    auto mos = std::make_unique<bc::ClientInterfaceMOSChannel>(*n.client);
    const QString version = mos->GetServerVersion();
    const bc::CoreSettings settings = n.client->GetCoreSettings();
    ASSERT_TRUE(n.Idle());
    ASSERT_TRUE(n.Polling(false));
    const int answers = n.ncs.ReceivedCount(Link::Upper);
    const size_t requests = n.engine.Since(0).size();

    n.engine.engine.SetReplyDelay(std::chrono::seconds(5));
    n.Write({MosAction("DELETE", QString(), "<storyID>S3</storyID>")});
    // The edit is in flight: the worker waits for the reply of its first
    // step (no clip to scan: the engine's options come first).
    ASSERT_TRUE(WaitProcessingEvents([&] { return EngineAsked(n, requests, "dropframetc"); }))
        << "the edit did not reach the engine";
    ASSERT_TRUE(WorkerHeld(*worker));

    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"the device's events", [&] { QCoreApplication::processEvents(); }},
        {"IsConnected", [&] { EXPECT_TRUE(n.client->IsConnected()); }},
        {"GetMode", [&] { EXPECT_EQ(n.client->GetMode(), bc::ClientCore::EffectiveMode(settings.mMode)); }},
        {"GetCoreSettings", [&] { EXPECT_TRUE(n.client->GetCoreSettings() == settings); }},
        {"GetPlayoutClip", [&] { EXPECT_EQ(n.client->GetPlayoutClip().mMosStoryId, QStringLiteral("S1")); }},
        {"GetCorePlaylist", [&] { EXPECT_EQ(n.client->GetCorePlaylist().GetCount(), 3); }},
        {"GetChannelState", [&] {
             QemCore::ChannelState state;
             EXPECT_TRUE(n.client->GetChannelState(state));
         }},
        {"MOS GetServerVersion", [&] { EXPECT_EQ(mos->GetServerVersion(), version); }},
        {"MOS IsRunning", [&] { EXPECT_TRUE(mos->IsRunning()); }},
        {"MOS GetChannelPlaylist",
         [&] { EXPECT_EQ(mos->GetChannelPlaylist().GetRunningOrderId(), QStringLiteral("RO1")); }},
        {"MOS GetCurrentPlaylistIndex", [&] { (void)mos->GetCurrentPlaylistIndex(); }},
    };
    const qint64 slowestUs = clientcoretest::TimeCallsBesideBusyThreads(calls, 5, 50000);
    RecordProperty("slowest_call_us", static_cast<int>(slowestUs));
    EXPECT_TRUE(WorkerHeld(*worker)) << "the engine answered before the calls were made";
    EXPECT_EQ(n.ncs.ReceivedCount(Link::Upper), answers) << "answered before the engine took the edit";

    n.engine.engine.SetReplyDelay(std::chrono::milliseconds(0));
    ASSERT_TRUE(WaitProcessingEvents([&] { return n.ncs.ReceivedCount(Link::Upper) > answers; }, 25000));
    EXPECT_EQ(n.ncs.Received(Link::Upper).last().Text(QStringLiteral("roStatus")), QStringLiteral("OK"));
    EXPECT_EQ(n.EngineNames(), (std::vector<std::string>{"/media/a.mxf", "/media/b.mxf"}));
    EXPECT_EQ(n.client->GetCorePlaylist().GetCount(), 2);
    EXPECT_TRUE(n.engine.engine.UnmatchedRequests().empty());
    mos.reset();
    EXPECT_TRUE(n.Polling(true));
}

// Requests that come right behind an edit on air on the same connection
// wait for its answer: while the engine holds its replies back nothing is
// answered, and once it answers the newsroom gets every answer in the order
// of its requests, the running order as the first edit left it among them.
TEST(NewsroomOnAir, RequestsBehindAnEditOnAirAreAnsweredInTheirOrder)
{
    OnAir n;
    ASSERT_TRUE(n.Start());
    const std::shared_ptr<bc::ClientCoreHandle> worker = n.client->GetCore();
    ASSERT_TRUE(worker);
    ASSERT_TRUE(n.Idle());
    ASSERT_TRUE(n.Polling(false));
    const int answers = n.ncs.ReceivedCount(Link::Upper);
    const int read = n.DeviceLog().count(QStringLiteral("SRVUPIN"));
    const int first = n.messageId + 1;
    const size_t requests = n.engine.Since(0).size();

    n.engine.engine.StallReplies(true);
    n.Write({MosAction("INSERT", "<storyID>S3</storyID>", MosStory("S4", "/media/x.mxf")), kHeartbeat,
             QStringLiteral("<roReq><roID>RO1</roID></roReq>"),
             MosAction("DELETE", QString(), "<storyID>S2</storyID>")});
    ASSERT_TRUE(WaitProcessingEvents([&] { return n.DeviceLog().count(QStringLiteral("SRVUPIN")) >= read + 4; }));
    // The first edit is in flight: the worker waits for the engine's reply
    // to the scan of its new clip.
    ASSERT_TRUE(WaitProcessingEvents([&] { return EngineAsked(n, requests, "x.mxf"); }))
        << "the edit did not reach the engine";
    ASSERT_TRUE(WorkerHeld(*worker));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(n.ncs.ReceivedCount(Link::Upper), answers) << "an answer overtook the edit on air";

    n.engine.engine.StallReplies(false);
    ASSERT_TRUE(WaitProcessingEvents([&] { return n.ncs.ReceivedCount(Link::Upper) >= answers + 4; }, 25000));
    const QList<qemtest::MosNcs::Message> received = n.ncs.Received(Link::Upper).mid(answers);
    ASSERT_EQ(received.size(), 4);
    const QStringList commands = {QStringLiteral("roAck"), QStringLiteral("heartbeat"), QStringLiteral("roList"),
                                  QStringLiteral("roAck")};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(received[i].Command(), commands[i]);
        EXPECT_EQ(received[i].Text(QStringLiteral("messageID")), QString::number(first + i));
    }
    EXPECT_EQ(received[0].Text(QStringLiteral("roStatus")), QStringLiteral("OK"));
    EXPECT_EQ(received[3].Text(QStringLiteral("roStatus")), QStringLiteral("OK"));
    QStringList listed;
    const QDomElement list = received[2].document.documentElement().firstChildElement(QStringLiteral("roList"));
    for (QDomElement story = list.firstChildElement(QStringLiteral("story")); !story.isNull();
         story = story.nextSiblingElement(QStringLiteral("story")))
        listed << story.firstChildElement(QStringLiteral("storyID")).text();
    EXPECT_EQ(listed, (QStringList{"S1", "S2", "S4", "S3"}));
    EXPECT_TRUE(n.Idle([&] {
        return n.EngineNames() == std::vector<std::string>{"/media/a.mxf", "/media/x.mxf", "/media/c.mxf"};
    })) << n.EngineNames().size();
    EXPECT_TRUE(n.engine.engine.UnmatchedRequests().empty());
    EXPECT_TRUE(n.Polling(true));
}

// A channel without its worker answers the device as it always did for no
// worker, and like every answer, later, in the device's thread.
TEST(NewsroomOnAir, AChannelWithoutItsWorkerAnswersLater)
{
    OnAir n;
    bc::ClientInterfaceMOSChannel mos(*n.client);
    ASSERT_FALSE(n.client->GetCore());
    bc::Playlist edit(bc::Playlist::DefaultReserve, QStringLiteral("Show"));
    edit.mRunningOrderId = QStringLiteral("RO1");
    int answers = 0;
    mos.UpdatePlaylistFlow(edit, [&](bool taken, const bc::Playlist& held, const QString& reason) {
        ++answers;
        EXPECT_EQ(QThread::currentThread(), mos.thread());
        EXPECT_FALSE(taken);
        EXPECT_EQ(held.GetRunningOrderId(), QStringLiteral("RO1"));
        EXPECT_EQ(reason, QStringLiteral("the channel is not connected to its engine"));
    });
    mos.GetLoadRefusal([&](const QString& refusal) {
        ++answers;
        EXPECT_TRUE(refusal.isEmpty());
    });
    EXPECT_EQ(answers, 0) << "answered before the call returned";
    EXPECT_TRUE(WaitProcessingEvents([&] { return answers == 2; }));
}

// An edit on air that takes two flow commands, the second of which the
// engine refuses part way: what went in is taken back on the engine, so that
// afterwards the engine's flow, the channel's playlist and the stored
// running order are the running order before the edit, and the newsroom is
// told it was refused; where the engine refuses the undo too, the channel is
// loaded again from the stored running order, and the log says so. The next
// edit starts from that running order.
TEST(NewsroomOnAir, AnEditRefusedPartWayIsTakenBackWhole)
{
    const struct {
        const char* name;
        bool undoRefused;
    } cases[] = {{"the engine takes back what went in", false}, {"the engine refuses the undo too", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OnAir n;
        ASSERT_TRUE(n.Start());
        ASSERT_TRUE(n.Idle());
        const std::vector<std::string> before = {"/media/a.mxf", "/media/b.mxf", "/media/c.mxf"};
        ASSERT_EQ(n.EngineNames(), before);
        const auto stored = [&] {
            const int index = n.client->Project().mRundown.IndexOfRunningOrder(QStringLiteral("RO1"));
            return qemtest::Layout(n.client->Project().mRundown.GetPlaylist(index));
        };
        const QString layout = stored();
        ASSERT_EQ(layout, QStringLiteral("S1/S1-1 S2/S2-1 S3/S3-1"));

        // S2 and S3 deleted: the engine takes the first delete and refuses
        // the second (S3's item; its filler went). The undo puts S2 back,
        // registering its essence anew (the fourth of the channel), which
        // the engine may refuse too.
        const std::int64_t s3 = n.client->GetCorePlaylist().GetItem(2)->mFlowUid.value;
        n.engine.engine.SetError("#COMMAND=flow cmd=6,fuid=" + std::to_string(s3) + ",essence=1", " refused");
        if (c.undoRefused)
            n.engine.engine.SetError("#COMMAND=flow cmd=9,essence=1,slot=4,name=\"essence4.zolt\"", " refused");
        QemLog::Capture log;
        const QString status = n.Status(MosAction("DELETE", QString(), "<storyID>S2</storyID><storyID>S3</storyID>"));
        EXPECT_TRUE(status.startsWith(QStringLiteral("Running order could not be changed on air: ")))
            << status.toStdString();
        ASSERT_TRUE(n.Idle([&] { return n.EngineNames() == before; })) << n.EngineNames().size();
        EXPECT_EQ(qemtest::Layout(n.client->GetCorePlaylist()), layout);
        EXPECT_EQ(stored(), layout);
        EXPECT_EQ(log.HasPart("the engine refused the undo of a refused edit on air too"), c.undoRefused);
        EXPECT_EQ(log.HasPart("could not be taken back whole"), c.undoRefused);

        // The next edit starts from the running order before the refused one.
        EXPECT_EQ(n.Status(MosAction("INSERT", "<storyID>S3</storyID>", MosStory("S4", "/media/x.mxf"))),
                  QStringLiteral("OK"));
        ASSERT_TRUE(n.Idle([&] { return n.EngineNames().size() == 4; }));
        EXPECT_EQ(n.EngineNames(),
                  (std::vector<std::string>{"/media/a.mxf", "/media/b.mxf", "/media/x.mxf", "/media/c.mxf"}));
        EXPECT_EQ(stored(), QStringLiteral("S1/S1-1 S2/S2-1 S4/S4-1 S3/S3-1"));
        EXPECT_EQ(qemtest::Layout(n.client->GetCorePlaylist()), stored());
        EXPECT_TRUE(n.engine.engine.UnmatchedRequests().empty());
    }
}

// Holds the engine's answer to the stop-at-out option (either value, its
// whole text) once armed, until released.
std::shared_ptr<qemtest::ReplyGate> HoldStopAtOut(qemtest::TestEngine& engine)
{
    return qemtest::ReplyGate::On(
        engine, std::vector<std::string>{"#COMMAND=option stopatout=0", "#COMMAND=option stopatout=1"});
}

// An insert on air, and a delete: while the engine holds the answer to the
// points that follow the engine's load of the edited list, the newsroom's
// answer waits, and once the engine answers the newsroom gets "OK", the
// engine plays the edited list and the channel keeps no refusal.
TEST(NewsroomInOut, PointsAfterAnEditOnAirAreAnsweredOnceTheEngineTookThem)
{
    const struct {
        const char* name;
        QString action;
        std::vector<std::string> played;
    } cases[] = {
        {"insert", MosAction("INSERT", "<storyID>S3</storyID>", MosStory("S4", "/media/x.mxf")),
         {"/media/a.mxf", "/media/b.mxf", "/media/x.mxf", "/media/c.mxf"}},
        {"delete", MosAction("DELETE", QString(), "<storyID>S3</storyID>"), {"/media/a.mxf", "/media/b.mxf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OnAir n;
        const std::shared_ptr<qemtest::ReplyGate> gate = HoldStopAtOut(n.engine.engine);
        ASSERT_TRUE(n.Start());
        const std::shared_ptr<bc::ClientCoreHandle> worker = n.client->GetCore();
        ASSERT_TRUE(worker);
        ASSERT_TRUE(n.Idle());
        ASSERT_TRUE(n.Polling(false));
        const int answers = n.ncs.ReceivedCount(Link::Upper);

        gate->Arm();
        n.Write({c.action});
        ASSERT_TRUE(WaitProcessingEvents([&] { return gate->Asked(); })) << "the points did not reach the engine";
        ASSERT_TRUE(WorkerHeld(*worker));
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(n.ncs.ReceivedCount(Link::Upper), answers) << "answered before the engine took the points";
        gate->Release();

        ASSERT_TRUE(WaitProcessingEvents([&] { return n.ncs.ReceivedCount(Link::Upper) > answers; }, 25000));
        EXPECT_EQ(n.ncs.Received(Link::Upper).last().Text(QStringLiteral("roStatus")), QStringLiteral("OK"));
        EXPECT_EQ(n.EngineNames(), c.played);
        EXPECT_EQ(n.client->GetCorePlaylist().GetCount(), static_cast<int>(c.played.size()));
        bc::ClientInterfaceMOSChannel mos(*n.client);
        QString refusal = QStringLiteral("unanswered");
        mos.GetLoadRefusal([&](const QString& answer) { refusal = answer; });
        EXPECT_TRUE(WaitProcessingEvents([&] { return refusal != QStringLiteral("unanswered"); }));
        EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
        EXPECT_TRUE(n.engine.engine.UnmatchedRequests().empty());
        EXPECT_TRUE(n.Polling(true));
    }
}

} // namespace newsroomonair

} // namespace
