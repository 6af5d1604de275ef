// The play-out area's load of an edited list in flow mode on a context of
// its own, against the test engine on loopback: its engine round trips run
// while another thread holds the worker's lock, the answer is applied only
// while nothing it depends on changed, and loads that do more than a flow
// update are left to the channel's own load.
#include "broadcast/lib/worker/ChannelPlayout.h"

#include "broadcast/lib/worker/ChannelPoll.h"
#include "broadcast/lib/worker/ChannelRecorder.h"
#include "broadcast/lib/worker/ChannelSetup.h"
#include "testing/channel/ChannelAreasSupport.h"
#include "testing/engine/TestEngine.h"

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

using channelareastest::ListNames;

// A flow-mode list channel connected to the test engine, which holds three
// clips and one its flow refuses; the scan asks the engine.
struct Area : channelareastest::PlayoutArea {
    Area()
    {
        ChannelPlayout::Steps steps;
        steps.scanClip = [this](bc::ClipParameter& clip) { return ScanOnEngine(clip); };
        playout.SetSteps(steps);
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
        EXPECT_EQ(ListNames(f.Held()), (QStringList{"/media/a.mxf", QString::fromUtf8(c.added)}));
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
        EXPECT_EQ(ListNames(held), c.held);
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
        EXPECT_EQ(ListNames(f.Held()), QStringList{"/media/a.mxf"});
    }
}

}  // namespace flowloadtest
