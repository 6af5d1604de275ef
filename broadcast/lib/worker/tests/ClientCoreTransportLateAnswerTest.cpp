// The transport's gotos, steps and other engine commands through the
// worker's slots against the test engine on loopback, answered at once and
// answered late (the engine holds back its answer to the goto, or to the
// command's request, until the test lets it go): the engine has the same
// requests and the channel the same stop position, poll figures, run state
// and errors either way. A goto moves the stop position (a flow goto the
// poll's frame too); a refused goto or stop-at-out option is a playlist
// error.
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

namespace transportlateanswertest {

using bc::ClientCore;
using bc::ClientCoreTestPeer;
using cliptest::PresentClip;

using Worker = clientcoretest::PlayoutWorker;

// What the channel was set up for, the user's call on it, and a part of the
// request whose answer the engine holds back (null: the goto).
struct Case {
    const char* name;
    bool flow;
    std::function<void(Worker&)> setUp;
    std::function<void(ClientCore&)> act;
    const char* held = nullptr;
};

const bc::Mode_t kFieldStep = ClientCore::ModePlayOut | ClientCore::ModeClip | ClientCore::ModeFieldStep;

std::vector<Case> Cases()
{
    const auto clip = [](Worker& w) { w.core->OnOpenClip(PresentClip("/media/long.mxf", 300)); };
    const auto polledClip = [](Worker& w) {
        w.core->OnOpenClip(PresentClip("/media/long.mxf", 300));
        w.core->OnGoto(50);
        w.Poll();
    };
    const auto fieldStep = [](Worker& w) {
        w.core->OnOpenClip(PresentClip("/media/a.mxf"));
        w.core->OnChangeMode(kFieldStep);
        w.core->OnGoto(10);
        qemtest::TestEngine::ChannelFigures figures = w.channel.engine.GetChannelFigures();
        figures.field = 2;
        w.channel.engine.SetChannelFigures(figures);
        w.Poll();
    };
    const auto stillAtTheEnd = [fieldStep](Worker& w) {
        fieldStep(w);
        w.core->Context().settings.mPlayout.mStopField = bc::PlayoutSettings::StopF1;
    };
    const auto flowList = [](Worker& w) { w.OpenList({"/media/a.mxf", "/media/b.mxf"}); };
    const auto mosList = [](Worker& w) { w.OpenList({"/media/a.mxf", "/media/b.mxf"}, ClientCore::ModeMosControl); };
    const auto flowClip = [](Worker& w) { w.core->OnOpenClip(PresentClip("/media/a.mxf")); };
    const auto transport = [](ClientCore& c) -> bc::ChannelTransport& { return ClientCoreTestPeer::Transport(c); };
    return {
        {"goto in a clip", false, clip, [](ClientCore& c) { c.OnGoto(120); }},
        {"frames back from the polled frame", false, polledClip, [](ClientCore& c) { c.OnFrameBackward(3); }},
        {"field forward from field 2", false, fieldStep, [](ClientCore& c) { c.OnFieldForward(); }},
        {"field backward from field 2", false, fieldStep, [](ClientCore& c) { c.OnFieldBackward(); }},
        {"out of a clip", false, clip, [](ClientCore& c) { c.OnGotoOut(); }},
        {"leaving the scrub bar", false, clip, [](ClientCore& c) { c.OnLeaveScrubbing(30); }},
        {"goto in a flow list", true, flowList, [](ClientCore& c) { c.OnGoto(150); }},
        {"out of the first item of a flow list", true, flowList, [](ClientCore& c) { c.OnGotoOut(); }},
        {"frames forward in a flow list", true, flowList, [](ClientCore& c) { c.OnFrameForward(7); }},
        {"goto under MOS control", true, mosList, [](ClientCore& c) { c.OnGoto(150); }},
        {"the still after the end of play in field-step mode", false, stillAtTheEnd,
         [](ClientCore& c) { c.OnPlayEnded(); }},
        // The other engine commands of the transport.
        {"pause", false, clip, [](ClientCore& c) { c.OnPause(); }, "#COMMAND=speed 0"},
        {"entering the scrub bar", false, clip, [](ClientCore& c) { c.OnEnterScrubbing(); }, "dropgate=1"},
        {"speed of a flow clip", true, flowClip, [transport](ClientCore& c) { transport(c).SetSpeed(2.0); },
         ",speed=2.000000"},
        {"in and out points of a flow list", true, flowList, [transport](ClientCore& c) { transport(c).ApplyInOut(); },
         "stopatout="},
    };
}

// The engine's goto among the requests: a frame goto or a flow goto.
bool IsGoto(const std::string& request)
{
    return request.rfind("#COMMAND=goto ", 0) == 0 ||
           (request.rfind("#COMMAND=flow cmd=7,", 0) == 0 && request.find(",frame=") != std::string::npos);
}

// Holds the engine's answer to the request of that exact text once the gate
// is armed; the answer is the prompt, or a refusal when asked.
std::shared_ptr<qemtest::ReplyGate> HoldAnswer(qemtest::TestEngine& engine, const std::string& request, bool refuse)
{
    if (!refuse)
        return qemtest::ReplyGate::On(engine, request);
    auto gate = std::make_shared<qemtest::ReplyGate>();
    engine.SetCommand(request, [gate](qemtest::EngineSession& session, const std::string&) {
        gate->Hold();
        session.Fail(" refused");
    });
    return gate;
}

// What one call left behind.
struct Outcome {
    std::vector<std::string> requests; // since the call
    std::vector<int> gotosDone;
    int states = 0; // the state told
    bool running = false;
    double speed = -1.0;
    double clipSpeed = -1.0;
    bool scrubFollowUp = true;
    std::int64_t stopPosition = -2;
    int flatFrame = -2;
    std::int64_t flowUid = -2;
    double flowPosition = -2.0;
    QStringList errors;
    bool asked = false; // the held request came
};

// Sets the worker up as the case asks and makes its call on this thread.
// With held set the engine holds back its answer to that request until
// another thread, once it came, lets it go; refuse has the engine refuse
// that request.
Outcome Call(const Case& c, const std::string& held, bool refuse = false)
{
    Worker w(c.flow);
    c.setUp(w);
    EXPECT_TRUE(w.core->IsClipOpen());
    std::shared_ptr<qemtest::ReplyGate> gate;
    if (!held.empty())
        gate = HoldAnswer(w.channel.engine, held, refuse);
    QSignalSpy done(w.core.get(), &ClientCore::SigGotoDone);
    QSignalSpy state(w.core.get(), &ClientCore::SigState);
    const size_t before = w.channel.Count();
    Outcome out;
    if (gate)
        out.asked = clientcoretest::RunWithAnswerHeld(*w.core, gate, [&] { c.act(*w.core); }).asked;
    else
        c.act(*w.core);
    out.requests = w.channel.Since(before);
    for (int i = 0; i < done.count(); ++i)
        out.gotosDone.push_back(done.at(i).at(0).toInt());
    out.states = state.count();
    const bc::ChannelContext& context = w.core->Context();
    out.running = context.running;
    out.speed = context.speed;
    out.clipSpeed = context.playoutClip.mSpeed;
    out.scrubFollowUp = ClientCoreTestPeer::Transport(*w.core).IsScrubFollowUp();
    out.stopPosition = ClientCoreTestPeer::Transport(*w.core).GetStopPosition();
    const bc::ChannelPoll& poll = ClientCoreTestPeer::Poll(*w.core);
    out.flatFrame = poll.FlatFrame();
    out.flowUid = poll.FlowUid().value;
    out.flowPosition = poll.FlowPosition();
    for (const QemCore::Message& message : w.core->Context().playlist.GetMessages())
        out.errors << QString::fromStdString(message.GetText());
    return out;
}

// The request of a call whose answer the engine holds back: the first that
// holds held, else the first goto.
std::string FirstHeld(const Outcome& o, const char* held = nullptr)
{
    for (const std::string& request : o.requests)
        if (held ? request.find(held) != std::string::npos : IsGoto(request))
            return request;
    return {};
}

using BusyThreads = qemtest::SpinningThreads;

// Each goto and step, and the transport's other engine commands, round
// after round beside busy threads: answered late, the call ends as when the
// engine answers at once.
TEST(TransportLateAnswer, AGotoStepOrCommandAnsweredLateEndsAsAtOnce)
{
    BusyThreads busy;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const Outcome atOnce = Call(c, {});
        const std::string held = FirstHeld(atOnce, c.held);
        ASSERT_FALSE(held.empty()) << "the call sent no such request";
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(testing::Message() << "round " << round);
            const Outcome late = Call(c, held);
            EXPECT_TRUE(late.asked) << "the goto never reached the engine";
            EXPECT_EQ(late.requests, atOnce.requests);
            EXPECT_EQ(late.gotosDone, atOnce.gotosDone);
            EXPECT_EQ(late.states, atOnce.states);
            EXPECT_EQ(late.running, atOnce.running);
            EXPECT_EQ(late.speed, atOnce.speed);
            EXPECT_EQ(late.clipSpeed, atOnce.clipSpeed);
            EXPECT_EQ(late.scrubFollowUp, atOnce.scrubFollowUp);
            EXPECT_EQ(late.stopPosition, atOnce.stopPosition);
            EXPECT_EQ(late.flatFrame, atOnce.flatFrame);
            EXPECT_EQ(late.flowUid, atOnce.flowUid);
            EXPECT_EQ(late.flowPosition, atOnce.flowPosition);
            EXPECT_EQ(late.errors, atOnce.errors);
        }
    }
}

// A refused goto's error reaches the playlist the same way when the
// engine's refusal comes late.
TEST(TransportLateAnswer, ALateRefusalIsTheSameError)
{
    for (const Case& c : {Cases()[0], Cases()[6]}) {
        SCOPED_TRACE(c.name);
        const std::string held = FirstHeld(Call(c, {}));
        ASSERT_FALSE(held.empty());
        // Unarmed, the handler refuses at once.
        const QStringList atOnce = [&] {
            Worker w(c.flow);
            c.setUp(w);
            HoldAnswer(w.channel.engine, held, true);
            c.act(*w.core);
            QStringList errors;
            const bc::Playlist list = w.core->GetPlaylist();
            for (const QemCore::Message& message : list.GetMessages())
                errors << QString::fromStdString(message.GetText());
            return errors;
        }();
        const Outcome late = Call(c, held, true);
        EXPECT_EQ(late.errors, atOnce);
        EXPECT_EQ(late.errors.filter(QStringLiteral("Omek goto")).size(), 1) << late.errors.join('|').toStdString();
    }
}

// A goto in a clip, a flow list or under MOS control moves the stop
// position to its frame; a flow goto also moves the poll's frame (the
// engine stands there before the next poll tells so).
TEST(TransportLateAnswer, AGotoMovesTheStopPositionAndAFlowGotoThePollsFrame)
{
    const std::vector<Case> cases = Cases();
    for (const Case& c : {cases[6], cases[9], cases[0]}) {
        SCOPED_TRACE(c.name);
        const Outcome atOnce = Call(c, {});
        ASSERT_FALSE(FirstHeld(atOnce).empty());
        // Where the channel stood before the goto.
        const Outcome before = [&] {
            Worker w(c.flow);
            c.setUp(w);
            Outcome o;
            o.stopPosition = ClientCoreTestPeer::Transport(*w.core).GetStopPosition();
            o.flatFrame = ClientCoreTestPeer::Poll(*w.core).FlatFrame();
            return o;
        }();
        EXPECT_NE(atOnce.stopPosition, before.stopPosition) << "the goto at once moves the stop position";
        if (c.flow) {
            EXPECT_NE(atOnce.flatFrame, before.flatFrame) << "the goto at once moves the poll's frame";
        }
    }
}

// The engine refuses the stop-at-out option of a flow list's in and out
// points: the playlist tells it.
TEST(TransportLateAnswer, ARefusedStopAtOutOptionIsAPlaylistError)
{
    const Case points = Cases().back();
    const std::string held = FirstHeld(Call(points, {}), points.held);
    ASSERT_FALSE(held.empty());
    Worker w(points.flow);
    points.setUp(w);
    HoldAnswer(w.channel.engine, held, true);
    points.act(*w.core);
    QStringList errors;
    const bc::Playlist list = w.core->GetPlaylist();
    for (const QemCore::Message& message : list.GetMessages())
        errors << QString::fromStdString(message.GetText());
    EXPECT_TRUE(errors.contains(QStringLiteral("Internal server error. Omek option stopatout failed.")))
        << errors.join('|').toStdString();
}

} // namespace transportlateanswertest
