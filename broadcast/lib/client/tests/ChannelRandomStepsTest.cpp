// A channel run the way a user runs it for a long while, against an engine
// that answers one request in sixteen up to 400 ms late and now and then
// drops its connection: three runs of a hundred random steps of the channel
// client's public calls, each from a fixed seed it prints (1, 2 and 3;
// QEM_RANDOM_STEPS_SEED=<seed> runs that seed in every run). Every call
// returns at once, whatever the engine does meanwhile, and a disconnect
// within its bound; a pause followed by a speed, and an edit of the list in
// clip play-out, are checked once the channel has done them (the engine
// stands with the paused channel; the list is as the calls made it and the
// engine's flow, which holds the clip, got no command); once the engine
// answers at once again and the channel settles, what the channel reports
// agrees with what the engine holds.
#include "broadcast/lib/client/ClientInterface.h"

#include "broadcast/lib/client/ClientInterfaceMOS.h"
#include "broadcast/lib/worker/ClientCore.h"
#include "testing/channel/ChannelClientSupport.h"
#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/common/TestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// A namespace of its own: the unity build puts this file beside the other
// channel client tests.
namespace randomsteps {

using bc::ClientInterface;
using bc::ClipParameter;

const std::string kNobody = "server.whois found=0,zombie=0,state=0,record=0,slave=0,speed=0,"
                            "ident.ip=\"\",ident.system=\"\",ident.user=\"\"";
const char* const kMedia[] = {"/media/a.mxf", "/media/b.mxf", "/media/c.mxf", "/media/x.mxf", "/media/y.mxf"};
const double kSpeeds[] = {0.5, 1.0, 2.0};

ClipParameter MediaClip(const char* path)
{
    ClipParameter clip;
    clip.SetVideoNames({QString::fromLatin1(path)});
    clip.mVideoAutoEnable = true;
    clip.mAudioNames = QStringList{QString::fromLatin1(path)};
    clip.mAudioAutoEnable = true;
    return clip;
}

// Run n's seed: n + 1, so that every run of the suite takes the same steps;
// QEM_RANDOM_STEPS_SEED gives another (a seed to replay, or a new one to try).
std::uint32_t Seed(int run)
{
    if (const char* text = std::getenv("QEM_RANDOM_STEPS_SEED"))
        return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
    return static_cast<std::uint32_t>(run + 1);
}

// What the engine's timeline holds by what the client last reported: in
// ingest the input's capture clip, in play-out the list's clips in list
// mode and the open clip otherwise.
std::vector<std::string> ReportedMedia(ClientInterface& client)
{
    std::vector<std::string> names;
    if (client.IsIngestMode()) {
        names.push_back("*+*+CaptureDummyClip+*+*");
    } else if (client.GetMode() & bc::ClientCore::ModeList) {
        const bc::Playlist list = client.GetCorePlaylist();
        for (std::int32_t i = 0; i < list.GetCount(); ++i)
            names.push_back(list.GetItem(i)->GetVideoName(0).toStdString());
    } else if (!client.GetPlayoutClip().GetVideoName(0).isEmpty()) {
        names.push_back(client.GetPlayoutClip().GetVideoName(0).toStdString());
    }
    return names;
}

// A play-out channel over the engine's channel model, with the steps a user
// takes and the record of what was done.
struct RandomChannel {
    omektest::Channel engine;
    std::unique_ptr<ClientInterface> client;
    std::mt19937 random;
    std::vector<std::string> done;  // the steps taken, for the failure message
    int position = -1;              // the last position the channel reported
    qint64 slowestUs = 0;
    std::string slowestStep;
    qint64 slowestDisconnectMs = 0;

    qemtest::TempDir dir;

    explicit RandomChannel(std::uint32_t seed) : random(seed)
    {
        clientcoretest::EnsureApp();
        engine.engine.SetWhoisAnswer(kNobody);
        engine.engine.EnableChannelModel(25);
        engine.engine.EnableRecordModel();
        engine.engine.RecordFromChannel();
        engine.engine.SetVolumeFigures(1000000, 9000000);
        // Clips of an hour: a play seldom runs into an end, where the engine
        // stalls and the worker's start waits for it.
        qemtest::TestEngine::ChannelClip hour;
        hour.frames = 90000;
        for (const char* name : kMedia)
            engine.engine.AddChannelClip(name, hour);
        client = std::make_unique<ClientInterface>(clientcoretest::LoopbackChannel(engine.engine));
        QObject::connect(client.get(), &ClientInterface::SigPosition, client.get(), [this](int at) { position = at; });
    }
    ~RandomChannel()
    {
        engine.engine.SetReplyJitter(std::chrono::milliseconds(0), 1, 0);
        if (client)
            client->Disconnect();
    }
    bool Idle(const std::function<bool()>& pred = [] { return true; }, int ms = 20000)
    {
        return clientcoretest::WaitProcessingEvents([&] { return !client->IsBusy() && pred(); }, ms) &&
               clientcoretest::ClientIdle(*client, pred);
    }
    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); }
    const char* AnyMedia() { return kMedia[Pick(static_cast<int>(std::size(kMedia)))]; }
    double AnySpeed() { return kSpeeds[Pick(static_cast<int>(std::size(kSpeeds)))]; }
    // Whether the connected channel has done what it was asked (a channel
    // without a worker is not waited for: the busy bit of a command it was
    // given holds until the next connect).
    bool Settled() { return client->IsConnected() && Idle([] { return true; }, 10000); }
    // Whether the channel is connected in play-out; in clip mode.
    bool InPlayOut() { return client->IsConnected() && client->IsPlayOut(); }
    bool InClipPlayOut() { return InPlayOut() && !(client->GetMode() & bc::ClientCore::ModeList); }
    // The engine plays at the speed the channel reports (a paused or
    // stopped channel's engine stands).
    bool TransportAgrees()
    {
        const auto snapshot = client->GetCore()->GetSnapshot();
        return engine.engine.ChannelState().speed == (snapshot->running ? snapshot->speed : 0.0);
    }
    std::string Transport()
    {
        const auto snapshot = client->GetCore()->GetSnapshot();
        std::ostringstream text;
        text << "channel " << (snapshot->running ? "running" : "stopped") << " at speed " << snapshot->speed
             << ", engine at speed " << engine.engine.ChannelState().speed;
        return text.str();
    }
    std::vector<std::string> ListNames()
    {
        std::vector<std::string> names;
        const bc::Playlist list = client->GetCorePlaylist();
        for (std::int32_t i = 0; i < list.GetCount(); ++i)
            names.push_back(list.GetItem(i)->GetVideoName(0).toStdString());
        return names;
    }
    bc::Playlist AnyList()
    {
        bc::Playlist list(bc::Playlist::DefaultReserve, QStringLiteral("list"));
        const int count = 1 + Pick(3);
        for (int i = 0; i < count; ++i)
            list.AppendItem(MediaClip(AnyMedia()), true);
        return list;
    }

    // Ingest (recording into the test's folder) or play-out, as the user
    // sets it in the channel's settings.
    void ChangeMode(bool ingest)
    {
        bc::CoreSettings settings = client->GetCoreSettings();
        settings.mMode = (ingest ? bc::ClientCore::ModeIngest : bc::ClientCore::ModePlayOut) | bc::ClientCore::ModeMaster;
        if (ingest) {
            bc::RecordSettings& record = settings.mRecord;
            const auto& rasters = settings.mInput.GetRasterList().rasters;
            if (rasters.count(1))
                record.SetRaster(rasters.at(1));
            record.mVideoFormat = record.mAudioFormat = QStringLiteral("mxf");
            record.mVideoCodec = record.mVideoType = 3;
            record.mAudioBits = bc::RecordSettings::Bits24;
        }
        client->ChangeCoreSettings(settings);
        if (ingest) {
            ClipParameter clip;
            clip.mRecordPaths = QStringList{QString::fromStdString(dir.Path()) + QLatin1Char('/')};
            clip.mRecordFileName = QStringLiteral("Take");
            clip.mVideoEnabled = true;
            client->Create(clip, settings.mRecord);
        }
    }

    // One step: a call of the public interface, or a dropped engine
    // connection, drawn by weight. Connect and Disconnect start and end the
    // worker's thread: a connect waits for the worker (and for a worker
    // still ending), a disconnect at most its bound for the worker's
    // thread, which it is held to.
    void Step()
    {
        // A step may settle the channel before its calls and check, once
        // the channel has done them, what they did: the pause then a speed
        // (the engine stands with the paused channel) and an edit of the
        // list in clip play-out (the list as the calls made it, and no flow
        // command to the engine, whose flow holds the clip).
        struct Choice {
            const char* name;
            int weight;
            std::function<void()> call;
            std::function<void()> prepare = {};
            std::function<void()> check = {};
        };
        size_t editBase = 0;
        std::vector<std::string> edited;
        bool editedInClipPlayOut = false;
        const std::vector<Choice> choices = {
            {"Open", 6, [&] { client->Open(MediaClip(AnyMedia())); }},
            {"Play", 8, [&] { client->Play(); }},
            {"Pause", 6, [&] { client->Pause(); }},
            {"SetSpeed", 4, [&] { client->SetSpeed(kSpeeds[Pick(static_cast<int>(std::size(kSpeeds)))]); }},
            {"SetFlowMode", 2, [&] { client->SetFlowMode(Pick(2) == 0); }},
            {"Pause, SetSpeed", 3,
             [&] {
                 client->Pause();
                 client->SetSpeed(AnySpeed());
             },
             {},
             [&] {
                 if (Settled() && InPlayOut()) {
                     EXPECT_TRUE(TransportAgrees()) << "paused, speed set: " << Transport() << '\n' << Trace();
                 }
             }},
            {"DeleteSelectedPlaylistClips, InsertClipToPlaylist", 3,
             [&] {
                 if (!edited.empty()) {
                     client->ClearPlaylistSelection();
                     client->SetSelectedPlaylistClip(0, true);
                     client->DeleteSelectedPlaylistClips();
                     edited.erase(edited.begin());
                 }
                 const char* media = AnyMedia();
                 client->InsertClipToPlaylist(MediaClip(media), 0);
                 edited.insert(edited.begin(), media);
             },
             [&] {
                 Settled();
                 editBase = engine.engine.Requests().size();
                 edited = ListNames();
                 editedInClipPlayOut = InClipPlayOut();
             },
             [&] {
                 if (!editedInClipPlayOut || !Settled() || !InClipPlayOut())
                     return;
                 EXPECT_EQ(ListNames(), edited) << Trace();
                 EXPECT_EQ(clientcoretest::Matching(engine.Since(editBase), "#COMMAND=flow"),
                           std::vector<std::string>{})
                     << Trace();
             }},
            {"Stop", 3, [&] { client->Stop(); }},
            {"Goto", 6, [&] { client->Goto(Pick(1000)); }},
            {"StepForward", 4, [&] { client->StepForward(); }},
            {"StepBackward", 4, [&] { client->StepBackward(); }},
            {"SetPlaylist", 4, [&] { client->SetPlaylist(AnyList()); }},
            {"AppendClipToPlaylist", 4, [&] { client->AppendClipToPlaylist(MediaClip(AnyMedia())); }},
            {"InsertClipToPlaylist", 3, [&] { client->InsertClipToPlaylist(MediaClip(AnyMedia()), Pick(3) - 1); }},
            {"DeleteSelectedPlaylistClips", 3,
             [&] {
                 const int count = client->GetCorePlaylist().GetCount();
                 if (count > 0)
                     client->SetSelectedPlaylistClip(Pick(count), true);
                 client->DeleteSelectedPlaylistClips();
             }},
            {"SetListMode", 4, [&] { client->SetListMode(); }},
            {"SetClipMode", 4, [&] { client->SetClipMode(); }},
            {"SetLoopMode", 2, [&] { client->SetLoopMode(Pick(2) == 0); }},
            {"SetChannelName", 2, [&] { client->SetChannelName(QStringLiteral("Studio %1").arg(Pick(10))); }},
            {"SetIngestMode", 2, [&] { ChangeMode(true); }},
            {"SetPlayOutMode", 2, [&] { ChangeMode(false); }},
            {"Record", 4, [&] { client->Record(); }},
            {"drop the engine's connection", 1, [&] { engine.engine.DropNextRequest(); }},
            {"Disconnect", 1, {}},
            {"Connect", 2, {}},
        };
        int total = 0;
        for (const Choice& choice : choices)
            total += choice.weight;
        int pick = Pick(total);
        size_t at = 0;
        while (pick >= choices[at].weight)
            pick -= choices[at++].weight;
        const Choice& choice = choices[at];
        const std::string name = choice.name;
        if (name == "Disconnect" || name == "Connect") {
            if ((name == "Connect") == client->IsConnected())
                return;
            done.push_back(name);
            if (name == "Connect") {
                client->Connect(false, true);
                return;
            }
            QElapsedTimer timer;
            timer.start();
            client->Disconnect();
            slowestDisconnectMs = std::max(slowestDisconnectMs, timer.elapsed());
            return;
        }
        if (choice.prepare)
            choice.prepare();
        done.push_back(name);
        QElapsedTimer timer;
        timer.start();
        choice.call();
        const qint64 us = timer.nsecsElapsed() / 1000;
        if (us > slowestUs) {
            slowestUs = us;
            slowestStep = name;
        }
        QCoreApplication::processEvents();
        if (choice.check)
            choice.check();
    }
    std::string Trace() const
    {
        std::ostringstream text;
        for (size_t i = done.size() > 40 ? done.size() - 40 : 0; i < done.size(); ++i)
            text << i << ' ' << done[i] << '\n';
        return text.str();
    }
};

class ChannelRandomSteps : public testing::TestWithParam<int> {
};

TEST_P(ChannelRandomSteps, EveryCallAnswersAtOnceAndTheSettledChannelAgreesWithTheEngine)
{
    const std::uint32_t seed = Seed(GetParam());
    std::cout << "QEM_RANDOM_STEPS_SEED=" << seed << std::endl;
    RecordProperty("seed", std::to_string(seed));
    SCOPED_TRACE("QEM_RANDOM_STEPS_SEED=" + std::to_string(seed));
    RandomChannel c(seed);
    ASSERT_TRUE(c.client->Connect(false, true));
    ASSERT_TRUE(c.Idle([&] { return c.client->IsConnected(); }));
    c.engine.engine.SetReplyJitter(std::chrono::milliseconds(400), 16, seed);

    const int steps = 100;
    for (int i = 0; i < steps; ++i) {
        c.Step();
        // A user's pace: a few tens of milliseconds between steps, and now
        // and then a wait until the connected channel has done what it was
        // asked (a command given while no worker runs leaves the busy bit
        // set until the next connect).
        clientcoretest::WaitProcessingEvents([] { return false; }, c.Pick(40));
        if (c.Pick(25) == 0 && c.client->IsConnected())
            clientcoretest::WaitProcessingEvents([&] { return !c.client->IsBusy(); }, 3000);
    }
    EXPECT_LT(c.slowestUs, 50000) << c.slowestStep << " took " << c.slowestUs << " us\n" << c.Trace();
    EXPECT_LT(c.slowestDisconnectMs, ClientInterface::kDisconnectWaitMs + 500) << c.Trace();

    // The engine answers at once again; the channel settles.
    c.engine.engine.SetReplyJitter(std::chrono::milliseconds(0), 1, 0);
    // A drop asked for last may still cut the connection once: connect
    // again until the channel stays connected.
    bool connected = false;
    for (int round = 0; round < 3 && !connected; ++round) {
        if (!c.client->IsConnected())
            c.client->Connect(false, true);
        connected = c.Idle([&] { return c.client->IsConnected(); }, 20000);
    }
    ASSERT_TRUE(connected) << c.Trace();
    bc::ClientInterfaceMOSChannel mos(*c.client);
    const auto state = [&] {
        const qemtest::TestEngine::ChannelPlayState engine = c.engine.engine.ChannelState();
        std::ostringstream text;
        text << "channel: " << testing::PrintToString(ReportedMedia(*c.client)) << " at " << c.position
             << (mos.IsRunning() ? " running" : " stopped") << " speed " << c.client->GetCore()->GetSnapshot()->speed
             << "; engine: "
             << testing::PrintToString(clientcoretest::TimelineMedia(c.engine.engine)) << " at " << engine.position
             << " speed " << engine.speed << (engine.stalled ? " stalled" : "") << "; mode " << std::hex
             << c.client->GetMode() << std::dec << "\n"
             << c.Trace();
        return text.str();
    };
    // The channel's clips are the engine's, and an engine that plays plays
    // for a running channel: in play-out at the speed the channel reports
    // (a paused channel's engine stands).
    const auto transportAgrees = [&] {
        const double engineSpeed = c.engine.engine.ChannelState().speed;
        if (c.client->IsIngestMode())
            return engineSpeed == 0.0 || mos.IsRunning();
        const auto snapshot = c.client->GetCore()->GetSnapshot();
        return engineSpeed == (snapshot->running ? snapshot->speed : 0.0);
    };
    EXPECT_TRUE(c.Idle([&] {
        return clientcoretest::TimelineMedia(c.engine.engine) == ReportedMedia(*c.client) && transportAgrees();
    })) << state();

    // Stopped, the channel stands where the engine stands.
    c.client->Stop();
    EXPECT_TRUE(c.Idle([&] {
        const qemtest::TestEngine::ChannelPlayState engine = c.engine.engine.ChannelState();
        return clientcoretest::TimelineMedia(c.engine.engine) == ReportedMedia(*c.client) && engine.speed == 0.0 &&
               !mos.IsRunning() && c.position == static_cast<int>(engine.position);
    })) << state();
}

INSTANTIATE_TEST_SUITE_P(Runs, ChannelRandomSteps, testing::Range(0, 3));

}  // namespace randomsteps
