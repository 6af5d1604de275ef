// The steps of a channel that wait for the engine in the middle of a
// reaction, against the test engine on loopback: the end of a recording the
// poll notices, the proxy slot's set-up of a new record clip, the end of
// play and the abort of a recording when the storage is full. An engine
// that holds back the step's answer leaves the channel with the same
// requests and state as one that answers at once, and the snapshot the
// worker published is read meanwhile at once; ends beside busy threads
// stay whole. The same for the preparation and load of a record clip (the
// destination's folder check and name count, the record slot's fill and
// start) through the record clip slot, the end of a recording the poll
// notices, the auto edit slot of a batch ingest and the poll's start of a
// batch ingest item from tape: loads beside busy threads fill the engine's
// slot with the clip they were given.
#include "testing/channel/ClipTestSupport.h"
#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/common/TestSupport.h"
#include "testing/channel/HeldAnswer.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace recordendtest {

using bc::ClientCore;
using ChannelClip = qemtest::TestEngine::ChannelClip;

using Gate = qemtest::ReplyGate;
using clientcoretest::HeldAnswer;
using clientcoretest::RunWithAnswerHeld;
using clientcoretest::SnapshotReaderBeside;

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

TEST(ClientCoreEngineSteps, ALateAnswerEndsAsOneAtOnce)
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
        const HeldAnswer probe = RunWithAnswerHeld(*held.core, gate, [&] { step.run(held); });
        ASSERT_TRUE(probe.asked);
        EXPECT_GE(probe.snapshotUs, 0);
        EXPECT_LT(probe.snapshotUs, 50000);
        EXPECT_EQ(held.RequestsSince(heldMark), expected);
        EXPECT_EQ(held.State(), plain.State());
    }
}

// Recordings ended by the poll, one after the other, beside busy threads
// that read the published snapshot: every end writes its own meta clip and
// hands that recording on, whole.
TEST(ClientCoreEngineSteps, RecordEndsBesideBusyThreadsStayWhole)
{
    Worker f(true);
    f.StartRecording();
    f.channel.engine.SetTimeline(StalledTimeline());
    SnapshotReaderBeside busy(*f.core);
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

TEST(ClientCoreRecordLoad, ALateAnswerEndsAsOneAtOnce)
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
        const size_t heldMark = held.channel.engine.Requests().size();
        const HeldAnswer probe = RunWithAnswerHeld(*held.core, gate, [&] { step.run(held); });
        ASSERT_TRUE(probe.asked) << request;
        EXPECT_GE(probe.snapshotUs, 0);
        EXPECT_LT(probe.snapshotUs, 50000);
        EXPECT_EQ(held.RequestsSince(heldMark), expected);
        EXPECT_EQ(held.State(), plainState);
    }
}

// Record clips put in through the slot one after the other, each with its
// own name and folder, beside busy threads that read the published
// snapshot: each load fills the engine's record slot with the clip it was
// given, prepared whole (its numbered name in its own folder), and leaves
// it open.
TEST(ClientCoreRecordLoad, LoadsBesideBusyThreadsFillTheClipTheyWereGiven)
{
    Ingest f;
    SnapshotReaderBeside busy(*f.core);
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
