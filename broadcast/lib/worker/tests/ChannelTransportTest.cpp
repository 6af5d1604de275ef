// The transport area on a channel context of its own, without a worker:
// play started against the test engine on loopback, the stop position and
// the scrub follow-up, the position the poll's figures give, and the field
// a goto asks for.
#include "broadcast/lib/worker/ChannelTransport.h"

#include "testing/channel/ClipTestSupport.h"
#include "testing/channel/ClientCoreTestSupport.h"
#include "omek/client/OmekTlParameters.h"
#include "omek/client/OmekClient.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A named namespace: the unity build joins this file with others.
namespace transporttest {

using bc::ChannelTransport;
using bc::ClientCore;

// The poll's figures as a tick leaves them: last's figures become the last
// tick's, then now's are this tick's.
void SetPollFigures(bc::ChannelPoll& poll, const OmekTlParameters& last, const OmekTlParameters& now)
{
    poll.TakeTimeline(last);
    poll.EndTick(-1);
    poll.TakeTimeline(now);
}

// The poll as a tick at flat frame frame leaves it.
void SetLastFlatFrame(bc::ChannelPoll& poll, int frame)
{
    OmekTlParameters last;
    last.flatFrame = frame;
    SetPollFigures(poll, last, last);
}

using cliptest::PresentClip;

// A context in play-out of a 100-frame clip, its poll and transport areas;
// connected to the test engine when asked, with the output at 1080i50 of
// the engine's raster list. Waits are recorded, not slept.
struct Area {
    explicit Area(bool connect = true)
    {
        clientcoretest::EnsureApp();
        context.sleep = [this](int ms) { sleeps.push_back(ms); };
        context.settings.mMode = ClientCore::EffectiveMode(ClientCore::ModePlayOut | ClientCore::ModeClip);
        context.playoutClip = PresentClip("/media/a.mxf");
        context.clipOpen = true;
        if (!connect)
            return;
        context.omek.SetUserNameSource([] { return std::string("operator"); });
        EXPECT_TRUE(context.omek.Connect(channel.Address()));
        EXPECT_TRUE(context.omek.WithClient([&](OmekClient& c) { return c.GetRasterList(context.rasterList); }));
        context.settings.mOutput.SetRasterList(context.rasterList);
        context.settings.mOutput.SetRaster(QStringLiteral("1080i50"));
        omektest::ChangeSetup(context.omek, [](bc::EngineSetup& s) {
            s.mRecordMode = false;
            s.mTranscodeMode = false;
            s.mFlowMode = false;
        });
    }
    void SetMode(bc::Mode_t mode) { context.settings.mMode = ClientCore::EffectiveMode(mode); }
    void Mark() { mark = channel.Count(); }
    std::vector<std::string> Sent() { return channel.Since(mark); }
    int Find(const std::string& text)
    {
        const std::vector<std::string> sent = Sent();
        for (size_t i = 0; i < sent.size(); ++i)
            if (sent[i].rfind(text, 0) == 0)
                return static_cast<int>(i);
        return -1;
    }

    omektest::Channel channel;
    bc::ChannelContext context;
    bc::ChannelPoll poll{context};
    ChannelTransport transport{context, poll};
    std::vector<int> sleeps;
    size_t mark = 0;
};

TEST(ChannelTransport, StartPlayFailsOnlyWhenTheEngineRefusesTheSpeed)
{
    struct Case {
        const char* name;
        bc::Mode_t mode;
        int at; // the clip's frame before play
        bool refuseSpeed;
        bool result;
        bool running;
        int seek; // the goto sent before the speed; -1: none
        bool speedSent;
    };
    const bc::Mode_t clip = ClientCore::ModePlayOut | ClientCore::ModeClip;
    const std::vector<Case> cases = {
        {"inside the clip", clip, 40, false, true, true, -1, true},
        {"at the last frame: back to the in point", clip, 99, false, true, true, 0, true},
        {"speed refused", clip, 40, true, false, false, -1, true},
        // Under MOS control play cannot start at the clip's last frame: no
        // failure, nothing sent, nothing runs.
        {"MOS control at the last frame", clip | ClientCore::ModeMosControl, 99, false, true, false, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Area f;
        f.SetMode(c.mode);
        f.context.playoutClip.mFrame = c.at;
        // The engine's range is the clip's, as a load leaves it.
        f.transport.ApplyInOut();
        if (c.refuseSpeed)
            f.channel.engine.SetCommandWord("#COMMAND=speed", [](qemtest::EngineSession& session, const std::string&) {
                session.Fail(" refused");
            });
        f.transport.SetStopPosition(12);
        QSignalSpy state(&f.context.notices, &bc::ChannelNotices::SigState);
        f.Mark();
        EXPECT_EQ(f.transport.StartPlay(1.0), c.result);
        EXPECT_EQ(f.context.running, c.running);
        EXPECT_EQ(state.count(), c.running ? 1 : 0);
        // A play forgets where a stop went back to; its seek is the new one.
        EXPECT_EQ(f.transport.GetStopPosition(), c.seek);
        const int speed = f.Find("#COMMAND=speed 1");
        EXPECT_EQ(speed >= 0, c.speedSent);
        const int seek = f.Find("#COMMAND=goto frame=");
        if (c.seek < 0) {
            EXPECT_EQ(seek, -1);
        } else {
            ASSERT_GE(seek, 0);
            EXPECT_LT(seek, speed);
            EXPECT_EQ(f.Sent()[static_cast<size_t>(seek)],
                      "#COMMAND=goto frame=" + std::to_string(c.seek) + ".000000,field=0");
        }
    }
}

TEST(ChannelTransport, StopPositionIsReachedOrFollowsTheRest)
{
    struct Case {
        const char* name;
        int position;
        bool running;
        std::int64_t expected;
    };
    // The poll last stood on frame 33; a goto asked for frame 20.
    const std::vector<Case> cases = {
        {"running, not yet there", 10, true, 20},
        {"running, reached", 20, true, -1},
        {"at rest elsewhere: the rest position", 10, false, 33},
        {"at rest, reached: the rest position", 20, false, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Area f(false);
        SetLastFlatFrame(f.poll, 33);
        f.transport.SetStopPosition(20);
        f.context.position = c.position;
        f.context.running = c.running;
        f.transport.UpdateTimecode(-1);
        EXPECT_EQ(f.transport.GetStopPosition(), c.expected);
    }
}

TEST(ChannelTransport, AScrubFollowUpHoldsTheStopPositionForASecond)
{
    Area f;
    SetLastFlatFrame(f.poll, 33);
    f.context.position = 10;
    QSignalSpy gotos(&f.context.notices, &bc::ChannelNotices::SigGotoDone);
    QElapsedTimer timer;
    timer.start();
    f.transport.LeaveScrubbing(30);
    ASSERT_EQ(gotos.count(), 1);
    EXPECT_EQ(gotos.at(0).at(0).toInt(), 30);
    EXPECT_TRUE(f.transport.IsScrubFollowUp());
    // While the scrubbed picture settles the rest does not move the stop
    // position the goto set.
    f.transport.UpdateTimecode(-1);
    EXPECT_EQ(f.transport.GetStopPosition(), 30);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.transport.IsScrubFollowUp(); }, 5000));
    EXPECT_GE(timer.elapsed(), 950);
    f.transport.UpdateTimecode(-1);
    EXPECT_EQ(f.transport.GetStopPosition(), 33);
    // Entering the scrub bar again ends a pending follow-up at once.
    f.transport.LeaveScrubbing(40);
    f.transport.EnterScrubbing();
    EXPECT_FALSE(f.transport.IsScrubFollowUp());
}

TEST(ChannelTransport, PositionFromThePollsFigures)
{
    struct Case {
        const char* name;
        bc::Mode_t mode;
        bool flow;
        std::int64_t clipId;
        int frameId;
        OmekFlowUid flowUid;
        double flowPosition;
        int position; // the channel's position afterwards
        int current;  // the playlist's current index afterwards (list mode)
        int entryChanges;
    };
    const bc::Mode_t clip = ClientCore::ModePlayOut | ClientCore::ModeClip;
    const bc::Mode_t list = ClientCore::ModePlayOut | ClientCore::ModeList;
    const std::vector<Case> cases = {
        {"clip on its frame", clip, false, 1, 42, -1, -1.0, 42, -1, 0},
        {"clip passed: on its end", clip, false, 2, 7, -1, -1.0, 100, -1, 0},
        {"ingest: the engine's frame", ClientCore::ModeIngest, false, 1, 42, -1, -1.0, 42, -1, 0},
        {"list on its second entry", list, false, 2, 5, -1, -1.0, 105, 1, 1},
        {"list, clip id outside the list", list, false, 9, 5, -1, -1.0, 105, 0, 0},
        {"flow clip on its black item: on its end", clip, true, 1, 3, 8, 0.0, 100, -1, 0},
        {"flow list in its second item", list, true, 1, 3, 12, 30.0, 130, 1, 1},
        {"flow list on the first item's black", list, true, 1, 3, 18, 0.0, 100, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Area f(false);
        f.SetMode(c.mode);
        f.context.playoutClip.mFlowUid = 7;
        f.context.playoutClip.mBlackFlowUid = 8;
        bc::Playlist& playlist = f.context.playlist;
        playlist.AppendItem(PresentClip("/media/a.mxf"), false);
        playlist.AppendItem(PresentClip("/media/b.mxf"), false);
        playlist.GetItem(0)->mFlowUid = 11;
        playlist.GetItem(0)->mBlackFlowUid = 18;
        playlist.GetItem(1)->mFlowUid = 12;
        playlist.SetCurrentIndex(0);
        OmekTlParameters last;
        last.flowUid = OmekFlowUid(11);
        OmekTlParameters now;
        now.clipId = c.clipId;
        now.frameId = c.frameId;
        now.flatFrame = c.position;
        now.flowUid = c.flowUid;
        now.flowPosition = c.flowPosition;
        SetPollFigures(f.poll, last, now);
        // Another entry plays: the play-out clip is told first.
        QSignalSpy entry(&f.context.notices, &bc::ChannelNotices::SigPlayoutClipChanged);
        if (c.flow)
            f.transport.TrackFlowPosition();
        else
            f.transport.TrackClipPosition();
        EXPECT_EQ(f.context.position, c.position);
        if (c.current >= 0) {
            EXPECT_EQ(playlist.GetCurrentIndex(), c.current);
        }
        EXPECT_EQ(entry.count(), c.entryChanges);
        if (c.flow) {
            EXPECT_EQ(f.poll.FlatFrame(), c.position); // a step starts from here
        }
    }
}

TEST(ChannelTransport, GotoFieldByModeAndRaster)
{
    struct Case {
        const char* name;
        bc::Mode_t mode;
        const char* raster;
        int asked;
        int field;
    };
    const bc::Mode_t step = ClientCore::ModePlayOut | ClientCore::ModeClip | ClientCore::ModeFieldStep;
    const std::vector<Case> cases = {
        {"field step, interlaced, field 2", step, "1080i50", 2, 2},
        {"field step, interlaced, no field", step, "1080i50", 0, 1},
        {"field step, interlaced, field 5", step, "1080i50", 5, 1},
        {"field step, progressive", step, "720p50", 2, 0},
        {"no field step", ClientCore::ModePlayOut | ClientCore::ModeClip, "1080i50", 2, 0},
        {"field step in ingest", ClientCore::ModeIngest | ClientCore::ModeFieldStep, "1080i50", 2, 0},
    };
    Area f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.SetMode(c.mode);
        f.context.settings.mOutput.SetRaster(QString::fromUtf8(c.raster));
        EXPECT_EQ(f.transport.GetStepField(c.asked), c.field);
    }
    // The goto carries it.
    f.SetMode(step);
    f.context.settings.mOutput.SetRaster(QStringLiteral("1080i50"));
    f.Mark();
    f.transport.GotoFrame(10, 2);
    ASSERT_FALSE(f.Sent().empty());
    EXPECT_EQ(f.Sent().back(), "#COMMAND=goto frame=10.000000,field=2");
}

}  // namespace transporttest
