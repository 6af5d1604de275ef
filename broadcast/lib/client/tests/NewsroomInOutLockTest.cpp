// The in and out points a newsroom's edit of the running order on air sends
// once the engine took the edited list, through the channel client and its
// MOS device against the test engine and the newsroom peer on loopback:
// while the engine holds back the answer to the points' stop-at-out option,
// another thread takes the worker's lock at once; once the engine answers,
// the newsroom gets "OK" and the engine plays the edited list.
#include "broadcast/lib/client/ClientInterface.h"

#include "broadcast/lib/client/ClientInterfaceMOS.h"
#include "broadcast/lib/mos/MOSConnectionSocket.h"
#include "broadcast/lib/mos/MOSInterface.h"
#include "broadcast/lib/worker/ClientCore.h"
#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/common/TestSupport.h"
#include "testing/mos/MosNcs.h"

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
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace newsroominoutlock {

using namespace std::chrono_literals;

using bc::ClientInterface;
using clientcoretest::WaitProcessingEvents;
using Link = qemtest::MosNcs::Link;

const std::string kNobody = "server.whois found=0,zombie=0,state=0,record=0,slave=0,speed=0,"
                            "ident.ip=\"\",ident.system=\"\",ident.user=\"\"";

QString MosStory(const char* id, const char* path)
{
    const QString story = QString::fromLatin1(id);
    return "<story><storyID>" + story + "</storyID><storySlug>" + story + " slug</storySlug><item><itemID>" + story +
           "-1</itemID><itemSlug>" + story + "</itemSlug><objID>O" + story +
           "</objID><mosID>video.mos</mosID><objPaths><objPath techDescription=\"MXF\">" + QString::fromLatin1(path) +
           "</objPath></objPaths><itemEdStart>0</itemEdStart><itemEdDur>100</itemEdDur></item></story>";
}

QString MosAction(const char* operation, const QString& target, const QString& source)
{
    return QStringLiteral("<roElementAction operation=\"%1\"><roID>RO1</roID><element_target>%2</element_target>"
                          "<element_source>%3</element_source></roElementAction>")
        .arg(QString::fromLatin1(operation), target, source);
}

const QString kHeartbeat = QStringLiteral("<heartbeat><time>2026-01-01T00:00:00</time></heartbeat>");

// Whether the worker's thread is busy: a queued call does not run within
// 300 ms.
bool WorkerHeld(bc::ClientCore& worker)
{
    auto ran = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(&worker, [ran] { ran->store(true); }, Qt::QueuedConnection);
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
        client->SetReleasePause(0);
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
        const auto idle = [&] { return !client->IsBusy() && pred(); };
        if (!WaitProcessingEvents(idle))
            return false;
        const std::shared_ptr<bc::ClientCore> core = client->GetCore();
        if (core && core->thread() != QThread::currentThread() && core->thread()->isRunning())
            QMetaObject::invokeMethod(core.get(), [] {}, Qt::BlockingQueuedConnection);
        return WaitProcessingEvents(idle);
    }
    std::vector<std::string> EngineNames()
    {
        std::vector<std::string> names;
        for (const std::string& name : engine.engine.ChannelState().names)
            if (name != "pitch.black")
                names.push_back(name);
        return names;
    }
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
        bc::MOSSettings mos = client->GetCoreSettings().mMos;
        mos.mAddr = QStringLiteral("127.0.0.1");
        mos.mUpperPort = qemtest::FreeLoopbackPort();
        mos.mLowerPort = qemtest::FreeLoopbackPort();
        mos.mNcsAddr = QStringLiteral("127.0.0.1");
        mos.mNcsUpperPort = ncs.ReportPort();
        mos.mNcsLowerPort = qemtest::FreeLoopbackPort();
        client->ChangeMOSSettings(mos);
        client->SetMOSControlMode(true);
        bc::MOSInterface* device = client->GetMosDevice();
        if (!device || !Idle([&] { return device->GetTransport() && device->GetTransport()->IsListening(); }))
            return ::testing::AssertionFailure() << "the device does not listen";
        if (!ncs.Connect(Link::Upper, static_cast<quint16>(mos.mUpperPort)) ||
            !Idle([&] { return ncs.ReportConnectionCount() > 0 && device->GetTransport()->IsConnected(); }))
            return ::testing::AssertionFailure() << "the newsroom is not connected";
        const QString created =
            Status("<roCreate><roID>RO1</roID><roSlug>Show</roSlug>" + MosStory("S1", "/media/a.mxf") +
                   MosStory("S2", "/media/b.mxf") + MosStory("S3", "/media/c.mxf") + "</roCreate>");
        if (created != QLatin1String("OK"))
            return ::testing::AssertionFailure() << "roCreate: " << created.toStdString();
        const QString ready = Status("<roReadyToAir><roID>RO1</roID><roAir>READY</roAir></roReadyToAir>");
        if (ready != QLatin1String("OK"))
            return ::testing::AssertionFailure() << "roReadyToAir: " << ready.toStdString();
        if (!Idle([&] { return EngineNames().size() == 3; }))
            return ::testing::AssertionFailure() << "the engine holds " << EngineNames().size() << " clips";
        engine.engine.HoldChannelClock(true);
        client->Play();
        if (!Idle([&] { return Reported(QStringLiteral("S1")); }))
            return ::testing::AssertionFailure() << "S1 not reported playing";
        return ::testing::AssertionSuccess();
    }
    // The worker's poll stopped (or started again), so that the requests the
    // engine holds back are the edit's.
    bool Polling(bool on)
    {
        const std::shared_ptr<bc::ClientCore> core = client->GetCore();
        QTimer* timer = core ? core->findChild<QTimer*>(QStringLiteral("poll")) : nullptr;
        return timer && QMetaObject::invokeMethod(timer, on ? "start" : "stop", Qt::BlockingQueuedConnection);
    }
};

// Holds the engine's answer to the stop-at-out option (either value, its
// whole text) once armed, until released; answered as the engine's grammar
// answers an option (the prompt alone). Shared with the engine's handler,
// which may run while the fixture goes away.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool armed = false;
    bool asked = false;
    bool released = false;

    static std::shared_ptr<Gate> OnStopAtOut(qemtest::TestEngine& engine)
    {
        auto gate = std::make_shared<Gate>();
        for (const char* request : {"#COMMAND=option stopatout=0", "#COMMAND=option stopatout=1"})
            engine.SetCommand(request, [gate](qemtest::EngineSession& session, const std::string&) {
                std::unique_lock<std::mutex> hold(gate->lock);
                if (gate->armed && !gate->asked) {
                    gate->asked = true;
                    gate->changed.notify_all();
                    gate->changed.wait_for(hold, 10s, [&] { return gate->released; });
                }
                hold.unlock();
                session.Reply({});
            });
        return gate;
    }
    void Arm()
    {
        std::lock_guard<std::mutex> hold(lock);
        armed = true;
    }
    bool Asked()
    {
        std::lock_guard<std::mutex> hold(lock);
        return asked;
    }
    void Release()
    {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
        changed.notify_all();
    }
};

// An insert on air, and a delete: while the engine holds the answer to the
// points that follow the engine's load of the edited list, a call that
// takes the worker's lock from another thread answers within 50 ms, the
// newsroom's answer waits, and once the engine answers the newsroom gets
// "OK" and the engine plays the edited list.
TEST(NewsroomInOutLock, PointsAfterAnEditOnAirLeaveTheWorkersLockFree)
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
        const std::shared_ptr<Gate> gate = Gate::OnStopAtOut(n.engine.engine);
        ASSERT_TRUE(n.Start());
        const std::shared_ptr<bc::ClientCore> worker = n.client->GetCore();
        ASSERT_TRUE(worker);
        ASSERT_TRUE(n.Idle());
        ASSERT_TRUE(n.Polling(false));
        const int answers = n.ncs.ReceivedCount(Link::Upper);

        gate->Arm();
        n.Write({c.action});
        ASSERT_TRUE(WaitProcessingEvents([&] { return gate->Asked(); })) << "the points did not reach the engine";
        ASSERT_TRUE(WorkerHeld(*worker));
        auto other = std::async(std::launch::async, [&] { return worker->GetPlaylistRefusal(); });
        const bool answered = other.wait_for(50ms) == std::future_status::ready;
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(n.ncs.ReceivedCount(Link::Upper), answers) << "answered before the engine took the points";
        gate->Release();
        EXPECT_TRUE(answered) << "another thread waited for the worker's lock while the engine held the answer";
        EXPECT_TRUE(other.get().isEmpty());

        ASSERT_TRUE(WaitProcessingEvents([&] { return n.ncs.ReceivedCount(Link::Upper) > answers; }, 25000));
        EXPECT_EQ(n.ncs.Received(Link::Upper).last().Text(QStringLiteral("roStatus")), QStringLiteral("OK"));
        EXPECT_EQ(n.EngineNames(), c.played);
        EXPECT_EQ(n.client->GetCorePlaylist().GetCount(), static_cast<int>(c.played.size()));
        EXPECT_TRUE(n.engine.engine.UnmatchedRequests().empty());
        EXPECT_TRUE(n.Polling(true));
    }
}

}  // namespace newsroominoutlock
