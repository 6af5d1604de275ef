// The steps of a channel that wait for the engine in the middle of a
// reaction, against the test engine on loopback: the end of a recording the
// poll notices, the proxy slot's set-up of a new record clip, the end of
// play and the abort of a recording when the storage is full. While the
// engine holds back the step's answer, another thread takes the worker's
// lock at once; once the engine answers, the channel sends the same
// requests and reaches the same state as when the engine answers at once.
// An end whose recording another thread replaced meanwhile leaves the new
// one alone, and ends beside a busy thread that takes the lock stay whole.
// The same for the preparation and load of a record clip (the destination's
// folder check and name count, the record slot's fill and start) through
// the record clip slot, the end of a recording the poll notices, the auto
// edit slot of a batch ingest and the poll's start of a batch ingest item
// from tape: a record clip another thread puts in while the load waits
// stays as it was given, and loads beside a busy thread fill the engine's
// slot with the clip they were given.
#include "testing/channel/ClipTestSupport.h"
#include "testing/channel/ClientCoreTestSupport.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/engine/ReplyGate.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutexLocker>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace recordendtest {

using namespace std::chrono_literals;
using bc::ClientCore;
using ChannelClip = qemtest::TestEngine::ChannelClip;

using Gate = qemtest::ReplyGate;

// The test engine's timeline report with the engine stalled on its last
// frame (the end of what it plays or records).
std::vector<std::string> StalledTimeline()
{
    return {"position flatframe=100,field=1,clipid=7,frameid=100,stalled=1,depth=3,chunk=0,timecodeframe=900100,"
            "fuid=-1,fpos=-1,tod=10203040,gst=FFFFFFFF",
            "dropinfo displayvideo=0,recordvideo=0,displayaudio=0,recordaudio=0,fnf=0,ooo=0,recordafd0=0,"
            "recordafd1=0",
            "audiopeaklevels=[-12.5]"};
}

using cliptest::PresentClip;

// A connected channel with the test engine's record model (and in play-out
// its playback model), its poll run by the test (the timer stopped). Ingest
// records "Take" into a folder of this machine in the broadcast format,
// with room on the disk; play-out has a 100-frame clip whose clock the test
// steps.
struct Worker : clientcoretest::Fixture {
    qemtest::TempDir dir;
    int finished = 0;

    explicit Worker(bool ingest)
    {
        qemtest::TestEngine& e = channel.engine;
        e.EnableRecordModel();
        if (!ingest) {
            e.EnableChannelModel(25);
            e.AddChannelClip("/media/a.mxf", ChannelClip{});
            e.HoldChannelClock(true);
        }
        e.SetReply("#COMMAND=query videorasterpresent", {"index 1"});
        e.SetVolumeFigures(1000000, 9000000);
        bc::CoreSettings& s = Settings();
        s.mMode =
            ClientCore::EffectiveMode(ingest ? ClientCore::ModeIngest | ClientCore::ModeMaster | ClientCore::ModeClip
                                             : ClientCore::ModePlayOut | ClientCore::ModeClip);
        core->OnConnect(Address());
        EXPECT_TRUE(core->IsConnected());
        core->findChild<QTimer*>(QStringLiteral("poll"))->stop();
        omektest::ChangeSetup(core->Omek(), [](bc::EngineSetup& setup) { setup.mFlowMode = false; });
        s.mOutput.SetRasterList(core->GetRasterList());
        s.mOutput.SetRaster(QStringLiteral("1080i50"));
        s.mPlayoutOutput = s.mOutput;
        s.mInput.SetRasterList(core->GetRasterList());
        s.mInput.SetRaster(QStringLiteral("1080i50"));
        s.mRecord = Record("mxf", "mxf", 3);
        s.mStorageCapacity.mStorageCapacityMode = 0;
        s.mStorageCapacity.mStorageCapacityPercent = 98;  // full below 2 % free
        s.mStorageCapacity.mWarningLevelMode = 0;
        s.mStorageCapacity.mWarningLevelPercent = 90;
        QDir().mkpath(Folder() + QStringLiteral("d0"));
        core->Context().recordClip = TakeIn(QStringLiteral("d0"), QStringLiteral("Take"));
        QObject::connect(core.get(), QOverload<bc::ClipParameter>::of(&ClientCore::SigRecordFinished),
                         [this](const bc::ClipParameter&) { ++finished; });
        sleeps.clear();
    }
    bc::CoreSettings& Settings() { return core->Context().settings; }
    QString Folder() const { return QString::fromStdString(dir.Path()) + QLatin1Char('/'); }
    bc::RecordSettings Record(const char* video, const char* audio, int pixelType)
    {
        bc::RecordSettings record(1);
        core->Omek().GetFileFormatListCopy(record.mFileFormats);
        record.SetRasterList(core->GetRasterList());
        record.SetRaster(core->GetRasterList().rasters.at(1));
        record.mVideoFormat = QString::fromLatin1(video);
        record.mAudioFormat = QString::fromLatin1(audio);
        record.mVideoCodec = record.mVideoType = pixelType;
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
    void Poll() { QMetaObject::invokeMethod(core.get(), "OnTimer", Qt::DirectConnection); }
    // A recording of "Take" that runs.
    void StartRecording()
    {
        ASSERT_TRUE(core->ActivateRecord(-1, OmekTcType(6)));
        core->OnStartRecord();
        ASSERT_TRUE(core->IsRunning());
        channel.engine.SetRecordedFrames({250});
    }
    // The 100-frame clip playing 10 frames before its end.
    void StartPlay()
    {
        core->OnOpenClip(PresentClip("/media/a.mxf", 100));
        core->OnGoto(90);
        Poll();
        core->OnStartPlay();
        ASSERT_TRUE(core->IsRunning());
    }
    // This machine's folder written as a mark, so that two channels' texts
    // compare.
    std::string Relative(const std::string& text) const
    {
        std::string out = text;
        const std::string folder = dir.Path();
        for (size_t at = out.find(folder); at != std::string::npos; at = out.find(folder, at))
            out.replace(at, folder.size(), "<dir>");
        return out;
    }
    std::string Relative(const QString& text) const { return Relative(text.toStdString()); }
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
        out << "running=" << c.IsRunning() << " open=" << c.IsClipOpen() << " mode=" << c.GetMode()
            << " record=" << Relative(record.GetVideoName(0)) << " proxy=" << Relative(record.mProxyPaths.join(','))
            << " playout=" << Relative(playout.GetVideoName(0)) << " finished=" << finished
            << " meta=" << QFile::exists(Folder() + QStringLiteral("d0/Take001.zolt"))
            << " engine speed=" << channel.engine.ChannelState().speed;
        return out.str();
    }
};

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

// The worker's ingest channel, with a second folder for the clips a test
// puts in, for the loads of a record clip: through its slot, the reopen
// after a recording, a batch ingest's next item and the poll's start of a
// batch ingest item from tape.
struct Ingest : Worker {
    Ingest() : Worker(true) { QDir().mkpath(Folder() + QStringLiteral("d1")); }
    // A batch ingest from tape under VTR control: the record clip open,
    // the deck armed and sent to the preroll point before its in point.
    // The poll starts the recording once the deck stands at the cue.
    void VtrEditArmed()
    {
        Settings().mMode = ClientCore::EffectiveMode(ClientCore::ModeIngest | ClientCore::ModeMaster |
                                                     ClientCore::ModeClip | ClientCore::ModeAutoEdit |
                                                     ClientCore::ModeVtrControl);
        channel.engine.VtrInsertTape("TAPE1", 0, 25);
        Poll();
        CreateClip();
        ASSERT_TRUE(core->IsClipOpen());
        bc::ClientCoreTestPeer::Vtr(*core).SetPoints(250, 500);
        ASSERT_TRUE(bc::ClientCoreTestPeer::Vtr(*core).GotoPreroll());
    }
    // A batch ingest list under VTR control with one item still to be
    // recorded from the tape that is in.
    void BatchIngest()
    {
        Settings().mMode = ClientCore::EffectiveMode(ClientCore::ModeIngest | ClientCore::ModeMaster |
                                                     ClientCore::ModeList | ClientCore::ModeAutoEdit |
                                                     ClientCore::ModeVtrControl);
        channel.engine.VtrInsertTape("TAPE1", 0, 25);
        Poll();
        bc::ClipParameter item = TakeIn(QStringLiteral("d1"), QStringLiteral("Item"));
        item.mReel = QStringLiteral("TAPE1");
        item.mVtrOffline = true;
        core->Context().playlist.AppendItem(item, false);
        core->Context().recordClip.mReel = QStringLiteral("TAPE1");
    }
    // Polls until the recording runs (at most 20 ticks).
    void PollUntilRunning()
    {
        for (int tick = 0; tick < 20 && !core->IsRunning(); ++tick)
            Poll();
        EXPECT_TRUE(core->IsRunning()) << "the poll did not start the recording";
    }
    // The record clip put in through the worker's slot, as the client does.
    void CreateClip() { core->OnCreateClip(core->GetRecordClip(), Settings().mRecord); }
    // A recording of "Take" whose engine has finished and stalls on its
    // last frame: the next poll ends it.
    void FinishedRecording()
    {
        CreateClip();
        ASSERT_TRUE(core->IsClipOpen());
        core->OnStartRecord();
        ASSERT_TRUE(core->IsRunning());
        channel.engine.SetRecordedFrames({250});
        channel.state = 6;
        channel.engine.SetTimeline(StalledTimeline());
    }
    // This machine's folder written back in place of the mark.
    std::string Absolute(std::string text) const
    {
        const std::string mark = "<dir>";
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + dir.Path().size()))
            text.replace(at, mark.size(), dir.Path());
        return text;
    }
    // The state a load leaves, as text.
    std::string State()
    {
        bc::ClientCore& c = *core;
        std::ostringstream out;
        const bc::ClipParameter record = c.GetRecordClip();
        out << "running=" << c.IsRunning() << " open=" << c.IsClipOpen() << " mode=" << c.GetMode()
            << " record=" << Relative(record.mVideoNames.join(',').toStdString())
            << " audio=" << Relative(record.mAudioNames.join(',').toStdString())
            << " paths=" << Relative(record.mRecordPaths.join(',').toStdString())
            << " counter=" << record.mFileNameCounter << " offline=" << record.mVtrOffline
            << " playout=" << Relative(c.GetPlayoutClip().GetVideoName(0).toStdString()) << " finished=" << finished;
        return out.str();
    }
};

// A thread that takes the worker's lock again and again, reads the record
// clip and moves the position under it, and reads the published snapshot,
// until it is stopped. It has made its first turn when the constructor
// returns, so that what a test runs next runs beside it. How many turns it
// makes beside a worker that takes the lock as often depends on the
// scheduler (few on a loaded machine): a test asks only that it turned on
// while the test ran.
class BusyLockTaker {
public:
    explicit BusyLockTaker(bc::ClientCore& core)
        : mThread([this, &core] {
              bc::ChannelContext& context = core.Context();
              for (int i = 0; !mStop; ++i) {
                  {
                      QMutexLocker lock(&context.mutex);
                      context.position = i;
                      const bc::ClipParameter record = context.recordClip;
                      (void)record;
                  }
                  (void)core.GetSnapshot();
                  ++mTurns;
                  std::this_thread::yield();
              }
          })
    {
        while (mTurns.load() == 0)
            std::this_thread::yield();
    }
    ~BusyLockTaker() { Stop(); }
    int Turns() const { return mTurns.load(); }
    // Stops the thread; how many turns it made.
    int Stop()
    {
        mStop = true;
        if (mThread.joinable())
            mThread.join();
        return mTurns.load();
    }

private:
    std::atomic<bool> mStop{false};
    std::atomic<int> mTurns{0};
    std::thread mThread;
};

struct Step {
    const char* what;
    bool ingest;
    const char* request;  // the request whose answer the engine holds back
    std::function<void(Worker&)> setUp;
    std::function<void(Worker&)> run;
};

std::vector<Step> Steps()
{
    // A recording whose engine has finished and stalls on its last frame.
    const auto finishedRecording = [](Worker& f) {
        f.StartRecording();
        f.channel.state = 6;
        f.channel.engine.SetTimeline(StalledTimeline());
    };
    return {
        {"end of a recording the poll notices: the record stop", true, "#COMMAND=speed 0", finishedRecording,
         [](Worker& f) { f.Poll(); }},
        {"end of a recording the poll notices: the record slot's close", true, "#COMMAND=close", finishedRecording,
         [](Worker& f) { f.Poll(); }},
        {"proxy slot of a new record clip", true, "#COMMAND=option proxy=[6]",
         [](Worker& f) {
             bc::ProxySettings& proxy = f.Settings().mProxy;
             proxy.mEnabled = true;
             proxy.mFileFormat = 3;
         },
         [](Worker& f) { f.core->OnCreateClip(f.core->GetRecordClip(), f.Settings().mRecord); }},
        {"end of play", false, "#COMMAND=speed 0", [](Worker& f) { f.StartPlay(); },
         [](Worker& f) {
             f.channel.engine.StepChannelClock(20);  // past the end: the engine stalls on the last frame
             f.Poll();
         }},
        // The engine does not stall here: only the full storage ends the
        // recording.
        {"abort of a recording when the storage is full", true, "#COMMAND=speed 0",
         [](Worker& f) {
             f.StartRecording();
             f.channel.engine.SetVolumeFigures(99, 1);
         },
         [](Worker& f) {
             for (int tick = 0; tick < 60 && f.core->IsRunning(); ++tick)
                 f.Poll();
         }},
    };
}

TEST(ClientCoreEngineSteps, TheLockIsFreeWhileTheEngineHoldsTheStepsAnswer)
{
    for (const Step& step : Steps()) {
        SCOPED_TRACE(step.what);
        // The engine answering at once.
        Worker plain(step.ingest);
        const std::shared_ptr<Gate> plainGate = Gate::On(plain.channel.engine, step.request);
        step.setUp(plain);
        const size_t plainMark = plain.channel.engine.Requests().size();
        step.run(plain);
        const std::vector<std::string> expected = plain.RequestsSince(plainMark);
        ASSERT_NE(std::find(expected.begin(), expected.end(), step.request), expected.end())
            << "the step did not send " << step.request;

        // The engine holding the step's answer back.
        Worker held(step.ingest);
        const std::shared_ptr<Gate> gate = Gate::On(held.channel.engine, step.request);
        step.setUp(held);
        const size_t heldMark = held.channel.engine.Requests().size();
        const Probe probe = RunHeld(held, gate, [&] { step.run(held); });
        ASSERT_TRUE(probe.asked);
        EXPECT_TRUE(probe.locked) << "the worker held its lock while the engine held the answer back";
        EXPECT_GE(probe.callMs, 0);
        EXPECT_LT(probe.callMs, 50);
        EXPECT_EQ(held.RequestsSince(heldMark), expected);
        EXPECT_EQ(held.State(), plain.State());
    }
}

// While the end of a recording waits for the engine's stop, another thread
// puts a new record clip in or changes the mode: the late answer ends
// nothing of that. No meta clip is written, no clip is handed on, the new
// record clip stays as it was given, and the drop is logged.
TEST(ClientCoreEngineSteps, ALateRecordEndLeavesTheNewRecordingAlone)
{
    struct Case {
        const char* what;
        bool newClip;
    };
    for (const Case& c : {Case{"a new record clip", true}, Case{"play-out mode", false}}) {
        SCOPED_TRACE(c.what);
        Worker f(true);
        const std::shared_ptr<Gate> gate = Gate::On(f.channel.engine, "#COMMAND=speed 0");
        f.StartRecording();
        f.channel.state = 6;
        f.channel.engine.SetTimeline(StalledTimeline());
        QDir().mkpath(f.Folder() + QStringLiteral("d1"));
        const bc::ClipParameter next = f.TakeIn(QStringLiteral("d1"), QStringLiteral("Next"));
        const bc::ClipParameter before = f.core->GetRecordClip();
        const bc::Mode_t playOut = ClientCore::EffectiveMode(ClientCore::ModePlayOut | ClientCore::ModeClip);
        QemLog::Capture log;
        const size_t sent = f.channel.engine.Requests().size();
        const Probe probe = RunHeld(f, gate, [&] { f.Poll(); }, [&] {
            if (c.newClip)
                f.core->Context().recordClip = next;
            else
                f.Settings().mMode = playOut;
        });
        ASSERT_TRUE(probe.asked);
        ASSERT_TRUE(probe.locked);
        const std::vector<std::string> all = f.channel.engine.Requests();
        for (size_t i = sent; i < all.size(); ++i) {
            EXPECT_EQ(all[i].find("writeomc"), std::string::npos) << all[i];
            EXPECT_EQ(all[i].find("#COMMAND=slot 3"), std::string::npos) << all[i];
        }
        EXPECT_FALSE(QFile::exists(f.Folder() + QStringLiteral("d0/Take001.zolt")));
        EXPECT_FALSE(QFile::exists(f.Folder() + QStringLiteral("d1/Next001.zolt")));
        EXPECT_EQ(f.finished, 0);
        EXPECT_TRUE(f.core->GetPlayoutClip().GetVideoName(0).isEmpty());
        const bc::ClipParameter record = f.core->GetRecordClip();
        EXPECT_TRUE(record == (c.newClip ? next : before));
        if (!c.newClip) {
            EXPECT_EQ(f.core->GetMode(), playOut);
        }
        EXPECT_TRUE(log.HasPart("the rest of the end is dropped"));
    }
}

// Recordings ended by the poll, one after the other, beside a thread that
// takes the worker's lock again and again, reads the record clip and moves
// the position under it: every end writes its own meta clip and hands that
// recording on, whole.
TEST(ClientCoreEngineSteps, RecordEndsBesideABusyThreadStayWhole)
{
    Worker f(true);
    f.StartRecording();
    f.channel.engine.SetTimeline(StalledTimeline());
    BusyLockTaker busy(*f.core);
    const int started = busy.Turns();
    const int rounds = 12;
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE(round);
        if (round > 1) {
            f.core->OnStartRecord();
            ASSERT_TRUE(f.core->IsRunning());
        }
        const QString name = QStringLiteral("d0/Take%1").arg(round, 3, 10, QLatin1Char('0'));
        EXPECT_EQ(f.core->GetRecordClip().GetVideoName(0), f.Folder() + name + QStringLiteral(".mxf"));
        f.channel.state = 6;
        f.Poll();
        EXPECT_FALSE(f.core->IsRunning());
        EXPECT_EQ(f.finished, round);
        EXPECT_TRUE(QFile::exists(f.Folder() + name + QStringLiteral(".zolt")));
        EXPECT_EQ(f.core->GetPlayoutClip().GetVideoName(0), f.Folder() + name + QStringLiteral(".zolt"));
    }
    EXPECT_GT(busy.Stop(), started);
}

// The first request of a run that starts with prefix and holds part.
std::string FirstRequest(const std::vector<std::string>& requests, const std::string& prefix, const std::string& part)
{
    for (const std::string& request : requests)
        if (request.rfind(prefix, 0) == 0 && request.find(part) != std::string::npos)
            return request;
    return std::string();
}

struct LoadStep {
    const char* what;
    // The request whose answer the engine holds back: the first of the
    // run that starts with prefix and holds part; and the engine's own
    // answer to it.
    const char* prefix;
    const char* part;
    std::vector<std::string> reply;
    std::function<void(Ingest&)> setUp;
    std::function<void(Ingest&)> run;
};

std::vector<LoadStep> LoadSteps()
{
    const auto none = [](Ingest&) {};
    const auto create = [](Ingest& f) { f.CreateClip(); };
    const auto finished = [](Ingest& f) { f.FinishedRecording(); };
    const auto poll = [](Ingest& f) { f.Poll(); };
    const std::vector<std::string> folder{"exists=1,created=0,writable=1"};
    const std::vector<std::string> empty{"exists=1,count=0"};
    const std::vector<std::string> taken{"exists=1,count=1"};
    return {
        {"record clip slot: the destination folder's check", "#COMMAND=check", "folder=", folder, none, create},
        {"record clip slot: the name count", "#COMMAND=scanclip", "checkprefix=1", empty, none, create},
        {"record clip slot: the record slot's fill", "\"", "", {}, none, create},
        {"record clip slot: the record slot's start", "#COMMAND=activate", "", {}, none, create},
        {"reopen after the end of a recording: the name count", "#COMMAND=scanclip", "checkprefix=1", taken,
         finished, poll},
        {"reopen after the end of a recording: the record slot's fill", "\"", "Take002", {}, finished, poll},
        {"batch ingest from tape: the next item's record slot fill", "\"", "Item", {},
         [](Ingest& f) { f.BatchIngest(); }, [](Ingest& f) { f.core->OnAutoEdit(); }},
        {"batch ingest from tape, started by the poll: the name count", "#COMMAND=scanclip", "checkprefix=1", empty,
         [](Ingest& f) { f.VtrEditArmed(); }, [](Ingest& f) { f.PollUntilRunning(); }},
        {"batch ingest from tape, started by the poll: the record slot's fill", "\"", "Take", {},
         [](Ingest& f) { f.VtrEditArmed(); }, [](Ingest& f) { f.PollUntilRunning(); }},
    };
}

TEST(ClientCoreRecordLoad, TheLockIsFreeWhileTheEngineHoldsTheStepsAnswer)
{
    for (const LoadStep& step : LoadSteps()) {
        SCOPED_TRACE(step.what);
        // The engine answering at once.
        Ingest plain;
        step.setUp(plain);
        const size_t plainMark = plain.channel.engine.Requests().size();
        step.run(plain);
        const std::vector<std::string> expected = plain.RequestsSince(plainMark);
        const std::string request = FirstRequest(expected, step.prefix, step.part);
        ASSERT_FALSE(request.empty()) << "the step sent no " << step.prefix << ": "
                                      << ::testing::PrintToString(expected);
        const std::string plainState = plain.State();
        EXPECT_NE(plainState.find("open=1"), std::string::npos) << plainState;

        // The engine holding the step's answer back.
        Ingest held;
        step.setUp(held);
        const std::shared_ptr<Gate> gate = Gate::On(held.channel.engine, held.Absolute(request), step.reply);
        gate->Arm();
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

// While the preparation of the record clip waits for the engine, another
// thread puts a new record clip in: the late preparation loads nothing (no
// fill of the old clip follows), the new clip stays as it was given, and
// the drop is logged. When the clip is replaced while the record slot's
// fill waits, the slot the engine loaded meanwhile is closed again: the
// channel is not left with the old clip open.
TEST(ClientCoreRecordLoad, ARecordClipPutInWhileItsLoadWaitsStaysAsGiven)
{
    struct Case {
        const char* what;
        const char* prefix;
        const char* part;
        std::vector<std::string> reply;
        bool filled;  // the old clip reached the engine's slot before the drop
        const char* logged;
    };
    const std::vector<Case> cases{
        {"preparation", "#COMMAND=check", "folder=", {"exists=1,created=0,writable=1"}, false,
         "while it was prepared"},
        {"record slot's fill", "\"", "", {}, true, "while the record slot was loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ingest plain;
        const size_t plainMark = plain.channel.engine.Requests().size();
        plain.CreateClip();
        const std::string request = FirstRequest(plain.RequestsSince(plainMark), c.prefix, c.part);
        ASSERT_FALSE(request.empty());

        Ingest f;
        const bc::ClipParameter next = f.TakeIn(QStringLiteral("d1"), QStringLiteral("Next"));
        const std::shared_ptr<Gate> gate = Gate::On(f.channel.engine, f.Absolute(request), c.reply);
        gate->Arm();
        QemLog::Capture log;
        const size_t sent = f.channel.engine.Requests().size();
        const Probe probe = RunHeld(f, gate, [&] { f.CreateClip(); }, [&] { f.core->Context().recordClip = next; });
        ASSERT_TRUE(probe.asked);
        ASSERT_TRUE(probe.locked);
        const std::vector<std::string> after = f.RequestsSince(sent);
        const auto held = std::find(after.begin(), after.end(), request);
        ASSERT_NE(held, after.end());
        const auto activated = std::find(held, after.end(), "#COMMAND=activate 3");
        for (auto it = held + 1; it != after.end(); ++it) {
            EXPECT_EQ(it->find("Next"), std::string::npos) << *it;
            if (!c.filled) {
                EXPECT_EQ(it->find("Take001"), std::string::npos) << *it;
            }
        }
        if (c.filled) {
            ASSERT_NE(activated, after.end());
            EXPECT_NE(std::find(activated, after.end(), "#COMMAND=close"), after.end());
        }
        EXPECT_TRUE(f.core->GetRecordClip() == next);
        EXPECT_FALSE(f.core->IsClipOpen());
        EXPECT_TRUE(log.HasPart(c.logged));
        EXPECT_TRUE(log.HasPart("the activation is dropped"));
    }
}

// Record clips put in through the slot one after the other, each with its
// own name and folder, beside a thread that takes the worker's lock again
// and again, reads the record clip and moves the position under it: each
// load fills the engine's record slot with the clip it was given, prepared
// whole (its numbered name in its own folder), and leaves it open.
TEST(ClientCoreRecordLoad, LoadsBesideABusyThreadFillTheClipTheyWereGiven)
{
    Ingest f;
    BusyLockTaker busy(*f.core);
    const int started = busy.Turns();
    const int rounds = 16;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        const QString folder = QStringLiteral("d%1").arg(round % 2);
        const QString name = QStringLiteral("Clip") + QChar('A' + round);
        const size_t mark = f.channel.engine.Requests().size();
        f.core->OnCreateClip(f.TakeIn(folder, name), f.Settings().mRecord);
        ASSERT_TRUE(f.core->IsClipOpen());
        const std::string file = "<dir>/" + folder.toStdString() + "/" + name.toStdString() + "001.mxf";
        EXPECT_EQ(f.Relative(f.core->GetRecordClip().GetVideoName(0).toStdString()), file);
        const std::vector<std::string> sent = f.RequestsSince(mark);
        EXPECT_NE(FirstRequest(sent, "\"" + file + "\",start=0", ""), std::string()) << name.toStdString();
        for (const std::string& request : sent)
            if (request.rfind("\"<dir>", 0) == 0) {
                EXPECT_EQ(request.rfind("\"" + file + "\"", 0), 0u) << request;
            }
    }
    EXPECT_GT(busy.Stop(), started);
}

}  // namespace recordendtest
