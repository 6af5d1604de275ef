// The clip slots of the worker that reload the channel or ask the engine,
// against the test engine on loopback: the in and out points and the record
// timecode offset of an idle ingest (the record clip's preparation and
// load), a record clip handed to an ingest channel, the stereoscopic eye
// and the tile position (the engine's option and restart, then the
// reload), the open of a play-out clip, a playlist item loaded into the
// player and the update of the selected playlist clips (the engine's clip
// queries, then the reload). An engine that holds back the step's answer
// leaves the channel with the same requests and state as one that answers
// at once, and the snapshot the worker published is read meanwhile at
// once. The same for the preview's moves of a transwrap job (at its start,
// while it is polled and at its end). Steps beside busy threads that read
// the snapshot load what they were given.
#include "broadcast/lib/worker/ClientCore.h"

#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/channel/ClientCoreTransformSupport.h"
#include "testing/channel/ClipTestSupport.h"
#include "testing/common/TestSupport.h"
#include "testing/channel/HeldAnswer.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace clipslotlatetest {

using bc::ClientCore;
using ChannelClip = qemtest::TestEngine::ChannelClip;
using Gate = qemtest::ReplyGate;
using clientcoretest::RunWithAnswerHeld;
using clientcoretest::SnapshotReaderBeside;
using clientcoretest::WorkerState;
using cliptest::PresentClip;

bc::Playlist List(const char* name, const std::vector<const char*>& paths)
{
    bc::Playlist list;
    list.SetName(QString::fromUtf8(name));
    for (const char* path : paths)
        list.AppendItem(PresentClip(path), false);
    return list;
}

// A connected channel, its poll run by the test (the timer stopped). Ingest
// (master, clip mode) records "Take" into a folder of this machine with the
// test engine's record model; play-out (clip mode) has the engine's
// playback model with three 100-frame clips, whose clock the test steps,
// and the list "News" of a.mxf and b.mxf.
struct Worker : clientcoretest::Fixture {
    qemtest::TempDir dir;

    explicit Worker(bool ingest)
    {
        qemtest::TestEngine& e = channel.engine;
        if (ingest) {
            e.EnableRecordModel();
            e.SetReply("#COMMAND=query videorasterpresent", {"index 1"});
            e.SetVolumeFigures(1000000, 9000000);
        } else {
            e.EnableChannelModel(25);
            for (const char* path : {"/media/a.mxf", "/media/b.mxf", "/media/c.mxf"})
                e.AddChannelClip(path, ChannelClip{});
            e.HoldChannelClock(true);
        }
        bc::CoreSettings& s = Settings();
        s.mMode = ClientCore::EffectiveMode(ingest ? ClientCore::ModeIngest | ClientCore::ModeMaster | ClientCore::ModeClip
                                                   : ClientCore::ModePlayOut | ClientCore::ModeClip);
        core->OnConnect(Address());
        EXPECT_TRUE(core->IsConnected());
        WorkerState::PollTimer(*core)->stop();
        omektest::ChangeSetup(core->Omek(), [](bc::EngineSetup& setup) { setup.mFlowMode = false; });
        s.mOutput.SetRasterList(core->GetRasterList());
        s.mOutput.SetRaster(QStringLiteral("1080i50"));
        s.mPlayoutOutput = s.mOutput;
        s.mInput.SetRasterList(core->GetRasterList());
        s.mInput.SetRaster(QStringLiteral("1080i50"));
        if (ingest) {
            s.mRecord = Record();
            s.mStorageCapacity.mStorageCapacityMode = 0;
            QDir().mkpath(Folder() + QStringLiteral("d0"));
            QDir().mkpath(Folder() + QStringLiteral("d1"));
            core->Context().recordClip = TakeIn(QStringLiteral("d0"), QStringLiteral("Take"));
        } else {
            WorkerState::PlaylistOf(*core) = List("News", {"/media/a.mxf", "/media/b.mxf"});
        }
        sleeps.clear();
    }
    bc::CoreSettings& Settings() { return core->Context().settings; }
    QString Folder() const { return QString::fromStdString(dir.Path()) + QLatin1Char('/'); }
    bc::RecordSettings Record()
    {
        bc::RecordSettings record(1);
        clientcoretest::UseMxfRecord(*core, record);
        return record;
    }
    bc::ClipParameter TakeIn(const QString& folder, const QString& name) const
    {
        bc::ClipParameter clip;
        clip.mRecordPaths = QStringList(Folder() + folder);
        clip.mRecordFileName = name;
        clip.mVideoEnabled = true;
        clip.mAudioRouting = QemCore::AudioRoutingConfig(2, 16);
        clip.mAudioRouting.SetActiveOutputMask(0x3);
        return clip;
    }
    // This machine's folder written as a mark, and back.
    std::string Relative(const std::string& text) const
    {
        std::string out = text;
        const std::string folder = dir.Path();
        for (size_t at = out.find(folder); at != std::string::npos; at = out.find(folder, at))
            out.replace(at, folder.size(), "<dir>");
        return out;
    }
    std::string Relative(const QString& text) const { return Relative(text.toStdString()); }
    std::string Absolute(std::string text) const
    {
        const std::string mark = "<dir>";
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + dir.Path().size()))
            text.replace(at, mark.size(), dir.Path());
        return text;
    }
    // The requests from the mark on, without the reference lock's query
    // (asked on a tick count of the whole program) and the channel status
    // (which carries the clock).
    std::vector<std::string> RequestsSince(size_t mark)
    {
        std::vector<std::string> found;
        const std::vector<std::string> all = channel.engine.Requests();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i] != "#COMMAND=query videosynclocked" && all[i].rfind("#OSTREL=channelstate", 0) != 0)
                found.push_back(Relative(all[i]));
        return found;
    }
    // The state a step leaves, as text.
    std::string State()
    {
        bc::ClientCore& c = *core;
        std::ostringstream out;
        const bc::ClipParameter record = c.GetRecordClip();
        const bc::ClipParameter playout = c.GetPlayoutClip();
        QStringList items;
        const bc::Playlist& list = c.Context().playlist;
        for (int i = 0; i < list.GetCount(); ++i)
            items << list.GetItem(i)->GetVideoName(0) + QLatin1Char('/') + QString::number(list.GetItem(i)->mVideoPresent);
        items << QString::number(list.GetCurrentIndex());
        out << "running=" << c.IsRunning() << " open=" << c.IsClipOpen() << " mode=" << c.GetMode()
            << " record=" << Relative(record.mVideoNames.join(','))
            << " in=" << record.mVideoInpoint << " out=" << record.mVideoOutpoint
            << " tcoffset=" << c.Context().settings.mRecord.mTimecodeOffset
            << " playout=" << Relative(playout.GetVideoName(0)) << " frame=" << playout.mFrame
            << " list=" << items.join(',').toStdString()
            << " engine=" << ::testing::PrintToString(clientcoretest::TimelineMedia(channel.engine));
        return out.str();
    }
};

// The first request that starts with prefix and holds part.
std::string FirstRequest(const std::vector<std::string>& requests, const std::string& prefix, const std::string& part)
{
    for (const std::string& request : requests)
        if (request.rfind(prefix, 0) == 0 && request.find(part) != std::string::npos)
            return request;
    return std::string();
}

struct Step {
    const char* what;
    bool ingest;
    // The request whose answer the engine holds back: the first of the
    // run that starts with prefix and holds part; and the engine's own
    // answer to it.
    const char* prefix;
    const char* part;
    std::vector<std::string> reply;
    std::function<void(Worker&)> setUp;
    std::function<void(Worker&)> run;
};

std::vector<Step> Steps()
{
    const auto none = [](Worker&) {};
    const auto timecodeFromInput = [](Worker& f) { f.Settings().mInput.mTimecodeType = 1; };
    const auto opened = [](Worker& f) { f.core->OnOpenClip(PresentClip("/media/a.mxf")); };
    const auto selected = [](Worker& f) { WorkerState::PlaylistOf(*f.core).SetSelection({{0, true}, {1, true}}); };
    const auto inOut = [](Worker& f) { f.core->OnSetInOutPoint(10, 200); };
    const auto tcOffset = [](Worker& f) { f.core->OnSetTcOffset(25); };
    const auto eye = [](Worker& f) { f.core->OnChangeS3DMode(bc::OmekConnection::S3DRight); };
    const auto tile = [](Worker& f) { f.core->OnChangeTilePosition(bc::OmekConnection::TileTopRight); };
    const auto loadItem = [](Worker& f) { f.core->OnLoadPlaylistItemIntoPlayer(1); };
    const auto update = [](Worker& f) { f.core->OnUpdateSelectedPlaylistClips(); };
    const std::vector<std::string> folder{"exists=1,created=0,writable=1"};
    const std::vector<std::string> empty{"exists=1,count=0"};
    // The engine's answer to the scan of one of its 100-frame clips.
    const std::vector<std::string> scanned{"exists=1,start=0,count=100,framerate=25,type=\"MXF\",x=1920,y=1080,"
                                           "aspectx=16,aspecty=9,pixel=3,fields=2,topfield=0"};
    return {
        {"in and out points of an idle ingest: the destination folder's check", true, "#COMMAND=check", "folder=",
         folder, none, inOut},
        {"in and out points of an idle ingest: the record slot's fill", true, "\"", "count=190", {}, none, inOut},
        {"in and out points of an idle ingest: the record slot's start", true, "#COMMAND=activate", "", {}, none,
         inOut},
        {"record timecode offset: the name count", true, "#COMMAND=scanclip", "checkprefix=1", empty,
         timecodeFromInput, tcOffset},
        {"record timecode offset: the record slot's fill", true, "\"", "tcoffset=25", {}, timecodeFromInput,
         tcOffset},
        {"record clip handed to an ingest channel: the input signal's check", true,
         "#COMMAND=query videorasterpresent", "", {"index 1"}, none,
         [](Worker& f) { f.core->OnSetRecordClip(f.TakeIn(QStringLiteral("d1"), QStringLiteral("Next"))); }},
        {"record clip handed to an ingest channel: the chunking option", true, "#COMMAND=option chunkmode=0", "",
         {}, none, [](Worker& f) { f.core->OnSetRecordClip(f.TakeIn(QStringLiteral("d1"), QStringLiteral("Next"))); }},
        {"record clip handed to an ingest channel without an input signal: the slots' close", true,
         "#COMMAND=close", "", {},
         [](Worker& f) { f.channel.engine.SetReply("#COMMAND=query videorasterpresent", {"index 0"}); },
         [](Worker& f) { f.core->OnSetRecordClip(f.TakeIn(QStringLiteral("d1"), QStringLiteral("Next"))); }},
        {"record clip handed to an ingest channel: the record slot's fill", true, "\"", "Next001", {}, none,
         [](Worker& f) { f.core->OnSetRecordClip(f.TakeIn(QStringLiteral("d1"), QStringLiteral("Next"))); }},
        {"record clip handed to an ingest channel: the record slot's start", true, "#COMMAND=activate", "", {}, none,
         [](Worker& f) { f.core->OnSetRecordClip(f.TakeIn(QStringLiteral("d1"), QStringLiteral("Next"))); }},
        {"stereoscopic eye: the engine's option", false, "#COMMAND=option coreeyemode=1", "", {}, opened, eye},
        {"stereoscopic eye: the engine's restart", false, "#COMMAND=stop", "", {}, opened, eye},
        {"stereoscopic eye: the reload's clip load", false, "\"/media/a.mxf\"", "", {}, opened, eye},
        {"tile position: the engine's restart", false, "#COMMAND=stop", "", {}, opened, tile},
        {"tile position: the reload's clip load", false, "#COMMAND=activate", "", {}, opened, tile},
        {"open of a play-out clip: its scan", false, "#COMMAND=scanclip", "a.mxf", scanned, none, opened},
        {"open of a play-out clip: its load", false, "\"/media/a.mxf\"", "", {}, none, opened},
        {"playlist item loaded into the player: its scan", false, "#COMMAND=scanclip", "b.mxf", scanned, none, loadItem},
        {"playlist item loaded into the player: its load", false, "\"/media/b.mxf\"", "", {}, none, loadItem},
        {"selected playlist clips: the first clip query", false, "#COMMAND=scanclip", "a.mxf", scanned, selected, update},
        {"selected playlist clips: the second clip query", false, "#COMMAND=scanclip", "b.mxf", scanned, selected, update},
        {"selected playlist clips: the reload", false, "#COMMAND=activate", "", {}, selected, update},
    };
}

TEST(ClientCoreClipSlotsLateAnswer, ALateAnswerEndsAsOneAtOnce)
{
    for (const Step& step : Steps()) {
        SCOPED_TRACE(step.what);
        // The engine answering at once.
        Worker plain(step.ingest);
        step.setUp(plain);
        const size_t plainMark = plain.channel.engine.Requests().size();
        step.run(plain);
        const std::vector<std::string> expected = plain.RequestsSince(plainMark);
        const std::string request = FirstRequest(expected, step.prefix, step.part);
        ASSERT_FALSE(request.empty()) << "the step sent no " << step.prefix << ": "
                                      << ::testing::PrintToString(expected);
        const std::string plainState = plain.State();

        // The engine holding the step's answer back, then answering as it
        // does on its own.
        Worker held(step.ingest);
        step.setUp(held);
        const std::shared_ptr<Gate> gate = Gate::On(held.channel.engine, held.Absolute(request), step.reply);
        const size_t heldMark = held.channel.engine.Requests().size();
        const clientcoretest::HeldAnswer probe = RunWithAnswerHeld(*held.core, gate, [&] { step.run(held); });
        ASSERT_TRUE(probe.asked) << request;
        EXPECT_GE(probe.snapshotUs, 0);
        EXPECT_LT(probe.snapshotUs, 50000);
        EXPECT_EQ(held.RequestsSince(heldMark), expected);
        EXPECT_EQ(held.State(), plainState);
    }
}

// In and out points and timecode offsets set on an idle ingest one after
// the other, beside busy threads: each reload fills the engine's record
// slot with the range and offset it was given and leaves the clip open.
TEST(ClientCoreClipSlotsLateAnswer, RecordReloadsBesideBusyThreadsFillWhatTheyWereGiven)
{
    Worker f(true);
    f.Settings().mInput.mTimecodeType = 1;
    SnapshotReaderBeside busy(*f.core);
    const int started = busy.Turns();
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const int in = 10 * round;
        const int out = in + 100 + round;
        size_t mark = f.channel.engine.Requests().size();
        f.core->OnSetInOutPoint(in, out);
        ASSERT_TRUE(f.core->IsClipOpen());
        EXPECT_EQ(f.core->GetRecordClip().mVideoInpoint, in);
        EXPECT_EQ(f.core->GetRecordClip().mVideoOutpoint, out);
        EXPECT_NE(FirstRequest(f.RequestsSince(mark), "\"<dir>/d0/Take001.mxf\",start=0,count=" +
                                                          std::to_string(out - in) + ",",
                               ""),
                  std::string());
        mark = f.channel.engine.Requests().size();
        f.core->OnSetTcOffset(round + 1);
        ASSERT_TRUE(f.core->IsClipOpen());
        EXPECT_NE(FirstRequest(f.RequestsSince(mark), "\"<dir>/d0/Take001.mxf\"",
                               ",tcoffset=" + std::to_string(round + 1) + ","),
                  std::string());
    }
    EXPECT_GT(busy.Stop(), started);
}

// Playlist items loaded into the player and the selected clips updated one
// after the other, beside busy threads: each load leaves the item it was
// given open in the engine.
TEST(ClientCoreClipSlotsLateAnswer, PlayerLoadsBesideBusyThreadsOpenTheItemTheyWereGiven)
{
    Worker f(false);
    WorkerState::PlaylistOf(*f.core).SetSelection({{0, true}, {1, true}});
    SnapshotReaderBeside busy(*f.core);
    const int started = busy.Turns();
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const int index = round % 2;
        const std::string path = index == 0 ? "/media/a.mxf" : "/media/b.mxf";
        f.core->OnLoadPlaylistItemIntoPlayer(index);
        ASSERT_TRUE(f.core->IsClipOpen());
        EXPECT_EQ(f.core->GetPlayoutClip().GetVideoName(0).toStdString(), path);
        EXPECT_EQ(clientcoretest::TimelineMedia(f.channel.engine), std::vector<std::string>{path});
        const size_t mark = f.channel.engine.Requests().size();
        f.core->OnUpdateSelectedPlaylistClips();
        const std::vector<std::string> sent = f.RequestsSince(mark);
        EXPECT_NE(FirstRequest(sent, "#COMMAND=scanclip name=/media/a.mxf", ""), std::string());
        EXPECT_NE(FirstRequest(sent, "#COMMAND=scanclip name=/media/b.mxf", ""), std::string());
    }
    EXPECT_GT(busy.Stop(), started);
}

// ---- The preview's moves of a transform

// A transwrap of a three-item list through the worker's slots, on a worker
// whose engine runs transform jobs (250 frames, 100 a status report),
// without the engine's flow (so that the preview's moves are gotos).
struct TransformWorker : transformtest::TransformWorker {
    TransformWorker()
    {
        ConnectWorker();
        omektest::ChangeSetup(core->Omek(), [](bc::EngineSetup& setup) { setup.mFlowMode = false; });
        List(ClientCore::ModeTranscode | ClientCore::ModePlayOut | ClientCore::ModeList, {143, 143, 143},
             QStringLiteral("P2VIVEV"), QStringLiteral("MXF OP Atom"), 143);
    }
    // The requests from the mark on, without the reference lock's query
    // and the channel status; this machine's folder written as a mark, and
    // the job's start as its kind alone (its tag counts the jobs of the
    // whole program, its destination's names and identifiers are made
    // anew each run: the job itself is the engine's TransformJobs).
    std::vector<std::string> RequestsSince(size_t mark)
    {
        const std::string folder = dir.Path();
        const std::string start = "#COMMAND=transwrap start=";
        std::vector<std::string> found;
        const std::vector<std::string> all = channel.engine.Requests();
        for (size_t i = mark; i < all.size(); ++i) {
            if (all[i] == "#COMMAND=query videosynclocked" || all[i].rfind("#OSTREL=channelstate", 0) == 0)
                continue;
            std::string request = all[i].rfind(start, 0) == 0 ? start + "<job>" : all[i];
            for (size_t at = request.find(folder); at != std::string::npos; at = request.find(folder, at))
                request.replace(at, folder.size(), "<dir>");
            found.push_back(request);
        }
        return found;
    }
    std::string State()
    {
        std::ostringstream out;
        const bc::ChannelContext& c = core->Context();
        out << "running=" << core->IsRunning() << " transwrapping=" << c.transWrapping
            << " recording=" << c.recording << " position=" << c.position;
        return out.str();
    }
};

// The start of a transwrap job moves the preview to the job's start: with
// the goto's answer held back the channel sends the same requests and
// reaches the same state as with an engine that answers at once. The poll
// moves the preview while the job runs and at its end, answered late as
// well, and the job is followed to its end as always.
TEST(ClientCoreTransformPreview, TheJobsStartAndItsPollMoveThePreview)
{
    TransformWorker plain;
    size_t mark = plain.channel.engine.Requests().size();
    plain.core->OnStartTranscode();
    const std::vector<std::string> expected = plain.RequestsSince(mark);
    const std::string start = FirstRequest(expected, "#COMMAND=transwrap start=", "");
    ASSERT_FALSE(start.empty()) << ::testing::PrintToString(expected);
    const auto started = std::find(expected.begin(), expected.end(), start);
    const auto move = std::find_if(started, expected.end(),
                                   [](const std::string& r) { return r.rfind("#COMMAND=goto", 0) == 0; });
    ASSERT_NE(move, expected.end()) << "the start moved no preview: " << ::testing::PrintToString(expected);
    ASSERT_TRUE(plain.core->IsRunning());

    TransformWorker held;
    std::shared_ptr<Gate> gate = Gate::On(held.channel.engine, *move);
    mark = held.channel.engine.Requests().size();
    clientcoretest::HeldAnswer probe = RunWithAnswerHeld(*held.core, gate, [&] { held.core->OnStartTranscode(); });
    ASSERT_TRUE(probe.asked) << *move;
    EXPECT_LT(probe.snapshotUs, 50000);
    EXPECT_EQ(held.RequestsSince(mark), expected);
    EXPECT_EQ(held.State(), plain.State());

    // The poll to the job's end: its last step moves the preview to the
    // end (every tenth report moves it as well).
    QSignalSpy finished(held.core.get(), &ClientCore::SigTranscodeFinished);
    const std::vector<std::string> sent = held.channel.engine.Requests();
    // The end is the list's last frame (three 100-frame items); the reports
    // come at 100 and 200 frames.
    gate = Gate::On(held.channel.engine, std::vector<std::string>{"#COMMAND=goto frame=299.000000,field=0",
                                                                  "#COMMAND=goto frame=100.000000,field=0",
                                                                  "#COMMAND=goto frame=200.000000,field=0"});
    probe = RunWithAnswerHeld(*held.core, gate, [&] {
        for (int tick = 0; tick < 20 && finished.isEmpty(); ++tick)
            WorkerState::Poll(*held.core);
    });
    ASSERT_TRUE(probe.asked) << ::testing::PrintToString(held.RequestsSince(sent.size()));
    EXPECT_LT(probe.snapshotUs, 50000);
    ASSERT_EQ(finished.count(), 1);
    const auto jobs = held.channel.engine.TransformJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].position, 250);
    EXPECT_TRUE(jobs[0].stopped);
    EXPECT_FALSE(held.core->IsRunning());
}

// Transwraps started and polled to their end one after the other beside
// busy threads: each runs its one job to its end and finishes once.
TEST(ClientCoreTransformPreview, TranswrapsBesideBusyThreadsRunWhole)
{
    TransformWorker f;
    QSignalSpy finished(f.core.get(), &ClientCore::SigTranscodeFinished);
    SnapshotReaderBeside busy(*f.core);
    const int turns = busy.Turns();
    for (int round = 1; round <= 6; ++round) {
        SCOPED_TRACE(round);
        f.core->OnStartTranscode();
        ASSERT_TRUE(f.core->IsRunning());
        for (int tick = 0; tick < 20 && finished.count() < round; ++tick)
            WorkerState::Poll(*f.core);
        ASSERT_EQ(finished.count(), round);
        EXPECT_FALSE(f.core->IsRunning());
        const auto jobs = f.channel.engine.TransformJobs();
        ASSERT_EQ(jobs.size(), static_cast<size_t>(round));
        EXPECT_EQ(jobs.back().position, 250);
        EXPECT_TRUE(jobs.back().stopped);
    }
    EXPECT_GT(busy.Stop(), turns);
}

}  // namespace clipslotlatetest
