// The play start, the speed and a list handed to the channel, and the
// worker's lock, through the worker's slots against the test engine on
// loopback: while the engine holds back its answer to one of their requests
// (the start position's goto or in and out points, the scrubbing hints, the
// speed, a clip's reload, a list's load), another thread takes the worker's
// lock at once; once the engine answers, the engine has the same requests
// and the channel the same run state, clip, list and signals as when it
// answers at once. A start whose channel was stopped, or given another
// clip, while the engine took the speed halts the engine again (logged); a
// newer start meanwhile stands. The play-out area's preview move and in and
// out points on their own steps leave the lock free as well.
#include "broadcast/lib/worker/ChannelPlayout.h"
#include "broadcast/lib/worker/ChannelPoll.h"
#include "broadcast/lib/worker/ChannelTransport.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/channel/ChannelAreasSupport.h"
#include "testing/channel/ClientCoreTestPeer.h"
#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/channel/PlayoutWorkerSupport.h"
#include "testing/common/TestSupport.h"
#include "testing/channel/ClipTestSupport.h"
#include "testing/engine/ReplyGate.h"

#include <QMutexLocker>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace startspeedlocktest {

using bc::ClientCore;
using bc::ClientCoreTestPeer;
using cliptest::PresentClip;

using Worker = clientcoretest::PlayoutWorker;

bc::Playlist NamedList(const char* name, const std::vector<const char*>& paths)
{
    bc::Playlist list;
    list.SetName(QString::fromUtf8(name));
    for (const char* path : paths)
        list.AppendItem(PresentClip(path), false);
    return list;
}

// What the channel was set up for, the user's call on it, and a part of the
// request whose answer the engine holds back.
struct Case {
    const char* name;
    bool flow;
    std::function<void(Worker&)> setUp;
    std::function<void(ClientCore&)> act;
    const char* held;
};

const auto kClip = [](Worker& w) { w.core->OnOpenClip(PresentClip("/media/long.mxf", 300)); };
const auto kClipAtItsEnd = [](Worker& w) {
    w.core->OnOpenClip(PresentClip("/media/long.mxf", 300));
    w.core->OnGoto(299);
    w.Poll();
};
const auto kFlowList = [](Worker& w) { w.OpenList({"/media/a.mxf", "/media/b.mxf"}); };
const auto kMosList = [](Worker& w) { w.OpenList({"/media/a.mxf", "/media/b.mxf"}, ClientCore::ModeMosControl); };
const auto kLoopList = [](Worker& w) { w.OpenList({"/media/a.mxf", "/media/b.mxf"}, ClientCore::ModeLoop); };
const auto kRunningFlowList = [](Worker& w) {
    w.OpenList({"/media/a.mxf", "/media/b.mxf"});
    w.core->OnStartPlay();
};
// A flow clip opened from the first item of a list.
const auto kFlowClipOfAList = [](Worker& w) {
    {
        QMutexLocker lock(&w.core->Context().mutex);
        w.core->Context().playlist = NamedList("Morning", {"/media/a.mxf", "/media/b.mxf"});
    }
    w.core->OnOpenClip(PresentClip("/media/a.mxf"));
    QMutexLocker lock(&w.core->Context().mutex);
    w.core->Context().playlist.SetCurrentIndex(0);
};
const auto kPlay = [](ClientCore& c) { c.OnStartPlay(); };
const auto kPlayBackwards = [](ClientCore& c) { c.OnStartPlayBackwards(); };
const auto kSpeed = [](ClientCore& c) { c.OnSetSpeed(2.0); };

std::vector<Case> StartCases()
{
    return {
        {"play in a clip", false, kClip, kPlay, "#COMMAND=speed 1"},
        {"play at a clip's end: back to its in, the goto", false, kClipAtItsEnd, kPlay, "#COMMAND=goto "},
        {"play at a clip's end: back to its in, the speed", false, kClipAtItsEnd, kPlay, "#COMMAND=speed 1"},
        {"play backwards at a clip's start", false, kClip, kPlayBackwards, "#COMMAND=speed -1"},
        {"play a flow list", true, kFlowList, kPlay, "#COMMAND=speed 1"},
        {"play under MOS control: the in and out points", true, kMosList, kPlay, "stopatout="},
        {"play under MOS control: the speed", true, kMosList, kPlay, "#COMMAND=speed 1"},
        {"play a looping list", false, kLoopList, kPlay, "#COMMAND=speed 1"},
    };
}

std::vector<Case> OtherCases()
{
    return {
        {"speed of a flow clip", true, kFlowClipOfAList, kSpeed, ",speed=2.000000"},
        {"speed of a clip: its reload", false, kClip, kSpeed, "#COMMAND=speed"},
        {"speed of a running flow list", true, kRunningFlowList, kSpeed, "#COMMAND=speed 2"},
        {"a list handed to list play-out", false, kFlowList,
         [](ClientCore& c) { c.OnSetPlaylist(NamedList("Evening", {"/media/c.mxf", "/media/a.mxf"})); },
         "#COMMAND="},
        {"a list handed to a running flow list: its stop", true, kRunningFlowList,
         [](ClientCore& c) { c.OnSetPlaylist(NamedList("Evening", {"/media/c.mxf", "/media/a.mxf"})); },
         "#COMMAND=speed 0"},
    };
}

// What one call left behind.
struct Outcome {
    std::vector<std::string> requests;  // since the call
    int states = 0;
    int clipChanges = 0;     // SigPlayoutClipChanged
    int listChanges = 0;     // SigPlaylistChanged
    int speedsDone = 0;      // SigSetSpeedDone
    bool running = false;
    double speed = -1.0;
    double clipSpeed = -1.0;
    bool clipOpen = false;
    std::int64_t stopPosition = -2;
    QString listName;
    QStringList items;
    std::vector<double> itemSpeeds;
    QStringList errors;
    bool asked = false;    // the held request came
    bool lockFree = true;  // another thread took the lock while the engine held the answer
};

// The worker set up as the case asks, and its call made on this thread.
// With held set the engine holds back its answer to that exact request
// while another thread takes the worker's lock and makes change under it.
Outcome Call(const Case& c, const std::string& held, const std::function<void(Worker&)>& change = {})
{
    Worker w(c.flow);
    c.setUp(w);
    EXPECT_TRUE(w.core->IsClipOpen());
    std::shared_ptr<qemtest::ReplyGate> gate;
    if (!held.empty()) {
        gate = qemtest::ReplyGate::On(w.channel.engine, held);
        gate->Arm();
    }
    QSignalSpy state(w.core.get(), &ClientCore::SigState);
    QSignalSpy clip(w.core.get(), &ClientCore::SigPlayoutClipChanged);
    QSignalSpy list(w.core.get(), &ClientCore::SigPlaylistChanged);
    QSignalSpy speedDone(w.core.get(), &ClientCore::SigSetSpeedDone);
    const size_t before = w.channel.Count();
    Outcome out;
    std::thread other;
    if (gate)
        other = std::thread([&] {
            out.asked = gate->WaitAsked();
            bc::ChannelContext& context = w.core->Context();
            out.lockFree = out.asked && context.mutex.tryLock(50);
            if (out.lockFree) {
                if (change)
                    change(w);
                context.mutex.unlock();
            }
            gate->Release();
        });
    c.act(*w.core);
    if (other.joinable())
        other.join();
    out.requests = w.channel.Since(before);
    out.states = state.count();
    out.clipChanges = clip.count();
    out.listChanges = list.count();
    out.speedsDone = speedDone.count();
    QMutexLocker lock(&w.core->Context().mutex);
    const bc::ChannelContext& context = w.core->Context();
    out.running = context.running;
    out.speed = context.speed;
    out.clipSpeed = context.playoutClip.mSpeed;
    out.clipOpen = context.clipOpen;
    out.stopPosition = ClientCoreTestPeer::Transport(*w.core).GetStopPosition();
    out.listName = context.playlist.GetName();
    for (const bc::PlaylistItem& item : context.playlist.mItems) {
        out.items << item.mClip.mClipName;
        out.itemSpeeds.push_back(item.mClip.mSpeed);
    }
    for (const QemCore::Message& message : context.playlist.GetMessages())
        out.errors << QString::fromStdString(message.GetText());
    return out;
}

// The first request of a call that holds part.
std::string FirstHeld(const std::vector<std::string>& requests, const char* part)
{
    for (const std::string& request : requests)
        if (request.find(part) != std::string::npos)
            return request;
    return {};
}

std::string Joined(const std::vector<std::string>& requests)
{
    std::string text;
    for (const std::string& request : requests)
        text += request + "\n";
    return text;
}

using BusyThreads = qemtest::SpinningThreads;

void ExpectSame(const Outcome& late, const Outcome& atOnce)
{
    EXPECT_TRUE(late.asked) << "the held request never reached the engine";
    EXPECT_TRUE(late.lockFree) << "another thread waited for the lock while the engine held the answer";
    EXPECT_EQ(late.requests, atOnce.requests) << Joined(late.requests);
    EXPECT_EQ(late.states, atOnce.states);
    EXPECT_EQ(late.clipChanges, atOnce.clipChanges);
    EXPECT_EQ(late.listChanges, atOnce.listChanges);
    EXPECT_EQ(late.speedsDone, atOnce.speedsDone);
    EXPECT_EQ(late.running, atOnce.running);
    EXPECT_EQ(late.speed, atOnce.speed);
    EXPECT_EQ(late.clipSpeed, atOnce.clipSpeed);
    EXPECT_EQ(late.clipOpen, atOnce.clipOpen);
    EXPECT_EQ(late.stopPosition, atOnce.stopPosition);
    EXPECT_EQ(late.listName, atOnce.listName);
    EXPECT_EQ(late.items, atOnce.items);
    EXPECT_EQ(late.itemSpeeds, atOnce.itemSpeeds);
    EXPECT_EQ(late.errors, atOnce.errors);
}

void RunRounds(const std::vector<Case>& cases)
{
    BusyThreads busy;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome atOnce = Call(c, {});
        const std::string held = FirstHeld(atOnce.requests, c.held);
        ASSERT_FALSE(held.empty()) << "the call sent no such request:\n" << Joined(atOnce.requests);
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(testing::Message() << "round " << round);
            ExpectSame(Call(c, held), atOnce);
        }
    }
}

// Each play start, round after round beside busy threads: the lock is free
// while the engine holds the answer, and the start ends as when the engine
// answers at once (running at the speed asked, the state told once).
TEST(ClientCoreStartSpeedLock, APlayStartWhoseAnswerIsHeldLeavesTheLockFreeAndEndsAsAtOnce)
{
    RunRounds(StartCases());
    const Outcome played = Call(StartCases()[0], {});
    EXPECT_TRUE(played.running);
    EXPECT_EQ(played.speed, 1.0);
}

// The speed slot (the flow clip's speed and its playlist entry, a clip's
// reload, a running flow list's speed) and a list handed to the channel
// (its load, and the stop of a running flow list first), the same way.
TEST(ClientCoreStartSpeedLock, TheSpeedAndAListHandedToTheChannelLeaveTheLockFreeAndEndAsAtOnce)
{
    RunRounds(OtherCases());
    const Outcome entry = Call(OtherCases()[0], {});
    ASSERT_FALSE(entry.itemSpeeds.empty());
    EXPECT_EQ(entry.itemSpeeds[0], 2.0) << "the flow clip's speed reaches its playlist entry";
}

// The channel changes while the engine holds the answer to the play start's
// speed (or to its start position's goto): the run state ends as what the
// engine does, and the reason is logged.
TEST(ClientCoreStartSpeedLock, AChannelChangedWhileTheStartIsHeldEndsAsTheEngineRuns)
{
    struct Change {
        const char* name;
        Case call;
        std::function<void(Worker&)> change;
        const char* log;
        bool halted;  // the engine halted again after the start
        bool speedSent;
        bool running;
        double speed;
    };
    const std::vector<Case> starts = StartCases();
    const auto stop = [](Worker& w) { ClientCoreTestPeer::Playout(*w.core).MarkStopped(); };
    const auto otherClip = [](Worker& w) { w.core->Context().playoutClip = PresentClip("/media/c.mxf"); };
    // What a newer start's own answer leaves.
    const auto newerStart = [](Worker& w) {
        bc::ChannelContext& context = w.core->Context();
        context.running = true;
        context.speed = -1.0;
        ++context.runGeneration;
    };
    const std::vector<Change> changes = {
        {"a stop while the engine took the speed", starts[0], stop, "the engine is halted again", true, true, false,
         0.0},
        {"another clip while the engine took the speed", starts[0], otherClip, "the engine is halted again", true,
         true, false, 0.0},
        {"a stop while a flow list's speed was held", starts[4], stop, "the engine is halted again", true, true,
         false, 0.0},
        {"a newer start while the engine took the speed", starts[0], newerStart, "a newer run command came", false,
         true, true, -1.0},
        {"another clip while the engine went to the start position", starts[1], otherClip,
         "play does not start", false, false, false, 0.0},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        const Outcome atOnce = Call(c.call, {});
        const std::string held = FirstHeld(atOnce.requests, c.call.held);
        ASSERT_FALSE(held.empty());
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(testing::Message() << "round " << round);
            QemLog::Capture log;
            const Outcome changed = Call(c.call, held, c.change);
            EXPECT_TRUE(changed.lockFree);
            EXPECT_TRUE(log.HasPart(c.log)) << c.log;
            EXPECT_EQ(changed.running, c.running);
            EXPECT_EQ(changed.speed, c.speed);
            // The requests up to the held one, as at once; then the halt's
            // hints and speed, or nothing.
            std::vector<std::string> expected(
                atOnce.requests.begin(), std::find(atOnce.requests.begin(), atOnce.requests.end(), held) + 1);
            EXPECT_EQ(expected.back().rfind("#COMMAND=speed ", 0) == 0, c.speedSent);
            if (c.halted) {
                // The stop's hints, then speed 0 without loop.
                ASSERT_EQ(changed.requests.size(), expected.size() + 3) << Joined(changed.requests);
                const auto halt = changed.requests.begin() + static_cast<long>(expected.size());
                EXPECT_EQ(std::vector<std::string>(changed.requests.begin(), halt), expected);
                EXPECT_NE(halt[0].find("scrubbing_is_continuous_play=0"), std::string::npos) << halt[0];
                EXPECT_EQ(halt[1], "#COMMAND=loop 0");
                EXPECT_EQ(halt[2], "#COMMAND=speed 0");
            } else {
                EXPECT_EQ(changed.requests, expected) << Joined(changed.requests);
            }
        }
    }
}

// The flow clip's speed held while another clip came: the playlist entry
// keeps what it was instead of taking the other clip (logged).
TEST(ClientCoreStartSpeedLock, AFlowClipsSpeedHeldAcrossAnotherClipLeavesItsEntry)
{
    const Case speed = OtherCases()[0];
    const Outcome atOnce = Call(speed, {});
    const std::string held = FirstHeld(atOnce.requests, speed.held);
    ASSERT_FALSE(held.empty());
    QemLog::Capture log;
    const Outcome changed =
        Call(speed, held, [](Worker& w) { w.core->Context().playoutClip = PresentClip("/media/c.mxf"); });
    EXPECT_TRUE(changed.lockFree);
    EXPECT_TRUE(log.HasPart("the playlist entry is not updated"));
    EXPECT_EQ(changed.requests, atOnce.requests);
    EXPECT_EQ(changed.items, (QStringList{QStringLiteral("/media/a.mxf"), QStringLiteral("/media/b.mxf")}));
    ASSERT_EQ(changed.itemSpeeds.size(), 2u);
    EXPECT_EQ(changed.itemSpeeds[0], 1.0);
    EXPECT_EQ(changed.speedsDone, 1);
}

// ---- The play-out area on its own steps: the preview's move in flow clip
// play-out, and the in and out points where no two-half step is given.

// A play-out area whose preview moves with the transport's goto and whose
// in and out points go through the transport's one-call step only.
struct Area : channelareastest::PlayoutArea {
    bc::ChannelTransport transport{ctx, poll};

    Area()
    {
        bc::ChannelPlayout::Steps steps;
        steps.scanClip = [this](bc::ClipParameter& clip) { return ScanOnEngine(clip); };
        steps.movePreview = [this](int frame, int field) { transport.GotoFrame(frame, field); };
        steps.applyInOut = [this](int position) { transport.ApplyInOut(position); };
        playout.SetSteps(steps);
    }
    void SetList(const std::vector<const char*>& paths)
    {
        QMutexLocker lock(&ctx.mutex);
        ctx.playlist.Clear();
        ctx.playlist.SetName(QStringLiteral("News"));
        for (const char* path : paths)
            ctx.playlist.AppendItem(channelareastest::ListClip(path), false);
    }
    void SetClipMode()
    {
        QMutexLocker lock(&ctx.mutex);
        ctx.settings.mMode = bc::ChannelContext::EffectiveMode(bc::ChannelMode::PlayOut | bc::ChannelMode::Clip);
        ctx.playoutClip = channelareastest::ListClip("/media/b.mxf");
    }
};

struct AreaOutcome {
    std::vector<std::string> requests;
    bool result = false;
    bool clipOpen = false;
    QStringList errors;
    std::int64_t stopPosition = -2;
    bool asked = false;
    bool lockFree = true;
};

struct AreaCase {
    const char* name;
    std::function<void(Area&)> setUp;
    std::function<bool(Area&)> act;
    const char* held;
};

std::vector<AreaCase> AreaCases()
{
    const auto list = [](Area& a) { a.SetList({"/media/a.mxf", "/media/b.mxf"}); };
    const auto loadedList = [](Area& a) {
        a.SetList({"/media/a.mxf", "/media/b.mxf"});
        a.playout.ActivatePlaylist(false);
    };
    const auto clip = [](Area& a) { a.SetClipMode(); };
    const auto activate = [](Area& a) { return a.playout.ActivatePlayout(); };
    return {
        {"a flow clip's preview move", clip, activate, "#COMMAND=flow cmd=7,"},
        {"a flow clip's in and out points", clip, activate, "stopatout="},
        {"a list load's in and out points", list,
         [](Area& a) { return a.playout.ActivatePlaylist(false); },
         "stopatout="},
        {"an edit's in and out points", loadedList,
         [](Area& a) {
             bc::Playlist edit = a.ctx.playlist;
             edit.AppendItem(channelareastest::ListClip("/media/c.mxf"), false);
             a.ctx.playlist = edit;
             return a.playout.ActivatePlaylist(false);
         },
         "stopatout="},
    };
}

AreaOutcome AreaCall(const AreaCase& c, const std::string& held, const std::function<void(Area&)>& change = {})
{
    Area a;
    c.setUp(a);
    std::shared_ptr<qemtest::ReplyGate> gate;
    if (!held.empty()) {
        gate = qemtest::ReplyGate::On(a.engine, held);
        gate->Arm();
    }
    const size_t before = a.engine.Requests().size();
    AreaOutcome out;
    std::thread other;
    if (gate)
        other = std::thread([&] {
            out.asked = gate->WaitAsked();
            out.lockFree = out.asked && a.ctx.mutex.tryLock(50);
            if (out.lockFree) {
                if (change)
                    change(a);
                a.ctx.mutex.unlock();
            }
            gate->Release();
        });
    out.result = c.act(a);
    if (other.joinable())
        other.join();
    const std::vector<std::string> requests = a.engine.Requests();
    out.requests.assign(requests.begin() + static_cast<long>(before), requests.end());
    QMutexLocker lock(&a.ctx.mutex);
    out.clipOpen = a.ctx.clipOpen;
    out.stopPosition = a.transport.GetStopPosition();
    for (const QemCore::Message& message : a.ctx.playlist.GetMessages())
        out.errors << QString::fromStdString(message.GetText());
    return out;
}

// The preview's move and the one-call in and out points, round after round
// beside busy threads: the lock is free while the engine holds the answer,
// and the load ends as when it answers at once.
TEST(ClientCoreStartSpeedLock, ThePlayoutAreasPreviewMoveAndInOutStepLeaveTheLockFree)
{
    BusyThreads busy;
    for (const AreaCase& c : AreaCases()) {
        SCOPED_TRACE(c.name);
        const AreaOutcome atOnce = AreaCall(c, {});
        EXPECT_TRUE(atOnce.result);
        const std::string held = FirstHeld(atOnce.requests, c.held);
        ASSERT_FALSE(held.empty()) << "no such request:\n" << Joined(atOnce.requests);
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(testing::Message() << "round " << round);
            const AreaOutcome late = AreaCall(c, held);
            EXPECT_TRUE(late.asked);
            EXPECT_TRUE(late.lockFree) << "another thread waited for the lock while the engine held the answer";
            EXPECT_EQ(late.result, atOnce.result);
            EXPECT_EQ(late.requests, atOnce.requests) << Joined(late.requests);
            EXPECT_EQ(late.clipOpen, atOnce.clipOpen);
            EXPECT_EQ(late.errors, atOnce.errors);
            EXPECT_EQ(late.stopPosition, atOnce.stopPosition);
        }
    }
}

// Another clip while the engine held the preview's move: the goto's answer
// and the old clip's in and out points are dropped (logged).
TEST(ClientCoreStartSpeedLock, AnotherClipWhileThePreviewMovesSendsNoPointsForTheOldOne)
{
    const AreaCase move = AreaCases()[0];
    const AreaOutcome atOnce = AreaCall(move, {});
    const std::string held = FirstHeld(atOnce.requests, move.held);
    ASSERT_FALSE(held.empty());
    QemLog::Capture log;
    const AreaOutcome changed =
        AreaCall(move, held, [](Area& a) { a.ctx.playoutClip = channelareastest::ListClip("/media/c.mxf"); });
    EXPECT_TRUE(changed.lockFree);
    EXPECT_FALSE(changed.result);
    EXPECT_TRUE(log.HasPart("the play-out clip changed while the engine moved its preview"));
    EXPECT_TRUE(log.HasPart("the channel changed while the engine went to frame "));
    ASSERT_FALSE(changed.requests.empty());
    EXPECT_EQ(changed.requests.back(), held) << Joined(changed.requests);
    EXPECT_LT(changed.requests.size(), atOnce.requests.size());
}

}  // namespace startspeedlocktest
