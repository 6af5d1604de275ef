// The play start, the speed, a list handed to the channel, a flow clip's
// open and a newsroom's edit of the list on air through the worker's slots
// against the test engine on loopback, answered at once and answered late
// (the engine holds back its answer to one of their requests, the start
// position's goto or in and out points, the scrubbing hints, the speed, a
// clip's reload, a list's load, the preview's move, until the test lets it
// go): the engine has the same requests and the channel the same run state,
// clip, list, errors and signals either way.
#include "broadcast/lib/worker/ChannelTransport.h"
#include "testing/channel/ClientCoreTestPeer.h"
#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/channel/ClipTestSupport.h"
#include "testing/channel/HeldAnswer.h"
#include "testing/channel/PlayoutWorkerSupport.h"
#include "testing/common/TestSupport.h"
#include "testing/engine/ReplyGate.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace startspeedlateanswertest {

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
    bool openBefore = true; // the set-up leaves a clip or list open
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
        w.core->Context().playlist = NamedList("Morning", {"/media/a.mxf", "/media/b.mxf"});
    }
    w.core->OnOpenClip(PresentClip("/media/a.mxf"));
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
         [](ClientCore& c) {
             c.OnSetPlaylist(NamedList("Evening", {"/media/c.mxf", "/media/a.mxf"}));
         },
         "#COMMAND="},
        {"a list handed to a running flow list: its stop", true, kRunningFlowList,
         [](ClientCore& c) {
             c.OnSetPlaylist(NamedList("Evening", {"/media/c.mxf", "/media/a.mxf"}));
         },
         "#COMMAND=speed 0"},
    };
}

// What one call left behind.
struct Outcome {
    std::vector<std::string> requests; // since the call
    int states = 0;
    int clipChanges = 0; // SigPlayoutClipChanged
    int listChanges = 0; // SigPlaylistChanged
    int speedsDone = 0;  // SigSetSpeedDone
    bool running = false;
    double speed = -1.0;
    double clipSpeed = -1.0;
    bool clipOpen = false;
    std::int64_t stopPosition = -2;
    QString listName;
    QStringList items;
    std::vector<double> itemSpeeds;
    QStringList errors;
    bool asked = false; // the held request came
};

// The worker set up as the case asks, and its call made on this thread.
// With held set the engine holds back its answer to that exact request
// until another thread, once it came, lets it go.
Outcome Call(const Case& c, const std::string& held)
{
    Worker w(c.flow);
    c.setUp(w);
    EXPECT_EQ(w.core->IsClipOpen(), c.openBefore);
    std::shared_ptr<qemtest::ReplyGate> gate;
    if (!held.empty())
        gate = qemtest::ReplyGate::On(w.channel.engine, held);
    QSignalSpy state(w.core.get(), &ClientCore::SigState);
    QSignalSpy clip(w.core.get(), &ClientCore::SigPlayoutClipChanged);
    QSignalSpy list(w.core.get(), &ClientCore::SigPlaylistChanged);
    QSignalSpy speedDone(w.core.get(), &ClientCore::SigSetSpeedDone);
    const size_t before = w.channel.Count();
    Outcome out;
    if (gate)
        out.asked = clientcoretest::RunWithAnswerHeld(*w.core, gate, [&] { c.act(*w.core); }).asked;
    else
        c.act(*w.core);
    out.requests = w.channel.Since(before);
    out.states = state.count();
    out.clipChanges = clip.count();
    out.listChanges = list.count();
    out.speedsDone = speedDone.count();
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

// Each play start, round after round beside busy threads: answered late,
// the start ends as when the engine answers at once (running at the speed
// asked, the state told once).
TEST(StartSpeedLateAnswer, APlayStartAnsweredLateEndsAsAtOnce)
{
    RunRounds(StartCases());
    const Outcome played = Call(StartCases()[0], {});
    EXPECT_TRUE(played.running);
    EXPECT_EQ(played.speed, 1.0);
}

// The speed slot (the flow clip's speed and its playlist entry, a clip's
// reload, a running flow list's speed) and a list handed to the channel
// (its load, and the stop of a running flow list first), the same way.
TEST(StartSpeedLateAnswer, TheSpeedAndAListHandedToTheChannelAnsweredLateEndAsAtOnce)
{
    RunRounds(OtherCases());
    const Outcome entry = Call(OtherCases()[0], {});
    ASSERT_FALSE(entry.itemSpeeds.empty());
    EXPECT_EQ(entry.itemSpeeds[0], 2.0) << "the flow clip's speed reaches its playlist entry";
}

// A flow clip's open (its preview's move and its in and out points), a
// list's load and a newsroom's edit of the list on air (their in and out
// points) the same way: the clip or list open, the same errors and stop
// position.
std::vector<Case> LoadCases()
{
    const auto openFlowClip = [](ClientCore& c) { c.OnOpenClip(PresentClip("/media/b.mxf")); };
    const auto openList = [](ClientCore& c) {
        {
            c.Context().playlist = NamedList("News", {"/media/a.mxf", "/media/b.mxf"});
        }
        c.OnChangeMode(ClientCore::ModePlayOut | ClientCore::ModeList);
    };
    const auto edit = [](ClientCore& c) {
        bc::Playlist edited = c.GetPlaylist();
        edited.AppendItem(PresentClip("/media/c.mxf"), false);
        QString reason;
        EXPECT_TRUE(c.FlowUpdatePlaylist(edited, reason)) << reason.toStdString();
    };
    const auto nothing = [](Worker&) {};
    return {
        {"a flow clip's preview move", true, nothing, openFlowClip, "#COMMAND=flow cmd=7,", false},
        {"a flow clip's in and out points", true, nothing, openFlowClip, "stopatout=", false},
        {"a list load's in and out points", true, nothing, openList, "stopatout=", false},
        {"an edit's in and out points", true, kFlowList, edit, "stopatout="},
    };
}

TEST(StartSpeedLateAnswer, AFlowClipsOpenAListsLoadAndAnEditAnsweredLateEndAsAtOnce)
{
    BusyThreads busy;
    for (const Case& c : LoadCases()) {
        SCOPED_TRACE(c.name);
        const Outcome atOnce = Call(c, {});
        EXPECT_TRUE(atOnce.clipOpen);
        const std::string held = FirstHeld(atOnce.requests, c.held);
        ASSERT_FALSE(held.empty()) << "no such request:\n" << Joined(atOnce.requests);
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(testing::Message() << "round " << round);
            ExpectSame(Call(c, held), atOnce);
        }
    }
}

} // namespace startspeedlateanswertest
