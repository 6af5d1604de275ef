// The VTR area on a channel context of its own, without a worker: its
// RS-422 slots against the test engine on loopback, the steps of a VTR edit
// as the deck's status and position move, and what an edit sends the deck.
#include "broadcast/lib/worker/ChannelVtr.h"

#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/channel/OmekConnectionSupport.h"
#include "omek/client/OmekClient.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vtrareatest {

using bc::ChannelVtr;
namespace Mode = bc::ChannelMode;

// A VTR area on a context connected to the test engine, its output and
// input at 1080i50 (25 frames a second), its deck's preroll 2 s.
struct Deck {
    omektest::Channel channel;
    bc::ChannelContext context;
    ChannelVtr vtr{context};

    explicit Deck(bc::Mode_t mode)
    {
        clientcoretest::EnsureApp();
        context.sleep = [](int) {};
        context.omek.SetUserNameSource([] { return std::string("operator"); });
        EXPECT_TRUE(context.omek.Connect(channel.Address()));
        EXPECT_TRUE(context.omek.WithClient([&](OmekClient& c) { return c.GetRasterList(context.rasterList); }));
        for (bc::ChannelSettings* side : {&context.settings.mOutput, &context.settings.mInput}) {
            side->SetRasterList(context.rasterList);
            side->SetRaster(QStringLiteral("1080i50"));
        }
        bc::VtrDevice device;
        device.mPreroll = 2;
        device.mEditLag = 4;
        device.mTcDelay = 0;
        device.mAutoEdit = 0;
        device.mDdrMode = false;
        SetDevice(device);
        context.settings.mMode = mode;
    }
    void SetDevice(const bc::VtrDevice& device)
    {
        context.settings.mVtr.mDevices = {device};
        context.settings.mVtr.SetDeviceIndex(0);
    }
    size_t Count() { return channel.Count(); }
    std::vector<std::string> Since(size_t count) { return channel.Since(count); }
};

// Every VTR slot: the RS-422 command it sends in VTR control (none outside
// it) and the done signal it ends with in either mode.
TEST(ChannelVtr, SlotsSendTheirCommandInVtrControlOnly)
{
    enum Done { Command, Step, None };
    struct Case {
        const char* name;
        bool ddr;
        std::function<void(ChannelVtr&)> call;
        const char* request;
        Done done;
    };
    const std::vector<Case> cases = {
        {"play", false, [](ChannelVtr& v) { v.Play(); }, "#COMMAND=effect vtrplay", Command},
        {"still", false, [](ChannelVtr& v) { v.Still(); }, "#COMMAND=effect vtrjog,speed=0", Command},
        {"backward", false, [](ChannelVtr& v) { v.Backward(); }, "#COMMAND=effect vtrrewind", Command},
        {"forward", false, [](ChannelVtr& v) { v.Forward(); }, "#COMMAND=effect vtrforward", Command},
        {"eject", false, [](ChannelVtr& v) { v.Eject(); }, "#COMMAND=effect vtreject", Command},
        {"standby on", false, [](ChannelVtr& v) { v.StandbyOn(true); }, "#COMMAND=effect vtrstandbyon", Command},
        {"standby off", false, [](ChannelVtr& v) { v.StandbyOn(false); }, "#COMMAND=effect vtrstandbyoff", Command},
        {"step", false, [](ChannelVtr& v) { v.Step(2.0); }, "#COMMAND=effect vtrstepmoveto,frames=2", Step},
        {"step ddr", true, [](ChannelVtr& v) { v.Step(-1.0); }, "#COMMAND=effect vtrstepgoto,frames=-1", Step},
        {"jog", false, [](ChannelVtr& v) { v.Jog(0.5); }, "#COMMAND=effect vtrjog,speed=0.5", None},
        {"shuttle", false, [](ChannelVtr& v) { v.Shuttle(-2.0); }, "#COMMAND=effect vtrshuttle,speed=-2", None},
        {"goto", false, [](ChannelVtr& v) { v.Goto(50); }, "#COMMAND=effect vtrmoveto,timecode=00:00:02:00", None},
        {"goto ddr", true, [](ChannelVtr& v) { v.Goto(50); }, "#COMMAND=effect vtrgoto,timecode=00:00:02:00", None},
        {"move to", true, [](ChannelVtr& v) { v.Moveto(75); }, "#COMMAND=effect vtrmoveto,timecode=00:00:03:00", None},
    };
    for (const Case& c : cases) {
        for (bool vtrControl : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (vtrControl ? ", VTR control" : ", play-out"));
            Deck f(Mode::PlayOut | (vtrControl ? bc::Mode_t(Mode::VtrControl) : 0u));
            bc::VtrDevice device = f.context.settings.mVtr.GetCurrentDevice();
            device.mDdrMode = c.ddr;
            f.SetDevice(device);
            QSignalSpy command(&f.context.notices, &bc::ChannelNotices::SigVtrCommandDone);
            QSignalSpy step(&f.context.notices, &bc::ChannelNotices::SigVtrStepDone);
            const size_t before = f.Count();
            c.call(f.vtr);
            EXPECT_EQ(f.Since(before), vtrControl ? std::vector<std::string>{c.request} : std::vector<std::string>{});
            EXPECT_EQ(command.count(), c.done == Command ? 1 : 0);
            EXPECT_EQ(step.count(), c.done == Step ? 1 : 0);
        }
    }
}

// In master play-out the points follow a new play-out length, from the in
// point or to the out point by the recalculation setting; a length that did
// not change, an unset in point or a slave leave them.
TEST(ChannelVtr, PointsFollowThePlayoutLength)
{
    struct Case {
        const char* name;
        bc::Mode_t mode;
        int recalc, in, previousLength;
        int expectedIn, expectedOut;
    };
    // The play-out clip runs 300 frames; the points hold 1000 - 1200.
    const std::vector<Case> cases = {
        {"from the in point", Mode::PlayOut | Mode::Master, 1, 1000, 200, 1000, 1300},
        {"to the out point", Mode::PlayOut | Mode::Master, 0, 1000, 200, 900, 1200},
        {"same length", Mode::PlayOut | Mode::Master, 1, 1000, 300, 1000, 1200},
        {"no in point", Mode::PlayOut | Mode::Master, 1, -1, 200, -1, 1200},
        {"slave", Mode::PlayOut | Mode::Slave, 1, 1000, 200, 1000, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deck f(c.mode | Mode::VtrControl);
        f.context.settings.mInOut.mRecalcPoint = c.recalc;
        f.context.playoutClip.mVideoInpoint = 0;
        f.context.playoutClip.mVideoOutpoint = 300;
        f.vtr.SetPoints(c.in, 1200);
        QSignalSpy done(&f.context.notices, &bc::ChannelNotices::SigVtrCommandDone);
        f.vtr.AdjustInOutToLength(c.previousLength);
        EXPECT_EQ(f.vtr.GetIn(), c.expectedIn);
        EXPECT_EQ(f.vtr.GetOut(), c.expectedOut);
        EXPECT_EQ(done.count(), c.expectedIn != c.in || c.expectedOut != 1200 ? 1 : 0);
    }
}

// The follow-up of a poll in remote master auto edit, stage by stage: what
// the deck's status and position ask for, and the stage that follows. The
// in point is 1000, the preroll 2 s: the cue point 950, the start 975.
TEST(ChannelVtr, EditStepsFollowTheDeck)
{
    enum Stage { Prepared, Armed, Cued, Started, Idle };
    using Step = ChannelVtr::EditStep;
    struct Case {
        const char* name;
        bc::Mode_t mode;
        Stage stage;
        std::vector<int> status;
        std::int64_t last, position;
        bool frameMoved;
        Step step;
        bool prepared, armed, cued, started;
    };
    const bc::Mode_t playout = Mode::PlayOut | Mode::Master | Mode::AutoEdit;
    const bc::Mode_t ingest = Mode::Ingest | Mode::Master | Mode::AutoEdit;
    const std::vector<int> standby = {0, 0x80};
    const std::vector<int> playing = {0, 0x01};
    const std::vector<int> stopped = {0, 0, 0x04};
    const std::vector<Case> cases = {
        {"standby restarts the edit", playout, Prepared, standby, 0, 0, false, Step::Restart, false, false, false, false},
        {"no standby yet", playout, Prepared, playing, 0, 0, false, Step::None, true, false, false, false},
        {"ingest at the cue point", ingest, Armed, playing, 950, 950, false, Step::StartRecord, false, true, false, false},
        {"ingest still rolling", ingest, Armed, playing, 948, 951, false, Step::None, false, true, false, false},
        {"ingest far from the cue", ingest, Armed, playing, 900, 900, false, Step::None, false, true, false, false},
        {"play-out reaches the cue", playout, Armed, playing, 949, 952, false, Step::None, false, true, true, false},
        {"play-out past the start", playout, Cued, playing, 970, 980, false, Step::StartPlayout, false, true, true, false},
        {"play-out before the start", playout, Cued, playing, 960, 970, false, Step::None, false, true, true, false},
        {"play-out deck standing", playout, Cued, playing, 980, 980, false, Step::None, false, true, true, false},
        {"edit ends with the deck", playout, Started, stopped, 0, 0, false, Step::End, false, false, false, true},
        {"edit runs with the deck", playout, Started, playing, 0, 0, false, Step::None, false, false, false, true},
        {"ingest writes", ingest, Started, playing, 0, 0, true, Step::IngestRolling, false, false, false, false},
        {"ingest not yet writing", ingest, Started, playing, 0, 0, false, Step::None, false, false, false, true},
        {"nothing to follow", playout, Idle, stopped, 0, 0, true, Step::None, false, false, false, false},
        {"slave", Mode::PlayOut | Mode::Slave | Mode::AutoEdit, Prepared, standby, 0, 0, false, Step::None, true, false,
         false, false},
    };
    clientcoretest::EnsureApp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deck f(c.mode);
        f.vtr.SetPoints(1000, 1500);
        f.vtr.UpdateStatus(playing);
        switch (c.stage) {
        case Prepared:
            f.vtr.PrepareEdit();
            break;
        case Armed:
            f.vtr.ArmEdit();
            break;
        case Cued:
            f.vtr.ArmEdit();
            f.vtr.SetPosition(950);
            f.vtr.SetPosition(950);
            ASSERT_EQ(f.vtr.NextEditStep(false), Step::None);
            ASSERT_TRUE(f.vtr.IsEditCued());
            break;
        case Started:
            f.vtr.MarkEditStarted();
            break;
        case Idle:
            break;
        }
        f.vtr.UpdateStatus(c.status);
        f.vtr.SetPosition(c.last);
        f.vtr.SetPosition(c.position);
        EXPECT_EQ(f.vtr.NextEditStep(c.frameMoved), c.step);
        EXPECT_EQ(f.vtr.IsEditPrepared(), c.prepared);
        EXPECT_EQ(f.vtr.IsEditArmed(), c.armed);
        EXPECT_EQ(f.vtr.IsEditCued(), c.cued);
        EXPECT_EQ(f.vtr.IsEditStarted(), c.started);
        if (c.step == Step::IngestRolling) {
            EXPECT_TRUE(f.context.running);
            EXPECT_EQ(f.context.speed, 1.0);
        }
    }
}

// An edit to tape sends the deck its points, the preroll, the edit lag, the
// channel word and the auto edit of the device's kind, in this order.
TEST(ChannelVtr, AutoEditSendsTheDeckItsEdit)
{
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        Deck f(Mode::PlayOut | Mode::Master | Mode::AutoEdit | Mode::VtrControl);
        bc::VtrDevice device = f.context.settings.mVtr.GetCurrentDevice();
        device.mAutoEdit = kind;
        f.SetDevice(device);
        f.context.playoutClip.mVideoEnabled = true;
        f.context.playoutClip.mTimecodeEnabled = false;
        f.context.playoutClip.mAudioRouting.SetActiveOutputMask(0x3);
        f.context.playoutClip.mVideoInpoint = 0;
        f.context.playoutClip.mVideoOutpoint = 500;
        f.vtr.SetPoints(1000, 1500);
        const size_t before = f.Count();
        EXPECT_TRUE(f.vtr.SendAutoEdit());
        EXPECT_EQ(f.Since(before), (std::vector<std::string>{
                                       "#COMMAND=effect vtrinpoint,inpoint=00:00:40:00",
                                       "#COMMAND=effect vtroutpoint,outpoint=00:01:00:00",
                                       "#COMMAND=effect vtrpreroll,preroll=00:00:02:00",
                                       "#COMMAND=effect vtreditlag,editlag=4",
                                       "#COMMAND=effect vtrpreset,preset=769",
                                       kind == 0 ? "#COMMAND=effect vtrautoedit" : "#COMMAND=effect vtreditonoff",
                                   }));
    }
}

// The engine's play-out in step with the deck starts only from an armed
// edit on an open clip in play-out auto edit; then the channel runs at
// speed 1 and the edit has started. A batch ingest's record takes the
// points' length.
TEST(ChannelVtr, EditStartsOnlyFromAnArmedEdit)
{
    struct Case {
        const char* name;
        bc::Mode_t mode;
        bool armed, clipOpen, started;
    };
    const bc::Mode_t playout = Mode::PlayOut | Mode::Master | Mode::AutoEdit;
    const std::vector<Case> cases = {
        {"armed", playout, true, true, true},
        {"not armed", playout, false, true, false},
        {"no clip", playout, true, false, false},
        {"no auto edit", Mode::PlayOut | Mode::Master, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Deck f(c.mode);
        omektest::ChangeSetup(f.context.omek, [](bc::EngineSetup& s) { s.mRecordMode = s.mTranscodeMode = false; });
        f.context.clipOpen = c.clipOpen;
        f.vtr.SetPoints(1000, 1500);
        if (c.armed)
            f.vtr.ArmEdit();
        const size_t before = f.Count();
        EXPECT_EQ(f.vtr.StartEditPlayout(), c.started);
        EXPECT_EQ(f.context.running, c.started);
        EXPECT_EQ(f.vtr.IsEditStarted(), c.started);
        if (c.started) {
            EXPECT_EQ(f.context.speed, 1.0);
            EXPECT_FALSE(f.vtr.IsEditArmed());
        } else {
            EXPECT_EQ(f.Count(), before) << "nothing sent";
        }
    }
    for (bool armed : {true, false}) {
        SCOPED_TRACE(armed ? "ingest armed" : "ingest not armed");
        Deck f(Mode::Ingest | Mode::Master | Mode::AutoEdit);
        f.context.clipOpen = true;
        f.context.recordClip.mVideoOutpoint = -1;
        f.vtr.SetPoints(1000, 1500);
        if (armed)
            f.vtr.ArmEdit();
        EXPECT_EQ(f.vtr.BeginEditRecord(), armed);
        EXPECT_EQ(f.vtr.IsEditStarted(), armed);
        EXPECT_EQ(f.context.recordClip.mVideoOutpoint, armed ? 500 : -1);
    }
}

// A batch ingest cues the first item of the ingest order still offline
// (and selected, when only the selected ones are ingested).
TEST(ChannelVtr, BatchIngestCuesTheFirstItemStillOffline)
{
    struct Item {
        const char* reel;
        int in;
    };
    // Ingest order: reel A by in point (2, 3 tie by index, 0), then reel B.
    const std::vector<Item> items = {{"A", 500}, {"B", 100}, {"A", 200}, {"A", 200}};
    struct Case {
        const char* name;
        std::vector<bool> offline, selected;
        bool selectedOnly;
        int expected;
    };
    const std::vector<Case> cases = {
        {"all offline", {true, true, true, true}, {false, false, false, false}, false, 2},
        {"first ones ingested", {true, true, false, false}, {false, false, false, false}, false, 0},
        {"selected only", {true, true, true, true}, {false, true, false, false}, true, 1},
        {"selection ignored", {true, true, true, true}, {false, true, false, false}, false, 2},
        {"nothing selected", {true, true, true, true}, {false, false, false, false}, true, -1},
        {"all ingested", {false, false, false, false}, {true, true, true, true}, false, -1},
    };
    clientcoretest::EnsureApp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bc::ChannelContext context;
        ChannelVtr vtr(context);
        context.settings.mIngest.mSelectedOnly = c.selectedOnly;
        for (size_t i = 0; i < items.size(); ++i) {
            bc::ClipParameter clip;
            clip.mReel = QString::fromLatin1(items[i].reel);
            clip.mVtrInpoint = items[i].in;
            clip.mVtrOffline = c.offline[i];
            context.playlist.AppendItem(clip, false);
            context.playlist.SetSelected(static_cast<int>(i), c.selected[i]);
        }
        EXPECT_EQ(ChannelVtr::IngestOrder(context.playlist), (QVector<int>{2, 3, 0, 1}));
        EXPECT_EQ(vtr.NextIngestItem(), c.expected);
    }
}

}  // namespace vtrareatest
