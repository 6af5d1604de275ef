// Playout against the test engine's playback channel: playlists and clips
// loaded into the engine, played, stopped, stepped and sought; the poll's
// position, timecode and end-of-play steps; the shared tick counters of
// several channels polled from their own threads.
#include "testing/channel/ClipTestSupport.h"
#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/channel/ClientCoreTestPeer.h"
#include "broadcast/lib/worker/MetadataJobs.h"
#include "broadcast/lib/worker/PlayAfterWrite.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace playtest {
// The worker's state a playout test sets up or reads, through its context
// and the test peer.
struct PlayState {
    // Writes the mode straight into the settings, so nothing is loaded or announced as it would be
    // through OnChangeMode. The value still goes through EffectiveMode, as it does in the Playing
    // constructor.
    static void SetMode(bc::ClientCore& core, bc::Mode_t mode) { core.Context().settings.mMode = bc::ClientCore::EffectiveMode(mode); }
    static bc::Playlist& PlaylistOf(bc::ClientCore& core) { return core.Context().playlist; }
    static bc::ClipParameter& Playout(bc::ClientCore& core) { return core.Context().playoutClip; }
    static bc::CoreSettings& Settings(bc::ClientCore& core) { return core.Context().settings; }
    static void Poll(bc::ClientCore& core) { clientcoretest::WorkerState::Poll(core); }
    // A Qt timer has to be stopped from the thread it lives in. Once a core has been moved to
    // another thread, this must therefore run inside that thread, as the four-channel test does.
    static void StopTimer(bc::ClientCore& core) { clientcoretest::WorkerState::PollTimer(core)->stop(); }
    static void SetApplying(bc::ClientCore& core, bool on) { bc::ClientCoreTestPeer::Setup(core).SetApplyingSettings(on); }
    // Puts the worker where a running first pass would have it. SaveFirstPass takes no clip
    // argument and reads the context, so the clip to be saved is swapped in as the playout clip
    // for the length of that call and the playing clip is put back afterwards. Whatever playout
    // clip the caller set before is therefore still the playing one on return.
    static void SetTwoPass(bc::ClientCore& core, const bc::ClipParameter& savedPlayout)
    {
        bc::ChannelContext& context = core.Context();
        // Video is switched on before the save, so that the stop test can tell the restored clip
        // (video on) from the one the second pass runs with (video off).
        context.transcodeClip.mVideoEnabled = true;
        const bc::ClipParameter playing = context.playoutClip;
        context.playoutClip = savedPlayout;
        bc::ClientCoreTestPeer::Transformer(core).SaveFirstPass(false);
        context.playoutClip = playing;
    }
    static int Pass(bc::ClientCore& core) { return bc::ClientCoreTestPeer::Transformer(core).GetTranscodePass(); }
    static int PlaySlot(bc::ClientCore& core) { return core.Context().engineSlots.play; }
};
}  // namespace playtest

namespace {

using namespace clientcoretest;
using bc::ClientCore;
using PAccess = playtest::PlayState;
using ChannelClip = qemtest::TestEngine::ChannelClip;

using cliptest::PresentClip;

// A connected playout channel whose engine knows three 100-frame clips and
// whose clock moves only when the test steps it; slot mode unless asked.
struct Playing : Fixture {
    // Builds the channel in a fixed order: the engine gets its model and clips first, then the
    // mode is set, then the core connects, and last come the output raster and the flow switch.
    // The raster list is asked from the connected core, so that part cannot move ahead of
    // OnConnect.
    explicit Playing(bool flow = false)
    {
        qemtest::TestEngine& e = channel.engine;
        e.EnableChannelModel(25);
        for (const char* path : {"/media/a.mxf", "/media/b.mxf", "/media/c.mxf"})
            e.AddChannelClip(path, ChannelClip{});
        // With the clock held, positions change by StepChannelClock and gotos alone, which lets
        // the tests expect exact frame numbers.
        e.HoldChannelClock(true);
        e.AddChannelClip("/media/long.mxf", ChannelClip{300});
        bc::CoreSettings& s = PAccess::Settings(*core);
        s.mMode = ClientCore::EffectiveMode(ClientCore::ModePlayOut | ClientCore::ModeClip);
        core->OnConnect(Address());
        EXPECT_TRUE(core->IsConnected());
        // The output runs 1080i50 of the engine's raster list.
        s.mOutput.SetRasterList(core->GetRasterList());
        s.mOutput.SetRaster(QStringLiteral("1080i50"));
        s.mPlayoutOutput = s.mOutput;
        // The core's own poll timer would add polls between the steps of a test and take signals
        // or requests out of their expected place. From here on a test polls by calling Poll
        // itself.
        PAccess::StopTimer(*core);
        // The lambda's s is the engine setup and hides the core settings of the same name above.
        omektest::ChangeSetup(core->Omek(), [&](bc::EngineSetup& s) { s.mFlowMode = flow; });
        sleeps.clear();
    }
    // Remembers how many requests the engine has had so far. Sent and Find look at what came
    // later, so a test marks after its set-up and just before the step it wants to check.
    void Mark() { mark = channel.Count(); }
    std::vector<std::string> Sent() { return channel.Since(mark); }
    // The index of the first request since the mark that begins with text;
    // -1 when there is none.
    int Find(const std::string& text)
    {
        const std::vector<std::string> sent = Sent();
        for (size_t i = 0; i < sent.size(); ++i)
            if (sent[i].rfind(text, 0) == 0)
                return static_cast<int>(i);
        return -1;
    }
    // Fills the playlist first and changes the mode second, because the change to list mode is
    // what loads the list. The extra flags are joined to playout and list mode, such as
    // ModeBetacard or ModeMosControl.
    void OpenList(const std::vector<const char*>& paths, bc::Mode_t extra = 0)
    {
        bc::Playlist& list = PAccess::PlaylistOf(*core);
        list.Clear();
        for (const char* path : paths)
            list.AppendItem(PresentClip(path), false);
        core->OnChangeMode(ClientCore::ModePlayOut | ClientCore::ModeList | extra);
    }
    void Poll() { PAccess::Poll(*core); }
    size_t mark = 0;
};

// Collects the message text of each recorded signal, so that a test can ask whether a message was
// among them without depending on its place.
QStringList Texts(const QSignalSpy& spy)
{
    QStringList texts;
    for (int i = 0; i < spy.count(); ++i)
        texts.append(MessageText(spy, i));
    return texts;
}

// ---- Playout activation

TEST(ClientCorePlayout, EmptyListFallsBackToClipModeExceptUnderMos)
{
    // The request is the same in both rounds, list mode with no items. Without MOS control the
    // channel ends up in clip mode with nothing open and says why; with it, list mode stays and no
    // such message appears.
    for (const bool mos : {false, true}) {
        SCOPED_TRACE(mos ? "MOS control" : "server control");
        Playing f;
        // The spy has to exist before OpenList, since the message is sent during that call.
        QSignalSpy messages(f.core.get(), &ClientCore::SigMessage);
        f.OpenList({}, mos ? bc::Mode_t(ClientCore::ModeMosControl) : bc::Mode_t(0));
        EXPECT_EQ(f.core->IsListMode(), mos);
        EXPECT_EQ(Texts(messages).contains(QStringLiteral("The playlist is empty.")), !mos);
        // Under MOS control the empty list is loaded: the terminator alone.
        EXPECT_EQ(f.core->IsClipOpen(), mos);
    }
}

TEST(ClientCorePlayout, MissingFilesAreListedOnceAndSilencedWhileApplyingSettings)
{
    for (const bool applying : {false, true}) {
        SCOPED_TRACE(applying ? "applying settings" : "user open");
        Playing f;
        QSignalSpy failed(f.core.get(), &ClientCore::SigPlaylistItemsFailed);
        // The flag is raised around the opening alone, so that the checks below run with the
        // channel back in its normal state.
        PAccess::SetApplying(*f.core, applying);
        // gone.mxf was not among the clips the engine was given, and it stands in the list twice.
        // The report must name it once: one signal, holding a list of one entry.
        f.OpenList({"/media/a.mxf", "/media/gone.mxf", "/media/gone.mxf"});
        PAccess::SetApplying(*f.core, false);
        if (applying) {
            EXPECT_EQ(failed.count(), 0);
        } else {
            ASSERT_EQ(failed.count(), 1);
            EXPECT_EQ(failed.at(0).at(0).toStringList(), QStringList{QStringLiteral("Video: /media/gone.mxf")});
        }
        // The list is loaded with what remains.
        EXPECT_TRUE(f.core->IsClipOpen());
        // The failed items must not keep the good one from loading: a.mxf is what the engine has
        // first.
        EXPECT_EQ(f.channel.engine.ChannelState().names.front(), "/media/a.mxf");
    }
}

TEST(ClientCorePlayout, BlackAfterRules)
{
    struct Case {
        const char* name;
        bc::Mode_t extra;
        int backToBack;
        std::vector<bool> black;
    };
    const std::vector<Case> cases = {
        {"last item only", 0, bc::StillSettings::FirstFrame, {false, false, true}},
        {"betacard back to back in black", ClientCore::ModeBetacard, bc::StillSettings::BlackFrame,
         {true, true, true}},
        {"betacard with first frames", ClientCore::ModeBetacard, bc::StillSettings::FirstFrame, {false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Playing f(true);
        // Set before the list is opened, because the black-after marks are worked out while the
        // list loads and read back from the playlist afterwards.
        PAccess::Settings(*f.core).mStill.mBackToBackMode = c.backToBack;
        f.OpenList({"/media/a.mxf", "/media/b.mxf", "/media/c.mxf"}, c.extra);
        // The playlist is read back from the core rather than from the list the test filled. The
        // count is asserted first because GetItem is dereferenced for three indexes.
        const bc::Playlist list = f.core->GetPlaylist();
        ASSERT_EQ(list.GetCount(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(list.GetItem(i)->mBlackAfter, c.black[static_cast<size_t>(i)]) << i;
    }
    // A single clip in flow mode always has black after it.
    Playing f(true);
    f.core->OnOpenClip(PresentClip("/media/a.mxf"));
    EXPECT_TRUE(f.core->IsClipOpen());
    EXPECT_TRUE(f.core->GetPlayoutClip().mBlackAfter);
}

TEST(ClientCorePlayout, AFailedLoadIsAFailure)
{
    struct Case {
        const char* name;
        bool flow;
        bool running;
        bool dialog;
    };
    // The same refusal is reported differently: at rest the user gets the message box text, while
    // during a play the load fails without it. The return value and the closed clip are the same
    // in all three cases.
    const std::vector<Case> cases = {
        {"slot fill refused at rest", false, false, true},
        {"slot fill refused while running", false, true, false},
        {"flow update refused", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Playing f(c.flow);
        // This first load has to succeed before the refusal is installed. Otherwise the later
        // check that no clip is open would prove nothing.
        f.core->OnOpenClip(PresentClip("/media/a.mxf"));
        ASSERT_TRUE(f.core->IsClipOpen());
        if (c.running)
            f.core->OnStartPlay();
        // Flow mode loads through the flow command and slot mode through open, so each needs its
        // own refusal. The slot key is built as a std::string because it ends in an explicit zero
        // character, which would be lost from a plain C string.
        if (c.flow)
            f.channel.engine.SetCommandWord("#COMMAND=flow", [](qemtest::EngineSession& session, const std::string&) {
                session.Fail(" refused");
            });
        else
            f.channel.engine.SetError(std::string("#COMMAND=open") + '\0', " refused");
        // The clip is placed in the context and ActivatePlayout is called directly, since the test
        // needs its return value, which OnOpenClip does not hand on here.
        PAccess::Playout(*f.core) = PresentClip("/media/b.mxf");
        QSignalSpy messages(f.core.get(), &ClientCore::SigMessage);
        EXPECT_FALSE(bc::ClientCoreTestPeer::Playout(*f.core).ActivatePlayout());
        EXPECT_FALSE(f.core->IsClipOpen());
        EXPECT_EQ(Texts(messages).contains(QStringLiteral("Cannot open clip.\nPlease check 'Source' settings.")),
                  c.dialog);
    }
}

TEST(ClientCorePlayout, LoadsAlternateBetweenThePlaybackSlots)
{
    Playing f;
    std::vector<int> used;
    for (const char* path : {"/media/a.mxf", "/media/b.mxf", "/media/c.mxf"}) {
        f.core->OnOpenClip(PresentClip(path));
        ASSERT_TRUE(f.core->IsClipOpen()) << path;
        // The slot is read after each load, because the next load changes it. The third load must
        // come back to the slot of the first, which shows that two slots are used in turn.
        used.push_back(f.channel.engine.ChannelState().activeSlot);
        EXPECT_EQ(f.channel.engine.ChannelState().names.front(), path);
    }
    EXPECT_EQ(used, (std::vector<int>{2, 1, 2}));
}

TEST(ClientCorePlayout, APlayAfterWriteSlaveLoadsADayMinusOneFrame)
{
    Playing f;
    // The master's channel client is known to the partner lookup (the client
    // manager's, in the program): the coupling holds.
    QemCore::ServerInfo master;
    // The master is described by this test's own engine: local address, the engine's port, channel
    // 1. The lookup below compares these three fields and leaves the name out.
    master.mName = "srv1";
    master.mIp = "127.0.0.1";
    master.mPort = static_cast<std::uint16_t>(f.channel.engine.Port());
    master.mChannel = 1;
    // The coupling needs a partner object to exist, not to do anything, so the overrides are empty
    // and the mode is 0.
    struct KnownPartner : bc::PlayAfterWritePartner {
        bc::Mode_t GetMode() const override { return 0; }
        void ChangeOutputSettings(const bc::ChannelSettings&) override {}
        void Open(const bc::ClipParameter&) override {}
        void Play() override {}
        void Stop() override {}
        void ProjectNew(bool) override {}
        void Disconnect() override {}
    };
    // The lookup is static and outlives this scope's variables, so the lambda holds its own copy
    // of master. For any other server it returns null, meaning no partner.
    bc::PlayAfterWrite::SetPartnerLookup([master](const QemCore::ServerInfo& info) {
        const bool known = info.mIp == master.mIp && info.mPort == master.mPort && info.mChannel == master.mChannel;
        return known ? std::make_shared<KnownPartner>() : nullptr;
    });

    // The same clip is opened first without the coupling, to show that 300 frames is its normal
    // length and that the change below comes from the slave role.
    f.core->OnOpenClip(PresentClip("/media/long.mxf", 300));
    ASSERT_TRUE(f.core->IsClipOpen());
    EXPECT_EQ(f.core->GetPlayoutClip().mFrameCount, 300);

    f.core->SetPlayAfterWrite(bc::PlayAfterWrite(bc::PlayAfterWrite::Slave, master));
    f.core->OnOpenClip(PresentClip("/media/long.mxf", 300));
    ASSERT_TRUE(f.core->IsClipOpen());
    // 25 frames a second: the file grows while the master records.
    EXPECT_EQ(f.core->GetPlayoutClip().mFrameCount, 24 * 3600 * 25 - 1);
    // The lookup is shared by the whole process. Clearing it keeps the partner of this test out of
    // the tests that run after it.
    bc::PlayAfterWrite::SetPartnerLookup(nullptr);
}

// ---- Transport

TEST(ClientCorePlay, StartAtARangeEndSeeksFirst)
{
    struct Case {
        const char* name;
        int at;          // clip position before play
        bool backwards;
        int seek;        // the goto before the speed; -1: none
    };
    // The clip has frames 0 to 99. Playing forwards from 99 or backwards from 0 would have nowhere
    // to go, so the play wraps to the other end first; from 40 it starts where it stands.
    const std::vector<Case> cases = {
        {"forwards at the last frame", 99, false, 0},
        {"backwards at the first frame", 0, true, 99},
        {"forwards inside", 40, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Playing f;
        f.core->OnOpenClip(PresentClip("/media/a.mxf"));
        ASSERT_TRUE(f.core->IsClipOpen());
        f.core->OnGoto(c.at);
        // The poll lets the worker learn the position the goto led to. The mark comes after it, so
        // that the goto of the set-up is not taken for the seek that the start of play sends.
        f.Poll();
        f.Mark();
        if (c.backwards)
            f.core->OnStartPlayBackwards();
        else
            f.core->OnStartPlay();
        EXPECT_TRUE(f.core->IsRunning());
        const int speed = f.Find(c.backwards ? "#COMMAND=speed -1" : "#COMMAND=speed 1");
        ASSERT_GE(speed, 0);
        const int seek = f.Find("#COMMAND=goto frame=");
        if (c.seek < 0) {
            EXPECT_EQ(seek, -1);
        } else {
            ASSERT_GE(seek, 0);
            // The seek must reach the engine before the speed. In the other order the engine would
            // start from the end of the range.
            EXPECT_LT(seek, speed);
            EXPECT_EQ(f.Sent()[static_cast<size_t>(seek)],
                      "#COMMAND=goto frame=" + std::to_string(c.seek) + ".000000,field=0");
        }
    }
}

TEST(ClientCorePlay, TheEngineRunningOutEndsThePlay)
{
    Playing f;
    f.core->OnOpenClip(PresentClip("/media/a.mxf", 100));
    // Ten frames are left. Stepping 5 leads to 95, which is inside the clip, and stepping 20 more
    // would lead to 115, beyond the last frame 99.
    f.core->OnGoto(90);
    f.Poll();
    f.core->OnStartPlay();
    ASSERT_TRUE(f.core->IsRunning());
    // The spies are made after the start of play, so the single busy signal counted below belongs
    // to the end of the play and not to its start.
    QSignalSpy state(f.core.get(), &ClientCore::SigState);
    QSignalSpy busy(f.core.get(), &ClientCore::SigBusy);
    f.channel.engine.StepChannelClock(5);
    f.Poll();
    EXPECT_TRUE(f.core->IsRunning());
    f.channel.engine.StepChannelClock(20);  // past the end: the engine stalls on the last frame
    // The mark lies between the clock step and the poll. The speed 0 found below is therefore sent
    // by the poll, which is where the worker notices that the engine has stalled.
    f.Mark();
    f.Poll();
    EXPECT_FALSE(f.core->IsRunning());
    EXPECT_EQ(busy.count(), 1);
    EXPECT_GE(state.count(), 1);
    EXPECT_GE(f.Find("#COMMAND=speed 0"), 0);
    EXPECT_EQ(f.channel.engine.ChannelState().speed, 0.0);
}

// A clip or a list loaded while the play runs is loaded at rest: the
// channel reports itself stopped, and the engine stands still on what was
// loaded, in slot mode (the new slot runs at speed 0) as in flow mode (the
// engine's transport speed outlives a flow update, so it is stopped).
TEST(ClientCorePlay, ALoadWhileThePlayRunsRestsInTheEngine)
{
    struct Case {
        const char* name;
        bool flow;
        std::function<void(Playing&)> load;
        const char* loaded;
    };
    // Makes a load step for a given path. The inner lambda copies the pointer, which stays valid
    // because the paths are string literals.
    const auto open = [](const char* path) { return [path](Playing& f) { f.core->OnOpenClip(PresentClip(path)); }; };
    const auto setPlayout = [](Playing& f) { f.core->OnSetPlayoutClip(PresentClip("/media/b.mxf")); };
    const auto listMode = [](Playing& f) { f.OpenList({"/media/b.mxf", "/media/c.mxf"}); };
    const std::vector<Case> cases = {
        {"slot mode, open another clip", false, open("/media/b.mxf"), "/media/b.mxf"},
        {"slot mode, switch to list mode", false, listMode, "/media/b.mxf"},
        {"flow mode, open another clip", true, open("/media/b.mxf"), "/media/b.mxf"},
        {"flow mode, open the playing clip again", true, open("/media/a.mxf"), "/media/a.mxf"},
        {"flow mode, set the playout clip", true, setPlayout, "/media/b.mxf"},
        {"flow mode, switch to list mode", true, listMode, "/media/b.mxf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Playing f(c.flow);
        f.core->OnOpenClip(PresentClip("/media/a.mxf"));
        ASSERT_TRUE(f.core->IsClipOpen());
        f.core->OnStartPlay();
        f.channel.engine.StepChannelClock(10);
        // The play is really under way before the load: ten frames have passed, the worker has
        // polled, and both worker and engine are checked to be running.
        f.Poll();
        ASSERT_TRUE(f.core->IsRunning());
        ASSERT_EQ(f.channel.engine.ChannelState().speed, 1.0);

        c.load(f);
        EXPECT_TRUE(f.core->IsClipOpen());
        EXPECT_FALSE(f.core->IsRunning());
        // A copy of the engine's state right after the load. Its position is what the later state
        // is compared with, after ten more frames of clock time that must not move it.
        const qemtest::TestEngine::ChannelPlayState loaded = f.channel.engine.ChannelState();
        EXPECT_EQ(loaded.speed, 0.0);
        ASSERT_FALSE(loaded.names.empty());
        EXPECT_EQ(loaded.names.front(), c.loaded);
        // Time passes: the engine stays where the load put it.
        f.channel.engine.StepChannelClock(10);
        f.Poll();
        EXPECT_FALSE(f.core->IsRunning());
        EXPECT_EQ(f.channel.engine.ChannelState().position, loaded.position);
    }
}

// A Play with no clip chosen sets the engine running; every command that
// ends in a reopen then leaves channel and engine agreeing: nothing to
// open, the slots close and the engine stops with the channel, in flow
// mode as in slot mode.
TEST(ClientCorePlay, AReopenWithNoClipStopsTheEngineWithTheChannel)
{
    struct Case {
        const char* name;
        std::function<void(Playing&)> reopen;
    };
    // Four commands that end in the same reopen by different ways. They are run in both flow and
    // slot mode, which makes eight rounds, each with a fresh channel.
    const std::vector<Case> cases = {
        {"channel name", [](Playing& f) { f.core->OnSetChannelName(QStringLiteral("Studio 2")); }},
        {"group info", [](Playing& f) { f.core->OnSetGroupInfo(QemCore::ChannelStateGroupInfo()); }},
        {"mode change with reload",
         [](Playing& f) { f.core->OnChangeMode(ClientCore::ModePlayOut | ClientCore::ModeClip, false, true); }},
        {"playout settings",
         [](Playing& f) {
             // The stop field is switched to a value other than the current one, so that the
             // settings handed over really differ from those in force.
             bc::PlayoutSettings playout = PAccess::Settings(*f.core).mPlayout;
             playout.mStopField = playout.mStopField == bc::PlayoutSettings::StopAuto ? bc::PlayoutSettings::StopF1
                                                                                      : bc::PlayoutSettings::StopAuto;
             f.core->OnChangePlayoutSettings(playout, true);
         }},
    };
    for (const bool flow : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (flow ? "flow mode, " : "slot mode, ") << c.name);
            Playing f(flow);
            // The case depends on there being no clip name. The engine still takes the start and
            // runs at speed 1, which is the state the reopen has to clear up.
            ASSERT_TRUE(f.core->GetPlayoutClip().GetVideoName(0).isEmpty());
            f.core->OnStartPlay();
            ASSERT_EQ(f.channel.engine.ChannelState().speed, 1.0);

            c.reopen(f);
            // Time passes before the poll, so an engine left running would show up as a moved
            // position and a speed other than 0.
            f.channel.engine.StepChannelClock(10);
            f.Poll();
            const qemtest::TestEngine::ChannelPlayState engine = f.channel.engine.ChannelState();
            EXPECT_FALSE(f.core->IsRunning());
            // The worker's stored speed is checked beside the running flag and the engine's own
            // speed, since the three are separate values that have to agree.
            EXPECT_EQ(f.core->Context().speed, 0.0);
            EXPECT_EQ(engine.speed, 0.0);
            // Still stopped once the engine's clock moves on.
            f.channel.engine.StepChannelClock(10);
            f.Poll();
            EXPECT_FALSE(f.core->IsRunning());
            EXPECT_EQ(f.channel.engine.ChannelState().position, engine.position);
        }
    }
}

TEST(ClientCorePlay, StopOfTheFirstPassOfATwoPassTransform)
{
    // The end of the first pass starts the second one from the saved clips
    // with their video off; an abort restores them and ends both passes.
    for (const bool abort : {true, false}) {
        SCOPED_TRACE(abort ? "abort" : "end of pass 1");
        Playing f;
        bc::ClipParameter saved = PresentClip("/media/b.mxf");
        // a.mxf is the clip being played in the first pass and b.mxf the one saved for later.
        // Finding b.mxf as the playout clip afterwards shows that the abort restored the saved
        // clip.
        PAccess::Playout(*f.core) = PresentClip("/media/a.mxf");
        PAccess::SetTwoPass(*f.core, saved);
        f.core->OnStop(abort, true);
        // An abort leaves pass 0, no transform running; the normal end moves on to pass 2. The
        // video flag was set to true by SetTwoPass, so true means restored and false means the
        // second pass has switched it off.
        EXPECT_EQ(PAccess::Pass(*f.core), abort ? 0 : 2);
        EXPECT_EQ(f.core->GetTranscodeClip(false).mVideoEnabled, abort);
        if (abort) {
            EXPECT_EQ(f.core->GetPlayoutClip().GetVideoName(0), QStringLiteral("/media/b.mxf"));
            EXPECT_FALSE(f.core->IsRunning());
        }
    }
}

TEST(ClientCorePlay, SpeedWithoutAClipIsOnlyStored)
{
    Playing f;
    QSignalSpy done(f.core.get(), &ClientCore::SigSetSpeedDone);
    f.Mark();
    f.core->OnSetSpeed(2.0);
    ASSERT_EQ(done.count(), 1);
    EXPECT_EQ(done.at(0).at(0).toDouble(), 2.0);
    // No request may reach the engine, yet the caller still gets its signal with the new speed,
    // 2.0.
    EXPECT_TRUE(f.Sent().empty());
}

// ---- Positioning

TEST(ClientCorePosition, GotosAndSteps)
{
    struct Case {
        const char* name;
        std::function<void(Playing&)> setUp;
        std::function<void(ClientCore&)> act;
        std::string sent;  // the goto the engine gets
    };
    // Returns a set-up step that opens the 300-frame clip with the given clip speed. The speed
    // belongs to the clip here, not to the transport.
    const auto clip = [](double speed) {
        return [speed](Playing& f) {
            bc::ClipParameter c = PresentClip("/media/long.mxf", 300);
            c.mSpeed = speed;
            f.core->OnOpenClip(c);
        };
    };
    // Opens two 100-frame clips as a list and makes the item with the given index the current one.
    // Engine frames run through the whole list: the first item covers 0 to 99 and the second 100
    // to 199.
    const auto list = [](int current) {
        return [current](Playing& f) {
            f.OpenList({"/media/a.mxf", "/media/b.mxf"});
            f.core->OnSetCurrentPlaylistClip(current, 0);
        };
    };
    // Puts the channel on field 2 of frame 10 with field stepping on. The field is set in the
    // engine's figures and reaches the worker by the poll, so the poll must come last. A step
    // forward from there goes to field 1 of frame 11.
    const auto fieldStep = [](Playing& f) {
        f.core->OnOpenClip(PresentClip("/media/a.mxf"));
        f.core->OnChangeMode(ClientCore::ModePlayOut | ClientCore::ModeClip | ClientCore::ModeFieldStep);
        qemtest::TestEngine::ChannelFigures figures = f.channel.engine.GetChannelFigures();
        f.core->OnGoto(10);
        figures.field = 2;
        f.channel.engine.SetChannelFigures(figures);
        f.Poll();
    };
    // At speed 2.0, clip frame 101 is 50.5 engine frames, sent as 51. The out point is the frame
    // just after an item: 100 for the first item of the list, and 100 + 100 = 200 for the last.
    const std::vector<Case> cases = {
        {"speed 2.0, goto 101", clip(2.0), [](ClientCore& c) { c.OnGoto(101); }, "frame=51.000000,field=0"},
        {"generic timecode without a start", clip(1.0),
         [](ClientCore& c) {
             PAccess::Settings(c).mOutput.mTimecodeType = 2;
             c.OnGotoTc(500);
         },
         "frame=0.000000,field=0"},
        {"in of the first item, on its in point", list(0), [](ClientCore& c) { c.OnGotoIn(); },
         "frame=0.000000,field=0"},
        {"out of the last item", list(1), [](ClientCore& c) { c.OnGotoOut(); }, "frame=200.000000,field=0"},
        {"out of the first item", list(0), [](ClientCore& c) { c.OnGotoOut(); }, "frame=100.000000,field=0"},
        {"field forward on field 2 of frame 10", fieldStep, [](ClientCore& c) { c.OnFieldForward(); },
         "frame=11.000000,field=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Playing f;
        c.setUp(f);
        ASSERT_TRUE(f.core->IsClipOpen());
        f.Mark();
        c.act(*f.core);
        const std::vector<std::string> sent = f.Sent();
        ASSERT_FALSE(sent.empty());
        // The last request is compared, so an action may send others before its goto.
        EXPECT_EQ(sent.back(), "#COMMAND=goto " + c.sent);
    }
}

TEST(ClientCorePosition, LeavingTheScrubBarOpensTheDropGateLater)
{
    Playing f;
    f.core->OnOpenClip(PresentClip("/media/a.mxf"));
    f.core->OnStartPlay();
    f.Mark();
    QElapsedTimer timer;
    // Started before the call, so the measured time cannot come out shorter than the real delay.
    timer.start();
    f.core->OnLeaveScrubbing(30);
    const std::vector<std::string> sent = f.Sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_NE(sent.front().find("scrubbing_abs_speed=1,"), std::string::npos) << sent.front();
    // Strictly greater than 0, because index 0 is the scrubbing option checked above: the goto has
    // to follow it.
    EXPECT_GT(f.Find("#COMMAND=goto frame=30.000000"), 0);
    const auto gateOpened = [&f] { return f.Find("#COMMAND=option dropgate=0") >= 0; };
    EXPECT_FALSE(gateOpened());
    // qWaitFor keeps the event loop running, which the delayed request needs in order to be sent.
    // The gate must still be closed when the call returns and must not open before 450 ms have
    // passed.
    EXPECT_TRUE(QTest::qWaitFor(gateOpened, 5000));
    EXPECT_GE(timer.elapsed(), 450);
}

// ---- Poll

TEST(ClientCorePoll, PositionAndTimecodeFollowThePlayingClip)
{
    Playing f;
    qemtest::TestEngine::ChannelFigures figures;
    figures.startTimecode = 25 * 3600;  // 01:00:00:00
    f.channel.engine.SetChannelFigures(figures);
    PAccess::Settings(*f.core).mOutput.mTimecodeType = 2;
    f.core->OnOpenClip(PresentClip("/media/a.mxf"));
    f.core->OnStartPlay();
    // Both spies start after the clip is open and playing, so the one signal each expects comes
    // from the poll that follows the clock step.
    QSignalSpy positions(f.core.get(), &ClientCore::SigPosition);
    QSignalSpy timecodes(f.core.get(), &ClientCore::SigTimecode);
    f.channel.engine.StepChannelClock(12);
    f.Poll();
    ASSERT_EQ(positions.count(), 1);
    EXPECT_EQ(positions.at(0).at(0).toInt(), 12);
    ASSERT_EQ(timecodes.count(), 1);
    // 25 * 3600 is 90,000 frames, one hour at 25 a second. Twelve frames on, the timecode is
    // 90,012, and taking the position 12 off again gives the offset of 90,000 checked below.
    EXPECT_EQ(timecodes.at(0).at(0).toInt(), 25 * 3600 + 12);
    // The clip starts at the generic timecode less the position.
    EXPECT_EQ(f.core->GetCoreSettings().mGenericTcOffset, 25 * 3600);
    f.Poll();  // nothing moved: no signal
    EXPECT_EQ(positions.count(), 1);
    EXPECT_EQ(timecodes.count(), 1);
}

// The content system as the metadata jobs see it: the server is known, no
// content is reported.
struct KnownServer : bc::MetadataContentSystem {
    void SendQuery(const QString&, const QDomDocument&) override {}
    QString PeerIdOf(const QString&) override { return QStringLiteral("srv"); }
    QStringList OnlineMembers(const QString&) override { return QStringList(); }
    std::shared_ptr<bc::MetadataEdit> MakeEdit(const cms::Content*, const QString&, const QString&,
                                               const bc::ClipParameter::MetadataMap&) override
    {
        return nullptr;
    }
    void Listen(bc::MetadataHandler*, bool) override {}
};

TEST(ClientCorePoll, ChunkChangeAnnouncesTheFinishedChunk)
{
    struct Case {
        int from, to;
        bool announced;
    };
    // Going from 1 to 2 finishes chunk 1, which is announced. From 0 to 1 no chunk has been
    // finished yet, and from 2 to 2 nothing has changed.
    const std::vector<Case> cases = {{0, 1, false}, {1, 2, true}, {2, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        Playing f;
        bc::ClientCoreTestPeer::Recorder(*f.core).GetMetadataHandler().SetContentSystem(std::make_shared<KnownServer>());
        // The mode is set directly, since this test needs just the poll to see an ingest channel
        // and not the work a real mode change would start.
        PAccess::SetMode(*f.core, ClientCore::ModeIngest | ClientCore::ModeClip);
        bc::ClipParameter& record = clientcoretest::WorkerState::RecordClip(*f.core);
        record.mRecordPaths = QStringList{QStringLiteral("/rec")};
        record.mRecordFileName = QStringLiteral("take_%04v");
        record.mDescriptiveMetadata.insert(QStringLiteral("Title"), QStringLiteral("News"));
        qemtest::TestEngine::ChannelFigures figures;
        figures.chunk = c.from;
        f.channel.engine.SetChannelFigures(figures);
        // The first poll makes the starting chunk known to the worker. Without it the second poll
        // would have no earlier value to compare with.
        f.Poll();
        figures.chunk = c.to;
        f.channel.engine.SetChannelFigures(figures);
        f.Poll();
        bool announced = false;
        // The file name pattern pads the chunk number to four digits, so chunk 1 gives take_0001.
        // Searching for 0001 finds the job of the finished chunk and not one for chunk 2.
        for (const bc::MetadataJob& job : bc::ClientCoreTestPeer::Recorder(*f.core).GetMetadataHandler().GetJobs())
            announced = announced || job.mPath.contains(QStringLiteral("0001"));
        EXPECT_EQ(announced, c.announced);
    }
}

// Four channels polled at once from their own threads: the one shared
// reference-lock counter (run under ThreadSanitizer) asks every fifth tick
// of all of them together.
TEST(ClientCorePoll, FourChannelsShareTheTickCountersFromTheirThreads)
{
    constexpr int kChannels = 4;
    constexpr int kTicks = 25;
    std::vector<std::unique_ptr<Playing>> channels;
    std::vector<std::unique_ptr<QThread>> threads;
    std::vector<size_t> marks;
    for (int i = 0; i < kChannels; ++i) {
        channels.emplace_back(new Playing);
        marks.push_back(channels.back()->channel.Count());
        threads.emplace_back(new QThread);
        // An object can be moved to another thread only from the thread it lives in, so this is
        // done here, before the thread starts. From then on the core is used through calls queued
        // to its own thread.
        channels.back()->core->moveToThread(threads.back().get());
        threads.back()->start();
    }
    std::atomic<int> done{0};
    for (auto& c : channels) {
        ClientCore* core = c->core.get();
        // With the core as context object the lambda is queued and runs in the core's thread. The
        // loops of the four channels thus overlap and count on the shared counter at the same
        // time.
        QMetaObject::invokeMethod(core, [core, &done] {
            for (int tick = 0; tick < kTicks; ++tick)
                PAccess::Poll(*core);
            PAccess::StopTimer(*core);
            ++done;
        });
    }
    EXPECT_TRUE(QTest::qWaitFor([&done] { return done.load() == kChannels; }, 60000));
    size_t polls = 0;
    size_t asked = 0;
    // The requests are counted once every channel has reported done. Each poll shows as a gettl
    // request, and each time the reference lock was due as a videosynclocked query.
    for (size_t i = 0; i < channels.size(); ++i)
        for (const std::string& request : channels[i]->channel.Since(marks[i])) {
            polls += request.rfind("#COMMAND=gettl", 0) == 0 ? 1 : 0;
            asked += request == "#COMMAND=query videosynclocked" ? 1 : 0;
        }
    // At least 4 * 25 = 100 polls. With exactly 100, the lock query must have been sent 20 or 21
    // times by all four channels together, whichever of them happened to hit the fifth tick.
    EXPECT_GE(polls, static_cast<size_t>(kChannels * kTicks));
    // Any run of consecutive counter values holds its share of multiples
    // of five, give or take one.
    EXPECT_GE(asked, polls / 5);
    EXPECT_LE(asked, polls / 5 + 1);
    for (size_t i = 0; i < channels.size(); ++i) {
        // The core is taken out of its unique_ptr and deleted in the thread it lives in. The
        // blocking call returns after the deletion, so quit cannot end the event loop before it
        // has run, and wait makes sure the thread has finished before its QThread object is
        // destroyed.
        ClientCore* core = channels[i]->core.release();
        QMetaObject::invokeMethod(core, [core] { delete core; }, Qt::BlockingQueuedConnection);
        threads[i]->quit();
        threads[i]->wait();
    }
}

}  // namespace
