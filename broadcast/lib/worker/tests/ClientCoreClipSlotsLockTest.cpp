// The clip slots of the worker that reload the channel or ask the engine,
// against the test engine on loopback: the in and out points and the record
// timecode offset of an idle ingest (the record clip's preparation and
// load), a record clip handed to an ingest channel, the stereoscopic eye
// and the tile position (the engine's option and restart, then the
// reload), the open of a play-out clip, a playlist item loaded into the
// player and the update of the selected playlist clips (the engine's clip
// queries, then the reload). While the engine holds back the step's
// answer, another thread takes the worker's lock at once; once the engine
// answers, the channel sends the same requests and reaches the same state
// as when the engine answers at once. A list changed while its selected
// clips are queried keeps what was given, and steps beside a busy thread
// that takes the lock load what they were given.
#include "broadcast/lib/worker/ClientCore.h"

#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/channel/ClipTestSupport.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/engine/ReplyGate.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMutexLocker>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace clipslotlocktest {

using bc::ClientCore;
using ChannelClip = qemtest::TestEngine::ChannelClip;
using Gate = qemtest::ReplyGate;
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
        core->Omek().GetFileFormatListCopy(record.mFileFormats);
        record.SetRasterList(core->GetRasterList());
        record.SetRaster(core->GetRasterList().rasters.at(1));
        record.mVideoFormat = record.mAudioFormat = QStringLiteral("mxf");
        record.mVideoCodec = record.mVideoType = 3;
        record.mAudioBits = bc::RecordSettings::Bits24;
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
        {
            QMutexLocker lock(&c.Context().mutex);
            const bc::Playlist& list = c.Context().playlist;
            for (int i = 0; i < list.GetCount(); ++i)
                items << list.GetItem(i)->GetVideoName(0) + QLatin1Char('/') +
                             QString::number(list.GetItem(i)->mVideoPresent);
            items << QString::number(list.GetCurrentIndex());
        }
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

// What a probe on another thread saw while the engine held the step's
// answer back.
struct Probe {
    bool asked = false;
    bool locked = false;
    qint64 callMs = -1;
};

// Runs the step on this thread with the gate armed. Once the engine holds
// the step's answer, another thread takes the worker's lock (within 50 ms),
// runs underLock with it, reads the record clip through the worker's
// accessor (which takes the lock) and lets the engine answer.
Probe RunHeld(Worker& f, const std::shared_ptr<Gate>& gate, const std::function<void()>& step,
              const std::function<void()>& underLock = std::function<void()>())
{
    Probe probe;
    gate->Arm();
    std::thread other([&] {
        probe.asked = gate->WaitAsked();
        if (probe.asked && f.core->Context().mutex.tryLock(50)) {
            probe.locked = true;
            if (underLock)
                underLock();
            f.core->Context().mutex.unlock();
            QElapsedTimer timer;
            timer.start();
            (void)f.core->GetRecordClip();
            probe.callMs = timer.elapsed();
        }
        gate->Release();
    });
    step();
    gate->Release();
    other.join();
    return probe;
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
    const auto selected = [](Worker& f) {
        QMutexLocker lock(&f.core->Context().mutex);
        WorkerState::PlaylistOf(*f.core).SetSelection({{0, true}, {1, true}});
    };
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

TEST(ClientCoreClipSlotsLock, TheLockIsFreeWhileTheEngineHoldsTheStepsAnswer)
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
        const Probe probe = RunHeld(held, gate, [&] { step.run(held); });
        ASSERT_TRUE(probe.asked) << request;
        EXPECT_TRUE(probe.locked) << "the worker held its lock while the engine held the answer to " << request;
        EXPECT_GE(probe.callMs, 0);
        EXPECT_LT(probe.callMs, 50);
        EXPECT_EQ(held.RequestsSince(heldMark), expected);
        EXPECT_EQ(held.State(), plainState);
    }
}

// While the selected clips' queries wait for the engine, another thread
// hands the channel another list: the late answers change nothing of it
// (no item is updated, the channel is not reloaded for the old list), and
// the drop is logged.
TEST(ClientCoreClipSlotsLock, AListChangedWhileItsClipsAreQueriedStaysAsGiven)
{
    Worker f(false);
    const bc::Playlist other = List("Other", {"/media/c.mxf"});
    {
        QMutexLocker lock(&f.core->Context().mutex);
        WorkerState::PlaylistOf(*f.core).SetSelection({{0, true}, {1, true}});
    }
    const std::shared_ptr<Gate> gate =
        Gate::On(f.channel.engine, "#COMMAND=scanclip name=/media/a.mxf,singlefile=1,segmentation=1");
    QemLog::Capture log;
    const size_t sent = f.channel.engine.Requests().size();
    const Probe probe = RunHeld(f, gate, [&] { f.core->OnUpdateSelectedPlaylistClips(); },
                                [&] { WorkerState::PlaylistOf(*f.core) = other; });
    ASSERT_TRUE(probe.asked);
    ASSERT_TRUE(probe.locked);
    EXPECT_TRUE(log.HasPart("the update is dropped"));
    QMutexLocker lock(&f.core->Context().mutex);
    const bc::Playlist& list = WorkerState::PlaylistOf(*f.core);
    EXPECT_EQ(list.GetName(), QStringLiteral("Other"));
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_TRUE(*list.GetItem(0) == *other.GetItem(0));
    EXPECT_TRUE(WorkerState::PlayoutClip(*f.core).GetVideoName(0).isEmpty());
    const std::vector<std::string> after = f.RequestsSince(sent);
    for (const std::string& request : after) {
        EXPECT_EQ(request.find("#COMMAND=activate"), std::string::npos) << request;
        EXPECT_EQ(request.find("#COMMAND=slot"), std::string::npos) << request;
    }
}

// A thread that takes the worker's lock again and again, reads the record
// clip and the list and moves the position under it, and reads the
// published snapshot, until it is stopped; it has made its first turn when
// the constructor returns. Two threads spin beside it, so that the
// worker's thread shares the processors.
class BusyThreads {
public:
    explicit BusyThreads(bc::ClientCore& core)
    {
        mThreads.emplace_back([this, &core] {
            bc::ChannelContext& context = core.Context();
            for (int i = 0; !mStop; ++i) {
                {
                    QMutexLocker lock(&context.mutex);
                    context.position = i % 50;
                    const bc::ClipParameter record = context.recordClip;
                    (void)record;
                    (void)context.playlist.GetCount();
                }
                (void)core.GetSnapshot();
                ++mTurns;
                std::this_thread::yield();
            }
        });
        for (int i = 0; i < 2; ++i)
            mThreads.emplace_back([this] {
                volatile std::uint64_t spin = 0;
                while (!mStop)
                    spin = spin + 1;
            });
        while (mTurns.load() == 0)
            std::this_thread::yield();
    }
    ~BusyThreads() { Stop(); }
    int Turns() const { return mTurns.load(); }
    // Stops the threads; how many turns the lock taker made.
    int Stop()
    {
        mStop = true;
        for (std::thread& thread : mThreads)
            if (thread.joinable())
                thread.join();
        return mTurns.load();
    }

private:
    std::atomic<bool> mStop{false};
    std::atomic<int> mTurns{0};
    std::vector<std::thread> mThreads;
};

// In and out points and timecode offsets set on an idle ingest one after
// the other, beside busy threads: each reload fills the engine's record
// slot with the range and offset it was given and leaves the clip open.
TEST(ClientCoreClipSlotsLock, RecordReloadsBesideBusyThreadsFillWhatTheyWereGiven)
{
    Worker f(true);
    f.Settings().mInput.mTimecodeType = 1;
    BusyThreads busy(*f.core);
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
TEST(ClientCoreClipSlotsLock, PlayerLoadsBesideBusyThreadsOpenTheItemTheyWereGiven)
{
    Worker f(false);
    {
        QMutexLocker lock(&f.core->Context().mutex);
        WorkerState::PlaylistOf(*f.core).SetSelection({{0, true}, {1, true}});
    }
    BusyThreads busy(*f.core);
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

}  // namespace clipslotlocktest
