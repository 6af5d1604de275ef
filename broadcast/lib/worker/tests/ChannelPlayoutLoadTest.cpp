// The load of the channel's list, and of the play-out clip in clip
// play-out, on a play-out area and a transport area of one context, against
// the test engine on loopback: the engine's flow (a flow-mode channel) or a
// playback slot takes it. An engine that takes its time over every request,
// with busy threads beside the channel, gets the same requests and leaves
// the channel with the same list, clip, errors and refusal as one that
// answers at once.
#include "broadcast/lib/worker/ChannelPlayout.h"

#include "broadcast/lib/worker/ChannelPoll.h"
#include "broadcast/lib/worker/ChannelRecorder.h"
#include "broadcast/lib/worker/ChannelSetup.h"
#include "broadcast/lib/worker/ChannelTransport.h"
#include "testing/channel/WorkerStepsDouble.h"
#include "testing/channel/ChannelAreasSupport.h"
#include "testing/common/TestSupport.h"
#include "testing/engine/ReplyGate.h"
#include "testing/engine/TestEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace playoutloadtest {

using namespace std::chrono_literals;
using channelareastest::ListClip;
using channelareastest::ListNames;

// The play-out area of a list channel (with the engine's flow or without)
// whose scans ask the engine and whose in and out points go through the
// transport area, as the worker's do.
struct Area : channelareastest::PlayoutArea {
    bc::ChannelTransport transport{ctx, poll};
    channelareastest::WorkerStepsDouble steps;

    explicit Area(bool flow)
    {
        ctx.SetEngineSetup(&bc::EngineSetup::mFlowMode, flow);
        steps.scanClip = [this](bc::ClipParameter& clip) { return ScanOnEngine(clip); };
        steps.applyInOut = [this](int position) { transport.ApplyInOut(position); };
        playout.SetSteps(steps);
    }
    // The channel's list becomes paths (not loaded yet).
    void SetList(const std::vector<const char*>& paths)
    {
        ctx.playlist.Clear();
        ctx.playlist.SetName(QStringLiteral("News"));
        for (const char* path : paths)
            ctx.playlist.AppendItem(ListClip(path), false);
    }
};

// What one load left behind.
struct Outcome {
    bool open = false;  // the load (of the list or the play-out clip) answered open
    std::vector<std::string> requests;  // since the load began
    QStringList names;
    std::vector<std::int64_t> uids;
    QStringList errors;
    QString refusal;
    bool clipOpen = false;
    QString playoutName;
    std::int64_t playoutUid = -1;
};

// The list of paths loaded (or with playoutClip, that clip loaded in clip
// play-out; with step, that step run on the loaded list). With slow, the
// engine takes 40 ms over each reply, and three busy threads run beside.
Outcome Load(bool flow, const std::vector<const char*>& paths, bool slow, const char* playoutClip = nullptr,
             const std::function<void(Area&)>& step = {})
{
    Area f(flow);
    f.SetList(paths);
    if (step)
        f.playout.ActivatePlaylist(false);
    if (playoutClip) {
        f.ctx.settings.mMode = bc::ChannelContext::EffectiveMode(bc::ChannelMode::PlayOut | bc::ChannelMode::Clip);
        f.ctx.playoutClip = ListClip(playoutClip);
    }
    const size_t before = f.engine.Requests().size();
    Outcome out;
    {
        std::unique_ptr<qemtest::SpinningThreads> busy;
        if (slow) {
            f.engine.SetReplyDelay(40ms);
            busy = std::make_unique<qemtest::SpinningThreads>();
        }
        if (step)
            step(f);
        else if (playoutClip)
            out.open = f.playout.ActivatePlayout();
        else
            out.open = f.playout.ActivatePlaylist(false);
    }
    f.engine.SetReplyDelay(0ms);
    out.requests = f.engine.Requests();
    out.requests.erase(out.requests.begin(), out.requests.begin() + static_cast<std::ptrdiff_t>(before));
    out.names = ListNames(f.ctx.playlist);
    for (int i = 0; i < f.ctx.playlist.GetCount(); ++i)
        out.uids.push_back(f.ctx.playlist.GetItem(i)->mFlowUid.value);
    for (const QemCore::Message& message : f.ctx.playlist.GetMessages())
        out.errors << QString::fromStdString(message.GetText());
    out.refusal = f.playout.GetPlaylistRefusal();
    out.clipOpen = f.ctx.clipOpen;
    out.playoutName = f.ctx.playoutClip.GetVideoName(0);
    out.playoutUid = f.ctx.playoutClip.mFlowUid.value;
    return out;
}

// A list the engine takes, one whose clip the server does not hold, and one
// the engine's flow refuses, with the engine's flow and in a playback slot:
// the engine and the channel end alike with a slow engine and one that
// answers at once.
TEST(ChannelPlayoutLoad, AListsLoadEndsAlikeWithASlowEngine)
{
    const struct {
        const char* name;
        bool flow;
        std::vector<const char*> paths;
        bool refused;  // a refusal is kept
    } cases[] = {
        {"flow, held clips", true, {"/media/a.mxf", "/media/b.mxf", "/media/c.mxf"}, false},
        {"flow, a clip the server does not hold", true, {"/media/a.mxf", "/media/gone.mxf"}, true},
        {"flow, a clip the flow refuses", true, {"/media/a.mxf", "/media/bad.mxf"}, true},
        {"slot, held clips", false, {"/media/a.mxf", "/media/b.mxf"}, false},
        {"slot, a clip the server does not hold", false, {"/media/a.mxf", "/media/gone.mxf"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome atOnce = Load(c.flow, c.paths, false);
        const Outcome slow = Load(c.flow, c.paths, true);
        EXPECT_TRUE(atOnce.open);
        EXPECT_EQ(slow.open, atOnce.open);
        ASSERT_FALSE(atOnce.requests.empty());
        EXPECT_EQ(slow.requests, atOnce.requests);
        EXPECT_EQ(slow.names, atOnce.names);
        EXPECT_EQ(slow.uids, atOnce.uids);
        EXPECT_EQ(slow.errors, atOnce.errors);
        EXPECT_EQ(slow.refusal, atOnce.refusal);
        EXPECT_EQ(atOnce.refusal.isEmpty(), !c.refused) << atOnce.refusal.toStdString();
        EXPECT_TRUE(slow.clipOpen);
        EXPECT_EQ(slow.clipOpen, atOnce.clipOpen);
    }
}

// The selected items deleted through the engine's flow: the list keeps the
// one not selected, alike with a slow engine.
TEST(ChannelPlayoutLoad, TheFlowsDeleteOfTheSelectedItems)
{
    const std::vector<const char*> paths = {"/media/a.mxf", "/media/b.mxf", "/media/c.mxf"};
    const auto deleteSelected = [](Area& f) {
        f.ctx.playlist.SetSelected(0, true);
        f.ctx.playlist.SetSelected(2, true);
        f.playout.DeleteSelected();
    };
    const Outcome atOnce = Load(true, paths, false, nullptr, deleteSelected);
    const Outcome slow = Load(true, paths, true, nullptr, deleteSelected);
    EXPECT_EQ(atOnce.names, QStringList{"/media/b.mxf"});
    ASSERT_FALSE(atOnce.requests.empty());
    EXPECT_EQ(slow.requests, atOnce.requests);
    EXPECT_EQ(slow.names, atOnce.names);
    EXPECT_EQ(slow.uids, atOnce.uids);
}

// The play-out clip's load (clip play-out), with the engine's flow and in a
// playback slot, a clip the server holds and one it does not: the channel
// ends alike with a slow engine and one that answers at once.
TEST(ChannelPlayoutLoad, APlayoutClipsLoadEndsAlikeWithASlowEngine)
{
    const struct {
        const char* name;
        bool flow;
        const char* clip;
        bool opened;
    } cases[] = {
        {"flow", true, "/media/a.mxf", true},
        {"slot", false, "/media/b.mxf", true},
        {"flow, a clip the server does not hold", true, "/media/gone.mxf", false},
        {"slot, a clip the server does not hold", false, "/media/gone.mxf", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome atOnce = Load(c.flow, {}, false, c.clip);
        const Outcome slow = Load(c.flow, {}, true, c.clip);
        EXPECT_EQ(atOnce.open, c.opened);
        EXPECT_EQ(slow.open, atOnce.open);
        ASSERT_FALSE(atOnce.requests.empty());
        EXPECT_EQ(slow.requests, atOnce.requests);
        EXPECT_EQ(slow.clipOpen, atOnce.clipOpen);
        EXPECT_EQ(slow.errors, atOnce.errors);
        EXPECT_EQ(atOnce.playoutName, QString::fromUtf8(c.clip));
        EXPECT_EQ(slow.playoutName, atOnce.playoutName);
        EXPECT_EQ(slow.playoutUid, atOnce.playoutUid);
    }
}

// The record length of a running ingest, the engine answering at once or
// late: the answer is the option's, sent once.
TEST(ChannelPlayoutLoad, ARunningRecordsLengthIsTheEnginesOption)
{
    for (const bool hold : {false, true}) {
        SCOPED_TRACE(hold ? "held" : "at once");
        Area f(false);
        f.ctx.settings.mMode = bc::ChannelContext::EffectiveMode(bc::ChannelMode::Ingest);
        f.ctx.SetEngineSetup(&bc::EngineSetup::mRecordMode, true);
        f.ctx.running = true;
        const std::string option = "#COMMAND=option lastprimaryvideoclipcount=250.000000";
        auto gate = qemtest::ReplyGate::On(f.engine, option);
        gate->Arm(hold);
        std::thread release([&] {
            if (hold) {
                EXPECT_TRUE(gate->WaitAsked());
            }
            gate->Release();
        });
        EXPECT_TRUE(f.playout.SetRunningRecordLength(250));
        release.join();
        EXPECT_EQ(clientcoretest::CountRequests(f.engine, option), 1u);
    }
}

}  // namespace playoutloadtest
