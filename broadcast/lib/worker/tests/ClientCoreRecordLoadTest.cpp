// The preparation and load of a record clip against the test engine on
// loopback: the destination's folder check and name count, the record
// slot's fill and start. While the engine holds back the step's answer,
// another thread takes the worker's lock at once; once the engine answers,
// the channel sends the same requests and reaches the same state as when
// the engine answers at once. A record clip that another
// thread puts in while the preparation waits stays as it was given, and
// the late preparation loads nothing; loads beside a busy thread that
// takes the lock fill the engine's slot with the clip they were given.
// The steps run through the record clip slot, the end of a recording the
// poll notices, the auto edit slot of a batch ingest and the poll's start
// of a batch ingest item from tape.
#include "testing/channel/ClientCoreTestSupport.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutexLocker>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace recordloadtest {

using namespace std::chrono_literals;
using bc::ClientCore;

// Holds the engine's answer to one request (its whole text) until it is
// released, then answers with the given lines (the answer the engine gives
// the request on its own). Shared with the engine's handler, which may run
// while the fixture goes away.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool asked = false;
    bool released = false;

    static std::shared_ptr<Gate> On(qemtest::TestEngine& engine, const std::string& request,
                                    std::vector<std::string> reply)
    {
        auto gate = std::make_shared<Gate>();
        engine.SetCommand(request, [gate, reply](qemtest::EngineSession& session, const std::string&) {
            std::unique_lock<std::mutex> hold(gate->lock);
            if (!gate->asked) {
                gate->asked = true;
                gate->changed.notify_all();
                gate->changed.wait_for(hold, 10s, [&] { return gate->released; });
            }
            hold.unlock();
            session.Reply(reply);
        });
        return gate;
    }
    bool WaitAsked()
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, 10s, [&] { return asked; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
        changed.notify_all();
    }
};

// The test engine's timeline report with the engine stalled on its last
// frame (the end of what it records).
std::vector<std::string> StalledTimeline()
{
    return {"position flatframe=100,field=1,clipid=7,frameid=100,stalled=1,depth=3,chunk=0,timecodeframe=900100,"
            "fuid=-1,fpos=-1,tod=10203040,gst=FFFFFFFF",
            "dropinfo displayvideo=0,recordvideo=0,displayaudio=0,recordaudio=0,fnf=0,ooo=0,recordafd0=0,"
            "recordafd1=0",
            "audiopeaklevels=[-12.5]"};
}

// A connected ingest channel with the test engine's record model, its poll
// run by the test (the timer stopped), recording "Take" into a folder of
// this machine in the broadcast format, with room on the disk.
struct Ingest : clientcoretest::Fixture {
    qemtest::TempDir dir;
    int finished = 0;

    Ingest()
    {
        qemtest::TestEngine& e = channel.engine;
        e.EnableRecordModel();
        e.SetReply("#COMMAND=query videorasterpresent", {"index 1"});
        e.SetVolumeFigures(1000000, 9000000);
        bc::CoreSettings& s = Settings();
        s.mMode = ClientCore::EffectiveMode(ClientCore::ModeIngest | ClientCore::ModeMaster | ClientCore::ModeClip);
        core->OnConnect(Address());
        EXPECT_TRUE(core->IsConnected());
        core->findChild<QTimer*>(QStringLiteral("poll"))->stop();
        omektest::ChangeSetup(core->Omek(), [](bc::EngineSetup& setup) { setup.mFlowMode = false; });
        s.mOutput.SetRasterList(core->GetRasterList());
        s.mOutput.SetRaster(QStringLiteral("1080i50"));
        s.mPlayoutOutput = s.mOutput;
        s.mInput.SetRasterList(core->GetRasterList());
        s.mInput.SetRaster(QStringLiteral("1080i50"));
        bc::RecordSettings record(1);
        core->Omek().GetFileFormatListCopy(record.mFileFormats);
        record.SetRasterList(core->GetRasterList());
        record.SetRaster(core->GetRasterList().rasters.at(1));
        record.mVideoFormat = record.mAudioFormat = QStringLiteral("mxf");
        record.mVideoCodec = record.mVideoType = 3;
        record.mAudioBits = bc::RecordSettings::Bits24;
        s.mRecord = record;
        s.mStorageCapacity.mStorageCapacityMode = 0;
        s.mStorageCapacity.mStorageCapacityPercent = 98;
        s.mStorageCapacity.mWarningLevelMode = 0;
        s.mStorageCapacity.mWarningLevelPercent = 90;
        QDir().mkpath(Folder() + QStringLiteral("d0"));
        QDir().mkpath(Folder() + QStringLiteral("d1"));
        core->Context().recordClip = TakeIn(QStringLiteral("d0"), QStringLiteral("Take"));
        QObject::connect(core.get(), QOverload<bc::ClipParameter>::of(&ClientCore::SigRecordFinished),
                         [this](const bc::ClipParameter&) { ++finished; });
        sleeps.clear();
    }
    bc::CoreSettings& Settings() { return core->Context().settings; }
    QString Folder() const { return QString::fromStdString(dir.Path()) + QLatin1Char('/'); }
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
    // This machine's folder written as a mark, and back.
    std::string Relative(std::string text) const
    {
        const std::string folder = dir.Path();
        for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at))
            text.replace(at, folder.size(), "<dir>");
        return text;
    }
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
        out << "running=" << c.IsRunning() << " open=" << c.IsClipOpen() << " mode=" << c.GetMode()
            << " record=" << Relative(record.mVideoNames.join(',').toStdString())
            << " audio=" << Relative(record.mAudioNames.join(',').toStdString())
            << " paths=" << Relative(record.mRecordPaths.join(',').toStdString())
            << " counter=" << record.mFileNameCounter << " offline=" << record.mVtrOffline
            << " playout=" << Relative(c.GetPlayoutClip().GetVideoName(0).toStdString()) << " finished=" << finished;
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

// Runs the step on this thread. Once the engine holds the step's answer,
// another thread takes the worker's lock (within 50 ms), runs underLock
// with it, reads the record clip through the worker's accessor (which
// takes the lock) and lets the engine answer.
Probe RunHeld(Ingest& f, const std::shared_ptr<Gate>& gate, const std::function<void()>& step,
              const std::function<void()>& underLock = std::function<void()>())
{
    Probe probe;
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

// The first request of a run that starts with prefix and holds part.
std::string FirstRequest(const std::vector<std::string>& requests, const std::string& prefix, const std::string& part)
{
    for (const std::string& request : requests)
        if (request.rfind(prefix, 0) == 0 && request.find(part) != std::string::npos)
            return request;
    return std::string();
}

struct Step {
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

std::vector<Step> Steps()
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
    for (const Step& step : Steps()) {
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
    std::atomic<bool> stop{false};
    std::atomic<int> turns{0};
    std::thread busy([&] {
        bc::ChannelContext& context = f.core->Context();
        for (int i = 0; !stop; ++i) {
            {
                QMutexLocker lock(&context.mutex);
                context.position = i;
                const bc::ClipParameter record = context.recordClip;
                (void)record;
            }
            (void)f.core->GetSnapshot();
            ++turns;
            std::this_thread::yield();
        }
    });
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
    stop = true;
    busy.join();
    EXPECT_GT(turns.load(), rounds);
}

}  // namespace recordloadtest
