// The in and out points that follow the load of an edited list in flow
// mode, on a play-out area and a transport area of one context, against the
// test engine on loopback: while the engine holds back the points' answer,
// another thread takes the worker's lock at once; once the engine answers,
// the engine has the same requests and the channel the same list and errors
// as when it answers at once. A channel that changed while the engine held
// the answer drops it.
#include "broadcast/lib/worker/ChannelPlayout.h"

#include "broadcast/lib/worker/ChannelPoll.h"
#include "broadcast/lib/worker/ChannelRecorder.h"
#include "broadcast/lib/worker/ChannelSetup.h"
#include "broadcast/lib/worker/ChannelTransport.h"
#include "testing/engine/ReplyGate.h"
#include "testing/engine/TestEngine.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace inoutlocktest {

using namespace std::chrono_literals;
using bc::ChannelPlayout;

void EnsureApp()
{
    static int argc = 1;
    static char name[] = "inoutlock";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    qputenv("VRELNOWARNINGS", "1");
}

bc::ClipParameter Clip(const char* path)
{
    bc::ClipParameter clip;
    clip.mVideoNames = QStringList{QString::fromUtf8(path)};
    clip.mVideoEnabled = true;
    clip.mClipName = QString::fromUtf8(path);
    return clip;
}

// Answers the engine's options as its grammar does (the prompt alone), or
// refuses the stop-at-out option when asked to; once armed, holds the answer
// to the next stop-at-out option until released. Shared with the engine's
// handler, which may run while the fixture goes away.
struct Gate : qemtest::ReplyGate {
    std::atomic<bool> refuse{false};

    static std::shared_ptr<Gate> OnStopAtOut(qemtest::TestEngine& engine)
    {
        auto gate = std::make_shared<Gate>();
        engine.SetCommandWord("#COMMAND=option", [gate](qemtest::EngineSession& session, const std::string& args) {
            const bool stopAtOut = args.rfind("stopatout=", 0) == 0;
            if (stopAtOut)
                gate->Hold();
            if (stopAtOut && gate->refuse)
                session.Fail("option refused");
            else
                session.Reply({});
        });
        return gate;
    }
};

// A flow-mode list channel connected to the test engine, which holds three
// clips; the scan asks the engine, and the in and out points go through the
// transport area as the worker sends them.
struct Area {
    qemtest::TestEngine engine;
    std::shared_ptr<Gate> gate = Gate::OnStopAtOut(engine);
    bc::ChannelContext ctx;
    bc::ChannelPoll poll{ctx};
    bc::ChannelRecorder recorder{ctx};
    bc::ChannelSetup setup{ctx, recorder};
    bc::ChannelTransport transport{ctx, poll};
    ChannelPlayout playout{ctx, setup, poll, recorder};

    explicit Area(bc::Mode_t mode)
    {
        EnsureApp();
        ctx.sleep = [](int) {};
        ctx.omek.SetSleepFunction([](int) {});
        EXPECT_TRUE(engine.StartTcp());
        engine.EnableChannelModel(25);
        for (const char* path : {"/media/a.mxf", "/media/b.mxf", "/media/c.mxf"})
            engine.AddChannelClip(path, qemtest::TestEngine::ChannelClip{});
        ctx.omek.SetUserNameSource([] { return std::string("operator"); });
        EXPECT_TRUE(ctx.omek.Connect(QString::fromStdString(engine.TcpAddress())));
        ctx.settings.mMode = bc::ChannelContext::EffectiveMode(mode);
        ctx.SetEngineSetup(&bc::EngineSetup::mTranscodeMode, false);
        ctx.SetEngineSetup(&bc::EngineSetup::mFlowMode, true);
        ChannelPlayout::Steps steps;
        steps.scanClip = [this](bc::ClipParameter& clip) {
            const bool found = ctx.omek.ClipQuery(clip, false, false);
            clip.mVideoPresent = found;
            clip.mVideoAutoEnable = clip.mAudioAutoEnable = false;
            clip.mScanned = true;
            return found;
        };
        steps.applyInOut = [this](int position) { transport.ApplyInOut(position); };
        playout.SetSteps(steps);
        QMutexLocker lock(&ctx.mutex);
        ctx.playlist.AppendItem(Clip("/media/a.mxf"), false);
        playout.ActivatePlaylist(false);
    }
    bc::Playlist Edit()
    {
        QMutexLocker lock(&ctx.mutex);
        bc::Playlist edit = ctx.playlist;
        for (const char* path : {"/media/b.mxf", "/media/c.mxf"})
            edit.AppendItem(Clip(path), false);
        return edit;
    }
};

// What one finish of the load left behind.
struct Outcome {
    ChannelPlayout::FlowFinish finish = ChannelPlayout::FlowFinish::Changed;
    std::vector<std::string> requests;  // since the load began
    QStringList names;
    std::vector<std::int64_t> uids;
    QStringList errors;
    QString refusal;
    bool lockFree = true;  // another thread took the lock while the engine held the answer
};

// The edit loaded and its points sent, the stop-at-out answer held (hold)
// while another thread takes the worker's lock and makes a change.
Outcome Finish(bc::Mode_t mode, bool hold, bool refuse, const std::function<void(Area&)>& change = {})
{
    Area f(mode);
    f.gate->refuse = refuse;
    const std::size_t before = f.engine.Requests().size();
    ChannelPlayout::FlowLoad load;
    EXPECT_TRUE(f.playout.BeginFlowLoad(f.Edit(), load));
    f.playout.RunFlowLoad(load);
    f.gate->Arm(hold);
    Outcome out;
    auto finish = std::async(std::launch::async, [&] { return f.playout.FinishFlowLoadWithoutLock(load); });
    if (hold) {
        EXPECT_TRUE(f.gate->WaitAsked()) << "the points never reached the engine";
        out.lockFree = f.ctx.mutex.tryLock(50);
        if (out.lockFree) {
            if (change)
                change(f);
            f.ctx.mutex.unlock();
        }
        f.gate->Release();
    }
    EXPECT_EQ(finish.wait_for(15s), std::future_status::ready);
    out.finish = finish.get();
    const std::vector<std::string> requests = f.engine.Requests();
    out.requests.assign(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end());
    QMutexLocker lock(&f.ctx.mutex);
    for (int i = 0; i < f.ctx.playlist.GetCount(); ++i) {
        out.names << f.ctx.playlist.GetItem(i)->GetVideoName(0);
        out.uids.push_back(f.ctx.playlist.GetItem(i)->mFlowUid.value);
    }
    for (const QemCore::Message& message : f.ctx.playlist.GetMessages())
        out.errors << QString::fromStdString(message.GetText());
    out.refusal = f.playout.GetPlaylistRefusal();
    return out;
}

const QString kStopAtOutFailed = QStringLiteral("Internal server error. Omek option stopatout failed.");

// In list play-out and under MOS control, with the option taken or refused:
// the lock is free while the engine holds the answer, and the engine and
// the channel end as when it answers at once.
TEST(ChannelPlayoutInOutLock, PointsAfterAFlowLoadLeaveTheLockFreeAndEndAsAtOnce)
{
    const struct {
        const char* name;
        bc::Mode_t mode;
        bool refuse;
    } cases[] = {
        {"list play-out", bc::ChannelMode::PlayOut | bc::ChannelMode::List, false},
        {"MOS control", bc::ChannelMode::PlayOut | bc::ChannelMode::List | bc::ChannelMode::MosControl, false},
        {"stop at out refused", bc::ChannelMode::PlayOut | bc::ChannelMode::List, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome atOnce = Finish(c.mode, false, c.refuse);
        const Outcome held = Finish(c.mode, true, c.refuse);
        EXPECT_TRUE(held.lockFree) << "another thread waited for the lock while the engine held the answer";
        EXPECT_EQ(atOnce.finish, ChannelPlayout::FlowFinish::Done);
        EXPECT_EQ(held.finish, ChannelPlayout::FlowFinish::Done);
        EXPECT_EQ(held.requests, atOnce.requests);
        EXPECT_EQ(held.names, (QStringList{"/media/a.mxf", "/media/b.mxf", "/media/c.mxf"}));
        EXPECT_EQ(held.names, atOnce.names);
        EXPECT_EQ(held.uids, atOnce.uids);
        EXPECT_EQ(held.errors, atOnce.errors);
        EXPECT_EQ(held.errors.contains(kStopAtOutFailed), c.refuse);
        EXPECT_EQ(held.refusal, atOnce.refusal);
        const bool globalInOut = std::any_of(held.requests.begin(), held.requests.end(), [](const std::string& r) {
            return r.rfind("#COMMAND=flow cmd=", 0) == 0 && r.find("fuidin=") != std::string::npos;
        });
        EXPECT_TRUE(globalInOut) << "the points reached the flow's items";
    }
}

// The channel changes while the engine holds the points' answer: the late
// answer (here a refusal) is dropped, the list stays the load's.
TEST(ChannelPlayoutInOutLock, ALateAnswerAfterTheChannelChangedIsDropped)
{
    const bc::Mode_t mode = bc::ChannelMode::PlayOut | bc::ChannelMode::List;
    const Outcome dropped = Finish(mode, true, true, [](Area& f) {
        f.ctx.settings.mMode = bc::ChannelContext::EffectiveMode(bc::ChannelMode::PlayOut | bc::ChannelMode::Clip);
    });
    EXPECT_TRUE(dropped.lockFree);
    EXPECT_EQ(dropped.finish, ChannelPlayout::FlowFinish::InOutDropped);
    EXPECT_FALSE(dropped.errors.contains(kStopAtOutFailed));
    EXPECT_EQ(dropped.names, (QStringList{"/media/a.mxf", "/media/b.mxf", "/media/c.mxf"}));

    // A load that no longer applies before its points does nothing more.
    Area f(mode);
    ChannelPlayout::FlowLoad load;
    ASSERT_TRUE(f.playout.BeginFlowLoad(f.Edit(), load));
    f.playout.RunFlowLoad(load);
    const std::size_t before = f.engine.Requests().size();
    {
        QMutexLocker lock(&f.ctx.mutex);
        f.ctx.pathMapping.insert(QStringLiteral("/n/"), QStringLiteral("/media/"));
    }
    EXPECT_EQ(f.playout.FinishFlowLoadWithoutLock(load), ChannelPlayout::FlowFinish::Changed);
    EXPECT_EQ(f.engine.Requests().size(), before);
}

}  // namespace inoutlocktest
