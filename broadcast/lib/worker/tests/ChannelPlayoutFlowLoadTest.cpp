// The play-out area's load of an edited list in flow mode on a context of
// its own, against the test engine on loopback: its engine round trips run
// while another thread holds the worker's lock, the answer is applied only
// while nothing it depends on changed, and loads that do more than a flow
// update are left to the channel's own load.
#include "broadcast/lib/worker/ChannelPlayout.h"

#include "broadcast/lib/worker/ChannelPoll.h"
#include "broadcast/lib/worker/ChannelRecorder.h"
#include "broadcast/lib/worker/ChannelSetup.h"
#include "testing/engine/TestEngine.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace flowloadtest {

using bc::ChannelPlayout;

void EnsureApp()
{
    static int argc = 1;
    static char name[] = "flowload";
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

QStringList ClipNames(const bc::Playlist& list)
{
    QStringList names;
    for (int i = 0; i < list.GetCount(); ++i)
        names << list.GetItem(i)->GetVideoName(0);
    return names;
}

// A flow-mode list channel connected to the test engine, which holds three
// clips and one its flow refuses; the scan asks the engine.
struct Area {
    qemtest::TestEngine engine;
    bc::ChannelContext ctx;
    bc::ChannelPoll poll{ctx};
    bc::ChannelRecorder recorder{ctx};
    bc::ChannelSetup setup{ctx, recorder};
    ChannelPlayout playout{ctx, setup, poll, recorder};

    Area()
    {
        EnsureApp();
        ctx.sleep = [](int) {};
        ctx.omek.SetSleepFunction([](int) {});
        EXPECT_TRUE(engine.StartTcp());
        engine.EnableChannelModel(25);
        for (const char* path : {"/media/a.mxf", "/media/b.mxf", "/media/c.mxf"})
            engine.AddChannelClip(path, qemtest::TestEngine::ChannelClip{});
        qemtest::TestEngine::ChannelClip refused;
        refused.flowRefused = true;
        engine.AddChannelClip("/media/bad.mxf", refused);
        ctx.omek.SetUserNameSource([] { return std::string("operator"); });
        EXPECT_TRUE(ctx.omek.Connect(QString::fromStdString(engine.TcpAddress())));
        ctx.settings.mMode = bc::ChannelContext::EffectiveMode(bc::ChannelMode::PlayOut | bc::ChannelMode::List);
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
        playout.SetSteps(steps);
    }
    void Load(const std::vector<const char*>& paths)
    {
        QMutexLocker lock(&ctx.mutex);
        ctx.playlist.Clear();
        for (const char* path : paths)
            ctx.playlist.AppendItem(Clip(path), false);
        playout.ActivatePlaylist(false);
    }
    bc::Playlist Edit(const std::vector<const char*>& paths)
    {
        QMutexLocker lock(&ctx.mutex);
        bc::Playlist edit = ctx.playlist;
        for (const char* path : paths)
            edit.AppendItem(Clip(path), false);
        return edit;
    }
    bc::Playlist Held()
    {
        QMutexLocker lock(&ctx.mutex);
        return ctx.playlist;
    }
    // The media of the engine's timeline, without the black between them.
    QStringList Flow()
    {
        QStringList names;
        for (const std::string& name : engine.ChannelState().names)
            if (name != "pitch.black")
                names << QString::fromStdString(name);
        return names;
    }
};

// The load's engine round trips while another thread holds the worker's
// lock all along; the engine's answer, taken or refused, is what the
// channel holds afterwards.
TEST(ChannelPlayoutFlowLoad, RunsItsEngineRoundTripsWhileAnotherThreadHoldsTheLock)
{
    const struct {
        const char* added;
        QStringList held;
        const char* refusal;  // the start of it
    } cases[] = {
        {"/media/b.mxf", {"/media/a.mxf", "/media/b.mxf"}, ""},
        {"/media/bad.mxf", {"/media/a.mxf"}, "the engine refused the flow update"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.added);
        Area f;
        f.Load({"/media/a.mxf"});
        const std::size_t requests = f.engine.Requests().size();
        ChannelPlayout::FlowLoad load;
        ASSERT_TRUE(f.playout.BeginFlowLoad(f.Edit({c.added}), load));
        EXPECT_EQ(ClipNames(f.Held()), (QStringList{"/media/a.mxf", QString::fromUtf8(c.added)}));
        EXPECT_EQ(f.engine.Requests().size(), requests) << "nothing asked of the engine under the lock";

        std::promise<void> holding;
        std::promise<void> release;
        std::thread holder([&] {
            QMutexLocker lock(&f.ctx.mutex);
            holding.set_value();
            release.get_future().wait_for(std::chrono::seconds(20));
        });
        holding.get_future().wait();
        auto run = std::async(std::launch::async, [&] { f.playout.RunFlowLoad(load); });
        const bool ran = run.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
        release.set_value();
        holder.join();
        run.wait();
        ASSERT_TRUE(ran) << "the load waited for the lock";
        EXPECT_GT(f.engine.Requests().size(), requests);

        ASSERT_TRUE(f.playout.FlowLoadStillApplies(load));
        f.playout.FinishFlowLoad(load);
        const bc::Playlist held = f.Held();
        EXPECT_EQ(ClipNames(held), c.held);
        EXPECT_EQ(f.Flow(), c.held);
        for (int i = 0; i < held.GetCount(); ++i)
            EXPECT_NE(held.GetItem(i)->mFlowUid.value, -1) << i;
        const QString refusal = f.playout.GetPlaylistRefusal();
        if (*c.refusal)
            EXPECT_TRUE(refusal.startsWith(QString::fromUtf8(c.refusal))) << refusal.toStdString();
        else
            EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
    }
}

// What the load depends on changes while the engine answers: the answer no
// longer applies.
TEST(ChannelPlayoutFlowLoad, NoLongerAppliesOnceTheChannelChanged)
{
    const std::vector<std::pair<const char*, std::function<void(Area&)>>> changes = {
        {"nothing", [](Area&) {}},
        {"the path map", [](Area& f) { f.ctx.pathMapping.insert(QStringLiteral("/n/"), QStringLiteral("/media/")); }},
        {"the mode", [](Area& f) {
             f.ctx.settings.mMode =
                 bc::ChannelContext::EffectiveMode(bc::ChannelMode::PlayOut | bc::ChannelMode::Clip);
         }},
        {"the sample rate", [](Area& f) { f.ctx.settings.mOutput.mAudioSampleRate += 1; }},
        {"the engine connection", [](Area& f) { f.ctx.omek.Disconnect(); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.first);
        Area f;
        f.Load({"/media/a.mxf"});
        ChannelPlayout::FlowLoad load;
        ASSERT_TRUE(f.playout.BeginFlowLoad(f.Edit({"/media/b.mxf"}), load));
        f.playout.RunFlowLoad(load);
        {
            QMutexLocker lock(&f.ctx.mutex);
            change.second(f);
        }
        EXPECT_EQ(f.playout.FlowLoadStillApplies(load), change.first == std::string("nothing"));
    }
}

// A load that does more than a flow update is not begun, and the channel
// keeps its list.
TEST(ChannelPlayoutFlowLoad, LoadsThatDoMoreAreLeftToTheChannel)
{
    const std::vector<std::pair<const char*, std::function<void(Area&, bc::Playlist&)>>> cases = {
        {"clip play-out", [](Area& f, bc::Playlist&) {
             f.ctx.settings.mMode =
                 bc::ChannelContext::EffectiveMode(bc::ChannelMode::PlayOut | bc::ChannelMode::Clip);
         }},
        {"no flow", [](Area& f, bc::Playlist&) { f.ctx.SetEngineSetup(&bc::EngineSetup::mFlowMode, false); }},
        {"a transform", [](Area& f, bc::Playlist&) { f.ctx.SetEngineSetup(&bc::EngineSetup::mTranscodeMode, true); }},
        {"another list while running", [](Area& f, bc::Playlist& edit) {
             f.ctx.running = true;
             edit.SetName(QStringLiteral("Other"));
         }},
        {"an empty list outside MOS control", [](Area&, bc::Playlist& edit) { edit.Clear(); }},
        {"no engine", [](Area& f, bc::Playlist&) { f.ctx.omek.Disconnect(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Area f;
        f.Load({"/media/a.mxf"});
        bc::Playlist edit = f.Edit({"/media/b.mxf"});
        {
            QMutexLocker lock(&f.ctx.mutex);
            c.second(f, edit);
        }
        ChannelPlayout::FlowLoad load;
        EXPECT_FALSE(f.playout.BeginFlowLoad(edit, load));
        EXPECT_EQ(ClipNames(f.Held()), QStringList{"/media/a.mxf"});
    }
}

}  // namespace flowloadtest
