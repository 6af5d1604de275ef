// The play-out area on a context of its own, without a worker, against the
// test engine on loopback: the newsroom's edit of the list on air (what it
// answers, what reaches the engine's flow, which clips it scans), and a
// hundred edits in a row.
#include "broadcast/lib/worker/ChannelPlayout.h"

#include "broadcast/lib/worker/ChannelPoll.h"
#include "broadcast/lib/worker/ChannelRecorder.h"
#include "broadcast/lib/worker/ChannelSetup.h"
#include "testing/channel/WorkerStepsDouble.h"
#include "testing/channel/ChannelAreasSupport.h"
#include "testing/common/NameTable.h"
#include "testing/engine/TestEngine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace playoutareatest {

using bc::ChannelPlayout;

using channelareastest::ListNames;

// A flow-mode list channel connected to the test engine, which holds three
// clips and one its flow refuses. The area's scan asks the engine; the
// channel's load of a list puts it on the context and loads it, as the
// worker's does.
struct Area : channelareastest::PlayoutArea {
    int scans = 0;
    int loads = 0;
    channelareastest::WorkerStepsDouble steps;

    Area()
    {
        steps.scanClip = [this](bc::ClipParameter& clip) {
            ++scans;
            return ScanOnEngine(clip);
        };
        steps.setPlaylist = [this](const bc::Playlist& list) {
            ++loads;
            ctx.playlist = list;
            playout.ActivatePlaylist(false);
        };
        playout.SetSteps(steps);
    }

    // The channel loads a list of paths; the scans count from there.
    void Load(const std::vector<const char*>& paths)
    {
        PlayoutArea::Load(paths);
        scans = 0;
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

TEST(ChannelPlayout, TheNewsroomsEditOnAir)
{
    struct Case {
        const char* name;
        const char* added;
        bool listMode;
        bool taken;
        const char* reason;  // the start of it
        bool loaded;
        // What else the channel is when the edit comes.
        std::function<void(Area&)> otherwise = {};
    };
    const std::vector<Case> cases = {
        {"a clip the server holds", "/media/b.mxf", true, true, "", true},
        {"a clip the server does not hold", "/media/gone.mxf", true, false,
         "the server does not hold Video: /media/gone.mxf", false},
        {"a clip the engine's flow refuses", "/media/bad.mxf", true, false, "the engine refused the flow update",
         true},
        {"a channel that plays no list", "/media/b.mxf", false, false, "", false},
        {"a channel without the engine's flow", "/media/b.mxf", true, false, "", false,
         [](Area& f) { f.ctx.SetEngineSetup(&bc::EngineSetup::mFlowMode, false); }},
        {"a channel without its engine", "/media/b.mxf", true, false, "", false,
         [](Area& f) { f.ctx.omek.Disconnect(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Area f;
        // The engine took the list on air: a refused edit is the edit's
        // refusal, not that list's.
        f.Load({"/media/a.mxf"});
        const QString loadRefusal = f.playout.GetPlaylistRefusal();
        EXPECT_TRUE(loadRefusal.isEmpty()) << loadRefusal.toStdString();
        if (!c.listMode)
            f.ctx.settings.mMode = bc::ChannelContext::EffectiveMode(bc::ChannelMode::PlayOut | bc::ChannelMode::Clip);
        if (c.otherwise)
            c.otherwise(f);
        const bc::Playlist before = f.Held();
        bc::Playlist edit = f.Edit({c.added});
        QString reason = QStringLiteral("stale");
        EXPECT_EQ(f.playout.FlowUpdatePlaylist(edit, reason), c.taken);
        if (*c.reason)
            EXPECT_TRUE(reason.startsWith(QString::fromUtf8(c.reason))) << reason.toStdString();
        else
            EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
        EXPECT_EQ(f.loads, c.loaded ? 1 : 0);
        EXPECT_EQ(f.scans > 0, c.listMode && !c.otherwise);
        // The answer is the list the channel holds afterwards.
        EXPECT_EQ(ListNames(edit), ListNames(f.Held()));
        if (c.loaded) {
            // The engine's flow holds what the channel holds, each item
            // with its flow item.
            EXPECT_EQ(f.Flow(), ListNames(f.Held()));
            for (int i = 0; i < f.Held().GetCount(); ++i)
                EXPECT_NE(f.Held().GetItem(i)->mFlowUid.value, -1) << i;
        }
        if (c.taken) {
            EXPECT_EQ(ListNames(edit).last(), QString::fromUtf8(c.added));
            EXPECT_TRUE(f.playout.GetPlaylistRefusal().isEmpty());
        } else {
            if (!c.loaded) {
                EXPECT_EQ(ListNames(edit), ListNames(before));
            }
            EXPECT_EQ(f.playout.GetPlaylistRefusal(), loadRefusal);
        }
    }
}

// A hundred edits in a row, a clip the server holds or one it does not:
// each scans only its new item, and every answer is what the edit asked
// for.
TEST(ChannelPlayout, AHundredEditsInARow)
{
    Area f;
    f.Load({"/media/a.mxf"});
    const char* const paths[] = {"/media/b.mxf", "/media/c.mxf", "/media/gone.mxf"};
    constexpr int kRounds = 100;
    int taken = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const char* added = paths[round % 3];
        const bool held = round % 3 != 2;
        const QStringList before = ListNames(f.Held());
        bc::Playlist edit = f.Edit({added});
        const QStringList asked = ListNames(edit);
        QString reason;
        const int scansBefore = f.scans;
        EXPECT_EQ(f.playout.FlowUpdatePlaylist(edit, reason), held);
        taken += held ? 1 : 0;
        EXPECT_EQ(f.scans - scansBefore, 1);  // only the new item
        EXPECT_EQ(ListNames(edit), held ? asked : before);
        EXPECT_EQ(ListNames(f.Held()), ListNames(edit));
        EXPECT_EQ(reason.isEmpty(), held) << reason.toStdString();
    }
    EXPECT_EQ(f.Held().GetCount(), 1 + taken);
}

// Clip paths as users name them reach the engine whole: the load puts each
// into the engine's flow, or into a playback slot without the flow, with its
// quotes, commas and characters of any language (the name escaped in its
// quotes as every quoted name is). A load the client could not send is
// refused with that reason, not as a refusal of the engine's.
TEST(ChannelPlayout, TypedClipNamesReachTheEngineAndARefusalSaysWhatRefused)
{
    for (const bool flow : {true, false}) {
        SCOPED_TRACE(flow ? "flow" : "playback slot");
        Area f;
        f.ctx.SetEngineSetup(&bc::EngineSetup::mFlowMode, flow);
        std::vector<std::string> paths;
        for (const qemtest::TypedName& typed : qemtest::TypedNames())
            paths.push_back("/media/" + typed.text + ".mxf");
        std::vector<const char*> load;
        QStringList expected;
        for (const std::string& path : paths) {
            f.engine.AddChannelClip(path, qemtest::TestEngine::ChannelClip{});
            load.push_back(path.c_str());
            expected << QString::fromStdString(path);
        }
        f.Load(load);
        EXPECT_TRUE(f.playout.GetPlaylistRefusal().isEmpty()) << f.playout.GetPlaylistRefusal().toStdString();
        EXPECT_TRUE(f.ctx.clipOpen);
        if (flow) {
            EXPECT_EQ(f.Flow(), expected);
        } else {
            // The slot's clips, then the closing capture clip of every slot.
            QStringList slot;
            for (const std::string& name : f.engine.ChannelState().names)
                slot << QString::fromStdString(name);
            EXPECT_EQ(slot.mid(0, expected.size()).join('|').toStdString(), expected.join('|').toStdString());
        }

        // A path the server holds (its scan fits a request line) whose clip
        // request, with its options, passes the client's request line:
        // nothing of that load went to the engine.
        const std::string longPath = "/media/" + std::string(4000, 'x') + ".mxf";
        f.engine.AddChannelClip(longPath, qemtest::TestEngine::ChannelClip{});
        f.Load({longPath.c_str()});
        const QString refusal = f.playout.GetPlaylistRefusal();
        EXPECT_TRUE(refusal.startsWith(flow ? QStringLiteral("the flow update did not reach the engine: the name")
                                            : QStringLiteral("the list did not reach the engine: the name")))
            << refusal.toStdString();
        EXPECT_TRUE(refusal.endsWith(QStringLiteral("are longer than a request line of 4096 bytes")))
            << refusal.toStdString();
    }
}

}  // namespace playoutareatest
