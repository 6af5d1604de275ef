// The in and out points that follow the newsroom's edit of a list on air in
// flow mode, on a play-out area and a transport area of one context, against
// the test engine on loopback: they reach the flow's items, a refused point
// is the list's error, and an engine that holds back the points' answer
// leaves the engine with the same requests and the channel with the same
// list and errors as one that answers at once.
#include "broadcast/lib/worker/ChannelPlayout.h"

#include "broadcast/lib/worker/ChannelPoll.h"
#include "broadcast/lib/worker/ChannelRecorder.h"
#include "broadcast/lib/worker/ChannelSetup.h"
#include "broadcast/lib/worker/ChannelTransport.h"
#include "testing/channel/WorkerStepsDouble.h"
#include "testing/engine/ReplyGate.h"
#include "testing/engine/TestEngine.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace editpointstest {

using bc::ChannelPlayout;

void EnsureApp()
{
    static int argc = 1;
    static char name[] = "editpoints";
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
// clips; the scan asks the engine, the in and out points go through the
// transport area as the worker sends them, and an edit is loaded as the
// worker loads a list handed to the channel.
struct Area {
    qemtest::TestEngine engine;
    std::shared_ptr<Gate> gate = Gate::OnStopAtOut(engine);
    bc::ChannelContext ctx;
    bc::ChannelPoll poll{ctx};
    bc::ChannelRecorder recorder{ctx};
    bc::ChannelSetup setup{ctx, recorder};
    bc::ChannelTransport transport{ctx, poll};
    ChannelPlayout playout{ctx, setup, poll, recorder};
    channelareastest::WorkerStepsDouble steps;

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
        steps.scanClip = [this](bc::ClipParameter& clip) {
            const bool found = ctx.omek.ClipQuery(clip, false, false);
            clip.mVideoPresent = found;
            clip.mVideoAutoEnable = clip.mAudioAutoEnable = false;
            clip.mScanned = true;
            return found;
        };
        steps.applyInOut = [this](int position) { transport.ApplyInOut(position); };
        steps.setPlaylist = [this](const bc::Playlist& list) {
            ctx.playlist = list;
            ctx.playlist.ClearMessages();
            playout.LoadCurrentPlaylistClip();
            playout.ActivatePlaylist(false);
        };
        playout.SetSteps(steps);
        ctx.playlist.AppendItem(Clip("/media/a.mxf"), false);
        playout.ActivatePlaylist(false);
    }
    bc::Playlist Edit()
    {
        bc::Playlist edit = ctx.playlist;
        for (const char* path : {"/media/b.mxf", "/media/c.mxf"})
            edit.AppendItem(Clip(path), false);
        return edit;
    }
};

// What the edit left behind.
struct Outcome {
    bool taken = false;
    std::vector<std::string> requests;  // since the edit began
    QStringList names;
    std::vector<std::int64_t> uids;
    QStringList errors;
    QString refusal;
};

// The edit handed to the channel, the stop-at-out answer held back (hold)
// until the engine has the request.
Outcome Edit(bc::Mode_t mode, bool hold, bool refuse)
{
    Area f(mode);
    f.gate->refuse = refuse;
    const std::size_t before = f.engine.Requests().size();
    bc::Playlist edit = f.Edit();
    QString reason;
    f.gate->Arm(hold);
    std::thread release([&] {
        if (hold) {
            EXPECT_TRUE(f.gate->WaitAsked()) << "the points never reached the engine";
        }
        f.gate->Release();
    });
    Outcome out;
    out.taken = f.playout.FlowUpdatePlaylist(edit, reason);
    release.join();
    EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
    const std::vector<std::string> requests = f.engine.Requests();
    out.requests.assign(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end());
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
// the points reach the flow's items, and the engine and the channel end
// alike whether the engine answers the points at once or late.
TEST(ChannelPlayoutEditPoints, PointsAfterAFlowEditReachTheFlowsItems)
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
        const Outcome atOnce = Edit(c.mode, false, c.refuse);
        const Outcome held = Edit(c.mode, true, c.refuse);
        EXPECT_TRUE(atOnce.taken);
        EXPECT_TRUE(held.taken);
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

}  // namespace editpointstest
