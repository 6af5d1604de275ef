// The user's workflows through the worker's slots against the test engine
// on loopback, one test each: connect, open, play (forwards, backwards, a
// list), gotos, steps, scrubbing, speed, pause, stop, the clip's close, the
// poll, lists handed over, edited and loaded, mode and settings changes,
// the channel's name, record clips set, started, stopped and aborted, and
// transcodes started, polled and stopped. Each workflow is set up first,
// then its step runs: the step sends the engine its requests and leaves the
// channel in the state it is for.
#include "testing/channel/ClipTestSupport.h"
#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/channel/ClientCoreTransformSupport.h"
#include "testing/common/TestSupport.h"

#include <QDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace userworkflowtest {

using bc::ClientCore;
using ChannelClip = qemtest::TestEngine::ChannelClip;
using cliptest::PresentClip;

// Mode flags are combined with or. Connect passes them through EffectiveMode before storing them,
// because it writes the setting directly, while OnChangeMode is handed them as they stand here.
constexpr bc::Mode_t kClipPlayout = ClientCore::ModePlayOut | ClientCore::ModeMaster | ClientCore::ModeClip;
constexpr bc::Mode_t kListPlayout = ClientCore::ModePlayOut | ClientCore::ModeMaster | ClientCore::ModeList;
constexpr bc::Mode_t kClipIngest = ClientCore::ModeIngest | ClientCore::ModeMaster | ClientCore::ModeClip;
constexpr bc::Mode_t kListTranscode = ClientCore::ModeTranscode | ClientCore::ModePlayOut | ClientCore::ModeList;

// The engine's record formats: MXF with video and audio inside (pixel
// type 3, 1080i50) and WAVE audio.
std::vector<std::string> RecordFormats()
{
    // The order of the strings matters: a "cap" line has no name of its own and stands right after
    // the format it describes. The MXF cap names pixel type 3, which is also in that format's
    // pixel list.
    return {"name=\"mxf\",video=1,audio=1,container=1,aiv=1,read=1,write=1,record=1,display=1,hwsupport=0,"
            "hwfinalize=0,broadcast=1,pixel=[3,60,112],fileexts=[mxf]",
            "cap pixel=3,x=1920,y=1080,fps=25,fields=2,audio24=0xFF,audio_frequency=48000",
            "name=\"wav\",video=0,audio=1,container=0,aiv=0,read=1,write=1,record=1,display=0,hwsupport=0,"
            "hwfinalize=0,broadcast=0,fileexts=[wav,bwf]",
            "cap audio16=0x3,audio24=0x3,audio_frequency=48000"};
}

// A worker on the test engine, its poll run by the test (the timer
// stopped). Play-out and ingest: the engine's playback model holds three
// 100-frame clips whose clock the test steps, and its record model records
// "Take" into a folder of this machine in MXF. Transform: the engine lists
// the transform formats and runs transform jobs (TransformWorker).
struct Worker : transformtest::TransformWorker {
    // Fixed at construction, because it decides which format lists and models the engine gets.
    // Connect reads it again to know whether record settings can be made.
    const bool transform;

    // Prepares the engine before Connect or a step connects the worker, so the formats, clips and
    // canned reply are in place when the worker first asks for them.
    explicit Worker(bool transformFormats) : transform(transformFormats)
    {
        qemtest::TestEngine& e = channel.engine;
        if (!transform) {
            e.SetFileFormatList(RecordFormats());
            e.EnableChannelModel(25);
            for (const char* path : {"/media/a.mxf", "/media/b.mxf", "/media/c.mxf"})
                e.AddChannelClip(path, ChannelClip{});
            // With the clock held, a playing clip moves on when a test calls StepChannelClock and
            // not with real time, so a slow machine can't run a 100-frame clip to its end in the
            // middle of a step.
            e.HoldChannelClock(true);
        }
        e.SetReply("#COMMAND=query videorasterpresent", {"index 1"});
        // Take records into this folder and the case that adds files writes its media file there,
        // so it has to exist before either runs. mkpath also creates missing parents and accepts a
        // folder that is already there.
        QDir().mkpath(Folder() + QStringLiteral("d0"));
    }
    // A reference into the worker's context: writing through it changes the settings in place
    // without going through a slot. Code that needs a snapshot copies it, as the settings cases
    // do.
    bc::CoreSettings& Settings() { return core->Context().settings; }
    // Connected in mode, 1080i50 in and out, recording into the folder with
    // room on the disk.
    void Connect(bc::Mode_t mode)
    {
        // Stored before connecting, so the worker is already in this mode when it connects and
        // needs no OnChangeMode afterwards.
        Settings().mMode = ClientCore::EffectiveMode(mode);
        ConnectWorker();
        // A timer tick would send requests of its own and could raise the count that the test
        // compares. The timer is found by its object name, so the fixture relies on that name.
        // Poll runs the same work on demand.
        core->findChild<QTimer*>(QStringLiteral("poll"))->stop();
        omektest::ChangeSetup(core->Omek(), [](bc::EngineSetup& setup) { setup.mFlowMode = false; });
        bc::CoreSettings& s = Settings();
        // The raster list is read from the connected core, so this follows ConnectWorker, and it
        // is set before the raster is chosen by name. The play-out output is copied last, so that
        // it takes over 1080i50 as well.
        s.mOutput.SetRasterList(core->GetRasterList());
        s.mOutput.SetRaster(QStringLiteral("1080i50"));
        s.mPlayoutOutput = s.mOutput;
        s.mInput.SetRasterList(core->GetRasterList());
        s.mInput.SetRaster(QStringLiteral("1080i50"));
        s.mStorageCapacity.mStorageCapacityMode = 0;
        s.mStorageCapacity.mStorageCapacityPercent = 98;
        s.mStorageCapacity.mWarningLevelMode = 0;
        s.mStorageCapacity.mWarningLevelPercent = 90;
        // UseMxfRecord needs a worker whose engine lists the MXF record format, which the
        // constructor sets up just for the non-transform kind.
        if (!transform) {
            bc::RecordSettings record(1);
            clientcoretest::UseMxfRecord(*core, record);
            s.mRecord = record;
            core->Context().recordClip = Take(QStringLiteral("Take"));
        }
    }
    // Describes a recording with one target folder, a file name without extension, and video. The
    // mask 0x3 sets bits 0 and 1, so the first two audio outputs are active.
    bc::ClipParameter Take(const QString& name) const
    {
        bc::ClipParameter clip;
        clip.mRecordPaths = QStringList(Folder() + QStringLiteral("d0"));
        clip.mRecordFileName = name;
        clip.mVideoEnabled = true;
        clip.mAudioRouting = QemCore::AudioRoutingConfig(2, 16);
        clip.mAudioRouting.SetActiveOutputMask(0x3);
        return clip;
    }
    // Static, since it needs no worker: OpenList builds its starting list with it and the steps
    // build the list they hand over. Items keep the order of the paths.
    static bc::Playlist NamedList(const std::vector<const char*>& paths, const char* name)
    {
        bc::Playlist list;
        list.SetName(QString::fromLatin1(name));
        for (const char* path : paths)
            list.AppendItem(PresentClip(path), false);
        return list;
    }
    // Calls the slot by its name through Qt's meta-object system. The direct connection runs it in
    // the calling thread before Poll returns, so its requests are already sent when the test
    // counts them. A renamed OnTimer would still compile here and fail at run time.
    void Poll() { QMetaObject::invokeMethod(core.get(), "OnTimer", Qt::DirectConnection); }

    // The workflows' set-ups.
    void OpenClip()
    {
        Connect(kClipPlayout);
        core->OnOpenClip(PresentClip("/media/a.mxf"));
        // ASSERT macros need a function returning void, so the set-ups return nothing and report
        // failure through the test's state, which the test body checks.
        ASSERT_TRUE(core->IsClipOpen());
    }
    void PlayClip()
    {
        OpenClip();
        core->OnStartPlay();
        ASSERT_TRUE(core->IsRunning());
    }
    void OpenList()
    {
        Connect(kClipPlayout);
        // The list is filled before the mode change, because an empty list would send the channel
        // back to clip mode. With a.mxf holding 100 frames, the later goto to frame 150 lands past
        // the first item, inside b.mxf.
        core->Context().playlist = NamedList({"/media/a.mxf", "/media/b.mxf"}, "first");
        core->OnChangeMode(kListPlayout);
        ASSERT_TRUE(core->IsListMode());
        ASSERT_TRUE(core->IsClipOpen());
    }
    void LoadRecord()
    {
        Connect(kClipIngest);
        core->OnSetRecordClip(Take(QStringLiteral("Take")));
        ASSERT_TRUE(core->IsClipOpen());
    }
    void Record()
    {
        LoadRecord();
        core->OnStartRecord();
        ASSERT_TRUE(core->IsRunning());
        // Given once the recording runs, so the poll, stop and abort cases work on a recording
        // that has frames: 250 frames are 10 seconds at 25 fps.
        channel.engine.SetRecordedFrames({250});
    }
    // A list transcoded (another pixel type than the P2 destination's).
    void TranscodeList()
    {
        // Doesn't go through Connect: the mode is handed to List together with the items, so the
        // poll timer has to be stopped here separately.
        ConnectWorker();
        core->findChild<QTimer*>(QStringLiteral("poll"))->stop();
        List(kListTranscode, {142, 142}, QStringLiteral("P2VIVEV"), QStringLiteral("MXF OP Atom"), 143);
    }
    // Leaves the transcode running for the cases that poll or stop it. The case that starts one
    // uses TranscodeList instead, so that the start itself is counted.
    void Transcode()
    {
        TranscodeList();
        core->OnStartTranscode();
        ASSERT_TRUE(core->IsRunning());
    }
};

// A workflow: its set-up and its step, on a worker with the transform
// formats or without.
struct Case {
    // Also the source of the test's name through CaseName, so two names must still differ once
    // punctuation and spaces are folded into underscores: "play-out" and "play out" would collide.
    const char* name;
    // Has to match the set-up: TranscodeList and Transcode go with true, while the play-out and
    // ingest set-ups need the clips and record formats the engine gets with false.
    bool transform;
    // Runs before the request count is taken, so whatever it sends doesn't count towards the step.
    std::function<void(Worker&)> setUp;
    // Must make the engine receive at least one request. It may also check the state reached with
    // its own expectations.
    std::function<void(Worker&)> step;
};

// A case by its name in failure messages.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

// The table is built on the first call and shared afterwards. Its lambdas capture nothing and work
// on the worker passed in, so cases hold no state between tests. A new entry becomes a test
// without further registration.
const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        {"connect", false, [](Worker& f) { f.Settings().mMode = ClientCore::EffectiveMode(kClipPlayout); },
         [](Worker& f) {
             // The set-up leaves the worker unconnected here, so the requests counted are those of
             // connecting itself.
             f.core->OnConnect(f.Address());
             EXPECT_TRUE(f.core->IsConnected());
         }},
        {"open a clip", false, [](Worker& f) { f.Connect(kClipPlayout); },
         [](Worker& f) {
             f.core->OnOpenClip(PresentClip("/media/a.mxf"));
             EXPECT_TRUE(f.core->IsClipOpen());
         }},
        {"play", false, [](Worker& f) { f.OpenClip(); },
         [](Worker& f) {
             f.core->OnStartPlay();
             EXPECT_TRUE(f.core->IsRunning());
         }},
        {"play backwards", false, [](Worker& f) { f.OpenClip(); },
         [](Worker& f) {
             f.core->OnStartPlayBackwards();
             EXPECT_TRUE(f.core->IsRunning());
         }},
        {"goto", false, [](Worker& f) { f.OpenClip(); }, [](Worker& f) { f.core->OnGoto(40); }},
        {"play a list", false, [](Worker& f) { f.OpenList(); },
         [](Worker& f) {
             f.core->OnStartPlay();
             EXPECT_TRUE(f.core->IsRunning());
         }},
        {"a record clip's in and out points", false, [](Worker& f) { f.LoadRecord(); },
         [](Worker& f) { f.core->OnSetInOutPoint(10, 50, true); }},
        {"reset the drop counter", false, [](Worker& f) { f.PlayClip(); }, [](Worker& f) { f.core->OnResetDrops(); }},
        {"go to a timecode and the clip's ends", false, [](Worker& f) { f.OpenClip(); },
         [](Worker& f) {
             // Frame 40 lies inside the 100-frame clip, so the first goto moves away from the
             // start and the following jumps to the ends have somewhere to go.
             f.core->OnGotoTc(40);
             f.core->OnGotoBegin();
             f.core->OnGotoEnd();
             f.core->OnGotoIn();
             f.core->OnGotoOut();
         }},
        {"scrub", false, [](Worker& f) { f.OpenClip(); },
         [](Worker& f) {
             f.core->OnEnterScrubbing();
             f.core->OnLeaveScrubbing(20);
         }},
        {"settings that restart the engine", false, [](Worker& f) { f.OpenClip(); },
         [](Worker& f) {
             // A copy, not the reference Settings returns, so a slot that writes the worker's
             // settings can't change the arguments of the calls after it. The values go back
             // unchanged: the requests come without any setting having a new value.
             const bc::CoreSettings s = f.Settings();
             f.core->OnChangeVtrSettings(s.mVtr, true);
             f.core->OnChangeVDCPSettings(s.mVdcp, true);
             f.core->OnChangeStillSettings(s.mStill, true);
         }},
        {"record settings that restart the engine", false, [](Worker& f) { f.LoadRecord(); },
         [](Worker& f) {
             const bc::CoreSettings s = f.Settings();
             f.core->OnChangeProxySettings(s.mProxy, true);
             f.core->OnChangeIngestSettings(s.mIngest, true);
         }},
        {"the channel's name", false, [](Worker& f) { f.OpenClip(); },
         [](Worker& f) { f.core->OnSetChannelName(QStringLiteral("Studio A")); }},
        {"a record clip's timecode offset", false, [](Worker& f) { f.LoadRecord(); },
         [](Worker& f) { f.core->OnSetTcOffset(100); }},
        {"load a list item into the player", false, [](Worker& f) { f.OpenList(); },
         [](Worker& f) { f.core->OnLoadPlaylistItemIntoPlayer(1); }},
        {"update the selected list items", false,
         [](Worker& f) {
             f.OpenList();
             // Selecting belongs to the set-up because the step works on the selected items;
             // without a selection it would have none to update.
             f.core->OnSelectAllPlaylistClips();
         },
         [](Worker& f) { f.core->OnUpdateSelectedPlaylistClips(); }},
        {"delete every list item", false, [](Worker& f) { f.OpenList(); },
         [](Worker& f) { f.core->OnDeleteAllPlaylistClips(); }},
        {"goto in a list", false, [](Worker& f) { f.OpenList(); }, [](Worker& f) { f.core->OnGoto(150); }},
        {"step forward and back", false, [](Worker& f) { f.OpenClip(); },
         [](Worker& f) {
             // Forward comes first, so that the step back has a frame to return to even if the
             // clip stands at its first one.
             f.core->OnFrameForward();
             f.core->OnFrameBackward();
         }},
        {"set speed", false, [](Worker& f) { f.PlayClip(); }, [](Worker& f) { f.core->OnSetSpeed(2.0); }},
        {"pause", false, [](Worker& f) { f.PlayClip(); }, [](Worker& f) { f.core->OnPause(); }},
        {"stop", false, [](Worker& f) { f.PlayClip(); },
         [](Worker& f) {
             // The same slot stops playing, recording and transcoding; the record and transcode
             // stop cases below use it too. Aborting a recording has a slot of its own,
             // OnAbortRecord.
             f.core->OnAbortPressed();
             EXPECT_FALSE(f.core->IsRunning());
         }},
        {"close the clip", false, [](Worker& f) { f.OpenClip(); }, [](Worker& f) { f.core->OnCloseClip(); }},
        {"poll while playing", false, [](Worker& f) { f.PlayClip(); },
         [](Worker& f) {
             // The held clock is moved by hand first, so the poll meets a position five frames
             // further on instead of the one the clip started from.
             f.channel.engine.StepChannelClock(5);
             f.Poll();
         }},
        {"hand a list to the channel", false, [](Worker& f) { f.OpenList(); },
         [](Worker& f) { f.core->OnSetPlaylist(Worker::NamedList({"/media/c.mxf", "/media/a.mxf"}, "second")); }},
        {"hand a list to the playing channel", false,
         [](Worker& f) {
             f.OpenList();
             f.core->OnStartPlay();
             ASSERT_TRUE(f.core->IsRunning());
         },
         [](Worker& f) { f.core->OnSetPlaylist(Worker::NamedList({"/media/c.mxf", "/media/a.mxf"}, "second")); }},
        {"add files to the list", false, [](Worker& f) { f.OpenList(); },
         [](Worker& f) {
             const QString path = f.Folder() + QStringLiteral("d0/extra.mov");
             // The file must really exist, because paths that aren't found are refused and stay
             // out of the list. The two items from OpenList and this one make the expected three.
             ASSERT_TRUE(qemtest::WriteFile(path.toStdString(), "media"));
             f.core->OnInsertClipsToPlaylist({path}, -1);
             EXPECT_EQ(f.core->GetPlaylist().GetCount(), 3);
         }},
        {"choose the list's current item", false, [](Worker& f) { f.OpenList(); },
         [](Worker& f) { f.core->OnSetCurrentPlaylistClip(1, 0); }},
        {"mode play-out to ingest", false, [](Worker& f) { f.OpenClip(); },
         [](Worker& f) {
             f.core->OnChangeMode(kClipIngest);
             EXPECT_TRUE(f.core->IsIngestMode());
         }},
        {"mode ingest to play-out", false, [](Worker& f) { f.Connect(kClipIngest); },
         [](Worker& f) {
             f.core->OnChangeMode(kClipPlayout);
             EXPECT_TRUE(f.core->IsPlayOutMode());
         }},
        {"the channel's settings", false, [](Worker& f) { f.OpenClip(); },
         [](Worker& f) { f.core->OnChangeCoreSettings(f.core->GetCoreSettings()); }},
        {"output settings", false, [](Worker& f) { f.OpenClip(); },
         [](Worker& f) {
             // Works on a copy with just the raster changed. The raster list set in Connect comes
             // along with it, so 720p50 can be chosen by name, and it differs from the 1080i50 in
             // use.
             bc::ChannelSettings output = f.core->GetCoreSettings().mOutput;
             output.SetRaster(QStringLiteral("720p50"));
             f.core->OnChangeOutputSettings(output);
         }},
        {"input settings", false, [](Worker& f) { f.Connect(kClipIngest); },
         [](Worker& f) {
             bc::ChannelSettings input = f.core->GetCoreSettings().mInput;
             input.SetRaster(QStringLiteral("720p50"));
             f.core->OnChangeInputSettings(input);
         }},
        {"set a record clip", false, [](Worker& f) { f.Connect(kClipIngest); },
         [](Worker& f) {
             // Connect has already put an equal clip into the context, but directly; handing it to
             // the slot is what opens it.
             f.core->OnSetRecordClip(f.Take(QStringLiteral("Take")));
             EXPECT_TRUE(f.core->IsClipOpen());
         }},
        {"record start", false, [](Worker& f) { f.LoadRecord(); },
         [](Worker& f) {
             f.core->OnStartRecord();
             EXPECT_TRUE(f.core->IsRunning());
         }},
        {"poll while recording", false, [](Worker& f) { f.Record(); }, [](Worker& f) { f.Poll(); }},
        {"record stop", false, [](Worker& f) { f.Record(); },
         [](Worker& f) {
             f.core->OnAbortPressed();
             EXPECT_FALSE(f.core->IsRunning());
         }},
        {"record abort", false, [](Worker& f) { f.Record(); },
         [](Worker& f) {
             f.core->OnAbortRecord();
             EXPECT_FALSE(f.core->IsRunning());
         }},
        {"transcode start", true, [](Worker& f) { f.TranscodeList(); },
         [](Worker& f) {
             f.core->OnStartTranscode();
             EXPECT_TRUE(f.core->IsRunning());
         }},
        {"poll while transcoding", true, [](Worker& f) { f.Transcode(); }, [](Worker& f) { f.Poll(); }},
        {"transcode stop", true, [](Worker& f) { f.Transcode(); },
         [](Worker& f) {
             f.core->OnAbortPressed();
             EXPECT_FALSE(f.core->IsRunning());
         }},
    };
    return cases;
}

}  // namespace userworkflowtest

namespace {

using namespace userworkflowtest;

// Each workflow of the table, its own test (named after the case).
class ClientCoreUserWorkflows : public testing::TestWithParam<Case> {};

TEST_P(ClientCoreUserWorkflows, TheStepAsksTheEngineAndReachesItsState)
{
    const Case& c = GetParam();
    // A fresh worker and engine for every case, so no case depends on what another left behind or
    // on the order they run in.
    Worker f(c.transform);
    c.setUp(f);
    // A failed ASSERT leaves just the set-up function it stands in, not this test. Without this
    // check the step would run on a channel that never reached its starting state.
    if (HasFatalFailure())
        return;
    const size_t before = f.channel.Count();
    c.step(f);
    // Compares with "greater than" because the number of requests is not part of the contract. The
    // count covers the step as a whole, whichever of its calls sent them.
    EXPECT_GT(f.channel.Count(), before) << "the step sent the engine nothing";
}

// A case's name as a test name: its letters and digits, words joined by
// underscores.
std::string CaseName(const testing::TestParamInfo<Case>& info)
{
    // GoogleTest accepts letters, digits and underscores in parameter names. For example, "a
    // record clip's in and out points" becomes "a_record_clip_s_in_and_out_points".
    std::string name;
    bool gap = false;
    for (const char ch : std::string(info.param.name)) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can hold.
        if (std::isalnum(static_cast<unsigned char>(ch))) {
            // The underscore is written when the next letter or digit arrives, not at the gap
            // itself. Several separators in a row therefore give one underscore, and none appears
            // at the start or the end.
            if (gap && !name.empty())
                name += '_';
            name += ch;
            gap = false;
        } else {
            gap = true;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Workflows, ClientCoreUserWorkflows, testing::ValuesIn(Cases()), CaseName);

}  // namespace
