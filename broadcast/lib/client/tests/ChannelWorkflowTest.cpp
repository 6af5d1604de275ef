// Channel workflows as a user of a channel runs them: through the channel
// client's public slots against the test engine's channel, record, job and
// VTR models on loopback, comparing what the engine holds.
#include "broadcast/lib/client/ClientInterface.h"

#include "broadcast/lib/worker/ClientCore.h"
#include "broadcast/lib/mos/MOSConnectionSocket.h"
#include "broadcast/lib/mos/MOSInterface.h"
#include "testing/channel/ChannelClientSupport.h"
#include "testing/channel/ClientCoreTestSupport.h"
#include "cms/browser/core/peers/ContentProvider.h"
#include "testing/common/NameTable.h"
#include "testing/common/TestSupport.h"
#include "omek/client/OmekClient.h"
#include "testing/mos/MosNcs.h"
#include "testing/mos/MosNewsroomSupport.h"

#include <QDir>
#include <QDomElement>
#include <QFile>
#include <QMetaObject>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using bc::ClientInterface;
using bc::ClipParameter;
using clientcoretest::WaitProcessingEvents;

const std::string kNobody = "server.whois found=0,zombie=0,state=0,record=0,slave=0,speed=0,"
                            "ident.ip=\"\",ident.system=\"\",ident.user=\"\"";

// A connected channel client without preview over a test engine whose
// playback channel knows a few media files.
struct Channel {
    omektest::Channel engine;
    std::unique_ptr<ClientInterface> client;

    Channel()
    {
        clientcoretest::EnsureApp();
        engine.engine.SetWhoisAnswer(kNobody);
        engine.engine.EnableChannelModel(25);
        for (const char* name : {"/media/a.mxf", "/media/b.mxf", "/media/c.mxf", "/media/x.mxf", "/media/y.mxf"})
            engine.engine.AddChannelClip(name, qemtest::TestEngine::ChannelClip{});
        client = std::make_unique<ClientInterface>(clientcoretest::LoopbackChannel(engine.engine));
    }
    ~Channel()
    {
        if (client)
            client->Disconnect();
    }
    bool Connect(bool preview = false)
    {
        return client->Connect(false, !preview) && Idle([&] { return client->IsConnected(); });
    }
    // Waits until pred holds and the channel is idle, the worker drained.
    bool Idle(const std::function<bool()>& pred = [] { return true; })
    {
        return clientcoretest::ClientIdle(*client, pred);
    }
    // The requests since count that hold part.
    std::vector<std::string> Sent(size_t count, const std::string& part)
    {
        std::vector<std::string> found;
        for (const std::string& request : engine.Since(count))
            if (request.find(part) != std::string::npos)
                found.push_back(request);
        return found;
    }
    // The media of the engine's timeline, without the black between and
    // after them.
    std::vector<std::string> EngineNames() { return clientcoretest::TimelineMedia(engine.engine); }
};

ClipParameter MediaClip(const char* path)
{
    ClipParameter clip;
    clip.SetVideoNames({QString::fromLatin1(path)});
    clip.mVideoAutoEnable = true;
    clip.mAudioNames = QStringList{QString::fromLatin1(path)};
    clip.mAudioAutoEnable = true;
    return clip;
}

bc::Playlist ListOf(const char* name, std::initializer_list<const char*> paths)
{
    bc::Playlist playlist(bc::Playlist::DefaultReserve, QString::fromLatin1(name));
    for (const char* path : paths)
        playlist.AppendItem(MediaClip(path), true);
    return playlist;
}

TEST(ChannelWorkflow, PlaylistReplacedDuringListPlayoutIsWhatTheEnginePlays)
{
    for (const bool flow : {true, false}) {
        SCOPED_TRACE(flow ? "flow mode" : "slots");
        Channel c;
        ASSERT_TRUE(c.Connect());
        c.client->SetFlowMode(flow);
        c.client->SetPlaylist(ListOf("one", {"/media/a.mxf", "/media/b.mxf"}));
        c.client->SetListMode();
        // The channel's state is published as the worker goes: list mode
        // shows before the worker has loaded the list into the engine.
        ASSERT_TRUE(c.Idle([&] { return (c.client->GetMode() & bc::ClientCore::ModeList) != 0; }));
        EXPECT_TRUE(c.Idle([&] { return c.EngineNames() == std::vector<std::string>{"/media/a.mxf", "/media/b.mxf"}; }))
            << testing::PrintToString(c.EngineNames());
        c.client->Play();
        ASSERT_TRUE(c.Idle([&] { return c.engine.engine.ChannelState().speed == 1.0; }));

        // Another list chosen from the project's rundown while the first plays.
        const int two = c.client->Project().mRundown.AddPlaylist(
            QStringLiteral("two"), ListOf("two", {"/media/x.mxf", "/media/y.mxf", "/media/c.mxf"}));
        c.client->SelectPlaylist(two);
        ASSERT_TRUE(c.Idle([&] { return c.client->GetCorePlaylist().GetName() == QStringLiteral("two"); }));
        EXPECT_TRUE(c.Idle([&] {
            return c.EngineNames() == std::vector<std::string>{"/media/x.mxf", "/media/y.mxf", "/media/c.mxf"};
        })) << testing::PrintToString(c.EngineNames());
        c.client->Play();
        EXPECT_TRUE(c.Idle([&] { return c.engine.engine.ChannelState().speed == 1.0; }));
    }
}

// The channel's transport as its snapshot tells it and the engine's speed,
// for failure messages.
std::string Transport(Channel& c)
{
    const auto snapshot = c.client->GetCore()->GetSnapshot();
    std::ostringstream text;
    text << "channel " << (snapshot->running ? "running" : "stopped") << " at speed " << snapshot->speed
         << "; engine at speed " << c.engine.engine.ChannelState().speed;
    return text.str();
}

// The channel and its engine agree on the transport: the engine plays at
// the speed the channel reports (0 while it stands or pauses).
bool TransportAgrees(Channel& c)
{
    const auto snapshot = c.client->GetCore()->GetSnapshot();
    const double channel = snapshot->running ? snapshot->speed : 0.0;
    return c.engine.engine.ChannelState().speed == channel;
}

// A speed set while the channel pauses, in list and clip play-out, with the
// engine's flow and without: the channel stays paused with the new speed
// for its next play, and the engine stands with it; the next play and a
// speed set while playing run the engine at the speed the channel reports.
TEST(ChannelWorkflow, SpeedSetWhilePausedKeepsTheChannelAndTheEngineAlike)
{
    for (const bool list : {true, false}) {
        for (const bool flow : {true, false}) {
            SCOPED_TRACE(std::string(list ? "list" : "clip") + (flow ? ", flow mode" : ", slots"));
            Channel c;
            ASSERT_TRUE(c.Connect());
            c.client->SetFlowMode(flow);
            if (list) {
                c.client->SetPlaylist(ListOf("one", {"/media/a.mxf", "/media/b.mxf"}));
                c.client->SetListMode();
                c.client->SetCurrentPlaylistClip(0);
            } else {
                c.client->Open(MediaClip("/media/a.mxf"));
            }
            ASSERT_TRUE(c.Idle([&] { return c.EngineNames().size() == (list ? 2u : 1u); }))
                << testing::PrintToString(c.EngineNames());
            c.client->Play();
            ASSERT_TRUE(c.Idle([&] { return c.engine.engine.ChannelState().speed == 1.0; })) << Transport(c);
            c.client->Pause();
            ASSERT_TRUE(c.Idle([&] { return c.engine.engine.ChannelState().speed == 0.0; })) << Transport(c);
            EXPECT_TRUE(TransportAgrees(c)) << Transport(c);

            c.client->SetSpeed(0.5);
            ASSERT_TRUE(c.Idle());
            EXPECT_TRUE(TransportAgrees(c)) << "paused, speed set: " << Transport(c);
            EXPECT_EQ(c.engine.engine.ChannelState().speed, 0.0) << Transport(c);

            c.client->Play();
            ASSERT_TRUE(c.Idle([&] { return c.engine.engine.ChannelState().speed != 0.0; })) << Transport(c);
            EXPECT_TRUE(TransportAgrees(c)) << "played: " << Transport(c);
            c.client->SetSpeed(2.0);
            ASSERT_TRUE(c.Idle());
            EXPECT_TRUE(TransportAgrees(c)) << "playing, speed set: " << Transport(c);
        }
    }
}

// In flow mode and clip mode the engine's flow holds the open clip, not the
// list: deleting and inserting list items changes the channel's list as the
// calls make it and sends the engine no flow command, while the clip plays
// on.
TEST(ChannelWorkflow, ListEditsInClipModeLeaveTheEnginesFlowAlone)
{
    Channel c;
    ASSERT_TRUE(c.Connect());
    c.client->SetFlowMode(true);
    c.client->SetPlaylist(ListOf("one", {"/media/a.mxf"}));
    c.client->Open(MediaClip("/media/c.mxf"));
    ASSERT_TRUE(c.Idle([&] { return c.EngineNames() == std::vector<std::string>{"/media/c.mxf"}; }))
        << testing::PrintToString(c.EngineNames());
    c.client->Play();
    ASSERT_TRUE(c.Idle([&] { return c.engine.engine.ChannelState().speed == 1.0; }));
    ASSERT_FALSE(c.client->GetMode() & bc::ClientCore::ModeList);
    const auto names = [&] {
        std::vector<std::string> list;
        const bc::Playlist playlist = c.client->GetCorePlaylist();
        for (int i = 0; i < playlist.GetCount(); ++i)
            list.push_back(playlist.GetItem(i)->GetVideoName(0).toStdString());
        return list;
    };
    const size_t before = c.engine.Count();
    c.client->SetSelectedPlaylistClip(0, true);
    c.client->DeleteSelectedPlaylistClips();
    ASSERT_TRUE(c.Idle());
    EXPECT_EQ(names(), std::vector<std::string>{});
    c.client->AppendClipToPlaylist(MediaClip("/media/b.mxf"));
    c.client->InsertClipToPlaylist(MediaClip("/media/x.mxf"), 0);
    ASSERT_TRUE(c.Idle());
    EXPECT_EQ(names(), (std::vector<std::string>{"/media/x.mxf", "/media/b.mxf"}));
    c.client->SetSelectedPlaylistClip(1, true);
    c.client->DeleteSelectedPlaylistClips();
    ASSERT_TRUE(c.Idle());
    EXPECT_EQ(names(), std::vector<std::string>{"/media/x.mxf"});

    EXPECT_EQ(c.Sent(before, "#COMMAND=flow"), std::vector<std::string>{});
    EXPECT_EQ(c.EngineNames(), std::vector<std::string>{"/media/c.mxf"});
    EXPECT_EQ(c.client->GetPlayoutClip().GetVideoName(0), QStringLiteral("/media/c.mxf"));
    EXPECT_EQ(c.engine.engine.ChannelState().speed, 1.0);
}

// ---- Batch ingest from the VTR

// An ingest channel under VTR control in auto edit and list mode, recording
// into a folder of this machine; the engine records over its channel model
// (real time, 25 frames a second) and reports the end of each clip, and the
// VTR model plays the tape "TAPE1".
struct IngestChannel : Channel {
    qemtest::TempDir dir;

    IngestChannel()
    {
        engine.engine.EnableRecordModel();
        engine.engine.RecordFromChannel();
        engine.engine.SetReply("#COMMAND=query videorasterpresent", {"index 1"});
        engine.engine.SetVolumeFigures(1000000, 9000000);
        // A started engine whose record clip stands at its end has finished.
        engine.engine.SetCommand("#COMMAND=state", [this](qemtest::EngineSession& session, const std::string&) {
            const qemtest::TestEngine::ChannelPlayState play = engine.engine.ChannelState();
            const int state = engine.state == 3 && play.speed > 0.0 && play.stalled ? 6 : engine.state.load();
            session.Reply({std::to_string(state) + " 0 25 -1"});
        });
        engine.engine.VtrInsertTape("TAPE1", 0, 25);
    }
    bool Start()
    {
        if (!Connect())
            return false;
        bc::CoreSettings settings = client->GetCoreSettings();
        settings.mMode = bc::ClientCore::ModeIngest | bc::ClientCore::ModeMaster | bc::ClientCore::ModeVtrControl |
                         bc::ClientCore::ModeAutoEdit | bc::ClientCore::ModeInsert | bc::ClientCore::ModeList;
        settings.mInput.SetRaster(QStringLiteral("1080i50"));
        settings.mInput.AddTapeName(QStringLiteral("TAPE1"));
        bc::RecordSettings& record = settings.mRecord;
        record.SetRaster(settings.mInput.GetRasterList().rasters.at(1));
        record.mVideoFormat = record.mAudioFormat = QStringLiteral("mxf");
        record.mVideoCodec = record.mVideoType = 3;
        record.mAudioBits = bc::RecordSettings::Bits24;
        client->ChangeCoreSettings(settings);
        // The record clip every item is named after, recorded into the folder.
        ClipParameter clip;
        clip.mRecordPaths = QStringList{QString::fromStdString(dir.Path()) + QLatin1Char('/')};
        clip.mRecordFileName = QStringLiteral("Take");
        clip.mVideoEnabled = true;
        clip.mAudioRouting = QemCore::AudioRoutingConfig(2, 16);
        clip.mAudioRouting.SetActiveOutputMask(0x3);
        client->Create(clip, record);
        return Idle([&] { return client->IsIngestMode() && client->GetRecordClip().GetVideoName(0).contains("Take"); });
    }
    // The clips the engine recorded: for every start of the deck's play (the
    // recording of one item runs with it), the file and frame count of the
    // clip last loaded into the record slot.
    std::vector<std::pair<std::string, int>> Recorded()
    {
        std::vector<std::pair<std::string, int>> clips;
        const std::string folder = dir.Path() + "/";
        std::pair<std::string, int> loaded;
        for (const std::string& line : engine.engine.Requests()) {
            if (line.rfind("\"" + folder, 0) == 0 && line.find(",audio=1") == std::string::npos) {
                const size_t count = line.find(",count=");
                loaded = {line.substr(folder.size() + 1, line.find('"', 1) - folder.size() - 1),
                          count == std::string::npos ? -1 : std::atoi(line.c_str() + count + 7)};
            } else if (line.rfind("#COMMAND=effect vtrplay", 0) == 0) {
                clips.push_back(loaded);
            }
        }
        return clips;
    }
};

TEST(ChannelWorkflow, BatchIngestRecordsEveryItemFromTheVtrAndFinishes)
{
    IngestChannel c;
    ASSERT_TRUE(c.Start());
    // Three events of one tape, 10, 15 and 20 frames long, and one the
    // editing system wrote wrongly.
    const std::string edl = c.dir.File("tape1.edl");
    ASSERT_TRUE(qemtest::WriteFile(edl, "TITLE: TAPE ONE\r\n"
                                        "001  TAPE1    V     C        00:00:10:00 00:00:10:10 01:00:00:00 01:00:00:10\r\n"
                                        "002  TAPE1    V     C        00:00:20:00 00:00:20:15 01:00:00:10 01:00:01:00\r\n"
                                        "\r\n"
                                        "003  TAPE1    V     C        00:00:30:00 00:00:30:20 01:00:01:00 01:00:01:20\r\n"
                                        "004  TAPE1    V     C        00:00:40:00 00:00:4X:00 01:00:01:20 01:00:02:20\r\n"));
    QSignalSpy messages(c.client.get(), &ClientInterface::SigMessage);
    // The import returns at once; the list follows once the worker checked
    // its clips.
    int index = ClientInterface::ImportQueued;
    const int answer = c.client->ImportEdlPlaylist(QString::fromStdString(edl), QStringLiteral("Tape 1"),
                                                   [&index](int added) { index = added; });
    EXPECT_EQ(answer, ClientInterface::ImportQueued);
    ASSERT_TRUE(WaitProcessingEvents([&] { return index != ClientInterface::ImportQueued; }));
    ASSERT_GE(index, 0);
    // The user learns which line of the file was left out.
    ASSERT_EQ(messages.count(), 1);
    const auto message = messages.at(0).at(0).value<QemCore::MessageDialogHelper>();
    EXPECT_EQ(message.GetCaption(), "Import playlist");
    EXPECT_NE(message.GetText().find("Line number: 6\nSyntax: 00:00:4X:00"), std::string::npos) << message.GetText();
    c.client->SelectPlaylist(index);
    ASSERT_TRUE(c.Idle([&] { return c.client->GetCorePlaylist().GetCount() == 3; }));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(c.client->GetCorePlaylist().GetItem(i)->mVtrOffline);

    QSignalSpy finished(c.client.get(), QOverload<>::of(&ClientInterface::SigRecordFinished));
    QSignalSpy tapes(c.client.get(), &ClientInterface::SigInsertTape);
    c.client->AutoEdit();
    ASSERT_TRUE(WaitProcessingEvents([&] { return finished.count() == 1; }, 25000))
        << c.Recorded().size() << " clips recorded";
    EXPECT_EQ(tapes.count(), 0);

    // Each item was recorded once, for its own length, into a clip of its
    // own, and is online now.
    using Clip = std::pair<std::string, int>;
    EXPECT_EQ(c.Recorded(), (std::vector<Clip>{{"Take001.mxf", 10}, {"Take002.mxf", 15}, {"Take003.mxf", 20}}));
    const bc::Playlist playlist = c.client->GetCorePlaylist();
    ASSERT_EQ(playlist.GetCount(), 3);
    const int lengths[] = {10, 15, 20};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(playlist.GetItem(i)->mVtrOffline);
        EXPECT_EQ(playlist.GetItem(i)->mVideoOutpoint - std::max(playlist.GetItem(i)->mVideoInpoint, 0), lengths[i]);
    }
    EXPECT_EQ(QDir(QString::fromStdString(c.dir.Path())).entryList({"*.zolt"}).size(), 3);
}

// A record folder with a double quotation mark is refused at once, naming
// the setting to change.
TEST(ChannelWorkflow, RecordFolderWithAQuoteNamesTheDestinationSetting)
{
    IngestChannel c;
    ASSERT_TRUE(c.Start());
    QSignalSpy messages(c.client.get(), &ClientInterface::SigMessage);
    const size_t before = c.engine.Count();
    ClipParameter clip = c.client->GetRecordClip();
    clip.mRecordPaths = QStringList{QString::fromStdString(c.dir.Path()) + QStringLiteral("/say \"cheese\"/")};
    c.client->Create(clip, c.client->GetRecordSettings());
    ASSERT_TRUE(c.Idle([&] { return messages.count() > 0; }));
    const auto message = messages.at(0).at(0).value<QemCore::MessageDialogHelper>();
    EXPECT_EQ(message.GetCaption(), "Destination");
    EXPECT_NE(message.GetText().find("holds a double quotation mark"), std::string::npos) << message.GetText();
    EXPECT_NE(message.GetText().find("Please check 'Destination' settings."), std::string::npos);
    // Neither a folder is made nor a clip created there (the storage poll
    // may still ask about the folder).
    for (const std::string& request : c.Sent(before, "cheese")) {
        EXPECT_NE(request.front(), '"') << request;
        EXPECT_EQ(request.find("create=1"), std::string::npos) << request;
    }
}

// ---- Connecting again

// A channel whose engine went away, or stalled one reply past the engine
// client's time-out, connects again once the engine is back: the same
// channel thread and worker, a new engine connection.
TEST(ChannelWorkflow, ChannelConnectsAgainAfterItsEngineWentAwayOrStalled)
{
    for (const bool stall : {false, true}) {
        SCOPED_TRACE(stall ? "a stalled reply" : "the engine stopped");
        Channel c;
        ASSERT_TRUE(c.Connect());
        const std::shared_ptr<bc::ClientCoreHandle> worker = c.client->GetCore();
        QSignalSpy lost(c.client.get(), &ClientInterface::SigLostServerConnection);
        const std::uint16_t port = c.engine.engine.Port();
        if (stall) {
            clientcoretest::OnWorker(
                worker, [](bc::ClientCore& core) { core.Omek().GetOmekClient()->SetReceiveTimeout(300); });
            c.engine.engine.StallReplies(true);
        } else {
            c.engine.engine.Stop();
        }
        ASSERT_TRUE(WaitProcessingEvents([&] { return lost.count() == 1 && !c.client->IsConnected(); }));
        if (stall)
            c.engine.engine.StallReplies(false);
        else
            ASSERT_TRUE(c.engine.engine.StartTcp(port));

        QSignalSpy connected(c.client.get(), &ClientInterface::SigConnected);
        ASSERT_TRUE(c.client->Connect(false, true)) << c.client->GetConnectResult();
        ASSERT_TRUE(WaitProcessingEvents([&] { return connected.count() == 1 && c.client->IsConnected(); }));
        EXPECT_EQ(c.client->GetCore(), worker);
        // The channel is polled again.
        const size_t before = c.engine.Count();
        EXPECT_TRUE(WaitProcessingEvents([&] { return !c.Sent(before, "#COMMAND=gettl").empty(); }));
    }
}

// The engine is down when the worker connects: the connect fails with its
// message, and the next one, once the engine is there, succeeds.
TEST(ChannelWorkflow, WorkerConnectsOnceTheEngineIsBack)
{
    clientcoretest::Fixture f;
    const std::uint16_t port = f.channel.engine.Port();
    f.channel.engine.Stop();
    QSignalSpy messages(f.core.get(), &bc::ClientCore::SigMessage);
    QSignalSpy disconnected(f.core.get(), &bc::ClientCore::SigDisconnected);
    QSignalSpy connected(f.core.get(), &bc::ClientCore::SigConnected);
    f.core->OnConnect(f.Address());
    EXPECT_FALSE(f.core->IsConnected());
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.at(0).at(0).value<QemCore::MessageDialogHelper>().GetCaption(), "Error");
    EXPECT_EQ(disconnected.count(), 1);

    ASSERT_TRUE(f.channel.engine.StartTcp(port));
    f.core->OnConnect(f.Address());
    EXPECT_TRUE(f.core->IsConnected());
    EXPECT_EQ(connected.count(), 1);
}

// ---- Commands that reach the worker

// The sync settings live in the engine (this one reports input sync mode 2,
// delays 12 and 3, output sync 1): only what differs is sent, then the
// engine restarts.
TEST(ChannelWorkflow, SyncSettingsSendOnlyWhatDiffersFromTheEngine)
{
    Channel c;
    ASSERT_TRUE(c.Connect());
    bc::SyncSettings sync;
    sync.mVideoSync = 2;
    sync.mVideoSyncHDelay = 12;
    sync.mVideoSyncVDelay = 3;
    sync.mSyncOut = 1;
    sync.mSyncOutHDelay = 12;
    sync.mSyncOutVDelay = 3;
    size_t before = c.engine.Count();
    c.client->ChangeSyncSettings(sync);
    ASSERT_TRUE(c.Idle());
    EXPECT_EQ(c.Sent(before, "query videosync,jack=0").size(), 1u);
    EXPECT_TRUE(c.Sent(before, "effect video").empty());
    EXPECT_TRUE(c.Sent(before, "#COMMAND=stop").empty());

    sync.mVideoSync = 3;
    sync.mSyncOutVDelay = 4;
    before = c.engine.Count();
    c.client->ChangeSyncSettings(sync);
    ASSERT_TRUE(c.Idle());
    EXPECT_EQ(c.Sent(before, "effect video"),
              (std::vector<std::string>{"#COMMAND=effect videosync,jack=0,mode=3",
                                        "#COMMAND=effect videosyncoutdelay,jack=0,hdelay=12,vdelay=4"}));
    EXPECT_FALSE(c.Sent(before, "#COMMAND=stop").empty()) << "the engine restarts";
}

// The content system's proxy job configuration reaches the worker: its
// "Preview" path is the preview root of the next real change of the proxy
// settings; the configuration alone changes nothing in the engine.
TEST(ChannelWorkflow, ProxyJobConfigurationNamesThePreviewRoot)
{
    Channel c;
    ASSERT_TRUE(c.Connect());
    const size_t before = c.engine.Count();
    QDomDocument proxy;
    ASSERT_TRUE(proxy.setContent(QStringLiteral(
        "<config type=\"result\"><category type=\"job\" subtype=\"proxy\"><autoenabled value=\"1\"/>"
        "<proxy type=\"Preview\"><path value=\"P:/previews/\"/><enabled value=\"1\"/></proxy>"
        "</category></config>")));
    cms::ContentProvider::Instance().mConfigReceived.Emit(proxy.documentElement());
    bc::ProxySettings settings = c.client->GetCoreSettings().mProxy;
    c.client->ChangeProxySettings(settings);  // reaches the worker after the configuration
    ASSERT_TRUE(c.Idle());
    EXPECT_TRUE(c.Sent(before, "#COMMAND=stop").empty());
    EXPECT_TRUE(c.client->GetCoreSettings().mProxy.mPreviewRoot.isEmpty());
    settings.mEnabled = true;
    settings.mPathType = bc::ProxySettings::PathQuildo;
    c.client->ChangeProxySettings(settings);
    ASSERT_TRUE(c.Idle([&] { return c.client->GetCoreSettings().mProxy.mEnabled; }));
    EXPECT_EQ(c.client->GetCoreSettings().mProxy.mPreviewRoot, QStringLiteral("P:/previews/"));
}

// ---- A newsroom's running order on air

using qemtest::MosAction;
using qemtest::MosStory;

// A channel under MOS control with a newsroom connected to its device.
struct Newsroom : Channel {
    qemtest::MosNcs ncs;
    int messageId = 0;
    qemtest::TempDir appData;
    qemtest::ScopedEnv userData{"QEM_USER_APPDATA", appData.Path()};

    bool Start(bool flow)
    {
        if (!Connect(true))
            return false;
        client->SetFlowMode(flow);
        const bc::MOSSettings mos = qemtest::LoopbackMosSettings(client->GetCoreSettings().mMos, ncs.ReportPort());
        client->ChangeMOSSettings(mos);
        client->SetMOSControlMode(true);
        bc::MOSInterface* device = client->GetMosDevice();
        if (!device || !Idle([&] { return device->GetTransport() && device->GetTransport()->IsListening(); }))
            return false;
        return ncs.Connect(qemtest::MosNcs::Link::Upper, static_cast<quint16>(mos.mUpperPort)) &&
               Idle([&] { return ncs.ReportConnectionCount() > 0 && device->GetTransport()->IsConnected(); });
    }
    // One request on the upper port: the roStatus of its answer.
    QString Status(const QString& command)
    {
        using Link = qemtest::MosNcs::Link;
        const int before = ncs.ReceivedCount(Link::Upper);
        ncs.Write(Link::Upper, qemtest::MosNcs::Encode(qemtest::MosNcs::Envelope(QString::number(++messageId), command),
                                                       qemtest::MosNcs::Encoding::Utf16Be));
        if (!Idle([&] { return ncs.ReceivedCount(Link::Upper) > before; }))
            return QStringLiteral("no answer");
        return ncs.Received(Link::Upper).last().Text(QStringLiteral("roStatus"));
    }
    // The report of the loaded running order's first story (stopped) has
    // reached the newsroom, every report has been acknowledged and the
    // device has read the acknowledgements (each response it reads is a
    // "CLIUPIN" entry of its log): the next report starts a chain of its own
    // (one made while an acknowledgement is awaited would lose a message).
    bool ReportsSettled()
    {
        return Idle([&] {
            if (ncs.ReceivedCount(qemtest::MosNcs::Link::Reports) < 2)
                return false;
            const bc::MOSInterface* device = client->GetMosDevice();
            QFile log(device && device->GetTransport() ? device->GetTransport()->GetLogFileName() : QString());
            if (!log.open(QIODevice::ReadOnly))
                return false;
            return QString::fromUtf8(log.readAll()).count(QStringLiteral("CLIUPIN")) ==
                   ncs.ReceivedCount(qemtest::MosNcs::Link::Reports);
        });
    }
    // What the newsroom got on its report link, for failure messages.
    std::string Reports()
    {
        std::string text;
        for (const qemtest::MosNcs::Message& message : ncs.Received(qemtest::MosNcs::Link::Reports))
            text += (message.Command() + " " + message.Text(QStringLiteral("storyID")) + " " +
                     message.Text(QStringLiteral("status")) + " " + message.Text(QStringLiteral("messageID")) + "; ")
                        .toStdString();
        const bc::MOSInterface* device = client->GetMosDevice();
        QFile log(device && device->GetTransport() ? device->GetTransport()->GetLogFileName() : QString());
        if (log.open(QIODevice::ReadOnly))
            text += "\n" + QString::fromUtf8(log.readAll()).toStdString();
        return text;
    }
    // The running order as the device answers roReq: "story:media" for
    // each of its stories.
    QStringList StoredStories(const char* roId = "RO1")
    {
        using Link = qemtest::MosNcs::Link;
        const int before = ncs.ReceivedCount(Link::Upper);
        ncs.Write(Link::Upper,
                  qemtest::MosNcs::Encode(qemtest::MosNcs::Envelope(QString::number(++messageId),
                                                                    QStringLiteral("<roReq><roID>%1</roID></roReq>")
                                                                        .arg(QString::fromLatin1(roId))),
                                          qemtest::MosNcs::Encoding::Utf16Be));
        if (!Idle([&] { return ncs.ReceivedCount(Link::Upper) > before; }))
            return {QStringLiteral("no answer")};
        QStringList stories;
        const QDomElement list =
            ncs.Received(Link::Upper).last().document.documentElement().firstChildElement(QStringLiteral("roList"));
        for (QDomElement story = list.firstChildElement(QStringLiteral("story")); !story.isNull();
             story = story.nextSiblingElement(QStringLiteral("story")))
            stories << story.firstChildElement(QStringLiteral("storyID")).text() + QLatin1Char(':') +
                           story.elementsByTagName(QStringLiteral("objPath")).item(0).toElement().text();
        return stories;
    }
    // The stories the device reported playing, in order.
    QStringList PlayedStories()
    {
        QStringList stories;
        for (const qemtest::MosNcs::Message& message : ncs.Received(qemtest::MosNcs::Link::Reports))
            if (message.Command() == QLatin1String("roElementStat") &&
                message.document.documentElement().firstChildElement(QStringLiteral("roElementStat"))
                        .attribute(QStringLiteral("element")) == QLatin1String("STORY") &&
                message.Text(QStringLiteral("status")) == QLatin1String("PLAY"))
                stories << message.Text(QStringLiteral("storyID"));
        return stories;
    }
    // Running order RO1 of the stories S1, S2 and S3 (a.mxf, b.mxf, c.mxf)
    // made ready and loaded, the channel clock held, playing: S1 reported on
    // air.
    ::testing::AssertionResult PlayThreeStoriesOnAir()
    {
        const ::testing::AssertionResult loaded = qemtest::LoadThreeStories(*this);
        if (!loaded)
            return loaded;
        if (!ReportsSettled())
            return ::testing::AssertionFailure() << Reports();
        client->Play();
        if (!Idle([&] { return PlayedStories().contains(QStringLiteral("S1")); }))
            return ::testing::AssertionFailure() << "S1 not reported playing: " << Reports();
        return ::testing::AssertionSuccess();
    }
};

TEST(ChannelWorkflow, RunningOrderPlaysItsStoriesAndFlowEditsReachTheEngine)
{
    Newsroom n;
    ASSERT_TRUE(n.Start(true));
    const QString kOk = QStringLiteral("OK");
    ASSERT_EQ(n.Status("<roCreate><roID>RO1</roID><roSlug>Show</roSlug>" + MosStory("S1", "/media/a.mxf") +
                       MosStory("S2", "/media/b.mxf") + MosStory("S3", "/media/c.mxf") + "</roCreate>"),
              kOk);
    ASSERT_EQ(n.Status("<roReadyToAir><roID>RO1</roID><roAir>READY</roAir></roReadyToAir>"), kOk);
    ASSERT_TRUE(n.Idle([&] { return n.EngineNames().size() == 3; }));
    EXPECT_EQ(n.EngineNames(), (std::vector<std::string>{"/media/a.mxf", "/media/b.mxf", "/media/c.mxf"}));

    n.engine.engine.HoldChannelClock(true);
    ASSERT_TRUE(n.ReportsSettled()) << n.Reports();
    n.client->Play();
    ASSERT_TRUE(n.Idle([&] { return n.PlayedStories().contains(QStringLiteral("S1")); })) << n.Reports();
    const std::int64_t onAir = n.engine.engine.Flow().front().fuid;

    // Edits behind the story on air change the engine's flow in place.
    struct Edit {
        const char* name;
        QString command;
        std::vector<std::string> flow;
    };
    const Edit edits[] = {
        {"insert before S3", MosAction("INSERT", "<storyID>S3</storyID>", MosStory("S4", "/media/x.mxf")),
         {"/media/a.mxf", "/media/b.mxf", "/media/x.mxf", "/media/c.mxf"}},
        {"replace S3", MosAction("REPLACE", "<storyID>S3</storyID>", MosStory("S3", "/media/y.mxf")),
         {"/media/a.mxf", "/media/b.mxf", "/media/x.mxf", "/media/y.mxf"}},
        {"move S4 to the end", MosAction("MOVE", QString(), "<storyID>S4</storyID>"),
         {"/media/a.mxf", "/media/b.mxf", "/media/y.mxf", "/media/x.mxf"}},
        {"delete S2", MosAction("DELETE", QString(), "<storyID>S2</storyID>"),
         {"/media/a.mxf", "/media/y.mxf", "/media/x.mxf"}},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        EXPECT_EQ(n.Status(edit.command), kOk);
        EXPECT_TRUE(n.Idle([&] { return n.EngineNames() == edit.flow; })) << n.EngineNames().size();
        EXPECT_EQ(n.engine.engine.Flow().front().fuid, onAir) << "the story on air plays on";
    }
    // The story on air itself is not touched.
    EXPECT_EQ(n.Status(MosAction("DELETE", QString(), "<storyID>S1</storyID>")),
              QStringLiteral("Running order is playing. Command cannot be executed while playing the current clip."));
    EXPECT_TRUE(n.engine.engine.UnmatchedRequests().empty());

    // The engine plays on into the next story, and the newsroom hears of it.
    ASSERT_TRUE(n.ReportsSettled()) << n.Reports();
    n.engine.engine.StepChannelClock(120);
    EXPECT_TRUE(n.Idle([&] { return n.PlayedStories().contains(QStringLiteral("S3")); })) << n.PlayedStories().join(' ').toStdString();
}

// Without flow mode the engine plays the running order from a playback
// slot; an edit of the running order on air is refused and changes nothing.
TEST(ChannelWorkflow, RunningOrderWithoutFlowModePlaysAndRefusesEditsOnAir)
{
    Newsroom n;
    ASSERT_TRUE(n.Start(false));
    ASSERT_EQ(n.Status("<roCreate><roID>RO1</roID><roSlug>Show</roSlug>" + MosStory("S1", "/media/a.mxf") +
                       MosStory("S2", "/media/b.mxf") + "</roCreate>"),
              QStringLiteral("OK"));
    ASSERT_EQ(n.Status("<roReadyToAir><roID>RO1</roID><roAir>READY</roAir></roReadyToAir>"), QStringLiteral("OK"));
    ASSERT_TRUE(n.Idle([&] { return n.EngineNames().size() == 2; }));
    EXPECT_TRUE(n.engine.engine.Flow().empty());
    n.engine.engine.HoldChannelClock(true);
    ASSERT_TRUE(n.ReportsSettled()) << n.Reports();
    n.client->Play();
    ASSERT_TRUE(n.Idle([&] { return n.PlayedStories().contains(QStringLiteral("S1")); })) << n.Reports();

    EXPECT_EQ(n.Status(MosAction("INSERT", QString(), MosStory("S4", "/media/x.mxf"))),
              QStringLiteral("Running order is playing. Command cannot be executed while playing the current clip."));
    EXPECT_EQ(n.EngineNames(), (std::vector<std::string>{"/media/a.mxf", "/media/b.mxf"}));
    EXPECT_EQ(n.client->GetCorePlaylist().GetCount(), 2);
    ASSERT_TRUE(n.ReportsSettled()) << n.Reports();
    n.engine.engine.StepChannelClock(120);
    EXPECT_TRUE(n.Idle([&] { return n.PlayedStories().contains(QStringLiteral("S2")); }));
}

// A running order with a clip the server does not hold, or one the engine's
// flow refuses: its load is refused in the roAck and nothing of it stays on
// air; the newsroom's edits then change the stored running order as they
// say, and nothing else.
TEST(ChannelWorkflow, RunningOrderTheEngineCannotLoadIsRefusedAndKeptWhole)
{
    const struct {
        const char* name;
        const char* path;
        const char* reason;
    } causes[] = {
        {"a clip the server does not hold", "/media/missing.mxf",
         "the server does not hold Video: /media/missing.mxf"},
        {"a clip the flow refuses", "/media/z.mxf", "the engine refused the flow update: cannot open /media/z.mxf"},
    };
    for (const auto& cause : causes) {
        SCOPED_TRACE(cause.name);
        Newsroom n;
        qemtest::TestEngine::ChannelClip refused;
        refused.flowRefused = true;
        n.engine.engine.AddChannelClip("/media/z.mxf", refused);
        ASSERT_TRUE(n.Start(true));
        const QString s2 = QStringLiteral("S2:") + QString::fromLatin1(cause.path);
        ASSERT_EQ(n.Status("<roCreate><roID>RO1</roID><roSlug>Show</roSlug>" + MosStory("S1", "/media/a.mxf") +
                           MosStory("S2", cause.path) + MosStory("S3", "/media/c.mxf") + "</roCreate>"),
                  QStringLiteral("OK"));
        EXPECT_EQ(n.Status("<roReadyToAir><roID>RO1</roID><roAir>READY</roAir></roReadyToAir>"),
                  QStringLiteral("Running order could not be loaded: ") + QString::fromLatin1(cause.reason));
        ASSERT_TRUE(n.Idle([&] { return n.EngineNames().empty(); })) << n.EngineNames().size();
        EXPECT_TRUE(n.client->GetCorePlaylist().GetRunningOrderId().isEmpty());
        EXPECT_FALSE(n.client->Project().mRundown.GetPlaylist(0).mReadyToAir);

        const struct {
            const char* name;
            QString command;
            QStringList stories;
        } edits[] = {
            {"insert before S3", MosAction("INSERT", "<storyID>S3</storyID>", MosStory("S4", "/media/x.mxf")),
             {"S1:/media/a.mxf", s2, "S4:/media/x.mxf", "S3:/media/c.mxf"}},
            {"replace S3", MosAction("REPLACE", "<storyID>S3</storyID>", MosStory("S3", "/media/y.mxf")),
             {"S1:/media/a.mxf", s2, "S4:/media/x.mxf", "S3:/media/y.mxf"}},
            {"move S4 to the end", MosAction("MOVE", QString(), "<storyID>S4</storyID>"),
             {"S1:/media/a.mxf", s2, "S3:/media/y.mxf", "S4:/media/x.mxf"}},
            {"delete S2", MosAction("DELETE", QString(), "<storyID>S2</storyID>"),
             {"S1:/media/a.mxf", "S3:/media/y.mxf", "S4:/media/x.mxf"}},
        };
        for (const auto& edit : edits) {
            SCOPED_TRACE(edit.name);
            EXPECT_EQ(n.Status(edit.command), QStringLiteral("OK"));
            EXPECT_EQ(n.StoredStories(), edit.stories);
            EXPECT_TRUE(n.EngineNames().empty()) << "nothing went on air";
        }
        // Without that clip the running order loads.
        EXPECT_EQ(n.Status("<roReadyToAir><roID>RO1</roID><roAir>READY</roAir></roReadyToAir>"),
                  QStringLiteral("OK"));
        EXPECT_TRUE(n.Idle([&] {
            return n.EngineNames() == std::vector<std::string>{"/media/a.mxf", "/media/y.mxf", "/media/x.mxf"};
        }));
        EXPECT_TRUE(n.Sent(0, "flow cmd=8,fuidin=-1").empty()) << "no in and out points on an empty flow";
        EXPECT_TRUE(n.Sent(0, "flow cmd=7,fuid=-1").empty()) << "no goto on an empty flow";
        EXPECT_TRUE(n.Sent(0, "fuidout=-1").empty());
    }
}

// A running order whose clips are named as users name them (quotes,
// commas, characters of any language, long names) goes on air from the
// newsroom: every path reaches the engine's flow as it was sent.
TEST(ChannelWorkflow, RunningOrderOfTypedClipNamesGoesOnAirWhole)
{
    Newsroom n;
    std::vector<std::string> paths;
    QString stories;
    for (const qemtest::TypedName& typed : qemtest::TypedNames()) {
        const std::string path = "/media/" + typed.text + ".mxf";
        paths.push_back(path);
        n.engine.engine.AddChannelClip(path, qemtest::TestEngine::ChannelClip{});
        const QString id = QStringLiteral("S%1").arg(paths.size());
        stories += "<story><storyID>" + id + "</storyID><item><itemID>" + id +
                   "-1</itemID><objID>O</objID><mosID>video.mos</mosID><objPaths><objPath techDescription=\"MXF\">" +
                   QString::fromStdString(path).toHtmlEscaped() +
                   "</objPath></objPaths><itemEdStart>0</itemEdStart><itemEdDur>100</itemEdDur></item></story>";
    }
    ASSERT_TRUE(n.Start(true));
    ASSERT_EQ(n.Status("<roCreate><roID>RO1</roID><roSlug>Show</roSlug>" + stories + "</roCreate>"),
              QStringLiteral("OK"));
    EXPECT_EQ(n.Status("<roReadyToAir><roID>RO1</roID><roAir>READY</roAir></roReadyToAir>"), QStringLiteral("OK"));
    EXPECT_TRUE(n.Idle([&] { return n.EngineNames() == paths; })) << n.EngineNames().size();
}

// An edit on air goes to the engine first: one the engine cannot take is
// refused with its reason, and the engine, the channel and the stored running
// order keep what they had; one it takes is stored as the channel holds it.
TEST(ChannelWorkflow, EditOnAirIsAnsweredFromTheEnginesResult)
{
    Newsroom n;
    qemtest::TestEngine::ChannelClip refusedByFlow;
    refusedByFlow.flowRefused = true;
    n.engine.engine.AddChannelClip("/media/z.mxf", refusedByFlow);
    ASSERT_TRUE(n.Start(true));
    ASSERT_TRUE(n.PlayThreeStoriesOnAir());
    const QStringList stored = n.StoredStories();
    const std::vector<std::string> flow = n.EngineNames();
    const size_t requests = n.engine.Since(0).size();

    const QString kMissing = QStringLiteral("Running order could not be changed on air: the server does not hold "
                                            "Video: /media/missing.mxf");
    const struct {
        const char* name;
        QString command;
        QString status;
    } refused[] = {
        {"insert", MosAction("INSERT", "<storyID>S3</storyID>", MosStory("S4", "/media/missing.mxf")), kMissing},
        {"replace", MosAction("REPLACE", "<storyID>S3</storyID>", MosStory("S3", "/media/missing.mxf")), kMissing},
        {"insert what the flow refuses", MosAction("INSERT", "<storyID>S3</storyID>", MosStory("S4", "/media/z.mxf")),
         QStringLiteral("Running order could not be changed on air: the engine refused the flow update: cannot "
                        "open /media/z.mxf")},
    };
    for (const auto& edit : refused) {
        SCOPED_TRACE(edit.name);
        EXPECT_EQ(n.Status(edit.command), edit.status);
        EXPECT_EQ(n.StoredStories(), stored);
        EXPECT_EQ(n.EngineNames(), flow);
        EXPECT_EQ(n.client->GetCorePlaylist().GetCount(), 3);
    }
    EXPECT_TRUE(n.Sent(requests, "flow cmd=4").empty()) << "no item of a refused edit reaches the engine";

    EXPECT_EQ(n.Status(MosAction("INSERT", "<storyID>S3</storyID>", MosStory("S4", "/media/x.mxf"))),
              QStringLiteral("OK"));
    EXPECT_EQ(n.EngineNames(), (std::vector<std::string>{"/media/a.mxf", "/media/b.mxf", "/media/x.mxf", "/media/c.mxf"}))
        << "the engine took it before the answer";
    EXPECT_EQ(n.StoredStories(),
              (QStringList{"S1:/media/a.mxf", "S2:/media/b.mxf", "S4:/media/x.mxf", "S3:/media/c.mxf"}));
    EXPECT_TRUE(n.Sent(0, "flow cmd=8,fuidin=-1").empty()) << "no in and out points on an empty flow";
    EXPECT_TRUE(n.Sent(0, "flow cmd=7,fuid=-1").empty()) << "no goto on an empty flow";
    EXPECT_TRUE(n.engine.engine.UnmatchedRequests().empty());
}

// Edits on air, round after round with busy threads beside the channel: each
// answer comes after the engine took the edit, and the engine's flow, the
// channel's list and the stored running order hold the same stories.
TEST(ChannelWorkflow, EditsOnAirUnderLoadKeepTheEngineAndTheStoredRunningOrderAlike)
{
    Newsroom n;
    ASSERT_TRUE(n.Start(true));
    ASSERT_TRUE(n.PlayThreeStoriesOnAir());

    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int i = 0; i < 4; ++i)
        busy.emplace_back([&stop] {
            volatile std::uint64_t spin = 0;
            while (!stop.load(std::memory_order_relaxed))
                spin = spin + 1;
        });
    const char* media[] = {"/media/x.mxf", "/media/y.mxf"};
    std::vector<std::string> expected = {"/media/a.mxf", "/media/b.mxf", "/media/c.mxf"};
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const std::string id = "N" + std::to_string(round);
        const char* path = media[round % 2];
        // In front of S3 one round, at the end the next; the one before goes.
        const QString target = round % 2 ? QString() : QStringLiteral("<storyID>S3</storyID>");
        ASSERT_EQ(n.Status(MosAction("INSERT", target, MosStory(id.c_str(), path))), QStringLiteral("OK"));
        expected.insert(round % 2 ? expected.end() : std::find(expected.begin(), expected.end(), "/media/c.mxf"),
                        path);
        if (round > 0) {
            const std::string previous = "<storyID>N" + std::to_string(round - 1) + "</storyID>";
            ASSERT_EQ(n.Status(MosAction("DELETE", QString(), QString::fromStdString(previous))),
                      QStringLiteral("OK"));
            expected.erase(std::find(expected.begin(), expected.end(), media[(round - 1) % 2]));
        }
        EXPECT_EQ(n.EngineNames(), expected);
        QStringList stored;
        for (const QString& story : n.StoredStories())
            stored << story.section(QLatin1Char(':'), 1);
        QStringList wanted;
        for (const std::string& name : expected)
            wanted << QString::fromStdString(name);
        EXPECT_EQ(stored, wanted);
    }
    stop = true;
    for (std::thread& thread : busy)
        thread.join();
    EXPECT_TRUE(n.Idle([&] { return n.client->GetCorePlaylist().GetCount() == 4; }));
    EXPECT_TRUE(n.engine.engine.UnmatchedRequests().empty());
    EXPECT_TRUE(n.Sent(0, "flow cmd=8,fuidin=-1").empty());
    EXPECT_TRUE(n.Sent(0, "flow cmd=7,fuid=-1").empty());
}

// Choosing an item moves the engine there: play starts at the chosen story,
// also after a jump elsewhere and a stop.
TEST(ChannelWorkflow, PlayAfterAJumpReportsTheChosenStory)
{
    Newsroom n;
    ASSERT_TRUE(n.Start(true));
    ASSERT_EQ(n.Status("<roCreate><roID>RO1</roID><roSlug>Show</roSlug>" + MosStory("S1", "/media/a.mxf") +
                       MosStory("S2", "/media/b.mxf") + MosStory("S3", "/media/c.mxf") + "</roCreate>"),
              QStringLiteral("OK"));
    ASSERT_EQ(n.Status("<roReadyToAir><roID>RO1</roID><roAir>READY</roAir></roReadyToAir>"), QStringLiteral("OK"));
    ASSERT_TRUE(n.Idle([&] { return n.EngineNames().size() == 3; }));
    n.engine.engine.HoldChannelClock(true);
    for (const int item : {2, 0, 1}) {
        SCOPED_TRACE(item);
        const QString story = QStringLiteral("S%1").arg(item + 1);
        ASSERT_TRUE(n.ReportsSettled()) << n.Reports();
        const int reports = n.ncs.ReceivedCount(qemtest::MosNcs::Link::Reports);
        n.client->SetCurrentPlaylistClip(item);
        // The jump is reported (the chosen story, stopped) before play starts.
        ASSERT_TRUE(n.Idle([&] { return n.ncs.ReceivedCount(qemtest::MosNcs::Link::Reports) >= reports + 2; }))
            << n.Reports();
        ASSERT_TRUE(n.ReportsSettled()) << n.Reports();
        const int played = n.PlayedStories().size();
        n.client->Play();
        ASSERT_TRUE(n.Idle([&] { return n.PlayedStories().size() > played; })) << n.Reports();
        EXPECT_EQ(n.PlayedStories().last(), story) << n.PlayedStories().join(' ').toStdString();
        EXPECT_EQ(n.client->GetPlayoutClip().mMosStoryId, story);
        n.client->Stop();
        ASSERT_TRUE(n.Idle([&] { return !n.client->GetCore()->GetSnapshot()->running; }));
    }
}

}  // namespace
